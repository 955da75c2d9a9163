#include "runtime/KnownFolder.h"

#include <shobjidl.h>

#include <string>

#include "base/WidePath.h"
#include "base/ComPointer.h"
#include "base/ScopedHandle.h"

namespace {

// COM for the calling thread for as long as the object lives; a thread that
// has COM already keeps it as it is.
class ComScope {
public:
    ComScope() : initialized_(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED))) {}
    ~ComScope() {
        if (initialized_) CoUninitialize();
    }
    ComScope(const ComScope&) = delete;
    ComScope& operator=(const ComScope&) = delete;

private:
    bool initialized_;
};

// Not verified: an installation folder appears with the first files copied
// into it.
std::wstring ShellPath(REFKNOWNFOLDERID id) {
    PWSTR path = nullptr;
    const HRESULT found = SHGetKnownFolderPath(id, KF_FLAG_DONT_VERIFY, nullptr, &path);
    TaskMemory owner(path);  // set even when the call failed
    return SUCCEEDED(found) && path ? std::wstring(path) : std::wstring();
}

std::wstring PathFromDefinition(REFKNOWNFOLDERID id) {
    ComScope com;
    ComPointer<IKnownFolderManager> manager;
    ComPointer<IKnownFolder> folder;
    if (FAILED(CoCreateInstance(CLSID_KnownFolderManager, nullptr, CLSCTX_INPROC_SERVER, IID_IKnownFolderManager,
                                manager.Out())) ||
        FAILED(manager->GetFolder(id, folder.Receive())) || !folder) {
        return std::wstring();
    }
    KNOWNFOLDER_DEFINITION definition = {};
    if (FAILED(folder->GetFolderDefinition(&definition))) return std::wstring();
    std::wstring path;
    if (definition.fidParent != GUID_NULL && definition.pszRelativePath && *definition.pszRelativePath) {
        std::wstring parent = ShellPath(definition.fidParent);
        if (!parent.empty()) path = parent + L"\\" + definition.pszRelativePath;
    }
    FreeKnownFolderDefinitionFields(&definition);
    return path;
}

}  // namespace

SString GetKnownFolderPath(REFKNOWNFOLDERID id) {
    std::wstring path = ShellPath(id);
    if (path.empty()) path = PathFromDefinition(id);
    return Utf8Path(path);
}
