#pragma once
#include "base/SList.h"
#include "base/SNode.h"
#include "base/SString.h"
#include "net/HttpClient.h"
#include "runtime/Messages.h"

// What the system's requests share: they turn the hooks into progress
// messages and one result message for the user-interface thread, pace
// themselves so that a user can follow the progress dialog (not in a silent
// run), and hold back every report while the task's pause flag is set.
class HttpRequest : public HttpClient {
public:
    HttpRequest(const char* url, bool silent) : HttpClient(url), silent_(silent) { SetInteractive(!silent); }

    void OnError(const char* text) override;

    bool Silent() const { return silent_; }
    bool Failed() const { return failed_ != 0; }
    const SString& FailureText() const { return failureText_; }
    int Status() const { return status_; }
    const SString& ContentType() const { return contentType_; }

    // Answer bodies are kept up to this size: the piece that reaches it is
    // kept whole, later ones are dropped.
    static const size_t kBodyLimit = 10000;

protected:
    // The step's progress message; null when it cannot be made.
    virtual MessageObject* MakeProgress(int percentage) = 0;

    // Stores the status; for a 200 answer parses the header text into
    // headers and takes its content type.
    void StoreHeaders(int status, const char* rawHeaders, SList& headers);
    // A stage's report (request sent, headers, final): posted, then the
    // pause, unless silent. Nothing when the message cannot be made.
    void ReportProgress(int percentage, unsigned pauseMs);
    // A body piece's report: waits while the pause flag is set, then posts
    // when the percentage differs from the last piece's.
    void ReportPieceProgress(int percentage);
    void Pause(unsigned milliseconds);
    // Waits while the pause flag is set, then posts (the result).
    void WaitAndPost(MessageObject* message);
    void Fail(const char* text);
    // The capture rule of answer bodies (kBodyLimit), for a 200 answer;
    // the transfer ends once the answer, of any status, reached the limit:
    // nothing after it is read, so an endless answer cannot keep it going.
    void CaptureBody(SBuffer& body, const void* bytes, int length);

private:
    bool silent_;
    int failed_ = 0;
    SString failureText_;
    int status_ = 0;
    SString contentType_;
    int lastPiecePercentage_ = -1;
    size_t bodySeen_ = 0;
};
