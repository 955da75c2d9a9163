#include "runtime/RunLog.h"

#include <windows.h>

#include <new>

#include "base/Escape.h"
#include "base/RunLogHook.h"
#include "base/SFile.h"
#include "runtime/Paths.h"

struct RunLog::State {
    CRITICAL_SECTION section;
    int mode = 0;
    SString path;  // fixed by the first line of the run
    bool keepFile = false;  // the first line appends even in a first phase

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
    state_->path.Assign(nullptr);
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
        state_->path = GetDataFolder() + file.name;
        if (file.afresh && !state_->keepFile) SFile(state_->path.Text()).Delete();
    }
    // A line that cannot be written is lost; logging never fails a step. The
    // folders are made only when the file cannot be opened: a run logs a line
    // per copied file, and making sure of every folder each time costs more
    // than the line.
    SFile file(state_->path.Text());
    if (!file.AppendToFile(line, false)) file.AppendToFile(line, true);
}

void RunLog::Log(const char* context, const char* text, int number) {
    Log(context, text, SString(number).Text());
}
