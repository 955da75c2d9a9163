/*
 * Builds the ready-to-uninstall page as a modeless wizard page. Show creates the window from its
 * template. OnInitDialog fills the header, button and box texts from the language table and sets
 * the box from the constructor's flag. AddPageValues reads the box when the page is left.
 */
#include "ui/UninstallFinishDialog.h"

#include "ui/res/resource.h"

UninstallFinishDialog::UninstallFinishDialog(const char* name, bool deleteProfile)
    : WizardPage(name), deleteProfile_(deleteProfile) {}

bool UninstallFinishDialog::Show(HINSTANCE instance, int showCommand, const char* caption) {
    return ShowModeless(nullptr, instance, showCommand, caption, IDD_UNINSTALL_FINISH);
}

void UninstallFinishDialog::OnInitDialog(HWND window, UINT, WPARAM, LPARAM) {
    CenterOnScreen(window);
    SetPageHeader();
    SetControlKey(IDOK, "Uninstall");
    SetControlKey(IDCANCEL, "Cancel");
    SetControlKey(IDC_DESCRIPTION, "Click [Uninstall] to remove the program an all files.");
    SetControlKey(IDC_DELETE_PROFILE, "Delete profile data.");
    CheckDlgButton(window, IDC_DELETE_PROFILE, deleteProfile_ ? BST_CHECKED : BST_UNCHECKED);
    ShowWindow(window, ShowCommand());
}

void UninstallFinishDialog::AddPageValues(PageAnswerMessage& message) {
    // Reported on Cancel as well: the box decides the setting either way.
    bool ticked = IsDlgButtonChecked(Window(), IDC_DELETE_PROFILE) == BST_CHECKED;
    // The box is read from the window when the page is left, so a change the user made after it
    // opened counts over deleteProfile_.
    message.AddValue(kDeleteRegistryValue, ticked ? "1" : "0");
}
