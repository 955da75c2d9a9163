/*
 * Keeps the message window and the controller port in process-wide pointers, and runs the posted
 * objects' life cycle. Post sends the object's own address as lParam; the window procedure passes
 * it to DeliverMessageObject, which calls Handle, and each Handle ends with Release.
 */
#include "runtime/Messages.h"

#include <atomic>

namespace {
std::atomic<HWND> g_messageWindow{nullptr};
ControllerPort* g_port = nullptr;
}  // namespace

void SetMessageWindow(HWND window) { g_messageWindow.store(window); }
HWND MessageWindow() { return g_messageWindow.load(); }

void SetControllerPort(ControllerPort* port) { g_port = port; }
ControllerPort* GetControllerPort() { return g_port; }

bool MessageObject::Post() {
    lParam_ = reinterpret_cast<LPARAM>(this);
    autoDelete_ = 1;
    if (window_ && PostMessageA(window_, message_, wParam_, lParam_)) return true;
    // With no window or a failed post, nothing will ever receive the object, so it is deleted
    // here.
    delete this;
    return false;
}

int MessageObject::Release() {
    if (autoDelete_) delete this;
    return 1;
}

LRESULT DeliverMessageObject(LPARAM lParam) {
    if (lParam) reinterpret_cast<MessageObject*>(lParam)->Handle();
    return 1;
}

int ProgressMessage::Handle() {
    if (ControllerPort* port = GetControllerPort()) {
        // A report with detail reaches the port as two calls: the detail text, then the
        // percentage.
        if (hasDetail_) port->ReportProgress(step_.Text(), detail_.Text());
        port->ReportProgress(step_.Text(), percentage_);
    }
    return Release();
}

int CountMessage::Handle() {
    if (ControllerPort* port = GetControllerPort()) port->SetFileCount(count_);
    return Release();
}
