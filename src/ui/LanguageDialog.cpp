#include "ui/LanguageDialog.h"

#include <string>

#include "base/Utf8Text.h"
#include "ui/LanguageTable.h"
#include "ui/WideText.h"
#include "ui/res/resource.h"

LanguageDialog::LanguageDialog(const char* name) : SDialog(name) {}

void LanguageDialog::AddLanguage(const char* code, const char* displayName) {
    SNode* entry = new SNode(code, displayName);
    entry->SetTag(CB_ERR);  // not in the combo box yet
    languages_.AddTail(entry);
}

void LanguageDialog::OfferLanguagesFor(const char* languageSetting) {
    LanguageChoice choices[16];
    int count = GetLanguageChoices(languageSetting, choices, 16);
    for (int i = 0; i < count; ++i) AddLanguage(choices[i].code, choices[i].name);
    SetCurrentCode(languageSetting);
}

INT_PTR LanguageDialog::Show(HINSTANCE instance, int showCommand, const char* caption) {
    return ShowModal(nullptr, instance, showCommand, caption, IDD_LANGUAGE);
}

void LanguageDialog::OnInitDialog(HWND window, UINT, WPARAM, LPARAM) {
    CenterOnScreen(window);
    SetPageHeader();
    SetControlKey(IDC_LANGUAGE_LABEL, "LanguageDialog_ChoseLang");
    SetControlKey(IDOK, "OK");
    SetControlKey(IDCANCEL, "Cancel");

    HWND list = GetDlgItem(window, IDC_LANGUAGE_LIST);
    // Inserted by position: the sorted style must not reorder the entries,
    // and each entry remembers where it went.
    for (SNode* entry = languages_.First(); entry; entry = entry->Next()) {
        const std::wstring name = WideFromUtf8(entry->GetValue());
        LRESULT index = SendMessageW(list, CB_INSERTSTRING, static_cast<WPARAM>(-1),
                                     reinterpret_cast<LPARAM>(name.c_str()));
        entry->SetTag(static_cast<int32_t>(index));
    }
    for (SNode* entry = languages_.First(); entry; entry = entry->Next()) {
        if (entry->Tag() >= 0 && entry->Name() == current_) SendMessageW(list, CB_SETCURSEL, entry->Tag(), 0);
    }
    SetFocus(list);
    ShowWindow(window, ShowCommand());
}

void LanguageDialog::OnCommand(HWND window, UINT, WPARAM wParam, LPARAM) {
    switch (LOWORD(wParam)) {
    case IDC_LANGUAGE_LIST:
        OnListNotification(window, HIWORD(wParam));
        break;
    case IDOK: {
        // The edit field may hold typed text: only an exact display name
        // chooses a language.
        SString text = WindowTextUtf8(GetDlgItem(window, IDC_LANGUAGE_LIST));
        chosen_.Assign("");
        for (SNode* entry = languages_.First(); entry; entry = entry->Next()) {
            if (text == entry->GetValue()) {
                chosen_.Assign(entry->Name().Text());
                break;
            }
        }
        EndDialog(window, 0);
        break;
    }
    case IDCANCEL:
        // Nothing else may happen in this run; the quit request is taken up
        // once the Controller's start-up is back in the main message loop.
        chosen_.Assign("");
        cancelled_ = true;
        EndDialog(window, 0);
        PostQuitMessage(1);
        break;
    }
}

void LanguageDialog::OnListNotification(HWND window, int notification) {
    HWND list = GetDlgItem(window, IDC_LANGUAGE_LIST);
    if (notification == CBN_SELENDOK) {
        LRESULT selection = SendMessageW(list, CB_GETCURSEL, 0, 0);
        if (selection < 0) return;
        for (SNode* entry = languages_.First(); entry; entry = entry->Next()) {
            if (entry->Tag() == selection) {
                current_.Assign(entry->Name().Text());
                break;
            }
        }
    } else if (notification == CBN_EDITCHANGE) {
        // Typed text snaps back to the entry that begins with the current
        // code, ignoring case; when none does, the typed text stays.
        const std::wstring code = WideFromUtf8(current_.Text());
        SendMessageW(list, CB_SELECTSTRING, 0, reinterpret_cast<LPARAM>(code.c_str()));
    }
}
