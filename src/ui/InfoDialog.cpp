/*
 * Modeless dialog that shows a command line and a usage text. Show copies both into members before
 * the window exists, so OnInitDialog can fill the two fields, and OK or Cancel closes it and posts
 * a quit message with exit value 0.
 */
#include "ui/InfoDialog.h"

#include "ui/res/resource.h"

bool InfoDialog::Show(HINSTANCE instance, int showCommand, const char* caption, const char* commandLine,
                      const char* usage) {
    commandLine_.Assign(commandLine);
    usage_.Assign(usage);
    return ShowModeless(nullptr, instance, showCommand, caption, IDD_INFO);
}

void InfoDialog::OnInitDialog(HWND window, UINT, WPARAM, LPARAM) {
    CenterOnScreen(window);
    SetControlText(IDC_COMMAND_LINE, commandLine_.Text());
    SetControlText(IDC_USAGE, usage_.Text());
    ShowWindow(window, ShowCommand());
}

void InfoDialog::OnCommand(HWND window, UINT, WPARAM wParam, LPARAM) {
    // OK, Esc and the close box alike: the dialog is all this run does.
    int command = LOWORD(wParam);
    if (command != IDOK && command != IDCANCEL) return;
    EndDialog(window, 0);
    PostQuitMessage(0);
}
