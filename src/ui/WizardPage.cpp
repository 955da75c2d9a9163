/*
 * Routes the wizard buttons every page shares. OnCommand drops commands while Busy, then sends
 * Next to OnNext, Back and Cancel to Leave or the cancel question, and other ids to OnPageCommand.
 * Leave and the modalOpen_ flag keep each page to one answer and one open box.
 */
#include "ui/WizardPage.h"

#include "ui/LanguageTable.h"
#include "ui/WideText.h"
#include "ui/res/resource.h"

void WizardPage::OnCommand(HWND window, UINT, WPARAM wParam, LPARAM) {
    if (Busy()) return;
    switch (LOWORD(wParam)) {
    case IDOK:
        OnNext(window);
        break;
    case IDC_BACK:
        if (HasBack()) Leave(PageBack);
        break;
    case IDCANCEL:  // also Esc and the close box
        if (AsksBeforeCancel()) {
            CancelWithQuestion();
        } else {
            Leave(PageCancel);
        }
        break;
    default:
        OnPageCommand(window, wParam);
        break;
    }
}

void WizardPage::OnNext(HWND) { Leave(PageNext); }

void WizardPage::OnPageCommand(HWND, WPARAM) {}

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
    // Reset only while the page still exists; after No the page stays open and takes commands
    // again.
    modalOpen_ = false;
    if (yes) Leave(PageCancel);
}

void WizardPage::Tell(const char* text, const char* captionKey, bool localizeText) {
    modalOpen_ = true;
    MessageBoxUtf8(Window(), localizeText ? Localize(text) : text, Localize(captionKey), MB_OK);
    modalOpen_ = false;
}
