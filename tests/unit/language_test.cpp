/*
 * Checks the built-in language tables and the lookups built on them. kBuiltInLanguages is walked
 * until an entry with a null code, and each table's pairs until a null key. GetLanguageTable picks
 * the table that later lookups and Localize read. Tests that pick another table therefore call
 * GetLanguageTable("en") at their end, so the tests after them start from English.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "ui/LanguageData.h"
#include "ui/LanguageTable.h"

// English, entry 0, is the reference. From the second pair on, every table must hold English's key
// at the same index, so a key that is added, dropped or moved shows up with its language and its
// 1-based position.
TEST(LanguageData, EveryTableHasTheSameKeysInOrder) {
    const LanguagePair* english = kBuiltInLanguages[0].pairs;
    ASSERT_STREQ("en", kBuiltInLanguages[0].code);
    int tables = 0;
    for (const BuiltInLanguage* language = kBuiltInLanguages; language->code; ++language, ++tables) {
        int count = 0;
        for (const LanguagePair* pair = language->pairs; pair->key; ++pair, ++count) {
            // The first pair of each table carries the table's own code, as both key and text.
            if (count == 0) {
                EXPECT_STREQ(language->code, pair->key);
                EXPECT_STREQ(language->code, pair->text);
            } else {
                EXPECT_STREQ(english[count].key, pair->key) << language->code << " #" << count + 1;
            }
        }
        // 108 counts the pairs before the terminator, whose text must be null like its key.
        EXPECT_EQ(108, count) << language->code;
        EXPECT_EQ(nullptr, language->pairs[count].text);
    }
    EXPECT_EQ(10, tables);
    // Pins one key to a fixed index of the English list, so reordering that list fails here.
    EXPECT_STREQ("Updater", english[105].key);
}

// The bytes are compared raw, so a text stored in another encoding fails; strncmp checks only the
// first 12 and 3 bytes.
TEST(LanguageData, TextsAreStoredAsUtf8) {
    // "tolvek 安装" and the start of the first Japanese text, "最新バー".
    EXPECT_STREQ("tolvek \xe5\xae\x89\xe8\xa3\x85", GetLanguageTable("zh").Lookup("Updater"));
    EXPECT_EQ(0, std::strncmp("\xe6\x9c\x80\xe6\x96\xb0\xe3\x83\x90\xe3\x83\xbc",
                              GetLanguageTable("ja").Lookup("Checking for latest version at:"), 12));
    // "Bł" of the Polish "Błąd danych".
    EXPECT_EQ(0, std::strncmp("B\xc5\x82", GetLanguageTable("pl").Lookup("Input error"), 3));
    GetLanguageTable("en");
}

// The second column is the code the table reports. An unknown code such as "ru" or "jp" keeps its
// own code while its texts are English, and a missing key comes back as the key. The first case
// gives "en" because English is current at that point.
TEST(LanguageTable, LookupAndChoiceOfTable) {
    struct Case { const char* code; const char* tableCode; const char* key; const char* text; };
    const Case cases[] = {
        {"", "en", "Updater", "tolvek installation"},
        {"ru", "ru", "Updater", "tolvek installation"},  // unknown code: English texts
        {"jp", "jp", "Finishing", "Exit"},                // "jp" is not Japanese
        {"en", "en", "Not a key", "Not a key"},           // missing key gives the key
        {"en", "en", "Files", "Files"},                   // text equal to its key
        {"de", "de", "No such key %s", "No such key %s"},
        {"pl", "pl", "OK", "OK"},
        {"tr", "tr", "OK", "Tamam"},
        {"ja", "ja", "Not a key", "Not a key"},
        {"zh", "zh", "Not a key", "Not a key"},
    };
    for (const Case& c : cases) {
        LanguageTable& table = GetLanguageTable(c.code);
        EXPECT_STREQ(c.tableCode, table.Code().Text()) << c.code;
        EXPECT_STREQ(c.text, table.Lookup(c.key)) << c.code << " " << c.key;
    }
    LanguageTable& german = GetLanguageTable("de");
    EXPECT_STRNE("tolvek installation", german.Lookup("Updater"));
    EXPECT_EQ(&german, &GetLanguageTable(""));  // an empty code keeps the current table
    EXPECT_STREQ(german.Lookup("Updater"), Localize("Updater"));
    GetLanguageTable("en");
}

// An id without an entry gives an empty code rather than "en".
TEST(LanguageTable, UserLanguageMap) {
    struct Case { int primary; const char* code; };
    const Case cases[] = {{0x1a, "hr"}, {0x00, "en"}, {0x12, "ko"}, {0x07, "de"},
                          {0x2a, "vi"}, {0x7f, ""}};
    for (const Case& c : cases) EXPECT_STREQ(c.code, LanguageCodeForPrimaryId(c.primary).Text());
}

// "ja", "zh", "pl" and "jp" offer English plus that one language, and "jp" counts as Japanese here
// although the table lookup does not know it. "tr" adds Turkish to the six languages that every
// other setting, the empty one included, gets.
TEST(LanguageTable, ChoicesOfTheLanguagePage) {
    struct Case { const char* setting; std::vector<std::string> codes; };
    const Case cases[] = {
        {"jp", {"en", "ja"}}, {"ja", {"en", "ja"}}, {"zh", {"en", "zh"}}, {"pl", {"en", "pl"}},
        {"tr", {"de", "en", "es", "fr", "it", "pt", "tr"}},
        {"ru", {"de", "en", "es", "fr", "it", "pt"}},
        {"", {"de", "en", "es", "fr", "it", "pt"}},
    };
    for (const Case& c : cases) {
        LanguageChoice choices[16];
        int count = GetLanguageChoices(c.setting, choices, 16);
        std::vector<std::string> codes;
        for (int i = 0; i < count; ++i) codes.push_back(choices[i].code);
        EXPECT_EQ(c.codes, codes) << c.setting;
    }
    LanguageChoice choices[16];
    GetLanguageChoices("tr", choices, 16);
    EXPECT_STREQ("Espa\xc3\xb1ol", choices[2].name);  // UTF-8 throughout
    GetLanguageChoices("ja", choices, 16);
    EXPECT_STREQ("\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e", choices[1].name);  // 日本語
    GetLanguageChoices("zh", choices, 16);
    EXPECT_STREQ("\xe4\xb8\xad\xe6\x96\x87\xef\xbc\x88\xe7\xae\x80\xe4\xbd\x93\xef\xbc\x89",
                 choices[1].name);  // 中文（简体）
}
