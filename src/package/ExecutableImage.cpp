/*
 * Builds the reference image of an executable patch from an installed PE file. Parse reads the
 * headers and section table into ExecutableImage. Finder then walks the image for three kinds of
 * reference: absolute addresses named by the base relocation table, rel32 call and jump operands,
 * and pc-relative .eh_frame pointers. Given an output buffer, it rewrites each one through
 * MoveAddress. A bitmap shared by Finder's passes lets each file byte belong to one reference at
 * most, so the order Absolute, Relative, Unwind decides which pass claims an overlapping field.
 * Prepare runs only the absolute pass to collect and size the new relocation table; Write copies
 * the file, runs all three passes on the copy and appends the table.
 */
#include "package/ExecutableImage.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace {

const uint32_t kExecute = 0x20000000;
const unsigned kHighLow = 3, kDir64 = 10;
const unsigned char kPcRelSdata4 = 0x1B, kIndirectPcRelSdata4 = 0x9B;
const size_t kMostSections = 96;

// Folds from the highest byte down, so for width 2 over the bytes 34 12 the value is 0x12, then
// 0x1234.
uint64_t Le(const unsigned char* at, unsigned width) {
    uint64_t value = 0;
    for (unsigned n = width; n-- > 0;) value = value << 8 | at[n];
    return value;
}

uint32_t U16(const unsigned char* at) { return static_cast<uint32_t>(Le(at, 2)); }
uint32_t U32(const unsigned char* at) { return static_cast<uint32_t>(Le(at, 4)); }
// Sign-extends the 32-bit field, so the bytes FC FF FF FF give -4, as a rel32 displacement needs.
int64_t I32(const unsigned char* at) { return static_cast<int32_t>(U32(at)); }

// Writes the low width bytes of value, least significant first; any higher bits are dropped.
void PutLe(unsigned char* at, uint64_t value, unsigned width) {
    for (unsigned n = 0; n < width; ++n, value >>= 8) at[n] = static_cast<unsigned char>(value);
}

// Only these two encodings are followed: any other stops the reading of a CIE's augmentation data,
// or leaves an LSDA as it is.
bool PointerEncoding(int encoding) { return encoding == kPcRelSdata4 || encoding == kIndirectPcRelSdata4; }

// A ULEB128 between at and end: false when it runs past end. Only whether
// a value reaches 4 is ever asked, so a value too large to hold saturates.
bool Uleb(const unsigned char* data, uint64_t& at, uint64_t end, uint64_t* value = nullptr) {
    uint64_t sum = 0;
    unsigned shift = 0;
    while (at < end) {
        const unsigned char byte = data[at++];
        const uint64_t bits = byte & 0x7F;
        // A non-zero group that would land past bit 63 pins the sum at UINT64_MAX, and the next
        // branch keeps it pinned from then on.
        if (bits && (shift >= 64 || bits > (UINT64_MAX >> shift))) {
            sum = UINT64_MAX;
        } else if (shift < 64 && sum != UINT64_MAX) {
            sum |= bits << shift;
        }
        // The shift stops growing at 64, so a long run of continuation bytes cannot wrap it back
        // to small values.
        shift += shift < 64 ? 7 : 0;
        // A byte below 0x80 has no continuation bit and ends the number; at is left just past it.
        if (byte < 0x80) {
            if (value) *value = sum;
            return true;
        }
    }
    return false;
}

// A CIE of .eh_frame as its FDEs need it; -1 for an encoding not given.
struct CommonEntry {
    // File offset of the CIE's length field, which is where an FDE's CIE pointer is resolved to.
    uint64_t at;
    // Whether the augmentation string starts with 'z', in which case FDEs carry an augmentation
    // length.
    bool z;
    // The 'R' encoding of the FDE's pointers; only kPcRelSdata4 makes Unwind read the FDE.
    int pointers;
    int lsda;
};

// Finds the references of an image in one pass each (absolute, relative,
// unwind, in that order, each field taken once) and, given out, writes
// each one moved there.
class Finder {
public:
    // taken_ has one bit per file byte, rounded up to whole bytes. out may be null, in which case
    // the fields are only found and marked.
    Finder(const ExecutableImage& image, const std::vector<AddressPoint>& points, unsigned char* out)
        : image_(image), points_(points), data_(image.data), out_(out), taken_((image.size + 7) / 8) {}

    // entries, when given, receives (moved RVA << 4 | type) of each
    // absolute reference, in the order found.
    void Absolute(std::vector<uint64_t>* entries) {
        uint64_t start = 0;
        // With no relocation directory, or one whose RVA lies in no section's file bytes, there
        // are no absolute references.
        if (!image_.relocSize || !image_.Offset(image_.relocRva, start)) return;
        const ExecutableSection* section = image_.SectionAt(start);
        // SectionAt cannot return null here, as the offset lies in the file bytes of the section
        // Offset used. The table is read only up to that section's end.
        const uint64_t end = std::min<uint64_t>(start + image_.relocSize, section->raw + section->length);
        // Targets at or past the highest section end in memory are neither moved nor recorded.
        const uint64_t limit = image_.End();
        // Each block has an 8-byte head (page RVA, block size) followed by 2-byte entries.
        for (uint64_t at = start; at + 8 <= end;) {
            const uint64_t page = U32(data_ + at), size = U32(data_ + at + 4);
            // A block smaller than its own head, or one running past end, stops the whole walk.
            if (size < 8 || at + size > end) return;
            for (uint64_t n = 0; n < (size - 8) / 2; ++n) {
                // The top 4 bits are the type and the low 12 the offset in the page. Only HIGHLOW
                // (4 bytes) and DIR64 (8 bytes) are moved; other types are skipped.
                const unsigned entry = U16(data_ + at + 8 + 2 * n), kind = entry >> 12;
                const unsigned width = kind == kHighLow ? 4 : kind == kDir64 ? 8 : 0;
                uint64_t field = 0;
                if (!width || !image_.Offset(page + (entry & 0xFFF), field)) continue;
                const ExecutableSection* home = image_.SectionAt(field);
                // A field running past its section's file bytes, or overlapping one already taken,
                // is skipped.
                if (field + width > home->raw + home->length || !Free(field, width)) continue;
                const uint64_t mask = width == 8 ? UINT64_MAX : 0xFFFFFFFFull;
                // The stored address minus the preferred base is the target RVA, wrapped to the
                // field's width: 0x401000 with base 0x400000 gives 0x1000.
                const uint64_t target = (Le(data_ + field, width) - image_.base) & mask;
                if (target >= limit) continue;
                Take(field, width);
                if (out_) {
                    // The moved target goes back as an absolute address on the same base. For
                    // example, target 0x1000 with a point (0x1000, 0x1200) is written as base +
                    // 0x1200, cut to the field's width.
                    const uint64_t moved = static_cast<uint64_t>(Move(static_cast<int64_t>(target))) + image_.base;
                    PutLe(out_ + field, moved & mask, width);
                }
                if (entries) {
                    // The entry uses the moved RVA of the field itself, since the table describes
                    // the moved program.
                    const int64_t rva = Move(image_.Rva(field));
                    // Entries outside 32 bits have no place in a table.
                    if (rva >= 0 && rva <= 0xFFFFFFFFll) entries->push_back(static_cast<uint64_t>(rva) << 4 | kind);
                }
            }
            at += size;
        }
    }

    // The rel32 of each call, jump and conditional jump in executable
    // sections that lands in its own section.
    void Relative() {
        // Every executable section is scanned byte by byte without decoding instructions, so the
        // byte pattern E8, E9 or 0F 8x counts wherever it appears.
        for (const ExecutableSection& section : image_.sections) {
            if (!(section.characteristics & kExecute)) continue;
            const uint64_t end = uint64_t(section.raw) + section.length;
            for (uint64_t at = section.raw; at < end;) {
                const unsigned char opcode = data_[at];
                // width is the opcode's length, so the rel32 field starts right after it.
                const unsigned width = opcode == 0xE8 || opcode == 0xE9                               ? 1
                                       : opcode == 0x0F && at + 1 < end && (data_[at + 1] & 0xF0) == 0x80 ? 2
                                                                                                      : 0;
                const uint64_t field = at + width;
                if (width && field + 4 <= end && Free(field, 4)) {
                    // A rel32 is relative to the end of its field. For example, a field at section
                    // RVA 0x1000 + 0x10 holding 0x20 lands at 0x1000 + 0x10 + 4 + 0x20 = 0x1034.
                    const int64_t target = int64_t(section.va) + int64_t(field - section.raw) + 4 + I32(data_ + field);
                    // Only targets inside the same section's memory range count; otherwise the
                    // scan moves on by one byte.
                    if (target >= int64_t(section.va) && target < int64_t(section.va) + int64_t(section.vsize)) {
                        Take(field, 4);
                        // The new displacement is the moved target minus the moved end of the
                        // field, since both ends may move by different amounts.
                        if (out_) PutLe(out_ + field, uint64_t(Move(target) - Move(image_.Rva(field)) - 4), 4);
                        // A matched field is stepped over whole, so its bytes are not read again
                        // as opcodes.
                        at = field + 4;
                        continue;
                    }
                }
                ++at;
            }
        }
    }

    // The pc-relative pointers of .eh_frame: a CIE's personality routine,
    // an FDE's start and its LSDA.
    void Unwind() {
        // Each section named .eh_frame, by a short or a long name, is walked record by record.
        // CIEs are appended in file order, which keeps entries sorted for Find's binary search.
        for (const ExecutableSection& section : image_.sections) {
            if (!image_.NameIs(section, ".eh_frame")) continue;
            std::vector<CommonEntry> entries;
            const uint64_t end = uint64_t(section.raw) + section.length;
            for (uint64_t at = section.raw; at + 8 <= end;) {
                const uint64_t size = U32(data_ + at), ident = U32(data_ + at + 4);
                // The walk ends at any of three records: one with a length below 4, one using the
                // 64-bit length escape 0xFFFFFFFF, or one running past the section.
                if (size < 4 || size == 0xFFFFFFFF || at + 4 + size > end) break;
                const uint64_t body = at + 8, following = at + 4 + size;
                // An id of zero marks a CIE; any other id is the distance back from the id field
                // to the FDE's CIE.
                if (ident == 0) {
                    CommonEntry entry = {at, false, -1, -1};
                    if (Common(body, following, entry)) entries.push_back(entry);
                } else if (ident <= at + 4) {
                    const CommonEntry* entry = Find(entries, at + 4 - ident);
                    // The CIE must come earlier and have been read successfully; only one giving
                    // pc-relative sdata4 pointers lets the FDE be moved.
                    if (entry && entry->pointers == kPcRelSdata4) Frame(*entry, body, following);
                }
                at = following;
            }
        }
    }

private:
    int64_t Move(int64_t rva) const { return MoveAddress(points_, rva); }

    // True when none of the width bytes from offset is marked taken.
    bool Free(uint64_t offset, unsigned width) const {
        for (uint64_t n = offset; n < offset + width; ++n) {
            if (taken_[n / 8] & (1u << (n % 8))) return false;
        }
        return true;
    }

    void Take(uint64_t offset, unsigned width) {
        for (uint64_t n = offset; n < offset + width; ++n) taken_[n / 8] |= static_cast<unsigned char>(1u << (n % 8));
    }

    // Moves one free 4-byte pc-relative field, whose target is the field's RVA plus its value. For
    // example, a field at 0x2000 holding 0x100 under the point (0x2000, 0x2400) gives 0x2500 -
    // 0x2400 = 0x100.
    void Pointer(uint64_t field, uint64_t end) {
        if (field + 4 > end || !Free(field, 4)) return;
        Take(field, 4);
        const int64_t here = image_.Rva(field);
        if (out_) PutLe(out_ + field, uint64_t(Move(here + I32(data_ + field)) - Move(here)), 4);
    }

    // Only an exact match on the length field's offset is a CIE; an FDE pointing anywhere else
    // gets null.
    static const CommonEntry* Find(const std::vector<CommonEntry>& entries, uint64_t at) {
        auto found = std::lower_bound(entries.begin(), entries.end(), at,
                                      [](const CommonEntry& entry, uint64_t value) { return entry.at < value; });
        return found != entries.end() && found->at == at ? &*found : nullptr;
    }

    // The CIE whose body is at body: false when it cannot be read.
    bool Common(uint64_t body, uint64_t end, CommonEntry& entry) {
        if (body >= end) return false;
        const unsigned version = data_[body];
        uint64_t at = body + 1;
        // The augmentation string must end with its NUL inside the record.
        const void* close = std::memchr(data_ + at, 0, static_cast<size_t>(end - at));
        if (!close) return false;
        const uint64_t augmentation = at, augmentationEnd = static_cast<const unsigned char*>(close) - data_;
        at = augmentationEnd + 1;
        // The code and data alignment factors are skipped; only their length in bytes matters.
        if (!Uleb(data_, at, end) || !Uleb(data_, at, end)) return false;
        // Version 1 keeps the return address register in one byte; later versions keep it as a
        // ULEB128.
        if (version == 1) {
            ++at;
        } else if (!Uleb(data_, at, end)) {
            return false;
        }
        // Without a leading 'z' there is no augmentation data, so both encodings stay -1.
        entry.z = augmentationEnd > augmentation && data_[augmentation] == 'z';
        if (!entry.z) return true;
        // The augmentation data length is skipped; the letters after 'z' are then matched in order
        // against the data that follows.
        if (!Uleb(data_, at, end)) return false;
        for (uint64_t letter = augmentation + 1; letter < augmentationEnd; ++letter) {
            const unsigned char name = data_[letter];
            // Any letter other than R, L and P ends the reading, as the size of its data is not
            // known here.
            if (at >= end || (name != 'R' && name != 'L' && name != 'P')) break;
            const unsigned char encoding = data_[at++];
            if (name == 'R') entry.pointers = encoding;
            if (name == 'L') entry.lsda = encoding;
            if (name != 'P') continue;
            // P holds an encoding byte, then the personality pointer; an encoding other than
            // pc-relative sdata4 stops the reading, since its pointer's size is unknown.
            if (!PointerEncoding(encoding)) break;
            Pointer(at, end);
            at += 4;
        }
        return true;
    }

    // An FDE whose CIE gives pc-relative sdata4 pointers: its start, then
    // its LSDA when the augmentation data holds a non-zero one.
    void Frame(const CommonEntry& entry, uint64_t body, uint64_t end) {
        // body is the FDE's start pointer; body + 8 passes it and the 4-byte range to reach the
        // augmentation length.
        Pointer(body, end);
        if (!entry.z) return;
        uint64_t at = body + 8, length = 0;
        if (!Uleb(data_, at, end, &length)) return;
        // A zero LSDA value is left as it is and is not moved.
        if (PointerEncoding(entry.lsda) && length >= 4 && at + 4 <= end && I32(data_ + at) != 0) Pointer(at, end);
    }

    const ExecutableImage& image_;
    const std::vector<AddressPoint>& points_;
    const unsigned char* data_;
    // The output buffer (at least the file's size), or null when the fields are only being found.
    unsigned char* out_;
    // The bits are set for every byte of a field already moved and are shared by all three passes.
    std::vector<unsigned char> taken_;
};

// The table's size for sorted, unique entries: a block per 4 KiB page,
// padded to an even count of entries.
uint64_t TableSize(const std::vector<uint64_t>& entries) {
    uint64_t size = 0;
    for (size_t at = 0; at < entries.size();) {
        // entry >> 16 is the RVA's 4 KiB page, as the low 4 bits hold the type and the next 12 the
        // offset; three entries in one page give 8 + 2 * (3 + 1) = 16 bytes.
        const uint64_t page = entries[at] >> 16;
        size_t count = 0;
        for (; at < entries.size() && entries[at] >> 16 == page; ++at) ++count;
        size += 8 + 2 * (count + count % 2);
    }
    return size;
}

// Groups pages exactly as TableSize does, so out needs exactly TableSize bytes; entries must be
// sorted so each page is one run.
void WriteTable(const std::vector<uint64_t>& entries, unsigned char* out) {
    for (size_t at = 0; at < entries.size();) {
        const uint64_t page = entries[at] >> 16;
        size_t count = 0;
        while (at + count < entries.size() && entries[at + count] >> 16 == page) ++count;
        const size_t padded = count + count % 2;
        // The block head holds the page's RVA and the block's size, head included.
        PutLe(out, page << 12, 4);
        PutLe(out + 4, 8 + 2 * padded, 4);
        out += 8;
        for (size_t n = 0; n < padded; ++n, out += 2) {
            // A padding entry is written as zero.
            const uint64_t entry = n < count ? entries[at + n] : 0;
            // Type in the top four bits, the offset in the page below.
            PutLe(out, n < count ? (entry & 0xF) << 12 | (entry >> 4 & 0xFFF) : 0, 2);
        }
        at += count;
    }
}

}  // namespace

// upper_bound finds the first point above rva; the one before it is the last at or below. With the
// points (0x1000, 0x1800) and (0x3000, 0x2000), 0x1010 gives 0x1810, 0x3004 gives 0x2004, and
// 0x800 stays.
int64_t MoveAddress(const std::vector<AddressPoint>& points, int64_t rva) {
    auto after = std::upper_bound(points.begin(), points.end(), rva,
                                  [](int64_t value, const AddressPoint& point) { return value < point.oldRva; });
    if (after == points.begin()) return rva;
    const AddressPoint& point = *(after - 1);
    return int64_t(point.newRva) + rva - int64_t(point.oldRva);
}

bool ExecutableImage::Parse(const unsigned char* bytes, uint64_t count) {
    data = bytes;
    size = count;
    sections.clear();
    // A file under 64 bytes cannot hold the DOS header's field at 0x3C that gives the PE header's
    // offset.
    if (size < 0x40 || bytes[0] != 'M' || bytes[1] != 'Z') return false;
    const uint64_t pe = U32(bytes + 0x3C);
    // The PE signature and the 20-byte COFF header must both fit in the file.
    if (pe + 24 > size || std::memcmp(bytes + pe, "PE\0\0", 4) != 0) return false;
    const uint32_t sectionCount = U16(bytes + pe + 6), symbols = U32(bytes + pe + 12),
                   symbolCount = U32(bytes + pe + 16), optionalSize = U16(bytes + pe + 20);
    const uint64_t optional = pe + 24;
    if (optional + 2 > size || sectionCount > kMostSections) return false;
    const uint32_t magic = U16(bytes + optional);
    // 0x10B marks PE32 and 0x20B PE32+; the two differ in where the image base and the data
    // directories sit.
    if (magic != 0x10B && magic != 0x20B) return false;
    const bool plus = magic == 0x20B;
    const uint64_t baseAt = plus ? 24 : 28, directoriesCountAt = plus ? 108 : 92, directories = plus ? 112 : 96;
    if (optional + directories > size || optionalSize < directories) return false;
    base = Le(bytes + optional + baseAt, plus ? 8 : 4);
    relocRva = relocSize = 0;
    // The base relocation directory is the sixth entry, 40 bytes into the array. It is read only
    // when more than five directories are counted and the optional header's size covers it.
    if (U32(bytes + optional + directoriesCountAt) > 5 && directories + 48 <= optionalSize) {
        // A directory past the file's end leaves no room for the section
        // table below either.
        if (optional + directories + 48 > size) return false;
        relocRva = U32(bytes + optional + directories + 40);
        relocSize = U32(bytes + optional + directories + 44);
    }
    const uint64_t table = optional + optionalSize;
    // Each section header is 40 bytes, and the whole table must lie in the file.
    if (table + 40ull * sectionCount > size) return false;
    for (uint64_t n = 0; n < sectionCount; ++n) {
        const unsigned char* at = bytes + table + 40 * n;
        ExecutableSection section;
        size_t nameLength = 8;
        while (nameLength > 0 && at[nameLength - 1] == 0) --nameLength;
        section.name.assign(reinterpret_cast<const char*>(at), nameLength);
        section.vsize = U32(at + 8);
        section.va = U32(at + 12);
        const uint32_t rawSize = U32(at + 16);
        section.raw = U32(at + 20);
        // A section starting at or past the file's end gets length 0, so none of its bytes are
        // ever read.
        section.length =
            section.raw < size ? std::min<uint64_t>({section.vsize, rawSize, size - section.raw}) : 0;
        section.characteristics = U32(at + 36);
        sections.push_back(section);
    }
    hasStrings = symbols != 0;
    // The COFF string table follows the 18-byte symbol records.
    strings = uint64_t(symbols) + 18ull * symbolCount;
    return true;
}

bool ExecutableImage::Offset(uint64_t rva, uint64_t& offset) const {
    for (const ExecutableSection& section : sections) {
        // Only file bytes count, so an RVA in a section's zero-filled tail in memory yields false.
        if (section.va <= rva && rva < section.va + section.length) {
            offset = section.raw + (rva - section.va);
            return true;
        }
    }
    return false;
}

const ExecutableSection* ExecutableImage::SectionAt(uint64_t offset) const {
    for (const ExecutableSection& section : sections) {
        if (section.raw <= offset && offset < section.raw + section.length) return &section;
    }
    return nullptr;
}

int64_t ExecutableImage::Rva(uint64_t offset) const {
    const ExecutableSection* section = SectionAt(offset);
    // An offset in no section gives 0.
    return section ? int64_t(section->va) + int64_t(offset - section->raw) : 0;
}

uint64_t ExecutableImage::End() const {
    uint64_t end = 0;
    // Uses virtual sizes, so the end can lie past what the file holds.
    for (const ExecutableSection& section : sections) end = std::max<uint64_t>(end, uint64_t(section.va) + section.vsize);
    return end;
}

bool ExecutableImage::NameIs(const ExecutableSection& section, const std::string& wanted) const {
    const std::string& raw = section.name;
    // A long name is '/' followed only by decimal digits; anything else, or a file with no string
    // table, is compared as raw bytes.
    const bool digits = raw.size() > 1 && raw.find_first_not_of("0123456789", 1) == std::string::npos;
    if (raw.empty() || raw[0] != '/' || !hasStrings || !digits) return raw == wanted;
    const uint64_t start = strings + std::stoull(raw.substr(1));
    if (start >= size) return raw == wanted;
    // The name runs to its NUL or to the end of the file.
    const uint64_t room = size - start;
    if (room < wanted.size() || std::memcmp(data + start, wanted.data(), wanted.size()) != 0) return false;
    // The name must end right after wanted, at a NUL or at the file's end, so .eh_frame2 does not
    // match .eh_frame.
    return room == wanted.size() || data[start + wanted.size()] == 0;
}

bool ReferenceImage::Prepare(const unsigned char* old, uint64_t size, const std::vector<AddressPoint>& points,
                             std::string& problem) {
    // Reset first, so a failed call leaves no table from an earlier image.
    entries_.clear();
    tableSize_ = 0;
    if (!image_.Parse(old, size)) {
        problem = "the installed file is not a program the patch can be read against";
        return false;
    }
    try {
        // The points are copied so that Write can use them after the caller's vector is gone.
        points_ = points;
        // No output here: the pass only collects entries, so Write runs Absolute again with a
        // fresh bitmap and finds the same fields.
        Finder finder(image_, points_, nullptr);
        finder.Absolute(&entries_);
    } catch (const std::bad_alloc&) {
        problem = "out of memory for the program's addresses";
        return false;
    }
    // Sorting by moved RVA groups the entries by page for TableSize and WriteTable.
    std::sort(entries_.begin(), entries_.end());
    entries_.erase(std::unique(entries_.begin(), entries_.end()), entries_.end());
    tableSize_ = TableSize(entries_);
    return true;
}

bool ReferenceImage::Write(unsigned char* out, std::string& problem) {
    // out must hold Size() bytes: the copied file first, then the table right after it.
    std::memcpy(out, image_.data, static_cast<size_t>(image_.size));
    try {
        Finder finder(image_, points_, out);
        // Absolute runs first, so relocated fields are taken before the byte scans could claim
        // overlapping bytes.
        finder.Absolute(nullptr);
        finder.Relative();
        finder.Unwind();
    } catch (const std::bad_alloc&) {
        problem = "out of memory for the program's addresses";
        return false;
    }
    WriteTable(entries_, out + image_.size);
    return true;
}
