#pragma once
#include "ui/WizardPage.h"

// Ready to uninstall: Uninstall goes on, Cancel stops at once without the
// cancel question. Either way the answer carries the state of the "Delete
// profile data." box, which the Controller takes as its delete-registry
// setting before it acts on the result. The box opens ticked when the
// command line already asked for the deletion, so the page shows what
// Uninstall will do and an unticked box always keeps the data.
class UninstallFinishDialog : public WizardPage {
public:
    // The answer's value: "1" when the box is ticked, else "0".
    static constexpr const char* kDeleteRegistryValue = "deleteRegistry";

    explicit UninstallFinishDialog(const char* name = "UninstallFinishDialog", bool deleteProfile = false);

    bool Show(HINSTANCE instance, int showCommand, const char* caption);

    void OnInitDialog(HWND window, UINT message, WPARAM wParam, LPARAM lParam) override;

protected:
    bool HasBack() const override { return false; }
    // Nothing has changed yet: Cancel needs no question.
    bool AsksBeforeCancel() const override { return false; }
    void AddPageValues(PageAnswerMessage& message) override;

private:
    bool deleteProfile_;
};
