#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "ui/LanguageData.h"
#include "ui/LanguageTable.h"

TEST(LanguageData, EveryTableHasTheSameKeysInOrder) {
    const LanguagePair* english = kBuiltInLanguages[0].pairs;
    ASSERT_STREQ("en", kBuiltInLanguages[0].code);
    int tables = 0;
    for (const BuiltInLanguage* language = kBuiltInLanguages; language->code; ++language, ++tables) {
        int count = 0;
        for (const LanguagePair* pair = language->pairs; pair->key; ++pair, ++count) {
            if (count == 0) {
                EXPECT_STREQ(language->code, pair->key);
                EXPECT_STREQ(language->code, pair->text);
            } else {
                EXPECT_STREQ(english[count].key, pair->key) << language->code << " #" << count + 1;
            }
        }
        EXPECT_EQ(107, count) << language->code;
        EXPECT_EQ(nullptr, language->pairs[count].text);
    }
    EXPECT_EQ(10, tables);
    EXPECT_STREQ("Updater", english[105].key);
}

TEST(LanguageData, TextsAreStoredInTheirCodePages) {
    // "tolvek 安装" in GBK and the start of the first Japanese text in Shift-JIS.
    EXPECT_STREQ("tolvek \xb0\xb2\xd7\xb0", GetLanguageTable("zh").Lookup("Updater"));
    EXPECT_EQ(0, std::strncmp("\x8d\xc5\x90V\x83o\x81[",
                              GetLanguageTable("ja").Lookup("Checking for latest version at:"), 8));
    GetLanguageTable("en");
}

TEST(LanguageTable, LookupAndChoiceOfTable) {
    struct Case { const char* code; const char* tableCode; const char* key; const char* text; int codePage; };
    const Case cases[] = {
        {"", "en", "Updater", "tolvek installation", 1252},
        {"ru", "ru", "Updater", "tolvek installation", 1252},  // unknown code: English texts
        {"jp", "jp", "Finishing", "Exit", 1252},                // "jp" is not Japanese
        {"en", "en", "Not a key", "Not a key", 1252},           // missing key gives the key
        {"en", "en", "Files", "Files", 1252},                   // text equal to its key
        {"de", "de", "No such key %s", "No such key %s", 1252},
        {"pl", "pl", "OK", "OK", 1250},
        {"tr", "tr", "OK", "Tamam", 1254},
        {"ja", "ja", "Not a key", "Not a key", 932},
        {"zh", "zh", "Not a key", "Not a key", 936},
    };
    for (const Case& c : cases) {
        LanguageTable& table = GetLanguageTable(c.code);
        EXPECT_STREQ(c.tableCode, table.Code().Text()) << c.code;
        EXPECT_EQ(c.codePage, table.CodePage()) << c.code;
        EXPECT_STREQ(c.text, table.Lookup(c.key)) << c.code << " " << c.key;
    }
    LanguageTable& german = GetLanguageTable("de");
    EXPECT_STRNE("tolvek installation", german.Lookup("Updater"));
    EXPECT_EQ(&german, &GetLanguageTable(""));  // an empty code keeps the current table
    EXPECT_STREQ(german.Lookup("Updater"), Localize("Updater"));
    GetLanguageTable("en");
}

TEST(LanguageTable, UserLanguageMap) {
    struct Case { int primary; const char* code; };
    const Case cases[] = {{0x1a, "hr"}, {0x00, "en"}, {0x12, "ko"}, {0x07, "de"},
                          {0x2a, "vi"}, {0x7f, ""}};
    for (const Case& c : cases) EXPECT_STREQ(c.code, LanguageCodeForPrimaryId(c.primary).Text());
}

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
    EXPECT_STREQ("Espa\xf1ol", choices[2].name);  // Windows-1252
    GetLanguageChoices("ja", choices, 16);
    EXPECT_STREQ("\x93\xfa\x96{\x8c\xea", choices[1].name);  // Shift-JIS
    GetLanguageChoices("zh", choices, 16);
    EXPECT_STREQ("\xd6\xd0\xce\xc4\xa3\xa8\xbc\xf2\xcc\xe5\xa3\xa9", choices[1].name);  // GBK
}
