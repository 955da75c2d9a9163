// Plays a package's Updater.exe: records how it was started (command line,
// program path, working folder) into the file named by the environment
// variable UPDATER_RECORD_FILE, one "name=value" line each, and exits 0.
#include <windows.h>

#include <cstdio>

int main() {
    char recordFile[MAX_PATH];
    if (!GetEnvironmentVariableA("UPDATER_RECORD_FILE", recordFile, sizeof recordFile)) return 2;
    char modulePath[MAX_PATH] = {}, folder[MAX_PATH] = {};
    GetModuleFileNameA(nullptr, modulePath, sizeof modulePath);
    GetCurrentDirectoryA(sizeof folder, folder);
    FILE* record = std::fopen(recordFile, "wb");
    if (!record) return 3;
    std::fprintf(record, "commandline=%s\nmodule=%s\nfolder=%s\n", GetCommandLineA(), modulePath, folder);
    std::fclose(record);
    return 0;
}
