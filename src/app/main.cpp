// Entry point: the hidden main window, the message loop and the top-level
// handler that turns a failure into the "Updater Error" box.
#include <windows.h>

#include <cstdlib>
#include <cstring>

#include "app/Controller.h"
#include "app/ExitValue.h"
#include "base/SException.h"
#include "base/WideShell.h"
#include "net/HttpClient.h"
#include "runtime/CarriedException.h"
#include "runtime/CrashReport.h"
#include "runtime/Messages.h"
#include "runtime/RunLog.h"
#include "runtime/Trace.h"
#include "ui/res/resource.h"

namespace {

// The window is never shown: it only receives the message objects that the
// worker threads post. The menu, accelerators and About box of its class stay
// resources, reachable by no one, so nothing here handles them.
LRESULT HandleWindowMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_DESTROY:
        PostQuitMessage(0);
        return 0;
    case kMessageObjectMessage:
        return DeliverMessageObject(lParam);
    }
    return DefWindowProcA(window, message, wParam, lParam);
}

LRESULT CALLBACK WindowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    try {
        return HandleWindowMessage(window, message, wParam, lParam);
    } catch (...) {
        // Carried to the message loop, which rethrows it to WinMain's handler.
        CarryException(std::current_exception());
        return 1;
    }
}

HWND CreateMainWindow(HINSTANCE instance) {
    char title[100], className[100];
    LoadStringA(instance, IDS_APP_TITLE, title, sizeof title);
    LoadStringA(instance, IDC_UPDATER, className, sizeof className);

    WNDCLASSEXA windowClass = {};
    windowClass.cbSize = sizeof windowClass;
    windowClass.style = CS_HREDRAW | CS_VREDRAW;
    windowClass.lpfnWndProc = WindowProcedure;
    windowClass.hInstance = instance;
    windowClass.hIcon = LoadIconA(instance, MAKEINTRESOURCEA(IDI_UPDATER));
    windowClass.hIconSm = LoadIconA(instance, MAKEINTRESOURCEA(IDI_UPDATER));
    windowClass.hCursor = LoadCursorA(nullptr, IDC_ARROW);
    windowClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
    windowClass.lpszMenuName = MAKEINTRESOURCEA(IDC_UPDATER);
    windowClass.lpszClassName = className;
    RegisterClassExA(&windowClass);

    return CreateWindowExA(0, className, title, WS_OVERLAPPEDWINDOW, 100, 100, 100, 100,
                           nullptr, nullptr, instance, nullptr);
}

#ifdef UPDATER_DELIBERATE_FAULT
// The test twin only: "-testfault" faults once the run has started, as a
// crash in any step would, to show what a crash leaves behind.
void FaultWhenAsked(const char* commandLine) {
    if (!strstr(commandLine, "-testfault")) return;
    volatile int* nowhere = nullptr;
    *nowhere = 1;
}

// The test twin only: "-testwaitlimit MS" puts one short limit in place of
// the requests' deadlines and stall limits, so that the tests of bounded
// waits run the whole program without spending a minute each.
void ShortenWaitsWhenAsked(const char* commandLine) {
    const char* option = strstr(commandLine, "-testwaitlimit ");
    if (option) SetHttpWaitLimitForTests(static_cast<unsigned>(atoi(option + 15)));
}
#endif

}  // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int) {
    InstallCrashReport();
    // In UTF-8 from the wide command line: the ANSI one has lost every
    // character of a path that the code page cannot hold.
    const SString arguments = ProcessArgumentsU();
    const char* commandLine = arguments.Text();
    HWND window = CreateMainWindow(instance);
    if (!window) return ExitValue(RunOutcome::Failed);
    Controller& controller = TheController();
    try {
        updaterLog_SetLevelMask(kTraceAllLevels);
        updaterLog_UseCriticalSection();
#ifdef UPDATER_DELIBERATE_FAULT
        ShortenWaitsWhenAsked(commandLine);
#endif
        controller.Init(window, instance, commandLine);
#ifdef UPDATER_DELIBERATE_FAULT
        FaultWhenAsked(commandLine);
#endif
        int result = controller.MessageLoop();
        controller.Shutdown();
        RunLog::Instance().Close();
        return result;
    } catch (const std::exception& failure) {
        controller.ReportFatal(failure.what());
        RunLog::Instance().Close();
        return ExitValue(controller.FailureOutcome());
    }
}
