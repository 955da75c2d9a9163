#pragma once
#include <windows.h>

#include <string>

// A file held open without sharing by the holder program, as a running
// client holds its own files, until Release.
class FileHolder {
public:
    FileHolder() = default;
    ~FileHolder() { Release(); }
    FileHolder(const FileHolder&) = delete;
    FileHolder& operator=(const FileHolder&) = delete;

    // True once the holder has the file (it then writes readyFile).
    bool Hold(const std::string& file, const std::string& readyFile);
    // True when the holder let go and ended.
    bool Release();

private:
    HANDLE process_ = nullptr;
    HANDLE release_ = nullptr;
};
