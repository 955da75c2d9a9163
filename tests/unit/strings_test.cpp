/*
 * Unit tests for SString, the project's own string class, and for SException, whose message is
 * built printf-style. Most tests build a value and compare its text with EXPECT_STREQ, and several
 * loop over tables of cases. The expected capacities show how the buffer grows. The path and token
 * cases show which characters count as separators.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "base/SException.h"
#include "base/SString.h"

TEST(SString, EmptyAndNullReadAsEmptyText) {
    SString empty, assignedNull("x");
    assignedNull.Assign(nullptr);
    // Both a default-built string and one assigned a null pointer must behave exactly like the
    // empty string.
    for (const SString* s : {&empty, &assignedNull}) {
        EXPECT_STREQ("", s->Text());
        EXPECT_TRUE(s->Equals(""));
        EXPECT_TRUE(s->Equals(nullptr));
        EXPECT_TRUE(s->IsEmpty());
        EXPECT_EQ(0u, s->Length());
    }
    EXPECT_FALSE(SString("a").Equals(nullptr));
    EXPECT_TRUE(SString("a").NotEquals("A"));
}

TEST(SString, CapacityFollowsTheGrowthRule) {
    SString s;
    s.Assign("abc");
    // The expected values match doubling the needed bytes with a 64-byte floor: "abc" needs 4
    // bytes, which rounds up to 64, and 100 characters need 101 bytes, doubled to 202.
    EXPECT_EQ(64u, s.Capacity());
    std::string long100(100, 'x');
    s.Assign(long100.c_str());
    EXPECT_EQ(202u, s.Capacity());
    s.Assign("short");  // never shrinks
    EXPECT_EQ(202u, s.Capacity());
    SString a;
    a.Append("12345");
    EXPECT_EQ(64u, a.Capacity());
    a.Append(std::string(60, 'y').c_str());  // 65 + 1 bytes needed
    // 66 bytes doubled gives 132.
    EXPECT_EQ(132u, a.Capacity());
}

TEST(SString, AssignAndAppendFromOwnText) {
    SString s("hello world");
    s.Assign(s.Text() + 6);
    EXPECT_STREQ("world", s.Text());
    s.Append(s.Text());  // forces a reallocation? capacity 64 keeps room
    EXPECT_STREQ("worldworld", s.Text());
    SString big(std::string(40, 'a').c_str());
    big.Append(big.Text());  // 81 bytes: the old buffer is freed after copying
    EXPECT_EQ(std::string(80, 'a'), big.Text());
    SString range;
    // The pointer starts at 'b' and the count of 3 takes "bcd".
    range.Assign("abcdef" + 1, 3);
    EXPECT_STREQ("bcd", range.Text());
    SString unchanged("x");
    unchanged.Append(nullptr);
    // Passing the same start and end describes an empty range, so nothing is appended.
    unchanged.Append("ab", "ab");
    EXPECT_STREQ("x", unchanged.Text());
}

TEST(SString, AppendFormatHasNoLengthLimit) {
    SString x("x");
    // The return value is the number of characters added, not the new length.
    EXPECT_EQ(1, x.AppendFormat("%d", 7));
    EXPECT_STREQ("x7", x.Text());
    std::string longText(20000, 'q');
    SString s("head:");
    EXPECT_EQ(20000, s.AppendFormat("%s", longText.c_str()));
    EXPECT_EQ("head:" + longText, s.Text());
    SString grown(std::string(9000, 'g').c_str());
    grown.AppendFormat("%s|%s", longText.c_str(), longText.c_str());
    // The format adds 20000 + 1 + 20000 = 40001 characters to the existing 9000.
    EXPECT_EQ(9000u + 40001u, grown.Length());
    EXPECT_STREQ("-12", SString(-12).Text());
}

TEST(SException, FormatsItsMessageWithoutLimit) {
    std::string longText(10000, 'e');
    SException e("Controller::DownloadUpdate() %s %d", longText.c_str(), 5);
    EXPECT_EQ("Controller::DownloadUpdate() " + longText + " 5", e.Text());
    EXPECT_STREQ(e.Text(), e.what());
}

TEST(SString, FindMidStartsWith) {
    SString s("abcabc");
    EXPECT_EQ(2, s.Find('c'));
    EXPECT_EQ(-1, s.Find('z'));
    EXPECT_STREQ("bca", s.Mid(1, 3).Text());
    // A count running past the end is clamped, so starting at 4 gives only "bc".
    EXPECT_STREQ("bc", s.Mid(4, 10).Text());
    EXPECT_TRUE(s.StartsWith("abc"));
    EXPECT_FALSE(s.StartsWith("ABC"));
}

TEST(SString, SplitAt) {
    SString s("name=value=x"), out("untouched");
    // The text before the first separator moves to out, and the string keeps what follows that
    // separator.
    EXPECT_TRUE(s.SplitAt('=', out));
    EXPECT_STREQ("name", out.Text());
    EXPECT_STREQ("value=x", s.Text());
    SString whole("novalue");
    // Without a separator the whole text moves to out and the source becomes empty, so the next
    // call returns false and leaves out as it was.
    EXPECT_TRUE(whole.SplitAt('=', out));
    EXPECT_STREQ("novalue", out.Text());
    EXPECT_TRUE(whole.IsEmpty());
    out = "untouched";
    EXPECT_FALSE(whole.SplitAt('=', out));
    EXPECT_STREQ("untouched", out.Text());
}

TEST(SString, NextTokenTreatsRunsOfSeparatorsAsOne) {
    struct Case { const char* text; const char* separators; std::vector<std::string> tokens; };
    // A leading run of separators yields one empty token, an empty separator set returns the text
    // whole, and empty text yields no tokens.
    const Case cases[] = {
        {"a\\b//c", "/\\", {"a", "b", "c"}},
        {"\\\\server\\x", "/\\", {"", "server", "x"}},
        {"plain", "/\\", {"plain"}},
        {"plain", "", {"plain"}},
        {"", "/", {}},
    };
    for (const Case& c : cases) {
        SString rest(c.text), token;
        std::vector<std::string> got;
        while (rest.NextToken(c.separators, token)) got.push_back(token.Text());
        EXPECT_EQ(c.tokens, got) << c.text;
    }
}

TEST(SString, ReplaceAll) {
    SString s("a%20b%20c");
    EXPECT_EQ(2, s.ReplaceAll("%20", " "));
    EXPECT_STREQ("a b c", s.Text());
    SString none("abc");
    EXPECT_EQ(0, none.ReplaceAll("%20", " "));
    EXPECT_STREQ("abc", none.Text());
    SString overlapping("aaaa");
    // Matches are taken left to right without overlap, so "aaaa" holds two.
    EXPECT_EQ(2, overlapping.ReplaceAll("aa", "b"));
    EXPECT_STREQ("bb", overlapping.Text());
}

TEST(SString, ToLowerOnlyFoldsAscii) {
    // The byte \xC4 lies outside ASCII and must come through unchanged.
    SString s("AbC\xC4Z");
    s.ToLower();
    EXPECT_STREQ("abc\xC4z", s.Text());
}

TEST(SString, PathParts) {
    struct Case { const char* path; const char* extension; const char* folder; const char* file; };
    // Both slash kinds count as folder separators, and a dot before the last separator is not an
    // extension. A path without any separator gives an empty folder and an empty file name.
    const Case cases[] = {
        {"a.tar.gz", "gz", "", ""},
        {"folder.v1\\name", "", "folder.v1\\", "name"},
        {"name", "", "", ""},
        {"C:\\a\\b.txt", "txt", "C:\\a\\", "b.txt"},
        {"b.txt", "txt", "", ""},
        {"http://host/dir\\x/Updater.exe", "exe", "http://host/dir\\x/", "Updater.exe"},
    };
    for (const Case& c : cases) {
        SString s(c.path);
        EXPECT_STREQ(c.extension, s.GetExtension().Text()) << c.path;
        EXPECT_STREQ(c.folder, s.GetFolder().Text()) << c.path;
        EXPECT_STREQ(c.file, s.GetFileName().Text()) << c.path;
    }
}

TEST(SString, AddTrailingBackslash) {
    // Empty text stays empty, and a trailing forward slash already counts as an ending separator.
    const char* cases[][2] = {{"", ""}, {"C:\\a", "C:\\a\\"}, {"C:\\a\\", "C:\\a\\"}, {"x/", "x/"}};
    for (auto& c : cases) {
        SString s(c[0]);
        s.AddTrailingBackslash();
        EXPECT_STREQ(c[1], s.Text());
    }
}

TEST(SString, Concatenation) {
    SString a("ab");
    EXPECT_STREQ("abcd", (a + "cd").Text());
    EXPECT_STREQ("abab", (a + a).Text());
    // operator+ builds a new string and leaves its left operand as it was.
    EXPECT_STREQ("ab", a.Text());
}
