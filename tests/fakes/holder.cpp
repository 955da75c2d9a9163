// Plays a program that keeps a file open without sharing, as a running
// client keeps its own files. "holder <file> <event name> <ready file>"
// opens the file, writes the ready file once it holds it, holds it until the
// named event is set, then lets go and exits 0.
#include <windows.h>

#include <cstdio>

int main(int argc, char** argv) {
    if (argc != 4) return 2;
    HANDLE file = CreateFileA(argv[1], GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return 3;
    HANDLE release = CreateEventA(nullptr, TRUE, FALSE, argv[2]);
    if (!release) return 4;
    FILE* ready = std::fopen(argv[3], "wb");
    if (!ready) return 5;
    std::fputs("held", ready);
    std::fclose(ready);
    WaitForSingleObject(release, INFINITE);
    CloseHandle(file);
    CloseHandle(release);
    return 0;
}
