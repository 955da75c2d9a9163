/*
 * The licence page of the wizard. Show stores the starting choice and opens the page without a
 * modal loop. OnInitDialog sets the texts, sets both choice buttons from that stored choice and
 * fills in the terms. From then on the live buttons count: OnNext reads them to decide whether the
 * page may be left, and AddPageValues reads them again when the answer is built.
 */
#include "ui/LicenseDialog.h"

#include "ui/LanguageTable.h"
#include "ui/LicenseTexts.h"
#include "ui/WideText.h"
#include "ui/res/resource.h"

namespace {

// Sets button to the reverse of other's current state, so after either call exactly one of the
// pair is checked. For example, if accept was just checked, decline becomes unchecked.
void MakeOpposite(HWND window, int button, int other) {
    bool otherChecked = IsDlgButtonChecked(window, other) == BST_CHECKED;
    CheckDlgButton(window, button, otherChecked ? BST_UNCHECKED : BST_CHECKED);
}

}  // namespace

LicenseDialog::LicenseDialog(const char* name) : WizardPage(name) {}

bool LicenseDialog::Show(HINSTANCE instance, const char* caption, bool accepted) {
    accepted_ = accepted;
    return ShowModeless(nullptr, instance, SW_SHOWNORMAL, caption, IDD_LICENSE);
}

void LicenseDialog::OnInitDialog(HWND window, UINT, WPARAM, LPARAM) {
    CenterOnScreen(window);
    SetPageHeader();
    SetControlKey(IDOK, "Next >");
    SetControlKey(IDCANCEL, "Cancel");
    SetControlKey(IDC_ACCEPT, "I accept the agreement");
    SetControlKey(IDC_DECLINE, "I do not accept the agreement");
    SetControlKey(IDC_DESCRIPTION, "You must accept the license agreement to continue.");
    // Both buttons are set explicitly, so exactly one starts checked whatever the template holds.
    CheckDlgButton(window, IDC_ACCEPT, accepted_ ? BST_CHECKED : BST_UNCHECKED);
    CheckDlgButton(window, IDC_DECLINE, accepted_ ? BST_UNCHECKED : BST_CHECKED);
    ShowTermsText();
    ShowWindow(window, ShowCommand());
}

void LicenseDialog::ShowTermsText() {
    // An empty code never replaces the current table, so this reads the language already in use.
    // Only "de" picks the German block.
    LicenseText text = GetLicenseText(GetLanguageTable("").Code().Text());
    SetItemUtf8(Window(), IDC_LICENSE_TEXT, text.utf8);
}

// Each click checks the other button against the one just clicked, so the pair never ends up both
// checked or both clear.
void LicenseDialog::OnPageCommand(HWND window, WPARAM wParam) {
    // The two buttons are always opposite, whichever way one was changed.
    switch (LOWORD(wParam)) {
    case IDC_ACCEPT:
        MakeOpposite(window, IDC_DECLINE, IDC_ACCEPT);
        break;
    case IDC_DECLINE:
        MakeOpposite(window, IDC_ACCEPT, IDC_DECLINE);
        break;
    }
}

void LicenseDialog::OnNext(HWND window) {
    // This reads the button rather than accepted_, which only holds the starting state.
    if (IsDlgButtonChecked(window, IDC_ACCEPT) != BST_CHECKED) {
        Tell("You must accept the license agreement to continue.", "Continue installation?");
        // The page stays open with the user's choice kept as it is.
        return;
    }
    Leave(PageNext);
}

void LicenseDialog::AddPageValues(PageAnswerMessage& message) {
    // This is read from the window when the answer is built, so it needs the controls to still
    // exist.
    bool accepted = IsDlgButtonChecked(Window(), IDC_ACCEPT) == BST_CHECKED;
    message.AddValue(kAcceptedValue, accepted ? "1" : "0");
}
