/*
 * Checks that AsyncEnvironmentInitializer registers an installation folder with Windows: the
 * uninstall entry values, a Run value, the start-menu and desktop shell links, the run log, the
 * progress reports and the pauses between them. The fixture takes two named locks, initializes
 * COM, looks up the start-menu and desktop folders, wipes leftovers and builds a small
 * installation in a test folder. Run hands the task a RecordingMaker. Each message it makes copies
 * its progress report or final result into the global g_delivered when handled, and Run pumps
 * messages until the result is in. Helpers read registry values and shell links back as Windows
 * sees them, and separate tests cover CreateShortcut, FolderSizeKb and InstallDateText.
 */
#include <gtest/gtest.h>

#include <windows.h>
#include <objbase.h>
#include <shlobj.h>
#include <shobjidl.h>

#include <cstdio>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "base/WidePath.h"
#include "runtime/Paths.h"
#include "runtime/RunLog.h"
#include "support/PauseRecorder.h"
#include "support/SharedResourceLock.h"
#include "support/TestFolder.h"
#include "support/WindowDriver.h"
#include "system/AsyncEnvironmentInitializer.h"
#include "system/InstallationFacts.h"
#include "system/Shortcut.h"
#include "ui/LanguageTable.h"

namespace {

// Both keys are read and cleaned under HKEY_CURRENT_USER only; Clean deletes the whole uninstall
// key tree but only the one value under the Run key.
const char kUninstallKey[] = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Vantrel";
const char kRunKey[] = "Software\\Microsoft\\Windows\\CurrentVersion\\Run";

// What reached the message window, in order.
struct Delivered {
    // Detail text and percentage of each report, in the order the messages were handled.
    std::vector<std::pair<std::string, int>> progress;
    bool done = false;
    bool success = false;
    std::string error;
};
// Global because the messages the task creates carry no pointer back to the test; Run resets it
// before each start.
Delivered g_delivered;

class RecordedProgress : public ControllerMessage {
public:
    // The detail is copied into a std::string, so the caller's buffer need not outlive the
    // message.
    RecordedProgress(const char* detail, int percentage) : detail_(detail), percentage_(percentage) {}
    int Handle() override {
        g_delivered.progress.emplace_back(detail_, percentage_);
        // Recording comes first; the object's disposal is then left to Release, whose result
        // Handle returns.
        return Release();
    }

private:
    std::string detail_;
    int percentage_;
};

class RecordedResult : public ResultMessage {
public:
    // Setting done is what Run's pump waits for. The error text is copied because the message is
    // released right after.
    int Handle() override {
        g_delivered.done = true;
        g_delivered.success = Success();
        g_delivered.error = Error().Text();
        return Release();
    }
};

// Handed to the task, which asks it for a message per progress report and one for the result.
class RecordingMaker : public EnvironmentMessageMaker {
public:
    MessageObject* Progress(const char* detail, int percentage) override {
        return new RecordedProgress(detail, percentage);
    }
    ResultMessage* Result() override { return new RecordedResult(); }
};


// Empty when the shell cannot resolve the folder id; SetUp asserts on that so no case cleans or
// checks a path built on an empty folder.
std::string ShellFolder(int id) {
    char path[MAX_PATH] = {};
    return SUCCEEDED(SHGetFolderPathA(nullptr, id, nullptr, 0, path)) ? path : "";
}

// Any failed read gives "<missing>": an absent value, one that is not a string, or text too long
// for the 2048-byte buffer. Tests can then compare absence as text.
std::string ReadText(const char* key, const char* name) {
    char buffer[2048];
    DWORD size = sizeof buffer;
    if (RegGetValueA(HKEY_CURRENT_USER, key, name, RRF_RT_REG_SZ, nullptr, buffer, &size) !=
        ERROR_SUCCESS) {
        return "<missing>";
    }
    return buffer;
}

DWORD ReadNumber(const char* key, const char* name) {
    // The preset value is returned unchanged when the read fails, so a missing value does not
    // equal an expected number such as 8.
    DWORD value = 0xDEADBEEF, size = sizeof value;
    RegGetValueA(HKEY_CURRENT_USER, key, name, RRF_RT_REG_DWORD, nullptr, &value, &size);
    return value;
}

// A shell link as the shell reads it back.
struct LinkInfo {
    bool loaded = false;
    std::string target, workingFolder, arguments, itemPath;
};
// loaded stays false when the link object cannot be made or the file does not load as a link. A
// plain file under a link's name is told apart that way.
LinkInfo ReadLink(const std::string& path) {
    LinkInfo info;
    IShellLinkA* link = nullptr;
    if (FAILED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkA,
                                reinterpret_cast<void**>(&link)))) {
        return info;
    }
    IPersistFile* file = nullptr;
    WCHAR wide[MAX_PATH];
    // The path is converted with the ANSI code page because IPersistFile::Load takes only a wide
    // name.
    MultiByteToWideChar(CP_ACP, 0, path.c_str(), -1, wide, MAX_PATH);
    if (SUCCEEDED(link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&file))) &&
        SUCCEEDED(file->Load(wide, STGM_READ))) {
        char text[MAX_PATH * 2] = {};
        // SLGP_RAWPATH returns the path text as stored in the link, without expanding environment
        // strings.
        link->GetPath(text, sizeof text, nullptr, SLGP_RAWPATH);
        info.target = text;
        // Cleared before each reuse, so a getter that writes nothing yields an empty string rather
        // than the previous field.
        text[0] = '\0';
        link->GetWorkingDirectory(text, sizeof text);
        info.workingFolder = text;
        text[0] = '\0';
        link->GetArguments(text, sizeof text);
        info.arguments = text;
        // What the shell starts: the link's item list, not its path text.
        PIDLIST_ABSOLUTE items = nullptr;
        text[0] = '\0';
        if (SUCCEEDED(link->GetIDList(&items)) && items) {
            SHGetPathFromIDListA(items, text);
            CoTaskMemFree(items);
        }
        info.itemPath = text;
        info.loaded = true;
    }
    // file is null when QueryInterface failed, hence the check; the link itself was created, so it
    // is always released.
    if (file) file->Release();
    link->Release();
    return info;
}

// Files are deleted and subfolders handled recursively before the folder itself is removed. On a
// missing path, or one naming a plain file, nothing matches "\\*" and RemoveDirectoryA fails,
// leaving that file.
void RemoveTree(const std::string& folder) {
    WIN32_FIND_DATAA entry;
    HANDLE search = FindFirstFileA((folder + "\\*").c_str(), &entry);
    if (search != INVALID_HANDLE_VALUE) {
        do {
            const std::string name = entry.cFileName;
            if (name == "." || name == "..") continue;
            const std::string path = folder + "\\" + name;
            if (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
                RemoveTree(path);
            } else {
                DeleteFileA(path.c_str());
            }
        } while (FindNextFileA(search, &entry));
        FindClose(search);
    }
    RemoveDirectoryA(folder.c_str());
}

// The run is the prefix's: its uninstall entry, Run value, start menu and
// desktop, and its run log. One case at a time; each starts and leaves
// without any of them.
class EnvironmentTest : public testing::Test {
protected:
    void SetUp() override {
        // The named locks keep this fixture from running alongside other tests that touch the same
        // uninstall entry or run log. Both are taken before anything is cleaned.
        ASSERT_TRUE(entryLock_.Acquire("Local\\UpdaterUninstallEntryTests"));
        ASSERT_TRUE(logLock_.Acquire("Local\\UpdaterRunLogTests"));
        // ReadLink's CoCreateInstance needs COM initialized on this thread; TearDown balances it
        // with CoUninitialize.
        CoInitialize(nullptr);
        programs_ = ShellFolder(CSIDL_PROGRAMS);
        desktop_ = ShellFolder(CSIDL_DESKTOPDIRECTORY);
        ASSERT_NE("", programs_);
        ASSERT_NE("", desktop_);
        // Cleaning before as well as after means leftovers from an aborted earlier run cannot fail
        // the next case.
        Clean();
        ASSERT_TRUE(folder_.Create());
        // A prepared installation: 1000 + 2000 + 5000 bytes.
        WriteFileBytes(folder_.At("tolvek.exe"), std::string(1000, 'c'));
        WriteFileBytes(folder_.At("Uninstaller.exe"), std::string(2000, 'u'));
        // The subfolder makes the size count recurse: 1000 + 2000 + 5000 = 8000 bytes, which the
        // uninstall entry reports as 8 KB.
        CreateDirectoryA(folder_.At("data").c_str(), nullptr);
        WriteFileBytes(folder_.At("data\\pack.bin"), std::string(5000, 'd'));
        pauses_ = std::make_unique<PauseRecorder>();
        // The English table makes link names and report texts match most cases' expectations;
        // TearDown sets it again after cases that switch language.
        GetLanguageTable("en");
    }
    void TearDown() override {
        // Released before the language is reset and the tree cleaned, so nothing after the run's
        // own steps is recorded.
        pauses_.reset();
        GetLanguageTable("en");
        Clean();
        CoUninitialize();
    }
    void Clean() {
        RegDeleteTreeA(HKEY_CURRENT_USER, kUninstallKey);
        RegDeleteKeyValueA(HKEY_CURRENT_USER, kRunKey, "kestrovane Assistant");
        RemoveTree(programs_ + "\\tolvek");
        RemoveTree(programs_ + "\\kestrovane");
        // Both the English and the German desktop link names are removed, since either language
        // may have made one.
        for (const char* name : {"Start tolvek.lnk", "tolvek starten.lnk"}) {
            RemoveTree(desktop_ + "\\" + name);  // a file, or the folder one case plants
            DeleteFileA((desktop_ + "\\" + name).c_str());
        }
        // The run log is reset and its file deleted, so the log compared in the first case holds
        // only this run's lines.
        RunLog::Instance().SetMode(0);
        RunLog::Instance().Reset();
        std::remove(LogPath().c_str());
    }
    static std::string LogPath() { return std::string(RunLog::Instance().Folder().Text()) + "Updater.log"; }

    // Runs the task on the installation folder and handles its messages
    // until the result arrived.
    bool Run(const std::string& folder, bool progressShown = true) {
        // Cleared before every run, so reports from an earlier run in the same case do not mix
        // with this one.
        g_delivered = Delivered();
        auto* task = new AsyncEnvironmentInitializer(new RecordingMaker(), folder.c_str(),
                                                     GetDataFolder().Text(), Localize);
        // Whether progress is shown decides whether the task pauses between reports, as the
        // silent-run case checks.
        task->SetProgressShown(progressShown);
        // A task that fails to start returns false at once, without pumping.
        if (!task->Start()) return false;
        // Returns false if no result arrives within 60000 ms.
        return pump_.Until([] { return g_delivered.done; }, 60000);
    }

    SharedResourceLock entryLock_;
    SharedResourceLock logLock_;
    std::string programs_, desktop_;
    TestFolder folder_;
    wd::TestMessageWindow window_;
    wd::MessagePump pump_;
    std::unique_ptr<PauseRecorder> pauses_;
};

}  // namespace

TEST_F(EnvironmentTest, RegistersTheInstallationWithWindows) {
    // Because the path already ends with a separator, the expectations below join names to it
    // directly.
    const std::string folder = folder_.Path();  // ends with a backslash
    ASSERT_TRUE(Run(folder));
    EXPECT_TRUE(g_delivered.success);
    EXPECT_EQ("", g_delivered.error);

    // One separator before each file name; the command quoted, as a path
    // with a space must be.
    const std::string uninstaller = folder + "Uninstaller.exe";
    // The uninstall command is the quoted uninstaller path; the quiet one adds " -silent" after
    // the quote.
    EXPECT_EQ("\"" + uninstaller + "\"", ReadText(kUninstallKey, "UninstallString"));
    EXPECT_EQ("\"" + uninstaller + "\" -silent", ReadText(kUninstallKey, "QuietUninstallString"));
    EXPECT_EQ(8u, ReadNumber(kUninstallKey, "EstimatedSize"));  // 8000 bytes
    SYSTEMTIME now;
    GetLocalTime(&now);
    char today[16];
    // The date is the local date as year, month and day with zero padding, e.g. "20240305".
    std::snprintf(today, sizeof today, "%04u%02u%02u", now.wYear, now.wMonth, now.wDay);
    EXPECT_EQ(today, ReadText(kUninstallKey, "InstallDate"));
    // The Run value names tolvekAssistant.exe, which the prepared installation does not contain;
    // the value is written all the same.
    EXPECT_EQ("\"" + folder + "tolvekAssistant.exe\"", ReadText(kRunKey, "kestrovane Assistant"));

    // The shell resolves a link's target to the file's full path; the
    // working folder is kept as given.
    struct Link {
        std::string path, target;
    };
    const Link links[] = {
        {programs_ + "\\tolvek\\Start tolvek.lnk", folder + "tolvek.exe"},
        {programs_ + "\\tolvek\\Uninstall tolvek.lnk", folder + "Uninstaller.exe"},
        {desktop_ + "\\Start tolvek.lnk", folder + "tolvek.exe"},
    };
    // Each link is checked both by its stored path and by the item list the shell starts. Its
    // working folder is the installation folder with the trailing backslash, and it has no
    // arguments.
    for (const Link& l : links) {
        SCOPED_TRACE(l.path);
        const LinkInfo info = ReadLink(l.path);
        ASSERT_TRUE(info.loaded);
        EXPECT_EQ(l.target, info.target);
        EXPECT_EQ(l.target, info.itemPath);
        EXPECT_EQ(folder, info.workingFolder);
        EXPECT_EQ("", info.arguments);
    }

    // The first report names the uninstall key and value; the last has empty text at 100.
    const std::vector<std::pair<std::string, int>> progress = {
        {"[HKEY_CURRENT_USER\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Vantrel]"
         "UninstallString", 0},
        {"Start menu: Start tolvek", 14},
        {"Start menu: Uninstall tolvek", 28},
        {"Desktop shortcut: Start tolvek", 42},
        {"Write registry: Autostart tolvekAssistant.exe", 57},
        {"", 100},
    };
    EXPECT_EQ(progress, g_delivered.progress);
    // One pause per report, compared in the order recorded: 200 for each of the first five and 500
    // for the last.
    EXPECT_EQ((std::vector<unsigned>{200, 200, 200, 200, 200, 500}), PauseRecorder::Pauses());

    const std::string set = "[SetRegistry] HKEY_CURRENT_USER\\";
    const std::string entry = set + kUninstallKey + "\\";
    // The log holds one SetRegistry line per value and one CreateFile line per link, giving the
    // shell folder and the link path. The Run value comes last, in the same order as the reports.
    EXPECT_EQ(entry + "UninstallString \"" + uninstaller + "\"\n" +
                  entry + "QuietUninstallString \"" + uninstaller + "\" -silent\n" +
                  entry + "EstimatedSize 8\n" +
                  entry + "InstallDate " + today + "\n" +
                  "[CreateFile] " + programs_ + " " + links[0].path + "\n" +
                  "[CreateFile] " + programs_ + " " + links[1].path + "\n" +
                  "[CreateFile] " + desktop_ + " " + links[2].path + "\n" +
                  set + kRunKey + "\\kestrovane Assistant \"" + folder + "tolvekAssistant.exe\"\n",
              ReadFileBytes(LogPath()));
}

// A silent run shows no window, so nobody waits to read the reports: the
// same reports arrive without a pause.
TEST_F(EnvironmentTest, NoPausesWhereNoWindowShowsTheProgress) {
    // A false second argument runs the task with progress not shown.
    ASSERT_TRUE(Run(folder_.Path(), false));
    EXPECT_TRUE(g_delivered.success);
    const std::vector<int> percentages = {0, 14, 28, 42, 57, 100};
    std::vector<int> delivered;
    for (const auto& report : g_delivered.progress) delivered.push_back(report.second);
    EXPECT_EQ(percentages, delivered);
    EXPECT_EQ(std::vector<unsigned>{}, PauseRecorder::Pauses());
}

TEST_F(EnvironmentTest, GermanLinkNamesAnOldMenuFolderRemovedAndALinkReplaced) {
    GetLanguageTable("de");
    // An old menu folder and a non-link file under the German desktop link name are planted before
    // the run.
    CreateDirectoryA((programs_ + "\\kestrovane").c_str(), nullptr);
    WriteFileBytes(programs_ + "\\kestrovane\\Vantrel.lnk", "old");
    WriteFileBytes(desktop_ + "\\tolvek starten.lnk", "not a link");
    const std::string folder = folder_.Path();
    ASSERT_TRUE(Run(folder));
    EXPECT_TRUE(g_delivered.success) << g_delivered.error;
    // The old menu folder is gone after the run, and the planted desktop file has been replaced by
    // a real link.
    EXPECT_FALSE(PathExists(programs_ + "\\kestrovane"));
    EXPECT_EQ(folder + "tolvek.exe", ReadLink(programs_ + "\\tolvek\\tolvek starten.lnk").target);
    EXPECT_EQ(folder + "Uninstaller.exe",
              ReadLink(programs_ + "\\tolvek\\tolvek deinstallieren.lnk").target);
    EXPECT_EQ(folder + "tolvek.exe", ReadLink(desktop_ + "\\tolvek starten.lnk").target);
    ASSERT_EQ(6u, g_delivered.progress.size());
    // Shown texts are UTF-8.
    EXPECT_EQ("Startmen\xC3\xBC: tolvek starten", g_delivered.progress[1].first);
    EXPECT_EQ("Desktop-Verkn\xC3\xBCpfung: tolvek starten", g_delivered.progress[3].first);
}

// Link names in a script that this process's code page (a Western one)
// cannot hold: the files carry the table's names exactly, and the desktop
// link is found again by the same name when the installation is removed.
TEST_F(EnvironmentTest, LinkNamesOfAnotherScriptAreKeptExactly) {
    struct Case {
        const char* language;
        const wchar_t* start;
        const wchar_t* uninstall;
    };
    const Case cases[] = {
        {"ja", L"tolvek \u3092\u8d77\u52d5", L"tolvek \u3092\u30a2\u30f3\u30a4\u30f3\u30b9\u30c8\u30fc\u30eb"},
        {"zh", L"\u542f\u52a8 tolvek", L"\u5378\u8f7d tolvek"},
    };
    // The ANSI shell paths are widened because the link names hold characters that only the wide
    // file APIs can name.
    const std::wstring programs = WidePath(programs_.c_str()) + L"\\tolvek\\";
    const std::wstring desktop = WidePath(desktop_.c_str()) + L"\\";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.language);
        GetLanguageTable(c.language);
        const std::wstring desktopLink = desktop + c.start + L".lnk";
        auto removeLinks = [&] {
            // Called before and after each language, so every language starts and ends without
            // these links.
            for (const wchar_t* name : {c.start, c.uninstall}) DeleteFileW((programs + name + L".lnk").c_str());
            DeleteFileW(desktopLink.c_str());
        };
        removeLinks();
        ASSERT_TRUE(Run(folder_.Path()));
        EXPECT_TRUE(g_delivered.success) << g_delivered.error;
        EXPECT_NE(INVALID_FILE_ATTRIBUTES, GetFileAttributesW((programs + c.start + L".lnk").c_str()));
        EXPECT_NE(INVALID_FILE_ATTRIBUTES, GetFileAttributesW((programs + c.uninstall + L".lnk").c_str()));
        EXPECT_NE(INVALID_FILE_ATTRIBUTES, GetFileAttributesW(desktopLink.c_str()));
        // Removal looks the desktop link up through the same localized name that creation used.
        RemoveDesktopLink(folder_.Path().c_str(), Localize("Start tolvek"));
        EXPECT_EQ(INVALID_FILE_ATTRIBUTES, GetFileAttributesW(desktopLink.c_str()));
        removeLinks();
        // Clean in TearDown runs only once, so the menu folder is removed here before the next
        // language.
        RemoveTree(programs_ + "\\tolvek");
    }
}

TEST_F(EnvironmentTest, AFailedDesktopLinkEndsTheWorkAndKeepsWhatWasDone) {
    // A folder where the link file would go.
    ASSERT_TRUE(CreateDirectoryA((desktop_ + "\\Start tolvek.lnk").c_str(), nullptr));
    const std::string folder = folder_.Path();
    ASSERT_TRUE(Run(folder));
    EXPECT_FALSE(g_delivered.success);
    // The error text names the link's target program.
    EXPECT_EQ("Failed to create desktop program link: " + folder + "tolvek.exe", g_delivered.error);
    // Registry values and start-menu links from steps before the failure remain, while the later
    // Run value is never written.
    EXPECT_EQ("\"" + folder + "Uninstaller.exe\"", ReadText(kUninstallKey, "UninstallString"));
    EXPECT_TRUE(ReadLink(programs_ + "\\tolvek\\Start tolvek.lnk").loaded);
    EXPECT_TRUE(ReadLink(programs_ + "\\tolvek\\Uninstall tolvek.lnk").loaded);
    EXPECT_EQ("<missing>", ReadText(kRunKey, "kestrovane Assistant"));
    ASSERT_EQ(4u, g_delivered.progress.size());  // no report after the failed step
    EXPECT_EQ(42, g_delivered.progress.back().second);
}

TEST(CreateShortcut, AFolderTheShellCannotNameCreatesNothing) {
    CoInitialize(nullptr);
    // COM is set up around the call as in the fixture; CreateShortcut returns 0.
    EXPECT_EQ(0, CreateShortcut(0x7F, "tolvek", "Start tolvek", "C:\\tolvek\\tolvek.exe"));
    CoUninitialize();
}

TEST(InstallationFacts, TheSizeInKilobytesRoundsUp) {
    TestFolder folder;
    ASSERT_TRUE(folder.Create());
    // An empty folder and a missing one both count as 0.
    EXPECT_EQ(0u, FolderSizeKb(folder.Path().c_str()));
    EXPECT_EQ(0u, FolderSizeKb(folder.At("missing").c_str()));
    WriteFileBytes(folder.At("a"), std::string(1024, 'a'));
    EXPECT_EQ(1u, FolderSizeKb(folder.Path().c_str()));
    CreateDirectoryA(folder.At("sub").c_str(), nullptr);
    WriteFileBytes(folder.At("sub\\b"), "b");
    // 1024 + 1 = 1025 bytes rounds up to 2 KB, and the file in the subfolder is counted.
    EXPECT_EQ(2u, FolderSizeKb(folder.Path().c_str()));
    // Without the trailing backslash too.
    EXPECT_EQ(2u, FolderSizeKb(folder.Path().substr(0, folder.Path().size() - 1).c_str()));
}

TEST(InstallationFacts, TheDateIsYearMonthDay) {
    SYSTEMTIME date = {};
    date.wYear = 2024;
    date.wMonth = 3;
    date.wDay = 5;
    // Month and day are padded to two digits: 3 and 5 become "03" and "05".
    EXPECT_STREQ("20240305", InstallDateText(date).Text());
}
