#pragma once
#include <cstddef>
#include <string>

// Rebuilds a file from its old version and a patch: one zstd frame made
// with the old file as the reference prefix ("zstd --patch-from=OLD NEW").
// The patch comes in pieces of any size; the new file is written into a
// buffer of exactly its expected size, so a patch that would make more (or
// reach further back than kPatchWindowLog) fails instead of growing memory.
// Plain code without the system's headers, so it can be fuzzed natively.
class PatchDecoder {
public:
    // old and out must outlive the decoder; out receives outSize bytes.
    PatchDecoder(const void* old, size_t oldSize, void* out, size_t outSize);
    ~PatchDecoder();
    PatchDecoder(const PatchDecoder&) = delete;
    PatchDecoder& operator=(const PatchDecoder&) = delete;

    // The next piece of the patch; false with the reason in problem, and
    // every later call fails too.
    bool Feed(const void* piece, size_t size, std::string& problem);
    // After the last piece: true when the frame ended with exactly outSize
    // bytes made and nothing after it.
    bool Finish(std::string& problem);

private:
    bool Failed(const std::string& reason, std::string& problem);

    struct ZSTD_DCtx_s* context_;
    void* out_;
    size_t outSize_;
    size_t made_ = 0;
    bool ended_ = false;
    bool failed_ = false;
};
