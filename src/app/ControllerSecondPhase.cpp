// An -update2 over another product: the question it asks, and the
// installation it becomes.
#include <windows.h>

#include "app/Controller.h"
#include "base/Registry.h"
#include "base/SException.h"
#include "base/Utf8Text.h"
#include "base/VersionOrder.h"
#include "package/UninstallEntry.h"
#include "runtime/Paths.h"
#include "runtime/RegistryKeys.h"
#include "ui/LanguageTable.h"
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

// Another product is registered: this becomes an installation, and the user
// decides, silent or not.
void Controller::UpdateOtherProduct() {
    SetMode(ModeInstall2);
    options_.silent = 0;
    Continue(Step::UpdateOtherProduct, AskUpdateOtherProduct() ? Outcome::Done : Outcome::Declined);
}

bool Controller::IsOtherProductInstalled() {
    if (ReadRegistryString(HKEY_CURRENT_USER, kUninstallKey, "DisplayName", "").IsEmpty()) return false;
    return !(InstalledProductWord() == "tolvek");
}

bool Controller::AskUpdateOtherProduct() {
    SString word = InstalledProductWord();
    if (word.IsEmpty()) word = Localize("Old version");
    SString question;
    question.AppendFormat(Localize("Update %s to new version?"), word.Text());
    return MessageBoxUtf8(nullptr, question.Text(), Localize("Updater"), MB_YESNO) == IDYES;
}

// Before anything is registered or stopped. An installation of another
// product has a version of its own, which says nothing of this one.
void Controller::RefuseDowngrade() {
    if (options_.info || (options_.mode != ModeInstall2 && options_.mode != ModeUpdate2)) return;
    if (IsOtherProductInstalled()) return;
    const SString installed = GetInstalledVersion();
    if (!IsOlderVersion(ProductVersion(), installed.Text())) return;
    if (options_.rollback) {
        Log("Downgrade", "The update answer asks for this older version", installed.Text());
        return;
    }
    failureOutcome_ = RunOutcome::NewerInstalled;
    throw SException("Controller::RefuseDowngrade() version %s is not installed over the newer version %s",
                     ProductVersion(), installed.Text());
}
