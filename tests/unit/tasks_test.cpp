#include <gtest/gtest.h>

#include <windows.h>
#include <commctrl.h>

#include <atomic>
#include <functional>
#include <stdexcept>
#include <thread>

#include "runtime/CarriedException.h"
#include "runtime/Messages.h"
#include "runtime/Thread.h"
#include "support/ScopedClock.h"
#include "support/WindowDriver.h"
#include "ui/LanguageTable.h"
#include "ui/WizardProgressDialog.h"

namespace {

std::atomic<int> g_delivered{0};

// Polls condition until it holds or the limit passes; for threads without a
// message queue. The condition's value.
bool WaitFor(const std::function<bool()>& condition, DWORD timeoutMs = 20000) {
    const DWORD start = GetTickCount();
    while (!condition()) {
        if (GetTickCount() - start >= timeoutMs) return false;
        Sleep(5);
    }
    return true;
}

// The pause loop's sleep, counted: each call is one look at a set flag.
std::atomic<int> g_pausePolls{0};
std::atomic<unsigned> g_pauseInterval{0};
// Counts the pause loop's looks at its flag and keeps them short.
class CountingClock : public Clock {
public:
    void Sleep(unsigned milliseconds) override {
        g_pauseInterval = milliseconds;
        ++g_pausePolls;
        ::Sleep(5);
    }
};
CountingClock g_countingClock;

class RecordedResult : public ResultMessage {
public:
    int Handle() override {
        g_delivered = Success() ? 1 : 2;
        return Release();
    }
};

// Finishes its work at once, then delivers its result as every task does:
// after waiting while the pause flag is set.
class QuickTask : public AsyncTask {
public:
    QuickTask(std::atomic<bool>* sawPause, std::atomic<bool>* finished) : sawPause_(sawPause), finished_(finished) {}
    void Execute() override {
        RecordedResult* result = new RecordedResult();
        *sawPause_ = WaitFor([this] { return IsPaused(); });  // the test opens the question first
        result->SetSuccess(true);
        *finished_ = true;
        WaitWhilePaused();
        result->Post();
    }

private:
    std::atomic<bool>* sawPause_;
    std::atomic<bool>* finished_;
};

class ThrowingTask : public AsyncTask {
public:
    void Execute() override { throw std::runtime_error("worker failure"); }
};

HINSTANCE Instance() {
    wd::LoadDialogLibraries();
    return GetModuleHandleA(nullptr);
}

}  // namespace

TEST(Tasks, ResultArrivingDuringTheCancelQuestionWaitsForTheAnswer) {
    GetLanguageTable("en");
    wd::TestMessageWindow window;
    SetMessageWindow(window.Handle());
    g_delivered = 0;
    g_pausePolls = 0;
    ScopedClock countingClock(g_countingClock);
    std::atomic<bool> sawPause{false}, finished{false};
    auto* task = new QuickTask(&sawPause, &finished);
    WizardProgressDialog dialog("DownloadUpdate");
    ASSERT_TRUE(dialog.Show(Instance(), task, SW_SHOWNORMAL, "Updater", "T", "S", "Line", ""));
    ASSERT_TRUE(task->Start());

    std::atomic<bool> boxShown{false}, waited{false}, heldBack{false};
    std::thread user([&] {
        HWND box = wd::WaitForOwnedWindow(dialog.Window());
        if (!box) return;
        boxShown = true;
        // The finished task has looked at its flag twice: it holds the
        // result back rather than posting it.
        waited = WaitFor([] { return g_pausePolls >= 2; });
        heldBack = g_delivered == 0;
        wd::PostCommand(box, IDNO);
    });
    SendMessageA(dialog.Window(), WM_COMMAND, IDCANCEL, 0);  // returns after the answer
    user.join();
    const int pollsAtAnswer = g_pausePolls;
    ASSERT_TRUE(boxShown) << "the cancel question did not appear";
    EXPECT_TRUE(sawPause) << "the task never saw its pause flag set";
    EXPECT_TRUE(finished);
    EXPECT_TRUE(waited) << "the finished task did not wait on its pause flag";
    EXPECT_TRUE(heldBack) << "the result must not arrive while the question is open";
    wd::MessagePump pump;
    EXPECT_TRUE(pump.Until([] { return g_delivered != 0; }, 20000)) << "no result after the answer";
    EXPECT_EQ(1, g_delivered.load());
    // The flag is looked at every 333 ms, and the next look sees the answer.
    EXPECT_EQ(333u, g_pauseInterval.load());
    EXPECT_LE(g_pausePolls - pollsAtAnswer, 1);
    EXPECT_FALSE(pump.SawQuit());
    SetMessageWindow(nullptr);
}

class NoWork : public AsyncTask {
public:
    void Execute() override {}
};

// A task deletes itself once it has posted its result; the user may press Esc
// on its progress dialog before the result is handled.
TEST(Tasks, ProgressDialogPausesThroughTheFlagAfterItsTaskIsGone) {
    GetLanguageTable("en");
    auto* task = new NoWork();
    PauseFlag flag = task->SharedPauseFlag();
    WizardProgressDialog dialog("ApplyUpdate");
    ASSERT_TRUE(dialog.Show(Instance(), task, SW_SHOWNORMAL, "Updater", "T", "S", "Line", ""));
    delete task;

    std::atomic<int> pausedDuring{-1};
    std::thread user([&] {
        HWND box = wd::WaitForOwnedWindow(dialog.Window());
        if (!box) return;
        pausedDuring = flag->load();
        wd::PostCommand(box, IDNO);
    });
    SendMessageA(dialog.Window(), WM_COMMAND, IDCANCEL, 0);
    user.join();
    EXPECT_EQ(1, pausedDuring.load());
    EXPECT_EQ(0, flag->load());
}

TEST(Tasks, PostWithoutWindowIsNotDelivered) {
    SetMessageWindow(nullptr);
    g_delivered = 0;
    EXPECT_FALSE((new RecordedResult())->Post());
    wd::MessagePump().Drain();
    EXPECT_EQ(0, g_delivered.load());
    EXPECT_EQ(1, DeliverMessageObject(0));
}

TEST(Tasks, AnExceptionInAWorkerIsCarriedToTheLoop) {
    SetExceptionLoopThread(GetCurrentThreadId());
    ASSERT_TRUE((new ThrowingTask())->Start());
    wd::MessagePump pump;
    EXPECT_TRUE(pump.Until([] { return HasCarriedException(); }, 5000));
    EXPECT_THROW(RethrowCarriedException(), std::runtime_error);
    EXPECT_FALSE(HasCarriedException());
    SetExceptionLoopThread(0);
}

TEST(Tasks, ItemProgressPercent) {
    struct Case { int count, total, percent; };
    const Case cases[] = {{0, 10, 0}, {5, 10, 50}, {1, 3, 33}, {10, 10, 100}, {3, 0, 0}, {3, -1, 0}};
    for (const Case& c : cases) EXPECT_EQ(c.percent, ItemProgressPercent(c.count, c.total));
    for (int i = 0; i < 200; ++i) {
        int random = ItemProgressPercent(7, 3);  // out of range: a random value
        EXPECT_GE(random, 0);
        EXPECT_LE(random, 100);
    }
}
