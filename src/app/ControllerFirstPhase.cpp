// The steps that fetch a package: check, download, unpack. The first phase of
// -install and -update runs them; a second phase fetches the full package
// with the last two when a delta does not fit.
#include <windows.h>

#include <new>
#include <string>

#include "base/WideFiles.h"
#include "app/Controller.h"
#include "app/ControllerMessages.h"
#include "base/SException.h"
#include "base/Utf8Text.h"
#include "package/AsyncUnpacker.h"
#include "package/NamedPackageCheck.h"
#include "package/PackageSignature.h"
#include "runtime/RunFolders.h"

namespace {

// A release build refuses an answer that names a package without binding
// it (its "sha256" and "size" lines); -downloadurl, given by the user who
// runs the program, needs no answer.
#ifdef UPDATER_REQUIRE_PACKAGE_BINDING
constexpr bool kAnswerMustBindPackage = true;
#else
constexpr bool kAnswerMustBindPackage = false;
#endif

}  // namespace

void Controller::CheckUpdates() {
    if (!options_.downloadUrl.IsEmpty()) {
        // A given package needs no check.
        OnCheckUpdatesResult(true, "", options_.downloadUrl.Text());
        return;
    }
    if (options_.mode != ModeInstall && options_.mode != ModeUpdate) {
        throw SException("Controller::CheckUpdates() invalid mode %d", options_.mode);
    }
    const char* oldVersion = options_.mode == ModeUpdate ? options_.version.Text() : "";
    SString url = UpdateCheckUrl(options_.updateUrl.Text(), options_.iref.Text(), options_.name.Text(), oldVersion);
    CheckUpdatesMaker* maker = new (std::nothrow) CheckUpdatesMaker();
    UpdateChecker* checker = maker ? new (std::nothrow) UpdateChecker(url.Text(), maker, options_.silent) : nullptr;
    if (!checker) {
        delete maker;
        throw SException("Controller::CheckUpdates() new UpdateChecker failed");
    }
    OpenProgress("CheckUpdates", checker, "Checking for latest version at:", url.Text());
    checker->AddMachineHashHeader();
    checker->SetIndexFile(options_.httpIndex.Text());
    Log("HTTPRequest", url.Text(), "");
    checker->Start();
}

void Controller::OnCheckUpdatesResult(bool success, const char* error, const char* packageUrl,
                                      const PackageBinding& binding, bool rollback) {
    CloseProgress("CheckUpdates");
    if (!success) throw SException("Check updates failed: %s", error);
    SString unbound;
    if (options_.downloadUrl.IsEmpty() && !AnswerBindsEnough(packageUrl, binding, kAnswerMustBindPackage, unbound)) {
        throw SException("Check updates failed: %s", unbound.Text());
    }
    packageUrl_.Assign(packageUrl);
    packageBinding_ = binding;
    // Handed on to the second phase, which alone knows its own version.
    options_.rollback = rollback ? 1 : 0;
    Continue(Step::CheckUpdates, packageUrl_.IsEmpty() ? Outcome::NothingFound : Outcome::Done);
}

void Controller::DownloadUpdate(const char* url) {
    // A check that found nothing in a new installation ends here.
    if (!url || !*url) throw SException("Controller::DownloadUpdate() no URL");
    SString target = DownloadTargetPath(url);
    DownloadMaker* maker = new (std::nothrow) DownloadMaker();
    Downloader* downloader =
        maker ? new (std::nothrow) Downloader(url, target.Text(), maker, options_.silent) : nullptr;
    if (!downloader) {
        delete maker;
        throw SException("Controller::DownloadUpdate() new Downloader() failed");
    }
    OpenProgress("DownloadUpdate", downloader, "Downloading latest version from:", url);
    // The full package after a delta is checked against the delta's
    // manifest instead, when it is unpacked.
    if (!FallingBackToFullPackage()) downloader->SetBinding(packageBinding_);
    downloader->SetIndexFile(options_.httpIndex.Text());
    Log("HTTPRequest", url, "");
    downloader->Start();
}

void Controller::OnDownloadUpdateResult(bool success, const char* error, const char* filePath) {
    CloseProgress("DownloadUpdate");
    if (!success) throw SException("Controller::OnDownloadUpdateResult() Download update failed: %s", error);
    downloadedPackage_.Assign(filePath);
    Continue(Step::DownloadUpdate, Outcome::Done);
}

void Controller::ClientUnpack(const char* filePath) {
    if (!filePath || !*filePath) throw SException("Controller::ClientUnpacks() no sPathname");
    UnpackMaker* maker = new (std::nothrow) UnpackMaker();
    // Nothing of a package runs or is written before its publisher's
    // signature is checked.
    AsyncUnpacker::CheckFunction check = static_cast<AsyncUnpacker::PackageCheck>(VerifyOpenPackage);
    if (FallingBackToFullPackage()) {
        std::string sha256 = fullSha256_.Text();
        check = [sha256](HANDLE file, const char* path, SString& error) {
            return VerifyNamedPackage(file, path, sha256, error);
        };
    }
    AsyncUnpacker* unpacker = maker ? new (std::nothrow) AsyncUnpacker(maker, filePath, check) : nullptr;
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
    // The second phase and a resume need only the unpacked folder.
    if (IsInsideFolder(downloadedPackage_.Text(), GetTempFolder().Text()) && DeleteFileU(downloadedPackage_.Text())) {
        Log("DeleteFile", downloadedPackage_.Text(), "");
    }
    Continue(Step::ClientUnpack, Outcome::Done);
}
