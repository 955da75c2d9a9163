#include "package/ZipExtractor.h"

#include <windows.h>

#include <cstdarg>
#include <memory>
#include <new>

#include "base/AnsiNames.h"
#include "base/FileHandle.h"
#include "base/LastErrorText.h"
#include "package/DosFileTime.h"
#include "package/EntryMethod.h"
#include "package/EntryName.h"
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

}  // namespace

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

bool ZipExtractor::ExtractAll() {
    error_.Assign("");
    madeFolder_.clear();
    if (!archive_) {
        return Fail("ZipExtractor::ExtractAll() cannot open %s as a ZIP archive%s%s",
                    archivePath_.Text(), openRefusal_.IsEmpty() ? "" : ": ", openRefusal_.Text());
    }
    const SString& folder = targetFolder_;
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
    std::unique_ptr<char[]> piece(new (std::nothrow) char[kPieceSize]);
    if (!piece) return Fail("ZipExtractor::ExtractAll() out of memory");

    OnEntryCount(static_cast<int>(global.number_entry));
    if (unzGoToFirstFile(archive_) != UNZ_OK) {
        return Fail("ZipExtractor::ExtractAll() cannot find the first entry of %s",
                    archivePath_.Text());
    }
    for (;;) {
        if (!ExtractEntry(folder, piece.get())) return false;
        int next = unzGoToNextFile(archive_);
        if (next == UNZ_END_OF_LIST_OF_FILE) return true;
        if (next != UNZ_OK) {
            return Fail("ZipExtractor::ExtractAll() cannot find the next entry of %s (error %d)",
                        archivePath_.Text(), next);
        }
    }
}

bool ZipExtractor::ExtractEntry(const SString& folder, char* piece) {
    char bytes[kNameBytes];
    unz_file_info64 info;
    if (unzGetCurrentFileInfo64(archive_, &info, bytes, sizeof bytes, nullptr, 0, nullptr, 0) !=
        UNZ_OK) {
        return Fail("ZipExtractor::ExtractEntry() cannot read an entry of %s",
                    archivePath_.Text());
    }
    // A longer name arrives cut short, without its terminator, and would be
    // written under another name.
    if (info.size_filename >= sizeof bytes) {
        return Fail("ZipExtractor::ExtractEntry() refused entry %s...: its name is longer than %d "
                    "characters",
                    ShownEntryBytes(bytes, 64).c_str(), static_cast<int>(kMaxEntryNameLength));
    }
    std::wstring wideName;
    if (const char* refusal = DecodeEntryName(bytes, info.size_filename,
                                              (info.flag & kUtf8NameFlag) != 0, wideName)) {
        return Fail("ZipExtractor::ExtractEntry() refused entry %s: %s",
                    ShownEntryBytes(bytes, info.size_filename).c_str(), refusal);
    }
    // Folders come into being through the files in them.
    if (IsFolderEntry(wideName)) return true;
    if (const char* refusal = EntryNameRefusal(wideName)) {
        return Fail("ZipExtractor::ExtractEntry() refused entry %s: %s",
                    ShownName(wideName).Text(), refusal);
    }
    // The rest of the program carries the name in the ANSI code page (the
    // progress, the applying step, the checklist): a name without an exact
    // form there is refused, never handed on as a look-alike.
    SString name;
    if (!ExactAnsiName(wideName, name)) {
        return Fail("ZipExtractor::ExtractEntry() refused entry %s: its name cannot be written in "
                    "the ANSI code page",
                    ShownName(wideName).Text());
    }
    SString refusal = EntryMethodRefusal(info.flag, info.compression_method);
    if (!refusal.IsEmpty()) {
        return Fail("ZipExtractor::ExtractEntry() refused entry %s: %s", name.Text(), refusal.Text());
    }

    SString base(folder);
    base.AddTrailingBackslash();
    SString path = base + name;
    // The wide functions would write a longer path on some systems, but the
    // applying step and the checklist carry paths within the ANSI limit.
    if (path.Length() >= MAX_PATH) {
        return Fail("ZipExtractor::ExtractEntry() cannot create %s: its path is longer than %d "
                    "characters",
                    path.Text(), MAX_PATH - 1);
    }
    OnExtractFile(base.Text(), name.Text());
    // The file itself is made through the UTF-16 functions, which take the
    // decoded name as it is.
    std::wstring widePath = WideFromAnsi(base.Text());
    if (widePath.empty()) {
        return Fail("ZipExtractor::ExtractEntry() cannot convert the folder %s", base.Text());
    }
    widePath += wideName;
    // The files of one folder usually follow each other in a package; the
    // folder made for the previous file is not looked up again, which saves a
    // noticeable share of the time on a package of thousands of files.
    std::wstring parent = widePath.substr(0, widePath.rfind(L'\\'));
    if (parent != madeFolder_) {
        if (!EnsureParentFolder(widePath.c_str())) {
            return Fail("ZipExtractor::ExtractEntry() cannot create the folder of %s: %s",
                        path.Text(), LastErrorText().Text());
        }
        madeFolder_ = parent;
    }
    FileHandle file(CreateFileW(widePath.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file.Valid()) {
        return Fail("ZipExtractor::ExtractEntry() cannot create %s: %s", path.Text(),
                    LastErrorText().Text());
    }
    if (!WriteEntryData(file.Get(), info.uncompressed_size, name, path, piece)) return false;
    // Set last, so no write after it can move the last-write time; a file
    // whose times cannot be set is still unpacked, and the trace says so.
    if (!SetFileTimeFromDos(file.Get(), info.dosDate)) {
        updaterLog_Warning("ZipExtractor", "ExtractEntry", "cannot set the times of %s: %s",
                           path.Text(), LastErrorText().Text());
    }
    return true;
}

// minizip compares the checksum only when an entry yielded exactly the size
// its headers claim: a stored entry cut short, or a deflated one that ends
// early, would pass unchecked. The size is checked here, so the checksum
// counts for every entry.
bool ZipExtractor::WriteEntryData(HANDLE file, unsigned long long size, const SString& name,
                                  const SString& path, char* piece) {
    if (unzOpenCurrentFile(archive_) != UNZ_OK) {
        return Fail("ZipExtractor::ExtractEntry() cannot open entry %s", name.Text());
    }
    unsigned long long length = 0;
    for (;;) {
        int read = unzReadCurrentFile(archive_, piece, kPieceSize);
        if (read == 0) break;
        if (read < 0) {
            unzCloseCurrentFile(archive_);
            return Fail("ZipExtractor::ExtractEntry() cannot read entry %s (error %d)", name.Text(),
                        read);
        }
        if (!WriteWhole(file, piece, static_cast<DWORD>(read))) {
            SString reason = LastErrorText();
            unzCloseCurrentFile(archive_);
            return Fail("ZipExtractor::ExtractEntry() cannot write %s: %s", path.Text(),
                        reason.Text());
        }
        length += static_cast<unsigned long long>(read);
    }
    int closed = unzCloseCurrentFile(archive_);
    if (length != size) {
        return Fail("ZipExtractor::ExtractEntry() entry %s is damaged (size mismatch)", name.Text());
    }
    if (closed == UNZ_CRCERROR) {
        return Fail("ZipExtractor::ExtractEntry() entry %s is damaged (checksum mismatch)",
                    name.Text());
    }
    if (closed != UNZ_OK) {
        return Fail("ZipExtractor::ExtractEntry() cannot close entry %s (error %d)", name.Text(),
                    closed);
    }
    return true;
}
