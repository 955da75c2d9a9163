#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/SystemSha256.h"
#include "package/ExecutableImage.h"
#include "package/ExecutablePatch.h"

// The reference image an executable patch is read against: the installed
// program with its addresses moved by the patch's map and the relocation
// table the moved program would have, byte for byte as the publisher's
// tool makes it.

namespace {

using Bytes = std::string;

Bytes U16(uint32_t value) { return Bytes{char(value & 0xFF), char(value >> 8 & 0xFF)}; }
Bytes U32(uint32_t value) { return U16(value & 0xFFFF) + U16(value >> 16); }
Bytes U64(uint64_t value) { return U32(uint32_t(value)) + U32(uint32_t(value >> 32)); }
Bytes Hex(const char* text) {
    Bytes out;
    std::istringstream in(text);
    unsigned byte = 0;
    while (in >> std::hex >> byte) out += char(byte);
    return out;
}

struct Section {
    Bytes name;  // up to 8 bytes
    uint32_t va;
    Bytes bytes;
    uint32_t characteristics;
    uint32_t vsize = 0;  // 0: as long as its bytes
};

const uint32_t kCode = 0x60000020, kData = 0xC0000040, kReadOnly = 0x40000040;

// A PE file as a linker lays it out: headers, then the sections one after
// the other from 0x200, then the COFF string table when one is given.
Bytes Image(bool plus, uint64_t base, uint32_t relocRva, uint32_t relocSize, const std::vector<Section>& sections,
            const Bytes& strings = "") {
    const uint32_t optionalSize = plus ? 240 : 224;
    uint32_t raw = 0x200;
    for (const Section& section : sections) raw += uint32_t(section.bytes.size());
    Bytes dos(0x40, '\0');
    dos[0] = 'M';
    dos[1] = 'Z';
    dos.replace(0x3C, 4, U32(0x40));
    Bytes coff = U16(plus ? 0x8664 : 0x14C) + U16(uint32_t(sections.size())) + U32(0) +
                 U32(strings.empty() ? 0 : raw) + U32(0) + U16(optionalSize) + U16(0x22);
    Bytes optional(optionalSize, '\0');
    optional.replace(0, 2, U16(plus ? 0x20B : 0x10B));
    if (plus) {
        optional.replace(24, 8, U64(base));
        optional.replace(108, 4, U32(16));
    } else {
        optional.replace(28, 4, U32(uint32_t(base)));
        optional.replace(92, 4, U32(16));
    }
    optional.replace((plus ? 112 : 96) + 40, 8, U32(relocRva) + U32(relocSize));
    Bytes table, body;
    for (const Section& section : sections) {
        const uint32_t size = uint32_t(section.bytes.size());
        const uint32_t vsize = section.vsize ? section.vsize : size;
        table += (section.name + Bytes(8, '\0')).substr(0, 8) + U32(vsize) + U32(section.va) + U32(size) +
                 U32(0x200 + uint32_t(body.size())) + Bytes(12, '\0') + U32(section.characteristics);
        body += section.bytes;
    }
    Bytes head = dos + "PE" + Bytes(2, '\0') + coff + optional + table;
    head.resize(0x200, '\0');
    return head + body + (strings.empty() ? "" : U32(uint32_t(4 + strings.size())) + strings);
}

// The reference image of image under points, or "" when it is refused.
Bytes Reference(const Bytes& image, const std::vector<AddressPoint>& points, std::string* problem = nullptr) {
    ReferenceImage reference;
    std::string reason;
    const auto* data = reinterpret_cast<const unsigned char*>(image.data());
    if (!reference.Prepare(data, image.size(), points, reason)) {
        if (problem) *problem = reason;
        return "";
    }
    Bytes out(size_t(reference.Size()), '\0');
    EXPECT_TRUE(reference.Write(reinterpret_cast<unsigned char*>(&out[0]), reason)) << reason;
    return out;
}

// A PE32 program at 0x400000: code with calls and jumps, data with
// pointers, and two relocation blocks, one padded and one with an entry
// whose field would leave its section.
const char kCode32[] =
    "e8 1b 00 00 00"     // 00: call 0x1020
    " 0f 8d 0a 00 00 00" // 05: jge 0x1015
    " 0f 84 00 10 00 00" // 0b: je 0x2011, outside the section
    " 90"                // 11
    " e9 ed ff ff ff"    // 12: jmp 0x1004, back across the first point
    " 0f 8f 1e 00 00 00" // 17: jg 0x103b
    " 90 90 90 c3 90 90 90 90 90 90 90 90 90 90 90 90 90 90" // 1d
    " e8"                // 2f: its field is the pointer below, taken first
    " 08 20 40 00"       // 30: a pointer to 0x2008
    " cc cc cc cc cc cc cc cc cc cc cc cc"; // 34: ... "e8" at 3c would read past the end
// Its last four bytes are past the section's size in memory.
const char kData32[] = "20 10 40 00  78 56 34 12  04 20 40 00  00 10 40 00  00 00 00 00";
const char kReloc32[] =
    "00 10 00 00 0c 00 00 00 30 30 00 00"               // page 0x1000: 0x1030 (3), padding
    " 00 20 00 00 10 00 00 00 00 30 08 30 0c a0 00 00"; // page 0x2000: 0x2000 (3), 0x2008 (3), 0x200c (10), padding

Bytes Image32(const char* reloc = kReloc32) {
    Bytes code = Hex(kCode32);
    code[0x3C] = char(0xE8);
    return Image(false, 0x400000, 0x3000, uint32_t(Hex(reloc).size()),
                 {{".text", 0x1000, code, kCode}, {".data", 0x2000, Hex(kData32), kData, 0x10},
                  {".reloc", 0x3000, Hex(reloc), kReadOnly}});
}

// Below 0x1010 nothing moves, up to 0x2004 everything moves by 0x20, from
// there by 0x100.
const std::vector<AddressPoint> kPoints32 = {{0x1010, 0x1030}, {0x2004, 0x2104}};

// A PE32+ program at 0x140000000 with an .eh_frame under a long name: a
// CIE "zR" with an FDE, a CIE "zPLR" (personality 0x9B) with an FDE and
// its LSDA; data with a 64-bit and a 32-bit pointer.
const char kCode64[] = "e8 0b 00 00 00  90 90 90 90 90 90 90 90 90 90 90  c3 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90";
const char kFrame64[] =
    "10 00 00 00  00 00 00 00  01 7a 52 00  01 78 10 01 1b 00 00 00"           // 00: CIE "zR", pointers 0x1B
    " 10 00 00 00  18 00 00 00  e4 ef ff ff  10 00 00 00  00 00 00 00"         // 14: FDE, 0x1000
    " 18 00 00 00  00 00 00 00  01 7a 50 4c 52 00  01 78 10 07"                // 28: CIE "zPLR"
    " 9b d5 ef ff ff  1b  1b  00 00 00"                                        // 3a: personality 0x1010
    " 14 00 00 00  20 00 00 00  bc ef ff ff  08 00 00 00  04  c3 ef ff ff  00 00 00" // 44: FDE, 0x1008, LSDA 0x1018
    " 00 00 00 00";                                                            // 5c: end
const char kData64[] = "10 10 00 40 01 00 00 00  10 20 00 40  aa bb cc dd";
const char kReloc64[] = "00 40 00 00 0c 00 00 00 00 a0 08 30";

Bytes Image64(const Bytes& frame = Hex(kFrame64), const Bytes& strings = Bytes(".eh_frame\0", 10)) {
    return Image(true, 0x140000000ull, 0x3000, 12,
                 {{".text", 0x1000, Hex(kCode64), kCode}, {"/4", 0x2000, frame, kReadOnly},
                  {".reloc", 0x3000, Hex(kReloc64), kReadOnly}, {".data", 0x4000, Hex(kData64), kData}},
                 strings);
}

// Below 0x1008 nothing moves, up to 0x2010 everything moves by 0x100, from
// there back by 0x10.
const std::vector<AddressPoint> kPoints64 = {{0x1008, 0x1108}, {0x2010, 0x2000}};

}  // namespace

// Each moved field and the appended table, worked out by hand from the
// rules: absolute fields hold base + moved target; a rel32 holds moved
// target - moved field - 4; an .eh_frame pointer moved target - moved
// field; the table lists each absolute field's moved RVA with its type.
TEST(ReferenceImage, MovesEachAddressAndAppendsTheMovedRelocationTable) {
    const struct {
        const char* label;
        Bytes image;
        std::vector<AddressPoint> points;
        std::vector<std::pair<size_t, Bytes>> expected;  // file offset, bytes there
        Bytes table;
        bool calls = true;  // whether the calls and jumps are checked too
    } cases[] = {
        {"PE32",
         Image32(),
         kPoints32,
         {{0x200, Hex("e8 3b 00 00 00  0f 8d 2a 00 00 00  0f 84 00 10 00 00  90  e9 cd ff ff ff  0f 8f 1e 00 00 00")},
          {0x22F, Hex("e8 08 21 40 00")},
          {0x23C, Hex("e8 cc cc cc")},
          {0x240, Hex("40 10 40 00  78 56 34 12  04 21 40 00  00 10 40 00")}},
         Hex("00 10 00 00 0c 00 00 00 50 30 00 00  00 20 00 00 0c 00 00 00 20 30 08 31")},
        // A section of 256 MiB in memory, so that a call reaches 0x0F001005:
        // the byte after it is taken for no jump, and a call whose field is
        // a relocated pointer is no call.
        {"PE32 rel32 fields",
         Image(false, 0x400000, 0x10001000, 12,
               {{".text", 0x1000, Hex("e8 00 00 00 0f  85 10 00 00 00  e8 20 10 40 00  c3"), kCode, 0x10000000},
                {".reloc", 0x10001000, Hex("00 10 00 00 0c 00 00 00 0b 30 00 00"), kReadOnly}}),
         {{0x1010, 0x1030}, {0x100000, 0x100100}},
         {{0x200, Hex("e8 00 01 00 0f  85 10 00 00 00  e8 40 10 40 00  c3")}},
         Hex("00 10 00 00 0c 00 00 00 0b 30 00 00")},
        {"PE32+ with .eh_frame",
         Image64(),
         kPoints64,
         {{0x200, Hex("e8 0b 01 00 00")},
          {0x220 + 0x1C, Hex("f4 ef ff ff")},
          {0x220 + 0x3B, Hex("e5 f0 ff ff")},
          {0x220 + 0x4C, Hex("cc f0 ff ff")},
          {0x220 + 0x55, Hex("d3 f0 ff ff")},
          {0x28C, Hex("10 11 00 40 01 00 00 00  00 20 00 40  aa bb cc dd")}},
         Hex("00 30 00 00 0c 00 00 00 f0 af f8 3f")},
        // Two fields moved onto one RVA make one entry; a field moved past
        // 32 bits makes none, and a 32-bit pointer moved there wraps.
        {"PE32 table",
         Image32(),
         {{0x1020, 0xFFFFFFF0}, {0x2000, 0x2100}, {0x2008, 0x2100}},
         {{0x230, Hex("00 21 40 00")}, {0x240, Hex("f0 ff 3f 00  78 56 34 12  04 21 40 00")}},
         Hex("00 20 00 00 0c 00 00 00 00 31 00 00"),
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const Bytes made = Reference(c.image, c.points);
        ASSERT_EQ(c.image.size() + c.table.size(), made.size());
        Bytes expected = c.image + c.table;
        for (const auto& field : c.expected) expected.replace(field.first, field.second.size(), field.second);
        for (size_t at = 0; at < expected.size(); ++at) {
            if (!c.calls && at >= 0x200 && at < 0x230) continue;
            ASSERT_EQ(int(uint8_t(expected[at])), int(uint8_t(made[at]))) << "at 0x" << std::hex << at;
        }
    }
}

// Without points nothing moves: the image is the program itself and the
// table of its own absolute fields.
TEST(ReferenceImage, AnEmptyMapLeavesTheProgramAsItIs) {
    const Bytes image = Image32();
    EXPECT_TRUE(Reference(image, {}) ==
                image + Hex("00 10 00 00 0c 00 00 00 30 30 00 00  00 20 00 00 0c 00 00 00 00 30 08 30"));
}

// The step function: identity below the first point, each point's shift
// from it up to the next.
TEST(ReferenceImage, TheMapMovesEachAddressByTheLastPointAtOrBelowIt) {
    const std::vector<AddressPoint> points = {{0x100, 0x200}, {0x300, 0x280}, {0x400, 0x400}};
    const struct {
        int64_t rva, moved;
    } cases[] = {{-5, -5}, {0, 0}, {0xFF, 0xFF}, {0x100, 0x200}, {0x2FF, 0x3FF}, {0x300, 0x280},
                 {0x3FF, 0x37F}, {0x400, 0x400}, {0xFFFFFFFFll, 0xFFFFFFFFll}, {0x100000000ll, 0x100000000ll}};
    for (const auto& c : cases) EXPECT_EQ(c.moved, MoveAddress(points, c.rva)) << c.rva;
}

// What is no program, or one whose structures point anywhere, ends in a
// reason or in fewer references: never a read outside the file.
TEST(ReferenceImage, HostileHeadersAreRefusedOrYieldNoReferences) {
    const Bytes good = Image32();
    auto with = [&good](size_t at, const Bytes& bytes) {
        Bytes image = good;
        image.replace(at, bytes.size(), bytes);
        return image;
    };
    const size_t pe = 0x40, optional = pe + 24;
    const struct {
        const char* label;
        Bytes image;
    } refused[] = {
        {"empty", ""},
        {"no MZ", with(0, "ZM")},
        {"e_lfanew past the end", with(0x3C, U32(uint32_t(good.size()) - 10))},
        {"e_lfanew far past the end", with(0x3C, U32(0xFFFFFFF0))},
        {"no PE signature", with(pe, "PX")},
        {"another optional header", with(optional, U16(0x107))},
        {"more than 96 sections", with(pe + 6, U16(97)) + Bytes(40 * 97, '\0')},
        {"section table past the end", with(pe + 20, U16(0xFFF0))},
        {"optional header shorter than its directories", with(pe + 20, U16(95))},
        {"headers only", good.substr(0, 0x100)},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.label);
        std::string problem;
        EXPECT_EQ("", Reference(c.image, kPoints32, &problem));
        EXPECT_EQ("the installed file is not a program the patch can be read against", problem);
    }
    // The relocation blocks read until one does not fit: here the first.
    const Bytes codeMoved = Reference(good, kPoints32).substr(0x200, 0x2F);
    const struct {
        const char* label;
        const char* reloc;
        Bytes table;
    } blocks[] = {
        {"block size 0", "00 10 00 00 00 00 00 00 30 30 00 00", ""},
        {"block size 4", "00 10 00 00 04 00 00 00 30 30 00 00", ""},
        {"block past the end", "00 10 00 00 0e 00 00 00 30 30 00 00", ""},
        // 13 bytes: two entries, then the next block is read from byte 13,
        // where its size is 0.
        {"odd block size", "00 10 00 00 0d 00 00 00 30 30 00 00 00 20 00 00 10 00 00 00 00 30 08 30",
         Hex("00 10 00 00 0c 00 00 00 50 30 00 00")},
        {"field past the image's end", "00 90 00 00 0c 00 00 00 30 30 00 00", ""},
        {"unknown types only", "00 20 00 00 0c 00 00 00 00 10 08 20", ""},
    };
    for (const auto& c : blocks) {
        SCOPED_TRACE(c.label);
        const Bytes image = Image32(c.reloc);
        const Bytes made = Reference(image, kPoints32);
        ASSERT_EQ(image.size() + c.table.size(), made.size());
        EXPECT_TRUE(made.substr(image.size()) == c.table);
        // The calls and jumps are moved all the same.
        EXPECT_TRUE(made.substr(0x200, 0x2F) == codeMoved);
    }
}

// A CIE that cannot be read gives its FDEs nothing; the other entries are
// moved all the same. Without a string table the long name is no name.
TEST(ReferenceImage, UnreadableUnwindEntriesAreLeftAsTheyAre) {
    const Bytes frame = Hex(kFrame64);
    auto with = [&frame](size_t at, const Bytes& bytes) {
        Bytes changed = frame;
        changed.replace(at, bytes.size(), bytes);
        return changed;
    };
    const Bytes moved = Reference(Image64(), kPoints64);
    const size_t start = 0x220;
    const struct {
        const char* label;
        Bytes image;
        std::vector<size_t> unmoved;  // offsets in .eh_frame
    } cases[] = {
        {"a CIE without its NUL", Image64(with(0x31, Bytes(19, 'z'))), {0x3B, 0x4C, 0x55}},
        {"a ULEB running off the entry", Image64(with(0x0D, Hex("81 81 81 81 81 81 81"))), {0x1C}},
        {"an entry longer than the section", Image64(with(0x44, Hex("ff 00 00 00"))), {0x4C, 0x55}},
        {"an FDE pointing at no CIE", Image64(with(0x48, Hex("1c 00 00 00"))), {0x4C, 0x55}},
        {"an LSDA of length below 4", Image64(with(0x54, Hex("03"))), {0x55}},
        {"a zero LSDA", Image64(with(0x55, Hex("00 00 00 00"))), {0x55}},
        {"FDE pointers of the indirect encoding", Image64(with(0x40, Hex("9b"))), {0x4C, 0x55}},
        // Version 1 gives the return register one byte, whatever its value.
        {"a return register above 127", Image64(with(0x0E, Hex("90"))), {}},
        // The letters after it are not read: the FDE has no pointer encoding.
        {"a personality of another encoding", Image64(with(0x3A, Hex("1c"))), {0x3B, 0x4C, 0x55}},
        {"no string table", Image64(frame, ""), {0x1C, 0x3B, 0x4C, 0x55}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const Bytes made = Reference(c.image, kPoints64);
        // The image and the table of its two absolute fields.
        ASSERT_EQ(c.image.size() + 12, made.size());
        for (size_t field : {0x1Cu, 0x3Bu, 0x4Cu, 0x55u}) {
            SCOPED_TRACE(field);
            const bool left = std::find(c.unmoved.begin(), c.unmoved.end(), field) != c.unmoved.end();
            const Bytes& expected = left ? c.image : moved;
            EXPECT_TRUE(made.substr(start + field, 4) == expected.substr(start + field, 4));
        }
        // Code and data move as always.
        EXPECT_TRUE(made.substr(0x200, 0x20) == moved.substr(0x200, 0x20));
        EXPECT_TRUE(made.substr(0x28C, 16) == moved.substr(0x28C, 16));
        EXPECT_TRUE(made.substr(made.size() - 12) == moved.substr(moved.size() - 12));
    }
}

// Every prefix of a program is refused until its section table is whole
// and read from there on; a header byte set to 0xFF ends in a reason or an
// image. Never a read outside the file.
TEST(ReferenceImage, EveryCutOrDamagedHeaderEndsCleanly) {
    const struct {
        Bytes image;
        size_t tableEnd;
    } cases[] = {{Image32(), 0x40 + 24 + 224 + 3 * 40}, {Image64(), 0x40 + 24 + 240 + 4 * 40}};
    for (const auto& c : cases) {
        for (size_t size = 0; size <= c.image.size(); ++size) {
            SCOPED_TRACE(size);
            const Bytes made = Reference(c.image.substr(0, size), kPoints32);
            EXPECT_EQ(size >= c.tableEnd, made.size() >= size && size > 0);
        }
        for (size_t at = 0; at < 0x200; ++at) {
            Bytes damaged = c.image;
            damaged[at] = char(0xFF);
            const Bytes made = Reference(damaged, kPoints64);
            EXPECT_TRUE(made.empty() || made.size() >= damaged.size()) << at;
        }
    }
}

// The patch head: the magic, a count, strictly increasing old RVAs.
TEST(PatchHead, TheMapIsReadOrTheHeadRefused) {
    const Bytes magic = "UPDXPE1\n";
    const struct {
        const char* label;
        Bytes head;
        PatchKind kind;
        size_t headSize;
        size_t points;
        const char* problem;
    } cases[] = {
        {"a plain patch", Hex("28 b5 2f fd 64 40"), PatchKind::Plain, 0, 0, ""},
        {"shorter than the magic", "UPDXPE1", PatchKind::Plain, 0, 0, ""},
        {"no points", magic + U32(0) + "frame", PatchKind::Executable, 12, 0, ""},
        {"two points", magic + U32(2) + U32(0x1000) + U32(0x1100) + U32(0x2000) + U32(0x1F00) + "frame",
         PatchKind::Executable, 28, 2, ""},
        {"no count", magic + "\x01\x00", PatchKind::Damaged, 0, 0, "the patch ends in its address map"},
        {"count past the end", magic + U32(3) + U32(1) + U32(2), PatchKind::Damaged, 0, 0,
         "the patch ends in its address map"},
        {"too many points", magic + U32(65537), PatchKind::Damaged, 0, 0,
         "the patch's address map has too many points"},
        {"decreasing points", magic + U32(2) + U32(0x2000) + U32(0) + U32(0x1000) + U32(0), PatchKind::Damaged, 0, 0,
         "the patch's address map is out of order"},
        {"a repeated point", magic + U32(2) + U32(0x2000) + U32(0) + U32(0x2000) + U32(4), PatchKind::Damaged, 0, 0,
         "the patch's address map is out of order"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        std::vector<AddressPoint> points;
        size_t headSize = 99;
        std::string problem;
        EXPECT_EQ(c.kind, ReadPatchHead(reinterpret_cast<const unsigned char*>(c.head.data()), c.head.size(), points,
                                        headSize, problem));
        if (c.kind != PatchKind::Damaged) {
            EXPECT_EQ(c.headSize, headSize);
        }
        EXPECT_EQ(c.points, points.size());
        EXPECT_EQ(c.problem, problem);
    }
    // The most points there may be.
    Bytes most = magic + U32(65536);
    for (uint32_t n = 0; n < 65536; ++n) most += U32(n) + U32(n);
    std::vector<AddressPoint> points;
    size_t headSize = 0;
    std::string problem;
    EXPECT_EQ(PatchKind::Executable, ReadPatchHead(reinterpret_cast<const unsigned char*>(most.data()), most.size(),
                                                   points, headSize, problem));
    EXPECT_EQ(kLongestPatchHead, headSize);
}

// The publisher's tool and the program make the same reference image, for
// programs of this build (mapped against a neighbour) and for synthetic
// PE32 and PE32+ images.
TEST(ReferenceImage, TheProgramMakesTheImageThePublishersToolMakes) {
    const std::string folder = std::string("Z:") + UPDATER_EXEPATCH_CASES;
    std::ifstream listing(folder + "/cases.txt");
    ASSERT_TRUE(listing.good());
    std::string name, sha;
    int count = 0;
    while (listing >> name >> sha) {
        SCOPED_TRACE(name);
        ++count;
        std::ifstream oldFile(folder + "/" + name + ".old", std::ios::binary), headFile(folder + "/" + name + ".head",
                                                                                        std::ios::binary);
        const Bytes old((std::istreambuf_iterator<char>(oldFile)), std::istreambuf_iterator<char>());
        const Bytes head((std::istreambuf_iterator<char>(headFile)), std::istreambuf_iterator<char>());
        ASSERT_FALSE(old.empty());
        std::vector<AddressPoint> points;
        size_t headSize = 0;
        std::string problem;
        ASSERT_EQ(PatchKind::Executable, ReadPatchHead(reinterpret_cast<const unsigned char*>(head.data()), head.size(),
                                                       points, headSize, problem));
        EXPECT_EQ(head.size(), headSize);
        const Bytes made = Reference(old, points, &problem);
        ASSERT_FALSE(made.empty()) << problem;
        EXPECT_EQ(sha, SystemSha256(made));
    }
    // Four pairs of programs of this build and six synthetic images.
    EXPECT_EQ(10, count);
}
