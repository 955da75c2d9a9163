#include "package/TaskList.h"

#include <cctype>
#include <cstring>

#include "base/SList.h"
#include "base/TextParsers.h"

namespace {

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

bool HasDotDotStep(const char* path) {
    const char* step = path;
    for (const char* p = path;; ++p) {
        if (*p == '\0' || IsSeparator(*p)) {
            if (p - step == 2 && step[0] == '.' && step[1] == '.') return true;
            if (*p == '\0') return false;
            step = p + 1;
        }
    }
}

}  // namespace

// Windows paths ignore letter case and take either separator; a publisher
// writes "data/User.cfg" as readily as "\data\user.cfg". Only ASCII letters
// are folded: the lines are plain text without the system's code page.
std::string TaskKey(const char* path) {
    std::string key = IsSeparator(path[0]) ? "" : "\\";
    for (const char* p = path; *p; ++p) {
        char c = *p == '/' ? '\\' : *p;
        key += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    }
    return key;
}

bool IsSafeTaskLine(const char* raw, const char* path) {
    const char* line = raw + std::strspn(raw, " \t");
    if (std::isalpha(static_cast<unsigned char>(line[0])) && line[1] == ':') return false;
    if (IsSeparator(path[0]) && IsSeparator(path[1])) return false;
    return !HasDotDotStep(path);
}

bool TaskList::Parse(const char* text, SString& error) {
    tasks_.clear();
    if (!text) return true;
    const char* lineBreaks = "\r\n";
    for (const char* scan = text + std::strspn(text, lineBreaks); *scan;
         scan += std::strspn(scan, lineBreaks)) {
        size_t length = std::strcspn(scan, lineBreaks);
        SString raw;
        raw.Assign(scan, length);
        scan += length;
        // Line by line through the system's own name/value split, so a path
        // and its task are read exactly as every other file of the system.
        SList parsed;
        ParseNameValueText(raw.Text(), parsed);
        for (SNode* node = parsed.First(); node; node = node->Next()) {
            if (!IsSafeTaskLine(raw.Text(), node->Name().Text())) {
                tasks_.clear();
                error.Assign(raw.Text());
                return false;
            }
            tasks_.emplace(TaskKey(node->Name().Text()), node->GetValue());
        }
    }
    return true;
}

const char* TaskList::TaskFor(const char* key) const {
    auto found = tasks_.find(TaskKey(key));
    return found == tasks_.end() ? "" : found->second.c_str();
}

FileTask TaskKind(const char* task) {
    if (task[0] == '\0') return FileTask::Copy;
    if (std::strcmp(task, "patch") == 0) return FileTask::Patch;
    return FileTask::Ignore;
}
