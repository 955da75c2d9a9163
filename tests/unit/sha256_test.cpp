/*
 * Checks Sha256 with both engines against published digests and against its own one-piece digest
 * when the message is fed in pieces. Digest pushes a message through Update and hex-encodes what
 * Finish writes, so each check is a string compare.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "base/Sha256.h"

namespace {

std::string Hex(const unsigned char* bytes, size_t size) {
    static const char digits[] = "0123456789abcdef";
    std::string text;
    for (size_t i = 0; i < size; ++i) {
        // Lowercase hex, high nibble first: byte 0xba gives "ba".
        text += digits[bytes[i] >> 4];
        text += digits[bytes[i] & 15];
    }
    return text;
}

// The digest of message fed in pieces of the given size (0: in one piece).
std::string Digest(Sha256::Engine engine, const std::string& message, size_t piece) {
    Sha256 hash(engine);
    // Piece 0 becomes size+1, so the loop runs once. For the empty message it runs not at all, and
    // Finish alone must give the empty digest.
    if (piece == 0) piece = message.size() + 1;
    for (size_t at = 0; at < message.size(); at += piece) {
        // min clips the last piece: 3000 bytes in pieces of 64 make 46 full calls and a last one
        // of 56.
        hash.Update(message.data() + at, std::min(piece, message.size() - at));
    }
    unsigned char digest[Sha256::kDigestSize];
    hash.Finish(digest);
    return Hex(digest, sizeof digest);
}

const struct Engine {
    const char* name;
    Sha256::Engine engine;
} kEngines[] = {{"fastest", Sha256::Engine::Fastest}, {"portable", Sha256::Engine::Portable}};

}  // namespace

// The published test messages, and lengths around the padding's edges.
TEST(Sha256, GivesTheKnownDigests) {
    // 55 bytes is the longest message whose padding byte and 8-byte length fit in one 64-byte
    // block; 56 needs a second block, and 64 fills one exactly.
    const struct {
        const char* name;
        std::string message;
        const char* digest;
    } cases[] = {
        {"empty", "", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"two blocks", "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        {"a million a", std::string(1000000, 'a'),
         "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
        {"55 bytes", std::string(55, 'x'), "d5e285683cd4efc02d021a5c62014694958901005d6f71e89e0989fac77e4072"},
        {"56 bytes", std::string(56, 'x'), "04c26261370ee7541549d16dee320c723e3fd14671e66a099afe0a377c16888e"},
        {"64 bytes", std::string(64, 'x'), "7ce100971f64e7001e8fe5a51973ecdfe1ced42befe7ee8d5fd6219506b5393c"},
    };
    for (const Engine& e : kEngines) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(e.name) + ": " + c.name);
            EXPECT_EQ(c.digest, Digest(e.engine, c.message, 0));
        }
    }
}

// Pieces that end inside a block, on its edge or after several blocks give
// the digest of the whole.
TEST(Sha256, PiecesGiveTheDigestOfTheWhole) {
    std::string message(3000, '\0');
    for (size_t i = 0; i < message.size(); ++i) message[i] = static_cast<char>((i * 131 + i / 7) & 0xFF);
    // The reference is the portable engine in one piece, so the fastest engine must also agree
    // with it.
    const std::string whole = Digest(Sha256::Engine::Portable, message, 0);
    for (const Engine& e : kEngines) {
        // Pieces of 63, 64 and 65 end just before, on and just after a block edge.
        for (size_t piece : {1u, 3u, 63u, 64u, 65u, 127u, 1000u}) {
            SCOPED_TRACE(std::string(e.name) + ": pieces of " + std::to_string(piece));
            EXPECT_EQ(whole, Digest(e.engine, message, piece));
        }
    }
}
