/*
 * Gives a Downloader messages that report into the shared g_delivered when the test's message loop
 * handles them. A progress message appends its percentage. The result message marks the download
 * done and copies its success flag, error, content type and path. Each Handle ends by returning
 * Release().
 */
#include "support/DownloadRecorder.h"

#include "runtime/Messages.h"

namespace download_recorder {

Delivered g_delivered;

namespace {

class RecordedProgress : public ControllerMessage {
public:
    explicit RecordedProgress(int percentage) : percentage_(percentage) {}
    int Handle() override {
        g_delivered.progress.push_back(percentage_);
        return Release();
    }

private:
    int percentage_;
};

class RecordedResult : public DownloadResult {
public:
    int Handle() override {
        g_delivered.done = true;
        g_delivered.success = Success();
        // Each text is copied into a std::string, so g_delivered keeps it after the message is
        // released.
        g_delivered.error = Error().Text();
        g_delivered.contentType = ContentType().Text();
        g_delivered.path = FilePath().Text();
        return Release();
    }
};

}  // namespace

MessageObject* RecordingMaker::Progress(int percentage) { return new RecordedProgress(percentage); }
DownloadResult* RecordingMaker::Result() { return new RecordedResult(); }

}  // namespace download_recorder
