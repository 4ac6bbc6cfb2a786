/*
 * Computes CRC-32 values and MD5 and SHA-1 digests, and converts bytes to and from base64 text.
 * The four groups stand apart except for the rotate and byte-order helpers, and the only state
 * shared between calls is the CRC table; a digest in progress lives wholly in the caller's
 * context. For the digests the order is start, feed, finish: input gathers in a 64-byte block,
 * each full block is folded into the state, and finishing pads the last one with the message
 * length. The base64 decoder uses the same index order as the encoder's alphabet.
 */
#include "platform/Checksum.h"

#include <cstring>

// ---------------------------------------------------------------------------------------------
// CRC-32

namespace {

// Bit-reversed form of the polynomial, so the register shifts right and the lowest bit is tested
// first.
constexpr uint32_t kCrcPolynomial = 0xEDB88320u;

// Runs one byte value through eight single-bit steps. For n = 128 the first seven steps only
// shift, leaving 1, and the eighth drops that bit and gives 0xEDB88320.
constexpr uint32_t CrcTableEntry(uint32_t n)
{
    uint32_t c = n;
    for (int k = 0; k < 8; ++k) c = (c & 1u) ? (c >> 1) ^ kCrcPolynomial : c >> 1;
    return c;
}

// The constexpr constructor is what allows the table to be built before any code runs.
struct CrcTable {
    uint32_t entry[256];
    constexpr CrcTable() : entry()
    {
        for (uint32_t n = 0; n < 256; ++n) entry[n] = CrcTableEntry(n);
    }
};

// Constant-initialised, so every CRC is right even before CRC32_InitTable runs.
CrcTable g_crcTable;

// Returns the register as it stands, without a final inversion, so the result can be passed back
// in as the start for the next piece. A length of 0 returns crc unchanged.
uint32_t CrcRun(uint32_t crc, const uint8_t* p, size_t length)
{
    const uint32_t* table = g_crcTable.entry;
    // The register's low byte combined with the input byte picks the entry that replaces eight bit
    // steps. With the register at 0xFFFFFFFF and the byte 0x61, the index is 0x9E.
    for (size_t i = 0; i < length; ++i) crc = (crc >> 8) ^ table[(crc ^ p[i]) & 0xFFu];
    return crc;
}

}  // namespace

void CRC32_InitTable()
{
    // Entries are only stored when they differ, which they never do after the constant
    // initialisation: a call during game preparation must not race with readers.
    for (uint32_t n = 0; n < 256; ++n) {
        const uint32_t value = CrcTableEntry(n);
        if (g_crcTable.entry[n] != value) g_crcTable.entry[n] = value;
    }
}

uint32_t CRC32_Buffer(const void* bytes, size_t length)
{
    // The same value as an empty buffer gives.
    if (bytes == nullptr) return 0xFFFFFFFFu;
    return CrcRun(0xFFFFFFFFu, static_cast<const uint8_t*>(bytes), length);
}

uint32_t CRC32_Continue(uint32_t crc, const void* bytes, size_t length)
{
    // A null piece leaves the running value alone, so it does not disturb a chain of calls.
    if (bytes == nullptr) return crc;
    return CrcRun(crc, static_cast<const uint8_t*>(bytes), length);
}

uint32_t CRC32_String(const char* text)
{
    if (text == nullptr) return 0xFFFFFFFFu;
    return CrcRun(0xFFFFFFFFu, reinterpret_cast<const uint8_t*>(text), std::strlen(text));
}

// ---------------------------------------------------------------------------------------------
// MD5

namespace {

// n must lie in 1 to 31: at 0 the right shift would be by 32, which is undefined for a 32-bit
// value.
inline uint32_t RotateLeft(uint32_t x, int n) { return (x << n) | (x >> (32 - n)); }

inline uint32_t LoadLE32(const uint8_t* p)
{
    // Assembling from single bytes gives the same word on any host byte order and needs no
    // alignment. Each byte is widened to unsigned before its shift, so a high bit never lands in a
    // signed int's sign bit.
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

inline void StoreLE32(uint8_t* p, uint32_t v)
{
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
    p[2] = uint8_t(v >> 16);
    p[3] = uint8_t(v >> 24);
}

inline uint32_t LoadBE32(const uint8_t* p)
{
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | uint32_t(p[3]);
}

inline void StoreBE32(uint8_t* p, uint32_t v)
{
    p[0] = uint8_t(v >> 24);
    p[1] = uint8_t(v >> 16);
    p[2] = uint8_t(v >> 8);
    p[3] = uint8_t(v);
}

// Per-step shift amounts and sine-derived constants of RFC 1321, in step order.
constexpr int kMd5Shift[64] = {
    7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22,
    5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20,
    4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23,
    6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21,
};

constexpr uint32_t kMd5Sine[64] = {
    0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
    0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
    0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
    0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
    0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
    0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
    0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
    0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391,
};

// Folds one 64-byte block into the state. The rounds work on copies, because the values from
// before the block are added back at the end.
void Md5Transform(uint32_t state[4], const uint8_t block[64])
{
    uint32_t x[16];
    for (int i = 0; i < 16; ++i) x[i] = LoadLE32(block + 4 * i);

    uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
    for (int i = 0; i < 64; ++i) {
        uint32_t f;
        // Index of the message word for this step; each round of 16 visits all 16 words once in
        // its own order. Round two starts at step 16 with (80 + 1) & 15 = 1, then 6, then 11.
        int g;
        if (i < 16) {
            f = (b & c) | (~b & d);
            g = i;
        } else if (i < 32) {
            f = (b & d) | (c & ~d);
            g = (5 * i + 1) & 15;
        } else if (i < 48) {
            f = b ^ c ^ d;
            g = (3 * i + 5) & 15;
        } else {
            f = c ^ (b | ~d);
            g = (7 * i) & 15;
        }
        const uint32_t rotated = RotateLeft(a + f + x[g] + kMd5Sine[i], kMd5Shift[i]);
        // The order matters: each variable is copied before it is overwritten, and b still holds
        // its old value when rotated is added to it.
        a = d;
        d = c;
        c = b;
        b = b + rotated;
    }
    state[0] += a;
    state[1] += b;
    state[2] += c;
    state[3] += d;
}

}  // namespace

// Must run before the first MD5_Update, and again before the context takes another message.
void MD5_Init(MD5Context* context)
{
    if (context == nullptr) return;
    context->bitCount[0] = context->bitCount[1] = 0;
    context->state[0] = 0x67452301u;
    context->state[1] = 0xefcdab89u;
    context->state[2] = 0x98badcfeu;
    context->state[3] = 0x10325476u;
    std::memset(context->block, 0, sizeof context->block);
    std::memset(context->digest, 0, sizeof context->digest);
}

void MD5_Update(MD5Context* context, const void* bytes, size_t length)
{
    if (context == nullptr || bytes == nullptr || length == 0) return;
    const uint8_t* input = static_cast<const uint8_t*>(bytes);

    // Position of the next free byte in the block, so it has to be taken before the count is
    // raised. After 100 bytes the count is 800 bits, which gives 100 & 63 = 36.
    size_t index = (context->bitCount[0] >> 3) & 0x3F;
    // The bit count runs modulo 2^64, as in the reference.
    const uint64_t bits = ((uint64_t(context->bitCount[1]) << 32) | context->bitCount[0]) +
                          (uint64_t(length) << 3);
    context->bitCount[0] = uint32_t(bits);
    context->bitCount[1] = uint32_t(bits >> 32);

    // Tops up the block and transforms it as soon as it is full, so fewer than 64 bytes are ever
    // left waiting. With 60 bytes waiting, an input of 70 is taken as 4, 64 and 2.
    while (length > 0) {
        const size_t take = (64 - index < length) ? 64 - index : length;
        std::memcpy(context->block + index, input, take);
        index += take;
        input += take;
        length -= take;
        if (index == 64) {
            Md5Transform(context->state, context->block);
            index = 0;
        }
    }
}

void MD5_Final(MD5Context* context)
{
    if (context == nullptr) return;
    uint8_t bits[8];
    // The length is saved first because the padding goes through MD5_Update, which raises the bit
    // count.
    StoreLE32(bits, context->bitCount[0]);
    StoreLE32(bits + 4, context->bitCount[1]);

    static const uint8_t kPadding[64] = {0x80};
    const size_t n = (context->bitCount[0] >> 3) & 0x3F;
    // Leaves exactly 8 bytes of a block for the length, with at least one padding byte. 55 waiting
    // bytes get 1, while 56 get 64, the most that is ever needed and the size of kPadding.
    const size_t padLength = (n < 56) ? 56 - n : 120 - n;
    MD5_Update(context, kPadding, padLength);
    MD5_Update(context, bits, 8);

    for (int i = 0; i < 4; ++i) StoreLE32(context->digest + 4 * i, context->state[i]);
}

// ---------------------------------------------------------------------------------------------
// SHA-1

namespace {

// Folds the full message block into the five hash words and empties the block by resetting its
// index. Callers rely on that reset to start filling at 0 again.
void Sha1ProcessMessageBlock(SHA1Context* context)
{
    static const uint32_t K[4] = {0x5A827999u, 0x6ED9EBA1u, 0x8F1BBCDCu, 0xCA62C1D6u};
    uint32_t W[80];
    for (int t = 0; t < 16; ++t) W[t] = LoadBE32(context->messageBlock + 4 * t);
    // Each later word mixes four earlier ones, so the schedule must be filled in ascending order.
    for (int t = 16; t < 80; ++t) W[t] = RotateLeft(W[t - 3] ^ W[t - 8] ^ W[t - 14] ^ W[t - 16], 1);

    uint32_t A = context->intermediateHash[0];
    uint32_t B = context->intermediateHash[1];
    uint32_t C = context->intermediateHash[2];
    uint32_t D = context->intermediateHash[3];
    uint32_t E = context->intermediateHash[4];

    for (int t = 0; t < 80; ++t) {
        uint32_t f;
        if (t < 20)
            f = (B & C) | (~B & D);
        else if (t < 40)
            f = B ^ C ^ D;
        else if (t < 60)
            f = (B & C) | (B & D) | (C & D);
        else
            f = B ^ C ^ D;
        // Computed before the shuffle below, which overwrites E first and A last. K changes every
        // 20 steps, in line with the choice of f.
        const uint32_t temp = RotateLeft(A, 5) + f + E + W[t] + K[t / 20];
        E = D;
        D = C;
        C = RotateLeft(B, 30);
        B = A;
        A = temp;
    }

    context->intermediateHash[0] += A;
    context->intermediateHash[1] += B;
    context->intermediateHash[2] += C;
    context->intermediateHash[3] += D;
    context->intermediateHash[4] += E;
    context->messageBlockIndex = 0;
}

// Writes straight into the block instead of calling SHA1_Input, so the length fields still count
// the message alone. With 55 bytes waiting, 0x80 lands at 55 and the length follows at once; with
// 56, the length needs a second block.
void Sha1PadMessage(SHA1Context* context)
{
    // One 0x80 byte, zeros to 56 bytes modulo 64 (through an extra block when the length no
    // longer fits), then the 64-bit bit length, most significant byte first.
    if (context->messageBlockIndex > 55) {
        context->messageBlock[context->messageBlockIndex++] = 0x80;
        while (context->messageBlockIndex < 64) context->messageBlock[context->messageBlockIndex++] = 0;
        Sha1ProcessMessageBlock(context);
        while (context->messageBlockIndex < 56) context->messageBlock[context->messageBlockIndex++] = 0;
    } else {
        context->messageBlock[context->messageBlockIndex++] = 0x80;
        while (context->messageBlockIndex < 56) context->messageBlock[context->messageBlockIndex++] = 0;
    }
    StoreBE32(context->messageBlock + 56, context->lengthHigh);
    StoreBE32(context->messageBlock + 60, context->lengthLow);
    Sha1ProcessMessageBlock(context);
}

}  // namespace

// Needed before the first input and for any reuse; it is also the only way out of the corrupted
// state.
void SHA1_Reset(SHA1Context* context)
{
    if (context == nullptr) return;
    context->lengthLow = 0;
    context->lengthHigh = 0;
    context->messageBlockIndex = 0;
    context->intermediateHash[0] = 0x67452301u;
    context->intermediateHash[1] = 0xEFCDAB89u;
    context->intermediateHash[2] = 0x98BADCFEu;
    context->intermediateHash[3] = 0x10325476u;
    context->intermediateHash[4] = 0xC3D2E1F0u;
    std::memset(context->messageBlock, 0, sizeof context->messageBlock);
    context->computed = 0;
    context->corrupted = 0;
}

void SHA1_Input(SHA1Context* context, const void* bytes, size_t length)
{
    // An empty input is dismissed before the computed check, so it does not corrupt a finished
    // context.
    if (length == 0 || context == nullptr || bytes == nullptr) return;
    if (context->computed) {
        context->corrupted = 1;
        return;
    }
    if (context->corrupted) return;

    const uint8_t* input = static_cast<const uint8_t*>(bytes);
    while (length-- > 0 && !context->corrupted) {
        context->messageBlock[context->messageBlockIndex++] = *input++;
        context->lengthLow += 8;
        // The low word grows in steps of 8, so it passes through exactly 0 when it wraps, after
        // 2^29 bytes, and the carry cannot be missed.
        if (context->lengthLow == 0) {
            context->lengthHigh++;
            if (context->lengthHigh == 0) context->corrupted = 1;  // 2^64 bits or more
        }
        if (context->messageBlockIndex == 64) Sha1ProcessMessageBlock(context);
    }
}

// A context corrupted after its digest was computed answers 0 from then on. Otherwise repeated
// calls answer 1 and leave the digest as it was.
int SHA1_Result(SHA1Context* context)
{
    if (context == nullptr || context->corrupted) return 0;
    if (!context->computed) {
        Sha1PadMessage(context);
        // The message is no longer needed and may be sensitive.
        std::memset(context->messageBlock, 0, sizeof context->messageBlock);
        context->lengthLow = 0;
        context->lengthHigh = 0;
        context->computed = 1;
    }
    return 1;
}

// Call after SHA1_Result has answered 1; before that the words hold only the running state.
// Neither pointer may be null.
void SHA1_DigestBytes(const SHA1Context* context, uint8_t out[20])
{
    for (int i = 0; i < 5; ++i) StoreBE32(out + 4 * i, context->intermediateHash[i]);
}

// ---------------------------------------------------------------------------------------------
// base64

namespace {

// The order must match the ranges in Base64Index, or encoded text would no longer decode to the
// same bytes.
constexpr char kBase64Alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// The alphabet index of a character, or -1 for "=" and every character outside the alphabet.
int Base64Index(unsigned char c)
{
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}

}  // namespace

void Base64_Encode(const void* bytes, size_t length, char* text)
{
    if (text == nullptr) return;
    // Null input counts as empty and yields just the terminator.
    if (bytes == nullptr) length = 0;
    const uint8_t* in = static_cast<const uint8_t*>(bytes);
    char* out = text;

    size_t i = 0;
    // Written as i + 3 <= length because length - 3 would wrap around for lengths below 3.
    for (; i + 3 <= length; i += 3) {
        const uint32_t v = uint32_t(in[i]) << 16 | uint32_t(in[i + 1]) << 8 | in[i + 2];
        *out++ = kBase64Alphabet[(v >> 18) & 63];
        *out++ = kBase64Alphabet[(v >> 12) & 63];
        *out++ = kBase64Alphabet[(v >> 6) & 63];
        *out++ = kBase64Alphabet[v & 63];
    }
    const size_t rest = length - i;
    if (rest > 0) {
        // The second byte is read only when it exists, and the absent bits are zero. A lone 0x4D
        // gives indices 19 and 16, so the text is "TQ==".
        const uint32_t v = uint32_t(in[i]) << 16 | (rest == 2 ? uint32_t(in[i + 1]) << 8 : 0u);
        *out++ = kBase64Alphabet[(v >> 18) & 63];
        *out++ = kBase64Alphabet[(v >> 12) & 63];
        *out++ = (rest == 2) ? kBase64Alphabet[(v >> 6) & 63] : '=';
        *out++ = '=';
    }
    *out = '\0';
}

int Base64_DecodedLength(const char* text)
{
    if (text == nullptr) return 0;
    const size_t n = std::strlen(text);
    // An empty text has no last group to look at (its start would lie before the text).
    if (n == 0) return -3;
    // Length rounded up to whole groups of four. Every group before the last counts as three bytes
    // without its characters being looked at.
    const size_t m = (n + 3) & ~size_t(3);
    int64_t length = int64_t(m / 4 - 1) * 3;
    // Positions m - 3 to n: the terminator at n always ends the count.
    for (size_t p = m - 3; p <= n; ++p) {
        // The group's first character is skipped, since n characters carry n - 1 bytes. "TQ=="
        // counts only the Q and gives 1; "TWFu" counts three.
        if (Base64Index(static_cast<unsigned char>(text[p])) < 0) break;
        ++length;
    }
    return length > INT32_MAX ? INT32_MAX : int(length);
}

void Base64_Decode(const char* text, int capacity, void* bytes, bool terminate)
{
    if (bytes == nullptr || capacity <= 0) return;
    uint8_t* out = static_cast<uint8_t*>(bytes);
    // With terminate and a capacity of 1 the limit is 0, so only the zero byte is written.
    const size_t limit = size_t(capacity) - (terminate ? 1 : 0);
    size_t written = 0;
    auto put = [&](uint32_t b) {
        // Bytes beyond the limit are dropped, so written never exceeds it and the terminator
        // always has its place.
        if (written < limit) out[written++] = uint8_t(b);
    };

    if (text != nullptr) {
        const unsigned char* p = reinterpret_cast<const unsigned char*>(text);
        bool ended = false;
        while (!ended) {
            // Zeros stand in for characters a short last group lacks.
            int index[4] = {0, 0, 0, 0};
            int count = 0;
            while (count < 4) {
                const int v = Base64Index(*p);
                if (v < 0) {  // "=", the terminator or any other character ends the input
                    ended = true;
                    // p stays on the character that stopped the group, so reading never passes the
                    // terminator.
                    break;
                }
                index[count++] = v;
                ++p;
            }
            // The text ended exactly on a group boundary.
            if (count == 0) break;
            // Four 6-bit indices are regrouped into three bytes. For "TQ==", 19 << 2 | 16 >> 4
            // gives 77, and with two characters only this byte is stored; a single leftover
            // character stores nothing.
            const uint32_t b0 = uint32_t(index[0] << 2 | index[1] >> 4);
            const uint32_t b1 = uint32_t((index[1] & 15) << 4 | index[2] >> 2);
            const uint32_t b2 = uint32_t((index[2] & 3) << 6 | index[3]);
            // A short last group gives one byte fewer than its characters.
            const int produced = (count == 4) ? 3 : count - 1;
            if (produced > 0) put(b0);
            if (produced > 1) put(b1);
            if (produced > 2) put(b2);
            if (written >= limit && !ended) {
                // Nothing more can be stored; the rest of the text does not matter.
                break;
            }
        }
    }
    if (terminate) out[written] = 0;
}
