#include "system/AsyncProgramStopper.h"

#include <windows.h>

#include "base/Registry.h"
#include "runtime/RegistryKeys.h"
#include "runtime/RunLog.h"
#include "system/VantrelControl.h"

namespace {

// The assistant's autostart under its former name. The current value
// ("kestrovane Assistant") is left alone: the update step keeps it as the
// user had it, and a resumed update decides by it which program to start.
constexpr const char kFormerAssistantRunValue[] = "Vantrel Assistant";

void Post(MessageObject* message) {
    if (message) message->Post();
}

}  // namespace

AsyncProgramStopper::AsyncProgramStopper(ProgramStopMessageMaker* maker, VantrelControl* control)
    : maker_(maker), control_(control) {}

AsyncProgramStopper::~AsyncProgramStopper() = default;

void AsyncProgramStopper::Execute() {
    if (!maker_) return;
    Post(maker_->Progress(50));
    ProgramStopResult* result = maker_->Result();
    if (!result) return;
    RunLog::Instance().Log("StopProgram", "", "");

    SString failure;
    if (control_ && control_->SaveRunningStateAndTerminateAll(kStopSeconds, &failure)) {
        Post(maker_->Progress(100));
        RunLog::Instance().Log("DeleteRegistry", (SString("HKEY_CURRENT_USER\\") + kRunKey).Text(),
                               kFormerAssistantRunValue);
        DeleteRegistryEntry(HKEY_CURRENT_USER, kRunKey, kFormerAssistantRunValue);
        result->SetSuccess(true);
    } else {
        // The text names the programs that ignored their stop message, so
        // the user and the log see which one is in the way.
        result->SetSuccess(false);
        result->SetError(control_ ? failure.Text() : "AsyncProgramStopper::Execute() no client control");
    }
    WaitWhilePaused();
    result->Post();
}
