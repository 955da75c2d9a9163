// The end of the apply step: on success the resume is no longer needed; a
// failed copy asks for another folder or offers a reboot.
#include <windows.h>

#include <cstdint>
#include <ctime>

#include "app/Controller.h"
#include "base/Registry.h"
#include "base/SException.h"
#include "runtime/Paths.h"
#include "runtime/RegistryKeys.h"
#include "ui/LanguageTable.h"

void Controller::UpdaterFinish(bool success, const char* error) {
    int mode = options_.mode;
    if (!success) {
        if (mode != ModeInstall2 && mode != ModeUpdate2) {
            throw SException("Controller::UpdaterFinish() failed: invalid mode %d", mode);
        }
        SString text;
        text.AppendFormat("Controller::UpdaterFinish() failed: %s", error);
        Log("Error", text.Text(), "");
        OnCopyFailed(error);
        return;
    }
    CancelResume();  // the files are in place: nothing to resume
    if (mode == ModeInstall2) {
        InitializeEnvironment();
    } else if (mode == ModeUpdate2) {
        uint32_t now = static_cast<uint32_t>(std::time(nullptr));
        SString seconds;
        seconds.AppendFormat("%lu", static_cast<unsigned long>(now));
        Log("SetRegistry", "HKEY_CURRENT_USER\\Software\\kestrovane\\Vantrel\\2.0.0\\Runtime\\UpdateTime",
            seconds.Text());
        WriteRegistryDword(HKEY_CURRENT_USER, kClientRuntimeKey, "UpdateTime", now);
        RestoreProgram();
    } else {
        throw SException("Controller::UpdaterFinish() invalid mode %d", mode);
    }
}

// Both boxes appear in silent runs too: a failed copy needs the user.
void Controller::OnCopyFailed(const char* error) {
    if (options_.noReboot) {
        if (options_.silent && copyRetries_ >= 1) {
            throw SException("Controller::OnCopyFailed() copying to %s failed again, giving up: %s",
                             options_.folder.Text(), error);
        }
        ++copyRetries_;
        SString text;
        text.AppendFormat(Localize("Copying to %s failed."), options_.folder.Text());
        MessageBoxA(nullptr, text.Text(), Localize("Updater"), MB_OK);
        options_.folder = GetDocumentsProductFolder();
        ShowChooseFolder();
        return;
    }
    if (Ask("Continue after reboot. Reboot?")) {
        if (Reboot()) return;
        MessageBoxA(nullptr, Localize("Reboot failed. Please reboot."), Localize("Updater"), MB_OK);
    }
    // On No the resume stays registered and runs at the next logon.
    Quit();
}
