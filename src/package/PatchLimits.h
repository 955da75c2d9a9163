#pragma once
#include <cstdint>

// What a binary patch of a delta package may ask of the program. Rebuilding
// a file holds its old version and the new one in memory (the patch itself
// passes through in small pieces), so a patched file and its old version are
// each at most kPatchFileLimit bytes: the second phase then needs at most
// that much beside the largest file it rebuilds. tools/make-package ships a
// larger file whole; a manifest whose patch exceeds it is not applied.
const uint64_t kPatchFileLimit = 32ull << 20;
// The largest match distance (log2) a patch may use: enough for an old and
// a new file of kPatchFileLimit bytes each.
const int kPatchWindowLog = 26;
