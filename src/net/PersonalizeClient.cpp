/*
 * Builds the account-creation request and reads its answer. PersonalizeUrl composes the query and
 * IsAccountAddressAllowed screens the address; the HttpRequest hooks report progress through the
 * maker while OnData gathers the body, and OnFinished turns the body into a PersonalizeResult with
 * ReadAnswer and posts it.
 */
#include "net/PersonalizeClient.h"

#include <cstdlib>
#include <cstring>

#include "base/SList.h"
#include "base/TextParsers.h"
#include "base/Utf8Text.h"

namespace {

bool StartsWithNoCase(const char* text, const char* start) {
    // Only text is lower-cased, so start must be given in lower case; a text shorter than start
    // fails at its terminating zero.
    for (; *start; ++text, ++start) {
        char c = *text >= 'A' && *text <= 'Z' ? static_cast<char>(*text - 'A' + 'a') : *text;
        if (c != *start) return false;
    }
    return true;
}

// The host of an http:// address when it is a plain one; a user part
// ("localhost@elsewhere") gives none.
SString PlainHost(const char* afterScheme) {
    // The authority ends at the first "/", "?" or "#".
    size_t authority = std::strcspn(afterScheme, "/?#");
    SString host;
    host.Assign(afterScheme, authority);
    // Any "@" in the authority means a user part, so no host is given.
    if (std::strchr(host.Text(), '@')) return SString("");
    // The port is cut off and the host lower-cased: "LocalHost:8080/x" gives "localhost".
    host.Assign(afterScheme, std::strcspn(host.Text(), ":"));
    host.ToLower();
    return host;
}

}  // namespace

bool IsAccountAddressAllowed(const char* url) {
    if (!url) return false;
    if (StartsWithNoCase(url, "https://")) return url[8] != '\0';
    if (!StartsWithNoCase(url, "http://")) return false;
    const SString host = PlainHost(url + 7);
    return host == "127.0.0.1" || host == "localhost";
}

SString PersonalizeUrl(const char* createUserUrl, const char* iref, const char* nickname,
                       const char* gender, const char* language) {
    SString url(createUserUrl);
    url.AddQueryParameter("iref", iref);
    // The nickname is added only when non-empty.
    if (nickname && *nickname) {
        url.AddQueryParameter("nickname", nickname);
    }
    url.AddQueryParameter("gender", gender);
    url.AddQueryParameter("lang", language);
    return url;
}

PersonalizeClient::PersonalizeClient(const char* url, PersonalizeMessageMaker* maker, bool silent)
    : HttpRequest(url, silent), maker_(maker) {}

void PersonalizeClient::Execute() { SendRequest(); }

MessageObject* PersonalizeClient::MakeProgress(int percentage) {
    return maker_ ? maker_->Progress(percentage) : nullptr;
}

void PersonalizeClient::OnRequestSent() { ReportProgress(10, 800); }

void PersonalizeClient::OnHeaders(int status, const char* rawHeaders) {
    SList headers;
    StoreHeaders(status, rawHeaders, headers);
    ReportProgress(50, 500);
}

void PersonalizeClient::OnData(const void* bytes, int length) {
    CaptureBody(body_, bytes, length);
    ReportPieceProgress(80);
}

void PersonalizeClient::ReadAnswer(const char* ansiText, PersonalizeResult& result) {
    SList answer;
    ParseNameValueText(ansiText, answer);
    for (SNode* line = answer.First(); line; line = line->Next()) {
        const char* value = line->GetValue();
        // Status only ever sets success, never clears it.
        if (line->MatchesName("Status")) {
            if (std::atoi(value) == 1) result.SetSuccess(true);
        } else if (line->MatchesName("User")) {
            result.SetUser(value);
        } else if (line->MatchesName("Password")) {
            result.SetPassword(value);
        } else if (line->MatchesName("IntermediateAccount")) {
            result.SetIntermediateAccount(std::atoi(value));
        } else if (line->MatchesName("Message")) {
            result.SetMessage(value);
        }
    }
}

void PersonalizeClient::OnFinished() {
    Pause(300);
    ReportProgress(100, 200);
    PersonalizeResult* result = maker_ ? maker_->Result() : nullptr;
    if (!result) return;
    // Cleared first so only a "Status" of 1 in a readable answer marks success.
    result->SetSuccess(false);
    // A status other than 200, a failed transfer or an empty body all report the failure text
    // instead of reading the body.
    if (Status() != 200 || Failed() || body_.DataLength() == 0) {
        result->SetMessage(FailureText().Text());
    } else {
        // The server answers in UTF-8, the program's own form.
        SString utf8;
        body_.GetDataAsString(utf8);
        ReadAnswer(utf8.Text(), *result);
    }
    WaitAndPost(result);
}
