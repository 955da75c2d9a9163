// The dialog framework, the progress page and the information dialog, on
// real windows (Wine with a virtual display).
#include <gtest/gtest.h>

#include <windows.h>
#include <commctrl.h>
#include <richedit.h>

#include <atomic>
#include <string>
#include <thread>

#include "app/UsageText.h"
#include "runtime/Messages.h"
#include "runtime/Thread.h"
#include "support/ShownText.h"
#include "support/WindowDriver.h"
#include "ui/InfoDialog.h"
#include "ui/LanguageTable.h"
#include "ui/SDialog.h"
#include "ui/WizardProgressDialog.h"
#include "ui/res/resource.h"

namespace {

// Item id used to read the question text out of the message box.
constexpr int kMessageBoxTextId = 0xFFFF;

// A task that is never started: it only carries the pause flag.
class IdleTask : public AsyncTask {
public:
    // Never started; the tests only read and change its pause flag.
    void Execute() override {}
};

class RecordingReceiver : public PageReceiver {
public:
    // lastMissing reads "nickname", which TestPage never adds, so it shows what PageValue returns
    // for an absent key.
    void OnPageResult(const char* page, int code, const SList& values) override {
        ++results;
        lastPage = page;
        lastCode = code;
        lastFolder = PageValue(values, "folder");
        lastMissing = PageValue(values, "nickname");
    }
    // Counted separately from results. Yes on the cancel question and an IDCANCEL command each add
    // one.
    void CancelResume() override { ++cancels; }

    int results = 0;
    int cancels = 0;
    int lastCode = 0;
    std::string lastPage, lastFolder, lastMissing;
};

// A wizard page with nothing of its own beyond what the base offers.
class TestPage : public SDialog {
public:
    using SDialog::SDialog;
    void OnInitDialog(HWND window, UINT, WPARAM, LPARAM) override {
        CenterOnScreen(window);
        SetPageHeader();
        ShowWindow(window, ShowCommand());
        // Posted rather than sent, so OK arrives after initialisation returns and ShowModal ends
        // without user input.
        if (endAtOnce) PostMessageA(window, WM_COMMAND, IDOK, 0);
    }
    // Coordinates are kept signed; the routing test sends x = -5 and expects -5 back.
    void OnLButtonDown(HWND, WPARAM, int x, int y) override {
        ++clicks;
        clickX = x;
        clickY = y;
    }
    // Gives tests access to the protected LeavePage.
    void Leave(int code) { LeavePage(code); }

    bool endAtOnce = false;
    int clicks = 0, clickX = 0, clickY = 0;

protected:
    // The only value this page adds to its answer; LeftPagePostsItsAnswerWithValues expects it
    // back as "folder".
    void AddPageValues(PageAnswerMessage& message) override {
        message.AddValue("folder", "C:\\Program Files\\tolvek");
    }
};

// Plays the Controller's CloseProgress: close, then delete.
class CloseDialogMessage : public ControllerMessage {
public:
    CloseDialogMessage(SDialog* dialog, std::atomic<bool>* done) : dialog_(dialog), done_(done) {}
    // done is set only after the delete, so a thread waiting on it knows the dialog and its window
    // are gone.
    int Handle() override {
        dialog_->Close();
        delete dialog_;
        done_->store(true);
        return Release();
    }

private:
    SDialog* dialog_;
    std::atomic<bool>* done_;
};

// Posted after whatever the code under test may have posted; its arrival
// shows that everything queued before it has been handled.
class MarkerMessage : public ControllerMessage {
public:
    explicit MarkerMessage(std::atomic<bool>* handled) : handled_(handled) {}
    // Posted last; once handled, anything queued before it has been handled too.
    int Handle() override {
        handled_->store(true);
        return Release();
    }

private:
    std::atomic<bool>* handled_;
};

bool TitleIsBold(HWND dialog) {
    HWND title = GetDlgItem(dialog, IDC_TITLE);
    // Selects the first character. The mask bit says whether bold is uniform across the selection,
    // and the effect bit says whether it is on, so both must be set.
    SendMessageA(title, EM_SETSEL, 0, 1);
    CHARFORMATA format = {};
    format.cbSize = sizeof format;
    SendMessageA(title, EM_GETCHARFORMAT, SCF_SELECTION, reinterpret_cast<LPARAM>(&format));
    return (format.dwMask & CFM_BOLD) && (format.dwEffects & CFE_BOLD);
}

int BarPosition(HWND dialog) {
    return static_cast<int>(SendDlgItemMessageA(dialog, IDC_PROGRESS_BAR, PBM_GETPOS, 0, 0));
}

class DialogTest : public ::testing::Test {
protected:
    // Every test starts in English with the recording receiver installed.
    void SetUp() override {
        wd::LoadDialogLibraries();
        GetLanguageTable("en");
        SetPageReceiver(&receiver);
    }
    void TearDown() override {
        // Drained before the receiver is removed, so answers still queued reach it instead of
        // nothing.
        pump.Drain();
        SetPageReceiver(nullptr);
        GetLanguageTable("en");
    }
    HINSTANCE Instance() const { return GetModuleHandleA(nullptr); }

    RecordingReceiver receiver;
    wd::MessagePump pump;
};

TEST_F(DialogTest, ProgressPageShowsStepTextsAndFollowsReports) {
    // A hidden dialog must hold the same texts and bar state as a shown one.
    for (int showCommand : {SW_SHOWNORMAL, SW_HIDE}) {
        SCOPED_TRACE(showCommand);
        IdleTask task;
        auto* dialog = new WizardProgressDialog("DownloadUpdate");
        ASSERT_TRUE(dialog->Show(Instance(), &task, showCommand, Localize("Updater"),
                                 Localize("DownloadUpdate_Title"), Localize("DownloadUpdate_SubTitle"),
                                 Localize("Downloading latest version from:"), "http://127.0.0.1:8080/pkg.zip"));
        HWND window = dialog->Window();
        ASSERT_TRUE(window);
        EXPECT_EQ(dialog->Name(), "DownloadUpdate");
        EXPECT_EQ(IsWindowVisible(window) != 0, showCommand == SW_SHOWNORMAL);
        EXPECT_EQ(wd::WindowText(window), Localize("Updater"));
        EXPECT_EQ(wd::TrimRight(wd::ControlText(window, IDC_TITLE)), Localize("DownloadUpdate_Title"));
        EXPECT_TRUE(TitleIsBold(window));
        EXPECT_EQ(wd::ControlText(window, IDC_SUBTITLE), Localize("DownloadUpdate_SubTitle"));
        EXPECT_EQ(wd::ControlText(window, IDC_LINE), Localize("Downloading latest version from:"));
        EXPECT_EQ(wd::ControlText(window, IDC_DETAIL), "http://127.0.0.1:8080/pkg.zip");
        PBRANGE range = {};
        SendDlgItemMessageA(window, IDC_PROGRESS_BAR, PBM_GETRANGE, FALSE, reinterpret_cast<LPARAM>(&range));
        EXPECT_EQ(range.iLow, 0);
        EXPECT_EQ(range.iHigh, 100);
        EXPECT_EQ(BarPosition(window), 0);
        // The bar's colour must be the one given by this RGB value.
        EXPECT_EQ(SendDlgItemMessageA(window, IDC_PROGRESS_BAR, PBM_GETBARCOLOR, 0, 0), RGB(10, 36, 106));
        EXPECT_TRUE(wd::IsCentredOnScreen(window));

        // Reports close together reach the controls a frame later.
        dialog->SetPosition(42);
        dialog->SetDetail("bin\\tolvek.exe");
        // Reports given together are paced, so the test pumps messages until they show.
        EXPECT_TRUE(pump.Until([&] { return BarPosition(window) == 42; }, 5000));
        EXPECT_TRUE(pump.Until([&] { return wd::ControlText(window, IDC_DETAIL) == "bin\\tolvek.exe"; }, 5000));
        // 150 is passed on unchanged; the bar's 0 to 100 range clamps it to 100.
        dialog->SetPosition(150);  // passed on unchanged; the bar clamps it
        EXPECT_TRUE(pump.Until([&] { return BarPosition(window) == 100; }, 5000));

        // Close only hides; the window lives until delete.
        dialog->Close();
        EXPECT_FALSE(IsWindowVisible(window));
        EXPECT_TRUE(IsWindow(window));
        delete dialog;
        EXPECT_FALSE(IsWindow(window));
        // Showing and closing must not pause the task; only the cancel question does.
        EXPECT_EQ(task.IsPaused(), false);
    }
}

TEST_F(DialogTest, PlainProgressDialogShowsLineDetailAndBar) {
    auto* dialog = new ProgressDialog("UnpackUpdate");
    // A plain progress dialog without a task.
    ASSERT_TRUE(dialog->Show(Instance(), nullptr, SW_SHOWNORMAL, "Updater", "Unpacking downloaded file to:",
                             "C:\\temp\\pkg"));
    HWND window = dialog->Window();
    EXPECT_TRUE(IsWindowVisible(window));
    EXPECT_EQ(wd::ControlText(window, IDC_LINE), "Unpacking downloaded file to:");
    EXPECT_EQ(wd::ControlText(window, IDC_DETAIL), "C:\\temp\\pkg");
    dialog->SetPosition(7);
    // Read without pumping: the new position is on the bar as soon as SetPosition returns.
    EXPECT_EQ(BarPosition(window), 7);
    delete dialog;
    EXPECT_FALSE(IsWindow(window));
}

// A clock the test moves by hand.
std::atomic<DWORD> g_now{1000};
DWORD TestClock() { return g_now.load(); }

// Counts the position updates the bar receives.
std::atomic<int> g_barUpdates{0};
WNDPROC g_barProcedure = nullptr;
// Forwards every message to the bar's own procedure after counting.
LRESULT CALLBACK CountingBar(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == PBM_SETPOS) ++g_barUpdates;
    return CallWindowProcA(g_barProcedure, window, message, wParam, lParam);
}

class PacedProgress : public DialogTest {
protected:
    void SetUp() override {
        DialogTest::SetUp();
        // The previous clock is kept and put back in TearDown.
        previousClock_ = SetProgressClock(TestClock);
        dialog_ = new WizardProgressDialog("UnpackUpdate");
        ASSERT_TRUE(dialog_->Show(Instance(), nullptr, SW_SHOWNORMAL, "Updater", "Unpacking", "", "Unpacking downloaded file to:",
                                  "C:\\temp\\pkg"));
        window_ = dialog_->Window();
        HWND bar = GetDlgItem(window_, IDC_PROGRESS_BAR);
        // The bar is subclassed after Show, so positions set while the dialog was being created
        // are not counted.
        g_barUpdates = 0;
        g_barProcedure = reinterpret_cast<WNDPROC>(
            SetWindowLongPtrA(bar, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(CountingBar)));
    }
    void TearDown() override {
        // The dialog is deleted while the test clock is still in place, and only then is the old
        // clock restored.
        delete dialog_;
        SetProgressClock(previousClock_);
        DialogTest::TearDown();
    }

    ProgressClock previousClock_ = nullptr;
    WizardProgressDialog* dialog_ = nullptr;
    HWND window_ = nullptr;
};

// A thousand files in one second reach the controls about 30 times; the
// last report is shown.
TEST_F(PacedProgress, AtMostThirtyUpdatesASecondAndTheLastOneShown) {
    // Each report is 1 ms after the last, so 1000 reports span one second. A frame of about 33 ms
    // allows about 30 updates; 25 to 31 leaves room for the first report shown at once and for
    // rounding. Position file/10 reaches 100 at file 1000.
    for (int file = 1; file <= 1000; ++file) {
        g_now += 1;
        dialog_->SetDetail(("C:\\temp\\pkg\\file" + std::to_string(file)).c_str());
        dialog_->SetPosition(file / 10);
    }
    EXPECT_LE(g_barUpdates.load(), 31);
    EXPECT_GE(g_barUpdates.load(), 25);
    EXPECT_TRUE(pump.Until([&] { return BarPosition(window_) == 100; }, 5000));
    EXPECT_TRUE(pump.Until([&] { return wd::ControlText(window_, IDC_DETAIL) == "C:\\temp\\pkg\\file1000"; }, 5000));
}

// Reports that arrive while the clock stands still wait for the frame
// timer; the first one is shown at once.
TEST_F(PacedProgress, ReportsWithinAFrameWaitForTheTimer) {
    dialog_->SetPosition(10);
    // The first report is shown at once, without pumping.
    EXPECT_EQ(BarPosition(window_), 10);
    dialog_->SetPosition(20);
    dialog_->SetDetail("C:\\temp\\pkg\\b.dll");
    dialog_->SetPosition(30);
    // With the clock standing still, 20, 30 and the detail all wait for the frame timer.
    EXPECT_EQ(BarPosition(window_), 10);
    EXPECT_EQ(wd::ControlText(window_, IDC_DETAIL), "C:\\temp\\pkg");
    EXPECT_TRUE(pump.Until([&] { return BarPosition(window_) == 30; }, 5000));
    EXPECT_EQ(wd::ControlText(window_, IDC_DETAIL), "C:\\temp\\pkg\\b.dll");
    // Exactly two updates, 10 and 30; 20 was overtaken while waiting and never reached the bar.
    EXPECT_EQ(2, g_barUpdates.load());
}

// A step's last report just before its result closes the dialog is shown,
// not lost to the pacing.
TEST_F(PacedProgress, ClosingShowsTheLastReport) {
    dialog_->SetPosition(5);
    dialog_->SetPosition(80);
    dialog_->SetDetail("C:\\temp\\pkg\\last.txt");
    // Close shows the pending position and detail itself; neither is read after a pump.
    dialog_->Close();
    EXPECT_EQ(BarPosition(window_), 80);
    EXPECT_EQ(wd::ControlText(window_, IDC_DETAIL), "C:\\temp\\pkg\\last.txt");
}

TEST_F(DialogTest, TitleLosesBoldOnlyForJapaneseAndChinese) {
    struct Case {
        const char* language;
        bool bold;
    };
    // Only the exact codes "ja" and "zh" drop bold; "jp" is not one of them.
    const Case cases[] = {{"en", true}, {"de", true}, {"jp", true}, {"ja", false}, {"zh", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.language);
        GetLanguageTable(c.language);
        auto* dialog = new WizardProgressDialog("CheckUpdates");
        ASSERT_TRUE(dialog->Show(Instance(), nullptr, SW_SHOWNORMAL, "Updater", "Title", "Subtitle", "Line", ""));
        EXPECT_EQ(TitleIsBold(dialog->Window()), c.bold);
        delete dialog;
    }
}

// The title is a UTF-8 text of the current table; it shows right and bold
// whatever the code page of this process, and the rich-text characters in it
// show as they are.
TEST_F(DialogTest, TitleShowsTheTableTextInAnyCodePage) {
    struct Case {
        const char* language;
        const char* title;
        const wchar_t* shown;
    };
    const Case cases[] = {
        {"pl", "Wybierz j\xc4\x99zyk", L"Wybierz j\u0119zyk"},
        {"tr", "tolvek'i kald\xc4\xb1r \xc5\x9e\xc4\x9f", L"tolvek'i kald\u0131r \u015e\u011f"},
        {"ja", "\xe8\xa8\x80\xe8\xaa\x9e", L"\u8a00\u8a9e"},
        {"zh", "\xe8\xaf\xad\xe8\xa8\x80", L"\u8bed\u8a00"},
        {"de", "Sprache w\xc3\xa4hlen", L"Sprache w\u00e4hlen"},
        {"en", "C:\\{tolvek} \\b0 }{", L"C:\\{tolvek} \\b0 }{"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.language);
        GetLanguageTable(c.language);
        auto* dialog = new WizardProgressDialog("CheckUpdates");
        ASSERT_TRUE(dialog->Show(Instance(), nullptr, SW_SHOWNORMAL, "Updater", c.title, "Subtitle", "Line", ""));
        // The title is read back as wide text, so the conversion from the UTF-8 table text is
        // checked independently of the process code page.
        EXPECT_EQ(std::wstring(c.shown), wd::TrimRight(wd::RichEditText(dialog->Window(), IDC_TITLE)));
        bool cjk = std::string(c.language) == "ja" || std::string(c.language) == "zh";
        EXPECT_EQ(!cjk, TitleIsBold(dialog->Window()));
        delete dialog;
    }
}

// Cancel on a progress page: the task is paused while the localised question
// is open; No lets it go on; Yes ends the run, gives up a pending resume and
// leaves the task paused; a step result that closes the dialog during the
// question must not break anything.
TEST_F(DialogTest, CancelQuestionPausesTaskAndYesEndsTheRun) {
    struct Case {
        const char* name;
        int answer;
        bool closedMeanwhile;
    };
    const Case cases[] = {
        {"No", IDNO, false},
        {"Yes", IDYES, false},
        {"No after the step closed the dialog", IDNO, true},
        {"Yes after the step closed the dialog", IDYES, true},
    };
    // German is used so that the caption differs from its key, which proves the question is
    // localised.
    GetLanguageTable("de");  // a language whose texts differ from their keys
    const std::string caption = Localize("Cancel Installation?");
    const std::string question = Localize("Are you sure, that you want to cancel the installation?");
    ASSERT_NE(caption, "Cancel Installation?");
    wd::TestMessageWindow messageWindow;

    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        receiver.cancels = 0;
        wd::MessagePump casePump;
        IdleTask task;
        auto* dialog = new WizardProgressDialog("ApplyUpdate");
        ASSERT_TRUE(dialog->Show(Instance(), &task, SW_SHOWNORMAL, Localize("Updater"), "Title", "Subtitle",
                                 "Line", "Detail"));
        HWND window = dialog->Window();

        std::atomic<bool> boxFound{false}, pausedDuring{false}, closed{false};
        std::atomic<bool> boxOpenAfterClose{false}, hiddenAfterClose{false};
        std::string boxCaption, boxText;
        std::thread helper([&] {
            // The message box is found as a window owned by the dialog; the thread reads it and
            // answers it while the main thread is blocked in SendMessage.
            HWND box = wd::WaitForOwnedWindow(window);
            if (!box) return;
            boxFound = true;
            boxCaption = shown::TextUtf8(box);
            boxText = shown::ItemTextUtf8(box, kMessageBoxTextId);
            pausedDuring = task.IsPaused();
            if (c.closedMeanwhile) {
                (new CloseDialogMessage(dialog, &closed))->Post();
                // Waits at most 500 × 20 ms = 10 s for the posted close to be handled.
                for (int i = 0; i < 500 && !closed; ++i) Sleep(20);
                boxOpenAfterClose = IsWindow(box) && IsWindowVisible(box);
                hiddenAfterClose = IsWindow(window) && !IsWindowVisible(window);
            }
            wd::PostCommand(box, c.answer);
        });
        // Returns once the question has been answered.
        SendMessageA(window, WM_COMMAND, IDCANCEL, 0);
        helper.join();
        // Handles what the answer queued, such as the quit after Yes.
        casePump.Drain();

        ASSERT_TRUE(boxFound);
        EXPECT_EQ(boxCaption, caption);
        EXPECT_EQ(boxText, question);
        EXPECT_TRUE(pausedDuring);
        bool yes = c.answer == IDYES;
        // Only Yes ends the run, and it does so with a quit code of 0.
        EXPECT_EQ(casePump.SawQuit(), yes);
        EXPECT_EQ(casePump.QuitCode(), 0);
        EXPECT_EQ(receiver.cancels, yes ? 1 : 0);
        if (c.closedMeanwhile) {
            EXPECT_TRUE(closed);
            EXPECT_TRUE(boxOpenAfterClose) << "closing the dialog must not take the question with it";
            EXPECT_TRUE(hiddenAfterClose);
            // The window was destroyed by the delete in CloseDialogMessage.
            EXPECT_FALSE(IsWindow(window));
            // The step's task has ended by then (it posted its result); the
            // dialog leaves it alone.
            EXPECT_TRUE(task.IsPaused());
        } else {
            // After Yes the task stays paused: it must post nothing more
            // while the run ends.
            EXPECT_EQ(yes, task.IsPaused());
            EXPECT_TRUE(IsWindowVisible(window)) << "the question leaves the page as it was";
            delete dialog;
        }
    }
}

TEST_F(DialogTest, InfoDialogShowsCommandLineAndUsageAndEndsTheRunWhenClosed) {
    struct Case {
        const char* name;
        void (*close)(HWND);
    };
    const Case cases[] = {
        {"OK", [](HWND window) { wd::ClickButton(window, IDOK); }},
        {"Esc", [](HWND window) { wd::PostCommand(window, IDCANCEL); }},
        {"close box", [](HWND window) { PostMessageA(window, WM_CLOSE, 0, 0); }},
    };
    const char* commandLine = "-silent -forceprogress -iref ABC -info -lang de";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        wd::MessagePump casePump;
        auto* dialog = new InfoDialog("InfoDialog");
        // Shows the command line and the usage text given, both checked verbatim below.
        ASSERT_TRUE(dialog->Show(Instance(), SW_SHOWNORMAL, Localize("Updater"), commandLine, UsageText()));
        HWND window = dialog->Window();
        EXPECT_TRUE(IsWindowVisible(window));
        EXPECT_EQ(wd::WindowText(window), Localize("Updater"));
        EXPECT_EQ(wd::ControlText(window, IDC_COMMAND_LINE), commandLine);
        EXPECT_EQ(wd::ControlText(window, IDC_USAGE), UsageText());
        EXPECT_TRUE(wd::IsCentredOnScreen(window));

        c.close(window);
        // Each of OK, Esc and the close box ends the run with code 0, without calling
        // CancelResume.
        ASSERT_TRUE(casePump.Until([&] { return casePump.SawQuit(); }));
        EXPECT_EQ(casePump.QuitCode(), 0);
        EXPECT_FALSE(IsWindowVisible(window));
        EXPECT_EQ(receiver.cancels, 0);
        delete dialog;
    }
}

TEST_F(DialogTest, PageShowsLocalisedHeaderAndRoutesMouseClicks) {
    // French is used so that the header comes from a table other than English.
    GetLanguageTable("fr");
    auto* page = new TestPage("LicenseDialog");
    ASSERT_TRUE(page->ShowModeless(nullptr, Instance(), SW_SHOWNORMAL, Localize("Updater"), IDD_WIZARD_PROGRESS));
    HWND window = page->Window();
    EXPECT_EQ(wd::TrimRight(wd::ControlText(window, IDC_TITLE)), Localize("LicenseDialog_Title"));
    EXPECT_EQ(wd::ControlText(window, IDC_SUBTITLE), Localize("LicenseDialog_SubTitle"));
    // Guards against the key itself being shown as a fallback.
    EXPECT_NE(wd::ControlText(window, IDC_SUBTITLE), "LicenseDialog_SubTitle");
    EXPECT_TRUE(wd::IsCentredOnScreen(window));

    // The low word of the lParam carries -5, so it must come back negative; the handler has to
    // read it as signed.
    SendMessageA(window, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(-5, 300));
    EXPECT_EQ(page->clicks, 1);
    EXPECT_EQ(page->clickX, -5);
    EXPECT_EQ(page->clickY, 300);
    delete page;
}

TEST_F(DialogTest, DefaultCommandsEndThePageAndCancelGivesUpTheResume) {
    struct Case {
        int command;
        int cancels;
    };
    // An answer the page posted would be queued before the marker, so once
    // the marker has been handled it would have arrived too.
    wd::TestMessageWindow messageWindow;
    // IDOK and IDCANCEL end the page and only IDCANCEL gives up the resume; the unknown command
    // 1234 leaves the page shown.
    for (const Case& c : {Case{IDOK, 0}, Case{IDCANCEL, 1}, Case{1234, 0}}) {
        SCOPED_TRACE(c.command);
        receiver.cancels = 0;
        auto* page = new TestPage("InstallFinishDialog");
        ASSERT_TRUE(page->ShowModeless(nullptr, Instance(), SW_SHOWNORMAL, "Updater", IDD_WIZARD_PROGRESS));
        SendMessageA(page->Window(), WM_COMMAND, c.command, 0);
        EXPECT_EQ(IsWindowVisible(page->Window()) != 0, c.command == 1234);
        EXPECT_EQ(receiver.cancels, c.cancels);
        std::atomic<bool> markerHandled{false};
        // Any answer the page had posted would be queued before this marker.
        ASSERT_TRUE((new MarkerMessage(&markerHandled))->Post());
        ASSERT_TRUE(pump.Until([&] { return markerHandled.load(); })) << "the queue was not handled";
        EXPECT_EQ(receiver.results, 0) << "these commands end the page without an answer";
        delete page;
    }
}

TEST_F(DialogTest, LeftPagePostsItsAnswerWithValues) {
    wd::TestMessageWindow messageWindow;
    auto* page = new TestPage("ChooseFolderDialog");
    ASSERT_TRUE(page->ShowModeless(nullptr, Instance(), SW_SHOWNORMAL, "Updater", IDD_WIZARD_PROGRESS));
    // LeavePage hides the page at once, but it posts its answer instead of calling the receiver.
    page->Leave(PageBack);
    EXPECT_FALSE(IsWindowVisible(page->Window()));
    EXPECT_EQ(receiver.results, 0) << "the answer arrives through the message queue";
    ASSERT_TRUE(pump.Until([&] { return receiver.results > 0; }));
    EXPECT_EQ(receiver.results, 1);
    EXPECT_EQ(receiver.lastPage, "ChooseFolderDialog");
    EXPECT_EQ(receiver.lastCode, PageBack);
    EXPECT_EQ(receiver.lastFolder, "C:\\Program Files\\tolvek");
    // An absent value comes back as an empty string.
    EXPECT_EQ(receiver.lastMissing, "");
    delete page;
}

TEST_F(DialogTest, ModalDialogReturnsZeroAndForgetsItsWindow) {
    TestPage page("LanguageDialog");
    page.endAtOnce = true;
    // OnInitDialog posts IDOK, so ShowModal returns 0 without user input and clears the window
    // handle afterwards.
    EXPECT_EQ(page.ShowModal(nullptr, Instance(), SW_SHOWNORMAL, "Updater", IDD_WIZARD_PROGRESS), 0);
    EXPECT_EQ(page.Window(), nullptr);
}

TEST_F(DialogTest, ControlTextIsReadWhole) {
    auto* dialog = new ProgressDialog("DeleteFiles");
    ASSERT_TRUE(dialog->Show(Instance(), nullptr, SW_HIDE, "Updater", "", ""));
    // The static line: an edit control lays out long texts slowly under Wine.
    HWND line = GetDlgItem(dialog->Window(), IDC_LINE);
    // 8192 + 808 + 3 = 9003 characters, more than 8192, so a read limited to 8192 would lose the
    // trailing "end".
    std::string longText(8192 + 808, 'x');
    longText += "end";
    // The empty text must come back empty as well.
    for (const std::string& text : {std::string(), std::string("C:\\tolvek"), longText}) {
        SCOPED_TRACE(text.size());
        SetWindowTextA(line, text.c_str());
        EXPECT_EQ(SDialog::GetControlText(line).Text(), text);
    }
    delete dialog;
}

// Returns FALSE for every message, so the about box gets only default dialog handling.
INT_PTR CALLBACK PlainProcedure(HWND, UINT, WPARAM, LPARAM) { return FALSE; }

// The main window's resources: what the entry point loads by number.
TEST(ResourcesTest, MainWindowResourcesAreThere) {
    HINSTANCE instance = GetModuleHandleA(nullptr);
    struct StringCase {
        int id;
        const char* text;
    };
    for (const StringCase& c : {StringCase{IDS_APP_TITLE, "Updater"}, StringCase{IDS_HELLO, "Hello World!"},
                                StringCase{IDC_UPDATER, "UPDATER"}}) {
        char text[100] = "";
        EXPECT_GT(LoadStringA(instance, c.id, text, sizeof text), 0) << c.id;
        EXPECT_STREQ(text, c.text);
    }
    EXPECT_TRUE(LoadIconA(instance, MAKEINTRESOURCEA(IDI_UPDATER)));

    HMENU menu = LoadMenuA(instance, MAKEINTRESOURCEA(IDC_UPDATER));
    ASSERT_TRUE(menu);
    ASSERT_EQ(GetMenuItemCount(menu), 2);
    EXPECT_EQ(GetMenuItemID(GetSubMenu(menu, 0), 0), static_cast<UINT>(IDM_EXIT));
    EXPECT_EQ(GetMenuItemID(GetSubMenu(menu, 1), 0), static_cast<UINT>(IDM_ABOUT));
    DestroyMenu(menu);

    HACCEL accelerators = LoadAcceleratorsA(instance, MAKEINTRESOURCEA(IDC_UPDATER));
    ACCEL entries[4] = {};
    // Two accelerators in a four-entry array. The unused entries stay zero and are skipped by the
    // cmd check below.
    ASSERT_EQ(CopyAcceleratorTableA(accelerators, entries, 4), 2);
    for (const ACCEL& entry : entries) {
        if (!entry.cmd) continue;
        EXPECT_EQ(entry.cmd, IDM_ABOUT);
        EXPECT_TRUE(entry.fVirt & FALT);
        // Both accelerators open About with Alt, one on '?' and one on '/'.
        EXPECT_TRUE(entry.key == '?' || entry.key == '/') << entry.key;
    }

    struct BitmapCase {
        int id;
        LONG width, height;
    };
    // The header and footer share a width of 498 pixels; only their heights differ.
    for (const BitmapCase& c : {BitmapCase{IDB_HEADER, 498, 60}, BitmapCase{IDB_FOOTER, 498, 2}}) {
        HBITMAP bitmap = LoadBitmapA(instance, MAKEINTRESOURCEA(c.id));
        ASSERT_TRUE(bitmap) << c.id;
        BITMAP info = {};
        GetObjectA(bitmap, sizeof info, &info);
        EXPECT_EQ(info.bmWidth, c.width);
        EXPECT_EQ(info.bmHeight, c.height);
        DeleteObject(bitmap);
    }

    HWND about = CreateDialogParamA(instance, MAKEINTRESOURCEA(IDD_ABOUTBOX), nullptr, PlainProcedure, 0);
    ASSERT_TRUE(about);
    EXPECT_EQ(wd::WindowText(about), "About");
    EXPECT_TRUE(GetDlgItem(about, IDOK));
    std::string texts;
    // Child texts are joined with "|", so the search below matches a whole control text. It needs
    // at least one child before the version line.
    for (HWND child = GetWindow(about, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
        texts += wd::WindowText(child) + "|";
    }
    EXPECT_NE(texts.find("|Updater Version 1.0|"), std::string::npos) << texts;
    DestroyWindow(about);
}

}  // namespace
