// The wizard's rules that need no window: the nickname check and the folder
// the folder browser's pick turns into.
#include <gtest/gtest.h>

#include <string>

#include "base/SException.h"
#include "ui/NicknameRules.h"
#include "ui/ProductFolder.h"

namespace {

// Each key must match the text FindNicknameProblem returns character for character, because
// EXPECT_STREQ compares the contents of the strings and not the pointers.
constexpr const char* kTooFew = "Too few normal letters";
constexpr const char* kTooLong = "Nickname too long";
constexpr const char* kBad = "Bad characters in nickname";

// One row of the table: a nickname, the language setting it is checked under, and the first rule
// it breaks.
struct NicknameCase {
    const char* name;
    std::string nickname;
    const char* language;
    const char* problem;  // null: passes
};

// The rows show the order of the checks: too few letters, then length, then bad characters. For
// example, 60 '!' break all three rules but report kTooFew, and "abc" plus 48 '#' (51 bytes)
// report kTooLong. Under "ja" the length counts bytes and signs are not checked, while "jp" and
// "ru" take the common rules. A literal is split after a hex escape so that the letters after it
// are not read as part of the escape.
const NicknameCase kNicknameCases[] = {
    {"two letters", "Al", "en", kTooFew},
    {"three letters", "Bob", "en", nullptr},
    {"allowed sign", "Bob!", "en", nullptr},
    {"hash sign", "Bob#", "en", kBad},
    {"upper-case N with tilde is neither folded nor allowed", "\xD1" "and\xFA", "en", kBad},
    {"51 letters", std::string(51, 'a'), "en", kTooLong},
    {"50 letters", std::string(50, 'a'), "en", nullptr},
    {"upper case counts once folded", "BOB", "de", nullptr},
    {"digits count", "r2d2", "en", nullptr},
    {"every allowed sign", "abc[]!$()+-=|/*_.:@ \\", "en", nullptr},
    {"accented letters count", "\xE9\xE8\xEA", "fr", nullptr},
    {"accented capitals count unfolded", "\xC0\xC9\xDC", "de", nullptr},
    {"sharp s and y with acute count", "\xDF\xFD" "a", "de", nullptr},
    {"ae ligature is not a letter", "ab\xE6", "en", kTooFew},
    {"y with diaeresis is a bad character", "abc\xFF", "en", kBad},
    {"division sign is a bad character", "abc\xF7", "en", kBad},
    {"a tab is a bad character", "abc\t", "en", kBad},
    {"few letters is found before the length", std::string(60, '!'), "en", kTooFew},
    {"the length is found before bad characters", "abc" + std::string(48, '#'), "en", kTooLong},
    {"empty", "", "en", kTooFew},
    {"jp takes the common rules", "Al", "jp", kTooFew},
    {"another language takes the common rules", "Bob#", "ru", kBad},
    {"Japanese: one double-byte character", "\x93\xFA", "ja", nullptr},
    {"Japanese: one ASCII letter", "a", "ja", kTooFew},
    {"Japanese: a letter among punctuation", "a!?\xA1\xBF\x80\x8A\x91\x92\xD7\xF7 ", "ja", kTooFew},
    {"Japanese: two ASCII letters", "Al", "ja", nullptr},
    {"Japanese: signs are not checked", "ab#\t", "ja", nullptr},
    {"Japanese: 51 bytes", std::string(51, 'a'), "ja", kTooLong},
    {"Japanese: 50 bytes", std::string(50, 'a'), "ja", nullptr},
    {"Chinese: one double-byte character", "\xD6\xD0", "zh", nullptr},
    {"Chinese: 51 bytes", std::string(51, 'a'), "zh", kTooLong},
};

// EXPECT_STREQ treats two null pointers as equal, so a passing case expects FindNicknameProblem to
// return null.
TEST(NicknameRulesTest, FirstBrokenRuleOfEachCase) {
    for (const NicknameCase& c : kNicknameCases) {
        SCOPED_TRACE(c.name);
        const char* problem = FindNicknameProblem(c.nickname.c_str(), c.language);
        EXPECT_STREQ(problem, c.problem);
    }
}

// Wraps the key in angle brackets so the test can see which key ValidateNickname localised. The
// result points into one static string, so each call overwrites the text of the one before.
const char* Bracket(const char* key) {
    static std::string text;
    text = "<" + std::string(key) + ">";
    return text.c_str();
}

// The line after ValidateNickname runs only when nothing was thrown, and it reports that as a
// failure. An exception of any type other than SException escapes the catch and fails the test.
TEST(NicknameRulesTest, ValidateThrowsTheLocalisedTextOfTheRule) {
    for (const NicknameCase& c : kNicknameCases) {
        SCOPED_TRACE(c.name);
        if (!c.problem) {
            EXPECT_NO_THROW(ValidateNickname(c.nickname.c_str(), c.language, Bracket));
            continue;
        }
        try {
            ValidateNickname(c.nickname.c_str(), c.language, Bracket);
            ADD_FAILURE() << "no exception";
        } catch (const SException& e) {
            EXPECT_EQ(std::string(e.Text()), "<" + std::string(c.problem) + ">");
        }
    }
}

// A localised text with a per cent sign is shown as it is.
TEST(NicknameRulesTest, LocalisedTextIsNotAFormat) {
    // "Al" has too few letters, so the lambda's text is thrown. An equal result shows the text
    // never went through a printf-style formatter, which would read %s.
    try {
        ValidateNickname("Al", "en", [](const char*) { return "100% %s wrong"; });
        ADD_FAILURE() << "no exception";
    } catch (const SException& e) {
        EXPECT_STREQ(e.Text(), "100% %s wrong");
    }
}

// The rows show that "tolvek\" is appended unless the last component already is tolvek, ignoring
// case. A name that only contains it ("mytolvek"), or that has it in an earlier component, still
// gets it appended. A trailing separator of either kind is kept and not doubled.
TEST(ProductFolderTest, PickedFolderGetsTheProductFolder) {
    struct Case {
        const char* picked;
        const char* folder;
    };
    const Case cases[] = {
        {"D:\\Programs", "D:\\Programs\\tolvek\\"},
        {"C:\\", "C:\\tolvek\\"},
        {"C:\\Program Files", "C:\\Program Files\\tolvek\\"},
        {"D:\\Apps\\TOLVEK", "D:\\Apps\\TOLVEK"},
        {"C:\\Program Files\\Tolvek\\", "C:\\Program Files\\Tolvek\\"},
        {"D:\\Games\\tolvek\\", "D:\\Games\\tolvek\\"},
        {"D:\\mytolvek", "D:\\mytolvek\\tolvek\\"},
        {"D:\\tolvek\\old", "D:\\tolvek\\old\\tolvek\\"},
        {"D:/shared/", "D:/shared/tolvek\\"},
        {"tolvek", "tolvek\\tolvek\\"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.picked);
        EXPECT_STREQ(WithProductFolder(c.picked).Text(), c.folder);
    }
}

TEST(ProductFolderTest, FoldersThatCannotTakeAnInstallationAreRefused) {
    const std::vector<std::string> known = {"C:\\users\\anna", "C:\\users\\anna\\Music",
                                            "C:\\users\\anna\\Links\\"};
    const char* const relative = "Please enter a full path, such as C:\\Programs\\tolvek.";
    const char* const root = "Please choose a folder, not the root of a drive.";
    const char* const own = "This folder belongs to Windows or to your own files. Please choose a folder of its own.";
    const char* const tooLong = "The path of this folder is too long.";
    // This path is exactly kMaxInstallFolderLength characters long, "D:\" plus the rest. One more
    // letter is refused, but a trailing backslash is not counted.
    const std::string longest = "D:\\" + std::string(kMaxInstallFolderLength - 3, 'a');
    struct Case {
        std::string folder;
        const char* problem;
    };
    const Case cases[] = {
        {"D:\\Games\\tolvek\\", nullptr},
        {"\\\\server\\share\\apps\\tolvek", nullptr},
        {"D:/Games/tolvek/", nullptr},
        {longest, nullptr},
        {longest + "a", tooLong},
        {longest + "\\", nullptr},
        {"tolvek\\", relative},
        {"Games\\tolvek", relative},
        {"D:tolvek", relative},
        {"\\tolvek\\", relative},
        {"\\\\?\\C:\\tolvek", relative},
        {"\\\\server", relative},
        {"D:\\", root},
        {"d:", root},
        {"D:/", root},
        {"\\\\server\\share\\", root},
        {"C:\\Users\\Anna\\", own},
        {"c:/users/anna/music", own},
        {"C:\\Users\\anna\\Links", own},
        {"C:\\Users\\anna\\Music\\tolvek\\", nullptr},
    };
    for (const Case& c : cases) {
        // Without a third argument, the bound is kMaxInstallFolderLength, as the longest rows
        // show. A null expected problem means the folder is accepted.
        const char* problem = InstallFolderProblem(c.folder.c_str(), known);
        EXPECT_STREQ(c.problem, problem) << c.folder;
    }
}

// The depth a package leaves room for (see LongestInstallFolder) counts in
// UTF-16 characters, as Windows counts a path; the fixed bound holds
// whatever the package.
TEST(ProductFolderTest, AFolderDeeperThanThePackageLeavesRoomForIsRefused) {
    const char* const tooLong = "The path of this folder is too long.";
    // 3 plus 168 letters make exactly 171 characters.
    const std::string at171 = "D:\\" + std::string(168, 'a');
    // 3 + 166 ASCII characters and two of three UTF-8 bytes each: 171
    const std::string wide171 = "D:\\" + std::string(166, 'a') + "\xe6\x97\xa5\xe6\x9c\xac";
    // U+1F600, four UTF-8 bytes, two UTF-16 characters: 172
    const std::string beyond172 = "D:\\" + std::string(167, 'a') + "\xf0\x9f\x98\x80";
    // With room for 400, this 200-character path passes, but one more letter is refused, so the
    // fixed bound decides rather than the package's 400.
    const std::string at200 = "D:\\" + std::string(197, 'a');
    struct Case {
        std::string folder;
        size_t longest;
        const char* problem;
    };
    const Case cases[] = {
        {at171, 171, nullptr},
        {at171 + "\\", 171, nullptr},
        {at171 + "a", 171, tooLong},
        {wide171, 171, nullptr},
        {beyond172, 171, tooLong},
        {beyond172, 172, nullptr},
        {at200, 400, nullptr},
        {at200 + "a", 400, tooLong},
    };
    for (const Case& c : cases) {
        // An empty list of known folders leaves only the length to decide. The folder and the
        // bound are streamed to label a failure.
        EXPECT_STREQ(c.problem, InstallFolderProblem(c.folder.c_str(), {}, c.longest)) << c.folder << " " << c.longest;
    }
}

}  // namespace
