#pragma once
#include "runtime/Thread.h"
#include "ui/SDialog.h"

// The clock the progress dialogs pace their updates by, in milliseconds;
// tests replace it. Returns the previous one; null restores GetTickCount.
using ProgressClock = DWORD (*)();
ProgressClock SetProgressClock(ProgressClock clock);

// The progress of one step: a line of text, a detail line and a bar. Its
// Cancel (Esc or the close box) pauses the step's task while it asks the
// cancel question; No lets the task go on, Yes ends the run with the task
// still paused.
// A step may report thousands of files a second; the controls show the
// latest report at most about 30 times a second, and the last one always
// (within a frame's time, or when the dialog closes).
class ProgressDialog : public SDialog {
public:
    // The dialog's name is the step's name ("CheckUpdates", ...).
    explicit ProgressDialog(const char* name);

    // The plain progress window (no header); the progress page derives.
    bool Show(HINSTANCE instance, AsyncTask* task, int showCommand, const char* caption, const char* line,
              const char* detail);

    void SetPosition(int position);
    void SetDetail(const char* text);
    // Shows the last report at once, then ends the dialog.
    void Close() override;

    // The shortest time between two updates of the controls.
    static const DWORD kFrameMilliseconds = 33;

    void OnInitDialog(HWND window, UINT message, WPARAM wParam, LPARAM lParam) override;
    void OnCommand(HWND window, UINT message, WPARAM wParam, LPARAM lParam) override;

protected:
    void StoreInputs(AsyncTask* task, const char* line, const char* detail);
    // Line, detail and the bar: range 0 to the maximum, its colour, position 0.
    void FillControls();

private:
    // Shows what was reported when a frame's time has passed since the last
    // update, else leaves it to the timer.
    void Refresh();
    void ShowReported();
    static void CALLBACK OnFrameTimer(HWND window, UINT message, UINT_PTR id, DWORD time);

    SString line_;
    SString detail_;
    int rangeMax_ = 100;
    // The task's pause flag, not the task: the task deletes itself when its
    // work is done, possibly while this dialog is still up. Null without task.
    PauseFlag pause_;

    // The latest report, until the controls show it.
    int position_ = 0;
    SString reportedDetail_;
    bool positionWaiting_ = false;
    bool detailWaiting_ = false;
    bool shownOnce_ = false;
    DWORD shownAt_ = 0;
    bool timerSet_ = false;
};
