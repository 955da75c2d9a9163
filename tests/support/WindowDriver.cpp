/*
 * Drives another process's windows from a test: polls EnumWindows for top-level windows by class,
 * caption or owner, reads and sets control text, clicks buttons and checks boxes. Reads go through
 * SendMessageTimeout, so a hung target fails after the timeout instead of stalling the test;
 * clicks and keys are posted, and typing is then confirmed by polling. MessagePump keeps the test
 * thread's own messages flowing while it waits and records a WM_QUIT it sees. TestMessageWindow's
 * window hands kMessageObjectMessage to DeliverMessageObject and is the message window while the
 * object lives.
 */
#include "support/WindowDriver.h"

#include <commctrl.h>
#include <richedit.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "runtime/Messages.h"

namespace wd {
namespace {

// Generous: a busy program under Wine may take seconds to answer.
constexpr UINT kSendTimeoutMs = 15000;
// Interval of every wait loop here; a 20000 ms limit allows at most about a thousand rounds.
constexpr DWORD kPollMs = 20;

struct WindowQuery {
    const char* className;
    const char* caption;
    HWND owner;
    bool visibleOnly;
    HWND found;
};

// A null expected value matches any window. Text is cut to 511 characters, so a longer expected
// text never matches.
bool TextEquals(HWND window, const char* expected, bool isClass) {
    if (!expected) return true;
    char text[512] = "";
    if (isClass) {
        GetClassNameA(window, text, sizeof text);
    } else {
        // GetWindowText reads another process's caption without sending it
        // a message, so a hung window cannot stall the search.
        GetWindowTextA(window, text, sizeof text);
    }
    return std::strcmp(text, expected) == 0;
}

// Filters go visibility, owner, class, caption; the first window passing all of them stops
// EnumWindows.
BOOL CALLBACK MatchWindow(HWND window, LPARAM parameter) {
    WindowQuery& query = *reinterpret_cast<WindowQuery*>(parameter);
    if (query.visibleOnly && !IsWindowVisible(window)) return TRUE;
    if (query.owner && GetWindow(window, GW_OWNER) != query.owner) return TRUE;
    if (!TextEquals(window, query.className, true) || !TextEquals(window, query.caption, false)) return TRUE;
    query.found = window;
    return FALSE;
}

// The query is taken by value so found can be reset each round; one search runs before the limit
// is checked, so timeoutMs 0 still searches once.
HWND PollFor(WindowQuery query, int timeoutMs) {
    DWORD start = GetTickCount();
    for (;;) {
        query.found = nullptr;
        EnumWindows(MatchWindow, reinterpret_cast<LPARAM>(&query));
        if (query.found) return query.found;
        if (GetTickCount() - start >= static_cast<DWORD>(timeoutMs)) return nullptr;
        Sleep(kPollMs);
    }
}

LRESULT CALLBACK DeliveringProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == kMessageObjectMessage) return DeliverMessageObject(lParam);
    return DefWindowProcA(window, message, wParam, lParam);
}

}  // namespace

HWND WaitForWindow(const char* className, const char* caption, int timeoutMs, bool visibleOnly) {
    return PollFor(WindowQuery{className, caption, nullptr, visibleOnly, nullptr}, timeoutMs);
}

HWND WaitForOwnedWindow(HWND owner, int timeoutMs, bool visibleOnly) {
    if (!owner) return nullptr;
    return PollFor(WindowQuery{nullptr, nullptr, owner, visibleOnly, nullptr}, timeoutMs);
}

// A destroyed window and a hidden one both count as gone.
bool WaitForWindowGone(HWND window, int timeoutMs) {
    DWORD start = GetTickCount();
    for (;;) {
        if (!IsWindow(window) || !IsWindowVisible(window)) return true;
        if (GetTickCount() - start >= static_cast<DWORD>(timeoutMs)) return false;
        Sleep(kPollMs);
    }
}

void LoadDialogLibraries() {
    // Registers the progress bar class; RICHED32.DLL is tried first and RICHED20.DLL only if it
    // fails to load.
    INITCOMMONCONTROLSEX controls = {sizeof controls, ICC_PROGRESS_CLASS};
    InitCommonControlsEx(&controls);
    if (!LoadLibraryA("RICHED32.DLL")) LoadLibraryA("RICHED20.DLL");
}

bool IsCentredOnScreen(HWND window) {
    RECT frame, client;
    if (!GetWindowRect(window, &frame) || !GetClientRect(window, &client)) return false;
    // The middle of the window against the middle of the screen. Centring
    // may go by the client area, which the caption and borders shift within
    // the window: allow half their thickness, and one pixel of rounding.
    const int width = frame.right - frame.left, height = frame.bottom - frame.top;
    // Example: a 300 by 200 frame with a 292 by 170 client gives slack of 5 and 16 pixels.
    const int slackX = (width - client.right) / 2 + 1, slackY = (height - client.bottom) / 2 + 1;
    // Integer halves: on a 1024-pixel-wide screen a frame from 362 to 662 has middle 512 and
    // offset 0.
    const int offsetX = (frame.left + frame.right) / 2 - GetSystemMetrics(SM_CXSCREEN) / 2;
    const int offsetY = (frame.top + frame.bottom) / 2 - GetSystemMetrics(SM_CYSCREEN) / 2;
    return std::abs(offsetX) <= slackX && std::abs(offsetY) <= slackY;
}

// Only spaces are removed; tabs and line ends stay.
std::string TrimRight(std::string text) {
    while (!text.empty() && text.back() == ' ') text.pop_back();
    return text;
}

std::wstring TrimRight(std::wstring text) {
    while (!text.empty() && text.back() == L' ') text.pop_back();
    return text;
}

std::string WindowText(HWND window) {
    if (!window || !IsWindow(window)) return "";
    DWORD_PTR length = 0;
    // The length is only a first estimate; the string is built from the count WM_GETTEXT reports
    // copied, so text that shrank in between comes out right.
    if (!SendMessageTimeoutA(window, WM_GETTEXTLENGTH, 0, 0, SMTO_NORMAL, kSendTimeoutMs, &length)) return "";
    // One more for the terminating zero that WM_GETTEXT writes.
    std::vector<char> buffer(length + 1, '\0');
    DWORD_PTR copied = 0;
    if (!SendMessageTimeoutA(window, WM_GETTEXT, buffer.size(), reinterpret_cast<LPARAM>(buffer.data()),
                             SMTO_NORMAL, kSendTimeoutMs, &copied)) {
        return "";
    }
    return std::string(buffer.data(), copied);
}

std::string ControlText(HWND dialog, int controlId) {
    HWND control = GetDlgItem(dialog, controlId);
    return control ? WindowText(control) : "";
}

std::wstring RichEditText(HWND dialog, int controlId) {
    HWND control = GetDlgItem(dialog, controlId);
    DWORD processId = 0;
    if (!control || !GetWindowThreadProcessId(control, &processId)) return L"";
    // EM_GETTEXTEX's pointers are used in the receiving process, so that process is opened with
    // rights to allocate, write and read its memory.
    HANDLE process = OpenProcess(PROCESS_VM_OPERATION | PROCESS_VM_READ | PROCESS_VM_WRITE, FALSE, processId);
    if (!process) return L"";
    // The request and the answer's buffer live in the control's process: the
    // message passes its pointers on unchanged.
    const size_t capacity = 4096;
    // One block: the GETTEXTEX request first, then room for 4096 UTF-16 characters.
    char* remote = static_cast<char*>(VirtualAllocEx(process, nullptr, sizeof(GETTEXTEX) + capacity * sizeof(wchar_t),
                                                     MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE));
    std::wstring text;
    if (remote) {
        GETTEXTEX request = {};
        request.cb = capacity * sizeof(wchar_t);
        request.flags = GT_DEFAULT;
        request.codepage = 1200;  // UTF-16
        char* remoteText = remote + sizeof request;
        DWORD_PTR copied = 0;
        if (WriteProcessMemory(process, remote, &request, sizeof request, nullptr) &&
            SendMessageTimeoutW(control, EM_GETTEXTEX, reinterpret_cast<WPARAM>(remote),
                                reinterpret_cast<LPARAM>(remoteText), SMTO_NORMAL, kSendTimeoutMs, &copied) &&
            copied < capacity) {
            text.assign(copied, L'\0');
            if (!ReadProcessMemory(process, remoteText, &text[0], copied * sizeof(wchar_t), nullptr)) text.clear();
        }
        // Freed whatever the outcome of the request.
        VirtualFreeEx(process, remote, 0, MEM_RELEASE);
    }
    CloseHandle(process);
    return text;
}

bool ClickButton(HWND dialog, int controlId) {
    HWND button = GetDlgItem(dialog, controlId);
    // Posted, not sent, so this returns at once even when the click opens a modal dialog; true
    // means only that the message was queued.
    return button && PostMessageA(button, BM_CLICK, 0, 0);
}

bool PostCommand(HWND window, int commandId) {
    // BN_CLICKED is 0, so with lParam 0 the message reads as a menu command with that id.
    return PostMessageA(window, WM_COMMAND, MAKEWPARAM(commandId, BN_CLICKED), 0) != 0;
}

bool TypeText(HWND dialog, int controlId, const std::string& text, int timeoutMs) {
    HWND edit = GetDlgItem(dialog, controlId);
    DWORD_PTR ignored = 0;
    // Selects all first (0 to -1), so the typed characters replace the existing text.
    if (!edit || !SendMessageTimeoutA(edit, EM_SETSEL, 0, -1, SMTO_NORMAL, kSendTimeoutMs, &ignored)) return false;
    // Typing over a selection replaces it; an empty text is typed as a
    // backspace.
    if (text.empty()) PostMessageA(edit, WM_CHAR, '\b', 0);
    // Each byte goes as a WM_CHAR through unsigned char, so bytes above 127 are not sign-extended.
    for (char c : text) PostMessageA(edit, WM_CHAR, static_cast<unsigned char>(c), 0);
    DWORD start = GetTickCount();
    // Waits until the control shows exactly text; a control that changes or limits the input makes
    // this time out and return false.
    while (WindowText(edit) != text) {
        if (GetTickCount() - start >= static_cast<DWORD>(timeoutMs)) return false;
        Sleep(kPollMs);
    }
    return true;
}

bool IsChecked(HWND dialog, int controlId) {
    HWND button = GetDlgItem(dialog, controlId);
    DWORD_PTR state = 0;
    return button && SendMessageTimeoutA(button, BM_GETCHECK, 0, 0, SMTO_NORMAL, kSendTimeoutMs, &state) &&
           state == BST_CHECKED;
}

void MessagePump::Drain() {
    MSG message;
    while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
        // WM_QUIT is not dispatched: its code is kept and draining goes on, so a quit posted to
        // this thread does not end the pump.
        if (message.message == WM_QUIT) {
            sawQuit_ = true;
            quitCode_ = static_cast<int>(message.wParam);
            continue;
        }
        TranslateMessage(&message);
        DispatchMessageA(&message);
    }
}

bool MessagePump::Until(const std::function<bool()>& condition, int timeoutMs) {
    DWORD start = GetTickCount();
    for (;;) {
        Drain();
        // The condition is checked after each drain, and at least once even with timeoutMs 0.
        if (condition()) return true;
        if (GetTickCount() - start >= static_cast<DWORD>(timeoutMs)) return false;
        // Waits at most kPollMs, waking early when a message or input arrives for this thread.
        MsgWaitForMultipleObjects(0, nullptr, FALSE, kPollMs, QS_ALLINPUT);
    }
}

TestMessageWindow::TestMessageWindow() {
    static const char kClass[] = "UpdaterTestMessageWindow";
    WNDCLASSA windowClass = {};
    windowClass.lpfnWndProc = DeliveringProcedure;
    windowClass.hInstance = GetModuleHandleA(nullptr);
    windowClass.lpszClassName = kClass;
    RegisterClassA(&windowClass);  // fails harmlessly when already registered
    window_ = CreateWindowExA(0, kClass, "", WS_OVERLAPPED, 0, 0, 10, 10, nullptr, nullptr,
                              GetModuleHandleA(nullptr), nullptr);
    // The class is registered once per process and reused; this window is the target for message
    // objects until the destructor clears it.
    SetMessageWindow(window_);
}

TestMessageWindow::~TestMessageWindow() {
    // The target is cleared before the window is destroyed.
    SetMessageWindow(nullptr);
    if (window_) DestroyWindow(window_);
}

}  // namespace wd
