// What the sprite, font and text tests share: games from the test-game builder whose SPRT, BGND
// and FONT chunks are handed to their readers as the chunk walk does, the tables emptied round
// every test, and pixels read back from the offscreen device.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "gfx/Graphics.h"
#include "platform/EmbeddedImage.h"
#include "platform/TextRoutines.h"
#include "render/RenderBackend.h"
#include "sprite/SpriteInstaller.h"
#include "sprite/Sprites.h"
#include "sprite/Text.h"
#include "support/GameDataBuilder.h"
#include "support/OffscreenDevice.h"
#include "value/VariableIds.h"

namespace spritetest {

// The body of the first chunk with the tag in a built file, and its size; null when none.
inline uint8_t* ChunkBody(std::vector<uint8_t>& file, const char* tag, int64_t* size)
{
    for (size_t at = 8; at + 8 <= file.size();) {
        uint32_t length;
        std::memcpy(&length, &file[at + 4], 4);
        if (std::memcmp(&file[at], tag, 4) == 0) {
            *size = length;
            return &file[at + 8];
        }
        at += 8 + length;
    }
    *size = 0;
    return nullptr;
}

using ChunkLoader = bool (*)(const uint8_t* body, int64_t size, uint8_t* image, int64_t imageSize);

// Empties the sprite, background and font tables and the text state round each test, and loads
// chunks of built games in the layer mode and bytecode version of their header.
class TablesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        Reset();
        // The sprite library's answers, as the program's start-up installs them.
        Sprite_InstallHooks();
    }
    void TearDown() override
    {
        Reset();
        Sprite_Shutdown();
        Background_Shutdown();
        Font_Shutdown();
        GR_Text_Shutdown();
    }
    static void Reset()
    {
        Sprite_FreeAll();
        Background_FreeAll();
        Font_Init();
        GR_Text_Shutdown();
        GR_D3D_SetLayerMode(false);
        TextRoutines_SetNewerFormat(false);
        Code_Variable_SetBytecodeVersion(17);
    }

    // Builds the game and hands the tag's chunk to the loader; its result.
    bool LoadChunk(GameDataBuilder& game, const char* tag, ChunkLoader load, uint8_t bytecodeVersion = 17)
    {
        image = game.Build();
        GR_D3D_SetLayerMode(game.NewerFormat());
        TextRoutines_SetNewerFormat(game.NewerFormat());
        Code_Variable_SetBytecodeVersion(bytecodeVersion);
        int64_t size = 0;
        uint8_t* body = ChunkBody(image, tag, &size);
        if (body == nullptr) {
            ADD_FAILURE() << "no chunk " << tag;
            return false;
        }
        return load(body, size, image.data(), static_cast<int64_t>(image.size()));
    }
    // A game of the header's major version (2 or more: layer mode).
    static GameDataBuilder Game(int32_t majorVersion = 2, uint8_t bytecodeVersion = 17)
    {
        GameDataBuilder game;
        game.Header({.bytecodeVersion = bytecodeVersion, .majorVersion = majorVersion});
        return game;
    }
    // The page entry at a "TPAG" index of the loaded image.
    TPageEntry* EntryAt(GameDataBuilder& game, int32_t index)
    {
        int64_t size = 0;
        uint8_t* body = ChunkBody(image, "TPAG", &size);
        return reinterpret_cast<TPageEntry*>(body + game.PageEntryOffset(index));
    }

    std::vector<uint8_t> image;
};

// An offscreen device of the size with a frame begun, point sampling and the tables emptied.
class DrawTest : public TablesTest {
public:
    static constexpr int kWidth = 64, kHeight = 48;
    static constexpr uint32_t kBlack = 0xFF000000u, kWhite = 0xFFFFFFFFu, kRed = 0xFF0000FFu, kGreen = 0xFF00FF00u,
                              kBlue = 0xFFFF0000u, kClear = 0x00000000u;

protected:
    void SetUp() override
    {
        TablesTest::SetUp();
        ASSERT_TRUE(m_device.Ok());
        EmbeddedImage_SetTable(EmbeddedImage_BuiltinTable());
        GR_InitPrimitiveState();
        ASSERT_TRUE(Start_Frame());
        Graphics_SetViewport(0, 0, kWidth, kHeight);
        Graphics_SetView(0, 0, kWidth, kHeight, 0);
        Graphics_SetTextureInterpolation(false);
        GR_Draw_Clear(kBlack);
    }
    void TearDown() override
    {
        GR_D3D_Flush();
        End_Frame(true);
        Graphics_CullingDisabled = false;
        Graphics_ActiveCameraIsPerspective = nullptr;
        GR_InitPrimitiveState();
        TablesTest::TearDown();
    }
    // The render surface after what was batched is drawn.
    static std::vector<uint32_t> Surface()
    {
        GR_D3D_Flush();
        return OffscreenDevice::ReadSurface(kWidth, kHeight);
    }
    static uint32_t At(const std::vector<uint32_t>& pixels, int x, int y) { return pixels[static_cast<size_t>(y) * kWidth + x]; }
    // A texture of width x height pixels made by a function of (x, y).
    template <typename Pixel>
    static int32_t MakeTexture(int width, int height, Pixel pixel)
    {
        std::vector<uint32_t> texels(static_cast<size_t>(width) * height);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) texels[static_cast<size_t>(y) * width + x] = pixel(x, y);
        return GR_Texture_CreateFromData(width, height, texels.data(), width * height * 4);
    }
    // The pixels of a rectangle, row by row, described as the colour they share or "mixed".
    static bool AllNear(const std::vector<uint32_t>& pixels, int x0, int y0, int x1, int y1, uint32_t colour,
                        std::string* where)
    {
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x)
                if (!PixelNear(At(pixels, x, y), colour)) {
                    *where = "(" + std::to_string(x) + ", " + std::to_string(y) + ")";
                    return false;
                }
        return true;
    }

    OffscreenDevice m_device{kWidth, kHeight};
};

// Red, green and blue within the tolerance, whatever the alpha.
inline ::testing::AssertionResult RGBNear(uint32_t actual, uint32_t expected, int tolerance = 2)
{
    return PixelNear(actual | 0xFF000000u, expected | 0xFF000000u, tolerance);
}

// Every pixel of the rectangle [x0, x1) x [y0, y1) of the surface is near the colour.
#define EXPECT_AREA(pixels, x0, y0, x1, y1, colour)                                     \
    do {                                                                                \
        std::string where_;                                                             \
        EXPECT_TRUE(AllNear(pixels, x0, y0, x1, y1, colour, &where_)) << "at " << where_; \
    } while (0)

// A font whose glyphs are blocks of one colour each on a page of their own: printable ASCII,
// U+00E9, U+20AC and the U+25AF box. Every glyph is 8 x 12 in a 10 x 14 cell (a transparent
// border round it), advances by the shift and has the colour GlyphColour(code).
struct BlockFont {
    static constexpr int kGlyphWidth = 8, kGlyphHeight = 12, kCell = 10, kCellHeight = 14, kColumns = 16;
    static std::vector<uint16_t> Codes()
    {
        std::vector<uint16_t> codes;
        for (uint16_t c = 32; c < 127; ++c) codes.push_back(c);
        codes.insert(codes.end(), {0xE9, 0x20AC, 0x25AF});
        return codes;
    }
    static uint32_t GlyphColour(uint32_t code) { return 0xFF000000u | 0x800000u | (code & 0xFFu) | (code >> 8 & 0xFFu) << 8; }
    static int Width() { return kColumns * kCell; }
    static int Height() { return static_cast<int>((Codes().size() + kColumns - 1) / kColumns) * kCellHeight; }
    // The page's texels.
    static std::vector<uint32_t> Texels()
    {
        std::vector<uint32_t> texels(static_cast<size_t>(Width()) * Height(), 0);
        const std::vector<uint16_t> codes = Codes();
        for (size_t i = 0; i < codes.size(); ++i) {
            const int cx = static_cast<int>(i % kColumns) * kCell + 1, cy = static_cast<int>(i / kColumns) * kCellHeight + 1;
            for (int y = 0; y < kGlyphHeight; ++y)
                for (int x = 0; x < kGlyphWidth; ++x) texels[static_cast<size_t>(cy + y) * Width() + cx + x] = GlyphColour(codes[i]);
        }
        return texels;
    }
    // The FONT record over page entry 0 of a game whose pages were written with Page(texture).
    static FontSpec Spec(int16_t shift, int32_t ascender = 0)
    {
        FontSpec f;
        f.name = "fnt_blocks";
        f.pageEntry = 0;
        f.ascenderOffset = ascender;
        const std::vector<uint16_t> codes = Codes();
        for (size_t i = 0; i < codes.size(); ++i)
            f.glyphs.push_back({.code = codes[i], .x = static_cast<uint16_t>(i % kColumns * kCell + 1),
                                .y = static_cast<uint16_t>(i / kColumns * kCellHeight + 1), .width = kGlyphWidth,
                                .height = kGlyphHeight, .shift = shift});
        return f;
    }
    static TexturePageSpec Page(int32_t texture)
    {
        const auto w = static_cast<uint16_t>(Width()), h = static_cast<uint16_t>(Height());
        return {.width = w, .height = h, .cropWidth = w, .cropHeight = h, .originalWidth = w, .originalHeight = h,
                .page = static_cast<int16_t>(texture)};
    }
};

}  // namespace spritetest
