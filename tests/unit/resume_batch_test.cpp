/*
 * Tests the text of the resume batch file. EscapeForBatchLine puts a caret before each of cmd's
 * special characters outside double quotes and doubles every percent sign, even inside quotes.
 * ResumeBatchText builds three CR LF lines: echo off, an echo of the given message, and the quoted
 * executable followed by the command line. That command drops -silent and -waitpid with its
 * number, puts -folder before the flags when a folder is given, and adds -noreboot
 * -rightafterreboot only when they are not there yet, so resuming a resumed command gives the same
 * file.
 */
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
        // Text() is wrapped in std::string so EXPECT_EQ compares contents; the empty case must
        // stay empty, with no quote or caret added.
        EXPECT_EQ(std::string(c.expected), EscapeForBatchLine(c.text).Text());
    }
}

TEST(ResumeBatch, IsThreeCrLfLinesRepeatingTheCommandWithoutSilent) {
    // -silent appears twice and both go; the executable path has a space, so it must be quoted in
    // the batch.
    SString text = ResumeBatchText("C:\\Temp\\Updater 1.exe", "-update2 -silent -source \"C:\\Temp\\p\" -silent",
                                   "tolvek installer/updater continue");
    EXPECT_EQ(std::string("@echo off\r\n"
                          "echo tolvek installer/updater continue\r\n"
                          "\"C:\\Temp\\Updater 1.exe\" -update2 -source \"C:\\Temp\\p\" -noreboot -rightafterreboot\r\n"),
              text.Text());
}

TEST(ResumeBatch, AResumedCommandKeepsItsFlagsOnceSoItsBatchFileStaysTheSame) {
    // The command line starts with a space, so the third line has two spaces after the quoted
    // executable.
    SString text = ResumeBatchText("C:\\T\\Updater.exe", " -update2 -source C:\\p -noreboot -rightafterreboot",
                                   "tolvek installer/updater continue");
    EXPECT_EQ(std::string("@echo off\r\n"
                          "echo tolvek installer/updater continue\r\n"
                          "\"C:\\T\\Updater.exe\"  -update2 -source C:\\p -noreboot -rightafterreboot\r\n"),
              text.Text());
}

}  // namespace

namespace {

// The command of the batch file: the third line without its CR LF.
std::string CommandOf(const SString& text) {
    std::string all = text.Text();
    // For "@echo off\r\n..." the first CR LF is at 9, so the second search starts at 11 and the
    // command begins 2 past the echo line's CR LF.
    size_t start = all.find("\r\n", all.find("\r\n") + 2) + 2;
    // Relies on the text ending in CR LF; the length leaves those two bytes out.
    return all.substr(start, all.size() - 2 - start);
}

// Only the whole word -waitpid is dropped, with its number and wherever it stands, while -waitpidx
// 5 stays, and a folder ending in a backslash is quoted as given.
TEST(ResumeBatch, DropsTheProcessToWaitForAndCarriesTheFolderBeforeTheFlags) {
    struct Case {
        const char* what;
        const char* commandLine;
        const char* folder;
        const char* expected;
    } cases[] = {
        {"the first phase's process id is dropped", " -update2 -source \"C:\\p\" -waitpid 1234 -lang de", "",
         "\"C:\\T\\Updater.exe\"  -update2 -source \"C:\\p\" -lang de -noreboot -rightafterreboot"},
        {"also at the end, and twice", " -install2 -waitpid 1 -iref R -waitpid 77", "",
         "\"C:\\T\\Updater.exe\"  -install2 -iref R -noreboot -rightafterreboot"},
        {"the chosen folder goes before the flags", " -install2 -source \"C:\\p\" -waitpid 9", "C:\\My Apps\\tolvek\\",
         "\"C:\\T\\Updater.exe\"  -install2 -source \"C:\\p\" -folder \"C:\\My Apps\\tolvek\\\" -noreboot "
         "-rightafterreboot"},
        {"a resumed command keeps its folder and flags once",
         " -install2 -source \"C:\\p\" -folder \"D:\\t\" -noreboot -rightafterreboot", "",
         "\"C:\\T\\Updater.exe\"  -install2 -source \"C:\\p\" -folder \"D:\\t\" -noreboot -rightafterreboot"},
        {"-waitpidx is another word", " -update2 -waitpidx 5", "",
         "\"C:\\T\\Updater.exe\"  -update2 -waitpidx 5 -noreboot -rightafterreboot"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SString text = ResumeBatchText("C:\\T\\Updater.exe", c.commandLine, "continue", c.folder);
        EXPECT_EQ(c.expected, CommandOf(text));
    }
}

}  // namespace
