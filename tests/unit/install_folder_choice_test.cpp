// Which folder an installation proposes, with the write test answered by a
// table instead of the disk.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "runtime/InstallFolderChoice.h"

namespace {

const char kProgramFiles[] = "C:\\Program Files\\tolvek\\";
const char kRegistered[] = "D:\\Games\\tolvek\\";
const char kUserPrograms[] = "C:\\Users\\ana\\AppData\\Local\\Programs\\tolvek\\";
const char kDocuments[] = "C:\\Users\\ana\\Documents\\tolvek\\";

TEST(InstallFolderChoice, TheFirstWritableOfWantedAndUserProgramsElseDocuments) {
    const struct {
        const char* name;
        const char* wanted;
        const char* userPrograms;
        std::set<std::string> writable;
        const char* chosen;
        std::vector<std::string> checked;
    } cases[] = {
        {"Program Files writable", kProgramFiles, kUserPrograms, {kProgramFiles}, kProgramFiles, {kProgramFiles}},
        {"both writable", kProgramFiles, kUserPrograms, {kProgramFiles, kUserPrograms}, kProgramFiles,
         {kProgramFiles}},
        {"registered folder writable", kRegistered, kUserPrograms, {kRegistered, kUserPrograms}, kRegistered,
         {kRegistered}},
        {"only user programs writable", kProgramFiles, kUserPrograms, {kUserPrograms}, kUserPrograms,
         {kProgramFiles, kUserPrograms}},
        {"registered folder unwritable", kRegistered, kUserPrograms, {kUserPrograms}, kUserPrograms,
         {kRegistered, kUserPrograms}},
        {"nothing writable", kProgramFiles, kUserPrograms, {}, kDocuments, {kProgramFiles, kUserPrograms}},
        // The documents folder is the last place left: it is not checked.
        {"only documents writable", kProgramFiles, kUserPrograms, {kDocuments}, kDocuments,
         {kProgramFiles, kUserPrograms}},
        // No user programs folder: "" is never checked, even where a check
        // of "" (the current folder) would pass.
        {"no user programs folder", kProgramFiles, "", {"", kDocuments}, kDocuments, {kProgramFiles}},
        {"no user programs folder, Program Files writable", kProgramFiles, "", {kProgramFiles}, kProgramFiles,
         {kProgramFiles}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> checked;
        auto writable = [&](const SString& folder) {
            checked.push_back(folder.Text());
            return c.writable.count(folder.Text()) != 0;
        };
        EXPECT_STREQ(c.chosen, ChooseInstallFolder(c.wanted, c.userPrograms, kDocuments, writable).Text());
        EXPECT_EQ(c.checked, checked);
    }
}

}  // namespace
