/*
 * Deploys and removes the browser add-on for one application-data folder. Deploy copies the
 * package folder under the product's folder, writes the Firefox registry value that points at the
 * add-on folder, and then calls PatchProfiles to move each profile's cache files to .bak. Remove
 * deletes the folder and the registry value. The free functions build a FirefoxExtension on the
 * user's application-data folder, and DeployFirefoxExtension stores its outcome in two
 * process-wide atomics that are read back later.
 */
#include "system/FirefoxExtension.h"

#include <windows.h>

#include <atomic>

#include "base/CopyFolder.h"
#include "base/FolderDeleter.h"
#include "base/LastErrorText.h"
#include "base/Registry.h"
#include "base/SFile.h"
#include "base/ScopedHandle.h"
#include "base/WideFiles.h"
#include "runtime/Paths.h"
#include "runtime/RunLog.h"

namespace {

// In the order they are moved.
const char* const kCacheFiles[] = {"extensions.cache", "extensions.rdf", "extensions.ini"};

// True only for "." and ".."; a name such as ".hidden" counts as a real entry.
bool IsDotEntry(const char* name) {
    return name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'));
}

void LogError(const char* text, const char* detail) { RunLog::Instance().Log("Error", text, detail); }

// The removal logs each file as the uninstall's other deleters do.
class LoggingFolderDeleter : public FolderDeleter {
public:
    using FolderDeleter::FolderDeleter;
    void OnDeleteItem(const char* path) override { RunLog::Instance().Log("DeleteFile", path, ""); }
};

// These are atomic so the last outcome can be read from another thread without a lock. Both stay
// false until DeployFirefoxExtension runs.
std::atomic<bool> g_deployed{false};
std::atomic<bool> g_failed{false};

}  // namespace

FirefoxExtension::FirefoxExtension(const char* appDataFolder) : appData_(appDataFolder) {}

// For example, appData "C:\A\" gives "C:\A\kestrovane\auto"; because there is no trailing
// backslash, AddOnFolder adds its own.
SString FirefoxExtension::Destination() const { return appData_ + "kestrovane\\auto"; }

SString FirefoxExtension::AddOnFolder() const { return Destination() + "\\vantrelhelper"; }

SString FirefoxExtension::ProfilesFolder() const { return appData_ + "Mozilla\\Firefox\\Profiles\\"; }

bool FirefoxExtension::Deploy(const char* source, SString& error) {
    // Cleared first so that a failed call never reports a previous success.
    deployed_ = false;
    // Without the user's folder the destination would be relative to
    // wherever the updater runs: nothing is written then.
    if (appData_.IsEmpty()) {
        error = "Failed to copy folder: the application-data folder is not known";
        return false;
    }
    if (!CopyFolder(source, Destination().Text(), 1)) {
        LogError("Failed to copy folder", source);
        error = SString("Failed to copy folder ") + source + " to " + Destination();
        return false;
    }
    if (!WriteRegistryString(HKEY_CURRENT_USER, kFirefoxExtensionsKey, kFirefoxExtensionId,
                             AddOnFolder().Text())) {
        error.Assign(nullptr);
        error.AppendFormat("Failed to write registry entry: [HKEY_CURRENT_USER\\%s]%s",
                           kFirefoxExtensionsKey, kFirefoxExtensionId);
        return false;
    }
    // Set before patching, because the add-on is already copied and registered even if a cache
    // file cannot be moved.
    deployed_ = true;
    SString reason;
    if (!PatchProfiles(reason)) {
        LogError("Failed to patch extension cache files", "");
        error = SString("Failed to patch extension cache files: ") + reason;
        return false;
    }
    return true;
}

bool FirefoxExtension::PatchProfiles(SString& error) {
    // Having nothing to patch is not a failure.
    if (appData_.IsEmpty()) return true;
    const SString profiles = ProfilesFolder();
    FindDataU found;
    FindHandle search(FindFirstFileU((profiles + "*").Text(), &found));
    if (!search.Valid()) return true;  // Firefox has no profiles here
    bool patched = true;
    do {
        if (IsDotEntry(found.cFileName) || !(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) continue;
        SString profile = profiles + found.cFileName;
        profile.AddTrailingBackslash();
        // Every cache file of this profile is handled, whatever happens.
        for (const char* name : kCacheFiles) {
            SFile file((profile + name).Text());
            if (!file.Exists()) continue;
            const SString backup = file.Path() + ".bak";
            SFile(backup.Text()).Delete();  // an older backup gives way; a failure shows in the move
            if (file.MoveTo(backup.Text())) continue;
            const SString reason = LastErrorText();
            LogError("Failed to move file", file.Path().Text());
            // Only the first failure's text is kept, but every later cache file of this profile is
            // still tried.
            if (patched) error = SString("Failed to move file ") + file.Path() + ": " + reason;
            patched = false;
        }
    } while (patched && FindNextFileU(search.Get(), &found));
    return patched;
}

bool FirefoxExtension::Remove(SString& error) {
    if (!appData_.IsEmpty()) {
        // Files that cannot be deleted are logged and left, as everywhere in
        // the uninstall; only a refused folder stops it.
        LoggingFolderDeleter deleter(Destination().Text(), true, true);
        // A folder that cannot be removed makes Remove return before the registry value is
        // touched, so the registration stays.
        if (!deleter.DeleteFolder()) {
            error = SString("Failed to delete folder ") + Destination();
            return false;
        }
    }
    RunLog::Instance().Log("DeleteRegistry",
                           (SString("HKEY_CURRENT_USER\\") + kFirefoxExtensionsKey + "\\" +
                            kFirefoxExtensionId).Text(),
                           "");
    // The result is not checked; Remove returns true from here on.
    DeleteRegistryEntry(HKEY_CURRENT_USER, kFirefoxExtensionsKey, kFirefoxExtensionId);
    return true;
}

bool DeployFirefoxExtension(const char* extensionSource, SString& error) {
    FirefoxExtension extension(GetAppDataFolder().Text());
    bool deployed = extension.Deploy(extensionSource, error);
    // Deployed() can be true while deployed is false, when only the patching failed.
    g_deployed.store(extension.Deployed());
    g_failed.store(!deployed);
    return deployed;
}

bool FirefoxExtensionDeployed() { return g_deployed.load(); }

bool FirefoxExtensionFailed() { return g_failed.load(); }

bool RemoveFirefoxExtension(SString& error) {
    return FirefoxExtension(GetAppDataFolder().Text()).Remove(error);
}
