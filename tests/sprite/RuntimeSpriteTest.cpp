// Sprites made and changed at run time: added and replaced from image files of the game folder,
// damaged images, duplicates read back from the texture pages, assignment, merging, alpha from
// another sprite, and deletion.
#include <gtest/gtest.h>

#include <string>

#include "SpriteTestSupport.h"
#include "gfx/Bitmap.h"
#include "gfx/ImageDecode.h"
#include "gfx/TextureTable.h"
#include "sprite/Sprite.h"
#include "support/ConsoleCapture.h"
#include "support/ImageFixtures.h"
#include "support/GameFolderScope.h"
#include "support/TempDir.h"
#include "support/ThrownValue.h"
#include "value/ValueError.h"
#include "vm/KXQVLException.h"
#include "vm/RuntimeError.h"

using namespace spritetest;

namespace {

// Opaque pixels whose red channel is the column and whose green is the row.
fixtures::Bytes Gradient(int32_t width, int32_t height)
{
    // Pixels go in row by row as R, G, B, A bytes, so column 33 of row 0 is 33, 0, 0, 255. CSprite
    // bitmaps give the same pixel as 0xFF000021, with red in the low byte. Both coordinates are
    // cut to eight bits, so a pixel names its own place only while width and height stay at 256 or
    // below.
    fixtures::Bytes rgba;
    for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < width; ++x) rgba.insert(rgba.end(), {static_cast<uint8_t>(x), static_cast<uint8_t>(y), 0, 255});
    return rgba;
}

// Gives each test a folder of its own and makes it the game folder, so the paths handed to
// Sprite_Add and Sprite_Replace lie where the runtime looks for files.
class RuntimeSpriteTest : public DrawTest {
protected:
    void SetUp() override
    {
        DrawTest::SetUp();
        // A fatal failure here keeps the test body from running, so no test goes on to write its
        // files into a folder that was not made.
        ASSERT_TRUE(m_folder.Valid());
    }
    void TearDown() override
    {
        // Error capture is shared by the whole process. It is switched off here and not only in
        // the tests, because a failed ASSERT leaves a test early and would carry the capture into
        // the next one.
        VM_SetErrorCapture(false);
        VM_ClearErrorFlag();
        DrawTest::TearDown();
    }
    // Writes the bytes under the given name in the test's folder and returns the full path. The
    // string is built from a range, not from a C string, so zero bytes inside an image are kept.
    std::string File(const std::string& name, const fixtures::Bytes& bytes) const
    {
        const std::string path = m_folder.file(name);
        TempDir::Write(path, std::string(bytes.begin(), bytes.end()));
        return path;
    }
    // Reads the sprite's own bitmap and not the drawn surface. The value is laid out as
    // 0xAABBGGRR. The frame index is not checked, so callers first make sure that the sprite was
    // made.
    static uint32_t PixelOf(const CSprite* s, int32_t frame, int32_t x, int32_t y) { return s->bitmaps[frame]->Pixel(x, y); }

    TempDir m_folder;
    // Must stay declared after m_folder: members are initialised in the order of declaration and
    // this one takes the path of the folder. It is also destroyed first, while the folder still
    // exists.
    GameFolderScope m_gameFolder{m_folder.path()};
};

TEST_F(RuntimeSpriteTest, AnImageAddedAsThreeFramesDropsTheColumnsLeftOver)
{
    // 100 columns over three frames give 33 each, since 100 / 3 is cut to 33, and 3 * 33 = 99
    // leaves one column over.
    const std::string path = File("strip.png", fixtures::EncodePNGRGBA(100, 20, Gradient(100, 20)));
    const int32_t index = Sprite_Add(path.c_str(), 3, false, false, false, true, 5, 6);
    // The generated name below carries the slot number, so the later checks hold only for a sprite
    // that landed in slot 0.
    ASSERT_EQ(index, 0);
    const CSprite* s = Sprite_Data(index);
    EXPECT_EQ(s->frameCount, 3);
    EXPECT_EQ(s->width, 33);
    EXPECT_EQ(s->height, 20);
    EXPECT_EQ(s->xOrigin, 5);
    EXPECT_EQ(s->yOrigin, 6);
    EXPECT_STREQ(Sprite_Name(index), "__newsprite0");
    EXPECT_EQ(Sprite_Find("__newsprite0"), 0);
    // Frame i starts at column 33 i; column 99 belongs to no frame.
    EXPECT_EQ(PixelOf(s, 1, 0, 0), 0xFF000021u);
    // Frame 2 starts at column 66, so its column 32 is column 98 of the strip, 0x62 in red, and
    // row 19 is 0x13 in green.
    EXPECT_EQ(PixelOf(s, 2, 32, 19), 0xFF001362u);
    // Each frame draws through its own texture and entry.
    ASSERT_TRUE(s->ownsFrames);
    // The origin (5, 6) is subtracted from the position, so drawing at (20, 20) puts the top-left
    // corner of the frame at (15, 14).
    Sprite_Data(index)->DrawSimple(2, 20, 20);
    const std::vector<uint32_t> p = Surface();
    // Surface pixel (15, 14) is column 66 of the strip, 0x42. Pixel (24, 17) lies nine columns and
    // three rows further, which gives column 75, 0x4B, and row 3. One step of difference per
    // channel is allowed for drawing.
    EXPECT_TRUE(RGBNear(At(p, 15, 14), 0xFF000042u, 1)) << std::hex << At(p, 15, 14);
    EXPECT_TRUE(RGBNear(At(p, 24, 17), 0xFF00034Bu, 1)) << std::hex << At(p, 24, 17);
}

TEST_F(RuntimeSpriteTest, ATransparentImageLosesItsBackgroundColour)
{
    // Blue everywhere, a white 2 x 2 square at (1, 1): the bottom-left colour is the background.
    fixtures::Bytes rgba;
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x) {
            // The square takes columns and rows 1 and 2 and so touches no edge. Blue is 255 in
            // both colours; only red and green tell the square from its background.
            const bool square = x >= 1 && x < 3 && y >= 1 && y < 3;
            rgba.insert(rgba.end(), {static_cast<uint8_t>(square ? 255 : 0), static_cast<uint8_t>(square ? 255 : 0), 255, 255});
        }
    const std::string path = File("square.png", fixtures::EncodePNGRGBA(4, 4, rgba));
    // A failed add returns -1, for which Sprite_Data gives null, so the check on the next line
    // covers the add as well.
    const CSprite* s = Sprite_Data(Sprite_Add(path.c_str(), 1, true, true, false, true, 0, 0));
    ASSERT_NE(s, nullptr);
    // Only the alpha of a background pixel is checked; the colour it keeps underneath is left
    // open.
    EXPECT_EQ(PixelOf(s, 0, 0, 0) >> 24, 0u);
    EXPECT_EQ(PixelOf(s, 0, 1, 1), 0xFFFFFFFFu);
    // Precise and transparent: the default mask is the square, and so is the box.
    const uint8_t* mask = s->MaskFor(0);
    ASSERT_NE(mask, nullptr);
    // This mask holds one byte per pixel, row after row: index 5 is 1 * 4 + 1, the pixel (1, 1)
    // where the square begins, while index 0 is a background corner.
    EXPECT_EQ(mask[0], 0);
    EXPECT_EQ(mask[5], 1);
    // The right and bottom edges are inclusive: the square ends in column 2 and row 2, and the box
    // says 2, not 3.
    EXPECT_EQ(std::vector<int32_t>({s->bboxLeft, s->bboxTop, s->bboxRight, s->bboxBottom}), std::vector<int32_t>({1, 1, 2, 2}));
}

TEST_F(RuntimeSpriteTest, JpegAndGifFilesAreTakenByTheirFirstBytes)
{
    fixtures::JpegImage jpeg;
    jpeg.width = 8;
    jpeg.height = 8;
    // Three samples for each pixel, all 200, make an even grey. 200 is 0xC8, the value looked for
    // in each channel below.
    jpeg.samples.assign(8 * 8 * 3, 200);
    fixtures::GifImage gif;
    gif.screenWidth = 3;
    gif.screenHeight = 2;
    gif.globalColours = {{255, 0, 0}, {0, 255, 0}};
    // The six indices fill two rows of three: 0, 1, 0 and then 1, 0, 1. Pixel (1, 0) therefore
    // takes colour 1, the green entry.
    gif.frames = {{.width = 3, .height = 2, .indices = {0, 1, 0, 1, 0, 1}}};
    const std::string j = File("photo.jpg", fixtures::EncodeJPEG(jpeg));
    const std::string g = File("anim.gif", fixtures::EncodeGIF(gif));
    const CSprite* fromJpeg = Sprite_Data(Sprite_Add(j.c_str(), 1, false, false, false, true, 0, 0));
    const CSprite* fromGif = Sprite_Data(Sprite_Add(g.c_str(), 1, false, false, false, true, 0, 0));
    ASSERT_NE(fromJpeg, nullptr);
    ASSERT_NE(fromGif, nullptr);
    EXPECT_EQ(fromJpeg->width, 8);
    // JPEG is lossy, so the grey may be off by up to 3 in a channel. The GIF pixel below has to
    // match exactly.
    EXPECT_TRUE(RGBNear(PixelOf(fromJpeg, 0, 4, 4), 0xFFC8C8C8u, 3));
    EXPECT_EQ(fromGif->width, 3);
    EXPECT_EQ(PixelOf(fromGif, 0, 1, 0), 0xFF00FF00u);
}

TEST_F(RuntimeSpriteTest, MissingAndDamagedFilesAddNothing)
{
    const fixtures::Bytes png = fixtures::EncodePNGRGBA(8, 8, Gradient(8, 8));
    // 40 bytes hold the PNG signature (8) and the whole header chunk (25) but only 7 bytes of what
    // follows, so the image states its size and then has no pixels.
    const std::string truncated = File("cut.png", fixtures::Bytes(png.begin(), png.begin() + 40));
    const std::string noise = File("noise.bin", fixtures::Bytes(64, 0x5A));
    const std::string vector = File("shape.kxs", fixtures::Bytes(16, 0));
    DebugConsoleCapture debug;
    for (const std::string& path : {m_folder.file("absent.png"), truncated, noise, vector}) {
        EXPECT_EQ(Sprite_Add(path.c_str(), 1, false, false, false, true, 0, 0), -1) << path;
        // The number of slots is checked after every path: a failed add must not leave an empty
        // slot behind, since that would shift the index of the next sprite.
        EXPECT_EQ(Sprite_Number(), 0) << path;
    }
    EXPECT_EQ(Sprite_Add(nullptr, 1, false, false, false, true, 0, 0), -1);
}

TEST_F(RuntimeSpriteTest, ADamagedJpegRaisesItsRuntimeErrorAndTakesItsSlotBack)
{
    // A frame header of 12-bit samples, which the decoder refuses with a fatal error.
    const std::string path = File("broken.jpg", {0xFF, 0xD8, 0xFF, 0xC0, 0x00, 0x0B, 0x0C, 0x00, 0x08, 0x00, 0x08, 0x01,
                                                 0x01, 0x11, 0x00, 0xFF, 0xD9});
    // Stderr is held back from here to the end of the test. Only one such capture can be open at a
    // time, so it has to be closed again on the last line.
    testing::internal::CaptureStderr();
    try {
        Sprite_Add(path.c_str(), 1, false, false, false, true, 0, 0);
        // Reached only if the add returns normally; without it a missing exception would pass
        // unnoticed.
        ADD_FAILURE() << "no runtime error";
    } catch (KXQVLException& e) {
        // The exception carries a runtime value that the catcher has to give back.
        ReleaseThrown(e.value);
    }
    EXPECT_EQ(Sprite_Number(), 0);
    // The same file is added again with capture on. The error now sets a flag and the add returns
    // -1 instead of throwing; the slot is taken back in both ways.
    VM_SetErrorCapture(true);
    EXPECT_EQ(Sprite_Add(path.c_str(), 1, false, false, false, true, 0, 0), -1);
    EXPECT_TRUE(VM_ErrorFlag());
    EXPECT_EQ(Sprite_Number(), 0);
    testing::internal::GetCapturedStderr();
}

TEST_F(RuntimeSpriteTest, ReplaceLoadsIntoTheSlotAndKeepsItsName)
{
    const std::string a = File("a.png", fixtures::EncodePNGRGBA(4, 4, Gradient(4, 4)));
    const std::string b = File("b.png", fixtures::EncodePNGRGBA(6, 2, Gradient(6, 2)));
    const int32_t index = Sprite_Add(a.c_str(), 1, false, false, false, true, 0, 0);
    ASSERT_GE(index, 0);
    // b.png is 6 wide and is split into two frames, so the replaced sprite becomes 3 wide.
    EXPECT_TRUE(Sprite_Replace(index, b.c_str(), 2, false, false, false, true, 1, 1));
    EXPECT_EQ(Sprite_Data(index)->width, 3);
    EXPECT_EQ(Sprite_Data(index)->frameCount, 2);
    EXPECT_STREQ(Sprite_Name(index), "__newsprite0");
    EXPECT_EQ(Sprite_Find("__newsprite0"), index);
    // With one sprite in the table, index + 1 is the first slot past its end and -1 lies before
    // its start; neither replace may create a sprite.
    EXPECT_FALSE(Sprite_Replace(index + 1, b.c_str(), 1, false, false, false, true, 0, 0));
    EXPECT_FALSE(Sprite_Replace(-1, b.c_str(), 1, false, false, false, true, 0, 0));
    EXPECT_FALSE(Sprite_Replace(index, m_folder.file("absent.png").c_str(), 1, false, false, false, true, 0, 0));
    // Still 3, the width from b.png: a replace whose file cannot be read leaves the old sprite as
    // it was.
    EXPECT_EQ(Sprite_Data(index)->width, 3);
}

TEST_F(RuntimeSpriteTest, DeleteEmptiesTheSlotOnce)
{
    const std::string a = File("a.png", fixtures::EncodePNGRGBA(4, 4, Gradient(4, 4)));
    const int32_t first = Sprite_Add(a.c_str(), 1, false, false, false, true, 0, 0);
    const int32_t second = Sprite_Add(a.c_str(), 1, false, false, false, true, 0, 0);
    EXPECT_TRUE(Sprite_Delete(first));
    // The second delete finds an empty slot and reports false, so deleting twice does no further
    // work.
    EXPECT_FALSE(Sprite_Delete(first));
    EXPECT_FALSE(Sprite_Exists(first));
    // The name leaves the lookup together with the sprite, while the neighbour keeps both its
    // index and its name.
    EXPECT_EQ(Sprite_Find("__newsprite0"), -1);
    EXPECT_EQ(Sprite_Find("__newsprite1"), second);
    EXPECT_STREQ(Sprite_Name(first), "<undefined>");
    // Slots are not reused.
    EXPECT_EQ(Sprite_CreateEmpty(), 2);
}

TEST_F(RuntimeSpriteTest, ADuplicateOfAGameSpriteReadsItsFramesBackAtFullSize)
{
    // The page holds the 8 x 8 frame at half size: a 4 x 4 rectangle with a red left half.
    const int32_t page = MakeTexture(8, 8, [](int x, int y) { return x < 4 && y < 4 ? (x < 2 ? kRed : kGreen) : kBlue; });
    GameDataBuilder game = Game(2);
    game.TexturePages({{.x = 0, .y = 0, .width = 4, .height = 4, .cropWidth = 8, .cropHeight = 8, .originalWidth = 8,
                        .originalHeight = 8, .page = static_cast<int16_t>(page)}});
    game.Sprites({SpriteSpec{.name = "spr_small", .width = 8, .height = 8, .frames = {0}}});
    ASSERT_TRUE(LoadChunk(game, "SPRT", Sprite_Load));
    const int32_t copy = Sprite_Duplicate(0);
    ASSERT_EQ(copy, 1);
    const CSprite* s = Sprite_Data(copy);
    ASSERT_EQ(s->bitmapCount, 1);
    // The bitmap has the size stored on the page, 4, not the sprite's 8. The entry keeps the crop
    // size of 8, and that ratio is what doubles the copy again when it is drawn.
    EXPECT_EQ(s->bitmaps[0]->GetWidth(), 4);
    EXPECT_EQ(PixelOf(s, 0, 0, 0), kRed);
    EXPECT_EQ(PixelOf(s, 0, 3, 3), kGreen);
    ASSERT_TRUE(s->ownsFrames);
    EXPECT_EQ(s->frames[0]->width, 4);
    EXPECT_EQ(s->frames[0]->cropWidth, 8);
    EXPECT_EQ(s->frames[0]->originalHeight, 8);
    EXPECT_STREQ(Sprite_Name(copy), "__newsprite1");
    // Drawn, the copy covers the full 8 x 8 frame again.
    Sprite_Data(copy)->DrawSimple(0, 10, 10);
    const std::vector<uint32_t> p = Surface();
    // Each stored column covers two on the surface, so the two red ones fill x 10 to 13 and the
    // two green ones x 14 to 17. The end coordinates are exclusive.
    EXPECT_AREA(p, 10, 10, 14, 18, kRed);
    EXPECT_AREA(p, 14, 10, 18, 18, kGreen);
    EXPECT_EQ(Sprite_Duplicate(5), -1);
    GR_Texture_Free(page);
}

TEST_F(RuntimeSpriteTest, AssignMergeAndAlphaNeedFramesOfTheirOwn)
{
    const std::string a = File("a.png", fixtures::EncodePNGRGBA(4, 4, Gradient(4, 4)));
    const std::string b = File("b.png", fixtures::EncodePNGRGBA(8, 2, Gradient(8, 2)));
    const int32_t first = Sprite_Add(a.c_str(), 1, false, false, false, true, 0, 0);
    // b.png is 8 x 2 in two frames, so each frame of this sprite is 4 x 2, while the first sprite
    // has a single 4 x 4 frame.
    const int32_t second = Sprite_Add(b.c_str(), 2, false, false, false, true, 0, 0);
    const int32_t empty = Sprite_CreateEmpty();

    // Merging resizes the source's frames to the destination's size.
    Sprite_Data(first)->Merge(Sprite_Data(second));
    // One frame of its own plus two from the source; bitmaps and textures have to grow together
    // with the frame count.
    EXPECT_EQ(Sprite_Data(first)->frameCount, 3);
    EXPECT_EQ(Sprite_Data(first)->bitmaps[2]->GetWidth(), 4);
    EXPECT_EQ(Sprite_Data(first)->textureCount, 3);

    VM_SetErrorCapture(true);
    VM_ClearErrorFlag();
    // An empty destination has no size to fit frames to. With capture on, the error sets the flag
    // and the frame count stays 0.
    Sprite_Data(empty)->Merge(Sprite_Data(second));
    EXPECT_TRUE(VM_ErrorFlag());
    EXPECT_EQ(Sprite_Data(empty)->frameCount, 0);
    // Capture goes off so that the next error is thrown and its message can be read.
    VM_SetErrorCapture(false);
    try {
        Sprite_Data(first)->Merge(Sprite_Data(empty));
        ADD_FAILURE() << "no error";
    } catch (KXQVLException& e) {
        EXPECT_NE(std::string(KXQVLException_Message(&e.value)).find("sprite_merge() requires the source sprite to have been duplicated"),
                  std::string::npos);
        ReleaseThrown(e.value);
    }

    // Assignment copies the frames into textures and entries of its own.
    EXPECT_TRUE(Sprite_Assign(empty, second));
    // The empty slot takes over both frames but keeps the name made from its own index 2.
    EXPECT_EQ(Sprite_Data(empty)->frameCount, 2);
    EXPECT_NE(Sprite_Data(empty)->textures[0], Sprite_Data(second)->textures[0]);
    EXPECT_NE(Sprite_Data(empty)->frames[0], Sprite_Data(second)->frames[0]);
    EXPECT_STREQ(Sprite_Name(empty), "__newsprite2");
    // Assigning a sprite to itself succeeds and must not free the frames it is about to copy.
    EXPECT_TRUE(Sprite_Assign(second, second));
    EXPECT_EQ(Sprite_Data(second)->frameCount, 2);
    EXPECT_FALSE(Sprite_Assign(empty, 9));

    // Alpha from the luminance of the other sprite's frames, frame by frame.
    Sprite_Data(first)->SetAlphaFromSprite(Sprite_Data(second));
    // Pixel (0, 0) of the other sprite's first frame is column 0, row 0 of the gradient, which is
    // black. Its luminance is 0, and so is the new alpha.
    EXPECT_EQ(Sprite_Data(first)->bitmaps[0]->Pixel(0, 0) >> 24, 0u);
}

TEST_F(RuntimeSpriteTest, ImagesMadeIntoSpritesAndAddedAsFramesTakeTheSpritesSize)
{
    const fixtures::Bytes small = Gradient(4, 2), large = Gradient(8, 6);
    BitmapLoader* first = BitmapLoader_CreateFromRGBA(small.data(), 4, 2);
    BitmapLoader* second = BitmapLoader_CreateFromRGBA(large.data(), 8, 6);
    const int32_t index = Sprite_CreateEmpty();
    CSprite* s = Sprite_Data(index);
    // The slot was made empty first; the image then gives it its size and first frame.
    s->CreateFromImage(first, true, false, false, true, 1, 1, true);
    EXPECT_STREQ(s->name, "__newsprite0");
    EXPECT_EQ(s->frameCount, 1);
    EXPECT_EQ(s->width, 4);
    EXPECT_EQ(s->xOrigin, 1);
    // The added frame is scaled to 4 x 2; entries, textures and masks follow it.
    s->AddFrame(second, false, false, true);
    EXPECT_EQ(s->frameCount, 2);
    EXPECT_EQ(s->bitmaps[1]->GetWidth(), 4);
    EXPECT_EQ(s->bitmaps[1]->GetHeight(), 2);
    // Going from 8 x 6 to 4 x 2, pixel (1, 1) is taken from column 1 * 8 / 4 = 2 and row 1 * 6 / 2
    // = 3, unblended: red 2 and green 3.
    EXPECT_EQ(PixelOf(s, 1, 1, 1), 0xFF000302u);
    EXPECT_EQ(s->textureCount, 2);
    ASSERT_TRUE(s->ownsFrames);
    EXPECT_EQ(s->ownedFrameCount, 2);
    EXPECT_EQ(s->frames[1]->cropWidth, 4);
    // A sprite without frames takes the size of the image it is given.
    const int32_t other = Sprite_CreateEmpty();
    // The same loader is used a second time. The width of 8 below shows that fitting it to the 4 x
    // 2 sprite left the loader's own image unchanged.
    Sprite_Data(other)->AddFrame(second, false, false, true);
    EXPECT_EQ(Sprite_Data(other)->width, 8);
    // The loaders stay with the test after their images have been used, so it deletes them itself.
    delete first;
    delete second;
}

}  // namespace
