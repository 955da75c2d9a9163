#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// The reference image of an executable patch: the installed program with
// every address it holds moved by the patch's address map, followed by the
// base relocation table the moved program would have. The publisher made
// the patch against the same bytes (tools/exepatch.py computes them), so
// each rule here (which fields count as addresses, how they move, how the
// table is laid out) is part of the patch format and follows that tool to
// the byte.
//
// Plain code without the system's headers, so it can be fuzzed natively.
// Every offset is checked against the file's size: a file that is no
// program of the kind the format reads is refused, never read past.

// Where a stretch of the old program went in the new one: every RVA from
// oldRva up to the next point's moves by newRva - oldRva.
struct AddressPoint {
    uint32_t oldRva;
    uint32_t newRva;
};

// The map as a step function: the last point at or below an RVA moves it;
// below the first point an RVA stays. The points have strictly increasing
// old RVAs.
int64_t MoveAddress(const std::vector<AddressPoint>& points, int64_t rva);

// One section of the parsed program, as the references are found with it.
struct ExecutableSection {
    std::string name;     // the 8 raw bytes without trailing NULs
    uint32_t va;          // its RVA
    uint32_t vsize;       // its size in memory
    uint32_t raw;         // where it starts in the file
    uint64_t length;      // its bytes in the file: the least of both sizes and the file's rest
    uint32_t characteristics;
};

// The parts of a PE file (PE32 or PE32+) the references are found with.
struct ExecutableImage {
    const unsigned char* data = nullptr;
    uint64_t size = 0;
    uint64_t base = 0;  // the preferred image base
    uint32_t relocRva = 0, relocSize = 0;
    std::vector<ExecutableSection> sections;
    bool hasStrings = false;  // a COFF string table is named
    uint64_t strings = 0;     // where it starts in the file

    // False for anything that is not a PE file the format reads.
    bool Parse(const unsigned char* bytes, uint64_t count);

    // The file offset of rva in the first section whose file bytes hold it.
    bool Offset(uint64_t rva, uint64_t& offset) const;
    // The first section whose file bytes hold offset, or null.
    const ExecutableSection* SectionAt(uint64_t offset) const;
    // The RVA of a file offset inside a section (SectionAt finds one).
    int64_t Rva(uint64_t offset) const;
    // The end of the image in memory: the highest section end.
    uint64_t End() const;
    // Whether a section has the name wanted (no NUL in it); a long name
    // ("/N", N decimal) is read from the COFF string table.
    bool NameIs(const ExecutableSection& section, const std::string& wanted) const;
};

// Makes the reference image in two steps, so its memory can be checked
// before it is taken: Prepare finds the absolute references and the
// relocation table they make; Write puts the whole image into a buffer of
// Size() bytes. old must stay unchanged in between.
class ReferenceImage {
public:
    // False with the reason in problem when old is no program the format
    // reads (or there is no memory for its references).
    bool Prepare(const unsigned char* old, uint64_t size, const std::vector<AddressPoint>& points,
                 std::string& problem);
    // The old file's size plus the relocation table's.
    uint64_t Size() const { return image_.size + tableSize_; }
    // The reference image into out; false when there is no memory for the
    // bookkeeping (out is then incomplete).
    bool Write(unsigned char* out, std::string& problem);

private:
    ExecutableImage image_;
    std::vector<AddressPoint> points_;
    // (moved RVA << 4 | relocation type) of each absolute reference, sorted
    // and without repeats: the relocation table's entries.
    std::vector<uint64_t> entries_;
    uint64_t tableSize_ = 0;
};
