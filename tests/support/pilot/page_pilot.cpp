// Walks Updater.exe -install2 through its pages for screenshots: at each page
// it writes "<shots>\NN-name.ready" and waits for "<shots>\NN-name.done",
// which scripts/screenshots writes once it has taken the picture; then it
// answers the page as a user would. A tool, not a test.
//   page_pilot <Updater.exe> <package folder> <installation folder> <lang> <shots folder>
#include <windows.h>
#include <shlobj.h>

#include <cstdio>
#include <string>

#include "base/Registry.h"
#include "runtime/RegistryKeys.h"
#include "support/TestFolder.h"
#include "support/WindowDriver.h"
#include "ui/res/resource.h"

namespace {

// Passed to MatchPage through EnumWindows' parameter: the installer's process id, a control that
// tells the wanted page apart, and the window found, null until a match.
struct PageSearch {
    DWORD processId;
    int controlId;
    HWND found;
};

BOOL CALLBACK MatchPage(HWND window, LPARAM parameter) {
    auto* search = reinterpret_cast<PageSearch*>(parameter);
    DWORD owner = 0;
    GetWindowThreadProcessId(window, &owner);
    // A top-level window counts when it belongs to the installer, is visible and has a child with
    // the control id. Returning FALSE stops the enumeration at the first match.
    if (owner == search->processId && IsWindowVisible(window) && GetDlgItem(window, search->controlId)) {
        search->found = window;
        return FALSE;
    }
    return TRUE;
}

HWND WaitForPage(DWORD processId, int controlId) {
    // 1200 rounds of 50 ms: after about a minute without the page it gives up with null. A fresh
    // PageSearch each round keeps a stale result from an earlier round out.
    for (int i = 0; i < 1200; ++i) {
        PageSearch search = {processId, controlId, nullptr};
        EnumWindows(MatchPage, reinterpret_cast<LPARAM>(&search));
        if (search.found) return search.found;
        Sleep(50);
    }
    return nullptr;
}

// Lets the shell take the picture of what the screen shows now.
bool Shoot(const std::string& shots, const std::string& name) {
    Sleep(300);  // a page shows itself before its pictures are painted
    // The empty .ready file is the whole signal; if it cannot be made, the wait below still runs
    // and ends in failure.
    FILE* ready = std::fopen((shots + "\\" + name + ".ready").c_str(), "wb");
    if (ready) std::fclose(ready);
    // The same one-minute limit; a false return becomes ok = false in main, which skips every
    // later page.
    for (int i = 0; i < 1200; ++i) {
        if (PathExists(shots + "\\" + name + ".done")) return true;
        Sleep(50);
    }
    std::fprintf(stderr, "no picture of %s\n", name.c_str());
    return false;
}

std::string SpecialFolder(int id) {
    char path[MAX_PATH] = {};
    // The result of SHGetFolderPathA is not checked; on failure path stays empty and the result is
    // a lone backslash.
    SHGetFolderPathA(nullptr, id, nullptr, 0, path);
    return std::string(path) + "\\";
}

void CleanUp() {
    // The registry entries a run writes for the current user: the uninstall key with a null value
    // name, one named value under each of the Run and RunOnce keys, and three values under the
    // client runtime key.
    DeleteRegistryEntry(HKEY_CURRENT_USER, kUninstallKey, nullptr);
    DeleteRegistryEntry(HKEY_CURRENT_USER, kRunKey, "kestrovane Assistant");
    DeleteRegistryEntry(HKEY_CURRENT_USER, kRunOnceKey, "kestrovane Updater");
    for (const char* value : {"RebootRequired", "ConfirmedTermsVersion", "UpdatedTermsVersion"}) {
        DeleteRegistryEntry(HKEY_CURRENT_USER, kClientRuntimeKey, value);
    }
    // The shortcuts of the Start menu folder are deleted one by one first, since RemoveDirectoryA
    // removes only an empty folder.
    const std::string programs = SpecialFolder(CSIDL_PROGRAMS) + "tolvek\\";
    WIN32_FIND_DATAA found;
    HANDLE find = FindFirstFileA((programs + "*.lnk").c_str(), &found);
    if (find != INVALID_HANDLE_VALUE) {
        do DeleteFileA((programs + found.cFileName).c_str());
        while (FindNextFileA(find, &found));
        FindClose(find);
    }
    RemoveDirectoryA(programs.c_str());
    // Desktop shortcuts whose names contain "tolvek"; the desktop path is looked up again for each
    // file deleted.
    find = FindFirstFileA((SpecialFolder(CSIDL_DESKTOPDIRECTORY) + "*tolvek*.lnk").c_str(), &found);
    if (find != INVALID_HANDLE_VALUE) {
        do DeleteFileA((SpecialFolder(CSIDL_DESKTOPDIRECTORY) + found.cFileName).c_str());
        while (FindNextFileA(find, &found));
        FindClose(find);
    }
}

}  // namespace

int main(int argc, char** argv) {
    // Exit code 2 for wrong use, 1 when the run or its pictures failed, 0 when every page was shot
    // and the installer ended with 0.
    if (argc != 6) {
        std::fprintf(stderr, "usage: page_pilot <Updater.exe> <package> <folder> <lang> <shots>\n");
        return 2;
    }
    const std::string shots = argv[5];
    // The three paths are quoted, so they may hold blanks; the language is passed unquoted.
    std::string command = std::string("\"") + argv[1] + "\" -install2 -personalize -lang " + argv[4] +
                          " -source \"" + argv[2] + "\" -folder \"" + argv[3] + "\"";
    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process = {};
    // CreateProcessA may write into the command-line buffer, so the string's own writable buffer
    // is passed rather than a constant.
    if (!CreateProcessA(nullptr, &command[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process)) {
        std::fprintf(stderr, "cannot start %s\n", argv[1]);
        return 1;
    }
    const DWORD id = process.dwProcessId;
    bool ok = true;
    // From here each page runs only while ok holds; after the first failure no later page is
    // driven, and the process is killed below.
    HWND page = WaitForPage(id, IDC_ACCEPT);
    ok = page && Shoot(shots, "1-licence");
    if (ok) {
        // OK before the licence is accepted, so a message box owned by the page is expected; its
        // answer is posted even when its picture failed.
        wd::ClickButton(page, IDOK);  // declined: the box
        HWND box = wd::WaitForOwnedWindow(page);
        ok = box && Shoot(shots, "2-licence-refused");
        if (box) wd::PostCommand(box, IDOK);
        wd::WaitForWindowGone(box);
        // Accepting enables moving on; the picture shows the accepted state before OK goes to the
        // next page.
        wd::ClickButton(page, IDC_ACCEPT);
        ok = ok && Shoot(shots, "3-licence-accepted");
        wd::ClickButton(page, IDOK);
    }
    // page is reassigned to the next page, recognised by a control it holds; the same pattern
    // follows for each later page.
    if (ok && (page = WaitForPage(id, IDC_FOLDER)) != nullptr && Shoot(shots, "4-folder")) {
        wd::ClickButton(page, IDOK);
    } else {
        ok = false;
    }
    if (ok && (page = WaitForPage(id, IDC_NICKNAME)) != nullptr && Shoot(shots, "5-nickname")) {
        // A two-letter nickname first, so that OK brings the refusal box; then "Bob!" and a gender
        // before the filled page is shot.
        wd::TypeText(page, IDC_NICKNAME, "Al");
        wd::ClickButton(page, IDOK);
        HWND box = wd::WaitForOwnedWindow(page);
        ok = box && Shoot(shots, "6-nickname-refused");
        if (box) wd::PostCommand(box, IDOK);
        wd::WaitForWindowGone(box);
        wd::TypeText(page, IDC_NICKNAME, "Bob!");
        wd::ClickButton(page, IDC_MALE);
        ok = ok && Shoot(shots, "7-nickname-filled");
        wd::ClickButton(page, IDOK);
    } else {
        ok = false;
    }
    if (ok && (page = WaitForPage(id, IDC_FINISH_NOTE)) != nullptr && Shoot(shots, "8-ready")) {
        // Cancel brings a question; answering IDNO keeps the installer going, and OK then finishes
        // the page.
        wd::ClickButton(page, IDCANCEL);
        HWND box = wd::WaitForOwnedWindow(page);
        ok = box && Shoot(shots, "9-cancel-question");
        if (box) wd::PostCommand(box, IDNO);
        wd::WaitForWindowGone(box);
        wd::ClickButton(page, IDOK);
    } else {
        ok = false;
    }
    if (ok && (page = WaitForPage(id, IDC_START_NOW)) != nullptr && Shoot(shots, "10-done")) {
        wd::ClickButton(page, IDC_START_NOW);  // nothing to start in a picture run
        wd::ClickButton(page, IDOK);
    } else {
        ok = false;
    }
    DWORD exitCode = 1;
    // After a complete walk the installer gets a minute to end; after a failure it gets no time
    // and is terminated. exitCode stays 1 for a process that had to be killed.
    if (WaitForSingleObject(process.hProcess, ok ? 60000 : 0) != WAIT_OBJECT_0) {
        TerminateProcess(process.hProcess, 1);
        ok = false;
    } else {
        GetExitCodeProcess(process.hProcess, &exitCode);
    }
    CloseHandle(process.hProcess);
    CloseHandle(process.hThread);
    // Run after the process has ended or been killed, whatever the outcome, so the next picture
    // run starts without this run's entries and shortcuts.
    CleanUp();
    if (!ok || exitCode != 0) std::fprintf(stderr, "the run did not end as expected (exit %lu)\n", exitCode);
    return ok && exitCode == 0 ? 0 : 1;
}
