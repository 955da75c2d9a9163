#pragma once

#include <cstdint>
#include <string>

// The loopback HTTP server of tests/support/http_server.py, run as a Linux
// process of the test's own on 127.0.0.1. It ends with Stop, with this object,
// or with the test process: it holds a connection of the test's open and ends
// when that connection closes.
class LoopbackServer {
public:
    LoopbackServer() = default;
    ~LoopbackServer() { Stop(); }
    LoopbackServer(const LoopbackServer&) = delete;
    LoopbackServer& operator=(const LoopbackServer&) = delete;

    // rootFolder: a Windows folder whose files the routes /files/<name> and
    // /update/<name> serve, and where /update/ records its requests; "" for
    // none. Waits up to 20 s for the server to listen.
    bool Start(const std::string& rootFolder = "");
    // Start, and the same routes over HTTPS at TlsPort, with a self-signed
    // certificate for 127.0.0.1 that the server makes as it starts.
    bool StartWithTls(const std::string& rootFolder = "");
    void Stop();

    int Port() const { return port_; }
    // "http://127.0.0.1:<port>", without a trailing slash.
    std::string BaseUrl() const;
    // "https://127.0.0.1:<TLS port>"; the port is 0 without StartWithTls.
    int TlsPort() const { return tlsPort_; }
    std::string TlsBaseUrl() const;
    // What /update/ received, one "<path with query>\t<X-tolvek-hash>" line
    // per request; "" before the first.
    std::string RecordedRequests() const;

private:
    uintptr_t hold_ = 0;  // the held connection's socket
    int port_ = 0;
    bool tls_ = false;
    int tlsPort_ = 0;
    std::string tlsFolder_;
    std::string root_;
    std::string portFile_;
};

// The Linux path of a Windows path (Wine's own mapping); "" when there is none.
std::string UnixPath(const std::string& windowsPath);

// Byte offset k of the server's generated bodies (/large, /nolength,
// /truncate) holds PatternByte(k).
inline char PatternByte(unsigned long long offset) {
    return static_cast<char>(((offset % 251) * 7 + 3) % 251);
}
