#include "package/StagedApply.h"

#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/WidePath.h"
#include "base/LastErrorText.h"
#include "base/ScopedHandle.h"
#include "package/EntryName.h"
#include "package/FinishSnapshot.h"
#include "package/PackageFolders.h"

const char kBackupFolderName[] = "UpdaterBackup";
const char kJournalFileName[] = "UpdaterJournal.txt";
const char kStagedSuffix[] = ".UpdaterNew";
const char kKeptJournalSuffix[] = ".journal";
// RunName's: in hex a process id and a tick count (32 bits each) and 12
// random bits, and up to two decimal digits when that name was taken.
constexpr size_t kLongestRunName = 8 + 8 + 3 + 2;
const size_t kLongestBackupName = sizeof kBackupFolderName - 1 + 1 + kLongestRunName;
const size_t kLongestStagedSuffix = 1 + kLongestRunName + sizeof kStagedSuffix - 1;

namespace {

const char kJournalHeader[] = "UpdaterJournal 1";

std::wstring Wide(const std::string& path) { return WidePath(path.c_str()); }

bool Exists(const std::string& path) { return GetFileAttributesW(Wide(path).c_str()) != INVALID_FILE_ATTRIBUTES; }

bool Move(const std::string& from, const std::string& to, DWORD flags = 0) {
    return MoveFileExW(Wide(from).c_str(), Wide(to).c_str(), flags) != FALSE;
}

// A file of ours that must go even when it was read-only. A folder of that
// name was never written by a step, so it is not ours to remove.
bool DeleteOurs(const std::string& path) {
    std::wstring wide = Wide(path);
    DWORD attributes = GetFileAttributesW(wide.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY)) return true;
    if (DeleteFileW(wide.c_str())) return true;
    DWORD error = GetLastError();
    if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) return true;
    SetFileAttributesW(wide.c_str(), FILE_ATTRIBUTE_NORMAL);
    return DeleteFileW(wide.c_str()) != FALSE;
}

bool EnsureParent(const std::string& path) { return EnsureParentFolder(Wide(path).c_str()); }

// A move writes no data: a file moved in from the unpacked download holds
// what the unpacker wrote, which may still be only in the cache. It must be
// on the disk before the commit, after which its old version is gone.
bool FlushFile(const std::wstring& path) {
    FileHandle file(CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
    return file.Valid() && FlushFileBuffers(file.Get()) && file.Close();
}

// Every file below folder, as FlushFile; links are not followed (the
// package's own are never moved in whole).
bool FlushTree(const std::wstring& folder) {
    WIN32_FIND_DATAW entry;
    FindHandle search(FindFirstFileW((folder + L"\\*").c_str(), &entry));
    if (!search.Valid()) return false;
    do {
        const std::wstring name = entry.cFileName;
        if (name == L"." || name == L"..") continue;
        const std::wstring path = folder + L"\\" + name;
        if (entry.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) continue;
        if (!((entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) ? FlushTree(path) : FlushFile(path))) return false;
    } while (FindNextFileW(search.Get(), &entry));
    return GetLastError() == ERROR_NO_MORE_FILES;
}

// Removes folder and what it holds; with filesToo clear only empty folders
// go, so a file that is still needed is never lost. True when it is gone.
bool RemoveTree(const std::wstring& folder, bool filesToo) {
    WIN32_FIND_DATAW entry;
    FindHandle search(FindFirstFileW((folder + L"\\*").c_str(), &entry));
    if (search.Valid()) {
        do {
            std::wstring name = entry.cFileName;
            if (name == L"." || name == L"..") continue;
            std::wstring path = folder + L"\\" + name;
            if ((entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) &&
                !(entry.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
                RemoveTree(path, filesToo);
            } else if (filesToo) {
                SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
                DeleteFileW(path.c_str());
            }
        } while (FindNextFileW(search.Get(), &entry));
        search.Close();
    }
    SetFileAttributesW(folder.c_str(), FILE_ATTRIBUTE_NORMAL);
    return RemoveDirectoryW(folder.c_str()) || GetFileAttributesW(folder.c_str()) == INVALID_FILE_ATTRIBUTES;
}

struct Paths {
    std::string destination, source, backup, journal, staged, kept;
    Paths(const std::string& d, const std::string& s, const std::string& backupName, const std::string& stagedSuffix)
        : destination(d),
          source(s),
          backup(d + "\\" + backupName),
          journal(d + "\\" + kJournalFileName),
          staged(stagedSuffix),
          kept(backup + kKeptJournalSuffix) {}
};

// Each run sets aside into a folder of its own and stages under a suffix of
// its own, both named in its journal: a folder or file left by an earlier
// run, or one of the user's, is never taken for this run's.
std::string RunName() {
    char name[64];
    std::snprintf(name, sizeof name, "%lx%lx%x", static_cast<unsigned long>(GetCurrentProcessId()),
                  static_cast<unsigned long>(GetTickCount()), static_cast<unsigned>(std::rand() & 0xfff));
    return name;
}

// A backup folder's name as a journal may give it: the run's own name
// (older journals name none and used the plain name).
bool IsBackupName(const std::string& name) {
    const size_t prefix = std::strlen(kBackupFolderName);
    return name.compare(0, prefix, kBackupFolderName) == 0 &&
           (name.size() == prefix || (name[prefix] == '.' && name.size() > prefix + 1 &&
                                      name.find_first_of("\\/:") == std::string::npos &&
                                      name.find("..") == std::string::npos));
}

// A staged file's suffix as a journal may give it: "." + a name without
// separators + ".UpdaterNew".
bool IsStagedSuffix(const std::string& suffix) {
    const size_t end = std::strlen(kStagedSuffix);
    return suffix.size() > end + 1 && suffix[0] == '.' && suffix.compare(suffix.size() - end, end, kStagedSuffix) == 0 &&
           suffix.find_first_of("\\/:") == std::string::npos && suffix.find("..") == std::string::npos;
}

// The newly placed file at target goes: back into the package folder when
// it was moved from there, else (a copy, or a file this run wrote) deleted.
bool TakeBackNew(const Paths& paths, const JournalEntry& entry) {
    const std::string target = paths.destination + entry.rel;
    if (!Exists(target)) return true;
    if (entry.kind == JournalEntry::File && !paths.source.empty()) {
        const std::string home = paths.source + entry.rel;
        if (!Exists(home)) return EnsureParent(home) && Move(target, home);
    }
    return DeleteOurs(target);
}

// The folder goes back into the package folder whole; when that is gone,
// or has been given a folder of that name again, it is removed: every file
// in it came with it, since it was not there before the run.
bool TakeBackTree(const Paths& paths, const JournalEntry& entry) {
    const std::string target = paths.destination + entry.rel;
    if (!Exists(target)) return true;
    if (!paths.source.empty()) {
        const std::string home = paths.source + entry.rel;
        if (!Exists(home)) return EnsureParent(home) && Move(target, home);
    }
    return RemoveTree(Wide(target), true);
}

bool UndoEntry(const Paths& paths, const JournalEntry& entry) {
    const std::string target = paths.destination + entry.rel;
    if (entry.kind == JournalEntry::Tree) return TakeBackTree(paths, entry);
    if (entry.kind == JournalEntry::Folder) {
        RemoveDirectoryW(Wide(target).c_str());  // stays when something else is in it
        return true;
    }
    if (entry.kind == JournalEntry::Gone) {
        // Not in the backup: it was never moved and is still in place.
        const std::string aside = paths.backup + entry.rel;
        return !Exists(aside) || (EnsureParent(target) && Move(aside, target));
    }
    if (!DeleteOurs(target + paths.staged)) return false;
    if (!entry.hadOld) return TakeBackNew(paths, entry);
    const std::string aside = paths.backup + entry.rel;
    // Not in the backup: the installed file was never moved, it is in place.
    if (!Exists(aside)) return true;
    return TakeBackNew(paths, entry) && Move(aside, target, MOVEFILE_REPLACE_EXISTING);
}

// Plays the entries backwards; every entry is undone that can be, and the
// first reason of a failure is kept.
bool UndoEntries(const Paths& paths, const std::vector<JournalEntry>& entries, SString& error) {
    bool undone = true;
    for (auto entry = entries.rbegin(); entry != entries.rend(); ++entry) {
        if (UndoEntry(paths, *entry) || !undone) continue;
        undone = false;
        error.AppendFormat("cannot restore %s%s: %s", paths.destination.c_str(), entry->rel.c_str(),
                           LastErrorText().Text());
    }
    return undone;
}

// What the finishing steps changed goes back first (they came last), then
// the files; every part is tried, and the first reason of a failure is kept.
bool UndoAll(const Paths& paths, const FinishSnapshot& finish, const std::vector<JournalEntry>& entries,
             SString& error) {
    std::string failed;
    const bool restored = !finish.Recorded() || finish.Restore(failed);
    if (!restored) error.AppendFormat("cannot restore %s: %s", failed.c_str(), LastErrorText().Text());
    SString reason;
    const bool undone = UndoEntries(paths, entries, reason);
    if (restored) error.Append(reason.Text());
    return restored && undone;
}

// The end of a rollback that restored everything.
void DropStaging(const Paths& paths, bool madeRoot) {
    RemoveTree(Wide(paths.backup), false);
    DeleteOurs(paths.journal);
    if (madeRoot) RemoveDirectoryW(Wide(paths.destination).c_str());
}

// The end of a committed run: its backup goes, then the journal at
// journalPath. False, with the journal kept, while the backup cannot go.
bool DropBackup(const Paths& paths, const FinishSnapshot& finish, const std::string& journalPath) {
    const bool removed = RemoveTree(Wide(paths.backup), true);
    if (!finish.Discard() || !removed) return false;
    DeleteOurs(journalPath);
    return true;
}

// A committed journal whose backup stays is kept beside it, under the
// backup's name, so that a new run can write its own. Should the rename
// fail, it stays where it is and the next recovery tries again.
void KeepJournal(const Paths& paths) {
    MoveFileExW(Wide(paths.journal).c_str(), Wide(paths.kept).c_str(), MOVEFILE_WRITE_THROUGH);
}

// ---- reading a journal ----------------------------------------------------

struct Journal {
    std::string source;
    std::string backup = kBackupFolderName;
    std::string staged = kStagedSuffix;
    bool madeRoot = false;
    bool committed = false;
    std::vector<JournalEntry> entries;
    FinishSnapshot finish;
};

bool ReadWhole(const std::string& path, std::string& text) {
    FileHandle file(CreateFileW(Wide(path).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file.Valid()) return false;
    char buffer[65536];
    for (;;) {
        DWORD read = 0;
        if (!ReadFile(file.Get(), buffer, sizeof buffer, &read, nullptr)) return false;
        if (read == 0) return true;
        text.append(buffer, read);
    }
}

bool StartsWith(const std::string& line, const char* head, std::string& rest) {
    size_t length = std::strlen(head);
    if (line.compare(0, length, head) != 0) return false;
    rest = line.substr(length);
    return true;
}

// One line; false for a line that is not one of the journal's.
bool ParseLine(const std::string& line, Journal& journal) {
    std::string rest;
    if (line == "root") return journal.madeRoot = true;
    if (line == "commit") return journal.committed = true;
    if (StartsWith(line, "source ", rest)) {
        journal.source = rest;
        return true;
    }
    if (StartsWith(line, "backup ", rest)) {
        journal.backup = rest;
        return IsBackupName(rest);
    }
    if (StartsWith(line, "finish ", rest)) return journal.finish.ParseLine(rest);
    if (StartsWith(line, "staged ", rest)) {
        journal.staged = rest;
        return IsStagedSuffix(rest);
    }
    const struct {
        const char* head;
        JournalEntry::Kind kind;
        bool hadOld;
    } kinds[] = {{"folder ", JournalEntry::Folder, false}, {"file old ", JournalEntry::File, true},
                 {"file new ", JournalEntry::File, false}, {"made old ", JournalEntry::Made, true},
                 {"made new ", JournalEntry::Made, false}, {"gone ", JournalEntry::Gone, true},
                 {"tree ", JournalEntry::Tree, false}};
    for (const auto& kind : kinds) {
        if (StartsWith(line, kind.head, rest) && !JournalPathRefusal(rest)) {
            journal.entries.push_back({kind.kind, kind.hadOld, rest});
            return true;
        }
    }
    return false;
}

// True when text is the start of a journal whose header (its first line and
// the source line) was cut off by a kill or a power cut: no step is
// recorded, or taken, before the header is on the disk.
bool HeaderCutOff(const std::string& text) {
    const std::string header = std::string(kJournalHeader) + "\n";
    if (text.size() < header.size()) return header.compare(0, text.size(), text) == 0;
    if (text.compare(0, header.size(), header) != 0) return false;
    const std::string source = "source ";
    const std::string rest = text.substr(header.size());
    if (rest.find('\n') != std::string::npos) return false;
    return rest.size() < source.size() ? source.compare(0, rest.size(), rest) == 0 : rest.compare(0, source.size(), source) == 0;
}

// A line cut off by a power cut (no LF yet) was never acted on: the step it
// announced was not taken, so it is left out.
bool ParseJournal(const std::string& text, Journal& journal, std::string& problem) {
    size_t start = 0;
    bool first = true;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) break;
        std::string line = text.substr(start, end - start);
        start = end + 1;
        if (first && line != kJournalHeader) {
            problem = "it does not begin with \"" + std::string(kJournalHeader) + "\"";
            return false;
        }
        if (!first && !ParseLine(line, journal)) {
            problem = "unknown line \"" + line + "\"";
            return false;
        }
        first = false;
    }
    if (first) problem = "it does not begin with \"" + std::string(kJournalHeader) + "\"";
    return !first;
}

bool ReadJournal(const std::string& path, Journal& journal, std::string& problem) {
    std::string text;
    if (!ReadWhole(path, text)) {
        problem = LastErrorText().Text();
        return false;
    }
    return ParseJournal(text, journal, problem);
}

Paths PathsOf(const std::string& destination, const Journal& journal) {
    return Paths(destination, journal.source, journal.backup, journal.staged);
}

std::string WithoutTrailingSeparators(std::string folder) {
    while (!folder.empty() && (folder.back() == '\\' || folder.back() == '/')) folder.pop_back();
    return folder;
}

bool EndsWithNoCase(const std::string& text, const char* end) {
    const size_t length = std::strlen(end);
    return text.size() >= length && lstrcmpiA(text.c_str() + text.size() - length, end) == 0;
}

// The kept journals in destination ("UpdaterBackup*.journal"), as file names.
std::vector<std::string> KeptJournals(const std::string& destination) {
    std::vector<std::string> names;
    WIN32_FIND_DATAW entry;
    FindHandle search(FindFirstFileW(Wide(destination + "\\" + kBackupFolderName + "*" + kKeptJournalSuffix).c_str(),
                                     &entry));
    if (!search.Valid()) return names;
    do {
        if (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) continue;
        const std::string name = Utf8Path(entry.cFileName).Text();
        // The pattern also finds longer endings ("*.journalx" by its short name).
        if (!name.empty() && EndsWithNoCase(name, kKeptJournalSuffix)) names.push_back(name);
    } while (FindNextFileW(search.Get(), &entry));
    return names;
}

// Each kept journal's backup is removed once it can be, then the journal. A
// kept journal is only ever a committed one: one that is not, or cannot be
// read, is left alone and reported, never rolled back.
void FinishKeptJournals(const std::string& destination, const std::string& tried, SString& report) {
    for (const std::string& name : KeptJournals(destination)) {
        if (lstrcmpiA(name.c_str(), tried.c_str()) == 0) continue;
        const std::string path = destination + "\\" + name;
        Journal journal;
        std::string problem;
        if (ReadJournal(path, journal, problem) && !journal.committed) problem = "it records no commit";
        if (!report.IsEmpty()) report.Append("; ");
        if (!problem.empty()) {
            report.AppendFormat("the journal %s cannot be read (%s); it is left as it is", path.c_str(), problem.c_str());
            continue;
        }
        const Paths paths = PathsOf(destination, journal);
        if (DropBackup(paths, journal.finish, path)) {
            report.AppendFormat("removed the backup %s of an earlier update", paths.backup.c_str());
        } else {
            report.AppendFormat("the backup %s of an earlier update cannot be removed yet: %s", paths.backup.c_str(),
                                LastErrorText().Text());
        }
    }
}

// Staged files at any depth below folder (a backup folder of the top is not
// entered), with the suffix the live journal gave its run.
void FindStaged(const std::wstring& folder, bool top, const std::string& named, std::vector<std::string>& found) {
    WIN32_FIND_DATAW entry;
    FindHandle search(FindFirstFileW((folder + L"\\*").c_str(), &entry));
    if (!search.Valid()) return;
    do {
        const std::string name = Utf8Path(entry.cFileName).Text();
        if (name.empty() || name == "." || name == ".." || (entry.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)) continue;
        const std::wstring path = folder + L"\\" + entry.cFileName;
        if (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
            if (!(top && lstrcmpiA(name.substr(0, std::strlen(kBackupFolderName)).c_str(), kBackupFolderName) == 0)) {
                FindStaged(path, false, named, found);
            }
        } else if (EndsWithNoCase(name, kStagedSuffix) && !(!named.empty() && EndsWithNoCase(name, named.c_str()))) {
            found.push_back(Utf8Path(path).Text());
        }
    } while (FindNextFileW(search.Get(), &entry));
}

}  // namespace

std::vector<std::string> UnnamedLeftovers(const char* folder) {
    std::vector<std::string> leftovers;
    if (!folder || !*folder) return leftovers;
    const std::string destination = WithoutTrailingSeparators(folder);
    std::vector<std::string> named;
    std::string stagedNamed;
    for (const std::string& name : KeptJournals(destination)) {
        Journal journal;
        std::string problem;
        if (ReadJournal(destination + "\\" + name, journal, problem)) named.push_back(journal.backup);
    }
    Journal live;
    std::string problem;
    if (HasUnfinishedApply(destination.c_str()) &&
        ReadJournal(destination + "\\" + kJournalFileName, live, problem)) {
        named.push_back(live.backup);
        stagedNamed = live.staged;
    }
    WIN32_FIND_DATAW entry;
    FindHandle search(FindFirstFileW(Wide(destination + "\\" + kBackupFolderName + "*").c_str(), &entry));
    if (search.Valid()) {
        do {
            if (!(entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) continue;
            const std::string name = Utf8Path(entry.cFileName).Text();
            bool isNamed = false;
            for (const std::string& backup : named) isNamed = isNamed || lstrcmpiA(backup.c_str(), name.c_str()) == 0;
            if (!isNamed) leftovers.push_back(destination + "\\" + name);
        } while (FindNextFileW(search.Get(), &entry));
        search.Close();
    }
    FindStaged(Wide(destination), true, stagedNamed, leftovers);
    return leftovers;
}

StagedApply::StagedApply(const SString& destination, const SString& source, bool moveFromSource)
    : destination_(destination), source_(source), move_(moveFromSource) {
    const std::string name = RunName();
    backupName_ = std::string(kBackupFolderName) + "." + name;
    stagedSuffix_ = "." + name + kStagedSuffix;
}

StagedApply::~StagedApply() = default;

bool StagedApply::WriteJournal(const std::string& text, SString& error) {
    if (WriteWhole(journal_.Get(), text.data(), static_cast<DWORD>(text.size())) &&
        FlushFileBuffers(journal_.Get())) {
        return true;
    }
    error.AppendFormat("cannot write %s\\%s: %s", destination_.Text(), kJournalFileName, LastErrorText().Text());
    return false;
}

bool StagedApply::Begin(SString& error) {
    const std::string destination = destination_.Text();
    if (!Exists(destination)) {
        if (!EnsureFolder(Wide(destination).c_str())) {
            error.AppendFormat("cannot create %s: %s", destination.c_str(), LastErrorText().Text());
            return false;
        }
        madeRoot_ = true;
    }
    // A name of this run's that is there already is not its own.
    for (int tries = 0; tries < 16 && (Exists(destination + "\\" + backupName_) ||
                                       Exists(destination + "\\" + backupName_ + kKeptJournalSuffix));
         ++tries) {
        const std::string name = RunName() + std::to_string(tries);
        backupName_ = std::string(kBackupFolderName) + "." + name;
        stagedSuffix_ = "." + name + kStagedSuffix;
    }
    const std::wstring journal = Wide(destination + "\\" + kJournalFileName);
    journal_.Reset(CreateFileW(journal.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_NEW,
                               FILE_ATTRIBUTE_HIDDEN, nullptr));
    if (!journal_.Valid()) {
        error.AppendFormat("cannot create %s\\%s: %s", destination.c_str(), kJournalFileName, LastErrorText().Text());
        if (madeRoot_) RemoveDirectoryW(Wide(destination).c_str());
        return false;
    }
    std::string header = std::string(kJournalHeader) + "\nsource " + source_.Text() + "\nbackup " + backupName_ +
                         "\nstaged " + stagedSuffix_ + "\n";
    if (madeRoot_) header += "root\n";
    return WriteJournal(header, error);
}

const char* JournalPathRefusal(const std::string& rel) {
    if (rel.size() < 2 || rel[0] != '\\') return "it does not begin with a backslash and a name";
    const std::wstring name = Wide(rel.substr(1));
    if (name.empty()) return "it is not UTF-8";
    return EntryNameRefusal(name);
}

bool StagedApply::Plan(const std::vector<JournalEntry>& entries, SString& error) {
    static const char* const heads[] = {"folder ", "file ", "made ", "gone ", "tree "};
    std::string text;
    for (const JournalEntry& entry : entries) {
        // What the journal could not read back is never done.
        if (const char* refusal = JournalPathRefusal(entry.rel)) {
            error.AppendFormat("cannot record %s%s in the journal: %s", destination_.Text(), entry.rel.c_str(), refusal);
            return false;
        }
        text += heads[entry.kind];
        if (entry.kind == JournalEntry::File || entry.kind == JournalEntry::Made) {
            text += entry.hadOld ? "old " : "new ";
        }
        text += entry.rel + "\n";
    }
    if (!WriteJournal(text, error)) return false;
    entries_.insert(entries_.end(), entries.begin(), entries.end());
    return true;
}

bool StagedApply::MakeFolder(const std::string& rel) {
    std::wstring folder = Wide(destination_.Text() + rel);
    return CreateDirectoryW(folder.c_str(), nullptr) || GetLastError() == ERROR_ALREADY_EXISTS;
}

// Tried again after a failure, so a file already set aside stays there.
bool StagedApply::SetAside(const std::string& rel) {
    const std::string aside = std::string(destination_.Text()) + "\\" + backupName_ + rel;
    // Only this run sets aside into its folder: the file is there from an
    // earlier try of this step.
    if (Exists(aside)) return true;
    std::string folder = aside.substr(0, aside.rfind('\\'));
    if (folder != preparedBackupFolder_) {
        bool first = preparedBackupFolder_.empty();
        if (!EnsureFolder(Wide(folder).c_str())) return false;
        if (first) {
            SetFileAttributesW(Wide(std::string(destination_.Text()) + "\\" + backupName_).c_str(),
                               FILE_ATTRIBUTE_HIDDEN);
        }
        preparedBackupFolder_ = folder;
    }
    return Move(destination_.Text() + rel, aside);
}

bool StagedApply::PlaceFile(const std::string& rel, bool hadOld) {
    if (hadOld && !SetAside(rel)) return false;
    if (move_) {
        if (MoveIn(rel)) return Flushed(rel, false);
        // Another volume, or a package folder that cannot be emptied: the
        // rest is copied.
        DWORD error = GetLastError();
        if (error != ERROR_NOT_SAME_DEVICE && error != ERROR_ACCESS_DENIED) return false;
        move_ = false;
    }
    return CopyIn(rel);
}

bool StagedApply::RemoveFile(const std::string& rel) { return SetAside(rel); }

bool StagedApply::PlaceTree(const std::string& rel) {
    if (move_ && MoveIn(rel)) return Flushed(rel, true);
    DWORD error = move_ ? GetLastError() : ERROR_NOT_SAME_DEVICE;
    if (error == ERROR_NOT_SAME_DEVICE || error == ERROR_ACCESS_DENIED) move_ = false;
    SetLastError(error);
    return false;
}

// A file or folder just moved in that cannot be flushed goes back where it
// came from, so that the step can be tried again as it was.
bool StagedApply::Flushed(const std::string& rel, bool folder) {
    const std::wstring target = Wide(destination_.Text() + rel);
    if (!flushMoved_ || (folder ? FlushTree(target) : FlushFile(target))) return true;
    const DWORD error = GetLastError();
    Move(destination_.Text() + rel, source_.Text() + rel);
    SetLastError(error);
    return false;
}

bool StagedApply::MoveIn(const std::string& rel) { return Move(source_.Text() + rel, destination_.Text() + rel); }

// The copy is complete and on the disk before it takes the target's name.
bool StagedApply::CopyIn(const std::string& rel) {
    const std::string target = destination_.Text() + rel;
    const std::wstring staged = Wide(target + stagedSuffix_);
    if (!CopyFileW(Wide(source_.Text() + rel).c_str(), staged.c_str(), FALSE)) return false;
    FileHandle copy(CreateFileW(staged.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr));
    bool flushed = copy.Valid() && FlushFileBuffers(copy.Get()) && copy.Close();
    if (flushed && MoveFileExW(staged.c_str(), Wide(target).c_str(), 0)) return true;
    DWORD error = GetLastError();
    DeleteFileW(staged.c_str());
    SetLastError(error);
    return false;
}

bool StagedApply::PlaceMade(const std::string& rel, bool hadOld, const SString& bytes) {
    const std::string target = destination_.Text() + rel;
    const std::wstring staged = Wide(target + stagedSuffix_);
    {
        FileHandle file(CreateFileW(staged.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                                    nullptr));
        if (!file.Valid()) return false;
        if (!WriteWhole(file.Get(), bytes.Text(), static_cast<DWORD>(bytes.Length())) ||
            !FlushFileBuffers(file.Get()) || !file.Close()) {
            DWORD error = GetLastError();
            DeleteFileW(staged.c_str());
            SetLastError(error);
            return false;
        }
    }
    if (hadOld && !SetAside(rel)) return false;
    return MoveFileExW(staged.c_str(), Wide(target).c_str(), 0) != FALSE;
}

bool StagedApply::RecordFinish(const std::string& uninstallCopy, SString& error) {
    finish_.Take(uninstallCopy, uninstallCopy + "." + backupName_);
    if (!WriteJournal(finish_.Lines(), error)) return false;
    if (!finish_.SaveCopy()) {
        error.AppendFormat("cannot keep a copy of %s: %s", uninstallCopy.c_str(), LastErrorText().Text());
        return false;
    }
    const std::string saved = finish_.CopyLine();
    return saved.empty() || WriteJournal(saved, error);
}

bool StagedApply::Commit(SString& error) {
    if (!WriteJournal("commit\n", error)) return false;
    journal_.Close();
    Paths paths(destination_.Text(), source_.Text(), backupName_, stagedSuffix_);
    backupKept_ = !DropBackup(paths, finish_, paths.journal);
    if (backupKept_) KeepJournal(paths);
    return true;
}

bool StagedApply::Rollback(SString& error) {
    if (!journal_.Valid()) return true;
    journal_.Close();
    Paths paths(destination_.Text(), source_.Text(), backupName_, stagedSuffix_);
    if (!UndoAll(paths, finish_, entries_, error)) return false;
    DropStaging(paths, madeRoot_);
    return true;
}

bool HasUnfinishedApply(const char* folder) {
    return folder && *folder && Exists(std::string(folder) + "\\" + kJournalFileName);
}

namespace {

// The journal of the run that was applying (UpdaterJournal.txt).
// kept: the name of the journal kept here, as it was tried already.
bool RecoverLiveJournal(const std::string& destination, SString& report, std::string& kept) {
    std::string text, problem;
    Journal journal;
    const std::string journalPath = destination + "\\" + kJournalFileName;
    if (!ReadWhole(journalPath, text)) problem = LastErrorText().Text();
    if (problem.empty() && HeaderCutOff(text)) {
        if (!DeleteOurs(journalPath)) {
            report.AppendFormat("the journal %s of an update that took no step cannot be removed: %s",
                                journalPath.c_str(), LastErrorText().Text());
            return false;
        }
        report.AppendFormat("removed the journal of an update that took no step in %s", destination.c_str());
        return true;
    }
    if (problem.empty() && ParseJournal(text, journal, problem)) {
        const Paths paths = PathsOf(destination, journal);
        if (journal.committed) {
            report.AppendFormat("completed the update found in %s", destination.c_str());
            if (!DropBackup(paths, journal.finish, paths.journal)) {
                report.AppendFormat("; its backup %s cannot be removed yet: %s", paths.backup.c_str(),
                                    LastErrorText().Text());
                KeepJournal(paths);
                kept = paths.kept.substr(destination.size() + 1);
            }
            return true;
        }
        SString reason;
        if (UndoAll(paths, journal.finish, journal.entries, reason)) {
            DropStaging(paths, journal.madeRoot);
            report.AppendFormat("rolled back the unfinished update found in %s", destination.c_str());
            return true;
        }
        report.AppendFormat("the unfinished update found in %s could not be rolled back: %s", destination.c_str(),
                            reason.Text());
        return false;
    }
    report.AppendFormat("the journal %s cannot be read (%s); the installation is left as it is", journalPath.c_str(),
                        problem.c_str());
    return false;
}

}  // namespace

bool RecoverInstallation(const char* folder, SString& report) {
    if (!folder || !*folder) return true;
    const std::string destination = WithoutTrailingSeparators(folder);
    std::string kept;
    bool settled = !HasUnfinishedApply(folder) || RecoverLiveJournal(destination, report, kept);
    FinishKeptJournals(destination, kept, report);
    return settled;
}
