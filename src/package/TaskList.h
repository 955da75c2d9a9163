#pragma once
#include <string>
#include <unordered_map>

#include "base/SString.h"

// What the package's task list "UpdaterTasks.txt" asks for one of its files.
enum class FileTask { Copy, Patch, Ignore };

// The package's task list: one line per file, its path relative to the
// package root with a leading backslash, a separator ("=", ":", space or tab)
// and the task ("" copy, "patch", "ignore"; anything else is ignored too).
// Plain text code without the system's headers, so it can be fuzzed natively.
class TaskList {
public:
    // Reads the lines of text (an earlier parse is forgotten). A line whose
    // path could lead outside the folder it is applied to (a drive, a network
    // path, a ".." step) is refused: false, with the line in error.
    bool Parse(const char* text, SString& error);

    // The task text of the first line naming key ("" when none does). Paths
    // match as Windows compares them: "\Data\A.cfg", "data/a.cfg" and
    // "\data\a.cfg" name the same file.
    const char* TaskFor(const char* key) const;
    int Count() const { return static_cast<int>(tasks_.size()); }

private:
    std::unordered_map<std::string, std::string> tasks_;  // first line wins
};

FileTask TaskKind(const char* task);

// The form in which task paths are compared: ASCII letters in lower case,
// backslashes only, one leading backslash.
std::string TaskKey(const char* path);

// False for a path that names a drive ("C:..."), a network or device path
// ("\\server\..."), or has a ".." step; raw is the line as written, since the
// parse splits a drive's colon off as a separator.
bool IsSafeTaskLine(const char* raw, const char* path);
