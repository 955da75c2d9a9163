// A confirmed cancel on a progress dialog ends the run through the real
// Controller: no task result may start a further step afterwards.
#include <gtest/gtest.h>

#include <windows.h>

#include <atomic>
#include <string>
#include <thread>

#include "app/Controller.h"
#include "runtime/Messages.h"
#include "runtime/Thread.h"
#include "support/WindowDriver.h"
#include "ui/LanguageTable.h"
#include "ui/WizardProgressDialog.h"

namespace {

std::atomic<int> g_handled{0};
std::atomic<int> g_destroyed{0};

class RecordedResult : public ResultMessage {
public:
    ~RecordedResult() override { ++g_destroyed; }
    int Handle() override {
        ++g_handled;
        return Release();
    }
};

// A step's task that posts its result as soon as it may: it waits for the
// cancel question to pause it, then posts the moment the pause ends.
class EagerTask : public AsyncTask {
public:
    EagerTask(std::atomic<bool>* stop, HANDLE done) : stop_(stop), done_(done) {}
    void Execute() override {
        while (!IsPaused() && !*stop_) Sleep(1);
        while (IsPaused() && !*stop_) Sleep(1);
        if (!*stop_) (new RecordedResult())->Post();
        SetEvent(done_);
    }

private:
    std::atomic<bool>* stop_;
    HANDLE done_;
};

}  // namespace

TEST(ControllerCancel, AfterYesNoResultIsHandled) {
    wd::LoadDialogLibraries();
    GetLanguageTable("en");
    wd::TestMessageWindow messageWindow;
    Controller& controller = TheController();
    SetPageReceiver(&controller);

    std::atomic<bool> stop{false};
    HANDLE done = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    auto* task = new EagerTask(&stop, done);
    PauseFlag pause = task->SharedPauseFlag();
    auto* dialog = new WizardProgressDialog("DownloadUpdate");
    ASSERT_TRUE(dialog->Show(GetModuleHandleA(nullptr), task, SW_SHOWNORMAL, "Updater", "Title", "Subtitle", "Line",
                             "Detail"));
    ASSERT_TRUE(task->Start());
    HWND window = dialog->Window();

    std::thread helper([&] {
        if (HWND box = wd::WaitForOwnedWindow(window)) wd::PostCommand(box, IDYES);
    });
    // Returns once the question has been answered.
    SendMessageA(window, WM_COMMAND, IDCANCEL, 0);
    helper.join();
    // A result of another task that was on its way when the user answered.
    (new RecordedResult())->Post();
    EXPECT_EQ(1602, controller.MessageLoop()) << "cancelled by the user";

    EXPECT_NE(0, pause->load()) << "the step's task must stay paused";
    EXPECT_EQ(0, g_handled.load());
    EXPECT_EQ(1, g_destroyed.load()) << "the queued result is dropped, not kept";

    stop = true;
    EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(done, 10000));
    CloseHandle(done);
    delete dialog;
    SetPageReceiver(nullptr);
}
