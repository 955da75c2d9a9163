#pragma once
#include "ui/SDialog.h"

// Shows the assembled command line and the usage text; closing it in any way
// ends the run.
class InfoDialog : public SDialog {
public:
    using SDialog::SDialog;

    bool Show(HINSTANCE instance, int showCommand, const char* caption, const char* commandLine,
              const char* usage);

    void OnInitDialog(HWND window, UINT message, WPARAM wParam, LPARAM lParam) override;
    void OnCommand(HWND window, UINT message, WPARAM wParam, LPARAM lParam) override;

private:
    SString commandLine_;
    SString usage_;
};
