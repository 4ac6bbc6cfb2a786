// Image decoding: PNG, JPEG and GIF data to RGBA pixels, the cached PNG state
// with its halving by the texture scale, and the failure paths for damaged, truncated and
// absurd-size data. Fixtures come from the libraries' own encoders (tests/support).
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "gfx/ImageDecode.h"
#include "platform/MemoryManager.h"
#include "support/ConsoleCapture.h"
#include "support/ImageFixtures.h"
#include "value/Array.h"
#include "value/ObjectBase.h"
#include "vm/KXQVLException.h"
#include "vm/RuntimeError.h"

using fixtures::Bytes;

namespace {

// These must match the logged text byte for byte, spelling included. Data without a PNG signature
// logs both texts one after the other with nothing between them, so tests compare against the
// plain concatenation, while a libpng failure logs the second text alone.
constexpr const char* kNotPng = "Not a PNG";
constexpr const char* kPngError = "ReadPNG :: a PNG error occured";

// A pixel block from ReadGIF or ReadJPEG, freed at the end of the test.
struct Pixels {
    // Stays null when a decode fails; the destructor hands it to QV_FREE either way, so tests need
    // no cleanup of their own.
    uint8_t* data = nullptr;
    int32_t width = 0;
    int32_t height = 0;
    Pixels() = default;
    // A copy would hold the same block and free it a second time.
    Pixels(const Pixels&) = delete;
    Pixels& operator=(const Pixels&) = delete;
    ~Pixels() { QV_FREE(data); }
    // Packs a pixel as 0xRRGGBBAA, so expected values read in channel order. With width 4, At(1,
    // 1) starts at byte (1 * 4 + 1) * 4 = 20. Nothing is bounds checked and data must not be null,
    // which is why callers stop on a null decode first.
    uint32_t At(int32_t x, int32_t y) const
    {
        const uint8_t* p = data + (static_cast<size_t>(y) * width + x) * 4;
        return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 | static_cast<uint32_t>(p[2]) << 8 | p[3];
    }
};

// Overwrites out.data without freeing it, so each Pixels may receive only one decode.
void DecodeGif(const Bytes& bytes, Pixels& out)
{
    out.data = ReadGIF(bytes.data(), static_cast<int64_t>(bytes.size()), &out.width, &out.height);
}
// Takes a fresh Pixels for the same reason as DecodeGif. The sizes are written straight into out,
// so a test can preset them and see whether a failing decode touched them.
void DecodeJpeg(const Bytes& bytes, Pixels& out)
{
    out.data = ReadJPEG(bytes.data(), static_cast<int64_t>(bytes.size()), &out.width, &out.height);
}

// Lets go of a thrown error struct and what it holds, as the collector would once it is
// unreachable (the same release as the interpreter tests').
void ReleaseThrown(RValue& v)
{
    // A thrown value that is not an error struct has no linked objects to take apart, so the
    // ordinary release is enough.
    if (!KXQVLException_IsErrorStruct(&v)) {
        RValue_Release(&v);
        return;
    }
    KXObjectBase* error = v.pObj;
    // The linked objects are reachable only through the error and its prototype, so all the
    // pointers are collected before anything is freed. Looking them up after the first
    // KXObjectBase_Free would read released memory.
    const RValue* stack = KXQVLException_Property(&v, "stacktrace");
    KXObjectBase* array = stack != nullptr && stack->Kind() == VALUE_ARRAY ? stack->pArray : nullptr;
    KXObjectBase* prototype = error->m_prototype;
    // The function hangs off the prototype rather than the error itself. A missing prototype, a
    // missing variable or a value of another kind gives null and is skipped below.
    const RValue* toString = prototype != nullptr ? prototype->FindOwnVar(KXObjectBase::FindVarId("toString")) : nullptr;
    KXObjectBase* function = toString != nullptr && toString->Kind() == VALUE_OBJECT ? toString->pObj : nullptr;
    KXObjectBase_Free(error, false);
    if (array != nullptr) KXObjectBase_Free(array, false);
    if (prototype != nullptr) KXObjectBase_Free(prototype, false);
    if (function != nullptr) KXObjectBase_Free(function, false);
    // The value still points at the freed error, so it is reset to undefined to keep any later
    // release of the exception's value from touching that object again.
    RValue_InitUndefined(&v);
}

// Errors are captured (only the flag is set) for the test's lifetime; the flag starts clear.
class CapturedErrors {
public:
    // The old setting is read in the initialiser list, before the body switches capture on;
    // reading it later would save true and leave capture on for the tests that follow.
    CapturedErrors() : m_saved(VM_ErrorCapture())
    {
        VM_SetErrorCapture(true);
        // With a clear start, a set flag after a decode can only come from that decode.
        VM_ClearErrorFlag();
    }
    ~CapturedErrors()
    {
        // A test may end with the flag set on purpose, so it is cleared here before the earlier
        // capture setting returns.
        VM_ClearErrorFlag();
        VM_SetErrorCapture(m_saved);
    }
    // A second object would clear the flag and restore the setting at its own destruction,
    // possibly while the first is still in use.
    CapturedErrors(const CapturedErrors&) = delete;
    CapturedErrors& operator=(const CapturedErrors&) = delete;

private:
    bool m_saved;
};

// Each test leaves no PNG state, the texture scale at 1 and the default pixel limit.
class ImageDecode : public ::testing::Test {
protected:
    // GoogleTest runs this even when an ASSERT ends the test early, so a test may finish without
    // its own PNG_Release or reset. The three settings are shared by the whole process and would
    // otherwise leak into the next test.
    void TearDown() override
    {
        // A state left behind would answer the next test's PNG_Decode with this test's image.
        PNG_Release();
        Graphics_SetTextureScale(1);
        ImageDecode_SetPixelLimit(kImageDefaultPixelLimit);
    }
};

// A copy of the first n bytes in a block of exactly that size, so that a read past the end
// is caught by the address sanitizer.
Bytes Prefix(const Bytes& bytes, size_t n) { return Bytes(bytes.begin(), bytes.begin() + static_cast<ptrdiff_t>(n)); }

// Same packing as Pixels::At, for the pixels PNG_Decode returns. Those belong to the cached PNG
// state and go away with PNG_Release, so they are never put into a Pixels, whose destructor would
// free them.
uint32_t Rgba(const uint8_t* pixels, int32_t width, int32_t x, int32_t y)
{
    const uint8_t* p = pixels + (static_cast<size_t>(y) * width + x) * 4;
    return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 | static_cast<uint32_t>(p[2]) << 8 | p[3];
}

// ---- the texture scale and limits ----

TEST_F(ImageDecode, TextureScaleStartsAtOneAndKeepsWhatIsSet)
{
    // Holds in any test order, because TearDown puts the scale back to 1.
    EXPECT_EQ(Graphics_GetTextureScale(), 1);
    Graphics_SetTextureScale(4);
    EXPECT_EQ(Graphics_GetTextureScale(), 4);
}

TEST_F(ImageDecode, SizeLimitsCheckEachSideAndThePixelCount)
{
    EXPECT_TRUE(ImageDecode_SizeAllowed(1, 1));
    // The side limit is inclusive, and the default pixel limit has room for the full square of
    // 268435456 pixels.
    EXPECT_TRUE(ImageDecode_SizeAllowed(16384, 16384));
    // One past the side limit with only 16385 pixels in all, so it is the side check that refuses
    // this, not the pixel count.
    EXPECT_FALSE(ImageDecode_SizeAllowed(16385, 1));
    EXPECT_FALSE(ImageDecode_SizeAllowed(1, 16385));
    EXPECT_FALSE(ImageDecode_SizeAllowed(0, 10));
    EXPECT_FALSE(ImageDecode_SizeAllowed(10, -1));
    // The product, 10000000000, does not fit in 32 bits; a wrapped product must not let such a
    // size through.
    EXPECT_FALSE(ImageDecode_SizeAllowed(100000, 100000));
    ImageDecode_SetPixelLimit(100);
    // The pixel limit is inclusive too: 10 x 10 is exactly 100 and passes, 11 x 10 is 110 and does
    // not.
    EXPECT_TRUE(ImageDecode_SizeAllowed(10, 10));
    EXPECT_FALSE(ImageDecode_SizeAllowed(11, 10));
    // A limit of 0 is raised to 1, so a single pixel can still be decoded.
    ImageDecode_SetPixelLimit(0);
    EXPECT_EQ(ImageDecode_GetPixelLimit(), 1);
}

// ---- PNG ----

TEST_F(ImageDecode, PngRgbaComesBackAsItWasWritten)
{
    const Bytes rgba = fixtures::PatternRGBA(5, 3);
    const Bytes png = fixtures::EncodePNGRGBA(5, 3, rgba);
    int32_t w = 0, h = 0;
    // The last argument asks for halving by the texture scale; false gives the image at its stored
    // size.
    const uint8_t* pixels = PNG_Decode(png.data(), static_cast<int64_t>(png.size()), &w, &h, false);
    ASSERT_NE(pixels, nullptr);
    EXPECT_EQ(w, 5);
    EXPECT_EQ(h, 3);
    // 5 x 3 pixels make 60 bytes. Comparing them as one block also shows that the rows follow each
    // other without padding.
    EXPECT_EQ(Bytes(pixels, pixels + rgba.size()), rgba);
    EXPECT_NE(PNG_CurrentState(), nullptr);
    EXPECT_EQ(PNG_Release(), 0);
    EXPECT_EQ(PNG_CurrentState(), nullptr);
}

TEST_F(ImageDecode, PngRgbAndGreyGetAnOpaqueAlphaAndGreyIsSpreadToRgb)
{
    fixtures::PngImage rgb{.width = 2, .height = 1, .colourType = 2, .bitDepth = 8, .rows = {1, 2, 3, 4, 5, 6}};
    Bytes png = fixtures::EncodePNG(rgb);
    int32_t w = 0, h = 0;
    const uint8_t* p = PNG_Decode(png.data(), static_cast<int64_t>(png.size()), &w, &h, false);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(Bytes(p, p + 8), (Bytes{1, 2, 3, 255, 4, 5, 6, 255}));
    // Needed between decodes: while a state is held, PNG_Decode answers it again, and the grey
    // data below would never be read.
    PNG_Release();

    fixtures::PngImage grey{.width = 2, .height = 1, .colourType = 0, .bitDepth = 8, .rows = {7, 200}};
    png = fixtures::EncodePNG(grey);
    p = PNG_Decode(png.data(), static_cast<int64_t>(png.size()), &w, &h, false);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(Bytes(p, p + 8), (Bytes{7, 7, 7, 255, 200, 200, 200, 255}));
    PNG_Release();

    fixtures::PngImage greyAlpha{.width = 2, .height = 1, .colourType = 4, .bitDepth = 8, .rows = {9, 10, 11, 12}};
    png = fixtures::EncodePNG(greyAlpha);
    p = PNG_Decode(png.data(), static_cast<int64_t>(png.size()), &w, &h, false);
    ASSERT_NE(p, nullptr);
    // The second byte of each grey and alpha pair becomes the alpha, so 9, 10 turns into 9, 9, 9,
    // 10 instead of being made opaque.
    EXPECT_EQ(Bytes(p, p + 8), (Bytes{9, 9, 9, 10, 11, 11, 11, 12}));
}

// Grey below 8 bits is widened and 16-bit channels are
// cut to 8 bits, so that every image comes out 4 bytes a pixel.
TEST_F(ImageDecode, PngLowBitGreyIsWidenedToEightBits)
{
    // 1 bit: 10 pixels a row (two bytes, the last 6 bits padding).
    fixtures::PngImage one{.width = 10, .height = 1, .colourType = 0, .bitDepth = 1, .rows = {0xA5, 0x40}};
    // 0xA5 is 1010 0101 and 0x40 starts with 01, leftmost pixel in the highest bit. The second
    // byte's other six bits must not show up as pixels.
    Bytes png = fixtures::EncodePNG(one);
    int32_t w = 0, h = 0;
    const uint8_t* p = PNG_Decode(png.data(), static_cast<int64_t>(png.size()), &w, &h, false);
    ASSERT_NE(p, nullptr);
    ASSERT_EQ(w, 10);
    const int bits[10] = {1, 0, 1, 0, 0, 1, 0, 1, 0, 1};
    // A set bit has to become 255, not 1, so white comes out as 0xFFFFFFFF and black as
    // 0x000000FF.
    for (int x = 0; x < 10; ++x) EXPECT_EQ(Rgba(p, w, x, 0), bits[x] ? 0xFFFFFFFFu : 0x000000FFu) << x;
    PNG_Release();

    fixtures::PngImage two{.width = 4, .height = 1, .colourType = 0, .bitDepth = 2, .rows = {0x1B}};  // 0 1 2 3
    png = fixtures::EncodePNG(two);
    p = PNG_Decode(png.data(), static_cast<int64_t>(png.size()), &w, &h, false);
    ASSERT_NE(p, nullptr);
    // Two-bit values are spread over the full range by multiplying with 85: 0, 85, 170, 255.
    EXPECT_EQ(Bytes(p, p + 16), (Bytes{0, 0, 0, 255, 85, 85, 85, 255, 170, 170, 170, 255, 255, 255, 255, 255}));
    PNG_Release();

    fixtures::PngImage four{.width = 2, .height = 1, .colourType = 0, .bitDepth = 4, .rows = {0x3F}};
    png = fixtures::EncodePNG(four);
    p = PNG_Decode(png.data(), static_cast<int64_t>(png.size()), &w, &h, false);
    ASSERT_NE(p, nullptr);
    // Four-bit values are multiplied by 17, which repeats the digit: 3 becomes 0x33 and 15 becomes
    // 0xFF.
    EXPECT_EQ(Bytes(p, p + 8), (Bytes{0x33, 0x33, 0x33, 255, 0xFF, 0xFF, 0xFF, 255}));
}

TEST_F(ImageDecode, PngSixteenBitChannelsKeepTheirHighByte)
{
    // PNG stores 16-bit samples high byte first, so the channels are 0x1234, 0x5678, 0x9ABC and
    // 0xDEF0, and the first byte of each pair is the one kept.
    fixtures::PngImage rgba16{.width = 1, .height = 1, .colourType = 6, .bitDepth = 16,
                              .rows = {0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC, 0xDE, 0xF0}};
    Bytes png = fixtures::EncodePNG(rgba16);
    int32_t w = 0, h = 0;
    const uint8_t* p = PNG_Decode(png.data(), static_cast<int64_t>(png.size()), &w, &h, false);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(Bytes(p, p + 4), (Bytes{0x12, 0x56, 0x9A, 0xDE}));
    PNG_Release();

    fixtures::PngImage rgb16{.width = 1, .height = 1, .colourType = 2, .bitDepth = 16, .rows = {1, 2, 3, 4, 5, 6}};
    png = fixtures::EncodePNG(rgb16);
    p = PNG_Decode(png.data(), static_cast<int64_t>(png.size()), &w, &h, false);
    ASSERT_NE(p, nullptr);
    // The samples 0x0102, 0x0304 and 0x0506 keep 1, 3 and 5; the alpha is added as 255 because
    // colour type 2 carries none.
    EXPECT_EQ(Bytes(p, p + 4), (Bytes{1, 3, 5, 255}));
    PNG_Release();

    fixtures::PngImage grey16{.width = 2, .height = 1, .colourType = 0, .bitDepth = 16, .rows = {0xAB, 0xCD, 0x01, 0x02}};
    png = fixtures::EncodePNG(grey16);
    p = PNG_Decode(png.data(), static_cast<int64_t>(png.size()), &w, &h, false);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(Bytes(p, p + 8), (Bytes{0xAB, 0xAB, 0xAB, 255, 1, 1, 1, 255}));
    PNG_Release();

    // The alpha sample is cut like the grey one: 0x8000 gives 0x80 and 0x4000 gives 0x40.
    fixtures::PngImage greyAlpha16{.width = 1, .height = 1, .colourType = 4, .bitDepth = 16, .rows = {0x80, 0, 0x40, 0}};
    png = fixtures::EncodePNG(greyAlpha16);
    p = PNG_Decode(png.data(), static_cast<int64_t>(png.size()), &w, &h, false);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(Bytes(p, p + 4), (Bytes{0x80, 0x80, 0x80, 0x40}));
}

TEST_F(ImageDecode, PalettePngWithTrnsKeepsEachEntrysAlphaAndWithoutIsOpaque)
{
    const Bytes palette = {255, 0, 0, 0, 255, 0, 0, 0, 255};
    // Two alphas for three palette entries: a tRNS chunk may be shorter than the palette, and the
    // third entry then has to fall back to opaque.
    fixtures::PngImage withAlpha{.width = 3, .height = 1, .colourType = 3, .bitDepth = 8, .rows = {0, 1, 2},
                                 .palette = palette, .alphas = {0, 128}};
    Bytes png = fixtures::EncodePNG(withAlpha);
    int32_t w = 0, h = 0;
    const uint8_t* p = PNG_Decode(png.data(), static_cast<int64_t>(png.size()), &w, &h, false);
    ASSERT_NE(p, nullptr);
    // A fully transparent entry keeps its red; the colour is not cleared along with the alpha.
    EXPECT_EQ(Rgba(p, w, 0, 0), 0xFF000000u);
    EXPECT_EQ(Rgba(p, w, 1, 0), 0x00FF0080u);
    EXPECT_EQ(Rgba(p, w, 2, 0), 0x0000FFFFu);  // beyond the tRNS entries: opaque
    PNG_Release();

    // Two bits a pixel: 0x24 is 00 10 01 00, so the indices are 0, 2, 1 and the last two bits are
    // padding. This covers unpacking of small indices as well as the missing tRNS.
    fixtures::PngImage opaque{.width = 3, .height = 1, .colourType = 3, .bitDepth = 2, .rows = {0x24},  // 0 2 1
                              .palette = palette};
    png = fixtures::EncodePNG(opaque);
    p = PNG_Decode(png.data(), static_cast<int64_t>(png.size()), &w, &h, false);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(Rgba(p, w, 0, 0), 0xFF0000FFu);
    EXPECT_EQ(Rgba(p, w, 1, 0), 0x0000FFFFu);
    EXPECT_EQ(Rgba(p, w, 2, 0), 0x00FF00FFu);
}

TEST_F(ImageDecode, InterlacedPngIsAssembled)
{
    const Bytes rgba = fixtures::PatternRGBA(9, 7);
    // At 9 x 7 each of the seven interlace passes holds at least one pixel, and the width runs
    // past one 8-pixel block, so a skipped or misplaced pass shows up in the comparison.
    fixtures::PngImage image{.width = 9, .height = 7, .colourType = 6, .bitDepth = 8, .interlace = true, .rows = rgba};
    const Bytes png = fixtures::EncodePNG(image);
    int32_t w = 0, h = 0;
    const uint8_t* p = PNG_Decode(png.data(), static_cast<int64_t>(png.size()), &w, &h, false);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(Bytes(p, p + rgba.size()), rgba);
}

TEST_F(ImageDecode, DecodeTwiceWithoutReleaseAnswersTheFirstImage)
{
    const Bytes first = fixtures::EncodePNGRGBA(2, 2, Bytes(16, 0x11));
    const Bytes second = fixtures::EncodePNGRGBA(3, 1, Bytes(12, 0x22));
    int32_t w = 0, h = 0;
    const uint8_t* a = PNG_Decode(first.data(), static_cast<int64_t>(first.size()), &w, &h, false);
    ASSERT_NE(a, nullptr);
    // The new data and the halving flag are both ignored while a state is held: the same pointer
    // comes back, and w and h are set to the held 2 x 2 rather than 3 x 1.
    const uint8_t* b = PNG_Decode(second.data(), static_cast<int64_t>(second.size()), &w, &h, true);
    EXPECT_EQ(a, b);
    EXPECT_EQ(w, 2);
    EXPECT_EQ(h, 2);
    EXPECT_EQ(b[0], 0x11);
    // Even data that is not a PNG answers the held image.
    const Bytes junk(4, 0);
    // The held state is answered before the data is looked at, so no signature check fails here.
    EXPECT_EQ(PNG_Decode(junk.data(), 4, &w, &h, false), a);
    // Only a release makes the next call read its data. The pointers a and b must not be used
    // after it.
    PNG_Release();
    b = PNG_Decode(second.data(), static_cast<int64_t>(second.size()), &w, &h, false);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(w, 3);
    EXPECT_EQ(b[0], 0x22);
}

TEST_F(ImageDecode, TextureScaleFourQuartersA512By256Png)
{
    Graphics_SetTextureScale(4);
    const Bytes png = fixtures::EncodePNGRGBA(512, 256, fixtures::PatternRGBA(512, 256));
    int32_t w = 0, h = 0;
    // Scale 4 means two halvings: 512 x 256 to 256 x 128 to 128 x 64.
    ASSERT_NE(PNG_Decode(png.data(), static_cast<int64_t>(png.size()), &w, &h, true), nullptr);
    EXPECT_EQ(w, 128);
    EXPECT_EQ(h, 64);
    // Without this the next call would answer the held 128 x 64 image, whatever its halving flag
    // says.
    PNG_Release();
    // Without halving the scale does not apply.
    ASSERT_NE(PNG_Decode(png.data(), static_cast<int64_t>(png.size()), &w, &h, false), nullptr);
    EXPECT_EQ(w, 512);
    EXPECT_EQ(h, 256);
}

TEST_F(ImageDecode, HalvingStopsWhenASideIsBelowTwo)
{
    Graphics_SetTextureScale(4);
    const Bytes png = fixtures::EncodePNGRGBA(3, 1, fixtures::PatternRGBA(3, 1));
    int32_t w = 0, h = 0;
    // The height of 1 rules out even the first halving although the width would allow it, so size
    // and pixels come back untouched.
    const uint8_t* p = PNG_Decode(png.data(), static_cast<int64_t>(png.size()), &w, &h, true);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(w, 3);
    EXPECT_EQ(h, 1);
    EXPECT_EQ(Bytes(p, p + 12), fixtures::PatternRGBA(3, 1));
    PNG_Release();

    // 8 x 2 with scale 4: halved once to 4 x 1, then the height stops it.
    const Bytes tall = fixtures::EncodePNGRGBA(8, 2, fixtures::PatternRGBA(8, 2));
    ASSERT_NE(PNG_Decode(tall.data(), static_cast<int64_t>(tall.size()), &w, &h, true), nullptr);
    EXPECT_EQ(w, 4);
    EXPECT_EQ(h, 1);
}

TEST_F(ImageDecode, TextureScaleThreeHalvesOnce)
{
    Graphics_SetTextureScale(3);
    const Bytes png = fixtures::EncodePNGRGBA(8, 8, fixtures::PatternRGBA(8, 8));
    int32_t w = 0, h = 0;
    // A scale that is not a power of two is not reached exactly: 3 allows one halving, 8 x 8 to 4
    // x 4, where a second would give 2 x 2.
    ASSERT_NE(PNG_Decode(png.data(), static_cast<int64_t>(png.size()), &w, &h, true), nullptr);
    EXPECT_EQ(w, 4);
    EXPECT_EQ(h, 4);
}

TEST_F(ImageDecode, HalvingAveragesEachTwoByTwoBlockRoundingDown)
{
    // 2 x 2 -> 1 x 1: (10 + 11 + 12 + 14) / 4 = 11 (47 / 4), alpha (255 + 0 + 0 + 1) / 4 = 64.
    Bytes pixels = {10, 0, 100, 255, 11, 1, 100, 0, 12, 2, 100, 0, 14, 3, 103, 1};
    // The result is written over the start of the same buffer. Green is (0 + 1 + 2 + 3) / 4 = 1
    // and blue 403 / 4 = 100; each channel is averaged on its own, so alpha does not weight the
    // colours.
    PNG_HalveImage(pixels.data(), 2, 2);
    EXPECT_EQ(Bytes(pixels.begin(), pixels.begin() + 4), (Bytes{11, 1, 100, 64}));

    // 5 x 3 -> 2 x 1: steps 2.5 and 3; columns 0 and 2 (x = 1: 1 x 2.5 = 2.5 -> 2), row 0.
    Bytes wide(5 * 3 * 4);
    // Each byte tells its column, row and channel apart, and the largest, 4 * 40 + 2 * 4 + 3 =
    // 171, still fits in a byte.
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 5; ++x)
            for (int c = 0; c < 4; ++c) wide[(y * 5 + x) * 4 + c] = static_cast<uint8_t>(x * 40 + y * 4 + c);
    PNG_HalveImage(wide.data(), 5, 3);
    for (int c = 0; c < 4; ++c) {
        // The first block takes columns 0 and 1 of rows 0 and 1: 0 + 40 + 4 + 44 = 88, so 22 plus
        // the channel number.
        EXPECT_EQ(wide[c], (0 + 40 + 4 + 44 + 4 * c) / 4) << c;
        // The second block takes columns 2 and 3: 80 + 120 + 84 + 124 = 408, so 102 plus the
        // channel number. Column 4 and row 2 add nothing. The output pixel sits at byte 4, packed
        // by the new width and not the old one.
        EXPECT_EQ(wide[4 + c], (80 + 120 + 84 + 124 + 4 * c) / 4) << c;
    }
}

TEST_F(ImageDecode, NotAPngLogsBothTextsAndFails)
{
    const Bytes junk = {'G', 'I', 'F', '8', '9', 'a', 0, 0, 0, 0};
    DebugConsoleCapture capture;
    // Starting from 7 shows that the failing call itself writes the -1.
    int32_t w = 7, h = 7;
    EXPECT_EQ(PNG_Decode(junk.data(), static_cast<int64_t>(junk.size()), &w, &h, true), nullptr);
    EXPECT_EQ(w, -1);
    EXPECT_EQ(h, -1);
    EXPECT_EQ(capture.Text(), std::string(kNotPng) + kPngError);
    // A failed decode must leave nothing cached, or the next PNG_Decode would answer the failure
    // instead of reading its data.
    EXPECT_EQ(PNG_CurrentState(), nullptr);
}

TEST_F(ImageDecode, ReadSizeOfANonPngIsFalseWithMinusOneAndBothTexts)
{
    // Three bytes are fewer than the eight of a PNG signature, so the check must also cope with
    // data shorter than what it compares.
    const Bytes junk = {1, 2, 3};
    DebugConsoleCapture capture;
    int32_t w = 0, h = 0;
    EXPECT_FALSE(PNG_ReadSize(junk.data(), static_cast<int64_t>(junk.size()), &w, &h));
    EXPECT_EQ(w, -1);
    EXPECT_EQ(h, -1);
    EXPECT_EQ(capture.Text(), std::string(kNotPng) + kPngError);
    EXPECT_EQ(PNG_CurrentState(), nullptr);
}

TEST_F(ImageDecode, ReadSizeLeavesNoStateAndAnswersTheHeldImage)
{
    const Bytes big = fixtures::EncodePNGRGBA(6, 4, fixtures::PatternRGBA(6, 4));
    const Bytes small = fixtures::EncodePNGRGBA(1, 2, fixtures::PatternRGBA(1, 2));
    int32_t w = 0, h = 0;
    EXPECT_TRUE(PNG_ReadSize(big.data(), static_cast<int64_t>(big.size()), &w, &h));
    EXPECT_EQ(w, 6);
    EXPECT_EQ(h, 4);
    EXPECT_EQ(PNG_CurrentState(), nullptr);
    // The header alone is enough.
    const Bytes header = fixtures::PNGHeaderOnly(300, 200);
    // Image data is not needed for the size, so this passes where PNG_Decode on header-only data
    // fails.
    EXPECT_TRUE(PNG_ReadSize(header.data(), static_cast<int64_t>(header.size()), &w, &h));
    EXPECT_EQ(w, 300);
    EXPECT_EQ(h, 200);

    ASSERT_NE(PNG_Decode(small.data(), static_cast<int64_t>(small.size()), &w, &h, false), nullptr);
    // The size comes from the held 1 x 2 image, not from the 6 x 4 data passed in, just as
    // PNG_Decode would answer.
    EXPECT_TRUE(PNG_ReadSize(big.data(), static_cast<int64_t>(big.size()), &w, &h));
    EXPECT_EQ(w, 1);
    EXPECT_EQ(h, 2);
    // PNG_ReadSize also drops a state that was held before the call, so pixels from an earlier
    // PNG_Decode must not be used once the size has been asked for.
    EXPECT_EQ(PNG_CurrentState(), nullptr);
}

TEST_F(ImageDecode, ReadPngAndReadHeaderWorkOnAStateOfTheirOwn)
{
    const Bytes png = fixtures::EncodePNGRGBA(2, 3, fixtures::PatternRGBA(2, 3));
    // The caller supplies data and size and later calls PNG_ClearState. The cached state behind
    // PNG_Decode takes no part in this.
    PngDecodeState header;
    header.data = png.data();
    header.size = static_cast<int64_t>(png.size());
    ASSERT_TRUE(PNG_ReadHeader(&header));
    EXPECT_EQ(header.width, 2);
    EXPECT_EQ(header.height, 3);
    // Reading the header allocates no pixels, but the library's own structures stay open in png
    // until PNG_ClearState.
    EXPECT_EQ(header.pixels, nullptr);
    EXPECT_NE(header.png, nullptr);
    EXPECT_EQ(header.error, 0);
    PNG_ClearState(&header);
    EXPECT_EQ(header.png, nullptr);

    PngDecodeState full;
    full.data = png.data();
    full.size = static_cast<int64_t>(png.size());
    ASSERT_TRUE(ReadPNG(&full));
    ASSERT_NE(full.pixels, nullptr);
    ASSERT_NE(full.rows, nullptr);
    // Rows point into the one pixel block; with 2 pixels of 4 bytes a row, row 1 starts at byte 8.
    EXPECT_EQ(full.rows[1], full.pixels + 8);
    EXPECT_EQ(Bytes(full.pixels, full.pixels + 24), fixtures::PatternRGBA(2, 3));
    PNG_ClearState(&full);
    EXPECT_EQ(full.pixels, nullptr);
    EXPECT_EQ(PNG_CurrentState(), nullptr);

    PngDecodeState bad;
    const Bytes junk(16, 0);
    bad.data = junk.data();
    bad.size = 16;
    DebugConsoleCapture capture;
    // On failure ReadPNG has already let go of the library structures and set error, so png is
    // null without a call to PNG_ClearState.
    EXPECT_FALSE(ReadPNG(&bad));
    EXPECT_EQ(bad.error, 1);
    EXPECT_EQ(bad.png, nullptr);
    EXPECT_EQ(capture.Text(), std::string(kNotPng) + kPngError);
}

TEST_F(ImageDecode, PngLibraryErrorsLogTheSecondTextOnly)
{
    Bytes png = fixtures::EncodePNGRGBA(4, 4, fixtures::PatternRGBA(4, 4));
    // Offset 20 is 8 bytes of signature, 8 of chunk length and type, and 4 of width, which makes
    // it the first byte of the height. The signature stays intact, so the failure comes from
    // libpng itself.
    png[20] ^= 0x01;  // inside IHDR: its CRC no longer matches
    DebugConsoleCapture capture;
    // libpng prints its own message to the standard error stream, apart from the debug console
    // that capture watches, so the two are checked separately.
    testing::internal::CaptureStderr();
    int32_t w = 0, h = 0;
    EXPECT_EQ(PNG_Decode(png.data(), static_cast<int64_t>(png.size()), &w, &h, false), nullptr);
    const std::string errors = testing::internal::GetCapturedStderr();
    EXPECT_EQ(w, -1);
    EXPECT_EQ(h, -1);
    EXPECT_EQ(capture.Text(), kPngError);
    EXPECT_NE(errors.find("libpng error"), std::string::npos) << errors;
}

TEST_F(ImageDecode, ChecksumsCanBeSwitchedOffForTheFuzzTarget)
{
    const Bytes rgba = fixtures::PatternRGBA(2, 2);
    Bytes png = fixtures::EncodePNGRGBA(2, 2, rgba);
    // Signature 8, length and type 8, and 13 bytes of IHDR put the checksum at offset 29. Only the
    // checksum is damaged, so the pixels can still come out right once it is ignored.
    png[29] ^= 0xFF;  // the IHDR CRC
    DebugConsoleCapture capture;
    testing::internal::CaptureStderr();
    int32_t w = 0, h = 0;
    EXPECT_EQ(PNG_Decode(png.data(), static_cast<int64_t>(png.size()), &w, &h, false), nullptr);
    ImageDecode_SetPngChecksums(false);
    const uint8_t* p = PNG_Decode(png.data(), static_cast<int64_t>(png.size()), &w, &h, false);
    // Switched back on before the ASSERT below, since a failing ASSERT leaves the test at once and
    // TearDown does not restore this setting.
    ImageDecode_SetPngChecksums(true);
    testing::internal::GetCapturedStderr();
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(Bytes(p, p + 16), rgba);
}

TEST_F(ImageDecode, TruncatedPngsFailAtEveryLength)
{
    const Bytes png = fixtures::EncodePNGRGBA(7, 5, fixtures::PatternRGBA(7, 5));
    DebugConsoleCapture capture;
    testing::internal::CaptureStderr();
    // The last 12 bytes are IEND, which the decoder does not read.
    for (size_t n = 0; n + 12 < png.size(); ++n) {
        const Bytes part = Prefix(png, n);
        int32_t w = 0, h = 0;
        EXPECT_EQ(PNG_Decode(part.data(), static_cast<int64_t>(n), &w, &h, false), nullptr) << n;
        EXPECT_EQ(w, -1) << n;
        // If a failure left a state behind, the next length would be answered from it and the loop
        // would stop testing anything.
        EXPECT_EQ(PNG_CurrentState(), nullptr) << n;
    }
    testing::internal::GetCapturedStderr();
    const Bytes whole = Prefix(png, png.size() - 12);
    int32_t w = 0, h = 0;
    // The counterpart of the loop: with exactly the IEND chunk missing the image still decodes.
    EXPECT_NE(PNG_Decode(whole.data(), static_cast<int64_t>(whole.size()), &w, &h, false), nullptr);
}

TEST_F(ImageDecode, AbsurdPngHeadersAreRefusedBeforeAllocating)
{
    DebugConsoleCapture capture;
    testing::internal::CaptureStderr();
    int32_t w = 0, h = 0;
    // Far too large, one past the side limit, the largest value a signed 32-bit size can hold, and
    // zero.
    for (uint32_t side : {100000u, 16385u, 0x7FFFFFFFu, 0u}) {
        const Bytes header = fixtures::PNGHeaderOnly(side, side);
        EXPECT_EQ(PNG_Decode(header.data(), static_cast<int64_t>(header.size()), &w, &h, false), nullptr) << side;
        EXPECT_EQ(w, -1);
        EXPECT_FALSE(PNG_ReadSize(header.data(), static_cast<int64_t>(header.size()), &w, &h)) << side;
    }
    // Within the limits the header reads, but there is no image data.
    const Bytes header = fixtures::PNGHeaderOnly(16384, 2);
    EXPECT_TRUE(PNG_ReadSize(header.data(), static_cast<int64_t>(header.size()), &w, &h));
    // The size is acceptable here, so the refusal comes from the missing image data.
    EXPECT_EQ(PNG_Decode(header.data(), static_cast<int64_t>(header.size()), &w, &h, false), nullptr);
    // A lowered pixel limit refuses what it does not allow.
    ImageDecode_SetPixelLimit(15);
    const Bytes png = fixtures::EncodePNGRGBA(4, 4, fixtures::PatternRGBA(4, 4));
    EXPECT_EQ(PNG_Decode(png.data(), static_cast<int64_t>(png.size()), &w, &h, false), nullptr);
    ImageDecode_SetPixelLimit(16);
    EXPECT_NE(PNG_Decode(png.data(), static_cast<int64_t>(png.size()), &w, &h, false), nullptr);
    const std::string errors = testing::internal::GetCapturedStderr();
    // This is libpng's own wording, so at least one refusal came from limits handed to the
    // library, while it was reading the header.
    EXPECT_NE(errors.find("exceeds user limit"), std::string::npos) << errors;
}

TEST_F(ImageDecode, PngWithEveryByteFlippedNeverCrashes)
{
    // Picked by position, so reordering the seed images silently changes what this test damages.
    const Bytes png = fixtures::SeedImages()[4].bytes;  // the palette image with tRNS
    DebugConsoleCapture capture;
    testing::internal::CaptureStderr();
    for (size_t i = 0; i < png.size(); ++i) {
        Bytes damaged = png;
        damaged[i] ^= 0x5A;
        int32_t w = 0, h = 0;
        // Damage may or may not be noticed, so both outcomes are accepted; a successful decode
        // must still report a usable size.
        if (PNG_Decode(damaged.data(), static_cast<int64_t>(damaged.size()), &w, &h, true) != nullptr) {
            EXPECT_GT(w, 0);
            EXPECT_GT(h, 0);
        }
        // Without this the first damaged file that decodes would answer all the later ones.
        PNG_Release();
    }
    testing::internal::GetCapturedStderr();
}

// ---- JPEG ----

fixtures::JpegImage Flat(int32_t w, int32_t h, int components, const Bytes& value)
{
    fixtures::JpegImage image{.width = w, .height = h, .components = components, .quality = 100};
    // value must hold one byte for each component; it is repeated for each pixel, so 16 x 8 with
    // three components gives 384 samples. A flat colour loses little in compression, which allows
    // tight tolerances.
    for (int32_t i = 0; i < w * h; ++i) image.samples.insert(image.samples.end(), value.begin(), value.end());
    return image;
}

// Takes a value packed by Pixels::At; the shifts 24, 16, 8 and 0 pick red, green, blue and alpha
// in turn. The tolerance covers JPEG's rounding and lossy coding, so exact channels need a check
// of their own.
void ExpectNear(uint32_t actual, const uint8_t expected[4], int tolerance, const char* what)
{
    for (int c = 0; c < 4; ++c) {
        const int got = static_cast<int>(actual >> (24 - 8 * c) & 0xFF);
        EXPECT_NEAR(got, expected[c], tolerance) << what << " channel " << c;
    }
}

TEST_F(ImageDecode, JpegColourComesOutRgbWithOpaqueAlpha)
{
    const Bytes jpeg = fixtures::EncodeJPEG(Flat(16, 8, 3, {200, 100, 50}));
    Pixels p;
    DecodeJpeg(jpeg, p);
    ASSERT_NE(p.data, nullptr);
    EXPECT_EQ(p.width, 16);
    EXPECT_EQ(p.height, 8);
    const uint8_t expected[4] = {200, 100, 50, 255};
    for (int32_t y = 0; y < 8; ++y)
        for (int32_t x = 0; x < 16; ++x) ExpectNear(p.At(x, y), expected, 3, "rgb");
    // Alpha does not come from the lossy data, so it must be exactly 255; the tolerance of 3 above
    // would let 252 pass.
    for (int32_t i = 0; i < 16 * 8; ++i) EXPECT_EQ(p.data[i * 4 + 3], 255);
}

TEST_F(ImageDecode, GreyJpegGivesEqualChannels)
{
    fixtures::JpegImage grey{.width = 8, .height = 8, .components = 1, .quality = 90};
    // A ramp from 0 to 252, so the levels are tested over nearly the full range and not at one
    // value only.
    for (int i = 0; i < 64; ++i) grey.samples.push_back(static_cast<uint8_t>(i * 4));
    const Bytes jpeg = fixtures::EncodeJPEG(grey);
    Pixels p;
    DecodeJpeg(jpeg, p);
    ASSERT_NE(p.data, nullptr);
    for (int32_t i = 0; i < 64; ++i) {
        // The three channels are copies of one decoded sample, so they match exactly even where
        // the sample itself is a little off.
        EXPECT_EQ(p.data[i * 4], p.data[i * 4 + 1]);
        EXPECT_EQ(p.data[i * 4], p.data[i * 4 + 2]);
        EXPECT_EQ(p.data[i * 4 + 3], 255);
        EXPECT_NEAR(p.data[i * 4], i * 4, 8);
    }
}

TEST_F(ImageDecode, CmykJpegGivesItsFourBytesUnchanged)
{
    const Bytes jpeg = fixtures::EncodeJPEG(Flat(8, 8, 4, {10, 80, 160, 240}));
    Pixels p;
    DecodeJpeg(jpeg, p);
    ASSERT_NE(p.data, nullptr);
    // The fourth byte is the file's fourth component, not an alpha: nothing is converted to RGB
    // and nothing is set to 255.
    const uint8_t expected[4] = {10, 80, 160, 240};
    ExpectNear(p.At(3, 3), expected, 2, "cmyk");
}

TEST_F(ImageDecode, ProgressiveAndTablesFirstJpegsDecode)
{
    fixtures::JpegImage image = Flat(24, 16, 3, {30, 60, 90});
    const uint8_t expected[4] = {30, 60, 90, 255};
    image.progressive = true;
    Pixels progressive;
    DecodeJpeg(fixtures::EncodeJPEG(image), progressive);
    ASSERT_NE(progressive.data, nullptr);
    EXPECT_EQ(progressive.width, 24);
    ExpectNear(progressive.At(20, 10), expected, 3, "progressive");

    image.progressive = false;
    // The decoder must not stop at the first end marker: the tables read before it have to be kept
    // for the image datastream that follows.
    const Bytes tablesFirst = fixtures::EncodeJPEGTablesFirst(image);
    // The stream opens with a tables-only datastream: SOI, tables, EOI.
    ASSERT_EQ(tablesFirst[0], 0xFF);
    ASSERT_EQ(tablesFirst[1], 0xD8);
    Pixels p;
    DecodeJpeg(tablesFirst, p);
    ASSERT_NE(p.data, nullptr);
    EXPECT_EQ(p.width, 24);
    EXPECT_EQ(p.height, 16);
    ExpectNear(p.At(0, 15), expected, 3, "tables first");
}

TEST_F(ImageDecode, CorruptJpegRaisesTheLibraryMessageAsARuntimeError)
{
    CapturedErrors errors;
    const Bytes junk = {0xFF, 0xD8, 0xFF, 0x00, 0x01, 0x02, 0x03};
    testing::internal::CaptureStderr();
    Pixels p;
    // The preset 77 shows that an error leaves the size alone, unlike PNG_Decode, which sets -1.
    p.width = p.height = 77;
    DecodeJpeg(junk, p);
    const std::string text = testing::internal::GetCapturedStderr();
    EXPECT_EQ(p.data, nullptr);
    EXPECT_EQ(p.width, 77);
    // With capture on, the error only sets this flag and ReadJPEG returns null normally; the next
    // test covers the throwing path.
    EXPECT_TRUE(VM_ErrorFlag());
    ASSERT_FALSE(text.empty());
    EXPECT_EQ(text.back(), '\n');
}

TEST_F(ImageDecode, CorruptJpegThrowsTheRuntimeErrorWhenNotCaptured)
{
    const bool saved = VM_ErrorCapture();
    // CapturedErrors cannot be used here because it turns capture on, so the setting is saved and
    // switched by hand.
    VM_SetErrorCapture(false);
    // A start marker and then a frame header whose length of 2 covers only the length field
    // itself, leaving no room for the image size.
    const Bytes junk = {0xFF, 0xD8, 0xFF, 0xC0, 0x00, 0x02};
    testing::internal::CaptureStderr();
    int32_t w = 0, h = 0;
    // The placeholder tells an exception that never came from one that came with an empty message.
    std::string message = "<nothing thrown>";
    try {
        ReadJPEG(junk.data(), static_cast<int64_t>(junk.size()), &w, &h);
    } catch (KXQVLException& exception) {
        const char* text = KXQVLException_Message(&exception.value);
        // The text is copied into the string before ReleaseThrown frees the error that holds it.
        message = text != nullptr ? text : "";
        ReleaseThrown(exception.value);
    }
    const std::string printed = testing::internal::GetCapturedStderr();
    // The library's message, on the standard error stream and as the error's text.
    EXPECT_NE(message, "<nothing thrown>");
    EXPECT_FALSE(message.empty());
    // (The library's first warning, "Premature end of JPEG file", comes before it.)
    const std::string line = message + "\n";
    // Guards the subtraction below: a shorter output would make the unsigned position wrap around
    // and substr throw.
    ASSERT_GE(printed.size(), line.size());
    EXPECT_EQ(printed.substr(printed.size() - line.size()), line) << printed;
    VM_SetErrorCapture(saved);
    VM_ClearErrorFlag();
}

TEST_F(ImageDecode, EmptyJpegDataGivesNullWithoutAnError)
{
    CapturedErrors errors;
    int32_t w = 0, h = 0;
    const uint8_t byte = 0xFF;
    // Either a zero size or a null pointer alone is enough for a null result. Capture is on so
    // that an error raised by mistake would show in the flag instead of ending the test.
    EXPECT_EQ(ReadJPEG(&byte, 0, &w, &h), nullptr);
    EXPECT_EQ(ReadJPEG(nullptr, 100, &w, &h), nullptr);
    EXPECT_FALSE(VM_ErrorFlag());
}

TEST_F(ImageDecode, TruncatedJpegsNeverReadPastTheirEnd)
{
    CapturedErrors errors;
    fixtures::JpegImage image{.width = 16, .height = 16, .components = 3, .quality = 80};
    // The cast wraps the values at 256, giving uneven samples, so the compressed data is long
    // enough for many different cuts.
    for (int i = 0; i < 16 * 16 * 3; ++i) image.samples.push_back(static_cast<uint8_t>(i * 7));
    testing::internal::CaptureStderr();
    // A progressive file spreads its data over several scans, so cuts fall in places that a
    // baseline file does not have.
    for (bool progressive : {false, true}) {
        image.progressive = progressive;
        const Bytes jpeg = fixtures::EncodeJPEG(image);
        int decoded = 0;
        for (size_t n = 1; n < jpeg.size(); ++n) {
            Pixels p;
            // Prefix makes a block of exactly n bytes, so reading even one byte too far leaves the
            // allocation.
            DecodeJpeg(Prefix(jpeg, n), p);
            if (p.data != nullptr) {
                ++decoded;
                EXPECT_EQ(p.width, 16);
                EXPECT_EQ(p.height, 16);
            }
        }
        // Once the header is complete the library's end-of-data handling decodes what is there.
        EXPECT_GT(decoded, 0);
    }
    testing::internal::GetCapturedStderr();
}

TEST_F(ImageDecode, JpegWithEveryByteFlippedNeverCrashes)
{
    // Capture keeps a library error from being thrown out of the loop, so the damaged files after
    // it are still tried.
    CapturedErrors errors;
    const Bytes jpeg = fixtures::EncodeJPEG(Flat(16, 8, 3, {1, 2, 3}));
    testing::internal::CaptureStderr();
    for (size_t i = 0; i < jpeg.size(); ++i) {
        Bytes damaged = jpeg;
        damaged[i] ^= 0xA5;
        // A new Pixels for each file frees whatever decoded before the next one starts.
        Pixels p;
        DecodeJpeg(damaged, p);
    }
    testing::internal::GetCapturedStderr();
}

TEST_F(ImageDecode, AbsurdJpegSizesAreRefusedWithoutAnError)
{
    CapturedErrors errors;
    const Bytes jpeg = fixtures::EncodeJPEG(Flat(8, 8, 3, {9, 9, 9}));
    testing::internal::CaptureStderr();
    // One size over on both sides, then each side over by itself. Only the size in the file is
    // changed; the compressed data stays that of an 8 x 8 image.
    for (auto [w, h] : {std::pair<uint16_t, uint16_t>{65000, 65000}, {16385, 8}, {8, 20000}}) {
        Pixels p;
        DecodeJpeg(fixtures::PatchJPEGSize(jpeg, w, h), p);
        EXPECT_EQ(p.data, nullptr) << w << " x " << h;
    }
    // A refused size is a quiet null, unlike corrupt data, which raises a runtime error.
    EXPECT_FALSE(VM_ErrorFlag());
    // The 8 x 8 image has 64 pixels, so a limit of 63 refuses it and 64, set below, lets it
    // through.
    ImageDecode_SetPixelLimit(63);
    Pixels limited;
    DecodeJpeg(jpeg, limited);
    EXPECT_EQ(limited.data, nullptr);
    testing::internal::GetCapturedStderr();
    ImageDecode_SetPixelLimit(64);
    Pixels allowed;
    DecodeJpeg(jpeg, allowed);
    EXPECT_NE(allowed.data, nullptr);
}

TEST_F(ImageDecode, JpegWithTooManyScansIsAFatalError)
{
    CapturedErrors errors;
    const Bytes jpeg = fixtures::EncodeJPEGManyScans();
    testing::internal::CaptureStderr();
    Pixels p;
    DecodeJpeg(jpeg, p);
    const std::string text = testing::internal::GetCapturedStderr();
    EXPECT_EQ(p.data, nullptr);
    EXPECT_TRUE(VM_ErrorFlag());
    // Scan 501 is the first one past the cap of 500. The cap bounds the work that a small file can
    // demand by repeating scans, and passing it raises an error instead of returning a partial
    // image.
    EXPECT_NE(text.find("Scan number 501 exceeds maximum scans (500)\n"), std::string::npos) << text;
}

// ---- GIF ----

const std::vector<fixtures::GifColour> kFour = {{0, 0, 0}, {255, 0, 0}, {0, 255, 0}, {0, 0, 255}};

TEST_F(ImageDecode, GifIndicesBecomeTheirColoursAtFullAlpha)
{
    fixtures::GifImage gif{.screenWidth = 4, .screenHeight = 2, .globalColours = kFour};
    // Indices run row by row, 0 1 2 3 and then 3 2 1 0, so the pixel at (0, 1) is the fifth index
    // and comes out blue.
    gif.frames.push_back({.width = 4, .height = 2, .indices = {0, 1, 2, 3, 3, 2, 1, 0}});
    Pixels p;
    DecodeGif(fixtures::EncodeGIF(gif), p);
    ASSERT_NE(p.data, nullptr);
    EXPECT_EQ(p.width, 4);
    EXPECT_EQ(p.height, 2);
    EXPECT_EQ(p.At(0, 0), 0x000000FFu);
    EXPECT_EQ(p.At(1, 0), 0xFF0000FFu);
    EXPECT_EQ(p.At(2, 0), 0x00FF00FFu);
    EXPECT_EQ(p.At(3, 0), 0x0000FFFFu);
    EXPECT_EQ(p.At(0, 1), 0x0000FFFFu);
}

TEST_F(ImageDecode, GifControlBlockWithTheFlagClearLeavesEveryPixelOpaque)
{
    fixtures::GifImage gif{.screenWidth = 2, .screenHeight = 2, .globalColours = kFour};
    // The block names index 1 as transparent, but flag bit 0 is clear, so the name has to be
    // ignored.
    gif.frames.push_back({.width = 2, .height = 2, .indices = {1, 1, 2, 1}, .controlFlags = 0, .transparentIndex = 1});
    Pixels p;
    DecodeGif(fixtures::EncodeGIF(gif), p);
    ASSERT_NE(p.data, nullptr);
    for (int32_t i = 0; i < 4; ++i) EXPECT_EQ(p.data[i * 4 + 3], 0xFF) << i;

    gif.frames[0].controlFlags = 1;
    Pixels q;
    DecodeGif(fixtures::EncodeGIF(gif), q);
    ASSERT_NE(q.data, nullptr);
    EXPECT_EQ(q.At(0, 0), 0xFF000000u);  // the colour kept, alpha 0
    // Index 2 is not the transparent one and stays opaque, so the flag affects a single colour
    // only.
    EXPECT_EQ(q.At(0, 1), 0x00FF00FFu);
}

TEST_F(ImageDecode, GifLocalColourTableBeatsTheGlobalOne)
{
    fixtures::GifImage gif{.screenWidth = 2, .screenHeight = 1, .globalColours = kFour};
    // The same indices would give black and red from the global table, so a mix-up of the tables
    // is seen at once.
    gif.frames.push_back({.width = 2, .height = 1, .localColours = {{10, 20, 30}, {40, 50, 60}}, .indices = {0, 1}});
    Pixels p;
    DecodeGif(fixtures::EncodeGIF(gif), p);
    ASSERT_NE(p.data, nullptr);
    EXPECT_EQ(p.At(0, 0), 0x0A141EFFu);
    EXPECT_EQ(p.At(1, 0), 0x28323CFFu);
}

TEST_F(ImageDecode, GifWithoutAnyColourTableIsTransparentBlack)
{
    fixtures::GifImage gif{.screenWidth = 3, .screenHeight = 2, .globalColours = kFour};
    gif.frames.push_back({.width = 3, .height = 2, .indices = {1, 1, 1, 1, 1, 1}});
    Bytes bytes = fixtures::EncodeGIF(gif);
    // giflib writes no image without a table: drop the global one from the file.
    ASSERT_EQ(bytes[10] & 0x80, 0x80);
    // Byte 10 follows the 6-byte signature and the 4 bytes of screen size; its top bit announces a
    // global colour table. The bit and the table must go together, or the table would be read as
    // blocks.
    bytes[10] &= 0x7F;
    // The table starts after the 13 bytes of signature and screen descriptor and takes 4 colours
    // of 3 bytes.
    bytes.erase(bytes.begin() + 13, bytes.begin() + 13 + 12);
    Pixels p;
    DecodeGif(bytes, p);
    ASSERT_NE(p.data, nullptr);
    EXPECT_EQ(p.width, 3);
    EXPECT_EQ(Bytes(p.data, p.data + 24), Bytes(24, 0));
}

TEST_F(ImageDecode, GifOnlyTheFirstImageAndItsControlBlockCount)
{
    fixtures::GifImage gif{.screenWidth = 2, .screenHeight = 1, .globalColours = kFour};
    gif.frames.push_back({.width = 2, .height = 1, .indices = {1, 2}});
    // If this frame's control block were applied to the first image, index 1 there would lose its
    // alpha.
    gif.frames.push_back({.width = 2, .height = 1, .indices = {3, 3}, .controlFlags = 1, .transparentIndex = 1});
    Pixels p;
    DecodeGif(fixtures::EncodeGIF(gif), p);
    ASSERT_NE(p.data, nullptr);
    EXPECT_EQ(p.At(0, 0), 0xFF0000FFu);
    EXPECT_EQ(p.At(1, 0), 0x00FF00FFu);
}

TEST_F(ImageDecode, GifLastControlBlockBeforeTheImageWins)
{
    fixtures::GifImage gif{.screenWidth = 2, .screenHeight = 1, .globalColours = kFour};
    gif.frames.push_back({.width = 2, .height = 1, .indices = {1, 2}, .controlFlags = 1, .transparentIndex = 2});
    Bytes bytes = fixtures::EncodeGIF(gif);
    // A second control block naming index 1 goes in right before the first one.
    const Bytes control = {0x21, 0xF9, 0x04, 0x01, 0x00, 0x00, 0x01, 0x00};
    const size_t at = 6 + 7 + 12;  // signature, screen descriptor, four colours
    // Confirms that the frame's own control block starts at byte 25, so the insertion lands
    // between whole blocks.
    ASSERT_EQ(bytes[at], 0x21);
    bytes.insert(bytes.begin() + static_cast<ptrdiff_t>(at), control.begin(), control.end());
    Pixels p;
    DecodeGif(bytes, p);
    ASSERT_NE(p.data, nullptr);
    EXPECT_EQ(p.At(0, 0), 0xFF0000FFu);  // index 1: named by the first block only
    EXPECT_EQ(p.At(1, 0), 0x00FF0000u);  // index 2: the last block wins
}

TEST_F(ImageDecode, GifInterlacedImageLandsRowByRow)
{
    fixtures::GifImage gif{.screenWidth = 1, .screenHeight = 10, .globalColours = kFour};
    fixtures::GifFrame frame{.width = 1, .height = 10, .interlace = true};
    // The indices are given in display order. Interlaced files store rows 0 and 8 first, so rows
    // taken in file order would put row 8, index 0, where row 1, index 1, belongs.
    for (int r = 0; r < 10; ++r) frame.indices.push_back(static_cast<uint8_t>(r % 4));
    gif.frames.push_back(frame);
    Pixels p;
    DecodeGif(fixtures::EncodeGIF(gif), p);
    ASSERT_NE(p.data, nullptr);
    const uint32_t colours[4] = {0x000000FFu, 0xFF0000FFu, 0x00FF00FFu, 0x0000FFFFu};
    for (int r = 0; r < 10; ++r) EXPECT_EQ(p.At(0, r), colours[r % 4]) << r;
}

// The raster is read as if it covered the screen; past the raster the screen is
// transparent black (the raster is never read past its end).
TEST_F(ImageDecode, GifImageSmallerThanTheScreenFillsTheScreenFromItsRaster)
{
    fixtures::GifImage gif{.screenWidth = 3, .screenHeight = 3, .globalColours = kFour};
    // The offset of 1, 1 has no effect: the four indices fill the screen from its top left corner,
    // three to the first row and the fourth to (0, 1).
    gif.frames.push_back({.left = 1, .top = 1, .width = 2, .height = 2, .indices = {1, 2, 3, 1}});
    Pixels p;
    DecodeGif(fixtures::EncodeGIF(gif), p);
    ASSERT_NE(p.data, nullptr);
    EXPECT_EQ(p.At(0, 0), 0xFF0000FFu);
    EXPECT_EQ(p.At(1, 0), 0x00FF00FFu);
    EXPECT_EQ(p.At(2, 0), 0x0000FFFFu);
    EXPECT_EQ(p.At(0, 1), 0xFF0000FFu);
    // Screen pixels 4 to 8 have no index left and come out with alpha 0 as well, unlike index 0,
    // which would be opaque black.
    for (int i = 4; i < 9; ++i) EXPECT_EQ(p.At(i % 3, i / 3), 0u) << i;
}

TEST_F(ImageDecode, GifImageLargerThanTheScreenIsCutToTheScreen)
{
    fixtures::GifImage gif{.screenWidth = 2, .screenHeight = 1, .globalColours = kFour};
    // Only the first two indices of the top row are used; the third column and the second row fall
    // outside the 2 x 1 screen.
    gif.frames.push_back({.width = 3, .height = 2, .indices = {1, 2, 3, 0, 1, 2}});
    Pixels p;
    DecodeGif(fixtures::EncodeGIF(gif), p);
    ASSERT_NE(p.data, nullptr);
    EXPECT_EQ(p.width, 2);
    EXPECT_EQ(p.height, 1);
    EXPECT_EQ(p.At(0, 0), 0xFF0000FFu);
    EXPECT_EQ(p.At(1, 0), 0x00FF00FFu);
}

// An index at or above the colour table's count has no
// colour and gives transparent black.
TEST_F(ImageDecode, GifIndicesBeyondTheColourTableAreTransparentBlack)
{
    const std::vector<fixtures::GifColour> eight = {{1, 1, 1}, {2, 2, 2}, {3, 3, 3}, {4, 4, 4},
                                                    {5, 5, 5}, {6, 6, 6}, {7, 7, 7}, {8, 8, 8}};
    fixtures::GifImage gif{.screenWidth = 8, .screenHeight = 1, .globalColours = eight};
    gif.frames.push_back({.width = 8, .height = 1, .indices = {0, 1, 2, 3, 4, 5, 6, 7}});
    Bytes bytes = fixtures::EncodeGIF(gif);
    // Declare a table of 4 entries and drop the last 4; the image still uses 3-bit codes.
    ASSERT_EQ(bytes[10] & 0x07, 2);
    bytes[10] = static_cast<uint8_t>((bytes[10] & ~0x07) | 1);
    // Colours 4 to 7 take up bytes 25 to 36. They must leave the file with the changed count, or
    // they would be read as the next blocks.
    bytes.erase(bytes.begin() + 13 + 12, bytes.begin() + 13 + 24);
    Pixels p;
    DecodeGif(bytes, p);
    ASSERT_NE(p.data, nullptr);
    // The entry for index x has x + 1 in all three channels; index 2, for example, gives
    // 0x030303FF.
    for (int x = 0; x < 4; ++x) EXPECT_EQ(p.At(x, 0), 0x01010100u * (x + 1) | 0xFF) << x;
    for (int x = 4; x < 8; ++x) EXPECT_EQ(p.At(x, 0), 0u) << x;
}

TEST_F(ImageDecode, GifThatDoesNotReadGivesNull)
{
    Pixels p;
    const Bytes junk = {'G', 'I', 'F', '8', '7', 'b', 1, 0};
    DecodeGif(junk, p);
    EXPECT_EQ(p.data, nullptr);
    Pixels none;
    DecodeGif(fixtures::GIFHeaderOnly(4, 4), none);  // no image at all
    EXPECT_EQ(none.data, nullptr);
    Pixels empty;
    // The size of 0 must be enough for a null result even though the pointer is valid.
    empty.data = ReadGIF(junk.data(), 0, &empty.width, &empty.height);
    EXPECT_EQ(empty.data, nullptr);
}

TEST_F(ImageDecode, TruncatedGifsFailAtEveryLength)
{
    fixtures::GifImage gif{.screenWidth = 5, .screenHeight = 4, .globalColours = kFour};
    fixtures::GifFrame frame{.width = 5, .height = 4, .interlace = true, .controlFlags = 1, .transparentIndex = 2};
    for (int i = 0; i < 20; ++i) frame.indices.push_back(static_cast<uint8_t>(i * 3 % 4));
    gif.frames.push_back(frame);
    frame.interlace = false;
    gif.frames.push_back(frame);  // a second image: damage there fails the whole file
    const Bytes bytes = fixtures::EncodeGIF(gif);
    // Runs up to a file that lacks only its last byte. Even that must fail, although both images
    // are complete by then.
    for (size_t n = 0; n < bytes.size(); ++n) {
        Pixels p;
        DecodeGif(Prefix(bytes, n), p);
        EXPECT_EQ(p.data, nullptr) << n << " of " << bytes.size();
    }
    Pixels whole;
    DecodeGif(bytes, whole);
    EXPECT_NE(whole.data, nullptr);
}

TEST_F(ImageDecode, GifWithEveryByteFlippedNeverCrashes)
{
    fixtures::GifImage gif{.screenWidth = 4, .screenHeight = 3, .globalColours = kFour};
    // A local table and a control block are included so that the damage also reaches those parts
    // of the format.
    fixtures::GifFrame frame{.width = 4, .height = 3, .localColours = kFour, .controlFlags = 1};
    for (int i = 0; i < 12; ++i) frame.indices.push_back(static_cast<uint8_t>(i % 4));
    gif.frames.push_back(frame);
    const Bytes bytes = fixtures::EncodeGIF(gif);
    for (size_t i = 0; i < bytes.size(); ++i) {
        // One low bit, the top bit and all bits: small changes to counts and indices, changed
        // flags, and completely different block types.
        for (uint8_t flip : {0x01, 0x80, 0xFF}) {
            Bytes damaged = bytes;
            damaged[i] ^= flip;
            Pixels p;
            DecodeGif(damaged, p);
        }
    }
}

TEST_F(ImageDecode, AbsurdGifSizesAreRefusedBeforeAllocating)
{
    Pixels screen;
    DecodeGif(fixtures::GIFHeaderOnly(65535, 65535), screen);
    EXPECT_EQ(screen.data, nullptr);
    Pixels wide;
    DecodeGif(fixtures::GIFHeaderOnly(16385, 1), wide);
    EXPECT_EQ(wide.data, nullptr);

    // An image descriptor claiming 60000 x 60000 inside a small screen: read line by line,
    // it fails when its data runs out, with nothing allocated at its size.
    fixtures::GifImage gif{.screenWidth = 2, .screenHeight = 2, .globalColours = kFour};
    gif.frames.push_back({.width = 2, .height = 2, .indices = {0, 1, 2, 3}});
    Bytes bytes = fixtures::EncodeGIF(gif);
    const size_t descriptor = 6 + 7 + 12;
    // 0x2C opens an image descriptor; the check makes sure that the patch below hits the size
    // fields and not some other block.
    ASSERT_EQ(bytes[descriptor], 0x2C);
    // After the separator byte and two 2-byte offsets come the width at 5 and the height at 7, low
    // byte first: 0x60, 0xEA is 0xEA60, or 60000.
    for (size_t k : {descriptor + 5, descriptor + 7}) {
        bytes[k] = 0x60;
        bytes[k + 1] = 0xEA;
    }
    const int64_t before = MemoryManager::TotalBytes();
    Pixels huge;
    DecodeGif(bytes, huge);
    EXPECT_EQ(huge.data, nullptr);
    // The count is taken while huge is still alive, so it shows that the failed read neither kept
    // nor returned a block.
    EXPECT_EQ(MemoryManager::TotalBytes(), before);

    // The unpatched 2 x 2 image has 4 pixels, one more than this limit allows.
    ImageDecode_SetPixelLimit(3);
    Pixels limited;
    DecodeGif(fixtures::EncodeGIF(gif), limited);
    EXPECT_EQ(limited.data, nullptr);
}

// ---- the seed images ----

TEST_F(ImageDecode, EverySeedImageDecodesByItsLeadingBytes)
{
    for (const fixtures::NamedImage& seed : fixtures::SeedImages()) {
        const Bytes& b = seed.bytes;
        int32_t w = 0, h = 0;
        uint8_t* pixels = nullptr;
        bool png = false;
        // Each branch checks the size before reading the leading bytes. Anything that matches no
        // signature goes to the PNG decoder, so a seed of an unknown kind fails there with its
        // name.
        if (b.size() >= 3 && b[0] == 0xFF && b[1] == 0xD8 && b[2] == 0xFF) {
            pixels = ReadJPEG(b.data(), static_cast<int64_t>(b.size()), &w, &h);
        } else if (b.size() >= 4 && b[0] == 'G' && b[1] == 'I' && b[2] == 'F' && b[3] == '8') {
            pixels = ReadGIF(b.data(), static_cast<int64_t>(b.size()), &w, &h);
        } else if (b.size() >= 2 && b[0] == 'B' && b[1] == 'M') {
            continue;  // the bitmap tests read these
        } else {
            pixels = PNG_Decode(b.data(), static_cast<int64_t>(b.size()), &w, &h, false);
            png = true;
        }
        EXPECT_NE(pixels, nullptr) << seed.name;
        EXPECT_GT(w, 0) << seed.name;
        EXPECT_GT(h, 0) << seed.name;
        // The two kinds are owned differently: PNG pixels belong to the cached state, and calling
        // QV_FREE on them would leave that state with a dangling pointer. The release also lets
        // the next PNG seed be read instead of answered from the cache.
        if (png) {
            PNG_Release();
        } else {
            QV_FREE(pixels);
        }
    }
}

}  // namespace
