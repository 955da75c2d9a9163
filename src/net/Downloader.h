#pragma once
#include <cstdint>
#include <memory>

#include <windows.h>

#include "base/SString.h"
#include "net/HttpRequest.h"
#include "net/PackageBinding.h"
#include "net/PartialDownload.h"
#include "runtime/Messages.h"

// The result of the download: on success the content type of the answer and
// the path of the downloaded file. Handle belongs to the receiver.
class DownloadResult : public ResultMessage {
public:
    void SetContentType(const char* type) { contentType_.Assign(type); }
    const SString& ContentType() const { return contentType_; }
    void SetFilePath(const char* path) { filePath_.Assign(path); }
    const SString& FilePath() const { return filePath_; }

private:
    SString contentType_;
    SString filePath_;
};

// The extension the downloaded file gets: that of the URL's path (the part
// before any "?" or "#"), or "dat" when the path's last component has none
// or it holds a character a file name cannot hold.
SString DownloadExtension(const char* url);
// A fresh temporary file path for the download of url, with that extension.
SString DownloadTargetPath(const char* url);

// Makes the messages of the step "DownloadUpdate".
class DownloadMessageMaker : public MessageMaker {
public:
    virtual MessageObject* Progress(int percentage) = 0;
    virtual DownloadResult* Result() = 0;
};

// Downloads the update package into a file: each piece of the body is
// appended as it arrives, so the package is never held in memory whole, and
// the progress is the share of the whole package. A connection that breaks
// or stalls is tried again, after growing pauses, from the last byte
// written ("Range" with "If-Range"); what a run could not finish is kept
// beside the target (PartialDownload) and continued by the next run of the
// same URL. The target appears only when the package is whole.
class Downloader : public HttpRequest {
public:
    // Tries after the first before the download fails; a try that brought
    // new bytes starts the count again.
    static const int kRetries = 5;
    // The pause before the first retry, doubled for each next one.
    static const unsigned kFirstRetryPauseMs = 1000;

    // target: a fresh path (DownloadTargetPath of the URL). Takes the maker.
    Downloader(const char* url, const char* target, DownloadMessageMaker* maker, bool silent);
    ~Downloader() override;

    void Execute() override;
    void OnRequestSent() override;
    void OnHeaders(int status, const char* rawHeaders) override;
    void OnData(const void* bytes, int length) override;
    void OnFinished() override;

    // The package the update answer names: the download must be exactly
    // it, or it is deleted and fails; no more bytes than its size are taken.
    void SetBinding(const PackageBinding& binding) { binding_ = binding; }

    const SString& TargetPath() const { return target_; }
    // The whole package's length; 0 while unknown.
    long long ContentLength() const { return contentLength_; }
    uint64_t Received() const;

    // The percentage of received against the announced length (1000000
    // bytes without one); a longer download wraps around instead of passing
    // 100.
    static int Percentage(uint64_t received, long long contentLength);

protected:
    MessageObject* MakeProgress(int percentage) override;

private:
    // One try over the network; true when the package is whole.
    bool Try();
    // Whether a failed try is worth another: the connection broke, stalled
    // or ended early, and no answer or write refused the download.
    bool WorthAnotherTry() const;
    void Retry(int retry);
    void AcceptWhole(const SList& headers);
    void AcceptRange(const SList& headers);
    void Refuse(const char* reason);
    bool Complete() const;
    void FailWriting(const char* what);
    // Past the bound size: the bytes cannot be the package named.
    bool BeyondBoundSize() const;
    // The whole download against the binding; a mismatch deletes it.
    bool CheckBinding();

    std::unique_ptr<DownloadMessageMaker> maker_;
    long long contentLength_ = 0;
    SString target_;
    // Open from the start to the end of the download: opening and closing
    // it for every piece costs a large share of a fast download.
    PartialDownload partial_;
    bool opened_ = false;
    bool accepted_ = false;      // this try's answer carries the package
    uint64_t askedFrom_ = 0;     // the byte this try asked to start at
    bool endedByServer_ = false; // this try's body ended without a failure
    int tries_ = 0;
    PackageBinding binding_;
};
