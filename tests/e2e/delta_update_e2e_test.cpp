// A delta package given to the second phase: applied and checked when the
// installation is its base; otherwise rolled back and replaced by the full
// package the manifest names, fetched from a loopback server.
#include <gtest/gtest.h>

#include <windows.h>

#include <filesystem>
#include <map>
#include <string>

#include "base/Registry.h"
#include "runtime/RegistryKeys.h"
#include "support/EndToEndTest.h"
#include "support/LoopbackServer.h"
#include "support/RunLogs.h"
#include "support/TestFolder.h"
#include "support/UpdaterProcess.h"

namespace {

using Files = FileTree;

// The release 2.9.2 the delta is made for.
const Files kBase = {{"\\tolvek.exe", "client 1"},
                     {"\\data\\same.txt", "same"},
                     {"\\old.dll", "old dll"},
                     {"\\Updater.exe", "updater 1"}};
// The new version as the signed full package "newversion.zip" holds it.
const Files kNew = {{"\\tolvek.exe", "client 2"},
                    {"\\data\\same.txt", "same"},
                    {"\\plugins\\new.dll", "new dll"},
                    {"\\Updater.exe", "updater 2"}};
// Sizes and SHA-256 of kNew's files.
const char kNewFiles[] =
    "file 8 2c4d4ab026677bd5321bbe40f0f1d7932e865fe2ff77f79bf23e12b656e8cdd5 tolvek.exe\r\n"
    "file 4 0967115f2813a3541eaef77de9d9d5773f1c0c04314b0bbfe4ff3b3b1c55b5d5 data\\same.txt\r\n"
    "file 7 bf4613b739bc590f107983c1ce2af38a19e60958081d0ac599cf616140d8b2f2 plugins\\new.dll\r\n"
    "file 9 f90d7379d7a6f46517212138fe37fe7211778085350e7318e1a098039b326cd1 Updater.exe\r\n";

// "zstd -19 --patch-from" of kBase's tolvek.exe ("client 1") to kNew's
// ("client 2"), and the manifest line that names it.
const std::string kClientPatch("\x28\xb5\x2f\xfd\x24\x08\x41\x00\x00\x63\x6c\x69\x65\x6e\x74\x20\x32\x32\x64\x24\x22",
                               21);
const char kClientPatchLine[] =
    "patch 8 5404442a4fab01dfd71bb0c6c9fbdf5ae5ef8421d3a50412e65238674d7b0399 "
    "8 2c4d4ab026677bd5321bbe40f0f1d7932e865fe2ff77f79bf23e12b656e8cdd5 tolvek.exe\r\n";

class DeltaUpdateE2E : public EndToEndTest {
protected:
    void SetUp() override {
        if (!HaveSignedPackages()) GTEST_SKIP() << kNoSignedPackages;
        EndToEndTest::SetUp();
        if (HasFatalFailure()) return;
        installed_ = folder_.At("tolvek");
        delta_ = folder_.At("delta");
        WriteRegistryString(HKEY_CURRENT_USER, kUninstallKey, "DisplayName", "tolvek 2.9.2");
        WriteRegistryString(HKEY_CURRENT_USER, kUninstallKey, kInstallLocationValue, (installed_ + "\\").c_str());
        ASSERT_TRUE(CopyFileA((e2e::PackagesFolder() + "\\newversion.zip").c_str(),
                              folder_.At("newversion.zip").c_str(), FALSE));
        fullSha_ = ReadFileBytes(e2e::PackagesFolder() + "\\newversion.sha256");
        ASSERT_EQ(64u, fullSha_.size());
        ASSERT_TRUE(server_.Start(folder_.Path()));
        DeleteFileA(LogPath().c_str());
    }

    // The delta from kBase to kNew, its manifest naming the full package.
    // With a patch, tolvek.exe travels as it.
    void MakeDelta(const std::string& fullSha, const std::string* patch = nullptr) {
        std::string manifest = "base 2.9.2\r\nfull " + server_.BaseUrl() + "/files/newversion.zip " + fullSha +
                               "\r\n" + kNewFiles + "delete old.dll\r\n" + (patch ? kClientPatchLine : "");
        MakeTree(delta_, {{"\\tolvek.exe", patch ? *patch : "client 2"},
                           {"\\plugins\\new.dll", "new dll"},
                           {"\\Updater.exe", "updater 2"},
                           {"\\UpdaterManifest.txt", manifest}});
    }

    // Each case of a table starts without installation, delta or run log.
    void StartCase() {
        std::error_code ignored;
        std::filesystem::remove_all(installed_, ignored);
        std::filesystem::remove_all(delta_, ignored);
        DeleteFileA(LogPath().c_str());
    }

    int RunSecondPhase() {
        return e2e::RunToEnd("\"" + e2e::UpdaterWithoutBuiltIns() + "\" -update2 -silent -source \"" + delta_ + "\"");
    }

    // The installation's files without the updater's own records.
    Files Installed() const {
        Files files = ReadTree(installed_);
        files.erase("\\Uninstaller.txt");
        return files;
    }

    static std::string LogPath() { return e2e::RunLogPath("Update.log"); }
    static std::string Log() { return ReadFileBytes(LogPath()); }

    LoopbackServer server_;
    std::string installed_, delta_, fullSha_;
};

}  // namespace

TEST_F(DeltaUpdateE2E, OnItsBaseTheDeltaIsAppliedCheckedAndNothingIsFetched) {
    MakeTree(installed_, kBase);
    MakeDelta(fullSha_);
    ASSERT_EQ(0, RunSecondPhase()) << Log();
    EXPECT_EQ(kNew, Installed()) << Log();
    const std::string log = Log();
    EXPECT_TRUE(Contains(log, "[Check] Every file of the update matches 4 files")) << log;
    EXPECT_TRUE(Contains(log, "[DeleteFile] " + installed_ + "\\old.dll")) << log;
    EXPECT_FALSE(Contains(log, "[Delta]")) << log;
    EXPECT_FALSE(Contains(log, "newversion.zip")) << "the full package is not fetched\n" << log;
    EXPECT_FALSE(Contains(ReadFileBytes(installed_ + "\\Uninstaller.txt"), "old.dll"));
}

// A file changed by hand, or an installation of another release: the delta
// is undone, the full package fetched and applied, and its result checked.
TEST_F(DeltaUpdateE2E, OffItsBaseTheFullPackageIsAppliedInstead) {
    const struct {
        const char* label;
        Files installation;
        const char* mismatch;
    } cases[] = {
        {"a file changed by hand",
         {{"\\tolvek.exe", "client 1"}, {"\\data\\same.txt", "same, edited"}, {"\\old.dll", "old dll"},
          {"\\Updater.exe", "updater 1"}},
         "\\data\\same.txt: 12 bytes, the update has 4"},
        {"another release",
         {{"\\tolvek.exe", "client 0"}, {"\\data\\other.txt", "other"}, {"\\Updater.exe", "updater 0"}},
         "\\data\\same.txt: missing"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        StartCase();
        MakeTree(installed_, c.installation);
        MakeDelta(fullSha_);
        ASSERT_EQ(0, RunSecondPhase()) << Log();
        // Exactly what the delta would have left: the release's files, the
        // file it removes gone, other files of the installation kept.
        Files expected = kNew;
        for (const auto& file : c.installation) {
            if (file.first != "\\old.dll") expected.emplace(file);
        }
        EXPECT_EQ(expected, Installed()) << Log();
        const std::string log = Log();
        EXPECT_TRUE(Contains(log, "[Delta] The installation does not match the update, the full package is fetched "
                                  "instead " + installed_ + c.mismatch)) << log;
        EXPECT_TRUE(Contains(log, "[Rollback] The installation was restored")) << log;
        EXPECT_TRUE(Contains(log, "[HTTPRequest] " + server_.BaseUrl() + "/files/newversion.zip")) << log;
        EXPECT_TRUE(Contains(log, "[Check] Every file of the update matches 4 files")) << log;
        EXPECT_FALSE(Contains(log, "Failed to apply update")) << log;
    }
}

// tolvek.exe travels as a patch: rebuilt from the installed file when that
// is the one the patch was made for; otherwise, or when the patch is
// damaged, nothing is changed and the full package is applied instead.
TEST_F(DeltaUpdateE2E, APatchedFileIsRebuiltOrTheFullPackageIsFetched) {
    std::string damaged = kClientPatch;
    damaged[12] ^= 0x55;
    const struct {
        const char* label;
        const char* installedClient;
        std::string patch;
        std::string mismatch;  // empty: the delta fits
    } cases[] = {
        {"on its base", "client 1", kClientPatch, ""},
        {"the old file changed by hand", "client X", kClientPatch,
         "\\tolvek.exe: its content differs from the one the patch was made for"},
        {"a damaged patch", "client 1", damaged, "the package"},
        {"a patch that is none", "client 1", std::string(300, '\xff'), "the package"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        StartCase();
        Files installation = kBase;
        installation["\\tolvek.exe"] = c.installedClient;
        MakeTree(installed_, installation);
        MakeDelta(fullSha_, &c.patch);
        ASSERT_EQ(0, RunSecondPhase()) << Log();
        EXPECT_EQ(kNew, Installed()) << Log();
        const std::string log = Log();
        const std::string fallback = "[Delta] The installation does not match the update, the full package is "
                                     "fetched instead ";
        if (c.mismatch.empty()) {
            EXPECT_TRUE(Contains(log, "[Patch] Rebuilt from the installed file " + installed_ + "\\tolvek.exe")) << log;
            EXPECT_TRUE(Contains(log, "[Patch] Every patched file was rebuilt 1 files, peak working set ")) << log;
            EXPECT_FALSE(Contains(log, "[Delta]")) << log;
            EXPECT_FALSE(Contains(log, "newversion.zip")) << log;
        } else {
            const std::string where = c.mismatch == "the package" ? delta_ + "\\tolvek.exe: the patch"
                                                                  : installed_ + c.mismatch;
            EXPECT_TRUE(Contains(log, fallback + where)) << log;
            EXPECT_TRUE(Contains(log, "[HTTPRequest] " + server_.BaseUrl() + "/files/newversion.zip")) << log;
            // Refused before the apply began: there was nothing to roll back.
            EXPECT_FALSE(Contains(log, "[Rollback]")) << log;
        }
        EXPECT_TRUE(Contains(log, "[Check] Every file of the update matches 4 files")) << log;
        EXPECT_FALSE(Contains(log, "Failed to apply update")) << log;
    }
}

// The manifest names the full package by its SHA-256: another file at its
// address is refused, and the installation stays as it was.
TEST_F(DeltaUpdateE2E, AFullPackageThatIsNotTheOneNamedIsRefused) {
    Files handChanged = kBase;
    handChanged["\\data\\same.txt"] = "same, edited";
    MakeTree(installed_, handChanged);
    const std::string otherSha(64, 'a');
    MakeDelta(otherSha);
    ASSERT_EQ(1603, RunSecondPhase()) << Log();  // refused: failed
    EXPECT_EQ(handChanged, Installed()) << Log();
    const std::string log = Log();
    EXPECT_TRUE(Contains(log, "is not the one the update names: its SHA-256 is " + fullSha_ + ", not " + otherSha))
        << log;
}
