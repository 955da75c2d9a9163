#pragma once
#include <windows.h>

#include <string>
#include <vector>

// The stand-ins for the client and the assistant (tests/fakes): where the
// build put them, starting them, looking at their windows and their log,
// and ending them.
namespace standin {

enum class Program { Client, Assistant };

// The Windows path of the built stand-in; its file name is the product's
// ("tolvek.exe", "tolvekAssistant.exe").
std::string BuiltPath(Program program);
const char* FileName(Program program);
// Copies the stand-in into folder (with a trailing backslash) under its
// product name; its full path there.
std::string InstallInto(Program program, const std::string& folder);

// Its window, found as the updater finds it (class and title); null when
// it does not run.
HWND FindProgramWindow(Program program);
bool IsRunning(Program program);

// The number of processes of the program's file name, with or without a
// window yet: a program handed to the shell shows here as soon as the shell
// call returns.
int ProcessCount(Program program);

// Starts exePath with folder as working folder; ignoreStop makes it ignore
// its stop message. Waits for its window; false when none appeared.
bool Start(const std::string& exePath, const std::string& folder, bool ignoreStop);

// Every running stand-in of both kinds ended (found by its window or its
// file name), and waited for; true when none is left.
bool EndAll();

// The log every stand-in started by this process (or its children) writes:
// SetLog makes it path (through the inherited environment).
void SetLog(const std::string& path);
std::vector<std::string> LogLines(const std::string& path);

// The name of the lock that a test holds while stand-in windows may exist:
// the windows are the same for every test process.
constexpr const char kWindowsLock[] = "Local\\UpdaterStandInWindows";

}  // namespace standin
