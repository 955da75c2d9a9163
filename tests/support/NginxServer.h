#pragma once

#include <cstdint>
#include <string>

// Debian's nginx serving the configuration tools/emit-nginx writes from a
// releases file, run by tests/support/nginx_server.py as a Linux process of
// the test's own (its pid file, logs and temporary files in a folder of the
// test's), stopped with Stop, with this object or with the test process.
// Beside it a relay passes connections on to nginx byte for byte, except
// that the first answer to a path starting with /cut/ breaks off.
class NginxServer {
public:
    NginxServer() = default;
    ~NginxServer() { Stop(); }
    NginxServer(const NginxServer&) = delete;
    NginxServer& operator=(const NginxServer&) = delete;

    // Windows paths: the releases file, the packages folder and the folder
    // for nginx's own files. cutAfter: the bytes of the first /cut/ answer
    // that get through. Waits up to 60 s; on failure Failure() says why.
    bool Start(const std::string& releases, const std::string& packages, const std::string& folder,
               long long cutAfter = 100000);
    // Emits the configuration again from the releases file and reloads
    // nginx, as a publisher does; true once only the new workers answer.
    bool Reload();
    void Stop();

    const std::string& Failure() const { return failure_; }
    // "http://127.0.0.1:<port>" of nginx, without a trailing slash.
    std::string BaseUrl() const;
    // The same for the relay: "<relay>/cut/packages/x.zip" is cut once.
    std::string RelayUrl() const;
    // What passed the relay: "<request line>\t<Range>\t<nginx's status
    // line>" per connection.
    std::string RelayLog() const;

private:
    uintptr_t hold_ = 0;
    int port_ = 0;
    int relayPort_ = 0;
    std::string folder_;
    std::string failure_;
};
