#include "base/SFile.h"

#include <windows.h>

#include <sys/stat.h>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <new>

#include "base/FileHandle.h"
#include "base/WideFiles.h"

namespace {

const size_t kReadChunk = 100000;

class CFile {
public:
    CFile(const char* path, const char* mode) : file_(OpenFileU(path, mode)) {}
    ~CFile() { Close(); }
    CFile(const CFile&) = delete;
    CFile& operator=(const CFile&) = delete;

    FILE* Get() const { return file_; }
    // False when buffered bytes could not be written out.
    bool Close() {
        if (!file_) return true;
        bool closed = std::fclose(file_) == 0;
        file_ = nullptr;
        return closed;
    }

private:
    FILE* file_;
};

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

bool IsDrive(const SString& component) {
    const char* text = component.Text();
    return component.Length() <= 3 && std::isalpha(static_cast<unsigned char>(text[0])) &&
           text[1] == ':';
}

// Everything of text up to its last separator.
SString UpToLastSeparator(const char* text) {
    size_t end = 0;
    for (size_t i = 0; text[i]; ++i) {
        if (IsSeparator(text[i])) end = i + 1;
    }
    SString folder;
    folder.Assign(text, end);
    return folder;
}

// The length of the name that begins at text (up to a separator or the end).
size_t NameLength(const char* text) {
    size_t length = 0;
    while (text[length] && !IsSeparator(text[length])) ++length;
    return length;
}

}  // namespace

// A network path's root "\\server\share\" is neither created nor tested:
// the folders begin below it. A device path ("\\?\", "\\.\") or a rooted
// path without drive has no folders we may touch.
bool SplitFolderPath(const char* path, SString& root, SString& folders) {
    root.Assign("");
    folders.Assign("");
    if (!IsSeparator(path[0])) {
        folders = UpToLastSeparator(path);
        return true;
    }
    if (!IsSeparator(path[1])) return false;
    const char* server = path + 2;
    const size_t serverLength = NameLength(server);
    if (serverLength == 0 || (serverLength == 1 && (server[0] == '?' || server[0] == '.'))) return false;
    if (!IsSeparator(server[serverLength])) return false;
    const char* share = server + serverLength + 1;
    const size_t shareLength = NameLength(share);
    if (shareLength == 0 || !IsSeparator(share[shareLength])) return false;
    root.Assign("\\\\");
    root.Append(server, server + serverLength);
    root.Append("\\");
    root.Append(share, share + shareLength);
    root.Append("\\");
    folders = UpToLastSeparator(share + shareLength + 1);
    return true;
}

std::vector<std::string> FoldersToCreate(const char* path) {
    std::vector<std::string> created;
    SString prefix, rest, component;
    if (!SplitFolderPath(path, prefix, rest)) return created;
    while (rest.NextToken("/\\", component)) {
        prefix.Append(component.Text());
        if (!IsDrive(component)) created.push_back(prefix.Text());
        prefix.Append("\\");
    }
    return created;
}

namespace {

bool PathExists(const char* path) {
    FindDataU found;
    FindHandle search(FindFirstFileU(path, &found));
    return search.Valid();
}

bool WriteAll(FILE* file, const void* bytes, size_t length) {
    return length == 0 || std::fwrite(bytes, 1, length, file) == length;
}

bool WriteFileBytes(const char* path, const char* mode, const void* bytes, size_t length) {
    CFile file(path, mode);
    if (!file.Get()) return false;
    bool written = WriteAll(file.Get(), bytes, length);
    return file.Close() && written;
}

bool IsSameSize(HANDLE a, HANDLE b) {
    LARGE_INTEGER first, second;
    // Unknown sizes compare as equal, so the identity check still runs.
    if (!GetFileSizeEx(a, &first) || !GetFileSizeEx(b, &second)) return true;
    return first.QuadPart == second.QuadPart;
}

bool IsSameFile(HANDLE a, HANDLE b) {
    BY_HANDLE_FILE_INFORMATION first, second;
    if (!GetFileInformationByHandle(a, &first) || !GetFileInformationByHandle(b, &second)) return false;
    return first.dwVolumeSerialNumber == second.dwVolumeSerialNumber &&
           first.nFileIndexHigh == second.nFileIndexHigh && first.nFileIndexLow == second.nFileIndexLow;
}

// Copies are streamed through one buffer of at most this size, so a copy
// never holds a whole file; small files get a buffer of their own size.
const DWORD kCopyChunk = 1024 * 1024;

bool CopyBytes(HANDLE from, HANDLE to) {
    LARGE_INTEGER size;
    if (!GetFileSizeEx(from, &size)) return false;
    DWORD length = size.QuadPart < kCopyChunk ? static_cast<DWORD>(size.QuadPart) : kCopyChunk;
    std::unique_ptr<char[]> buffer(new (std::nothrow) char[length > 0 ? length : 1]);
    if (!buffer) return false;
    for (;;) {
        DWORD read = 0;
        if (!ReadFile(from, buffer.get(), length > 0 ? length : 1, &read, nullptr)) return false;
        if (read == 0) return true;
        if (!WriteWhole(to, buffer.get(), read)) return false;
    }
}

}  // namespace

bool SFile::CreateNew() {
    FileHandle file(CreateFileU(path_.Text(), GENERIC_ALL, 0, nullptr, CREATE_NEW,
                                FILE_ATTRIBUTE_NORMAL, nullptr));
    return file.Valid();
}

bool SFile::Exists() const {
    CFile file(path_.Text(), "rb");
    return file.Get() != nullptr;
}

bool SFile::ExistsOnDisk() const {
    return GetFileAttributesU(path_.Text()) != INVALID_FILE_ATTRIBUTES;
}

bool SFile::Delete() { return DeleteFileU(path_.Text()) != FALSE; }

bool SFile::Load() {
    ClearData();
    CFile file(path_.Text(), "rb");
    if (!file.Get()) return false;
    // Whole files are held in memory; reserving the known size keeps a large
    // file from being copied again at every growth step.
    struct _stati64 info;
    if (_fstati64(_fileno(file.Get()), &info) == 0 && info.st_size > 0 &&
        static_cast<unsigned long long>(info.st_size) < SIZE_MAX) {
        Reserve(static_cast<size_t>(info.st_size));
    }
    std::unique_ptr<char[]> chunk(new (std::nothrow) char[kReadChunk]);
    if (!chunk) return false;
    for (;;) {
        size_t count = std::fread(chunk.get(), 1, kReadChunk, file.Get());
        if (count == 0) break;
        if (!AppendData(chunk.get(), count)) return false;
    }
    return !std::ferror(file.Get());
}

bool SFile::Save(bool createFolders) {
    if (createFolders && !CreateFolders()) return false;
    return WriteFileBytes(path_.Text(), "wb", Data(), DataLength());
}

bool SFile::AppendToFile(const void* bytes, size_t length, bool createFolders) {
    if (!bytes && length > 0) return false;
    if (createFolders && !CreateFolders()) return false;
    return WriteFileBytes(path_.Text(), "ab", bytes, length);
}

bool SFile::AppendToFile(const SString& text, bool createFolders) {
    return AppendToFile(text.Text(), text.Length(), createFolders);
}

bool SFile::CopyTo(const char* destination, bool createFolders) {
    ClearData();
    FileHandle source(CreateFileU(path_.Text(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                  nullptr, OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
    if (!source.Valid()) return false;
    path_.Assign(destination);
    if (createFolders && !CreateFolders()) return false;
    // Opened without truncating, so that a copy onto the source itself finds
    // out before it destroys the only copy of the bytes. Only a destination
    // that was there already, and as long as the source, can be the source:
    // the identity check is slow on some systems (Wine asks for the volume),
    // and a package's copy makes thousands of new files.
    FileHandle target(CreateFileU(destination, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                  nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!target.Valid()) return false;
    bool existed = GetLastError() == ERROR_ALREADY_EXISTS;
    if (existed && IsSameSize(source.Get(), target.Get()) && IsSameFile(source.Get(), target.Get())) {
        return true;
    }
    if (!SetEndOfFile(target.Get())) return false;
    return CopyBytes(source.Get(), target.Get()) && target.Close();
}

bool SFile::MoveTo(const char* destination, unsigned long flags) {
    return MoveFileExU(path_.Text(), destination, flags | MOVEFILE_COPY_ALLOWED) != FALSE;
}

bool SFile::CreateFolders() const {
    for (const std::string& folder : FoldersToCreate(path_.Text())) {
        if (!CreateDirectoryU(folder.c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS) return false;
    }
    return true;
}

SString SFile::GetExistingFolder() const {
    SString prefix, rest, component;
    if (!SplitFolderPath(path_.Text(), prefix, rest)) return SString("");
    SString existing(prefix);
    while (rest.NextToken("/\\", component)) {
        prefix.Append(component.Text());
        if (!IsDrive(component) && !PathExists(prefix.Text())) break;
        prefix.Append("\\");
        existing = prefix;
    }
    return existing;
}
