#include "net/PersonalizeClient.h"

#include <cstdlib>

#include "base/SList.h"
#include "base/TextParsers.h"
#include "base/Utf8Text.h"

SString PersonalizeUrl(const char* createUserUrl, const char* iref, const char* nickname,
                       const char* gender, const char* language) {
    SString url(createUserUrl);
    url.AddQueryParameter("iref", iref);
    if (nickname && *nickname) {
        Utf8Text text;
        text.SetAnsi(nickname);
        url.AddQueryParameter("nickname", text.GetUtf8().Text());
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
    result->SetSuccess(false);
    if (Status() != 200 || Failed() || body_.DataLength() == 0) {
        result->SetMessage(FailureText().Text());
    } else {
        SString utf8;
        body_.GetDataAsString(utf8);
        Utf8Text text;
        text.SetUtf8(utf8.Text());
        ReadAnswer(text.GetAnsi().Text(), *result);
    }
    WaitAndPost(result);
}
