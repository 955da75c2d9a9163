#include <gtest/gtest.h>
#include <windows.h>

#include <string>

#include "base/Utf8Text.h"

// The expectations are written for the test prefix's ANSI code page 1252.
class Utf8TextTest : public testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(1252u, GetACP()); }
};

TEST_F(Utf8TextTest, GetAnsi) {
    const char* cases[][2] = {
        {"", ""},
        {"plain ASCII", "plain ASCII"},
        {"caf\xc3\xa9 \xe2\x82\xac", "caf\xe9 \x80"},
        // Characters outside the code page become 0xB0; the rest converts.
        {"\xc3\xa9\xe4\xb8\xad\xe2\x82\xac", "\xe9\xb0\x80"},
        {"a\xe4\xb8\xad\xe6\x96\x87z", "a\xb0\xb0z"},
        {"x\xf0\x9f\x98\x80y", "x\xb0y"},  // one character, though two UTF-16 units
        {"a\xff" "b", "a\xb0" "b"},        // not UTF-8 at all
    };
    for (auto& c : cases) {
        Utf8Text text;
        text.SetUtf8(c[0]);
        EXPECT_STREQ(c[1], text.GetAnsi().Text()) << c[0];
        EXPECT_STREQ(c[1], text.Ansi().Text()) << c[0];
        EXPECT_STREQ(c[0], text.Utf8().Text()) << c[0];
    }
}

TEST_F(Utf8TextTest, GetUtf8) {
    const char* cases[][2] = {
        {"", ""},
        {"Nick Name", "Nick Name"},
        {"J\xfcrgen \x80\xb0", "J\xc3\xbcrgen \xe2\x82\xac\xc2\xb0"},
    };
    for (auto& c : cases) {
        Utf8Text text;
        text.SetAnsi(c[0]);
        EXPECT_STREQ(c[1], text.GetUtf8().Text()) << c[0];
        EXPECT_STREQ(c[1], text.Utf8().Text()) << c[0];
    }
}

TEST_F(Utf8TextTest, LongTextsConvertWhole) {
    std::string ansi, utf8;
    for (int i = 0; i < 30000; ++i) {
        ansi += "\xe9z";
        utf8 += "\xc3\xa9z";
    }
    Utf8Text text;
    text.SetAnsi(ansi.c_str());
    EXPECT_EQ(utf8, text.GetUtf8().Text());

    Utf8Text back;
    back.SetUtf8((utf8 + "\xe4\xb8\xad").c_str());  // takes the character-wise path
    EXPECT_EQ(ansi + "\xb0", back.GetAnsi().Text());
}
