#include <gtest/gtest.h>

#include "base/VersionOrder.h"

// The order the update server gives the installed version ("old"): numbers
// part by part, trailing zeros not counting, text without numbers unordered.
TEST(VersionOrder, NumbersPartByPart) {
    struct Case {
        const char* version;
        const char* other;
        bool older;
    };
    const Case cases[] = {
        {"2.9.3", "2.10.0", true},  {"2.10.0", "2.9.3", false}, {"2.9.3", "2.9.3", false},
        {"2.9", "2.9.1", true},     {"2.9.1", "2.9", false},    {"2.10", "2.10.0", false},
        {"2.10.0", "2.10", false},  {"1.0.0.0", "1", false},    {"1", "1.0.0.1", true},
        {"02.9", "2.10", true},     {"9", "10", true},          {"10", "9", false},
        {"99999999999999999999.1", "99999999999999999999.2", true},
        // No order without numbers: never refused as older.
        {"2.9 beta", "3.0", false}, {"3.0", "3.0 beta", false}, {"", "1.0", false},
        {"1.0", "", false},         {"1..0", "2", false},       {"1.0.", "2", false},
        {"-1", "2", false},         {"1.x", "2", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.older, IsOlderVersion(c.version, c.other)) << c.version << " against " << c.other;
    }
}
