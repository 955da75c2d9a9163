/*
 * Checks that SecondPhaseArguments turns a first-phase Options and a file count into the second
 * phase's command line, and that this line parses back into the same settings. The table test
 * parses a typed command line and compares the built text byte for byte, which fixes the order of
 * the pieces and which pieces each mode carries. The round-trip test fills Options fields
 * directly, parses the built text into a fresh Options and compares field by field.
 */
#include <gtest/gtest.h>

#include "app/SecondPhaseArguments.h"

TEST(SecondPhaseArguments, PiecesInOrderAndOnlyUnderTheirConditions) {
    struct Case {
        const char* name;
        const char* options;  // parsed as a command line
        int fileCount;
        const char* expected;
    };
    // The table maps -install, -update and -uninstall to their "2" forms and -restart to an empty
    // line, and quotes each value. An update passes -updateurl only when an iref is set, and never
    // the iref, nickname, folder or create-user settings. An uninstall keeps only -deletereg and
    // -lang, with no -filecount even for a count of 5.
    const Case cases[] = {
        {"silent install with iref, theme and create user",
         "-install -source C:\\Temp\\pkg -silent -createuser -createuserurl https://a/c.php -iref REF "
         "-theme Blue -updateurl http://u/update.php -lang de",
         12,
         "-install2 -source \"C:\\Temp\\pkg\" -silent -createuser -createuserurl \"https://a/c.php\" -iref \"REF\" "
         "-theme \"Blue\" -filecount 12 -updateurl \"http://u/update.php\" -lang \"de\""},
        {"force flags right after silent; personalize first; login URL",
         "-install -source \"C:\\My Folder\\x\" -forcelicense -silent -forceprogress -personalize "
         "-loginurl http://l/",
         0,
         "-install2 -source \"C:\\My Folder\\x\" -personalize -silent -forceprogress -forcelicense "
         "-loginurl \"http://l/\""},
        {"create user without URL", "-install -source S -createuser", 0,
         "-install2 -source \"S\" -createuser"},
        {"update without iref passes no update URL",
         "-update -source S -silent -updateurl http://u/update.php -lang en", 3,
         "-update2 -source \"S\" -silent -filecount 3 -lang \"en\""},
        {"update leaves install-only settings behind",
         "-update -source S -createuser -nickname N -personalize -iref R -folder F -updateurl http://u/", 0,
         "-update2 -source \"S\" -updateurl \"http://u/\""},
        {"update passes the theme, the assistant's autostart and no reboot",
         "-update -source S -noreboot -theme T -assistantautostart", 0,
         "-update2 -source \"S\" -theme \"T\" -assistantautostart -noreboot"},
        {"install passes the wizard's answers",
         "-install -source S -folder \"D:\\My Apps\\tolvek\\\" -nickname Bob -gender male -assistantautostart", 0,
         "-install2 -source \"S\" -folder \"D:\\My Apps\\tolvek\\\" -nickname \"Bob\" -gender \"male\" "
         "-assistantautostart"},
        {"an update the answer meant as a rollback", "-update -source S -rollback -silent", 0,
         "-update2 -source \"S\" -silent -rollback"},
        {"an installation the answer meant as a rollback", "-install -source S -rollback -assistantautostart", 0,
         "-install2 -source \"S\" -assistantautostart -rollback"},
        {"uninstall with the box ticked", "-uninstall -deletereg -rollback -lang fr -source S", 5,
         "-uninstall2 -deletereg -lang \"fr\""},
        {"the simulated transport goes along", "-update -source S -httpindex \"C:\\idx.txt\" -lang en", 0,
         "-update2 -source \"S\" -lang \"en\" -httpindex \"C:\\idx.txt\""},
        {"no second phase", "-restart -lang de", 1, ""},
    };
    for (const Case& c : cases) {
        // A fresh Options per case, so nothing parsed for one case leaks into the next.
        Options options;
        options.ParseOptions(c.options);
        // An expected "" needs Text() to give an empty string, because EXPECT_STREQ does not treat
        // a null pointer as equal to "".
        EXPECT_STREQ(c.expected, SecondPhaseArguments(options, c.fileCount).Text()) << c.name;
    }
}

// What the first phase hands over is what the second phase reads back: values
// with spaces, quotes and a leading dash arrive unchanged, and none of them
// becomes an option of its own.
TEST(SecondPhaseArguments, EveryValueArrivesUnchanged) {
    Options first;
    first.mode = ModeInstall;
    first.source = "C:\\Temp\\My Package";
    first.iref = "A B";
    // Holds quotes and the word -silent. The check that silent stays 0 shows the quoting keeps
    // that word inside the value instead of letting it become an option.
    first.theme = "Dark \"Night\" -silent";
    // Starts with a dash and names another option, yet folder must come back as its own value, not
    // X.
    first.nickname = "-folder X";
    first.gender = "female";
    // Ends in a backslash, which comes right before the closing quote once quoted, where it could
    // otherwise be read as escaping that quote.
    first.folder = "D:\\My Apps\\tolvek\\";
    first.createUser = 1;
    first.createUserUrl = "https://a/c.php?x=\"1 2\"";
    first.loginUrl = "\"";
    first.updateUrl = "https://u/update.php";
    first.lang = "de";
    first.assistantAutostart = 1;

    Options second;
    // The built text goes straight into ParseOptions, so the checks below cover the quoting and
    // the parser together.
    second.ParseOptions(SecondPhaseArguments(first, 7).Text());
    EXPECT_EQ(ModeInstall2, second.mode);
    EXPECT_STREQ("C:\\Temp\\My Package", second.source.Text());
    EXPECT_STREQ("A B", second.iref.Text());
    EXPECT_STREQ("Dark \"Night\" -silent", second.theme.Text());
    EXPECT_EQ(0, second.silent);
    EXPECT_STREQ("-folder X", second.nickname.Text());
    EXPECT_STREQ("female", second.gender.Text());
    EXPECT_STREQ("D:\\My Apps\\tolvek\\", second.folder.Text());
    EXPECT_EQ(1, second.createUser);
    EXPECT_STREQ("https://a/c.php?x=\"1 2\"", second.createUserUrl.Text());
    EXPECT_STREQ("\"", second.loginUrl.Text());
    EXPECT_STREQ("https://u/update.php", second.updateUrl.Text());
    EXPECT_STREQ("de", second.lang.Text());
    EXPECT_EQ(1, second.assistantAutostart);
    EXPECT_EQ(7, second.fileCount);
}
