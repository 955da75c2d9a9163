/*
 * Keeps a file held by a separate holder process and lets it go on request. Hold makes a
 * manual-reset event named after this process and starts the holder with the file, the event's
 * name and a ready file. It then pumps messages for up to 30 seconds until the ready file appears.
 * Release sets the event and waits up to 30 seconds. On timeout it terminates the holder, then
 * closes both handles.
 */
#include "support/FileHolder.h"

#include "support/TestFolder.h"
#include "support/UpdaterProcess.h"
#include "support/WindowDriver.h"

bool FileHolder::Hold(const std::string& file, const std::string& readyFile) {
    std::string name = "Local\\UpdaterTestHolder_" + std::to_string(GetCurrentProcessId());
    release_ = CreateEventA(nullptr, TRUE, FALSE, name.c_str());
    std::string commandLine =
        "\"" + e2e::WindowsPath(HOLDER_EXE) + "\" \"" + file + "\" " + name + " \"" + readyFile + "\"";
    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info = {};
    if (!release_ || !CreateProcessA(nullptr, &commandLine[0], nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr,
                                     nullptr, &startup, &info)) {
        return false;
    }
    CloseHandle(info.hThread);
    process_ = info.hProcess;
    wd::MessagePump pump;
    return pump.Until([&] { return PathExists(readyFile); }, 30000);
}

bool FileHolder::Release() {
    // With no holder started, there is nothing to wait for, and this counts as success.
    if (!process_) return true;
    SetEvent(release_);
    bool ended = WaitForSingleObject(process_, 30000) == WAIT_OBJECT_0;
    if (!ended) TerminateProcess(process_, 99);
    CloseHandle(process_);
    CloseHandle(release_);
    // Clearing both handles makes a later Release return true at once.
    process_ = release_ = nullptr;
    return ended;
}
