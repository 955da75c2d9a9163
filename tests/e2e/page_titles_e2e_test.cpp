// Page titles as a user sees them on a system of the page's own language:
// the program runs with that language's locale (so its code pages are the
// language's), and the title control's Unicode text must be the title of the
// UTF-8 language table.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>

#include "base/Registry.h"
#include "runtime/RegistryKeys.h"
#include "support/LanguageSource.h"
#include "support/UpdaterProcess.h"
#include "support/WindowDriver.h"
#include "ui/res/resource.h"

namespace {

class PageTitles : public testing::Test {
protected:
    void SetUp() override {
        // No installation registered: -install asks no replace question.
        DeleteRegistryEntry(HKEY_CURRENT_USER, kUninstallKey, nullptr);
    }
};

TEST_F(PageTitles, TitleShowsTheTableTextOnTheLanguagesOwnSystem) {
    struct Language {
        const char* code;
        const char* locale;
    };
    // Polish, Turkish, Japanese and Chinese have code pages of their own;
    // German shares Windows-1252 with the rich-text default.
    const Language languages[] = {
        {"pl", "pl_PL.UTF-8"}, {"tr", "tr_TR.UTF-8"}, {"ja", "ja_JP.UTF-8"},
        {"zh", "zh_CN.UTF-8"}, {"de", "de_DE.UTF-8"},
    };
    struct Page {
        const char* arguments;
        const char* titleKey;
        const char* subtitleKey;
        int exitCode;  // after Cancel
    };
    const Page pages[] = {
        {"-install", "LanguageDialog_Title", "LanguageDialog_SubTitle", 1},
        {"-uninstall -folder C:\\NotInstalled", "UninstallFinishDialog_Title", "UninstallFinishDialog_SubTitle", 1602},
    };
    for (const Language& language : languages) {
        for (const Page& page : pages) {
            SCOPED_TRACE(std::string(language.code) + " " + page.titleKey);
            std::wstring expected = SourceText(language.code, page.titleKey);
            ASSERT_FALSE(expected.empty());
            e2e::LocaleUpdaterProcess updater(e2e::UpdaterWithoutBuiltIns(),
                                              std::string(page.arguments) + " -lang " + language.code,
                                              language.locale);
            ASSERT_TRUE(updater.Started());
            // Visible once the page has filled its controls.
            HWND dialog = updater.WaitForDialog();
            ASSERT_NE(nullptr, dialog);
            EXPECT_EQ(expected, wd::TrimRight(wd::RichEditText(dialog, IDC_TITLE)));
            // The caption and the subtitle, read back in UTF-16.
            wchar_t caption[256] = {};
            InternalGetWindowText(dialog, caption, 256);
            EXPECT_EQ(SourceText(language.code, "Updater"), caption);
            EXPECT_EQ(SourceText(language.code, page.subtitleKey), wd::RichEditText(dialog, IDC_SUBTITLE));
            wd::PostCommand(dialog, IDCANCEL);
            EXPECT_EQ(page.exitCode, updater.Wait());
        }
    }
}

}  // namespace
