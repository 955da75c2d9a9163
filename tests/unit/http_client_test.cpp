#include <gtest/gtest.h>

#include <windows.h>

#include <cctype>
#include <cstring>
#include <string>
#include <vector>

#include "net/HttpClient.h"
#include "runtime/Trace.h"
#include "support/HttpTestSupport.h"
#include "support/ImportPatch.h"
#include "support/LoopbackServer.h"
#include "support/TestFolder.h"

namespace {

using Record = HookRecord;

using Events = std::vector<std::string>;

Record Request(const std::string& url, const char* method = "GET") {
    Record record;
    RecordingClient client(url.c_str(), &record);
    client.SetMethod(method);
    client.Execute();  // the worker's part, on this thread
    return record;
}

std::string Pattern(size_t length) {
    std::string bytes(length, '\0');
    for (size_t i = 0; i < length; ++i) bytes[i] = PatternByte(i);
    return bytes;
}

class HttpClientTest : public testing::Test {
protected:
    static void SetUpTestSuite() { ASSERT_TRUE(HttpClient::Init("tolvek Updater 2.9.3")); }
    static void TearDownTestSuite() { HttpClient::Shutdown(); }
    void SetUp() override { ASSERT_TRUE(server_.Start()); }

    LoopbackServer server_;
};

}  // namespace

TEST_F(HttpClientTest, AnyStatusIsHandedOnWithItsBody) {
    for (int status : {200, 404, 500}) {
        SCOPED_TRACE(status);
        Record record = Request(server_.BaseUrl() + "/status/" + std::to_string(status));
        EXPECT_EQ((Events{"sent", "headers " + std::to_string(status), "data", "finished"}),
                  record.events);
        EXPECT_EQ("status " + std::to_string(status) + "\n", record.body);
        EXPECT_EQ(0u, record.headers.find("HTTP/1.0 " + std::to_string(status) + " "));
        EXPECT_NE(std::string::npos, record.headers.find("\r\nContent-Length: "));
        EXPECT_EQ("\r\n\r\n", record.headers.substr(record.headers.size() - 4));
    }
}

TEST_F(HttpClientTest, BodiesArriveWholeInPiecesOfAtMostAMegabyte) {
    struct Case {
        const char* route;
        size_t size;
    };
    // Without a content-length the end of the connection ends the body.
    const Case cases[] = {{"/nolength?size=", 3000001}, {"/large?size=", 5000000},
                          {"/large?size=", 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.route) + std::to_string(c.size));
        Record record = Request(server_.BaseUrl() + c.route + std::to_string(c.size));
        Events expected = {"sent", "headers 200", "data", "finished"};
        if (c.size == 0) expected = {"sent", "headers 200", "finished"};
        EXPECT_EQ(expected, record.events);
        EXPECT_TRUE(record.body == Pattern(c.size)) << "body of " << record.body.size() << " bytes";
        for (int piece : record.pieces) {
            EXPECT_GT(piece, 0);
            EXPECT_LE(piece, 1048576);
        }
    }
}

// HTTP/1.0 has no way to tell a cut connection from the end of the body but
// the announced length; at this level it is a normal end.
TEST_F(HttpClientTest, AConnectionClosedInTheBodyEndsTheBody) {
    Record record = Request(server_.BaseUrl() + "/truncate?size=2000000&send=700000");
    ASSERT_FALSE(record.events.empty());
    EXPECT_EQ("finished", record.events.back());
    EXPECT_EQ((Events{"sent", "headers 200", "data"}),
              Events(record.events.begin(), record.events.begin() + 3));
    EXPECT_TRUE(record.body == Pattern(700000)) << "body of " << record.body.size() << " bytes";
}

// The server must see the target as it was given: decoding it first would
// send a raw space, make the server decode "%25" a second time and move the
// part after "%3f" into the query.
TEST_F(HttpClientTest, ThePathAndQueryAreSentAsGiven) {
    for (const std::string target :
         {"/echo/a%20b/c.txt", "/echo/100%2541?x=%25&y=a+b", "/echo/a%3fb=1", "/echo/A%2Fb",
          "/echo/plain/file.zip?iref=1&name=n"}) {
        SCOPED_TRACE(target);
        Record record = Request(server_.BaseUrl() + target);
        EXPECT_EQ((Events{"sent", "headers 200", "data", "finished"}), record.events) << record.error;
        EXPECT_EQ(target, record.body);
    }
}

namespace {

// Plays a connection that breaks in the middle of the body: the first read
// is the real one, every later one fails with the chosen error, as WinINet
// reports it on Windows. (Under Wine a reset connection either fails with a
// socket error or reads as a normal end, depending on timing.)
DWORD g_readError = 0;
using InternetReadFileFunction = BOOL(WINAPI*)(HINTERNET, void*, DWORD, DWORD*);
InternetReadFileFunction g_realRead = nullptr;
int g_reads = 0;

BOOL WINAPI BreakingRead(HINTERNET request, void* buffer, DWORD size, DWORD* read) {
    if (g_reads++ == 0) return g_realRead(request, buffer, size, read);
    *read = 0;
    SetLastError(g_readError);
    return FALSE;
}

}  // namespace

TEST_F(HttpClientTest, ABodyCutShortFailsWithTheReadError) {
    ImportPatch patch("wininet.dll", "InternetReadFile", reinterpret_cast<const void*>(&BreakingRead));
    ASSERT_TRUE(patch.Applied());
    g_realRead = patch.Original<InternetReadFileFunction>();
    const std::string target = "/nolength?size=3000000";
    const std::string where = ": 127.0.0.1:" + std::to_string(server_.Port()) + target;
    struct Case {
        DWORD error;
        bool fails;
    };
    const Case cases[] = {
        {ERROR_INTERNET_CONNECTION_ABORTED, true},
        {ERROR_INTERNET_OPERATION_CANCELLED, true},
        {ERROR_INTERNET_CONNECTION_RESET, true},
        {ERROR_NO_MORE_FILES, true},
        // The request's handle closed from another thread ends the body.
        {ERROR_INVALID_HANDLE, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.error);
        g_readError = c.error;
        g_reads = 0;
        Record record = Request(server_.BaseUrl() + target);
        if (c.fails) {
            EXPECT_EQ((Events{"sent", "headers 200", "data", "error", "finished"}), record.events);
            EXPECT_EQ("InternetReadFile() failed with " + std::string(HttpClient::ErrorText(c.error).Text()) + where,
                      record.error);
        } else {
            EXPECT_EQ((Events{"sent", "headers 200", "data", "finished"}), record.events);
        }
        EXPECT_TRUE(record.body == Pattern(record.body.size()));
        EXPECT_LT(record.body.size(), 3000000u);
    }
}

TEST_F(HttpClientTest, RequestsThatCannotBeSentFailBeforeAnyNetworkAccess) {
    const std::string base = server_.BaseUrl();
    struct Case {
        std::string url;
        const char* method;
        std::string error;
    };
    const Case cases[] = {
        {"ftp://127.0.0.1/package.zip", "GET",
         "Protocol=ftp: not supported: url=ftp://127.0.0.1/package.zip"},
        // The scheme is compared case-sensitively.
        {"HTTPS://127.0.0.1/x", "GET", "Protocol=HTTPS: not supported: url=HTTPS://127.0.0.1/x"},
        {base + "/status/200", "PUT", "Method=PUT not supported, url=" + base + "/status/200"},
        // Every check is made; the texts follow each other.
        {"ftp://h/x", "DELETE",
         "Protocol=ftp: not supported: url=ftp://h/xMethod=DELETE not supported, url=ftp://h/x"},
        {"C:\\packages\\p.zip", "GET",
         "URL part missing: protocol=file: host= port=80 uri=C:\\packages\\p.zip"},
        // A port no connection can use is refused, not wrapped to another.
        {"http://127.0.0.1:65616/x", "GET", "Port out of range 1 to 65535: url=http://127.0.0.1:65616/x"},
        {"https://127.0.0.1:0/x", "GET", "Port out of range 1 to 65535: url=https://127.0.0.1:0/x"},
        {"http://127.0.0.1:123456789012345678901/x", "GET",
         "Port out of range 1 to 65535: url=http://127.0.0.1:123456789012345678901/x"},
        // A host after a "?" or "#" is not the request's host.
        {"http://good.example.com?@evil.example/p", "GET",
         "URL part missing: protocol=http: host= port=80 uri=//good.example.com?@evil.example/p"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        Record record = Request(c.url, c.method);
        EXPECT_EQ((Events{"error", "finished"}), record.events);
        EXPECT_EQ(c.error, record.error);
    }
}

TEST_F(HttpClientTest, FailuresAreTracedWithTheTextGatheredSoFar) {
    updaterLog_ClearRecords();
    TraceSink previous = updaterLog_SetSink(updaterLog_StoreSink);
    Request("ftp://h/x", "DELETE");
    updaterLog_SetSink(previous);
    std::vector<std::string> warnings;
    for (TraceRecord* r = updaterLog().records; r; r = r->next) {
        EXPECT_EQ(static_cast<uint32_t>(kTraceWarning), r->level);
        EXPECT_STREQ("HttpClient", r->context.Text());
        EXPECT_STREQ("Execute", r->operation.Text());
        warnings.push_back(r->message.Text());
    }
    updaterLog_ClearRecords();
    EXPECT_EQ((std::vector<std::string>{
                  "Protocol=ftp: not supported: url=ftp://h/x",
                  "Protocol=ftp: not supported: url=ftp://h/xMethod=DELETE not supported, url=ftp://h/x"}),
              warnings);
}

TEST_F(HttpClientTest, NetworkFailuresNameTheStageErrorHostPortAndTarget) {
    // Nothing listens at the server's port once it is stopped; an https URL
    // without a port goes to 443, where nothing listens either.
    const int port = server_.Port();
    server_.Stop();
    struct Case {
        std::string url;
        std::string prefix, suffix;
    };
    const Case cases[] = {
        {"http://127.0.0.1:" + std::to_string(port) + "/a?b=c", "HttpSendRequest failed with 120",
         "): 127.0.0.1:" + std::to_string(port) + "/a?b=c"},
        {"https://127.0.0.1/secure", "HttpSendRequest failed with 120", "): 127.0.0.1:443/secure"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        Record record = Request(c.url);
        EXPECT_EQ((Events{"error", "finished"}), record.events);
        EXPECT_EQ(0u, record.error.find(c.prefix)) << record.error;
        ASSERT_GE(record.error.size(), c.suffix.size());
        EXPECT_EQ(c.suffix, record.error.substr(record.error.size() - c.suffix.size()));
    }
}

TEST_F(HttpClientTest, ARequestBeforeInitFails) {
    HttpClient::Shutdown();
    Record record = Request(server_.BaseUrl() + "/status/200");
    ASSERT_TRUE(HttpClient::Init("tolvek Updater 2.9.3"));
    EXPECT_EQ((Events{"error", "finished"}), record.events);
    EXPECT_EQ("WinInet not initialized: call HttpClient::Init", record.error);
    EXPECT_STREQ("", HttpClient::LastInitError().Text());
}

TEST(HttpClientErrorText, NumberAndOneLineText) {
    for (DWORD code : {DWORD(ERROR_INTERNET_CANNOT_CONNECT), DWORD(ERROR_INTERNET_TIMEOUT),
                       DWORD(2)}) {
        std::string text = HttpClient::ErrorText(code).Text();
        SCOPED_TRACE(text);
        EXPECT_EQ(0u, text.find(std::to_string(code) + " ("));
        EXPECT_EQ(')', text.back());
        EXPECT_GT(text.size(), std::to_string(code).size() + 3);
        EXPECT_EQ(std::string::npos, text.find_first_of("\r\n"));
    }
}

namespace {

std::string Lower(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

}  // namespace

// WinINet's codes are looked up where their texts are, the rest in the
// system's table; a code nobody knows still says which it was.
TEST(HttpClientErrorText, EveryCodeReadsInWordsWithItsNumber) {
    struct Case {
        DWORD code;
        const char* word;  // part of the text, in any case
    };
    const Case cases[] = {
        {ERROR_INTERNET_NAME_NOT_RESOLVED, "resolved"},
        {ERROR_INTERNET_CANNOT_CONNECT, "connect"},
        {ERROR_INTERNET_SEC_CERT_REV_FAILED, "revocation"},
        {ERROR_INTERNET_INVALID_CA, "trusted authority"},
        {ERROR_ACCESS_DENIED, "denied"},
        {99999, "error 99999"},
    };
    for (const Case& c : cases) {
        const std::string number = std::to_string(c.code);
        const std::string text = HttpClient::ErrorText(c.code).Text();
        SCOPED_TRACE(text);
        ASSERT_EQ(0u, text.find(number + " ("));
        ASSERT_EQ(')', text.back());
        const std::string words = text.substr(number.size() + 2, text.size() - number.size() - 3);
        EXPECT_FALSE(words.empty());
        EXPECT_EQ(std::string::npos, Lower(words).find("unknown error"));
        EXPECT_NE(std::string::npos, Lower(words).find(c.word));
        EXPECT_EQ(std::string::npos, text.find_first_of("\r\n"));
    }
    EXPECT_STREQ("99999 (Error 99999)", HttpClient::ErrorText(99999).Text());
}

TEST(HttpClientErrorText, ADetailFollowsTheTextOnTheSameLine) {
    const std::string text =
        HttpClient::ErrorText(ERROR_INTERNET_EXTENDED_ERROR, SString("550 Not here.\r\n  Try later.\t")).Text();
    EXPECT_EQ(0u, text.find("12003 (")) << text;
    const std::string end = "; 550 Not here. Try later.)";
    ASSERT_GE(text.size(), end.size()) << text;
    EXPECT_EQ(end, text.substr(text.size() - end.size())) << text;
    EXPECT_STREQ("99999 (Error 99999)", HttpClient::ErrorText(99999, SString(" \r\n")).Text());
}

// The last failure is read as it stands: its code survives the reading, and
// without an extended error there is no detail.
TEST(HttpClientErrorText, TheLastFailureKeepsItsCode) {
    const struct {
        DWORD code;
        const char* start;
        const char* word;
    } cases[] = {{ERROR_INTERNET_CANNOT_CONNECT, "12029 (", "connect"}, {99999, "99999 (", "error 99999"}};
    for (const auto& c : cases) {
        SetLastError(c.code);
        const std::string text = HttpClient::LastFailureText().Text();
        SCOPED_TRACE(text);
        EXPECT_EQ(c.code, GetLastError());
        EXPECT_EQ(0u, text.find(c.start));
        EXPECT_NE(std::string::npos, Lower(text).find(c.word));
        EXPECT_EQ(std::string::npos, text.find(';'));
    }
}

// An FTP server on 127.0.0.1 that greets, reads the log-in and refuses it
// with a line of its own: WinINet reports that as an extended error and keeps
// the server's line for the thread. The socket functions are loaded at run
// time, so the test programs need not link the socket library.
namespace {

struct RefusingFtpServer {
    static constexpr const char* kRefusal = "421 The test server is closed for repairs.";
    int(WINAPI* startup)(WORD, WSADATA*) = nullptr;
    SOCKET(WINAPI* open)(int, int, int) = nullptr;
    int(WINAPI* bind)(SOCKET, const sockaddr*, int) = nullptr;
    int(WINAPI* listen)(SOCKET, int) = nullptr;
    int(WINAPI* name)(SOCKET, sockaddr*, int*) = nullptr;
    SOCKET(WINAPI* accept)(SOCKET, sockaddr*, int*) = nullptr;
    int(WINAPI* send)(SOCKET, const char*, int, int) = nullptr;
    int(WINAPI* recv)(SOCKET, char*, int, int) = nullptr;
    int(WINAPI* close)(SOCKET) = nullptr;
    SOCKET listener = INVALID_SOCKET;
    HANDLE thread = nullptr;
    int port = 0;

    template <typename F>
    static bool Bind(HMODULE module, const char* symbol, F& function) {
        function = reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(module, symbol)));
        return function != nullptr;
    }
    bool Start() {
        HMODULE module = LoadLibraryA("ws2_32.dll");
        WSADATA data;
        if (!module || !Bind(module, "WSAStartup", startup) || !Bind(module, "socket", open) ||
            !Bind(module, "bind", bind) || !Bind(module, "listen", listen) ||
            !Bind(module, "getsockname", name) || !Bind(module, "accept", accept) ||
            !Bind(module, "send", send) || !Bind(module, "recv", recv) ||
            !Bind(module, "closesocket", close) || startup(MAKEWORD(2, 2), &data) != 0) {
            return false;
        }
        listener = open(AF_INET, SOCK_STREAM, IPPROTO_TCP);
        sockaddr_in address = {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = 0x0100007F;  // 127.0.0.1 in network order
        int size = sizeof address;
        if (listener == INVALID_SOCKET || bind(listener, reinterpret_cast<sockaddr*>(&address), size) != 0 ||
            listen(listener, 1) != 0 || name(listener, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
            return false;
        }
        port = ((address.sin_port & 0xFF) << 8) | ((address.sin_port >> 8) & 0xFF);
        thread = CreateThread(nullptr, 0, &RefusingFtpServer::Serve, this, 0, nullptr);
        return thread != nullptr;
    }
    static DWORD WINAPI Serve(void* self) {
        RefusingFtpServer& s = *static_cast<RefusingFtpServer*>(self);
        SOCKET client = s.accept(s.listener, nullptr, nullptr);
        if (client == INVALID_SOCKET) return 1;
        const std::string greeting = "220 Test server ready.\r\n";
        const std::string refusal = std::string(kRefusal) + "\r\n";
        s.send(client, greeting.data(), static_cast<int>(greeting.size()), 0);
        std::string request;
        char piece[256];
        int got = 0;
        while (request.find('\n') == std::string::npos && (got = s.recv(client, piece, sizeof piece, 0)) > 0) {
            request.append(piece, static_cast<size_t>(got));
        }
        s.send(client, refusal.data(), static_cast<int>(refusal.size()), 0);
        s.close(client);
        return 0;
    }
    ~RefusingFtpServer() {
        if (listener != INVALID_SOCKET) close(listener);  // ends a waiting accept
        if (thread) {
            WaitForSingleObject(thread, 30000);
            CloseHandle(thread);
        }
    }
};

}  // namespace

TEST(HttpClientErrorText, AnExtendedErrorCarriesTheServersText) {
    RefusingFtpServer server;
    ASSERT_TRUE(server.Start());
    HINTERNET root = InternetOpenA("tolvek Updater 2.9.3", INTERNET_OPEN_TYPE_DIRECT, nullptr, nullptr, 0);
    ASSERT_NE(nullptr, root);
    HINTERNET ftp = InternetConnectA(root, "127.0.0.1", static_cast<INTERNET_PORT>(server.port), "anonymous",
                                     "guest", INTERNET_SERVICE_FTP, 0, 0);
    const std::string text = ftp ? "" : HttpClient::LastFailureText().Text();
    if (ftp) InternetCloseHandle(ftp);
    InternetCloseHandle(root);
    ASSERT_EQ(nullptr, ftp);
    EXPECT_EQ(DWORD(ERROR_INTERNET_EXTENDED_ERROR), GetLastError()) << text;
    EXPECT_EQ(0u, text.find("12003 (")) << text;
    const std::string end = std::string("; ") + RefusingFtpServer::kRefusal + ")";
    ASSERT_GE(text.size(), end.size()) << text;
    EXPECT_EQ(end, text.substr(text.size() - end.size())) << text;
    // WinINet still keeps that line; a later failure of another kind must
    // not be told with it.
    SetLastError(ERROR_INTERNET_CANNOT_CONNECT);
    const std::string later = HttpClient::LastFailureText().Text();
    EXPECT_EQ(std::string::npos, later.find(RefusingFtpServer::kRefusal)) << later;
}

// A worker that outlived a cancel may still end its request while the
// process exits: the request lock must not be deleted at exit. A child run
// of this program ends one request with the deletions of critical sections
// watched, then exits normally; it records the request lock and any
// deletion of it.
namespace {

const char kExitRecordVariable[] = "UPDATER_TEST_EXIT_RECORD";
HANDLE g_exitRecord = INVALID_HANDLE_VALUE;
CRITICAL_SECTION* g_requestLock = nullptr;
bool g_watchEnter = false;
using SectionFunction = void(WINAPI*)(CRITICAL_SECTION*);
SectionFunction g_realEnter = nullptr;
SectionFunction g_realDelete = nullptr;

void WriteExitRecord(const char* line) {
    DWORD written = 0;
    WriteFile(g_exitRecord, line, static_cast<DWORD>(std::strlen(line)), &written, nullptr);
}

void WINAPI WatchedEnter(CRITICAL_SECTION* section) {
    if (g_watchEnter && !g_requestLock) g_requestLock = section;
    g_realEnter(section);
}

void WINAPI WatchedDelete(CRITICAL_SECTION* section) {
    if (section == g_requestLock) WriteExitRecord("deleted\n");
    g_realDelete(section);
}

}  // namespace

TEST(HttpClientAtExit, ChildEndsARequestAndExits) {
    char record[MAX_PATH] = {};
    if (GetEnvironmentVariableA(kExitRecordVariable, record, sizeof record) == 0) {
        GTEST_SKIP() << "run by TheRequestLockOutlivesTheProcessExit";
    }
    g_exitRecord = CreateFileA(record, FILE_APPEND_DATA, FILE_SHARE_READ, nullptr, OPEN_ALWAYS,
                               FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(INVALID_HANDLE_VALUE, g_exitRecord);
    // Left in place through the exit, which is what they watch.
    auto* enter = new ImportPatch("kernel32.dll", "EnterCriticalSection",
                                  reinterpret_cast<const void*>(&WatchedEnter));
    auto* remove = new ImportPatch("kernel32.dll", "DeleteCriticalSection",
                                   reinterpret_cast<const void*>(&WatchedDelete));
    ASSERT_TRUE(enter->Applied() && remove->Applied());
    g_realEnter = enter->Original<SectionFunction>();
    g_realDelete = remove->Original<SectionFunction>();
    HookRecord hooks;
    auto* client = new RecordingClient("http://127.0.0.1/", &hooks);
    g_watchEnter = true;
    delete client;  // the destructor takes the request lock
    g_watchEnter = false;
    ASSERT_NE(nullptr, g_requestLock);
    WriteExitRecord("request ended\n");
}

TEST(HttpClientAtExit, TheRequestLockOutlivesTheProcessExit) {
    TestFolder folder;
    ASSERT_TRUE(folder.Create());
    const std::string record = folder.At("exit.txt");
    char program[MAX_PATH] = {};
    ASSERT_GT(GetModuleFileNameA(nullptr, program, MAX_PATH), 0u);
    std::string command = "\"" + std::string(program) + "\" --gtest_filter=HttpClientAtExit.ChildEndsARequestAndExits";
    SetEnvironmentVariableA(kExitRecordVariable, record.c_str());
    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process = {};
    BOOL started = CreateProcessA(program, &command[0], nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr,
                                  nullptr, &startup, &process);
    SetEnvironmentVariableA(kExitRecordVariable, nullptr);
    ASSERT_TRUE(started);
    EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(process.hProcess, 60000));
    DWORD exitCode = 1;
    GetExitCodeProcess(process.hProcess, &exitCode);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    EXPECT_EQ(0u, exitCode);
    EXPECT_EQ("request ended\n", ReadFileBytes(record));
}
