#pragma once
#include "ui/WizardPage.h"

// Installation complete, with the choice to start the client at once (ticked
// at the start). OK ends the wizard; Esc and the close box ask the cancel
// question although the page has no Cancel button. The answer carries the
// state of the start box.
class InstallDoneDialog : public WizardPage {
public:
    // The answer's value: "1" when the start box is ticked, else "0".
    static constexpr const char* kStartValue = "start";

    explicit InstallDoneDialog(const char* name = "InstallDoneDialog");

    // What became of the Firefox add-on in this run: deployed (the page says
    // when it takes effect), failed (the page says it is missing; the
    // installation itself went on without it), or not tried (no note).
    enum class AddOn { NotTried, Deployed, Failed };
    bool Show(HINSTANCE instance, int showCommand, const char* caption, AddOn addOn);

    void OnInitDialog(HWND window, UINT message, WPARAM wParam, LPARAM lParam) override;

protected:
    void AddPageValues(PageAnswerMessage& message) override;

private:
    AddOn addOn_ = AddOn::NotTried;
};
