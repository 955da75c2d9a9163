#pragma once
#include <functional>

#include "base/SString.h"

// One of the two outside programs: how it is found (a top-level window with
// exactly this class and title), how it is asked to end (a posted message)
// and the file it is started from.
struct ControlledProgram {
    const char* windowClass;
    const char* title;
    unsigned stopMessage;
    const char* fileName;
};

extern const ControlledProgram kVantrelClient;     // tolvek.exe
extern const ControlledProgram kVantrelAssistant;  // tolvekAssistant.exe

// Stops the client and the assistant before their files are replaced,
// remembers which of them ran, and starts again what ran. The stop runs on
// the stop task's worker thread, the starts on the user-interface thread;
// the remembered state is written before the stop task posts its result and
// read only after it has been handled.
class VantrelControl {
public:
    // Every wait of the polls goes through sleep, so that tests can stand in
    // for the real 8, 10 and 20 second limits. Null: the real Sleep.
    using SleepFunction = std::function<void(unsigned milliseconds)>;

    VantrelControl();
    explicit VantrelControl(SleepFunction sleep);
    virtual ~VantrelControl();
    VantrelControl(const VantrelControl&) = delete;
    VantrelControl& operator=(const VantrelControl&) = delete;

    bool IsClientRunning() const;
    bool IsAssistantRunning() const;

    // Post the stop message and wait up to 8 s (client) or 10 s (assistant)
    // in 500 ms polls. True when the program is gone (or was not running).
    bool StopClient();
    bool StopAssistant();

    // Start the program from folder (its full path there, folder as working
    // folder) unless it runs already, and wait up to 10 s for its window;
    // the client gets a second attempt. True when it runs afterwards. An
    // empty folder starts nothing: a bare file name could be found in other
    // folders than the installation's.
    bool StartClient(const char* folder);
    bool StartAssistant(const char* folder);

    // Remembers what runs, stops both, then waits up to seconds more for
    // both to be gone. On failure the developer trace and, when failure is
    // given, the text receive "Failed to shut down active components" with
    // a line naming each program still running.
    bool SaveRunningStateAndTerminateAll(int seconds, SString* failure = nullptr);

    // Starts again what ran at the last SaveRunningStateAndTerminateAll: the
    // client when it ran (it brings its assistant itself), else the
    // assistant when it ran. True when that start succeeded or nothing ran.
    bool RestoreRunningState(const char* folder);

    bool ClientWasRunning() const { return clientWasRunning_ != 0; }
    bool AssistantWasRunning() const { return assistantWasRunning_ != 0; }

private:
    bool Stop(const ControlledProgram& program, unsigned limitMs);
    bool Start(const ControlledProgram& program, const char* folder, int attempts);
    void Wait(unsigned milliseconds);

    int clientWasRunning_ = 0;
    int assistantWasRunning_ = 0;
    SleepFunction sleep_;
};

// True when the program's window exists.
bool IsProgramRunning(const ControlledProgram& program);
