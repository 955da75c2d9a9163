/*
 * Finds and reads the program's run logs in its data folder and waits until both phases of a run
 * have finished. It reads the resume state from the current user's registry, and it offers plain
 * text searches over a log's content.
 */
#include "support/RunLogs.h"

#include <windows.h>

#include "base/Registry.h"
#include "runtime/RegistryKeys.h"
#include "support/TestFolder.h"
#include "support/UpdaterProcess.h"
#include "support/WindowDriver.h"

namespace e2e {

std::string RunLogPath(const char* name) { return DataFolder() + name; }

std::string RunLog(const char* name) { return ReadFileBytes(RunLogPath(name)); }

void ForgetRunLogs(std::initializer_list<const char*> names) {
    for (const char* name : names) DeleteFileA(RunLogPath(name).c_str());
}

bool BothPhasesEnded(const char* name, int timeoutMs) {
    wd::MessagePump pump;
    // Between checks the pump handles this thread's window messages. Each check reads the whole
    // log again, until two "[Terminate]" markers are there or the limit passes.
    return pump.Until([&] { return CountOf(RunLog(name), "[Terminate]") >= 2; }, timeoutMs);
}

int RebootCounter() {
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_CURRENT_USER, kClientRuntimeKey, 0, KEY_READ, &key) != ERROR_SUCCESS) return kAbsent;
    DWORD value = 0, size = sizeof value;
    LONG result = RegQueryValueExA(key, "RebootRequired", nullptr, nullptr, reinterpret_cast<BYTE*>(&value), &size);
    RegCloseKey(key);
    // A missing key or value, or a failed read, gives kAbsent and not 0, so a stored counter of 0
    // stays distinct.
    return result == ERROR_SUCCESS ? static_cast<int>(value) : kAbsent;
}

std::string ResumeEntry() {
    return ReadRegistryString(HKEY_CURRENT_USER, kRunOnceKey, "kestrovane Updater", "<absent>").Text();
}

}  // namespace e2e

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

int CountOf(const std::string& text, const std::string& part) {
    int count = 0;
    // Overlapping matches count, because the next search starts at at+1. For example, "aa" is
    // found twice in "aaa".
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
    return count;
}

std::string LineStartingWith(const std::string& text, const std::string& prefix) {
    const size_t start = text.find(prefix);
    if (start == std::string::npos) return "";
    const size_t end = text.find('\n', start);
    return text.substr(start, end == std::string::npos ? std::string::npos : end - start);
}
