#include "package/ZipDirectory.h"

#include <cstring>
#include <vector>

#include "base/LastErrorText.h"
#include "package/PackageFile.h"

namespace {

const DWORD kEndRecordSignature = 0x06054b50;
const DWORD kLocatorSignature = 0x07064b50;
const DWORD kZip64RecordSignature = 0x06064b50;
const DWORD kCentralHeaderSignature = 0x02014b50;
const DWORD kDigitalSignatureSignature = 0x05054b50;
const DWORD kEndRecordSize = 22;
const DWORD kLocatorSize = 20;
// The Zip64 end record without extensible data, as writers make it; its
// size field counts what follows the first 12 bytes.
const DWORD kZip64RecordSize = 56;
const DWORD kZip64RecordHead = 12;
const DWORD kCentralHeaderSize = 46;
// The end record and the longest comment it can announce: readers look for
// the record no further back than that.
const DWORD kEndSearch = kEndRecordSize + 0xFFFF;
// A directory of thousands of entries is walked in a few reads, not one per
// header.
const DWORD kWindowSize = 64 * 1024;

unsigned Get16(const unsigned char* p) { return p[0] | (p[1] << 8); }
DWORD Get32(const unsigned char* p) { return Get16(p) | (static_cast<DWORD>(Get16(p + 2)) << 16); }
ULONGLONG Get64(const unsigned char* p) { return Get32(p) | (static_cast<ULONGLONG>(Get32(p + 4)) << 32); }

bool Refuse(SString& refusal, const char* text) {
    refusal.Assign(text);
    return false;
}

bool FailToRead(SString& refusal) {
    SString reason = LastErrorText();
    refusal.Assign("");
    refusal.AppendFormat("it cannot be read: %s", reason.Text());
    return false;
}

// What the end records say about the central directory.
struct EndRecords {
    ULONGLONG endRecordAt = 0;
    // Where the directory ends: the Zip64 end record follows it when there
    // is one, else the end record.
    ULONGLONG directoryEnd = 0;
    ULONGLONG offset = 0;  // as the archive counts it, without a stub
    ULONGLONG size = 0;
    ULONGLONG counts[2] = {};  // on this disk and in all
};

// The end record: the last one within reach of the end, as minizip and the
// signature check find it.
bool FindEndRecord(HANDLE file, ULONGLONG fileSize, EndRecords& records, unsigned char* record,
                   SString& refusal) {
    const DWORD tailSize = fileSize < kEndSearch ? static_cast<DWORD>(fileSize) : kEndSearch;
    if (tailSize < kEndRecordSize) return Refuse(refusal, "it has no end record");
    std::vector<unsigned char> tail(tailSize);
    const ULONGLONG tailStart = fileSize - tailSize;
    if (!ReadPackageAt(file, tailStart, tail.data(), tailSize)) return FailToRead(refusal);
    for (DWORD at = tailSize - kEndRecordSize;; --at) {
        if (Get32(&tail[at]) == kEndRecordSignature) {
            std::memcpy(record, &tail[at], kEndRecordSize);
            records.endRecordAt = tailStart + at;
            return true;
        }
        if (at == 0) return Refuse(refusal, "it has no end record");
    }
}

// The directory, as its offset and size say, ends before the records that
// follow it (64-bit numbers from a Zip64 record are kept from wrapping).
bool DirectoryFits(const EndRecords& records) {
    return records.size <= records.directoryEnd && records.offset <= records.directoryEnd - records.size;
}

// A Zip64 end record at `at` that ends right where `end` begins.
bool Zip64RecordAt(HANDLE file, ULONGLONG at, ULONGLONG end, unsigned char* record) {
    if (!ReadPackageAt(file, at, record, kZip64RecordSize)) return false;
    const ULONGLONG size = Get64(record + 4);
    return Get32(record) == kZip64RecordSignature && size >= kZip64RecordSize - kZip64RecordHead &&
           at + kZip64RecordHead + size == end;
}

// A Zip64 archive keeps its numbers in a record of its own, found through
// the locator right before the end record. The locator names the record as
// the archive's offsets count, which may leave out a stub in front of it; the
// record itself lies right before the locator.
bool ReadZip64Record(HANDLE file, ULONGLONG locatorAt, EndRecords& records, SString& refusal) {
    unsigned char locator[kLocatorSize];
    if (!ReadPackageAt(file, locatorAt, locator, kLocatorSize)) return FailToRead(refusal);
    if (Get32(locator + 4) != 0 || Get32(locator + 16) != 1) {
        return Refuse(refusal, "it spans several disks");
    }
    const ULONGLONG named = Get64(locator + 8);
    unsigned char record[kZip64RecordSize];
    ULONGLONG at = locatorAt - kZip64RecordSize;
    if (locatorAt < kZip64RecordSize || !Zip64RecordAt(file, at, locatorAt, record)) {
        // A record with extensible data is longer: it is taken where the
        // locator names it, when it ends right at the locator.
        at = named;
        if (named >= locatorAt || !Zip64RecordAt(file, at, locatorAt, record)) {
            return Refuse(refusal, "its Zip64 end record is missing");
        }
    }
    if (Get32(record + 16) != 0 || Get32(record + 20) != 0) {
        return Refuse(refusal, "it spans several disks");
    }
    records.counts[0] = Get64(record + 24);
    records.counts[1] = Get64(record + 32);
    records.size = Get64(record + 40);
    records.offset = Get64(record + 48);
    records.directoryEnd = at;
    // The record follows the directory, and the locator names it as the
    // directory's offsets count: when the two disagree, where the archive
    // begins in the file cannot be told.
    if (!DirectoryFits(records) || named != records.offset + records.size) {
        return Refuse(refusal, "its Zip64 end records do not agree where the archive begins");
    }
    return true;
}

bool ReadEndRecords(HANDLE file, EndRecords& records, SString& refusal) {
    LARGE_INTEGER fileSize;
    if (!GetFileSizeEx(file, &fileSize)) return FailToRead(refusal);
    unsigned char end[kEndRecordSize];
    if (!FindEndRecord(file, static_cast<ULONGLONG>(fileSize.QuadPart), records, end, refusal)) {
        return false;
    }
    if (Get16(end + 4) != 0 || Get16(end + 6) != 0) return Refuse(refusal, "it spans several disks");
    unsigned char locator[4];
    const ULONGLONG locatorAt = records.endRecordAt - kLocatorSize;
    const bool zip64 = records.endRecordAt >= kLocatorSize &&
                       ReadPackageAt(file, locatorAt, locator, sizeof locator) &&
                       Get32(locator) == kLocatorSignature;
    // The Zip64 record's numbers stand for the end record's, whatever these
    // hold: the marks that point to it, or numbers that fit.
    if (zip64) return ReadZip64Record(file, locatorAt, records, refusal);
    records.counts[0] = Get16(end + 8);
    records.counts[1] = Get16(end + 10);
    records.size = Get32(end + 12);
    records.offset = Get32(end + 16);
    records.directoryEnd = records.endRecordAt;
    if (!DirectoryFits(records)) {
        return Refuse(refusal, "its central directory reaches past its end record");
    }
    return true;
}

// Bytes of the directory through a window of the file.
class Window {
public:
    Window(HANDLE file, ULONGLONG end) : file_(file), end_(end), bytes_(kWindowSize) {}

    // size bytes at offset, or null when they cannot be read.
    const unsigned char* At(ULONGLONG offset, DWORD size) {
        if (offset < start_ || offset + size > start_ + filled_) {
            const ULONGLONG left = end_ - offset;
            filled_ = left < kWindowSize ? static_cast<DWORD>(left) : kWindowSize;
            start_ = offset;
            if (filled_ < size || !ReadPackageAt(file_, offset, bytes_.data(), filled_)) {
                filled_ = 0;
                return nullptr;
            }
        }
        return &bytes_[static_cast<size_t>(offset - start_)];
    }

private:
    HANDLE file_;
    ULONGLONG end_;
    std::vector<unsigned char> bytes_;
    ULONGLONG start_ = 0;
    DWORD filled_ = 0;
};

bool Damaged(SString& refusal, ULONGLONG count) {
    refusal.Assign("");
    refusal.AppendFormat("its central directory is damaged after %llu entries", count);
    return false;
}

// Counts the central headers from begin to end, each record right after
// the one before; the directory must end exactly at end.
bool WalkDirectory(HANDLE file, ULONGLONG begin, ULONGLONG end, ULONGLONG& count, SString& refusal) {
    Window window(file, end);
    count = 0;
    for (ULONGLONG at = begin; at < end; ++count) {
        const ULONGLONG left = end - at;
        const DWORD size = left < kCentralHeaderSize ? static_cast<DWORD>(left) : kCentralHeaderSize;
        const unsigned char* header = window.At(at, size);
        if (!header) return FailToRead(refusal);
        // A directory may close with its own signature record.
        if (size >= 6 && Get32(header) == kDigitalSignatureSignature && 6 + Get16(header + 4) == left) {
            return true;
        }
        if (size < kCentralHeaderSize || Get32(header) != kCentralHeaderSignature) {
            return Damaged(refusal, count);
        }
        // The fixed part, then the name, the extra field and the comment.
        const ULONGLONG length =
            kCentralHeaderSize + Get16(header + 28) + Get16(header + 30) + Get16(header + 32);
        if (length > left) return Damaged(refusal, count);
        at += length;
    }
    return true;
}

}  // namespace

bool ReadZipDirectory(HANDLE file, ZipDirectory& directory, SString& refusal) {
    refusal.Assign("");
    directory = ZipDirectory();
    EndRecords records;
    if (!ReadEndRecords(file, records, refusal)) return false;
    // The directory ends where the records after it begin; whatever lies in
    // front of the offsets it names is a stub.
    directory.start = records.directoryEnd - (records.offset + records.size);
    directory.offset = records.offset;
    const ULONGLONG begin = directory.start + records.offset;
    if (!WalkDirectory(file, begin, begin + records.size, directory.entries, refusal)) return false;
    for (ULONGLONG count : records.counts) {
        if (count != directory.entries) {
            refusal.AppendFormat("its end record counts %llu entries, but its central directory holds %llu",
                                 count, directory.entries);
            return false;
        }
    }
    return true;
}
