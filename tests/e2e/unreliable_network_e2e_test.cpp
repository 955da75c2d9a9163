// The real program on a bad network: a download that breaks or stalls is
// continued and installed, a server that answers slowly or without end is
// given up at the limit, and every request goes through the proxy of the
// user's Internet settings, which may ask for credentials.
#include <gtest/gtest.h>

#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "base/Registry.h"
#include "runtime/RegistryKeys.h"
#include "support/EndToEndTest.h"
#include "support/HttpTestSupport.h"
#include "support/LoopbackServer.h"
#include "support/RunLogs.h"
#include "support/TestFolder.h"
#include "support/UpdaterProcess.h"
#include "support/WindowDriver.h"

namespace {

const char kInternetSettings[] = "Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings";

// The proxy of the prefix's Internet settings, for the test's time: the
// values written, and removed at the end.
class UserProxy {
public:
    explicit UserProxy(int port) {
        WriteRegistryDword(HKEY_CURRENT_USER, kInternetSettings, "ProxyEnable", 1);
        WriteRegistryString(HKEY_CURRENT_USER, kInternetSettings, "ProxyServer",
                            ("127.0.0.1:" + std::to_string(port)).c_str());
    }
    ~UserProxy() {
        DeleteRegistryEntry(HKEY_CURRENT_USER, kInternetSettings, "ProxyEnable");
        DeleteRegistryEntry(HKEY_CURRENT_USER, kInternetSettings, "ProxyServer");
    }
};

// A dialog of the process with a password box.
struct CredentialsDialog {
    DWORD process;
    HWND found;
};

BOOL CALLBACK FindCredentialsDialog(HWND window, LPARAM parameter) {
    auto* search = reinterpret_cast<CredentialsDialog*>(parameter);
    DWORD owner = 0;
    GetWindowThreadProcessId(window, &owner);
    char name[32] = {};
    GetClassNameA(window, name, sizeof name);
    if (owner != search->process || std::string(name) != "#32770" || !IsWindowVisible(window)) return TRUE;
    bool password = false;
    for (HWND child = FindWindowExA(window, nullptr, "Edit", nullptr); child;
         child = FindWindowExA(window, child, "Edit", nullptr)) {
        if (GetWindowLongA(child, GWL_STYLE) & ES_PASSWORD) password = true;
    }
    if (!password) return TRUE;
    search->found = window;
    return FALSE;
}

BOOL CALLBACK DescribeWindowsOf(HWND window, LPARAM parameter);

// The dialog's caption and controls, for a failure message.
std::string Describe(HWND dialog) {
    char text[256] = {};
    GetWindowTextA(dialog, text, sizeof text);
    std::string description = std::string("\"") + text + "\":";
    for (HWND child = GetWindow(dialog, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
        char name[64] = {};
        GetClassNameA(child, name, sizeof name);
        GetWindowTextA(child, text, sizeof text);
        description += " " + std::string(name) + "#" + std::to_string(GetDlgCtrlID(child)) + "=" + text;
    }
    return description;
}

struct Windows {
    DWORD process;
    std::string text;
};

BOOL CALLBACK DescribeWindowsOf(HWND window, LPARAM parameter) {
    auto* windows = reinterpret_cast<Windows*>(parameter);
    DWORD owner = 0;
    GetWindowThreadProcessId(window, &owner);
    if (owner == windows->process && IsWindowVisible(window)) windows->text += "\n" + Describe(window);
    return TRUE;
}

std::string WindowsOf(DWORD process) {
    Windows windows = {process, ""};
    EnumWindows(DescribeWindowsOf, reinterpret_cast<LPARAM>(&windows));
    return windows.text;
}

HWND WaitForCredentialsDialog(DWORD process, int timeoutMs) {
    for (int waited = 0; waited < timeoutMs; waited += 100) {
        CredentialsDialog search = {process, nullptr};
        EnumWindows(FindCredentialsDialog, reinterpret_cast<LPARAM>(&search));
        if (search.found) return search.found;
        Sleep(100);
    }
    return nullptr;
}

class UnreliableNetwork : public EndToEndTest {
protected:
    static void SetUpTestSuite() { ASSERT_TRUE(HttpClient::Init("network test")); }
    static void TearDownTestSuite() { HttpClient::Shutdown(); }
    void SetUp() override {
        EndToEndTest::SetUp();
        if (HasFatalFailure()) return;
        ASSERT_TRUE(server_.Start(folder_.Path()));
        recordFile_ = folder_.At("record.txt");
        SetEnvironmentVariableA("UPDATER_RECORD_FILE", recordFile_.c_str());
        e2e::ForgetRunLogs({"Install.log", "Update.log"});
    }
    void TearDown() override {
        SetEnvironmentVariableA("UPDATER_RECORD_FILE", nullptr);
        EndToEndTest::TearDown();
    }

    void PlacePackage() {
        ASSERT_TRUE(CopyFileA((e2e::PackagesFolder() + "\\package.zip").c_str(), folder_.At("package.zip").c_str(),
                              FALSE));
    }
    std::string Get(const std::string& url) {
        HookRecord record;
        RecordingClient client(url.c_str(), &record);
        client.SendRequest();
        return record.body;
    }
    // Runs the program to its end, which must come with the exit value
    // expected (0: handed over to the recorder, which ends with 0; 1603:
    // failed); the milliseconds it took.
    long Run(const std::string& program, const std::string& arguments, int expected, int limitMs = 120000) {
        const DWORD begin = GetTickCount();
        e2e::UpdaterProcess updater(program, arguments);
        EXPECT_TRUE(updater.Started());
        EXPECT_EQ(expected, updater.Wait(limitMs));
        return static_cast<long>(GetTickCount() - begin);
    }
    // The proxy's own folder, where it records what passed through it.
    std::string ProxyFolder() {
        const std::string path = folder_.At("proxy");
        CreateDirectoryA(path.c_str(), nullptr);
        return path;
    }
    std::string Offer(const std::string& packageUrl) {
        WriteFileBytes(folder_.At("offer.txt"), "status=1\nurl=" + packageUrl + "\n");
        return server_.BaseUrl() + "/update/offer.txt";
    }

    LoopbackServer server_;
    std::string recordFile_;
};

}  // namespace

// The package arrives in pieces, each try continuing the last; it passes the
// signature check and its updater is started.
TEST_F(UnreliableNetwork, ABrokenOrStalledDownloadIsContinuedAndHandedOver) {
    if (!HaveSignedPackages()) GTEST_SKIP() << kNoSignedPackages;
    PlacePackage();
    const size_t size = ReadFileBytes(folder_.At("package.zip")).size();
    const std::string drop = std::to_string(size / 3 + 1);
    struct Case {
        std::string query;
        int retries;
    };
    // A silence loses the block being read: after a try that kept nothing
    // the download reads small blocks, one kept per try here.
    const Case cases[] = {{"drop=" + drop, 2}, {"drop=" + drop + "&stall=1", 4}};
    for (const Case& c : cases) {
        const std::string& query = c.query;
        SCOPED_TRACE(query);
        Get(server_.BaseUrl() + "/flakystats/package.zip?reset=1");
        DeleteFileA(recordFile_.c_str());
        e2e::ForgetRunLogs({"Install.log"});
        const std::string url = server_.BaseUrl() + "/flaky/package.zip?" + query;
        Run(e2e::FaultTwinPath(), "-install -silent -testwaitlimit 2000 -downloadurl " + url, 0);
        EXPECT_FALSE(e2e::WaitForRecord(recordFile_)["module"].empty()) << "the package's updater was not started";
        const std::string log = Log("Install.log");
        EXPECT_EQ(c.retries, CountOf(log, "[DownloadRetry] " + url)) << log;
        int requests = 0;
        long long sent = 0;
        std::sscanf(Get(server_.BaseUrl() + "/flakystats/package.zip").c_str(), "requests=%d\nsent=%lld", &requests,
                    &sent);
        EXPECT_EQ(c.retries + 1, requests);
        if (c.query.find("stall") == std::string::npos) {
            EXPECT_EQ(static_cast<long long>(size), sent);  // each byte once
        }
    }
}

// The test twin's short limit in place of the minute: silence, a drip and
// an endless answer each end the run at the limit, in words.
TEST_F(UnreliableNetwork, AStalledSlowOrEndlessUpdateCheckEndsAtItsLimit) {
    struct Case {
        const char* path;
        const char* ending;
    };
    const Case cases[] = {
        // The silence lasts as long as the whole request may.
        {"/hostile/silent", "no whole answer within 3 s"},
        {"/hostile/slow?interval=1", "no whole answer within 3 s"},
        {"/hostile/endless?rate=20", "no whole answer within 3 s"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        e2e::ForgetRunLogs({"Install.log"});
        const std::string url = server_.BaseUrl() + c.path;
        const long elapsed = Run(e2e::FaultTwinPath(), "-install -silent -testwaitlimit 3000 -updateurl " + url, 1603);
        const std::string log = Log("Install.log");
        // The URL carries the built-in invitation reference too.
        const std::string line = LineStartingWith(log, "[Error] Check updates failed: " + url);
        EXPECT_NE(std::string::npos, line.find(std::string(": ") + c.ending + " ")) << log;
        EXPECT_LT(elapsed, 3000 + 5000);
        std::printf("bounded wait, %s: the run ended after %.1f s (limit 3 s)\n", c.path, elapsed / 1000.0);
    }
}

// Every request of a run (the check and the download) goes through the
// proxy of the user's Internet settings.
TEST_F(UnreliableNetwork, EveryRequestGoesThroughTheUsersProxy) {
    if (!HaveSignedPackages()) GTEST_SKIP() << kNoSignedPackages;
    PlacePackage();
    const std::string proxyFolder = ProxyFolder();
    LoopbackServer proxy;
    ASSERT_TRUE(proxy.Start(proxyFolder));
    const std::string package = server_.BaseUrl() + "/files/package.zip";
    const std::string check = Offer(package);
    {
        UserProxy settings(proxy.Port());
        Run(e2e::UpdaterWithoutBuiltIns(), "-install -silent -updateurl " + check, 0);
    }
    EXPECT_FALSE(e2e::WaitForRecord(recordFile_)["module"].empty()) << Log("Install.log");
    EXPECT_EQ(check + "\t\n" + package + "\t\n", ReadFileBytes(proxyFolder + "\\proxy.log"));
}

// A proxy that asks for credentials: a silent run fails naming it; an
// interactive one asks the user in the system's dialog and sends them.
TEST_F(UnreliableNetwork, AProxyAskingForCredentials) {
    const std::string proxyFolder = ProxyFolder();
    LoopbackServer proxy;
    ASSERT_TRUE(proxy.Start(proxyFolder));
    Get(proxy.BaseUrl() + "/proxy-auth?user=tester&password=secret");
    const std::string check = Offer("");
    UserProxy settings(proxy.Port());

    Run(e2e::UpdaterWithoutBuiltIns(), "-install -silent -updateurl " + check, 1603);
    const std::string line = LineStartingWith(Log("Install.log"), "[Error] Check updates failed: ");
    EXPECT_EQ("[Error] Check updates failed: " + check + ": the proxy 127.0.0.1:" + std::to_string(proxy.Port()) +
                  " answered 407 (Proxy Authentication Required); a silent run does not ask for its user name "
                  "and password ",
              line);

    // An update, which shows no page before the check.
    CreateDirectoryA(folder_.At("installed").c_str(), nullptr);
    WriteRegistryString(HKEY_CURRENT_USER, kUninstallKey, kInstallLocationValue, folder_.At("installed").c_str());
    WriteRegistryString(HKEY_CURRENT_USER, kUninstallKey, kDisplayVersionValue, "1.0");
    e2e::UpdaterProcess updater(e2e::UpdaterWithoutBuiltIns(), "-update -updateurl " + check);
    ASSERT_TRUE(updater.Started());
    HWND dialog = WaitForCredentialsDialog(updater.Id(), 30000);
    ASSERT_NE(nullptr, dialog) << "no dialog asked for the proxy's credentials" << Log("Update.log");
    HWND user = FindWindowExA(dialog, nullptr, "Edit", nullptr);
    HWND password = FindWindowExA(dialog, user, "Edit", nullptr);
    SetWindowTextA(user, "tester");
    SetWindowTextA(password, "secret");
    EXPECT_TRUE(wd::PostCommand(dialog, IDOK));
    // "No update available." in English.
    HWND box = e2e::WaitForMessageBox(updater.Id(), "No new version available.", 30000);
    ASSERT_NE(nullptr, box) << Log("Update.log") << ReadFileBytes(proxyFolder + "\\proxy.log")
                            << WindowsOf(updater.Id());
    wd::ClickButton(box, IDOK);
    EXPECT_EQ(0, updater.Wait());
    // "tester:secret" in base64.
    EXPECT_NE(std::string::npos, ReadFileBytes(proxyFolder + "\\proxy.log").find(check + "?old=1.0\tBasic dGVzdGVyOnNlY3JldA=="))
        << ReadFileBytes(proxyFolder + "\\proxy.log");
}

// The figures of the closing note, with the real limits: how long a run
// takes to give up on a server that never ends its answer, or sends a byte
// a second. Set UPDATER_NETWORK_FIGURES=1 to run (about two minutes).
TEST_F(UnreliableNetwork, FiguresOfTheRealLimits) {
    if (!std::getenv("UPDATER_NETWORK_FIGURES")) GTEST_SKIP() << "UPDATER_NETWORK_FIGURES not set";
    for (const char* path : {"/hostile/endless?rate=50", "/hostile/slow?interval=1"}) {
        e2e::ForgetRunLogs({"Install.log"});
        const std::string url = server_.BaseUrl() + path;
        const long elapsed = Run(e2e::UpdaterWithoutBuiltIns(), "-install -silent -updateurl " + url, 1603, 300000);
        const std::string line = LineStartingWith(Log("Install.log"), "[Error] Check updates failed: ");
        EXPECT_NE(std::string::npos, line.find("no whole answer within 60 s")) << line;
        EXPECT_LT(elapsed, 65000);
        std::printf("figure: %s: the run ended after %.1f s (deadline 60 s, goal <= 65 s): %s\n", path,
                    elapsed / 1000.0, line.c_str());
    }
}
