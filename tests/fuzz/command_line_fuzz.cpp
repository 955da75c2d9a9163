// The command line as the program meets it: the built-in arguments, then the
// process's own text, cut into tokens and applied to the settings, completed
// by the defaults and the mode resolution.
#include <cstring>
#include <string>

#include "FuzzSupport.h"
#include "app/BuiltInArguments.h"
#include "app/CommandLine.h"
#include "app/Options.h"
#include "base/SList.h"
#include "base/TextParsers.h"

namespace {

// Every character but spaces and quotes ends up in a token, in order.
std::string WithoutSpacesAndQuotes(const char* text) {
    std::string kept;
    for (const char* p = text; *p; ++p) {
        if (*p != ' ' && *p != '"') kept += *p;
    }
    return kept;
}

size_t Quotes(const char* text) {
    size_t count = 0;
    for (const char* p = text; *p; ++p) count += *p == '"';
    return count;
}

void CheckTokens(const char* text) {
    SList tokens;
    SplitCommandLine(text, tokens);
    std::string joined;
    int count = 0;
    size_t quotes = 0;
    for (SNode* token = tokens.First(); token; token = token->Next()) {
        FUZZ_CHECK(!token->Name().IsEmpty());
        FUZZ_CHECK(token->Name().Text()[0] != ' ');
        quotes += Quotes(token->Name().Text());
        joined += WithoutSpacesAndQuotes(token->Name().Text());
        ++count;
    }
    FUZZ_CHECK(count == tokens.Count());
    FUZZ_CHECK(joined == WithoutSpacesAndQuotes(text));
    // A quote in a token stands for two in the text (a doubled one).
    FUZZ_CHECK(quotes * 2 <= Quotes(text));
}

// A value quoted as the hand-over quotes it (its quotes doubled) comes back
// as one token, unchanged; the splitter drops spaces before a token's first
// character, so such a value is left out.
void CheckQuotedValue(const char* value) {
    if (!*value || *value == ' ') return;
    std::string quoted = "\"";
    for (const char* p = value; *p; ++p) quoted += *p == '"' ? std::string("\"\"") : std::string(1, *p);
    quoted += "\"";
    SList tokens;
    SplitCommandLine(quoted.c_str(), tokens);
    FUZZ_CHECK(tokens.Count() == 1);
    FUZZ_CHECK(std::strcmp(tokens.First()->Name().Text(), value) == 0);
}

bool IsFlag(int32_t value) { return value == 0 || value == 1; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string arguments = InputText(data, size);
    CheckTokens(arguments.c_str());
    CheckQuotedValue(arguments.c_str());

    SString line = AssembleCommandLine(GetBuiltInArguments(), arguments.c_str());
    Options options;
    options.ParseOptions(line.Text());
    const int32_t flags[] = {options.info, options.acceptLicense, options.start, options.silent,
                             options.tellUpdate, options.personalize, options.createUser,
                             options.forceLicense, options.forceProgress, options.forceLanguage,
                             options.noReboot, options.rightAfterReboot,
                             options.assistantAutostart, options.deleteRegistry};
    for (int32_t flag : flags) FUZZ_CHECK(IsFlag(flag));
    FUZZ_CHECK(options.mode >= ModeNone && options.mode <= ModeRestart);

    OptionDefaults defaults;
    defaults.updateUrl = DefaultUpdateUrl();
    defaults.createUserUrl = DefaultCreateUserUrl();
    ApplyDefaults(options, defaults);
    // The folder option doubles as a module path: any text may reach it.
    ApplyCommandFromFileName(options, options.folder.Text());
    ApplyReplaceInstallationAnswer(options, kAnswerNo);
    ResolveMode(options);
    FUZZ_CHECK(options.mode >= ModeInstall && options.mode <= ModeNothingToUpdate);
    FUZZ_CHECK(IsFlag(options.noReboot));
    return 0;
}
