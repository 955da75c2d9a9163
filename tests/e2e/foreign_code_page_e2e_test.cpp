// Every language on a system whose code page is not its own: the program
// runs with a foreign locale (so its ANSI code page is another one), and
// every text of a page, a list, a message box and a progress page, read back
// in UTF-16, must be the text of the UTF-8 language table. A text that went
// through the ANSI code page would come back with question marks or other
// letters.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>
#include <vector>

#include "base/Registry.h"
#include "runtime/RegistryKeys.h"
#include "support/LanguageSource.h"
#include "support/LoopbackServer.h"
#include "support/ShownText.h"
#include "support/UpdaterProcess.h"
#include "support/WindowDriver.h"
#include "ui/res/resource.h"

namespace {

struct Language {
    const char* code;
    const char* foreignLocale;  // a locale whose code page lacks the language's letters
    const wchar_t* updater;     // the table's "Updater", written out as a witness of the source
    std::vector<const char*> offered;  // the language page's entries for this setting
};

const std::vector<const char*> kWestern = {"de", "en", "es", "fr", "it", "pt"};

const Language kLanguages[] = {
    {"en", "ja_JP.UTF-8", L"tolvek installation", kWestern},
    {"de", "ja_JP.UTF-8", L"tolvek-Installation", kWestern},
    {"es", "zh_CN.UTF-8", L"Instalaci\u00f3n de tolvek", kWestern},
    {"fr", "ja_JP.UTF-8", L"Installation de tolvek", kWestern},
    {"it", "ru_RU.UTF-8", L"Installazione di tolvek", kWestern},
    {"ja", "en_US.UTF-8", L"tolvek \u306e\u30a4\u30f3\u30b9\u30c8\u30fc\u30eb", {"en", "ja"}},
    {"pt", "ja_JP.UTF-8", L"Instala\u00e7\u00e3o do tolvek", kWestern},
    {"pl", "de_DE.UTF-8", L"Instalacja programu tolvek", {"en", "pl"}},
    {"tr", "de_DE.UTF-8", L"tolvek kurulumu", {"de", "en", "es", "fr", "it", "pt", "tr"}},
    {"zh", "en_US.UTF-8", L"tolvek \u5b89\u88c5", {"en", "zh"}},
};

// The table's text with its escapes resolved, as the program holds it.
std::wstring Text(const char* code, const char* key) {
    const std::wstring source = SourceText(code, key);
    std::wstring text;
    for (size_t i = 0; i < source.size(); ++i) {
        if (source[i] == L'\\' && i + 1 < source.size()) {
            wchar_t next = source[++i];
            text += next == L'r' ? L'\r' : next == L'n' ? L'\n' : next == L't' ? L'\t' : next;
        } else {
            text += source[i];
        }
    }
    return text;
}

// The frame every page shares: the caption, and the page's title and
// subtitle under the keys "<page>_Title" and "<page>_SubTitle".
void ExpectFrame(HWND page, const Language& language, const std::string& key) {
    EXPECT_EQ(language.updater, shown::Text(page));
    EXPECT_EQ(Text(language.code, (key + "_Title").c_str()), wd::TrimRight(wd::RichEditText(page, IDC_TITLE)));
    EXPECT_EQ(Text(language.code, (key + "_SubTitle").c_str()), wd::RichEditText(page, IDC_SUBTITLE));
}

class ForeignCodePage : public testing::Test {
protected:
    void SetUp() override {
        // No installation registered: -install asks no replace question, and
        // a plain -uninstall says there is nothing to remove.
        DeleteRegistryEntry(HKEY_CURRENT_USER, kUninstallKey, nullptr);
    }

    // The program in language's foreign locale; its first visible dialog.
    static HWND Start(e2e::LocaleUpdaterProcess& updater) { return updater.Started() ? updater.WaitForDialog() : nullptr; }
};

TEST_F(ForeignCodePage, LanguagePageAndItsList) {
    for (const Language& language : kLanguages) {
        SCOPED_TRACE(std::string(language.code) + " on " + language.foreignLocale);
        ASSERT_EQ(language.updater, Text(language.code, "Updater"));
        e2e::LocaleUpdaterProcess updater(e2e::UpdaterWithoutBuiltIns(),
                                          std::string("-install -lang ") + language.code, language.foreignLocale);
        HWND page = Start(updater);
        ASSERT_NE(nullptr, page);
        ExpectFrame(page, language, "LanguageDialog");
        EXPECT_EQ(Text(language.code, "LanguageDialog_ChoseLang"), shown::ItemText(page, IDC_LANGUAGE_LABEL));
        EXPECT_EQ(Text(language.code, "OK"), shown::ItemText(page, IDOK));
        EXPECT_EQ(Text(language.code, "Cancel"), shown::ItemText(page, IDCANCEL));
        std::vector<std::wstring> expected;
        for (const char* code : language.offered) expected.push_back(Text("names", code));
        EXPECT_EQ(expected, shown::ComboItems(GetDlgItem(page, IDC_LANGUAGE_LIST)));
        wd::PostCommand(page, IDCANCEL);
        EXPECT_EQ(1, updater.Wait());
    }
}

TEST_F(ForeignCodePage, UninstallPage) {
    for (const Language& language : kLanguages) {
        SCOPED_TRACE(std::string(language.code) + " on " + language.foreignLocale);
        e2e::LocaleUpdaterProcess updater(e2e::UpdaterWithoutBuiltIns(),
                                          std::string("-uninstall -folder C:\\NotInstalled -lang ") + language.code,
                                          language.foreignLocale);
        HWND page = Start(updater);
        ASSERT_NE(nullptr, page);
        ExpectFrame(page, language, "UninstallFinishDialog");
        EXPECT_EQ(Text(language.code, "Click [Uninstall] to remove the program an all files."),
                  shown::ItemText(page, IDC_DESCRIPTION));
        EXPECT_EQ(Text(language.code, "Delete profile data."), shown::ItemText(page, IDC_DELETE_PROFILE));
        EXPECT_EQ(Text(language.code, "Uninstall"), shown::ItemText(page, IDOK));
        EXPECT_EQ(Text(language.code, "Cancel"), shown::ItemText(page, IDCANCEL));
        wd::PostCommand(page, IDCANCEL);
        EXPECT_EQ(1602, updater.Wait());  // cancelled
    }
}

TEST_F(ForeignCodePage, NoInstallationBox) {
    for (const Language& language : kLanguages) {
        SCOPED_TRACE(std::string(language.code) + " on " + language.foreignLocale);
        e2e::LocaleUpdaterProcess updater(e2e::UpdaterWithoutBuiltIns(),
                                          std::string("-uninstall -lang ") + language.code, language.foreignLocale);
        HWND box = Start(updater);
        ASSERT_NE(nullptr, box);
        EXPECT_EQ(language.updater, shown::Text(box));
        EXPECT_EQ(Text(language.code, "No installation registered."), shown::ItemText(box, 0xFFFF));
        wd::PostCommand(box, IDOK);
        EXPECT_EQ(0, updater.Wait());
    }
}

// The progress page of the update check, held by a server that never
// answers, and the cancel question it asks.
TEST_F(ForeignCodePage, ProgressPageAndCancelQuestion) {
    for (const Language& language : kLanguages) {
        SCOPED_TRACE(std::string(language.code) + " on " + language.foreignLocale);
        LoopbackServer server;
        ASSERT_TRUE(server.Start());
        e2e::LocaleUpdaterProcess updater(e2e::UpdaterWithoutBuiltIns(),
                                          std::string("-install -silent -forceprogress -updateurl ") +
                                              server.BaseUrl() + "/hold -lang " + language.code,
                                          language.foreignLocale);
        HWND page = Start(updater);
        ASSERT_NE(nullptr, page);
        ExpectFrame(page, language, "CheckUpdates");
        EXPECT_EQ(Text(language.code, "Checking for latest version at:"), shown::ItemText(page, IDC_LINE));
        const std::string base = server.BaseUrl();
        EXPECT_EQ(std::wstring(base.begin(), base.end()) + L"/hold", shown::ItemText(page, IDC_DETAIL).substr(0, base.size() + 5));
        wd::PostCommand(page, IDCANCEL);
        HWND question = wd::WaitForOwnedWindow(page);
        ASSERT_NE(nullptr, question);
        EXPECT_EQ(Text(language.code, "Cancel Installation?"), shown::Text(question));
        EXPECT_EQ(Text(language.code, "Are you sure, that you want to cancel the installation?"),
                  shown::ItemText(question, 0xFFFF));
        wd::PostCommand(question, IDYES);
        EXPECT_EQ(1602, updater.Wait());  // cancelled
    }
}

}  // namespace
