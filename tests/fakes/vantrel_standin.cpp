// Plays the client or the assistant, chosen when it is built: a hidden
// top-level window with the program's class and title that ends on the
// program's stop message, unless it was started with "-ignore".
//
// It appends one line to a log when it starts ("start <name> module=<full
// path> folder=<working folder>"), when it ignores its stop message
// ("ignored <name>") and when its window is being destroyed ("end <name>"),
// each line written before the window state it reports can be seen. The log
// is the file named by the environment variable VANTREL_STANDIN_LOG, or
// "standin.log" beside the program.
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <string>

#if !defined(STANDIN_NAME) || !defined(STANDIN_CLASS) || !defined(STANDIN_TITLE) || \
    !defined(STANDIN_STOP_MESSAGE)
#error "build with STANDIN_NAME, STANDIN_CLASS, STANDIN_TITLE and STANDIN_STOP_MESSAGE"
#endif

namespace {

bool g_ignoreStop = false;

std::string LogPath() {
    char path[MAX_PATH] = {};
    if (GetEnvironmentVariableA("VANTREL_STANDIN_LOG", path, sizeof path)) return path;
    GetModuleFileNameA(nullptr, path, sizeof path);
    std::string log = path;
    return log.substr(0, log.rfind('\\') + 1) + "standin.log";
}

#if defined(STANDIN_RELEASE) && STANDIN_RELEASE >= 2
// The next release of the stand-in: the same behaviour, with code added near
// the start of the program, so everything after it moves, as between two
// builds of a real program.
volatile unsigned g_lineSum = 0;

__attribute__((noinline)) void SumLine(const std::string& line) {
    unsigned sum = 0;
    for (unsigned char c : line) sum = sum * 31 + c;
    g_lineSum = g_lineSum + sum;
}
#endif

// One write per line in append mode, so the client and the assistant can
// share a log; a moment of sharing conflict is waited out.
void AppendLine(const std::string& line) {
#if defined(STANDIN_RELEASE) && STANDIN_RELEASE >= 2
    SumLine(line);
#endif
    for (int attempt = 0; attempt < 100; ++attempt) {
        HANDLE file = CreateFileA(LogPath().c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                  nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file != INVALID_HANDLE_VALUE) {
            DWORD written = 0;
            WriteFile(file, line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
            CloseHandle(file);
            return;
        }
        Sleep(10);
    }
}

LRESULT CALLBACK WindowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == STANDIN_STOP_MESSAGE) {
        if (g_ignoreStop) {
            AppendLine(std::string("ignored ") + STANDIN_NAME + "\n");
        } else {
            DestroyWindow(window);
        }
        return 0;
    }
    if (message == WM_DESTROY) {
        AppendLine(std::string("end ") + STANDIN_NAME + "\n");
        PostQuitMessage(0);
        return 0;
    }
    return DefWindowProcA(window, message, wParam, lParam);
}

}  // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR commandLine, int) {
    g_ignoreStop = commandLine && std::strstr(commandLine, "-ignore") != nullptr;

    char module[MAX_PATH] = {}, folder[MAX_PATH] = {};
    GetModuleFileNameA(nullptr, module, sizeof module);
    GetCurrentDirectoryA(sizeof folder, folder);
    AppendLine(std::string("start ") + STANDIN_NAME + " module=" + module + " folder=" + folder + "\n");

    WNDCLASSA windowClass = {};
    windowClass.lpfnWndProc = WindowProcedure;
    windowClass.hInstance = instance;
    windowClass.lpszClassName = STANDIN_CLASS;
    if (!RegisterClassA(&windowClass)) return 2;
    // Hidden: FindWindow finds it all the same, and nothing appears on screen.
    HWND window = CreateWindowExA(0, STANDIN_CLASS, STANDIN_TITLE, WS_OVERLAPPEDWINDOW, 0, 0, 200,
                                  100, nullptr, nullptr, instance, nullptr);
    if (!window) return 3;

    MSG message;
    while (GetMessageA(&message, nullptr, 0, 0) > 0) {
        TranslateMessage(&message);
        DispatchMessageA(&message);
    }
    return 0;
}
