#pragma once
#include <windows.h>

#include "base/SString.h"

// Window message that carries a message object to the hidden main window.
constexpr UINT kMessageObjectMessage = WM_USER + 2;  // 1026

// The hidden main window that every ControllerMessage is posted to; set by
// the Controller once the window exists.
void SetMessageWindow(HWND window);
HWND MessageWindow();

// A heap object posted to a window; the window procedure calls Handle on the
// user-interface thread, and Handle ends with Release.
class MessageObject {
public:
    explicit MessageObject(HWND window) : window_(window) {}
    virtual ~MessageObject() = default;
    MessageObject(const MessageObject&) = delete;
    MessageObject& operator=(const MessageObject&) = delete;

    // Posts the object; on success it belongs to the receiving side. A
    // message that cannot be posted is deleted here, and Post returns false.
    bool Post();
    virtual int Handle() = 0;
    int Release();

    HWND Window() const { return window_; }

private:
    HWND window_;
    UINT message_ = kMessageObjectMessage;
    WPARAM wParam_ = 0;
    LPARAM lParam_ = 0;
    int autoDelete_ = 1;
};

// The window procedure's part: runs the object posted with message 1026.
LRESULT DeliverMessageObject(LPARAM lParam);

// The Controller operations that messages call, so that tasks and pages never
// see the Controller itself. The Controller implements it.
class ControllerPort {
public:
    virtual ~ControllerPort() = default;
    virtual void ReportProgress(const char* step, int percentage) = 0;
    virtual void ReportProgress(const char* step, const char* detail) = 0;
    virtual void SetFileCount(int count) = 0;
};

void SetControllerPort(ControllerPort* port);
ControllerPort* GetControllerPort();

class ControllerMessage : public MessageObject {
public:
    ControllerMessage() : MessageObject(MessageWindow()) {}
};

// A step's progress: a percentage, or a detail text and a percentage.
class ProgressMessage : public ControllerMessage {
public:
    ProgressMessage(const char* step, int percentage) : step_(step), percentage_(percentage) {}
    ProgressMessage(const char* step, const char* detail, int percentage)
        : step_(step), detail_(detail), hasDetail_(true), percentage_(percentage) {}
    int Handle() override;

private:
    SString step_;
    SString detail_;
    bool hasDetail_ = false;
    int percentage_;
};

// The package's file count, reported once by the unpacking step.
class CountMessage : public ControllerMessage {
public:
    explicit CountMessage(int count) : count_(count) {}
    int Handle() override;

private:
    int count_;
};

// A task's result: the success flag and the error text, then the step's data
// in the concrete class. The task fills it in before posting.
class ResultMessage : public ControllerMessage {
public:
    void SetSuccess(bool success) { success_ = success ? 1 : 0; }
    void SetError(const char* text) { error_.Assign(text); }
    bool Success() const { return success_ != 0; }
    const SString& Error() const { return error_; }

private:
    int success_ = 0;
    SString error_;
};

// Page answers.
enum PageResult { PageNext = 1, PageBack = 2, PageCancel = 3 };

class PageResultMessage : public ControllerMessage {
public:
    explicit PageResultMessage(int code) : code_(code) {}
    int Code() const { return code_; }

private:
    int code_;
};

// Creates the messages of a generic task (the HTTP requests, the unpacker)
// that must not know the Controller's message classes. Each task declares the
// operations of its own maker, deriving from this; the Controller supplies
// one maker per task, which the task owns together with the messages it
// returns until it posts them.
class MessageMaker {
public:
    virtual ~MessageMaker() = default;
};
