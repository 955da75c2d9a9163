/*
 * Exercises the buffer, node and list types and the parsers that fill a list from text. Each
 * parser appends one SNode per line or token to an SList, with the name and value split out. The
 * two helpers walk First and Next until null and flatten a list into plain strings, so a whole
 * result can be compared at once.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/SList.h"
#include "base/TextParsers.h"

namespace {

std::vector<std::pair<std::string, std::string>> Pairs(const SList& list) {
    std::vector<std::pair<std::string, std::string>> result;
    for (SNode* node = list.First(); node; node = node->Next()) {
        result.emplace_back(node->Name().Text(), node->GetValue());
    }
    return result;
}

std::vector<std::string> Names(const SList& list) {
    std::vector<std::string> result;
    for (SNode* node = list.First(); node; node = node->Next()) result.push_back(node->Name().Text());
    return result;
}

}  // namespace

// A text value is stored with its terminating NUL, so "abc" takes 4 bytes. A null value empties
// the buffer, yet GetValue still returns an empty string, not null.
TEST(SNode, TextValuesKeepTheirTerminator) {
    SNode node("n", "abc");
    EXPECT_EQ(4u, node.DataLength());
    EXPECT_STREQ("abc", node.GetValue());
    node.SetValue(nullptr);
    EXPECT_STREQ("", node.GetValue());
    EXPECT_EQ(0u, node.DataLength());
}

// Copying from its own buffer is refused and keeps the 3 bytes. A null source is also refused, but
// it empties the buffer.
TEST(SNode, SetDataRefusesItsOwnBufferAndNull) {
    SBuffer buffer;
    ASSERT_TRUE(buffer.SetData("xyz", 3));
    EXPECT_FALSE(buffer.SetData(buffer.Data(), 2));
    EXPECT_EQ(3u, buffer.DataLength());
    EXPECT_FALSE(buffer.SetData(nullptr, 5));
    EXPECT_EQ(0u, buffer.DataLength());
}

// Null and zero-length appends are refused. The 1000 pieces make the buffer grow, and the last
// append reads from the buffer it writes into, yet must still copy its first 4 bytes, "0,1,".
TEST(SNode, AppendDataKeepsOldAndNewBytes) {
    SBuffer buffer;
    EXPECT_FALSE(buffer.AppendData(nullptr, 3));
    EXPECT_FALSE(buffer.AppendData("a", 0));
    std::string expected;
    for (int i = 0; i < 1000; ++i) {
        std::string piece = std::to_string(i) + ",";
        ASSERT_TRUE(buffer.AppendData(piece.data(), piece.size()));
        expected += piece;
    }
    ASSERT_TRUE(buffer.AppendData(buffer.Data(), 4));  // its own bytes, while growing
    expected += expected.substr(0, 4);
    SString text;
    buffer.GetDataAsString(text);
    EXPECT_EQ(expected, text.Text());
}

// Unlike SNode's text value, data set from a string carries no terminator: "body" gives 4 bytes.
// The 20000 bytes check a long round trip.
TEST(SNode, DataAsStringAndBack) {
    SBuffer buffer;
    buffer.SetDataFromString(SString("body"));
    EXPECT_EQ(4u, buffer.DataLength());
    SString text;
    EXPECT_TRUE(buffer.GetDataAsString(text));
    EXPECT_STREQ("body", text.Text());
    std::string big(20000, 'b');
    buffer.SetData(big.data(), big.size());
    buffer.GetDataAsString(text);
    EXPECT_EQ(big, text.Text());
}

// The last input holds a NUL, so its length is given as 3 instead of strlen's 2. Every result must
// replace the output's old text, and an empty buffer gives an empty string.
TEST(SNode, Base64) {
    const char* cases[][2] = {{"", ""}, {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"},
                              {"foob", "Zm9vYg=="}, {"\xff\xfe\x00", "//4A"}};
    for (auto& c : cases) {
        SBuffer buffer;
        size_t length = (c[0][0] == '\xff') ? 3 : strlen(c[0]);
        if (length) buffer.SetData(c[0], length);
        SString out("stale");
        EXPECT_TRUE(buffer.GetBase64(out));
        EXPECT_STREQ(c[1], out.Text());
    }
}

// A null name never matches, and an unnamed node matches nothing, not even an empty name.
TEST(SNode, NameMatching) {
    SNode node("Key");
    EXPECT_TRUE(node.MatchesName("Key"));
    EXPECT_FALSE(node.MatchesName("key"));
    EXPECT_TRUE(node.MatchesNameNoCase("kEY"));
    EXPECT_FALSE(node.MatchesNameNoCase("Keys"));
    EXPECT_FALSE(node.MatchesName(nullptr));
    SNode unnamed;
    EXPECT_FALSE(unnamed.MatchesName(""));
    EXPECT_FALSE(unnamed.MatchesNameNoCase(""));
}

// A search returns the first match in list order, so the case-blind "KEY" finds "lower". Removing
// the tail must move the tail back, or the next AddTail would link after the removed node. A node
// that is not in the list is refused and the count stays.
TEST(SList, OrderCountLookupAndRemove) {
    SList list;
    list.AddTail(new SNode("b", "2"));
    list.AddTail(new SNode("key", "lower"));
    list.AddHead(new SNode("a", "1"));
    list.AddTail(new SNode("Key", "upper"));
    EXPECT_EQ(4, list.Count());
    EXPECT_EQ((std::vector<std::string>{"a", "b", "key", "Key"}), Names(list));
    EXPECT_STREQ("upper", list.FindByName("Key")->GetValue());
    EXPECT_STREQ("lower", list.FindByNameNoCase("KEY")->GetValue());
    EXPECT_EQ(nullptr, list.FindByName("missing"));

    SNode* last = list.FindByName("Key");
    EXPECT_TRUE(list.Remove(last));
    list.AddTail(new SNode("c"));  // the tail must follow the removal
    EXPECT_EQ((std::vector<std::string>{"a", "b", "key", "c"}), Names(list));
    SNode stranger("x");
    EXPECT_FALSE(list.Remove(&stranger));
    EXPECT_EQ(4, list.Count());
}

// Lines end at LF or CR LF, and empty lines are dropped. The name ends at the first '=' or ':' and
// is trimmed. The value loses its leading spaces but keeps trailing ones, and a line with no
// separator gives an empty value.
TEST(ParseNameValueText, SplitsLinesAndNames) {
    SList list;
    ParseNameValueText("a=1\r\n\r\nb : 2 \nc", list);
    EXPECT_EQ((std::vector<std::pair<std::string, std::string>>{{"a", "1"}, {"b", "2 "}, {"c", ""}}),
              Pairs(list));
}

// A lone CR also ends a line, and only the first separator splits. A line that starts with "="
// gets an empty name. Duplicate names are kept, and lookups find the first.
TEST(ParseNameValueText, SeparatorsInsideValuesStay) {
    SList list;
    ParseNameValueText("url=a:b\rkey: v=1\n=orphan\nurl=second", list);
    EXPECT_EQ((std::vector<std::pair<std::string, std::string>>{
                  {"url", "a:b"}, {"key", "v=1"}, {"", "orphan"}, {"url", "second"}}),
              Pairs(list));
    EXPECT_STREQ("a:b", list.FindByName("url")->GetValue());
    EXPECT_EQ(nullptr, list.FindByName(""));
}

// The last two arguments are the sets of line and name separators. A run of two spaces still gives
// "b.body", and an empty name set keeps each whole line as the name.
TEST(ParseLines, IndexFileStyleAndNoNameSeparators) {
    SList index;
    ParseLines("http://h/a a.body\nhttp://h/b  b.body", index, "\r\n", " ");
    EXPECT_EQ((std::vector<std::pair<std::string, std::string>>{{"http://h/a", "a.body"},
                                                                 {"http://h/b", "b.body"}}),
              Pairs(index));
    SList whole;
    ParseLines("x=1;y", whole, ";", "");
    EXPECT_EQ((std::vector<std::pair<std::string, std::string>>{{"x=1", ""}, {"y", ""}}), Pairs(whole));
}

// Tokens split at spaces only, so a tab stays inside a token. Quotes group text and are removed,
// an empty quoted token vanishes, and a space right after an opening quote is dropped.
TEST(SplitCommandLine, Table) {
    struct Case { const char* text; std::vector<std::string> tokens; };
    const Case cases[] = {
        {"-source \"C:\\My Folder\\x\" -silent", {"-source", "C:\\My Folder\\x", "-silent"}},
        {"  a   b  ", {"a", "b"}},
        {"\"\"", {}},
        {"ab\"c d\"e", {"abc de"}},
        {"\" x\"", {"x"}},
        {"a\tb c", {"a\tb", "c"}},
        {"", {}},
        {"-lang \"\" -silent", {"-lang", "-silent"}},
        // Inside quotes a doubled quote is a literal one.
        {"\"a\"\"b\"", {"a\"b"}},
        {"-iref \"say \"\"hi\"\" -folder X\" -silent", {"-iref", "say \"hi\" -folder X", "-silent"}},
        {"\"\"\"\"", {"\""}},
        {"\"\"\"x\"\"\"", {"\"x\""}},
    };
    for (const Case& c : cases) {
        SList list;
        SplitCommandLine(c.text, list);
        EXPECT_EQ(c.tokens, Names(list)) << c.text;
        EXPECT_EQ(static_cast<int>(c.tokens.size()), list.Count());
    }
}

// A long line must keep every token, in order.
TEST(SplitCommandLine, ManyTokens) {
    std::string text;
    std::vector<std::string> tokens;
    for (int i = 0; i < 300; ++i) {
        tokens.push_back("t" + std::to_string(i));
        text += tokens.back() + " ";
    }
    SList list;
    SplitCommandLine(text.c_str(), list);
    ASSERT_EQ(300, list.Count());
    EXPECT_EQ(tokens, Names(list));  // every token, in the order given
    EXPECT_NE(nullptr, list.FindByName("t299"));
}
