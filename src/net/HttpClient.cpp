#include "net/HttpClient.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <utility>

#include "base/Clock.h"
#include "base/Url.h"
#include "runtime/Trace.h"

namespace {

std::atomic<HINTERNET> g_root{nullptr};
std::atomic<unsigned> g_testWaitLimit{0};

SString& InitError() {
    static SString text;
    return text;
}

// Guards the closing of a request's stored connection handle, which the
// destructor may do while the request's own thread is ending. Created during
// static initialisation and never destroyed: a worker that outlived a cancel
// may still end its request while the process exits.
class RequestLock {
public:
    RequestLock() { InitializeCriticalSection(&section_); }
    void Enter() { EnterCriticalSection(&section_); }
    void Leave() { LeaveCriticalSection(&section_); }

private:
    CRITICAL_SECTION section_;
};
RequestLock& TheRequestLock() {
    static RequestLock* lock = new RequestLock;
    return *lock;
}
// Made before main, while only one thread runs.
RequestLock& g_requestLock = TheRequestLock();

// The one failed read that ends the body normally: the request's handle
// closed from another thread. A connection that breaks or an operation that
// is cancelled in the middle of the body leaves it cut short, and a cut
// answer must not pass for a whole one (without an announced length nothing
// else would tell).
bool ReadEndsBodyNormally(DWORD error) { return error == ERROR_INVALID_HANDLE; }

// Redirects a request follows before it fails.
const int kMaxRedirects = 10;

// The Location of a redirect answer; false for any other answer.
bool RedirectLocation(HINTERNET request, SString& location) {
    DWORD status = 0;
    DWORD size = sizeof status;
    if (!HttpQueryInfoA(request, HTTP_QUERY_STATUS_CODE | HTTP_QUERY_FLAG_NUMBER, &status, &size,
                        nullptr) ||
        (status != 301 && status != 302 && status != 303 && status != 307 && status != 308)) {
        return false;
    }
    char text[2048];
    size = sizeof text;
    if (!HttpQueryInfoA(request, HTTP_QUERY_LOCATION, text, &size, nullptr) || !*text) return false;
    location.Assign(text);
    return true;
}

// WinINet's waits for one request: connecting, sending, and each wait for
// answer bytes.
void SetRequestTimeouts(HINTERNET request, DWORD milliseconds) {
    for (DWORD option : {INTERNET_OPTION_CONNECT_TIMEOUT, INTERNET_OPTION_SEND_TIMEOUT,
                         INTERNET_OPTION_RECEIVE_TIMEOUT}) {
        InternetSetOptionA(request, option, &milliseconds, sizeof milliseconds);
    }
}

// Reads what has arrived, up to size bytes, without waiting for more.
// Nothing available does not always mean the end (under Wine an answer
// through a proxy says so before its body): a read of one byte, which waits,
// tells.
bool ReadArrived(HINTERNET request, char* buffer, DWORD size, DWORD available, DWORD& read) {
    read = 0;
    if (available == 0) available = 1;
    return InternetReadFile(request, buffer, available < size ? available : size, &read) != FALSE;
}

DWORD StatusOf(HINTERNET request) {
    DWORD status = 0;
    DWORD size = sizeof status;
    HttpQueryInfoA(request, HTTP_QUERY_STATUS_CODE | HTTP_QUERY_FLAG_NUMBER, &status, &size, nullptr);
    return status;
}

// The proxy of the user's Internet settings that requests go through; ""
// when they go straight to the server.
SString ProxyName(HINTERNET root) {
    union {
        INTERNET_PROXY_INFO info;
        char bytes[2048];
    } buffer = {};
    DWORD size = sizeof buffer;
    if (!InternetQueryOptionA(root, INTERNET_OPTION_PROXY, &buffer, &size) ||
        buffer.info.dwAccessType != INTERNET_OPEN_TYPE_PROXY || !buffer.info.lpszProxy) {
        return SString("");
    }
    return SString(buffer.info.lpszProxy);
}

// The system's dialog for a proxy's user name and password; true when the
// user gave them and the request is to be sent again.
bool AskProxyCredentials(HINTERNET request) {
    // The dialog needs an owner; the request runs on a worker thread with
    // no window of its own.
    const DWORD answer = InternetErrorDlg(GetDesktopWindow(), request, ERROR_INTERNET_INCORRECT_PASSWORD,
                                          FLAGS_ERROR_UI_FILTER_FOR_ERRORS | FLAGS_ERROR_UI_FLAGS_GENERATE_DATA |
                                              FLAGS_ERROR_UI_FLAGS_CHANGE_OPTIONS,
                                          nullptr);
    if (answer != ERROR_INTERNET_FORCE_RETRY) return false;
    // The refusal's body is read away before the request goes out again.
    char drain[4096];
    DWORD read = 0;
    while (InternetReadFile(request, drain, sizeof drain, &read) && read > 0) {
    }
    return true;
}

}  // namespace

void SetHttpWaitLimitForTests(unsigned milliseconds) { g_testWaitLimit.store(milliseconds); }

HttpWaitLimits HttpClient::WaitLimits() const {
    const unsigned limit = g_testWaitLimit.load();
    if (limit == 0) return limits_;
    return HttpWaitLimits{limits_.deadlineMs ? limit : 0, limit};
}

DWORD HttpClient::NextWaitMs(ULONGLONG start) const {
    const HttpWaitLimits limits = WaitLimits();
    ULONGLONG wait = limits.stallMs;
    if (limits.deadlineMs) {
        const ULONGLONG elapsed = ClockNow() - start;
        const ULONGLONG left = elapsed < limits.deadlineMs ? limits.deadlineMs - elapsed : 0;
        if (left < wait) wait = left;
    }
    // WinINet takes 0 for "no limit".
    return static_cast<DWORD>(wait > 0 ? wait : 1);
}

bool HttpClient::DeadlinePassed(ULONGLONG start) const {
    const HttpWaitLimits limits = WaitLimits();
    return limits.deadlineMs && ClockNow() - start >= limits.deadlineMs;
}

void HttpClient::AddTimeoutFailure(const SString& target, ULONGLONG start) {
    const HttpWaitLimits limits = WaitLimits();
    SString text;
    if (DeadlinePassed(start)) {
        text.AppendFormat("%s: no whole answer within %u s", target.Text(), (limits.deadlineMs + 999) / 1000);
    } else {
        text.AppendFormat("%s: the server sent nothing for %u s", target.Text(), (limits.stallMs + 999) / 1000);
    }
    transferError_ = ERROR_INTERNET_TIMEOUT;
    AddFailure(text);
}

bool HttpClient::Init(const char* agent) {
    HINTERNET root = InternetOpenA(agent, INTERNET_OPEN_TYPE_PRECONFIG, nullptr, nullptr, 0);
    if (!root) {
        InitError() = ErrorText(GetLastError());
        updaterLog_Error("HttpClient", "Init", "InternetOpen() failed with %s", InitError().Text());
        return false;
    }
    g_root.store(root);
    return true;
}

void HttpClient::Shutdown() {
    InternetHandle root(g_root.exchange(nullptr));
}

SString RedirectUrl(const char* current, const char* location, SString& refusal) {
    const std::string text(current);
    const size_t scheme = text.find("://");
    const size_t pathAt = scheme == std::string::npos ? text.size() : text.find('/', scheme + 3);
    const std::string origin = text.substr(0, pathAt);  // "http://host:port"
    std::string resolved;
    if (std::strstr(location, "://")) {
        resolved = location;
    } else if (location[0] == '/' && location[1] == '/') {
        resolved = text.substr(0, scheme == std::string::npos ? 0 : scheme + 1) + location;
    } else if (location[0] == '/') {
        resolved = origin + location;
    } else {
        const std::string path = pathAt < text.size() ? text.substr(pathAt) : "/";
        const std::string folder = path.substr(0, path.find_first_of("?#"));
        resolved = origin + folder.substr(0, folder.rfind('/') + 1) + location;
    }
    Url url(resolved.c_str());
    const SString protocol = url.Protocol();
    refusal.Assign("");
    if (url.Host().IsEmpty() || url.Uri().IsEmpty() || !url.PortInRange() ||
        (protocol != "http:" && protocol != "https:")) {
        refusal.AppendFormat("Redirect to an unsupported URL: %s", resolved.c_str());
    } else if (protocol == "http:" && Url(current).Protocol() == "https:") {
        refusal.AppendFormat("Redirect from https to http refused: %s", resolved.c_str());
    }
    return refusal.IsEmpty() ? SString(resolved.c_str()) : SString("");
}

SString HttpClient::ProxyRefusal(const SString& target) const {
    SString text;
    text.AppendFormat("%s: the proxy %s answered 407 (Proxy Authentication Required); %s", target.Text(),
                      ProxyName(g_root.load()).Text(),
                      interactive_ ? "no user name and password for it were given"
                                   : "a silent run does not ask for its user name and password");
    return text;
}

SString HttpClient::LastInitError() { return InitError(); }

HttpClient::HttpClient(const char* url) : url_(url), method_("GET") {}

HttpClient::~HttpClient() {
    g_requestLock.Enter();
    connection_.Close();
    g_requestLock.Leave();
}

void HttpClient::AddHeader(const char* name, const char* value) {
    headers_.AddTail(new SNode(name, value));
}

void HttpClient::SetHeader(const char* name, const char* value) {
    if (SNode* node = headers_.FindByName(name)) headers_.Remove(node);
    if (value && *value) AddHeader(name, value);
}

void HttpClient::Execute() {
    if (indexFile_.IsEmpty()) {
        SendRequest();
    } else {
        ExecuteFromIndex();
    }
}

void HttpClient::AddFailure(const SString& text) {
    failed_ = true;
    failure_.Append(text.Text());
    updaterLog_Warning("HttpClient", "Execute", "%s", failure_.Text());
}

void HttpClient::CloseConnection() {
    // Taken under the lock, closed outside it.
    InternetHandle connection;
    g_requestLock.Enter();
    connection = std::move(connection_);
    g_requestLock.Leave();
}

void HttpClient::SendRequest() {
    Transfer();
    if (failed_) OnError(failure_.Text());
    OnFinished();
}

HttpClient::RequestTarget HttpClient::TargetOf(const SString& address) {
    Url url(address.Text());
    RequestTarget target;
    target.url = address;
    target.protocol = url.Protocol();
    target.host = url.Host();
    target.port = url.Port();
    target.uri = url.Uri();
    target.secure = target.protocol == "https:";
    target.portInRange = url.PortInRange();
    return target;
}

void HttpClient::CheckRequest(const RequestTarget& target) {
    SString text;
    if (target.protocol.IsEmpty() || target.host.IsEmpty() || target.port == 0 || target.uri.IsEmpty()) {
        text.AppendFormat("URL part missing: protocol=%s host=%s port=%d uri=%s", target.protocol.Text(),
                          target.host.Text(), target.port, target.uri.Text());
        AddFailure(text);
    } else if (target.protocol != "https:" && target.protocol != "http:") {
        text.AppendFormat("Protocol=%s not supported: url=%s", target.protocol.Text(), url_.Text());
        AddFailure(text);
    }
    // A port past 65535 would wrap around to another port in the connect
    // call, and 0 is none at all.
    if (!target.portInRange) {
        text.Assign("");
        text.AppendFormat("Port out of range 1 to 65535: url=%s", url_.Text());
        AddFailure(text);
    }
    if (method_ != "GET" && method_ != "POST") {
        text.Assign("");
        text.AppendFormat("Method=%s not supported, url=%s", method_.Text(), url_.Text());
        AddFailure(text);
    }
    if (!g_root.load()) AddFailure("WinInet not initialized: call HttpClient::Init");
}

// Each stage's failure text names the stage, then (error, host, port, uri).
void HttpClient::AddStageFailure(const char* format, const RequestTarget& target, ULONGLONG start) {
    transferError_ = GetLastError();
    // WinINet does not always say that a wait ran out: under Wine a silent
    // server ends the wait for the answer as a broken connection, and a wait
    // for the body with the socket's own error.
    if (transferError_ == ERROR_INTERNET_TIMEOUT || transferError_ == WSAETIMEDOUT ||
        ClockNow() - waitStart_ + 50 >= waitMs_) {
        AddTimeoutFailure(target.url, start);
        return;
    }
    SString text;
    text.AppendFormat(format, LastFailureText().Text(), target.host.Text(), target.port, target.uri.Text());
    AddFailure(text);
}

bool HttpClient::SendOnce(const RequestTarget& target, InternetHandle& request, ULONGLONG start) {
    HINTERNET root = g_root.load();
    connection_.Reset(InternetConnectA(root, target.host.Text(), static_cast<INTERNET_PORT>(target.port), "",
                                       "", INTERNET_SERVICE_HTTP, 0, reinterpret_cast<DWORD_PTR>(this)));
    if (!connection_.Valid()) {
        transferError_ = GetLastError();
        SString text;
        text.AppendFormat("InternetConnect failed with %s: %s:%d", LastFailureText().Text(), target.host.Text(),
                          target.port);
        AddFailure(text);
        return false;
    }
    DWORD flags = INTERNET_FLAG_RELOAD | INTERNET_FLAG_NO_CACHE_WRITE | INTERNET_FLAG_PRAGMA_NOCACHE |
                  INTERNET_FLAG_IGNORE_REDIRECT_TO_HTTPS | INTERNET_FLAG_NO_AUTO_REDIRECT;
    if (target.secure) flags |= INTERNET_FLAG_SECURE;
    request.Reset(HttpOpenRequestA(connection_.Get(), method_.Text(), target.uri.Text(), "HTTP/1.0", nullptr,
                                   nullptr, flags, 0));
    if (!request.Valid()) {
        AddStageFailure("HttpOpenRequest failed with %s: %s:%d%s", target, start);
        return false;
    }
    waitMs_ = NextWaitMs(start);
    waitStart_ = ClockNow();
    SetRequestTimeouts(request.Get(), waitMs_);
    SString headerBlock("");
    for (SNode* node = headers_.First(); node; node = node->Next()) {
        headerBlock.AppendFormat("%s: %s\r\n", node->Name().Text(), node->GetValue());
    }
    auto send = [&]() {
        return HttpSendRequestA(request.Get(), headerBlock.Text(), static_cast<DWORD>(headerBlock.Length()),
                                const_cast<char*>(body_.Data()), static_cast<DWORD>(body_.DataLength())) != FALSE;
    };
    if (!send()) {
        AddStageFailure("HttpSendRequest failed with %s: %s:%d%s", target, start);
        return false;
    }
    // A proxy that wants credentials: the user is asked in the system's own
    // dialog, which keeps them for the next requests; a silent run cannot
    // ask and fails naming the proxy. A 407 from a server reached without a
    // proxy is only an answer.
    bool resent = true;
    for (int asked = 0; resent && StatusOf(request.Get()) == 407 && !ProxyName(root).IsEmpty(); ++asked) {
        resent = interactive_ && asked < kProxyQuestions && AskProxyCredentials(request.Get()) && send();
        if (!resent) AddFailure(ProxyRefusal(target.url));
    }
    return !failed_;
}

// Redirects are followed here, a few at most: WinINet under Wine follows a
// server that sends every request on to another for ever.
bool HttpClient::SendFollowingRedirects(RequestTarget& target, InternetHandle& request, ULONGLONG start) {
    for (int redirects = 0;; ++redirects) {
        if (!SendOnce(target, request, start)) return false;
        SString location;
        if (!RedirectLocation(request.Get(), location)) return true;  // the answer itself
        if (DeadlinePassed(start)) {
            AddTimeoutFailure(target.url, start);
            return false;
        }
        if (redirects == kMaxRedirects) {
            SString text;
            text.AppendFormat("Too many redirects (%d): %s", kMaxRedirects, target.url.Text());
            AddFailure(text);
            return false;
        }
        SString refusal;
        SString next = RedirectUrl(target.url.Text(), location.Text(), refusal);
        if (next.IsEmpty()) {
            AddFailure(refusal);
            return false;
        }
        request.Reset();
        CloseConnection();
        target = TargetOf(next);
    }
}

void HttpClient::ReadStatusAndHeaders(HINTERNET request, const RequestTarget& target, ULONGLONG start) {
    DWORD status = 0;
    DWORD size = sizeof status;
    if (!HttpQueryInfoA(request, HTTP_QUERY_STATUS_CODE | HTTP_QUERY_FLAG_NUMBER, &status, &size, nullptr)) {
        AddStageFailure("HttpQueryInfo(STATUS_CODE) failed with %s: %s:%d%s", target, start);
        return;
    }
    size = 0;
    if (!HttpQueryInfoA(request, HTTP_QUERY_RAW_HEADERS_CRLF, nullptr, &size, nullptr) &&
        GetLastError() != ERROR_INSUFFICIENT_BUFFER) {
        AddStageFailure("HttpQueryInfo(RAW_HEADERS_CRLF size) failed with %s: %s:%d%s", target, start);
        return;
    }
    std::unique_ptr<char[]> raw(new (std::nothrow) char[size + 1]);
    if (!raw) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        AddStageFailure("HttpQueryInfo(RAW_HEADERS_CRLF) failed with %s: %s:%d%s", target, start);
    } else if (!HttpQueryInfoA(request, HTTP_QUERY_RAW_HEADERS_CRLF, raw.get(), &size, nullptr)) {
        AddStageFailure("HttpQueryInfo(RAW_HEADERS_CRLF) failed with %s: %s:%d%s", target, start);
    } else {
        raw[size] = '\0';
        OnHeaders(static_cast<int>(status), raw.get());
    }
}

// Fills piece (kPieceSize bytes) from filled on with what arrives, until it
// is full, the body ends (end set), the request fails or the piece has
// waited long enough; returns the bytes it holds.
DWORD HttpClient::FillPiece(HINTERNET request, char* piece, const RequestTarget& target, ULONGLONG start,
                            bool& end) {
    const ULONGLONG pieceStart = ClockNow();
    const bool bounded = WaitLimits().deadlineMs != 0;
    DWORD filled = 0;
    while (filled < kPieceSize && !failed_) {
        // A body that keeps coming, however slowly, still ends at the
        // deadline.
        if (DeadlinePassed(start)) {
            AddTimeoutFailure(target.url, start);
            break;
        }
        // Setting the wait costs a system call: it is set again only when
        // the deadline shortens it.
        const DWORD wait = NextWaitMs(start);
        if (wait != receiveWaitMs_) {
            receiveWaitMs_ = wait;
            InternetSetOptionA(request, INTERNET_OPTION_RECEIVE_TIMEOUT, &receiveWaitMs_, sizeof receiveWaitMs_);
        }
        waitMs_ = wait;
        waitStart_ = ClockNow();
        // Without a deadline (the download) blocking reads of a block:
        // WinINet then reads the connection in large blocks, many times
        // faster than what it reports available; a server that drips holds a
        // read only as long as it keeps sending, and one that falls silent
        // loses the download at most the block being read.
        DWORD available = kPieceSize - filled < blockSize_ ? kPieceSize - filled : blockSize_;
        if (bounded && !InternetQueryDataAvailable(request, &available, 0, 0)) {
            if (!ReadEndsBodyNormally(GetLastError())) {
                AddStageFailure("InternetQueryDataAvailable() failed with %s: %s:%d%s", target, start);
            }
            end = true;
            break;
        }
        DWORD read = 0;
        const bool readOk = bounded ? ReadArrived(request, piece + filled, kPieceSize - filled, available, read)
                                    : InternetReadFile(request, piece + filled, available, &read) != FALSE;
        if (!readOk) {
            if (!ReadEndsBodyNormally(GetLastError())) {
                AddStageFailure("InternetReadFile() failed with %s: %s:%d%s", target, start);
            }
            end = true;
            break;
        }
        if (read == 0) {
            end = true;
            break;
        }
        filled += read;
        // A slow body still goes on in pieces that show progress.
        if (ClockNow() - pieceStart >= kPieceMaxWaitMs) break;
    }
    return filled;
}

// One buffer of a full piece, filled by reads of what has arrived: WinINet's
// read waits until it has all it was asked for, so a server that drips its
// body would hold a read of a full piece past every limit; and pieces of only
// what one read gets (a few kilobytes) would make their per-piece cost
// dominate a large download.
void HttpClient::ReadBody(HINTERNET request, const RequestTarget& target, ULONGLONG start) {
    std::unique_ptr<char[]> piece(new (std::nothrow) char[kPieceSize]);
    if (!piece) {
        failed_ = true;  // no memory: fails without a text
        return;
    }
    receiveWaitMs_ = 0;
    bool end = false;
    while (!failed_ && !stopTransfer_ && !end) {
        const DWORD filled = FillPiece(request, piece.get(), target, start, end);
        // What arrived before a failure is handed on all the same: a
        // download continues after its last byte.
        if (filled > 0) OnData(piece.get(), static_cast<int>(filled));
    }
}

bool HttpClient::Transfer() {
    failed_ = false;
    failure_.Assign("");
    stopTransfer_ = false;
    transferError_ = 0;
    const ULONGLONG start = ClockNow();
    RequestTarget target = TargetOf(url_);
    CheckRequest(target);
    waitMs_ = NextWaitMs(start);
    waitStart_ = start;
    InternetHandle request;
    if (!failed_ && SendFollowingRedirects(target, request, start)) {
        OnRequestSent();
        if (!failed_) ReadStatusAndHeaders(request.Get(), target, start);
        ReadBody(request.Get(), target, start);
    }
    request.Reset();
    CloseConnection();
    return !failed_;
}
