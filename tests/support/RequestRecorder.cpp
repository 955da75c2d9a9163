/*
 * Message makers build progress and result messages. When the message loop handles one, it copies
 * what it carries into the shared g_delivered and returns what Release gives. Progress appends its
 * percentage in handling order. Each result kind sets done, success and error through
 * RecordOutcome and then fills its own fields, so a test reads one struct for every kind of
 * request.
 */
#include "support/RequestRecorder.h"

#include "runtime/Messages.h"

namespace request_recorder {

// Nothing here resets it, so a second result overwrites the fields of the first.
Delivered g_delivered;

namespace {

class RecordedProgress : public ControllerMessage {
public:
    // The percentage is captured when the report is made, but it is written only when the loop
    // handles the message.
    explicit RecordedProgress(int percentage) : percentage_(percentage) {}
    int Handle() override {
        g_delivered.progress.push_back(percentage_);
        return Release();
    }

private:
    int percentage_;
};

// The fields every result has; then the kind's own.
void RecordOutcome(const ResultMessage& result) {
    g_delivered.done = true;
    g_delivered.success = result.Success();
    g_delivered.error = result.Error().Text();
}

class RecordedDownload : public DownloadResult {
public:
    int Handle() override {
        RecordOutcome(*this);
        g_delivered.contentType = ContentType().Text();
        g_delivered.path = FilePath().Text();
        return Release();
    }
};

class RecordedCheck : public UpdateCheckResult {
public:
    int Handle() override {
        RecordOutcome(*this);
        g_delivered.status = Status();
        g_delivered.url = Url().Text();
        g_delivered.sha256 = Binding().sha256;
        g_delivered.size = Binding().size;
        g_delivered.rollback = Rollback();
        return Release();
    }
};

class RecordedAccount : public PersonalizeResult {
public:
    int Handle() override {
        RecordOutcome(*this);
        g_delivered.user = User().Text();
        g_delivered.password = Password().Text();
        g_delivered.intermediateAccount = IntermediateAccount();
        g_delivered.message = Message().Text();
        return Release();
    }
};

}  // namespace

MessageObject* DownloadMaker::Progress(int percentage) { return new RecordedProgress(percentage); }
DownloadResult* DownloadMaker::Result() { return new RecordedDownload(); }
MessageObject* CheckMaker::Progress(int percentage) { return new RecordedProgress(percentage); }
UpdateCheckResult* CheckMaker::Result() { return new RecordedCheck(); }
MessageObject* AccountMaker::Progress(int percentage) { return new RecordedProgress(percentage); }
PersonalizeResult* AccountMaker::Result() { return new RecordedAccount(); }

}  // namespace request_recorder
