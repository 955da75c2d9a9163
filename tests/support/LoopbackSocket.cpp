// Sockets first: the socket header must come before windows.h.
#include <winsock2.h>
#include <windows.h>

#include "support/LoopbackSocket.h"

namespace {

// The few socket functions the helper needs, loaded at run time so that the
// test programs need not link the socket library.
struct Sockets {
    int(WINAPI* startup)(WORD, WSADATA*) = nullptr;
    SOCKET(WINAPI* open)(int, int, int) = nullptr;
    int(WINAPI* connect)(SOCKET, const sockaddr*, int) = nullptr;
    int(WINAPI* send)(SOCKET, const char*, int, int) = nullptr;
    int(WINAPI* recv)(SOCKET, char*, int, int) = nullptr;
    int(WINAPI* close)(SOCKET) = nullptr;

    // The function-local statics load the library and resolve the functions once, on first use. If
    // any step fails, every call gets null.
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
        // Because the && operator short-circuits, WSAStartup runs only after all six functions
        // have resolved, and the first failing step stops the rest.
        return module && Bind(module, "WSAStartup", startup) && Bind(module, "socket", open) &&
               Bind(module, "connect", connect) && Bind(module, "send", send) &&
               Bind(module, "recv", recv) && Bind(module, "closesocket", close) &&
               startup(MAKEWORD(2, 2), &data) == 0;
    }
};

SOCKET Open(int port) {
    const Sockets* s = Sockets::Get();
    if (!s) return INVALID_SOCKET;
    SOCKET socket = s->open(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    if (socket == INVALID_SOCKET) return socket;
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    // Puts the port in network order on a little-endian host by swapping its two bytes: 8080
    // (0x1F90) becomes 0x901F.
    address.sin_port = static_cast<u_short>(((port & 0xFF) << 8) | ((port >> 8) & 0xFF));
    address.sin_addr.s_addr = 0x0100007F;  // 127.0.0.1 in network order
    if (s->connect(socket, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        // A refused connection closes the socket so no handle is left open, and the caller sees
        // INVALID_SOCKET.
        s->close(socket);
        return INVALID_SOCKET;
    }
    return socket;
}

// Sends the /hold request and waits for its answer's first bytes, so that
// the server is known to hold the connection when this returns.
bool SendHold(SOCKET socket) {
    // Get() is non-null here whenever the socket came from Connect, since Connect needed the
    // functions to load.
    const Sockets* s = Sockets::Get();
    const char request[] = "GET /hold HTTP/1.0\r\n\r\n";
    // sizeof counts the terminating zero, so one less sends only the request text.
    if (s->send(socket, request, sizeof request - 1, 0) != sizeof request - 1) return false;
    char answer[64];
    // Any positive count, even a single byte, is enough; the rest of the answer is left unread.
    return s->recv(socket, answer, sizeof answer, 0) > 0;
}

}  // namespace

namespace loopback {

uintptr_t Connect(int port) {
    const SOCKET socket = Open(port);
    // Maps INVALID_SOCKET to 0 so callers can test a plain integer.
    return socket == INVALID_SOCKET ? 0 : static_cast<uintptr_t>(socket);
}

void Close(uintptr_t socket) {
    // A 0 socket is ignored, so closing the result of a failed Connect does nothing.
    if (socket != 0) Sockets::Get()->close(static_cast<SOCKET>(socket));
}

bool Hold(uintptr_t socket) { return socket != 0 && SendHold(static_cast<SOCKET>(socket)); }

std::string Exchange(int port, const std::string& request) {
    const uintptr_t socket = Connect(port);
    if (socket == 0) return "";
    const Sockets* s = Sockets::Get();
    std::string answer;
    if (s->send(static_cast<SOCKET>(socket), request.data(), static_cast<int>(request.size()), 0) ==
        static_cast<int>(request.size())) {
        char piece[4096];
        // Reads until the server closes (recv returns 0) or an error occurs (a negative value). If
        // the send did not go out whole, the answer stays empty.
        for (int got; (got = s->recv(static_cast<SOCKET>(socket), piece, sizeof piece, 0)) > 0;) {
            answer.append(piece, static_cast<size_t>(got));
        }
    }
    Close(socket);
    return answer;
}

}  // namespace loopback
