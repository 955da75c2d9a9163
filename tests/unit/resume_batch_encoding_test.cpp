// The resume batch as cmd reads it: in the console's (OEM) code page, with
// a short name where that code page cannot hold a path.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>

#include "app/ResumeBatchEncoding.h"
#include "support/TestFolder.h"

namespace {

const unsigned kUsOem = 437;

// The program's own form of a text: UTF-8.
std::string Utf8(const std::wstring& wide) { return std::filesystem::path(wide).u8string(); }

TEST(ResumeBatchEncoding, TheCommandLineIsWrittenInTheConsoleCodePage) {
    const std::string jurgen = Utf8(L"C:\\Users\\J\u00fcrgen\\Temp\\Updater.exe");
    const std::string sarka = Utf8(L"C:\\Users\\\u0160\u00e1rka\\Updater.exe");
    struct Case {
        const char* what;
        std::string text;
        unsigned codePage;
        bool encodes;
        std::string bytes;
    } cases[] = {
        {"u-umlaut is 0x81 in code page 437", "@echo off\r\necho x\r\n\"" + jurgen + "\" -update2\r\n", kUsOem, true,
         "@echo off\r\necho x\r\n\"C:\\Users\\J\x81rgen\\Temp\\Updater.exe\" -update2\r\n"},
        {"and 0x81 in code page 850 too", "\"" + jurgen + "\"\r\n", 850, true,
         "\"C:\\Users\\J\x81rgen\\Temp\\Updater.exe\"\r\n"},
        {"UTF-8 holds everything", "\"" + sarka + "\"\r\n", CP_UTF8, true,
         "\"C:\\Users\\\xc5\xa0\xc3\xa1rka\\Updater.exe\"\r\n"},
        {"a command character 437 lacks fails", "@echo off\r\n\"" + sarka + "\"\r\n", kUsOem, false, ""},
        {"the shown line may lose it", "echo " + sarka + "\r\n\"C:\\x\"\r\n", kUsOem, true, "\r\n\"C:\\x\"\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string bytes;
        EXPECT_EQ(c.encodes, EncodeBatchForConsole(SString(c.text.c_str()), c.codePage, bytes));
        // The end of the bytes: the whole, or the command after a shown line.
        if (c.encodes) {
            EXPECT_EQ(c.bytes, bytes.substr(bytes.size() - std::min(bytes.size(), c.bytes.size())));
        }
    }
}

TEST(ResumeBatchEncoding, APathTheCodePageCannotHoldGoesByItsShortName) {
    TestFolder folder;
    ASSERT_TRUE(folder.Create());
    const std::string sarka = Utf8(L"\u0160\u00e1rka");
    const std::string inside = folder.At(sarka);
    ASSERT_TRUE(std::filesystem::create_directory(std::filesystem::u8path(inside)));
    std::ofstream(std::filesystem::u8path(inside + "\\Updater.exe"), std::ios::binary) << "x";

    SString form;
    // A path the code page holds stays as it is.
    ASSERT_TRUE(PathForConsole(SString(folder.Path().c_str()), kUsOem, form));
    EXPECT_EQ(folder.Path(), form.Text());

    // An existing one it cannot hold: its short name, which names the same
    // file and which the code page holds.
    ASSERT_TRUE(PathForConsole(SString((inside + "\\Updater.exe").c_str()), kUsOem, form)) << inside;
    std::string shortForm = form.Text();
    EXPECT_EQ(std::string::npos, shortForm.find(sarka));
    EXPECT_EQ("x", ReadFileBytes(shortForm));
    std::string encoded;
    EXPECT_TRUE(EncodeBatchForConsole(SString(("\"" + shortForm + "\"\r\n").c_str()), kUsOem, encoded));

    // Only the part the code page cannot hold is shortened: a long name
    // below it (an unpacked package's) stays as it is.
    ASSERT_TRUE(std::filesystem::create_directory(std::filesystem::u8path(inside + "\\U1a2b3c4d5e6f")));
    ASSERT_TRUE(PathForConsole(SString((inside + "\\U1a2b3c4d5e6f").c_str()), kUsOem, form));
    EXPECT_EQ(shortForm.substr(0, shortForm.rfind('\\')) + "\\U1a2b3c4d5e6f", form.Text());
    EXPECT_EQ(folder.Path(), std::string(form.Text()).substr(0, folder.Path().size()));

    // A folder still to be made below it: the short form of what exists.
    ASSERT_TRUE(PathForConsole(SString((inside + "\\tolvek\\").c_str()), kUsOem, form));
    EXPECT_EQ(shortForm.substr(0, shortForm.rfind('\\')) + "\\tolvek\\", form.Text());
    // Nothing to go by: no form at all.
    EXPECT_FALSE(PathForConsole(SString(folder.At(sarka + "2\\x").c_str()), kUsOem, form));

    // In a command, only the quoted paths are replaced.
    SString command;
    ASSERT_TRUE(QuotedPathsForConsole(SString((" -update2 -source \"" + inside + "\" -lang de").c_str()), kUsOem,
                                      command));
    EXPECT_EQ(" -update2 -source \"" + shortForm.substr(0, shortForm.rfind('\\')) + "\" -lang de", command.Text());
    EXPECT_FALSE(QuotedPathsForConsole(SString(("-source \"" + folder.At(sarka + "2") + "\"").c_str()), kUsOem,
                                       command));
}

}  // namespace
