#include "runtime/RunLog.h"

#include <windows.h>

#include <new>

#include "base/Escape.h"
#include "base/FileHandle.h"
#include "base/RunLogHook.h"
#include "base/SFile.h"
#include "base/WideFiles.h"
#include "runtime/Paths.h"

struct RunLog::State {
    CRITICAL_SECTION section;
    int mode = 0;
    SString path;  // fixed by the first line of the run
    SString folderForTests;
    bool keepFile = false;  // the first line appends even in a first phase
    // Open for appending from the first line to Close: opening the file for
    // every line costs more than the line on a run of thousands of files.
    FileHandle file;

    State() { InitializeCriticalSection(&section); }
};

namespace {

class SectionLock {
public:
    explicit SectionLock(CRITICAL_SECTION* section) : section_(section) {
        EnterCriticalSection(section_);
    }
    ~SectionLock() { LeaveCriticalSection(section_); }
    SectionLock(const SectionLock&) = delete;
    SectionLock& operator=(const SectionLock&) = delete;

private:
    CRITICAL_SECTION* section_;
};

// The file of each command; a first phase starts it afresh and its second
// phase, run by the updater from the package, continues it.
struct LogFile {
    const char* name;
    bool afresh;
};

LogFile FileForMode(int mode) {
    switch (mode) {
        case 1: return {"Install.log", true};
        case 2: return {"Install.log", false};
        case 3: return {"Update.log", true};
        case 4: return {"Update.log", false};
        case 5: return {"Uninstall.log", true};
        case 6: return {"Uninstall.log", false};
        case 7: return {"Restart.log", true};
        default: return {"Updater.log", false};
    }
}

// Appending only: each write goes to the end of the file as it is then, so
// the other phase of the run (another process, which may hold the file at
// the same time) and this one never write over each other's lines. Others
// may read it and append to it while a run holds it, but not delete it: a
// file deleted while open stays in the way of the next run's file of the
// same name (or, under Wine, takes that file with it when it is closed).
HANDLE OpenForAppending(const char* path) {
    return CreateFileU(path, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE,
                       nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
}

void WriteFromFoundation(const char* context, const char* text, const char* detail) {
    RunLog::Instance().Log(context, text, detail);
}

// Created during static initialisation, so lines the foundation writes
// before anyone asks for the log are not dropped.
RunLog& g_runLog = RunLog::Instance();

}  // namespace

RunLog& RunLog::Instance() {
    static RunLog log;
    return log;
}

RunLog::RunLog() {
    // Never destroyed: a worker thread may still log while the process exits.
    alignas(State) static unsigned char storage[sizeof(State)];
    state_ = new (storage) State;
    SetRunLogWriter(WriteFromFoundation);
}

void RunLog::SetMode(int mode) {
    SectionLock lock(&state_->section);
    state_->mode = mode;
}

void RunLog::KeepFile() {
    SectionLock lock(&state_->section);
    state_->keepFile = true;
}

int RunLog::Mode() const {
    SectionLock lock(&state_->section);
    return state_->mode;
}

SString RunLog::Path() const {
    SectionLock lock(&state_->section);
    return state_->path;
}

void RunLog::Reset() {
    SectionLock lock(&state_->section);
    state_->file.Close();
    state_->path.Assign(nullptr);
}

void RunLog::SetFolderForTests(const char* folder) {
    SectionLock lock(&state_->section);
    state_->folderForTests.Assign(folder);
}

SString RunLog::Folder() const {
    SectionLock lock(&state_->section);
    return state_->folderForTests.IsEmpty() ? GetDataFolder() : state_->folderForTests;
}

void RunLog::Close() {
    SectionLock lock(&state_->section);
    state_->file.Close();
}

void RunLog::Log(const char* context, const char* text, const char* detail) {
    // One call gives exactly one line.
    SString escapedText(text), escapedDetail(detail);
    escapedText.Escape(EscapeLogValue);
    escapedDetail.Escape(EscapeLogValue);
    SString line;
    line.AppendFormat("[%s] %s %s\n", context ? context : "", escapedText.Text(),
                      escapedDetail.Text());

    SectionLock lock(&state_->section);
    if (state_->path.IsEmpty()) {
        LogFile file = FileForMode(state_->mode);
        // Without an application-data folder this is "kestrovane\" relative
        // to the current directory.
        state_->path = (state_->folderForTests.IsEmpty() ? GetDataFolder() : state_->folderForTests) + file.name;
        if (file.afresh && !state_->keepFile) SFile(state_->path.Text()).Delete();
    }
    // A line that cannot be written is lost; logging never fails a step. The
    // folders are made only when the file cannot be opened.
    if (!state_->file.Valid()) {
        state_->file.Reset(OpenForAppending(state_->path.Text()));
        if (!state_->file.Valid() && SFile(state_->path.Text()).CreateFolders()) {
            state_->file.Reset(OpenForAppending(state_->path.Text()));
        }
    }
    // One write per line and no buffer in between: a crash loses nothing
    // that was logged before it.
    if (state_->file.Valid()) {
        WriteWhole(state_->file.Get(), line.Text(), static_cast<DWORD>(line.Length()));
    }
}

void RunLog::Log(const char* context, const char* text, int number) {
    Log(context, text, SString(number).Text());
}
