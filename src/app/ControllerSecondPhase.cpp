// The start of a second phase (-install2, -update2, -uninstall2) and of
// -restart, and the question an -update2 over another product asks.
#include <windows.h>

#include "app/Controller.h"
#include "base/Registry.h"
#include "runtime/RegistryKeys.h"
#include "ui/LanguageTable.h"
#include "base/Utf8Text.h"
#include "ui/WideText.h"

namespace {

// The first word of the registered display name; "" without one.
SString InstalledProductWord() {
    SString name = ReadRegistryString(HKEY_CURRENT_USER, kUninstallKey, "DisplayName", "");
    SString word;
    if (!name.IsEmpty()) name.NextToken(" ", word);
    return word;
}

}  // namespace

void Controller::StartSecondPhase() {
    switch (options_.mode) {
    case ModeInstall2:
        if (options_.rightAfterReboot) {
            // The wizard was answered before the reboot.
            options_.acceptLicense = 1;
            StopProgram();
        } else {
            ShowLicense();
        }
        break;
    case ModeUpdate2:
        if (!IsOtherProductInstalled()) {
            StopProgram();
            break;
        }
        // Another product is registered: this becomes an installation, and
        // the user decides, silent or not.
        SetMode(ModeInstall2);
        options_.silent = 0;
        if (AskUpdateOtherProduct()) {
            ShowLicense();
        } else {
            Quit();
        }
        break;
    default:
        StopProgram();
        break;
    }
}

bool Controller::IsOtherProductInstalled() {
    if (ReadRegistryString(HKEY_CURRENT_USER, kUninstallKey, "DisplayName", "").IsEmpty()) return false;
    return !(InstalledProductWord() == "tolvek");
}

bool Controller::AskUpdateOtherProduct() {
    SString word = Utf8FromAnsi(InstalledProductWord().Text());
    if (word.IsEmpty()) word = Localize("Old version");
    SString question;
    question.AppendFormat(Localize("Update %s to new version?"), word.Text());
    return MessageBoxUtf8(nullptr, question.Text(), Localize("Updater"), MB_YESNO) == IDYES;
}
