#include "system/Shortcut.h"

#include <windows.h>
#include <shlobj.h>
#include <shobjidl.h>

#include <cstring>
#include <string>

#include "base/AnsiNames.h"
#include "base/ComPointer.h"
#include "base/SFile.h"
#include "base/SString.h"
#include "base/Utf8Text.h"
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
    // The name is a localised text: it keeps every character only in UTF-16.
    // The run log is read in the ANSI code page.
    const std::wstring link = WideFromAnsi(linkFolder.Text()) + WideFromUtf8(name) + L".lnk";
    RunLog::Instance().Log("CreateFile", folder.Text(), (linkFolder + AnsiFromUtf8(name) + ".lnk").Text());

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
    shellLink->SetPath(WideFromAnsi(path.Text()).c_str());
    shellLink->SetWorkingDirectory(WideFromAnsi(SString(target).GetFolder().Text()).c_str());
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
    ComPointer<IShellLinkA> shellLink;
    ComPointer<IPersistFile> file;
    if (link.size() >= MAX_PATH ||
        FAILED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkA,
                                shellLink.Out())) ||
        FAILED(shellLink->QueryInterface(IID_IPersistFile, file.Out())) ||
        FAILED(file->Load(link.c_str(), STGM_READ))) {
        return SString("");
    }
    // The target is compared with the ANSI installation folder.
    char target[MAX_PATH] = "";
    if (FAILED(shellLink->GetPath(target, MAX_PATH, nullptr, SLGP_RAWPATH))) return SString("");
    return SString(target);
}

}  // namespace

void RemoveDesktopLink(const char* installFolder, const char* name) {
    if (!installFolder || !*installFolder || !name || !*name) return;
    const SString desktop = GetSpecialFolderPath(CSIDL_DESKTOPDIRECTORY);
    if (desktop.IsEmpty()) return;
    // Named as CreateShortcut names it: the localised name in UTF-16.
    const std::wstring link = WideFromAnsi(desktop.Text()) + L"\\" + WideFromUtf8(name) + L".lnk";
    const SString logged = desktop + "\\" + AnsiFromUtf8(name) + ".lnk";
    const HRESULT com = CoInitialize(nullptr);
    const SString target = LinkTarget(link);
    if (SUCCEEDED(com)) CoUninitialize();
    // A link of the same name that starts something else is the user's.
    if (target.IsEmpty() || !IsInside(target, installFolder)) return;
    RunLog::Instance().Log("DeleteFile", logged.Text(), "");
    if (!DeleteFileW(link.c_str())) RunLog::Instance().Log("Error", "Failed to delete desktop link", logged.Text());
}
