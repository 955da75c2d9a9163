// The failed copy of a second phase and the resume after a reboot, run as
// Windows would run them: the real Updater.exe, a file of the installation
// held open by another program, the reboot question answered as a user
// would, and the logon played by the test (Wine does not run RunOnce
// entries), with the resume batch file run through cmd.
#include <gtest/gtest.h>

#include <windows.h>
#include <shlobj.h>

#include <ctime>
#include <filesystem>
#include <string>

#include "app/ResumeBatch.h"
#include "base/Registry.h"
#include "runtime/Paths.h"
#include "runtime/RegistryKeys.h"
#include "support/EndToEndTest.h"
#include "support/FileHolder.h"
#include "support/ProcessSurroundings.h"
#include "support/RunLogs.h"
#include "support/SharedResourceLock.h"
#include "support/StandInPrograms.h"
#include "support/TestFolder.h"
#include "support/UpdaterProcess.h"
#include "support/WindowDriver.h"

namespace {

using standin::Program;

const char kResumeValue[] = "kestrovane Updater";
// The English texts of the boxes and of the batch file's echo line.
const char kCaption[] = "tolvek installation";
const char kRebootQuestion[] = "Update will be completed after rebooting.";
const char kCopyFailed[] = "Copy run failed.";
const char kEcho[] = "tolvek Installer/Updater continued...";
// An update URL with a query string: "&" and "%" mean something to cmd.
const char kUpdateUrl[] = "http://127.0.0.1:1/u.php?a=1&b=%41";
const int kLongWaitMs = 120000;  // covers the 2 s + 10 s retry of a locked file

class Resume : public EndToEndTest {
protected:
    void SetUp() override {
        EndToEndTest::SetUp();
        if (HasFatalFailure()) return;
        DeleteFileA(LogPath().c_str());
    }
    void TearDown() override {
        holder_.Release();
        EndToEndTest::TearDown();
    }
    // The updater and everything it starts (cmd too) see this temporary
    // folder, made below the test's folder.
    void UseTemporaryFolder(const std::string& name) { temp_.Use(folder_.At(name)); }
    static void CleanRegistry() { e2e::ForgetInstallation(); }
    static std::string LogPath() { return e2e::RunLogPath("Update.log"); }
    static std::string Log() { return ReadFileBytes(LogPath()); }

    // An installation of the stand-ins, registered as "tolvek", with a data
    // file that the package replaces; and the package. The package and the
    // updater's run folder lie below under when it is given.
    void Prepare(const std::string& under = "") {
        installed_ = folder_.At("tolvek install\\");
        InstallStandIns(installed_);
        WriteFileMakingFolders(installed_ + "data\\held.dat", "old");
        const std::string package = folder_.At(under + "package\\");
        CreateDirectoryA(package.c_str(), nullptr);
        standin::InstallInto(Program::Client, package);
        standin::InstallInto(Program::Assistant, package);
        CreateDirectoryA((package + "data").c_str(), nullptr);
        WriteFileMakingFolders(package + "data\\held.dat", "new");
        source_ = package.substr(0, package.size() - 1);
        // The updater runs from a folder of its own, as the temporary copy
        // of the first phase does: the batch file is written beside it.
        const std::string run = folder_.At(under + "run\\");
        CreateDirectoryA(run.c_str(), nullptr);
        updater_ = run + "Updater.exe";
        ASSERT_TRUE(CopyFileA(e2e::UpdaterWithoutBuiltIns().c_str(), updater_.c_str(), FALSE));
        batch_ = run + "tolvekUpdater.bat";
    }
    bool HoldInstalledFile() { return holder_.Hold(installed_ + "data\\held.dat", folder_.At("held.txt")); }

    FileHolder holder_;
    std::string installed_, source_, updater_, batch_;
    e2e::TemporaryFolderSwitch temp_;
};

TEST_F(Resume, AFailedCopyAnsweredNoResumesAtTheNextLogonAndFinishes) {
    Prepare();
    ASSERT_TRUE(HoldInstalledFile());
    const std::string command = "-update2 -source \"" + source_ + "\" -updateurl " + kUpdateUrl;
    {
        e2e::UpdaterProcess updater(updater_, "-update2 -silent -source \"" + source_ + "\" -updateurl " + kUpdateUrl);
        ASSERT_TRUE(updater.Started());
        // Silent as it is, the run asks: the copy needs the user.
        HWND question = e2e::WaitForMessageBox(updater.Id(), kRebootQuestion, kLongWaitMs);
        ASSERT_NE(nullptr, question) << Log();
        EXPECT_EQ(kCaption, wd::WindowText(question));
        EXPECT_NE(nullptr, GetDlgItem(question, IDYES));
        wd::ClickButton(question, IDNO);
        ASSERT_EQ(3010, updater.Wait(kLongWaitMs));  // the restart finishes it
    }
    EXPECT_NE(std::string::npos, Log().find("Controller::UpdaterFinish() failed: ")) << Log();

    // The resume stays pending: counter, RunOnce value, batch file. The
    // command line starts with the space that joins it to the (empty)
    // built-in arguments.
    EXPECT_EQ(1, e2e::RebootCounter());
    ASSERT_EQ("\"" + batch_ + "\"", e2e::ResumeEntry());
    const std::string batch = ReadFileBytes(batch_);
    EXPECT_EQ("@echo off\r\n"
              "echo " + std::string(kEcho) + "\r\n"
              "\"" + updater_ + "\"  -update2 -source \"" + source_ +
                  "\" -updateurl http://127.0.0.1:1/u.php?a=1^&b=%%41 -noreboot -rightafterreboot\r\n",
              batch);

    // The next logon, as Windows plays it: the value is read, deleted and run.
    ASSERT_TRUE(holder_.Release());
    EXPECT_EQ("old", ReadFileBytes(installed_ + "data\\held.dat"));
    const uint32_t before = static_cast<uint32_t>(std::time(nullptr));
    const std::string entry = e2e::ResumeEntry();
    DeleteRegistryEntry(HKEY_CURRENT_USER, kRunOnceKey, kResumeValue);
    ASSERT_EQ(0, e2e::RunToEnd("cmd.exe /c " + entry)) << Log();
    wd::MessagePump pump;
    EXPECT_TRUE(pump.Until([] { return CountOf(Log(), "[Terminate]") == 2; }, kLongWaitMs)) << Log();

    // The resumed run got the same command, finished the update and cleared
    // its entries.
    EXPECT_NE(std::string::npos, Log().find(command + " -noreboot -rightafterreboot")) << Log();
    EXPECT_EQ("new", ReadFileBytes(installed_ + "data\\held.dat"));
    EXPECT_EQ(e2e::kAbsent, e2e::RebootCounter());
    EXPECT_EQ("<absent>", e2e::ResumeEntry());
    // Its own registration rewrote the batch file that cmd was running with
    // the same bytes, so cmd found nothing more to run (exit value 0 above).
    EXPECT_EQ(batch, ReadFileBytes(batch_));
    const uint32_t updated = ReadRegistryDword(HKEY_CURRENT_USER, kClientRuntimeKey, "UpdateTime", 0);
    EXPECT_GE(updated, before);
    EXPECT_LE(updated, static_cast<uint32_t>(std::time(nullptr)));
}

// The delivered program carries its built-in arguments, which every run
// puts in front of its command line again: the batch file holds only what
// was given on top of them, so the resumed run, whose own registration
// rewrites the file cmd is still reading, writes the same bytes.
TEST_F(Resume, AProgramWithBuiltInArgumentsResumesWithoutDoublingThem) {
    Prepare();
    ASSERT_TRUE(CopyFileA(e2e::UpdaterPath().c_str(), updater_.c_str(), FALSE));
    ASSERT_TRUE(HoldInstalledFile());
    {
        e2e::UpdaterProcess updater(updater_, "-update2 -source \"" + source_ + "\" -lang en");
        ASSERT_TRUE(updater.Started());
        HWND question = e2e::WaitForMessageBox(updater.Id(), kRebootQuestion, kLongWaitMs);
        ASSERT_NE(nullptr, question) << Log();
        wd::ClickButton(question, IDNO);
        ASSERT_EQ(3010, updater.Wait(kLongWaitMs));  // the restart finishes it
    }
    const std::string batch = ReadFileBytes(batch_);
    EXPECT_NE(std::string::npos,
              batch.find("\"" + updater_ + "\"  -update2 -source \"" + source_ +
                         "\" -lang en -noreboot -rightafterreboot\r\n"))
        << batch;

    ASSERT_TRUE(holder_.Release());
    const std::string entry = e2e::ResumeEntry();
    DeleteRegistryEntry(HKEY_CURRENT_USER, kRunOnceKey, kResumeValue);
    EXPECT_EQ(0, e2e::RunToEnd("cmd.exe /c " + entry)) << Log();
    wd::MessagePump pump;
    EXPECT_TRUE(pump.Until([] { return CountOf(Log(), "[Terminate]") == 2; }, kLongWaitMs)) << Log();
    EXPECT_EQ("new", ReadFileBytes(installed_ + "data\\held.dat")) << Log();
    EXPECT_EQ(batch, ReadFileBytes(batch_));
    EXPECT_EQ(e2e::kAbsent, e2e::RebootCounter());
    EXPECT_EQ("<absent>", e2e::ResumeEntry());
}

// An ANSI text from UTF-16; "" when the ANSI code page cannot hold it exactly.
std::string Ansi(const std::wstring& wide) {
    BOOL lost = FALSE;
    int size = WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, wide.c_str(), -1, nullptr, 0, nullptr, &lost);
    if (size <= 0 || lost) return "";
    std::string text(static_cast<size_t>(size), '\0');
    WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, wide.c_str(), -1, &text[0], size, nullptr, nullptr);
    text.resize(static_cast<size_t>(size) - 1);
    return text;
}

// The bytes read back as cmd reads them: in the console's code page.
std::wstring AsConsoleReadsIt(const std::string& bytes) {
    const UINT codePage = GetOEMCP();
    int size = MultiByteToWideChar(codePage, 0, bytes.data(), static_cast<int>(bytes.size()), nullptr, 0);
    std::wstring wide(static_cast<size_t>(size), L'\0');
    MultiByteToWideChar(codePage, 0, bytes.data(), static_cast<int>(bytes.size()), &wide[0], size);
    return wide;
}

std::wstring Wide(const std::string& ansi) {
    int size = MultiByteToWideChar(CP_ACP, 0, ansi.data(), static_cast<int>(ansi.size()), nullptr, 0);
    std::wstring wide(static_cast<size_t>(size), L'\0');
    MultiByteToWideChar(CP_ACP, 0, ansi.data(), static_cast<int>(ansi.size()), &wide[0], size);
    return wide;
}

// The run log is UTF-8; this test's own paths are ANSI.
std::string Utf8(const std::string& ansi) { return std::filesystem::path(Wide(ansi)).u8string(); }

// A user whose name the console's code page holds ("J\u00fcrgen": 0x81 in
// code page 437, 0xFC in Windows-1252) and one whose name it cannot hold
// ("\u0160\u00e1rka", which then goes by its short 8.3 name): with the
// temporary folder in the user's profile, the batch file that cmd runs at
// the next logon starts the same updater on the same package folder.
TEST_F(Resume, TheResumeFindsItsUpdaterAndPackageInAProfileWithANonAsciiName) {
    struct Case {
        const wchar_t* user;
        bool shortName;  // the batch names the folder by its short name
    } cases[] = {{L"J\u00fcrgen", false}, {L"\u0160\u00e1rka", true}};
    for (const Case& c : cases) {
        const std::string user = Ansi(c.user);
        if (user.empty()) continue;  // the ANSI code page cannot hold it either
        SCOPED_TRACE(user);
        CleanRegistry();
        DeleteFileA(LogPath().c_str());
        UseTemporaryFolder(user + "\\Temp");
        Prepare(user + "\\Temp\\");
        ASSERT_TRUE(HoldInstalledFile());
        {
            e2e::UpdaterProcess updater(updater_, "-update2 -silent -source \"" + source_ + "\"");
            ASSERT_TRUE(updater.Started());
            HWND question = e2e::WaitForMessageBox(updater.Id(), kRebootQuestion, kLongWaitMs);
            ASSERT_NE(nullptr, question) << Log();
            wd::ClickButton(question, IDNO);
            ASSERT_EQ(3010, updater.Wait(kLongWaitMs));
        }
        // The registry value as the program reads it, in UTF-8.
        ASSERT_EQ("\"" + Utf8(batch_) + "\"", e2e::ResumeEntry());
        const std::string batch = ReadFileBytes(batch_);
        const std::wstring command = AsConsoleReadsIt(batch.substr(batch.rfind("\r\n", batch.size() - 3) + 2));
        if (c.shortName) {
            EXPECT_EQ(std::wstring::npos, command.find(c.user)) << "the console code page cannot hold the name";
            EXPECT_NE(std::wstring::npos, command.find(L"~")) << "a short name";
        } else {
            EXPECT_EQ(L"\"" + Wide(updater_) + L"\"  -update2 -source \"" + Wide(source_) +
                          L"\" -noreboot -rightafterreboot\r\n",
                      command);
        }

        // The next logon: cmd runs the batch, the updater finishes the update.
        ASSERT_TRUE(holder_.Release());
        const std::string entry = "\"" + batch_ + "\"";  // this test's own ANSI form, for cmd's command line
        DeleteRegistryEntry(HKEY_CURRENT_USER, kRunOnceKey, kResumeValue);
        ASSERT_EQ(0, e2e::RunToEnd("cmd.exe /c " + entry)) << Log();
        wd::MessagePump pump;
        EXPECT_TRUE(pump.Until([] { return CountOf(Log(), "[Terminate]") == 2; }, kLongWaitMs)) << Log();
        EXPECT_EQ("new", ReadFileBytes(installed_ + "data\\held.dat")) << Log();
        if (!c.shortName) {
            EXPECT_NE(std::string::npos,
                      Log().find("-update2 -source \"" + Utf8(source_) + "\" -noreboot -rightafterreboot"))
                << Log();
        }
        EXPECT_EQ(e2e::kAbsent, e2e::RebootCounter());
        EXPECT_EQ("<absent>", e2e::ResumeEntry());
        standin::EndAll();
    }
}

// The batch file's command line as cmd reads it reaches the program intact,
// with the characters cmd would otherwise take as separators, redirections,
// escapes or variables, inside and outside quotes. The recorder plays the
// updater.
TEST(ResumeBatchFile, RunThroughCmdStartsTheUpdaterWithItsCommandLineIntact) {
    TestFolder folder;
    ASSERT_TRUE(folder.Create());
    const std::string recorder = e2e::WindowsPath(RECORDER_EXE);
    const std::string batch = folder.At("tolvekUpdater.bat");
    const std::string record = folder.At("record.txt");
    WriteFileBytes(batch, ResumeBatchText(recorder.c_str(),
                                          " -update2 -silent -source \"C:\\a b\\p 100%\" -updateurl "
                                          "http://h/u.php?a=1&b=%41 -theme \"x&y%z%|<>^\" -lang (de) -name a|b^c>d",
                                          kEcho)
                              .Text());
    ASSERT_TRUE(SetEnvironmentVariableA("UPDATER_RECORD_FILE", record.c_str()));
    EXPECT_EQ(0, e2e::RunToEnd("cmd.exe /c \"" + batch + "\""));
    SetEnvironmentVariableA("UPDATER_RECORD_FILE", nullptr);
    EXPECT_EQ("\"" + recorder +
                  "\"  -update2 -source \"C:\\a b\\p 100%\" -updateurl http://h/u.php?a=1&b=%41 "
                  "-theme \"x&y%z%|<>^\" -lang (de) -name a|b^c>d -noreboot -rightafterreboot",
              e2e::WaitForRecord(record)["commandline"]);
}

TEST_F(Resume, ARunAfterARebootWhoseCopyFailsAgainAsksForAnotherFolder) {
    Prepare();
    // The old installation's checklist, and a file of the user's beside it.
    const std::string old = installed_.substr(0, installed_.size() - 1);
    WriteFileMakingFolders(installed_ + "Uninstaller.txt",
                           "[File] " + old + "\\tolvek.exe\n[File] " + old + "\\tolvekAssistant.exe\n[File] " + old +
                               "\\data\\held.dat\n[File] " + old + "\\Uninstaller.txt\n[Folder] " + old + "\\data\n");
    WriteFileMakingFolders(installed_ + "notes.txt", "mine");
    WriteRegistryString(HKEY_CURRENT_USER, kUninstallKey, "UninstallString", (installed_ + "Uninstaller.exe").c_str());
    ASSERT_TRUE(HoldInstalledFile());
    // The logon ran the batch: counter 1, value gone.
    WriteRegistryDword(HKEY_CURRENT_USER, kClientRuntimeKey, "RebootRequired", 1);
    e2e::UpdaterProcess updater(updater_, "-update2 -source \"" + source_ + "\" -noreboot -rightafterreboot");
    ASSERT_TRUE(updater.Started());

    HWND box = e2e::WaitForMessageBox(updater.Id(), kCopyFailed, kLongWaitMs);
    ASSERT_NE(nullptr, box) << Log();
    EXPECT_EQ(kCaption, wd::WindowText(box));
    EXPECT_NE(std::string::npos, wd::ControlText(box, 0xFFFF).find("(" + installed_ + ")"));
    EXPECT_EQ(nullptr, GetDlgItem(box, IDNO));
    wd::ClickButton(box, IDOK);

    // The folder page proposes the documents folder; another folder is chosen.
    const int kFolderField = 1014;
    HWND page = e2e::WaitForProcessDialog(updater.Id(), kFolderField, nullptr, kLongWaitMs);
    ASSERT_NE(nullptr, page) << Log();
    char documents[MAX_PATH] = {};
    ASSERT_TRUE(SUCCEEDED(SHGetFolderPathA(nullptr, CSIDL_PERSONAL, nullptr, 0, documents)));
    EXPECT_EQ(std::string(documents) + "\\tolvek\\", wd::ControlText(page, kFolderField));
    const std::string moved = folder_.At("moved\\");
    DWORD_PTR ignored = 0;
    ASSERT_TRUE(SendMessageTimeoutA(GetDlgItem(page, kFolderField), WM_SETTEXT, 0,
                                    reinterpret_cast<LPARAM>(moved.c_str()), SMTO_ABORTIFHUNG, 10000, &ignored));
    wd::ClickButton(page, IDOK);
    ASSERT_EQ(0, updater.Wait(kLongWaitMs)) << Log();

    EXPECT_EQ(std::string::npos, Log().find("[Reboot]"));
    // A typed folder gets the product's folder, as a picked one does.
    EXPECT_EQ("new", ReadFileBytes(moved + "tolvek\\data\\held.dat")) << Log();
    EXPECT_TRUE(PathExists(moved + "tolvek\\tolvek.exe"));
    ASSERT_TRUE(holder_.Release());
    EXPECT_EQ("old", ReadFileBytes(installed_ + "data\\held.dat")) << "locked at the time, so left";

    // The moved installation is registered where it is now, and the old
    // folder keeps only what its checklist does not name (or could not go).
    const std::string now = moved + "tolvek\\";
    EXPECT_EQ("\"" + now + "Uninstaller.exe\"",
              ReadRegistryString(HKEY_CURRENT_USER, kUninstallKey, "UninstallString", "").Text());
    EXPECT_EQ("\"" + now + "Uninstaller.exe\" -silent",
              ReadRegistryString(HKEY_CURRENT_USER, kUninstallKey, "QuietUninstallString", "").Text());
    EXPECT_EQ("\"" + now + "tolvekAssistant.exe\"",
              ReadRegistryString(HKEY_CURRENT_USER, kRunKey, kAssistantRunValue, "").Text());
    EXPECT_FALSE(PathExists(installed_ + "tolvek.exe"));
    EXPECT_FALSE(PathExists(installed_ + "tolvekAssistant.exe"));
    EXPECT_FALSE(PathExists(installed_ + "Uninstaller.txt"));
    EXPECT_EQ("mine", ReadFileBytes(installed_ + "notes.txt"));
    // What the registration made outside the test's folder.
    DeleteRegistryEntry(HKEY_CURRENT_USER, kRunKey, kAssistantRunValue);
    char programs[MAX_PATH] = {}, desktop[MAX_PATH] = {};
    SHGetFolderPathA(nullptr, CSIDL_PROGRAMS, nullptr, 0, programs);
    SHGetFolderPathA(nullptr, CSIDL_DESKTOPDIRECTORY, nullptr, 0, desktop);
    std::error_code unremoved;
    std::filesystem::remove_all(std::string(programs) + "\\tolvek", unremoved);
    DeleteFileA((std::string(desktop) + "\\Start tolvek.lnk").c_str());
    EXPECT_EQ(e2e::kAbsent, e2e::RebootCounter());
    EXPECT_EQ("<absent>", e2e::ResumeEntry());
}

// A silent run answers its own folder page: after a failed copy it tries the
// documents folder once, and when that fails too it ends with an error
// instead of asking again and again.
TEST_F(Resume, ASilentRunWhoseCopyFailsTwiceGivesUpWithAnError) {
    Prepare();
    ASSERT_TRUE(HoldInstalledFile());
    char documents[MAX_PATH] = {};
    ASSERT_TRUE(SUCCEEDED(SHGetFolderPathA(nullptr, CSIDL_PERSONAL, nullptr, 0, documents)));
    const std::string other = std::string(documents) + "\\tolvek\\";
    std::error_code ignored;
    std::filesystem::remove_all(other, ignored);
    WriteFileMakingFolders(other + "data\\held.dat", "other");
    FileHolder otherHolder;
    ASSERT_TRUE(otherHolder.Hold(other + "data\\held.dat", folder_.At("held-other.txt")));

    e2e::UpdaterProcess updater(updater_, "-update2 -silent -noreboot -source \"" + source_ + "\"");
    ASSERT_TRUE(updater.Started());
    HWND box = e2e::WaitForMessageBox(updater.Id(), kCopyFailed, kLongWaitMs);
    ASSERT_NE(nullptr, box) << Log();
    EXPECT_NE(std::string::npos, wd::ControlText(box, 0xFFFF).find("(" + installed_ + ")"));
    wd::ClickButton(box, IDOK);
    const int exitCode = updater.Wait(kLongWaitMs);
    otherHolder.Release();
    std::filesystem::remove_all(other, ignored);
    ASSERT_EQ(1603, exitCode) << "a second copy failure asked again instead of ending\n" << Log();
    EXPECT_NE(std::string::npos,
              Log().find("Controller::OnCopyFailed() copying to " + other + " failed again, giving up: "))
        << Log();
}

}  // namespace
