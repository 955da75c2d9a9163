#pragma once
#include "ui/SDialog.h"

// Base of the installation wizard's modeless pages: each is left once, with
// one answer to the Controller. The buttons every page shares are answered
// here: Back leaves with PageBack, Cancel (also Esc and the close box) asks
// the cancel question first, Next leaves with PageNext unless the page
// checks its input (OnNext).
class WizardPage : public SDialog {
public:
    using SDialog::SDialog;

    // Final for the pages: their own controls come to OnPageCommand.
    void OnCommand(HWND window, UINT message, WPARAM wParam, LPARAM lParam) final;

protected:
    // Next (and Enter): leaves with PageNext. A page that checks its input
    // first overrides it and leaves itself.
    virtual void OnNext(HWND window);
    // Any other command of the page's own controls.
    virtual void OnPageCommand(HWND window, WPARAM wParam);
    // Pages without a Back button ignore a command 3.
    virtual bool HasBack() const { return true; }
    // A page before which nothing has changed yet cancels without asking.
    virtual bool AsksBeforeCancel() const { return true; }

    // True while commands must be ignored: the page has been left, or a box
    // or the folder browser of the page is open (it disables the page, but
    // posted commands still arrive and would open a second one).
    bool Busy() const { return left_ || modalOpen_; }

    // Leaves the page with code and posts its answer. A command queued
    // behind the one that left (a double click, Enter and Esc at once) sends
    // no second answer: the Controller would run the next step twice.
    void Leave(int code);

    // The cancel question: Yes leaves with PageCancel, No keeps the page.
    void CancelWithQuestion();

    // A message box owned by the page with the localised text and caption;
    // the page stays. text is shown as it is when localizeText is false.
    void Tell(const char* text, const char* captionKey, bool localizeText = true);

    // Marks a modal window of the page (the folder browser) as open or shut.
    void SetModalOpen(bool open) { modalOpen_ = open; }

private:
    bool left_ = false;
    bool modalOpen_ = false;
};
