#pragma once
#include "ui/WizardPage.h"

// Ready to install: the last page before files change. Install goes on,
// Back returns, Cancel asks first. The Firefox add-on is always deployed, so
// every answer tells the Controller to install it, without asking the user.
class InstallFinishDialog : public WizardPage {
public:
    // The answer's value: always "1"; the Controller takes it as its
    // install-browser-extension setting.
    static constexpr const char* kInstallBrowserExtensionValue = "installBrowserExtension";

    explicit InstallFinishDialog(const char* name = "InstallFinishDialog");

    bool Show(HINSTANCE instance, int showCommand, const char* caption);

    void OnInitDialog(HWND window, UINT message, WPARAM wParam, LPARAM lParam) override;

protected:
    void AddPageValues(PageAnswerMessage& message) override;
};
