#pragma once
#include "base/SString.h"
#include "package/Checklist.h"
#include "package/TaskList.h"

// Brings the files of an unpacked package (the source folder) into the
// installation folder as the package's task list says, records every file in
// the installation's checklist "Uninstaller.txt", writes "iref.txt", and
// rewrites the checklist with the folders the installation made. One object
// per run.
class UpdateApplier {
public:
    // fileTotal: the package's file count for progress; 0 when unknown.
    explicit UpdateApplier(int fileTotal = 0);
    virtual ~UpdateApplier();
    UpdateApplier(const UpdateApplier&) = delete;
    UpdateApplier& operator=(const UpdateApplier&) = delete;

    // The first file that cannot be copied gets one patient retry per run
    // (2000 ms, then 10000 ms) when set.
    void SetRetryOnce(bool retry) { retryOnce_ = retry; }

    // The whole run; an empty reference writes no "iref.txt". False after the
    // first failure, with the reason in ErrorText. Files copied before a
    // failure stay; the checklist is then left as it was.
    bool Apply(const char* source, const char* destination, const char* reference);

    const SString& ErrorText() const { return errorText_; }
    // The folders as the run uses them, without trailing backslash.
    const SString& Source() const { return source_; }
    const SString& Destination() const { return destination_; }

protected:
    // After each file of the package, with the task and the installed path
    // ("C:\P\tolvek.exe", "patch: C:\P\x.dll") and a percentage of 0 to 70.
    virtual void OnFileProgress(const char* text, int percentage);

private:
    bool LoadTaskList();
    std::vector<std::string> InstallationFolders(const std::vector<std::string>& made) const;
    bool LoadChecklist(const SString& path);
    bool SaveChecklist(const SString& path);
    bool RecursivePatchFiles(const SString& relative);
    bool HandleFile(const SString& key);
    bool PerformTask(const char* task, const SString& from, const SString& to);
    // Named apart from the system's CopyFile macro.
    bool CopyPackageFile(const SString& from, const SString& to);
    bool PatchFile(const SString& to);
    void OnFilePatched(const char* task, const SString& to);
    void WriteReference(const char* reference);
    int FilePercent() const;
    // Sets the error text; returns false.
    bool Fail(const char* format, ...) __attribute__((format(gnu_printf, 2, 3)));

    SString errorText_;
    SString source_;
    SString destination_;
    TaskList tasks_;
    bool retryOnce_ = false;
    int fileTotal_;
    int handled_ = 0;
    Checklist checklist_;
    SString preparedFolder_;  // the destination folder the last copy made sure of
};
