// Faults from outside, met by the real Updater.exe: a disk that runs full
// during the download, the unpacking and the copying of an update, a second
// phase ended from outside in the middle of its copying, and a read-only
// file in the installation folder. Whatever happens, the run says clearly
// that it failed, the installation that was there stays as it was or is
// finished by the resume at the next logon (played by the test: Wine does
// not run RunOnce entries), and no failure is reported as success.
#include <gtest/gtest.h>

#include <windows.h>

#include <memory>
#include <string>

#include "base/Registry.h"
#include "runtime/RegistryKeys.h"
#include "support/EndToEndTest.h"
#include "support/FileHolder.h"
#include "support/LoopbackServer.h"
#include "support/ProcessSurroundings.h"
#include "support/RunLogs.h"
#include "support/SharedResourceLock.h"
#include "support/SmallDrive.h"
#include "support/StandInPrograms.h"
#include "support/TestFolder.h"
#include "support/UpdaterProcess.h"
#include "support/WindowDriver.h"

namespace {

using standin::Program;

const char kResumeValue[] = "kestrovane Updater";
// The English texts of the boxes.
const char kRebootQuestion[] = "Update will be completed after rebooting.";
const char kCaption[] = "tolvek installation";
// Wine's text of the system error of a full disk.
const char kDiskFull[] = "Disk full.";
const int kLongWaitMs = 120000;  // covers the 2 s + 10 s retry of a file that cannot be copied
const uint64_t kPage = 4096;     // the host file system's unit of space

uint64_t FileSize(const std::string& path) {
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &data)) return 0;
    return (static_cast<uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
}

uint64_t Pages(uint64_t bytes) { return (bytes + kPage - 1) / kPage * kPage; }

std::string DisplayName() { return ReadRegistryString(HKEY_CURRENT_USER, kUninstallKey, "DisplayName", "").Text(); }

// Bytes that differ from place to place, so a file cut short or shifted
// cannot pass for the whole.
std::string Pattern(size_t size) {
    std::string bytes(size, '\0');
    for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>('a' + (i * 7 + i / 251) % 26);
    return bytes;
}

class Faults : public EndToEndTest {
protected:
    void SetUp() override {
        EndToEndTest::SetUp();
        if (HasFatalFailure()) return;
        e2e::ForgetRunLogs({"Update.log", "Install.log"});
    }
    void TearDown() override {
        holder_.Release();
        SetEnvironmentVariableA("UPDATER_RECORD_FILE", nullptr);
        EndToEndTest::TearDown();
    }
    static void CleanRegistry() { e2e::ForgetInstallation(); }
    static std::string Log(const char* name = "Update.log") { return e2e::RunLog(name); }

    // A small drive of its own, or the reason why the test skips.
    bool MakeDrive(unsigned kilobytes) {
        drive_.reset(new SmallDrive(kilobytes, folder_.Path()));
        return drive_->Made();
    }

    // The updater and everything it starts see this temporary folder.
    void UseTemporaryFolder(const std::string& folder) { temp_.Use(folder); }

    // An installation of the stand-ins in folder, registered as "tolvek"
    // 2.9.2, with a data file that the package replaces; the package (the
    // same programs, new data and a larger new file); and the updater of the
    // second phase, run from a folder of its own as the first phase's copy
    // is, so the resume's batch file is written beside it.
    void Prepare(const std::string& folder) {
        installed_ = folder;
        InstallStandIns(installed_);
        WriteFileMakingFolders(installed_ + "data\\held.dat", "old");
        const std::string package = folder_.At("package\\");
        CreateDirectoryA(package.c_str(), nullptr);
        standin::InstallInto(Program::Client, package);
        standin::InstallInto(Program::Assistant, package);
        WriteFileMakingFolders(package + "data\\held.dat", "new");
        WriteFileMakingFolders(package + "data\\large.bin", Pattern(256 * 1024));
        source_ = package.substr(0, package.size() - 1);
        const std::string run = folder_.At("run\\");
        CreateDirectoryA(run.c_str(), nullptr);
        updater_ = run + "Updater.exe";
        ASSERT_TRUE(CopyFileA(e2e::UpdaterWithoutBuiltIns().c_str(), updater_.c_str(), FALSE));
    }
    std::string SecondPhaseArguments() const { return "-update2 -silent -source \"" + source_ + "\""; }

    // The second phase fails its copy: the reboot question appears even in a
    // silent run, and is answered No, as a user who reboots later would.
    void AnswerTheRebootQuestionNo(e2e::UpdaterProcess& updater) {
        HWND question = e2e::WaitForMessageBox(updater.Id(), kRebootQuestion, kLongWaitMs);
        ASSERT_NE(nullptr, question) << Log();
        EXPECT_EQ(kCaption, wd::WindowText(question));
        wd::ClickButton(question, IDNO);
        ASSERT_EQ(3010, updater.Wait(kLongWaitMs)) << Log();  // the restart finishes it
    }

    // The resume waits for the next logon, and the update is not done.
    void ExpectResumePendingAndUpdateNotDone() {
        EXPECT_EQ(1, e2e::RebootCounter());
        EXPECT_EQ("\"" + folder_.At("run\\tolvekUpdater.bat") + "\"", e2e::ResumeEntry());
        EXPECT_EQ("tolvek 2.9.2", DisplayName());
        EXPECT_EQ(0u, ReadRegistryDword(HKEY_CURRENT_USER, kClientRuntimeKey, "UpdateTime", 0));
        EXPECT_FALSE(Contains(Log(), "[SetRegistry] HKEY_CURRENT_USER\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion"
                                     "\\Uninstall\\Vantrel\\DisplayName"))
            << Log();
    }

    // The next logon, as Windows plays it: the value is read, deleted and
    // run; the resumed run finishes the update and clears its entries.
    void PlayTheLogonAndExpectTheUpdateFinished() {
        const std::string entry = e2e::ResumeEntry();
        DeleteRegistryEntry(HKEY_CURRENT_USER, kRunOnceKey, kResumeValue);
        const int endsBefore = CountOf(Log(), "[Terminate]");
        ASSERT_EQ(0, e2e::RunToEnd("cmd.exe /c " + entry)) << Log();
        wd::MessagePump pump;
        EXPECT_TRUE(pump.Until([&] { return CountOf(Log(), "[Terminate]") == endsBefore + 1; }, kLongWaitMs)) << Log();
        EXPECT_TRUE(Contains(Log(), "-noreboot -rightafterreboot")) << Log();
        EXPECT_EQ("new", ReadFileBytes(installed_ + "data\\held.dat")) << Log();
        // Compared whole, and not printed: the files are large.
        EXPECT_TRUE(Pattern(256 * 1024) == ReadFileBytes(installed_ + "data\\large.bin"));
        // Compared with the stand-in itself: the unpacked package in the
        // temporary folder gives its files up when they are moved into place.
        EXPECT_TRUE(ReadFileBytes(standin::BuiltPath(Program::Client)) == ReadFileBytes(installed_ + "tolvek.exe"));
        EXPECT_TRUE(Contains(ReadFileBytes(installed_ + "Uninstaller.txt"), "[File] " + installed_ + "data\\large.bin\n"));
        EXPECT_EQ("tolvek 2.9.3", DisplayName());
        EXPECT_EQ(e2e::kAbsent, e2e::RebootCounter());
        EXPECT_EQ("<absent>", e2e::ResumeEntry());
        EXPECT_NE(0u, ReadRegistryDword(HKEY_CURRENT_USER, kClientRuntimeKey, "UpdateTime", 0));
    }

    FileHolder holder_;
    std::unique_ptr<SmallDrive> drive_;
    e2e::TemporaryFolderSwitch temp_;
    std::string installed_, source_, updater_;
};

// The first phase writes only into the temporary folder: a full disk there
// stops the download or the unpacking with a clear error, starts nothing,
// and leaves the installation as it was. Once space is back, the same update
// goes through.
TEST_F(Faults, AFullDiskStopsTheDownloadOrTheUnpackingAndTheInstallationStaysAsItWas) {
    if (!HaveSignedPackages()) GTEST_SKIP() << kNoSignedPackages;
    if (!MakeDrive(4096)) GTEST_SKIP() << "no small drive: " << drive_->Problem();
    LoopbackServer server;
    ASSERT_TRUE(server.Start(folder_.Path()));
    const std::string package = folder_.At("package.zip");
    ASSERT_TRUE(CopyFileA((e2e::PackagesFolder() + "\\package.zip").c_str(), package.c_str(), FALSE));
    // The package's updater alone unpacks to far more than the space left
    // over after the download in the unpacking case.
    const uint64_t packageSize = FileSize(package);
    ASSERT_GT(FileSize(e2e::WindowsPath(RECORDER_EXE)), 4 * kPage);
    const std::string record = folder_.At("record.txt");
    SetEnvironmentVariableA("UPDATER_RECORD_FILE", record.c_str());

    const std::string installed = folder_.At("installed\\");
    WriteFileMakingFolders(installed + "tolvek.exe", "the installed client");
    WriteRegistryString(HKEY_CURRENT_USER, kUninstallKey, kInstallLocationValue, installed.c_str());
    WriteRegistryString(HKEY_CURRENT_USER, kUninstallKey, kDisplayVersionValue, "1.0");
    const std::string temp = drive_->Root() + "temp\\";
    UseTemporaryFolder(temp);
    const std::string arguments = "-update -silent -lang en -downloadurl " + server.BaseUrl() + "/files/package.zip";

    struct Case {
        const char* step;
        uint64_t free;
        std::string errorLine;
    };
    const Case cases[] = {
        {"download", packageSize / 2,
         "[Error] Controller::OnDownloadUpdateResult() Download update failed: Downloader::OnData() writing " + temp},
        {"unpacking", Pages(packageSize) + 2 * kPage,
         "[Error] Controller::OnClientUnpackResult() Unpack update failed: ZipExtractor::ExtractEntry() cannot write " +
             temp},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.step);
        e2e::ForgetRunLogs({"Update.log"});
        DeleteFileA(record.c_str());
        ASSERT_TRUE(drive_->LeaveFree(c.free)) << drive_->FreeBytes();
        e2e::UpdaterProcess updater(e2e::UpdaterWithoutBuiltIns(), arguments);
        ASSERT_TRUE(updater.Started());
        ASSERT_EQ(1603, updater.Wait(90000));  // failed
        const std::string log = Log();
        const size_t error = log.find(c.errorLine);
        ASSERT_NE(std::string::npos, error) << log;
        const std::string line = log.substr(error, log.find('\n', error) - error);
        EXPECT_TRUE(Contains(line, std::string(": ") + kDiskFull + " ")) << line;
        EXPECT_FALSE(PathExists(record)) << "nothing may be started";
        EXPECT_EQ("the installed client", ReadFileBytes(installed + "tolvek.exe"));
        EXPECT_EQ("1.0", std::string(ReadRegistryString(HKEY_CURRENT_USER, kUninstallKey, kDisplayVersionValue, "").Text()));
        EXPECT_EQ("<absent>", e2e::ResumeEntry());
        EXPECT_EQ(e2e::kAbsent, e2e::RebootCounter());

        // Space is back: the same update is downloaded, unpacked and handed over.
        drive_->GiveSpaceBack();
        e2e::ForgetRunLogs({"Update.log"});
        e2e::UpdaterProcess again(e2e::UpdaterWithoutBuiltIns(), arguments);
        ASSERT_TRUE(again.Started());
        ASSERT_EQ(0, again.Wait(90000));
        auto handedOver = e2e::WaitForRecord(record);
        EXPECT_EQ(0u, handedOver["module"].find(temp)) << Log();
        EXPECT_TRUE(Contains(handedOver["commandline"], "-update2 -source \"" + temp)) << handedOver["commandline"];
        EXPECT_FALSE(Contains(Log(), "[Error]")) << Log();
    }
}

// The copying of an update meets a full installation drive: the run fails
// clearly and keeps its resume; once space is back, the next logon finishes
// the update.
TEST_F(Faults, AFullInstallationDriveFailsTheCopyAndTheNextLogonFinishesTheUpdate) {
    if (!MakeDrive(4096)) GTEST_SKIP() << "no small drive: " << drive_->Problem();
    Prepare(drive_->Root() + "tolvek\\");
    ASSERT_TRUE(drive_->LeaveFree(4 * kPage)) << drive_->FreeBytes();
    {
        e2e::UpdaterProcess updater(updater_, SecondPhaseArguments());
        ASSERT_TRUE(updater.Started());
        AnswerTheRebootQuestionNo(updater);
    }
    EXPECT_TRUE(Contains(Log(), "[Error] Controller::UpdaterFinish() failed: Failed to apply update: "
                                "UpdateApplier::CopyFile() from " + source_ + "\\data\\large.bin to " + installed_ +
                                "data\\large.bin failed: " + kDiskFull + " \n"))
        << Log();
    ExpectResumePendingAndUpdateNotDone();

    drive_->GiveSpaceBack();
    PlayTheLogonAndExpectTheUpdateFinished();
}

// A second phase ended from outside (a crash, a power cut) in the middle of
// its copying: some files are new, one is not, and the resume registered at
// its start finishes the update at the next logon.
TEST_F(Faults, ASecondPhaseEndedInTheMiddleOfItsCopyingFinishesAtTheNextLogon) {
    Prepare(folder_.At("tolvek install\\"));
    // The held file stops the copying at a known place: the run waits there
    // for the file, and is ended while it waits.
    ASSERT_TRUE(holder_.Hold(installed_ + "data\\held.dat", folder_.At("held.txt")));
    {
        e2e::UpdaterProcess updater(updater_, SecondPhaseArguments());
        ASSERT_TRUE(updater.Started());
        wd::MessagePump pump;
        ASSERT_TRUE(pump.Until([&] { return Contains(Log(), "[CreateFile] " + installed_ + "data\\held.dat \n"); },
                               kLongWaitMs))
            << Log();
        ASSERT_TRUE(updater.Kill());
    }
    EXPECT_FALSE(Contains(Log(), "[Terminate]")) << Log();
    ExpectResumePendingAndUpdateNotDone();
    ASSERT_TRUE(holder_.Release());
    EXPECT_EQ("old", ReadFileBytes(installed_ + "data\\held.dat"));

    PlayTheLogonAndExpectTheUpdateFinished();
}

// A file of the installation that a user or another program made read-only.
// Windows refuses to write such a file; Wine run by root lets it be written
// (the attribute is a file mode, which root passes). The update follows what
// the system allows: it replaces the file, or it fails with the file's name
// and the reason and keeps its resume. Never does it report success with the
// old file left.
TEST_F(Faults, AReadOnlyFileInTheInstallationIsReplacedOrFailsTheUpdateClearly) {
    Prepare(folder_.At("tolvek install\\"));
    const std::string readOnly = installed_ + "data\\held.dat";
    ASSERT_TRUE(SetFileAttributesA(readOnly.c_str(), FILE_ATTRIBUTE_READONLY));
    HANDLE probe = CreateFileA(readOnly.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                               FILE_ATTRIBUTE_NORMAL, nullptr);
    const bool writable = probe != INVALID_HANDLE_VALUE;
    if (writable) CloseHandle(probe);
    {
        e2e::UpdaterProcess updater(updater_, SecondPhaseArguments());
        ASSERT_TRUE(updater.Started());
        if (writable) {
            ASSERT_EQ(0, updater.Wait(kLongWaitMs)) << Log();
        } else {
            AnswerTheRebootQuestionNo(updater);
        }
    }
    SetFileAttributesA(readOnly.c_str(), FILE_ATTRIBUTE_NORMAL);
    if (writable) {
        EXPECT_FALSE(Contains(Log(), "[Error] Controller::UpdaterFinish() failed")) << Log();
        EXPECT_EQ("new", ReadFileBytes(readOnly)) << Log();
        EXPECT_EQ("tolvek 2.9.3", DisplayName());
        EXPECT_EQ(e2e::kAbsent, e2e::RebootCounter());
        EXPECT_EQ("<absent>", e2e::ResumeEntry());
    } else {
        // The reason is the system's text, in the system's language.
        EXPECT_TRUE(Contains(Log(), "[Error] Controller::UpdaterFinish() failed: Failed to apply update: "
                                    "UpdateApplier::CopyFile() from " + source_ + "\\data\\held.dat to " + readOnly +
                                    " failed: "))
            << Log();
        EXPECT_EQ("old", ReadFileBytes(readOnly));
        ExpectResumePendingAndUpdateNotDone();
    }
}

}  // namespace
