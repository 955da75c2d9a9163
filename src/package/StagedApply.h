#pragma once
#include <string>
#include <vector>

#include "base/FileHandle.h"
#include "base/SString.h"
#include "package/FinishSnapshot.h"

// The all-or-nothing way files reach an installation folder. No installed
// file is ever written into: each is moved aside into a hidden backup folder
// inside the installation (same volume, so a rename), and the new file is
// moved in from the unpacked package (or, from another volume or a folder
// that is not ours, copied to a temporary name beside its target, flushed
// and renamed into place). A journal beside the backup records each step
// before it is taken, so that a failure, a Cancel, a kill or a power cut can
// always be undone: the journal is played backwards, and what each step did
// is read off the files themselves (every step is a rename, so a file is
// either where it was or where it went).
//
// Journal "UpdaterJournal.txt" (hidden, in the installation folder): ANSI
// lines ended by LF.
//   UpdaterJournal 1
//   source <unpacked package folder>
//   backup <name>             the run's own backup folder, "UpdaterBackup."
//                             and a name unique to the run (a journal
//                             without it used "UpdaterBackup")
//   staged <suffix>           the run's own suffix of a file staged beside
//                             its target, "." + the same unique name +
//                             ".UpdaterNew" (without it: ".UpdaterNew")
//   root                      the installation folder was made by this run
//   folder \rel               a folder made by this run
//   tree \rel                 a folder made by this run by moving the
//                             package's folder of that name in whole
//   file old|new \rel         a package file; "old": an installed one was there
//   made old|new \rel         a file this run wrote (checklist, reference)
//   gone \rel                 an installed file this run removes (set aside)
//   finish ...                what the finishing steps change outside the
//                             folder, as it was (see FinishSnapshot)
//   commit                    every step is done; the backup may go
//
// The journal stays until the backup is really gone. A committed run whose
// backup could not be removed (a file still open: a running DLL, a scanner)
// keeps its journal as "<backup name>.journal" beside the backup, so that
// the next run can write its own; every later recovery tries the removal
// again, and the uninstall does too. Only what a journal names is ever used
// or removed: a backup folder or staged file that none names is left as it
// is and reported.
extern const char kBackupFolderName[];   // "UpdaterBackup", the start of each run's backup folder name
extern const size_t kLongestBackupName;  // the most characters a run's backup folder name has
extern const size_t kLongestStagedSuffix;  // the most characters a run's staging suffix has
extern const char kJournalFileName[];    // "UpdaterJournal.txt"
extern const char kStagedSuffix[];       // ".UpdaterNew", the end of each run's temporary beside a target
extern const char kKeptJournalSuffix[];  // ".journal", after the backup folder's name

// Why rel cannot be a path of the journal, or null when it can: "\" and a
// name the unpacker accepts (Windows' own rules for a relative file name
// that stays below its folder). The journal is written and read by this
// one rule, so every journal the program writes can be read back.
const char* JournalPathRefusal(const std::string& rel);

struct JournalEntry {
    enum Kind { Folder, File, Made, Gone, Tree };
    Kind kind;
    bool hadOld;      // File, Made: an installed file was there and is set aside (Gone: always)
    std::string rel;  // begins with "\"
};

class StagedApply {
public:
    // Folders without trailing separator. moveFromSource: the package folder
    // is ours to empty (the unpacked download); otherwise its files are
    // copied and it stays as it is.
    StagedApply(const SString& destination, const SString& source, bool moveFromSource);
    // Closes the journal and leaves everything as it is, as a kill would.
    ~StagedApply();
    StagedApply(const StagedApply&) = delete;
    StagedApply& operator=(const StagedApply&) = delete;

    // Makes the installation folder when it is missing and starts the
    // journal. False with the reason in error.
    bool Begin(SString& error);
    // Records steps before they are taken: one write, flushed.
    bool Plan(const std::vector<JournalEntry>& entries, SString& error);

    // The steps; false with the system's error set (GetLastError). Each can
    // be tried again after a failure.
    bool MakeFolder(const std::string& rel);
    bool PlaceFile(const std::string& rel, bool hadOld);
    bool PlaceMade(const std::string& rel, bool hadOld, const SString& bytes);
    // The package's folder rel, missing from the installation, moved in with
    // all it holds: one rename instead of one for each file. False with
    // Moving() cleared when the package's folders cannot be moved (another
    // volume, a folder that cannot be emptied): its files are then placed
    // one by one.
    bool PlaceTree(const std::string& rel);
    bool Moving() const { return move_; }
    // What is moved in is flushed to the disk (the default) before the step
    // counts as done; the benchmarks turn it off to show what it costs.
    void SetFlushMoved(bool flush) { flushMoved_ = flush; }
    // The installed file goes into the backup, so a rollback brings it back.
    bool RemoveFile(const std::string& rel);

    // Before the finishing steps change anything outside the folder: what
    // they change, as it is now, is recorded (the uninstaller copy, ""
    // for none, kept beside itself), so that a rollback, here or after a
    // kill, puts it back too. False with the reason in error.
    bool RecordFinish(const std::string& uninstallCopy, SString& error);

    // Every step is done: the journal says so, then the backup goes and,
    // once it is gone, the journal (else it is kept for the next recovery,
    // see BackupKept). False when the commit could not be recorded.
    bool Commit(SString& error);
    // After Commit: the backup could not be removed yet; its journal stays.
    bool BackupKept() const { return backupKept_; }
    const std::string& BackupName() const { return backupName_; }
    // Undoes every recorded step. False, with the journal kept for the next
    // run, when a step could not be undone.
    bool Rollback(SString& error);

    bool Started() const { return journal_.Valid(); }

private:
    bool SetAside(const std::string& rel);
    bool MoveIn(const std::string& rel);
    bool Flushed(const std::string& rel, bool folder);
    bool CopyIn(const std::string& rel);
    bool WriteJournal(const std::string& text, SString& error);

    SString destination_;
    SString source_;
    bool move_;
    bool madeRoot_ = false;
    bool flushMoved_ = true;
    std::vector<JournalEntry> entries_;
    FinishSnapshot finish_;
    FileHandle journal_{INVALID_HANDLE_VALUE};
    std::string backupName_;    // this run's own backup folder
    std::string stagedSuffix_;  // this run's own suffix of a staged file
    bool backupKept_ = false;
    std::string preparedBackupFolder_;
};

// What a run of the installed updater does first: an unfinished apply left
// in folder (a kill, a power cut) is completed when its journal says it was
// committed and rolled back otherwise. A journal that cannot be read is left
// alone and reported, never guessed at. Returns false when something was
// found and could not be settled, with the reason in report; report
// otherwise says what was done ("" when there was nothing).
bool RecoverInstallation(const char* folder, SString& report);

// True when folder holds a journal of an unfinished apply.
bool HasUnfinishedApply(const char* folder);

// After a recovery: the backup folders ("UpdaterBackup*") and staged files
// ("*.UpdaterNew", at any depth) in folder that no journal names, as full
// paths. They are never used nor removed, only reported.
std::vector<std::string> UnnamedLeftovers(const char* folder);
