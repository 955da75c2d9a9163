/*
 * Starts tests/support/http_server.py as a host Linux process and ties its life to the test
 * through a held connection. Start builds a python3 command line with host paths, waits for the
 * server to write its port to a temporary file, then connects and sends /hold. Stop closes that
 * connection, polls until the port refuses connections, and removes the port file and any TLS
 * folder. StartWithTls only sets tls_ around a call to Start, which copies the flag before its own
 * call to Stop.
 */
#include <windows.h>

#include "support/LoopbackServer.h"

#include <cstdio>
#include <cstdlib>
#include <string>

#include "support/LoopbackSocket.h"
#include "support/TestFolder.h"

#ifndef UPDATER_SOURCE_DIR
#error "UPDATER_SOURCE_DIR must name the repository (a compile definition of test_support)"
#endif

namespace {

std::string Quoted(const std::string& text) { return "\"" + text + "\""; }

}  // namespace

std::string UnixPath(const std::string& windowsPath) {
    using ToUnix = char*(CDECL*)(const WCHAR*);
    // The converter lookup is kept in a static, so it is done once per process.
    static ToUnix toUnix = reinterpret_cast<ToUnix>(reinterpret_cast<void*>(
        GetProcAddress(GetModuleHandleA("kernel32.dll"), "wine_get_unix_file_name")));
    if (!toUnix) return "";
    WCHAR wide[MAX_PATH * 2];
    // The buffer holds MAX_PATH*2 wide characters; a longer path gives an empty result.
    if (!MultiByteToWideChar(CP_ACP, 0, windowsPath.c_str(), -1, wide, MAX_PATH * 2)) return "";
    char* unix = toUnix(wide);
    if (!unix) return "";
    std::string path(unix);
    HeapFree(GetProcessHeap(), 0, unix);
    return path;
}

bool LoopbackServer::StartWithTls(const std::string& rootFolder) {
    // tls_ is set only for the duration of Start, so a later plain Start does not inherit TLS.
    tls_ = true;
    const bool started = Start(rootFolder);
    tls_ = false;
    return started;
}

bool LoopbackServer::Start(const std::string& rootFolder) {
    // The flag is copied before Stop runs. Stop comes first so that starting again shuts down the
    // previous server.
    const bool tls = tls_;
    Stop();
    root_ = rootFolder;
    // Adds a trailing backslash so that root_ + "requests.log" names a file inside the folder.
    if (!root_.empty() && root_.back() != '\\') root_ += '\\';
    char temp[MAX_PATH];
    GetTempPathA(MAX_PATH, temp);
    char name[64];
    // The process id and tick count keep the port file names of different test processes and
    // starts apart.
    std::snprintf(name, sizeof name, "UpdaterHttp_%lu_%lu.port", GetCurrentProcessId(),
                  GetTickCount());
    portFile_ = std::string(temp) + name;
    // Removes any leftover file so the wait below only sees this server's port.
    DeleteFileA(portFile_.c_str());

    std::string command = Quoted("/usr/bin/python3") + " " +
                          Quoted(std::string(UPDATER_SOURCE_DIR) + "/tests/support/http_server.py") +
                          " --port-file " + Quoted(UnixPath(portFile_));
    if (!root_.empty()) command += " --root " + Quoted(UnixPath(root_));
    if (tls) {
        // The certificate folder is named after the port file, and Stop removes it.
        tlsFolder_ = portFile_ + ".cert";
        command += " --tls-folder " + Quoted(UnixPath(tlsFolder_));
    }
    // Under Wine a Linux program runs detached: no process handle to wait
    // for, no pipes; the held connection below ends it with the test.
    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info = {};
    if (!CreateProcessA(nullptr, &command[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                        &startup, &info)) {
        return false;
    }
    if (info.hThread) CloseHandle(info.hThread);
    if (info.hProcess) CloseHandle(info.hProcess);

    // Polls every 20 ms for up to 20 s; an empty read means the server has not written its port
    // yet. The unsigned subtraction stays correct when the tick count wraps.
    for (DWORD begin = GetTickCount(); GetTickCount() - begin < 20000; Sleep(20)) {
        std::string text = ReadFileBytes(portFile_);
        if (text.empty()) continue;
        // Deleted as soon as it is read, so the file never feeds a later start.
        DeleteFileA(portFile_.c_str());
        port_ = std::atoi(text.c_str());
        if (tls) {  // written before the plain port
            tlsPort_ = std::atoi(ReadFileBytes(portFile_ + ".tls").c_str());
            DeleteFileA((portFile_ + ".tls").c_str());
            // A missing or unreadable TLS port counts as a failed start.
            if (tlsPort_ <= 0) break;
        }
        // The test's connection shows that the server listens, and once it is held, the server
        // ends when the test does.
        const uintptr_t socket = port_ > 0 ? loopback::Connect(port_) : 0;
        if (socket == 0) break;
        hold_ = socket;
        if (loopback::Hold(socket)) return true;
        break;
    }
    // Any failure after the launch stops what was started, so a half-started server does not
    // outlive the call.
    Stop();
    return false;
}

void LoopbackServer::Stop() {
    if (hold_ != 0) {
        loopback::Close(hold_);  // the server ends with it
        hold_ = 0;
        // Until it no longer accepts connections.
        for (DWORD begin = GetTickCount(); GetTickCount() - begin < 10000; Sleep(20)) {
            // Keeps connecting for up to 10 s until a connection is refused, closing each probe
            // that succeeds.
            const uintptr_t probe = loopback::Connect(port_);
            if (probe == 0) break;
            loopback::Close(probe);
        }
    }
    if (!portFile_.empty()) DeleteFileA(portFile_.c_str());
    if (!tlsFolder_.empty()) {
        DeleteFileA((tlsFolder_ + "\\server.crt").c_str());
        DeleteFileA((tlsFolder_ + "\\server.key").c_str());
        RemoveDirectoryA(tlsFolder_.c_str());
        tlsFolder_.clear();
    }
    // Zeroed ports make Port, BaseUrl and TlsBaseUrl describe a stopped server.
    port_ = 0;
    tlsPort_ = 0;
}

std::string LoopbackServer::BaseUrl() const {
    return "http://127.0.0.1:" + std::to_string(port_);
}

std::string LoopbackServer::TlsBaseUrl() const {
    return "https://127.0.0.1:" + std::to_string(tlsPort_);
}

std::string LoopbackServer::RecordedRequests() const {
    // Without a root folder there is no log to read, so the result is empty.
    return root_.empty() ? std::string() : ReadFileBytes(root_ + "requests.log");
}
