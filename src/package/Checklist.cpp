#include "package/Checklist.h"

#include <algorithm>

#include "base/SList.h"
#include "base/TextParsers.h"

namespace {

const char kFileTag[] = "[File]";
const char kFolderTag[] = "[Folder]";

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

void AddOnce(std::vector<std::string>& list, std::unordered_set<std::string>& set,
             const char* path) {
    if (set.insert(path).second) list.push_back(path);
}

}  // namespace

void Checklist::Load(const char* text) {
    SList lines;
    ParseNameValueText(text, lines);
    for (SNode* line = lines.First(); line; line = line->Next()) {
        if (line->Name() == kFileTag) AddFile(line->GetValue());
        if (line->Name() == kFolderTag) earlierFolders_.push_back(line->GetValue());
    }
}

void Checklist::AddFile(const char* path) { AddOnce(files_, fileSet_, path); }

void Checklist::RemoveFile(const char* path) {
    if (fileSet_.erase(path) == 0) return;
    files_.erase(std::find(files_.begin(), files_.end(), std::string(path)));
}

void Checklist::AddFolder(const char* path) { AddOnce(folders_, folderSet_, path); }

void Checklist::SetFolders(std::vector<std::string> paths) {
    folders_.clear();
    folderSet_.clear();
    std::stable_sort(paths.begin(), paths.end(), FolderComesFirst);
    for (const std::string& path : paths) AddFolder(path.c_str());
}

SString Checklist::Text() const {
    std::string text;
    for (const std::string& file : files_) text += std::string(kFileTag) + " " + file + "\n";
    for (const std::string& folder : folders_) text += std::string(kFolderTag) + " " + folder + "\n";
    return SString(text.c_str());
}

// Compares step by step: at the first differing step the names decide; when
// one path is the other's start, the longer one lies inside and comes first.
// This is the order of a walk that reports each folder when it leaves it.
bool FolderComesFirst(const std::string& a, const std::string& b) {
    size_t i = 0, j = 0;
    for (;;) {
        bool aEnds = i >= a.size(), bEnds = j >= b.size();
        if (aEnds || bEnds) return bEnds && !aEnds;
        size_t aStep = i, bStep = j;
        while (i < a.size() && !IsSeparator(a[i])) ++i;
        while (j < b.size() && !IsSeparator(b[j])) ++j;
        int order = a.compare(aStep, i - aStep, b, bStep, j - bStep);
        if (order != 0) return order < 0;
        if (i < a.size()) ++i;
        if (j < b.size()) ++j;
    }
}
