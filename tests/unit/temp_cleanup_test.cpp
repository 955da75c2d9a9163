// What the runs leave in the temporary folder and what a later run removes.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>
#include <vector>

#include "app/TempCleanup.h"
#include "runtime/RunFolders.h"
#include "support/TestFolder.h"

namespace {

// Points the process's temporary folder somewhere else for a while.
class TempFolderOverride {
public:
    // Both variables are saved before either is changed, so the destructor restores what the
    // process had. Both names are set because the system's temporary-path lookup reads TMP before
    // TEMP, and setting only one could leave the other in effect.
    explicit TempFolderOverride(const std::string& folder) {
        Save("TMP", tmp_);
        Save("TEMP", temp_);
        SetEnvironmentVariableA("TMP", folder.c_str());
        SetEnvironmentVariableA("TEMP", folder.c_str());
    }
    // An empty saved value passes a null pointer, which deletes the variable. A variable that was
    // absent before the override is therefore absent again afterwards.
    ~TempFolderOverride() {
        SetEnvironmentVariableA("TMP", tmp_.empty() ? nullptr : tmp_.c_str());
        SetEnvironmentVariableA("TEMP", temp_.empty() ? nullptr : temp_.c_str());
    }

private:
    // GetEnvironmentVariableA returns the copied length without the terminator when the value
    // fits, 0 when the variable is missing, and the needed size when it does not fit. Only a
    // length below the buffer size is kept; anything else is saved as empty.
    static void Save(const char* name, std::string& value) {
        char buffer[MAX_PATH * 2] = {};
        DWORD length = GetEnvironmentVariableA(name, buffer, sizeof buffer);
        value = length < sizeof buffer ? std::string(buffer, length) : std::string();
    }
    std::string tmp_, temp_;
};

// Writes the two files the cleanup treats as the contents of a run folder: the program and its
// batch file.
void MakeRunFolderAt(const std::string& folder) {
    WriteFileMakingFolders(folder + "\\Updater.exe", "MZ");
    WriteFileBytes(folder + "\\tolvekUpdater.bat", "@echo off\r\n");
}

// a1 plays the running program's folder and b2 the folder named by the pending RunOnce entry. c3
// and d4 are older runs, e5 has another prefix, and f6 is a plain file bearing the prefix.
TEST(TempCleanup, OlderRunFoldersGoButTheOwnAndThePendingResumesStay) {
    TestFolder temp;
    ASSERT_TRUE(temp.Create());
    const std::string own = temp.At("tolvekUpdater.a1");
    const std::string resumed = temp.At("tolvekUpdater.b2");
    const std::string older = temp.At("tolvekUpdater.c3");
    const std::string withUserFile = temp.At("tolvekUpdater.d4");
    const std::string otherName = temp.At("otherUpdater.e5");
    const std::string fileNamedLikeOne = temp.At("tolvekUpdater.f6");
    // fileNamedLikeOne is left out here because it must stay a file, not a folder.
    for (const std::string& folder : {own, resumed, older, withUserFile, otherName}) MakeRunFolderAt(folder);
    WriteFileBytes(withUserFile + "\\notes.txt", "mine");
    WriteFileBytes(fileNamedLikeOne, "a file");

    // Letter case and the quotes of the RunOnce value do not matter.
    const std::string entry = "\"" + temp.At("TOLVEKUPDATER.B2\\tolvekUpdater.bat") + "\"";
    // The arguments are the folder to scan, the running program's path (which marks its own
    // folder) and the pending RunOnce command.
    RemoveOlderRunFolders(temp.Path().c_str(), (own + "\\Updater.exe").c_str(), entry.c_str());

    EXPECT_TRUE(PathExists(own + "\\Updater.exe"));
    EXPECT_TRUE(PathExists(resumed + "\\tolvekUpdater.bat"));
    EXPECT_FALSE(PathExists(older)) << "an older run folder goes entirely";
    // The run files go, but the folder stays because it still holds the user's notes.txt.
    EXPECT_FALSE(PathExists(withUserFile + "\\Updater.exe"));
    EXPECT_EQ("mine", ReadFileBytes(withUserFile + "\\notes.txt")) << "only the files a run folder is made with";
    EXPECT_TRUE(PathExists(otherName + "\\Updater.exe"));
    EXPECT_EQ("a file", ReadFileBytes(fileNamedLikeOne));

    // Without a pending resume, its folder is an older one too.
    RemoveOlderRunFolders(temp.Path().c_str(), (own + "\\Updater.exe").c_str(), "");
    // The empty pending command now leaves b2 unprotected, while a1 is still kept through the
    // program path.
    EXPECT_FALSE(PathExists(resumed));
    EXPECT_TRUE(PathExists(own + "\\Updater.exe"));
}

// Only a source that is a direct child of the temporary folder, named U plus hexadecimal digits,
// is deleted with its contents. Paths that only resemble that by prefix, depth or "..", or that
// are the temporary folder itself, stay.
TEST(TempCleanup, OnlyThePackageTheFirstPhaseUnpackedGoes) {
    TestFolder root;
    ASSERT_TRUE(root.Create());
    const std::string temp = root.At("Temp");
    CreateDirectoryA(temp.c_str(), nullptr);
    // Points the temporary folder at a fresh folder, so the cases can make and delete sources
    // there without touching the real one.
    TempFolderOverride override(temp);
    struct Case {
        const char* what;
        std::string source;
        bool removed;
    } cases[] = {
        {"unpacked into the temporary folder", temp + "\\U1a2b", true},
        {"named with a trailing backslash", temp + "\\U3c4d\\", true},
        {"deeper inside it", temp + "\\x\\U1a2b", false},
        {"another name in it", temp + "\\my package", false},
        {"not hexadecimal", temp + "\\Update", false},
        {"a -source given elsewhere", root.At("mine"), false},
        {"a sibling whose name starts the same", root.At("Temp2"), false},
        {"the temporary folder itself", temp, false},
        {"the same through \"..\"", temp + "\\U1a2b\\..", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        WriteFileMakingFolders(c.source + "\\Updater.exe", "MZ");
        WriteFileMakingFolders(c.source + "\\data\\file.dat", "x");
        Options options;
        // options.source borrows c.source's buffer, which lives through the call because the case
        // array outlives the loop body.
        options.source = c.source.c_str();
        RemoveFinishedRunFiles(options);
        // The nested data file and the folder must both go or both stay, so a removal has to be
        // recursive.
        EXPECT_EQ(!c.removed, PathExists(c.source + "\\data\\file.dat"));
        EXPECT_EQ(!c.removed, PathExists(c.source));
    }
    // Even the cases that resolve to the temporary folder itself must not have removed it.
    EXPECT_TRUE(PathExists(temp));
}

TEST(RunFolders, ANewRunFolderLiesInTheTemporaryFolderUnderItsPrefix) {
    TestFolder root;
    ASSERT_TRUE(root.Create());
    TempFolderOverride override(root.At("T"));
    SString folder = MakeRunFolder();
    // A find result of 0 means the folder path begins with "<T>\tolvekUpdater.", so the run folder
    // is a direct child of the overridden temporary folder.
    EXPECT_EQ(0u, std::string(folder.Text()).find(root.At("T\\tolvekUpdater.")));
    EXPECT_TRUE(IsInsideFolder(folder.Text(), GetTempFolder().Text()));
}

}  // namespace
