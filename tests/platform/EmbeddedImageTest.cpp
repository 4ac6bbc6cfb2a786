/*
 * Tests access to a block of images that begins with a little-endian count, followed by a size and
 * an offset for each entry and then the image bytes. The first fixture builds a tiny table by hand
 * and records what reaches the texture loader. The second installs the program's own table and
 * examines its pictures, down to PNG checksums and font glyphs. Table and loader are global, so
 * each fixture installs what it needs in SetUp and removes it in TearDown.
 */
#include <gtest/gtest.h>

#include "platform/EmbeddedImage.h"

#include <zlib.h>

#include <cstring>
#include <set>
#include <string>
#include <vector>

namespace {

// The bytes are promoted to int, so the top one is cast first: shifting 0x80 or more by 24 would
// not fit a signed int. Reading byte by byte also works at unaligned addresses.
uint32_t Le32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24; }
// PNG stores its numbers with the high byte first, unlike the table and the "RAW " entries.
uint32_t Be32(const uint8_t* p) { return static_cast<uint32_t>(p[0]) << 24 | p[1] << 16 | p[2] << 8 | p[3]; }

// Overwrites four bytes in place; out must already be at least at + 4 bytes long.
void PutLe32(std::vector<uint8_t>& out, size_t at, uint32_t v)
{
    for (int i = 0; i < 4; ++i) out[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

struct LoaderCall {
    const void* data = nullptr;
    uint32_t size = 0;
    int calls = 0;
};
LoaderCall g_call;
// Only its address matters, as a recognisable texture handle.
int g_texture;

void* RecordingLoader(const void* data, uint32_t size)
{
    g_call.data = data;
    g_call.size = size;
    ++g_call.calls;
    return &g_texture;
}

// A three-entry table of 5, 7 and 2 bytes after its 28-byte header.
class EmbeddedImageTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The header is 4 + 3 * 8 = 28 bytes and the data 5 + 7 + 2 = 14.
        table_.assign(28 + 14, 0);
        PutLe32(table_, 0, 3);
        const uint32_t sizes[3] = {5, 7, 2};
        uint32_t offset = 28;
        for (int i = 0; i < 3; ++i) {
            // Entry i has its size at 4 + 8 * i and its offset, counted from the table's start, at
            // 8 + 8 * i. The offsets come out as 28, 33 and 40.
            PutLe32(table_, 4 + 8 * i, sizes[i]);
            PutLe32(table_, 8 + 8 * i, offset);
            for (uint32_t b = 0; b < sizes[i]; ++b) table_[offset + b] = static_cast<uint8_t>('a' + i);
            offset += sizes[i];
        }
        // The table is used where it lies, so table_ must not be resized after this.
        EmbeddedImage_SetTable(table_.data());
        g_call = {};
    }
    void TearDown() override
    {
        EmbeddedImage_SetTable(nullptr);
        EmbeddedImage_SetTextureLoader(nullptr);
    }

    std::vector<uint8_t> table_;
};

TEST_F(EmbeddedImageTest, ContainsCoversTheStartUpToTheSumOfTheEntrySizes)
{
    const uint8_t* start = table_.data();
    EXPECT_TRUE(EmbeddedImage_Contains(start));
    // The range is 14 bytes long and starts at the table, not at the first image. The header's 28
    // bytes are not added, so offset 14 is already outside.
    EXPECT_TRUE(EmbeddedImage_Contains(start + 13));
    EXPECT_FALSE(EmbeddedImage_Contains(start + 14));
    EXPECT_FALSE(EmbeddedImage_Contains(start - 1));
    EXPECT_FALSE(EmbeddedImage_Contains(nullptr));

    EmbeddedImage_SetTable(nullptr);
    EXPECT_FALSE(EmbeddedImage_Contains(start));
    EXPECT_EQ(EmbeddedImage_Count(), 0);
}

TEST_F(EmbeddedImageTest, EntriesAreFoundByTheirOffsetAndSize)
{
    EXPECT_EQ(EmbeddedImage_Count(), 3);
    uint32_t size = 0;
    const uint8_t* second = EmbeddedImage_GetEntry(1, &size);
    EXPECT_EQ(second, table_.data() + 33);
    EXPECT_EQ(size, 7u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(second), size), "bbbbbbb");
    EXPECT_EQ(EmbeddedImage_GetEntry(3, &size), nullptr);
    EXPECT_EQ(EmbeddedImage_GetEntry(-1, &size), nullptr);
}

TEST_F(EmbeddedImageTest, CreateTextureGoesThroughTheInstalledLoader)
{
    // No back end yet: no texture, and nothing is read.
    EXPECT_EQ(EmbeddedImage_CreateTexture(0), nullptr);

    EmbeddedImage_SetTextureLoader(RecordingLoader);
    EXPECT_EQ(EmbeddedImage_CreateTexture(2), &g_texture);
    EXPECT_EQ(g_call.data, table_.data() + 40);
    EXPECT_EQ(g_call.size, 2u);

    // An index must be checked before it is scaled: in 32 bits 8 * (1 << 30) wraps to 0 and would
    // look like entry 0.
    for (int index : {3, 18, -1, 1 << 30}) EXPECT_EQ(EmbeddedImage_CreateTexture(index), nullptr) << index;
    // Still the one call from above, so no refused index reached the loader.
    EXPECT_EQ(g_call.calls, 1);
}

// ---- The program's own table ----

struct PngInfo {
    // Set only after every check has passed; otherwise error names the first one that failed.
    bool valid = false;
    uint32_t width = 0, height = 0;
    std::string error;
};

// Walks the chunks (checking each CRC), reads IHDR and inflates the image data: what any
// decoder needs to accept the file.
PngInfo CheckPng(const uint8_t* data, uint32_t size)
{
    PngInfo info;
    static const uint8_t signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    // The comma expression stores the reason and then returns info; the later failures use the
    // same form.
    if (size < 8 || std::memcmp(data, signature, 8) != 0) return info.error = "signature", info;
    std::vector<uint8_t> compressed;
    bool ended = false;
    for (uint32_t pos = 8; !ended;) {
        // A chunk needs 12 bytes besides its body: length, type and CRC. This test must come
        // first, because the unsigned subtraction in the next check would wrap if fewer were left.
        if (pos + 12 > size) return info.error = "truncated", info;
        uint32_t length = Be32(data + pos);
        if (length > size - pos - 12) return info.error = "chunk length", info;
        std::string type(reinterpret_cast<const char*>(data + pos + 4), 4);
        const uint8_t* body = data + pos + 8;
        // The CRC covers the four type bytes and the body but not the length, hence length + 4. It
        // is stored right behind the body.
        if (crc32(0, data + pos + 4, length + 4) != Be32(body + length)) return info.error = "crc of " + type, info;
        if (type == "IHDR") {
            info.width = Be32(body);
            info.height = Be32(body + 4);
            if (body[8] != 8 || body[9] != 6) return info.error = "not 8-bit RGBA", info;
        } else if (type == "IDAT") {
            // The IDAT chunks are pieces of one zlib stream, so they are joined before inflating.
            compressed.insert(compressed.end(), body, body + length);
        } else if (type == "IEND") {
            ended = true;
        }
        pos += 12 + length;
    }
    // Each row is one filter byte plus four bytes per pixel: a 64 x 64 image gives 64 * 257 =
    // 16448.
    uLongf expected = info.height * (1 + info.width * 4);
    // With the spare byte, a stream that is one byte too long still inflates and is then caught by
    // its size.
    std::vector<uint8_t> raw(expected + 1);
    uLongf rawSize = raw.size();
    if (uncompress(raw.data(), &rawSize, compressed.data(), compressed.size()) != Z_OK) return info.error = "inflate", info;
    if (rawSize != expected) return info.error = "image data size", info;
    // PNG defines the filter types 0 to 4, and each row starts with one.
    for (uint32_t y = 0; y < info.height; ++y)
        if (raw[y * (1 + info.width * 4)] > 4) return info.error = "filter byte", info;
    info.valid = true;
    return info;
}

// Alpha of pixel (x, y) of a "RAW " entry.
uint8_t RawAlpha(const uint8_t* entry, int x, int y) { return entry[16 + (y * Le32(entry + 4) + x) * 4 + 3]; }

class BuiltinTableTest : public ::testing::Test {
protected:
    void SetUp() override { EmbeddedImage_SetTable(EmbeddedImage_BuiltinTable()); }
    void TearDown() override { EmbeddedImage_SetTable(nullptr); }
};

TEST_F(BuiltinTableTest, HoldsEighteenImagesOfTheExpectedFormsAndSizes)
{
    ASSERT_EQ(EmbeddedImage_Count(), kEmbeddedImageCount);
    // Repeated calls must give the same block, since start is compared with pointers into the
    // installed table.
    EXPECT_EQ(EmbeddedImage_BuiltinTable(), EmbeddedImage_BuiltinTable());
    const uint8_t* start = static_cast<const uint8_t*>(EmbeddedImage_BuiltinTable());
    uint64_t sum = 0;
    for (int i = 0; i < kEmbeddedImageCount; ++i) {
        SCOPED_TRACE(i);
        uint32_t size = 0;
        const uint8_t* entry = EmbeddedImage_GetEntry(i, &size);
        ASSERT_NE(entry, nullptr);
        EXPECT_TRUE(EmbeddedImage_Contains(entry));
        // The last entry is exempt because the range leaves out the header's length, so that
        // entry's end lies beyond it.
        EXPECT_TRUE(EmbeddedImage_Contains(entry + size - 1) || i == kEmbeddedImageCount - 1);
        sum += size;
        if (i <= 15) {
            uint32_t w = i == 15 ? 256 : 64, h = i == 15 ? 128 : 64;
            // Stops the test on a mismatch, as the fields read next would mean nothing.
            ASSERT_EQ(std::memcmp(entry, "RAW ", 4), 0);
            EXPECT_EQ(Le32(entry + 4), w);
            EXPECT_EQ(Le32(entry + 8), h);
            EXPECT_EQ(Le32(entry + 12), 0u);
            // A 16-byte header and four bytes per pixel: 16400 for a 64 x 64 image.
            EXPECT_EQ(size, 16 + w * h * 4);
        } else {
            PngInfo png = CheckPng(entry, size);
            EXPECT_TRUE(png.valid) << png.error;
            EXPECT_EQ(png.width, i == 16 ? 64u : 1920u);
            EXPECT_EQ(png.height, i == 16 ? 64u : 1080u);
        }
    }
    EXPECT_TRUE(EmbeddedImage_Contains(start));
    EXPECT_FALSE(EmbeddedImage_Contains(start + sum));
    EXPECT_EQ(EmbeddedImage_CreateTexture(18), nullptr);
}

TEST_F(BuiltinTableTest, ParticleShapesAreDistinctWhitePictures)
{
    std::set<std::vector<uint8_t>> seen;
    for (int i = 1; i <= 14; ++i) {
        uint32_t size = 0;
        const uint8_t* entry = EmbeddedImage_GetEntry(i, &size);
        int covered = 0;
        bool white = true;
        // Starts behind the header and takes one pixel per step. Colour must be white even where
        // alpha is 0, so the shape lies in the alpha alone.
        for (uint32_t p = 16; p < size; p += 4) {
            covered += entry[p + 3] != 0;
            white = white && entry[p] == 255 && entry[p + 1] == 255 && entry[p + 2] == 255;
        }
        EXPECT_GT(covered, 0) << "shape " << i;
        EXPECT_TRUE(white) << "shape " << i;
        // insert answers false for a picture already in the set, which exposes duplicates.
        EXPECT_TRUE(seen.insert(std::vector<uint8_t>(entry, entry + size)).second) << "shape " << i << " repeats another";
    }
    const uint8_t* pixel = EmbeddedImage_GetEntry(1, nullptr);
    const uint8_t* disk = EmbeddedImage_GetEntry(2, nullptr);
    EXPECT_EQ(RawAlpha(pixel, 32, 32), 255);
    EXPECT_EQ(RawAlpha(pixel, 40, 32), 0);
    EXPECT_EQ(RawAlpha(disk, 32, 32), 255);
    EXPECT_EQ(RawAlpha(disk, 0, 0), 0);
}

TEST_F(BuiltinTableTest, DebugFontGlyphsSitInTheirCells)
{
    const uint8_t* font = EmbeddedImage_GetEntry(15, nullptr);
    // Counts the fully opaque pixels in the 16 x 16 cell whose corner the lookup gives in g[0] and
    // g[1].
    auto inkIn = [&](int code) {
        uint8_t g[4];
        EXPECT_TRUE(EmbeddedImage_DebugFontGlyph(code, g));
        int ink = 0;
        for (int y = g[1]; y < g[1] + 16; ++y)
            for (int x = g[0]; x < g[0] + 16; ++x) ink += RawAlpha(font, x, y) == 255;
        return ink;
    };
    EXPECT_EQ(inkIn(' '), 0);
    EXPECT_GT(inkIn('A'), 0);
    EXPECT_NE(inkIn('A'), inkIn('.'));
    EXPECT_GT(inkIn(kDebugFontLast), 0);

    uint8_t g[4];
    ASSERT_TRUE(EmbeddedImage_DebugFontGlyph('A', g));
    // 'A' is 65, so 33 places after the space: column 1, row 2, with its corner at (16, 32).
    EXPECT_EQ(g[0], (('A' - 32) % 16) * 16);
    EXPECT_EQ(g[1], (('A' - 32) / 16) * 16);
    EXPECT_EQ(g[2], 12);
    EXPECT_EQ(g[3], 15);
    ASSERT_TRUE(EmbeddedImage_DebugFontGlyph(kDebugFontLast, g));
    // The last glyph's cell must still end within the picture's 128 rows.
    EXPECT_LE(g[1] + 16, 128);
    EXPECT_FALSE(EmbeddedImage_DebugFontGlyph(kDebugFontLast + 1, g));
    EXPECT_FALSE(EmbeddedImage_DebugFontGlyph(31, g));
    // g held the last glyph's values before, so zeros show that a refused code clears the result.
    EXPECT_EQ(g[0] | g[1] | g[2] | g[3], 0);
}

}  // namespace
