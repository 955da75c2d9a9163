#include "app/ResumeBatch.h"

#include <cstring>

SString EscapeForBatchLine(const char* text) {
    SString escaped;
    bool quoted = false;
    for (const char* c = text; *c; ++c) {
        if (*c == '"') quoted = !quoted;
        if (*c == '%') {
            escaped.Append("%");
        } else if (!quoted && std::strchr("&|<>^()", *c)) {
            escaped.Append("^");
        }
        char one[2] = {*c, '\0'};
        escaped.Append(one);
    }
    return escaped;
}

namespace {
const char kResumeFlags[] = " -noreboot -rightafterreboot";

bool EndsWith(const SString& text, const char* tail) {
    size_t length = std::strlen(tail);
    return text.Length() >= length && std::strcmp(text.Text() + text.Length() - length, tail) == 0;
}
}  // namespace

SString WithoutWaitOption(const char* commandLine) {
    const char kOption[] = " -waitpid ";
    SString text;
    const char* rest = commandLine;
    for (const char* found; (found = std::strstr(rest, kOption)) != nullptr;) {
        SString before;
        before.Assign(rest, static_cast<size_t>(found - rest));
        text.Append(before.Text());
        rest = found + std::strlen(kOption);
        while (*rest == ' ') ++rest;
        while (*rest && *rest != ' ') ++rest;
    }
    text.Append(rest);
    return text;
}

SString ResumeBatchText(const char* updaterPath, const char* commandLine, const char* echoText,
                        const char* folder) {
    SString command = WithoutWaitOption(commandLine);
    command.ReplaceAll(" -silent", "");
    // A resumed run rewrites the batch file that cmd is still running, and
    // cmd reads on from its old position once the updater returns: the
    // resumed command keeps its flags once, so the file stays the same bytes
    // and nothing is left to read as a command.
    if (EndsWith(command, kResumeFlags)) {
        SString shorter;
        shorter.Assign(command.Text(), command.Length() - std::strlen(kResumeFlags));
        command = shorter;
    }
    // Before the flags, so that the resumed run's command line still ends
    // with them.
    if (folder && *folder) command.AppendFormat(" -folder \"%s\"", folder);
    command.Append(kResumeFlags);
    SString program("\"");
    program.Append(updaterPath);
    program.Append("\" ");
    SString text("@echo off\r\necho ");
    text.Append(EscapeForBatchLine(echoText).Text());
    text.Append("\r\n");
    text.Append(EscapeForBatchLine((program + command).Text()).Text());
    text.Append("\r\n");
    return text;
}
