#include "package/ZipExtractor.h"

#include <windows.h>

#include <algorithm>
#include <cstdarg>
#include <cstdint>
#include <functional>
#include <memory>
#include <new>
#include <thread>
#include <unordered_set>

#include "base/WidePath.h"
#include "base/FileHandle.h"
#include "base/LastErrorText.h"
#include "base/WideFiles.h"
#include "package/DosFileTime.h"
#include "package/EntryMethod.h"
#include "package/EntryName.h"
#include "package/EntryPathSet.h"
#include "package/PackageFile.h"
#include "package/PackageFolders.h"
#include "package/ZipDirectory.h"
#include "package/ZipOnHandle.h"
#include "runtime/Trace.h"
#include "unzip.h"

// Pieces of 64 KB rather than a few KB: a 200 MB package of 5,000 files
// unpacks in about 2.5 s instead of 3.4 s with 2 KB pieces, since each
// WriteFile costs a round trip through the file system layer.
const unsigned ZipExtractor::kPieceSize;

namespace {

// Room for the longest name unpacked in UTF-8 (up to four bytes a
// character) and the terminator.
const size_t kNameBytes = 4 * kMaxEntryNameLength + 1;

// One worker for each of the two cores of the machines the program is made
// for, and one more: making and closing a file waits on the file system,
// and the third decompresses meanwhile.
const int kWorkers = 3;

bool FailInto(SString& error, const char* format, ...) __attribute__((format(gnu_printf, 2, 3)));
bool FailInto(SString& error, const char* format, ...) {
    char text[1024];
    va_list arguments;
    va_start(arguments, format);
    vsnprintf(text, sizeof text, format, arguments);
    va_end(arguments);
    error.Assign(text);
    return false;
}

}  // namespace

// What one worker holds: its own minizip handle on the package handle (the
// reads carry their offsets, so the workers do not move each other's place),
// its piece buffer and the folders it has made or found.
struct ZipExtractor::Worker {
    void* archive = nullptr;
    std::unique_ptr<char[]> piece;
    std::unordered_set<std::wstring> madeFolders;
    SString error;

    ~Worker() {
        if (archive) unzClose(archive);
    }
};

ZipExtractor::ZipExtractor(const char* archivePath)
    : ownFile_(OpenPackageFile(archivePath)), archivePath_(archivePath) {
    if (!ownFile_.Valid()) {
        openRefusal_ = LastErrorText();
        return;
    }
    Open(ownFile_.Get());
}

ZipExtractor::ZipExtractor(const char* archivePath, HANDLE archiveFile) : archivePath_(archivePath) {
    Open(archiveFile);
}

// The directory is walked first: minizip goes by the end record's count
// and would drop entries beyond it without a word.
void ZipExtractor::Open(HANDLE file) {
    ZipDirectory directory;
    if (!ReadZipDirectory(file, directory, openRefusal_)) return;
    archive_ = OpenZipOnHandle(file, directory.start);
    if (!archive_) return;
    file_ = file;
    start_ = directory.start;
    // minizip looks for its end records by itself, and may take a look-alike
    // in an entry's data for a Zip64 locator: the entries it walks must be
    // the ones just counted, from the same place.
    unz_global_info64 global;
    if (directory.entries > 0 &&
        (unzGetGlobalInfo64(archive_, &global) != UNZ_OK || global.number_entry != directory.entries ||
         unzGetOffset64(archive_) != directory.offset)) {
        unzClose(archive_);
        archive_ = nullptr;
        openRefusal_.Assign("its end records disagree with each other");
        return;
    }
    targetFolder_ = DefaultTargetFolder(archivePath_.Text());
}

ZipExtractor::~ZipExtractor() {
    if (archive_) unzClose(archive_);
}

void ZipExtractor::OnExtractFile(const char*, const char*) {}
void ZipExtractor::OnEntryCount(int) {}

bool ZipExtractor::Fail(const char* format, ...) {
    char text[1024];
    va_list arguments;
    va_start(arguments, format);
    vsnprintf(text, sizeof text, format, arguments);
    va_end(arguments);
    error_.Assign(text);
    return false;
}

void ZipExtractor::Stop() {
    stop_ = true;
    std::lock_guard<std::mutex> hold(lock_);
    turn_.notify_all();
}

// The archive's directory read and the target folder made; false with the
// reason in error_.
bool ZipExtractor::PrepareTarget(unsigned long& entryCount) {
    if (!archive_) {
        return Fail("ZipExtractor::ExtractAll() cannot open %s as a ZIP archive%s%s",
                    archivePath_.Text(), openRefusal_.IsEmpty() ? "" : ": ", openRefusal_.Text());
    }
    const SString& folder = targetFolder_;
    madeTarget_ = GetFileAttributesU(folder.Text()) == INVALID_FILE_ATTRIBUTES;
    if (!EnsureFolder(folder.Text())) {
        return Fail("ZipExtractor::ExtractAll() cannot create folder %s: %s", folder.Text(),
                    LastErrorText().Text());
    }
    unz_global_info global;
    if (unzGetGlobalInfo(archive_, &global) != UNZ_OK) {
        return Fail("ZipExtractor::ExtractAll() cannot read the directory of %s",
                    archivePath_.Text());
    }
    if (global.number_entry == 0) {
        return Fail("ZipExtractor::ExtractAll() %s has no entries", archivePath_.Text());
    }
    entryCount = global.number_entry;
    return true;
}

// The entries unpacked by count workers, this thread being the first; false
// when a worker could not be given its reader or ran out of memory.
bool ZipExtractor::RunWorkers(int count) {
    nextEntry_ = 0;
    turnOf_ = 0;
    passed_.assign(entries_.size(), 0);
    failedAt_ = SIZE_MAX;
    failure_.Assign("");
    Worker workers[kWorkers];
    for (int i = 0; i < count; ++i) {
        workers[i].archive = OpenZipOnHandle(file_, start_);
        workers[i].piece.reset(new (std::nothrow) char[kPieceSize]);
        if (!workers[i].archive || !workers[i].piece) return false;
    }
    // Nothing may leave a thread's routine by exception; a worker that ran
    // out of memory stops the run.
    std::atomic<bool> broken{false};
    auto work = [this, &broken](Worker& worker) {
        try {
            Work(worker);
        } catch (...) {
            broken = true;
            Stop();
        }
    };
    std::thread others[kWorkers];
    for (int i = 1; i < count; ++i) {
        try {
            others[i] = std::thread(work, std::ref(workers[i]));
        } catch (...) {
            break;  // the workers started do it all
        }
    }
    work(workers[0]);
    for (std::thread& other : others) {
        if (other.joinable()) other.join();
    }
    return !broken;
}

bool ZipExtractor::ExtractAll() {
    error_.Assign("");
    written_.clear();
    madeTarget_ = false;
    unsigned long entryCount = 0;
    if (!PrepareTarget(entryCount)) return false;

    OnEntryCount(static_cast<int>(entryCount));
    bool sideBySide = true;
    const bool listed = ListEntries(sideBySide);
    if (entries_.empty()) return false;
    SString listError = error_;

    if (!RunWorkers(sideBySide ? kWorkers : 1)) return Fail("ZipExtractor::ExtractAll() out of memory");
    if (failedAt_ != SIZE_MAX) {
        error_ = failure_;
        return false;
    }
    if (stop_) return Fail("ZipExtractor::ExtractAll() stopped");
    if (!listed) {
        error_ = listError;
        return false;
    }
    return true;
}

bool ZipExtractor::ListEntries(bool& sideBySide) {
    entries_.clear();
    EntryPathSet paths;
    if (unzGoToFirstFile(archive_) != UNZ_OK) {
        return Fail("ZipExtractor::ExtractAll() cannot find the first entry of %s",
                    archivePath_.Text());
    }
    for (;;) {
        unz64_file_pos place;
        unzGetFilePos64(archive_, &place);
        entries_.push_back(place);
        // A name that cannot be read or decoded fails its entry later; until
        // then nothing is known about where it writes.
        char bytes[kNameBytes];
        unz_file_info64 info;
        std::wstring name;
        if (unzGetCurrentFileInfo64(archive_, &info, bytes, sizeof bytes, nullptr, 0, nullptr, 0) != UNZ_OK ||
            info.size_filename >= sizeof bytes ||
            DecodeEntryName(bytes, info.size_filename, (info.flag & kUtf8NameFlag) != 0, name) ||
            !paths.Add(name)) {
            sideBySide = false;
        }
        int next = unzGoToNextFile(archive_);
        if (next == UNZ_END_OF_LIST_OF_FILE) return true;
        if (next != UNZ_OK) {
            return Fail("ZipExtractor::ExtractAll() cannot find the next entry of %s (error %d)",
                        archivePath_.Text(), next);
        }
    }
}

// Takes the next entry until none is left, the run has failed at an
// earlier entry, or it is stopped.
void ZipExtractor::Work(Worker& worker) {
    for (;;) {
        const size_t index = nextEntry_++;
        if (index >= entries_.size() || stop_) return;
        {
            std::lock_guard<std::mutex> hold(lock_);
            if (index > failedAt_) return;
        }
        Outcome outcome = kFailed;
        if (unzGoToFilePos64(worker.archive, &entries_[index]) != UNZ_OK) {
            FailInto(worker.error, "ZipExtractor::ExtractEntry() cannot read an entry of %s",
                     archivePath_.Text());
        } else {
            outcome = ExtractEntry(worker, index);
        }
        if (outcome == kFailed) RecordFailure(index, worker.error);
        PassTurn(index);
        if (outcome == kAbandoned) return;
    }
}

bool ZipExtractor::TakeTurn(size_t index) {
    std::unique_lock<std::mutex> hold(lock_);
    turn_.wait(hold, [&] { return turnOf_ == index || failedAt_ < index || stop_; });
    return turnOf_ == index && failedAt_ > index && !stop_;
}

void ZipExtractor::PassTurn(size_t index) {
    std::lock_guard<std::mutex> hold(lock_);
    passed_[index] = 1;
    while (turnOf_ < passed_.size() && passed_[turnOf_]) ++turnOf_;
    turn_.notify_all();
}

void ZipExtractor::RecordFailure(size_t index, const SString& error) {
    std::lock_guard<std::mutex> hold(lock_);
    if (index < failedAt_) {
        failedAt_ = index;
        failure_ = error;
    }
    turn_.notify_all();
}

// The entry's name decoded and judged, and its method: false, with the
// refusal in the worker's error, for an entry that may not be unpacked.
// folder is set for a folder entry, which needs no file.
bool ZipExtractor::AcceptEntry(Worker& worker, const unz_file_info64& info, const char* bytes,
                               std::wstring& wideName, SString& name, bool& folder) {
    SString& error = worker.error;
    // A longer name arrives cut short, without its terminator, and would be
    // written under another name.
    if (info.size_filename >= kNameBytes) {
        FailInto(error,
                 "ZipExtractor::ExtractEntry() refused entry %s...: its name is longer than %d "
                 "characters",
                 ShownEntryBytes(bytes, 64).c_str(), static_cast<int>(kMaxEntryNameLength));
        return false;
    }
    if (const char* refusal = DecodeEntryName(bytes, info.size_filename,
                                              (info.flag & kUtf8NameFlag) != 0, wideName)) {
        FailInto(error, "ZipExtractor::ExtractEntry() refused entry %s: %s",
                 ShownEntryBytes(bytes, info.size_filename).c_str(), refusal);
        return false;
    }
    // Folders come into being through the files in them.
    folder = IsFolderEntry(wideName);
    if (folder) return true;
    if (const char* refusal = EntryNameRefusal(wideName)) {
        FailInto(error, "ZipExtractor::ExtractEntry() refused entry %s: %s", ShownName(wideName).Text(),
                 refusal);
        return false;
    }
    // The rest of the program carries the name in UTF-8 (the progress, the
    // applying step, the checklist), which holds every valid name.
    name = Utf8Path(wideName);
    if (name.IsEmpty()) {
        FailInto(error, "ZipExtractor::ExtractEntry() refused entry %s: its name is not valid UTF-16",
                 ShownName(wideName).Text());
        return false;
    }
    SString refusal = EntryMethodRefusal(info.flag, info.compression_method);
    if (!refusal.IsEmpty()) {
        FailInto(error, "ZipExtractor::ExtractEntry() refused entry %s: %s", name.Text(), refusal.Text());
        return false;
    }
    return true;
}

// Makes the entry's file (and its folder) through the UTF-16 functions,
// which take the decoded name as it is; the file is remembered as written.
bool ZipExtractor::CreateEntryFile(Worker& worker, const SString& base, const std::wstring& wideName,
                                   const SString& path, FileHandle& file) {
    SString& error = worker.error;
    std::wstring widePath = WidePath(base.Text());
    if (widePath.empty()) {
        FailInto(error, "ZipExtractor::ExtractEntry() cannot convert the folder %s", base.Text());
        return false;
    }
    widePath += wideName;
    // Each folder is looked up or made once: the files of a package's
    // folders may come in any order, and a lookup for each of thousands of
    // files costs a noticeable share of the time.
    std::wstring parent = widePath.substr(0, widePath.rfind(L'\\'));
    if (!worker.madeFolders.count(parent)) {
        if (!EnsureParentFolder(widePath.c_str())) {
            FailInto(error, "ZipExtractor::ExtractEntry() cannot create the folder of %s: %s",
                     path.Text(), LastErrorText().Text());
            return false;
        }
        worker.madeFolders.insert(parent);
    }
    file.Reset(CreateFileW(widePath.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                           nullptr));
    if (!file.Valid()) {
        FailInto(error, "ZipExtractor::ExtractEntry() cannot create %s: %s", path.Text(),
                 LastErrorText().Text());
        return false;
    }
    std::lock_guard<std::mutex> hold(lock_);
    written_.push_back(widePath);
    return true;
}

ZipExtractor::Outcome ZipExtractor::ExtractEntry(Worker& worker, size_t index) {
    char bytes[kNameBytes];
    unz_file_info64 info;
    if (unzGetCurrentFileInfo64(worker.archive, &info, bytes, sizeof bytes, nullptr, 0, nullptr, 0) !=
        UNZ_OK) {
        FailInto(worker.error, "ZipExtractor::ExtractEntry() cannot read an entry of %s", archivePath_.Text());
        return kFailed;
    }
    std::wstring wideName;
    SString name;
    bool folder = false;
    if (!AcceptEntry(worker, info, bytes, wideName, name, folder)) return kFailed;
    if (folder) return kDone;

    SString base(targetFolder_);
    base.AddTrailingBackslash();
    SString path = base + name;
    // The wide functions would write a longer path on some systems, but the
    // applying step and the checklist carry paths within the ANSI limit.
    if (path.Length() >= MAX_PATH) {
        FailInto(worker.error,
                 "ZipExtractor::ExtractEntry() cannot create %s: its path is longer than %d "
                 "characters",
                 path.Text(), MAX_PATH - 1);
        return kFailed;
    }
    if (!TakeTurn(index)) return kAbandoned;
    OnExtractFile(base.Text(), name.Text());
    PassTurn(index);
    FileHandle file;
    if (!CreateEntryFile(worker, base, wideName, path, file)) return kFailed;
    if (!WriteEntryData(worker, file.Get(), info.uncompressed_size, name, path)) return kFailed;
    // Set last, so no write after it can move the last-write time; a file
    // whose times cannot be set is still unpacked, and the trace says so.
    if (!SetFileTimeFromDos(file.Get(), info.dosDate)) {
        updaterLog_Warning("ZipExtractor", "ExtractEntry", "cannot set the times of %s: %s",
                           path.Text(), LastErrorText().Text());
    }
    return kDone;
}

// minizip compares the checksum only when an entry yielded exactly the size
// its headers claim: a stored entry cut short, or a deflated one that ends
// early, would pass unchecked. The size is checked here, so the checksum
// counts for every entry.
bool ZipExtractor::WriteEntryData(Worker& worker, HANDLE file, unsigned long long size,
                                  const SString& name, const SString& path) {
    void* archive = worker.archive;
    char* piece = worker.piece.get();
    SString& error = worker.error;
    if (unzOpenCurrentFile(archive) != UNZ_OK) {
        return FailInto(error, "ZipExtractor::ExtractEntry() cannot open entry %s", name.Text());
    }
    unsigned long long length = 0;
    for (;;) {
        if (stop_) {
            unzCloseCurrentFile(archive);
            return FailInto(error, "ZipExtractor::ExtractEntry() stopped at %s", name.Text());
        }
        int read = unzReadCurrentFile(archive, piece, kPieceSize);
        if (read == 0) break;
        if (read < 0) {
            unzCloseCurrentFile(archive);
            return FailInto(error, "ZipExtractor::ExtractEntry() cannot read entry %s (error %d)",
                            name.Text(), read);
        }
        if (!WriteWhole(file, piece, static_cast<DWORD>(read))) {
            SString reason = LastErrorText();
            unzCloseCurrentFile(archive);
            return FailInto(error, "ZipExtractor::ExtractEntry() cannot write %s: %s", path.Text(),
                            reason.Text());
        }
        length += static_cast<unsigned long long>(read);
    }
    int closed = unzCloseCurrentFile(archive);
    if (length != size) {
        return FailInto(error, "ZipExtractor::ExtractEntry() entry %s is damaged (size mismatch)",
                        name.Text());
    }
    if (closed == UNZ_CRCERROR) {
        return FailInto(error, "ZipExtractor::ExtractEntry() entry %s is damaged (checksum mismatch)",
                        name.Text());
    }
    if (closed != UNZ_OK) {
        return FailInto(error, "ZipExtractor::ExtractEntry() cannot close entry %s (error %d)",
                        name.Text(), closed);
    }
    return true;
}

void ZipExtractor::RemoveWritten() {
    std::vector<std::wstring> folders;
    std::wstring target = WidePath(targetFolder_.Text());
    while (!target.empty() && target.back() == L'\\') target.pop_back();
    for (const std::wstring& path : written_) {
        DeleteFileW(path.c_str());
        // Every folder between the file and the target, made for it or not:
        // only those left empty go.
        for (size_t cut = path.rfind(L'\\'); cut != std::wstring::npos && cut > target.size();
             cut = path.rfind(L'\\', cut - 1)) {
            folders.push_back(path.substr(0, cut));
        }
    }
    std::sort(folders.begin(), folders.end(),
              [](const std::wstring& a, const std::wstring& b) { return a.size() > b.size(); });
    for (const std::wstring& folder : folders) RemoveDirectoryW(folder.c_str());
    if (madeTarget_ && !target.empty()) RemoveDirectoryW(target.c_str());
    written_.clear();
}
