// The texture table over the real back end, the page-entry handles, and the "EMBI" and "TGIN"
// readers over chunks written by the test-game builder.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "gfx/Bitmap.h"
#include "platform/DataReader.h"
#include "support/ConsoleCapture.h"
#include "support/GameDataBuilder.h"
#include "support/OffscreenDevice.h"
#include "vm/RuntimeError.h"

namespace {

class TextureTable : public ::testing::Test {
protected:
    // The fixture starts and ends each test with the same switches, since surface depth buffers,
    // the debug level and the loaded groups are shared by the whole program and would otherwise
    // carry over.
    void SetUp() override
    {
        ASSERT_TRUE(device.Ok());
        // Making a surface turns depth buffers on for the targets made after it.
        GR_Texture_SetSurfaceDepthBuffers(false);
    }
    // Targets are popped first, as in the other fixture: a texture still set as a target cannot be
    // freed and keeps its slot.
    void TearDown() override
    {
        while (GR_D3D_GetRenderTargetLevel() > 0) GR_D3D_PopRenderTargets();
        GR_Texture_SetSurfaceDepthBuffers(false);
        TextureDebugLevel = 0;
        TextureGroup_FreeAll();
    }
    OffscreenDevice device{32, 32};
};

// The entry of an id has the size and the extents of a device texture of that size.
::testing::AssertionResult EntryIs(int32_t id, int width, int height, int deviceWidth, int deviceHeight)
{
    // The size is the part in use, while the inverses belong to the padded device texture.
    // Comparing the floats exactly works because both sides are the same division of 1 by a small
    // whole number.
    const TextureEntry* entry = GR_Texture_GetEntry(id);
    if (entry == nullptr) return ::testing::AssertionFailure() << "no entry " << id;
    if (entry->width != width || entry->height != height || entry->invWidth != 1.0f / static_cast<float>(deviceWidth) ||
        entry->invHeight != 1.0f / static_cast<float>(deviceHeight))
        return ::testing::AssertionFailure() << "entry " << id << " is " << entry->width << " x " << entry->height
                                             << " over 1/" << 1.0f / entry->invWidth << " x 1/" << 1.0f / entry->invHeight;
    return ::testing::AssertionSuccess();
}

}  // namespace

TEST_F(TextureTable, AFreedSlotIsReusedBeforeTheTableGrows)
{
    const uint32_t pixel = 0xFF00FF00u;
    const int32_t first = GR_Texture_CreateFromData(1, 1, &pixel, 4);
    const int32_t second = GR_Texture_CreateFromData(1, 1, &pixel, 4);
    const int32_t third = GR_Texture_CreateFromData(1, 1, &pixel, 4);
    EXPECT_EQ(second, first + 1);
    EXPECT_EQ(third, first + 2);
    // This counts slots, free ones included. Freeing the middle texture opens a gap that the next
    // creation fills, so the count stays the same; with no gap left, the new id equals the old
    // count and the table grows by one.
    const int32_t count = GR_Texture_Count();
    GR_Texture_Free(second);
    EXPECT_FALSE(GR_Texture_Exists(second));
    EXPECT_EQ(GR_Texture_GetEntry(second), nullptr);
    // Freeing a free slot, an id past the end or a negative id must do nothing. Otherwise the next
    // creation would not land in the expected slot.
    GR_Texture_Free(second);  // already free
    GR_Texture_Free(count);   // out of range
    GR_Texture_Free(-7);
    EXPECT_EQ(GR_Texture_CreateFromData(1, 1, &pixel, 4), second);
    EXPECT_EQ(GR_Texture_Count(), count);
    EXPECT_EQ(GR_Texture_CreateFromData(1, 1, &pixel, 4), count);
    EXPECT_EQ(GR_Texture_Count(), count + 1);
}

TEST_F(TextureTable, RawPixelsArePaddedAndTheirExtentsAreTheUsedPart)
{
    const std::vector<uint32_t> pixels(100 * 60, 0xFF123456u);
    const int32_t id = GR_Texture_CreateFromData(100, 60, pixels.data(), 100 * 60 * 4);
    // The device texture is 128 x 64, so the used part ends at 100 / 128 = 0.78125 across and 60 /
    // 64 = 0.9375 down.
    EXPECT_TRUE(EntryIs(id, 100, 60, 128, 64));
    EXPECT_FLOAT_EQ(GR_Texture_GetUExtent(id), 0.78125f);
    EXPECT_FLOAT_EQ(GR_Texture_GetVExtent(id), 0.9375f);
    EXPECT_EQ(GR_Texture_GetGRTexture(id)->id, id);
    // Ids that name no texture answer an extent of 1, the full texture, so code that multiplies by
    // it needs no check of its own. The pointer lookup answers null, which does need one.
    for (int32_t bad : {-1, -2, GR_Texture_Count(), 16384}) {
        EXPECT_EQ(GR_Texture_GetUExtent(bad), 1.0f) << bad;
        EXPECT_EQ(GR_Texture_GetVExtent(bad), 1.0f) << bad;
        EXPECT_FALSE(GR_Texture_Exists(bad)) << bad;
        EXPECT_EQ(GR_Texture_GetGRTexture(bad), nullptr) << bad;
    }
}

TEST_F(TextureTable, ImageDataTakesItsExtentsFromTheBackEnd)
{
    const std::vector<uint8_t> page = TestRawPage(24, 10);
    // Sizes given by the caller (the frame as drawn) with the page's own extents.
    const int32_t id = GR_Texture_CreateFromData(12, 5, page.data(), static_cast<int32_t>(page.size()));
    EXPECT_TRUE(EntryIs(id, 12, 5, 24, 10));
    // The texture reads from the caller's page without copying it, so the vector has to outlive
    // any use of the texture.
    EXPECT_EQ(GR_Texture_GetGRTexture(id)->source, page.data());
    const int32_t pageId = GR_Texture_CreateFromPageData(page.data(), static_cast<int32_t>(page.size()), true);
    EXPECT_TRUE(EntryIs(pageId, 24, 10, 24, 10));
    EXPECT_FLOAT_EQ(GR_Texture_GetUExtent(pageId), 1.0f);
    EXPECT_TRUE(EntryIs(GR_Texture_CreateFromImageData(page.data(), static_cast<int32_t>(page.size())), 24, 10, 24, 10));
}

TEST_F(TextureTable, DataTheBackEndCannotReadLeavesNoValidSlot)
{
    const uint32_t pixel = 0xFFFFFFFFu;
    const int32_t before = GR_Texture_Count();
    const uint8_t garbage[32] = {'J', 'U', 'N', 'K'};
    EXPECT_EQ(GR_Texture_CreateFromPageData(garbage, sizeof garbage, true), -1);
    EXPECT_EQ(GR_Texture_CreateFromImageData(garbage, sizeof garbage), -1);
    // 31 bytes are neither the 16 that raw 2 x 2 pixels take nor an image the back end recognises.
    EXPECT_EQ(GR_Texture_CreateFromData(2, 2, garbage, sizeof garbage - 1), -1);
    EXPECT_EQ(GR_Texture_Adopt(nullptr, 4, 4), -1);
    EXPECT_FALSE(GR_Texture_Exists(before));
    EXPECT_EQ(GR_Texture_Count(), before + 1) << "one slot was taken, and each failure left it free";
    // The slot the failures left behind is the first free one, so the next good texture must take
    // it.
    EXPECT_EQ(GR_Texture_CreateFromData(1, 1, &pixel, 4), before);
}

TEST_F(TextureTable, BitmapsBecomeTexturesOfTheirPixels)
{
    CBitmap32* bitmap = CBitmap32::ConstructFilled(3, 2, 0x123456);
    ASSERT_TRUE(bitmap->IsValid());
    const int32_t id = GR_Texture_CreateFromBitmap32(bitmap);
    // The bitmap is 3 x 2 and its texture 4 x 2, so pixel (2, 1) lies at index 1 * 4 + 2 in the
    // texture's memory.
    EXPECT_TRUE(EntryIs(id, 3, 2, 4, 2));
    const uint32_t* memory = GR_Texture_GetGRTexture(id)->memory;
    EXPECT_EQ(memory[0], bitmap->Pixel(0, 0));
    EXPECT_EQ(memory[4 + 2], bitmap->Pixel(2, 1));
    delete bitmap;
    EXPECT_EQ(GR_Texture_CreateFromBitmap32(nullptr), -1);
    // 50000 x 50000 is 2.5 billion pixels, more than a signed 32-bit int can count. The
    // constructor still returns an object that has to be deleted, and making a texture from it
    // fails.
    CBitmap32* tooLarge = CBitmap32::ConstructFilled(50000, 50000, 0);
    EXPECT_EQ(GR_Texture_CreateFromBitmap32(tooLarge), -1);
    delete tooLarge;
}

TEST_F(TextureTable, CoverageBecomesTheAlphaOfWhitePixels)
{
    const uint8_t coverage[6] = {0, 1, 0x80, 0xFE, 0xFF, 0x40};
    const int32_t id = GR_Texture_CreateFromAlpha8(3, 2, coverage);
    ASSERT_TRUE(EntryIs(id, 3, 2, 4, 2));
    const uint32_t* memory = GR_Texture_GetGRTexture(id)->memory;
    // Each coverage byte moves to the alpha channel over white. The texture is 4 wide, so the
    // second row starts at index 4: coverage 3 is found at 4 and coverage 5 at 6, while index 3 is
    // padding.
    EXPECT_EQ(memory[0], 0x00FFFFFFu);
    EXPECT_EQ(memory[1], 0x01FFFFFFu);
    EXPECT_EQ(memory[2], 0x80FFFFFFu);
    EXPECT_EQ(memory[4], 0xFEFFFFFFu);
    EXPECT_EQ(memory[6], 0x40FFFFFFu);
    // Both sides must be between 1 and 16384. The three pairs try a zero, a negative and the first
    // value past the limit.
    for (auto [w, h] : {std::pair{0, 4}, {4, -1}, {16385, 1}}) EXPECT_EQ(GR_Texture_CreateFromAlpha8(w, h, coverage), -1);
    EXPECT_EQ(GR_Texture_CreateFromAlpha8(3, 2, nullptr), -1);
}

TEST_F(TextureTable, RenderTargetsHaveExactlyTheirSize)
{
    // A target is not padded, so its extent is exactly 1. It gets no depth flags here, with the
    // depth switch off and the fourth argument false; the next target has both on and gets both
    // flags. The last argument picks the format: 4 gives RGBA8, 1 gives code 12 and 2 gives code
    // 13.
    const int32_t plain = GR_Texture_CreateRenderTarget(100, 60, true, false, 4);
    TextureD3D* texture = GR_Texture_GetGRTexture(plain);
    ASSERT_NE(texture, nullptr);
    EXPECT_TRUE(texture->IsRenderTarget());
    EXPECT_EQ(texture->width, 100);
    EXPECT_EQ(texture->format, kTextureFormatRGBA8);
    EXPECT_EQ(texture->flags & (kTextureDepthWanted | kTextureDepthWanted2), 0u);
    EXPECT_FLOAT_EQ(GR_Texture_GetUExtent(plain), 1.0f);

    GR_Texture_SetSurfaceDepthBuffers(true);
    const int32_t deep = GR_Texture_CreateRenderTarget(16, 16, true, true, 1);
    EXPECT_EQ(GR_Texture_GetGRTexture(deep)->flags & (kTextureDepthWanted | kTextureDepthWanted2),
              kTextureDepthWanted | kTextureDepthWanted2);
    EXPECT_EQ(GR_Texture_GetGRTexture(deep)->format, 12);
    EXPECT_EQ(GR_Texture_GetGRTexture(GR_Texture_CreateRenderTarget(16, 16, true, false, 2))->format, 13);

    // Not a target: a padded texture with a memory copy.
    const int32_t blank = GR_Texture_CreateRenderTarget(100, 60, false, false, 4);
    TextureD3D* blankTexture = GR_Texture_GetGRTexture(blank);
    EXPECT_NE(blankTexture->memory, nullptr);
    EXPECT_EQ(blankTexture->flags & (kTextureDepthWanted | kTextureDepthWanted2), 0u);
    EXPECT_FLOAT_EQ(GR_Texture_GetUExtent(blank), 0.78125f);

    // An adopted texture keeps the size it is given.
    TextureD3D* own = GR_D3D_CreateTexture(64, 64, 0, 0, kTextureFormatRGBA8);
    // The table trusts the size passed in, not the texture's own 64 x 64: both the entry's size
    // and its inverses follow 256 x 128. Adopting also writes the id into the texture, so it can
    // be traced back to its slot.
    const int32_t adopted = GR_Texture_Adopt(own, 256, 128);
    EXPECT_EQ(GR_Texture_GetGRTexture(adopted), own);
    EXPECT_EQ(own->id, adopted);
    EXPECT_TRUE(EntryIs(adopted, 256, 128, 256, 128));
}

TEST_F(TextureTable, ATextureThatIsStillATargetKeepsItsSlot)
{
    const int32_t id = GR_Texture_CreateRenderTarget(16, 16, true, false, 4);
    ASSERT_TRUE(GR_D3D_PushRenderTargets());
    GR_D3D_SetRenderTarget(0, GR_Texture_GetGRTexture(id));
    // Captured, the runtime error returns: the slot still holds the texture.
    const bool capture = VM_ErrorCapture();
    // With capture on, the error sets a flag and the call returns, so the state after it can be
    // checked. The earlier setting is saved first and put back, and the flag is cleared on both
    // sides so that no old or leftover error is seen.
    VM_SetErrorCapture(true);
    VM_ClearErrorFlag();
    GR_Texture_Free(id);
    EXPECT_TRUE(VM_ErrorFlag());
    VM_ClearErrorFlag();
    VM_SetErrorCapture(capture);
    // The slot must not be emptied when the free fails, or the texture would live on as a target
    // with no id to free it by. After the pop the same call succeeds.
    EXPECT_TRUE(GR_Texture_Exists(id));
    EXPECT_EQ(GR_D3D_GetRenderTarget(0), GR_Texture_GetGRTexture(id));
    GR_D3D_PopRenderTargets();
    GR_Texture_Free(id);
    EXPECT_FALSE(GR_Texture_Exists(id));
}

TEST_F(TextureTable, PreloadAnswersTheEntryAndFlushingSparesResidentTextures)
{
    const uint32_t pixel = 0xFFFFFFFFu;
    const int32_t id = GR_Texture_CreateFromData(1, 1, &pixel, 4);
    EXPECT_EQ(GR_Texture_Preload(id), GR_Texture_GetEntry(id));
    EXPECT_EQ(GR_Texture_Preload(-1), nullptr);
    EXPECT_EQ(GR_Texture_Preload(GR_Texture_Count()), nullptr);
    GR_Texture_SetPriority(id, 3);
    // An invalid id must be ignored without an error.
    GR_Texture_SetPriority(-1, 3);

    TextureD3D* everyday = GR_Texture_GetGRTexture(id);
    TextureD3D* resident = GR_D3D_CreateTexture(4, 4, 0, kCreateKeepResident, kTextureFormatRGBA8);
    // Adopting puts the texture in the table, which is what the flush walks. Without true as its
    // argument the flush skips textures marked to stay resident; with it, their device copies go
    // too.
    GR_Texture_Adopt(resident, 4, 4);
    GR_D3D_MakeDeviceCopy(everyday, false, 0);
    GR_D3D_MakeDeviceCopy(resident, false, 0);
    GR_Texture_FlushAll(false);
    EXPECT_EQ(everyday->device, nullptr);
    EXPECT_NE(resident->device, nullptr);
    GR_Texture_FlushAll(true);
    EXPECT_EQ(resident->device, nullptr);
}

TEST_F(TextureTable, TheWhiteTextureIsOneOpaqueWhitePixel)
{
    // Graphics start-up made it.
    const int32_t id = GR_Texture_WhiteId();
    // Asserted, not just expected, because the entry found through this id is dereferenced below.
    ASSERT_GE(id, 0);
    const TextureEntry* entry = GR_Texture_WhiteEntry();
    ASSERT_EQ(entry, GR_Texture_GetEntry(id));
    EXPECT_EQ(entry->width, 1);
    EXPECT_EQ(entry->texture->memory[0], 0xFFFFFFFFu);
    GR_Texture_CreateWhite();
    EXPECT_EQ(GR_Texture_WhiteId(), id) << "at most one";
    // Freeing resets the remembered id to -1 as well as emptying the slot. Otherwise the old id
    // could later name whatever texture reuses that slot.
    GR_Texture_FreeWhite();
    EXPECT_EQ(GR_Texture_WhiteId(), -1);
    EXPECT_EQ(GR_Texture_WhiteEntry(), nullptr);
    EXPECT_FALSE(GR_Texture_Exists(id));
}

TEST_F(TextureTable, FreeAllEmptiesTheTableAndClearTableForgetsIt)
{
    const uint32_t pixel = 0xFFFFFFFFu;
    GR_Texture_CreateFromData(1, 1, &pixel, 4);
    GR_Texture_FreeAll();
    EXPECT_EQ(GR_Texture_Count(), 0);
    EXPECT_EQ(GR_Texture_WhiteId(), -1);
    // Once the table has been cleared nothing there refers to this texture any more, so the test
    // has to keep the pointer and free it itself.
    TextureD3D* kept = GR_D3D_CreateTexture(2, 2, 0, 0, kTextureFormatRGBA8);
    const int32_t id = GR_Texture_Adopt(kept, 2, 2);
    GR_Texture_ClearTable();
    EXPECT_EQ(GR_Texture_Count(), 0);
    EXPECT_FALSE(GR_Texture_Exists(id));
    EXPECT_NE(kept->memory, nullptr) << "the back-end texture is untouched";
    EXPECT_TRUE(GR_D3D_FreeTexture(kept));
}

// ---- page-entry handles ----

TEST(TexturePageHandles, OnlyRegisteredHandlesNameAnEntry)
{
    TPageEntry entries[2] = {};
    const int32_t first = TPE_Handle(&entries[0]);
    const int32_t second = TPE_Handle(&entries[1]);
    EXPECT_GE(first, kPageEntryHandleBase);
    EXPECT_NE(first, second);
    EXPECT_EQ(TPE_Handle(&entries[0]), first) << "an entry keeps its handle";
    EXPECT_EQ(TPE_Handle(nullptr), -1);
    EXPECT_EQ(TPE_FromHandle(first), &entries[0]);
    EXPECT_EQ(TPE_FromHandle(second), &entries[1]);
    // Values that look plausible but were not handed out: small ids, the next handle in line, one
    // below the base, and the entry's own address. Adding 2 to the power 32 leaves the low 32 bits
    // equal to a real handle, so a lookup that cut the value to 32 bits first would wrongly accept
    // it.
    const int64_t forged[] = {5000, 16385, 0, -1, second + 1, kPageEntryHandleBase - 1, int64_t{first} + (int64_t{1} << 32),
                              static_cast<int64_t>(reinterpret_cast<uintptr_t>(&entries[0]))};
    for (int64_t value : forged) EXPECT_EQ(TPE_FromHandle(value), nullptr) << value;

    TPE_Forget(&entries[0]);
    EXPECT_EQ(TPE_FromHandle(first), nullptr) << "a forgotten entry's handle is stale";
    EXPECT_EQ(TPE_FromHandle(second), &entries[1]);
    // Registering the same entry again gives a new number, so a script still holding the old
    // handle cannot reach the entry by accident.
    const int32_t again = TPE_Handle(&entries[0]);
    EXPECT_NE(again, first) << "handles are not reused";
    // The entries are local variables, so their handles must be dropped before the function
    // returns, or the registry would keep pointers to dead memory.
    TPE_ForgetAll();
    EXPECT_EQ(TPE_FromHandle(second), nullptr);
    EXPECT_EQ(TPE_FromHandle(again), nullptr);
}

TEST_F(TextureTable, TextureValuesResolveToIdsHandlesOrNothing)
{
    const uint32_t pixel = 0xFFFFFFFFu;
    const int32_t id = GR_Texture_CreateFromData(1, 1, &pixel, 4);
    TPageEntry entry = {};
    entry.texture = static_cast<int16_t>(id);
    const int32_t handle = TPE_Handle(&entry);
    struct Case {
        int64_t value;
        bool legal;
        int32_t id;
        TPageEntry* entry;
    };
    // An id resolves to itself with no entry, and a handle resolves to its entry and the texture
    // id stored in it. -1 is legal and means no texture. The rest are refused, including an id
    // with 2 to the power 32 added, which would look valid if cut to 32 bits.
    const Case cases[] = {
        {id, true, id, nullptr},
        {-1, true, -1, nullptr},
        {handle, true, id, &entry},
        {5000, false, -1, nullptr},
        {16384, false, -1, nullptr},
        {GR_Texture_Count(), false, -1, nullptr},
        {-2, false, -1, nullptr},
        {handle + 1, false, -1, nullptr},
        {int64_t{id} + (int64_t{1} << 32), false, -1, nullptr},
    };
    for (const Case& c : cases) {
        // Both outputs start with values no refused case expects, so the checks show that they are
        // overwritten on failure too and not simply left alone.
        int32_t resolvedId = 99;
        TPageEntry* resolvedEntry = &entry;
        EXPECT_EQ(GR_Texture_ResolveHandle(c.value, &resolvedId, &resolvedEntry), c.legal) << c.value;
        EXPECT_EQ(resolvedId, c.id) << c.value;
        EXPECT_EQ(resolvedEntry, c.entry) << c.value;
    }
    GR_Texture_Free(id);
    int32_t freedId = 0;
    TPageEntry* freedEntry = nullptr;
    EXPECT_FALSE(GR_Texture_ResolveHandle(id, &freedId, &freedEntry)) << "a freed id";
    TPE_ForgetAll();
}

// ---- EMBI and TGIN ----

namespace {

// A built game file and the bodies of its chunks.
struct BuiltGame {
    std::vector<uint8_t> image;
    // Walks the chunks after the 8-byte file header. Each has a four-letter tag, a 32-bit length
    // and then its body, so the next one starts 8 + length further on. The pointer returned leads
    // into the image and is good until the vector is resized or destroyed.
    uint8_t* Body(const std::string& tag, int64_t* size)
    {
        for (size_t at = 8; at + 8 <= image.size();) {
            uint32_t length;
            std::memcpy(&length, &image[at + 4], 4);
            if (std::memcmp(&image[at], tag.data(), 4) == 0) {
                *size = length;
                return &image[at + 8];
            }
            at += 8 + length;
        }
        ADD_FAILURE() << "no chunk " << tag;
        *size = 0;
        // With no such chunk the failure is recorded and a pointer into the image is still
        // returned with size 0, so callers can subtract the image's start from it.
        return image.data();
    }
    bool LoadEmbi()
    {
        int64_t size = 0;
        uint8_t* body = Body("EMBI", &size);
        // The whole file is passed beside the chunk because the offsets stored in the chunk count
        // from the start of the file, not from the chunk.
        return Embi_Load(body, size, image.data(), static_cast<int64_t>(image.size()));
    }
    bool LoadGroups()
    {
        int64_t size = 0;
        uint8_t* body = Body("TGIN", &size);
        return TextureGroup_Load(body, size, image.data(), static_cast<int64_t>(image.size()));
    }
    uint32_t WordAt(size_t offset) const
    {
        uint32_t v;
        std::memcpy(&v, &image[offset], 4);
        return v;
    }
    void SetWord(size_t offset, uint32_t v) { std::memcpy(&image[offset], &v, 4); }
};

BuiltGame ShapesGame(uint32_t version)
{
    GameDataBuilder game;
    // The x values 1, 2 and 3 act as marks by which the tests recognise which page entry a name
    // led to.
    game.TexturePages({{.x = 1, .page = 0}, {.x = 2, .page = 0}, {.x = 3, .page = 0}});
    game.EmbeddedImages({{"pt_shape_pixel", 0}, {"pt_shape_disk", 1}, {"pt_shape_disk_soft", 2}}, version);
    return {game.Build()};
}

}  // namespace

TEST(EmbeddedImageEntries, NamesFindTheirPageEntriesWholeOrInPart)
{
    BuiltGame game = ShapesGame(1);
    ASSERT_TRUE(game.LoadEmbi());
    ASSERT_EQ(Embi_Count(), 3);
    int64_t size = 0;
    const uint8_t* pages = game.Body("TPAG", &size);
    const TPageEntry* disk = Embi_Find("pt_shape_disk", false);
    ASSERT_NE(disk, nullptr);
    EXPECT_EQ(disk->x, 2);
    // The page chunk starts with a count followed by one offset per entry, so the second entry's
    // offset is 8 bytes in. The pointer found equals that place in the image, so the image must
    // not go away before Embi_Free.
    EXPECT_EQ(reinterpret_cast<const uint8_t*>(disk), game.image.data() + DataReader::Load32(pages + 8))
        << "the entry is used in place";
    // Two names contain this text, pt_shape_disk and pt_shape_disk_soft; the earlier one wins.
    // With partial matching off, the whole name has to agree.
    EXPECT_EQ(Embi_Find("shape_disk", true), disk) << "the first name that contains it";
    EXPECT_EQ(Embi_Find("shape_disk", false), nullptr);
    EXPECT_EQ(Embi_Find("disk_soft", true)->x, 3);
    EXPECT_EQ(Embi_Find("pt_shape_pixel", false)->x, 1);
    EXPECT_EQ(Embi_Find("pt_shape_pixel_", true), nullptr);
    EXPECT_EQ(Embi_Find(nullptr, true), nullptr);
    Embi_Free();
}

TEST(EmbeddedImageEntries, OnlyVersionOneWithEntriesInsideTheFileLoads)
{
    for (uint32_t version : {0u, 2u}) {
        BuiltGame game = ShapesGame(version);
        EXPECT_FALSE(game.LoadEmbi()) << version;
        EXPECT_EQ(Embi_Count(), 0);
    }
    // Damaged: an entry offset past the end, a name offset past the end, a count too large.
    for (size_t word : {3u, 2u, 1u}) {
        BuiltGame game = ShapesGame(1);
        int64_t size = 0;
        const size_t body = static_cast<size_t>(game.Body("EMBI", &size) - game.image.data());
        game.SetWord(body + 4 * word, word == 1 ? 0x10000u : static_cast<uint32_t>(game.image.size() + 100));
        EXPECT_FALSE(game.LoadEmbi()) << "word " << word;
        // A failed load must leave nothing behind, not even the images that came before the
        // damaged one.
        EXPECT_EQ(Embi_Find("pt_shape_pixel", false), nullptr);
    }
}

namespace {

BuiltGame GroupsGame(uint32_t version)
{
    GameDataBuilder game;
    game.TextureGroups({{.name = "Default", .pages = {0, 2, 7}, .sprites = {4, 5}, .fonts = {1}, .tilesets = {2, 3, 9}},
                        {.name = "Skeletons", .pages = {1}, .spineSprites = {6, 8}},
                        {.name = "Empty"}},
                       version);
    return {game.Build()};
}

// Sprite 6 has two atlas pages (textures 50 and 51), sprite 8 none.
int32_t AtlasPageCount(int32_t sprite) { return sprite == 6 ? 2 : 0; }
// Stands in for the skeleton code: the texture ids are 50 and 51 for sprite 6, and -1 for any
// other sprite.
int32_t AtlasPageTexture(int32_t sprite, int32_t page) { return sprite == 6 ? 50 + page : -1; }

}  // namespace

TEST(TextureGroups, VersionsUpToOneLoadWithTheirLists)
{
    for (uint32_t version : {0u, 1u}) {
        BuiltGame game = GroupsGame(version);
        ASSERT_TRUE(game.LoadGroups()) << version;
        // The second round loads without freeing the first, so a count of 3 also shows that a load
        // replaces the groups and does not add to them.
        ASSERT_EQ(TextureGroup_Count(), 3);
        const TextureGroup* group = TextureGroup_FindByName("Default");
        ASSERT_NE(group, nullptr);
        EXPECT_STREQ(group->name, "Default");
        ASSERT_EQ(group->textureCount, 3);
        EXPECT_EQ(group->textureIds[2], 7);
        ASSERT_EQ(group->spriteCount, 2);
        EXPECT_EQ(group->spriteIds[1], 5);
        ASSERT_EQ(group->fontCount, 1);
        EXPECT_EQ(group->fontIds[0], 1);
        ASSERT_EQ(group->tilesetCount, 3);
        EXPECT_EQ(group->tilesetIds[2], 9);
        EXPECT_EQ(group->spineSpriteCount, 0);
        EXPECT_EQ(TextureGroup_FindByName("Empty")->textureCount, 0);
        // Names are compared with case, and a null name finds nothing.
        EXPECT_EQ(TextureGroup_FindByName("default"), nullptr);
        EXPECT_EQ(TextureGroup_FindByName(nullptr), nullptr);
    }
    TextureGroup_FreeAll();
}

TEST(TextureGroups, VersionTwoAndDamagedRecordsFail)
{
    BuiltGame newer = GroupsGame(2);
    EXPECT_FALSE(newer.LoadGroups());
    EXPECT_EQ(TextureGroup_Count(), 0);
    // The first group's record: its name, then the offsets of its lists.
    for (size_t word : {0u, 1u, 3u}) {
        BuiltGame game = GroupsGame(1);
        int64_t size = 0;
        const size_t body = static_cast<size_t>(game.Body("TGIN", &size) - game.image.data());
        // After the version and the count comes one offset per group, so the first group's record
        // is found through the word 8 bytes in.
        const size_t record = game.WordAt(body + 8);
        game.SetWord(record + 4 * word, static_cast<uint32_t>(game.image.size() + 100));
        EXPECT_FALSE(game.LoadGroups()) << "word " << word;
        EXPECT_EQ(TextureGroup_Count(), 0);
    }
    // A list whose count runs past the file.
    BuiltGame game = GroupsGame(1);
    int64_t size = 0;
    const size_t body = static_cast<size_t>(game.Body("TGIN", &size) - game.image.data());
    // Two steps: the group's record holds the offset of its page list in its second word, and the
    // list itself begins with its count. The count written there, 0x40000000, makes four bytes per
    // item come to exactly 2 to the power 32, which is zero in 32-bit arithmetic.
    const size_t pages = game.WordAt(game.WordAt(body + 8) + 4);
    game.SetWord(pages, 0x40000000u);
    EXPECT_FALSE(game.LoadGroups());
}

TEST(TextureGroups, PagesMapToTextureIdsAndAtlasPagesFollowUntouched)
{
    // The atlas pages are asked for while the groups load, so the hooks must be set before that.
    // They are emptied straight afterwards so that no later load calls them.
    g_SkeletonAtlasHooks = {AtlasPageCount, AtlasPageTexture};
    BuiltGame game = GroupsGame(1);
    ASSERT_TRUE(game.LoadGroups());
    g_SkeletonAtlasHooks = {};
    const TextureGroup* skeletons = TextureGroup_FindByName("Skeletons");
    // One page from the file and two atlas pages of sprite 6 make three; sprite 8 adds none. The
    // file count marks where the page numbers end and the ready texture ids begin.
    ASSERT_EQ(skeletons->textureCount, 3);
    EXPECT_EQ(skeletons->fileTextureCount, 1);
    EXPECT_EQ(skeletons->textureIds[1], 50);
    EXPECT_EQ(skeletons->textureIds[2], 51);

    // Three pages: page n has texture id 10 + n. Page 7 is beyond them and stays.
    const int32_t ids[3] = {10, 11, 12};
    TextureGroup_MapTextures(ids, 3);
    const TextureGroup* defaults = TextureGroup_FindByName("Default");
    // Pages 0 and 2 become ids 10 and 12, and 7 stays because the table has three entries. In the
    // other group page 1 becomes 11, while 50 and 51 lie past the file count and are left as they
    // are.
    EXPECT_EQ(std::vector<int32_t>(defaults->textureIds, defaults->textureIds + 3), (std::vector<int32_t>{10, 12, 7}));
    EXPECT_EQ(std::vector<int32_t>(skeletons->textureIds, skeletons->textureIds + 3), (std::vector<int32_t>{11, 50, 51}));
    EXPECT_EQ(TextureGroup_FindByTexture(12), defaults);
    EXPECT_EQ(TextureGroup_FindByTexture(51), skeletons);
    EXPECT_EQ(TextureGroup_FindByTexture(99), nullptr);
    TexturePages_ForgetImage();
    EXPECT_EQ(TextureGroup_Count(), 0);
}

TEST_F(TextureTable, TextureDebugMessagesNameTheGroupOfTheTexture)
{
    const std::vector<uint32_t> pixels(4, 0xFFFFFFFFu);
    const int32_t grouped = GR_Texture_CreateFromData(2, 2, pixels.data(), 16);
    const int32_t loose = GR_Texture_CreateFromData(2, 2, pixels.data(), 16);
    BuiltGame game = GroupsGame(1);
    ASSERT_TRUE(game.LoadGroups());
    // Pages 0 to 2 are the grouped texture: no group lists the loose one.
    const int32_t ids[3] = {grouped, grouped, grouped};
    // This also gives the second group the same texture through its page 1. The lookup takes the
    // first group that lists it, so the messages name Default.
    TextureGroup_MapTextures(ids, 3);
    TextureD3D* a = GR_Texture_GetGRTexture(grouped);
    TextureD3D* b = GR_Texture_GetGRTexture(loose);
    struct Case {
        int32_t level;
        std::string expected;
    };
    const std::string g = std::to_string(grouped), l = std::to_string(loose);
    // Level 0 prints nothing, level 1 reports textures that belong to a group, and level 2 also
    // reports those that belong to none.
    const Case cases[] = {
        {0, ""},
        {1, "Texture unpacked - Group: \"Default\", Texture ID: " + g + ", Width: 2, Height 2\n"
            "Texture flushed - Group: \"Default\", Texture ID: " + g + ", Width: 2, Height 2\n"},
        {2, "Texture unpacked - Group: \"Default\", Texture ID: " + g + ", Width: 2, Height 2\n"
            "Texture flushed - Group: \"Default\", Texture ID: " + g + ", Width: 2, Height 2\n"
            "Texture unpacked - Group: None, Texture ID: " + l + ", Width: 2, Height 2\n"
            "Texture flushed - Group: None, Texture ID: " + l + ", Width: 2, Height 2\n"},
    };
    for (const Case& c : cases) {
        TextureDebugLevel = c.level;
        ConsoleCapture output(OutputConsole);
        for (TextureD3D* texture : {a, b}) {
            GR_D3D_MakeDeviceCopy(texture, false, 0);
            GR_D3D_MakeDeviceCopy(texture, false, 0);  // already there: no second message
            // The flush ends each texture's turn without a device copy, so the next level starts
            // from the same state and prints its unpack message again.
            GR_D3D_FlushTexture(texture);
        }
        EXPECT_EQ(output.Text(), c.expected) << "level " << c.level;
    }
}
