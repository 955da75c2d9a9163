/*
 * Runs the update check: UpdateCheckUrl builds the query, AddMachineHashHeader sends MachineHash
 * under kMachineHashHeader, and the hooks report progress and gather the body. OnFinished parses
 * the body as name-value lines, ReadAnswer fills the UpdateCheckResult, and WaitAndPost delivers
 * it.
 */
#include "net/UpdateChecker.h"

#include <cstdlib>

#include "base/SList.h"
#include "base/TextParsers.h"
#include "net/MachineHash.h"

const char* const UpdateChecker::kMachineHashHeader = "X-tolvek-hash";

SString UpdateCheckUrl(const char* updateUrl, const char* iref, const char* name,
                       const char* oldVersion) {
    SString url(updateUrl);
    url.AddQueryParameter("iref", iref);
    url.AddQueryParameter("name", name);
    url.AddQueryParameter("old", oldVersion);
    return url;
}

UpdateChecker::UpdateChecker(const char* url, UpdateCheckMessageMaker* maker, bool silent)
    : HttpRequest(url, silent), maker_(maker) {}

void UpdateChecker::AddMachineHashHeader() {
    AddHeader(kMachineHashHeader, MachineHash().Text());
}

MessageObject* UpdateChecker::MakeProgress(int percentage) {
    return maker_ ? maker_->Progress(percentage) : nullptr;
}

void UpdateChecker::OnRequestSent() { ReportProgress(10, 800); }

void UpdateChecker::OnHeaders(int status, const char* rawHeaders) {
    SList headers;
    StoreHeaders(status, rawHeaders, headers);
    ReportProgress(50, 500);
}

void UpdateChecker::OnData(const void* bytes, int length) {
    CaptureBody(body_, bytes, length);
    ReportPieceProgress(80);
}

void UpdateChecker::ReadAnswer(const SList& answer, UpdateCheckResult& result) {
    SNode* status = answer.FindByNameNoCase("status");
    SNode* url = answer.FindByNameNoCase("url");
    SNode* rollback = answer.FindByNameNoCase("rollback");
    PackageBinding binding;
    SString problem;
    // A broken hash, or one line of the pair without the other, fails the whole check before
    // status and URL are read.
    if (!ReadPackageBinding(answer, binding, problem)) {
        // A package named with a broken hash is not fetched unchecked.
        result.SetStatus(0);
        result.SetError(problem.Text());
        return;
    }
    // A missing or non-numeric status gives 0, a failed check, even when a URL is present.
    result.SetStatus(status ? std::atoi(status->GetValue()) : 0);
    result.SetUrl(url ? url->GetValue() : "");
    result.SetBinding(binding);
    // Only a value that atoi reads as 1 sets rollback.
    result.SetRollback(rollback && std::atoi(rollback->GetValue()) == 1);
}

void UpdateChecker::OnFinished() {
    Pause(300);
    ReportProgress(100, 200);
    UpdateCheckResult* result = maker_ ? maker_->Result() : nullptr;
    // Without a maker or a result nothing is posted.
    if (!result) return;
    if (Status() != 200 || Failed() || body_.DataLength() == 0) {
        result->SetStatus(0);
        if (!FailureText().IsEmpty()) {
            result->SetError(FailureText().Text());
        } else {
            SString text;
            // With no failure text the reason is spelled out, e.g. "status=404, failed=0,
            // length=0".
            text.AppendFormat("status=%d, failed=%d, length=%d", Status(), Failed() ? 1 : 0,
                              static_cast<int>(body_.DataLength()));
            result->SetError(text.Text());
        }
    } else {
        SString text;
        body_.GetDataAsString(text);
        SList answer;
        ParseNameValueText(text.Text(), answer);
        ReadAnswer(answer, *result);
    }
    WaitAndPost(result);
}
