#include "ui/ProgressDialog.h"

#include <commctrl.h>

#include <atomic>

#include "runtime/Thread.h"
#include "ui/res/resource.h"

namespace {

std::atomic<ProgressClock> g_clock{nullptr};

DWORD Now() {
    ProgressClock clock = g_clock.load();
    return clock ? clock() : GetTickCount();
}

const UINT_PTR kFrameTimer = 0x5052;  // "PR"

}  // namespace

ProgressClock SetProgressClock(ProgressClock clock) { return g_clock.exchange(clock); }

const DWORD ProgressDialog::kFrameMilliseconds;

ProgressDialog::ProgressDialog(const char* name) : SDialog(name) {}

bool ProgressDialog::Show(HINSTANCE instance, AsyncTask* task, int showCommand, const char* caption,
                          const char* line, const char* detail) {
    StoreInputs(task, line, detail);
    return ShowModeless(nullptr, instance, showCommand, caption, IDD_PROGRESS);
}

void ProgressDialog::StoreInputs(AsyncTask* task, const char* line, const char* detail) {
    pause_ = task ? task->SharedPauseFlag() : nullptr;
    line_.Assign(line);
    detail_.Assign(detail);
}

void ProgressDialog::SetPosition(int position) {
    position_ = position;
    positionWaiting_ = true;
    Refresh();
}

void ProgressDialog::SetDetail(const char* text) {
    reportedDetail_.Assign(text);
    detailWaiting_ = true;
    Refresh();
}

void ProgressDialog::Refresh() {
    HWND window = Window();
    if (!window) return;
    const DWORD now = Now();
    const DWORD since = now - shownAt_;
    if (!shownOnce_ || since >= kFrameMilliseconds) {
        ShowReported();
        return;
    }
    if (timerSet_) return;
    // Whatever arrives until then rides along with this one.
    timerSet_ = SetTimer(window, kFrameTimer, kFrameMilliseconds - since, OnFrameTimer) != 0;
}

void ProgressDialog::ShowReported() {
    HWND window = Window();
    if (!window) return;
    if (timerSet_) {
        KillTimer(window, kFrameTimer);
        timerSet_ = false;
    }
    // The control clamps positions outside its range.
    if (positionWaiting_) SendDlgItemMessageA(window, IDC_PROGRESS_BAR, PBM_SETPOS, position_, 0);
    if (detailWaiting_) SetControlText(IDC_DETAIL, reportedDetail_.Text());
    positionWaiting_ = detailWaiting_ = false;
    shownOnce_ = true;
    shownAt_ = Now();
}

void CALLBACK ProgressDialog::OnFrameTimer(HWND window, UINT, UINT_PTR, DWORD) {
    auto* dialog = static_cast<ProgressDialog*>(reinterpret_cast<SDialog*>(GetWindowLongPtrW(window, GWLP_USERDATA)));
    if (dialog) {
        dialog->ShowReported();
    } else {
        KillTimer(window, kFrameTimer);
    }
}

void ProgressDialog::Close() {
    ShowReported();
    SDialog::Close();
}

void ProgressDialog::FillControls() {
    SetControlText(IDC_LINE, line_.Text());
    SetControlText(IDC_DETAIL, detail_.Text());
    HWND window = Window();
    SendDlgItemMessageA(window, IDC_PROGRESS_BAR, PBM_SETRANGE, 0, MAKELPARAM(0, rangeMax_));
    SendDlgItemMessageA(window, IDC_PROGRESS_BAR, PBM_SETBARCOLOR, 0, RGB(10, 36, 106));
    SendDlgItemMessageA(window, IDC_PROGRESS_BAR, PBM_SETPOS, 0, 0);
}

void ProgressDialog::OnInitDialog(HWND window, UINT, WPARAM, LPARAM) {
    FillControls();
    CenterOnScreen(window);
    ShowWindow(window, ShowCommand());
}

void ProgressDialog::OnCommand(HWND, UINT, WPARAM wParam, LPARAM) {
    // No buttons: Cancel comes from Esc or the close box.
    if (LOWORD(wParam) != IDCANCEL || QuestionOpen()) return;
    if (pause_ && pause_->load() == kCancelled) return;  // asked and answered already
    // The worker holds back its result (and some of its reports) while the
    // flag is set, so the step cannot end under the open question.
    if (pause_) pause_->store(1);
    bool deleted = false;
    bool cancel = AskCancelQuestion(&deleted);
    if (cancel) {
        // The flag stays set: a task never posts its result, so nothing of
        // it can unpack or hand over while the run ends; the apply step sees
        // the Cancel, undoes its work and reports (the Controller waits for
        // it). Other workers are not waited for.
        if (pause_) pause_->store(kCancelled);
        if (PageReceiver* receiver = GetPageReceiver()) {
            receiver->CancelRun();
        } else {
            PostQuitMessage(0);
        }
        return;
    }
    // A dialog closed while asking belongs to a step whose result was
    // already queued and whose task has ended: this object is gone.
    if (!deleted && pause_) pause_->store(0);
}
