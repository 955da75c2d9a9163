/*
 * Builds the quoted Run value for the assistant and decides when an update rewrites it.
 */
#include "package/Autostart.h"

#include <cstring>

SString AssistantAutostartEntry(const char* folder) {
    return SString("\"") + folder + "\\tolvekAssistant.exe\"";
}

bool ShouldWriteAutostart(bool requested, const char* current, const char* wanted) {
    if (requested) return true;
    return current[0] != '\0' && std::strcmp(current, wanted) != 0;
}
