#include "system/Shortcut.h"

#include <windows.h>
#include <shlobj.h>
#include <shobjidl.h>

#include <cstring>
#include <string>

#include "base/WidePath.h"
#include "base/ComPointer.h"
#include "base/SFile.h"
#include "base/SString.h"
#include "runtime/Paths.h"
#include "runtime/RunLog.h"

namespace {

// The two backslashes that begin a network path stay.
SString WithoutDoubledSeparators(const char* path) {
    SString result;
    const char* kept = path;
    for (const char* c = path; *c; ++c) {
        if (*c != '\\' || c < path + 2 || c[-1] != '\\') continue;
        result.Append(kept, c);
        kept = c + 1;
    }
    result.Append(kept);
    return result;
}

}  // namespace

int CreateShortcut(int specialFolder, const char* subFolder, const char* name, const char* target) {
    const SString folder = GetSpecialFolderPath(specialFolder);
    if (folder.IsEmpty()) return 0;
    SString linkFolder(folder);
    if (subFolder && *subFolder) linkFolder.AppendFormat("\\%s", subFolder);
    linkFolder.AddTrailingBackslash();
    SFile(linkFolder.Text()).CreateFolders();
    const SString linkPath = linkFolder + name + ".lnk";
    const std::wstring link = WidePath(linkPath.Text());
    RunLog::Instance().Log("CreateFile", folder.Text(), linkPath.Text());
    if (link.empty()) return 0;

    ComPointer<IShellLinkW> shellLink;
    if (FAILED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                                shellLink.Out()))) {
        return 0;
    }
    // The installation's file names are joined to a folder that may end in
    // a backslash already. The file functions read the doubled separator as
    // one, but the shell's item list takes the empty name between the two
    // as the folder once more, and the link would start a file that does
    // not exist.
    const SString path = WithoutDoubledSeparators(target);
    const std::wstring widePath = WidePath(path.Text());
    if (widePath.empty()) return 0;
    shellLink->SetPath(widePath.c_str());
    shellLink->SetWorkingDirectory(WidePath(SString(target).GetFolder().Text()).c_str());
    ComPointer<IPersistFile> file;
    if (FAILED(shellLink->QueryInterface(IID_IPersistFile, file.Out()))) return 0;
    if (link.size() >= MAX_PATH) return 0;
    // A link that could not be written is a failure: the installation would
    // otherwise report a shortcut that does not exist.
    return SUCCEEDED(file->Save(link.c_str(), TRUE)) ? 1 : 0;
}

namespace {

bool IsInside(const SString& path, const char* folder) {
    SString inside(folder);
    inside.AddTrailingBackslash();
    SString lowerPath(path), lowerFolder(inside);
    lowerPath.ReplaceAll("/", "\\");
    lowerFolder.ReplaceAll("/", "\\");
    lowerPath.ToLower();
    lowerFolder.ToLower();
    return lowerPath.Length() > lowerFolder.Length() &&
           std::strncmp(lowerPath.Text(), lowerFolder.Text(), lowerFolder.Length()) == 0;
}

// The path a link starts, as stored in it; "" when it cannot be read.
SString LinkTarget(const std::wstring& link) {
    ComPointer<IShellLinkW> shellLink;
    ComPointer<IPersistFile> file;
    if (link.empty() || link.size() >= MAX_PATH ||
        FAILED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                                shellLink.Out())) ||
        FAILED(shellLink->QueryInterface(IID_IPersistFile, file.Out())) ||
        FAILED(file->Load(link.c_str(), STGM_READ))) {
        return SString("");
    }
    wchar_t target[MAX_PATH] = L"";
    if (FAILED(shellLink->GetPath(target, MAX_PATH, nullptr, SLGP_RAWPATH))) return SString("");
    return Utf8Path(target);
}

}  // namespace

void RemoveDesktopLink(const char* installFolder, const char* name) {
    if (!installFolder || !*installFolder || !name || !*name) return;
    const SString desktop = GetSpecialFolderPath(CSIDL_DESKTOPDIRECTORY);
    if (desktop.IsEmpty()) return;
    const SString logged = desktop + "\\" + name + ".lnk";
    const std::wstring link = WidePath(logged.Text());
    const HRESULT com = CoInitialize(nullptr);
    const SString target = LinkTarget(link);
    if (SUCCEEDED(com)) CoUninitialize();
    // A link of the same name that starts something else is the user's.
    if (target.IsEmpty() || !IsInside(target, installFolder)) return;
    RunLog::Instance().Log("DeleteFile", logged.Text(), "");
    if (!DeleteFileW(link.c_str())) RunLog::Instance().Log("Error", "Failed to delete desktop link", logged.Text());
}
