#pragma once
#include <windows.h>

#include <functional>
#include <string>

// Helpers that drive windows the way a user would, for unit tests (windows
// of the test's own thread) and end-to-end tests (windows of another
// process). Every wait has a time limit; nothing sleeps a fixed time.
namespace wd {

constexpr int kDefaultTimeoutMs = 10000;

// Finds a top-level window of any process whose class and caption are equal
// to the given ones (null matches any); waits up to timeoutMs. Null when
// none appeared in time.
HWND WaitForWindow(const char* className, const char* caption, int timeoutMs = kDefaultTimeoutMs,
                   bool visibleOnly = false);
// A top-level window owned by owner, such as a message box; null on timeout.
// A dialog becomes visible only when its initialisation is complete, so by
// default only a visible one counts.
HWND WaitForOwnedWindow(HWND owner, int timeoutMs = kDefaultTimeoutMs, bool visibleOnly = true);
// True when window is gone (destroyed) or hidden within timeoutMs.
bool WaitForWindowGone(HWND window, int timeoutMs = kDefaultTimeoutMs);

// A window's or a control's text; works across processes (WM_GETTEXT with a
// time limit). "" when the control does not exist or does not answer.
// What the program loads at its start before its first dialog: the common
// controls (progress bar) and the rich-edit library (page titles).
void LoadDialogLibraries();

// True when the middle of the window is the middle of the screen, give or
// take the window's frame.
bool IsCentredOnScreen(HWND window);
// Text without its trailing blanks.
std::string TrimRight(std::string text);
std::wstring TrimRight(std::wstring text);

std::string WindowText(HWND window);
std::string ControlText(HWND dialog, int controlId);
// The Unicode text a rich-edit control holds (EM_GETTEXTEX in code page
// 1200), also from another process. A wide WM_GETTEXT is no witness of what
// the screen shows: the pages' rich-edit controls are ANSI windows, and under
// Wine their text comes back through an ANSI code page (a title that shows
// "język" reads "jezyk").
std::wstring RichEditText(HWND dialog, int controlId);

// Presses a button as a mouse click would (the button's own click message,
// posted: check boxes toggle, the parent gets BN_CLICKED). Returns at once,
// so a click that opens a modal box does not block the caller.
bool ClickButton(HWND dialog, int controlId);
// Posts WM_COMMAND with a command id: a button that a dialog may not have
// (IDCANCEL of Esc or the close box), or an answer to a message box.
bool PostCommand(HWND window, int commandId);
// Types text into an edit control as keystrokes would: everything selected,
// then one character message each, replacing what was there. True once the
// control holds text (within timeoutMs).
bool TypeText(HWND dialog, int controlId, const std::string& text, int timeoutMs = kDefaultTimeoutMs);
// True when a check box or radio button is checked (asked across processes).
bool IsChecked(HWND dialog, int controlId);

// Pumps the calling thread's messages. A WM_QUIT is taken out of the queue
// and recorded rather than ending anything.
class MessagePump {
public:
    // Pumps until condition holds or timeoutMs passed; the condition's value.
    bool Until(const std::function<bool()>& condition, int timeoutMs = kDefaultTimeoutMs);
    // Handles what is queued now, without waiting.
    void Drain();
    bool SawQuit() const { return sawQuit_; }
    int QuitCode() const { return quitCode_; }

private:
    bool sawQuit_ = false;
    int quitCode_ = 0;
};

// A hidden window on the calling thread that delivers posted message
// objects (message 1026) as the program's main window does, registered as
// the target of every ControllerMessage while it exists.
class TestMessageWindow {
public:
    TestMessageWindow();
    ~TestMessageWindow();
    TestMessageWindow(const TestMessageWindow&) = delete;
    TestMessageWindow& operator=(const TestMessageWindow&) = delete;
    HWND Handle() const { return window_; }

private:
    HWND window_ = nullptr;
};

}  // namespace wd
