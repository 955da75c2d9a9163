#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "package/ExecutableImage.h"

// The head of an executable patch: "UPDXPE1\n", a little-endian u32 count
// (at most kMostAddressPoints), then count pairs of u32 (old RVA, new RVA)
// with strictly increasing old RVAs. The zstd frame after it is made
// against the installed file's reference image (ExecutableImage.h). A
// patch that starts otherwise is a plain one, made against the file itself.
// Plain code without the system's headers, so it can be fuzzed natively.

const uint32_t kMostAddressPoints = 1u << 16;
// The longest head there is: magic, count and the most points.
const size_t kLongestPatchHead = 8 + 4 + 8 * size_t(kMostAddressPoints);

enum class PatchKind { Plain, Executable, Damaged };

// Reads the head from the first bytes of a patch (all of it, or at least
// its first kLongestPatchHead bytes). Executable: points and headSize (the
// bytes before the frame) are set. Plain: headSize is 0. Damaged: the
// reason is in problem.
PatchKind ReadPatchHead(const unsigned char* data, size_t size, std::vector<AddressPoint>& points, size_t& headSize,
                        std::string& problem);
