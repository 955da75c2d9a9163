/*
 * The page for the first character's nickname and gender. Show stores the starting nickname and
 * gender, and OnInitDialog places them into the field and the three gender buttons. ScalePictures
 * then swaps the three picture bitmaps for copies loaded at the screen's scale and keeps ownership
 * of those copies in scaled_ until the destructor deletes them. Clicks on a picture go through
 * SetGender. OnNext checks the nickname in its ANSI form against the nickname rules before
 * leaving. AddPageValues reads the live controls, not the stored members.
 */
#include "ui/PersonalizeCharDialog.h"

#include <initializer_list>

#include "base/SException.h"
#include "base/Utf8Text.h"
#include "ui/LanguageTable.h"
#include "ui/NicknameRules.h"
#include "ui/res/resource.h"

PersonalizeCharDialog::PersonalizeCharDialog(const char* name) : WizardPage(name) {}

// The pictures are no longer shown once the page is gone.
PersonalizeCharDialog::~PersonalizeCharDialog() {
    for (HBITMAP picture : scaled_) {
        // Slots stay null when the scale is 96 dpi or lower or when a picture was skipped, and
        // those are passed over.
        if (picture) DeleteObject(picture);
    }
}

// The page is laid out in dialog units, which follow the system's scale; a
// bitmap stays at its pixel size unless it is loaded at the scaled size.
void PersonalizeCharDialog::ScalePictures(HWND window) {
    HDC screen = GetDC(window);
    const int dpi = GetDeviceCaps(screen, LOGPIXELSY);
    ReleaseDC(window, screen);
    // At 96 dpi or below nothing is loaded and every slot of scaled_ stays null.
    if (dpi <= 96) return;
    const struct { int control, bitmap; } pictures[] = {
        {IDC_FEMALE_PICTURE, IDB_FEMALE}, {IDC_NO_GENDER_PICTURE, IDB_NO_GENDER}, {IDC_MALE_PICTURE, IDB_MALE}};
    auto instance = reinterpret_cast<HINSTANCE>(GetWindowLongPtrW(window, GWLP_HINSTANCE));
    for (int i = 0; i < 3; ++i) {
        auto shown = reinterpret_cast<HBITMAP>(SendDlgItemMessageA(window, pictures[i].control, STM_GETIMAGE,
                                                                   IMAGE_BITMAP, 0));
        BITMAP size = {};
        // If a control shows no bitmap or its size cannot be read, that picture keeps its original
        // bitmap.
        if (!shown || !GetObjectA(shown, sizeof size, &size)) continue;
        // The new size is the shown size times dpi over 96. For example, a 64 by 64 bitmap at 144
        // dpi becomes MulDiv(64, 144, 96) = 96 pixels on each side.
        scaled_[i] = static_cast<HBITMAP>(LoadImageA(instance, MAKEINTRESOURCEA(pictures[i].bitmap), IMAGE_BITMAP,
                                                     MulDiv(size.bmWidth, dpi, 96), MulDiv(size.bmHeight, dpi, 96),
                                                     LR_DEFAULTCOLOR));
        if (!scaled_[i]) continue;
        HANDLE old = reinterpret_cast<HANDLE>(SendDlgItemMessageA(window, pictures[i].control, STM_SETIMAGE,
                                                                  IMAGE_BITMAP, reinterpret_cast<LPARAM>(scaled_[i])));
        // STM_SETIMAGE hands back the bitmap it showed before. That one is deleted unless it is
        // the very handle just set.
        if (old && old != scaled_[i]) DeleteObject(old);
    }
}

bool PersonalizeCharDialog::Show(HINSTANCE instance, int showCommand, const char* caption, const char* nickname,
                                 const char* gender) {
    // These values only seed the controls in OnInitDialog; later edits live in the controls
    // themselves.
    nickname_.Assign(nickname);
    gender_.Assign(gender);
    return ShowModeless(nullptr, instance, showCommand, caption, IDD_PERSONALIZE);
}

void PersonalizeCharDialog::OnInitDialog(HWND window, UINT, WPARAM, LPARAM) {
    CenterOnScreen(window);
    SetPageHeader();
    SetControlKey(IDOK, "Next >");
    SetControlKey(IDCANCEL, "Cancel");
    SetControlKey(IDC_BACK, "< Back");
    SetControlKey(IDC_DESCRIPTION, "A bit of customization for your first character.");
    SetControlKey(IDC_NICKNAME_LABEL, "Choose a nickname:");
    SetControlText(IDC_NICKNAME, nickname_.Text());
    SetControlKey(IDC_GENDER_LABEL, "Choose a gender:");
    SetGender(gender_.Text());
    ScalePictures(window);
    // The dialog procedure returns FALSE for WM_INITDIALOG, so no initial focus is set for the
    // page; the nickname field gets focus here, and Next becomes the button that Enter presses.
    SetFocus(GetDlgItem(window, IDC_NICKNAME));
    SendMessageA(window, DM_SETDEFID, IDOK, 0);
    ShowWindow(window, ShowCommand());
}

void PersonalizeCharDialog::SetGender(const char* gender) {
    SString value(gender);
    // The comparison is exact, so "Female", "MALE" or an empty value all choose the no-gender
    // button.
    int chosen = value == "female" ? IDC_FEMALE : value == "male" ? IDC_MALE : IDC_NO_GENDER;
    // All three buttons are set, so exactly one ends up checked even if another was checked
    // before.
    for (int button : {IDC_FEMALE, IDC_NO_GENDER, IDC_MALE}) {
        CheckDlgButton(Window(), button, button == chosen ? BST_CHECKED : BST_UNCHECKED);
    }
}

// The pictures are plain static controls: a click on one reaches the page.
void PersonalizeCharDialog::OnLButtonDown(HWND window, WPARAM, int x, int y) {
    // While Busy() reports true, clicks change nothing.
    if (Busy()) return;
    POINT point = {x, y};
    // WM_LBUTTONDOWN gives client coordinates, which is what ChildWindowFromPoint expects. It
    // returns the page itself when the point is not over a child.
    HWND child = ChildWindowFromPoint(window, point);
    if (!child || child == window) return;
    switch (GetDlgCtrlID(child)) {
    case IDC_FEMALE_PICTURE:
        SetGender("female");
        break;
    case IDC_MALE_PICTURE:
        SetGender("male");
        break;
    case IDC_NO_GENDER_PICTURE:
        // An empty gender falls through to the no-gender button in SetGender.
        SetGender("");
        break;
    }
}

void PersonalizeCharDialog::OnNext(HWND window) {
    HWND field = GetDlgItem(window, IDC_NICKNAME);
    SString nickname = GetControlText(field);
    // An empty field gets its own message instead of the rules' letter-count verdict.
    if (nickname.IsEmpty()) {
        SetFocus(field);
        Tell("Please enter a nickname.", "Input error");
        // Again after the box: it hands the focus back only when the page is
        // the active window again, which another program may have become.
        SetFocus(field);
        return;
    }
    try {
        // The rules count the bytes of the ANSI form they were made for.
        ValidateNickname(AnsiFromUtf8(nickname.Text()).Text(), GetLanguageTable("").Code().Text(), Localize);
    } catch (const SException& problem) {
        Tell(problem.Text(), "Input error", false);
        return;
    }
    // Reached only when no rule was broken.
    Leave(PageNext);
}

void PersonalizeCharDialog::AddPageValues(PageAnswerMessage& message) {
    HWND window = Window();
    // The nickname goes out in the UTF-8 form read from the field, not in the ANSI form that was
    // checked.
    message.AddValue(kNicknameValue, GetControlText(GetDlgItem(window, IDC_NICKNAME)).Text());
    // Male is tested first. When neither male nor female is checked, the value is "" for no
    // gender.
    const char* gender = IsDlgButtonChecked(window, IDC_MALE) == BST_CHECKED     ? "male"
                         : IsDlgButtonChecked(window, IDC_FEMALE) == BST_CHECKED ? "female"
                                                                                 : "";
    message.AddValue(kGenderValue, gender);
}
