/*
 * Confirmation page shown before the installation starts. It labels its buttons, hides its note
 * control, and answers "1" for the browser-extension value on every answer, since there is nothing
 * for the user to choose.
 */
#include "ui/InstallFinishDialog.h"

#include "ui/res/resource.h"

InstallFinishDialog::InstallFinishDialog(const char* name) : WizardPage(name) {}

bool InstallFinishDialog::Show(HINSTANCE instance, int showCommand, const char* caption) {
    return ShowModeless(nullptr, instance, showCommand, caption, IDD_INSTALL_FINISH);
}

void InstallFinishDialog::OnInitDialog(HWND window, UINT, WPARAM, LPARAM) {
    CenterOnScreen(window);
    SetPageHeader();
    SetControlKey(IDOK, "Install");
    SetControlKey(IDCANCEL, "Cancel");
    SetControlKey(IDC_BACK, "< Back");
    SetControlKey(IDC_DESCRIPTION, "Click [Install] to start the installation.");
    // The add-on is not offered as a choice: no note on this page.
    ShowWindow(GetDlgItem(window, IDC_FINISH_NOTE), SW_HIDE);
    ShowWindow(window, ShowCommand());
}

void InstallFinishDialog::AddPageValues(PageAnswerMessage& message) {
    // The value is fixed and does not depend on any control.
    message.AddValue(kInstallBrowserExtensionValue, "1");
}
