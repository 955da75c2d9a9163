/*
 * Starts tests/support/nginx_server.py on the host, passing the releases file, the packages folder
 * and a working folder as host paths. It then waits for the script to write nginx's port and the
 * relay's port to a file in the test's folder. The test connects to the relay and sends /hold,
 * which ties nginx and the relay to that connection. Stop closes the connection and polls nginx's
 * port until it refuses. Reload and the URL methods use the ports read by Start, and failure_
 * holds the latest reason something went wrong.
 */
#include <windows.h>

#include "support/NginxServer.h"

#include <cstdio>
#include <string>

#include "support/LoopbackServer.h"
#include "support/LoopbackSocket.h"
#include "support/TestFolder.h"

namespace {

std::string Quoted(const std::string& text) { return "\"" + text + "\""; }

}  // namespace

bool NginxServer::Start(const std::string& releases, const std::string& packages, const std::string& folder,
                        long long cutAfter) {
    // Stopping first lets a running server be restarted with new files.
    Stop();
    failure_.clear();
    folder_ = folder;
    const std::string portFile = folder + "\\nginx-ports.txt";
    // A leftover ports file would be read as this start's ports, so it is deleted before the
    // launch.
    DeleteFileA(portFile.c_str());
    std::string command = Quoted("/usr/bin/python3") + " " +
                          Quoted(std::string(UPDATER_SOURCE_DIR) + "/tests/support/nginx_server.py") +
                          " --releases " + Quoted(UnixPath(releases)) + " --root " + Quoted(UnixPath(packages)) +
                          " --folder " + Quoted(UnixPath(folder + "\\nginx")) + " --port-file " +
                          Quoted(UnixPath(portFile)) + " --cut-after " + std::to_string(cutAfter);
    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info = {};
    if (!CreateProcessA(nullptr, &command[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &info)) {
        failure_ = "python3 could not be started";
        return false;
    }
    if (info.hThread) CloseHandle(info.hThread);
    if (info.hProcess) CloseHandle(info.hProcess);

    std::string text;
    // Polls every 50 ms for up to 60 s and stops at the first non-empty read.
    for (DWORD begin = GetTickCount(); text.empty() && GetTickCount() - begin < 60000; Sleep(50)) {
        text = ReadFileBytes(portFile);
    }
    // Both numbers are needed: "8081 8082" gives port_ 8081 and relayPort_ 8082. A partial parse
    // can leave port_ set, so both ports are reset, and any text that was read becomes the
    // failure.
    if (std::sscanf(text.c_str(), "%d %d", &port_, &relayPort_) != 2) {
        failure_ = text.empty() ? "nginx_server.py wrote no ports within a minute" : text;
        port_ = relayPort_ = 0;
        return false;
    }
    hold_ = loopback::Connect(relayPort_);
    // Hold returns false for a 0 socket, so a refused connection is reported the same way as a
    // relay that did not hold.
    if (loopback::Hold(hold_)) return true;
    failure_ = "the relay did not hold the connection";
    Stop();
    return false;
}

bool NginxServer::Reload() {
    const std::string answer = loopback::Exchange(relayPort_, "GET /reload HTTP/1.0\r\n\r\n");
    // The whole answer is kept in failure_ even on success.
    failure_ = answer;
    // Succeeds only when the answer begins with the 200 status line.
    return answer.rfind("HTTP/1.0 200", 0) == 0;
}

void NginxServer::Stop() {
    if (hold_ != 0) {
        loopback::Close(hold_);  // nginx and the relay end with it
        hold_ = 0;
        // Until nginx no longer accepts connections.
        for (DWORD begin = GetTickCount(); GetTickCount() - begin < 30000; Sleep(20)) {
            const uintptr_t probe = loopback::Connect(port_);
            if (probe == 0) break;
            loopback::Close(probe);
        }
    }
    port_ = relayPort_ = 0;
}

std::string NginxServer::BaseUrl() const { return "http://127.0.0.1:" + std::to_string(port_); }

std::string NginxServer::RelayUrl() const { return "http://127.0.0.1:" + std::to_string(relayPort_); }

std::string NginxServer::RelayLog() const { return ReadFileBytes(folder_ + "\\nginx\\relay.log"); }
