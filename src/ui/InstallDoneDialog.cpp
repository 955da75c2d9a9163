/*
 * Final wizard page. Show records what became of the add-on, OnInitDialog picks one of three notes
 * from it and ticks the start box, and AddPageValues turns the box's state into "1" or "0".
 */
#include "ui/InstallDoneDialog.h"

#include "ui/res/resource.h"

InstallDoneDialog::InstallDoneDialog(const char* name) : WizardPage(name) {}

bool InstallDoneDialog::Show(HINSTANCE instance, int showCommand, const char* caption, AddOn addOn) {
    addOn_ = addOn;
    return ShowModeless(nullptr, instance, showCommand, caption, IDD_INSTALL_DONE);
}

void InstallDoneDialog::OnInitDialog(HWND window, UINT, WPARAM, LPARAM) {
    CenterOnScreen(window);
    SetPageHeader();
    SetControlKey(IDOK, "OK");
    SetControlKey(IDC_DESCRIPTION, "The program has been installed.");
    SetControlKey(IDC_START_NOW, "Start program now");
    if (addOn_ == AddOn::Deployed) {
        SetControlKey(IDC_BROWSER_NOTE, "Firefox extension will take effect on next start of Firefox.");
    } else if (addOn_ == AddOn::Failed) {
        SetControlKey(IDC_BROWSER_NOTE, "The Firefox extension could not be installed. The program works without it.");
    } else {
        // When the add-on was not tried, the note is cleared with raw empty text rather than a
        // key, so nothing is looked up in the language table.
        SetControlText(IDC_BROWSER_NOTE, "");
    }
    // The box is ticked on every show, so a page shown again starts ticked whatever was chosen
    // before.
    CheckDlgButton(window, IDC_START_NOW, BST_CHECKED);
    ShowWindow(window, ShowCommand());
}

void InstallDoneDialog::AddPageValues(PageAnswerMessage& message) {
    bool start = IsDlgButtonChecked(Window(), IDC_START_NOW) == BST_CHECKED;
    message.AddValue(kStartValue, start ? "1" : "0");
}
