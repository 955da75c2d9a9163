#pragma once
#include <cstddef>
#include <cstdint>

// SHA-256 in pieces. The package check hashes hundreds of megabytes before
// anything is unpacked, so on processors with the SHA extensions the blocks
// go through them (several times faster than portable code or the system's
// hash under Wine); elsewhere a portable version gives the same digest.
class Sha256 {
public:
    enum class Engine { Fastest, Portable };
    static const size_t kDigestSize = 32;

    explicit Sha256(Engine engine = Engine::Fastest);
    void Update(const void* data, size_t size);
    // Writes the digest; the object is then spent.
    void Finish(unsigned char* digest);

    static bool CpuHasShaExtensions();

private:
    using Compress = void (*)(uint32_t* state, const unsigned char* blocks, size_t count);

    uint32_t state_[8];
    uint64_t length_ = 0;
    unsigned char buffer_[64];
    size_t buffered_ = 0;
    Compress compress_;
};
