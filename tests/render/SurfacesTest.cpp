// Surfaces on the offscreen device: the table and its ids, the application surface, the surface
// stack with its limits and what a reset brings back, drawing into and with surfaces, grabbing
// pixels, and the PNG writer.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "BatchPeek.h"
#include "SurfaceTestSupport.h"
#include "gfx/Bitmap.h"
#include "gfx/GraphicsServices.h"
#include "gfx/ImageDecode.h"
#include "support/ConsoleCapture.h"
#include "support/OffscreenDevice.h"
#include "support/GameFolderScope.h"
#include "support/TempDir.h"
#include "vm/VMTestSupport.h"

namespace {

constexpr int kWidth = 64, kHeight = 48;
// Red is the lowest byte of a colour word and alpha the highest. The draw functions take the
// colour without alpha, so 0x0000FF drawn opaque reads back as kRed.
constexpr uint32_t kBlack = 0xFF000000u, kRed = 0xFF0000FFu, kGreen = 0xFF00FF00u;

// Raised by the surface stack's own limit. The device's message below differs only in its first
// letter, which is how the tests tell which of the two stacks ran out.
const char* const kStackFull =
    "Surface stack is full - ensure surface_reset_target() is called for each surface_set_target().";
const char* const kDeviceStackFull =
    "surface stack is full - ensure surface_reset_target() is called for each surface_set_target().";
const char* const kUnbalanced = "Unbalanced surface stack. you are trying to pop a surface that has not been set.";
const char* const kResizeInUse =
    "Surface in use via surface_set_target(). It can not be resized until it has been removed from the surface stack.";


// Reads a surface's texture back, top row first, so pixel (x, y) is at y * width + x. An unknown
// id and a texture that gives no block both yield an empty vector, so callers check the size
// before indexing.
std::vector<uint32_t> SurfacePixels(int32_t id)
{
    const SurfaceEntry* entry = GR_Surface_Get(id);
    if (entry == nullptr) return {};
    uint32_t* block = GR_D3D_ReadTexturePixels(GR_Texture_GetGRTexture(entry->textureId), 0, 0, entry->width, entry->height);
    std::vector<uint32_t> pixels;
    if (block != nullptr) pixels.assign(block, block + static_cast<size_t>(entry->width) * entry->height);
    QV_FREE(block);
    return pixels;
}

// What the room side is told, recorded by the hooks a test installs.
struct RoomSide {
    // A surface counts as the application surface when its id equals this one; the tests choose it
    // by assigning here.
    int32_t appId = kNoAppSurface;
    int32_t appWidth = -1, appHeight = -1;
    // Whether activeCamera reports a camera; while false, the caller's state is left untouched.
    bool camera = false;
    CameraViewState active{};
    // One line of text for each camera call, in the order they came, so a test can compare the
    // whole sequence at once.
    std::vector<std::string> calls;
};
// Global, so that the hooks reach it without capturing anything.
RoomSide g_room;

void InstallRoomSide()
{
    // Starts from the defaults again, since the global still holds what an earlier test recorded.
    // The hooks themselves are taken out by the GraphicsServices_Reset in Surfaces_EndFrame.
    g_room = RoomSide{};
    GraphicsServices& s = g_GraphicsServices;
    s.appSurfaceId = [] { return g_room.appId; };
    s.setAppSurfaceId = [](int32_t id) { g_room.appId = id; };
    s.appSurfaceSize = [](int32_t* w, int32_t* h) {
        *w = g_room.appWidth;
        *h = g_room.appHeight;
    };
    s.setAppSurfaceSize = [](int32_t w, int32_t h) {
        g_room.appWidth = w;
        g_room.appHeight = h;
    };
    s.activeCamera = [](CameraViewState* state) {
        if (g_room.camera) *state = g_room.active;
        return g_room.camera;
    };
    // The values are cut to whole numbers, which keeps the expected text short: a 24 x 16 surface
    // gives "set 0,0,24,16,0".
    s.setCameraView = [](float x, float y, float w, float h, float a) {
        g_room.calls.push_back("set " + std::to_string(static_cast<int>(x)) + "," + std::to_string(static_cast<int>(y)) +
                               "," + std::to_string(static_cast<int>(w)) + "," + std::to_string(static_cast<int>(h)) +
                               "," + std::to_string(static_cast<int>(a)));
    };
    // Records the x, width and angle handed back. " matrices" is added only when the view matrix
    // still holds the 7 a test planted in it, which shows that the matrices were saved along with
    // the numbers.
    s.restoreCamera = [](const CameraViewState* state, bool hadCamera) {
        g_room.calls.push_back("restore " + std::to_string(static_cast<int>(state->x)) + "," +
                               std::to_string(static_cast<int>(state->width)) + "," +
                               std::to_string(static_cast<int>(state->angle)) + (hadCamera ? " camera" : " view") +
                               (hadCamera && state->view.m[3][0] == 7.0f ? " matrices" : ""));
    };
}

// Fixture with a device and an open frame for each test. A test may finish with targets still set,
// errors captured or services installed, because Surfaces_EndFrame undoes these.
class Surfaces : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_device.Ok());
        Surfaces_BeginFrame(kBlack);
    }
    void TearDown() override { Surfaces_EndFrame(); }
    // A surface cleared to the colour word.
    static int32_t Filled(int width, int height, uint32_t colour)
    {
        // Passing -1 asks for a new id. The target is set and reset around the clear, so the
        // surface stack is as deep afterwards as before.
        const int32_t id = GR_Surface_Create(width, height, -1);
        EXPECT_GE(id, 0);
        EXPECT_TRUE(GR_Surface_SetTarget(0, id));
        GR_Draw_Clear(colour);
        EXPECT_TRUE(GR_Surface_ResetTarget());
        return id;
    }

    OffscreenDevice m_device{kWidth, kHeight};
};

}  // namespace

TEST_F(Surfaces, IdsCountUpFromTheCounterAndAreNeverGivenAgain)
{
    // The counter's start is not assumed to be 0; the later ids are compared with this one.
    const int32_t first = GR_Surface_Create(8, 8, -1);
    ASSERT_GE(first, 0);
    EXPECT_EQ(GR_Surface_Create(8, 8, -1), first + 1);
    EXPECT_EQ(GR_Surface_Create(8, 8, -1), first + 2);
    // Frees the middle one of three. The next surface still gets first + 3 and not the gap, so an
    // old id can't come to name a new surface. The count is 3 - 1 + 1 = 3.
    GR_Surface_Free(first + 1, false);
    EXPECT_FALSE(GR_Surface_Exists(first + 1));
    EXPECT_EQ(GR_Surface_Create(8, 8, -1), first + 3);
    EXPECT_EQ(GR_Surface_Count(), 3);
    // With an id the entry of that id gets the texture; an id with no entry gets none.
    EXPECT_EQ(GR_Surface_Create(4, 4, first + 1), -1);
    EXPECT_EQ(GR_Surface_Count(), 3);
}

TEST_F(Surfaces, UnknownAndFreedIdsAnswerNeutrally)
{
    const int32_t id = GR_Surface_Create(8, 8, -1);
    GR_Surface_Free(id, false);
    // One id that was valid once, one below the range, one far above it, and the value that stands
    // for no application surface.
    for (int32_t stale : {id, -1, 99999, kNoAppSurface}) {
        EXPECT_FALSE(GR_Surface_Exists(stale)) << stale;
        EXPECT_EQ(GR_Surface_Get(stale), nullptr);
        EXPECT_EQ(GR_Surface_GetWidth(stale), -1);
        EXPECT_EQ(GR_Surface_GetHeight(stale), -1);
        EXPECT_EQ(GR_Surface_GetTexture(stale), -1);
        EXPECT_FALSE(GR_Surface_ClearEntry(stale));
        // These draws refuse quietly with false, while DrawPart and SetTarget further down raise
        // an error for the same ids.
        EXPECT_FALSE(GR_Surface_Draw(stale, 0, 0));
        EXPECT_FALSE(GR_Surface_DrawExt(stale, 0, 0, 1, 1, 0, 0xFFFFFF, 1));
        EXPECT_FALSE(GR_Surface_DrawStretched(stale, 0, 0, 4, 4, 0xFFFFFF, 1));
        EXPECT_FALSE(GR_Surface_DrawGeneral(stale, 0, 0, 4, 4, 0, 0, 1, 1, 0, 0, 0, 0, 0, 1));
        EXPECT_FALSE(GR_Surface_DrawTiled(stale, 0, 0, 1, 1, true, true, 0, 0, 64, 48, 0xFFFFFF, 1));
        EXPECT_EQ(GR_Surface_GrabBitmap(stale, 0, 0, 4, 4), nullptr);
        // ErrorOf runs the function and gives the text of the error it raised, or an empty string
        // when there was none.
        EXPECT_EQ(ErrorOf([&] { GR_Surface_DrawPart(stale, 0, 0, 4, 4, 0, 0, 1, 1, 0, 1); }),
                  "Trying to use non-existing surface.");
        EXPECT_EQ(ErrorOf([&] { GR_Surface_SetTarget(0, stale); }), "Trying to set a surface target that does not exist.");
        GR_Surface_Free(stale, true);
    }
    // Four refused SetTarget calls must not have left a level behind.
    EXPECT_EQ(GR_Surface_StackDepth(), 0);
}

TEST_F(Surfaces, SizesNoTextureCanHaveMakeNoSurface)
{
    const int largest = GR_D3D_GetMaxTextureSize();
    const int count = GR_Surface_Count();
    // The last width is the smallest int. It is written as a subtraction because 2147483648 does
    // not fit an int before the minus is applied.
    const int sizes[][2] = {{-1, 10}, {10, -5}, {largest + 1, 10}, {10, largest + 1}, {-2147483647 - 1, 1}};
    for (const auto& size : sizes) EXPECT_EQ(GR_Surface_Create(size[0], size[1], -1), -1) << size[0] << "x" << size[1];
    // A refusal must not leave a half-made entry in the table.
    EXPECT_EQ(GR_Surface_Count(), count);

    // A side of 0 still makes a surface, with nothing to draw into or read.
    const int32_t empty = GR_Surface_Create(0, 100, -1);
    ASSERT_GE(empty, 0);
    EXPECT_EQ(GR_Surface_GetWidth(empty), 0);
    EXPECT_EQ(GR_Surface_GetHeight(empty), 100);
    // The results here are not checked: what matters is that these calls come through with no
    // pixels to work on. The loop after them unwinds the stack whether or not a level was pushed.
    GR_Surface_SetTarget(0, empty);
    GR_Draw_Clear(kRed);
    GR_Draw_Rectangle(0, 0, 5, 5, 0);
    while (GR_Surface_StackDepth() > 0) GR_Surface_ResetTarget();
    GR_Surface_Draw(empty, 0, 0);
    EXPECT_FALSE(GR_Surface_DrawStretched(empty, 0, 0, 10, 10, 0xFFFFFF, 1));
    TBitmap* grabbed = GR_Surface_GrabBitmap(empty, 0, 0, 1, 1);
    ASSERT_NE(grabbed, nullptr);
    // Byte 3 of a pixel is its alpha, so the one grabbed pixel is fully transparent.
    EXPECT_EQ(grabbed->RowStart()[3], 0);
    delete grabbed;
    EXPECT_TRUE(SurfacePixels(empty).empty());
    GR_Surface_Free(empty, false);
    EXPECT_FALSE(GR_Surface_Exists(empty));
}

TEST_F(Surfaces, TheApplicationSurfacesSizeFollowsItsEntryAndItIsFreedOnlyWhenForced)
{
    InstallRoomSide();
    const int32_t id = GR_Surface_Create(40, 30, -1);
    // From here on the surface is the application surface, and its size is asked from the room
    // side instead of its 40 x 30 entry.
    g_room.appId = id;
    g_room.appWidth = 640;  // the stored size is what the getters answer
    g_room.appHeight = 360;
    EXPECT_EQ(GR_Surface_GetWidth(id), 640);
    EXPECT_EQ(GR_Surface_GetHeight(id), 360);
    ASSERT_TRUE(GR_Surface_Resize(id, 50, 20));
    EXPECT_EQ(g_room.appWidth, 50);
    EXPECT_EQ(g_room.appHeight, 20);
    // Clearing takes the texture but keeps the entry, which is why the id can still be resized
    // below while it can't be a target.
    EXPECT_TRUE(GR_Surface_ClearEntry(id));
    EXPECT_EQ(GR_Surface_GetTexture(id), -1);
    EXPECT_EQ(g_room.appWidth, 1);
    EXPECT_EQ(g_room.appHeight, 1);
    EXPECT_FALSE(GR_Surface_SetTarget(0, id)) << "a cleared surface has no texture to draw into";

    // A size no texture can have takes the entry away, and the stored size becomes 1 x 1.
    ASSERT_TRUE(GR_Surface_Resize(id, 16, 16));
    // Unlike a resize refused because the surface is in use, this one costs the surface: the valid
    // 16 x 16 entry is gone afterwards.
    EXPECT_FALSE(GR_Surface_Resize(id, -4, 16));
    EXPECT_FALSE(GR_Surface_Exists(id));
    EXPECT_EQ(g_room.appWidth, 1);

    const int32_t again = GR_Surface_Create(8, 8, -1);
    g_room.appId = again;
    // For the application surface an unforced free does nothing; only the forced one below removes
    // it.
    GR_Surface_Free(again, false);
    EXPECT_TRUE(GR_Surface_Exists(again));
    GR_Surface_Free(again, true);
    EXPECT_FALSE(GR_Surface_Exists(again));

    GR_Surface_Create(8, 8, -1);
    // The value need not name an existing surface: freeing everything forgets the application
    // surface's id whatever it was.
    g_room.appId = 3;
    GR_Surface_FreeAll();
    EXPECT_EQ(GR_Surface_Count(), 0);
    EXPECT_EQ(g_room.appId, kNoAppSurface);
}

TEST_F(Surfaces, DrawingIntoASurfaceKeepsTheTopRowAtTheTopAndTheScreenGetsItBack)
{
    int viewport[4];
    // The screen's viewport and view are noted before the target changes, to be compared exactly
    // after the reset.
    Graphics_GetViewport(&viewport[0], &viewport[1], &viewport[2], &viewport[3]);
    float view[5];
    Graphics_GetView(&view[0], &view[1], &view[2], &view[3], &view[4]);

    const int32_t id = GR_Surface_Create(16, 12, -1);
    ASSERT_TRUE(GR_Surface_SetTarget(0, id));
    int inside[4];
    Graphics_GetViewport(&inside[0], &inside[1], &inside[2], &inside[3]);
    EXPECT_EQ(inside[2], 16);
    EXPECT_EQ(inside[3], 12);
    GR_Draw_Clear(kBlack);
    GR_Draw_SetColour(0x0000FFu);
    GR_Draw_Rectangle(0, 0, 3, 2, 0);  // pixels 0-3 by 0-2 (the offset reaches 4.01 x 3.01)
    ASSERT_TRUE(GR_Surface_ResetTarget());

    int after[4];
    Graphics_GetViewport(&after[0], &after[1], &after[2], &after[3]);
    EXPECT_EQ(std::vector<int>(after, after + 4), std::vector<int>(viewport, viewport + 4));
    float viewAfter[5];
    Graphics_GetView(&viewAfter[0], &viewAfter[1], &viewAfter[2], &viewAfter[3], &viewAfter[4]);
    EXPECT_EQ(std::vector<float>(viewAfter, viewAfter + 5), std::vector<float>(view, view + 5));

    const std::vector<uint32_t> pixels = SurfacePixels(id);
    ASSERT_EQ(pixels.size(), 16u * 12u);
    // The red corner covers rows 0-2, so index 0 and index 2 * 16 + 3 = 35 are red, while 48
    // starts the first black row. Stored upside down, red would be in rows 9-11 and index 0 would
    // be black.
    EXPECT_TRUE(PixelNear(pixels[0], kRed));
    EXPECT_TRUE(PixelNear(pixels[2 * 16 + 3], kRed));
    EXPECT_TRUE(PixelNear(pixels[3 * 16 + 0], kBlack));
    EXPECT_TRUE(PixelNear(pixels[11 * 16 + 15], kBlack));

    // Drawn at (20, 10), the 4 x 3 red corner lands on columns 20-23 and rows 10-12, and the
    // checks sit on its corners and just outside them.
    GR_Surface_Draw(id, 20, 10);
    const Picture picture(kWidth, kHeight);
    EXPECT_TRUE(PixelNear(picture.At(20, 10), kRed));
    EXPECT_TRUE(PixelNear(picture.At(23, 12), kRed));
    EXPECT_TRUE(PixelNear(picture.At(20, 13), kBlack));
    EXPECT_TRUE(PixelNear(picture.At(19, 10), kBlack)) << "the surface starts at x 20";

    // Stretched to twice its size, the red corner covers 8 x 6 pixels.
    GR_Draw_Clear(kBlack);
    EXPECT_TRUE(GR_Surface_DrawStretched(id, 0, 0, 32, 24, 0xFFFFFF, 1));
    const Picture stretched(kWidth, kHeight);
    // The scale is 32 / 16 = 2, so red reaches columns 0-7 and rows 0-5, and (7, 5) is its last
    // pixel.
    EXPECT_TRUE(PixelNear(stretched.At(7, 5), kRed));
    EXPECT_TRUE(PixelNear(stretched.At(9, 7), kBlack));
}

TEST_F(Surfaces, AStretchedDrawOfNoSizeDrawsNothing)
{
    const int32_t id = GR_Surface_Create(8, 8, -1);
    // Empties the batch first, so that the count at the end shows only what these draws added.
    GR_D3D_Flush();
    // Each value is tried as the width and then as the height. A negative size is refused and does
    // not mirror the picture.
    for (float w : {0.0f, -5.0f}) {
        EXPECT_FALSE(GR_Surface_DrawStretched(id, 0, 0, w, 8, 0xFFFFFF, 1)) << w;
        EXPECT_FALSE(GR_Surface_DrawStretched(id, 0, 0, 8, w, 0xFFFFFF, 1)) << w;
    }
    EXPECT_EQ(GR_D3D_GetBatchVertexCount(), 0);
}

TEST_F(Surfaces, TheSameSurfaceSetTwicePushesTwoLevelsAndOneDeviceLevel)
{
    // Levels are compared with this starting value, which need not be 0.
    const int base = GR_D3D_GetRenderTargetLevel();
    const int32_t id = GR_Surface_Create(8, 8, -1);
    ASSERT_TRUE(GR_Surface_SetTarget(0, id));
    ASSERT_TRUE(GR_Surface_SetTarget(0, id));
    EXPECT_EQ(GR_Surface_StackDepth(), 2);
    // The second call doesn't change the device's target, so only the surface stack grows. Its
    // reset must then leave the device's level alone, or the surface would stop being the target
    // one reset too early.
    EXPECT_EQ(GR_D3D_GetRenderTargetLevel(), base + 1);
    EXPECT_TRUE(GR_Surface_IsInUse(id));
    ASSERT_TRUE(GR_Surface_ResetTarget());
    EXPECT_EQ(GR_Surface_GetTarget(), id);
    EXPECT_EQ(GR_D3D_GetRenderTargetLevel(), base + 1);
    ASSERT_TRUE(GR_Surface_ResetTarget());
    EXPECT_EQ(GR_Surface_GetTarget(), -1);
    EXPECT_EQ(GR_D3D_GetRenderTargetLevel(), base);
    EXPECT_FALSE(GR_Surface_IsInUse(id));
    // With both levels popped, one reset more has nothing to restore and raises an error.
    EXPECT_EQ(ErrorOf([] { GR_Surface_ResetTarget(); }), kUnbalanced);
}

TEST_F(Surfaces, TheEighteenthNestedTargetIsRefused)
{
    const int32_t id = GR_Surface_Create(8, 8, -1);
    // The same surface is used throughout, so the device's stack grows by just one level and the
    // surface stack's own limit is the one reached.
    for (int i = 0; i < kSurfaceStackLevels; ++i) ASSERT_TRUE(GR_Surface_SetTarget(0, id)) << i;
    EXPECT_EQ(ErrorOf([&] { GR_Surface_SetTarget(0, id); }), kStackFull);
    EXPECT_EQ(GR_Surface_StackDepth(), kSurfaceStackLevels);
    // Captured, the refusal answers false and pushes nothing.
    VM_SetErrorCapture(true);
    // While errors are captured the call returns instead of raising, and the flag is the sign that
    // something went wrong. TearDown turns the capture off and unwinds the levels left here.
    EXPECT_FALSE(GR_Surface_SetTarget(0, id));
    EXPECT_TRUE(VM_ErrorFlag());
    EXPECT_EQ(GR_Surface_StackDepth(), kSurfaceStackLevels);
}

TEST_F(Surfaces, TheDevicesOwnTargetStackGivesOutFirstForDistinctTargets)
{
    const int base = GR_D3D_GetRenderTargetLevel();
    std::vector<int32_t> ids;
    // Distinct surfaces make each call change the device's target, so its shorter stack fills
    // before the surface stack does.
    for (int i = 0; i < 8; ++i) ids.push_back(GR_Surface_Create(4, 4, -1));
    int set = 0;
    std::string error;
    for (int32_t id : ids) {
        error = ErrorOf([&] { GR_Surface_SetTarget(0, id); });
        // An empty text means the target was taken; the first error ends the loop and stays in the
        // variable for the check below.
        if (!error.empty()) break;
        ++set;
    }
    EXPECT_EQ(error, kDeviceStackFull);
    // Seven calls succeed and the eighth fails.
    EXPECT_EQ(set, 7);
    // The level stays pushed; the target stays the last one the device took.
    EXPECT_EQ(GR_Surface_StackDepth(), 8);
    // The refused call was the one for ids[7], so the target is still the seventh surface, ids[6].
    EXPECT_EQ(GR_Surface_GetTarget(), ids[6]);
    // Eight resets are needed for seven accepted targets, because the refused call pushed its
    // level before the device turned it down.
    for (int i = 0; i < 8; ++i) ASSERT_TRUE(GR_Surface_ResetTarget()) << i;
    EXPECT_EQ(GR_D3D_GetRenderTargetLevel(), base);
    EXPECT_EQ(GR_Surface_GetTarget(), -1);
}

TEST_F(Surfaces, OtherSlotsChangeTheirTargetWithoutALevel)
{
    const int32_t a = GR_Surface_Create(8, 8, -1), b = GR_Surface_Create(8, 8, -1);
    ASSERT_TRUE(GR_Surface_SetTarget(0, a));
    // Only slot 0 pushes a level. Setting slot 2 replaces its target in place, and the depth stays
    // 1.
    ASSERT_TRUE(GR_Surface_SetTarget(2, b));
    EXPECT_EQ(GR_Surface_StackDepth(), 1);
    EXPECT_EQ(GR_Surface_GetTargetExt(2), b);
    EXPECT_EQ(GR_D3D_GetRenderTarget(2), GR_Texture_GetGRTexture(GR_Surface_GetTexture(b)));
    EXPECT_TRUE(GR_Surface_IsInUse(b));
    // Slots below and above the range, near it and far from it, change nothing and report no
    // target.
    for (int slot : {-1, 4, 100, -2147483647 - 1}) {
        EXPECT_FALSE(GR_Surface_SetTarget(slot, b)) << slot;
        EXPECT_EQ(GR_Surface_GetTargetExt(slot), -1) << slot;
    }
    // The reset brings back the targets saved with slot 0's level, slot 2's among them.
    ASSERT_TRUE(GR_Surface_ResetTarget());
    // Slot 2 was empty when slot 0's level was saved, so the reset empties it again, although b
    // was set later and never reset by itself.
    EXPECT_EQ(GR_Surface_GetTargetExt(2), -1);
    EXPECT_EQ(GR_D3D_GetRenderTarget(2), nullptr);
    EXPECT_FALSE(GR_Surface_IsInUse(b));
}

TEST_F(Surfaces, ACurrentOrStackedTargetCannotBeResized)
{
    const int32_t a = GR_Surface_Create(8, 8, -1), b = GR_Surface_Create(8, 8, -1);
    // Kept to show later that a refused resize left the very same texture in place.
    const int32_t texture = GR_Surface_GetTexture(a);
    ASSERT_TRUE(GR_Surface_SetTarget(0, a));
    EXPECT_EQ(ErrorOf([&] { GR_Surface_Resize(a, 16, 16); }), kResizeInUse);
    ASSERT_TRUE(GR_Surface_SetTarget(0, b));  // a is now only saved in a level
    EXPECT_EQ(ErrorOf([&] { GR_Surface_Resize(a, 16, 16); }), kResizeInUse);
    // Captured, the refusal returns, so the size and the texture can be checked after it.
    VM_SetErrorCapture(true);
    EXPECT_FALSE(GR_Surface_Resize(a, 16, 16));
    EXPECT_EQ(GR_Surface_GetWidth(a), 8);
    EXPECT_EQ(GR_Surface_GetTexture(a), texture);
    VM_SetErrorCapture(false);
    VM_ClearErrorFlag();
    ASSERT_TRUE(GR_Surface_ResetTarget());
    ASSERT_TRUE(GR_Surface_ResetTarget());
    // With both levels popped the surface is neither a target nor saved in a level, and the same
    // call goes through.
    EXPECT_TRUE(GR_Surface_Resize(a, 16, 12));
    EXPECT_EQ(GR_Surface_GetWidth(a), 16);
    EXPECT_EQ(GR_Surface_GetHeight(a), 12);
}

TEST_F(Surfaces, FreeingEverythingPopsTheTargetsAndEmptiesTheTable)
{
    const int base = GR_D3D_GetRenderTargetLevel();
    const int32_t id = GR_Surface_Create(8, 8, -1);
    GR_Surface_Create(8, 8, -1);
    ASSERT_TRUE(GR_Surface_SetTarget(0, id));
    // Called while a surface is still the target: the levels have to be popped as well, or the
    // device would keep drawing into a surface that is gone.
    GR_Surface_FreeAll();
    EXPECT_EQ(GR_Surface_Count(), 0);
    EXPECT_EQ(GR_Surface_StackDepth(), 0);
    EXPECT_EQ(GR_Surface_GetTarget(), -1);
    EXPECT_EQ(GR_D3D_GetRenderTargetLevel(), base);
    // Drawing goes to the screen again.
    GR_Draw_SetColour(0x00FF00u);
    GR_Draw_Rectangle(0, 0, 4, 4, 0);
    EXPECT_TRUE(PixelNear(Picture(kWidth, kHeight).At(2, 2), kGreen));
}

TEST_F(Surfaces, GrabbingOutsideTheSurfaceLeavesZerosAndSaysSo)
{
    const int32_t id = Filled(100, 100, kGreen);
    struct Case {
        int x, y, w, h;
        int zeroColumns, zeroRows;
        // Whether any part of the rectangle lies outside the surface, which is when a line is
        // written to the console.
        bool logged;
    };
    const Case cases[] = {
        {-10, 0, 20, 20, 10, 0, true},
        {0, 0, 20, 20, 0, 0, false},
        {90, 95, 20, 20, 0, 0, true},  // right and bottom parts beyond the surface
        {200, 200, 4, 4, 4, 4, true},  // nothing of the surface at all
    };
    for (const Case& c : cases) {
        // A new capture for each case, so the text compared below holds that case's output alone.
        DebugConsoleCapture console;
        TBitmap* bitmap = GR_Surface_GrabBitmap(id, c.x, c.y, c.w, c.h);
        ASSERT_NE(bitmap, nullptr);
        EXPECT_EQ(bitmap->GetWidth(), c.w);
        EXPECT_EQ(bitmap->GetHeight(), c.h);
        EXPECT_EQ(bitmap->GetFormat(), 7);
        const auto* rows = bitmap->RowStart();
        for (int y = 0; y < c.h; ++y)
            for (int x = 0; x < c.w; ++x) {
                uint32_t pixel;
                // The rows are plain bytes, so the pixel is copied out instead of read through a
                // cast pointer. Rows are stepped by the stride, which need not equal the width
                // times 4.
                std::memcpy(&pixel, rows + static_cast<size_t>(y) * bitmap->Stride() + static_cast<size_t>(x) * 4, 4);
                // Tells where each grabbed pixel comes from. For x = -10 and a width of 20,
                // columns 0-9 are off the surface and must be 0, and columns 10-19 must be green.
                // At (90, 95) only the first 10 columns and 5 rows are on it.
                const bool onSurface = c.x + x >= 0 && c.x + x < 100 && c.y + y >= 0 && c.y + y < 100;
                EXPECT_EQ(pixel, onSurface ? kGreen : 0u) << c.x << "," << c.y << " at " << x << "," << y;
            }
        // The line gives the rectangle as it was asked for, not as it was clipped.
        const std::string line = "Trying to grab data from outside surface bounds: x = " + std::to_string(c.x) +
                                 ", y = " + std::to_string(c.y) + ", w = " + std::to_string(c.w) +
                                 ", h = " + std::to_string(c.h) + "\n";
        EXPECT_EQ(console.Text(), c.logged ? line : "");
        delete bitmap;
    }
    // Sizes that no bitmap can be made of.
    const int largest = GR_D3D_GetMaxTextureSize();
    // Zero, negative, just over the limit, and the largest int, each answered with null instead of
    // an empty bitmap.
    for (const auto& size : {std::pair{0, 5}, {5, -1}, {largest + 1, 1}, {1, 2147483647}})
        EXPECT_EQ(GR_Surface_GrabBitmap(id, 0, 0, size.first, size.second), nullptr) << size.first << "x" << size.second;
}

TEST_F(Surfaces, SurfacesDrawnWithCornerColoursScalesAndTiles)
{
    // White multiplied by a tint gives the tint itself, so the colours checked below are the ones
    // passed to the draws.
    const int32_t id = Filled(8, 8, 0xFFFFFFFFu);
    GR_Draw_Clear(kBlack);
    // Twice as large, tinted red; a part of its left half; a general draw with green corners.
    EXPECT_TRUE(GR_Surface_DrawExt(id, 0, 0, 2, 2, 0, 0x0000FF, 1));
    // Takes 4 x 8 pixels and puts them at x = 30, so they fill columns 30-33. The general draw
    // after it fills columns 40-47.
    EXPECT_TRUE(GR_Surface_DrawPart(id, 0, 0, 4, 8, 30, 0, 1, 1, 0x00FF00, 1));
    EXPECT_TRUE(GR_Surface_DrawGeneral(id, 0, 0, 8, 8, 40, 0, 1, 1, 0, 0x00FF00, 0x00FF00, 0x00FF00, 0x00FF00, 1));
    const Picture picture(kWidth, kHeight);
    // Twice 8 is 16, so (15, 15) is the last red pixel and (16, 16) the first one outside.
    EXPECT_TRUE(PixelNear(picture.At(15, 15), kRed));
    EXPECT_TRUE(PixelNear(picture.At(16, 16), kBlack));
    EXPECT_TRUE(PixelNear(picture.At(33, 4), kGreen));
    EXPECT_TRUE(PixelNear(picture.At(34, 4), kBlack));
    EXPECT_TRUE(PixelNear(picture.At(47, 7), kGreen));

    // Rotated by 90 degrees about its corner the surface lies to the left of and above it.
    GR_Draw_Clear(kBlack);
    EXPECT_TRUE(GR_Surface_DrawExt(id, 20, 20, 1, 1, 90, 0xFFFFFF, 1));
    const Picture rotated(kWidth, kHeight);
    // Either direction of turning is accepted: up and to the right of the corner, or down and to
    // the left. The black pixel at (24, 24) rules out a surface that was not turned at all.
    EXPECT_TRUE(PixelNear(rotated.At(24, 16), 0xFFFFFFFFu) || PixelNear(rotated.At(16, 24), 0xFFFFFFFFu));
    EXPECT_TRUE(PixelNear(rotated.At(24, 24), kBlack));

    // Tiled over a 32 x 16 region in both directions.
    GR_Draw_Clear(kBlack);
    EXPECT_TRUE(GR_Surface_DrawTiled(id, 0, 0, 1, 1, true, true, 0, 0, 32, 16, 0x0000FF, 1));
    const Picture tiled(kWidth, kHeight);
    // The region holds 32 / 8 = 4 by 16 / 8 = 2 tiles. This pixel is in the last tile, the next
    // check is in the first.
    EXPECT_TRUE(PixelNear(tiled.At(28, 12), kRed));
    EXPECT_TRUE(PixelNear(tiled.At(4, 4), kRed));
}

TEST_F(Surfaces, TheDepthFlagDecidesWhetherNewSurfacesGetADepthBuffer)
{
    GR_Surface_SetDepthEnabled(false);
    const int32_t without = GR_Surface_Create(8, 8, -1);
    // The flag counts at the moment of creation: the first surface still has no depth buffer when
    // it is checked, with the flag on again.
    GR_Surface_SetDepthEnabled(true);
    const int32_t with = GR_Surface_Create(8, 8, -1);
    EXPECT_EQ(GR_Texture_GetGRTexture(GR_Surface_GetTexture(without))->flags & kTextureDepthWanted, 0u);
    EXPECT_NE(GR_Texture_GetGRTexture(GR_Surface_GetTexture(with))->flags & kTextureDepthWanted, 0u);
}

TEST_F(Surfaces, InLayerModeTheActiveCameraIsSavedSetAndRestored)
{
    InstallRoomSide();
    // In this mode setting and resetting a target goes through the camera hooks, whose calls are
    // recorded.
    GR_D3D_SetLayerMode(true);
    g_room.camera = true;
    g_room.active.x = 100;
    g_room.active.width = 320;
    g_room.active.angle = 30;
    Matrix_SetIdentity(&g_room.active.view);
    // A mark in the view matrix that the restoreCamera hook looks for.
    g_room.active.view.m[3][0] = 7.0f;
    const int32_t id = GR_Surface_Create(24, 16, -1);
    ASSERT_TRUE(GR_Surface_SetTarget(0, id));
    ASSERT_TRUE(GR_Surface_ResetTarget());
    // Setting the target gives the camera hook the surface's own size, and the reset hands back
    // the active camera's numbers and matrices.
    EXPECT_EQ(g_room.calls, (std::vector<std::string>{"set 0,0,24,16,0", "restore 100,320,30 camera matrices"}));

    // Without an active camera the saved view comes back as the view it was.
    g_room.calls.clear();
    g_room.camera = false;
    // With no camera, this view is what gets saved: its x of 5 and width of 64 must appear in the
    // restore call.
    Graphics_SetView(5, 0, 64, 48, 0);
    ASSERT_TRUE(GR_Surface_SetTarget(0, id));
    ASSERT_TRUE(GR_Surface_ResetTarget());
    EXPECT_EQ(g_room.calls, (std::vector<std::string>{"set 0,0,24,16,0", "restore 5,64,0 view"}));
}

TEST_F(Surfaces, TheLastResetInTheGuiPassStartsTheGuiViewAgain)
{
    static int guiStarts;
    // A static is initialised only once in a run, so the count is set to 0 here for when the test
    // is repeated.
    guiStarts = 0;
    g_GraphicsServices.inGuiPass = [] { return true; };
    g_GraphicsServices.guiBegin = [] { ++guiStarts; };
    const int32_t a = GR_Surface_Create(8, 8, -1), b = GR_Surface_Create(8, 8, -1);
    ASSERT_TRUE(GR_Surface_SetTarget(0, a));
    ASSERT_TRUE(GR_Surface_SetTarget(0, b));
    ASSERT_TRUE(GR_Surface_ResetTarget());
    // The inner reset returns to surface a and not to the screen, so the GUI view must not be
    // started yet.
    EXPECT_EQ(guiStarts, 0);
    // The view of the level comes back, as outside the GUI pass.
    int viewport[4];
    Graphics_GetViewport(&viewport[0], &viewport[1], &viewport[2], &viewport[3]);
    // The viewport is 8 wide again, the size of surface a.
    EXPECT_EQ(viewport[2], 8);
    ASSERT_TRUE(GR_Surface_ResetTarget());
    EXPECT_EQ(guiStarts, 1);
}

TEST_F(Surfaces, ThePngWriterWritesRgbaThatDecodesBack)
{
    TempDir dir;
    GameFolderScope gameFolder(dir.path(), dir.path());
    // The 3 x 2 pixels have alphas of 255, 128, 0, 4, 253 and 6. The third is blue with an alpha
    // of 0, so a writer that dropped or scaled the colour of transparent pixels would be noticed.
    const std::vector<uint8_t> pixels = {255, 0, 0, 255, 0, 255, 0, 128, 0, 0, 255, 0,
                                         1, 2, 3, 4,     250, 251, 252, 253, 9, 8, 7, 6};
    const std::string file = dir.file("out.png");
    ASSERT_TRUE(write_png_file(file.c_str(), pixels.data(), 3, 2));
    const std::string bytes = TempDir::Read(file);
    int32_t w = 0, h = 0;
    const uint8_t* decoded = PNG_Decode(bytes.data(), static_cast<int64_t>(bytes.size()), &w, &h, false);
    ASSERT_NE(decoded, nullptr);
    EXPECT_EQ(w, 3);
    EXPECT_EQ(h, 2);
    // The vector copies the 24 bytes (3 * 2 * 4) while the decoder still holds them, before
    // PNG_Release.
    EXPECT_EQ(std::vector<uint8_t>(decoded, decoded + 24), pixels);
    PNG_Release();

    // Nothing to write, or nowhere to write it.
    EXPECT_FALSE(write_png_file(dir.file("none.png").c_str(), pixels.data(), 0, 2));
    EXPECT_FALSE(write_png_file(dir.file("none.png").c_str(), nullptr, 3, 2));
    EXPECT_FALSE(write_png_file(nullptr, pixels.data(), 3, 2));
    // A name of 2000 characters must be refused with false, like a missing one.
    EXPECT_FALSE(write_png_file(std::string(2000, 'a').c_str(), pixels.data(), 3, 2));
}
