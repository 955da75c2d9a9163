#include <gtest/gtest.h>

#include <string>

#include "app/ResumeBatch.h"

namespace {

TEST(ResumeBatch, EscapesWhatCmdWouldReadOutsideQuotesAndEveryPercentSign) {
    struct Case {
        const char* text;
        const char* expected;
    } cases[] = {
        {"-update2 -source \"C:\\Temp\\pkg 1\"", "-update2 -source \"C:\\Temp\\pkg 1\""},
        {"-updateurl http://h/u.php?a=1&b=2", "-updateurl http://h/u.php?a=1^&b=2"},
        {"a|b<c>d^e(f)g", "a^|b^<c^>d^^e^(f^)g"},
        {"\"in & quotes\" & out", "\"in & quotes\" ^& out"},
        {"100% %PATH% \"50%\"", "100%% %%PATH%% \"50%%\""},
        {"\"C:\\Program Files (x86)\\t\\Updater.exe\" (x)", "\"C:\\Program Files (x86)\\t\\Updater.exe\" ^(x^)"},
        {"", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(std::string(c.expected), EscapeForBatchLine(c.text).Text());
    }
}

TEST(ResumeBatch, IsThreeCrLfLinesRepeatingTheCommandWithoutSilent) {
    SString text = ResumeBatchText("C:\\Temp\\Updater 1.exe", "-update2 -silent -source \"C:\\Temp\\p\" -silent",
                                   "tolvek installer/updater continue");
    EXPECT_EQ(std::string("@echo off\r\n"
                          "echo tolvek installer/updater continue\r\n"
                          "\"C:\\Temp\\Updater 1.exe\" -update2 -source \"C:\\Temp\\p\" -noreboot -rightafterreboot\r\n"),
              text.Text());
}

TEST(ResumeBatch, AResumedCommandKeepsItsFlagsOnceSoItsBatchFileStaysTheSame) {
    SString text = ResumeBatchText("C:\\T\\Updater.exe", " -update2 -source C:\\p -noreboot -rightafterreboot",
                                   "tolvek installer/updater continue");
    EXPECT_EQ(std::string("@echo off\r\n"
                          "echo tolvek installer/updater continue\r\n"
                          "\"C:\\T\\Updater.exe\"  -update2 -source C:\\p -noreboot -rightafterreboot\r\n"),
              text.Text());
}

}  // namespace
