#pragma once
#include <cstdint>
#include <memory>

#include <windows.h>

#include "base/SString.h"
#include "net/HttpRequest.h"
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
// the progress is the share of the announced length. The file is created
// with the first piece and closed before the result is posted; a download
// that fails removes the file it created.
class Downloader : public HttpRequest {
public:
    // target: a fresh path (DownloadTargetPath of the URL). Takes the maker.
    Downloader(const char* url, const char* target, DownloadMessageMaker* maker, bool silent);
    ~Downloader() override;

    void OnRequestSent() override;
    void OnHeaders(int status, const char* rawHeaders) override;
    void OnData(const void* bytes, int length) override;
    void OnFinished() override;

    const SString& TargetPath() const { return target_; }
    long long ContentLength() const { return contentLength_; }
    uint64_t Received() const { return received_; }

    // The percentage of received against the announced length (1000000
    // bytes without one); a longer download wraps around instead of passing
    // 100.
    static int Percentage(uint64_t received, long long contentLength);

protected:
    MessageObject* MakeProgress(int percentage) override;

private:
    bool Append(const void* bytes, DWORD length);
    void CloseTarget();

    std::unique_ptr<DownloadMessageMaker> maker_;
    long long contentLength_ = 0;
    SString target_;
    // Open from the first piece to the end of the transfer: opening and
    // closing it for every piece costs a large share of a fast download.
    HANDLE file_ = INVALID_HANDLE_VALUE;
    bool created_ = false;  // the file did not exist before the first piece
    uint64_t received_ = 0;
};
