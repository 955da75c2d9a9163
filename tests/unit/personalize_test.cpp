/*
 * Tests account personalization in four parts: building the account address and deciding which
 * addresses may carry a password, the client that fetches the server's name=value answer from a
 * loopback server, storing the result in the registry with the password encrypted through DPAPI,
 * and the probe that chooses user- or machine-bound encryption. PersonalizeTest starts the HTTP
 * client once per suite and a server per case. Run then pumps messages until the recorder marks
 * g_delivered done. Cases that touch account values or the run log take two named locks through
 * AccountPlaces and clean up on entry and on exit.
 */
#include <gtest/gtest.h>

#include <windows.h>
#include <dpapi.h>
#include <wincrypt.h>

#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

#include "base/Registry.h"
#include "net/CertificateErrors.h"
#include "net/CredentialProtector.h"
#include "net/PersonalizeClient.h"
#include "net/PersonalizeStore.h"
#include "runtime/Paths.h"
#include "runtime/RegistryKeys.h"
#include "runtime/RunLog.h"
#include "runtime/Trace.h"
#include "support/HttpTestSupport.h"
#include "support/LoopbackServer.h"
#include "support/RequestRecorder.h"
#include "support/SharedResourceLock.h"
#include "support/TestFolder.h"
#include "support/WindowDriver.h"

namespace {

// The cases read values back under these keys, so the keys must match the ones the store writes.
// The platform key lies below the config key.
const char kConfigKey[] = "Software\\kestrovane\\Vantrel\\2.0.0\\Config";
const char kPlatformKey[] = "Software\\kestrovane\\Vantrel\\2.0.0\\Config\\Platform";
const char kRuntimeKey[] = "Software\\kestrovane\\Vantrel\\2.0.0\\Runtime";

using request_recorder::AccountMaker;
using request_recorder::Delivered;
using request_recorder::g_delivered;

// The texts of the failure box in a language of the test's own.
const char* TestTexts(const char* key) {
    // Distinct texts for the two keys of the failure box show which text was chosen and where the
    // message went into its %s. For example, "Name taken" gives "Failed <Name taken>". Any other
    // key comes back unchanged.
    if (std::string(key) == "Personalization failed: %s") return "Failed <%s>";
    if (std::string(key) == "No personalization data received.") return "nothing received";
    return key;
}

class PersonalizeTest : public testing::Test {
protected:
    // The HTTP client is initialised once for the whole suite and shut down after its last case.
    static void SetUpTestSuite() { ASSERT_TRUE(HttpClient::Init("tolvek Updater 2.9.3")); }
    static void TearDownTestSuite() { HttpClient::Shutdown(); }
    void SetUp() override {
        ASSERT_TRUE(folder_.Create());
        // The server serves the case's own folder, so answer and index files written there are
        // reachable over its URL.
        ASSERT_TRUE(server_.Start(folder_.Path()));
    }

    // Starts the request and handles its messages until its result arrived.
    bool Run(const std::string& url, bool silent = true, const std::string& index = "") {
        // The delivered result and the recorded pauses are reset, so nothing from an earlier run
        // in the same case is counted.
        g_delivered = Delivered();
        PauseRecorder::Clear();
        PersonalizeClient* client = new PersonalizeClient(url.c_str(), new AccountMaker(), silent);
        client->SetIndexFile(index.c_str());
        // When Start fails there is no result to wait for, so no messages are pumped.
        if (!client->Start()) return false;
        // Gives up after 60000 ms and returns false when no result was delivered by then.
        return pump_.Until([] { return g_delivered.done; }, 60000);
    }
    // Each call overwrites answer.txt, so a loop of cases reuses one URL with a new body each
    // time.
    std::string Answer(const std::string& text) {
        WriteFileBytes(folder_.At("answer.txt"), text);
        return server_.BaseUrl() + "/account/answer.txt";
    }

    TestFolder folder_;
    LoopbackServer server_;
    wd::TestMessageWindow window_;
    wd::MessagePump pump_;
    PauseRecorder pauses_;  // pauses are recorded, not spent
};

// The account values, the crypt mode and the run log are the prefix's own,
// shared with every other case: one case at a time, each starting and
// leaving without them. Lines go to the install log of a second phase.
class AccountPlaces {
public:
    // Every case takes the log lock first and the values lock second. Cleaning and the log mode
    // happen only once both locks are held, and a failed acquire returns false before anything is
    // touched.
    bool Take() {
        if (!logLock_.Acquire("Local\\UpdaterRunLogTests")) return false;
        if (!valuesLock_.Acquire("Local\\UpdaterAccountValues")) return false;
        Clean();
        RunLog::Instance().SetMode(2);
        RunLog::Instance().Reset();
        return true;
    }
    // The system encryption function is restored first, so a recorder that one case set never
    // serves the next case.
    void Leave() {
        SetProtectDataFunction(nullptr);
        Clean();
        RunLog::Instance().SetMode(0);
        RunLog::Instance().Reset();
    }
    // The run log folder is joined directly to the file name, so the folder text is expected to
    // end with a separator.
    static std::string LogPath() { return std::string(RunLog::Instance().Folder().Text()) + "Install.log"; }

private:
    static void Clean() {
        RegDeleteTreeA(HKEY_CURRENT_USER, kPlatformKey);
        RegDeleteKeyA(HKEY_CURRENT_USER, kConfigKey);  // when nothing else is in it
        // Only the crypt-mode value is removed. The next store then finds no mode and probes
        // again.
        RegDeleteKeyValueA(HKEY_CURRENT_USER, kRuntimeKey, "AlternativeCryptMethod");
        // Removing a log that is not there just fails, which is the state wanted anyway.
        std::remove(LogPath().c_str());
    }

    SharedResourceLock logLock_;
    SharedResourceLock valuesLock_;
};

class StoredAccount : public testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(places_.Take()); }
    void TearDown() override { places_.Leave(); }

    AccountPlaces places_;
};

// A value's type and bytes; type 0 when it is missing.
struct RawValue {
    DWORD type = 0;
    std::string bytes;
};
// RRF_RT_ANY accepts every value type, and RRF_NOEXPAND keeps expandable strings as stored. Any
// failure, including a missing value or one larger than the 4096-byte buffer, gives type 0 with no
// bytes. Otherwise the bytes are exactly what was stored, with a string's terminator included.
RawValue ReadValue(const char* key, const char* name) {
    RawValue value;
    char buffer[4096];
    DWORD size = sizeof buffer;
    if (RegGetValueA(HKEY_CURRENT_USER, key, name, RRF_RT_ANY | RRF_NOEXPAND, &value.type, buffer,
                     &size) != ERROR_SUCCESS) {
        return RawValue();
    }
    value.bytes.assign(buffer, size);
    return value;
}
// A REG_DWORD is compared as its 4 bytes in machine order, the form ReadValue returns.
RawValue Dword(DWORD number) {
    RawValue value;
    value.type = REG_DWORD;
    value.bytes.assign(reinterpret_cast<const char*>(&number), sizeof number);
    return value;
}
// The terminator is part of the bytes, because ReadValue returns a REG_SZ with it.
RawValue Text(const std::string& text) {
    RawValue value;
    value.type = REG_SZ;
    value.bytes = text + '\0';
    return value;
}
// EXPECT_EQ uses these two operators to compare values and to print both sides on a mismatch.
bool operator==(const RawValue& a, const RawValue& b) { return a.type == b.type && a.bytes == b.bytes; }
std::ostream& operator<<(std::ostream& out, const RawValue& v) {
    return out << "type " << v.type << " \"" << v.bytes << "\"";
}

// The stored text decoded and decrypted as the client does it; the
// description the encryption recorded goes to description.
std::string Unprotect(const std::string& stored, std::string* description = nullptr) {
    // The first call gets only the decoded length, and the second call decodes into a buffer of
    // that size. Failures return marker texts, so a failed comparison shows which step went wrong.
    DWORD length = 0;
    if (!CryptStringToBinaryA(stored.c_str(), 0, CRYPT_STRING_BASE64, nullptr, &length, nullptr,
                              nullptr)) {
        return "<not base64>";
    }
    std::string blob(length, '\0');
    CryptStringToBinaryA(stored.c_str(), 0, CRYPT_STRING_BASE64,
                         reinterpret_cast<BYTE*>(&blob[0]), &length, nullptr, nullptr);
    DATA_BLOB in = {length, reinterpret_cast<BYTE*>(&blob[0])};
    DATA_BLOB out = {0, nullptr};
    LPWSTR text = nullptr;
    // The description stored with the blob comes back in text, so a case can check how the data
    // was encrypted.
    if (!CryptUnprotectData(&in, &text, nullptr, nullptr, nullptr, 0, &out)) return "<not decrypted>";
    std::string plain(reinterpret_cast<char*>(out.pbData), out.cbData);
    // CryptUnprotectData allocates both the plain bytes and the description, and both are released
    // with LocalFree.
    LocalFree(out.pbData);
    if (description && text) {
        char narrow[256] = {};
        WideCharToMultiByte(CP_ACP, 0, text, -1, narrow, sizeof narrow, nullptr, nullptr);
        *description = narrow;
    }
    if (text) LocalFree(text);
    return plain;
}

// The calls of the encryption, forwarded to the system or failed.
struct ProtectCall {
    std::string bytes;
    std::string description;
    DWORD flags;
};
std::vector<ProtectCall> g_calls;
bool g_failProtect = false;
// Every call is recorded before anything is decided. A call that passes entropy, reserved or a
// prompt fails, as does any call while g_failProtect is set. Only the remaining calls reach the
// system's CryptProtectData with unchanged arguments.
BOOL WINAPI RecordProtect(DATA_BLOB* in, LPCWSTR description, DATA_BLOB* entropy, PVOID reserved,
                          CRYPTPROTECT_PROMPTSTRUCT* prompt, DWORD flags, DATA_BLOB* out) {
    char narrow[256] = {};
    WideCharToMultiByte(CP_ACP, 0, description, -1, narrow, sizeof narrow, nullptr, nullptr);
    g_calls.push_back({std::string(reinterpret_cast<char*>(in->pbData), in->cbData), narrow, flags});
    if (entropy || reserved || prompt) return FALSE;  // none is ever given
    if (g_failProtect) return FALSE;
    return CryptProtectData(in, description, entropy, reserved, prompt, flags, out);
}

}  // namespace

// The new account's password comes back over the account address.
TEST(AccountAddress, OnlyHttpsOrThisMachinesLoopbackIsAllowed) {
    struct Case {
        const char* url;
        bool allowed;
    };
    const Case cases[] = {
        {"https://accounts.tolvek.test/createuser.php", true},
        {"HTTPS://Accounts.tolvek.test/createuser.php", true},
        {"http://accounts.tolvek.test/createuser.php", false},
        {"HTTP://accounts.tolvek.test/createuser.php", false},
        {"http://127.0.0.1:8080/account/a.txt", true},
        {"http://localhost/createuser.php", true},
        {"http://127.0.0.1.evil.test/createuser.php", false},
        {"http://localhost@evil.test/createuser.php", false},
        {"http://evil.test/?localhost", false},
        {"ftp://accounts.tolvek.test/", false},
        {"accounts.tolvek.test/createuser.php", false},
        {"https://", false},
        {"", false},
    };
    for (const Case& c : cases) EXPECT_EQ(c.allowed, IsAccountAddressAllowed(c.url)) << c.url;
}

// The parameters always come in the order iref, nickname, gender, lang. Empty ones are left out,
// and the first one present follows "?". UTF-8 bytes are percent-encoded in lower-case hex, a
// space becomes "+" and "&" becomes %26.
TEST(PersonalizeUrl, CarriesTheFourParametersInOrderAndTheNicknameAsUtf8) {
    const char base[] = "https://accounts.example.com/createuser.php";
    struct Case {
        const char *iref, *nickname, *gender, *lang, *url;
    };
    const Case cases[] = {
        {"INV-42", "Zo\xC3\xAB B\xC3\xA4r", "female", "de",
         "https://accounts.example.com/createuser.php"
         "?iref=INV-42&nickname=Zo%c3%ab+B%c3%a4r&gender=female&lang=de"},
        {"a&b", "", "male", "en",
         "https://accounts.example.com/createuser.php?iref=a%26b&gender=male&lang=en"},
        {"", "x", "", "", "https://accounts.example.com/createuser.php?nickname=x"},
    };
    for (const Case& c : cases) {
        EXPECT_STREQ(c.url, PersonalizeUrl(base, c.iref, c.nickname, c.gender, c.lang).Text());
    }
}

TEST_F(PersonalizeTest, TheServerReceivesTheQueryAndNoExtraHeader) {
    const std::string base = Answer("Status=1\nUser=anna\nPassword=x\n");
    const SString url = PersonalizeUrl(base.c_str(), "INV-42", "Zo\xC3\xAB", "female", "de");
    ASSERT_TRUE(Run(url.Text()));
    // The record's second field is the machine identification header: not sent.
    EXPECT_EQ("/account/answer.txt?iref=INV-42&nickname=Zo%c3%ab&gender=female&lang=de\t\n",
              server_.RecordedRequests());
    EXPECT_TRUE(g_delivered.success);
}

TEST_F(PersonalizeTest, EachLineOfTheAnswerHasItsMeaning) {
    struct Case {
        std::string answer;  // UTF-8, as the server sends it
        bool success;
        std::string user, password;
        int intermediateAccount;
        std::string message;
    };
    // As the cases expect, a colon, a space or a tab also separates a name from its value. In the
    // sixth case "User b" therefore gives "b", and "Status: 1" still counts as success.
    const Case cases[] = {
        {"Status=1\nUser=anna\nPassword=s3cret\nIntermediateAccount=3\nMessage=Welcome\n", true,
         "anna", "s3cret", 3, "Welcome"},
        {"Status=1\r\nUser=anna\r\nPassword=s3cret\r\n", true, "anna", "s3cret", 0, ""},
        // One "Status" of 1 anywhere is success; other values change nothing.
        {"Status=0\nStatus=1\nStatus=7\nUser=u\nPassword=p\n", true, "u", "p", 0, ""},
        {"Status=2\nUser=u\nPassword=p\nMessage=Name taken\n", false, "u", "p", 0, "Name taken"},
        // Names are case-sensitive.
        {"status=1\nuser=u\nPassword=p\n", false, "", "p", 0, ""},
        // A later line replaces an earlier one; other lines are ignored.
        {"User=a\nStatus: 1\nUser b\nPassword\tp1\nPassword=p2\nIntermediateAccount=4\n"
         "IntermediateAccount=5\nMessage=m1\nMessage=m2\nColour=blue\n",
         true, "b", "p2", 5, "m2"},
        // UTF-8 stays UTF-8, the program's own form: no character is lost,
        // those beyond the ANSI code page included.
        {"Status=1\nUser=J\xC3\xBCrgen\nPassword=p\nMessage=Gr\xC3\xBC\xC3\x9F" "e \xE7\x94\xB0\n", true,
         "J\xC3\xBCrgen", "p", 0, "Gr\xC3\xBC\xC3\x9F" "e \xE7\x94\xB0"},
        {"", false, "", "", 0, ""},
    };
    // Each case rewrites the same answer file, and Run resets g_delivered, so one case's values
    // never show up in the next.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.answer);
        ASSERT_TRUE(Run(Answer(c.answer)));
        EXPECT_EQ(c.success, g_delivered.success);
        EXPECT_EQ(c.user, g_delivered.user);
        EXPECT_EQ(c.password, g_delivered.password);
        EXPECT_EQ(c.intermediateAccount, g_delivered.intermediateAccount);
        EXPECT_EQ(c.message, g_delivered.message);
    }
}

// A 404 or 500 answer leaves both the message and the user empty. Only a request that fails
// outright, here after the server is stopped, fills the message with the failing call and its
// error.
TEST_F(PersonalizeTest, AnAnswerOtherThan200OrAFailedRequestIsAFailure) {
    WriteFileBytes(folder_.At("answer.txt"), "Status=1\nUser=u\nPassword=p\n");
    for (const char* route : {"/status/404", "/status/500"}) {
        SCOPED_TRACE(route);
        ASSERT_TRUE(Run(server_.BaseUrl() + route));
        EXPECT_FALSE(g_delivered.success);
        EXPECT_EQ("", g_delivered.message);
        EXPECT_EQ("", g_delivered.user);
    }
    const std::string url = server_.BaseUrl() + "/account/answer.txt";
    server_.Stop();
    ASSERT_TRUE(Run(url));
    EXPECT_FALSE(g_delivered.success);
    EXPECT_EQ(0u, g_delivered.message.find("HttpSendRequest failed with ")) << g_delivered.message;
}

// Progress is reported in both modes. Pauses of 800, 500, 300 and 200 ms, in that order, appear
// only when the run is not silent.
TEST_F(PersonalizeTest, ReportsAndPausesOnlyOutsideASilentRun) {
    const std::string url = Answer("Status=1\nUser=u\nPassword=p\n");
    for (bool silent : {true, false}) {
        SCOPED_TRACE(silent ? "silent" : "not silent");
        ASSERT_TRUE(Run(url, silent));
        EXPECT_EQ((std::vector<int>{10, 50, 80, 100}), g_delivered.progress);
        std::vector<unsigned> pauses;
        if (!silent) pauses = {800, 500, 300, 200};
        EXPECT_EQ(pauses, PauseRecorder::Pauses());
    }
}

// The index maps the account URL to a local file. The answer still comes from the server, as both
// the user and the server's recorded request show.
TEST_F(PersonalizeTest, AnIndexFileDoesNotAnswerTheAccountRequest) {
    const std::string url = Answer("Status=1\nUser=from-server\nPassword=p\n");
    // An index that would answer every URL from a file of its own.
    WriteFileBytes(folder_.At("index.txt"), url + " " + folder_.At("simulated.txt") + "\n");
    WriteFileBytes(folder_.At("simulated.txt"), "Status=1\nUser=simulated\nPassword=p\n");
    ASSERT_TRUE(Run(url, true, folder_.At("index.txt")));
    EXPECT_EQ("from-server", g_delivered.user);
    EXPECT_NE("", server_.RecordedRequests());
}

// The TLS server's certificate is not trusted. The failure names error 12045 in words together
// with host and port, and no request reaches the server's routes.
TEST_F(PersonalizeTest, AnHttpsServerWithAnUntrustedCertificateIsRefused) {
    LoopbackServer secure;
    ASSERT_TRUE(secure.StartWithTls(folder_.Path()));
    WriteFileBytes(folder_.At("answer.txt"), "Status=1\nUser=u\nPassword=p\n");
    ASSERT_TRUE(Run(secure.TlsBaseUrl() + "/account/answer.txt"));
    EXPECT_FALSE(g_delivered.success);
    EXPECT_EQ("", g_delivered.user);
    // The reason in plain words: nobody trusted issued the certificate.
    EXPECT_EQ(0u, g_delivered.message.find("HttpSendRequest failed with 12045 (the server's "
                                           "certificate is not issued by a trusted authority): "
                                           "127.0.0.1:"))
        << g_delivered.message;
    EXPECT_EQ("", secure.RecordedRequests());  // nothing reached the server's routes
}

// CertificateErrorText knows only the certificate codes. For any other code, here 12029, it gives
// null, and ErrorText uses the system's text.
TEST(CertificateErrors, ARefusedCertificateIsNamedInPlainWords) {
    EXPECT_STREQ("12038 (the server's certificate is for another host name)",
                 HttpClient::ErrorText(12038).Text());
    EXPECT_STREQ("12037 (the server's certificate has expired or is not yet valid)",
                 HttpClient::ErrorText(12037).Text());
    EXPECT_EQ(nullptr, CertificateErrorText(12029));  // cannot connect: the system's text
}

TEST_F(StoredAccount, ASuccessfulAnswerStoresTheCredentialsForTheClient) {
    // The box starts with text, to show that a successful store empties it.
    SString box("untouched");
    ASSERT_TRUE(StorePersonalizeResult(true, "Welcome", "anna", "s3cret P\xE4ss", 3, TestTexts, box));
    EXPECT_STREQ("", box.Text());
    EXPECT_EQ(Dword(1), ReadValue(kPlatformKey, "AutoLogin"));
    EXPECT_EQ(Dword(3), ReadValue(kPlatformKey, "IntermediateAccount"));
    EXPECT_EQ(Dword(1), ReadValue(kPlatformKey, "SaveCredentials"));
    EXPECT_EQ(Text("anna"), ReadValue(kPlatformKey, "User"));
    // The password is stored base64-encoded and DPAPI-encrypted under the value name "drowssaP".
    // Passing c_str to Unprotect drops the stored terminator before decoding.
    const RawValue stored = ReadValue(kPlatformKey, "drowssaP");
    ASSERT_EQ(static_cast<DWORD>(REG_SZ), stored.type);
    std::string description;
    EXPECT_EQ("s3cret P\xE4ss", Unprotect(stored.bytes.c_str(), &description));
    EXPECT_EQ("CryptProtectData", description);
    // The first store on this machine chose user-bound protection.
    EXPECT_EQ(Dword(0), ReadValue(kRuntimeKey, "AlternativeCryptMethod"));
}

// A refused answer puts the server's message in the box. A success with an empty user or an empty
// password puts the "nothing received" text in it. In either case not one account value is
// written.
TEST_F(StoredAccount, AFailedOrEmptyAnswerStoresNothingAndGivesTheBoxText) {
    struct Case {
        bool success;
        const char *message, *user, *password, *box;
    };
    const Case cases[] = {
        {false, "Name taken", "u", "p", "Failed <Name taken>"},
        {false, "", "", "", "Failed <>"},
        {true, "Welcome", "", "p", "Failed <nothing received>"},
        {true, "Welcome", "u", "", "Failed <nothing received>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.box);
        SString box;
        EXPECT_FALSE(StorePersonalizeResult(c.success, c.message, c.user, c.password, 1, TestTexts, box));
        EXPECT_STREQ(c.box, box.Text());
        for (const char* name : {"AutoLogin", "IntermediateAccount", "SaveCredentials", "User", "drowssaP"}) {
            EXPECT_EQ(0u, ReadValue(kPlatformKey, name).type) << name;
        }
    }
}

// With no mode value, the first protector probes once with a 23-byte text that ends in its zero,
// no flags and a fixed description, and then records 0. The block ends the protector before the
// mode is set to 1 by hand. ProtectPassword then reads that 1, makes no probe, encrypts with
// CRYPTPROTECT_LOCAL_MACHINE and leaves the value at 1.
TEST_F(StoredAccount, TheModeIsProbedOnceAndThenReadFromTheRegistry) {
    g_calls.clear();
    g_failProtect = false;
    SetProtectDataFunction(RecordProtect);
    {
        CredentialProtector first;
        EXPECT_EQ(0u, first.Flags());
        ASSERT_EQ(1u, g_calls.size());
        EXPECT_EQ(std::string("Tolvek Crypt Test Text", 23), g_calls[0].bytes);
        EXPECT_EQ("TolvekCryptTest", g_calls[0].description);
        EXPECT_EQ(0u, g_calls[0].flags);
        EXPECT_EQ(Dword(0), ReadValue(kRuntimeKey, "AlternativeCryptMethod"));
    }
    // Set to machine-bound by hand: read, not probed again.
    ASSERT_TRUE(WriteRegistryDword(HKEY_CURRENT_USER, kRuntimeKey, "AlternativeCryptMethod", 1));
    g_calls.clear();
    const SString stored = ProtectPassword("s3cret");
    ASSERT_EQ(1u, g_calls.size());
    EXPECT_EQ("s3cret", g_calls[0].bytes);
    EXPECT_EQ("CryptProtectData", g_calls[0].description);
    EXPECT_EQ(static_cast<DWORD>(CRYPTPROTECT_LOCAL_MACHINE), g_calls[0].flags);
    EXPECT_EQ("s3cret", Unprotect(stored.Text()));
    EXPECT_EQ(Dword(1), ReadValue(kRuntimeKey, "AlternativeCryptMethod"));
}

void ExpectNoAccountStored() {
    for (const char* name : {"AutoLogin", "IntermediateAccount", "SaveCredentials", "User", "drowssaP"}) {
        EXPECT_EQ(0u, ReadValue(kPlatformKey, name).type) << name;
    }
}

// With every call failing, the probe fails first and the mode switches to machine-bound (1). The
// password call, the second, fails as well. The box then says the account was not saved, and no
// value is written.
TEST_F(StoredAccount, WithoutWorkingEncryptionNothingIsStoredAndTheUserIsTold) {
    g_calls.clear();
    g_failProtect = true;
    SetProtectDataFunction(RecordProtect);
    SString box;
    EXPECT_FALSE(StorePersonalizeResult(true, "", "anna", "s3cret", 0, TestTexts, box));
    EXPECT_STREQ("Failed <The account could not be saved.>", box.Text());
    // The probe failed: machine-bound from now on, and that failed too.
    EXPECT_EQ(Dword(1), ReadValue(kRuntimeKey, "AlternativeCryptMethod"));
    ASSERT_EQ(2u, g_calls.size());
    EXPECT_EQ(static_cast<DWORD>(CRYPTPROTECT_LOCAL_MACHINE), g_calls[1].flags);
    ExpectNoAccountStored();
}

// A key that only lives until the logon ends cannot hold a lasting one:
// every write below it fails, as on a registry that refuses the account.
TEST_F(StoredAccount, AFailedRegistryWriteTellsTheUserTheAccountWasNotSaved) {
    RegDeleteTreeA(HKEY_CURRENT_USER, kConfigKey);
    HKEY volatileKey = nullptr;
    ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExA(HKEY_CURRENT_USER, kConfigKey, 0, nullptr, REG_OPTION_VOLATILE,
                                             KEY_ALL_ACCESS, nullptr, &volatileKey, nullptr));
    RegCloseKey(volatileKey);
    SString box;
    EXPECT_FALSE(StorePersonalizeResult(true, "", "anna", "s3cret", 0, TestTexts, box));
    EXPECT_STREQ("Failed <The account could not be saved.>", box.Text());
    ExpectNoAccountStored();
    // The volatile key is removed again, so it does not stay until logoff and break later cases.
    RegDeleteTreeA(HKEY_CURRENT_USER, kConfigKey);
}

namespace {

// Every line of the developer trace is kept for the case to read.
class AccountLogs : public PersonalizeTest {
protected:
    // The locks are taken before the server starts. The trace then keeps every level in its store,
    // and the previous mask and sink are saved for TearDown to restore.
    void SetUp() override {
        ASSERT_TRUE(places_.Take());
        PersonalizeTest::SetUp();
        previousMask_ = updaterLog_SetLevelMask(kTraceAllLevels);
        previousSink_ = updaterLog_SetSink(updaterLog_StoreSink);
        updaterLog_ClearRecords();
    }
    void TearDown() override {
        updaterLog_SetSink(previousSink_);
        updaterLog_SetLevelMask(previousMask_);
        updaterLog_ClearRecords();
        places_.Leave();
    }
    // Walks the stored trace records in list order and writes each one as context, operation and
    // message on a line of its own.
    static std::string Trace() {
        std::string text;
        for (TraceRecord* r = updaterLog().records; r; r = r->next) {
            text += std::string(r->context.Text()) + " " + r->operation.Text() + " " +
                    r->message.Text() + "\n";
        }
        return text;
    }

    AccountPlaces places_;
    uint32_t previousMask_ = 0;
    TraceSink previousSink_ = nullptr;
};

}  // namespace

TEST_F(AccountLogs, NoLogHoldsThePassword) {
    const std::string password = "Pw-7kQ!zR2";
    // A stored account, a refused one that still carries the password, and
    // a request that fails on its certificate.
    ASSERT_TRUE(Run(Answer("Status=1\nUser=anna\nPassword=" + password + "\nIntermediateAccount=2\n")));
    ASSERT_EQ(password, g_delivered.password);
    SString box;
    ASSERT_TRUE(StorePersonalizeResult(g_delivered.success, g_delivered.message.c_str(),
                                       g_delivered.user.c_str(), g_delivered.password.c_str(),
                                       g_delivered.intermediateAccount, TestTexts, box));
    ASSERT_TRUE(Run(Answer("Status=2\nUser=anna\nPassword=" + password + "\nMessage=taken\n")));
    // The refused answer carries the same password, and the box text built from it must not
    // contain it.
    EXPECT_FALSE(StorePersonalizeResult(g_delivered.success, g_delivered.message.c_str(),
                                        g_delivered.user.c_str(), g_delivered.password.c_str(),
                                        g_delivered.intermediateAccount, TestTexts, box));
    EXPECT_EQ(std::string::npos, std::string(box.Text()).find(password)) << box.Text();
    LoopbackServer secure;
    ASSERT_TRUE(secure.StartWithTls(folder_.Path()));
    // This run's result is not checked: it only has to put the certificate failure into the trace.
    ASSERT_TRUE(Run(secure.TlsBaseUrl() + "/account/answer.txt"));

    const std::string log = ReadFileBytes(AccountPlaces::LogPath());
    const std::string prefix = "[SetRegistry] HKEY_CURRENT_USER\\Software\\kestrovane\\Vantrel\\2.0.0\\Config\\Platform\\";
    // AutoLogin last: the client logs in by itself only once the rest is there.
    EXPECT_EQ(prefix + "User anna\n" + prefix + "IntermediateAccount 2\n" + prefix + "SaveCredentials 1\n" +
                  prefix + "AutoLogin 1\n",
              log);
    const std::string trace = Trace();
    // Finding 12045 shows that the trace was written, so the missing password below is a real
    // result and not an empty trace.
    EXPECT_NE(std::string::npos, trace.find("12045")) << trace;  // the trace was written
    EXPECT_EQ(std::string::npos, log.find(password)) << log;
    EXPECT_EQ(std::string::npos, trace.find(password)) << trace;
}
