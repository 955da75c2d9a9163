#include "net/Downloader.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "base/FileHandle.h"
#include "base/LastErrorText.h"
#include "base/SList.h"
#include "runtime/Paths.h"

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
    : HttpRequest(url, silent), maker_(maker), target_(target) {}

Downloader::~Downloader() { CloseTarget(); }

bool Downloader::Append(const void* bytes, DWORD length) {
    if (file_ == INVALID_HANDLE_VALUE) {
        // Appends, as to a file that may already hold something; no folders
        // are made.
        file_ = CreateFileA(target_.Text(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file_ == INVALID_HANDLE_VALUE) return false;
        created_ = GetLastError() != ERROR_ALREADY_EXISTS;
        if (SetFilePointer(file_, 0, nullptr, FILE_END) == INVALID_SET_FILE_POINTER &&
            GetLastError() != NO_ERROR) {
            return false;
        }
    }
    return WriteWhole(file_, bytes, length);
}

void Downloader::CloseTarget() {
    if (file_ != INVALID_HANDLE_VALUE) CloseHandle(file_);
    file_ = INVALID_HANDLE_VALUE;
}

MessageObject* Downloader::MakeProgress(int percentage) {
    return maker_ ? maker_->Progress(percentage) : nullptr;
}

int Downloader::Percentage(uint64_t received, long long contentLength) {
    const double length = contentLength > 0 ? static_cast<double>(contentLength) : 1000000.0;
    double percent = static_cast<double>(received) / length * 100.0;
    if (percent > 100.0) percent = std::fmod(static_cast<double>(received), length) / length * 100.0;
    return static_cast<int>(percent);
}

void Downloader::OnRequestSent() { ReportProgress(0, 0); }

void Downloader::OnHeaders(int status, const char* rawHeaders) {
    SList headers;
    StoreHeaders(status, rawHeaders, headers);
    if (status == 200) {
        // 64 bits: a package may be larger than an int can count.
        if (SNode* length = headers.FindByNameNoCase("content-length")) {
            contentLength_ = std::strtoll(length->GetValue(), nullptr, 10);
        }
    }
    ReportProgress(10, 500);
}

void Downloader::OnData(const void* bytes, int length) {
    if (Failed()) return;  // a failed write has stopped the transfer
    if (Status() == 200 && length > 0) {
        if (!Append(bytes, static_cast<DWORD>(length))) {
            // A package with a hole in it must not go on to the unpack step.
            SString text;
            text.AppendFormat("Downloader::OnData() writing %s failed: %s", target_.Text(),
                              LastErrorText().Text());
            Fail(text.Text());
            StopTransfer();
            return;
        }
        received_ += static_cast<uint64_t>(length);
    }
    ReportPieceProgress(Percentage(received_, contentLength_));
}

void Downloader::OnFinished() {
    CloseTarget();
    const bool complete = contentLength_ <= 0 || received_ >= static_cast<uint64_t>(contentLength_);
    const bool success = Status() == 200 && !Failed() && received_ > 0 && complete;
    // Half a package is of no use to anyone and would stay in the temporary
    // folder for good; a file that was there before is not ours to remove.
    if (!success && created_) DeleteFileA(target_.Text());
    ReportProgress(100, 500);
    DownloadResult* result = maker_ ? maker_->Result() : nullptr;
    if (!result) return;
    if (success) {
        result->SetSuccess(true);
        result->SetContentType(ContentType().Text());
        result->SetFilePath(target_.Text());
    } else {
        result->SetSuccess(false);
        if (Status() == 200 && !Failed() && received_ > 0) {
            SString text;
            text.AppendFormat("Downloader::OnFinished() %s ended after %llu of %lld bytes",
                              GetUrl().Text(), static_cast<unsigned long long>(received_),
                              contentLength_);
            result->SetError(text.Text());
        } else {
            result->SetError(FailureText().Text());
        }
    }
    WaitAndPost(result);
}
