#include <gtest/gtest.h>

#include <windows.h>
#include <shlobj.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "base/Registry.h"
#include "base/RunLogHook.h"
#include "package/AsyncDeleteFiles.h"
#include "runtime/Paths.h"
#include "runtime/RegistryKeys.h"
#include "support/HostLink.h"
#include "system/Shortcut.h"
#include "support/SharedResourceLock.h"
#include "support/TestFolder.h"
#include "support/WindowDriver.h"
#include "ui/LanguageTable.h"

// The uninstall task over a prepared installation in the test prefix: its
// files and checklist, its registry values, its start-menu folder and the
// client's application data, as an installation leaves them.

namespace fs = std::filesystem;

namespace {

// What the stand-in maker's messages deliver, on the test's thread.
struct Progress {
    std::string text;
    int percentage;
};
std::vector<Progress> g_progress;
struct Outcome {
    bool arrived = false;
    bool success = false;
    std::string error;
};
Outcome g_outcome;

class ProgressEvent : public ControllerMessage {
public:
    ProgressEvent(const char* text, int percentage) : text_(text), percentage_(percentage) {}
    int Handle() override {
        g_progress.push_back({text_, percentage_});
        return Release();
    }

private:
    std::string text_;
    int percentage_;
};

class ResultEvent : public DeleteFilesResult {
public:
    int Handle() override {
        g_outcome = {true, Success(), Error().Text()};
        return Release();
    }
};

class StandInMaker : public DeleteFilesMessageMaker {
public:
    explicit StandInMaker(std::atomic<bool>& gone) : gone_(gone) {}
    ~StandInMaker() override { gone_ = true; }
    MessageObject* Progress(const char* text, int percentage) override {
        ++asked;
        return new ProgressEvent(text, percentage);
    }
    DeleteFilesResult* Result() override { return new ResultEvent(); }
    std::atomic<int> asked{0};

private:
    std::atomic<bool>& gone_;
};

// Run-log lines, written by the worker.
struct LogLine {
    std::string context, text, detail;
};
std::mutex g_logMutex;
std::vector<LogLine> g_log;

void CaptureLog(const char* context, const char* text, const char* detail) {
    std::lock_guard<std::mutex> hold(g_logMutex);
    g_log.push_back({context, text, detail ? detail : ""});
}

std::vector<unsigned> g_stepPauses;  // by the worker; read after it ended
void RecordStepPause(unsigned milliseconds) { g_stepPauses.push_back(milliseconds); }

// The browser add-on's removal as the task sees it: a recorder that marks
// its place in the run log.
bool g_extensionSucceeds = true;
std::atomic<int> g_extensionCalls{0};
bool RecordExtensionRemoval(SString& error) {
    ++g_extensionCalls;
    WriteRunLog("Test", "add-on removed here", "");
    if (!g_extensionSucceeds) error = "the add-on folder is locked";
    return g_extensionSucceeds;
}

bool KeyExists(HKEY root, const char* key) {
    HKEY handle;
    if (RegOpenKeyExA(root, key, 0, KEY_READ, &handle) != ERROR_SUCCESS) return false;
    RegCloseKey(handle);
    return true;
}

bool ValueExists(HKEY root, const char* key, const char* value) {
    return ReadRegistryString(root, key, value, "\x01missing") != "\x01missing";
}

// A file held open without sharing, as a running program holds it.
class HeldFile {
public:
    explicit HeldFile(const std::string& path)
        : handle_(CreateFileA(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr)) {}
    ~HeldFile() {
        if (Held()) CloseHandle(handle_);
    }
    bool Held() const { return handle_ != INVALID_HANDLE_VALUE; }

private:
    HANDLE handle_;
};

const char kAmbriskKey[] = "Software\\kestrovane\\Ambrisk";
const char kThemesSiblingKey[] = "Software\\kestrovane\\VantrelThemes";
// The client's keys the uninstall removes; their parents stay.
const char* const kClientKeysRemoved[] = {
    "Software\\kestrovane\\Vantrel\\2.0.0\\Themes",
    "Software\\kestrovane\\Vantrel\\2.0.0\\Config\\Profile",
    "Software\\kestrovane\\Vantrel\\2.0.0\\Config\\User",
    "Software\\kestrovane\\Vantrel\\2.0.0\\Config\\Location",
    "Software\\kestrovane\\Vantrel\\2.0.0\\Config\\Locator",
    "Software\\kestrovane\\Vantrel\\2.0.0\\Config\\Avatar",
};
// Profile data: stays unless asked for. Marked by a value of this test's
// own, so values of other tests are not disturbed.
const char* const kProfileKeys[] = {kClientRuntimeKey, kClientLocaleKey, kClientPlatformKey};
const char kMarker[] = "DeleteFilesTest";
const char kOtherRunValue[] = "DeleteFilesTest Other";

// Installed files, relative to the installation folder; all in the
// checklist.
const char* const kInstalledFiles[] = {
    "tolvek.exe", "tolvekAssistant.exe", "Updater.exe", "Uninstaller.exe", "iref.txt",
    "bin\\x.dll", "bin\\sub\\y.dat", "data\\a.txt",
};
// Folders of the checklist, deepest first.
const char* const kInstalledFolders[] = {"bin\\sub", "bin", "data"};
// Written by the client later; not in the checklist.
const char* const kClientFiles[] = {"logs\\client.log", "data\\user.txt"};

class DeleteFiles : public testing::Test {
protected:
    void SetUp() override {
        // The prefix's uninstall entry, start menu, Run key and the maker's
        // registry key are shared with other tests.
        ASSERT_TRUE(entryLock_.Acquire("Local\\UpdaterUninstallEntryTests"));
        ASSERT_TRUE(runLock_.Acquire("Local\\UpdaterRunKeyTests"));
        ASSERT_TRUE(valuesLock_.Acquire("Local\\UpdaterAccountValues"));
        GetLanguageTable("en");
        ASSERT_TRUE(folder_.Create());
        install_ = folder_.At("tolvek");
        startMenu_ = GetStartMenuFolder().Text();
        data_ = GetDataFolder().Text();
        ASSERT_NE("tolvek", startMenu_);
        ASSERT_NE("kestrovane\\", data_);
        {
            std::lock_guard<std::mutex> hold(g_logMutex);
            g_log.clear();
        }
        g_progress.clear();
        g_outcome = Outcome();
        g_stepPauses.clear();
        g_extensionSucceeds = true;
        g_extensionCalls = 0;
        SetRunLogWriter(CaptureLog);
        StartRecordingWaits();
        Clean();
        Prepare();
    }
    void TearDown() override {
        link_.reset();
        StopRecordingWaits();
        SetRunLogWriter(nullptr);
        Clean();
    }

    static void Clean() {
        DeleteRegistryEntry(HKEY_CURRENT_USER, kUninstallKey, nullptr);
        DeleteRegistryEntry(HKEY_CURRENT_USER, kAmbriskKey, nullptr);
        DeleteRegistryEntry(HKEY_CURRENT_USER, kThemesSiblingKey, nullptr);
        for (const char* key : kClientKeysRemoved) DeleteRegistryEntry(HKEY_CURRENT_USER, key, nullptr);
        for (const char* key : kProfileKeys) DeleteRegistryEntry(HKEY_CURRENT_USER, key, kMarker);
        DeleteRegistryEntry(HKEY_CURRENT_USER, kRunKey, "kestrovane Assistant");
        DeleteRegistryEntry(HKEY_CURRENT_USER, kRunKey, kOtherRunValue);
        DeleteRegistryEntry(HKEY_CLASSES_ROOT, "tolvek", nullptr);
        std::error_code ignored;
        fs::remove_all(GetStartMenuFolder().Text(), ignored);
        for (const char* name : {"cache", "avatars"}) fs::remove_all((GetDataFolder() + name).Text(), ignored);
        fs::remove(std::string(GetDataFolder().Text()) + "DeleteFilesTest.keep", ignored);
    }

    static void Make(const std::string& path, const std::string& content) {
        fs::create_directories(fs::path(path).parent_path());
        WriteFileBytes(path, content);
    }

    std::string In(const std::string& relative) const { return install_ + "\\" + relative; }

    // The installation as the install and the client leave it, with two
    // entries that lead out of it: one outside by name, one through a link
    // inside the folder to a folder outside.
    void Prepare() {
        for (const char* file : kInstalledFiles) Make(In(file), file);
        for (const char* file : kClientFiles) Make(In(file), file);
        precious_ = folder_.At("outside\\precious.txt");
        Make(precious_, "precious");
        shared_ = folder_.At("outside\\shared\\common.dat");
        Make(shared_, "shared");
        link_.reset();  // an earlier link goes before the new one is made
        link_.reset(new HostLink(folder_.At("outside\\shared"), In("shared")));
        ASSERT_TRUE(link_->Made());

        checklist_.clear();
        std::string text;
        for (const char* file : kInstalledFiles) checklist_.push_back("[File] " + In(file));
        checklist_.push_back("[File] " + In("Uninstaller.txt"));
        checklist_.push_back("[File] " + precious_);
        checklist_.push_back("[File] " + In("shared\\common.dat"));
        for (const char* folder : kInstalledFolders) checklist_.push_back("[Folder] " + In(folder));
        checklist_.push_back("[Folder] " + In("shared"));
        for (const std::string& line : checklist_) text += line + "\n";
        Make(In("Uninstaller.txt"), text);

        WriteRegistryString(HKEY_CURRENT_USER, kUninstallKey, "DisplayName", "tolvek 2.9.3");
        WriteRegistryString(HKEY_CURRENT_USER, kUninstallKey, "InstallLocation", install_.c_str());
        WriteRegistryString(HKEY_CURRENT_USER, kUninstallKey, "UninstallString", In("Uninstaller.exe").c_str());
        WriteRegistryString(HKEY_CURRENT_USER, kAmbriskKey, "Setting", "1");
        WriteRegistryString(HKEY_CURRENT_USER, kThemesSiblingKey, "Setting", "1");
        for (const char* key : kClientKeysRemoved) WriteRegistryString(HKEY_CURRENT_USER, key, "Setting", "1");
        for (const char* key : kProfileKeys) WriteRegistryString(HKEY_CURRENT_USER, key, kMarker, "1");
        const std::string assistant = "\"" + In("tolvekAssistant.exe") + "\"";
        WriteRegistryString(HKEY_CURRENT_USER, kRunKey, "kestrovane Assistant", assistant.c_str());
        WriteRegistryString(HKEY_CURRENT_USER, kRunKey, kOtherRunValue, "other.exe");
        WriteRegistryString(HKEY_CLASSES_ROOT, "tolvek\\shell\\open\\command", "", "tolvek.exe \"%1\"");

        Make(startMenu_ + "\\Start tolvek.lnk", "link");
        Make(startMenu_ + "\\Uninstall tolvek.lnk", "link");
        cacheFiles_ = {data_ + "cache\\index.dat", data_ + "cache\\img\\1.png", data_ + "cache\\img\\2.png"};
        avatarFiles_ = {data_ + "avatars\\me.xml"};
        for (const std::string& file : cacheFiles_) Make(file, "cache");
        for (const std::string& file : avatarFiles_) Make(file, "avatar");
        Make(data_ + "DeleteFilesTest.keep", "the maker's own folder stays");
    }

    // Runs the task and handles its messages until its result arrived and
    // it has ended.
    void Run(bool deleteProfileData, bool startPaused = false) {
        wd::TestMessageWindow window;
        std::atomic<bool> gone{false};
        auto* maker = new StandInMaker(gone);
        auto* task = new AsyncDeleteFiles(maker, install_.c_str(), deleteProfileData, Localize,
                                          RecordExtensionRemoval);
        task->SetStepPause(RecordStepPause);
        task->SetDesktopLinkRemove(RemoveDesktopLink);
        PauseFlag pause = task->SharedPauseFlag();
        if (startPaused) pause->store(1);
        ASSERT_TRUE(task->Start());
        wd::MessagePump pump;
        if (startPaused) {
            // Step messages pass; the worker waits at the first entry of the
            // checklist, once it is deleted and logged.
            const std::string first = In("tolvek.exe");
            ASSERT_TRUE(pump.Until([&] { return !Log().empty() && Log().back().text == first; }));
            EXPECT_FALSE(pump.Until([&] { return g_progress.size() > 2 || Log().back().text != first; }, 1000));
            EXPECT_EQ(2u, g_progress.size());
            EXPECT_EQ(2, maker->asked.load()) << "the worker waits, it does not go on";
            pause->store(0);
        }
        ASSERT_TRUE(pump.Until([] { return g_outcome.arrived; }));
        ASSERT_TRUE(pump.Until([&] { return gone.load(); })) << "the task must end";
    }

    std::vector<LogLine> Log() {
        std::lock_guard<std::mutex> hold(g_logMutex);
        return g_log;
    }

    // Progress of the step messages: the localised step name, a space and
    // the detail.
    std::vector<Progress> ExpectedSteps(bool deleteProfileData) const {
        std::vector<Progress> steps = {
            {"Registration SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Vantrel", 20},
            {"Start menu " + startMenu_, 40},
            {"Application data " + data_, 50},
            {"Registration SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Vantrel", 90},
            {"Registration Software\\kestrovane\\Ambrisk", 92},
            {"Registration Software\\kestrovane\\VantrelThemes", 95},
        };
        if (deleteProfileData) steps.push_back({"Registration Software\\kestrovane", 97});
        steps.push_back({"Exit ", 100});
        return steps;
    }

    SharedResourceLock entryLock_, runLock_, valuesLock_;
    TestFolder folder_;
    std::unique_ptr<HostLink> link_;  // removed before the folder
    std::string install_, startMenu_, data_, precious_, shared_;
    std::vector<std::string> checklist_, cacheFiles_, avatarFiles_;
};

TEST_F(DeleteFiles, RemovesExactlyTheInstallationAndOnRequestTheProfileData) {
    for (bool deleteProfileData : {false, true}) {
        SCOPED_TRACE(deleteProfileData ? "with profile data" : "without profile data");
        if (deleteProfileData) {
            Clean();
            Prepare();
            g_progress.clear();
            g_outcome = Outcome();
            g_stepPauses.clear();
            g_extensionCalls = 0;
            StartRecordingWaits();
            std::lock_guard<std::mutex> hold(g_logMutex);
            g_log.clear();
        }
        Run(deleteProfileData);
        EXPECT_TRUE(g_outcome.success);
        EXPECT_EQ("", g_outcome.error);

        // Gone: everything the checklist names inside the folder, the
        // start-menu folder, the cache and avatars.
        for (const char* file : kInstalledFiles) EXPECT_FALSE(fs::exists(In(file))) << file;
        for (const char* folder : kInstalledFolders) {
            // "data" keeps a file of the client's, so it stays.
            EXPECT_EQ(std::string(folder) == "data", fs::exists(In(folder))) << folder;
        }
        EXPECT_FALSE(fs::exists(In("Uninstaller.txt")));
        EXPECT_FALSE(fs::exists(startMenu_));
        EXPECT_FALSE(fs::exists(data_ + "cache"));
        EXPECT_FALSE(fs::exists(data_ + "avatars"));
        EXPECT_EQ(1, g_extensionCalls.load());
        // Stays: the folder, what the client wrote there (with its folders),
        // what lies outside, the maker's own data folder.
        for (const char* file : kClientFiles) EXPECT_EQ(file, ReadFileBytes(In(file))) << file;
        EXPECT_EQ("precious", ReadFileBytes(precious_));
        EXPECT_EQ("shared", ReadFileBytes(shared_));
        EXPECT_TRUE(fs::exists(data_ + "DeleteFilesTest.keep"));

        EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, kUninstallKey));
        EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, kAmbriskKey));
        EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, kThemesSiblingKey));
        for (const char* key : kClientKeysRemoved) EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, key)) << key;
        EXPECT_FALSE(ValueExists(HKEY_CURRENT_USER, kRunKey, "kestrovane Assistant"));
        EXPECT_FALSE(KeyExists(HKEY_CLASSES_ROOT, "tolvek"));
        EXPECT_TRUE(ValueExists(HKEY_CURRENT_USER, kRunKey, kOtherRunValue));
        for (const char* key : kProfileKeys) {
            EXPECT_EQ(!deleteProfileData, ValueExists(HKEY_CURRENT_USER, key, kMarker)) << key;
        }
        EXPECT_EQ(!deleteProfileData, KeyExists(HKEY_CURRENT_USER, "Software\\kestrovane"));

        // Entries that lead out of the folder are logged and skipped; the
        // folder that keeps the client's file fails, after the one patient
        // retry of the run.
        std::vector<std::string> errors;
        for (const LogLine& line : Log()) {
            if (line.context == "Error") errors.push_back(line.text + " | " + line.detail);
        }
        ASSERT_EQ(4u, errors.size());
        EXPECT_EQ("Refused to delete " + precious_ + " | it is not inside " + install_, errors[0]);
        EXPECT_EQ("Refused to delete " + In("shared\\common.dat") + " | it leads to " + shared_, errors[1]);
        EXPECT_EQ(0u, errors[2].find("Failed to delete " + In("data") + " | ")) << errors[2];
        EXPECT_GT(errors[2].size(), ("Failed to delete " + In("data") + " | ").size()) << "the system's reason";
        EXPECT_EQ("Refused to delete " + In("shared") + " | it leads to " + folder_.At("outside\\shared"),
                  errors[3]);
        EXPECT_EQ((std::vector<unsigned>{2000, 10000}), RecordedWaits());
        EXPECT_EQ(std::vector<unsigned>(ExpectedSteps(deleteProfileData).size(), 800), g_stepPauses);
    }
}

TEST_F(DeleteFiles, ReportsProgressInItsFixedOrder) {
    Run(false);
    ASSERT_TRUE(g_outcome.success);
    const std::vector<Progress> steps = ExpectedSteps(false);
    size_t at = 0;
    auto expectStep = [&](const Progress& step) {
        ASSERT_LT(at, g_progress.size()) << step.text;
        EXPECT_EQ(step.text, g_progress[at].text);
        EXPECT_EQ(step.percentage, g_progress[at].percentage) << step.text;
        ++at;
    };
    expectStep(steps[0]);
    expectStep(steps[1]);
    // Every checklist entry, counted from 0 to 30 over the whole list.
    for (size_t i = 0; i < checklist_.size(); ++i) {
        const std::string path = checklist_[i].substr(checklist_[i].find(' ') + 1);
        expectStep({path, static_cast<int>(30 * (i + 1) / checklist_.size())});
    }
    expectStep(steps[2]);
    // Each file of a folder at some point of the folder's stretch.
    auto expectFolder = [&](std::vector<std::string> files, int low, int high) {
        std::vector<std::string> shown;
        for (size_t i = 0; i < files.size(); ++i, ++at) {
            ASSERT_LT(at, g_progress.size());
            shown.push_back(g_progress[at].text);
            EXPECT_GE(g_progress[at].percentage, low) << g_progress[at].text;
            EXPECT_LE(g_progress[at].percentage, high) << g_progress[at].text;
        }
        std::sort(files.begin(), files.end());
        std::sort(shown.begin(), shown.end());
        EXPECT_EQ(files, shown);
    };
    expectFolder(cacheFiles_, 60, 70);
    expectFolder(avatarFiles_, 80, 90);
    for (size_t i = 3; i < steps.size(); ++i) expectStep(steps[i]);
    EXPECT_EQ(at, g_progress.size());

    // The log: each deletion in order, the add-on's removal between the
    // folders and the registry clean-up. Files of one folder come in the
    // order of its listing.
    std::vector<std::string> lines;
    for (const LogLine& line : Log()) {
        if (line.context != "Error") lines.push_back("[" + line.context + "] " + line.text + " " + line.detail);
    }
    size_t line = 0;
    auto next = [&] { return line < lines.size() ? lines[line++] : std::string("(none)"); };
    auto expectFiles = [&](std::vector<std::string> files) {
        std::vector<std::string> shown;
        for (std::string& file : files) {
            file = "[DeleteFile] " + file + " ";
            shown.push_back(next());
        }
        std::sort(files.begin(), files.end());
        std::sort(shown.begin(), shown.end());
        EXPECT_EQ(files, shown);
    };
    const std::string deleteKey = "[DeleteRegistry] HKEY_CURRENT_USER\\";
    EXPECT_EQ(deleteKey + "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Vantrel ", next());
    expectFiles({startMenu_ + "\\Start tolvek.lnk", startMenu_ + "\\Uninstall tolvek.lnk"});
    for (const std::string& entry : checklist_) {
        EXPECT_EQ("[DeleteFile] " + entry.substr(entry.find(' ') + 1) + " ", next());
    }
    expectFiles(cacheFiles_);
    expectFiles(avatarFiles_);
    EXPECT_EQ("[Test] add-on removed here ", next());
    for (const char* path : {
             "HKEY_CURRENT_USER\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Vantrel",
             "HKEY_CURRENT_USER\\Software\\kestrovane\\Ambrisk",
             "HKEY_CURRENT_USER\\Software\\kestrovane\\VantrelThemes",
             "HKEY_CURRENT_USER\\Software\\kestrovane\\Vantrel\\2.0.0\\Themes",
             "HKEY_CURRENT_USER\\Software\\kestrovane\\Vantrel\\2.0.0\\Config\\Profile",
             "HKEY_CURRENT_USER\\Software\\kestrovane\\Vantrel\\2.0.0\\Config\\User",
             "HKEY_CURRENT_USER\\Software\\kestrovane\\Vantrel\\2.0.0\\Config\\Location",
             "HKEY_CURRENT_USER\\Software\\kestrovane\\Vantrel\\2.0.0\\Config\\Locator",
             "HKEY_CURRENT_USER\\Software\\kestrovane\\Vantrel\\2.0.0\\Config\\Avatar",
             "HKEY_CURRENT_USER\\Software\\Microsoft\\Windows\\CurrentVersion\\Run\\kestrovane Assistant",
             "HKEY_CLASSES_ROOT\\tolvek",
         }) {
        EXPECT_EQ(std::string("[DeleteRegistry] ") + path + " ", next());
    }
    EXPECT_EQ(lines.size(), line);
}

TEST_F(DeleteFiles, ALockedFileCostsThePatientRetryOnceAndIsSkipped) {
    HeldFile held(In("bin\\x.dll"));
    ASSERT_TRUE(held.Held());
    Run(false);
    EXPECT_TRUE(g_outcome.success);
    EXPECT_EQ("", g_outcome.error);
    EXPECT_EQ((std::vector<unsigned>{2000, 10000}), RecordedWaits()) << "once, for the first file only";

    // The held file and its folder stay; everything else goes.
    EXPECT_TRUE(fs::exists(In("bin\\x.dll")));
    EXPECT_FALSE(fs::exists(In("bin\\sub")));
    EXPECT_FALSE(fs::exists(In("tolvek.exe")));
    EXPECT_FALSE(fs::exists(startMenu_));
    EXPECT_FALSE(KeyExists(HKEY_CLASSES_ROOT, "tolvek"));
    std::vector<std::string> failures;
    for (const LogLine& line : Log()) {
        if (line.context == "Error" && line.text.rfind("Failed to delete ", 0) == 0) {
            failures.push_back(line.text);
            EXPECT_NE("", line.detail) << "the system's reason";
        }
    }
    EXPECT_EQ((std::vector<std::string>{"Failed to delete " + In("bin\\x.dll"), "Failed to delete " + In("bin"),
                                        "Failed to delete " + In("data")}),
              failures);
}

// Older checklists named every folder below the installation folder, the
// user's own ones too, and a folder typed as it stood (a drive, the profile)
// had many. A folder that holds no file of the checklist, or lies outside
// the installation folder, is left even when empty.
TEST_F(DeleteFiles, FolderLinesOfFoldersTheInstallationDidNotMakeAreLeft) {
    const std::string outside = folder_.At("outside\\Links");
    ASSERT_TRUE(fs::create_directories(outside));
    for (const char* empty : {"Music", "Contacts", "bin\\sub\\mine"}) ASSERT_TRUE(fs::create_directories(In(empty)));
    std::string text = ReadFileBytes(In("Uninstaller.txt"));
    text += "[Folder] " + In("bin\\sub\\mine") + "\n[Folder] " + In("Music") + "\n[Folder] " + In("Contacts") + "\n";
    text += "[Folder] " + outside + "\n[Folder] " + install_ + "\n";
    Make(In("Uninstaller.txt"), text);
    Run(false);
    EXPECT_TRUE(g_outcome.success) << g_outcome.error;
    for (const char* empty : {"Music", "Contacts", "bin\\sub\\mine"}) EXPECT_TRUE(fs::exists(In(empty))) << empty;
    EXPECT_TRUE(fs::exists(outside));
    EXPECT_TRUE(fs::exists(install_));
    EXPECT_FALSE(fs::exists(In("tolvek.exe")));
    EXPECT_FALSE(fs::exists(In("bin\\x.dll")));
}

// What an update set aside and could not remove at its commit is in a
// backup folder named by the journal kept beside it: both go with the
// installation. A backup folder no journal names (an older updater's, the
// user's) is not known to be ours: it stays, and the run log says where.
TEST_F(DeleteFiles, TheBackupsUpdatesLeftGoAndOnesNoJournalNamesStay) {
    Make(In("UpdaterBackup.1f2e3d\\tolvek.exe"), "client 1");
    Make(In("UpdaterBackup.1f2e3d\\bin\\x.dll"), "x 1");
    Make(In("UpdaterBackup.1f2e3d.journal"),
         "UpdaterJournal 1\nsource C:\\p\nbackup UpdaterBackup.1f2e3d\nfile old \\tolvek.exe\ncommit\n");
    Make(In("UpdaterBackup.9a9a\\tolvek.exe"), "client 0");
    Make(In("UpdaterBackup\\mine.txt"), "mine");
    Run(false);
    EXPECT_TRUE(g_outcome.success) << g_outcome.error;
    EXPECT_FALSE(fs::exists(In("UpdaterBackup.1f2e3d")));
    EXPECT_FALSE(fs::exists(In("UpdaterBackup.1f2e3d.journal")));
    EXPECT_EQ("client 0", ReadFileBytes(In("UpdaterBackup.9a9a\\tolvek.exe")));
    EXPECT_EQ("mine", ReadFileBytes(In("UpdaterBackup\\mine.txt")));
    EXPECT_FALSE(fs::exists(In("tolvek.exe")));
    std::vector<std::string> left;
    for (const LogLine& line : Log()) {
        if (line.context == "Warning" && line.text == "No journal of the updater names it, it is left as it is") {
            left.push_back(line.detail);
        }
    }
    std::sort(left.begin(), left.end());
    EXPECT_EQ((std::vector<std::string>{In("UpdaterBackup"), In("UpdaterBackup.9a9a")}), left);
}

// The desktop link the installation made would start a program that is
// gone; a link of the same name that starts something else is the user's.
TEST_F(DeleteFiles, TheDesktopLinkGoesOnlyWhenItStartsTheInstallation) {
    char desktop[MAX_PATH] = {};
    ASSERT_TRUE(SUCCEEDED(SHGetFolderPathA(nullptr, CSIDL_DESKTOPDIRECTORY, nullptr, 0, desktop)));
    const std::string link = std::string(desktop) + "\\Start tolvek.lnk";
    struct Case {
        std::string target;
        bool removed;
    };
    const Case cases[] = {{In("tolvek.exe"), true}, {folder_.At("outside\\precious.txt"), false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.target);
        Clean();
        Prepare();
        CoInitialize(nullptr);
        ASSERT_EQ(1, CreateShortcut(CSIDL_DESKTOPDIRECTORY, "", "Start tolvek", c.target.c_str()));
        CoUninitialize();
        ASSERT_TRUE(fs::exists(link));
        Run(false);
        EXPECT_TRUE(g_outcome.success) << g_outcome.error;
        EXPECT_EQ(!c.removed, fs::exists(link));
        DeleteFileA(link.c_str());
    }
}

TEST_F(DeleteFiles, WithoutAChecklistNothingIsDeleted) {
    ASSERT_TRUE(DeleteFileA(In("Uninstaller.txt").c_str()));
    Run(true);
    EXPECT_FALSE(g_outcome.success);
    EXPECT_EQ("AsyncDeleteFiles::Execute() Load Checklist failed: " + In("Uninstaller.txt"), g_outcome.error);
    EXPECT_TRUE(g_progress.empty());
    EXPECT_EQ(0, g_extensionCalls.load());
    EXPECT_TRUE(KeyExists(HKEY_CURRENT_USER, kUninstallKey));
    EXPECT_TRUE(fs::exists(startMenu_ + "\\Start tolvek.lnk"));
    EXPECT_TRUE(fs::exists(In("tolvek.exe")));
    EXPECT_TRUE(fs::exists(cacheFiles_[0]));
    EXPECT_TRUE(ValueExists(HKEY_CURRENT_USER, kClientPlatformKey, kMarker));
}

TEST_F(DeleteFiles, AFailedAddOnRemovalEndsTheRunBeforeTheRegistryCleanUp) {
    g_extensionSucceeds = false;
    Run(true);
    EXPECT_FALSE(g_outcome.success);
    EXPECT_EQ("AsyncDeleteFiles::Execute() Delete auto entries failed: the add-on folder is locked",
              g_outcome.error);
    EXPECT_FALSE(fs::exists(In("tolvek.exe")));
    EXPECT_FALSE(fs::exists(data_ + "cache"));
    EXPECT_FALSE(fs::exists(data_ + "avatars"));
    EXPECT_TRUE(KeyExists(HKEY_CURRENT_USER, kAmbriskKey));
    EXPECT_TRUE(ValueExists(HKEY_CURRENT_USER, kRunKey, "kestrovane Assistant"));
    EXPECT_TRUE(KeyExists(HKEY_CLASSES_ROOT, "tolvek"));
    EXPECT_TRUE(ValueExists(HKEY_CURRENT_USER, kClientPlatformKey, kMarker)) << "profile data not reached";
    ASSERT_FALSE(g_progress.empty());
    EXPECT_EQ(data_ + "avatars\\me.xml", g_progress.back().text) << "no step after the add-on";
}

TEST_F(DeleteFiles, StepMessagesPassWhilePausedAndEntriesWait) {
    Run(false, true);
    EXPECT_TRUE(g_outcome.success);
    ASSERT_GE(g_progress.size(), 3u);
    EXPECT_EQ(20, g_progress[0].percentage);
    EXPECT_EQ(40, g_progress[1].percentage);
    EXPECT_EQ(In("tolvek.exe"), g_progress[2].text);
}

}  // namespace
