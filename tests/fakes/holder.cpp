// Plays a program that keeps a file open without sharing, as a running
// client keeps its own files. "holder <file> <event name> <ready file>"
// opens the file, writes the ready file once it holds it, holds it until the
// named event is set, then lets go and exits 0. The arguments are read from
// the wide command line, so a path of any characters can be held.
#include <windows.h>
#include <shellapi.h>

int main() {
    int argc = 0;
    LPWSTR* argv = CommandLineToArgvW(GetCommandLineW(), &argc);
    if (!argv || argc != 4) return 2;
    HANDLE file = CreateFileW(argv[1], GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return 3;
    HANDLE release = CreateEventW(nullptr, TRUE, FALSE, argv[2]);
    if (!release) return 4;
    HANDLE ready = CreateFileW(argv[3], GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (ready == INVALID_HANDLE_VALUE) return 5;
    DWORD written = 0;
    WriteFile(ready, "held", 4, &written, nullptr);
    CloseHandle(ready);
    WaitForSingleObject(release, INFINITE);
    CloseHandle(file);
    CloseHandle(release);
    return 0;
}
