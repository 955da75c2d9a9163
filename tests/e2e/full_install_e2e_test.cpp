// A whole installation, its updates and its removal, as a user lives through
// them: the real Updater.exe downloads a signed package that holds the newly
// built updater into the temporary folder, unpacks it there and hands over to
// it; the second phase moves the files into place, registers the
// installation and its Firefox add-on and starts the client; then -uninstall
// removes exactly what the installation made.
#include <gtest/gtest.h>

#include <windows.h>
#include <shlobj.h>

#include <algorithm>
#include <filesystem>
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

std::string Repeat(const std::string& text, int times) {
    std::string repeated;
    for (int n = 0; n < times; ++n) repeated += text;
    return repeated;
}

const char kPassword[] = "Pw-7f3kQz9";
const char kFirefoxKey[] = "Software\\Mozilla\\Firefox\\Extensions";
const char kAddOnId[] = "{5a0c7e12-93b4-4d6f-a1e8-2c47d9b03f65}";

// The add-on of full.zip and of full2.zip, the release after it, as the
// packages carry them below "browsers\Firefox\extensions\vantrelhelper".
const FileTree kAddOn1 = {{"\\install.rdf", "<RDF/>\r\n"}, {"\\icon.txt", Repeat("icon\r\n", 20)}};
const FileTree kAddOn2 = {{"\\install.rdf", "<RDF version=\"2\"/>\r\n"},
                          {"\\icon.txt", Repeat("icon\r\n", 20)},
                          {"\\chrome\\overlay.js", "overlay 2\r\n"}};

class FullInstall : public EndToEndTest {
protected:
    void SetUp() override {
        if (!HaveSignedPackages()) GTEST_SKIP() << kNoSignedPackages;
        EndToEndTest::SetUp();
        if (HasFatalFailure()) return;
        ASSERT_TRUE(server_.Start(folder_.Path()));
        CopyPackages(folder_.Path(), {"full.zip", "full2.zip", "delta2.zip"});
        if (HasFatalFailure()) return;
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
        e2e::ForgetRunLogs({"Install.log", "Update.log", "Uninstall.log"});
        ForgetAddOn();
        ForgetShortcuts();
        SHFILEOPSTRUCTA remove = {};
        std::string from = installed_.substr(0, installed_.size() - 1) + '\0';
        remove.wFunc = FO_DELETE;
        remove.pFrom = from.c_str();
        remove.fFlags = FOF_NOCONFIRMATION | FOF_NOERRORUI | FOF_SILENT;
        if (PathExists(installed_)) SHFileOperationA(&remove);
    }
    // What an earlier deployment left, so that only the run under test can
    // put the add-on in place.
    static void ForgetAddOn() {
        DeleteRegistryEntry(HKEY_CURRENT_USER, kFirefoxKey, kAddOnId);
        std::error_code ignored;
        std::filesystem::remove_all(AddOnDeployed(), ignored);
    }
    // Where the add-on is deployed and registered with Firefox.
    static std::string AddOnDeployed() { return std::string(GetAppDataFolder().Text()) + "kestrovane\\auto\\vantrelhelper"; }
    void ExpectAddOnDeployed(const FileTree& addOn) {
        EXPECT_EQ(addOn, ReadTree(AddOnDeployed()));
        EXPECT_EQ(AddOnDeployed(), ReadRegistryString(HKEY_CURRENT_USER, kFirefoxKey, kAddOnId, "").Text());
    }
    // The first phase with the package at the loopback server's files/name.
    void RunFirstPhase(const std::string& arguments, const char* package, const char* log) {
        e2e::UpdaterProcess run(e2e::UpdaterWithoutBuiltIns(),
                                arguments + " -downloadurl " + server_.BaseUrl() + "/files/" + package);
        ASSERT_TRUE(run.Started());
        EXPECT_EQ(0, run.Wait(120000));
        ASSERT_TRUE(e2e::BothPhasesEnded(log)) << Log(log);
        EXPECT_EQ(std::string::npos, Log(log).find("[Error]")) << Log(log);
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
    ExpectAddOnDeployed(kAddOn1);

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

// An update from the server, whole or as a delta that carries only what
// changed, brings the release's add-on as a whole: the files it changed, the
// one it added and the one it kept. The delta carries the client program's
// next build as an executable patch against the installed build; rebuilt, it
// is the release's byte for byte.
TEST_F(FullInstall, AnUpdateFromTheServerDeploysTheReleasesAddOn) {
    for (const char* package : {"full2.zip", "delta2.zip"}) {
        SCOPED_TRACE(package);
        RunFirstPhase("-install -silent -lang en", "full.zip", "Install.log");
        ExpectAddOnDeployed(kAddOn1);
        ForgetAddOn();

        RunFirstPhase("-update -silent -lang en", package, "Update.log");
        const std::string log = Log("Update.log");
        EXPECT_EQ(std::string(package) == "delta2.zip",
                  log.find("[Check] Every file of the update matches") != std::string::npos) << log;
        EXPECT_EQ(Repeat("pong", 300), ReadFileBytes(installed_ + "data\\sounds\\ping.txt"));
        EXPECT_EQ(std::string(package) == "delta2.zip",
                  log.find("[Patch] Rebuilt from the installed file " + installed_ + "tolvek.exe") != std::string::npos)
            << log;
        const std::string client2 = ReadFileBytes(e2e::WindowsPath(FAKE_CLIENT_NEXT_EXE));
        EXPECT_TRUE(client2 == ReadFileBytes(installed_ + "tolvek.exe")) << "the release's client program";
        EXPECT_EQ(kAddOn2, ReadTree(installed_ + "browsers\\Firefox\\extensions\\vantrelhelper"));
        ExpectAddOnDeployed(kAddOn2);
        standin::EndAll();
        Clean();
    }
}

}  // namespace
