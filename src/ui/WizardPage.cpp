#include "ui/WizardPage.h"

#include "ui/LanguageTable.h"
#include "ui/WideText.h"

void WizardPage::Leave(int code) {
    if (left_) return;
    left_ = true;
    LeavePage(code);
}

void WizardPage::CancelWithQuestion() {
    if (Busy()) return;
    modalOpen_ = true;
    bool deleted = false;
    bool yes = AskCancelQuestion(&deleted);
    // The Controller may have deleted this page while the question was open.
    if (deleted) return;
    modalOpen_ = false;
    if (yes) Leave(PageCancel);
}

void WizardPage::Tell(const char* text, const char* captionKey, bool localizeText) {
    modalOpen_ = true;
    MessageBoxUtf8(Window(), localizeText ? Localize(text) : text, Localize(captionKey), MB_OK);
    modalOpen_ = false;
}
