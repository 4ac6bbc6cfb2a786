// The GIF recorder on the offscreen device: recordings take surfaces as frames and the GIF that
// giflib writes is read back with giflib's decoder, frames, palettes and control blocks and all.
#include <gtest/gtest.h>

#include <gif_lib.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "builtins/GifRecorder.h"
#include "data/Buffer.h"
#include "data/Buffers.h"
#include "gfx/Primitives.h"
#include "gfx/Surfaces.h"
#include "support/GameFolderScope.h"
#include "support/OffscreenDevice.h"
#include "support/TempDir.h"
#include "value/RValue.h"
#include "value/ValueError.h"
#include "vm/BuiltinTable.h"
#include "vm/RuntimeError.h"

namespace {

// Reads the whole saved file into memory so that a GIF on disk and one in a buffer go through the
// same decoder.
std::vector<uint8_t> FileBytes(const std::string& path)
{
    const std::string text = TempDir::Read(path);
    return {text.begin(), text.end()};
}

// A decoded GIF, freed with it.
class DecodedGif {
public:
    // Giflib keeps `this` as its user data and calls Read during DGifOpen, before this constructor
    // ends. That works because m_bytes, m_at and m_gif are all initialised before the body runs.
    // The object must stay where it was built: a copy would share the handle and close it twice.
    explicit DecodedGif(std::vector<uint8_t> bytes) : m_bytes(std::move(bytes))
    {
        int error = 0;
        m_gif = DGifOpen(this, Read, &error);
        // The decoder refuses a stream without frames once it has read its screen
        // descriptor; that much is kept for the tests of recordings without frames.
        if (m_gif != nullptr && DGifSlurp(m_gif) != GIF_OK && !(m_gif->Error == D_GIF_ERR_NO_IMAG_DSCR && m_gif->ImageCount == 0)) {
            // Any other decoding error closes the handle and leaves it null, so Ok() turns false
            // and the destructor has nothing to close again.
            DGifCloseFile(m_gif, &error);
            m_gif = nullptr;
        }
    }
    ~DecodedGif()
    {
        int error = 0;
        if (m_gif != nullptr) DGifCloseFile(m_gif, &error);
    }
    // Null when decoding failed, so a test asserts Ok() before it goes through this operator.
    GifFileType* operator->() const { return m_gif; }
    bool Ok() const { return m_gif != nullptr; }
    // The colour of a frame's pixel from its local colour map.
    GifColorType Pixel(int frame, int x, int y) const
    {
        const SavedImage& image = m_gif->SavedImages[frame];
        // A frame's own colour map takes precedence; a frame without one uses the screen's map.
        const ColorMapObject* map = image.ImageDesc.ColorMap != nullptr ? image.ImageDesc.ColorMap : m_gif->SColorMap;
        return map->Colors[image.RasterBits[y * image.ImageDesc.Width + x]];
    }
    // The raw palette index, not its colour, for tests that expect a given entry of the fixed
    // palette. The raster is row by row: in a frame 6 wide, pixel (2, 1) is byte 1 * 6 + 2 = 8.
    int Index(int frame, int x, int y) const
    {
        const SavedImage& image = m_gif->SavedImages[frame];
        return image.RasterBits[y * image.ImageDesc.Width + x];
    }
    const std::vector<uint8_t>& Bytes() const { return m_bytes; }

private:
    // Giflib's input callback. It hands out at most what is left and returns that count, so a
    // stream that ends early shows up as a short read. m_at never passes the size, which keeps the
    // unsigned subtraction from wrapping.
    static int Read(GifFileType* gif, GifByteType* out, int length)
    {
        auto* self = static_cast<DecodedGif*>(gif->UserData);
        const size_t n = std::min(static_cast<size_t>(length), self->m_bytes.size() - self->m_at);
        std::memcpy(out, self->m_bytes.data() + self->m_at, n);
        self->m_at += n;
        return static_cast<int>(n);
    }
    std::vector<uint8_t> m_bytes;
    size_t m_at = 0;
    GifFileType* m_gif = nullptr;
};

class GifRecorderTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(device.Ok()); }
    // Recordings, surfaces and buffers live in global tables, and the tests leave the buffers from
    // Gif_SaveBuffer for this to free. The error capture and flag are global too and would
    // otherwise carry over into the next test.
    void TearDown() override
    {
        Gif_FreeAll();
        for (int32_t s : surfaces) GR_Surface_Free(s, true);
        Buffer_FreeAll();
        VM_SetErrorCapture(false);
        VM_ClearErrorFlag();
    }

    // A surface cleared to a colour (0xAABBGGRR).
    int32_t Surface(int width, int height, uint32_t colour)
    {
        const int32_t s = GR_Surface_Create(width, height, -1);
        EXPECT_GE(s, 0);
        // The clear acts on the current target, so the surface has to be bound first and unbound
        // afterwards. These are EXPECTs because ASSERT cannot be used in a function that returns a
        // value.
        EXPECT_TRUE(GR_Surface_SetTarget(0, s));
        GR_Draw_Clear(colour);
        EXPECT_TRUE(GR_Surface_ResetTarget());
        // Registered here so that TearDown frees it, whichever way the test ends.
        surfaces.push_back(s);
        return s;
    }
    // The write position marks the end of the GIF, so only the bytes before it are taken. An id
    // without a buffer, such as the -1 of a failed save, gives no bytes, and the decoder's Ok()
    // then fails.
    static std::vector<uint8_t> BufferBytes(int32_t id)
    {
        IBuffer* b = Buffer_Get(id);
        return b != nullptr ? std::vector<uint8_t>(b->m_pData, b->m_pData + b->m_Position) : std::vector<uint8_t>{};
    }

    OffscreenDevice device{32, 32};
    std::vector<int32_t> surfaces;
};

TEST_F(GifRecorderTest, RecordingIdsTakeTheFirstFreeSlot)
{
    TempDir dir;
    GameFolderScope folder(dir.path(), dir.path());
    EXPECT_EQ(Gif_Open(100, 100, false, 0), 0);
    EXPECT_EQ(Gif_Open(100, 100, false, 0), 1);
    // Saving ends the recording and releases its slot, so the next open gets 0 again although 1 is
    // still in use.
    EXPECT_EQ(Gif_Save(0, "first.gif"), 0);
    EXPECT_EQ(Gif_Open(100, 100, false, 0), 0);
    EXPECT_EQ(Gif_Save(7, "none.gif"), -1);
    EXPECT_EQ(Gif_SaveBuffer(-1), -1);
    // Sizes that cannot make a raster open nothing.
    for (auto [w, h] : {std::pair{0, 5}, {5, -1}, {1 << 20, 1 << 20}}) EXPECT_EQ(Gif_Open(w, h, false, 0), -1) << w << "x" << h;
    // The saved file is a whole GIF with no frame.
    DecodedGif gif(FileBytes(dir.path() + "/first.gif"));
    // Holds for a recording without frames only because DecodedGif tolerates that one decoder
    // error.
    ASSERT_TRUE(gif.Ok());
    EXPECT_EQ(gif->SWidth, 100);
    EXPECT_EQ(gif->ImageCount, 0);
}

TEST_F(GifRecorderTest, TheFixedPaletteAndTheBackgroundIndex)
{
    // The indices pack three bits of red, three of green and two of blue: (32, 0, 64) gives 1 * 32
    // + 0 * 4 + 1 = 33. The last two rows sit on the edges of the steps: 31 still counts as red 0
    // and 63 as blue 0, while green 32 is already step 1, hence 4.
    struct {
        uint32_t r, g, b;
        int32_t index;
    } cases[] = {{255, 0, 0, 224}, {0, 255, 0, 28}, {0, 0, 255, 3}, {255, 255, 255, 255}, {0, 0, 0, 0}, {31, 32, 63, 4}, {32, 0, 64, 33}};
    for (const auto& c : cases) EXPECT_EQ(Gif_FixedPaletteIndex(c.r, c.g, c.b), c.index) << c.r << "," << c.g << "," << c.b;
    const int32_t id = Gif_Open(4, 4, true, 0x0000FF);  // pure red, red in the low byte
    DecodedGif gif(BufferBytes(Gif_SaveBuffer(id)));
    ASSERT_TRUE(gif.Ok());
    EXPECT_EQ(gif->SBackGroundColor, 224);
    ASSERT_NE(gif->SColorMap, nullptr);
    const GifColorType red = gif->SColorMap->Colors[224], blue = gif->SColorMap->Colors[3];
    // Each entry holds the middle of its step, not the colour that was asked for. Red step 7
    // covers 224 to 255 and gives 239; blue has steps of 64, so its lowest gives 31 and its
    // highest 192 + 31 = 223.
    EXPECT_EQ((std::vector<int>{red.Red, red.Green, red.Blue}), (std::vector<int>{239, 15, 31}));
    EXPECT_EQ((std::vector<int>{blue.Red, blue.Green, blue.Blue}), (std::vector<int>{15, 15, 223}));
}

TEST_F(GifRecorderTest, UnquantisedFramesKeepTheBackgroundWhereTheSurfaceEnds)
{
    const int32_t id = Gif_Open(6, 5, true, 0xFF0000);  // blue background: index 3
    const int32_t red = Surface(4, 3, 0xFF0000FFu);
    EXPECT_EQ(Gif_AddSurface(id, red, 5, 0, 0, 0), 0);
    // Offsets move the window into the surface: the first column and row come from (1, 1).
    EXPECT_EQ(Gif_AddSurface(id, red, 10, 1, 1, 0), 0);
    // An unknown surface and an unknown recording are both refused, and neither adds a frame: the
    // count below stays at 2.
    EXPECT_EQ(Gif_AddSurface(id, 999, 10, 0, 0, 0), -1);
    EXPECT_EQ(Gif_AddSurface(5, red, 10, 0, 0, 0), -1);
    DecodedGif gif(BufferBytes(Gif_SaveBuffer(id)));
    ASSERT_TRUE(gif.Ok());
    ASSERT_EQ(gif->ImageCount, 2);
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 6; ++x) {
            // The 4 x 3 surface covers only the top left of the 6 x 5 frame. Shifted by (1, 1),
            // just 3 x 2 of its pixels remain for the second frame; the rest keeps background
            // index 3.
            EXPECT_EQ(gif.Index(0, x, y), x < 4 && y < 3 ? 224 : 3) << x << "," << y;
            EXPECT_EQ(gif.Index(1, x, y), x < 3 && y < 2 ? 224 : 3) << x << "," << y;
        }
}

TEST_F(GifRecorderTest, FramesCarryTheLoopBlockAndTheirDelays)
{
    const int32_t id = Gif_Open(8, 8, false, 0);
    const int32_t s = Surface(8, 8, 0xFF00FF00u);
    ASSERT_EQ(Gif_AddSurface(id, s, 5, 0, 0, 0), 0);
    ASSERT_EQ(Gif_AddSurface(id, s, 10, 0, 0, 0), 0);
    const std::vector<uint8_t> bytes = BufferBytes(Gif_SaveBuffer(id));
    ASSERT_GE(bytes.size(), 6u);
    EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 6), "GIF89a");
    DecodedGif gif(bytes);
    ASSERT_TRUE(gif.Ok());
    ASSERT_EQ(gif->ImageCount, 2);
    const int delays[] = {5, 10};
    for (int frame = 0; frame < 2; ++frame) {
        const SavedImage& image = gif->SavedImages[frame];
        // The blocks are indexed directly below, so too few of them must stop the test here.
        ASSERT_GE(image.ExtensionBlockCount, 3);
        EXPECT_EQ(image.ExtensionBlocks[0].Function, APPLICATION_EXT_FUNC_CODE);
        EXPECT_EQ(std::string(reinterpret_cast<char*>(image.ExtensionBlocks[0].Bytes), 11), "NETSCAPE2.0");
        // The loop block's data: sub-block id 1, then a 16-bit loop count, low byte first, where 0
        // means repeat for ever.
        EXPECT_EQ((std::vector<int>{image.ExtensionBlocks[1].Bytes[0], image.ExtensionBlocks[1].Bytes[1], image.ExtensionBlocks[1].Bytes[2]}),
                  (std::vector<int>{1, 0, 0}));
        GraphicsControlBlock control{};
        // Giflib searches the frame's extension blocks for the graphics control block, so its
        // place among them does not matter here.
        ASSERT_EQ(DGifSavedExtensionToGCB(gif.operator->(), frame, &control), GIF_OK);
        EXPECT_EQ(control.DelayTime, delays[frame]);
        EXPECT_EQ(control.TransparentColor, NO_TRANSPARENT_COLOR);
        EXPECT_EQ(control.DisposalMode, DISPOSAL_UNSPECIFIED);
        const GifColorType green = gif.Pixel(frame, 3, 3);
        EXPECT_EQ((std::vector<int>{green.Red, green.Green, green.Blue}), (std::vector<int>{15, 239, 31}));
    }
}

TEST_F(GifRecorderTest, QuantisedFramesComeBackInTheirColoursAndUncoveredPixelsBlack)
{
    TempDir dir;
    GameFolderScope folder(dir.path(), dir.path());
    const int32_t id = Gif_Open(30, 30, false, 0);
    // Three colours in bands: the quantiser must find each, and black where the surface ends.
    const int32_t s = GR_Surface_Create(30, 20, -1);
    surfaces.push_back(s);
    ASSERT_TRUE(GR_Surface_SetTarget(0, s));
    GR_Draw_Clear(0xFF2080E0u);  // (224, 128, 32)
    // A third colour, (64, 192, 16), in the left columns. The pixel checked at (20, 5) lies to the
    // right of it and keeps the cleared colour.
    GR_Draw_RectangleCore(0.0f, 0.0f, 9.0f, 19.0f, 0x10C040u, 0x10C040u, 0x10C040u, 0x10C040u, 0);
    ASSERT_TRUE(GR_Surface_ResetTarget());
    // 1 and 30 are the ends of the accepted sample factors; the next test shows 0 and 31 refused.
    for (int32_t sample : {1, 10, 30}) ASSERT_EQ(Gif_AddSurface(id, s, 4, 0, 0, sample), 0) << sample;
    ASSERT_EQ(Gif_Save(id, "q.gif"), 0);
    DecodedGif gif(FileBytes(dir.path() + "/q.gif"));
    ASSERT_TRUE(gif.Ok());
    ASSERT_EQ(gif->ImageCount, 3);
    // The quantiser builds its palette from the pixels and may only come close to a colour, so
    // each channel may be off by up to 6.
    auto near = [](GifColorType c, int r, int g, int b) { return std::abs(c.Red - r) <= 6 && std::abs(c.Green - g) <= 6 && std::abs(c.Blue - b) <= 6; };
    for (int frame = 0; frame < 3; ++frame) {
        SCOPED_TRACE(frame);
        // The surface is 20 rows high in a frame of 30, so row 25 is one it does not cover.
        const GifColorType band = gif.Pixel(frame, 20, 5), side = gif.Pixel(frame, 25, 25);
        EXPECT_TRUE(near(band, 224, 128, 32)) << int(band.Red) << "," << int(band.Green) << "," << int(band.Blue);
        EXPECT_TRUE(near(side, 0, 0, 0)) << int(side.Red) << "," << int(side.Green) << "," << int(side.Blue);
    }
}

TEST_F(GifRecorderTest, TooSmallForTheQuantiserAndSampleFactorsOutOfRange)
{
    const int32_t id = Gif_Open(20, 20, false, 0);
    const int32_t s = Surface(20, 20, 0xFFFFFFFFu);
    // Under capture an error sets the flag instead of being thrown, which lets the test look at
    // the return value as well.
    VM_SetErrorCapture(true);
    VM_ClearErrorFlag();
    // 20 x 20 makes 400 pixels, too few to quantise; the 900 of the test before were enough.
    EXPECT_EQ(Gif_AddSurface(id, s, 1, 0, 0, 10), -1);
    EXPECT_TRUE(VM_ErrorFlag());
    uint32_t pixels[600] = {};
    uint8_t palette[256][3], indices[600];
    for (int32_t bad : {0, 31}) {
        // Cleared on each pass so that the second factor has to raise its own error.
        VM_ClearErrorFlag();
        EXPECT_FALSE(Gif_Quantise(pixels, 600, bad, palette, indices)) << bad;
        EXPECT_TRUE(VM_ErrorFlag());
    }
    // The unquantised frame of the same recording is taken.
    EXPECT_EQ(Gif_AddSurface(id, s, 1, 0, 0, 0), 0);
}

TEST_F(GifRecorderTest, TheBuiltInsReadTheirArguments)
{
    Gif_RegisterBuiltins();
    // Calls a built-in through the function table, as a name lookup followed by its handler, so
    // the registration is tested along with the argument reading.
    auto call = [](const char* name, std::vector<RValue> args) {
        int32_t index = -1;
        EXPECT_TRUE(Code_Function_Find(name, &index)) << name;
        const char* n = nullptr;
        BuiltinHandler handler = nullptr;
        int32_t argc = 0;
        Code_Function_GetInfo(index, &n, &handler, &argc);
        RValue result;
        // A preset that no call here returns: a handler that left the result alone could not pass
        // for 0 or -1.
        RValue_InitReal(&result, -99);
        handler(&result, nullptr, nullptr, static_cast<int32_t>(args.size()), args.data());
        return result.val;
    };
    auto real = [](double d) {
        RValue v;
        RValue_InitReal(&v, d);
        return v;
    };
    VM_SetErrorCapture(true);
    VM_ClearErrorFlag();
    // One argument is too few. The refused call takes no slot, so the next open still gets id 0.
    EXPECT_EQ(call("gif_open", {real(4)}), -1);
    EXPECT_TRUE(VM_ErrorFlag());
    const double id = call("gif_open", {real(4), real(4), real(0x00FF00)});
    EXPECT_EQ(id, 0);
    const int32_t s = Surface(4, 4, 0xFF0000FFu);
    // q = 0 through the sixth argument: no quantisation, so a 4 x 4 frame is accepted.
    EXPECT_EQ(call("gif_add_surface", {real(id), real(s), real(3), real(0), real(0), real(0)}), 0);
    VM_ClearErrorFlag();
    // Without it the default quantisation refuses 16 pixels.
    EXPECT_EQ(call("gif_add_surface", {real(id), real(s), real(3)}), -1);
    EXPECT_TRUE(VM_ErrorFlag());
    const double buffer = call("gif_save_buffer", {real(id)});
    DecodedGif gif(BufferBytes(static_cast<int32_t>(buffer)));
    ASSERT_TRUE(gif.Ok());
    // The third argument, pure green, became the background: 7 * 4 = 28.
    EXPECT_EQ(gif->SBackGroundColor, 28);
    // Only the unquantised call added a frame; the refused one left the recording usable.
    EXPECT_EQ(gif->ImageCount, 1);
    Code_Function_Free();
}

}  // namespace
