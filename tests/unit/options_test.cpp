/*
 * Tests how the updater arrives at its settings. AssembleCommandLine puts the built-in argument
 * text before the user's arguments, and ParseOptions reads the tokens into the fields of Options.
 * CompleteStartupSettings runs the whole start-up against a StartupSurroundings, which supplies
 * registry defaults and the answer to the replace question and is told the language and the mode.
 * A recording implementation of that interface lets tests check both the resulting fields,
 * flattened to strings by Fields, and the order of calls. The last tests check where the built-in
 * field lies in the loaded image and that the usage text names only options the parser knows.
 */
#include <gtest/gtest.h>
#include <windows.h>

#include <cctype>
#include <cstring>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "app/BuiltInArguments.h"
#include "app/CommandLine.h"
#include "app/Options.h"
#include "app/StartupSettings.h"
#include "app/UsageText.h"
#include "base/SList.h"
#include "base/TextParsers.h"

// Stops the build if they differ, because the tests below pass IDYES, IDNO and IDCANCEL straight
// in as answers.
static_assert(kAnswerYes == IDYES && kAnswerNo == IDNO && kAnswerCancel == IDCANCEL,
              "the replace answers must be the message box's results");

namespace {

// Every field of the record by name, so that a case names only what it checks
// and a test can see which fields an option touched.
std::map<std::string, std::string> Fields(const Options& o) {
    std::map<std::string, std::string> f;
    auto number = [](int value) { return std::to_string(value); };
    f["mode"] = number(o.mode);
    f["info"] = number(o.info);
    f["acceptLicense"] = number(o.acceptLicense);
    f["start"] = number(o.start);
    f["silent"] = number(o.silent);
    f["tellUpdate"] = number(o.tellUpdate);
    f["personalize"] = number(o.personalize);
    f["createUser"] = number(o.createUser);
    f["forceLicense"] = number(o.forceLicense);
    f["forceProgress"] = number(o.forceProgress);
    f["forceLanguage"] = number(o.forceLanguage);
    f["noReboot"] = number(o.noReboot);
    f["rollback"] = number(o.rollback);
    f["rightAfterReboot"] = number(o.rightAfterReboot);
    f["assistantAutostart"] = number(o.assistantAutostart);
    f["deleteRegistry"] = number(o.deleteRegistry);
    f["wait"] = number(o.wait);
    f["noWait"] = number(o.noWait);
    f["version"] = o.version.Text();
    f["lang"] = o.lang.Text();
    f["name"] = o.name.Text();
    f["folder"] = o.folder.Text();
    f["source"] = o.source.Text();
    f["iref"] = o.iref.Text();
    f["theme"] = o.theme.Text();
    f["nickname"] = o.nickname.Text();
    f["gender"] = o.gender.Text();
    f["updateUrl"] = o.updateUrl.Text();
    f["downloadUrl"] = o.downloadUrl.Text();
    f["createUserUrl"] = o.createUserUrl.Text();
    f["loginUrl"] = o.loginUrl.Text();
    f["httpIndex"] = o.httpIndex.Text();
    // Numbers go through to_string, so an expectation writes "12", not 12.
    f["fileCount"] = number(o.fileCount);
    f["waitProcessId"] = number(o.waitProcessId);
    return f;
}

// Keeps only the node names, since SplitCommandLine puts each token in a name.
std::vector<std::string> Tokens(const char* text) {
    SList list;
    SplitCommandLine(text, list);
    std::vector<std::string> tokens;
    for (SNode* n = list.First(); n; n = n->Next()) tokens.push_back(n->Name().Text());
    return tokens;
}

const char kUpdateUrl[] = "http://updates.test/update.php";
const char kCreateUserUrl[] = "https://accounts.test/createuser.php";
const char kInstalled[] = "C:\\Users\\tester\\Vantrel";
const char kInstalledVersion[] = "2.9.1";
const char kUserLanguage[] = "de";
const char kModule[] = "C:\\Temp\\Updater.exe";
const char* const kDelivered = "<delivered>";  // stands for the real built-in field

// Plays what the start-up reads and asks, and writes down what it is told,
// in order.
class RecordingSurroundings : public StartupSurroundings {
public:
    // Returns the same defaults on every ReadDefaults and the same answer to every question. calls
    // gets one entry per call, in order, for the order test.
    RecordingSurroundings(const OptionDefaults& defaults, int answer) : defaults_(defaults), answer_(answer) {}
    OptionDefaults ReadDefaults() override {
        calls.push_back("defaults");
        return defaults_;
    }
    void UseLanguage(const SString& lang) override { calls.push_back(std::string("language ") + lang.Text()); }
    // lastMode keeps only the latest mode told; -1 means none was told.
    void UseMode(Mode mode) override {
        calls.push_back("mode " + std::to_string(mode));
        lastMode = mode;
    }
    // asked lets a case check that the question came exactly once, or not at all when its answer
    // is 0.
    int AskReplaceInstallation() override {
        calls.push_back("ask");
        ++asked;
        return answer_;
    }

    std::vector<std::string> calls;
    int asked = 0;
    int lastMode = -1;

private:
    OptionDefaults defaults_;
    int answer_;
};

// expected names only the fields a case checks. A case that quits leaves it empty, because its
// options are not examined.
struct StartupCase {
    const char* what;
    const char* builtIn;
    const char* arguments;
    bool installed;
    const char* modulePath;
    int answer;  // the answer to "Replace installation?"; 0: it must not be asked
    bool quits;
    std::vector<std::pair<std::string, std::string>> expected;
};

}  // namespace

// The settings as the Controller's start-up completes them, with its registry
// and its question played: assemble, parse, defaults, command from the file
// name, the replace question and the mode resolution.
TEST(OptionsStartup, ResolvesSettingsAndMode) {
    // Read from the program itself, so the delivered cases expect whatever values the build put
    // there.
    const std::string deliveredUpdate = DefaultUpdateUrl();
    const std::string deliveredCreate = DefaultCreateUserUrl();
    const std::string deliveredIref = DefaultInvitationReference();
    // The mode numbers follow the option table further down: 1 is -install, 2 -install2, 3
    // -update, 4 -update2, 5 -uninstall. Without a command, the mode comes from the installation
    // (3 when installed, else 1) or from a module file named like an uninstaller. -update with
    // neither an installation nor a folder ends in 8. Defaults fill only what the arguments leave
    // empty. Only -install over an installation without -silent asks the question, and the answer
    // No turns it into an update.
    const std::vector<StartupCase> cases = {
        {"delivered, no arguments, nothing installed", kDelivered, "", false, kModule, 0, false,
         {{"mode", "1"}, {"silent", "1"}, {"forceProgress", "1"}, {"forceLicense", "1"},
          {"createUser", "1"}, {"forceLanguage", "0"}, {"acceptLicense", "1"},
          {"iref", deliveredIref}, {"updateUrl", deliveredUpdate},
          {"createUserUrl", deliveredCreate}, {"folder", ""}, {"version", ""}, {"lang", "de"}}},
        {"delivered, no arguments, installed: silent update", kDelivered, "", true, kModule, 0, false,
         {{"mode", "3"}, {"silent", "1"}, {"folder", kInstalled}, {"version", kInstalledVersion}}},
        {"empty field, nothing installed", "", "", false, kModule, 0, false,
         {{"mode", "1"}, {"silent", "0"}, {"createUser", "0"}, {"updateUrl", kUpdateUrl},
          {"createUserUrl", kCreateUserUrl}, {"iref", ""}}},
        {"empty field, installed: no question without -install", "", "", true, kModule, 0, false,
         {{"mode", "3"}, {"folder", kInstalled}}},
        {"-update without installation or folder", "", "-update", false, kModule, 0, false,
         {{"mode", "8"}}},
        {"-update with a folder but no installation", "", "-update -folder D:\\V", false, kModule, 0,
         false, {{"mode", "3"}, {"folder", "D:\\V"}, {"version", ""}}},
        {"a value option takes a token that looks like an option", "", "-folder -silent", false,
         kModule, 0, false, {{"folder", "-silent"}, {"silent", "0"}, {"mode", "3"}}},
        {"a capitalised command is ignored", "", "-Install", true, kModule, 0, false, {{"mode", "3"}}},
        {"-install over an installation, Yes", "", "-install", true, kModule, IDYES, false,
         {{"mode", "1"}, {"folder", kInstalled}}},
        {"-install over an installation, No: update", "", "-install", true, kModule, IDNO, false,
         {{"mode", "3"}}},
        {"-install over an installation, Cancel: quit", "", "-install", true, kModule, IDCANCEL, true,
         {}},
        {"-install -silent over an installation asks nothing", "", "-install -silent", true, kModule,
         0, false, {{"mode", "1"}}},
        {"a built-in -silent cannot be undone", " -silent", "-install", true, kModule, 0, false,
         {{"mode", "1"}, {"silent", "1"}}},
        {"the later value wins", " -lang en", "-lang a -lang b", false, kModule, 0, false,
         {{"lang", "b"}}},
        {"a value option at the end is ignored", "", "-iref X -lang", false, kModule, 0, false,
         {{"lang", "de"}, {"iref", "X"}}},
        {"-filecount takes the leading number", "", "-filecount 12abc", false, kModule, 0, false,
         {{"fileCount", "12"}}},
        {"-filecount as the last token", "", "-filecount", false, kModule, 0, false,
         {{"fileCount", "0"}}},
        {"-filecount not a number", "", "-filecount abc", false, kModule, 0, false,
         {{"fileCount", "0"}}},
        {"a quoted folder with spaces", "", "-install2 -source \"C:\\My Folder\\x\"", true, kModule, 0,
         false, {{"mode", "2"}, {"source", "C:\\My Folder\\x"}}},
        {"-install2 with a known folder clears -noreboot", "", "-install2 -noreboot", true, kModule, 0,
         false, {{"mode", "2"}, {"noReboot", "0"}}},
        {"-install2 right after a reboot", "", "-install2 -rightafterreboot", true, kModule, 0, false,
         {{"noReboot", "1"}}},
        {"-install2 into a new folder", "", "-install2", false, kModule, 0, false,
         {{"noReboot", "1"}}},
        {"only -install2 recomputes -noreboot", "", "-update2 -noreboot", true, kModule, 0, false,
         {{"mode", "4"}, {"noReboot", "1"}}},
        {"an uninstaller copy in capitals uninstalls", "", "", true,
         "C:\\Users\\tester\\Vantrel\\UNINSTALLER.EXE", 0, false, {{"mode", "5"}}},
        {"the name after the last slash counts", "", "", false, "C:/Vantrel/Uninstall.exe", 0, false,
         {{"mode", "5"}}},
        {"a folder named uninstall does not count", "", "", false, "C:\\uninstall\\Updater.exe", 0,
         false, {{"mode", "1"}}},
        {"a command beats the file name", "", "-update", true, "C:\\x\\Uninstaller.exe", 0, false,
         {{"mode", "3"}}},
        {"the later command wins", "", "-install -update", true, kModule, 0, false, {{"mode", "3"}}},
        {"given values beat the defaults", "", "-version 0 -updateurl http://x/u.php -lang fr", true,
         kModule, 0, false,
         {{"version", "0"}, {"updateUrl", "http://x/u.php"}, {"lang", "fr"}, {"mode", "3"}}},
    };

    // Each case gets new surroundings. The folder and version defaults stay empty unless the case
    // has an installation, and the user's language is always "de".
    for (const StartupCase& c : cases) {
        SCOPED_TRACE(c.what);
        // A case whose builtIn is kDelivered, matched by address, runs with the text that
        // GetBuiltInArguments returns.
        const char* builtIn = c.builtIn == kDelivered ? GetBuiltInArguments() : c.builtIn;
        RecordingSurroundings surroundings({kUpdateUrl, kCreateUserUrl, c.installed ? kInstalled : "",
                                            c.installed ? kInstalledVersion : "", kUserLanguage},
                                           c.answer);
        SString commandLine;
        Options options;
        ReplaceOutcome outcome =
            CompleteStartupSettings(builtIn, c.arguments, c.modulePath, surroundings, commandLine, options);
        // The question is asked exactly when the case supplies an answer.
        EXPECT_EQ(c.answer != 0 ? 1 : 0, surroundings.asked);
        EXPECT_EQ(c.quits, outcome == ReplaceOutcome::Quit);
        // A cancelled start-up is judged only by its outcome.
        if (c.quits) continue;
        // The run log goes by the resolved mode.
        EXPECT_EQ(options.mode, surroundings.lastMode);
        // Only the listed fields are compared. The ASSERT stops on a field name that Fields does
        // not produce.
        std::map<std::string, std::string> fields = Fields(options);
        for (const auto& [field, value] : c.expected) {
            ASSERT_TRUE(fields.count(field)) << field;
            EXPECT_EQ(value, fields[field]) << field;
        }
    }
}

// The steps around the settings come in the start-up's order: the question
// is asked in the user's language, and the run log knows the mode before it
// (a cancelled run ends in the mode's log) and again once it is resolved.
TEST(OptionsStartup, TellsLanguageAndModeInOrder) {
    struct Case {
        const char* what;
        const char* arguments;
        int answer;
        ReplaceOutcome outcome;
        std::vector<std::string> calls;
    };
    // Defaults are read first, then the language is told, taken from -lang or else from the user's
    // language. Cancel ends right after the question, and when nothing is asked the same mode is
    // reported twice.
    const Case cases[] = {
        {"No turns the installation into an update", "-install", IDNO, ReplaceOutcome::Continue,
         {"defaults", "language de", "mode 1", "ask", "mode 3"}},
        {"Cancel ends before the resolution", "-install -lang fr", IDCANCEL, ReplaceOutcome::Quit,
         {"defaults", "language fr", "mode 1", "ask"}},
        {"nothing to ask", "-uninstall", 0, ReplaceOutcome::Continue,
         {"defaults", "language de", "mode 5", "mode 5"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RecordingSurroundings surroundings({kUpdateUrl, kCreateUserUrl, kInstalled, kInstalledVersion, kUserLanguage},
                                           c.answer);
        SString commandLine;
        Options options;
        EXPECT_EQ(c.outcome, CompleteStartupSettings(" -iref R", c.arguments, kModule, surroundings, commandLine,
                                                     options));
        EXPECT_EQ(c.calls, surroundings.calls);
        // The assembled line is the built-in text, a space, then the arguments. The built-in -iref
        // must reach the options.
        EXPECT_EQ(std::string(" -iref R ") + c.arguments, commandLine.Text());
        EXPECT_EQ("R", std::string(options.iref.Text()));
    }
}

// Each option sets its own field and no other; commands set the mode.
TEST(OptionsParse, EachOptionSetsOnlyItsField) {
    struct Case {
        const char* arguments;
        const char* field;
        const char* value;
    };
    const Case cases[] = {
        {"-install", "mode", "1"},           {"-install2", "mode", "2"},
        {"-update", "mode", "3"},            {"-update2", "mode", "4"},
        {"-uninstall", "mode", "5"},         {"-uninstall2", "mode", "6"},
        {"-restart", "mode", "7"},           {"-info", "info", "1"},
        {"-help", "info", "1"},              {"--help", "info", "1"},
        {"-?", "info", "1"},                 {"/?", "info", "1"},
        {"-start", "start", "1"},            {"-silent", "silent", "1"},
        {"-tellupdate", "tellUpdate", "1"},  {"-tellupdates", "tellUpdate", "1"},
        {"-personalize", "personalize", "1"}, {"-createuser", "createUser", "1"},
        {"-forcelicense", "forceLicense", "1"}, {"-forceprogress", "forceProgress", "1"},
        {"-forcelang", "forceLanguage", "1"}, {"-noreboot", "noReboot", "1"},
        {"-rightafterreboot", "rightAfterReboot", "1"},
        {"-assistantautostart", "assistantAutostart", "1"},
        {"-deletereg", "deleteRegistry", "1"}, {"-version V", "version", "V"},
        {"-lang V", "lang", "V"},            {"-name V", "name", "V"},
        {"-folder V", "folder", "V"},        {"-source V", "source", "V"},
        {"-iref V", "iref", "V"},            {"-theme V", "theme", "V"},
        {"-nickname V", "nickname", "V"},    {"-gender V", "gender", "V"},
        {"-updateurl V", "updateUrl", "V"},  {"-downloadurl V", "downloadUrl", "V"},
        {"-createuserurl V", "createUserUrl", "V"}, {"-loginurl V", "loginUrl", "V"},
        {"-httpindex V", "httpIndex", "V"},  {"-filecount 7", "fileCount", "7"},
        {"-waitpid 4242", "waitProcessId", "4242"}, {"-wait", "wait", "1"},
        {"-nowait", "noWait", "1"},          {"-rollback", "rollback", "1"},
    };
    // The fields of a fresh Options are the baseline for every case; acceptLicense already starts
    // at 1.
    const std::map<std::string, std::string> initial = Fields(Options());
    EXPECT_EQ("1", initial.at("acceptLicense"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments);
        Options options;
        options.ParseOptions(c.arguments);
        // The whole record is compared, so any change outside the named field fails.
        std::map<std::string, std::string> expected = initial;
        expected[c.field] = c.value;
        EXPECT_EQ(expected, Fields(options));
    }
    // Unknown words, including the built-in "-skiplang", change nothing.
    Options unknown;
    // Only the exact spellings in the table above count, so "-Silent", "silent" and "--silent" are
    // ignored, and so is an empty quoted token.
    unknown.ParseOptions(" -skiplang -Silent silent --silent \"\" -acceptlicense");
    EXPECT_EQ(initial, Fields(unknown));
}

// A deployment tool reads the exit value of the process it started: a silent
// first phase waits for the whole command unless told not to.
TEST(OptionsParse, FirstPhaseWaitsWhenSilentOrAskedUnlessNoWait) {
    // -nowait wins wherever it stands. Otherwise the first phase waits when -silent or -wait is
    // given.
    struct Case {
        const char* arguments;
        bool waits;
    };
    const Case cases[] = {
        {"-install", false},
        {"-install -silent", true},
        {"-update -wait", true},
        {"-update -silent -nowait", false},
        {"-update -wait -nowait", false},
        {"-nowait -silent -wait", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments);
        Options options;
        options.ParseOptions(c.arguments);
        EXPECT_EQ(c.waits, options.WaitsForSecondPhase());
    }
}

// Null is read as empty. Non-empty arguments get one space after the built-in text, empty
// arguments add nothing, and two empty parts give an empty line.
TEST(OptionsCommandLine, BuiltInTextComesFirst) {
    struct Case {
        const char* builtIn;
        const char* arguments;
        const char* expected;
    };
    const Case cases[] = {
        {"", "", ""},
        {" -silent", "", " -silent"},
        {"", "-update", " -update"},
        {" -silent", "-update -lang de", " -silent -update -lang de"},
        {nullptr, nullptr, ""},
    };
    for (const Case& c : cases)
        EXPECT_STREQ(c.expected, AssembleCommandLine(c.builtIn, c.arguments).Text())
            << (c.builtIn ? c.builtIn : "null") << "|" << (c.arguments ? c.arguments : "null");
}

// The delivered text is one leading space, then exactly these tokens joined by single spaces. The
// invitation reference is 20 characters long, the update URL uses http and the account URL uses
// https.
TEST(BuiltInArguments, DeliveredTextFromTheBuildSettings) {
    const char* text = GetBuiltInArguments();
    EXPECT_EQ(' ', text[0]);
    EXPECT_EQ(20u, std::strlen(DefaultInvitationReference()));
    EXPECT_EQ(0, std::strncmp(DefaultUpdateUrl(), "http://", 7));
    EXPECT_EQ(0, std::strncmp(DefaultCreateUserUrl(), "https://", 8));
    const std::vector<std::string> expected = {
        "-iref",          DefaultInvitationReference(), "-updateurl",     DefaultUpdateUrl(),
        "-createuser",    "-createuserurl",             DefaultCreateUserUrl(), "-silent",
        "-forceprogress", "-skiplang",                  "-forcelicense"};
    EXPECT_EQ(expected, Tokens(text));
    std::string joined;
    for (const std::string& token : expected) joined += " " + token;
    EXPECT_EQ(joined, text);
}

// The patch tool finds the field as the first 1000 bytes of the section
// ".bargs"; the program must put it there, with only filler after the text.
TEST(BuiltInArguments, FieldFillsTheStartOfItsSection) {
    // Every byte from the one after the terminator to the end of the field must be a hex digit.
    const char* field = GetBuiltInArguments();
    size_t length = std::strlen(field);
    ASSERT_LT(length, kBuiltInArgumentsSize);
    for (size_t i = length + 1; i < kBuiltInArgumentsSize; ++i)
        ASSERT_TRUE(std::isxdigit(static_cast<unsigned char>(field[i]))) << "byte " << i;

    // The loaded image is found through the module handle. e_lfanew leads from the DOS header to
    // the NT headers, and the section table that follows them is searched for
    // kBuiltInArgumentsSection.
    auto base = reinterpret_cast<const unsigned char*>(GetModuleHandleA(nullptr));
    auto dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
    auto nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
    const IMAGE_SECTION_HEADER* section = IMAGE_FIRST_SECTION(nt);
    const IMAGE_SECTION_HEADER* found = nullptr;
    // Names are compared over IMAGE_SIZEOF_SHORT_NAME bytes because a name that fills all of them
    // has no terminator; the last match wins.
    for (int i = 0; i < nt->FileHeader.NumberOfSections; ++i, ++section)
        if (std::strncmp(reinterpret_cast<const char*>(section->Name), kBuiltInArgumentsSection,
                         IMAGE_SIZEOF_SHORT_NAME) == 0)
            found = section;
    ASSERT_NE(nullptr, found);
    // The field must start at the section's first byte. Both the size in memory and the size in
    // the file must cover the whole field, or the patch tool would see only part of it.
    EXPECT_EQ(reinterpret_cast<const char*>(base + found->VirtualAddress), field);
    EXPECT_GE(found->Misc.VirtualSize, kBuiltInArgumentsSize);
    EXPECT_GE(found->SizeOfRawData, kBuiltInArgumentsSize);
}

TEST(UsageText, ListsTheAcceptedOptions) {
    std::string text = UsageText();
    std::vector<std::string> lines;
    size_t at = 0;
    // Each pass takes the text up to the next CR LF and moves at past it, so at equals the size
    // only when the text ends with a break.
    for (size_t end; (end = text.find("\r\n", at)) != std::string::npos; at = end + 2)
        lines.push_back(text.substr(at, end - at));
    EXPECT_EQ(text.size(), at) << "the last line must end with CR LF";
    ASSERT_EQ(39u, lines.size());
    // A lone CR or LF could still hide inside a line that the split accepted.
    for (const std::string& line : lines) EXPECT_EQ(std::string::npos, line.find_first_of("\r\n"));
    EXPECT_EQ("Commands:", lines[0]);
    EXPECT_EQ("", lines[9]);
    EXPECT_EQ("Options:", lines[10]);
    EXPECT_EQ("  -folder \"FOLDER\" (current installation folder, optional)", lines[18]);
    EXPECT_EQ("  -httpindex \"FILE\" (HTTP index file for simulated download, optional)", lines[26]);
    EXPECT_EQ("  -forcelang (display languages dialog even if in silent mode)", lines[34]);
    EXPECT_EQ("  -wait (the first phase waits for the second and ends with its exit value; default when -silent)",
              lines[35]);
    EXPECT_EQ("  -nowait (the first phase ends when the second has started, also when -silent)", lines[36]);
    EXPECT_EQ("  -waitpid PID (wait for process PID to end first; the first phase passes it to the second)", lines[37]);
    EXPECT_EQ("  -rollback (install even over a newer version; the first phase passes it on when the update answer "
              "asks)",
              lines[38]);

    // Every option the text names is one the parser knows.
    const std::map<std::string, std::string> initial = Fields(Options());
    for (const std::string& line : lines) {
        // Lines that start with two spaces and a dash name an option, and the name runs to the
        // next space. The appended " 5" gives a value to options that take one, and a changed
        // record proves that the parser knows the name.
        if (line.rfind("  -", 0) != 0) continue;
        std::string name = line.substr(2, line.find(' ', 2) - 2);
        SCOPED_TRACE(name);
        Options options;
        options.ParseOptions((name + " 5").c_str());
        EXPECT_NE(initial, Fields(options));
    }
}
