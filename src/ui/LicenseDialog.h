#pragma once
#include "ui/WizardPage.h"

// The terms of use: Next goes on only with the accept button chosen,
// otherwise a box says why and the page stays; Cancel asks first. The
// answer carries whether the terms were accepted.
class LicenseDialog : public WizardPage {
public:
    // The answer's value: "1" when the accept button is chosen, else "0".
    static constexpr const char* kAcceptedValue = "accepted";

    explicit LicenseDialog(const char* name = "LicenseDialog");

    // Always shown visible: the page is asked even in a silent run that
    // forces it. accepted chooses the accept button at the start.
    bool Show(HINSTANCE instance, const char* caption, bool accepted);

    void OnInitDialog(HWND window, UINT message, WPARAM wParam, LPARAM lParam) override;

protected:
    void OnNext(HWND window) override;
    void OnPageCommand(HWND window, WPARAM wParam) override;
    bool HasBack() const override { return false; }
    void AddPageValues(PageAnswerMessage& message) override;

private:
    void ShowTermsText();

    bool accepted_ = false;
};
