#pragma once
#include "ui/SDialog.h"

// The language page of the first installation stage, shown modally during
// start-up. It reports nothing: the Controller reads ChosenLanguage() after
// Show returns. Cancel ends the run (exit value 1) once control is back in
// the main message loop.
class LanguageDialog : public SDialog {
public:
    explicit LanguageDialog(const char* name = "LanguageDialog");

    // The code whose entry is preselected; typing in the edit field snaps
    // back to the entry that begins with it.
    void SetCurrentCode(const char* code) { current_.Assign(code); }
    // Appends an offered entry; display names are bytes in their own code
    // pages and are shown as they are.
    void AddLanguage(const char* code, const char* displayName);
    // The entries offered for a language setting, with the setting as the
    // current code.
    void OfferLanguagesFor(const char* languageSetting);

    // Returns when the page has ended (0; -1 when it could not be created).
    INT_PTR Show(HINSTANCE instance, int showCommand, const char* caption);

    // Empty after Cancel, or when the text at OK matches no entry.
    const SString& ChosenLanguage() const { return chosen_; }
    // The page was left with Cancel: the run is ending.
    bool Cancelled() const { return cancelled_; }
    const SString& CurrentCode() const { return current_; }
    // name = code, value = display name, Tag = index in the combo box.
    const SList& Languages() const { return languages_; }

    void OnInitDialog(HWND window, UINT message, WPARAM wParam, LPARAM lParam) override;
    void OnCommand(HWND window, UINT message, WPARAM wParam, LPARAM lParam) override;

private:
    void OnListNotification(HWND window, int notification);

    SString current_;
    SString chosen_;
    bool cancelled_ = false;
    SList languages_;
};
