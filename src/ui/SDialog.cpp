#include "ui/SDialog.h"

#include <richedit.h>

#include <exception>
#include <new>
#include <string>

#include "base/WidePath.h"
#include "base/RichText.h"
#include "base/Utf8Text.h"
#include "runtime/CarriedException.h"
#include "ui/LanguageTable.h"
#include "ui/WideText.h"
#include "ui/res/resource.h"

namespace {
PageReceiver* g_receiver = nullptr;
}

void SetPageReceiver(PageReceiver* receiver) { g_receiver = receiver; }
PageReceiver* GetPageReceiver() { return g_receiver; }

int PageAnswerMessage::Handle() {
    if (PageReceiver* receiver = GetPageReceiver()) receiver->OnPageResult(page_.Text(), Code(), values_);
    return Release();
}

const char* PageValue(const SList& values, const char* name) {
    SNode* node = values.FindByName(name);
    return node ? node->GetValue() : "";
}

SDialog::SDialog(const char* name) : SNode(name) {}

SDialog::~SDialog() {
    HWND window = window_;
    window_ = nullptr;
    if (!window) return;
    SetWindowLongPtrW(window, GWLP_USERDATA, 0);
    if (question_) {
        // The open message box is owned by the window: destroying it now
        // would take the unanswered question with it. The question's frame
        // destroys the window once the box returns.
        question_->deleted = true;
        ShowWindow(window, SW_HIDE);
        return;
    }
    DestroyWindow(window);
}

void SDialog::Close() {
    if (window_) EndDialog(window_, 0);
}

void SDialog::OnInitDialog(HWND, UINT, WPARAM, LPARAM) {}

void SDialog::OnCommand(HWND window, UINT, WPARAM wParam, LPARAM) {
    switch (LOWORD(wParam)) {
    case IDOK:
        EndDialog(window, 0);
        break;
    case IDCANCEL:
        if (PageReceiver* receiver = GetPageReceiver()) receiver->CancelResume();
        EndDialog(window, 0);
        break;
    }
}

void SDialog::OnLButtonDown(HWND, WPARAM, int, int) {}

bool SDialog::ShowModeless(HWND parent, HINSTANCE instance, int showCommand, const char* caption, int resourceId) {
    showCommand_ = showCommand;
    caption_.Assign(caption);
    // Unicode dialogs: their captions and controls take the wide texts as
    // they are, whatever the system's code page.
    HWND window = CreateDialogParamW(instance, MAKEINTRESOURCEW(resourceId), parent, Procedure,
                                     reinterpret_cast<LPARAM>(this));
    if (window) window_ = window;
    return window != nullptr;
}

INT_PTR SDialog::ShowModal(HWND parent, HINSTANCE instance, int showCommand, const char* caption, int resourceId) {
    showCommand_ = showCommand;
    caption_.Assign(caption);
    return DialogBoxParamW(instance, MAKEINTRESOURCEW(resourceId), parent, Procedure,
                           reinterpret_cast<LPARAM>(this));
}

INT_PTR CALLBACK SDialog::Procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    // Nothing may leave a dialog procedure by exception: user32's frames
    // cannot be unwound. The message loop rethrows what is carried.
    try {
        if (message == WM_INITDIALOG) {
            if (SDialog* dialog = reinterpret_cast<SDialog*>(lParam)) dialog->InitDialog(window, wParam, lParam);
        } else if (SDialog* dialog = reinterpret_cast<SDialog*>(GetWindowLongPtrW(window, GWLP_USERDATA))) {
            dialog->Dispatch(window, message, wParam, lParam);
        }
    } catch (...) {
        CarryException(std::current_exception());
    }
    // FALSE throughout: the dialog manager keeps its default keyboard
    // handling (Enter, Esc) and sets no initial focus.
    return FALSE;
}

void SDialog::InitDialog(HWND window, WPARAM wParam, LPARAM lParam) {
    window_ = window;
    SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    SetWindowUtf8(window, caption_.Text());
    OnInitDialog(window, WM_INITDIALOG, wParam, lParam);
    // Bold Japanese and Chinese glyphs of the dialog font are hard to read.
    const SString& language = GetLanguageTable("").Code();
    if (language == "ja" || language == "zh") {
        CHARFORMATA format = {};
        format.cbSize = sizeof format;
        SendDlgItemMessageA(window, IDC_TITLE, EM_GETCHARFORMAT, 0, reinterpret_cast<LPARAM>(&format));
        format.dwMask |= CFM_BOLD;
        format.dwEffects &= ~CFE_BOLD;
        SendDlgItemMessageA(window, IDC_TITLE, EM_SETCHARFORMAT, SCF_ALL, reinterpret_cast<LPARAM>(&format));
    }
}

void SDialog::Dispatch(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_COMMAND:
        OnCommand(window, message, wParam, lParam);
        break;
    case WM_LBUTTONDOWN:
        OnLButtonDown(window, wParam, static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam)));
        break;
    case WM_NCDESTROY:
        // A modal dialog's window ends with DialogBox; forget it so the
        // destructor does not touch a handle that may be reused.
        SetWindowLongPtrW(window, GWLP_USERDATA, 0);
        if (window_ == window) window_ = nullptr;
        break;
    }
}

void SDialog::CenterOnScreen(HWND window) {
    RECT client = {};
    GetClientRect(window, &client);
    int halfWidth = GetSystemMetrics(SM_CXSCREEN) / 2;
    int halfHeight = GetSystemMetrics(SM_CYSCREEN) / 2;
    if (halfWidth == 0 || halfHeight == 0) return;
    SetWindowPos(window, nullptr, halfWidth - client.right / 2, halfHeight - client.bottom / 2, 0, 0,
                 SWP_NOZORDER | SWP_NOSIZE);
}

SString SDialog::GetControlText(HWND control) {
    int length = GetWindowTextLengthW(control);
    if (length <= 0) return SString("");
    std::wstring text(static_cast<size_t>(length) + 1, L'\0');
    int read = GetWindowTextW(control, &text[0], length + 1);
    if (read <= 0) return SString("");
    text.resize(static_cast<size_t>(read));
    return Utf8Path(text);
}

void SDialog::SetHeader(const char* title, const char* subtitle) {
    // Both are rich-edit controls, which take a plain text through the ANSI
    // code page; rich text goes in as ASCII with Unicode escapes.
    const std::wstring wideTitle = WideFromUtf8(title);
    const std::wstring wideSubtitle = WideFromUtf8(subtitle);
    SetDlgItemTextA(window_, IDC_TITLE, BoldRichText(std::u16string(wideTitle.begin(), wideTitle.end())).Text());
    SetDlgItemTextA(window_, IDC_SUBTITLE,
                    PlainRichText(std::u16string(wideSubtitle.begin(), wideSubtitle.end())).Text());
}

void SDialog::SetPageHeader() {
    SString titleKey = Name() + "_Title";
    SString subtitleKey = Name() + "_SubTitle";
    SetHeader(Localize(titleKey.Text()), Localize(subtitleKey.Text()));
}

void SDialog::SetControlKey(int controlId, const char* key) { SetItemUtf8(window_, controlId, Localize(key)); }

void SDialog::SetControlText(int controlId, const char* text) { SetItemUtf8(window_, controlId, text); }

bool SDialog::AskCancelQuestion(bool* deleted) {
    if (deleted) *deleted = false;
    // One question at a time: a second Cancel arriving while the box is
    // open (it disables its owner, but posted commands still arrive) is
    // ignored.
    if (question_) return false;
    QuestionFrame frame = {window_, false};
    question_ = &frame;
    int answer = MessageBoxUtf8(window_, Localize("Are you sure, that you want to cancel the installation?"),
                                Localize("Cancel Installation?"), MB_YESNO);
    if (frame.deleted) {
        if (frame.window && IsWindow(frame.window)) DestroyWindow(frame.window);
    } else {
        question_ = nullptr;
    }
    if (deleted) *deleted = frame.deleted;
    return answer == IDYES;
}

void SDialog::LeavePage(int code) {
    if (window_) EndDialog(window_, 0);
    PageAnswerMessage* message = new (std::nothrow) PageAnswerMessage(Name().Text(), code);
    if (!message) return;
    AddPageValues(*message);
    message->Post();
}

void SDialog::AddPageValues(PageAnswerMessage&) {}
