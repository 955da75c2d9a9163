// The first phase of -install and -update through the real program: update
// check, download, unpacking and the hand-over to the package's updater (the
// recorder), against a loopback server and against a simulated transport.
#include <gtest/gtest.h>

#include <windows.h>

#include <map>
#include <string>
#include <vector>

#include "base/Registry.h"
#include "runtime/RegistryKeys.h"
#include "support/EndToEndTest.h"
#include "support/LoopbackServer.h"
#include "support/ProcessSurroundings.h"
#include "support/RunLogs.h"
#include "support/SharedResourceLock.h"
#include "support/TestFolder.h"
#include "support/UpdaterProcess.h"
#include "support/WindowDriver.h"
#include "ui/LanguageTable.h"

namespace {

constexpr int kLanguageList = 1032;  // the language page's combo box

std::string Between(const std::string& text, const std::string& before, const std::string& after) {
    size_t start = text.find(before);
    if (start == std::string::npos) return "";
    start += before.size();
    size_t end = text.find(after, start);
    return end == std::string::npos ? "" : text.substr(start, end - start);
}

// The language piece handed on when no -lang is given: the user's language.
std::string UserLanguagePiece() {
    std::string code = GetUserLanguageCode().Text();
    return code.empty() ? "" : " -lang \"" + code + "\"";
}

class FirstPhase : public EndToEndTest {
protected:
    void SetUp() override {
        if (!HaveSignedPackages()) GTEST_SKIP() << kNoSignedPackages;
        EndToEndTest::SetUp();
        if (HasFatalFailure()) return;
        ASSERT_TRUE(server_.Start(folder_.Path()));
        CopyPackages(folder_.Path(), {"package.zip", "unsigned.zip", "broken.zip", "bzip2.zip", "count.zip",
                                      "second_key.zip", "stranger.zip"});
        if (HasFatalFailure()) return;
        recordFile_ = folder_.At("record.txt");
        SetEnvironmentVariableA("UPDATER_RECORD_FILE", recordFile_.c_str());
        DeleteRegistryEntry(HKEY_CURRENT_USER, kClientLocaleKey, "Language");
        e2e::ForgetRunLogs({"Install.log", "Update.log"});
    }
    void TearDown() override {
        SetEnvironmentVariableA("UPDATER_RECORD_FILE", nullptr);
        EndToEndTest::TearDown();
    }

    static std::string Package(const char* name) {
        return e2e::PackagesFolder() + "\\" + name;
    }
    std::string Url(const std::string& path) const { return server_.BaseUrl() + path; }
    // An update-check answer served at /update/<name>.
    std::string Offer(const char* name, const std::string& body) {
        WriteFileBytes(folder_.At(name), body);
        return Url(std::string("/update/") + name);
    }
    void RegisterInstallation(const char* version) {
        CreateDirectoryA(folder_.At("installed").c_str(), nullptr);
        WriteRegistryString(HKEY_CURRENT_USER, kUninstallKey, kInstallLocationValue, folder_.At("installed").c_str());
        WriteRegistryString(HKEY_CURRENT_USER, kUninstallKey, kDisplayVersionValue, version);
    }
    // The updater and everything it starts see this temporary folder.
    void UseTemporaryFolder(const std::string& name) { temp_.Use(folder_.At(name)); }
    int Run(const std::string& arguments) {
        e2e::UpdaterProcess updater(e2e::UpdaterWithoutBuiltIns(), arguments);
        EXPECT_TRUE(updater.Started());
        processId_ = updater.Id();
        // A silent first phase waits for the second phase instead of having
        // the second phase wait for it.
        waited_ = Contains(arguments, "-silent") && !Contains(arguments, "-nowait");
        return updater.Wait(90000);
    }

    // The recorder's command line must be exactly the quoted copy of the
    // package's updater, in a run folder of its own, then the expected
    // arguments with the source folder the package was unpacked to, and,
    // unless the first phase waited itself, the first phase's process to
    // wait for. The downloaded package is gone.
    void ExpectHandOver(const std::string& expectedArguments) {
        auto record = e2e::WaitForRecord(recordFile_);
        const std::string module = record["module"];
        ASSERT_FALSE(module.empty()) << "the package's updater was not started";
        char temp[MAX_PATH];
        GetTempPathA(MAX_PATH, temp);
        EXPECT_EQ(0u, module.find(std::string(temp) + "tolvekUpdater.")) << module;
        EXPECT_EQ("\\Updater.exe", module.substr(module.rfind('\\')));
        std::string source = Between(record["commandline"], "-source \"", "\"");
        EXPECT_EQ(0u, source.find(temp)) << source;
        EXPECT_EQ("readme\r\n", ReadFileBytes(source + "\\data\\readme.txt").substr(0, 8));
        std::string expected = expectedArguments;
        size_t at = expected.find("<source>");
        if (at != std::string::npos) expected.replace(at, 8, source);
        if (!waited_) expected += " -waitpid " + std::to_string(processId_);
        EXPECT_EQ("\"" + module + "\" " + expected, record["commandline"]);
        // The package unpacks beside itself, into its name without ".zip".
        EXPECT_FALSE(PathExists(source + ".zip")) << "the downloaded package must be deleted";
        source_ = source;
        DeleteFileA(module.c_str());
        RemoveDirectoryA(module.substr(0, module.rfind('\\')).c_str());
    }

    LoopbackServer server_;
    e2e::TemporaryFolderSwitch temp_;
    std::string recordFile_, source_;
    DWORD processId_ = 0;
    bool waited_ = false;
};

TEST_F(FirstPhase, InstallChecksDownloadsUnpacksAndHandsOver) {
    std::string check = Offer("offer.txt", "status=1\r\nurl=" + Url("/files/package.zip") + "\r\n");
    ASSERT_EQ(0, Run("-install -silent -iref REF-1 -theme Blue -createuser -createuserurl https://a.example.com/c.php "
                     "-updateurl " + check + " -lang en"));
    ExpectHandOver("-install2 -source \"<source>\" -silent -createuser -createuserurl \"https://a.example.com/c.php\" "
                   "-iref \"REF-1\" -theme \"Blue\" -filecount 3 -updateurl \"" + check + "\" -lang \"en\"");

    std::string requests = server_.RecordedRequests();
    EXPECT_EQ(0u, requests.find("/update/offer.txt?iref=REF-1\t")) << requests;
    EXPECT_GE(Between(requests, "\t", "\n").size(), 3u) << "the machine hash header";
    std::string log = Log("Install.log");
    EXPECT_TRUE(Contains(log, "[Startup] ")) << log;
    EXPECT_TRUE(Contains(log, "[HTTPRequest] " + check + "?iref=REF-1 \n")) << log;
    EXPECT_TRUE(Contains(log, "[HTTPRequest] " + Url("/files/package.zip") + " \n")) << log;
    EXPECT_TRUE(Contains(log, "[CreateProcess] \"")) << log;
    EXPECT_TRUE(Contains(log, "[Terminate]  \n")) << log;
}

TEST_F(FirstPhase, UpdateSendsTheInstalledVersionAndPassesNoUpdateUrlWithoutIref) {
    RegisterInstallation("1.2 beta&x");
    UseTemporaryFolder("temp with spaces");
    std::string check = Offer("offer.txt", "status=1\nurl=" + Url("/files/package.zip") + "\n");
    ASSERT_EQ(0, Run("-update -silent -updateurl " + check + " -lang en"));
    ExpectHandOver("-update2 -source \"<source>\" -silent -filecount 3 -lang \"en\"");
    EXPECT_TRUE(Contains(source_, "temp with spaces")) << source_;
    EXPECT_EQ(0u, server_.RecordedRequests().find("/update/offer.txt?old=1.2+beta%26x\t"));
}

// A program trusts up to three keys, so a publisher can move to a new one:
// an update signed with the build's second key is taken like any other.
TEST_F(FirstPhase, AnUpdateSignedWithTheSecondBuiltInKeyIsUnpackedAndHandedOver) {
    RegisterInstallation("1.0");
    std::string check = Offer("offer.txt", "status=1\nurl=" + Url("/files/second_key.zip") + "\n");
    ASSERT_EQ(0, Run("-update -silent -updateurl " + check + " -lang en"));
    ExpectHandOver("-update2 -source \"<source>\" -silent -filecount 3 -lang \"en\"");
}

// A package signed with a key the program does not trust (a leaked key
// dropped from the build, say) is refused naming that key, and neither it
// nor anything unpacked from it stays in the temporary folder.
TEST_F(FirstPhase, AnUpdateSignedByAKeyNotBuiltInIsRefusedNamingItsKey) {
    RegisterInstallation("1.0");
    UseTemporaryFolder("temp");
    const std::string id = ReadFileBytes(Package("stranger-key.id"));
    ASSERT_EQ(16u, id.size());
    std::string check = Offer("offer.txt", "status=1\nurl=" + Url("/files/stranger.zip") + "\n");
    EXPECT_EQ(1603, Run("-update -silent -updateurl " + check + " -lang en"));  // failed
    const std::string log = Log("Update.log");
    EXPECT_TRUE(Contains(log, "[HTTPRequest] " + Url("/files/stranger.zip") + " \n")) << log;
    EXPECT_TRUE(Contains(log, "[Error] Controller::OnClientUnpackResult() Unpack update failed: AsyncUnpacker::Execute() "
                              "package refused: package is signed by key " + id +
                              ", which is not built in (the package is deleted) \n"))
        << log;
    EXPECT_FALSE(Contains(log, "[CreateProcess]")) << "nothing may be started: " << log;
    WIN32_FIND_DATAA found;
    HANDLE search = FindFirstFileA(folder_.At("temp\\U*").c_str(), &found);
    EXPECT_EQ(INVALID_HANDLE_VALUE, search) << "left in the temporary folder: " << found.cFileName;
    if (search != INVALID_HANDLE_VALUE) FindClose(search);
}

TEST_F(FirstPhase, UpdateWithNothingOfferedEndsQuietly) {
    RegisterInstallation("3.0");
    std::string check = Offer("nothing.txt", "status=1\n");
    EXPECT_EQ(0, Run("-update -silent -updateurl " + check));
    EXPECT_EQ(0u, server_.RecordedRequests().find("/update/nothing.txt?old=3.0\t"));
    const std::string log = Log("Update.log");
    EXPECT_TRUE(Contains(log, "[Terminate]")) << log;
    EXPECT_FALSE(Contains(log, "[CreateProcess]")) << "nothing may be started: " << log;
}

// With -tellupdate an offered update is asked about, silent or not: No ends
// the run before anything is fetched, Yes goes on to the download.
TEST_F(FirstPhase, TellUpdateAsksBeforeTheDownload) {
    RegisterInstallation("1.0");
    std::string check = Offer("offer.txt", "status=1\nurl=" + Url("/files/package.zip") + "\n");
    for (const int answer : {IDNO, IDYES}) {
        SCOPED_TRACE(answer == IDYES ? "Yes" : "No");
        DeleteFileA((e2e::DataFolder() + "Update.log").c_str());
        e2e::UpdaterProcess updater(e2e::UpdaterWithoutBuiltIns(),
                                    "-update -silent -tellupdate -lang en -updateurl " + check);
        ASSERT_TRUE(updater.Started());
        processId_ = updater.Id();
        waited_ = true;
        HWND box = e2e::WaitForProcessDialog(updater.Id(), 0xFFFF, "A new version is available.", 60000);
        ASSERT_NE(nullptr, box);
        EXPECT_EQ(std::string(GetLanguageTable("en").Lookup("Updater")), wd::WindowText(box));
        wd::PostCommand(box, answer);
        ASSERT_EQ(0, updater.Wait(90000));

        const std::string log = Log("Update.log");
        EXPECT_TRUE(Contains(log, "[Terminate]")) << log;
        EXPECT_EQ(answer == IDYES, Contains(log, "[HTTPRequest] " + Url("/files/package.zip"))) << log;
        if (answer == IDYES) {
            ExpectHandOver("-update2 -source \"<source>\" -silent -filecount 3 -lang \"en\"");
        } else {
            EXPECT_FALSE(Contains(log, "[CreateProcess]")) << "nothing may be started: " << log;
        }
    }
}

TEST_F(FirstPhase, DownloadUrlSkipsTheCheck) {
    ASSERT_EQ(0, Run("-install -silent -updateurl " + Url("/update/never.txt") + " -downloadurl " +
                     Url("/files/package.zip")));
    // The language defaults to the user's, which is handed on too.
    ExpectHandOver("-install2 -source \"<source>\" -silent -filecount 3" + UserLanguagePiece());
    EXPECT_EQ("", server_.RecordedRequests());
}

// Current tools flag a non-ASCII entry name as UTF-8; the file must appear
// under its real name, not as the UTF-8 bytes read in the ANSI code page.
TEST_F(FirstPhase, AnEntryWithAnAccentedNameKeepsItsName) {
    ASSERT_TRUE(CopyFileA(Package("names.zip").c_str(), folder_.At("names.zip").c_str(), FALSE));
    ASSERT_EQ(0, Run("-install -silent -lang en -downloadurl " + Url("/files/names.zip")));
    ExpectHandOver("-install2 -source \"<source>\" -silent -filecount 4 -lang \"en\"");
    EXPECT_EQ(std::vector<std::string>{u8"\u00dcber.txt"}, Utf8FilesBelow(source_ + "\\docs"));
    EXPECT_FALSE(Contains(Log("Install.log"), "[Error]")) << Log("Install.log");
}

// A self-extracting package: an installer stub in front of a Zip64
// archive whose offsets do not count it.
TEST_F(FirstPhase, AZip64PackageBehindAStubIsUnpacked) {
    ASSERT_TRUE(CopyFileA(Package("stub64.zip").c_str(), folder_.At("stub64.zip").c_str(), FALSE));
    ASSERT_EQ(0, Run("-install -silent -lang en -downloadurl " + Url("/files/stub64.zip")));
    ExpectHandOver("-install2 -source \"<source>\" -silent -filecount 3 -lang \"en\"");
    EXPECT_EQ(std::string(5000, 'a'), ReadFileBytes(source_ + "\\data\\sub\\a.txt"));
    EXPECT_FALSE(Contains(Log("Install.log"), "[Error]")) << Log("Install.log");
}

// Download servers that hand out packages by query are common; the query
// has no place in the downloaded file's name.
TEST_F(FirstPhase, ADownloadUrlWithAQueryIsDownloadedAndUnpacked) {
    ASSERT_EQ(0, Run("-install -silent -lang en -downloadurl " + Url("/files/package.zip?id=5")));
    ExpectHandOver("-install2 -source \"<source>\" -silent -filecount 3 -lang \"en\"");
    EXPECT_FALSE(Contains(Log("Install.log"), "[Error]")) << Log("Install.log");
}

TEST_F(FirstPhase, SimulatedTransportFromAnIndexFile) {
    const std::string checkUrl = "http://updates.example.com/update.php";
    const std::string packageUrl = "http://downloads.example.com/package.zip";
    WriteFileBytes(folder_.At("answer.txt"), "status=1\nurl=" + packageUrl + "\n");
    WriteFileBytes(folder_.At("index.txt"), checkUrl + " " + folder_.At("answer.txt") + "\r\n" + packageUrl +
                                                " " + folder_.At("package.zip") + "\r\n");
    ASSERT_EQ(0, Run("-install -silent -updateurl " + checkUrl + " -httpindex \"" + folder_.At("index.txt") + "\""));
    ExpectHandOver("-install2 -source \"<source>\" -silent -filecount 3" + UserLanguagePiece() + " -httpindex \"" +
                   folder_.At("index.txt") + "\"");
    EXPECT_EQ("", server_.RecordedRequests());
}

// Failures of a silent run end with exit value 0 and the "Error" line.
TEST_F(FirstPhase, FailuresAreLoggedAndEndTheRun) {
    struct Case {
        const char* name;
        std::string arguments;
        std::string errorLine;
    };
    const Case cases[] = {
        {"404 from the update server", "-install -silent -updateurl " + Url("/status/404"),
         "[Error] Check updates failed: status=404, failed=0, length=0 \n"},
        {"nothing to install", "-install -silent -updateurl " + Offer("empty.txt", "status=1\nurl=\n"),
         "[Error] Controller::DownloadUpdate() no URL \n"},
        {"broken package", "-install -silent -downloadurl " + Url("/files/broken.zip"),
         "[Error] Controller::OnClientUnpackResult() Unpack update failed: "},
        {"unsigned package", "-install -silent -downloadurl " + Url("/files/unsigned.zip"),
         "[Error] Controller::OnClientUnpackResult() Unpack update failed: AsyncUnpacker::Execute() package "
         "refused: package is not signed (the package is deleted) \n"},
        // Signed, but not to be unpacked as it stands: a bzip2 entry, which
        // would be written as its compressed bytes, and a third entry that
        // the end record does not count.
        {"package with a bzip2 entry", "-install -silent -downloadurl " + Url("/files/bzip2.zip"),
         "[Error] Controller::OnClientUnpackResult() Unpack update failed: ZipExtractor::ExtractEntry() refused "
         "entry data\\notes.txt: it uses compression method 12, which is not supported \n"},
        {"package whose end record counts too few", "-install -silent -downloadurl " + Url("/files/count.zip"),
         " as a ZIP archive: its end record counts 2 entries, but its central directory holds 3 \n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        e2e::ForgetRunLogs({"Install.log"});
        EXPECT_EQ(1603, Run(c.arguments));  // failed
        const std::string log = Log("Install.log");
        EXPECT_TRUE(Contains(log, c.errorLine)) << log;
        EXPECT_FALSE(Contains(log, "[CreateProcess]")) << "nothing may be started: " << log;
    }
}

TEST_F(FirstPhase, WithoutSilentTheFailureIsShownInTheErrorBox) {
    RegisterInstallation("1.0");
    e2e::UpdaterProcess updater(e2e::UpdaterWithoutBuiltIns(), "-update -downloadurl " + Url("/files/broken.zip"));
    ASSERT_TRUE(updater.Started());
    HWND box = e2e::WaitForProcessWindow(updater.Id(), "#32770", "Updater Error", 60000);
    ASSERT_NE(nullptr, box);
    EXPECT_EQ(0u, wd::ControlText(box, 0xFFFF).find("Controller::OnClientUnpackResult() Unpack update failed: "));
    wd::ClickButton(box, IDOK);
    EXPECT_EQ(1603, updater.Wait());  // failed
}

// The language page as a user meets it at the start of an installation.
TEST_F(FirstPhase, TheChosenLanguageIsStoredAndUsedByTheNextPage) {
    const std::string checkUrl = "http://updates.example.com/update.php";
    WriteFileBytes(folder_.At("answer.txt"), "status=1\nurl=\n");
    WriteFileBytes(folder_.At("index.txt"), checkUrl + " " + folder_.At("answer.txt") + "\r\n");
    e2e::UpdaterProcess updater(e2e::UpdaterWithoutBuiltIns(), "-install -lang en -updateurl " + checkUrl +
                                                                   " -httpindex \"" + folder_.At("index.txt") + "\"");
    ASSERT_TRUE(updater.Started());
    HWND page = e2e::WaitForProcessWindow(updater.Id(), "#32770", GetLanguageTable("en").Lookup("Updater"));
    ASSERT_NE(nullptr, page);
    wd::MessagePump pump;
    ASSERT_TRUE(pump.Until([&] { return IsWindowVisible(page) != FALSE; }, 20000));
    SendMessageA(GetDlgItem(page, kLanguageList), CB_SETCURSEL, 0, 0);  // "Deutsch", the first entry
    wd::ClickButton(page, IDOK);

    // The check's progress page speaks German (the simulated transport takes
    // a second, so it is up long enough to be read).
    const char* germanCaption = GetLanguageTable("de").Lookup("Updater");
    HWND progress = e2e::WaitForProcessWindow(updater.Id(), "#32770", germanCaption);
    ASSERT_NE(nullptr, progress);
    EXPECT_EQ(GetLanguageTable("de").Lookup("CheckUpdates_SubTitle"), wd::ControlText(progress, 1007));
    HWND box = e2e::WaitForProcessWindow(updater.Id(), "#32770", "Updater Error", 60000);
    ASSERT_NE(nullptr, box);
    wd::ClickButton(box, IDOK);
    EXPECT_EQ(1603, updater.Wait());  // no package: failed
    EXPECT_STREQ("de", ReadRegistryString(HKEY_CURRENT_USER, kClientLocaleKey, "Language", "").Text());
    EXPECT_TRUE(Contains(Log("Install.log"),
                         "[SetRegistry] HKEY_CURRENT_USER\\Software\\kestrovane\\Vantrel\\2.0.0\\Locale\\Language de\n"));
    GetLanguageTable("en");
}

TEST_F(FirstPhase, CancelOnTheLanguagePageEndsWithOneAndStoresNothing) {
    SharedResourceLock lock;
    ASSERT_TRUE(lock.Acquire("Local\\UpdaterHashFile"));
    const std::string hashFile = e2e::DataFolder() + "Hash.txt";
    RestoredFile restore(hashFile);
    DeleteFileA(hashFile.c_str());
    e2e::UpdaterProcess updater(e2e::UpdaterWithoutBuiltIns(), "-install -lang en -updateurl " + Url("/update/x.txt"));
    ASSERT_TRUE(updater.Started());
    HWND page = e2e::WaitForProcessWindow(updater.Id(), "#32770", GetLanguageTable("en").Lookup("Updater"));
    ASSERT_NE(nullptr, page);
    wd::MessagePump pump;
    ASSERT_TRUE(pump.Until([&] { return IsWindowVisible(page) != FALSE; }, 20000));
    wd::ClickButton(page, IDCANCEL);
    EXPECT_EQ(1, updater.Wait());
    EXPECT_STREQ("", ReadRegistryString(HKEY_CURRENT_USER, kClientLocaleKey, "Language", "").Text());
    // Nothing is sent and nothing identifies the machine: the run ends with
    // the page.
    EXPECT_EQ(INVALID_FILE_ATTRIBUTES, GetFileAttributesA(hashFile.c_str()));
    EXPECT_EQ("", server_.RecordedRequests());
    const std::string log = Log("Install.log");
    EXPECT_FALSE(Contains(log, "[HTTPRequest]")) << log;
    EXPECT_TRUE(Contains(log, "[Terminate]")) << log;
}

}  // namespace
