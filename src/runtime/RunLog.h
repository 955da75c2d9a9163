#pragma once
#include "base/SString.h"

// The run log: one text file per command in the data folder, one line per
// call, "[context] text detail", kept open for appending from the first
// line to Close and written line by line without a buffer. Process-wide and callable from any thread;
// the Controller sets the mode (the command number), which picks the file
// when the first line is written. Never throws, never reports a failure.
class RunLog {
public:
    // The process's run log; also installs it as the foundation's log writer.
    static RunLog& Instance();

    void SetMode(int mode);
    int Mode() const;
    // The run's lines go after what the file holds, even in a first phase:
    // for a run that gives way to another updater, whose log it is.
    void KeepFile();

    void Log(const char* context, const char* text, const char* detail);
    void Log(const char* context, const char* text, int number);

    // The file the log writes to; empty until the first line is written.
    SString Path() const;

    // Lets go of the file at the end of the run; a line logged after it
    // opens the same file again.
    void Close();

    // For tests: forget the chosen file so the next line picks it again.
    void Reset();

private:
    RunLog();
    struct State;
    State* state_;
};
