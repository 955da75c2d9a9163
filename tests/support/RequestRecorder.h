#pragma once
#include <string>
#include <vector>

#include "net/Downloader.h"
#include "net/PersonalizeClient.h"
#include "net/UpdateChecker.h"

// What a request (a download, an update check or an account request)
// delivered to the test's message loop: every progress report and the one
// result, each field as the result carried it. Tests of the requests share
// it; each test resets it before it starts a request.
namespace request_recorder {

struct Delivered {
    std::vector<int> progress;
    bool done = false;
    bool success = false;
    std::string error;
    // The download's.
    std::string contentType, path;
    // The update check's.
    int status = -1;
    std::string url;
    std::string sha256;
    long long size = -2;
    bool rollback = false;
    // The account request's.
    std::string user, password, message;
    int intermediateAccount = -1;
};
extern Delivered g_delivered;

// Each makes messages that write into g_delivered when handled.
class DownloadMaker : public DownloadMessageMaker {
public:
    MessageObject* Progress(int percentage) override;
    DownloadResult* Result() override;
};

class CheckMaker : public UpdateCheckMessageMaker {
public:
    MessageObject* Progress(int percentage) override;
    UpdateCheckResult* Result() override;
};

class AccountMaker : public PersonalizeMessageMaker {
public:
    MessageObject* Progress(int percentage) override;
    PersonalizeResult* Result() override;
};

}  // namespace request_recorder
