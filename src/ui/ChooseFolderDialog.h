#pragma once
#include "ui/ProductFolder.h"
#include "ui/WizardPage.h"

// The installation folder: typed by hand or picked with the folder browser;
// either way the product's folder is added (see WithProductFolder). Next
// needs a folder that can take an installation (InstallFolderProblem) and
// tells why not; Back goes without a check; Cancel asks first. The answer
// carries the folder text.
class ChooseFolderDialog : public WizardPage {
public:
    // The answer's value: the text of the folder field.
    static constexpr const char* kFolderValue = "folder";

    explicit ChooseFolderDialog(const char* name = "ChooseFolderDialog");

    // longestFolder: the deepest folder the package leaves room for.
    bool Show(HINSTANCE instance, int showCommand, const char* caption, const char* folder,
              size_t longestFolder = kMaxInstallFolderLength);

    void OnInitDialog(HWND window, UINT message, WPARAM wParam, LPARAM lParam) override;

protected:
    void OnNext(HWND window) override;
    void OnPageCommand(HWND window, WPARAM wParam) override;
    void AddPageValues(PageAnswerMessage& message) override;

private:
    void Browse(HWND window);

    SString folder_;
    size_t longestFolder_ = kMaxInstallFolderLength;
};
