// Back-end textures on the offscreen device: padding and edge repeat, texture data in memory,
// device copies with their mip chains, binding, and the render-target stack drawn into and
// read back.
#include <gtest/gtest.h>

#include <cstring>
#include <span>
#include <string>
#include <vector>

#include "support/ConsoleCapture.h"
#include "support/GameDataBuilder.h"
#include "gfx/ImageDecode.h"
#include "platform/EmbeddedImage.h"
#include "support/OffscreenDevice.h"
#include "support/QuadDrawing.h"
#include "value/GC.h"
#include "vm/KXQVLException.h"

namespace {

// A picture whose every pixel differs from its neighbours.
std::vector<uint32_t> Gradient(int width, int height)
{
    std::vector<uint32_t> pixels(static_cast<size_t>(width) * height);
    // The low byte steps by 2 per column and the next byte by 4 per row, with alpha held at 255.
    // At 100 x 60 the largest values are 99 * 2 + 1 = 199 and 59 * 4 = 236, so nothing wraps and
    // no two pixels are equal. From 128 columns on, the low byte starts again at 1.
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            pixels[static_cast<size_t>(y) * width + x] =
                0xFF000000u | static_cast<uint32_t>((y * 4) & 0xFF) << 8 | static_cast<uint32_t>((x * 2 + 1) & 0xFF);
    return pixels;
}

// Copies the block the back end hands over into a vector and gives the block back with QV_FREE, so
// callers own nothing. A failed read comes back as an empty vector, which is why tests assert the
// size before they index into the result.
std::vector<uint32_t> ReadTexture(TextureD3D* texture, int width, int height)
{
    std::vector<uint32_t> out;
    uint32_t* block = GR_D3D_ReadTexturePixels(texture, 0, 0, width, height);
    if (block == nullptr) return out;
    out.assign(block, block + static_cast<size_t>(width) * height);
    QV_FREE(block);
    return out;
}

// Here the size is an output: the back end fills in width and height for the chosen level, and the
// copy length comes from them. The two values must not be used before the read has succeeded.
std::vector<uint32_t> ReadLevel(TextureD3D* texture, int level, int* width, int* height)
{
    std::vector<uint32_t> out;
    uint32_t* block = GR_D3D_ReadTextureLevel(texture, level, width, height);
    if (block == nullptr) return out;
    out.assign(block, block + static_cast<size_t>(*width) * *height);
    QV_FREE(block);
    return out;
}

// A record of that size and format code.
::testing::AssertionResult RecordIs(const TextureD3D* texture, int width, int height, int format)
{
    if (texture == nullptr) return ::testing::AssertionFailure() << "no record";
    if (texture->width != width || texture->height != height || texture->format != format)
        return ::testing::AssertionFailure() << texture->width << " x " << texture->height << " of format " << texture->format;
    return ::testing::AssertionSuccess();
}

// Passes null for the flags because just the level count is wanted. Other tests do the reverse and
// pass null for the count.
int Levels(TextureD3D* texture)
{
    int levels = 0;
    GR_D3D_GetDeviceCopyInfo(texture, nullptr, &levels);
    return levels;
}

// Overwrites four bytes at a byte offset, in the machine's own byte order. The caller must keep at
// + 4 within the vector, since the index is not checked.
void SetWord(std::vector<uint8_t>& data, size_t at, uint32_t v) { std::memcpy(&data[at], &v, 4); }

// Tests create textures through Keep, Target or FromData, which list them in made, and TearDown
// frees that list. The members are built in order, so the device exists before the maximum texture
// size is read from the back end, and it outlives everything TearDown does.
class TextureRecords : public ::testing::Test {
protected:
    // A failed assertion here skips the test body, but TearDown still runs.
    void SetUp() override { ASSERT_TRUE(device.Ok()); }
    // The stack has to be unwound first, because freeing a texture that is still a current target
    // raises a runtime error. Popping stops at level 0 and does not clear the slots there, so a
    // test that sets a target on level 0 must reset it itself.
    void TearDown() override
    {
        while (GR_D3D_GetRenderTargetLevel() > 0) GR_D3D_PopRenderTargets();
        // Whatever a test has freed itself must have left this list through Forget, or it would be
        // freed a second time here.
        for (TextureD3D* texture : made) GR_D3D_FreeTexture(texture);
        GR_D3D_SetMaxTextureSize(maxSize);
        GR_D3D_SetAntialiasing(0);
    }
    // Returns its argument so that a creation call can be wrapped in place. It does not test for
    // null, which is why FromData checks before it calls this.
    TextureD3D* Keep(TextureD3D* texture)
    {
        made.push_back(texture);
        return texture;
    }
    TextureD3D* Target(int width, int height, uint32_t flags = 0)
    {
        return Keep(GR_D3D_CreateTexture(width, height, 0, kCreateRenderTarget | flags, kTextureFormatRGBA8));
    }
    void Forget(TextureD3D* texture) { std::erase(made, texture); }
    // The record keeps a pointer into the vector instead of copying it, and pixels are read from
    // there when a device copy is built. The vector must therefore stay alive and unmoved as long
    // as a copy may still be made. Data the back end refuses gives null and nothing is listed.
    TextureD3D* FromData(const std::vector<uint8_t>& data, TextureInfo* info = nullptr, bool allowScaling = true)
    {
        TextureD3D* texture =
            GR_D3D_CreateTextureFromFileData(data.data(), static_cast<uint32_t>(data.size()), info, allowScaling);
        return texture != nullptr ? Keep(texture) : nullptr;
    }

    // Tests that read back the render surface rely on this size: they expect 64 * 48 pixels and
    // index rows with a stride of 64.
    OffscreenDevice device{64, 48};
    int maxSize = GR_D3D_GetMaxTextureSize();
    std::vector<TextureD3D*> made;
};

}  // namespace

// ---- sizes ----

TEST_F(TextureRecords, TexturesAreRoundedUpToPowersOfTwoWithinTheMaximum)
{
    struct Case {
        int maximum, width, height, expectWidth, expectHeight;
    };
    // Each side goes up to a power of two and is then held to the maximum: 3000 would become 4096
    // and ends at 2048, 10 becomes 16, and 4097 under a limit of 4096 stays at 4096. A side of 1
    // is already a power of two, and a negative side such as -5 counts as 1.
    const Case cases[] = {
        {2048, 3000, 10, 2048, 16}, {2048, 100, 60, 128, 64}, {2048, 1, 1, 1, 1},       {2048, 2048, 2049, 2048, 2048},
        {256, 255, 257, 256, 256},  {4096, 3, 4097, 4, 4096}, {2048, -5, 3, 1, 4},
    };
    for (const Case& c : cases) {
        // The limit is applied when the texture is created, so it has to be set first. TearDown
        // puts the earlier limit back.
        GR_D3D_SetMaxTextureSize(c.maximum);
        TextureD3D* texture = Keep(GR_D3D_CreateTexture(c.width, c.height, 0, 0, kTextureFormatRGBA8));
        EXPECT_EQ(texture->width, c.expectWidth) << c.width << " x " << c.height << " at " << c.maximum;
        EXPECT_EQ(texture->height, c.expectHeight) << c.width << " x " << c.height << " at " << c.maximum;
        EXPECT_NE(texture->memory, nullptr);
    }
}

TEST_F(TextureRecords, CreationFlagsAndRenderTargetsKeepTheirSize)
{
    // A plain texture of 100 x 60 would be padded to 128 x 64, but a target keeps its exact size
    // and has no memory copy. The one depth flag at creation turns into two flags on the record.
    TextureD3D* target = Target(100, 60, kCreateWithDepth | kCreateMips | kCreateKeepResident);
    EXPECT_EQ(target->width, 100);
    EXPECT_EQ(target->height, 60);
    EXPECT_EQ(target->memory, nullptr);
    EXPECT_TRUE(target->IsRenderTarget());
    EXPECT_EQ(target->mipLimit, 0);
    EXPECT_EQ(target->flags, kTextureDepthWanted | kTextureDepthWanted2 | kTextureWantsMips | kTextureKeepResident);

    // The third argument is stored as the mip limit. The depth flag is dropped without an error,
    // leaving the flags at zero.
    TextureD3D* plain = Keep(GR_D3D_CreateTexture(8, 8, 3, kCreateWithDepth, kTextureFormatRGBA8));
    EXPECT_EQ(plain->flags, 0u) << "a depth buffer is for render targets only";
    EXPECT_EQ(plain->mipLimit, 3);

    // One side of zero makes the whole texture empty: the height of 40 is brought to 0 too, and no
    // memory is allocated, while the requested format is kept.
    TextureD3D* empty = Keep(GR_D3D_CreateTexture(0, 40, 0, 0, kTextureFormatR16F));
    EXPECT_EQ(empty->width, 0);
    EXPECT_EQ(empty->height, 0);
    EXPECT_EQ(empty->format, kTextureFormatR16F);
    EXPECT_EQ(empty->memory, nullptr);
}

TEST_F(TextureRecords, APaddedPictureRepeatsItsLastColumnAndRow)
{
    // 100 x 60 pads to 128 x 64, which leaves 28 spare columns and 4 spare rows. A linear filter
    // at the picture's edge blends in the next texel, so repeating the last column and row makes
    // it blend with the same colour and not with unrelated memory.
    const std::vector<uint32_t> picture = Gradient(100, 60);
    TextureInfo info;
    TextureD3D* texture = Keep(GR_D3D_CreateTextureFromPixels(picture.data(), 100, 60, &info));
    EXPECT_EQ(info.width, 128);
    EXPECT_EQ(info.height, 64);
    EXPECT_EQ(info.bitsPerPixel, 32);
    EXPECT_EQ(info.format, kTextureFormatRGBA8);
    // Rows in the texture are 128 pixels apart while rows in the picture are 100 apart, so the two
    // sides of each comparison use different strides.
    const auto memory = [&](int x, int y) { return texture->memory[static_cast<size_t>(y) * 128 + x]; };
    for (int y = 0; y < 60; ++y) {
        EXPECT_EQ(memory(100, y), picture[static_cast<size_t>(y) * 100 + 99]) << "row " << y;
        EXPECT_EQ(memory(0, y), picture[static_cast<size_t>(y) * 100]);
    }
    for (int x = 0; x < 100; ++x) EXPECT_EQ(memory(x, 60), picture[59 * 100 + x]) << "column " << x;
    // The corner lies outside both the repeated column and the repeated row, and takes the
    // picture's last pixel.
    EXPECT_EQ(memory(100, 60), picture[59 * 100 + 99]);

    // The device copy holds the same pixels.
    const std::vector<uint32_t> device = ReadTexture(texture, 128, 64);
    ASSERT_EQ(device.size(), 128u * 64u);
    const auto at = [&](int x, int y) { return device[static_cast<size_t>(y) * 128 + x]; };
    EXPECT_EQ(at(0, 0), picture[0]);
    EXPECT_EQ(at(99, 59), picture[59 * 100 + 99]);
    EXPECT_EQ(at(100, 30), picture[30 * 100 + 99]);
    EXPECT_EQ(at(42, 60), picture[59 * 100 + 42]);
    EXPECT_EQ(at(100, 60), picture[59 * 100 + 99]);
}

TEST_F(TextureRecords, UpdatingLeavesSixteenBitAndEmptyTexturesAlone)
{
    const std::vector<uint32_t> picture = Gradient(4, 4);
    // The marker value shows whether the update wrote anything. The memory is addressed as 32-bit
    // words, so word 0 covers two 16-bit pixels. The update answers true although it copies
    // nothing, and the same holds for the empty texture below.
    TextureD3D* texture = Keep(GR_D3D_CreateTexture(4, 4, 0, 0, kTextureFormatRGB565));
    texture->memory[0] = 0x12345678u;
    EXPECT_TRUE(GR_D3D_UpdateTexture(texture, 4, 4, picture.data()));
    EXPECT_EQ(texture->memory[0], 0x12345678u);
    TextureD3D* empty = Keep(GR_D3D_CreateTexture(0, 0, 0, 0, kTextureFormatRGBA8));
    EXPECT_TRUE(GR_D3D_UpdateTexture(empty, 4, 4, picture.data()));
    // A block wider than the texture is clipped to it, without a repeated column.
    TextureD3D* small = Keep(GR_D3D_CreateTexture(2, 2, 0, 0, kTextureFormatRGBA8));
    EXPECT_TRUE(GR_D3D_UpdateTexture(small, 4, 4, picture.data()));
    // Source rows keep their stride of 4 when the block is clipped to 2 x 2, so the texture's
    // pixel (1, 1) at index 3 comes from picture index 1 * 4 + 1 = 5.
    EXPECT_EQ(small->memory[1], picture[1]);
    EXPECT_EQ(small->memory[3], picture[5]);
}

TEST_F(TextureRecords, UploadingARegionChangesOnlyThatPartOfTheDeviceCopy)
{
    std::vector<uint32_t> picture(16 * 16, 0xFF0000FFu);
    TextureD3D* texture = Keep(GR_D3D_CreateTextureFromPixels(picture.data(), 16, 16, nullptr));
    // The device copy must be built while the memory is still red. The memory is then turned green
    // behind the device's back, so any green read back later can have come from the region upload
    // alone. Building the copy after the change would make the whole texture green and prove
    // nothing.
    GR_D3D_MakeDeviceCopy(texture, false, 0);
    for (uint32_t& p : std::span(texture->memory, 256)) p = 0xFF00FF00u;
    EXPECT_TRUE(GR_D3D_UploadTextureRegion(texture, 12, -2, 10, 6));  // clipped to (12, 0)-(16, 4)
    const std::vector<uint32_t> device = ReadTexture(texture, 16, 16);
    ASSERT_EQ(device.size(), 256u);
    // (12, 0) and (15, 3) are opposite corners of the clipped region and must be green. (12, 4)
    // and (11, 0) are the nearest pixels below it and to its left, and must have stayed red.
    EXPECT_EQ(device[0 * 16 + 12], 0xFF00FF00u);
    EXPECT_EQ(device[3 * 16 + 15], 0xFF00FF00u);
    EXPECT_EQ(device[4 * 16 + 12], 0xFF0000FFu);
    EXPECT_EQ(device[0 * 16 + 11], 0xFF0000FFu);
    EXPECT_FALSE(GR_D3D_UploadTextureRegion(Target(8, 8), 0, 0, 8, 8)) << "a render target has no memory copy";
}

// ---- texture data in memory ----

TEST_F(TextureRecords, RawPagesGiveTheirSizeAndFormatWithoutDecoding)
{
    // Unlike a texture made from pixels, a page keeps its size: 3 is not rounded up to 4. The
    // record just points at the caller's bytes, and no device copy exists until something asks for
    // one.
    const std::vector<uint8_t> wide = TestRawPage(3, 2);
    TextureInfo info;
    TextureD3D* texture = FromData(wide, &info, true);
    ASSERT_TRUE(RecordIs(texture, 3, 2, kTextureFormatRGBA8));
    EXPECT_EQ(texture->source, wide.data());
    EXPECT_EQ(texture->device, nullptr);
    EXPECT_EQ(info.bitsPerPixel, 32);

    const std::vector<uint8_t> narrow = TestRawPage(2, 2, 1);
    TextureD3D* sixteen = FromData(narrow, &info, true);
    EXPECT_EQ(sixteen->format, kTextureFormatRGB565);
    EXPECT_EQ(info.bitsPerPixel, 16);
    EXPECT_EQ(info.format, kTextureFormatRGB565);

    // An unknown signature and a null pointer both give null. That differs from a recognised page
    // with damaged contents, which gives the 1 x 1 error texture.
    const uint8_t other[8] = {'G', 'I', 'F', '8', '9', 'a', 0, 0};
    EXPECT_EQ(GR_D3D_CreateTextureFromFileData(other, sizeof other, &info, true), nullptr);
    EXPECT_EQ(GR_D3D_CreateTextureFromFileData(nullptr, 16, &info, true), nullptr);
}

TEST_F(TextureRecords, SourceDataIsFreedOnlyWhenHandedOverAndNeverFromTheProgramsImages)
{
    const std::vector<uint8_t> page = TestRawPage(64, 64);
    // The copy comes from QV_ALLOC because the texture will be told to own it and must be able to
    // release it. The texture is not listed with Keep, since the test frees it itself.
    auto* copy = static_cast<uint8_t*>(QV_ALLOC(page.size(), false));
    std::memcpy(copy, page.data(), page.size());
    TextureD3D* handed = GR_D3D_CreateTextureFromFileData(copy, static_cast<uint32_t>(page.size()), nullptr, true);
    handed->ownsSource = true;
    TextureD3D* lent = FromData(page);
    // Taken after both textures exist, so the differences that follow measure freeing alone. The
    // first free must return at least the page's bytes; the second must return less than that,
    // because it gives up the record but not the lent data.
    const int64_t before = MemoryManager::TotalBytes();
    EXPECT_TRUE(GR_D3D_FreeTexture(handed));
    const int64_t between = MemoryManager::TotalBytes();
    EXPECT_GE(before - between, static_cast<int64_t>(page.size()));
    EXPECT_TRUE(GR_D3D_FreeTexture(lent));
    Forget(lent);
    EXPECT_LT(between - MemoryManager::TotalBytes(), static_cast<int64_t>(page.size())) << "lent data stays";

    // The program's own images come through the loader the device installs.
    EmbeddedImage_SetTable(EmbeddedImage_BuiltinTable());
    TextureD3D* shape = static_cast<TextureD3D*>(EmbeddedImage_CreateTexture(1));
    ASSERT_NE(shape, nullptr);
    EXPECT_EQ(shape->width, 64);
    EXPECT_TRUE(EmbeddedImage_Contains(shape->source));
    shape->ownsSource = true;  // even so, it stays where it is
    EXPECT_TRUE(GR_D3D_FreeTexture(shape));
    uint32_t size = 0;
    // Reading the entry after the free shows that its bytes are still there, even though the
    // record claimed to own them.
    const uint8_t* entry = EmbeddedImage_GetEntry(1, &size);
    EXPECT_EQ(std::memcmp(entry, "RAW ", 4), 0);
    // Leaves no image table installed for the tests that run afterwards.
    EmbeddedImage_SetTable(nullptr);
}

TEST_F(TextureRecords, DamagedRawHeadersGiveTheErrorTexture)
{
    // Each starts from a whole 4 x 4 page: a header that says width x height, and the bytes
    // the data keeps.
    struct Case {
        const char* what;
        uint32_t width, height, kind;
        size_t size;
    };
    // The first two rows fall one byte short: 63 of the 64 bytes for 4 x 4 at four bytes a pixel,
    // and 31 of the 32 at two. The large sizes aim at the size arithmetic: 0x40000000 squared is 2
    // to the power 60, whose low 32 bits are zero, so a 32-bit product would find any data long
    // enough. The last row ends inside the 16-byte header.
    const Case cases[] = {
        {"one pixel short", 4, 4, 0, 16 + 63},
        {"16-bit pixels short", 4, 4, 1, 16 + 31},
        {"absurd width", 0xFFFFFFFFu, 1, 0, 16 + 64},
        {"absurd both", 0xFFFFFFFFu, 0xFFFFFFFFu, 0, 16 + 64},
        {"product wraps", 0x40000000u, 0x40000000u, 0, 16 + 64},
        {"zero width", 0, 4, 0, 16 + 64},
        {"header cut", 4, 4, 0, 12},
    };
    for (const Case& c : cases) {
        // The order matters: the header words at bytes 4 and 8 are written into a whole page, and
        // the data is shortened last. A cut to 12 bytes keeps both words and loses the rest of the
        // header.
        std::vector<uint8_t> data = TestRawPage(4, 4, c.kind);
        SetWord(data, 4, c.width);
        SetWord(data, 8, c.height);
        data.resize(c.size);
        // A new capture for each case, so the text compared is the output of that case alone.
        DebugConsoleCapture console;
        TextureInfo info;
        TextureD3D* texture = FromData(data, &info);
        EXPECT_EQ(console.Text(), "an error occured") << c.what;
        ASSERT_TRUE(RecordIs(texture, 1, 1, 0)) << c.what;
        EXPECT_EQ(info.bitsPerPixel, 16) << c.what;
        // The error texture has nothing to upload, so asking for a copy must leave the device
        // pointer null.
        GR_D3D_MakeDeviceCopy(texture, true, 0);
        EXPECT_EQ(texture->device, nullptr) << c.what;
    }
}

TEST_F(TextureRecords, RawPixelsReachTheDeviceInTheirOwnFormat)
{
    std::vector<uint8_t> wide = TestRawPage(2, 1);
    const uint32_t pixels[2] = {0xFF0000FFu, 0x80FF0000u};
    // Pixels start after the 16-byte header. Red is in the lowest byte, so the two values are
    // opaque red and half-transparent blue. They need no conversion and are compared exactly,
    // alpha included.
    std::memcpy(wide.data() + 16, pixels, sizeof pixels);
    TextureD3D* texture = FromData(wide, nullptr, true);
    EXPECT_EQ(ReadTexture(texture, 2, 1), (std::vector<uint32_t>{0xFF0000FFu, 0x80FF0000u}));

    // 5:6:5 words: pure red, pure green, pure blue, white.
    std::vector<uint8_t> narrow = TestRawPage(4, 1, 1);
    const uint16_t words[4] = {0xF800, 0x07E0, 0x001F, 0xFFFF};
    std::memcpy(narrow.data() + 16, words, sizeof words);
    TextureD3D* sixteen = FromData(narrow, nullptr, true);
    const std::vector<uint32_t> device = ReadTexture(sixteen, 4, 1);
    ASSERT_EQ(device.size(), 4u);
    // Widening 5 and 6 bits to 8 may round differently between drivers, so these are compared with
    // a tolerance. Red sits in the top bits of the 16-bit word but in the lowest byte of the pixel
    // read back.
    EXPECT_TRUE(PixelNear(device[0], 0xFF0000FFu));
    EXPECT_TRUE(PixelNear(device[1], 0xFF00FF00u));
    EXPECT_TRUE(PixelNear(device[2], 0xFFFF0000u));
    EXPECT_TRUE(PixelNear(device[3], 0xFFFFFFFFu));
}

TEST_F(TextureRecords, PngPagesAreMeasuredAtCreationAndDecodedForEachDeviceCopy)
{
    const std::vector<uint8_t> red = TestPng(6, 4, 0xFF0000FFu), green = TestPng(6, 4, 0xFF00FF00u);
    TextureInfo info;
    TextureD3D* fixed = FromData(red, &info, false);
    ASSERT_TRUE(RecordIs(fixed, 6, 4, kTextureFormatRGBA8));
    EXPECT_EQ(fixed->flags & kTextureNoScale, kTextureNoScale);
    EXPECT_EQ(fixed->device, nullptr) << "nothing is decoded at creation";
    EXPECT_EQ(info.bitsPerPixel, 32);
    TextureD3D* other = FromData(green, &info, true);
    EXPECT_EQ(other->flags & kTextureNoScale, 0u);
    // Each copy is decoded from its own data: the decoder holds nothing between them.
    for (int round = 0; round < 2; ++round) {
        // The read builds the device copy when there is none, which decodes the page. The flushes
        // at the end of each round drop both copies, so the second round has to decode again.
        // Using at() turns an empty read into a reported exception instead of an access out of
        // bounds.
        EXPECT_TRUE(PixelNear(ReadTexture(fixed, 6, 4).at(23), 0xFF0000FFu)) << round;
        EXPECT_TRUE(PixelNear(ReadTexture(other, 6, 4).at(0), 0xFF00FF00u)) << round;
        GR_D3D_FlushTexture(fixed);
        GR_D3D_FlushTexture(other);
    }

    // The texture scale halves only pages that allow it.
    Graphics_SetTextureScale(2);
    int w = 0, h = 0;
    // The scale counts when the copy is built, so both copies are built between the two scale
    // calls. They were flushed at the end of the loop, so neither is an older copy at full size.
    // With scale 2 the 6 x 4 page gives 3 x 2, six pixels, while the page marked as not scalable
    // keeps its 24.
    GR_D3D_MakeDeviceCopy(fixed, false, 0);
    GR_D3D_MakeDeviceCopy(other, false, 0);
    Graphics_SetTextureScale(1);
    EXPECT_EQ(ReadLevel(fixed, 0, &w, &h).size(), 24u);
    EXPECT_EQ(w, 6);
    EXPECT_EQ(ReadLevel(other, 0, &w, &h).size(), 6u);
    EXPECT_EQ(w, 3);
    EXPECT_EQ(h, 2);
    EXPECT_EQ(other->width, 6) << "the record keeps the picture's own size";
}

TEST_F(TextureRecords, AnUnreadablePngGivesTheErrorTexture)
{
    std::vector<uint8_t> png = TestPng(4, 4, 0xFFFFFFFFu);
    // Twenty bytes are the 8-byte signature, the chunk's length and type, and the width. The
    // height is already gone, so the page cannot even be measured.
    png.resize(20);  // the signature and part of the header
    DebugConsoleCapture console;
    TextureInfo info;
    TextureD3D* texture = FromData(png, &info, true);
    EXPECT_TRUE(console.Text().ends_with("an error occured")) << console.Text();  // after the decoder's own
    ASSERT_TRUE(RecordIs(texture, 1, 1, 0));
    EXPECT_EQ(info.bitsPerPixel, 16);
    GR_D3D_SetTexture(2, texture);
    EXPECT_EQ(texture->device, nullptr);
    EXPECT_EQ(GR_D3D_GetTexture(2), nullptr) << "the stage shows white";
}

// ---- device copies ----

TEST_F(TextureRecords, MipLevelsHalveTheSidesAndAverageWithTruncation)
{
    // 256 x 1: nine levels, level 1 the average of neighbouring pairs.
    std::vector<uint32_t> line(256);
    for (int x = 0; x < 256; ++x) line[x] = 0xFF000000u | static_cast<uint32_t>(x) << 8 | static_cast<uint32_t>(x * 3 & 0xFF);
    TextureD3D* wide = Keep(GR_D3D_CreateTexture(256, 1, 0, kCreateMips, kTextureFormatRGBA8));
    // The memory must be filled before the device copy is made, since the lower levels are
    // computed from it.
    GR_D3D_UpdateTexture(wide, 256, 1, line.data());
    GR_D3D_MakeDeviceCopy(wide, false, 1);
    EXPECT_EQ(Levels(wide), 9);
    int w = 0, h = 0;
    const std::vector<uint32_t> level1 = ReadLevel(wide, 1, &w, &h);
    ASSERT_EQ(w, 128);
    ASSERT_EQ(h, 1);
    // Each channel is summed and halved on its own, dropping the remainder. Pixel 1 averages
    // columns 2 and 3: the low bytes 6 and 9 give 15 / 2 = 7, the next bytes 2 and 3 give 2, and
    // alpha stays 255, so 0xFF000207. Averaging the packed words whole would let bits move from
    // one channel into the next.
    for (int x = 0; x < 128; ++x) {
        const uint32_t a = line[2 * x], b = line[2 * x + 1];
        uint32_t expected = 0;
        for (int shift = 0; shift < 32; shift += 8)
            expected |= ((((a >> shift) & 0xFF) + ((b >> shift) & 0xFF)) / 2) << shift;
        EXPECT_EQ(level1[x], expected) << "pixel " << x;
    }
    // The height is already 1 and stays there while the width halves from 256 down to 1, so the
    // last level has index 8.
    const std::vector<uint32_t> last = ReadLevel(wide, 8, &w, &h);
    EXPECT_EQ(w, 1);
    EXPECT_EQ(h, 1);

    // 2 x 2 blocks, truncated: red 0 + 1 + 1 + 1 gives 0, green 254 + 3 * 255 gives 254, blue
    // 0 + 0 + 0 + 3 gives 0.
    const uint32_t square[4] = {0xFF00FE00u, 0xFF00FF01u, 0xFF00FF01u, 0xFF03FF01u};
    TextureD3D* small = Keep(GR_D3D_CreateTexture(2, 2, 0, kCreateMips, kTextureFormatRGBA8));
    GR_D3D_UpdateTexture(small, 2, 2, square);
    GR_D3D_MakeDeviceCopy(small, false, 1);
    EXPECT_EQ(ReadLevel(small, 1, &w, &h), (std::vector<uint32_t>{0xFF00FE00u}));

    // A mip limit caps the count at limit + 1; a 256 x 64 picture has nine without one.
    TextureD3D* limited = Keep(GR_D3D_CreateTexture(256, 64, 2, 0, kTextureFormatRGBA8));
    // The mip enable of 1 asks for levels even though neither texture was created with mips. With
    // a limit of 2 the levels are 256 x 64, 128 x 32 and 64 x 16. Without a limit the longer side
    // decides: 64 reaches 1 after six halvings, but 256 needs eight, which gives nine levels.
    GR_D3D_MakeDeviceCopy(limited, false, 1);
    EXPECT_EQ(Levels(limited), 3);
    TextureD3D* full = Keep(GR_D3D_CreateTexture(256, 64, 0, 0, kTextureFormatRGBA8));
    GR_D3D_MakeDeviceCopy(full, false, 1);
    EXPECT_EQ(Levels(full), 9);
    uint32_t flags = 0;
    GR_D3D_GetDeviceCopyInfo(full, &flags, nullptr);
    EXPECT_EQ(flags, kDeviceCopyMipCapable | kDeviceCopyHasMips);

    // Render targets and 16-bit textures never take mip levels.
    TextureD3D* target = Target(64, 64, kCreateMips);
    GR_D3D_MakeDeviceCopy(target, false, 1);
    EXPECT_EQ(Levels(target), 1);
    TextureD3D* sixteen = Keep(GR_D3D_CreateTexture(64, 64, 0, kCreateMips, kTextureFormatRGB565));
    GR_D3D_MakeDeviceCopy(sixteen, false, 1);
    EXPECT_EQ(Levels(sixteen), 1);
}

TEST_F(TextureRecords, DeviceCopiesAreRebuiltWhenTheirMipLevelsDoNotFitTheMipEnable)
{
    struct Case {
        bool wantsMips;
        int builtWith, then, expectLevels;
    };
    // 8 x 8 has four levels with mips.
    const Case cases[] = {
        {false, 0, 1, 4}, {false, 1, 1, 4}, {false, 1, 0, 1}, {false, 1, 2, 1}, {true, 0, 2, 4},
        {true, 2, 0, 1},  {false, 0, 2, 1}, {true, 1, -1, 4}, {false, 1, 3, 4}, {false, 0, -1, 1},
    };
    for (const Case& c : cases) {
        TextureD3D* texture = Keep(GR_D3D_CreateTexture(8, 8, 0, c.wantsMips ? kCreateMips : 0, kTextureFormatRGBA8));
        GR_D3D_MakeDeviceCopy(texture, false, c.builtWith);
        GR_D3D_MakeDeviceCopy(texture, false, c.then);
        EXPECT_EQ(Levels(texture), c.expectLevels)
            << "wants " << c.wantsMips << ", built with " << c.builtWith << ", then " << c.then;
    }
}

TEST_F(TextureRecords, BindingWithMipEnableTwoBuildsLevelsOnlyForTexturesThatWantThem)
{
    // The level counts below depend on stage 3 having a mip enable of 2, so this is checked before
    // anything is bound.
    ASSERT_EQ(RenderStateManager::GetAppliedSamplerState(3, SS_MIPENABLE), 2u);
    TextureD3D* wanting = Keep(GR_D3D_CreateTexture(16, 16, 0, kCreateMips, kTextureFormatRGBA8));
    TextureD3D* plain = Keep(GR_D3D_CreateTexture(16, 16, 0, 0, kTextureFormatRGBA8));
    // The counter runs on across tests, so the check compares against its value from before. The
    // two real binds count and the repeated one does not. Stages run from 0 to 7, so stage 8 is
    // ignored.
    const int binds = DebugOverlay_TextureBinds;
    GR_D3D_SetTexture(3, wanting);
    EXPECT_EQ(GR_D3D_GetTexture(3), wanting);
    EXPECT_EQ(Levels(wanting), 5);
    GR_D3D_SetTexture(3, plain);
    EXPECT_EQ(Levels(plain), 1);
    GR_D3D_SetTexture(3, plain);  // already bound: nothing happens
    EXPECT_EQ(DebugOverlay_TextureBinds, binds + 2);
    GR_D3D_SetTexture(8, wanting);  // no such stage
    EXPECT_EQ(GR_D3D_GetTexture(8), nullptr);
}

TEST_F(TextureRecords, FlushingDropsOnlyTheDeviceCopyAndAStageBindsItAgain)
{
    const std::vector<uint32_t> picture = Gradient(8, 8);
    TextureD3D* texture = Keep(GR_D3D_CreateTextureFromPixels(picture.data(), 8, 8, nullptr));
    // Binding builds the device copy if there is none. After the flush the same call has to build
    // it again from the memory copy, which is still intact.
    GR_D3D_SetTexture(0, texture);
    ASSERT_NE(texture->device, nullptr);
    EXPECT_NE(texture->flags & kTextureHasDeviceCopy, 0u);
    GR_D3D_FlushTexture(texture);
    EXPECT_EQ(texture->device, nullptr);
    EXPECT_EQ(texture->flags & kTextureHasDeviceCopy, 0u);
    EXPECT_EQ(texture->memory[9], picture[9]);
    EXPECT_EQ(GR_D3D_GetTexture(0), nullptr) << "the stage forgets a copy that is gone";
    GR_D3D_SetTexture(0, texture);
    EXPECT_EQ(GR_D3D_GetTexture(0), texture);
    EXPECT_EQ(ReadTexture(texture, 8, 8), ReadTexture(texture, 8, 8));
    EXPECT_EQ(ReadTexture(texture, 8, 8)[63], picture[63]);

    // Freeing a texture that is bound clears the stage as well, so no stage is left pointing at a
    // freed record.
    GR_D3D_FreeTexture(texture);
    Forget(texture);
    EXPECT_EQ(GR_D3D_GetTexture(0), nullptr);
}

TEST_F(TextureRecords, TexturesOverTheLargestSideGetNoDeviceCopyAndDrawWhite)
{
    // A target's size is neither rounded nor held to the maximum texture size, so 16385 survives
    // creation and is refused when the device copy is built. One side over the limit is enough.
    TextureD3D* huge = Target(16385, 4);
    // The capture has to start before the bind, because the message is written while the bind
    // tries to build the copy.
    testing::internal::CaptureStderr();
    GR_D3D_SetTexture(1, huge);
    const std::string shown = testing::internal::GetCapturedStderr();
    EXPECT_NE(shown.find("Attempting to create a texture of size 16385 x 4 in SetupD3DTexture, this is bigger than the "
                         "maximum allowable dimension (16384)\n"),
              std::string::npos)
        << shown;
    EXPECT_EQ(huge->device, nullptr);
    EXPECT_EQ(GR_D3D_GetTexture(1), nullptr);
}

TEST_F(TextureRecords, BlockCompressedTexturesNeedTheDriversS3tc)
{
    TextureD3D* texture = Keep(GR_D3D_CreateTexture(4, 4, 0, 0, kTextureFormatBC1));
    // One BC1 block: both end colours pure red in 5:6:5, every index 0.
    const uint8_t block[8] = {0x00, 0xF8, 0x00, 0xF8, 0, 0, 0, 0};
    std::memcpy(texture->memory, block, sizeof block);
    GR_D3D_MakeDeviceCopy(texture, false, 0);
    if (texture->device == nullptr) GTEST_SKIP() << "the driver offers no S3TC";
    int w = 0, h = 0;
    const std::vector<uint32_t> pixels = ReadLevel(texture, 0, &w, &h);
    ASSERT_EQ(pixels.size(), 16u);
    EXPECT_TRUE(PixelNear(pixels[0], 0xFF0000FFu));
    EXPECT_TRUE(PixelNear(pixels[15], 0xFF0000FFu));
}

TEST_F(TextureRecords, TheDefaultTexturesAreMadeWithTheDevice)
{
    TextureD3D* white = GR_D3D_GetWhiteTexture();
    ASSERT_NE(white, nullptr);
    EXPECT_EQ(white->width, 16);
    EXPECT_EQ(white->height, 16);
    EXPECT_EQ(white->mipLimit, 1);
    EXPECT_EQ(white->memory[255], 0xFFFFFFFFu);
    TextureD3D* surface = GR_D3D_GetRenderSurface();
    ASSERT_NE(surface, nullptr);
    EXPECT_EQ(surface->width, 64);
    EXPECT_EQ(surface->height, 48);
    EXPECT_EQ(surface->mipLimit, 1);
    EXPECT_NE(surface->flags & kTextureKeepResident, 0u);
    EXPECT_NE(surface->device, nullptr) << "built at once";

    // Recreating the surface must leave the white texture alone, so the same pointer is expected
    // afterwards.
    GR_D3D_RecreateRenderSurface();
    EXPECT_NE(GR_D3D_GetRenderSurface(), nullptr);
    EXPECT_EQ(GR_D3D_GetWhiteTexture(), white);
    GR_D3D_CreateDefaultTextures();
    EXPECT_NE(GR_D3D_GetWhiteTexture(), nullptr);
    // A stage without a texture reports null, yet the device samples the white texture there. That
    // is why its device copy must exist after the reset.
    GR_D3D_ResetTextureStages();
    for (int stage = 0; stage < 8; ++stage) EXPECT_EQ(GR_D3D_GetTexture(stage), nullptr);
    EXPECT_NE(GR_D3D_GetWhiteTexture()->device, nullptr) << "the stages sample white";
}

// ---- the render-target stack ----

TEST_F(TextureRecords, TheStackHasEightLevelsAndPopStopsAtTheBottom)
{
    ASSERT_EQ(GR_D3D_GetRenderTargetLevel(), 0);
    TextureD3D* a = Target(8, 8);
    TextureD3D* b = Target(8, 8);
    ASSERT_TRUE(GR_D3D_SetRenderTarget(1, a));
    // Levels run from 0 to 7, so seven pushes succeed and the eighth fails without changing the
    // level. The target replaced on level 7 belongs to that level alone, so one pop brings the
    // first target back.
    for (int level = 1; level <= 7; ++level) {
        EXPECT_TRUE(GR_D3D_PushRenderTargets()) << level;
        EXPECT_EQ(GR_D3D_GetRenderTargetLevel(), level);
        EXPECT_EQ(GR_D3D_GetRenderTarget(1), a) << "a new level starts as a copy of the one below";
    }
    EXPECT_FALSE(GR_D3D_PushRenderTargets());
    EXPECT_EQ(GR_D3D_GetRenderTargetLevel(), 7);
    ASSERT_TRUE(GR_D3D_SetRenderTarget(1, b));
    EXPECT_TRUE(GR_D3D_PopRenderTargets());
    EXPECT_EQ(GR_D3D_GetRenderTarget(1), a);
    while (GR_D3D_GetRenderTargetLevel() > 0) GR_D3D_PopRenderTargets();
    EXPECT_TRUE(GR_D3D_PopRenderTargets());
    EXPECT_EQ(GR_D3D_GetRenderTargetLevel(), 0);
    // TearDown pops to level 0 but does not empty it. Left in this slot, the target would make its
    // own free raise the runtime error.
    GR_D3D_SetRenderTarget(1, nullptr);
}

TEST_F(TextureRecords, ColourTargetZeroAlsoOwnsTheDepth)
{
    TextureD3D* a = Target(8, 8, kCreateWithDepth);
    TextureD3D* b = Target(8, 8);
    // Working on a pushed level lets TearDown undo every slot changed here before the targets are
    // freed.
    ASSERT_TRUE(GR_D3D_PushRenderTargets());
    EXPECT_TRUE(GR_D3D_SetRenderTarget(0, a));
    EXPECT_EQ(GR_D3D_GetRenderTarget(0), a);
    EXPECT_EQ(GR_D3D_GetDepthOwner(), a);
    EXPECT_TRUE(GR_D3D_SetRenderTarget(3, b));
    EXPECT_EQ(GR_D3D_GetDepthOwner(), a) << "other slots leave the depth owner";
    // The slots are 0 to 3; the first index past either end is refused.
    EXPECT_FALSE(GR_D3D_SetRenderTarget(4, b));
    EXPECT_FALSE(GR_D3D_SetRenderTarget(-1, b));
    EXPECT_TRUE(GR_D3D_SetRenderTarget(0, nullptr));
    EXPECT_EQ(GR_D3D_GetDepthOwner(), nullptr);
}

TEST_F(TextureRecords, FreeingACurrentTargetRaisesTheErrorAndKeepsIt)
{
    TextureD3D* lower = Target(8, 8);
    TextureD3D* upper = Target(8, 8);
    TextureD3D* popped = Target(8, 8);
    // The first target is held on level 1 alone and the second on level 2, where the test stays
    // after the last pop. Refusing to free the first one shows that the levels below the current
    // one are searched too.
    ASSERT_TRUE(GR_D3D_PushRenderTargets());
    GR_D3D_SetRenderTarget(2, lower);
    ASSERT_TRUE(GR_D3D_PushRenderTargets());
    GR_D3D_SetRenderTarget(2, upper);
    ASSERT_TRUE(GR_D3D_PushRenderTargets());
    GR_D3D_SetRenderTarget(0, popped);
    GR_D3D_PopRenderTargets();
    for (TextureD3D* target : {lower, upper}) {
        std::string message;
        try {
            GR_D3D_FreeTexture(target);
            ADD_FAILURE() << "no runtime error";
        } catch (KXQVLException& error) {
            // The text belongs to the error value, so it is copied into the string before the
            // value is released.
            if (const char* text = KXQVLException_Message(&error.value)) message = text;
            RValue_Release(&error.value);
            GC_FreeAllObjects();  // the error's struct
        }
        EXPECT_EQ(message, "Cannot free this surface - call surface_reset_target before calling surface_free\n");
        EXPECT_EQ(GR_D3D_GetRenderTarget(2), upper);
    }
    // A level above the current one does not hold the texture any more.
    EXPECT_TRUE(GR_D3D_FreeTexture(popped));
    Forget(popped);
    // Once its level is popped the texture is free.
    ASSERT_TRUE(GR_D3D_PopRenderTargets());
    ASSERT_TRUE(GR_D3D_PopRenderTargets());
    EXPECT_TRUE(GR_D3D_FreeTexture(lower));
    Forget(lower);
}

TEST_F(TextureRecords, ATargetOfTheCurrentLevelCannotBeBoundToAStage)
{
    TextureD3D* surface = Target(8, 8);
    TextureD3D* second = Target(8, 8);
    ASSERT_TRUE(GR_D3D_PushRenderTargets());
    GR_D3D_SetRenderTarget(0, surface);
    GR_D3D_SetRenderTarget(1, second);
    DebugConsoleCapture console;
    // Slot 0 also owns the depth, so its texture is refused with the depth-buffer message, while
    // the one in slot 1 gets the surface message. Both stages stay empty.
    GR_D3D_SetTexture(0, surface);
    GR_D3D_SetTexture(1, second);
    EXPECT_EQ(console.Text(),
              "Trying to set texture that is also bound as depth buffer - bailing...\n"
              "Trying to set texture that is also bound as surface - bailing...\n");
    EXPECT_EQ(GR_D3D_GetTexture(0), nullptr);
    EXPECT_EQ(GR_D3D_GetTexture(1), nullptr);
    GR_D3D_PopRenderTargets();
    GR_D3D_SetTexture(1, second);
    EXPECT_EQ(GR_D3D_GetTexture(1), second);
    // Setting it as a target again unbinds it from the stage.
    ASSERT_TRUE(GR_D3D_PushRenderTargets());
    GR_D3D_SetRenderTarget(0, second);
    EXPECT_EQ(GR_D3D_GetTexture(1), nullptr);
}

namespace {

// Draws into the target, pops back to the render surface, draws the target's texture over the
// left half of the surface and answers the surface's pixels.
std::vector<uint32_t> DrawThroughTarget(TextureD3D* target)
{
    std::vector<uint32_t> pixels;
    // A frame that cannot start gives an empty vector, which the size assertion in
    // ExpectTargetDrawn then reports.
    if (!Start_Frame()) return pixels;
    Graphics_SetTextureInterpolation(false);
    GR_D3D_Clear(0xFF000000u, 1.0f, 0, 7);
    EXPECT_TRUE(GR_D3D_PushRenderTargets());
    EXPECT_TRUE(GR_D3D_SetRenderTarget(0, target));
    GR_D3D_Clear(0xFFFF0000u, 1.0f, 0, 7);  // blue
    ColourQuad(0, 0, 16, 16, 0xFF0000FFu);  // red top-left quarter
    ColourQuad(16, 16, 32, 32, 0xFF00FF00u);  // green bottom-right quarter
    EXPECT_TRUE(GR_D3D_PopRenderTargets());
    EXPECT_EQ(GR_D3D_GetRenderTarget(0), GR_D3D_GetRenderSurface());
    // This must come after the pop, because a target of the current level cannot be bound to a
    // stage. The quad is as large as the target, so pixels map one to one, and with interpolation
    // off the quarters keep sharp edges.
    TexturedQuad(target, 0, 0, 32, 32);
    GR_D3D_Flush();
    pixels = OffscreenDevice::ReadSurface(64, 48);
    End_Frame(true);
    return pixels;
}

void ExpectTargetDrawn(const std::vector<uint32_t>& pixels)
{
    // A failed assertion returns from this helper alone, but that is enough to keep the lookups
    // below from running past an empty vector.
    ASSERT_EQ(pixels.size(), 64u * 48u);
    const auto at = [&](int x, int y) { return pixels[static_cast<size_t>(y) * 64 + x]; };
    // One point in each quarter. Red and green lie on one diagonal, so a picture flipped in either
    // direction would show blue at (4, 4) and fail.
    EXPECT_TRUE(PixelNear(at(4, 4), 0xFF0000FFu));
    EXPECT_TRUE(PixelNear(at(28, 4), 0xFFFF0000u));
    EXPECT_TRUE(PixelNear(at(4, 28), 0xFFFF0000u));
    EXPECT_TRUE(PixelNear(at(28, 28), 0xFF00FF00u));
    EXPECT_TRUE(PixelNear(at(48, 8), 0xFF000000u)) << "outside the quad the surface keeps its clear";
}

}  // namespace

TEST_F(TextureRecords, PixelsDrawnIntoATargetShowWhenItIsDrawnAfterThePop)
{
    TextureD3D* target = Target(32, 32);
    ExpectTargetDrawn(DrawThroughTarget(target));
    uint32_t flags = 0;
    GR_D3D_GetDeviceCopyInfo(target, &flags, nullptr);
    EXPECT_EQ(flags & kDeviceCopyMultisampled, 0u);
}

TEST_F(TextureRecords, MultisampledTargetsAreResolvedBeforeTheyAreRead)
{
    if ((GR_D3D_GetSupportedSampleMask() & 4) == 0) GTEST_SKIP() << "no 4-sample buffers";
    // The sample count is applied when a target's device copy is built, so it has to be set before
    // that. TearDown sets it back to 0, also when the test is skipped.
    GR_D3D_SetAntialiasing(4);
    ASSERT_EQ(GR_D3D_GetAntialiasing(), 4);
    TextureD3D* target = Target(32, 32, kCreateWithDepth);
    GR_D3D_MakeDeviceCopy(target, false, 0);
    uint32_t flags = 0;
    GR_D3D_GetDeviceCopyInfo(target, &flags, nullptr);
    if ((flags & kDeviceCopyMultisampled) == 0) GTEST_SKIP() << "the colour format takes no 4 samples";
    ExpectTargetDrawn(DrawThroughTarget(target));
    // Drawing with the target's texture binds it, and binding resolves the samples, so the flag
    // for pixels not yet resolved must be clear again.
    GR_D3D_GetDeviceCopyInfo(target, &flags, nullptr);
    EXPECT_EQ(flags & kDeviceCopyNewerPixels, 0u) << "resolved when it was bound";
    // Read-back resolves as well: the pixels of the target itself.
    const std::vector<uint32_t> pixels = ReadTexture(target, 32, 32);
    ASSERT_EQ(pixels.size(), 32u * 32u);
    EXPECT_TRUE(PixelNear(pixels[31 * 32 + 31], 0xFF00FF00u));
}
