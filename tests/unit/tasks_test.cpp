#include <gtest/gtest.h>

#include <windows.h>
#include <commctrl.h>

#include <atomic>
#include <stdexcept>
#include <thread>

#include "runtime/CarriedException.h"
#include "runtime/Messages.h"
#include "runtime/Thread.h"
#include "support/WindowDriver.h"
#include "ui/LanguageTable.h"
#include "ui/WizardProgressDialog.h"

namespace {

std::atomic<int> g_delivered{0};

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
    explicit QuickTask(std::atomic<bool>* finished) : finished_(finished) {}
    void Execute() override {
        RecordedResult* result = new RecordedResult();
        while (!IsPaused()) Sleep(10);  // the test opens the question first
        result->SetSuccess(true);
        *finished_ = true;
        WaitWhilePaused();
        result->Post();
    }

private:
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
    std::atomic<bool> finished{false};
    auto* task = new QuickTask(&finished);
    WizardProgressDialog dialog("DownloadUpdate");
    ASSERT_TRUE(dialog.Show(Instance(), task, SW_SHOWNORMAL, "Updater", "T", "S", "Line", ""));
    ASSERT_TRUE(task->Start());

    std::atomic<bool> heldBack{false};
    std::thread user([&] {
        HWND box = wd::WaitForOwnedWindow(dialog.Window());
        if (!box) return;
        while (!finished) Sleep(10);
        Sleep(800);  // well past a poll of the pause flag
        heldBack = g_delivered == 0;
        wd::PostCommand(box, IDNO);
    });
    SendMessageA(dialog.Window(), WM_COMMAND, IDCANCEL, 0);  // returns after the answer
    user.join();
    EXPECT_TRUE(heldBack) << "the result must not arrive while the question is open";
    DWORD answered = GetTickCount();
    wd::MessagePump pump;
    EXPECT_TRUE(pump.Until([] { return g_delivered != 0; }, 5000));
    EXPECT_EQ(1, g_delivered.load());
    EXPECT_LE(GetTickCount() - answered, 1500u);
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
