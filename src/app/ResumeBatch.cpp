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

SString ResumeBatchText(const char* updaterPath, const char* commandLine, const char* echoText) {
    SString command(commandLine);
    command.ReplaceAll(" -silent", "");
    SString program("\"");
    program.Append(updaterPath);
    program.Append("\" ");
    SString text("@echo off\r\necho ");
    text.Append(EscapeForBatchLine(echoText).Text());
    text.Append("\r\n");
    text.Append(EscapeForBatchLine((program + command + " -noreboot -rightafterreboot").Text()).Text());
    text.Append("\r\n");
    return text;
}
