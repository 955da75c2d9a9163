// First phase of -install and -update: check, download, unpack, then the
// hand-over to the package's own updater.
#include <new>

#include "app/Controller.h"
#include "app/ControllerMessages.h"
#include "base/SException.h"
#include "package/AsyncUnpacker.h"
#include "package/PackageSignature.h"

void Controller::ClientUnpack(const char* filePath) {
    if (!filePath || !*filePath) throw SException("Controller::ClientUnpacks() no sPathname");
    UnpackMaker* maker = new (std::nothrow) UnpackMaker();
    // Nothing of a package runs or is written before its publisher's
    // signature is checked.
    AsyncUnpacker* unpacker =
        maker ? new (std::nothrow) AsyncUnpacker(maker, filePath, VerifyPackageSignature) : nullptr;
    if (!unpacker) {
        delete maker;
        throw SException("Controller::ClientUnpack() new AsyncUnpacker failed");
    }
    OpenProgress("UnpackUpdate", unpacker, "Unpacking downloaded file to:", filePath);
    unpacker->Start();
}

void Controller::OnClientUnpackResult(bool success, const char* error, const char* folder) {
    CloseProgress("UnpackUpdate");
    if (!success) throw SException("Controller::OnClientUnpackResult() Unpack update failed: %s", error);
    options_.source = folder;
    if (options_.mode != ModeInstall && options_.mode != ModeUpdate) {
        throw SException("Controller::OnClientUnpackResult() invalid mode %d", options_.mode);
    }
    SwitchToNewUpdater();
}
