/*
 * Checks SString::Escape, which rewrites a string in place in one of several numbered styles, and
 * SString::AddQueryParameter, which appends a URL query pair. Table-driven cases give input and
 * expected output for each style, including values that name no style and empty text. Further
 * cases cover the identifier style, text far longer than any fixed buffer, and how query pairs are
 * joined and skipped.
 */
#include <gtest/gtest.h>

#include <string>

#include "base/Escape.h"
#include "base/SString.h"

TEST(Escape, EachStyleReplacesItsCharacters) {
    struct Case { int style; const char* text; const char* escaped; };
    // In the URL-query style, space becomes "+" and "+" itself becomes "%2b". "~" and "@" are
    // hex-escaped in lowercase, while !$'()*,-.:;_ and letters and digits pass unchanged.
    const Case cases[] = {
        {EscapeUrlQuery, "a/b~c@d", "a%2fb%7ec%40d"},
        {EscapeUrlQuery, "!$'()*,-.:;_AZaz09", "!$'()*,-.:;_AZaz09"},
        {EscapeUrlQuery, "John Doe+1", "John+Doe%2b1"},
        {EscapeUrlQuery, "&=?%#\"\x7f\x80\xe9\xff", "%26%3d%3f%25%23%22%7f%80%e9%ff"},
        {EscapeLogValue, "line one\nline two\r\n", "line one\\nline two\\r\\n"},
        {EscapeMarkup, "<a href=\"x\">&'", "&lt;a href=&quot;x&quot;&gt;&amp;&apos;"},
        {EscapeMarkupLines, "a<b>\n\"&'", "a&lt;b><br>\n&quot;&amp;'"},
        {EscapeHash, "a-b.c_d e/\xe9", "a-b.c_d#20e#2f\xe9"},
        {EscapePattern, "f(x).[y]", "f\\(x\\)\\.\\[y\\]"},
        {EscapeLineEnds, "a\nb\r\n", "a\r\nb\r\r\n"},
        {EscapeQuoted, "\t\n\r'\\\"", "\\t\\n\\'\\\\\""},
        {EscapeMask, "secret\xe9", "*******"},
        {EscapeRichText, "{\\}\r\nx", "\\{\\\\\\}\\par \nx"},
        {EscapeAmpersand, "a&b<", "a&amp;b<"},
        {EscapeCLike, "\t\\\r\n'", "\\t\\\\\\n'"},
        {EscapeLabel, "Save & Exit", "Save && Exit"},
        {EscapeXmppNode, " \"&'/:<>@\\x", "\\20\\22\\26\\27\\2f\\3a\\3c\\3e\\40\\5cx"},
        // Values that name no style leave the text alone.
        {0, "a b&<\n", "a b&<\n"},
        {EscapeMarkup | EscapeUrlQuery, "a b&<\n", "a b&<\n"},
        {32768, "a b&<\n", "a b&<\n"},
        {-1, "a b&<\n", "a b&<\n"},
        {EscapeUrlQuery, "", ""},
    };
    // Every case expects true, including unknown style values and empty text; the text is printed
    // with the style when a case fails.
    for (const Case& c : cases) {
        SString s(c.text);
        EXPECT_TRUE(s.Escape(c.style)) << c.style << " " << c.text;
        EXPECT_STREQ(c.escaped, s.Text()) << c.style << " " << c.text;
    }
}

// A leading digit gains a "_" prefix, a leading "-" or "." is written as its hex code between
// underscores, "_" doubles, and a space or a byte such as 0xE9 becomes "_20_" or "_e9_".
TEST(Escape, IdentifierStyle) {
    const char* cases[][2] = {
        {"1a-b_c d", "_1a-b__c_20_d"},
        {"a1.:-", "a1.:-"},
        {"-x", "_2d_x"},
        {".x", "_2e_x"},
        {"_", "__"},
        {"\xe9", "_e9_"},
    };
    for (auto& c : cases) {
        SString s(c[0]);
        EXPECT_TRUE(s.Escape(EscapeIdentifier));
        EXPECT_STREQ(c[1], s.Text()) << c[0];
    }
}

TEST(Escape, HasNoLengthLimit) {
    // 20000 slashes escape to 60000 characters, one "%2f" each.
    const std::string slashes(20000, '/');
    std::string expected;
    for (size_t i = 0; i < slashes.size(); ++i) expected += "%2f";
    SString s(slashes.c_str());
    EXPECT_TRUE(s.Escape(EscapeUrlQuery));
    EXPECT_EQ(expected, s.Text());
}

TEST(Escape, AddQueryParameter) {
    SString url("http://h/create.php");
    EXPECT_TRUE(url.AddQueryParameter("iref", "abc"));
    // The first pair is joined with "?", each later one with "&", and values are escaped in the
    // URL-query style.
    EXPECT_STREQ("http://h/create.php?iref=abc", url.Text());
    EXPECT_TRUE(url.AddQueryParameter("nickname", "John Doe"));
    EXPECT_STREQ("http://h/create.php?iref=abc&nickname=John+Doe", url.Text());

    // An option that is not set adds nothing.
    const char* unset[][2] = {{"old", ""}, {"", "x"}, {"old", nullptr}, {nullptr, "x"}};
    // An empty or null name or value returns false and leaves the URL exactly as it was.
    for (auto& p : unset) {
        EXPECT_FALSE(url.AddQueryParameter(p[0], p[1]));
        EXPECT_STREQ("http://h/create.php?iref=abc&nickname=John+Doe", url.Text());
    }

    SString names("u");
    // The name is escaped as well: "a b" becomes "a+b", and "&" and "=" in the value become %26
    // and %3d.
    EXPECT_TRUE(names.AddQueryParameter("a b", "c&d=e"));
    EXPECT_STREQ("u?a+b=c%26d%3de", names.Text());
}
