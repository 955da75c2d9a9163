#include "package/PatchDecoder.h"

#define ZSTD_STATIC_LINKING_ONLY  // ZSTD_d_stableOutBuffer
#include <zstd.h>

#include "package/PatchLimits.h"

PatchDecoder::PatchDecoder(const void* old, size_t oldSize, void* out, size_t outSize)
    : context_(ZSTD_createDCtx()), out_(out), outSize_(outSize) {
    if (!context_) {
        failed_ = true;
        return;
    }
    // The new file goes straight into out: the decoder keeps no window of
    // its own, so a frame cannot make it allocate more than its block.
    size_t setting = ZSTD_DCtx_setParameter(context_, ZSTD_d_windowLogMax, kPatchWindowLog);
    if (!ZSTD_isError(setting)) setting = ZSTD_DCtx_setParameter(context_, ZSTD_d_stableOutBuffer, 1);
    if (!ZSTD_isError(setting)) setting = ZSTD_DCtx_refPrefix(context_, old, oldSize);
    failed_ = ZSTD_isError(setting);
}

PatchDecoder::~PatchDecoder() { ZSTD_freeDCtx(context_); }

bool PatchDecoder::Failed(const std::string& reason, std::string& problem) {
    failed_ = true;
    problem = reason;
    return false;
}

bool PatchDecoder::Feed(const void* piece, size_t size, std::string& problem) {
    if (failed_) return Failed("the patch cannot be read", problem);
    ZSTD_inBuffer in = {piece, size, 0};
    while (in.pos < in.size) {
        if (ended_) return Failed("the patch goes on after its end", problem);
        ZSTD_outBuffer out = {out_, outSize_, made_};
        const size_t before = in.pos;
        const size_t left = ZSTD_decompressStream(context_, &out, &in);
        if (ZSTD_isError(left)) return Failed(std::string("the patch is damaged: ") + ZSTD_getErrorName(left), problem);
        // With input left, the decoder stops only when it has no room to
        // write: the patch would make more than the file.
        if (in.pos == before && out.pos == made_) return Failed("the patch makes more than the file", problem);
        made_ = out.pos;
        ended_ = left == 0;
    }
    return true;
}

bool PatchDecoder::Finish(std::string& problem) {
    if (failed_) return Failed("the patch cannot be read", problem);
    if (!ended_) return Failed("the patch ends early", problem);
    if (made_ != outSize_) return Failed("the patch makes a file of another size", problem);
    return true;
}
