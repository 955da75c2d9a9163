/*
 * Turns the results and progress of background tasks into messages that the Controller handles.
 * Each task gets a maker. Its Progress methods build a ProgressMessage tagged with the name the
 * Controller uses in OpenProgress and CloseProgress for that task, such as CheckUpdates,
 * DownloadUpdate, UnpackUpdate, InitializeEnvironment or Personalize. Its Result method builds one
 * of the result classes below. When handled, a result message passes its fields to the matching
 * On...Result method of TheController() and then returns Release(). Every allocation uses nothrow,
 * so a maker may return null.
 */
#include "app/ControllerMessages.h"

#include <new>

#include "app/Controller.h"
#include "base/Utf8Text.h"

namespace {

// The answer carries the package URL, the binding that OnCheckUpdatesResult requires for a checked
// answer and keeps for the downloader, and the rollback flag that is copied into the options for
// the second phase.
class CheckUpdatesResultMessage : public UpdateCheckResult {
public:
    int Handle() override {
        TheController().OnCheckUpdatesResult(Success(), Error().Text(), Url().Text(), Binding(), Rollback());
        return Release();
    }
};

class DownloadResultMessage : public DownloadResult {
public:
    int Handle() override {
        TheController().OnDownloadUpdateResult(Success(), Error().Text(), FilePath().Text());
        return Release();
    }
};

class UnpackResultMessage : public UnpackResult {
public:
    int Handle() override {
        // The unpacked folder becomes options_.source. After that, the downloaded package is
        // deleted if it lies in the temporary folder.
        TheController().OnClientUnpackResult(Success(), Error().Text(), Folder().Text());
        return Release();
    }
};

class StopResultMessage : public ProgramStopResult {
public:
    int Handle() override {
        TheController().OnStopProgramResult(Success(), Error().Text());
        return Release();
    }
};

class ApplyResultMessage : public ApplyResult {
public:
    int Handle() override {
        // A delta that does not fit is not reported as success or failure. The Controller gets the
        // mismatch text, the full package's URL and its SHA-256 instead.
        if (FallsBack()) {
            TheController().OnDeltaMismatch(Mismatch().Text(), FullUrl().Text(), FullSha256().Text());
        } else {
            TheController().OnApplyUpdateResult(Success(), Error().Text());
        }
        return Release();
    }
};

class EnvironmentResultMessage : public ResultMessage {
public:
    int Handle() override {
        TheController().OnInitializeEnvironmentResult(Success(), Error().Text());
        return Release();
    }
};

class PersonalizeResultMessage : public PersonalizeResult {
public:
    int Handle() override {
        // The server's message arrives in the system code page; the
        // Controller shows texts in UTF-8.
        TheController().OnPersonalizeResult(Success(), Message().Text(), User().Text(),
                                            Password().Text(), IntermediateAccount());
        return Release();
    }
};

class DeleteFilesResultMessage : public DeleteFilesResult {
public:
    int Handle() override {
        TheController().OnDeleteFilesResult(Success(), Error().Text());
        return Release();
    }
};

}  // namespace

// The unpacker's file count travels as a message of its own, apart from the percentage progress.
MessageObject* UnpackMaker::Count(int files) { return new (std::nothrow) CountMessage(files); }

// Unpack, apply, environment and delete progress carry a detail text besides the percentage.
// Check, download, stop and account progress carry only the percentage.
MessageObject* UnpackMaker::Progress(const char* detail, int percentage) {
    return new (std::nothrow) ProgressMessage("UnpackUpdate", detail, percentage);
}

UnpackResult* UnpackMaker::Result() { return new (std::nothrow) UnpackResultMessage(); }

MessageObject* CheckUpdatesMaker::Progress(int percentage) {
    return new (std::nothrow) ProgressMessage("CheckUpdates", percentage);
}

UpdateCheckResult* CheckUpdatesMaker::Result() { return new (std::nothrow) CheckUpdatesResultMessage(); }

MessageObject* DownloadMaker::Progress(int percentage) {
    return new (std::nothrow) ProgressMessage("DownloadUpdate", percentage);
}

DownloadResult* DownloadMaker::Result() { return new (std::nothrow) DownloadResultMessage(); }

MessageObject* StopMaker::Progress(int percentage) {
    return new (std::nothrow) ProgressMessage("TerminateApp", percentage);
}

ProgramStopResult* StopMaker::Result() { return new (std::nothrow) StopResultMessage(); }

MessageObject* ApplyMaker::Progress(const char* detail, int percentage) {
    return new (std::nothrow) ProgressMessage("ApplyUpdate", detail, percentage);
}

ApplyResult* ApplyMaker::Result() { return new (std::nothrow) ApplyResultMessage(); }

MessageObject* EnvironmentMaker::Progress(const char* detail, int percentage) {
    return new (std::nothrow) ProgressMessage("InitializeEnvironment", detail, percentage);
}

ResultMessage* EnvironmentMaker::Result() { return new (std::nothrow) EnvironmentResultMessage(); }

MessageObject* PersonalizeMaker::Progress(int percentage) {
    return new (std::nothrow) ProgressMessage("Personalize", percentage);
}

PersonalizeResult* PersonalizeMaker::Result() { return new (std::nothrow) PersonalizeResultMessage(); }

MessageObject* DeleteFilesMaker::Progress(const char* text, int percentage) {
    return new (std::nothrow) ProgressMessage("DeleteFiles", text, percentage);
}

DeleteFilesResult* DeleteFilesMaker::Result() { return new (std::nothrow) DeleteFilesResultMessage(); }
