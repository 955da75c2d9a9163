#pragma once
#include "ui/SDialog.h"

// Base of the installation wizard's modeless pages: each is left once, with
// one answer to the Controller, and a Cancel is asked about first.
class WizardPage : public SDialog {
public:
    using SDialog::SDialog;

protected:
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
