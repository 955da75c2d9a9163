#pragma once
#include <windows.h>

#include "base/SList.h"
#include "base/SNode.h"
#include "base/SString.h"
#include "runtime/Messages.h"

// The Controller operations that dialogs call. Dialogs never see the
// Controller itself; it implements this and registers itself.
class PageReceiver {
public:
    virtual ~PageReceiver() = default;
    // A page was left with code (PageNext, PageBack or PageCancel); values
    // holds what it read from its controls, one node per value (name, text).
    virtual void OnPageResult(const char* page, int code, const SList& values) = 0;
    // Every Cancel gives up a pending resume after reboot.
    virtual void CancelResume() = 0;
    // Cancel confirmed on a progress dialog: the run ends as cancelled, and
    // nothing still on its way may start a further step. Without a receiver
    // of its own, the resume is given up and the quit request posted.
    virtual void CancelRun() {
        CancelResume();
        PostQuitMessage(0);
    }
};

void SetPageReceiver(PageReceiver* receiver);
PageReceiver* GetPageReceiver();

// A page's answer on its way to the Controller: the page name, the result
// code and the page's values. The Controller posts the same message itself
// when a silent run skips a page.
class PageAnswerMessage : public PageResultMessage {
public:
    PageAnswerMessage(const char* page, int code) : PageResultMessage(code), page_(page) {}
    void AddValue(const char* name, const char* text) { values_.AddTail(new SNode(name, text)); }
    const SString& Page() const { return page_; }
    const SList& Values() const { return values_; }
    int Handle() override;

private:
    SString page_;
    SList values_;
};

// The text of the value name in a page's values; "" when it is missing.
const char* PageValue(const SList& values, const char* name);

// Base of every dialog object: a named node (the Controller's dialog list
// finds progress dialogs by name) bound to one dialog window. All calls are
// made on the user-interface thread.
class SDialog : public SNode {
public:
    explicit SDialog(const char* name);
    // Destroys a window that still exists; the window never reaches the
    // object afterwards. Safe while the cancel question is open (see
    // AskCancelQuestion).
    ~SDialog() override;

    virtual void Close();
    virtual void OnInitDialog(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    virtual void OnCommand(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    virtual void OnLButtonDown(HWND window, WPARAM keys, int x, int y);

    // Creates the window from the template; false when it could not be made.
    bool ShowModeless(HWND parent, HINSTANCE instance, int showCommand, const char* caption, int resourceId);
    // Returns when the dialog has ended, with its result (-1 when it could
    // not be created).
    INT_PTR ShowModal(HWND parent, HINSTANCE instance, int showCommand, const char* caption, int resourceId);

    HWND Window() const { return window_; }
    const SString& Caption() const { return caption_; }
    int ShowCommand() const { return showCommand_; }

    static void CenterOnScreen(HWND window);
    // The control's text in UTF-8; "" when it has no exact UTF-8 form.
    static SString GetControlText(HWND control);

protected:
    // The common header: title control 1006 as bold rich text, subtitle 1007.
    // Both are UTF-8 texts of the current language table.
    void SetHeader(const char* title, const char* subtitle);
    // The header from the texts of the keys <name>_Title and <name>_SubTitle.
    void SetPageHeader();
    // Sets a control's text to the localised text of key.
    void SetControlKey(int controlId, const char* key);
    // Sets a control's text from UTF-8 (a shown text, a path, the command
    // line).
    void SetControlText(int controlId, const char* utf8);

    // The cancel question, owned by this dialog. Its message box runs a
    // nested message loop, in which the Controller may close and delete this
    // very object (a task result queued before the question). Then the
    // window is only hidden until the box is answered, *deleted is set, and
    // the caller must not touch the object any more. True on Yes.
    bool AskCancelQuestion(bool* deleted);
    bool QuestionOpen() const { return question_ != nullptr; }

    // Leaves a modeless page: ends it and posts its answer with the values
    // AddPageValues adds.
    void LeavePage(int code);
    virtual void AddPageValues(PageAnswerMessage& message);

private:
    struct QuestionFrame {
        HWND window;
        bool deleted;
    };

    static INT_PTR CALLBACK Procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    void Dispatch(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    void InitDialog(HWND window, WPARAM wParam, LPARAM lParam);

    HWND window_ = nullptr;
    SString caption_;
    int showCommand_ = SW_SHOWNORMAL;
    QuestionFrame* question_ = nullptr;
};
