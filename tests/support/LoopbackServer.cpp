// Sockets first: the socket header must come before windows.h.
#include <winsock2.h>
#include <windows.h>

#include "support/LoopbackServer.h"

#include <cstdio>
#include <cstdlib>
#include <string>

#include "support/TestFolder.h"

#ifndef UPDATER_SOURCE_DIR
#error "UPDATER_SOURCE_DIR must name the repository (a compile definition of test_support)"
#endif

namespace {

std::string Quoted(const std::string& text) { return "\"" + text + "\""; }

// The few socket functions the helper needs, loaded at run time so that the
// test programs need not link the socket library.
struct Sockets {
    int(WINAPI* startup)(WORD, WSADATA*) = nullptr;
    SOCKET(WINAPI* open)(int, int, int) = nullptr;
    int(WINAPI* connect)(SOCKET, const sockaddr*, int) = nullptr;
    int(WINAPI* send)(SOCKET, const char*, int, int) = nullptr;
    int(WINAPI* recv)(SOCKET, char*, int, int) = nullptr;
    int(WINAPI* close)(SOCKET) = nullptr;

    static const Sockets* Get() {
        static Sockets sockets;
        static bool loaded = sockets.Load();
        return loaded ? &sockets : nullptr;
    }

private:
    template <typename F>
    static bool Bind(HMODULE module, const char* name, F& function) {
        function = reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(module, name)));
        return function != nullptr;
    }
    bool Load() {
        HMODULE module = LoadLibraryA("ws2_32.dll");
        WSADATA data;
        return module && Bind(module, "WSAStartup", startup) && Bind(module, "socket", open) &&
               Bind(module, "connect", connect) && Bind(module, "send", send) &&
               Bind(module, "recv", recv) && Bind(module, "closesocket", close) &&
               startup(MAKEWORD(2, 2), &data) == 0;
    }
};

SOCKET Connect(int port) {
    const Sockets* s = Sockets::Get();
    if (!s) return INVALID_SOCKET;
    SOCKET socket = s->open(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    if (socket == INVALID_SOCKET) return socket;
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_port = static_cast<u_short>(((port & 0xFF) << 8) | ((port >> 8) & 0xFF));
    address.sin_addr.s_addr = 0x0100007F;  // 127.0.0.1 in network order
    if (s->connect(socket, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        s->close(socket);
        return INVALID_SOCKET;
    }
    return socket;
}

// Sends the /hold request and waits for its answer's first bytes, so that
// the server is known to hold the connection when this returns.
bool Hold(SOCKET socket) {
    const Sockets* s = Sockets::Get();
    const char request[] = "GET /hold HTTP/1.0\r\n\r\n";
    if (s->send(socket, request, sizeof request - 1, 0) != sizeof request - 1) return false;
    char answer[64];
    return s->recv(socket, answer, sizeof answer, 0) > 0;
}

}  // namespace

std::string UnixPath(const std::string& windowsPath) {
    using ToUnix = char*(CDECL*)(const WCHAR*);
    static ToUnix toUnix = reinterpret_cast<ToUnix>(reinterpret_cast<void*>(
        GetProcAddress(GetModuleHandleA("kernel32.dll"), "wine_get_unix_file_name")));
    if (!toUnix) return "";
    WCHAR wide[MAX_PATH * 2];
    if (!MultiByteToWideChar(CP_ACP, 0, windowsPath.c_str(), -1, wide, MAX_PATH * 2)) return "";
    char* unix = toUnix(wide);
    if (!unix) return "";
    std::string path(unix);
    HeapFree(GetProcessHeap(), 0, unix);
    return path;
}

bool LoopbackServer::StartWithTls(const std::string& rootFolder) {
    tls_ = true;
    const bool started = Start(rootFolder);
    tls_ = false;
    return started;
}

bool LoopbackServer::Start(const std::string& rootFolder) {
    const bool tls = tls_;
    Stop();
    root_ = rootFolder;
    if (!root_.empty() && root_.back() != '\\') root_ += '\\';
    char temp[MAX_PATH];
    GetTempPathA(MAX_PATH, temp);
    char name[64];
    std::snprintf(name, sizeof name, "UpdaterHttp_%lu_%lu.port", GetCurrentProcessId(),
                  GetTickCount());
    portFile_ = std::string(temp) + name;
    DeleteFileA(portFile_.c_str());

    std::string command = Quoted("/usr/bin/python3") + " " +
                          Quoted(std::string(UPDATER_SOURCE_DIR) + "/tests/support/http_server.py") +
                          " --port-file " + Quoted(UnixPath(portFile_));
    if (!root_.empty()) command += " --root " + Quoted(UnixPath(root_));
    if (tls) {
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

    for (DWORD begin = GetTickCount(); GetTickCount() - begin < 20000; Sleep(20)) {
        std::string text = ReadFileBytes(portFile_);
        if (text.empty()) continue;
        DeleteFileA(portFile_.c_str());
        port_ = std::atoi(text.c_str());
        if (tls) {  // written before the plain port
            tlsPort_ = std::atoi(ReadFileBytes(portFile_ + ".tls").c_str());
            DeleteFileA((portFile_ + ".tls").c_str());
            if (tlsPort_ <= 0) break;
        }
        SOCKET socket = port_ > 0 ? Connect(port_) : INVALID_SOCKET;
        if (socket == INVALID_SOCKET) break;
        hold_ = static_cast<uintptr_t>(socket);
        if (Hold(socket)) return true;
        break;
    }
    Stop();
    return false;
}

void LoopbackServer::Stop() {
    if (hold_ != 0) {
        Sockets::Get()->close(static_cast<SOCKET>(hold_));  // the server ends with it
        hold_ = 0;
        // Until it no longer accepts connections.
        for (DWORD begin = GetTickCount(); GetTickCount() - begin < 10000; Sleep(20)) {
            SOCKET probe = Connect(port_);
            if (probe == INVALID_SOCKET) break;
            Sockets::Get()->close(probe);
        }
    }
    if (!portFile_.empty()) DeleteFileA(portFile_.c_str());
    if (!tlsFolder_.empty()) {
        DeleteFileA((tlsFolder_ + "\\server.crt").c_str());
        DeleteFileA((tlsFolder_ + "\\server.key").c_str());
        RemoveDirectoryA(tlsFolder_.c_str());
        tlsFolder_.clear();
    }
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
    return root_.empty() ? std::string() : ReadFileBytes(root_ + "requests.log");
}
