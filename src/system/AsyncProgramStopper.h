#pragma once
#include <memory>

#include "runtime/Messages.h"
#include "runtime/Thread.h"

class VantrelControl;

// The stop step's result: the success flag and, on failure, the text naming
// the programs still running. Handle is the receiver's (it calls
// OnStopProgramResult).
class ProgramStopResult : public ResultMessage {};

// Makes the stop step's messages. A null message is not posted (and a null
// result means the task does nothing beyond its first progress message).
class ProgramStopMessageMaker : public MessageMaker {
public:
    virtual MessageObject* Progress(int percentage) = 0;
    // An empty result (success 0, no text) that the task fills in.
    virtual ProgramStopResult* Result() = 0;
};

// Stops the client and the assistant on a worker thread through the
// Controller's VantrelControl, which remembers what ran for the restart.
// Posts progress 50 at the start and 100 after a successful stop, then the
// result once its progress dialog no longer holds the pause flag. A
// successful stop also removes the assistant's old autostart value.
class AsyncProgramStopper : public AsyncTask {
public:
    // Takes ownership of maker; control stays the caller's and must outlive
    // the task.
    AsyncProgramStopper(ProgramStopMessageMaker* maker, VantrelControl* control);
    ~AsyncProgramStopper() override;
    void Execute() override;

    // How long both programs get, after each was asked, to be gone.
    static constexpr int kStopSeconds = 20;

private:
    std::unique_ptr<ProgramStopMessageMaker> maker_;
    VantrelControl* control_;
};
