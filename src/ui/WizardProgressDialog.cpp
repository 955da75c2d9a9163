/*
 * Shows one step's progress in the wizard frame. Show stores the task, lines and header texts
 * before ShowModeless, since OnInitDialog runs as the window is created and puts title_ and
 * subtitle_ into the header before it fills the progress controls.
 */
#include "ui/WizardProgressDialog.h"

#include "ui/res/resource.h"

bool WizardProgressDialog::Show(HINSTANCE instance, AsyncTask* task, int showCommand, const char* caption,
                                const char* title, const char* subtitle, const char* line, const char* detail) {
    StoreInputs(task, line, detail);
    title_.Assign(title);
    subtitle_.Assign(subtitle);
    return ShowModeless(nullptr, instance, showCommand, caption, IDD_WIZARD_PROGRESS);
}

void WizardProgressDialog::OnInitDialog(HWND window, UINT, WPARAM, LPARAM) {
    CenterOnScreen(window);
    SetHeader(title_.Text(), subtitle_.Text());
    FillControls();
    CenterOnScreen(window);
    ShowWindow(window, ShowCommand());
}
