/*
 * Keeps the bytes of an unfinished download in a ".part" file beside the target and a ".part.txt"
 * record of the URL, the server's validator and the total length. Open reads the record and either
 * keeps the bytes, positioned at their end, or truncates them through Restart; Append adds bytes,
 * Remember writes the record once the validator is known, and Finish, Stop or Discard end the
 * download. ResumeValidator and ParseContentRange read the headers a continuation depends on.
 */
#include "net/PartialDownload.h"

#include <cstdlib>
#include <cstring>

#include "base/FileHandle.h"
#include "base/SFile.h"
#include "base/Sha256.h"
#include "base/TextParsers.h"
#include "base/WideFiles.h"

namespace {

// The folder of a path, with its trailing separator; "" for a bare name.
SString FolderOf(const char* path) {
    // The later of the last backslash and the last slash ends the folder, so "C:\d/x\pkg.exe"
    // gives "C:\d/x\".
    const char* slash = std::strrchr(path, '\\');
    const char* other = std::strrchr(path, '/');
    if (other > slash) slash = other;
    SString folder("");
    if (slash) folder.Assign(path, static_cast<size_t>(slash - path + 1));
    return folder;
}

SString UrlName(const char* url) {
    Sha256 hash;
    hash.Update(url, std::strlen(url));
    unsigned char digest[32];
    hash.Finish(digest);
    SString name("U");
    // "U" and the first 8 bytes of the URL's SHA-256 as 16 hex digits, so each URL gets its own
    // file name in the target's folder.
    for (int i = 0; i < 8; ++i) name.AppendFormat("%02x", digest[i]);
    return name;
}

}  // namespace

SString PartialDownload::PartPath(const char* url, const char* targetPath) {
    return FolderOf(targetPath) + UrlName(url).Text() + ".part";
}

SString PartialDownload::RecordPath(const char* url, const char* targetPath) {
    return PartPath(url, targetPath) + ".txt";
}

PartialDownload::PartialDownload(const char* url, const char* targetPath)
    : url_(url), target_(targetPath), path_(PartPath(url, targetPath)),
      record_(RecordPath(url, targetPath)) {}

void PartialDownload::ReadRecord() {
    SFile file(record_.Text());
    if (!file.Load()) return;
    SString text;
    file.GetDataAsString(text);
    SList lines;
    ParseNameValueText(text.Text(), lines);
    SNode* url = lines.FindByName("url");
    SNode* validator = lines.FindByName("validator");
    SNode* total = lines.FindByName("total");
    // A record for another URL or without a validator is ignored, leaving validator_ empty so Open
    // starts over.
    if (!url || url_ != url->GetValue() || !validator) return;
    validator_.Assign(validator->GetValue());
    total_ = total ? std::strtoll(total->GetValue(), nullptr, 10) : 0;
}

bool PartialDownload::Open() {
    ReadRecord();
    // Shared for reading only: a second run of the same download cannot
    // write into this one's bytes.
    file_.Reset(CreateFileU(path_.Text(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file_.Valid()) return false;
    LARGE_INTEGER size = {};
    // Without a validator the kept bytes cannot be tied to the server's package, so they are
    // dropped.
    if (validator_.IsEmpty() || !GetFileSizeEx(file_.Get(), &size)) return Restart();
    LARGE_INTEGER end = {};
    // Positioned at the end so Append continues after the kept bytes.
    if (!SetFilePointerEx(file_.Get(), end, nullptr, FILE_END)) return false;
    size_ = static_cast<uint64_t>(size.QuadPart);
    return true;
}

bool PartialDownload::Restart() {
    size_ = 0;
    validator_.Assign("");
    total_ = 0;
    // The record is removed too, so a stale validator is never paired with the truncated file.
    DeleteFileU(record_.Text());
    LARGE_INTEGER start = {};
    return SetFilePointerEx(file_.Get(), start, nullptr, FILE_BEGIN) && SetEndOfFile(file_.Get());
}

bool PartialDownload::Append(const void* bytes, DWORD length) {
    if (!WriteWhole(file_.Get(), bytes, length)) return false;
    size_ += length;
    return true;
}

void PartialDownload::Remember(const char* validator, long long total) {
    validator_.Assign(validator);
    total_ = total;
    // An empty validator means the download cannot be continued, so no record is kept.
    if (validator_.IsEmpty()) {
        DeleteFileU(record_.Text());
        return;
    }
    SString text;
    // The same "url", "validator" and "total" names ReadRecord looks up.
    text.AppendFormat("url=%s\r\nvalidator=%s\r\ntotal=%lld\r\n", url_.Text(), validator_.Text(), total_);
    SFile record(record_.Text());
    record.SetData(text.Text(), text.Length());
    record.Save(false);
}


bool PartialDownload::Finish(SString& error) {
    file_.Close();
    if (!MoveFileExU(path_.Text(), target_.Text(), MOVEFILE_REPLACE_EXISTING)) {
        error.AppendFormat("moving %s to %s failed: ", path_.Text(), target_.Text());
        return false;
    }
    DeleteFileU(record_.Text());
    return true;
}

void PartialDownload::Stop() {
    // Bytes without a validator, or no bytes at all, cannot be continued and are removed.
    if (validator_.IsEmpty() || size_ == 0) {
        Discard();
    } else {
        file_.Close();
    }
}

void PartialDownload::Discard() {
    file_.Close();
    DeleteFileU(path_.Text());
    DeleteFileU(record_.Text());
}

SString ResumeValidator(const SList& headers) {
    SNode* tag = headers.FindByNameNoCase("etag");
    // A strong ETag is quoted; a weak one begins with W/ and falls through to Last-Modified.
    if (tag && tag->GetValue()[0] == '"') return SString(tag->GetValue());
    SNode* modified = headers.FindByNameNoCase("last-modified");
    return SString(modified ? modified->GetValue() : "");
}

bool ParseContentRange(const char* value, uint64_t& first, uint64_t& last, long long& total) {
    if (std::strncmp(value, "bytes ", 6) != 0) return false;
    char* end = nullptr;
    const char* at = value + 6;
    if (*at < '0' || *at > '9') return false;
    first = std::strtoull(at, &end, 10);
    if (*end != '-' || end[1] < '0' || end[1] > '9') return false;
    last = std::strtoull(end + 1, &end, 10);
    if (*end != '/' || last < first) return false;
    if (end[1] == '*' && end[2] == '\0') {
        total = -1;
        return true;
    }
    if (end[1] < '0' || end[1] > '9') return false;
    total = std::strtoll(end + 1, &end, 10);
    // The total must exceed the last byte's index: "bytes 0-999/1000" passes, "bytes 0-999/999"
    // fails.
    return *end == '\0' && static_cast<uint64_t>(total) > last;
}
