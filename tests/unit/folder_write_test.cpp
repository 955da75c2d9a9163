// The write test that decides whether a folder is proposed for the
// installation, run as the Controller runs it: on the folder the files would
// go to, which need not exist yet.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>
#include <vector>

#include "app/Controller.h"
#include "support/TestFolder.h"

namespace {

TEST(FolderWriteTest, AUsersFilesInTheTestedFolderSurviveWithTheirBytes) {
    const struct {
        const char* userFile;  // below the test folder
        bool readOnly;
    } cases[] = {
        // The installation folder does not exist yet: its parent is tested.
        {"TestFile.txt", false},
        {"TestFile.txt", true},
        // An existing installation folder is tested itself.
        {"tolvek\\TestFile.txt", false},
        {"tolvek\\TestFile.txt", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.userFile) + (c.readOnly ? " read-only" : ""));
        TestFolder folder;
        ASSERT_TRUE(folder.Create());
        const std::string userFile = folder.At(c.userFile);
        WriteFileMakingFolders(userFile, "the user's own notes\r\n");
        if (c.readOnly) {
            ASSERT_TRUE(SetFileAttributesA(userFile.c_str(), FILE_ATTRIBUTE_READONLY));
        }
        const std::vector<std::string> before = FilesBelow(folder.Path());

        EXPECT_TRUE(TheController().CheckFolderIO(folder.At("tolvek\\").c_str()));

        EXPECT_EQ("the user's own notes\r\n", ReadFileBytes(userFile));
        EXPECT_EQ(c.readOnly, (GetFileAttributesA(userFile.c_str()) & FILE_ATTRIBUTE_READONLY) != 0);
        EXPECT_EQ(before, FilesBelow(folder.Path())) << "the test leaves nothing behind";
        SetFileAttributesA(userFile.c_str(), FILE_ATTRIBUTE_NORMAL);  // so the folder can go
    }
}

// A folder below a plain file can take no file, whoever runs the program.
TEST(FolderWriteTest, AFolderBelowAFileFailsAndIsLeftAsItWas) {
    TestFolder folder;
    ASSERT_TRUE(folder.Create());
    WriteFileMakingFolders(folder.At("a file"), "not a folder");

    EXPECT_FALSE(TheController().CheckFolderIO(folder.At("a file\\tolvek\\").c_str()));

    EXPECT_EQ("not a folder", ReadFileBytes(folder.At("a file")));
    EXPECT_EQ(std::vector<std::string>{"a file"}, FilesBelow(folder.Path()));
}

}  // namespace
