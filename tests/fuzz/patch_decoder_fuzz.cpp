// The reader of a delta's binary patches, given any bytes as the patch.
// Input: two bytes of piece size (the patch arrives in pieces of it, at
// least one byte), four bytes of the new file's size (below 128 KiB), then
// the patch. The old file is 40000 bytes of xorshift32 from 2463534242, the
// reference of the unit tests' patch, so a real patch is a seed. Whatever
// the bytes, the decoder ends with a reason or with exactly the file, and
// never writes outside its buffer (AddressSanitizer watches it).
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "FuzzSupport.h"
#include "package/PatchDecoder.h"

namespace {

const std::vector<unsigned char>& OldFile() {
    static const std::vector<unsigned char> old = [] {
        std::vector<unsigned char> bytes;
        uint32_t x = 2463534242u;
        for (int n = 0; n < 40000; ++n) {
            x ^= x << 13;
            x ^= x >> 17;
            x ^= x << 5;
            bytes.push_back(static_cast<unsigned char>(x & 0xff));
        }
        return bytes;
    }();
    return old;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 6) return 0;
    const size_t piece = (static_cast<size_t>(data[0]) | static_cast<size_t>(data[1]) << 8) + 1;
    const size_t outSize = (static_cast<size_t>(data[2]) | static_cast<size_t>(data[3]) << 8 |
                            static_cast<size_t>(data[4]) << 16 | static_cast<size_t>(data[5]) << 24) % (128 << 10);
    data += 6;
    size -= 6;
    // Exactly the new file's size, so a write past it is caught.
    std::unique_ptr<unsigned char[]> out(new unsigned char[outSize ? outSize : 1]);
    const std::vector<unsigned char>& old = OldFile();
    PatchDecoder decoder(old.data(), old.size(), out.get(), outSize);
    std::string problem;
    bool fed = true;
    for (size_t at = 0; at < size && fed; at += piece) {
        fed = decoder.Feed(data + at, size - at < piece ? size - at : piece, problem);
        FUZZ_CHECK(fed || !problem.empty());
    }
    std::string ending;
    const bool made = decoder.Finish(ending);
    FUZZ_CHECK(made || !ending.empty());
    FUZZ_CHECK(!made || fed);
    return 0;
}
