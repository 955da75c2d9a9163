#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "package/EntryPathSet.h"

// Whether a package's entries may be unpacked side by side: not when two of
// them write the same file as the file system sees it, or one needs a folder
// where another writes a file.
TEST(EntryPathSet, TellsEntriesThatDependOnTheirOrder) {
    struct Case {
        std::vector<std::wstring> names;
        bool clash;
    };
    const Case cases[] = {
        {{L"a.txt", L"b.txt", L"dir\\a.txt"}, false},
        {{L"dir\\", L"dir\\x.txt", L"DIR\\y.txt"}, false},
        {{L"a.txt", L"A.TXT"}, true},
        {{L"a.txt", L"a.txt"}, true},
        {{L"a", L"a\\b.txt"}, true},
        {{L"a\\b.txt", L"A"}, true},
        {{L"dir\\", L"Dir"}, true},
        {{L"a.txt.", L"a.txt"}, true},
        {{L"sub \\x", L"sub\\y", L"sub"}, true},
        {{L"\u00e4.txt", L"\u00c4.TXT"}, true},
    };
    for (const Case& c : cases) {
        EntryPathSet paths;
        bool added = true;
        for (const std::wstring& name : c.names) added = paths.Add(name) && added;
        EXPECT_EQ(c.clash, !added) << testing::PrintToString(c.names.front());
        EXPECT_EQ(c.clash, paths.Clash());
    }
}
