// The second phase of an installation as a user goes through it: the real
// Updater.exe with a prepared package folder, its pages found on the screen
// and answered by typing, ticking and pressing; the installation checked in
// the prefix's files, registry and shortcuts afterwards.
#include <gtest/gtest.h>

#include <windows.h>
#include <shlobj.h>

#include <algorithm>
#include <string>
#include <vector>

#include "base/Registry.h"
#include "runtime/Paths.h"
#include "runtime/RegistryKeys.h"
#include "support/EndToEndTest.h"
#include "support/LanguageSource.h"
#include "support/RunLogs.h"
#include "support/StandInPrograms.h"
#include "support/TestFolder.h"
#include "support/UpdaterProcess.h"
#include "support/WindowDriver.h"
#include "ui/res/resource.h"

namespace {

using standin::Program;

const char kResumeValue[] = "kestrovane Updater";
const char kAssistantValue[] = "kestrovane Assistant";
const int kPageTimeoutMs = 60000;

// What the English table shows for a text key, as a message box holds it.
std::string English(const char* key) {
    const std::wstring text = SourceText("en", key);
    std::string narrow(text.size() * 2 + 1, '\0');
    int length = WideCharToMultiByte(CP_ACP, 0, text.c_str(), static_cast<int>(text.size()), &narrow[0],
                                     static_cast<int>(narrow.size()), nullptr, nullptr);
    narrow.resize(length > 0 ? length : 0);
    return narrow;
}

std::string SpecialFolder(int id) {
    char path[MAX_PATH] = {};
    if (FAILED(SHGetFolderPathA(nullptr, id, nullptr, 0, path))) return "";
    return std::string(path) + "\\";
}

void RemoveTree(const std::string& folder) {
    SHFILEOPSTRUCTA remove = {};
    std::string from = folder + '\0';
    remove.wFunc = FO_DELETE;
    remove.pFrom = from.c_str();
    remove.fFlags = FOF_NOCONFIRMATION | FOF_NOERRORUI | FOF_SILENT;
    SHFileOperationA(&remove);
}

// The target and working folder a shell link holds.
bool ReadLink(const std::string& linkPath, std::string& target, std::string& workingFolder) {
    IShellLinkA* link = nullptr;
    if (FAILED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkA,
                                reinterpret_cast<void**>(&link)))) {
        return false;
    }
    IPersistFile* file = nullptr;
    bool read = false;
    if (SUCCEEDED(link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&file)))) {
        wchar_t wide[MAX_PATH] = {};
        MultiByteToWideChar(CP_ACP, 0, linkPath.c_str(), -1, wide, MAX_PATH);
        char path[MAX_PATH] = {}, folder[MAX_PATH] = {};
        read = SUCCEEDED(file->Load(wide, STGM_READ)) && SUCCEEDED(link->GetPath(path, MAX_PATH, nullptr, 0)) &&
               SUCCEEDED(link->GetWorkingDirectory(folder, MAX_PATH));
        target = path;
        workingFolder = folder;
        file->Release();
    }
    link->Release();
    return read;
}

struct PageSearch {
    DWORD processId;
    int controlId;
    HWND found;
};

BOOL CALLBACK MatchPage(HWND window, LPARAM parameter) {
    auto* search = reinterpret_cast<PageSearch*>(parameter);
    DWORD owner = 0;
    GetWindowThreadProcessId(window, &owner);
    char className[64] = {};
    GetClassNameA(window, className, sizeof className);
    if (owner != search->processId || lstrcmpA(className, "#32770") != 0 || !IsWindowVisible(window) ||
        !GetDlgItem(window, search->controlId)) {
        return TRUE;
    }
    search->found = window;
    return FALSE;
}

// The visible page of the process that holds the control only that page
// has; a page shows itself once its controls are filled.
HWND WaitForPage(DWORD processId, int controlId, int timeoutMs = kPageTimeoutMs) {
    DWORD start = GetTickCount();
    do {
        PageSearch search = {processId, controlId, nullptr};
        EnumWindows(MatchPage, reinterpret_cast<LPARAM>(&search));
        if (search.found) return search.found;
        Sleep(50);
    } while (GetTickCount() - start < static_cast<DWORD>(timeoutMs));
    return nullptr;
}

// A message box over page: its caption and text, answered with answerId.
struct Box {
    std::string caption;
    std::string text;
};
Box AnswerBox(HWND page, int answerId) {
    Box box;
    HWND window = wd::WaitForOwnedWindow(page, kPageTimeoutMs);
    if (!window) return box;
    box.caption = wd::WindowText(window);
    box.text = wd::ControlText(window, 0xFFFF);
    wd::PostCommand(window, answerId);
    wd::WaitForWindowGone(window);
    return box;
}

class InstallWizard : public EndToEndTest {
protected:
    void SetUp() override {
        EndToEndTest::SetUp();
        if (HasFatalFailure()) return;
        programs_ = SpecialFolder(CSIDL_PROGRAMS) + "tolvek\\";
        desktopLink_ = SpecialFolder(CSIDL_DESKTOPDIRECTORY) + "Start tolvek.lnk";
        // What a test leaves behind outside its own folder is removed, so
        // only an installation made here can be seen.
        ASSERT_FALSE(PathExists(programs_)) << programs_;
        ASSERT_FALSE(PathExists(desktopLink_)) << desktopLink_;
        Clean();
        e2e::ForgetRunLogs({"Install.log"});
        package_ = MakePackage();
        CoInitialize(nullptr);
    }
    void TearDown() override {
        standin::EndAll();
        Clean();
        CoUninitialize();
        EndToEndTest::TearDown();
    }
    void Clean() {
        DeleteRegistryEntry(HKEY_CURRENT_USER, kUninstallKey, nullptr);
        DeleteRegistryEntry(HKEY_CURRENT_USER, kRunKey, kAssistantValue);
        DeleteRegistryEntry(HKEY_CURRENT_USER, kRunOnceKey, kResumeValue);
        for (const char* value : {"RebootRequired", "ConfirmedTermsVersion", "UpdatedTermsVersion"}) {
            DeleteRegistryEntry(HKEY_CURRENT_USER, kClientRuntimeKey, value);
        }
        for (const char* value : {"User", "IntermediateAccount", "AutoLogin", "SaveCredentials", "drowssaP"}) {
            DeleteRegistryEntry(HKEY_CURRENT_USER, kClientPlatformKey, value);
        }
        for (const char* link : {"Start tolvek.lnk", "Uninstall tolvek.lnk"}) DeleteFileA((programs_ + link).c_str());
        RemoveDirectoryA(programs_.c_str());
        DeleteFileA(desktopLink_.c_str());
        DeleteFileA((std::string(GetDataFolder().Text()) + "uninstall.exe").c_str());
    }

    // The unpacked package a first phase hands over: the stand-ins under
    // the product's names, an uninstaller and some data.
    std::string MakePackage() {
        const std::string package = folder_.At("package\\");
        CreateDirectoryA(package.c_str(), nullptr);
        standin::InstallInto(Program::Client, package);
        standin::InstallInto(Program::Assistant, package);
        WriteFileMakingFolders(package + "Uninstaller.exe", "uninstaller");
        WriteFileMakingFolders(package + "data\\defaults.cfg", "shipped defaults");
        WriteFileMakingFolders(package + "data\\sub\\deep.bin", "deep");
        return package.substr(0, package.size() - 1);
    }

    // The user's own programs folder, where the local application data has
    // it by default.
    static std::string UserProgramsFolder() {
        const std::string folder = SpecialFolder(CSIDL_LOCAL_APPDATA) + "Programs\\tolvek\\";
        EXPECT_EQ(folder, GetUserProgramsProductFolder().Text());
        return folder;
    }
    // A folder below a plain file: it can take no file, whoever runs the
    // program (root included).
    std::string FolderBelowAFile() {
        WriteFileMakingFolders(folder_.At("a file"), "not a folder");
        return folder_.At("a file\\tolvek\\");
    }
    static std::string CheckFailedLine(const std::string& folder) {
        return "[Error] Check IO/ Folder failed " + folder + "\n";
    }

    // What a silent second phase left in the folder it should install into,
    // read before that folder and the one it did install into are removed:
    // outside the test's own folder an installation would be in the way of
    // the next run.
    struct Outcome {
        int exitCode = -1;
        std::string log;
        std::string lastEvent;
        std::string client;
        std::string data;
        std::string location;
    };
    Outcome InstallSilently(const std::string& folderOption, const std::string& landing) {
        Outcome outcome;
        {
            e2e::UpdaterProcess updater(e2e::UpdaterWithoutBuiltIns(), "-install2 -silent -acceptlicense -source \"" +
                                                                           package_ + "\"" + folderOption);
            if (updater.Started()) outcome.exitCode = updater.Wait(120000);
        }
        outcome.log = RunLog();
        const std::vector<std::string> events = StandInLog();
        if (!events.empty()) outcome.lastEvent = events.back();
        standin::EndAll();  // the client started from the folder holds it
        outcome.client = ReadFileBytes(landing + "tolvek.exe");
        outcome.data = ReadFileBytes(landing + "data\\sub\\deep.bin");
        outcome.location = ReadRegistryString(HKEY_CURRENT_USER, kUninstallKey, kInstallLocationValue, "").Text();
        RemoveTree(landing);
        if (!outcome.location.empty() && outcome.location != landing) RemoveTree(outcome.location);
        return outcome;
    }
    void ExpectInstalledIn(const Outcome& outcome, const std::string& landing) {
        EXPECT_EQ(0, outcome.exitCode) << outcome.log;
        EXPECT_TRUE(ReadFileBytes(standin::BuiltPath(Program::Client)) == outcome.client);
        EXPECT_EQ("deep", outcome.data);
        EXPECT_EQ("start client module=" + landing + "tolvek.exe folder=" + landing.substr(0, landing.size() - 1),
                  outcome.lastEvent);
        EXPECT_EQ(landing, outcome.location);
    }

    std::vector<std::string> StandInLog() { return standin::LogLines(folder_.At("standin.log")); }
    std::string RunLog() { return Log("Install.log"); }
    bool ResumeRegistered() {
        return !ReadRegistryString(HKEY_CURRENT_USER, kRunOnceKey, kResumeValue, "").IsEmpty() &&
               ReadRegistryDword(HKEY_CURRENT_USER, kClientRuntimeKey, "RebootRequired", 0) != 0;
    }
    bool ResumeGone() {
        return std::string("<none>") == ReadRegistryString(HKEY_CURRENT_USER, kRunOnceKey, kResumeValue, "<none>").Text() &&
               ReadRegistryDword(HKEY_CURRENT_USER, kClientRuntimeKey, "RebootRequired", 7) == 7;
    }

    std::string package_;
    std::string programs_;
    std::string desktopLink_;
};

TEST_F(InstallWizard, AUserWalksThroughEveryPageAndTheClientStartsFromTheNewInstallation) {
    // A client already running is stopped before the files are copied.
    ASSERT_TRUE(standin::Start(package_ + "\\tolvek.exe", package_, false));
    const std::string typed = folder_.At("Typed Programs\\tolvek");
    const std::string installed = typed + "\\";
    e2e::UpdaterProcess updater(e2e::UpdaterWithoutBuiltIns(),
                                "-install2 -personalize -lang en -source \"" + package_ + "\"");
    ASSERT_TRUE(updater.Started());
    const DWORD id = updater.Id();

    // Licence: Next while declined shows the box and the page stays.
    HWND page = WaitForPage(id, IDC_ACCEPT);
    ASSERT_NE(nullptr, page);
    EXPECT_TRUE(ResumeRegistered());
    EXPECT_FALSE(wd::IsChecked(page, IDC_ACCEPT));
    EXPECT_TRUE(wd::IsChecked(page, IDC_DECLINE));
    wd::ClickButton(page, IDOK);
    Box box = AnswerBox(page, IDOK);
    EXPECT_EQ(English("Continue installation?"), box.caption);
    EXPECT_EQ(English("You must accept the license agreement to continue."), box.text);
    ASSERT_TRUE(IsWindowVisible(page));
    wd::ClickButton(page, IDC_ACCEPT);
    wd::ClickButton(page, IDOK);

    // Folder: a folder typed by hand is taken as typed.
    page = WaitForPage(id, IDC_FOLDER);
    ASSERT_NE(nullptr, page);
    ASSERT_TRUE(wd::TypeText(page, IDC_FOLDER, typed));
    wd::ClickButton(page, IDOK);

    // Nickname: too few letters is refused with its reason, a name with an
    // allowed sign passes; a gender picked.
    page = WaitForPage(id, IDC_NICKNAME);
    ASSERT_NE(nullptr, page);
    EXPECT_TRUE(wd::IsChecked(page, IDC_NO_GENDER));
    ASSERT_TRUE(wd::TypeText(page, IDC_NICKNAME, "Al"));
    wd::ClickButton(page, IDOK);
    box = AnswerBox(page, IDOK);
    EXPECT_EQ(English("Input error"), box.caption);
    EXPECT_EQ(English("Too few normal letters"), box.text);
    ASSERT_TRUE(IsWindowVisible(page));
    ASSERT_TRUE(wd::TypeText(page, IDC_NICKNAME, "Bob#"));
    wd::ClickButton(page, IDOK);
    box = AnswerBox(page, IDOK);
    EXPECT_EQ(English("Bad characters in nickname"), box.text);
    ASSERT_TRUE(wd::TypeText(page, IDC_NICKNAME, "Bob!"));
    wd::ClickButton(page, IDC_FEMALE);
    wd::ClickButton(page, IDOK);

    // Ready page, then Back through every page: each shows what was given.
    page = WaitForPage(id, IDC_FINISH_NOTE);
    ASSERT_NE(nullptr, page);
    wd::ClickButton(page, IDC_BACK);
    page = WaitForPage(id, IDC_NICKNAME);
    ASSERT_NE(nullptr, page);
    EXPECT_EQ("Bob!", wd::ControlText(page, IDC_NICKNAME));
    EXPECT_TRUE(wd::IsChecked(page, IDC_FEMALE));
    EXPECT_FALSE(wd::IsChecked(page, IDC_NO_GENDER));
    wd::ClickButton(page, IDC_BACK);
    page = WaitForPage(id, IDC_FOLDER);
    ASSERT_NE(nullptr, page);
    EXPECT_EQ(installed, wd::ControlText(page, IDC_FOLDER));
    wd::ClickButton(page, IDC_BACK);
    // The licence asks for consent again each time it shows.
    page = WaitForPage(id, IDC_ACCEPT);
    ASSERT_NE(nullptr, page);
    EXPECT_FALSE(wd::IsChecked(page, IDC_ACCEPT));
    wd::ClickButton(page, IDC_ACCEPT);
    wd::ClickButton(page, IDOK);
    page = WaitForPage(id, IDC_FOLDER);
    ASSERT_NE(nullptr, page);
    EXPECT_EQ(installed, wd::ControlText(page, IDC_FOLDER));
    wd::ClickButton(page, IDOK);
    page = WaitForPage(id, IDC_NICKNAME);
    ASSERT_NE(nullptr, page);
    EXPECT_EQ("Bob!", wd::ControlText(page, IDC_NICKNAME));
    wd::ClickButton(page, IDOK);
    page = WaitForPage(id, IDC_FINISH_NOTE);
    ASSERT_NE(nullptr, page);
    EXPECT_FALSE(PathExists(installed));  // nothing changed before Install
    wd::ClickButton(page, IDOK);

    // Stop, apply, environment; then the done page, start kept ticked.
    page = WaitForPage(id, IDC_START_NOW, 120000);
    ASSERT_NE(nullptr, page) << RunLog();
    EXPECT_TRUE(wd::IsChecked(page, IDC_START_NOW));
    wd::ClickButton(page, IDOK);
    ASSERT_EQ(0, updater.Wait(60000)) << RunLog();

    const std::vector<std::string> events = StandInLog();
    ASSERT_FALSE(events.empty());
    EXPECT_NE(events.end(), std::find(events.begin(), events.end(), "end client"));
    EXPECT_EQ("start client module=" + installed + "tolvek.exe folder=" + typed, events.back());
    EXPECT_TRUE(standin::IsRunning(Program::Client));

    // The files.
    // Compared as a whole: a program's bytes make no readable message.
    EXPECT_TRUE(ReadFileBytes(standin::BuiltPath(Program::Client)) == ReadFileBytes(installed + "tolvek.exe"));
    EXPECT_TRUE(ReadFileBytes(standin::BuiltPath(Program::Assistant)) ==
                ReadFileBytes(installed + "tolvekAssistant.exe"));
    EXPECT_EQ("uninstaller", ReadFileBytes(installed + "Uninstaller.exe"));
    EXPECT_EQ("shipped defaults", ReadFileBytes(installed + "data\\defaults.cfg"));
    EXPECT_EQ("deep", ReadFileBytes(installed + "data\\sub\\deep.bin"));
    EXPECT_EQ("uninstaller", ReadFileBytes(std::string(GetDataFolder().Text()) + "uninstall.exe"));

    // The registry: uninstall entry, autostart, consent, no resume.
    const std::string uninstaller = installed + "Uninstaller.exe";  // one separator, the command quoted
    EXPECT_EQ("\"" + uninstaller + "\"",
              ReadRegistryString(HKEY_CURRENT_USER, kUninstallKey, "UninstallString", "").Text());
    EXPECT_EQ("\"" + uninstaller + "\" -silent",
              ReadRegistryString(HKEY_CURRENT_USER, kUninstallKey, "QuietUninstallString", "").Text());
    EXPECT_EQ(installed, ReadRegistryString(HKEY_CURRENT_USER, kUninstallKey, kInstallLocationValue, "").Text());
    EXPECT_EQ(0, std::string(ReadRegistryString(HKEY_CURRENT_USER, kUninstallKey, "DisplayName", "").Text())
                     .rfind("tolvek ", 0));
    EXPECT_EQ("\"" + installed + "tolvekAssistant.exe\"",
              ReadRegistryString(HKEY_CURRENT_USER, kRunKey, kAssistantValue, "").Text());
    EXPECT_STREQ("1", ReadRegistryString(HKEY_CURRENT_USER, kClientRuntimeKey, "ConfirmedTermsVersion", "").Text());
    EXPECT_TRUE(ResumeGone());

    // The shortcuts point at the installed files, working in their folder.
    struct Link {
        std::string path;
        std::string target;
    };
    const Link links[] = {
        {programs_ + "Start tolvek.lnk", installed + "tolvek.exe"},
        {programs_ + "Uninstall tolvek.lnk", installed + "Uninstaller.exe"},
        {desktopLink_, installed + "tolvek.exe"},
    };
    for (const Link& link : links) {
        std::string target, working;
        ASSERT_TRUE(ReadLink(link.path, target, working)) << link.path;
        EXPECT_EQ(0, lstrcmpiA(link.target.c_str(), target.c_str())) << link.path << ": " << target;
        // The working folder is the target's folder, with one separator.
        EXPECT_EQ(0, lstrcmpiA(installed.c_str(), working.c_str())) << link.path << ": " << working;
    }
}

TEST_F(InstallWizard, CancelAnsweredYesEndsTheRunWithNothingInstalled) {
    const std::string typed = folder_.At("Cancelled\\tolvek");
    e2e::UpdaterProcess updater(e2e::UpdaterWithoutBuiltIns(),
                                "-install2 -lang en -source \"" + package_ + "\" -folder \"" + typed + "\"");
    ASSERT_TRUE(updater.Started());
    const DWORD id = updater.Id();
    HWND page = WaitForPage(id, IDC_ACCEPT);
    ASSERT_NE(nullptr, page);
    EXPECT_TRUE(ResumeRegistered());
    wd::ClickButton(page, IDC_ACCEPT);
    wd::ClickButton(page, IDOK);
    page = WaitForPage(id, IDC_FOLDER);
    ASSERT_NE(nullptr, page);
    wd::ClickButton(page, IDOK);
    page = WaitForPage(id, IDC_FINISH_NOTE);  // no nickname page without -personalize
    ASSERT_NE(nullptr, page);

    // No keeps the page; Yes ends the run.
    wd::ClickButton(page, IDCANCEL);
    Box box = AnswerBox(page, IDNO);
    EXPECT_EQ(English("Cancel Installation?"), box.caption);
    EXPECT_EQ(English("Are you sure, that you want to cancel the installation?"), box.text);
    ASSERT_TRUE(IsWindowVisible(page));
    wd::ClickButton(page, IDCANCEL);
    box = AnswerBox(page, IDYES);
    EXPECT_EQ(English("Cancel Installation?"), box.caption);
    ASSERT_EQ(1602, updater.Wait(60000));  // cancelled

    EXPECT_FALSE(PathExists(typed));
    EXPECT_STREQ("<none>", ReadRegistryString(HKEY_CURRENT_USER, kUninstallKey, "UninstallString", "<none>").Text());
    EXPECT_STREQ("<none>", ReadRegistryString(HKEY_CURRENT_USER, kRunKey, kAssistantValue, "<none>").Text());
    EXPECT_FALSE(PathExists(programs_));
    EXPECT_FALSE(PathExists(desktopLink_));
    EXPECT_TRUE(ResumeGone());
    EXPECT_TRUE(StandInLog().empty());
}

// An update that finds another product registered names that product in its
// question. Yes turns it into an installation whose wizard shows although the
// run is silent; No ends it with the running client left alone.
TEST_F(InstallWizard, AnUpdateOverAnotherProductAsksAndBecomesAnInstallation) {
    const std::string typed = folder_.At("Other\\tolvek");
    for (const int answer : {IDNO, IDYES}) {
        SCOPED_TRACE(answer == IDYES ? "Yes" : "No");
        WriteRegistryString(HKEY_CURRENT_USER, kUninstallKey, "DisplayName", "Vantrel 1.0");
        ASSERT_TRUE(standin::Start(package_ + "\\tolvek.exe", package_, false));
        e2e::UpdaterProcess updater(e2e::UpdaterWithoutBuiltIns(), "-update2 -silent -lang en -source \"" + package_ +
                                                                       "\" -folder \"" + typed + "\"");
        ASSERT_TRUE(updater.Started());
        HWND question = WaitForPage(updater.Id(), 0xFFFF);  // the message box's text
        ASSERT_NE(nullptr, question);
        EXPECT_EQ(English("Updater"), wd::WindowText(question));
        EXPECT_EQ(0u, wd::ControlText(question, 0xFFFF).find("Vantrel is now called tolvek."));
        wd::PostCommand(question, answer);
        if (answer == IDYES) {
            HWND page = WaitForPage(updater.Id(), IDC_ACCEPT);
            ASSERT_NE(nullptr, page);
            wd::ClickButton(page, IDCANCEL);
            AnswerBox(page, IDYES);
        }
        // Cancelled on the licence page, or declined: nothing to do.
        ASSERT_EQ(answer == IDYES ? 1602 : 0, updater.Wait(60000));

        const std::vector<std::string> events = StandInLog();
        EXPECT_TRUE(std::find(events.begin(), events.end(), "end client") == events.end());
        EXPECT_TRUE(standin::IsRunning(Program::Client));
        EXPECT_STREQ("Vantrel 1.0", ReadRegistryString(HKEY_CURRENT_USER, kUninstallKey, "DisplayName", "").Text());
        EXPECT_FALSE(PathExists(typed));
        standin::EndAll();
    }
}

// The proposal is tried with a write test. A folder below a plain file can
// take no file, whoever runs the program (root included), so the
// installation goes to the user's own programs folder.
TEST_F(InstallWizard, SilentInstallIntoAFolderThatFailsTheWriteTestUsesTheUserProgramsFolder) {
    const std::string userPrograms = UserProgramsFolder();
    ASSERT_FALSE(PathExists(userPrograms)) << "an installation of another run is in the way: " << userPrograms;
    const std::string unwritable = FolderBelowAFile();

    const Outcome outcome = InstallSilently(" -folder \"" + unwritable + "\"", userPrograms);

    ExpectInstalledIn(outcome, userPrograms);
    EXPECT_NE(std::string::npos, outcome.log.find(CheckFailedLine(unwritable))) << outcome.log;
    EXPECT_NE(std::string::npos, outcome.log.find("[CreateProcess] Check I/O Folder " + userPrograms + "\n"))
        << outcome.log;
    EXPECT_EQ(std::string::npos, outcome.log.find(CheckFailedLine(userPrograms))) << outcome.log;
    EXPECT_FALSE(PathExists(unwritable + "tolvek.exe"));
}

// Where the user's programs folder fails the write test too (here a plain
// file has its name), the documents folder is the last place left.
TEST_F(InstallWizard, SilentInstallWhereTheUserProgramsFolderFailsTheWriteTestTooUsesTheDocumentsFolder) {
    const std::string documents = GetDocumentsProductFolder().Text();
    ASSERT_EQ(documents, SpecialFolder(CSIDL_PERSONAL) + "tolvek\\");
    ASSERT_FALSE(PathExists(documents)) << "an installation of another run is in the way: " << documents;
    const std::string userPrograms = UserProgramsFolder();
    const std::string blocker = userPrograms.substr(0, userPrograms.size() - 1);
    ASSERT_FALSE(PathExists(blocker)) << "an installation of another run is in the way: " << blocker;
    RestoredFile removedAfterwards(blocker);
    WriteFileMakingFolders(blocker, "not a folder");
    const std::string unwritable = FolderBelowAFile();

    const Outcome outcome = InstallSilently(" -folder \"" + unwritable + "\"", documents);

    ExpectInstalledIn(outcome, documents);
    EXPECT_NE(std::string::npos, outcome.log.find(CheckFailedLine(unwritable))) << outcome.log;
    EXPECT_NE(std::string::npos, outcome.log.find(CheckFailedLine(userPrograms))) << outcome.log;
    EXPECT_EQ("not a folder", ReadFileBytes(blocker));
}

// An installation over an existing one proposes the folder its uninstall
// entry registers, not Program Files nor the user's programs folder.
TEST_F(InstallWizard, SilentInstallOverAnExistingInstallationKeepsItsRegisteredFolder) {
    const std::string registered = folder_.At("Registered\\tolvek\\");
    ASSERT_TRUE(WriteRegistryString(HKEY_CURRENT_USER, kUninstallKey, kInstallLocationValue, registered.c_str()));

    const Outcome outcome = InstallSilently("", registered);

    ExpectInstalledIn(outcome, registered);
    EXPECT_NE(std::string::npos, outcome.log.find("[CreateProcess] Check I/O Folder " + registered + "\n"))
        << outcome.log;
    EXPECT_EQ(std::string::npos, outcome.log.find("Check IO/ Folder failed")) << outcome.log;
}

// Without a page to tell why, a folder that cannot take an installation
// ends a silent run before anything is copied. One too deep for the
// package: with the add-on's install.rdf (54 characters below the folder)
// a folder of 185 holds every installed path (239), but an update sets the
// file aside 36 characters deeper ("\\UpdaterBackup." and up to 21 more):
// 275, past the 259 Windows takes, and every update would fail.
TEST_F(InstallWizard, SilentInstallRefusesADriveRootAKnownFolderOrOneTooDeep) {
    char music[MAX_PATH] = {};
    ASSERT_TRUE(SUCCEEDED(SHGetFolderPathA(nullptr, CSIDL_MYMUSIC, nullptr, 0, music)));
    WriteFileMakingFolders(package_ + "\\browsers\\Firefox\\extensions\\vantrelhelper\\install.rdf", "<RDF/>");
    std::string deep = folder_.At("deep\\");
    deep += std::string(185 - deep.size() - 7, 'd') + "\\tolvek";
    ASSERT_EQ(185u, deep.size());
    const struct {
        std::string folder;
        const char* problem;
    } cases[] = {
        {"C:\\", "Please choose a folder, not the root of a drive."},
        {music, "This folder belongs to Windows or to your own files."},
        {deep, "The path of this folder is too long."},
    };
    for (const auto& c : cases) {
        const std::string& folder = c.folder;
        SCOPED_TRACE(folder);
        ASSERT_FALSE(PathExists(folder + "\\tolvek.exe"));
        e2e::ForgetRunLogs({"Install.log"});
        {
            e2e::UpdaterProcess updater(e2e::UpdaterWithoutBuiltIns(), "-install2 -silent -acceptlicense -source \"" +
                                                                           package_ + "\" -folder \"" + folder + "\"");
            ASSERT_TRUE(updater.Started());
            EXPECT_EQ(1603, updater.Wait(120000));  // failed
        }
        const std::string log = RunLog();
        EXPECT_NE(std::string::npos, log.find("cannot take the installation: " + std::string(c.problem))) << log;
        EXPECT_EQ(std::string::npos, log.find("[CreateFile]")) << log;
        EXPECT_FALSE(PathExists(folder + "\\tolvek.exe"));
        // Had it installed, its own checklist takes it away again (once the
        // client it started has ended).
        standin::EndAll();
        const std::string checklist = ReadFileBytes(folder + "\\Uninstaller.txt");
        for (size_t at = 0, end; at < checklist.size(); at = end + 1) {
            end = checklist.find('\n', at);
            if (end == std::string::npos) end = checklist.size();
            const std::string line = checklist.substr(at, end - at);
            if (line.rfind("[File] ", 0) == 0) DeleteFileA(line.substr(7).c_str());
            if (line.rfind("[Folder] ", 0) == 0) RemoveDirectoryA(line.substr(9).c_str());
        }
    }
}

}  // namespace
