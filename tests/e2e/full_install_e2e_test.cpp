// A whole installation and its removal, as a user lives through them: the
// real Updater.exe downloads a signed package that holds the newly built
// updater, hands over to it, the second phase installs and starts the
// client; then -uninstall removes exactly what the installation made.
#include <gtest/gtest.h>

#include <windows.h>
#include <shlobj.h>

#include <algorithm>
#include <string>

#include "base/Registry.h"
#include "runtime/Paths.h"
#include "runtime/RegistryKeys.h"
#include "support/EndToEndTest.h"
#include "support/LoopbackServer.h"
#include "support/RunLogs.h"
#include "support/StandInPrograms.h"
#include "support/TestFolder.h"
#include "support/UpdaterProcess.h"
#include "support/WindowDriver.h"

namespace {

using standin::Program;

const char kPassword[] = "Pw-7f3kQz9";

std::string ShellFolder(int id) {
    char path[MAX_PATH] = {};
    SHGetFolderPathA(nullptr, id, nullptr, 0, path);
    return path;
}

class FullInstall : public EndToEndTest {
protected:
    void SetUp() override {
        if (!HaveSignedPackages()) GTEST_SKIP() << kNoSignedPackages;
        EndToEndTest::SetUp();
        if (HasFatalFailure()) return;
        ASSERT_TRUE(server_.Start(folder_.Path()));
        ASSERT_TRUE(CopyFileA((e2e::PackagesFolder() + "\\full.zip").c_str(),
                              folder_.At("full.zip").c_str(), FALSE));
        WriteFileBytes(folder_.At("account.txt"), std::string("Status=1\r\nUser=alice\r\nPassword=") + kPassword +
                                                      "\r\nIntermediateAccount=1\r\n");
        installed_ = e2e::ProgramFilesOfProgram() + "\\tolvek\\";
        Clean();
    }
    void TearDown() override {
        standin::EndAll();
        Clean();
        EndToEndTest::TearDown();
    }
    void Clean() {
        DeleteRegistryEntry(HKEY_CURRENT_USER, kUninstallKey, nullptr);
        DeleteRegistryEntry(HKEY_CURRENT_USER, kRunKey, "kestrovane Assistant");
        DeleteRegistryEntry(HKEY_CURRENT_USER, kRunOnceKey, "kestrovane Updater");
        DeleteRegistryEntry(HKEY_CURRENT_USER, kClientRuntimeKey, "RebootRequired");
        for (const char* value : {"User", "drowssaP", "AutoLogin", "SaveCredentials", "IntermediateAccount"}) {
            DeleteRegistryEntry(HKEY_CURRENT_USER, kClientPlatformKey, value);
        }
        e2e::ForgetRunLogs({"Install.log", "Uninstall.log"});
        DeleteFileA((Programs() + "Start tolvek.lnk").c_str());
        DeleteFileA((Programs() + "Uninstall tolvek.lnk").c_str());
        RemoveDirectoryA(Programs().c_str());
        DeleteFileA(Desktop().c_str());
        SHFILEOPSTRUCTA remove = {};
        std::string from = installed_.substr(0, installed_.size() - 1) + '\0';
        remove.wFunc = FO_DELETE;
        remove.pFrom = from.c_str();
        remove.fFlags = FOF_NOCONFIRMATION | FOF_NOERRORUI | FOF_SILENT;
        if (PathExists(installed_)) SHFileOperationA(&remove);
    }
    static std::string Programs() { return ShellFolder(CSIDL_PROGRAMS) + "\\tolvek\\"; }
    static std::string Desktop() { return ShellFolder(CSIDL_DESKTOPDIRECTORY) + "\\Start tolvek.lnk"; }

    LoopbackServer server_;
    std::string installed_;
};

TEST_F(FullInstall, InstallsFromTheServerStartsTheClientAndUninstallRemovesIt) {
    const std::string base = server_.BaseUrl();
    e2e::UpdaterProcess install(e2e::UpdaterWithoutBuiltIns(),
                                "-install -silent -createuser -iref FULLREF -lang en -downloadurl " + base +
                                    "/files/full.zip -createuserurl " + base + "/account/account.txt");
    ASSERT_TRUE(install.Started());
    EXPECT_EQ(0, install.Wait(120000));
    ASSERT_TRUE(e2e::BothPhasesEnded("Install.log")) << Log("Install.log");
    const std::string log = Log("Install.log");
    EXPECT_EQ(std::string::npos, log.find("[Error]")) << log;
    EXPECT_EQ(std::string::npos, log.find(kPassword));

    // Had the second phase been stopped during its copy, its resume would
    // have known the folder the new installation was going to: the batch
    // beside the handed-over copy carries it.
    const size_t handOver = log.find("[CreateProcess] \"");
    ASSERT_NE(std::string::npos, handOver) << log;
    const size_t pathStart = handOver + std::string("[CreateProcess] \"").size();
    const std::string copy = log.substr(pathStart, log.find('"', pathStart) - pathStart);
    const std::string batch = ReadFileBytes(copy.substr(0, copy.rfind('\\')) + "\\tolvekUpdater.bat");
    EXPECT_NE(std::string::npos, batch.find(" -folder \"" + installed_.substr(0, installed_.size() - 1)))
        << batch;
    EXPECT_NE(std::string::npos, batch.find("\" -noreboot -rightafterreboot\r\n")) << batch;

    // The client runs from the installation folder; the files are there.
    wd::MessagePump pump;
    EXPECT_TRUE(pump.Until([] { return standin::IsRunning(Program::Client); }, 30000));
    auto events = standin::LogLines(folder_.At("standin.log"));
    ASSERT_FALSE(events.empty());
    EXPECT_EQ("start client module=" + installed_ + "tolvek.exe folder=" + installed_.substr(0, installed_.size() - 1),
              events.back());
    for (const char* file : {"Updater.exe", "Uninstaller.exe", "tolvekAssistant.exe", "data\\avatars\\default.txt",
                             "iref.txt", "Uninstaller.txt"}) {
        EXPECT_TRUE(PathExists(installed_ + file)) << file;
    }
    EXPECT_EQ("FULLREF", ReadFileBytes(installed_ + "iref.txt"));

    // Registered with Windows: the uninstall entry, the links, the
    // assistant's start at logon, the account for the client.
    EXPECT_STREQ("tolvek 2.9.3", ReadRegistryString(HKEY_CURRENT_USER, kUninstallKey, "DisplayName", "").Text());
    EXPECT_FALSE(ReadRegistryString(HKEY_CURRENT_USER, kUninstallKey, "UninstallString", "").IsEmpty());
    EXPECT_TRUE(PathExists(Programs() + "Start tolvek.lnk"));
    EXPECT_TRUE(PathExists(Programs() + "Uninstall tolvek.lnk"));
    EXPECT_TRUE(PathExists(Desktop()));
    EXPECT_EQ("\"" + installed_ + "tolvekAssistant.exe\"",
              ReadRegistryString(HKEY_CURRENT_USER, kRunKey, "kestrovane Assistant", "").Text());
    EXPECT_STREQ("alice", ReadRegistryString(HKEY_CURRENT_USER, kClientPlatformKey, "User", "").Text());
    EXPECT_FALSE(ReadRegistryString(HKEY_CURRENT_USER, kClientPlatformKey, "drowssaP", "").IsEmpty());
    EXPECT_EQ(7u, ReadRegistryDword(HKEY_CURRENT_USER, kClientRuntimeKey, "RebootRequired", 7));
    EXPECT_NE(std::string::npos, server_.RecordedRequests().find("/account/account.txt?iref=FULLREF"));

    // A file of the user's that the installation did not make.
    WriteFileBytes(installed_ + "my notes.txt", "mine");

    e2e::UpdaterProcess uninstall(e2e::UpdaterWithoutBuiltIns(), "-uninstall -silent -lang en");
    ASSERT_TRUE(uninstall.Started());
    EXPECT_EQ(0, uninstall.Wait(120000));
    ASSERT_TRUE(e2e::BothPhasesEnded("Uninstall.log")) << Log("Uninstall.log");
    EXPECT_FALSE(standin::IsRunning(Program::Client));
    for (const char* file : {"Updater.exe", "tolvek.exe", "tolvekAssistant.exe", "data\\avatars\\default.txt",
                             "iref.txt", "Uninstaller.txt"}) {
        EXPECT_FALSE(PathExists(installed_ + file)) << file;
    }
    EXPECT_FALSE(PathExists(installed_ + "data"));
    EXPECT_EQ("mine", ReadFileBytes(installed_ + "my notes.txt"));
    EXPECT_STREQ("", ReadRegistryString(HKEY_CURRENT_USER, kUninstallKey, "DisplayName", "").Text());
    EXPECT_FALSE(PathExists(Programs() + "Start tolvek.lnk"));
    EXPECT_STREQ("", ReadRegistryString(HKEY_CURRENT_USER, kRunKey, "kestrovane Assistant", "").Text());
}

}  // namespace
