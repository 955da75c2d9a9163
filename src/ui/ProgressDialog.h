#pragma once
#include "runtime/Thread.h"
#include "ui/SDialog.h"

// The progress of one step: a line of text, a detail line and a bar. Its
// Cancel (Esc or the close box) pauses the step's task while it asks the
// cancel question; No lets the task go on, Yes ends the run with the task
// still paused.
class ProgressDialog : public SDialog {
public:
    // The dialog's name is the step's name ("CheckUpdates", ...).
    explicit ProgressDialog(const char* name);

    // The plain progress window (no header); the progress page derives.
    bool Show(HINSTANCE instance, AsyncTask* task, int showCommand, const char* caption, const char* line,
              const char* detail);

    void SetPosition(int position);
    void SetDetail(const char* text);

    void OnInitDialog(HWND window, UINT message, WPARAM wParam, LPARAM lParam) override;
    void OnCommand(HWND window, UINT message, WPARAM wParam, LPARAM lParam) override;

protected:
    void StoreInputs(AsyncTask* task, const char* line, const char* detail);
    // Line, detail and the bar: range 0 to the maximum, its colour, position 0.
    void FillControls();

private:
    SString line_;
    SString detail_;
    int rangeMax_ = 100;
    // The task's pause flag, not the task: the task deletes itself when its
    // work is done, possibly while this dialog is still up. Null without task.
    PauseFlag pause_;
};
