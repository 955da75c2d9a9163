#include "net/Downloader.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "base/Clock.h"
#include "base/FileHandle.h"
#include "base/LastErrorText.h"
#include "base/SList.h"
#include "base/TextParsers.h"
#include "base/WideFiles.h"
#include "net/CertificateErrors.h"
#include "runtime/Paths.h"
#include "runtime/RunLog.h"

SString DownloadExtension(const char* url) {
    // A query or a fragment names no file type, and its "?", "=" or "&"
    // would make a name that no file can have.
    SString path(url);
    const char* end = std::strpbrk(path.Text(), "?#");
    if (end) path.Assign(path.Text(), static_cast<size_t>(end - path.Text()));
    SString extension = path.GetExtension();
    if (extension.IsEmpty()) return SString("dat");
    for (const char* c = extension.Text(); *c; ++c) {
        if (static_cast<unsigned char>(*c) < 32 || std::strchr("<>:\"/\\|?*", *c)) {
            return SString("dat");
        }
    }
    return extension;
}

SString DownloadTargetPath(const char* url) {
    SString name("download.");
    name.Append(DownloadExtension(url).Text());
    return MakeDownloadPath(name.Text());
}

Downloader::Downloader(const char* url, const char* target, DownloadMessageMaker* maker,
                       bool silent)
    : HttpRequest(url, silent), maker_(maker), target_(target), partial_(url, target) {
    // No overall deadline: a large package over a slow line takes its time,
    // as long as bytes keep coming.
    SetWaitLimits(HttpWaitLimits{0, kHttpStallMs});
}

Downloader::~Downloader() = default;

uint64_t Downloader::Received() const { return partial_.Size(); }

MessageObject* Downloader::MakeProgress(int percentage) {
    return maker_ ? maker_->Progress(percentage) : nullptr;
}

int Downloader::Percentage(uint64_t received, long long contentLength) {
    const double length = contentLength > 0 ? static_cast<double>(contentLength) : 1000000.0;
    double percent = static_cast<double>(received) / length * 100.0;
    if (percent > 100.0) percent = std::fmod(static_cast<double>(received), length) / length * 100.0;
    return static_cast<int>(percent);
}

void Downloader::Execute() {
    if (!partial_.Open()) {
        SString text;
        text.AppendFormat("Downloader::Execute() writing %s failed: %s", partial_.Path().Text(),
                          LastErrorText().Text());
        OnError(text.Text());
        OnFinished();
        return;
    }
    opened_ = true;
    contentLength_ = partial_.Total();
    // A run ended between the last write and the rename left the whole
    // package in its part: the bytes after its end cannot be asked for (a
    // server refuses that range). It is used as it is; the package's own
    // check follows the download, as for any other.
    if (!partial_.Validator().IsEmpty() && contentLength_ > 0 &&
        partial_.Size() == static_cast<uint64_t>(contentLength_)) {
        RunLog::Instance().Log("Download", "The package was already whole", partial_.Path().Text());
        accepted_ = true;
        OnFinished();
        return;
    }
    if (!IndexFile().IsEmpty()) {
        tries_ = 1;
        ExecuteFromIndex();  // its end calls OnFinished
        return;
    }
    for (int retry = 0;;) {
        const uint64_t before = partial_.Size();
        if (Try() || !WorthAnotherTry()) break;
        if (partial_.Size() > before) {
            retry = 0;  // it moved on: not stuck
        } else {
            // Nothing kept: a silence in the middle of each large block
            // would lose every try.
            SetReadBlockSize(kSmallBlockSize);
        }
        if (retry == kRetries) break;
        Retry(retry++);
    }
    if (!Failed() && !TransferFailure().IsEmpty()) {
        OnError(TransferFailure().Text());
    } else if (!Failed() && endedByServer_ && Status() == 0) {
        SString text;
        text.AppendFormat("Downloader::Execute() %s: the connection ended without an answer", GetUrl().Text());
        OnError(text.Text());
    }
    OnFinished();
}

bool Downloader::Try() {
    ++tries_;
    accepted_ = false;
    // Without a validator the bytes so far cannot be matched to the
    // server's package: the try asks for all of it.
    askedFrom_ = partial_.Validator().IsEmpty() ? 0 : partial_.Size();
    SString range("");
    if (askedFrom_ > 0) range.AppendFormat("bytes=%llu-", static_cast<unsigned long long>(askedFrom_));
    SetHeader("Range", range.Text());
    SetHeader("If-Range", askedFrom_ > 0 ? partial_.Validator().Text() : "");
    endedByServer_ = Transfer();
    return endedByServer_ && accepted_ && !Failed() && Complete();
}

bool Downloader::WorthAnotherTry() const {
    if (Failed()) return false;  // an answer or a write refused the download
    // Cut short, or the connection ended before any answer (WinINet reports
    // the status 0 for it).
    if (endedByServer_) {
        const bool cut = accepted_ && contentLength_ > 0 && !Complete();
        return cut || Status() == 0;
    }
    // A certificate refused stays refused; a request that never reached the
    // network (a bad URL, a redirect refused) would fail the same again.
    const DWORD error = TransferError();
    return error != 0 && !CertificateErrorText(error);
}

void Downloader::Retry(int retry) {
    const unsigned pause = kFirstRetryPauseMs << retry;
    SString detail;
    detail.AppendFormat("try %d from byte %llu of %lld in %u ms after: %s", tries_ + 1,
                        static_cast<unsigned long long>(partial_.Validator().IsEmpty() ? 0 : partial_.Size()),
                        contentLength_, pause,
                        TransferFailure().IsEmpty() ? "the body ended early" : TransferFailure().Text());
    RunLog::Instance().Log("DownloadRetry", GetUrl().Text(), detail.Text());
    ClockSleep(pause);
    WaitWhilePaused();  // no new try while the cancel question is open
}

bool Downloader::Complete() const {
    if (contentLength_ > 0) return partial_.Size() >= static_cast<uint64_t>(contentLength_);
    return endedByServer_ && partial_.Size() > 0;
}

void Downloader::OnRequestSent() {
    if (tries_ <= 1) ReportProgress(0, 0);
}

void Downloader::OnHeaders(int status, const char* rawHeaders) {
    SList headers;
    StoreHeaders(status, rawHeaders, headers);
    if (status == 200) {
        AcceptWhole(headers);
    } else if (status == 206 && askedFrom_ > 0) {
        ParseNameValueText(rawHeaders, headers);
        AcceptRange(headers);
    } else if (askedFrom_ > 0 && status != 0) {
        SString reason;
        reason.AppendFormat("answered %d to the request for the bytes from %llu", status,
                            static_cast<unsigned long long>(askedFrom_));
        Refuse(reason.Text());
    }
    if (tries_ <= 1 && partial_.Size() == 0) {
        ReportProgress(10, 500);
    } else if (partial_.Size() > 0) {  // the bar stays where the package is
        ReportPieceProgress(Percentage(partial_.Size(), contentLength_));
    }
}

void Downloader::AcceptWhole(const SList& headers) {
    // The package from its start: whatever was kept goes.
    if (partial_.Size() > 0 && !partial_.Restart()) {
        FailWriting("Downloader::OnHeaders()");
        return;
    }
    // 64 bits: a package may be larger than an int can count.
    SNode* length = headers.FindByNameNoCase("content-length");
    contentLength_ = length ? std::strtoll(length->GetValue(), nullptr, 10) : 0;
    partial_.Remember(ResumeValidator(headers).Text(), contentLength_);
    accepted_ = true;
}

void Downloader::AcceptRange(const SList& headers) {
    SNode* range = headers.FindByNameNoCase("content-range");
    uint64_t first = 0, last = 0;
    long long total = 0;
    if (!range || !ParseContentRange(range->GetValue(), first, last, total) || first != askedFrom_ ||
        (total > 0 && contentLength_ > 0 && total != contentLength_)) {
        SString reason;
        reason.AppendFormat("answered the request for the bytes from %llu with Content-Range \"%s\"",
                            static_cast<unsigned long long>(askedFrom_), range ? range->GetValue() : "");
        Refuse(reason.Text());
        return;
    }
    if (total > 0) contentLength_ = total;
    accepted_ = true;
}

void Downloader::Refuse(const char* reason) {
    SString text;
    text.AppendFormat("Downloader::OnHeaders() %s %s", GetUrl().Text(), reason);
    Fail(text.Text());
    // The kept bytes cannot be continued: the next run starts from zero.
    partial_.Remember("", 0);
    StopTransfer();
}

void Downloader::FailWriting(const char* where) {
    // A package with a hole in it must not go on to the unpack step.
    SString text;
    text.AppendFormat("%s writing %s failed: %s", where, partial_.Path().Text(), LastErrorText().Text());
    Fail(text.Text());
    partial_.Remember("", 0);
    StopTransfer();
}

void Downloader::OnData(const void* bytes, int length) {
    if (Failed()) return;  // a failed write has stopped the transfer
    if (accepted_ && length > 0) {
        if (!partial_.Append(bytes, static_cast<DWORD>(length))) {
            FailWriting("Downloader::OnData()");
            return;
        }
        // Nothing past the announced end is read.
        if (contentLength_ > 0 && partial_.Size() >= static_cast<uint64_t>(contentLength_)) StopTransfer();
        if (BeyondBoundSize()) {
            SString text;
            text.AppendFormat("Downloader::OnData() %s sends more than the %lld bytes the update answer names",
                              GetUrl().Text(), static_cast<long long>(binding_.size));
            Fail(text.Text());
            partial_.Remember("", 0);  // never continued
            StopTransfer();
            return;
        }
    }
    ReportPieceProgress(Percentage(partial_.Size(), contentLength_));
}

bool Downloader::BeyondBoundSize() const {
    return binding_.Given() && partial_.Size() > static_cast<uint64_t>(binding_.size);
}

bool Downloader::CheckBinding() {
    SString error;
    if (MatchesBinding(target_.Text(), binding_, error)) return true;
    // Neither kept nor continued: the next run fetches it anew.
    DeleteFileU(target_.Text());
    error.Append("; the download is deleted");
    Fail((SString("Downloader::OnFinished() ") + error.Text()).Text());
    return false;
}

void Downloader::OnFinished() {
    if (!IndexFile().IsEmpty()) endedByServer_ = !Failed();
    bool success = opened_ && accepted_ && !Failed() && partial_.Size() > 0 && Complete();
    if (success) {
        SString error;
        if (!partial_.Finish(error)) {
            error.Append(LastErrorText().Text());
            Fail((SString("Downloader::OnFinished() ") + error.Text()).Text());
            success = false;
        } else {
            success = CheckBinding();
        }
    }
    // A download that stopped keeps what it can continue; a package with a
    // hole in it never becomes the target.
    if (!success && opened_) partial_.Stop();
    ReportProgress(100, 500);
    DownloadResult* result = maker_ ? maker_->Result() : nullptr;
    if (!result) return;
    result->SetSuccess(success);
    if (success) {
        result->SetContentType(ContentType().Text());
        result->SetFilePath(target_.Text());
    } else {
        SString text;
        if (!Failed() && accepted_ && partial_.Size() > 0) {
            text.AppendFormat("Downloader::OnFinished() %s ended after %llu of %lld bytes",
                              GetUrl().Text(), static_cast<unsigned long long>(partial_.Size()),
                              contentLength_);
        } else {
            text = FailureText();
        }
        if (tries_ > 1 && !text.IsEmpty()) text.AppendFormat(" (%d tries)", tries_);
        result->SetError(text.Text());
    }
    WaitAndPost(result);
}
