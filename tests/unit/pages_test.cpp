// The language page and the ready-to-uninstall page, driven as a user would
// on real windows (Wine with a virtual display).
#include <gtest/gtest.h>

#include <windows.h>

#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "support/LanguageSource.h"
#include "support/ShownText.h"
#include "support/WindowDriver.h"
#include "ui/LanguageDialog.h"
#include "ui/LanguageTable.h"
#include "ui/SDialog.h"
#include "ui/UninstallFinishDialog.h"
#include "ui/res/resource.h"

namespace {

// Test programs run side by side under one display: a caption of our own
// keeps another program's page from being taken for ours.
std::string UniqueCaption() {
    static int counter = 0;
    return "Updater pages " + std::to_string(GetCurrentProcessId()) + "." + std::to_string(++counter);
}

std::vector<std::string> ChoiceNames(const char* setting) {
    LanguageChoice choices[16];
    int count = GetLanguageChoices(setting, choices, 16);
    std::vector<std::string> names;
    for (int i = 0; i < count; ++i) names.push_back(choices[i].name);
    return names;
}

std::string ChoiceName(const char* setting, const char* code) {
    LanguageChoice choices[16];
    int count = GetLanguageChoices(setting, choices, 16);
    for (int i = 0; i < count; ++i) {
        if (std::string(choices[i].code) == code) return choices[i].name;
    }
    return "";
}

// The UTF-8 table a language setting selects: the nine translated languages
// have their own, every other setting gets English.
std::string SourceTableFor(const std::string& setting) {
    for (const char* code : {"de", "es", "fr", "it", "ja", "pt", "pl", "tr", "zh"}) {
        if (setting == code) return setting;
    }
    return "en";
}

HWND LanguageList(HWND page) { return GetDlgItem(page, IDC_LANGUAGE_LIST); }

HWND LanguageEdit(HWND page) {
    COMBOBOXINFO info = {};
    info.cbSize = sizeof info;
    return GetComboBoxInfo(LanguageList(page), &info) ? info.hwndItem : nullptr;
}


// What the user sees on the language page.
struct LanguagePageView {
    bool visible = false;
    std::wstring title;  // the rich-edit control's own Unicode text
    std::string subtitle, label, ok, cancel, text;
    std::vector<std::string> items;
    LRESULT selection = CB_ERR;
};

LanguagePageView ReadLanguagePage(HWND page) {
    LanguagePageView view;
    view.visible = IsWindowVisible(page) != 0;
    view.title = wd::TrimRight(wd::RichEditText(page, IDC_TITLE));
    view.subtitle = shown::Utf8(wd::RichEditText(page, IDC_SUBTITLE));
    view.label = shown::ItemTextUtf8(page, IDC_LANGUAGE_LABEL);
    view.ok = shown::ItemTextUtf8(page, IDOK);
    view.cancel = shown::ItemTextUtf8(page, IDCANCEL);
    HWND list = LanguageList(page);
    view.text = shown::TextUtf8(list);
    for (const std::wstring& item : shown::ComboItems(list)) view.items.push_back(shown::Utf8(item));
    view.selection = SendMessageA(list, CB_GETCURSEL, 0, 0);
    return view;
}

// The arrow keys in the edit field move the selection through the list, as
// they do for a user; the list tells the page each time a selection ends.
bool ChooseWithKeys(HWND page, const std::string& name) {
    HWND list = LanguageList(page);
    HWND edit = LanguageEdit(page);
    std::vector<std::wstring> items = shown::ComboItems(list);
    LRESULT target = CB_ERR;
    for (size_t i = 0; i < items.size(); ++i) {
        if (shown::Utf8(items[i]) == name) target = static_cast<LRESULT>(i);
    }
    if (!edit || target < 0) return false;
    for (int step = 0; step < 20; ++step) {
        LRESULT current = SendMessageA(list, CB_GETCURSEL, 0, 0);
        if (current == target) return true;
        SendMessageA(edit, WM_KEYDOWN, current < target ? VK_DOWN : VK_UP, 0);
    }
    return false;
}

// Replaces the edit field's text by typing, key by key.
void TypeText(HWND page, const char* text) {
    HWND edit = LanguageEdit(page);
    SendMessageA(edit, EM_SETSEL, 0, -1);
    for (const char* c = text; *c; ++c) SendMessageA(edit, WM_CHAR, static_cast<unsigned char>(*c), 1);
}

// Keys go through the page's modal loop, which turns Enter and Esc into OK
// and Cancel.
void PressKey(HWND page, int key) { PostMessageA(LanguageEdit(page), WM_KEYDOWN, key, 0); }

// Shows the modal page on this thread while user plays the user on another
// with the visible page; user must leave it. False when no page appeared.
bool RunLanguagePage(LanguageDialog& page, const std::function<void(HWND)>& user, INT_PTR* result) {
    std::string caption = UniqueCaption();
    std::atomic<bool> shown{false};
    std::thread helper([&] {
        HWND window = wd::WaitForWindow("#32770", caption.c_str(), wd::kDefaultTimeoutMs, true);
        if (window) {
            shown = true;
            user(window);
        } else if (HWND hidden = wd::WaitForWindow("#32770", caption.c_str(), 0)) {
            // Never became visible: end it, or the test would wait forever.
            wd::PostCommand(hidden, IDCANCEL);
        }
    });
    *result = page.Show(GetModuleHandleA(nullptr), SW_SHOWNORMAL, caption.c_str());
    helper.join();
    return shown;
}

class LanguagePageTest : public ::testing::Test {
protected:
    void SetUp() override {
        wd::LoadDialogLibraries();
    }
    void TearDown() override { GetLanguageTable("en"); }
};

TEST_F(LanguagePageTest, OffersTheEntriesOfTheSettingAndPreselectsItsCode) {
    struct Case {
        const char* setting;
        std::vector<std::string> codes;
        int preselected;  // index, -1 for none
    };
    const std::vector<std::string> six = {"de", "en", "es", "fr", "it", "pt"};
    const Case cases[] = {
        {"tr", {"de", "en", "es", "fr", "it", "pt", "tr"}, 6},
        {"ja", {"en", "ja"}, 1},
        {"jp", {"en", "ja"}, -1},  // no entry has the code "jp"
        {"zh", {"en", "zh"}, 1},
        {"pl", {"en", "pl"}, 1},
        {"fr", six, 3},
        {"ru", six, -1},
        {"", six, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.setting);
        GetLanguageTable(c.setting[0] ? c.setting : "en");
        LanguageDialog page;
        page.OfferLanguagesFor(c.setting);
        LanguagePageView view;
        INT_PTR result = -2;
        ASSERT_TRUE(RunLanguagePage(page, [&](HWND window) {
            view = ReadLanguagePage(window);
            wd::ClickButton(window, IDOK);
        }, &result));
        EXPECT_EQ(result, 0);

        EXPECT_TRUE(view.visible);
        EXPECT_EQ(view.title, SourceText(SourceTableFor(c.setting), "LanguageDialog_Title"));
        EXPECT_EQ(view.subtitle, Localize("LanguageDialog_SubTitle"));
        EXPECT_EQ(view.label, Localize("LanguageDialog_ChoseLang"));
        EXPECT_NE(view.label, "LanguageDialog_ChoseLang");
        EXPECT_EQ(view.ok, Localize("OK"));
        EXPECT_EQ(view.cancel, Localize("Cancel"));

        // In the order given, not sorted; each entry knows its place.
        std::vector<std::string> names = ChoiceNames(c.setting);
        ASSERT_EQ(names.size(), c.codes.size());
        EXPECT_EQ(view.items, names);
        int index = 0;
        for (SNode* entry = page.Languages().First(); entry; entry = entry->Next(), ++index) {
            EXPECT_EQ(entry->Name().Text(), c.codes[index]);
            EXPECT_EQ(entry->Tag(), index);
        }
        EXPECT_EQ(index, static_cast<int>(c.codes.size()));

        EXPECT_EQ(view.selection, c.preselected < 0 ? CB_ERR : c.preselected);
        EXPECT_EQ(view.text, c.preselected < 0 ? "" : names[c.preselected]);
        // OK keeps the preselected entry; with none the choice stays empty.
        EXPECT_EQ(page.ChosenLanguage().Text(), c.preselected < 0 ? "" : c.codes[c.preselected]);
    }
}

// The offered lists happen to be in alphabetical order; the list's sorted
// style must not reorder one that is not.
TEST_F(LanguagePageTest, EntriesKeepTheOrderGiven) {
    LanguageDialog page;
    page.AddLanguage("pt", "Portugu\xC3\xAAs");
    page.AddLanguage("de", "Deutsch");
    page.SetCurrentCode("de");
    LanguagePageView view;
    INT_PTR result = -2;
    ASSERT_TRUE(RunLanguagePage(page, [&](HWND window) {
        view = ReadLanguagePage(window);
        wd::ClickButton(window, IDOK);
    }, &result));
    EXPECT_EQ(view.items, (std::vector<std::string>{"Portugu\xC3\xAAs", "Deutsch"}));
    EXPECT_EQ(view.selection, 1);
    EXPECT_EQ(page.Languages().First()->Tag(), 0);
    EXPECT_EQ(page.ChosenLanguage(), "de");
}

TEST_F(LanguagePageTest, OkReportsTheChosenEntry) {
    struct Case {
        const char* name;
        const char* setting;
        const char* choose;  // code of the entry chosen
        bool enter;          // leave with Enter rather than the OK button
    };
    const Case cases[] = {
        {"German with OK", "en", "de", false},
        {"German with Enter", "ru", "de", true},
        {"Turkish", "tr", "tr", false},
        {"English from Japanese", "ja", "en", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        wd::MessagePump pump;
        LanguageDialog page;
        page.OfferLanguagesFor(c.setting);
        bool chose = false;
        INT_PTR result = -2;
        ASSERT_TRUE(RunLanguagePage(page, [&](HWND window) {
            chose = ChooseWithKeys(window, ChoiceName(c.setting, c.choose));
            if (c.enter) PressKey(window, VK_RETURN);
            else wd::ClickButton(window, IDOK);
        }, &result));
        EXPECT_TRUE(chose);
        EXPECT_EQ(result, 0);
        EXPECT_EQ(page.ChosenLanguage(), c.choose);
        EXPECT_FALSE(page.Cancelled());
        EXPECT_EQ(page.Window(), nullptr);
        pump.Drain();
        EXPECT_FALSE(pump.SawQuit()) << "OK goes on with the run";
    }
}

// Typing in the edit field snaps back to the entry that begins with the
// current code (the preselected one, or the last one chosen); with no such
// entry the typed text stays, and only an exact display name chooses.
TEST_F(LanguagePageTest, TypingSnapsBackToTheEntryOfTheCurrentCode) {
    struct Case {
        const char* name;
        const char* setting;
        const char* chooseFirst;  // code chosen before typing, or null
        const char* typed;
        const char* textAfter;
        const char* chosen;
    };
    const Case cases[] = {
        {"German preselected", "de", nullptr, "xyz", "Deutsch", "de"},
        {"no entry begins with tr", "tr", nullptr, "xyz", "xyz", ""},
        {"no entry begins with ja", "ja", nullptr, "xyz", "xyz", ""},
        {"follows the entry chosen last", "tr", "en", "xyz", "English", "en"},
        {"an exact name typed", "ja", nullptr, "English", "English", "en"},
        {"a name in other case", "ja", nullptr, "english", "english", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LanguageDialog page;
        page.OfferLanguagesFor(c.setting);
        bool chose = true;
        std::string text;
        INT_PTR result = -2;
        ASSERT_TRUE(RunLanguagePage(page, [&](HWND window) {
            if (c.chooseFirst) chose = ChooseWithKeys(window, ChoiceName(c.setting, c.chooseFirst));
            TypeText(window, c.typed);
            text = wd::WindowText(LanguageList(window));
            wd::ClickButton(window, IDOK);
        }, &result));
        EXPECT_TRUE(chose);
        EXPECT_EQ(text, c.textAfter);
        EXPECT_EQ(page.ChosenLanguage(), c.chosen);
        if (c.chooseFirst) {
            EXPECT_EQ(page.CurrentCode(), c.chooseFirst);
        }
    }
}

TEST_F(LanguagePageTest, CancelEndsTheRunWithExitValueOneAndChoosesNothing) {
    struct Case {
        const char* name;
        void (*leave)(HWND);
    };
    const Case cases[] = {
        {"Cancel button", [](HWND window) { wd::ClickButton(window, IDCANCEL); }},
        {"Esc", [](HWND window) { PressKey(window, VK_ESCAPE); }},
        {"close box", [](HWND window) { PostMessageA(window, WM_CLOSE, 0, 0); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        wd::MessagePump pump;
        LanguageDialog page;
        page.OfferLanguagesFor("en");
        bool chose = false;
        INT_PTR result = -2;
        ASSERT_TRUE(RunLanguagePage(page, [&](HWND window) {
            chose = ChooseWithKeys(window, "Deutsch");
            c.leave(window);
        }, &result));
        EXPECT_TRUE(chose);
        EXPECT_EQ(result, 0);
        EXPECT_EQ(page.ChosenLanguage(), "");
        EXPECT_TRUE(page.Cancelled());
        // The quit request waits for the main message loop.
        pump.Drain();
        EXPECT_TRUE(pump.SawQuit());
        EXPECT_EQ(pump.QuitCode(), 1);
    }
}

class RecordingReceiver : public PageReceiver {
public:
    void OnPageResult(const char* page, int code, const SList& values) override {
        ++results;
        lastPage = page;
        lastCode = code;
        deleteRegistry = PageValue(values, UninstallFinishDialog::kDeleteRegistryValue);
    }
    void CancelResume() override {}

    int results = 0;
    int lastCode = 0;
    std::string lastPage, deleteRegistry;
};

// Answers No to any box a page opens while it runs, and remembers that one
// was opened.
class QuestionWatch {
public:
    explicit QuestionWatch(HWND owner) : thread_([this, owner] {
        while (!stop_) {
            if (HWND box = wd::WaitForOwnedWindow(owner, 50)) {
                asked_ = true;
                wd::PostCommand(box, IDNO);
                wd::WaitForWindowGone(box);
            }
        }
    }) {}
    ~QuestionWatch() {
        stop_ = true;
        thread_.join();
    }
    bool Asked() const { return asked_; }

private:
    std::atomic<bool> stop_{false};
    std::atomic<bool> asked_{false};
    std::thread thread_;
};

class UninstallPageTest : public ::testing::Test {
protected:
    void SetUp() override {
        wd::LoadDialogLibraries();
        GetLanguageTable("en");
        SetPageReceiver(&receiver);
    }
    void TearDown() override {
        pump.Drain();
        SetPageReceiver(nullptr);
        GetLanguageTable("en");
    }
    UninstallFinishDialog* ShowPage() {
        auto* page = new UninstallFinishDialog();
        if (!page->Show(GetModuleHandleA(nullptr), SW_SHOWNORMAL, Localize("Updater"))) {
            delete page;
            return nullptr;
        }
        return page;
    }

    wd::TestMessageWindow messageWindow;
    RecordingReceiver receiver;
    wd::MessagePump pump;
};

TEST_F(UninstallPageTest, ShowsLocalisedTextsWithTheBoxUnticked) {
    for (const char* language : {"de", "pl"}) {
        SCOPED_TRACE(language);
        GetLanguageTable(language);
        UninstallFinishDialog* page = ShowPage();
        ASSERT_TRUE(page);
        HWND window = page->Window();
        EXPECT_EQ(page->Name(), "UninstallFinishDialog");
        EXPECT_TRUE(IsWindowVisible(window));
        EXPECT_EQ(shown::TextUtf8(window), Localize("Updater"));
        EXPECT_EQ(wd::TrimRight(wd::RichEditText(window, IDC_TITLE)), SourceText(language, "UninstallFinishDialog_Title"));
        EXPECT_EQ(shown::Utf8(wd::RichEditText(window, IDC_SUBTITLE)), Localize("UninstallFinishDialog_SubTitle"));
        EXPECT_NE(shown::Utf8(wd::RichEditText(window, IDC_SUBTITLE)), "UninstallFinishDialog_SubTitle");
        EXPECT_EQ(shown::ItemTextUtf8(window, IDC_DESCRIPTION),
                  Localize("Click [Uninstall] to remove the program an all files."));
        EXPECT_EQ(shown::ItemTextUtf8(window, IDC_DELETE_PROFILE), Localize("Delete profile data."));
        EXPECT_NE(shown::ItemTextUtf8(window, IDC_DELETE_PROFILE), "Delete profile data.");
        EXPECT_EQ(shown::ItemTextUtf8(window, IDOK), Localize("Uninstall"));
        EXPECT_EQ(shown::ItemTextUtf8(window, IDCANCEL), Localize("Cancel"));
        EXPECT_EQ(GetDlgItem(window, IDC_BACK), nullptr);
        EXPECT_EQ(IsDlgButtonChecked(window, IDC_DELETE_PROFILE), static_cast<UINT>(BST_UNCHECKED));
        EXPECT_TRUE(wd::IsCentredOnScreen(window));
        delete page;
        EXPECT_FALSE(IsWindow(window));
    }
}

TEST_F(UninstallPageTest, AnswerCarriesTheBoxStateAndCancelAsksNothing) {
    struct Case {
        const char* name;
        bool tick;
        void (*leave)(HWND);
        int code;
        const char* deleteRegistry;
    };
    auto uninstall = [](HWND window) { wd::ClickButton(window, IDOK); };
    auto cancel = [](HWND window) { wd::ClickButton(window, IDCANCEL); };
    auto esc = [](HWND window) { wd::PostCommand(window, IDCANCEL); };
    auto closeBox = [](HWND window) { PostMessageA(window, WM_CLOSE, 0, 0); };
    const Case cases[] = {
        {"Uninstall, box ticked", true, uninstall, PageNext, "1"},
        {"Uninstall, box unticked", false, uninstall, PageNext, "0"},
        {"Cancel, box ticked", true, cancel, PageCancel, "1"},
        {"Cancel, box unticked", false, cancel, PageCancel, "0"},
        {"Esc", false, esc, PageCancel, "0"},
        {"close box, box ticked", true, closeBox, PageCancel, "1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        receiver = RecordingReceiver();
        UninstallFinishDialog* page = ShowPage();
        ASSERT_TRUE(page);
        HWND window = page->Window();
        if (c.tick) {
            wd::ClickButton(window, IDC_DELETE_PROFILE);
            ASSERT_TRUE(pump.Until([&] { return IsDlgButtonChecked(window, IDC_DELETE_PROFILE) == BST_CHECKED; }));
        }
        {
            QuestionWatch watch(window);
            c.leave(window);
            ASSERT_TRUE(pump.Until([&] { return receiver.results > 0; }));
            EXPECT_FALSE(watch.Asked());
        }
        EXPECT_EQ(receiver.results, 1);
        EXPECT_EQ(receiver.lastPage, "UninstallFinishDialog");
        EXPECT_EQ(receiver.lastCode, c.code);
        EXPECT_EQ(receiver.deleteRegistry, c.deleteRegistry);
        EXPECT_FALSE(IsWindowVisible(window));
        delete page;
    }
}

TEST_F(UninstallPageTest, CommandsQueuedBehindTheAnswerSendNoSecondOne) {
    UninstallFinishDialog* page = ShowPage();
    ASSERT_TRUE(page);
    HWND window = page->Window();
    wd::ClickButton(window, IDOK);
    wd::ClickButton(window, IDOK);
    wd::PostCommand(window, IDCANCEL);
    ASSERT_TRUE(pump.Until([&] { return receiver.results > 0; }));
    // The later commands were handled before the first answer arrived; a
    // second answer would be queued right behind it.
    pump.Drain();
    EXPECT_EQ(receiver.results, 1);
    EXPECT_EQ(receiver.lastCode, PageNext);
    delete page;
}

}  // namespace
