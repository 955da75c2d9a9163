#pragma once
#include "ui/ProgressDialog.h"

// The progress dialog the Controller shows for each step: the plain progress
// controls inside the wizard frame, with the step's title and subtitle.
class WizardProgressDialog : public ProgressDialog {
public:
    using ProgressDialog::ProgressDialog;

    bool Show(HINSTANCE instance, AsyncTask* task, int showCommand, const char* caption, const char* title,
              const char* subtitle, const char* line, const char* detail);

    void OnInitDialog(HWND window, UINT message, WPARAM wParam, LPARAM lParam) override;

private:
    SString title_;
    SString subtitle_;
};
