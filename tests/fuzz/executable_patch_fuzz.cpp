// The reader of executable patches, given any installed program and any
// patch. Input: three bytes of the installed file's size (at most the rest
// of the input), three bytes of the new file's size (below 128 KiB), the
// installed file, then the patch. A patch with an address map makes the
// reference image of the installed file (the PE parse and every reference
// rule run on hostile bytes) and is decoded against it; any other patch is
// decoded against the file itself. Whatever the bytes, the reader ends with
// a reason or an image of exactly its announced size, and reads and writes
// nothing outside its buffers (AddressSanitizer watches them).
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "FuzzSupport.h"
#include "package/ExecutableImage.h"
#include "package/ExecutablePatch.h"
#include "package/PatchDecoder.h"

namespace {

size_t Three(const uint8_t* at) { return size_t(at[0]) | size_t(at[1]) << 8 | size_t(at[2]) << 16; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 6) return 0;
    const size_t oldSize = Three(data) % (size - 6 + 1), newSize = Three(data + 3) % (128 << 10);
    data += 6;
    size -= 6;
    // The installed file in a buffer of exactly its size, so a read past it
    // is caught.
    std::unique_ptr<unsigned char[]> old(new unsigned char[oldSize ? oldSize : 1]);
    std::memcpy(old.get(), data, oldSize);
    const uint8_t* patch = data + oldSize;
    const size_t patchSize = size - oldSize;

    std::vector<AddressPoint> points;
    size_t head = 0;
    std::string problem;
    const PatchKind kind = ReadPatchHead(patch, patchSize, points, head, problem);
    FUZZ_CHECK((kind == PatchKind::Damaged) == !problem.empty());
    FUZZ_CHECK(head <= patchSize);
    if (kind == PatchKind::Damaged) return 0;
    for (size_t n = 1; n < points.size(); ++n) FUZZ_CHECK(points[n - 1].oldRva < points[n].oldRva);

    std::unique_ptr<unsigned char[]> prefix = std::move(old);
    uint64_t prefixSize = oldSize;
    if (kind == PatchKind::Executable) {
        ReferenceImage image;
        if (!image.Prepare(prefix.get(), prefixSize, points, problem)) {
            FUZZ_CHECK(!problem.empty());
            return 0;
        }
        FUZZ_CHECK(image.Size() >= prefixSize);
        // The table holds at most one entry of two bytes, and a block head
        // and a padding entry, per two bytes of the file.
        FUZZ_CHECK(image.Size() - prefixSize <= 6 * prefixSize);
        std::unique_ptr<unsigned char[]> reference(new unsigned char[image.Size() ? image.Size() : 1]);
        FUZZ_CHECK(image.Write(reference.get(), problem));
        prefix = std::move(reference);
        prefixSize = image.Size();
    }
    std::unique_ptr<unsigned char[]> out(new unsigned char[newSize ? newSize : 1]);
    PatchDecoder decoder(prefix.get(), static_cast<size_t>(prefixSize), out.get(), newSize);
    const bool fed = decoder.Feed(patch + head, patchSize - head, problem);
    FUZZ_CHECK(fed || !problem.empty());
    std::string ending;
    const bool made = decoder.Finish(ending);
    FUZZ_CHECK(made || !ending.empty());
    return 0;
}
