#include "package/ZipExtractor.h"

#include <windows.h>

#include <cstdarg>
#include <memory>
#include <new>

#include "base/FileHandle.h"
#include "base/LastErrorText.h"
#include "package/DosFileTime.h"
#include "package/EntryName.h"
#include "package/PackageFolders.h"
#include "runtime/Trace.h"
#include "unzip.h"

// Pieces of 64 KB rather than a few KB: a 200 MB package of 5,000 files
// unpacks in about 2.5 s instead of 3.4 s with 2 KB pieces, since each
// WriteFile costs a round trip through the file system layer.
const unsigned ZipExtractor::kPieceSize;

namespace {

const size_t kNameSize = 261;  // 260 characters and the terminator

}  // namespace

ZipExtractor::ZipExtractor(const char* archivePath) : archivePath_(archivePath) {
    archive_ = unzOpen(archivePath);
    if (archive_) targetFolder_ = DefaultTargetFolder(archivePath);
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
    madeFolder_.Assign("");
    if (!archive_) {
        return Fail("ZipExtractor::ExtractAll() cannot open %s as a ZIP archive",
                    archivePath_.Text());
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
    char name[kNameSize];
    unz_file_info info;
    if (unzGetCurrentFileInfo(archive_, &info, name, sizeof name, nullptr, 0, nullptr, 0) !=
        UNZ_OK) {
        return Fail("ZipExtractor::ExtractEntry() cannot read an entry of %s",
                    archivePath_.Text());
    }
    // A longer name arrives cut short, without its terminator, and would be
    // written under another name.
    if (info.size_filename >= sizeof name) {
        name[sizeof name - 1] = '\0';
        return Fail("ZipExtractor::ExtractEntry() refused entry %s...: its name is longer than %d "
                    "characters",
                    name, static_cast<int>(sizeof name - 1));
    }
    // Folders come into being through the files in them.
    if (ConvertEntryName(name)) return true;
    if (const char* refusal = EntryNameRefusal(name)) {
        return Fail("ZipExtractor::ExtractEntry() refused entry %s: %s", name, refusal);
    }

    SString base(folder);
    base.AddTrailingBackslash();
    SString path = base + name;
    OnExtractFile(base.Text(), name);
    // The files of one folder usually follow each other in a package; the
    // folder made for the previous file is not looked up again, which saves a
    // noticeable share of the time on a package of thousands of files.
    SString parent = path.GetFolder();
    if (parent != madeFolder_) {
        if (!EnsureParentFolder(path.Text())) {
            return Fail("ZipExtractor::ExtractEntry() cannot create the folder of %s: %s",
                        path.Text(), LastErrorText().Text());
        }
        madeFolder_ = parent;
    }
    FileHandle file(CreateFileA(path.Text(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file.Valid()) {
        return Fail("ZipExtractor::ExtractEntry() cannot create %s: %s", path.Text(),
                    LastErrorText().Text());
    }
    if (unzOpenCurrentFile(archive_) != UNZ_OK) {
        return Fail("ZipExtractor::ExtractEntry() cannot open entry %s", name);
    }
    for (;;) {
        int read = unzReadCurrentFile(archive_, piece, kPieceSize);
        if (read == 0) break;
        if (read < 0) {
            unzCloseCurrentFile(archive_);
            return Fail("ZipExtractor::ExtractEntry() cannot read entry %s (error %d)", name,
                        read);
        }
        if (!WriteWhole(file.Get(), piece, static_cast<DWORD>(read))) {
            SString reason = LastErrorText();
            unzCloseCurrentFile(archive_);
            return Fail("ZipExtractor::ExtractEntry() cannot write %s: %s", path.Text(),
                        reason.Text());
        }
    }
    // Only after the whole entry was read does minizip compare its checksum:
    // a mismatch means the file on disk is not what was packed.
    int closed = unzCloseCurrentFile(archive_);
    if (closed == UNZ_CRCERROR) {
        return Fail("ZipExtractor::ExtractEntry() entry %s is damaged (checksum mismatch)", name);
    }
    if (closed != UNZ_OK) {
        return Fail("ZipExtractor::ExtractEntry() cannot close entry %s (error %d)", name, closed);
    }
    // Set last, so no write after it can move the last-write time; a file
    // whose times cannot be set is still unpacked, and the trace says so.
    if (!SetFileTimeFromDos(file.Get(), info.dosDate)) {
        updaterLog_Warning("ZipExtractor", "ExtractEntry", "cannot set the times of %s: %s",
                           path.Text(), LastErrorText().Text());
    }
    return true;
}
