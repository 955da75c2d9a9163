/*
 * The class computes SHA-256 incrementally: Update gathers input into 64-byte blocks and passes
 * whole blocks to a compression function chosen once per object, while Finish pads the message,
 * appends its bit length and writes the eight state words out big-endian. Both compression
 * functions take the same state layout (eight words, a to h) and a run of whole blocks, so they
 * are interchangeable from block to block. The hardware version is built only for x86 targets, and
 * the constructor picks it only when CPUID reports SSSE3, SSE4.1 and SHA support and
 * Engine::Fastest was asked for.
 */
#include "base/Sha256.h"

#include <cstring>

#if defined(__i386__) || defined(__x86_64__)
#include <cpuid.h>
#include <immintrin.h>
#define UPDATER_SHA_EXTENSIONS 1
#endif

namespace {

const uint32_t kRoundConstants[64] = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2,
};

const uint32_t kInitialState[8] = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                                   0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};

// Rotates right; n must be 1 to 31, since a shift by 32 is undefined. Every call uses a constant
// within that range.
inline uint32_t Rotate(uint32_t x, int n) { return (x >> n) | (x << (32 - n)); }

inline uint32_t BigEndian32(const unsigned char* p) {
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]);
}

void CompressPortable(uint32_t* state, const unsigned char* blocks, size_t count) {
    for (; count > 0; --count, blocks += 64) {
        uint32_t w[64];
        // Message words are read big-endian, as SHA-256 requires, whatever the byte order of the
        // host.
        for (int i = 0; i < 16; ++i) w[i] = BigEndian32(blocks + 4 * i);
        for (int i = 16; i < 64; ++i) {
            uint32_t s0 = Rotate(w[i - 15], 7) ^ Rotate(w[i - 15], 18) ^ (w[i - 15] >> 3);
            uint32_t s1 = Rotate(w[i - 2], 17) ^ Rotate(w[i - 2], 19) ^ (w[i - 2] >> 10);
            w[i] = w[i - 16] + s0 + w[i - 7] + s1;
        }
        uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
        uint32_t e = state[4], f = state[5], g = state[6], h = state[7];
        for (int i = 0; i < 64; ++i) {
            uint32_t t1 = h + (Rotate(e, 6) ^ Rotate(e, 11) ^ Rotate(e, 25)) + ((e & f) ^ (~e & g)) +
                          kRoundConstants[i] + w[i];
            uint32_t t2 = (Rotate(a, 2) ^ Rotate(a, 13) ^ Rotate(a, 22)) + ((a & b) ^ (a & c) ^ (b & c));
            h = g;
            g = f;
            f = e;
            e = d + t1;
            d = c;
            c = b;
            b = a;
            a = t1 + t2;
        }
        state[0] += a;
        state[1] += b;
        state[2] += c;
        state[3] += d;
        state[4] += e;
        state[5] += f;
        state[6] += g;
        state[7] += h;
    }
}

#ifdef UPDATER_SHA_EXTENSIONS

// Four rounds: the message words plus their constants, two rounds per
// instruction.
#define UPDATER_SHA_ROUNDS(message, group)                                                       \
    do {                                                                                         \
        __m128i sum = _mm_add_epi32(                                                             \
            message, _mm_loadu_si128(reinterpret_cast<const __m128i*>(kRoundConstants + 4 * (group)))); \
        cdgh = _mm_sha256rnds2_epu32(cdgh, abef, sum);                                           \
        abef = _mm_sha256rnds2_epu32(abef, cdgh, _mm_shuffle_epi32(sum, 0x0E));                  \
    } while (0)

__attribute__((target("sha,sse4.1,ssse3"))) void CompressWithExtensions(uint32_t* state,
                                                                        const unsigned char* blocks,
                                                                        size_t count) {
    // Shuffle mask that reverses the bytes within each 32-bit lane, which turns the block's
    // big-endian words into native order.
    const __m128i byteSwap = _mm_set_epi64x(0x0c0d0e0f08090a0bULL, 0x0405060700010203ULL);
    // The instructions keep the state as ABEF and CDGH.
    __m128i dcba = _mm_loadu_si128(reinterpret_cast<const __m128i*>(state));
    __m128i hgfe = _mm_loadu_si128(reinterpret_cast<const __m128i*>(state + 4));
    __m128i cdab = _mm_shuffle_epi32(dcba, 0xB1);
    __m128i efgh = _mm_shuffle_epi32(hgfe, 0x1B);
    // Rearranges the state from a..h order into the ABEF and CDGH pairs that sha256rnds2 expects;
    // the shuffles at the end of the function undo this.
    __m128i abef = _mm_alignr_epi8(cdab, efgh, 8);
    __m128i cdgh = _mm_blend_epi16(efgh, cdab, 0xF0);

    for (; count > 0; --count, blocks += 64) {
        const __m128i abefBefore = abef;
        const __m128i cdghBefore = cdgh;
        __m128i w[4];
        for (int i = 0; i < 4; ++i) {
            w[i] = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(blocks + 16 * i)),
                                    byteSwap);
            UPDATER_SHA_ROUNDS(w[i], i);
        }
        // Each later group of four words from the four before it.
        for (int group = 4; group < 16; ++group) {
            // w is a ring of four vectors: for group g, slot g&3 holds words 4(g-4)..4(g-4)+3,
            // which are overwritten with the new group. msg1 and msg2 fold in the sigma terms, and
            // the alignr supplies the words from seven back.
            __m128i& oldest = w[group & 3];
            const __m128i& older = w[(group + 1) & 3];
            const __m128i& previous2 = w[(group + 2) & 3];
            const __m128i& previous = w[(group + 3) & 3];
            __m128i next = _mm_add_epi32(_mm_sha256msg1_epu32(oldest, older),
                                         _mm_alignr_epi8(previous, previous2, 4));
            oldest = _mm_sha256msg2_epu32(next, previous);
            UPDATER_SHA_ROUNDS(oldest, group);
        }
        // Feed-forward: the state before the block is added to the result of the 64 rounds (16
        // groups of 4).
        abef = _mm_add_epi32(abef, abefBefore);
        cdgh = _mm_add_epi32(cdgh, cdghBefore);
    }

    __m128i feba = _mm_shuffle_epi32(abef, 0x1B);
    __m128i dchg = _mm_shuffle_epi32(cdgh, 0xB1);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(state), _mm_blend_epi16(feba, dchg, 0xF0));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(state + 4), _mm_alignr_epi8(dchg, feba, 8));
}

#undef UPDATER_SHA_ROUNDS

#endif

}  // namespace

bool Sha256::CpuHasShaExtensions() {
#ifdef UPDATER_SHA_EXTENSIONS
    unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
    // CPUID leaf 1 reports SSSE3 in ECX bit 9 and SSE4.1 in ECX bit 19; leaf 7, subleaf 0, reports
    // SHA in EBX bit 29.
    if (!__get_cpuid(1, &eax, &ebx, &ecx, &edx)) return false;
    const bool ssse3 = (ecx & (1u << 9)) != 0;
    const bool sse41 = (ecx & (1u << 19)) != 0;
    if (!__get_cpuid_count(7, 0, &eax, &ebx, &ecx, &edx)) return false;
    const bool sha = (ebx & (1u << 29)) != 0;
    return ssse3 && sse41 && sha;
#else
    return false;
#endif
}

Sha256::Sha256(Engine engine) : compress_(CompressPortable) {
    std::memcpy(state_, kInitialState, sizeof state_);
#ifdef UPDATER_SHA_EXTENSIONS
    // The static local is initialised once per process, so CPUID runs on the first construction
    // only. Engine::Portable still forces the portable code.
    static const bool extensions = CpuHasShaExtensions();
    if (engine == Engine::Fastest && extensions) compress_ = CompressWithExtensions;
#else
    (void)engine;
#endif
}

void Sha256::Update(const void* data, size_t size) {
    const unsigned char* bytes = static_cast<const unsigned char*>(data);
    length_ += size;
    // Fills the partial block first. For example, with 50 bytes buffered and 100 arriving, 14
    // complete the buffered block, one block of 64 is compressed straight from the input, and the
    // last 22 are buffered.
    if (buffered_ > 0) {
        size_t take = 64 - buffered_ < size ? 64 - buffered_ : size;
        std::memcpy(buffer_ + buffered_, bytes, take);
        buffered_ += take;
        bytes += take;
        size -= take;
        if (buffered_ < 64) return;
        compress_(state_, buffer_, 1);
        buffered_ = 0;
    }
    if (size >= 64) {
        compress_(state_, bytes, size / 64);
        bytes += size / 64 * 64;
        size %= 64;
    }
    std::memcpy(buffer_, bytes, size);
    buffered_ = size;
}

void Sha256::Finish(unsigned char* digest) {
    // The bit count is taken before the padding goes through Update, which also adds to length_.
    const uint64_t bits = length_ * 8;
    unsigned char padding[72] = {0x80};
    // The 0x80 byte, the zeros and the 8-byte length always complete a block: 10 buffered gives
    // padLength 46 (10 + 46 + 8 = 64), and 60 buffered gives 60 (60 + 60 + 8 = 128). The 72-byte
    // array covers the largest case, 64 + 8.
    size_t padLength = (buffered_ < 56 ? 56 : 120) - buffered_;
    for (int i = 0; i < 8; ++i) padding[padLength + i] = static_cast<unsigned char>(bits >> (56 - 8 * i));
    Update(padding, padLength + 8);
    for (int i = 0; i < 8; ++i) {
        digest[4 * i] = static_cast<unsigned char>(state_[i] >> 24);
        digest[4 * i + 1] = static_cast<unsigned char>(state_[i] >> 16);
        digest[4 * i + 2] = static_cast<unsigned char>(state_[i] >> 8);
        digest[4 * i + 3] = static_cast<unsigned char>(state_[i]);
    }
}
