#include "net/HttpRequest.h"

#include "base/Clock.h"
#include "base/TextParsers.h"

void HttpRequest::OnError(const char* text) { Fail(text); }

void HttpRequest::Fail(const char* text) {
    failed_ = 1;
    failureText_.Assign(text);
}

void HttpRequest::StoreHeaders(int status, const char* rawHeaders, SList& headers) {
    status_ = status;
    if (status != 200) return;
    // The status line becomes a node named after the protocol version.
    ParseNameValueText(rawHeaders, headers);
    if (SNode* type = headers.FindByNameNoCase("content-type")) contentType_ = type->GetValue();
}

void HttpRequest::Pause(unsigned milliseconds) {
    if (!silent_ && milliseconds > 0) ClockSleep(milliseconds);
}

void HttpRequest::ReportProgress(int percentage, unsigned pauseMs) {
    MessageObject* message = MakeProgress(percentage);
    if (!message) return;
    message->Post();
    Pause(pauseMs);
}

void HttpRequest::ReportPieceProgress(int percentage) {
    // Waiting on every piece keeps a paused transfer from running on while
    // the cancel question is open, even when nothing is posted.
    WaitWhilePaused();
    if (percentage == lastPiecePercentage_) return;
    MessageObject* message = MakeProgress(percentage);
    if (!message) return;
    lastPiecePercentage_ = percentage;
    message->Post();
}

void HttpRequest::WaitAndPost(MessageObject* message) {
    if (!message) return;
    WaitWhilePaused();
    message->Post();
}

void HttpRequest::CaptureBody(SBuffer& body, const void* bytes, int length) {
    if (length <= 0) return;
    if (status_ == 200 && body.DataLength() < kBodyLimit) body.AppendData(bytes, static_cast<size_t>(length));
    bodySeen_ += static_cast<size_t>(length);
    if (bodySeen_ >= kBodyLimit) StopTransfer();
}
