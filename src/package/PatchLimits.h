#pragma once
#include <cstdint>

// What a binary patch of a delta package may ask of the program. Rebuilding
// a file holds its old version (or an executable patch's reference image)
// and the new one in memory (the patch itself passes through in small
// pieces), so each is at most kPatchFileLimit bytes. The second phase runs
// in about 32 MiB besides, so with 24 MiB it stays under 64 MiB plus the
// file it rebuilds, with room to spare (at 32 MiB the delta benchmark
// measured 95.9 MiB against 96). tools/make-package ships a larger file
// whole; a manifest whose patch exceeds it is not applied.
const uint64_t kPatchFileLimit = 24ull << 20;
// The largest match distance (log2) a patch may use: enough for an old and
// a new file of kPatchFileLimit bytes each.
const int kPatchWindowLog = 26;
