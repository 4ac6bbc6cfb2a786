/*
 * Checks CRC-32, MD5, SHA-1 and base64 against well-known vectors, then against other ways of
 * reaching the same answer: a bitwise CRC, input cut at each position, and encoding followed by
 * decoding. The digest helpers carry the call order the contexts need: initialise, feed, finish,
 * and only then read the digest. The base64 helpers work in heap blocks cut to size, so that the
 * address sanitizer can notice an overrun. Edge cases such as null text, empty text, tight
 * capacities and a spent SHA-1 context have tests of their own.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "platform/Checksum.h"

namespace {

// Writes two lowercase digits per byte, the form the expected strings use; pair has room for them
// and the terminator.
std::string Hex(const uint8_t* bytes, size_t n)
{
    std::string out;
    char pair[3];
    for (size_t i = 0; i < n; ++i) {
        std::snprintf(pair, sizeof pair, "%02x", bytes[i]);
        out += pair;
    }
    return out;
}

// Bit-at-a-time CRC with the same start value and no final inversion: an independent check
// of the table.
uint32_t BitwiseCrc(const std::string& s)
{
    uint32_t crc = 0xFFFFFFFFu;
    // The unsigned type matters: a negative char would be sign-extended and flip the upper 24 bits
    // of crc as well.
    for (unsigned char c : s) {
        crc ^= c;
        // Works from the lowest bit up, as the reflected polynomial requires. For a first byte of
        // 0xFF the xor gives 0xFFFFFF00, whose eight low bits are 0, so eight plain shifts leave
        // 0x00FFFFFF.
        for (int k = 0; k < 8; ++k) crc = (crc & 1u) ? (crc >> 1) ^ 0xEDB88320u : crc >> 1;
    }
    return crc;
}

std::string Md5Hex(const std::string& s)
{
    MD5Context ctx;
    MD5_Init(&ctx);
    MD5_Update(&ctx, s.data(), s.size());
    MD5_Final(&ctx);
    return Hex(ctx.digest, 16);
}

// Finishes the caller's context, which therefore takes no more input until it is reset. A failed
// result gives a text that matches no digest, so the comparison in the test fails.
std::string Sha1Hex(SHA1Context& ctx)
{
    if (SHA1_Result(&ctx) != 1) return "corrupted";
    uint8_t digest[20];
    SHA1_DigestBytes(&ctx, digest);
    return Hex(digest, 20);
}

// Feeding the same text repeatedly hashes a long message without building it, and makes each
// repeat a separate SHA1_Input call.
std::string Sha1Hex(const std::string& s, size_t repeat = 1)
{
    SHA1Context ctx;
    SHA1_Reset(&ctx);
    for (size_t i = 0; i < repeat; ++i) SHA1_Input(&ctx, s.data(), s.size());
    return Sha1Hex(ctx);
}

}  // namespace

// ---- CRC-32 ----

TEST(Crc32, KnownValuesAreComplementsOfTheUsualCrc)
{
    struct Case {
        const char* text;
        uint32_t crc;
    };
    // Without the final inversion each result is the complement of the published one: ~0xCBF43926
    // is 0x340BC6D9. Empty text leaves the start value 0xFFFFFFFF unchanged.
    const Case cases[] = {
        {"123456789", 0x340BC6D9u},  // usual check value 0xCBF43926
        {"", 0xFFFFFFFFu},
        {"a", ~0xE8B7BE43u},
        {"The quick brown fox jumps over the lazy dog", ~0x414FA339u},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CRC32_Buffer(c.text, std::strlen(c.text)), c.crc) << c.text;
        EXPECT_EQ(CRC32_String(c.text), c.crc) << c.text;
    }
    EXPECT_EQ(CRC32_String(nullptr), 0xFFFFFFFFu);
    // A null buffer answers like an empty one even with a length of 5, so the length must not be
    // trusted before the pointer is checked.
    EXPECT_EQ(CRC32_Buffer(nullptr, 5), 0xFFFFFFFFu);
}

TEST(Crc32, TableMatchesBitwiseCrcForEveryByteAndAfterRebuilding)
{
    std::string all;
    for (int b = 0; b < 256; ++b) {
        const std::string one(1, static_cast<char>(b));
        // With the start value's low byte at 0xFF, a table-driven CRC looks up entry 0xFF ^ b for
        // a single byte. The 256 values thus reach each entry once, from 255 for b = 0 down to 0
        // for b = 255.
        ASSERT_EQ(CRC32_Buffer(one.data(), 1), BitwiseCrc(one)) << b;
        all += one;
    }
    const uint32_t before = CRC32_Buffer(all.data(), all.size());
    EXPECT_EQ(before, BitwiseCrc(all));
    // The checks above ran without a call to build the table in this test. Building it twice more
    // must leave the same entries, not combine new values with old ones.
    CRC32_InitTable();
    CRC32_InitTable();
    EXPECT_EQ(CRC32_Buffer(all.data(), all.size()), before);
    EXPECT_EQ(CRC32_String("123456789"), 0x340BC6D9u);
}

TEST(Crc32, StringStopsAtTheTerminator)
{
    const char text[] = "abc\0def";
    EXPECT_EQ(CRC32_String(text), CRC32_Buffer(text, 3));
    // The array holds seven characters before its final terminator, the embedded zero among them.
    // The buffer form takes all seven, while the string form stops after three.
    EXPECT_NE(CRC32_Buffer(text, sizeof text - 1), CRC32_Buffer(text, 3));
}

// ---- MD5 ----

TEST(Md5, Rfc1321TestSuite)
{
    struct Case {
        std::string text;
        const char* digest;
    };
    // The last two texts, of 62 and 80 bytes, need two 64-byte blocks each: 62 leaves no room for
    // the padding byte and the eight length bytes, and 80 already exceeds one block.
    const Case cases[] = {
        {"", "d41d8cd98f00b204e9800998ecf8427e"},
        {"a", "0cc175b9c0f1b6a831c399e269772661"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
        {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
         "d174ab98d277d9f5a5611c2c9f419d9f"},
        {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
         "57edf4a22be3c955ac49da2e2107b67a"},
    };
    for (const Case& c : cases) EXPECT_EQ(Md5Hex(c.text), c.digest) << '"' << c.text << '"';
}

TEST(Md5, PiecewiseUpdatesGiveTheSameDigest)
{
    const std::string text =
        "12345678901234567890123456789012345678901234567890123456789012345678901234567890"
        "The quick brown fox jumps over the lazy dog";
    const std::string whole = Md5Hex(text);
    // The text is 123 bytes long, so the splits cover an empty first part, an empty second part
    // and cuts on either side of the 64-byte block boundary.
    for (size_t split = 0; split <= text.size(); ++split) {
        MD5Context ctx;
        MD5_Init(&ctx);
        MD5_Update(&ctx, text.data(), split);
        MD5_Update(&ctx, text.data() + split, text.size() - split);
        MD5_Final(&ctx);
        ASSERT_EQ(Hex(ctx.digest, 16), whole) << split;
    }
    MD5Context ctx;
    MD5_Init(&ctx);
    // Single bytes make the context pass through each fill level of its block before the block is
    // processed.
    for (char c : text) MD5_Update(&ctx, &c, 1);
    MD5_Final(&ctx);
    EXPECT_EQ(Hex(ctx.digest, 16), whole);
}

TEST(Md5, MillionA)
{
    // 1000 bytes are 15 blocks and 40 bytes, so successive updates start at different offsets
    // within a block.
    const std::string chunk(1000, 'a');
    MD5Context ctx;
    MD5_Init(&ctx);
    for (int i = 0; i < 1000; ++i) MD5_Update(&ctx, chunk.data(), chunk.size());
    MD5_Final(&ctx);
    EXPECT_EQ(Hex(ctx.digest, 16), "7707d6ae4e027c70eea2a935c2296f21");
}

// ---- SHA-1 ----

TEST(Sha1, Fips180And3174Vectors)
{
    EXPECT_EQ(Sha1Hex("abc"), "a9993e364706816aba3e25717850c26c9cd0d89d");
    EXPECT_EQ(Sha1Hex("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq"),
              "84983e441c3bd26ebaae4aa1f95129e5e54670f1");
    EXPECT_EQ(Sha1Hex("a", 1000000), "34aa973cd4c4daa4f61eeb2bdbad27316534016f");
    // Ten times 64 bytes ends exactly on a block boundary, so the padding forms a block of its
    // own.
    EXPECT_EQ(Sha1Hex("0123456701234567012345670123456701234567012345670123456701234567", 10),
              "dea356a2cddd90c7a7ecedc5ebb563934f460452");
    EXPECT_EQ(Sha1Hex(""), "da39a3ee5e6b4b0d3255bfef95601890afd80709");
}

TEST(Digests, PaddingBoundaries)
{
    // Lengths around 56 and 64 bytes take the one-block and two-block padding paths.
    struct Case {
        size_t n;
        const char* md5;
        const char* sha1;
    };
    // Padding adds one marker byte and eight length bytes. 55 + 9 = 64 just fits one block while
    // 56 needs a second; likewise 119 + 9 = 128 fits two and 120 needs a third.
    const Case cases[] = {
        {55, "ef1772b6dff9a122358552954ad0df65", "c1c8bbdc22796e28c0e15163d20899b65621d65a"},
        {56, "3b0c8ac703f828b04c6c197006d17218", "c2db330f6083854c99d4b5bfb6e8f29f201be699"},
        {57, "652b906d60af96844ebd21b674f35e93", "f08f24908d682555111be7ff6f004e78283d989a"},
        {63, "b06521f39153d618550606be297466d5", "03f09f5b158a7a8cdad920bddc29b81c18a551f5"},
        {64, "014842d480b571495a4a0363793f7367", "0098ba824b5c16427bd7a1122a5a442a25ec644d"},
        {65, "c743a45e0d2e6a95cb859adae0248435", "11655326c708d70319be2610e8a57d9a5b959d3b"},
        {119, "8a7bd0732ed6a28ce75f6dabc90e1613", "ee971065aaa017e0632a8ca6c77bb3bf8b1dfc56"},
        {120, "5f61c0ccad4cac44c75ff505e1f1e537", "f34c1488385346a55709ba056ddd08280dd4c6d6"},
        {128, "e510683b3f5ffe4093d021808bc6ff70", "ad5b3fdbcb526778c2839d2f151ea753995e26a0"},
    };
    for (const Case& c : cases) {
        const std::string text(c.n, 'a');
        EXPECT_EQ(Md5Hex(text), c.md5) << c.n;
        EXPECT_EQ(Sha1Hex(text), c.sha1) << c.n;
    }
}

TEST(Sha1, DigestWordsAreWrittenMostSignificantByteFirst)
{
    SHA1Context ctx;
    SHA1_Reset(&ctx);
    SHA1_Input(&ctx, "abc", 3);
    ASSERT_EQ(SHA1_Result(&ctx), 1);
    // The words are compared as numbers, so the byte order of the machine plays no part. They
    // match the first and last eight digits of the digest of "abc" above.
    EXPECT_EQ(ctx.intermediateHash[0], 0xa9993e36u);
    EXPECT_EQ(ctx.intermediateHash[4], 0x9cd0d89du);
}

TEST(Sha1, ResultIsStableAndLaterInputCorrupts)
{
    SHA1Context ctx;
    SHA1_Reset(&ctx);
    SHA1_Input(&ctx, "abc", 3);
    const std::string first = Sha1Hex(ctx);
    EXPECT_EQ(Sha1Hex(ctx), first);  // a second result does not pad again

    // Input after a result marks the context as corrupted, which shows here as a result of 0.
    SHA1_Input(&ctx, "d", 1);
    EXPECT_EQ(SHA1_Result(&ctx), 0);
    SHA1_Input(&ctx, "e", 1);  // a corrupted context stays corrupted
    EXPECT_EQ(SHA1_Result(&ctx), 0);

    // A reset clears the corrupted state, and the same input gives the first digest again.
    SHA1_Reset(&ctx);
    SHA1_Input(&ctx, "abc", 3);
    EXPECT_EQ(Sha1Hex(ctx), first);
}

TEST(Sha1, MessageOf2To64BitsCorrupts)
{
    SHA1Context ctx;
    SHA1_Reset(&ctx);
    // Sets the bit count by hand, since feeding that much data is not practical. "a" takes the low
    // word from 0xFFFFFFF0 to 0xFFFFFFF8; "b" wraps it to 0, and the carry wraps the high word
    // too.
    ctx.lengthLow = 0xFFFFFFF0u;
    ctx.lengthHigh = 0xFFFFFFFFu;
    SHA1_Input(&ctx, "a", 1);  // 2^64 - 8 bits: still fine
    EXPECT_EQ(ctx.corrupted, 0);
    const int indexBefore = ctx.messageBlockIndex;
    SHA1_Input(&ctx, "bcd", 3);  // the carry out of the high word stops the input
    EXPECT_EQ(ctx.corrupted, 1);
    // "b" was stored before the overflow was noticed, so the index moves by one; "c" and "d" are
    // not taken.
    EXPECT_EQ(ctx.messageBlockIndex, indexBefore + 1);
    EXPECT_EQ(SHA1_Result(&ctx), 0);
}

TEST(Sha1, PiecewiseInputGivesTheSameDigest)
{
    const std::string text(150, 'x');
    const std::string whole = Sha1Hex(text);
    for (size_t split = 0; split <= text.size(); ++split) {
        // Each split needs a fresh context, because Sha1Hex finishes the one it is given.
        SHA1Context ctx;
        SHA1_Reset(&ctx);
        SHA1_Input(&ctx, text.data(), split);
        SHA1_Input(&ctx, text.data() + split, text.size() - split);
        ASSERT_EQ(Sha1Hex(ctx), whole) << split;
    }
}

// ---- base64 ----

namespace {

std::string Encode(const std::string& bytes)
{
    // Exactly the documented size, so an overrun shows under the address sanitizer.
    const size_t size = Base64_EncodedSize(bytes.size());
    // The size includes the terminator: four bytes encode to eight characters, so the block has
    // nine.
    std::unique_ptr<char[]> text(new char[size]);
    Base64_Encode(bytes.data(), bytes.size(), text.get());
    EXPECT_EQ(std::strlen(text.get()) + 1, size);
    return std::string(text.get());
}

// Decodes into a heap block of exactly capacity bytes (so an overrun shows under the address
// sanitizer) and answers the bytes written. Run twice over two fill patterns: a position was
// written when either run changed it.
std::string Decode(const char* text, int capacity, bool terminate)
{
    // A negative capacity gives an empty block here, but is passed on unchanged so that the
    // decoder has to handle it itself.
    const size_t size = capacity > 0 ? size_t(capacity) : 0;
    std::unique_ptr<uint8_t[]> first(new uint8_t[size + (size == 0)]);
    std::unique_ptr<uint8_t[]> second(new uint8_t[size + (size == 0)]);
    std::memset(first.get(), 0xEE, size);
    std::memset(second.get(), 0x11, size);
    Base64_Decode(text, capacity, first.get(), terminate);
    Base64_Decode(text, capacity, second.get(), terminate);
    // Two patterns are needed because decoded data may equal one of them: a decoded 0xEE looks
    // untouched in the first block but differs from 0x11 in the second. Counting stops at the
    // first position neither run changed.
    size_t n = 0;
    while (n < size && (first[n] != 0xEE || second[n] != 0x11)) ++n;
    return std::string(reinterpret_cast<const char*>(first.get()), n);
}

}  // namespace

TEST(Base64, Rfc4648VectorsRoundTrip)
{
    const std::pair<const char*, const char*> cases[] = {
        {"", ""},         {"f", "Zg=="},         {"fo", "Zm8="},        {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"}, {"abc", "YWJj"},
        {"ab", "YWI="},
    };
    for (const auto& [plain, coded] : cases) {
        EXPECT_EQ(Encode(plain), coded);
        const int length = Base64_DecodedLength(coded);
        // The length for empty text may be negative, so it is not used as a capacity.
        if (*plain == '\0') {
            EXPECT_LE(length, 0);
            continue;
        }
        EXPECT_EQ(length, int(std::strlen(plain))) << coded;
        EXPECT_EQ(Decode(coded, length, false), plain) << coded;
    }
}

TEST(Base64, AllByteValuesRoundTrip)
{
    std::string bytes;
    for (int b = 0; b < 256; ++b) bytes += static_cast<char>(255 - b);
    // 37 leaves a remainder of 1 when divided by 3, so the lengths 0, 37, 74 and 111 go through no
    // padding, two signs, one sign and none again.
    for (size_t n = 0; n <= bytes.size(); n += 37) {
        const std::string part = bytes.substr(0, n);
        const std::string coded = Encode(part);
        const int length = Base64_DecodedLength(coded.c_str());
        EXPECT_EQ(std::max(length, 0), int(n));
        // The extra byte of capacity is for the terminator, which Decode reports as part of the
        // output.
        EXPECT_EQ(Decode(coded.c_str(), int(n) + 1, true), part + std::string(1, '\0'));
    }
    EXPECT_EQ(Encode(bytes).substr(0, 8), "//79/Pv6");
}

TEST(Base64, DecodedLengthCases)
{
    struct Case {
        const char* text;
        int length;
    };
    // Padding is optional: "YWI" and "YWI=" both give 2. A single leftover character carries only
    // six bits and adds no byte, so "YWJjY" stays at 3.
    const Case cases[] = {
        {"YWJj", 3}, {"YWI=", 2}, {"YQ==", 1}, {"YWI", 2},  {"YW", 1},
        {"Y", 0},    {"YWJjYWJj", 6}, {"YWJjY", 3}, {"====", 0},
        {"YW Jj", 3},  // counted from the length: the space only shows when decoding
    };
    for (const Case& c : cases) EXPECT_EQ(Base64_DecodedLength(c.text), c.length) << c.text;
    EXPECT_EQ(Base64_DecodedLength(nullptr), 0);
}

TEST(Base64, DecodedLengthOfEmptyTextReadsNothingBeforeIt)
{
    // With a block of just one byte, looking back for padding signs would read outside it. The
    // answer is -3, so callers clamp the length before using it as a size.
    std::unique_ptr<char[]> empty(new char[1]{'\0'});
    EXPECT_EQ(Base64_DecodedLength(empty.get()), -3);
}

TEST(Base64, DecodeStopsAtPaddingOrForeignCharacter)
{
    struct Case {
        const char* text;
        const char* bytes;
    };
    const Case cases[] = {
        {"YW Jj", "a"},       // a space ends the input: "YW" gives one byte
        {"YQ==YWJj", "a"},    // characters after "=" are ignored
        {"YWJj\nYWJj", "abc"},
        {"Y", ""},            // one character decodes to nothing
        {"YWJjY", "abc"},
        {"YWI", "ab"},
        {"-_", ""},           // the URL-safe alphabet is not taken
        {"", ""},
    };
    // A capacity of 16 exceeds each expected result, so the text alone decides where decoding
    // ends.
    for (const Case& c : cases) EXPECT_EQ(Decode(c.text, 16, false), c.bytes) << c.text;
}

TEST(Base64, DecodeWithTerminator)
{
    // The capacity counts the terminator. Three bytes hold "ab" and the zero; with two, a data
    // byte gives way to it; with one, only the zero is written.
    EXPECT_EQ(Decode("YWI=", 3, true), std::string("ab\0", 3));
    EXPECT_EQ(Decode("YWI=", 2, true), std::string("a\0", 2));
    EXPECT_EQ(Decode("YWI=", 1, true), std::string("\0", 1));
    EXPECT_EQ(Decode(nullptr, 4, true), std::string("\0", 1));
}

TEST(Base64, DecodeNeverWritesPastTheCapacity)
{
    // The full text decodes to "foobar", so a capacity of 4 ends inside the second group of four
    // characters: "foo" from the first and "b" from the next.
    EXPECT_EQ(Decode("Zm9vYmFy", 4, false), "foob");
    EXPECT_EQ(Decode("Zm9vYmFy", 4, true), std::string("foo\0", 4));
    EXPECT_EQ(Decode("Zm9vYmFy", 0, true), "");
    EXPECT_EQ(Decode("Zm9vYmFy", -5, false), "");
    EXPECT_EQ(Decode("Zm9vYmFy", 1, false), "f");

    // Arbitrary texts into blocks sized by Base64_DecodedLength and smaller ones: the address
    // sanitizer reports any read or write out of bounds.
    std::mt19937 rng(12345);
    const std::string alphabet =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/= \n\x80\xff";
    for (int round = 0; round < 2000; ++round) {
        const size_t n = rng() % 24;
        std::unique_ptr<char[]> text(new char[n + 1]);
        for (size_t i = 0; i < n; ++i) {
            // About a quarter of the characters are arbitrary non-zero bytes; the rest come mostly
            // from the base64 alphabet, so that many texts decode some way before they stop.
            // Adding 1 keeps a zero from ending the text early.
            text[i] = (rng() % 4 == 0) ? static_cast<char>(1 + rng() % 255) : alphabet[rng() % alphabet.size()];
        }
        text[n] = '\0';
        const int length = Base64_DecodedLength(text.get());
        // Ranges from one byte too few to one too many. When the length is 0 or less this can give
        // -1, which covers negative capacities too.
        const int capacity = std::max(length, 0) + int(rng() % 3) - 1;
        const bool terminate = rng() % 2 == 0;
        const std::string out = Decode(text.get(), capacity, terminate);
        ASSERT_LE(out.size(), size_t(std::max(capacity, 0)));
        // Whatever decodes fits the length computed for the text (none when it is 0 or less).
        EXPECT_LE(Decode(text.get(), 64, false).size(), size_t(std::max(length, 0))) << text.get();
    }
}
