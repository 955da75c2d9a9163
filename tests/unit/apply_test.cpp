/*
 * Tests of applying an unpacked package to an installation folder, both through UpdateApplier
 * directly (Apply, Stage, RecordFinish, RecoverInstallation) and through AsyncUpdateApplier, whose
 * progress and result messages are posted to a TestMessageWindow and handled while the test thread
 * pumps. SetUp of each fixture sends the run log into g_log and turns on wait recording, so the
 * retry waits can be read back through RecordedWaits. ApplySettings hooks the text lookup to
 * ShownText and the browser add-on deployment to RecordDeploy. ApplyTask also owns the current
 * user's uninstall key and Run value: it takes two named locks and erases both before and after
 * each case. The tests then compare files, checklists, registry values, log lines and the message
 * sequence.
 */
#include <gtest/gtest.h>

#include "support/SharedResourceLock.h"

#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "base/Registry.h"
#include "base/RunLogHook.h"
#include "base/WidePath.h"
#include "package/AsyncUpdateApplier.h"
#include "package/FolderScanner.h"
#include "package/StagedApply.h"
#include "package/UninstallEntry.h"
#include "package/UpdateApplier.h"
#include "runtime/Messages.h"
#include "runtime/RegistryKeys.h"
#include "support/TestFolder.h"
#include "support/WindowDriver.h"

// Applying an unpacked package to an installation folder. Folder listings
// come sorted by name (as Wine and NTFS give them), which fixes the order in
// which the files are handled.

namespace fs = std::filesystem;

namespace {

// The Run value name that these tests write, read and delete under kRunKey.
const char kRunValue[] = "kestrovane Assistant";

// ---- files -------------------------------------------------------------

void Make(const std::string& path, const std::string& content) {
    // Parent folders are made first, so one call can place a file at any depth; the content
    // replaces whatever was there.
    fs::create_directories(fs::path(path).parent_path());
    WriteFileBytes(path, content);
}

// A file held open without sharing, as a running program holds its own.
class Lock {
public:
    // Share mode 0: while this handle is held, any other open of the file fails with
    // ERROR_SHARING_VIOLATION, the reason the expected error texts end with. OPEN_EXISTING means
    // the file must already exist, or Held() is false.
    explicit Lock(const std::string& path)
        : handle_(CreateFileA(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr)) {}
    ~Lock() {
        if (handle_ != INVALID_HANDLE_VALUE) CloseHandle(handle_);
    }
    bool Held() const { return handle_ != INVALID_HANDLE_VALUE; }
    // The recording wait closes it, as a program that ends would.
    void ReleaseOnWait() {
        // The handle goes to the wait recorder, which closes it at the next wait; forgetting it
        // here keeps the destructor from closing it a second time.
        ReleaseOnNextWait(handle_);
        handle_ = INVALID_HANDLE_VALUE;
    }

private:
    HANDLE handle_;
};

std::string SystemText(DWORD code) {
    char text[512];
    // The system's text for an error code, which the applier's error messages end with.
    // FormatMessage ends its texts with a line break, so trailing CR, LF and blanks are cut; a
    // failed lookup returns length 0 and thus "".
    DWORD length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                                  code, 0, text, sizeof text, nullptr);
    std::string result(text, length);
    while (!result.empty() && (result.back() == '\n' || result.back() == '\r' || result.back() == ' ')) {
        result.pop_back();
    }
    return result;
}

// The package of most tests: a task list with a copy, a patch and an
// ignore line, nested folders and an empty one. Eight files in all.
void MakePackage(const std::string& p) {
    // Tasks: tolvek.exe is copied (a path with no task), config.ini is patched and bin\\skip.dll
    // is ignored. With UpdaterTasks.txt itself the package holds eight files, the fileTotal the
    // tests pass.
    Make(p + "\\UpdaterTasks.txt", "\\tolvek.exe\r\n\\config.ini patch\r\n\\bin\\skip.dll=ignore\r\n");
    Make(p + "\\tolvek.exe", "client 2");
    Make(p + "\\tolvekAssistant.exe", "assistant 2");
    Make(p + "\\Uninstaller.exe", "uninstaller 2");
    Make(p + "\\config.ini", "config 2");
    Make(p + "\\bin\\core.dll", "core 2");
    Make(p + "\\bin\\skip.dll", "skip 2");
    Make(p + "\\bin\\sub\\deep\\data.txt", "deep 2");
    // A folder holding no file, which the apply must not make in the installation.
    fs::create_directories(p + "\\empty");
}

// ---- run log -------------------------------------------------------------

struct LogLine {
    // One call of the run-log writer; a null detail is stored as "" so lines compare as plain
    // strings.
    std::string context, text, detail;
    bool operator==(const LogLine& other) const {
        return context == other.context && text == other.text && detail == other.detail;
    }
};
// The async applier logs from its own thread while the test thread reads, so every access to g_log
// takes this mutex.
std::mutex g_logMutex;
std::vector<LogLine> g_log;

// Installed by Applier::SetUp; it copies the texts at once, as the pointers it gets are not kept.
void CaptureLog(const char* context, const char* text, const char* detail) {
    std::lock_guard<std::mutex> lock(g_logMutex);
    g_log.push_back({context, text, detail ? detail : ""});
}

// The lines of one context, in the order they were written.
std::vector<LogLine> LogOf(const std::string& context) {
    std::lock_guard<std::mutex> lock(g_logMutex);
    std::vector<LogLine> lines;
    for (const LogLine& line : g_log) {
        if (line.context == context) lines.push_back(line);
    }
    return lines;
}

bool Logged(const LogLine& wanted) {
    std::lock_guard<std::mutex> lock(g_logMutex);
    return std::find(g_log.begin(), g_log.end(), wanted) != g_log.end();
}

// ---- the engine with its per-file reports recorded -------------------------

class RecordingApplier : public UpdateApplier {
public:
    using UpdateApplier::UpdateApplier;
    // One entry per OnFileProgress call, in call order; texts and percentages stay the same
    // length.
    std::vector<std::string> texts;
    std::vector<int> percentages;

protected:
    void OnFileProgress(const char* text, int percentage) override {
        texts.push_back(text);
        percentages.push_back(percentage);
    }
};

class Applier : public testing::Test {
protected:
    // Each test gets a fresh folder with "pkg" and "inst" paths, an empty log, the capturing
    // writer and wait recording. A failed Create aborts the test before anything is written.
    void SetUp() override {
        ASSERT_TRUE(folder_.Create());
        p_ = folder_.At("pkg");
        i_ = folder_.At("inst");
        {
            std::lock_guard<std::mutex> lock(g_logMutex);
            g_log.clear();
        }
        SetRunLogWriter(CaptureLog);
        StartRecordingWaits();
    }
    void TearDown() override {
        // Undone in reverse order, so later tests neither log into g_log nor have their waits
        // recorded.
        StopRecordingWaits();
        SetRunLogWriter(nullptr);
    }

    TestFolder folder_;
    std::string p_;  // the unpacked package
    std::string i_;  // the installation folder
};

// ---- the task's messages ---------------------------------------------------

struct Event {
    std::string kind;  // "progress", "result"
    // For "progress" the percentage; for "result" 1 on success and 0 otherwise.
    int number;        // percentage, success flag
    std::string text;  // detail, error text
    bool operator==(const Event& other) const {
        return kind == other.kind && number == other.number && text == other.text;
    }
};
// Only Handle writes here, and it runs on the test thread while Run pumps messages, so no lock is
// needed.
std::vector<Event> g_events;  // written by Handle, on the test's thread

// Lets gtest print an Event in a failure message instead of raw bytes.
void PrintTo(const Event& e, std::ostream* out) { *out << e.kind << " " << e.number << " " << e.text; }

class ProgressEvent : public ControllerMessage {
public:
    ProgressEvent(const char* detail, int percentage) : detail_(detail), percentage_(percentage) {}
    // Records the progress in posting order and hands back what Release returns.
    int Handle() override {
        g_events.push_back({"progress", percentage_, detail_});
        return Release();
    }

private:
    std::string detail_;
    int percentage_;
};

class ResultEvent : public ApplyResult {
public:
    int Handle() override {
        // The result's success flag becomes 1 or 0 and its error text the event's text, "" on
        // success.
        g_events.push_back({"result", Success() ? 1 : 0, Error().Text()});
        return Release();
    }
};

// The progress text at which the user confirms a Cancel ("" for none), and
// the running task's pause flag.
std::string g_cancelAt;
// Points at the running task's pause flag during Run and is reset afterwards, so a Progress call
// outside Run cancels nothing.
PauseFlag g_cancelFlag;

class RecordingMaker : public ApplyMessageMaker {
public:
    explicit RecordingMaker(std::atomic<bool>& gone) : gone_(gone) {}
    // Signals that the task has destroyed its message maker; Run waits for this before returning,
    // so no task thread is still at work when the next case begins.
    ~RecordingMaker() override { gone_ = true; }
    MessageObject* Progress(const char* detail, int percentage) override {
        // Acts as a user who confirms Cancel at the moment the step with this text reports:
        // kCancelled is stored in the shared flag before the progress message is even made, so the
        // worker sees it at its next check. The test for g_cancelFlag skips this when no flag is
        // set.
        if (!g_cancelAt.empty() && g_cancelAt == detail && g_cancelFlag) g_cancelFlag->store(kCancelled);
        return new ProgressEvent(detail, percentage);
    }
    ApplyResult* Result() override { return new ResultEvent(); }

private:
    std::atomic<bool>& gone_;
};

// The shown texts of the finishing steps, as a language table gives them.
const char* ShownText(const char* key) {
    // Keys of the finishing steps and the texts the events expect; "Browser add-on" appears only
    // in runs that deploy the add-on.
    static const char* const texts[][2] = {
        {"Progress: Uninstaller", "Copying the uninstaller"},
        {"Progress: Software control panel", "Registering"},
        {"Progress: Firefox extension", "Browser add-on"},
        {"Progress: Checking autostart", "Autostart"},
        {"Progress: Finishing installation", "Finishing"},
    };
    for (const auto& text : texts) {
        if (std::strcmp(key, text[0]) == 0) return text[1];
    }
    // An unknown key gets a fixed text, so a wrong key shows up as a mismatched event rather than
    // an empty one.
    return "a key without text";
}

std::vector<std::string> g_deployed;  // the extension folders deployed
std::vector<std::string> g_deployedAddOn;  // what each held of the add-on then
bool g_deploySucceeds = true;

// Records each deployment's source folder and the content of its install.rdf at that moment, which
// shows the add-on was in place when deployed. When g_deploySucceeds is false it fails with a
// fixed error text that the log checks look for.
bool RecordDeploy(const char* source, SString& error) {
    g_deployed.push_back(source);
    g_deployedAddOn.push_back(ReadFileBytes(std::string(source) + "\\vantrelhelper\\install.rdf"));
    if (!g_deploySucceeds) error.Assign("no room for the add-on");
    return g_deploySucceeds;
}

// ---- registry ----------------------------------------------------------------

struct Value {
    bool present = false;
    DWORD type = 0;
    std::string text;
    DWORD number = 0;
};

// present stays false when the key or the value is missing.
Value ReadValue(const char* key, const char* name) {
    Value value;
    HKEY opened = nullptr;
    if (RegOpenKeyExA(HKEY_CURRENT_USER, key, 0, KEY_READ, &opened) != ERROR_SUCCESS) return value;
    char data[2048] = {};
    // One byte less than the buffer, so a REG_SZ stored without its terminator still ends at the
    // zeroed last byte.
    DWORD size = sizeof data - 1;
    if (RegQueryValueExA(opened, name, nullptr, &value.type, reinterpret_cast<BYTE*>(data), &size) ==
        ERROR_SUCCESS) {
        value.present = true;
        // A REG_DWORD fills number, a REG_SZ fills text; other types only set present and type.
        if (value.type == REG_DWORD) std::memcpy(&value.number, data, sizeof value.number);
        if (value.type == REG_SZ) value.text = data;
    }
    RegCloseKey(opened);
    return value;
}

// Writes the Run value as REG_SZ with its terminator counted in the size. A failed ASSERT here
// returns only from this helper, not from the test.
void SetRunValue(const std::string& text) {
    HKEY key = nullptr;
    ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExA(HKEY_CURRENT_USER, kRunKey, 0, nullptr, 0, KEY_WRITE,
                                             nullptr, &key, nullptr));
    RegSetValueExA(key, kRunValue, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                   static_cast<DWORD>(text.size() + 1));
    RegCloseKey(key);
}

void DeleteRunValue() {
    HKEY key = nullptr;
    // Without the Run key there is nothing to delete.
    if (RegOpenKeyExA(HKEY_CURRENT_USER, kRunKey, 0, KEY_WRITE, &key) != ERROR_SUCCESS) return;
    RegDeleteValueA(key, kRunValue);
    RegCloseKey(key);
}

// The task writes the uninstall entry and the assistant's Run value of the
// prefix's user: one case at a time, each starting and ending without them.
class ApplyTask : public Applier {
protected:
    // The named locks keep other test processes using the same registry values from running at
    // once; they are taken before the first clean so no other process's values are erased mid-run.
    void SetUp() override {
        ASSERT_TRUE(uninstallLock_.Acquire("Local\\UpdaterUninstallEntryTests"));
        ASSERT_TRUE(runLock_.Acquire("Local\\UpdaterRunKeyTests"));
        CleanRegistry();
        Applier::SetUp();
        // The data folder ends in a backslash so that d_ + "uninstall.exe" is a path.
        d_ = folder_.At("data\\");
        fs::create_directories(d_);
        g_deployed.clear();
        g_deploySucceeds = true;
        // The reference the run writes to iref.txt; silent, the lookup and the deploy hook
        // complete the settings each case starts from. dataFolder points into d_, which lives as
        // long as the fixture.
        settings_.reference = "INVITE42";
        settings_.dataFolder = d_.c_str();
        settings_.silent = true;
        settings_.lookup = ShownText;
        settings_.deployExtension = RecordDeploy;
    }
    void TearDown() override {
        // Reverse of SetUp: the log and waits are stopped first, then the registry is cleaned
        // while the locks are still held.
        Applier::TearDown();
        CleanRegistry();
    }
    static void CleanRegistry() {
        // The whole uninstall key and the one Run value; nothing else in the user's registry is
        // touched.
        RegDeleteTreeA(HKEY_CURRENT_USER, kUninstallKey);
        DeleteRunValue();
    }

    // Runs the task and returns its messages, the result last.
    std::vector<Event> Run(const std::string& source, const std::string& folder, int fileTotal) {
        // The window is the target of the task's messages, so it must exist before Start and live
        // until the pump is done.
        wd::TestMessageWindow window;
        g_events.clear();
        std::atomic<bool> gone{false};
        // Run does not delete the task; the gone flag, set by the maker's destructor, tells when
        // the task has let go of its maker.
        auto* task = new AsyncUpdateApplier(new RecordingMaker(gone), source.c_str(), folder.c_str(),
                                            fileTotal, settings_);
        g_cancelFlag = task->SharedPauseFlag();
        EXPECT_TRUE(task->Start());
        wd::MessagePump pump;
        // First the result message (up to 60 s), then the maker's end (the default 10 s); Drain
        // then handles anything posted after the result, so g_events is complete when copied out.
        EXPECT_TRUE(pump.Until([] { return !g_events.empty() && g_events.back().kind == "result"; }, 60000));
        EXPECT_TRUE(pump.Until([&] { return gone.load(); })) << "the task must end";
        pump.Drain();
        g_cancelFlag.reset();
        return g_events;
    }

    // The messages of MakePackage applied to installation folder I.
    static std::vector<Event> PackageEvents(const std::string& i) {
        // Files come in name order without regard to case (bin first, UpdaterTasks.txt last),
        // ignored and patched ones with a prefix. Each file's percentage is its number times 70
        // over the total of 8, cut down: the first 70/8 = 8.75 gives 8, the fifth 350/8 = 43.75
        // gives 43, the last 70. The finishing steps follow at 70, 80, 95 and 100; 90 is absent
        // because the add-on is not asked for.
        return {
            {"progress", 8, i + "\\bin\\core.dll"},
            {"progress", 17, "ignore: " + i + "\\bin\\skip.dll"},
            {"progress", 26, i + "\\bin\\sub\\deep\\data.txt"},
            {"progress", 35, "patch: " + i + "\\config.ini"},
            {"progress", 43, i + "\\tolvek.exe"},
            {"progress", 52, i + "\\tolvekAssistant.exe"},
            {"progress", 61, i + "\\Uninstaller.exe"},
            {"progress", 70, i + "\\UpdaterTasks.txt"},
            {"progress", 70, "Copying the uninstaller"},
            {"progress", 80, "Registering"},
            {"progress", 95, "Autostart"},
            {"progress", 100, "Finishing"},
            {"result", 1, ""},
        };
    }

    // What every successful run of MakePackage into I leaves behind.
    void ExpectPackageApplied(const std::string& i, const std::string& location) {
        // location is compared with InstallLocation exactly as the run was given it, trailing
        // backslash included.
        EXPECT_EQ("client 2", ReadFileBytes(i + "\\tolvek.exe"));
        EXPECT_EQ("assistant 2", ReadFileBytes(i + "\\tolvekAssistant.exe"));
        EXPECT_EQ("uninstaller 2", ReadFileBytes(i + "\\Uninstaller.exe"));
        EXPECT_EQ("core 2", ReadFileBytes(i + "\\bin\\core.dll"));
        EXPECT_EQ("deep 2", ReadFileBytes(i + "\\bin\\sub\\deep\\data.txt"));
        EXPECT_EQ(ReadFileBytes(p_ + "\\UpdaterTasks.txt"), ReadFileBytes(i + "\\UpdaterTasks.txt"));
        EXPECT_FALSE(PathExists(i + "\\empty")) << "a folder without files to copy is not made";
        EXPECT_EQ("INVITE42", ReadFileBytes(i + "\\iref.txt"));
        // The uninstaller is copied into the data folder as uninstall.exe, and the log shows its
        // creation.
        EXPECT_EQ("uninstaller 2", ReadFileBytes(d_ + "uninstall.exe"));
        EXPECT_TRUE(Logged({"CreateFile", d_ + "uninstall.exe", ""}));
        EXPECT_TRUE(Logged({"PatchFile", i + "\\config.ini", ""}));
        EXPECT_TRUE(Logged({"CreateFile", i + "\\tolvek.exe", ""}));

        struct Expected {
            const char* name;
            DWORD type;
            std::string data;
        };
        // In the order the run must write them: the n-th SetRegistry line under the uninstall key
        // is checked against the n-th entry.
        const Expected values[] = {
            {"DisplayName", REG_SZ, "tolvek 2.9.3"},
            {"DisplayVersion", REG_SZ, "2.9.3"},
            {"DisplayIcon", REG_SZ, i + "\\tolvek.exe"},
            {"InstallLocation", REG_SZ, location},
            {"Publisher", REG_SZ, ProductPublisher()},
            {"HelpLink", REG_SZ, ProductHelpLink()},
            {"URLInfoAbout", REG_SZ, ProductAboutLink()},
            {"NoModify", REG_DWORD, "1"},
            {"NoRepair", REG_DWORD, "1"},
        };
        std::vector<LogLine> logged;
        // Only lines whose path lies under the uninstall key are kept, so other registry writes of
        // the run do not shift the order compared below.
        for (const LogLine& line : LogOf("SetRegistry")) {
            if (line.text.find("\\Uninstall\\Vantrel\\") != std::string::npos) logged.push_back(line);
        }
        ASSERT_EQ(9u, logged.size());
        for (size_t n = 0; n < 9; ++n) {
            const Expected& e = values[n];
            Value value = ReadValue(kUninstallKey, e.name);
            EXPECT_TRUE(value.present) << e.name;
            EXPECT_EQ(e.type, value.type) << e.name;
            // A DWORD is compared as its decimal text, so "1" stands for the number 1.
            EXPECT_EQ(e.data, e.type == REG_DWORD ? std::to_string(value.number) : value.text) << e.name;
            EXPECT_EQ((LogLine{"SetRegistry",
                               "HKEY_CURRENT_USER\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\"
                               "Uninstall\\Vantrel\\" + std::string(e.name),
                               e.data}),
                      logged[n]);
        }
        EXPECT_FALSE(std::string(ProductPublisher()).empty());
        EXPECT_FALSE(std::string(ProductAboutLink()).empty());
        const std::string help = ProductHelpLink();
        // The help link must end in "/help.php" and be longer than that, which also rules out an
        // empty link.
        EXPECT_TRUE(help.size() > 9 && help.compare(help.size() - 9, 9, "/help.php") == 0) << help;
    }

    std::string Checklist(const std::string& i) const { return ReadFileBytes(i + "\\Uninstaller.txt"); }

    std::string d_;  // the data folder
    ApplySettings settings_;

private:
    SharedResourceLock uninstallLock_;
    SharedResourceLock runLock_;
};

}  // namespace

TEST_F(ApplyTask, IntoAnEmptyInstallationFolder) {
    MakePackage(p_);
    settings_.assistantAutostart = true;
    // Given with a trailing backslash, as the folder page leaves it.
    EXPECT_EQ(PackageEvents(i_), Run(p_, i_ + "\\", 8));

    ExpectPackageApplied(i_, i_ + "\\");
    // The installation had no config.ini and no skip.dll, so the patched and the ignored file stay
    // absent.
    EXPECT_FALSE(PathExists(i_ + "\\config.ini")) << "a patch leaves the installed file as it is";
    EXPECT_FALSE(PathExists(i_ + "\\bin\\skip.dll"));
    const std::string i = i_;
    // Every file of the package is listed, those patched or ignored included, in walk order; then
    // iref.txt and the checklist itself; then the folders the run made, children first. "empty" is
    // not listed, since it was never made.
    EXPECT_EQ("[File] " + i + "\\bin\\core.dll\n"
              "[File] " + i + "\\bin\\skip.dll\n"
              "[File] " + i + "\\bin\\sub\\deep\\data.txt\n"
              "[File] " + i + "\\config.ini\n"
              "[File] " + i + "\\tolvek.exe\n"
              "[File] " + i + "\\tolvekAssistant.exe\n"
              "[File] " + i + "\\Uninstaller.exe\n"
              "[File] " + i + "\\UpdaterTasks.txt\n"
              "[File] " + i + "\\iref.txt\n"
              "[File] " + i + "\\Uninstaller.txt\n"
              "[Folder] " + i + "\\bin\\sub\\deep\n"
              "[Folder] " + i + "\\bin\\sub\n"
              "[Folder] " + i + "\\bin\n",
              Checklist(i));
    Value run = ReadValue(kRunKey, kRunValue);
    EXPECT_TRUE(run.present);
    EXPECT_EQ("\"" + i + "\\tolvekAssistant.exe\"", run.text);
    // No locked file, so no retry wait was recorded.
    EXPECT_TRUE(RecordedWaits().empty());
    EXPECT_TRUE(g_deployed.empty()) << "the add-on is deployed only when asked for";
}

TEST_F(ApplyTask, OverAnExistingInstallationAndAgain) {
    MakePackage(p_);
    const std::string i = i_;
    Make(i + "\\tolvek.exe", "client 1");
    Make(i + "\\config.ini", "my settings");
    Make(i + "\\bin\\skip.dll", "skip 1");
    Make(i + "\\old.dll", "old 1");
    Make(i + "\\logs\\today.log", "log");
    // The user's own empty folders in the installation folder.
    ASSERT_TRUE(CreateDirectoryA((i + "\\My Music").c_str(), nullptr));
    ASSERT_TRUE(CreateDirectoryA((i + "\\bin\\mine").c_str(), nullptr));
    // The earlier checklist lists old.dll and tolvek.exe and a folder "gone" that no longer
    // exists.
    Make(i + "\\Uninstaller.txt",
         "[File] " + i + "\\old.dll\n[File] " + i + "\\tolvek.exe\n[Folder] " + i + "\\gone\n");
    // An entry that points at another installation; this test does not set assistantAutostart, yet
    // the entry is rewritten.
    SetRunValue("\"D:\\Old\\tolvek\\tolvekAssistant.exe\"");

    EXPECT_EQ(PackageEvents(i), Run(p_, i, 8));

    ExpectPackageApplied(i, i);
    // Patched and ignored files keep the installation's content, and files outside the package
    // stay untouched.
    EXPECT_EQ("my settings", ReadFileBytes(i + "\\config.ini"));
    EXPECT_EQ("skip 1", ReadFileBytes(i + "\\bin\\skip.dll"));
    EXPECT_EQ("old 1", ReadFileBytes(i + "\\old.dll"));
    EXPECT_EQ("log", ReadFileBytes(i + "\\logs\\today.log"));
    const std::string checklist =
        "[File] " + i + "\\old.dll\n"
        "[File] " + i + "\\tolvek.exe\n"
        "[File] " + i + "\\bin\\core.dll\n"
        "[File] " + i + "\\bin\\skip.dll\n"
        "[File] " + i + "\\bin\\sub\\deep\\data.txt\n"
        "[File] " + i + "\\config.ini\n"
        "[File] " + i + "\\tolvekAssistant.exe\n"
        "[File] " + i + "\\Uninstaller.exe\n"
        "[File] " + i + "\\UpdaterTasks.txt\n"
        "[File] " + i + "\\iref.txt\n"
        "[File] " + i + "\\Uninstaller.txt\n"
        // Only the folders the installation made: "bin" was there before
        // and no earlier checklist says it was made; "logs" and the user's
        // folders hold none of its files.
        "[Folder] " + i + "\\bin\\sub\\deep\n"
        "[Folder] " + i + "\\bin\\sub\n";
    EXPECT_EQ(checklist, Checklist(i));
    EXPECT_EQ("\"" + i + "\\tolvekAssistant.exe\"", ReadValue(kRunKey, kRunValue).text)
        << "an entry that points elsewhere follows the installation";

    // The same update again: no line twice, and a logon start the user
    // turned off stays off.
    DeleteRunValue();
    EXPECT_EQ(PackageEvents(i), Run(p_, i, 8));
    EXPECT_EQ(checklist, Checklist(i));
    EXPECT_FALSE(ReadValue(kRunKey, kRunValue).present);
}

// The add-on is deployed from the installation, where the apply put it:
// the unpacked download is emptied by the move, the hand-given folder only
// copied from.
TEST_F(ApplyTask, DeploysTheBrowserAddOnOnlyWhenAsked) {
    struct Case {
        bool install;
        bool succeeds;
        bool move;
    };
    // Each case is {install, succeeds, move}: no add-on; deployed from a copied package; from a
    // moved one; and a move whose deployment fails.
    const Case cases[] = {{false, true, false}, {true, true, false}, {true, true, true}, {true, false, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.install) + std::to_string(c.succeeds) + std::to_string(c.move));
        // The cases share one fixture, so registry, records and log are reset by hand; the package
        // is remade too, since a move empties it.
        CleanRegistry();
        g_deployed.clear();
        g_deployedAddOn.clear();
        g_deploySucceeds = c.succeeds;
        {
            std::lock_guard<std::mutex> lock(g_logMutex);
            g_log.clear();
        }
        settings_.installExtension = c.install;
        settings_.assistantAutostart = true;
        settings_.moveFromSource = c.move;
        Make(p_ + "\\tolvek.exe", "client 2");
        Make(p_ + "\\browsers\\Firefox\\extensions\\vantrelhelper\\install.rdf", "add-on");
        const std::string extension = i_ + "\\browsers\\Firefox\\extensions";

        // fileTotal 0, so both files (tolvek.exe and install.rdf) report 0; the source has a
        // trailing backslash.
        std::vector<Event> events = Run(p_ + "\\", i_, 0);
        std::vector<int> percentages;
        for (const Event& e : events) percentages.push_back(e.number);
        if (!c.install) {
            // Without the add-on: two files, then 70, 80, 95, 100 and the success flag.
            EXPECT_EQ((std::vector<int>{0, 0, 70, 80, 95, 100, 1}), percentages);
            EXPECT_TRUE(g_deployed.empty());
            EXPECT_FALSE(Logged({"AutoUninstallFiles", extension, ""}));
            continue;
        }
        // The add-on is deployed from the installation folder, where the apply put it, not from
        // the package.
        EXPECT_EQ(std::vector<std::string>{extension}, g_deployed);
        EXPECT_EQ(std::vector<std::string>{"add-on"}, g_deployedAddOn);
        // A move leaves install.rdf no longer in the package; a copy leaves it there.
        EXPECT_EQ(c.move, !PathExists(p_ + "\\browsers\\Firefox\\extensions\\vantrelhelper\\install.rdf"));
        EXPECT_TRUE(Logged({"AutoUninstallFiles", extension, ""}));
        // Index 4: after the two files, the uninstaller at 70 and registering at 80.
        EXPECT_EQ((Event{"progress", 90, "Browser add-on"}), events[4]);
        if (c.succeeds) {
            EXPECT_EQ((std::vector<int>{0, 0, 70, 80, 90, 95, 100, 1}), percentages);
            EXPECT_EQ((Event{"result", 1, ""}), events.back());
            continue;
        }
        // The add-on is no part of the installation: logged, and the run
        // goes on to its end and succeeds.
        EXPECT_EQ((std::vector<int>{0, 0, 70, 80, 90, 95, 100, 1}), percentages);
        EXPECT_EQ((Event{"result", 1, ""}), events.back());
        EXPECT_TRUE(Logged({"Error", "no room for the add-on", extension}));
        EXPECT_TRUE(Logged({"Error", "Failed to install Firefox extension from: " + extension, ""}));
        EXPECT_TRUE(ReadValue(kUninstallKey, "NoRepair").present);
        EXPECT_TRUE(ReadValue(kRunKey, kRunValue).present) << "the steps after the add-on are run";
    }
}

// A Cancel confirmed at any finishing step puts back what those steps
// changed outside the installation folder, with the files: the uninstall
// entry (its version above all: the next update question sends it), the
// uninstaller copy and the assistant's logon start. Before a first
// installation there was none of them.
TEST_F(ApplyTask, ACancelAtAnyFinishingStepPutsBackTheEntryTheCopyAndTheLogonStart) {
    // Both are set so every step in the list runs, the add-on step included.
    settings_.installExtension = true;
    settings_.assistantAutostart = true;
    for (bool earlier : {true, false}) {
        // For each finishing step, once over an earlier installation and once as a first one; the
        // folders, the copy and the registry are rebuilt for each pass.
        for (const char* step : {"Copying the uninstaller", "Registering", "Browser add-on", "Autostart", "Finishing"}) {
            SCOPED_TRACE(std::string(earlier ? "over 2.9.2, " : "first installation, ") + step);
            CleanRegistry();
            fs::remove_all(i_);
            fs::remove_all(p_);
            DeleteFileA((d_ + "uninstall.exe").c_str());
            MakePackage(p_);
            if (earlier) {
                Make(i_ + "\\tolvek.exe", "client 1");
                Make(d_ + "uninstall.exe", "uninstaller 1");
                ASSERT_TRUE(WriteRegistryString(HKEY_CURRENT_USER, kUninstallKey, "DisplayVersion", "2.9.2"));
                ASSERT_TRUE(WriteRegistryString(HKEY_CURRENT_USER, kUninstallKey, "DisplayName", "tolvek 2.9.2"));
                // NoModify 7 differs from the 1 a run writes, so a restored value can be told from
                // a new one.
                ASSERT_TRUE(WriteRegistryDword(HKEY_CURRENT_USER, kUninstallKey, "NoModify", 7));
                SetRunValue("\"D:\\Old\\tolvekAssistant.exe\"");
            }
            // The installation's tree before the run; after a cancel it must be the same.
            const FileTree files = ReadTree(i_);
            g_cancelAt = step;
            std::vector<Event> events = Run(p_, i_, 8);
            g_cancelAt.clear();
            EXPECT_EQ((Event{"result", 0, kApplyCancelledText}), events.back());
            EXPECT_EQ(files, ReadTree(i_));
            EXPECT_EQ(earlier ? "2.9.2" : "<none>", ReadValue(kUninstallKey, "DisplayVersion").present
                                                        ? ReadValue(kUninstallKey, "DisplayVersion").text
                                                        : std::string("<none>"));
            EXPECT_EQ(earlier, ReadValue(kUninstallKey, "DisplayName").present);
            EXPECT_EQ(earlier ? 7u : 0u, ReadValue(kUninstallKey, "NoModify").number);
            // Values the run adds and an earlier installation never had must all be gone again.
            for (const char* name : {"DisplayIcon", "InstallLocation", "Publisher", "HelpLink", "URLInfoAbout", "NoRepair"}) {
                EXPECT_FALSE(ReadValue(kUninstallKey, name).present) << name;
            }
            // ReadFileBytes of a missing file is expected to give "", and the next line checks
            // that it is truly missing.
            EXPECT_EQ(earlier ? "uninstaller 1" : "", ReadFileBytes(d_ + "uninstall.exe"));
            EXPECT_EQ(earlier, PathExists(d_ + "uninstall.exe"));
            EXPECT_EQ(earlier ? "\"D:\\Old\\tolvekAssistant.exe\"" : "", ReadValue(kRunKey, kRunValue).text);
            EXPECT_EQ(earlier, ReadValue(kRunKey, kRunValue).present);
        }
    }
}

// A kill during the finishing steps: the next run finds the journal and puts
// back, with the files, the uninstall entry, the uninstaller copy and the
// logon start as they were (before a first installation there were none);
// a kill that came once the update was recorded as done leaves the new ones.
TEST_F(ApplyTask, AKillDuringTheFinishingStepsIsUndoneWithTheEntryTheCopyAndTheLogonStart) {
    const std::string copy = d_ + "uninstall.exe";
    for (bool earlier : {true, false}) {
        for (bool committed : {false, true}) {
            SCOPED_TRACE(std::string(earlier ? "over 2.9.2, " : "first installation, ") +
                         (committed ? "committed" : "not committed"));
            CleanRegistry();
            fs::remove_all(i_);
            fs::remove_all(p_);
            fs::remove_all(d_);
            fs::create_directories(d_);
            MakePackage(p_);
            if (earlier) {
                Make(i_ + "\\tolvek.exe", "client 1");
                Make(copy, "uninstaller 1");
                ASSERT_TRUE(WriteRegistryString(HKEY_CURRENT_USER, kUninstallKey, "DisplayVersion", "2.9.2"));
                ASSERT_TRUE(WriteRegistryDword(HKEY_CURRENT_USER, kUninstallKey, "NoModify", 7));
                SetRunValue("\"D:\\Old\\tolvekAssistant.exe\"");
            }
            const FileTree files = ReadTree(i_);
            {
                // The block plays a run that is killed: Stage places the files with a journal,
                // RecordFinish names the uninstaller copy, and the finishing steps are then done
                // by hand; leaving the block ends it without the engine's own finishing.
                UpdateApplier engine(8);
                engine.SetMoveFromSource(true);
                ASSERT_TRUE(engine.Stage(p_.c_str(), i_.c_str(), "INVITE42")) << engine.ErrorText().Text();
                ASSERT_TRUE(engine.RecordFinish(copy.c_str())) << engine.ErrorText().Text();
                // The finishing steps, as far as the kill lets them come.
                Make(copy, "uninstaller 2");
                WriteUninstallEntry(i_.c_str(), i_.c_str());
                SetRunValue("\"" + i_ + "\\tolvekAssistant.exe\"");
            }  // killed: nothing more happens
            if (committed) {
                // Appends the line that marks the update as done to the journal, as a run that
                // reached its end would.
                std::ofstream(i_ + "\\UpdaterJournal.txt", std::ios::app | std::ios::binary) << "commit\n";
            }
            SString report;
            // With no commit line the journal's changes are put back; with one they are kept. The
            // journal goes in both cases.
            EXPECT_TRUE(RecoverInstallation(i_.c_str(), report)) << report.Text();
            // Only uninstall.exe may stay in the data folder, and it is absent only in a first
            // installation that was undone.
            EXPECT_EQ(earlier || committed ? std::vector<std::string>{"uninstall.exe"} : std::vector<std::string>{},
                      FilesBelow(d_))
                << "the kept copy is gone";
            EXPECT_FALSE(PathExists(i_ + "\\UpdaterJournal.txt"));
            if (committed) {
                EXPECT_EQ("client 2", ReadFileBytes(i_ + "\\tolvek.exe"));
                EXPECT_EQ("2.9.3", ReadValue(kUninstallKey, "DisplayVersion").text);
                EXPECT_EQ("uninstaller 2", ReadFileBytes(copy));
                EXPECT_EQ("\"" + i_ + "\\tolvekAssistant.exe\"", ReadValue(kRunKey, kRunValue).text);
                continue;
            }
            EXPECT_EQ(files, ReadTree(i_));
            EXPECT_EQ(earlier ? "2.9.2" : "", ReadValue(kUninstallKey, "DisplayVersion").text);
            EXPECT_EQ(earlier, ReadValue(kUninstallKey, "DisplayVersion").present);
            EXPECT_EQ(earlier ? 7u : 0u, ReadValue(kUninstallKey, "NoModify").number);
            // The earlier state here had no DisplayName, so it must be absent in every undone
            // case.
            for (const char* name : {"DisplayName", "DisplayIcon", "InstallLocation", "NoRepair"}) {
                EXPECT_FALSE(ReadValue(kUninstallKey, name).present) << name;
            }
            EXPECT_EQ(earlier ? "uninstaller 1" : "", ReadFileBytes(copy));
            EXPECT_EQ(earlier, PathExists(copy));
            EXPECT_EQ(earlier ? "\"D:\\Old\\tolvekAssistant.exe\"" : "", ReadValue(kRunKey, kRunValue).text);
            EXPECT_EQ(earlier, ReadValue(kRunKey, kRunValue).present);
        }
    }
}

TEST_F(ApplyTask, ALockedFileCostsTheRetryOnceThenFailsTheStepWithItsPath) {
    MakePackage(p_);
    const std::string i = i_;
    Make(i + "\\tolvek.exe", "client 1");
    // An earlier checklist that must come out of the failed run byte for byte.
    const std::string earlier = "[File] " + i + "\\tolvek.exe\n";
    Make(i + "\\Uninstaller.txt", earlier);
    // Held without sharing as a running client holds its own file; released right after the run,
    // before the files are checked.
    auto running = std::make_unique<Lock>(i + "\\tolvek.exe");
    ASSERT_TRUE(running->Held());

    std::vector<Event> events = Run(p_, i, 8);
    running.reset();
    EXPECT_EQ((Event{"result", 0,
                     "Failed to apply update: UpdateApplier::CopyFile() from " + p_ +
                         "\\tolvek.exe to " + i + "\\tolvek.exe failed: " +
                         SystemText(ERROR_SHARING_VIOLATION)}),
              events.back());
    // The four files before tolvek.exe in name order (core.dll, skip.dll, data.txt, config.ini)
    // report progress; tolvek.exe fails, so no finishing step reports.
    EXPECT_EQ(5u, events.size()) << "four files, no finishing step, the result";
    // One retry: a wait of 2000 ms, then one of 10000 ms, then the failure.
    EXPECT_EQ((std::vector<unsigned>{2000, 10000}), RecordedWaits());
    EXPECT_TRUE(Logged({"Error", "Failed to write file", i + "\\tolvek.exe"}));
    EXPECT_TRUE(Logged({"Rollback", "The installation was restored", i}));
    EXPECT_EQ("client 1", ReadFileBytes(i + "\\tolvek.exe"));
    // Files already placed are taken back, and "bin", made only for them, goes with them.
    EXPECT_FALSE(PathExists(i + "\\bin")) << "files placed before the failure go, and the folders made for them";
    EXPECT_EQ((std::vector<std::string>{"Uninstaller.txt", "tolvek.exe"}), FilesBelow(i));
    EXPECT_EQ(earlier, Checklist(i)) << "the checklist is not rewritten";
    EXPECT_FALSE(PathExists(i + "\\iref.txt"));
    EXPECT_FALSE(PathExists(d_ + "uninstall.exe"));
    EXPECT_FALSE(ReadValue(kUninstallKey, "DisplayName").present);
}

// A package file named like what the updater keeps for itself in the
// installation folder would replace the reference or the checklist the run
// writes, or collide with its journal, backup or staged files: the package
// is refused before anything changes, naming the file. In a folder of its
// own such a name is an ordinary file.
TEST_F(Applier, APackageCarryingTheUpdatersOwnNamesIsRefusedBeforeAnyChange) {
    // file is a path inside the package, own the name the error must quote, "" when the file is an
    // ordinary one.
    const struct {
        const char* file;
        const char* own;  // "" when the file is an ordinary one
    } cases[] = {
        {"iref.txt", "iref.txt"},
        {"UNINSTALLER.TXT", "UNINSTALLER.TXT"},
        {"UpdaterJournal.txt", "UpdaterJournal.txt"},
        {"UpdaterBackup\\tolvek.exe", "UpdaterBackup"},
        {"bin\\core.dll.UpdaterNew", "core.dll.UpdaterNew"},
        {"docs\\iref.txt", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        fs::remove_all(p_);
        fs::remove_all(i_);
        Make(i_ + "\\tolvek.exe", "client 1");
        Make(i_ + "\\Uninstaller.txt", "[File] " + i_ + "\\tolvek.exe\n");
        Make(p_ + "\\tolvek.exe", "client 2");
        Make(p_ + "\\" + c.file, "from the package");
        // The refusal must come before any change: the tree after the run must equal this one.
        const FileTree before = ReadTree(i_);
        UpdateApplier applier(0);
        const bool applied = applier.Apply(p_.c_str(), i_.c_str(), "REF");
        if (!*c.own) {
            EXPECT_TRUE(applied) << applier.ErrorText().Text();
            EXPECT_EQ("from the package", ReadFileBytes(i_ + "\\" + c.file));
            EXPECT_EQ("REF", ReadFileBytes(i_ + "\\iref.txt"));
            continue;
        }
        EXPECT_FALSE(applied);
        EXPECT_EQ("UpdateApplier::Apply() the package carries " + p_ + "\\" + c.file +
                      ": the updater keeps the name " + c.own + " for itself",
                  applier.ErrorText().Text());
        EXPECT_EQ(before, ReadTree(i_));
    }
}

TEST_F(Applier, TheRetryIsSpentOnTheFirstLockedFileOfARun) {
    struct Case {
        const char* name;
        // With true the lock is handed over and closed at the first wait, as a program that ends
        // would close it.
        bool releasedAtFirstWait;  // the lock on tolvek.exe
        bool assistantLocked;      // a second locked file, later in the walk
        std::vector<unsigned> waits;
        const char* failedFile;    // null: the run succeeds
    };
    // Per case: held throughout costs both waits and fails on tolvek.exe; let go during the first
    // wait costs one wait and succeeds; let go, but with tolvekAssistant.exe locked too, the
    // second file fails with no wait of its own, since the run's one retry is spent.
    const Case cases[] = {
        {"held throughout", false, false, {2000, 10000}, "tolvek.exe"},
        {"let go during the first wait", true, false, {2000}, nullptr},
        {"a second locked file fails at once", true, true, {2000}, "tolvekAssistant.exe"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestFolder folder;
        ASSERT_TRUE(folder.Create());
        const std::string p = folder.At("pkg"), i = folder.At("inst");
        MakePackage(p);
        Make(i + "\\tolvek.exe", "client 1");
        Make(i + "\\tolvekAssistant.exe", "assistant 1");
        Lock client(i + "\\tolvek.exe");
        ASSERT_TRUE(client.Held());
        if (c.releasedAtFirstWait) client.ReleaseOnWait();
        std::unique_ptr<Lock> assistant;
        if (c.assistantLocked) assistant.reset(new Lock(i + "\\tolvekAssistant.exe"));
        // Started again for each case, since the expected waits are those of this case only.
        StartRecordingWaits();

        UpdateApplier applier(8);
        applier.SetRetryOnce(true);
        EXPECT_EQ(c.failedFile == nullptr, applier.Apply(p.c_str(), i.c_str(), ""));
        EXPECT_EQ(c.waits, RecordedWaits());
        if (c.failedFile) {
            EXPECT_EQ("UpdateApplier::CopyFile() from " + p + "\\" + c.failedFile + " to " + i + "\\" +
                          c.failedFile + " failed: " + SystemText(ERROR_SHARING_VIOLATION),
                      applier.ErrorText().Text());
            // A failed run leaves no checklist where there was none.
            EXPECT_FALSE(PathExists(i + "\\Uninstaller.txt"));
        } else {
            EXPECT_STREQ("", applier.ErrorText().Text());
            EXPECT_TRUE(PathExists(i + "\\Uninstaller.txt"));
        }
        if (c.releasedAtFirstWait) {
            EXPECT_EQ(c.failedFile ? "client 1" : "client 2", ReadFileBytes(i + "\\tolvek.exe"))
                << "a failed run puts back what it had placed";
        }
    }
}

TEST_F(Applier, WithoutRetryALockedFileFailsAtOnce) {
    MakePackage(p_);
    Make(i_ + "\\tolvek.exe", "client 1");
    Lock client(i_ + "\\tolvek.exe");
    ASSERT_TRUE(client.Held());
    UpdateApplier applier(8);
    EXPECT_FALSE(applier.Apply(p_.c_str(), i_.c_str(), ""));
    // Without SetRetryOnce, no wait is made at all.
    EXPECT_TRUE(RecordedWaits().empty());
}

// Names no ANSI code page holds are copied under their own names (the ANSI
// functions would list them as look-alikes, "a.txt" for "\u0101.txt", or
// with '?'), and the checklist names them in UTF-8 behind its mark.
TEST_F(Applier, FileNamesOfEveryScriptAreCopiedAndListedExactly) {
    // A Latin letter outside ASCII, two CJK characters and a character outside the Basic
    // Multilingual Plane, which takes a surrogate pair in UTF-16.
    const std::vector<std::wstring> names = {L"\u0101.txt", L"\u65e5\u672c.txt", L"\U0001F600.txt"};
    TestFolder folder;
    ASSERT_TRUE(folder.Create());
    const std::string p = folder.At("pkg"), i = folder.At("inst");
    Make(p + "\\top.txt", "top");
    // "a.txt" is what the first name may turn into through an ANSI code page; its content must
    // stay "plain".
    Make(p + "\\sub\\a.txt", "plain");  // the look-alike must stay as it is
    // Widens byte by byte, which gives the right wide path only for ASCII paths.
    auto wide = [](const std::string& ascii) { return std::wstring(ascii.begin(), ascii.end()); };
    for (const std::wstring& name : names) {
        HANDLE file = CreateFileW((wide(p) + L"\\sub\\" + name).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0,
                                  nullptr);
        ASSERT_NE(INVALID_HANDLE_VALUE, file);
        DWORD written = 0;
        // Each file holds its own name in UTF-16 without a terminator, so reading it back shows
        // which file was copied to which name.
        WriteFile(file, name.data(), static_cast<DWORD>(name.size() * sizeof(wchar_t)), &written, nullptr);
        CloseHandle(file);
    }
    UpdateApplier applier(3);
    ASSERT_TRUE(applier.Apply(p.c_str(), i.c_str(), "")) << applier.ErrorText().Text();
    EXPECT_EQ("plain", ReadFileBytes(i + "\\sub\\a.txt"));
    const std::string checklist = ReadFileBytes(i + "\\Uninstaller.txt");
    // The checklist must open with the UTF-8 byte order mark followed by a line break.
    EXPECT_EQ(0u, checklist.find("\xEF\xBB\xBF\n")) << checklist;
    for (const std::wstring& name : names) {
        const std::wstring path = wide(i) + L"\\sub\\" + name;
        HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
        ASSERT_NE(INVALID_HANDLE_VALUE, file);
        wchar_t content[16] = {};
        DWORD read = 0;
        // 15 wide characters at most; the 16th stays zero and ends the string.
        ReadFile(file, content, sizeof content - sizeof(wchar_t), &read, nullptr);
        CloseHandle(file);
        EXPECT_EQ(name, std::wstring(content));
        // The line's path is written in UTF-8, converted by Utf8Path from the wide path.
        EXPECT_NE(std::string::npos, checklist.find("[File] " + std::string(Utf8Path(path).Text()) + "\n"));
    }
}

TEST_F(Applier, RefusesBeforeCopyingAnything) {
    struct Case {
        const char* name;
        const char* taskList;     // replaces the package's; null keeps it
        bool checklist;           // an earlier checklist in the installation
        const char* locked;       // held open during the run (below the test folder); null: none
        const char* source;       // below the test folder
        const char* destination;  // the same; null: ""
        // The error is built from the test folder's path, which ends in a separator, so t + "pkg"
        // is a path.
        std::string (*error)(const std::string& t);  // t: the test folder
        const char* logged;       // the run-log line's text (context "Error"), or null
    };
    // Each case fails a different check before anything is copied: a task-list line leading
    // outside, a task list locked open, an earlier checklist locked open, a missing source folder
    // and an empty destination. Only the checklist and the folder-listing failures also log an
    // Error line.
    const Case cases[] = {
        {"a task-list line that leads outside", "\\tolvek.exe=patch\r\n\\..\\..\\evil.dll=ignore\r\n",
         false, nullptr, "pkg", "inst",
         [](const std::string&) {
             return std::string("UpdateApplier::Apply() task list line refused, its path leads "
                                "outside the installation folder: \\..\\..\\evil.dll=ignore");
         },
         nullptr},
        {"a task list that cannot be read", nullptr, false, "pkg\\UpdaterTasks.txt", "pkg", "inst",
         [](const std::string& t) {
             return "UpdateApplier::Apply() cannot read task list " + t + "pkg\\UpdaterTasks.txt: " +
                    SystemText(ERROR_SHARING_VIOLATION);
         },
         nullptr},
        {"a checklist that cannot be read", nullptr, true, "inst\\Uninstaller.txt", "pkg", "inst",
         [](const std::string& t) {
             return "UpdateApplier::LoadChecklist() cannot read " + t + "inst\\Uninstaller.txt: " +
                    SystemText(ERROR_SHARING_VIOLATION);
         },
         "Failed to read checklist file"},
        {"a source folder that is not there", nullptr, false, nullptr, "missing", "inst",
         [](const std::string& t) {
             return "UpdateApplier::RecursivePatchFiles() cannot list " + t + "missing\\: " +
                    SystemText(ERROR_PATH_NOT_FOUND);
         },
         "Failed to RecursivePatchFiles"},
        {"no installation folder", nullptr, false, nullptr, "pkg", nullptr,
         [](const std::string&) { return std::string("UpdateApplier::Apply() no installation folder"); },
         nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestFolder folder;
        ASSERT_TRUE(folder.Create());
        const std::string i = folder.At("inst");
        MakePackage(folder.At("pkg"));
        if (c.taskList) Make(folder.At("pkg\\UpdaterTasks.txt"), c.taskList);
        fs::create_directories(i);
        if (c.checklist) Make(i + "\\Uninstaller.txt", "[File] " + i + "\\old.dll\n");
        std::unique_ptr<Lock> lock;
        if (c.locked) lock.reset(new Lock(folder.At(c.locked)));
        // The installation's files before the run; the run must leave this list as it was.
        const std::vector<std::string> before = FilesBelow(i);
        {
            std::lock_guard<std::mutex> guard(g_logMutex);
            g_log.clear();
        }

        UpdateApplier applier(8);
        // A null destination is passed as "", which must be refused as no installation folder.
        const std::string destination = c.destination ? folder.At(c.destination) : "";
        EXPECT_FALSE(applier.Apply(folder.At(c.source).c_str(), destination.c_str(), "INVITE42"));
        EXPECT_EQ(c.error(folder.Path()), applier.ErrorText().Text());
        EXPECT_EQ(before, FilesBelow(i)) << "nothing may be written";
        std::vector<LogLine> errors = LogOf("Error");
        if (c.logged) {
            // Exactly one Error line where one is expected, none otherwise.
            ASSERT_EQ(1u, errors.size());
            EXPECT_EQ(c.logged, errors[0].text);
        } else {
            EXPECT_TRUE(errors.empty());
        }
    }
}

TEST_F(Applier, AChecklistThatCannotBeWrittenFailsTheRunAndStaysAsItWas) {
    MakePackage(p_);
    const std::string earlier = "[File] " + i_ + "\\old.dll\n";
    // A checklist that the run must read and then replace.
    Make(i_ + "\\Uninstaller.txt", earlier);
    // Open in a program that lets it be read, not moved: the old list
    // cannot be set aside for the new one.
    HANDLE reader = CreateFileA((i_ + "\\Uninstaller.txt").c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(INVALID_HANDLE_VALUE, reader);

    UpdateApplier applier(8);
    EXPECT_FALSE(applier.Apply(p_.c_str(), i_.c_str(), ""));
    CloseHandle(reader);
    const std::string error = applier.ErrorText().Text();
    // The system's reason differs between platforms, so only the prefix is fixed and the rest must
    // merely be present.
    const std::string prefix = "UpdateApplier::SaveChecklist() cannot write " + i_ + "\\Uninstaller.txt: ";
    EXPECT_EQ(prefix, error.substr(0, prefix.size()));
    EXPECT_GT(error.size(), prefix.size()) << "the system's reason";
    // The old checklist stays byte for byte when the new one cannot take its place.
    EXPECT_EQ(earlier, ReadFileBytes(i_ + "\\Uninstaller.txt"));
    EXPECT_TRUE(Logged({"Error", "Failed to write checklist file", i_ + "\\Uninstaller.txt"}));
}

// The fixture's package holds "kept.txt" and "link", a symbolic link to a
// folder beside the package that holds "secret.txt".
TEST_F(Applier, LinksInThePackageAreNotFollowed) {
    // UPDATER_TEST_PACKAGES is given with forward slashes; with "Z:" in front and backslashes it
    // becomes a Windows path.
    std::string linked = std::string("Z:") + UPDATER_TEST_PACKAGES + "/linked_package";
    std::replace(linked.begin(), linked.end(), '/', '\\');
    UpdateApplier applier(0);
    ASSERT_TRUE(applier.Apply((linked + "\\package").c_str(), i_.c_str(), ""))
        << applier.ErrorText().Text();
    // Only kept.txt is copied: the link is skipped with a warning, and secret.txt behind it
    // reaches neither the folder nor the checklist.
    EXPECT_EQ((std::vector<std::string>{"Uninstaller.txt", "kept.txt"}), FilesBelow(i_));
    EXPECT_EQ("[File] " + i_ + "\\kept.txt\n[File] " + i_ + "\\Uninstaller.txt\n",
              ReadFileBytes(i_ + "\\Uninstaller.txt"));
    EXPECT_TRUE(Logged({"Warning", "Link not followed", linked + "\\package\\link"}));

    // A scan of the folder above the package lists both folders but not the link inside the
    // package; the result is sorted because the scan's order is not fixed here.
    std::vector<std::string> folders = ScanSubFolders((linked + "\\").c_str());
    std::sort(folders.begin(), folders.end());
    EXPECT_EQ((std::vector<std::string>{linked + "\\outside", linked + "\\package"}), folders);
}

TEST_F(Applier, PerFileProgressIsTheShareOfTheFileTotalUpToSeventy) {
    struct Case {
        int total;
        std::vector<int> percentages;  // -1: any value from 0 to 70
    };
    // Percentages of three files: with total 3, 70/3 = 23.3 gives 23 and 140/3 = 46.7 gives 46;
    // with total 4, 17.5 gives 17 and 52.5 gives 52; a total of 0 or below gives 0 for each file;
    // with total 2 the third file lies past the total, so only its range is checked.
    const Case cases[] = {
        {0, {0, 0, 0}}, {-1, {0, 0, 0}}, {3, {23, 46, 70}}, {4, {17, 35, 52}}, {2, {35, 70, -1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.total);
        TestFolder folder;
        ASSERT_TRUE(folder.Create());
        const std::string p = folder.At("pkg"), i = folder.At("inst");
        Make(p + "\\a.txt", "a");
        Make(p + "\\b.txt", "b");
        Make(p + "\\c.txt", "c");
        RecordingApplier applier(c.total);
        ASSERT_TRUE(applier.Apply(p.c_str(), i.c_str(), ""));
        EXPECT_EQ((std::vector<std::string>{i + "\\a.txt", i + "\\b.txt", i + "\\c.txt"}), applier.texts);
        ASSERT_EQ(3u, applier.percentages.size());
        for (size_t n = 0; n < 3; ++n) {
            if (c.percentages[n] >= 0) {
                EXPECT_EQ(c.percentages[n], applier.percentages[n]) << n;
            } else {
                EXPECT_TRUE(applier.percentages[n] >= 0 && applier.percentages[n] <= 70)
                    << applier.percentages[n];
            }
        }
        // The reference is empty here, so no iref.txt is written and the checklist lists no such
        // file.
        EXPECT_FALSE(PathExists(i + "\\iref.txt")) << "an empty reference writes no file";
        EXPECT_EQ("[File] " + i + "\\a.txt\n[File] " + i + "\\b.txt\n[File] " + i + "\\c.txt\n[File] " +
                      i + "\\Uninstaller.txt\n",
                  ReadFileBytes(i + "\\Uninstaller.txt"));
    }
}
