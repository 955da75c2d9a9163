// The installation wizard's pages (licence, folder, character, ready to
// install, done), driven as a user would on real windows (Wine with a
// virtual display), with a stand-in Controller that records the answers.
#include <gtest/gtest.h>

#include <windows.h>
#include <commctrl.h>
#include <shlobj.h>

#include <atomic>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "support/ShownText.h"
#include "support/TestFolder.h"
#include "support/WindowDriver.h"
#include "ui/ChooseFolderDialog.h"
#include "ui/ProductFolder.h"
#include "ui/InstallDoneDialog.h"
#include "ui/InstallFinishDialog.h"
#include "ui/LanguageTable.h"
#include "ui/LicenseDialog.h"
#include "ui/PersonalizeCharDialog.h"
#include "ui/SDialog.h"
#include "ui/UninstallFinishDialog.h"
#include "ui/res/resource.h"

namespace {

// The control id under which a message box holds its text, as BoxAnswerer reads it through
// wd::ControlText.
constexpr int kMessageBoxTextId = 0xFFFF;

// One page result as the receiver got it. values maps each name to its value, so a name given
// twice keeps the last value.
struct Answer {
    std::string page;
    int code = 0;
    std::map<std::string, std::string> values;
};

// SetUp registers it through SetPageReceiver, and as a fixture member the registered pointer stays
// valid for the whole test. Tests that loop over cases assign a fresh RecordingReceiver to it.
// That clears the answers and the counter without changing the object's address.
class RecordingReceiver : public PageReceiver {
public:
    // Copies each node's name and value out of the list, so the answers stay readable after the
    // call returns.
    void OnPageResult(const char* page, int code, const SList& values) override {
        Answer answer;
        answer.page = page;
        answer.code = code;
        for (SNode* node = values.First(); node; node = node->Next()) {
            answer.values[node->Name().Text()] = node->GetValue();
        }
        answers.push_back(answer);
    }
    // Counted so the cancel test can check that the pages never ask for it themselves.
    void CancelResume() override { ++cancelResumes; }

    std::vector<Answer> answers;
    int cancelResumes = 0;
};

// Answers every box a page opens, from another thread: the page's thread
// stays inside the box's own message loop until the box is answered.
class BoxAnswerer {
public:
    // Polls in 50 ms waits for a window owned by owner until Stop. It records the caption and text
    // under the lock before pressing, then posts the button as a command. A box is counted only
    // once it is gone, so Answered() reaching n means n boxes have closed. stop_ is read only
    // between boxes, so Stop waits for a box being answered to close.
    BoxAnswerer(HWND owner, int button) : thread_([this, owner, button] {
        while (!stop_) {
            HWND box = wd::WaitForOwnedWindow(owner, 50);
            if (!box) continue;
            std::string caption = wd::WindowText(box);
            std::string text = wd::ControlText(box, kMessageBoxTextId);
            {
                std::lock_guard<std::mutex> lock(mutex_);
                captions_.push_back(caption);
                texts_.push_back(text);
            }
            wd::PostCommand(box, button);
            wd::WaitForWindowGone(box);
            ++answered_;
        }
    }) {}
    // A failed ASSERT leaves the scope without calling Stop, and destroying a joinable std::thread
    // terminates the program, so the destructor stops as well.
    ~BoxAnswerer() { Stop(); }
    // A second call joins nothing, because the thread is no longer joinable.
    void Stop() {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
    }
    // answered_ is atomic, so it is read without the lock while the thread runs.
    int Answered() const { return answered_; }
    // Returns copies taken under the lock, since the thread may still be appending.
    std::vector<std::string> Captions() {
        std::lock_guard<std::mutex> lock(mutex_);
        return captions_;
    }
    std::vector<std::string> Texts() {
        std::lock_guard<std::mutex> lock(mutex_);
        return texts_;
    }

private:
    std::atomic<bool> stop_{false};
    std::atomic<int> answered_{0};
    std::mutex mutex_;
    std::vector<std::string> captions_, texts_;
    // Declared last because members are constructed in declaration order: the lambda starts only
    // after stop_, answered_, mutex_ and the vectors it uses exist. The destructor joins the
    // thread before any member is destroyed.
    std::thread thread_;
};

bool Checked(HWND page, int id) { return IsDlgButtonChecked(page, id) == BST_CHECKED; }

// Replaces a field's text by typing, key by key, as a user would after
// selecting all of it.
void TypeInto(HWND page, int id, const std::string& text) {
    HWND field = GetDlgItem(page, id);
    SetFocus(field);
    // Selecting all and sending one backspace clears the field. An empty text then leaves it
    // empty, and any other text replaces what was there.
    SendMessageA(field, EM_SETSEL, 0, -1);
    SendMessageA(field, WM_CHAR, VK_BACK, 1);
    // The cast keeps bytes above 0x7F from becoming negative wParam values, so characters of the
    // code page arrive as typed.
    for (char c : text) SendMessageA(field, WM_CHAR, static_cast<unsigned char>(c), 1);
}

// The buffer has room for the terminator, and the string is cut to the count actually read, which
// is empty when reading fails.
std::wstring WideText(HWND control) {
    int length = GetWindowTextLengthW(control);
    std::wstring text(length + 1, L'\0');
    int read = GetWindowTextW(control, &text[0], length + 1);
    text.resize(read > 0 ? read : 0);
    return text;
}

// The first child window of `window` that `match` accepts, or nullptr.
HWND FindChild(HWND window, const std::function<bool(HWND)>& match) {
    // The callback is a lambda without captures, so it converts to the plain function pointer
    // EnumChildWindows takes. The matcher and the result therefore travel through LPARAM in this
    // struct.
    struct Search {
        const std::function<bool(HWND)>* match;
        HWND found;
    } search = {&match, nullptr};
    EnumChildWindows(window, [](HWND child, LPARAM parameter) -> BOOL {
        auto* s = reinterpret_cast<Search*>(parameter);
        if ((*s->match)(child)) s->found = child;
        // Returning FALSE once a child has matched stops the enumeration, so the first match in
        // enumeration order is kept. Children of children are enumerated too.
        return !s->found;
    }, reinterpret_cast<LPARAM>(&search));
    return search.found;
}

bool HasChildWithText(HWND window, const std::string& text) {
    return FindChild(window, [&](HWND child) { return wd::WindowText(child) == text; }) != nullptr;
}

// The same, read in UTF-16: texts this process's code page cannot hold.
bool HasChildWithText(HWND window, const std::wstring& text) {
    return FindChild(window, [&](HWND child) { return shown::Text(child) == text; }) != nullptr;
}

HWND FindChildOfClass(HWND window, const char* className) {
    return FindChild(window, [&](HWND child) {
        // A class name longer than 63 characters is cut to fit the buffer and then never equals
        // className.
        char name[64] = "";
        GetClassNameA(child, name, sizeof name);
        return std::string(name) == className;
    });
}

// Selects a folder in the shell's folder browser as a user would by
// clicking through its tree, and waits until the tree shows it selected: the
// browser may still be filling its tree when it becomes visible.
bool SelectInBrowser(HWND browser, const std::string& path) {
    // The name is the last component after the final backslash; a path without one is taken whole,
    // since npos + 1 is 0. A trailing backslash would leave the name empty, so callers strip it.
    std::string name = path.substr(path.find_last_of('\\') + 1);
    DWORD start = GetTickCount();
    while (GetTickCount() - start < static_cast<DWORD>(wd::kDefaultTimeoutMs)) {
        // The selection is requested again every round, because a request sent while the tree is
        // still filling may not stick.
        SendMessageA(browser, BFFM_SETSELECTIONA, TRUE, reinterpret_cast<LPARAM>(path.c_str()));
        HWND tree = FindChildOfClass(browser, WC_TREEVIEWA);
        HTREEITEM item = tree ? TreeView_GetSelection(tree) : nullptr;
        char text[MAX_PATH] = "";
        TVITEMA data = {};
        data.mask = TVIF_TEXT;
        data.hItem = item;
        data.pszText = text;
        data.cchTextMax = sizeof text;
        // Only the selected item's text is compared with the last component, so any item with that
        // name counts as selected.
        if (item && SendMessageA(tree, TVM_GETITEMA, 0, reinterpret_cast<LPARAM>(&data)) && name == text) return true;
        // Sleeps up to 50 ms, returning earlier when input arrives for this thread. No message is
        // handled here.
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 50, QS_ALLINPUT);
    }
    return false;
}

// The centre of a control in the page's client coordinates.
POINT CentreOf(HWND page, int id) {
    RECT rect;
    GetWindowRect(GetDlgItem(page, id), &rect);
    // Computed in screen coordinates, then turned into the page's client coordinates that
    // ClickPageAt expects.
    POINT centre = {(rect.left + rect.right) / 2, (rect.top + rect.bottom) / 2};
    ScreenToClient(page, &centre);
    return centre;
}

// A mouse click at a point of the page's client area. The pictures are
// transparent to the mouse (checked below), so the system hands a click on
// one to the page, as this does.
void ClickPageAt(HWND page, POINT point) {
    // Posted rather than sent: the clicks wait in the page's queue and are handled when the test
    // pumps messages, as a real click would be.
    PostMessageA(page, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(point.x, point.y));
    PostMessageA(page, WM_LBUTTONUP, 0, MAKELPARAM(point.x, point.y));
}

class WizardPagesTest : public ::testing::Test {
public:
    // English is chosen first, so every test starts from it; a test that switches languages leaves
    // it to TearDown to set English again.
    void SetUp() override {
        wd::LoadDialogLibraries();
        GetLanguageTable("en");
        SetPageReceiver(&receiver);
    }
    void TearDown() override {
        // Draining first lets messages still queued for the pages be handled while the pages
        // exist. Only then are the pages deleted and the receiver unregistered.
        pump.Drain();
        for (SDialog* page : pages) delete page;
        SetPageReceiver(nullptr);
        GetLanguageTable("en");
    }

    // The page is kept until the test ends, as the Controller keeps it in
    // its dialog list.
    template <typename Page>
    Page* Keep(Page* page, bool shown) {
        // The page is kept even when Show failed, so TearDown deletes it either way. The nullptr
        // then returned makes the caller's ASSERT_TRUE fail.
        pages.push_back(page);
        return shown ? page : nullptr;
    }
    LicenseDialog* ShowLicense(bool accepted = false) {
        auto* page = new LicenseDialog();
        return Keep(page, page->Show(GetModuleHandleA(nullptr), Localize("Updater"), accepted));
    }
    ChooseFolderDialog* ShowFolder(const char* folder, size_t longestFolder = kMaxInstallFolderLength) {
        auto* page = new ChooseFolderDialog();
        // longestFolder is the deepest folder the page accepts; the depth test passes 170 and 171
        // around its 171-character path.
        return Keep(page, page->Show(GetModuleHandleA(nullptr), SW_SHOWNORMAL, Localize("Updater"), folder,
                                     longestFolder));
    }
    PersonalizeCharDialog* ShowCharacter(const char* nickname, const char* gender) {
        auto* page = new PersonalizeCharDialog();
        return Keep(page, page->Show(GetModuleHandleA(nullptr), SW_SHOWNORMAL, Localize("Updater"), nickname, gender));
    }
    InstallFinishDialog* ShowFinish() {
        auto* page = new InstallFinishDialog();
        return Keep(page, page->Show(GetModuleHandleA(nullptr), SW_SHOWNORMAL, Localize("Updater")));
    }
    InstallDoneDialog* ShowDone(InstallDoneDialog::AddOn addOn = InstallDoneDialog::AddOn::NotTried) {
        auto* page = new InstallDoneDialog();
        return Keep(page, page->Show(GetModuleHandleA(nullptr), SW_SHOWNORMAL, Localize("Updater"), addOn));
    }

    // Waits for the first answer; false when none came.
    bool AwaitAnswer() {
        // pump.Until handles this thread's messages until the receiver holds an answer or the pump
        // gives up.
        return pump.Until([&] { return !receiver.answers.empty(); });
    }
    // Presses a button that leaves the page and waits for the answer. A box
    // the page opens instead is answered (No) and fails the test, rather
    // than holding it in the box's message loop.
    bool PressAndAwaitAnswer(HWND window, int button) {
        // Created before the click, so any box the click opens is answered at once. Answering No
        // keeps a confirmation from letting the page leave.
        BoxAnswerer unexpected(window, IDNO);
        wd::ClickButton(window, button);
        bool answered = AwaitAnswer();
        // Drained before Stop, so commands posted while the page leaves are handled too, and a box
        // they open is still caught and reported.
        pump.Drain();
        unexpected.Stop();
        EXPECT_EQ(unexpected.Texts(), std::vector<std::string>{}) << "no box expected";
        return answered;
    }
    // Waits until count boxes were answered; then the command that opened
    // the last one has been handled, and anything it posted is delivered.
    bool AwaitBoxes(BoxAnswerer& boxes, int count) {
        bool answered = pump.Until([&] { return boxes.Answered() >= count; });
        pump.Drain();
        return answered;
    }

    // Opens the folder browser from the folder page as a user would, lets
    // `user` act on it from another thread and closes it with the command
    // `user` returns; false when the browser did not come and go.
    bool UseBrowser(HWND page, const std::function<int(HWND)>& user) {
        std::atomic<bool> handled{false};
        // user runs on this second thread because the test's own thread is busy pumping messages
        // while the browser is open. Its return value is posted to the browser as the command that
        // closes it.
        std::thread clicker([&] {
            HWND browser = wd::WaitForOwnedWindow(page);
            if (!browser) return;
            wd::PostCommand(browser, user(browser));
            wd::WaitForWindowGone(browser);
            handled = true;
        });
        wd::ClickButton(page, IDC_CHOOSE);
        bool done = pump.Until([&] { return handled.load(); });
        // Joined even when pump.Until gave up, since the thread refers to handled and user, which
        // end with this call.
        clicker.join();
        pump.Drain();
        return done;
    }

    wd::TestMessageWindow messageWindow;
    RecordingReceiver receiver;
    wd::MessagePump pump;
    std::vector<SDialog*> pages;
};

// What every page shows, in English and in German: the frame's texts and the
// texts of the page's own controls.
TEST_F(WizardPagesTest, EachPageShowsItsTextsInEnglishAndGerman) {
    struct Text {
        int id;
        const char* text;
    };
    // One page in one language. back and cancel are null where the page has no such button, and
    // texts lists the controls to check, fewer in the German rows.
    struct Case {
        const char* language;
        const char* name;
        std::function<SDialog*(WizardPagesTest&)> show;
        const char* caption;
        const char* title;
        const char* next;
        const char* back;    // null: no Back button
        const char* cancel;  // null: no Cancel button
        std::vector<Text> texts;
    };
    // The same page makers serve both languages. The folder page is shown with a proposal so its
    // field's text can be checked.
    auto license = [](WizardPagesTest& t) -> SDialog* { return t.ShowLicense(); };
    auto folder = [](WizardPagesTest& t) -> SDialog* { return t.ShowFolder("C:\\Proposed\\tolvek\\"); };
    auto character = [](WizardPagesTest& t) -> SDialog* { return t.ShowCharacter("Bob", ""); };
    auto finish = [](WizardPagesTest& t) -> SDialog* { return t.ShowFinish(); };
    auto done = [](WizardPagesTest& t) -> SDialog* { return t.ShowDone(); };
    const char* en = "tolvek installation";
    const char* de = "tolvek-Installation";
    const Case cases[] = {
        {"en", "LicenseDialog", license, en, "accept license agreement", "Next >", nullptr, "Cancel",
         {{IDC_ACCEPT, "I accept the terms of the licence agreement"},
          {IDC_DECLINE, "I do NOT accept the terms of the licence agreement"},
          {IDC_DESCRIPTION, "You must accept the terms of licence before continuing with the installation."},
          {IDC_SUBTITLE, "Please read and accept the license agreement."}}},
        {"de", "LicenseDialog", license, de, "Lizenzvereinbarung annehmen", "Weiter >", nullptr, "Abbrechen",
         {{IDC_ACCEPT, "Ich nehme die Bedingungen der Lizenzvereinbarung an"}}},
        {"en", "ChooseFolderDialog", folder, en, "Select target directory", "Next >", "< Back", "Cancel",
         {{IDC_FOLDER_GROUP, "Target directory"},
          {IDC_CHOOSE, "Choose"},
          {IDC_FOLDER, "C:\\Proposed\\tolvek\\"},
          {IDC_SUBTITLE, "Please choose the installation directory."},
          {IDC_DESCRIPTION, "tolvek will be installed in the directory specified below. If you wish to install in "
                            "a different directory click [Choose] and select another directory. Click [Next] to "
                            "continue."}}},
        {"de", "ChooseFolderDialog", folder, de, "Zielverzeichnis w\xE4hlen", "Weiter >", "< Zur\xFC" "ck",
         "Abbrechen", {{IDC_FOLDER_GROUP, "Zielverzeichnis"}, {IDC_CHOOSE, "Ausw\xE4hlen"}}},
        {"en", "PersonalizeCharDialog", character, en, "Character settings", "Next >", "< Back", "Cancel",
         {{IDC_NICKNAME_LABEL, "Choose a nickname:"},
          {IDC_GENDER_LABEL, "Male/female?"},
          {IDC_NICKNAME, "Bob"},
          {IDC_SUBTITLE, "Settings for your first character."}}},
        {"de", "PersonalizeCharDialog", character, de, "Charakter-Einstellungen", "Weiter >", "< Zur\xFC" "ck",
         "Abbrechen", {{IDC_NICKNAME_LABEL, "Spitzname w\xE4hlen:"}, {IDC_GENDER_LABEL, "M\xE4nnlich/weiblich?"}}},
        {"en", "InstallFinishDialog", finish, en, "Ready to install", "Install", "< Back", "Cancel",
         {{IDC_DESCRIPTION, "Click [Install] to start installation. \r\n\r\nIf you want to check and change the "
                            "settings, click [Back]. Click [Cancel] to stop the wizard."},
          {IDC_SUBTITLE, "The wizard is ready to begin installation."}}},
        {"de", "InstallFinishDialog", finish, de, "Bereit zur Installation", "Installieren", "< Zur\xFC" "ck",
         "Abbrechen", {}},
        {"en", "InstallDoneDialog", done, en, "Installation complete", "OK", nullptr, nullptr,
         {{IDC_START_NOW, "Start tolvek now"},
          {IDC_SUBTITLE, "The program has been installed."},
          {IDC_DESCRIPTION, "Installation was successful. You can start the program now. \r\n\r\nIt can also be "
                            "started from the start menu or from the system tray icon."}}},
        {"de", "InstallDoneDialog", done, de, "Installation abgeschlossen", "OK", nullptr, nullptr,
         {{IDC_START_NOW, "tolvek jetzt starten"}, {IDC_SUBTITLE, "Das Programm wurde installiert."}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " " + c.language);
        // The language is set before the page is made, as each row expects its own language's
        // texts on the page just shown.
        GetLanguageTable(c.language);
        SDialog* page = c.show(*this);
        ASSERT_TRUE(page);
        HWND window = page->Window();
        EXPECT_EQ(page->Name(), c.name);
        EXPECT_TRUE(IsWindowVisible(window));
        EXPECT_TRUE(wd::IsCentredOnScreen(window));
        EXPECT_EQ(wd::WindowText(window), c.caption);
        EXPECT_EQ(wd::TrimRight(wd::ControlText(window, IDC_TITLE)), c.title);
        EXPECT_EQ(wd::ControlText(window, IDOK), c.next);
        // A null back means the page must have no Back control at all; a given text means the
        // control must exist and show it.
        EXPECT_EQ(GetDlgItem(window, IDC_BACK) != nullptr, c.back != nullptr);
        if (c.back) {
            EXPECT_EQ(wd::ControlText(window, IDC_BACK), c.back);
        }
        EXPECT_EQ(GetDlgItem(window, IDCANCEL) != nullptr, c.cancel != nullptr);
        if (c.cancel) {
            EXPECT_EQ(wd::ControlText(window, IDCANCEL), c.cancel);
        }
        for (const Text& text : c.texts) {
            EXPECT_EQ(wd::ControlText(window, text.id), text.text) << "control " << text.id;
        }
    }
}

TEST_F(WizardPagesTest, LicenceShowsTheTermsOfTheLanguageDeclinedAtFirst) {
    struct Case {
        const char* language;
        const wchar_t* heading;
        const wchar_t* phrase;
    };
    // heading must open the licence text, and phrase must appear somewhere in it. French has no
    // text of its own and gets the English one.
    const Case cases[] = {
        {"en", L"tolvek - Terms of Use", L"You may install and use tolvek free of charge"},
        {"de", L"tolvek - Nutzungsbedingungen", L"Sie d\u00FCrfen tolvek kostenlos"},
        {"fr", L"tolvek - Terms of Use", L"No warranty."},  // the other languages show the English text
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.language);
        GetLanguageTable(c.language);
        LicenseDialog* page = ShowLicense();
        ASSERT_TRUE(page);
        HWND window = page->Window();
        std::wstring terms = WideText(GetDlgItem(window, IDC_LICENSE_TEXT));
        EXPECT_EQ(terms.find(c.heading), 0u);
        EXPECT_NE(terms.find(c.phrase), std::wstring::npos);
        EXPECT_FALSE(Checked(window, IDC_ACCEPT));
        EXPECT_TRUE(Checked(window, IDC_DECLINE));
    }
}

TEST_F(WizardPagesTest, LicenceGoesOnOnlyWhenAccepted) {
    LicenseDialog* page = ShowLicense();
    ASSERT_TRUE(page);
    HWND window = page->Window();
    {
        // Next with the terms declined: a box says why, the page stays. A
        // second click queued behind the first opens no second box.
        BoxAnswerer boxes(window, IDOK);
        wd::ClickButton(window, IDOK);
        // The second click is queued behind the first and handled after the box closes. Answered
        // staying at 1 shows that it opened no box.
        wd::ClickButton(window, IDOK);
        ASSERT_TRUE(AwaitBoxes(boxes, 1));
        // Stopped before reading, so a late second box would still be counted in Answered.
        boxes.Stop();
        EXPECT_EQ(boxes.Answered(), 1);
        EXPECT_EQ(boxes.Captions(), std::vector<std::string>{"Continue Installation?"});
        EXPECT_EQ(boxes.Texts(), std::vector<std::string>{
                                     "You must accept the terms of licence before continuing with the installation."});
    }
    EXPECT_TRUE(receiver.answers.empty());
    EXPECT_TRUE(IsWindowVisible(window));

    // The two buttons stay opposite whichever is chosen.
    wd::ClickButton(window, IDC_ACCEPT);
    // Waited for because each click is handled through the page's messages. Each pair of checks
    // shows that accept and decline stay opposite.
    ASSERT_TRUE(pump.Until([&] { return Checked(window, IDC_ACCEPT) && !Checked(window, IDC_DECLINE); }));
    wd::ClickButton(window, IDC_DECLINE);
    ASSERT_TRUE(pump.Until([&] { return !Checked(window, IDC_ACCEPT) && Checked(window, IDC_DECLINE); }));
    wd::ClickButton(window, IDC_ACCEPT);
    ASSERT_TRUE(pump.Until([&] { return Checked(window, IDC_ACCEPT) && !Checked(window, IDC_DECLINE); }));

    ASSERT_TRUE(PressAndAwaitAnswer(window, IDOK));
    ASSERT_EQ(receiver.answers.size(), 1u);
    EXPECT_EQ(receiver.answers[0].page, "LicenseDialog");
    EXPECT_EQ(receiver.answers[0].code, PageNext);
    EXPECT_EQ(receiver.answers[0].values["accepted"], "1");
    EXPECT_FALSE(IsWindowVisible(window));
}

// Cancel, Esc and the close box ask first on every wizard page, the done
// page too although it has no Cancel button. Yes leaves with Cancel and the
// page's values; No keeps the page, which then still answers.
TEST_F(WizardPagesTest, CancelAsksFirstOnEveryPage) {
    // value names one of the page's values, and expected is what it must hold. It is checked in
    // the answer whether the page left by Cancel or by Next.
    struct Page {
        const char* name;
        std::function<SDialog*(WizardPagesTest&)> show;
        const char* value;  // a value every answer of the page carries
        const char* expected;
    };
    const Page pageCases[] = {
        {"LicenseDialog", [](WizardPagesTest& t) -> SDialog* { return t.ShowLicense(true); }, "accepted", "1"},
        {"ChooseFolderDialog", [](WizardPagesTest& t) -> SDialog* { return t.ShowFolder("D:\\Chat\\tolvek\\"); },
         "folder", "D:\\Chat\\tolvek\\"},
        {"PersonalizeCharDialog", [](WizardPagesTest& t) -> SDialog* { return t.ShowCharacter("Bob", "male"); },
         "gender", "male"},
        {"InstallFinishDialog", [](WizardPagesTest& t) -> SDialog* { return t.ShowFinish(); },
         "installBrowserExtension", "1"},
        {"InstallDoneDialog", [](WizardPagesTest& t) -> SDialog* { return t.ShowDone(); }, "start", "1"},
    };
    struct Way {
        const char* name;
        void (*cancel)(HWND);
    };
    // Three ways to cancel: a click on Cancel, an IDCANCEL command as Esc sends, and a WM_CLOSE as
    // the close box sends.
    const Way ways[] = {
        {"Cancel button", [](HWND window) { wd::ClickButton(window, IDCANCEL); }},
        {"Esc", [](HWND window) { wd::PostCommand(window, IDCANCEL); }},
        {"close box", [](HWND window) { PostMessageA(window, WM_CLOSE, 0, 0); }},
    };
    for (const Page& p : pageCases) {
        for (const Way& way : ways) {
            // The done page has no Cancel button to click, but Esc and the close box are still
            // tried on it.
            if (std::string(p.name) == "InstallDoneDialog" && std::string(way.name) == "Cancel button") continue;
            for (bool yes : {true, false}) {
                SCOPED_TRACE(std::string(p.name) + ", " + way.name + (yes ? ", Yes" : ", No"));
                // A fresh receiver for each run, so answers[0] belongs to this run.
                receiver = RecordingReceiver();
                SDialog* page = p.show(*this);
                ASSERT_TRUE(page);
                HWND window = page->Window();
                {
                    // The box is answered Yes or No, depending on the run, from the answerer's
                    // thread while this thread pumps messages.
                    BoxAnswerer boxes(window, yes ? IDYES : IDNO);
                    way.cancel(window);
                    ASSERT_TRUE(AwaitBoxes(boxes, 1));
                    boxes.Stop();
                    EXPECT_EQ(boxes.Answered(), 1);
                    EXPECT_EQ(boxes.Captions(), std::vector<std::string>{"Cancel Installation?"});
                    EXPECT_EQ(boxes.Texts(),
                              std::vector<std::string>{"Are you sure, that you want to cancel the installation?"});
                }
                if (!yes) {
                    EXPECT_TRUE(receiver.answers.empty());
                    EXPECT_TRUE(IsWindowVisible(window));
                    // After No the page must still work. Next, pressed with no box expected,
                    // leaves with PageNext and the page's values.
                    ASSERT_TRUE(PressAndAwaitAnswer(window, IDOK));
                }
                // After No the answer is already here, so this returns at once; after Yes it waits
                // for the cancel answer.
                ASSERT_TRUE(AwaitAnswer());
                pump.Drain();
                ASSERT_EQ(receiver.answers.size(), 1u);
                EXPECT_EQ(receiver.answers[0].page, p.name);
                EXPECT_EQ(receiver.answers[0].code, yes ? PageCancel : PageNext);
                EXPECT_EQ(receiver.answers[0].values[p.value], p.expected);
                EXPECT_FALSE(IsWindowVisible(window));
                // The Controller gives up a pending resume itself on Cancel.
                EXPECT_EQ(receiver.cancelResumes, 0);
            }
        }
    }
}

TEST_F(WizardPagesTest, FolderTypedGetsTheProductFolderAndBackKeepsIt) {
    struct Case {
        const char* name;
        const char* typed;  // null: the proposal is left as it is
        int button;
        int code;
        const char* folder;
    };
    // A typed path gets the product folder and a backslash added, and so does a drive. A path
    // already ending in that folder, even written with another case, is kept as typed with no
    // backslash added. Back returns the field as typed, even when it is empty.
    const Case cases[] = {
        {"proposal", nullptr, IDOK, PageNext, "C:\\Proposed\\tolvek\\"},
        {"typed", "D:\\Games\\Chat", IDOK, PageNext, "D:\\Games\\Chat\\tolvek\\"},
        {"a drive typed", "D:\\", IDOK, PageNext, "D:\\tolvek\\"},
        {"typed with the product folder", "D:\\Apps\\Tolvek", IDOK, PageNext, "D:\\Apps\\Tolvek"},
        {"typed, then Back", "E:\\x", IDC_BACK, PageBack, "E:\\x"},
        {"emptied, then Back", "", IDC_BACK, PageBack, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        receiver = RecordingReceiver();
        ChooseFolderDialog* page = ShowFolder("C:\\Proposed\\tolvek\\");
        ASSERT_TRUE(page);
        HWND window = page->Window();
        if (c.typed) TypeInto(window, IDC_FOLDER, c.typed);
        ASSERT_TRUE(PressAndAwaitAnswer(window, c.button));
        ASSERT_EQ(receiver.answers.size(), 1u);
        EXPECT_EQ(receiver.answers[0].page, "ChooseFolderDialog");
        EXPECT_EQ(receiver.answers[0].code, c.code);
        EXPECT_EQ(receiver.answers[0].values["folder"], c.folder);
    }
}

TEST_F(WizardPagesTest, FolderNextWithoutAFolderTellsAndStays) {
    // The empty proposal makes Next refuse with a box and keep the page until a folder is typed.
    ChooseFolderDialog* page = ShowFolder("");
    ASSERT_TRUE(page);
    HWND window = page->Window();
    {
        BoxAnswerer boxes(window, IDOK);
        wd::ClickButton(window, IDOK);
        ASSERT_TRUE(AwaitBoxes(boxes, 1));
        boxes.Stop();
        EXPECT_EQ(boxes.Captions(), std::vector<std::string>{"Continue Installation?"});
        EXPECT_EQ(boxes.Texts(), std::vector<std::string>{"Please select a target directory."});
    }
    EXPECT_TRUE(receiver.answers.empty());
    EXPECT_TRUE(IsWindowVisible(window));
    TypeInto(window, IDC_FOLDER, "F:\\tolvek\\");
    ASSERT_TRUE(PressAndAwaitAnswer(window, IDOK));
    // A typed path already ending in the product folder and a backslash is taken unchanged.
    EXPECT_EQ(receiver.answers[0].values["folder"], "F:\\tolvek\\");
}

TEST_F(WizardPagesTest, FolderThatCannotTakeAnInstallationTellsWhyAndStays) {
    ChooseFolderDialog* page = ShowFolder("C:\\Proposed\\tolvek\\");
    ASSERT_TRUE(page);
    HWND window = page->Window();
    // A relative path: the page refuses it, yet it has already put the product folder after it in
    // the field, as the last check shows.
    TypeInto(window, IDC_FOLDER, "Games");
    {
        BoxAnswerer boxes(window, IDOK);
        wd::ClickButton(window, IDOK);
        ASSERT_TRUE(AwaitBoxes(boxes, 1));
        boxes.Stop();
        EXPECT_EQ(boxes.Texts(), std::vector<std::string>{"Please enter a full path, such as C:\\Programs\\tolvek."});
    }
    EXPECT_TRUE(receiver.answers.empty());
    EXPECT_TRUE(IsWindowVisible(window));
    EXPECT_EQ(wd::ControlText(window, IDC_FOLDER), "Games\\tolvek\\");
}

// A folder deeper than the package leaves room for (here 171 characters,
// as for the add-on's install.rdf) is refused in the user's language; one
// character less is taken.
TEST_F(WizardPagesTest, FolderTooDeepForThePackageTellsWhyAndStays) {
    // German is set to check that the refusal uses the language table's text.
    GetLanguageTable("de");
    const std::string deep = "D:\\" + std::string(161, 'a') + "\\tolvek";  // 3 + 161 + 7 = 171
    // A limit of 170 leaves the 171-character path one character too deep. The second page below
    // allows 171 and takes the same path.
    ChooseFolderDialog* page = ShowFolder("C:\\Proposed\\tolvek\\", 170);
    ASSERT_TRUE(page);
    HWND window = page->Window();
    TypeInto(window, IDC_FOLDER, deep.c_str());
    {
        BoxAnswerer boxes(window, IDOK);
        wd::ClickButton(window, IDOK);
        ASSERT_TRUE(AwaitBoxes(boxes, 1));
        boxes.Stop();
        EXPECT_EQ(boxes.Texts(),
                  std::vector<std::string>{"Der Pfad dieses Ordners ist zu lang: Bei Aktualisierungen h\xE4tten die "
                                           "Dateien des Programms darunter keinen Platz mehr. Bitte w\xE4hlen Sie "
                                           "einen Ordner mit einem k\xFCrzeren Pfad."});
    }
    EXPECT_TRUE(receiver.answers.empty());
    EXPECT_TRUE(IsWindowVisible(window));

    page = ShowFolder("C:\\Proposed\\tolvek\\", 171);
    ASSERT_TRUE(page);
    TypeInto(page->Window(), IDC_FOLDER, deep.c_str());
    // The first page gave no answer, so answers[0] belongs to this second page; both pages stay
    // open until TearDown.
    ASSERT_TRUE(PressAndAwaitAnswer(page->Window(), IDOK));
    EXPECT_EQ(receiver.answers[0].values["folder"], deep);
}

// The folder browser: a picked folder gets the product's folder added; a
// cancelled browser leaves the field.
TEST_F(WizardPagesTest, FolderPickedInTheBrowserGetsTheProductFolder) {
    // A folder that exists on disk, for the browser to select.
    TestFolder folder;
    ASSERT_TRUE(folder.Create());
    std::string pickedPath = folder.Path();
    while (!pickedPath.empty() && pickedPath.back() == '\\') pickedPath.pop_back();
    struct Case {
        const char* name;
        bool pick;
        std::string field;
    };
    const Case cases[] = {
        {"picked", true, pickedPath + "\\tolvek\\"},
        {"cancelled", false, "C:\\Proposed\\"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ChooseFolderDialog* page = ShowFolder("C:\\Proposed\\");
        ASSERT_TRUE(page);
        HWND window = page->Window();
        bool titled = false;
        // Starts true when nothing is to be picked, so the cancelled case passes the check on
        // picked.
        bool picked = !c.pick;
        ASSERT_TRUE(UseBrowser(window, [&](HWND browser) {
            titled = HasChildWithText(browser, "Installation directory");
            if (c.pick) picked = SelectInBrowser(browser, pickedPath);
            return c.pick ? IDOK : IDCANCEL;
        }));
        EXPECT_TRUE(titled);
        EXPECT_TRUE(picked);
        EXPECT_EQ(wd::ControlText(window, IDC_FOLDER), c.field);
        // Using the browser only fills the field; the page sends no answer.
        EXPECT_TRUE(receiver.answers.empty());
    }
}

// The browser's title in a script that this process's (Western) code page
// cannot hold shows as the table has it.
TEST_F(WizardPagesTest, BrowserTitleOfAnotherScriptShowsExactly) {
    struct Case {
        const char* language;
        const wchar_t* title;
    };
    // The wide HasChildWithText is used, since these titles cannot be read through the ANSI code
    // page.
    const Case cases[] = {
        {"ja", L"\u30a4\u30f3\u30b9\u30c8\u30fc\u30eb\u5148\u30d5\u30a9\u30eb\u30c0\u30fc"},
        {"zh", L"\u5b89\u88c5\u76ee\u5f55"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.language);
        GetLanguageTable(c.language);
        ChooseFolderDialog* page = ShowFolder("C:\\Proposed\\");
        ASSERT_TRUE(page);
        bool titled = false;
        ASSERT_TRUE(UseBrowser(page->Window(), [&](HWND browser) {
            titled = HasChildWithText(browser, std::wstring(c.title));
            return IDCANCEL;
        }));
        EXPECT_TRUE(titled);
    }
}

TEST_F(WizardPagesTest, CharacterPageChoosesTheGenderGiven) {
    struct Case {
        const char* gender;
        int checked;
    };
    const Case cases[] = {
        {"female", IDC_FEMALE}, {"male", IDC_MALE}, {"", IDC_NO_GENDER}, {"Male", IDC_NO_GENDER}, {"other", IDC_NO_GENDER},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.gender);
        PersonalizeCharDialog* page = ShowCharacter("Zed", c.gender);
        ASSERT_TRUE(page);
        HWND window = page->Window();
        for (int id : {IDC_FEMALE, IDC_NO_GENDER, IDC_MALE}) EXPECT_EQ(Checked(window, id), id == c.checked) << id;
        EXPECT_EQ(wd::ControlText(window, IDC_NICKNAME), "Zed");
        // When the page opens, the nickname field has the focus and IDOK is the default button.
        EXPECT_EQ(GetFocus(), GetDlgItem(window, IDC_NICKNAME));
        EXPECT_EQ(LOWORD(SendMessageA(window, DM_GETDEFID, 0, 0)), IDOK);
    }
}

TEST_F(WizardPagesTest, CharacterPicturesChooseTheirGender) {
    PersonalizeCharDialog* page = ShowCharacter("Zed", "");
    ASSERT_TRUE(page);
    HWND window = page->Window();
    for (int id : {IDC_FEMALE_PICTURE, IDC_NO_GENDER_PICTURE, IDC_MALE_PICTURE}) {
        // A plain picture lets the click through to the page.
        EXPECT_EQ(SendMessageA(GetDlgItem(window, id), WM_NCHITTEST, 0, 0), HTTRANSPARENT) << id;
    }
    RECT femaleRect, noneRect;
    GetWindowRect(GetDlgItem(window, IDC_FEMALE_PICTURE), &femaleRect);
    GetWindowRect(GetDlgItem(window, IDC_NO_GENDER_PICTURE), &noneRect);
    // The gap is needed for the step between the pictures, where a click must leave the choice as
    // it was.
    ASSERT_LT(femaleRect.right, noneRect.left) << "the pictures leave a gap";
    // Midway between the two pictures at the female picture's height, in screen coordinates until
    // converted.
    POINT between = {(femaleRect.right + noneRect.left) / 2, (femaleRect.top + femaleRect.bottom) / 2};
    ScreenToClient(window, &between);
    struct Step {
        const char* name;
        POINT at;
        int checked;
    };
    // Each step gives the choice expected after its click. The gap and the gender label keep the
    // previous choice, so only a click on a picture changes it.
    const Step steps[] = {
        {"female picture", CentreOf(window, IDC_FEMALE_PICTURE), IDC_FEMALE},
        {"between the pictures", between, IDC_FEMALE},
        {"male picture", CentreOf(window, IDC_MALE_PICTURE), IDC_MALE},
        {"gender label", CentreOf(window, IDC_GENDER_LABEL), IDC_MALE},
        {"picture without gender", CentreOf(window, IDC_NO_GENDER_PICTURE), IDC_NO_GENDER},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        ClickPageAt(window, step.at);
        // Waited for because the clicks are posted and handled only while messages are pumped.
        ASSERT_TRUE(pump.Until([&] { return Checked(window, step.checked); }));
        for (int id : {IDC_FEMALE, IDC_NO_GENDER, IDC_MALE}) EXPECT_EQ(Checked(window, id), id == step.checked) << id;
    }
    // The radio buttons themselves choose as well.
    wd::ClickButton(window, IDC_FEMALE);
    ASSERT_TRUE(pump.Until([&] { return Checked(window, IDC_FEMALE) && !Checked(window, IDC_NO_GENDER); }));
    ASSERT_TRUE(PressAndAwaitAnswer(window, IDOK));
    EXPECT_EQ(receiver.answers[0].values["gender"], "female");
    EXPECT_EQ(receiver.answers[0].values["nickname"], "Zed");
}

// Next checks the nickname and stays with the rule's message; the page
// answers once a nickname passes.
TEST_F(WizardPagesTest, CharacterNextChecksTheNickname) {
    struct Case {
        const char* language;
        std::string typed;
        const char* caption;
        const char* message;  // null: passes
    };
    // Each rule has its own message: an empty name, too few valid characters, invalid characters,
    // and 51 characters being too long. "Bob!" passes, and "Al" passes in Japanese where it fails
    // in English and German.
    const Case cases[] = {
        {"en", "", "Input error", "Please enter a name"},
        {"en", "Al", "Input error", "Too few valid characters in nickname"},
        {"en", "Bob#", "Input error", "Invalid characters in nickname"},
        {"en", std::string(51, 'b'), "Input error", "Nickname too long"},
        {"de", "Al", "Eingabefehler", "Zu wenige g\xFCltige Zeichen im Spitznamen"},
        {"en", "Bob!", nullptr, nullptr},
        {"ja", "Al", nullptr, nullptr},  // the double-byte languages count differently
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.language + (" " + c.typed));
        GetLanguageTable(c.language);
        receiver = RecordingReceiver();
        PersonalizeCharDialog* page = ShowCharacter("Someone", "male");
        ASSERT_TRUE(page);
        HWND window = page->Window();
        TypeInto(window, IDC_NICKNAME, c.typed);
        // Focus moves to the Next button before the click, so the field holding the focus
        // afterward shows that the page put it back there.
        SetFocus(GetDlgItem(window, IDOK));
        if (c.message) {
            BoxAnswerer boxes(window, IDOK);
            wd::ClickButton(window, IDOK);
            ASSERT_TRUE(AwaitBoxes(boxes, 1));
            boxes.Stop();
            EXPECT_EQ(boxes.Captions(), std::vector<std::string>{c.caption});
            EXPECT_EQ(boxes.Texts(), std::vector<std::string>{c.message});
            EXPECT_TRUE(receiver.answers.empty());
            EXPECT_TRUE(IsWindowVisible(window));
            if (c.typed.empty()) {
                // The display's own focus events for the closed box arrive
                // after it; the page's focus is what stands once they are
                // handled.
                wd::MessagePump pump;
                HWND field = GetDlgItem(window, IDC_NICKNAME);
                EXPECT_TRUE(pump.Until([&] { return GetFocus() == field; }, 5000))
                    << "the focus is on " << GetFocus() << ", not on the nickname field " << field;
            }
            // A refused case sends no answer, so nothing more is checked for it.
            continue;
        }
        ASSERT_TRUE(PressAndAwaitAnswer(window, IDOK));
        ASSERT_EQ(receiver.answers.size(), 1u);
        EXPECT_EQ(receiver.answers[0].page, "PersonalizeCharDialog");
        EXPECT_EQ(receiver.answers[0].code, PageNext);
        EXPECT_EQ(receiver.answers[0].values["nickname"], c.typed);
        EXPECT_EQ(receiver.answers[0].values["gender"], "male");
    }
}

TEST_F(WizardPagesTest, CharacterBackKeepsTheValuesWithoutChecking) {
    PersonalizeCharDialog* page = ShowCharacter("Bob", "male");
    ASSERT_TRUE(page);
    HWND window = page->Window();
    // "x#" would fail the nickname check on Next. Back sends it unchecked, with the no-gender
    // choice as an empty gender.
    TypeInto(window, IDC_NICKNAME, "x#");
    wd::ClickButton(window, IDC_NO_GENDER);
    ASSERT_TRUE(pump.Until([&] { return Checked(window, IDC_NO_GENDER); }));
    ASSERT_TRUE(PressAndAwaitAnswer(window, IDC_BACK));
    ASSERT_EQ(receiver.answers.size(), 1u);
    EXPECT_EQ(receiver.answers[0].code, PageBack);
    EXPECT_EQ(receiver.answers[0].values["nickname"], "x#");
    EXPECT_EQ(receiver.answers[0].values["gender"], "");
}

TEST_F(WizardPagesTest, ReadyToInstallAlwaysAsksForTheBrowserExtension) {
    struct Case {
        int button;
        int code;
    };
    for (const Case& c : {Case{IDOK, PageNext}, Case{IDC_BACK, PageBack}}) {
        SCOPED_TRACE(c.button);
        receiver = RecordingReceiver();
        InstallFinishDialog* page = ShowFinish();
        ASSERT_TRUE(page);
        HWND window = page->Window();
        // The note is not shown on this page.
        EXPECT_FALSE(IsWindowVisible(GetDlgItem(window, IDC_FINISH_NOTE)));
        ASSERT_TRUE(PressAndAwaitAnswer(window, c.button));
        ASSERT_EQ(receiver.answers.size(), 1u);
        EXPECT_EQ(receiver.answers[0].page, "InstallFinishDialog");
        EXPECT_EQ(receiver.answers[0].code, c.code);
        // installBrowserExtension is "1" whether the page is left by Next or by Back.
        EXPECT_EQ(receiver.answers[0].values["installBrowserExtension"], "1");
    }
}

// Commands queued behind the one that left a page send no second answer.
// Back leaves with PageBack on every page that has it, the done page
// included (no button sends it there); the licence and ready-to-uninstall
// pages have none and ignore the command.
TEST_F(WizardPagesTest, BackLeavesOnlyThePagesThatHaveIt) {
    struct Case {
        const char* name;
        std::function<SDialog*(WizardPagesTest&)> show;
        int expected;
    };
    // expected is PageBack where the page honours Back. It is PageNext where the page ignores Back
    // and the IDOK behind it leaves instead.
    const Case cases[] = {
        {"LicenseDialog", [](WizardPagesTest& t) -> SDialog* { return t.ShowLicense(true); }, PageNext},
        {"ChooseFolderDialog", [](WizardPagesTest& t) -> SDialog* { return t.ShowFolder("D:\\Chat\\tolvek\\"); },
         PageBack},
        {"PersonalizeCharDialog", [](WizardPagesTest& t) -> SDialog* { return t.ShowCharacter("Bob", "male"); },
         PageBack},
        {"InstallFinishDialog", [](WizardPagesTest& t) -> SDialog* { return t.ShowFinish(); }, PageBack},
        {"InstallDoneDialog", [](WizardPagesTest& t) -> SDialog* { return t.ShowDone(); }, PageBack},
        {"UninstallFinishDialog",
         [](WizardPagesTest& t) -> SDialog* {
             auto* page = new UninstallFinishDialog();
             return t.Keep(page, page->Show(GetModuleHandleA(nullptr), SW_SHOWNORMAL, Localize("Updater")));
         },
         PageNext},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        receiver = RecordingReceiver();
        SDialog* page = c.show(*this);
        ASSERT_TRUE(page);
        // Back first, then Next: the one answer tells which of them left.
        wd::PostCommand(page->Window(), IDC_BACK);
        wd::PostCommand(page->Window(), IDOK);
        ASSERT_TRUE(AwaitAnswer());
        pump.Drain();
        ASSERT_EQ(receiver.answers.size(), 1u);
        EXPECT_EQ(receiver.answers[0].page, c.name);
        EXPECT_EQ(receiver.answers[0].code, c.expected);
    }
}

TEST_F(WizardPagesTest, AnEndedPageAnswersOnce) {
    InstallFinishDialog* page = ShowFinish();
    ASSERT_TRUE(page);
    HWND window = page->Window();
    // Three clicks are queued at once. Only the first, Next, is answered; the Back and Next behind
    // it add nothing.
    wd::ClickButton(window, IDOK);
    wd::ClickButton(window, IDC_BACK);
    wd::ClickButton(window, IDOK);
    ASSERT_TRUE(AwaitAnswer());
    pump.Drain();
    ASSERT_EQ(receiver.answers.size(), 1u);
    EXPECT_EQ(receiver.answers[0].code, PageNext);
}

TEST_F(WizardPagesTest, DonePageReportsTheStartBox) {
    struct Case {
        const char* name;
        bool untick;
        InstallDoneDialog::AddOn addOn;
        const char* note;
        const char* start;
    };
    // The note depends only on the add-on state given to Show, and it is empty when the add-on was
    // not tried.
    const Case cases[] = {
        {"ticked, add-on deployed", false, InstallDoneDialog::AddOn::Deployed,
         "Firefox add-on will be loaded when Firefox is next started.", "1"},
        {"unticked, no add-on", true, InstallDoneDialog::AddOn::NotTried, "", "0"},
        {"add-on failed", false, InstallDoneDialog::AddOn::Failed,
         "The Firefox extension could not be installed. The program works without it.", "1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        receiver = RecordingReceiver();
        InstallDoneDialog* page = ShowDone(c.addOn);
        ASSERT_TRUE(page);
        HWND window = page->Window();
        // The start box begins ticked in every case; unticking it makes the answer carry "0".
        EXPECT_TRUE(Checked(window, IDC_START_NOW));
        EXPECT_EQ(wd::ControlText(window, IDC_BROWSER_NOTE), c.note);
        if (c.untick) {
            wd::ClickButton(window, IDC_START_NOW);
            ASSERT_TRUE(pump.Until([&] { return !Checked(window, IDC_START_NOW); }));
        }
        ASSERT_TRUE(PressAndAwaitAnswer(window, IDOK));
        ASSERT_EQ(receiver.answers.size(), 1u);
        EXPECT_EQ(receiver.answers[0].page, "InstallDoneDialog");
        EXPECT_EQ(receiver.answers[0].code, PageNext);
        EXPECT_EQ(receiver.answers[0].values["start"], c.start);
    }
}

}  // namespace
