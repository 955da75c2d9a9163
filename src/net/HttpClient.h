#pragma once
#include <windows.h>
#include <wininet.h>

#include "base/ScopedHandle.h"
#include "base/SList.h"
#include "base/SNode.h"
#include "base/SString.h"
#include "runtime/Thread.h"

// How long a request may wait for its server. A server that answers slowly
// or not at all must not keep a run (a silent one above all) going for ever.
struct HttpWaitLimits {
    // The whole request, redirects and body included; 0 for none.
    unsigned deadlineMs;
    // The longest the server may stay silent: connecting, sending, waiting
    // for the answer or for the next byte of the body.
    unsigned stallMs;
};
// The limits of the program's requests.
const unsigned kHttpDeadlineMs = 60000;
const unsigned kHttpStallMs = 60000;
// One limit in place of every deadline and stall limit of the requests made
// from now on (0 returns to their own), for the test twin of the program: its
// tests of bounded waits need not spend a minute each.
void SetHttpWaitLimitForTests(unsigned milliseconds);

// Where a redirect answer's Location sends a request made to current: the
// absolute URL ("/path" on the same server, "//host/path" with the same
// scheme, "path" beside current's last path component). Empty, with the
// reason in refusal, when the target must not be followed: no http or https
// URL, or a step down from https to http, which would send the request and
// its answer in clear.
SString RedirectUrl(const char* current, const char* location, SString& refusal);

struct InternetHandleTraits {
    using Handle = HINTERNET;
    static Handle None() { return nullptr; }
    static bool IsValid(Handle handle) { return handle != nullptr; }
    static bool Close(Handle handle) { return InternetCloseHandle(handle) != FALSE; }
};
using InternetHandle = ScopedHandle<InternetHandleTraits>;

// One HTTP or HTTPS request over WinINet, run as a task on a worker thread of
// its own. The answer goes to the hooks as it arrives: OnRequestSent at most
// once, OnHeaders at most once (any status), OnData for each piece of the
// body, OnError once when the request failed, and OnFinished always, last.
// The worker deletes the object after Execute; a subclass must not touch it
// after OnFinished returns.
class HttpClient : public AsyncTask {
public:
    // The process-wide root handle: opened once at start-up, before the first
    // request, and closed at termination, after the last.
    static bool Init(const char* agent);
    static void Shutdown();
    static SString LastInitError();
    // "%d (%s)": a WinINet or system error code and its message text (from
    // WinINet's module for WinINet's codes, else the system's table), or
    // "Error <code>" in its place when no table has one.
    static SString ErrorText(DWORD code);
    // The same with what else is known about the failure: "%d (%s; %s)", or
    // the form above when detail is empty.
    static SString ErrorText(DWORD code, const SString& detail);
    // ErrorText of the calling thread's last error, with the server's text
    // that WinINet keeps for an extended error as the detail. Call it at once
    // after the failing call; the thread's last error stays as it was.
    static SString LastFailureText();

    explicit HttpClient(const char* url);
    ~HttpClient() override;

    // The network request, or the simulated one when an index file is set.
    void Execute() override;
    // Never throws; every outcome goes through the hooks.
    void SendRequest();
    // Answers the request from the files listed in the index file.
    void ExecuteFromIndex();

    virtual void OnRequestSent() {}
    virtual void OnHeaders(int status, const char* rawHeaders) { (void)status, (void)rawHeaders; }
    virtual void OnData(const void* bytes, int length) { (void)bytes, (void)length; }
    virtual void OnError(const char* text) { (void)text; }
    virtual void OnFinished() {}

    void SetIndexFile(const char* path) { indexFile_.Assign(path); }
    const SString& IndexFile() const { return indexFile_; }
    const SString& GetUrl() const { return url_; }
    // "GET" (the default) or "POST"; anything else fails the request.
    void SetMethod(const char* method) { method_.Assign(method); }
    const SString& Method() const { return method_; }
    // Sent as "name: value" lines, in the order added.
    void AddHeader(const char* name, const char* value);
    // Replaces a header of that name, or adds it; an empty value removes it.
    void SetHeader(const char* name, const char* value);
    const SList& Headers() const { return headers_; }
    SBuffer& RequestBody() { return body_; }

    void SetWaitLimits(const HttpWaitLimits& limits) { limits_ = limits; }
    // Whether the user may be asked for a proxy's credentials (not in a
    // silent run).
    void SetInteractive(bool interactive) { interactive_ = interactive; }
    // The limits in force: those set, or the test twin's one limit.
    HttpWaitLimits WaitLimits() const;

    // Body pieces of up to this size go to OnData.
    static const DWORD kPieceSize = 1024 * 1024;
    // The blocks of a request without a deadline: a silence loses the block
    // being read, so a download that stalls again and again reads small ones.
    static const DWORD kSmallBlockSize = 64 * 1024;
    void SetReadBlockSize(DWORD size) { blockSize_ = size; }
    // A piece goes to OnData at the latest after this long.
    static const unsigned kPieceMaxWaitMs = 250;

protected:
    // The request over the network, with the hooks OnRequestSent, OnHeaders
    // and OnData; false when it failed, with the reason in TransferFailure.
    // OnError and OnFinished are left to the caller, so a request can be
    // tried again.
    bool Transfer();
    const SString& TransferFailure() const { return failure_; }
    // The WinINet or system error of the failed stage; 0 when the request
    // failed before any network access, or for no network reason.
    DWORD TransferError() const { return transferError_; }

    // Called from a hook: ends the transfer after the current piece as a
    // normal end of the data (the request does not fail for it).
    void StopTransfer() { stopTransfer_ = true; }

private:
    // Where one hop of the request goes: the address asked for, or the one
    // a redirect named.
    struct RequestTarget {
        SString url;
        SString protocol;
        SString host;
        int port = 0;
        SString uri;
        bool secure = false;
        bool portInRange = false;
    };
    static RequestTarget TargetOf(const SString& address);
    // The request's own faults (address, method, no root handle) as failures.
    void CheckRequest(const RequestTarget& target);
    void AddStageFailure(const char* format, const RequestTarget& target, ULONGLONG start);
    // Connects, opens and sends one request, asking for a proxy's
    // credentials where allowed; false when it failed.
    bool SendOnce(const RequestTarget& target, InternetHandle& request, ULONGLONG start);
    // The request sent again to each redirect's target; request holds the
    // final answer. False when it failed.
    bool SendFollowingRedirects(RequestTarget& target, InternetHandle& request, ULONGLONG start);
    void ReadStatusAndHeaders(HINTERNET request, const RequestTarget& target, ULONGLONG start);
    void ReadBody(HINTERNET request, const RequestTarget& target, ULONGLONG start);
    DWORD FillPiece(HINTERNET request, char* piece, const RequestTarget& target, ULONGLONG start, bool& end);
    // Appends text to the failure text and traces the whole text so far.
    void AddFailure(const SString& text);
    void CloseConnection();
    // The time left before the deadline bounds the next wait too.
    DWORD NextWaitMs(ULONGLONG start) const;
    bool DeadlinePassed(ULONGLONG start) const;
    // The failure of a wait that ran out, in words: the deadline or the
    // server's silence.
    void AddTimeoutFailure(const SString& target, ULONGLONG start);
    // Why a proxy's 407 ends the request, naming the proxy.
    SString ProxyRefusal(const SString& target) const;
    // Times a user is asked for a proxy's credentials before the request
    // fails.
    static const int kProxyQuestions = 3;

    SString indexFile_;
    SString url_;
    SString method_;
    SList headers_;
    SBuffer body_;
    InternetHandle connection_;
    SString failure_;
    bool failed_ = false;
    bool stopTransfer_ = false;
    DWORD transferError_ = 0;
    // The wait in progress: its limit and when it began.
    DWORD waitMs_ = 0;
    ULONGLONG waitStart_ = 0;
    // The receive wait last given to WinINet for the body.
    DWORD receiveWaitMs_ = 0;
    HttpWaitLimits limits_ = {kHttpDeadlineMs, kHttpStallMs};
    bool interactive_ = false;
    DWORD blockSize_ = kPieceSize;
};
