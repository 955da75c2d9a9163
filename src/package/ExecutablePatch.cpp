/*
 * Reads the head of a patch. Data without the magic is a Plain patch. Data with it yields an
 * address map whose count is capped and whose old RVAs must rise strictly; a map that breaks
 * either rule makes the patch Damaged.
 */
#include "package/ExecutablePatch.h"

#include <cstring>

namespace {

const char kMagic[] = "UPDXPE1\n";
const size_t kMagicSize = 8;

uint32_t U32(const unsigned char* at) {
    return uint32_t(at[0]) | uint32_t(at[1]) << 8 | uint32_t(at[2]) << 16 | uint32_t(at[3]) << 24;
}

}  // namespace

PatchKind ReadPatchHead(const unsigned char* data, size_t size, std::vector<AddressPoint>& points, size_t& headSize,
                        std::string& problem) {
    points.clear();
    headSize = 0;
    // Data shorter than the magic is Plain, not Damaged.
    if (size < kMagicSize || std::memcmp(data, kMagic, kMagicSize) != 0) return PatchKind::Plain;
    if (size < kMagicSize + 4) {
        problem = "the patch ends in its address map";
        return PatchKind::Damaged;
    }
    const uint32_t count = U32(data + kMagicSize);
    if (count > kMostAddressPoints) {
        problem = "the patch's address map has too many points";
        return PatchKind::Damaged;
    }
    // count is at most 2^16, so 12 + 8 * count cannot overflow.
    const size_t end = kMagicSize + 4 + 8 * size_t(count);
    if (size < end) {
        problem = "the patch ends in its address map";
        return PatchKind::Damaged;
    }
    points.reserve(count);
    for (size_t at = kMagicSize + 4; at < end; at += 8) {
        const AddressPoint point = {U32(data + at), U32(data + at + 4)};
        // Equal or falling old RVAs are refused, since MoveAddress searches the points in order;
        // the partial map is cleared.
        if (!points.empty() && point.oldRva <= points.back().oldRva) {
            problem = "the patch's address map is out of order";
            points.clear();
            return PatchKind::Damaged;
        }
        points.push_back(point);
    }
    headSize = end;
    return PatchKind::Executable;
}
