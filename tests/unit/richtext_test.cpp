#include <gtest/gtest.h>

#include <string>

#include "base/RichText.h"

TEST(RichText, BoldTitleInAsciiWithEscapes) {
    struct Case { std::u16string text; const char* rich; };
    const Case cases[] = {
        {u"Version", "{\\rtf1\\ansi \\b Version \\b0}"},
        {u"", "{\\rtf1\\ansi \\b  \\b0}"},
        // Latin letters outside ASCII: "Wybierz język", "Türkçe".
        {u"Wybierz j\u0119zyk", "{\\rtf1\\ansi \\b Wybierz j\\u281?zyk \\b0}"},
        {u"T\u00fcrk\u00e7e", "{\\rtf1\\ansi \\b T\\u252?rk\\u231?e \\b0}"},
        // Above 32767 the number is negative: "言語" and "语言".
        {u"\u8a00\u8a9e", "{\\rtf1\\ansi \\b \\u-30208?\\u-30050? \\b0}"},
        {u"\u8bed\u8a00", "{\\rtf1\\ansi \\b \\u-29715?\\u-30208? \\b0}"},
        {u"\u7fff\u8000\uffff", "{\\rtf1\\ansi \\b \\u32767?\\u-32768?\\u-1? \\b0}"},
        // A character beyond the first plane as its two surrogate halves.
        {u"a\U0001F600b", "{\\rtf1\\ansi \\b a\\u-10179?\\u-8704?b \\b0}"},
        // The format's own characters, control characters and DEL.
        {u"C:\\{tolvek}", "{\\rtf1\\ansi \\b C:\\\\\\{tolvek\\} \\b0}"},
        {u"a\tb\x7f", "{\\rtf1\\ansi \\b a\\u9?b\\u127? \\b0}"},
        {u"? ~", "{\\rtf1\\ansi \\b ? ~ \\b0}"},
    };
    for (const Case& c : cases) EXPECT_STREQ(c.rich, BoldRichText(c.text).Text()) << c.rich;
}

TEST(RichText, PlainTextInAsciiWithEscapes) {
    struct Case {
        std::u16string text;
        const char* rich;
    };
    const Case cases[] = {
        {u"Wybierz j\u0119zyk", "{\\rtf1\\ansi Wybierz j\\u281?zyk}"},
        {u"\u8a00 {a}\\", "{\\rtf1\\ansi \\u-30208? \\{a\\}\\\\}"},
        {u"", "{\\rtf1\\ansi }"},
    };
    for (const Case& c : cases) EXPECT_STREQ(c.rich, PlainRichText(c.text).Text()) << c.rich;
}
