#include <gtest/gtest.h>

#include "app/SecondPhaseArguments.h"

TEST(SecondPhaseArguments, PiecesInOrderAndOnlyUnderTheirConditions) {
    struct Case {
        const char* name;
        const char* options;  // parsed as a command line
        int fileCount;
        const char* expected;
    };
    const Case cases[] = {
        {"silent install with iref, theme and create user",
         "-install -source C:\\Temp\\pkg -silent -createuser -createuserurl https://a/c.php -iref REF "
         "-theme Blue -updateurl http://u/update.php -lang de",
         12,
         "-install2 -source \"C:\\Temp\\pkg\" -silent -createuser -createuserurl https://a/c.php -iref REF "
         "-theme Blue -filecount 12 -updateurl http://u/update.php -lang de"},
        {"force flags right after silent; personalize first; login URL",
         "-install -source \"C:\\My Folder\\x\" -forcelicense -silent -forceprogress -personalize "
         "-loginurl http://l/",
         0,
         "-install2 -source \"C:\\My Folder\\x\" -personalize -silent -forceprogress -forcelicense "
         "-loginurl http://l/"},
        {"create user without URL", "-install -source S -createuser", 0,
         "-install2 -source \"S\" -createuser"},
        {"update without iref passes no update URL",
         "-update -source S -silent -updateurl http://u/update.php -lang en", 3,
         "-update2 -source \"S\" -silent -filecount 3 -lang en"},
        {"update leaves install-only settings behind",
         "-update -source S -createuser -theme T -personalize -iref R -updateurl http://u/", 0,
         "-update2 -source \"S\" -updateurl http://u/"},
        {"uninstall with the box ticked", "-uninstall -deletereg -lang fr -source S", 5,
         "-uninstall2 -deletereg -lang fr"},
        {"no second phase", "-restart -lang de", 1, ""},
    };
    for (const Case& c : cases) {
        Options options;
        options.ParseOptions(c.options);
        EXPECT_STREQ(c.expected, SecondPhaseArguments(options, c.fileCount).Text()) << c.name;
    }
}
