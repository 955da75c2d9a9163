#pragma once
#include <string>
#include <vector>

#include "net/Downloader.h"

// What a Downloader delivered to the test's message loop: every progress
// report and the one result. Tests of the download share it; each test
// resets it before it starts a download.
namespace download_recorder {

struct Delivered {
    std::vector<int> progress;
    bool done = false;
    bool success = false;
    std::string error, contentType, path;
};
extern Delivered g_delivered;

// Makes messages that write into g_delivered when handled.
class RecordingMaker : public DownloadMessageMaker {
public:
    MessageObject* Progress(int percentage) override;
    DownloadResult* Result() override;
};

}  // namespace download_recorder
