/*
 * ParseOptions splits a command line into tokens and matches each token against four name tables:
 * commands set mode, flags set a field to 1, and value and number options consume the following
 * token. The tables map names to pointers-to-member, so one loop can fill any field. A later
 * command or value overwrites an earlier one.
 */
#include "app/Options.h"

#include <cstdlib>
#include <cstring>

#include "base/SList.h"
#include "base/TextParsers.h"

namespace {

struct CommandName {
    const char* name;
    Mode mode;
};

// Only the last command token counts, since each match overwrites mode. For example, "-install
// -update" leaves ModeUpdate.
const CommandName kCommands[] = {
    {"-install", ModeInstall},     {"-install2", ModeInstall2},
    {"-update", ModeUpdate},       {"-update2", ModeUpdate2},
    {"-uninstall", ModeUninstall}, {"-uninstall2", ModeUninstall2},
    {"-restart", ModeRestart},
};

struct FlagName {
    const char* name;
    int32_t Options::*flag;
};

// Several spellings can point at one field. A flag can only be set to 1, never back to 0.
const FlagName kFlags[] = {
    {"-info", &Options::info},
    {"-help", &Options::info},
    {"--help", &Options::info},
    {"-?", &Options::info},
    {"/?", &Options::info},
    {"-acceptlicense", &Options::acceptLicense},
    {"-start", &Options::start},
    {"-silent", &Options::silent},
    {"-tellupdate", &Options::tellUpdate},
    {"-tellupdates", &Options::tellUpdate},
    {"-personalize", &Options::personalize},
    {"-createuser", &Options::createUser},
    {"-forcelicense", &Options::forceLicense},
    {"-forceprogress", &Options::forceProgress},
    {"-forcelang", &Options::forceLanguage},
    {"-noreboot", &Options::noReboot},
    {"-rollback", &Options::rollback},
    {"-rightafterreboot", &Options::rightAfterReboot},
    {"-assistantautostart", &Options::assistantAutostart},
    {"-deletereg", &Options::deleteRegistry},
    {"-wait", &Options::wait},
    {"-nowait", &Options::noWait},
};

struct ValueName {
    const char* name;
    SString Options::*text;
};

const ValueName kValues[] = {
    {"-lang", &Options::lang},
    {"-name", &Options::name},
    {"-version", &Options::version},
    {"-folder", &Options::folder},
    {"-source", &Options::source},
    {"-iref", &Options::iref},
    {"-theme", &Options::theme},
    {"-nickname", &Options::nickname},
    {"-gender", &Options::gender},
    {"-updateurl", &Options::updateUrl},
    {"-downloadurl", &Options::downloadUrl},
    {"-createuserurl", &Options::createUserUrl},
    {"-loginurl", &Options::loginUrl},
    {"-httpindex", &Options::httpIndex},
};

// Value options with a number: the C library's atoi of the value.
struct NumberName {
    const char* name;
    int32_t Options::*number;
};

const NumberName kNumbers[] = {
    {"-filecount", &Options::fileCount},
    {"-waitpid", &Options::waitProcessId},
};

// The comparison is exact and case-sensitive, so "-Silent" matches nothing and is ignored.
bool Is(const SString& token, const char* name) {
    return std::strcmp(token.Text(), name) == 0;
}

}  // namespace

void Options::ParseOptions(const char* text) {
    SList tokens;
    SplitCommandLine(text, tokens);
    // At most one of pending and pendingNumber is set at a time. The next token is consumed as the
    // value before any name check. For example, "-folder -silent" sets folder to "-silent" and
    // leaves silent at 0.
    const ValueName* pending = nullptr;
    const NumberName* pendingNumber = nullptr;
    for (SNode* node = tokens.First(); node; node = node->Next()) {
        const SString& token = node->Name();
        if (pending) {
            (this->*(pending->text)).Assign(token.Text());
            pending = nullptr;
            continue;
        }
        if (pendingNumber) {
            // atoi yields 0 for a non-numeric value. For example, "-waitpid abc" gives 0, and
            // TakeUpdaterMutex then skips the wait, since it waits only when the value is
            // positive.
            this->*(pendingNumber->number) = std::atoi(token.Text());
            pendingNumber = nullptr;
            continue;
        }
        bool known = false;
        for (const CommandName& command : kCommands) {
            if (Is(token, command.name)) {
                mode = command.mode;
                known = true;
                break;
            }
        }
        if (known) continue;
        for (const FlagName& flag : kFlags) {
            if (Is(token, flag.name)) {
                this->*(flag.flag) = 1;
                known = true;
                break;
            }
        }
        if (known) continue;
        for (const ValueName& value : kValues) {
            if (Is(token, value.name)) {
                pending = &value;
                break;
            }
        }
        if (pending) continue;
        // A token that fails all four tables is dropped. A value or number name as the last token
        // leaves its pending pointer set when the loop ends, so nothing is assigned.
        for (const NumberName& number : kNumbers) {
            if (Is(token, number.name)) {
                pendingNumber = &number;
                break;
            }
        }
    }
}
