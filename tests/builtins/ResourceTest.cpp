// The resource group from bytecode: its order and the counts that follow the data file's version
// and the newer mode; sprites, fonts, paths, rooms, objects and scripts over their tables (a
// small game's objects, sprites and paths read through their chunk readers, more made at run
// time from PNG files of the game folder and from a surface); assets by name and the tags.
#include <string>
#include <vector>

#include "BuiltinsTestSupport.h"
#include "gfx/Bitmap.h"
#include "gfx/Graphics.h"
#include "gfx/Surfaces.h"
#include "object/Objects.h"
#include "object/PathTable.h"
#include "render/RenderBackend.h"
#include "room/Cameras.h"
#include "room/Room.h"
#include "room/RoomInstaller.h"
#include "room/RoomTable.h"
#include "sprite/Sprite.h"
#include "sprite/SpriteInstaller.h"
#include "sprite/Sprites.h"
#include "support/ConsoleCapture.h"
#include "support/GameDataBuilder.h"
#include "support/GameFolderScope.h"
#include "support/ImageFixtures.h"
#include "support/OffscreenDevice.h"
#include "support/SavedPng.h"
#include "support/TempDir.h"
#include "value/Instance.h"

namespace {

// The body of the first chunk with the tag in a built file, and its size.
uint8_t* ChunkBody(std::vector<uint8_t>& file, const char* tag, int64_t* size)
{
    // The walk starts at 8 to step over the file's own tag and length, then goes from chunk to
    // chunk, each a 4-byte tag, a 4-byte body length and the body. Testing at + 8 against the size
    // keeps the two header reads inside the vector when the file ends.
    for (size_t at = 8; at + 8 <= file.size();) {
        uint32_t length;
        // Copied byte by byte because a chunk may start at an offset that is not a multiple of
        // four, where reading through a uint32_t pointer would be undefined.
        std::memcpy(&length, &file[at + 4], 4);
        if (std::memcmp(&file[at], tag, 4) == 0) {
            *size = length;
            // The pointer goes into the caller's vector, so it holds only until that vector is
            // resized or destroyed.
            return &file[at + 8];
        }
        // The length leaves out the header: a 12-byte body whose header is at 8 puts the next tag
        // at 8 + 8 + 12 = 28.
        at += 8 + length;
    }
    *size = 0;
    // Size 0 and a null body tell a tag that was not found from an empty chunk, which has size 0
    // but a real pointer. Load turns the null into false.
    return nullptr;
}

// Pixels of width x height, each 0xAABBGGRR of its column and row, opaque.
fixtures::Bytes Gradient(int32_t width, int32_t height)
{
    // The bytes go in as red, green, blue, alpha, row by row from the top. Red is 10 times the
    // column and green 10 times the row, so a pixel read back tells where it came from: column 4
    // of row 0 is 40, 0, 7, 255. The cast wraps from column or row 26 on (260 becomes 4); the
    // images here are 8 x 4.
    fixtures::Bytes rgba;
    for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < width; ++x) rgba.insert(rgba.end(), {static_cast<uint8_t>(10 * x), static_cast<uint8_t>(10 * y), 7, 255});
    return rgba;
}

// Objects 0 "thing", 1 "obj_grand", 2 "obj_parent" (child of 1), 3 "obj_child" (child of 2;
// solid, persistent, sprite 1); sprites 0 "thing" and 1 "spr_two" (two 4 x 4 frames on the game
// data's pages); path 0 "pth_line" from (0, 0) at speed 100 to (100, 0) at speed 50.
class ResourceTest : public BuiltinsTest {
protected:
    // Empties or starts the tables first, then builds a small game in memory and reads three of
    // its chunks into them. A failed ASSERT leaves SetUp at once; the test body is then skipped,
    // but TearDown still runs.
    void SetUp() override
    {
        ASSERT_TRUE(m_device.Ok());
        ASSERT_TRUE(m_folder.Valid());
        BuiltinsTest::SetUp();
        // The sprite table starts empty, because the tests count on fixed ids: the game's sprites
        // are 0 and 1, and the first one made at run time is 2.
        Sprite_FreeAll();
        Sprite_InstallHooks();
        Font_Init();
        PathTable_Init();
        RoomTable_Init();
        Room_InstallHooks();
        GameDataBuilder game;
        // The counts that the first test checks before it registers the group again belong to this
        // header.
        game.Header({.bytecodeVersion = 17, .majorVersion = 2});
        // Both page entries are the same 4 x 4 area, neither cropped nor scaled. Frames name them
        // by position, so spr_two's frames {0, 1} are the two entries and "thing" shares entry 0.
        const TexturePageSpec entry{.width = 4, .height = 4, .cropWidth = 4, .cropHeight = 4, .originalWidth = 4, .originalHeight = 4};
        game.TexturePages({entry, entry});
        // The box edges (left 1, right 2, top 0, bottom 3) all differ, and so do the two parts of
        // the origin (2 and 1). A getter that read a neighbouring field would therefore give a
        // wrong number.
        game.Sprites({SpriteSpec{.name = "thing", .width = 4, .height = 4, .frames = {0}},
                      SpriteSpec{.name = "spr_two", .width = 4, .height = 4, .bboxLeft = 1, .bboxRight = 2, .bboxBottom = 3,
                                 .bboxTop = 0, .xOrigin = 2, .yOrigin = 1, .frames = {0, 1}}});
        // Parents are named by index, which gives the chain 3, 2, 1 for the ancestor steps. Object
        // 0 has the same name as sprite 0 on purpose: the asset test uses the clash to see which
        // table is searched first.
        game.Objects({ObjectSpec{.name = "thing"}, ObjectSpec{.name = "obj_grand"}, ObjectSpec{.name = "obj_parent", .parent = 1},
                      ObjectSpec{.name = "obj_child", .sprite = 1, .solid = true, .persistent = true, .parent = 2}});
        // The two speeds differ, so that a speed read between the points shows interpolation:
        // halfway it is (100 + 50) / 2 = 75.
        game.Paths({PathSpec{.name = "pth_line", .points = {{0, 0, 100}, {100, 0, 50}}}});
        // Kept in a member because Load hands the readers pointers into this buffer, both to the
        // chunk's body and to the whole image.
        m_image = game.Build();
        ASSERT_TRUE(Load("SPRT", Sprite_Load));
        ASSERT_TRUE(Load("OBJT", [](const uint8_t* b, int64_t s, uint8_t* i, int64_t n) { return Object_LoadAll(b, s, i, n); }));
        // Has to follow the OBJT read, as it works on the objects that read has put in the table.
        ASSERT_EQ(Object_Prepare(), 1);
        ASSERT_TRUE(Load("PATH", [](const uint8_t* b, int64_t s, uint8_t* i, int64_t n) { return PathTable_Load(b, s, i, n); }));
        // The frame stays open for the whole test body, so that tests can draw to surfaces;
        // TearDown ends it.
        ASSERT_TRUE(Start_Frame());
    }

    // Undoes SetUp backwards. Pending drawing is flushed while the frame is open and the sprites
    // and surfaces it may use still exist. Then rooms, paths, fonts and sprites go in the reverse
    // of the order they were set up, and the base fixture comes last.
    void TearDown() override
    {
        GR_D3D_Flush();
        End_Frame(false);
        Room_FreeAll();
        PathTable_FreeAll();
        Font_Shutdown();
        Sprite_Shutdown();
        GR_Surface_FreeAll();
        BuiltinsTest::TearDown();
    }

    // Templated on the loader so that a plain function such as Sprite_Load and the lambdas around
    // the object and path readers can both be passed.
    template <typename Loader>
    bool Load(const char* tag, Loader load)
    {
        int64_t size = 0;
        uint8_t* body = ChunkBody(m_image, tag, &size);
        // The null test comes first, so a tag that is not in the image gives false without the
        // loader being called.
        return body != nullptr && load(body, size, m_image.data(), static_cast<int64_t>(m_image.size()));
    }

    // A PNG of the gradient in the game folder; its name.
    std::string Png(const char* name, int32_t width, int32_t height) const
    {
        // The file lands in m_folder, which m_scope has made the game folder, so a built-in finds
        // it by its bare name. Tests that need a full path, such as for saving, ask
        // m_folder.file() for it.
        const fixtures::Bytes png = fixtures::EncodePNGRGBA(width, height, Gradient(width, height));
        TempDir::Write(m_folder.file(name), std::string(png.begin(), png.end()));
        return name;
    }

    // Members are built from the top down and destroyed from the bottom up, so the device outlives
    // the rest. m_folder has to stay above m_scope, whose initialiser reads the folder's path.
    OffscreenDevice m_device{32, 32};
    TempDir m_folder;
    GameFolderScope m_scope{m_folder.path(), m_folder.path()};
    std::vector<uint8_t> m_image;
};

// Runs in two halves: first the table as the fixture registered it, then the same group registered
// again under an older header. Order matters because bytecode reaches a built-in by its index.
TEST_F(ResourceTest, TheGroupKeepsItsOrderAndItsCountsFollowTheVersionAndTheMode)
{
    const std::vector<const char*> order = {"sprite_name", "sprite_set_cache_size_ext", "sprite_add", "sprite_replace",
                                            "sprite_delete", "sprite_flush_multi", "sprite_save_strip", "sprite_set_speed",
                                            "texture_is_ready", "texture_debug_messages", "font_name", "font_set_cache_size",
                                            "script_exists", "path_name", "path_shift", "timeline_name", "object_name",
                                            "room_name", "room_set_viewport", "room_instance_clear", "asset_get_index",
                                            "asset_add_tags", "tag_get_assets"};
    // Adding 1 makes the comparison strict, so two names cannot share a place. IndexOf gives -1
    // for an unknown name, and a name that vanished after a known one fails here, since for
    // example 5 + 1 <= -1 is false.
    for (size_t i = 1; i < order.size(); ++i) EXPECT_EQ(IndexOf(order[i - 1]) + 1 <= IndexOf(order[i]), true) << order[i];
    // Pins the number of entries as well as their order: exactly 20 built-ins lie between these
    // two names.
    EXPECT_EQ(IndexOf("sprite_add") - IndexOf("sprite_name"), 21);
    EXPECT_EQ(CountOf("sprite_add"), 6);
    EXPECT_EQ(CountOf("sprite_create_from_surface"), 9);
    EXPECT_EQ(CountOf("sprite_add_from_surface"), 8);
    EXPECT_EQ(CountOf("sprite_replace"), 7);
    EXPECT_EQ(CountOf("sprite_save_strip"), 2);

    // Version-7 data, older mode.
    Code_Function_Free();
    // The header has to change before the group is registered again, because the counts and names
    // checked below are those the registration chose from it.
    g_GameHeader.formatVersion = 700;
    g_GameHeader.newerFormat = false;
    Resource_RegisterBuiltins();
    // Older mode takes two more arguments for three of these: sprite_add goes from 6 to 8,
    // sprite_create_from_surface from 9 to 11 and sprite_replace from 7 to 9.
    // sprite_add_from_surface moves the other way, from 8 to 6.
    EXPECT_EQ(CountOf("sprite_add"), 8);
    EXPECT_EQ(CountOf("sprite_create_from_surface"), 11);
    EXPECT_EQ(CountOf("sprite_add_from_surface"), 6);
    EXPECT_EQ(CountOf("sprite_replace"), 9);
    // These are not registered at all under the older header, so their lookup gives -1 rather than
    // an entry with another count.
    for (const char* absent : {"sprite_save_strip", "sprite_set_speed", "sprite_get_speed", "texture_prefetch", "texture_flush",
                               "texturegroup_get_sprites", "room_get_viewport", "room_set_camera"})
        EXPECT_EQ(IndexOf(absent), -1) << absent;
    // A name that belongs to both modes is still found, so the -1 results above do not come from
    // an empty table.
    EXPECT_GE(IndexOf("room_add"), 0);
}

TEST_F(ResourceTest, SpriteGettersReadTheTableAndAMissingSpriteGivesMinusOne)
{
    DebugConsoleCapture debug;
    // Steps run in order on shared state: the speed reads 30 until sprite_set_speed stores 12.5
    // with type 1, and the next two getters see both values. For ids that are not in the table,
    // number getters give -1, the name getter '<undefined>' and the setters undefined.
    // sprite_replace gives -1 for a sprite that does not exist, which differs from its 0 for a
    // file that cannot be read.
    RunSteps({
        {"sprite_get_name", {R(1)}, "'spr_two'"},
        {"sprite_name", {R(0)}, "'thing'"},
        {"sprite_exists", {R(1)}, "1"},
        {"sprite_get_number", {R(1)}, "2"},
        {"sprite_get_width", {R(1)}, "4"},
        {"sprite_get_height", {R(1)}, "4"},
        {"sprite_get_xoffset", {R(1)}, "2"},
        {"sprite_get_yoffset", {R(1)}, "1"},
        {"sprite_get_bbox_mode", {R(1)}, "0"},
        {"sprite_get_bbox_left", {R(1)}, "1"},
        {"sprite_get_bbox_right", {R(1)}, "2"},
        {"sprite_get_bbox_top", {R(1)}, "0"},
        {"sprite_get_bbox_bottom", {R(1)}, "3"},
        {"sprite_get_tpe", {R(1), R(0)}, "0"},
        {"sprite_get_speed", {R(1)}, "30"},
        {"sprite_set_speed", {R(1), R(12.5), R(1)}, "undefined"},
        {"sprite_get_speed", {R(1)}, "12.5"},
        {"sprite_get_speed_type", {R(1)}, "1"},
        // Missing.
        {"sprite_get_name", {R(7)}, "'<undefined>'"},
        {"sprite_exists", {R(-1)}, "0"},
        {"sprite_get_number", {R(7)}, "-1"},
        {"sprite_get_width", {R(7)}, "-1"},
        {"sprite_get_height", {R(7)}, "-1"},
        {"sprite_get_xoffset", {R(7)}, "-1"},
        {"sprite_get_bbox_bottom", {R(7)}, "-1"},
        {"sprite_set_offset", {R(7), R(1), R(1)}, "undefined"},
        {"sprite_set_bbox", {R(7), R(0), R(0), R(1), R(1)}, "undefined"},
        {"sprite_get_speed", {R(7)}, "-1"},
        {"sprite_set_speed", {R(8), R(1), R(0)}, "undefined"},
        {"sprite_delete", {R(7)}, "-1"},
        {"sprite_duplicate", {R(7)}, "-1"},
        {"sprite_replace", {R(7), S("x.png"), R(1), R(0), R(0), R(0), R(0)}, "-1"},
        {"sprite_set_cache_size", {R(1), R(100)}, "0"},
    });
    // The exact text also proves silence: sprite 7 is asked for many times, yet one line names it.
    // sprite_set_speed uses id 8 so that its own line can be told apart.
    EXPECT_EQ(debug.Text(), "Sprite id 7 not found\nSprite id 8 not found\n");
}

TEST_F(ResourceTest, OriginAndBoxChangesMarkTheBoxesOfInstancesShowingTheSprite)
{
    // Instances of no object, so that they keep no links into the object table: two of the
    // current room showing the sprite (one deactivated), one showing another, and one of the
    // sprite that stands in no room.
    CRoom room;
    // Registers the new instance in the id map but puts it in no room; the lines below do that for
    // three of the four. Object 99 does not exist in the fixture's table.
    auto make = [](int32_t id, int32_t sprite) {
        auto* instance = new CInstance(0.0f, 0.0f, id, 99, false);
        Instance_IdMap().Insert(id, instance);
        instance->sprite_index = sprite;
        return instance;
    };
    CInstance* shows = make(100001, 1);
    CInstance* other = make(100002, 0);
    CInstance* asleep = make(100003, 1);
    CInstance* elsewhere = make(100004, 1);
    // Both lists of the room are filled because the marking has to reach deactivated instances
    // too: their boxes must be worked out again when they come back. "elsewhere" goes into neither
    // list.
    room.m_Active.InsertByDepth(shows);
    room.m_Active.InsertByDepth(other);
    room.m_Deactivated.Append(asleep);
    // The built-ins find the instances through this global, which now points at a local variable.
    // It has to be cleared before the test returns.
    Run_Room = &room;
    const std::vector<CInstance*> all = {shows, other, asleep, elsewhere};
    auto marked = [](const CInstance* i) { return (i->m_InstanceFlags & INSTANCE_BBOX_DIRTY) != 0; };
    struct Case {
        const char* function;
        std::vector<A> args;
        const char* getter;
        const char* after;
    };
    // Each new value differs from the one in the fixture, so the getter shows that the call took
    // effect: the y origin goes from 1 to -2, the box mode from 0 to 2 and the bottom edge from 3
    // to 2. In sprite_set_bbox the right edge is the third number and the bottom the fourth.
    const std::vector<Case> cases = {
        {"sprite_set_offset", {R(1), R(3), R(-2)}, "sprite_get_yoffset", "-2"},
        {"sprite_set_bbox_mode", {R(1), R(2)}, "sprite_get_bbox_mode", "2"},
        {"sprite_set_bbox", {R(1), R(0), R(1), R(3), R(2)}, "sprite_get_bbox_bottom", "2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.function);
        // The flag is cleared before each case; left over from the case before, it would let a
        // setter that marks nothing pass.
        for (CInstance* i : all) i->m_InstanceFlags &= ~INSTANCE_BBOX_DIRTY;
        EXPECT_EQ(Call(c.function, c.args), "undefined");
        EXPECT_EQ(Call(c.getter, {R(1)}), c.after);
        EXPECT_TRUE(marked(shows));
        EXPECT_TRUE(marked(asleep));
        // Two different reasons to stay unmarked: "other" is in the room but shows sprite 0, and
        // "elsewhere" shows sprite 1 but is in no list of the current room.
        EXPECT_FALSE(marked(other));
        EXPECT_FALSE(marked(elsewhere));
    }
    // The loop read one value per setter. These two read the other coordinate, to show that a call
    // stores its arguments in the right fields.
    EXPECT_EQ(Call("sprite_get_xoffset", {R(1)}), "3");
    EXPECT_EQ(Call("sprite_get_bbox_right", {R(1)}), "3");
    // The room is a local, so the global must let go of it, and the instances leave its lists
    // before its destructor runs.
    Run_Room = nullptr;
    room.m_Active.Remove(shows);
    room.m_Active.Remove(other);
    room.m_Deactivated.Remove(asleep);
}

TEST_F(ResourceTest, SpritesComeFromFilesAndAreReplacedCopiedMergedAndDeleted)
{
    // Cut into two frames the 8 x 4 strip gives 4 x 4 frames; taken as one frame it stays 8 wide.
    // The widths below tell the two apart.
    Png("strip.png", 8, 4);
    // Six arguments: two switches and the origin; eight: four switches and the origin.
    const int32_t a = Id("sprite_add", {S("strip.png"), R(2), R(0), R(0), R(1), R(2)});
    ASSERT_EQ(a, 2);
    const int32_t b = Id("sprite_add", {S("strip.png"), R(1), R(1), R(0), R(0), R(1), R(3), R(0)});
    ASSERT_EQ(b, 3);
    // A failed sprite_add takes no id, so 4 is still free and goes to the duplicate. The frame
    // counts follow: sprite a is replaced by one 8-wide frame, the copy of b has one frame,
    // merging a into it makes 2, and assigning it to a gives a those 2. A replace from an absent
    // file gives 0. Once 4 is deleted, deleting it again gives -1, while assign and merge raise an
    // error for it on either side.
    RunSteps({
        {"sprite_get_name", {R(a)}, "'__newsprite2'"},
        {"sprite_get_number", {R(a)}, "2"},
        {"sprite_get_width", {R(a)}, "4"},
        {"sprite_get_xoffset", {R(a)}, "1"},
        {"sprite_get_yoffset", {R(a)}, "2"},
        {"sprite_get_number", {R(b)}, "1"},
        {"sprite_get_width", {R(b)}, "8"},
        {"sprite_get_xoffset", {R(b)}, "3"},
        {"sprite_add", {S("absent.png"), R(1), R(0), R(0), R(0), R(0)}, "-1"},
        {"sprite_exists", {R(4)}, "0"},
        // Replaced by the whole strip as one frame.
        {"sprite_replace", {R(a), S("strip.png"), R(1), R(0), R(0), R(0), R(0)}, "1"},
        {"sprite_get_width", {R(a)}, "8"},
        {"sprite_replace", {R(a), S("absent.png"), R(1), R(0), R(0), R(0), R(0)}, "0"},
        // A copy, frames merged into it, then gone.
        {"sprite_duplicate", {R(b)}, "4"},
        {"sprite_merge", {R(4), R(a)}, "undefined"},
        {"sprite_get_number", {R(4)}, "2"},
        {"sprite_assign", {R(a), R(4)}, "undefined"},
        {"sprite_get_number", {R(a)}, "2"},
        {"sprite_delete", {R(4)}, "1"},
        {"sprite_exists", {R(4)}, "0"},
        {"sprite_delete", {R(4)}, "-1"},
        {"sprite_assign", {R(4), R(a)}, "error: Cannot assign to or from non-existing sprite"},
        {"sprite_assign", {R(a), R(4)}, "error: Cannot assign to or from non-existing sprite"},
        {"sprite_merge", {R(a), R(99)}, "error: Cannot merge to or from non-existing sprite"},
    });
}

TEST_F(ResourceTest, VectorAndSkeletonSpritesAreRefusedWithTheirMessages)
{
    Png("strip.png", 8, 4);
    // An ordinary sprite for the other side of the two-sprite calls, so that a refusal can be
    // traced to the sprite whose kind was changed.
    const int32_t plain = Id("sprite_add", {S("strip.png"), R(1), R(0), R(0), R(0), R(0)});
    // Sprite 0 stands for a vector sprite, then for a skeleton sprite.
    Sprite_Data(0)->kind = kSpriteKindVector;
    // The first argument of assign and merge is the destination and the second the source. Each
    // pair is tried both ways round because the message names the side at fault.
    RunSteps({
        {"sprite_duplicate", {R(0)}, "error: sprite_duplicate: not supported for vector sprites"},
        {"sprite_assign", {R(0), R(plain)}, "error: sprite_assign: not supported for vector sprites - destination sprite is a vector sprite"},
        {"sprite_assign", {R(plain), R(0)}, "error: sprite_assign: not supported for vector sprites - source sprite is a vector sprite"},
        {"sprite_merge", {R(0), R(plain)}, "error: sprite_merge: not supported for vector sprites - destination sprite is a vector sprite"},
        {"sprite_merge", {R(plain), R(0)}, "error: sprite_merge: not supported for vector sprites - source sprite is a vector sprite"},
        {"sprite_collision_mask", {R(0), R(0), R(0), R(0), R(0), R(0), R(0), R(0), R(0)},
         "error: sprite_collision_mask: not supported for vector sprites"},
        {"sprite_set_alpha_from_sprite", {R(0), R(plain)},
         "error: sprite_set_alpha_from_sprite: not supported with vector sprites - sprite to change is a vector sprite"},
        {"sprite_set_alpha_from_sprite", {R(plain), R(0)},
         "error: sprite_set_alpha_from_sprite: not supported with vector sprites - sprite to derive transparency from is a vector sprite"},
        {"sprite_add_from_surface", {R(0), R(0), R(0), R(0), R(1), R(1), R(0), R(0)},
         "error: sprite_add_from_surface: not supported with vector sprites"},
    });
    // The save built-ins take a file name: their refusal is captured, as a raising call keeps the
    // strings it was given.
    VM_SetErrorCapture(true);
    for (const char* function : {"sprite_save", "sprite_save_strip"}) {
        SCOPED_TRACE(function);
        const std::string file = m_folder.file("v.png");
        // sprite_save takes a frame number between the sprite and the file name; the strip form
        // takes none, as it writes the frames together.
        const std::vector<A> args = std::string(function) == "sprite_save" ? std::vector<A>{R(0), R(0), S(file.c_str())}
                                                                           : std::vector<A>{R(0), S(file.c_str())};
        // With capture on, the error is kept as a flag and the call returns undefined. The flag is
        // cleared within the loop, so the second function has to raise its own error. The empty
        // read shows that no file was written before the refusal.
        EXPECT_EQ(Call(function, args), "undefined");
        EXPECT_TRUE(VM_ErrorFlag());
        VM_ClearErrorFlag();
        EXPECT_TRUE(TempDir::Read(file).empty());
    }
    VM_SetErrorCapture(false);
    Sprite_Data(0)->kind = kSpriteKindSkeleton;
    RunSteps({
        {"sprite_duplicate", {R(0)}, "error: sprite_duplicate: not supported for skeleton based sprites"},
        {"sprite_assign", {R(0), R(plain)},
         "error: sprite_assign: not supported for skeleton based sprites - destination sprite is a skeleton sprite"},
        {"sprite_assign", {R(plain), R(0)}, "error: sprite_assign: not supported for skeleton based sprites - source sprite is a skeleton sprite"},
        {"sprite_merge", {R(0), R(plain)},
         "error: sprite_merge: not supported for skeleton based sprites - destination sprite is a skeleton sprite"},
        {"sprite_merge", {R(plain), R(0)}, "error: sprite_merge: not supported for skeleton based sprites - source sprite is a skeleton sprite"},
    });
    // Only the kind was changed; the record underneath is still a bitmap sprite, so the kind is
    // put back before TearDown releases the table.
    Sprite_Data(0)->kind = kSpriteKindBitmap;
}

TEST_F(ResourceTest, ResidencyGoesSpriteBySpriteAndAVectorSpriteEndsAList)
{
    Png("strip.png", 8, 4);
    const int32_t plain = Id("sprite_add", {S("strip.png"), R(1), R(0), R(0), R(0), R(0)});
    // Read now, while the sprite still has its frame, because the steps below ask about this very
    // texture by its id.
    const int32_t texture = Sprite_Data(plain)->GetTexture(0).entry->texture;
    Sprite_Data(0)->kind = kSpriteKindVector;
    Sprite_Data(1)->kind = kSpriteKindSkeleton;
    // A double copy is needed because the braced lists below do not accept a non-constant int32_t
    // where doubles are wanted: that is a narrowing conversion.
    const double p = plain;
    // Two outcomes in one list: 99 is reported and passed over, while the vector sprite 0 ends the
    // call with -1. The second list has an unknown id but no vector sprite, so it runs to its end
    // and gives 0.
    const int32_t list = HoldReals({99, p, 0, p});
    const int32_t fine = HoldReals({p, 99, p});
    struct Case {
        const char* function;
        std::vector<A> args;
        const char* result;
        const char* console;
    };
    // An id that is not in the table counts as nothing to do and gives 0 with a message, but a
    // sprite whose kind cannot be handled gives -1. A number in place of the array is refused as a
    // whole.
    const std::vector<Case> cases = {
        {"sprite_prefetch", {R(99)}, "0", "sprite_prefetch: Sprite id 99 not found\n"},
        {"sprite_flush", {R(0)}, "-1", "sprite_flush: not supported for vector sprites (sprite id 0)\n"},
        {"sprite_prefetch", {R(1)}, "-1", "sprite_prefetch: spine sprite does not have skeleton (sprite id 1)\n"},
        {"sprite_flush", {R(plain)}, "0", ""},
        {"sprite_flush_multi", {A::H(list)}, "-1",
         "sprite_flush_multi: Sprite id 99 not found\nsprite_flush_multi: not supported for vector sprites (sprite id 0)\n"},
        {"sprite_prefetch_multi", {A::H(fine)}, "0", "sprite_prefetch_multi: Sprite id 99 not found\n"},
        {"sprite_prefetch_multi", {R(plain)}, "-1", "sprite_prefetch_multi: parameter should be array of sprite indices\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.function);
        // A new capture for each case, so that its text is compared without the lines of the cases
        // before.
        DebugConsoleCapture debug;
        EXPECT_EQ(Call(c.function, c.args), c.result);
        EXPECT_EQ(debug.Text(), c.console);
    }
    // A plain sprite's frame textures really go and come back, and are reported while the
    // debug messages are on (a texture of no group only from level 2).
    {
        // These reports go to the output console, not to the debug console that the cases above
        // capture.
        ConsoleCapture output(OutputConsole);
        EXPECT_EQ(Call("texture_debug_messages", {R(2)}), "-1");
        EXPECT_EQ(Call("sprite_flush", {R(plain)}), "0");
        EXPECT_EQ(Call("texture_is_ready", {R(texture)}), "0");
        // At level 1 a texture of no group is not reported, so the prefetch that follows adds no
        // line and the flush made at level 2 is the single one expected.
        EXPECT_EQ(Call("texture_debug_messages", {R(1)}), "-1");
        EXPECT_EQ(Call("sprite_prefetch", {R(plain)}), "0");
        EXPECT_EQ(Call("texture_is_ready", {R(texture)}), "1");
        // Turned off again before the capture ends, so that the texture calls further down report
        // nothing.
        EXPECT_EQ(Call("texture_debug_messages", {R(0)}), "-1");
        EXPECT_EQ(output.Text(), "Texture flushed - Group: None, Texture ID: " + std::to_string(texture) + ", Width: 8, Height 4\n");
    }
    // By texture id, flush and prefetch give -1 even when they work, so texture_is_ready has to
    // show the effect: 0 after the flush and 1 after the prefetch.
    EXPECT_EQ(Call("texture_flush", {R(texture)}), "-1");
    EXPECT_EQ(Call("texture_is_ready", {R(texture)}), "0");
    EXPECT_EQ(Call("texture_prefetch", {R(texture)}), "-1");
    EXPECT_EQ(Call("texture_is_ready", {R(texture)}), "1");
    EXPECT_EQ(Call("texture_is_ready", {R(9999)}), "0");
    // Texture groups by name: this game has none.
    DebugConsoleCapture debug;
    // A string is taken as a group name and a number as a texture id. An unknown group gives the
    // same -1 as the working calls above, so the console text is what tells them apart.
    RunSteps({
        {"texture_prefetch", {S("grp_level")}, "-1"},
        {"texture_flush", {S("grp_level")}, "-1"},
        {"texture_is_ready", {S("grp_level")}, "0"},
        {"texturegroup_get_textures", {S("grp_level")}, "[]"},
        {"texturegroup_get_sprites", {S("grp_level")}, "[]"},
        {"texturegroup_get_fonts", {}, "error: texturegroup_get_fonts() - needs the name of the texture group"},
        {"texturegroup_get_tilesets", {R(1), R(2)}, "error: texturegroup_get_tilesets() - needs the name of the texture group"},
    });
    // Three lines for seven steps: the two texturegroup getters answer an unknown name with an
    // empty array and no message, and the calls with a wrong number of arguments raise errors
    // instead.
    EXPECT_EQ(debug.Text(), "texture_prefetch(): Texture group grp_level not found\ntexture_flush(): Texture group grp_level not found\n"
                            "texture_is_ready(): Texture group grp_level not found\n");
    // Both records are bitmap sprites underneath and get their kind back before TearDown releases
    // them.
    Sprite_Data(0)->kind = kSpriteKindBitmap;
    Sprite_Data(1)->kind = kSpriteKindBitmap;
}

TEST_F(ResourceTest, FramesAreSavedAsPngsAndGameDataFramesHaveNoBitmaps)
{
    Png("strip.png", 8, 4);
    // Made from a file, so its frames keep bitmaps that can be saved. The fixture's own sprites
    // take their frames from texture pages and have none.
    const int32_t s = Id("sprite_add", {S("strip.png"), R(2), R(0), R(0), R(0), R(0)});
    const std::string one = m_folder.file("one.png"), strip = m_folder.file("strip_out.png");
    EXPECT_EQ(Call("sprite_save", {R(s), R(1), S(one.c_str())}), "undefined");
    EXPECT_EQ(Call("sprite_save_strip", {R(s), S(strip.c_str())}), "undefined");
    const SavedPng frame = ReadSavedPng(one), whole = ReadSavedPng(strip);
    ASSERT_EQ(frame.width, 4);
    ASSERT_EQ(frame.height, 4);
    ASSERT_EQ(whole.width, 8);
    ASSERT_EQ(whole.height, 4);
    // Frame 1 is columns 4-7 of the file; the strip puts both frames back side by side.
    EXPECT_EQ(frame.At(0, 0), 0xFF070028u);
    // Column 3 of frame 1 is column 7 of the file, so red is 70 (0x46) and green at row 2 is 20
    // (0x14). A frame cut one column off, or saved with red and blue swapped, would give another
    // number.
    EXPECT_EQ(frame.At(3, 2), 0xFF071446u);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 8; ++x) EXPECT_EQ(whole.At(x, y), 0xFF070000u | static_cast<uint32_t>(10 * y) << 8 | static_cast<uint32_t>(10 * x)) << x << "," << y;

    // Four calls that must write nothing, with one message each. They share one file name, so a
    // single check at the end covers them.
    DebugConsoleCapture debug;
    EXPECT_EQ(Call("sprite_save", {R(1), R(0), S(m_folder.file("none.png").c_str())}), "undefined");
    // This sprite does have bitmaps, but frames 0 and 1 only; asking for frame 5 gives the same
    // message as having no bitmaps at all.
    EXPECT_EQ(Call("sprite_save", {R(s), R(5), S(m_folder.file("none.png").c_str())}), "undefined");
    EXPECT_EQ(Call("sprite_save_strip", {R(1), S(m_folder.file("none.png").c_str())}), "undefined");
    // Game-data frames whose record claims a giant size: refused before any strip is made.
    Sprite_Data(1)->width = 1 << 20;
    // Two frames of this size side by side would be 2^21 x 2^14 = 2^35 pixels, which is more than
    // a 32-bit count can hold. The check for bitmaps therefore has to come before any strip is
    // sized or allocated.
    Sprite_Data(1)->height = 1 << 14;
    EXPECT_EQ(Call("sprite_save_strip", {R(1), S(m_folder.file("none.png").c_str())}), "undefined");
    // The record gets its real size back, so that nothing after this works with the false one.
    Sprite_Data(1)->width = Sprite_Data(1)->height = 4;
    EXPECT_EQ(debug.Text(), "sprite_save() failed - no bitmap data available\nsprite_save() failed - no bitmap data available\n"
                            "sprite_save_strip() failed - Missing bitmap data\nsprite_save_strip() failed - Missing bitmap data\n");
    EXPECT_TRUE(TempDir::Read(m_folder.file("none.png")).empty());
}

TEST_F(ResourceTest, SpritesAreMadeFromSurfaceRectangles)
{
    // One colour over the whole surface means that any rectangle taken from it has a known result,
    // whatever scaling is done.
    const int32_t surface = GR_Surface_Create(8, 8, -1);
    ASSERT_GE(surface, 0);
    ASSERT_TRUE(GR_Surface_SetTarget(0, surface));
    GR_Draw_Clear(0xFF0000FFu);
    // Drawing goes back to the usual target before the surface is read as a source.
    ASSERT_TRUE(GR_Surface_ResetTarget());
    // The arguments are the surface, then x 2, y 2, width 4 and height 3, two switches and the
    // origin (1, 1). Width and height differ so that the getters would show them swapped.
    const int32_t s = Id("sprite_create_from_surface", {R(surface), R(2), R(2), R(4), R(3), R(0), R(0), R(1), R(1)});
    EXPECT_EQ(s, 2);
    // The frame added from a 6 x 6 rectangle goes into a 4 x 3 sprite, whose width stays 4. Sprite
    // 1 comes from the game data and is refused with an error, while sprite 9, which does not
    // exist, is passed over without one.
    RunSteps({
        {"sprite_get_width", {R(s)}, "4"},
        {"sprite_get_height", {R(s)}, "3"},
        {"sprite_get_xoffset", {R(s)}, "1"},
        {"sprite_add_from_surface", {R(s), R(surface), R(0), R(0), R(6), R(6), R(0), R(0)}, "undefined"},
        {"sprite_get_number", {R(s)}, "2"},
        // Frames added keep the sprite's size.
        {"sprite_get_width", {R(s)}, "4"},
        // A surface that does not exist still gives a new, empty sprite.
        {"sprite_create_from_surface", {R(77), R(0), R(0), R(4), R(4), R(0), R(0), R(0), R(0)}, "3"},
        {"sprite_get_number", {R(3)}, "0"},
        {"sprite_add_from_surface", {R(1), R(surface), R(0), R(0), R(2), R(2), R(0), R(0)},
         "error: sprite_add_from_surface() requires the destination sprite to have been duplicated"},
        {"sprite_add_from_surface", {R(9), R(surface), R(0), R(0), R(2), R(2), R(0), R(0)}, "undefined"},
    });
    const CSprite* made = Sprite_Data(s);
    // An ASSERT, because the lines below index both bitmaps and would read past the array if there
    // were fewer.
    ASSERT_EQ(made->bitmapCount, 2);
    // The far corner of the 4 x 3 frame, which is column 3 of row 2, shows that the copy covers
    // the rectangle to its end. PixelNear leaves room for rounding on the way through the device.
    EXPECT_TRUE(PixelNear(made->bitmaps[0]->Pixel(3, 2), 0xFF0000FFu));
    EXPECT_TRUE(PixelNear(made->bitmaps[1]->Pixel(0, 0), 0xFF0000FFu));
}

// The codes of a font's glyphs, in the table's order.
std::vector<int32_t> GlyphCodes(int32_t font)
{
    // A font that does not exist gives an empty list, since the loop condition tests the pointer
    // before it reads the glyph count.
    std::vector<int32_t> codes;
    const CFontQV* f = Font_Data(font);
    for (int32_t i = 0; f != nullptr && i < f->glyphCount; ++i) codes.push_back(f->glyphs[i]->code);
    return codes;
}

TEST_F(ResourceTest, FontsFromSpritesAndTheAnswersForAMissingFont)
{
    Png("glyphs.png", 8, 4);
    // Two frames, so a font made from this sprite has two characters of its own besides the space.
    const int32_t s = Id("sprite_add", {S("glyphs.png"), R(2), R(0), R(0), R(0), R(0)});
    RunSteps({
        {"font_add_sprite", {R(s), R(65), R(1), R(2)}, "0"},
        {"font_exists", {R(0)}, "1"},
        {"font_get_name", {R(0)}, "'__newfont0'"},
        // A space is added to the sprite's characters.
        {"font_get_first", {R(0)}, "32"},
        {"font_get_bold", {R(0)}, "0"},
        {"font_add_sprite_ext", {R(s), S("éx"), R(1), R(0)}, "1"},
    });
    // First character 65 and two frames give 65 and 66, with the space, 32, in front.
    EXPECT_EQ(GlyphCodes(0), (std::vector<int32_t>{32, 65, 66}));
    // The string names é (233) before x (120), but the table comes out in rising code order, so
    // the glyphs do not follow the order of the string.
    EXPECT_EQ(GlyphCodes(1), (std::vector<int32_t>{32, 120, 233}));
    // Replacing keeps the font's id and gives it new characters, starting at 97. Font 1 is then
    // deleted so that its id can stand for a missing font: the getters answer it with fixed
    // values, while replace and delete raise errors. A font file that cannot be read gives -1 with
    // no error.
    RunSteps({
        {"font_replace_sprite", {R(0), R(s), R(97), R(0), R(0)}, "1"},
        {"font_delete", {R(1)}, "1"},
        {"font_exists", {R(1)}, "0"},
        // Missing fonts and sprites.
        {"font_get_name", {R(1)}, "'<undefined>'"},
        {"font_get_fontname", {R(1)}, "''"},
        {"font_get_size", {R(1)}, "0"},
        {"font_get_bold", {R(1)}, "0"},
        {"font_get_italic", {R(1)}, "0"},
        {"font_get_first", {R(1)}, "-1"},
        {"font_get_last", {R(1)}, "-1"},
        {"font_add_sprite", {R(50), R(65), R(1), R(0)}, "error: Trying to create font from non-existing sprite."},
        {"font_replace_sprite", {R(1), R(s), R(65), R(1), R(0)}, "error: Trying to replace non-existing font."},
        {"font_replace_sprite", {R(0), R(50), R(65), R(1), R(0)}, "error: Trying to replace font from non-existing sprite."},
        {"font_delete", {R(1)}, "error: Trying to delete non-existing font."},
        {"font_add", {S("absent.ttf"), R(12), R(0), R(0), R(32), R(127)}, "-1"},
        {"font_add_enable_aa", {R(0)}, "undefined"},
        {"font_add_get_enable_aa", {}, "0"},
        {"font_add_enable_aa", {R(1)}, "undefined"},
        {"font_add_get_enable_aa", {}, "1"},
    });
    // The refused steps above left font 0 with the glyphs of its one successful replace: the
    // space, then 97 and 98.
    EXPECT_EQ(GlyphCodes(0), (std::vector<int32_t>{32, 97, 98}));
    // The string forms refuse in the same way (captured: a raising call keeps its strings).
    VM_SetErrorCapture(true);
    // The return values differ under capture: adding gives -1, as no font was made, and replacing
    // gives 0.
    EXPECT_EQ(Call("font_add_sprite_ext", {R(50), S("a"), R(1), R(0)}), "-1");
    EXPECT_TRUE(VM_ErrorFlag());
    // Cleared between the two calls, or the flag of the first would let the second pass without
    // raising anything.
    VM_ClearErrorFlag();
    EXPECT_EQ(Call("font_replace_sprite_ext", {R(0), R(50), S("a"), R(1), R(0)}), "0");
    EXPECT_TRUE(VM_ErrorFlag());
    VM_ClearErrorFlag();
    VM_SetErrorCapture(false);
    EXPECT_EQ(GlyphCodes(0), (std::vector<int32_t>{32, 97, 98}));
}

TEST_F(ResourceTest, FontsFromFontFilesAnswerTheirFaceAndStyle)
{
    // Read from the system's font folder and copied into the game folder, because font_add is
    // given a bare file name. On a machine without the font the ASSERT below stops the test and
    // says what to install.
    const std::string face = TempDir::Read("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf");
    ASSERT_FALSE(face.empty()) << "scripts/setup-deps installs fonts-dejavu-core";
    TempDir::Write(m_folder.file("Sans.ttf"), face);
    // The arguments are the file, size 14.5, bold 1, italic 0 and the character range 32 to 127,
    // and the getters give them back as passed. The font name is the file's name, and the size
    // keeps its fraction.
    RunSteps({
        {"font_add", {S("Sans.ttf"), R(14.5), R(1), R(0), R(32), R(127)}, "0"},
        {"font_get_name", {R(0)}, "'__newfont0'"},
        {"font_get_fontname", {R(0)}, "'Sans.ttf'"},
        {"font_get_size", {R(0)}, "14.5"},
        {"font_get_bold", {R(0)}, "1"},
        {"font_get_italic", {R(0)}, "0"},
        {"font_get_first", {R(0)}, "32"},
        {"font_get_last", {R(0)}, "127"},
        {"asset_get_type", {S("__newfont0")}, "7"},
    });
}

// The new path shows the point calls: it starts as (0, 0), (0, 40); (30, 0) goes in at index 1,
// and point 2 becomes (30, 40). Left open, it measures 30 + 40 = 70; closed, the way back would
// add 50. Removing point 0 leaves 2 points, and appending path 0 makes 4. A precision of 20 is
// stored as 8.
TEST_F(ResourceTest, PathsAreReadChangedCopiedAndDeleted)
{
    // On path 0, reversing puts x 100 first and the shift makes it 110. Rescaling by 2 works about
    // the middle: the ends 110 and 10 have their centre at 60 and move to 160 and -40, which
    // doubles the length to 200. Mirroring about the same centre swaps them, so point 0 reads -40.
    // A point index past the end gives 0 for an existing path, but a missing path gives -1.
    RunSteps({
        {"path_get_name", {R(0)}, "'pth_line'"},
        {"path_exists", {R(0)}, "1"},
        {"path_get_number", {R(0)}, "2"},
        {"path_get_length", {R(0)}, "100"},
        {"path_get_kind", {R(0)}, "0"},
        {"path_get_closed", {R(0)}, "0"},
        {"path_get_precision", {R(0)}, "4"},
        {"path_get_point_x", {R(0), R(1)}, "100"},
        {"path_get_point_speed", {R(0), R(1)}, "50"},
        {"path_get_point_y", {R(0), R(9)}, "0"},
        {"path_get_x", {R(0), R(0.25)}, "25"},
        {"path_get_y", {R(0), R(0.25)}, "0"},
        {"path_get_speed", {R(0), R(0.5)}, "75"},
        // Missing.
        {"path_get_name", {R(5)}, "'<undefined>'"},
        {"path_exists", {R(5)}, "0"},
        {"path_get_length", {R(5)}, "-1"},
        {"path_get_closed", {R(5)}, "0"},
        {"path_get_point_x", {R(5), R(0)}, "-1"},
        {"path_get_x", {R(5), R(0.5)}, "-1"},
        {"path_add_point", {R(5), R(1), R(1), R(100)}, "undefined"},
        // A new path built point by point.
        {"path_add", {}, "1"},
        {"path_get_name", {R(1)}, "'__newpath1'"},
        {"path_add_point", {R(1), R(0), R(0), R(100)}, "undefined"},
        {"path_add_point", {R(1), R(0), R(40), R(100)}, "undefined"},
        {"path_insert_point", {R(1), R(1), R(30), R(0), R(100)}, "undefined"},
        {"path_change_point", {R(1), R(2), R(30), R(40), R(100)}, "undefined"},
        {"path_set_closed", {R(1), R(0)}, "undefined"},
        {"path_get_length", {R(1)}, "70"},
        {"path_delete_point", {R(1), R(0)}, "undefined"},
        {"path_get_number", {R(1)}, "2"},
        {"path_append", {R(1), R(0)}, "undefined"},
        {"path_get_number", {R(1)}, "4"},
        {"path_set_kind", {R(1), R(1)}, "undefined"},
        {"path_get_kind", {R(1)}, "1"},
        {"path_set_precision", {R(1), R(20)}, "undefined"},
        {"path_get_precision", {R(1)}, "8"},
        {"path_clear_points", {R(1)}, "undefined"},
        {"path_get_number", {R(1)}, "0"},
        // The path's own operations.
        {"path_reverse", {R(0)}, "undefined"},
        {"path_get_point_x", {R(0), R(0)}, "100"},
        {"path_shift", {R(0), R(10), R(5)}, "undefined"},
        {"path_get_point_x", {R(0), R(0)}, "110"},
        {"path_get_point_y", {R(0), R(1)}, "5"},
        {"path_rescale", {R(0), R(2), R(1)}, "undefined"},
        {"path_get_length", {R(0)}, "200"},
        {"path_get_point_x", {R(0), R(0)}, "160"},
        {"path_mirror", {R(0)}, "undefined"},
        {"path_get_point_x", {R(0), R(0)}, "-40"},
        {"path_rotate", {R(0), R(90)}, "undefined"},
        {"path_get_length", {R(0)}, "200"},
        // Copies, appends and deletion.
        {"path_duplicate", {R(0)}, "2"},
        {"path_get_number", {R(2)}, "2"},
        {"path_assign", {R(1), R(2)}, "undefined"},
        {"path_get_number", {R(1)}, "2"},
        {"path_delete", {R(2)}, "1"},
        {"path_delete", {R(2)}, "error: Trying to delete non-existing path."},
        {"path_duplicate", {R(2)}, "error: Trying to duplicate non-existing path."},
        {"path_assign", {R(1), R(2)}, "error: Error assigning a path."},
        {"path_assign", {R(1), R(1)}, "error: ERROR: Can not assign a path to itself!"},
        {"path_append", {R(2), R(0)}, "error: Appending to non-existing path."},
        {"path_append", {R(0), R(2)}, "error: Appending a non-existing path."},
    });
}

TEST_F(ResourceTest, ADuplicatedRoomKeepsTheCamerasItsViewsName)
{
    // The copy's views name copies of the source's cameras, made as room-view copies that go at
    // room end; the duplicated room must keep them.
    CCamera* camera = CCameraManager::CreateCamera();
    // View 2 of room 0 names a camera that really exists, because the duplicate can copy a camera
    // only if the view's id leads to one.
    RunSteps({
        {"room_add", {}, "0"},
        {"room_set_camera", {R(0), R(2), R(camera->m_id)}, "undefined"},
        {"room_duplicate", {R(0)}, "1"},
    });
    const CRoom* copy = Room_Find(1);
    ASSERT_NE(copy, nullptr);
    // Goes from the id in the copied view back through the manager, so it fails if the view names
    // a camera that is no longer there.
    const CCamera* named = CCameraManager::GetCamera(copy->m_pViews[2]->camera);
    ASSERT_NE(named, nullptr);
    // A camera with this flag set would be taken away at room end and leave the view with a dead
    // id.
    EXPECT_FALSE(named->m_roomView);
    // The manager is shared by the whole program, so the camera made here and its copies are
    // removed before the next test.
    CCameraManager::DestroyAll();
}

TEST_F(ResourceTest, RoomsAreAddedChangedCopiedAndTheirViewsRead)
{
    // Fixes the ids that room_instance_add hands out: from 100000 the first is 100001 and the next
    // 100002.
    RoomTable_SetInstanceIdCounter(100000);
    // A room has views 0 to 7: setting view 8 is ignored, and reading 8 or -1 gives five zeros, or
    // -1 for the camera. The height 200.7 is cut to 200. Room 1 is made by duplicating room 0 and
    // room 2 by assigning from it, after the settings and both instances are in place, so the loop
    // below can expect the same values in all three.
    RunSteps({
        {"room_add", {}, "0"},
        {"room_get_name", {R(0)}, "'__newroom0'"},
        {"room_exists", {R(0)}, "1"},
        {"room_set_width", {R(0), R(300)}, "undefined"},
        {"room_set_height", {R(0), R(200.7)}, "undefined"},
        {"room_set_caption", {R(0), S("Level ü")}, "undefined"},
        {"room_set_persistent", {R(0), R(1)}, "undefined"},
        {"room_set_background_colour", {R(0), R(0x123456), R(1)}, "undefined"},
        {"room_set_view_enabled", {R(0), R(1)}, "undefined"},
        {"room_get_viewport", {R(0), R(3)}, "[0,0,0,640,480]"},
        {"room_set_viewport", {R(0), R(3), R(1), R(10), R(20), R(30), R(40)}, "undefined"},
        {"room_get_viewport", {R(0), R(3)}, "[1,10,20,30,40]"},
        {"room_set_viewport", {R(0), R(8), R(1), R(1), R(1), R(1), R(1)}, "undefined"},
        {"room_get_viewport", {R(0), R(8)}, "[0,0,0,0,0]"},
        {"room_get_viewport", {R(0), R(-1)}, "[0,0,0,0,0]"},
        {"room_get_camera", {R(0), R(3)}, "-1"},
        {"room_set_camera", {R(0), R(3), R(5)}, "undefined"},
        {"room_get_camera", {R(0), R(3)}, "5"},
        {"room_get_camera", {R(0), R(8)}, "-1"},
        {"room_instance_add", {R(0), R(16), R(24), R(3)}, "100001"},
        {"room_instance_add", {R(0), R(0), R(0), R(3)}, "100002"},
        {"room_duplicate", {R(0)}, "1"},
        {"room_get_viewport", {R(1), R(3)}, "[1,10,20,30,40]"},
        {"room_add", {}, "2"},
        {"room_assign", {R(2), R(0)}, "undefined"},
        {"room_instance_clear", {R(0)}, "undefined"},
        // Missing rooms.
        {"room_get_name", {R(9)}, "'<undefined>'"},
        {"room_exists", {R(9)}, "0"},
        {"room_set_width", {R(9), R(1)}, "undefined"},
        {"room_get_viewport", {R(9), R(0)}, "[0,0,0,0,0]"},
        {"room_get_camera", {R(9), R(0)}, "-1"},
        {"room_duplicate", {R(9)}, "-1"},
        {"room_instance_add", {R(9), R(0), R(0), R(3)}, "-1"},
        {"room_assign", {R(9), R(0)}, "error: Error assigning a room."},
        {"room_assign", {R(0), R(9)}, "error: Error assigning a room."},
    });
    for (int32_t index : {0, 1, 2}) {
        SCOPED_TRACE(index);
        const CRoom* room = Room_Find(index);
        ASSERT_NE(room, nullptr);
        EXPECT_EQ(room->m_width, 300);
        EXPECT_EQ(room->m_height, 200);
        EXPECT_STREQ(room->m_pCaption, "Level ü");
        EXPECT_TRUE(room->m_persistent);
        EXPECT_EQ(room->m_colour, 0x123456);
        EXPECT_TRUE(room->m_showColour);
        EXPECT_TRUE(room->m_viewsEnabled);
        ASSERT_NE(room->m_pInstanceRecords, nullptr);
        // ASSERTs here, because the next line reads the first record and would fail on a null or
        // empty list. Room 0 still has its two records after room_instance_clear.
        ASSERT_EQ(room->m_pInstanceRecords->count, 2);
        const RoomInstanceRecord first = Room_ReadInstanceRecord(room->m_pInstanceRecords->records[0]);
        EXPECT_EQ(first.x, 16);
        EXPECT_EQ(first.y, 24);
        EXPECT_EQ(first.objectIndex, 3);
    }
    // Assigning copies the settings but not the name: room 2 keeps the one it got from room_add.
    EXPECT_STREQ(Room_GetName(2), "__newroom2");
}

TEST_F(ResourceTest, ObjectsTheirParentChainsAndTheirFlags)
{
    DebugConsoleCapture debug;
    // Object 3's chain is 2, 1, then -1, and -1 itself counts as an ancestor of an existing
    // object, though an object is not its own. Making an object its own parent is ignored without
    // a message, whereas giving 1 the parent 3 would close the loop 3, 2, 1, 3 and raises an
    // error. After 3 moves directly under 1, object 2 is no longer its ancestor. A negative parent
    // such as -5 reads back as -1.
    RunSteps({
        {"object_get_name", {R(3)}, "'obj_child'"},
        {"object_name", {R(99)}, "'<undefined>'"},
        {"object_exists", {R(3)}, "1"},
        {"object_exists", {R(99)}, "0"},
        {"object_get_sprite", {R(3)}, "1"},
        {"object_get_mask", {R(3)}, "-1"},
        {"object_get_parent", {R(3)}, "2"},
        {"object_get_parent", {R(99)}, "-1"},
        {"object_get_solid", {R(3)}, "1"},
        {"object_get_visible", {R(3)}, "1"},
        {"object_get_persistent", {R(3)}, "1"},
        {"object_get_persistent", {R(2)}, "0"},
        {"object_get_physics", {R(3)}, "0"},
        {"object_is_ancestor", {R(3), R(2)}, "1"},
        {"object_is_ancestor", {R(3), R(1)}, "1"},
        {"object_is_ancestor", {R(3), R(-1)}, "1"},
        {"object_is_ancestor", {R(3), R(3)}, "0"},
        {"object_is_ancestor", {R(1), R(3)}, "0"},
        {"object_is_ancestor", {R(99), R(-1)}, "0"},
        {"object_set_sprite", {R(3), R(0)}, "undefined"},
        {"object_get_sprite", {R(3)}, "0"},
        {"object_set_mask", {R(3), R(1)}, "undefined"},
        {"object_get_mask", {R(3)}, "1"},
        {"object_set_solid", {R(3), R(0)}, "undefined"},
        {"object_get_solid", {R(3)}, "0"},
        {"object_set_visible", {R(3), R(0)}, "undefined"},
        {"object_get_visible", {R(3)}, "0"},
        // Parents.
        {"object_set_parent", {R(3), R(3)}, "undefined"},
        {"object_get_parent", {R(3)}, "2"},
        {"object_set_parent", {R(1), R(3)}, "error: Creating a cycle in the parent relation."},
        {"object_get_parent", {R(1)}, "-1"},
        {"object_set_parent", {R(3), R(50)}, "error: Setting a non-existing parent."},
        {"object_set_parent", {R(3), R(1)}, "undefined"},
        {"object_get_parent", {R(3)}, "1"},
        {"object_is_ancestor", {R(3), R(2)}, "0"},
        {"object_set_parent", {R(3), R(-5)}, "undefined"},
        {"object_get_parent", {R(3)}, "-1"},
        // Made and deleted.
        {"object_add", {}, "5"},
        {"object_get_name", {R(5)}, "'__KXInternalObject__5'"},
        {"object_delete", {R(5)}, "1"},
        {"object_exists", {R(5)}, "0"},
        {"object_delete", {R(5)}, "error: Trying to delete non-existing object."},
        {"object_event_add", {R(0), R(0), R(0), R(0)}, "undefined"},
        {"object_event_clear", {R(0), R(0), R(0)}, "undefined"},
    });
    // object_event_clear is called too and leaves no line, so just the add form reports itself.
    EXPECT_EQ(debug.Text(), "object_event_add :: deprecated function\n");
}

TEST_F(ResourceTest, ScriptsAndBuiltInsRunByIndex)
{
    // The script returns its second argument, so a result shows which values arrived and in what
    // position. script_get_name gives the name without the prefix used here.
    const int32_t first = ScriptOf("push.v $argument1$ argument\nret.v\n", "qvl_Script_scr_second");
    // Scripts are numbered from 100000, and the smaller indices used below, 0 and that of
    // string_upper, are built-in functions. This is how one index argument can run either sort.
    ASSERT_EQ(first, 100000);
    const int32_t upper = IndexOf("string_upper");
    ASSERT_GE(upper, 0);
    const int32_t abc = HoldReals({1, 2, 3});
    // The array is {1, 2, 3}. With no offset, argument1 is 2; from offset 1 the script gets 2 and
    // 3, so it is 3; with offset 0 and a count of 1 there is no second argument, and the result is
    // undefined. Offset 4 lies outside the array and raises an error.
    RunSteps({
        {"script_exists", {R(first)}, "1"},
        {"script_exists", {R(0)}, "1"},
        {"script_exists", {R(100001)}, "0"},
        {"script_get_name", {R(100000)}, "'scr_second'"},
        {"script_get_name", {R(upper)}, "'string_upper'"},
        {"script_get_name", {R(-3)}, "'<unknown>'"},
        {"script_execute", {R(upper), S("abc")}, "'ABC'"},
        {"script_execute", {R(first), R(7), S("two")}, "'two'"},
        {"script_execute", {R(100001)}, "error: Trying to execute non-existing script."},
        {"script_execute_ext", {R(first), A::H(abc)}, "2"},
        {"script_execute_ext", {R(first), A::H(abc), R(1)}, "3"},
        {"script_execute_ext", {R(first), A::H(abc), R(0), R(1)}, "undefined"},
        {"script_execute_ext", {R(first), A::H(abc), R(4)}, "error: array base offset 4 is out of range 0..3"},
        {"script_execute_ext", {R(upper), A::H(Hold(CallValue("array_create", {R(1), S("x")})))}, "'X'"},
        {"script_execute_ext", {R(100001), A::H(abc)}, "error: Trying to execute non-existing script."},
    });
}

TEST_F(ResourceTest, AssetsByNameInTheTablesOrderThenTheConstants)
{
    EXPECT_EQ(Call("room_add", {}), "0");
    // What the script does plays no part; it is here so that the lookup has a script name to find.
    ScriptOf("push.d 1.0\nconv.d.v\nret.v\n", "scr_move");
    // The types seen are 0 object, 1 sprite, 3 room, 5 path and 6 script. A name found in no table
    // is tried as a constant: c_red gives its value, 255, as the index, but its type is -1 because
    // it is not an asset. An index alone therefore does not prove that an asset exists.
    RunSteps({
        // An object outranks the sprite of the same name.
        {"asset_get_index", {S("thing")}, "0"},
        {"asset_get_type", {S("thing")}, "0"},
        {"asset_get_index", {S("spr_two")}, "1"},
        {"asset_get_type", {S("spr_two")}, "1"},
        {"asset_get_index", {S("obj_child")}, "3"},
        {"asset_get_type", {S("pth_line")}, "5"},
        {"asset_get_index", {S("scr_move")}, "0"},
        {"asset_get_type", {S("scr_move")}, "6"},
        {"asset_get_index", {S("__newroom0")}, "0"},
        {"asset_get_type", {S("__newroom0")}, "3"},
        {"asset_get_index", {S("c_red")}, "255"},
        {"asset_get_type", {S("c_red")}, "-1"},
        {"asset_get_index", {S("nothing_here")}, "-1"},
        {"asset_get_type", {S("nothing_here")}, "-1"},
    });
    // The opposite direction, from index and type to name. An index outside the table gives a null
    // pointer rather than a placeholder text, so a caller has to test the result before using it.
    EXPECT_STREQ(Asset_GetName(1, ASSET_SPRITE), "spr_two");
    EXPECT_STREQ(Asset_GetName(0, ASSET_PATH), "pth_line");
    EXPECT_STREQ(Asset_GetName(0, ASSET_ROOM), "__newroom0");
    EXPECT_EQ(Asset_GetName(5, ASSET_SPRITE), nullptr);
    // Sound 0 has no name here; the tag test below relies on this when it tags a sound and expects
    // it to be left out of the list of names.
    EXPECT_EQ(Asset_GetName(0, ASSET_SOUND), nullptr);
}

TEST_F(ResourceTest, TagsByNameOrByIndexAndType)
{
    // The arrays are made once and held, as several steps pass the same ones.
    const int32_t empty = Hold(CallValue("array_create", {R(0)}));
    const int32_t never = Hold(CallValue("array_create", {R(1), S("never_seen")}));
    // The same tag twice: object 3 must still end up with "enemy" once.
    const int32_t both = Hold(CallValue("array_create", {R(2), S("enemy")}));
    DebugConsoleCapture debug;
    // An asset is given by name, or by index and type. A tag that no asset ever had does not count
    // against asset_has_tags, so "never_seen" acts like an empty list and gives 1 on a tagged
    // sprite, while asset_has_any_tag gives 0. "thing" has no tags and gives 0 even for the empty
    // list. With type -1 the ids come from every type: sound 0, object 3 and sprite 1.
    RunSteps({
        {"asset_add_tags", {S("spr_two"), S("enemy")}, "1"},
        {"asset_add_tags", {R(3), A::H(both), R(0)}, "1"},
        // A sound carries the tag too, but has no name to list.
        {"asset_add_tags", {R(0), S("enemy"), R(2)}, "1"},
        {"asset_get_tags", {R(1), R(1)}, "['enemy']"},
        {"asset_get_tags", {S("obj_child")}, "['enemy']"},
        {"asset_has_tags", {S("spr_two"), A::H(empty)}, "1"},
        {"asset_has_tags", {S("spr_two"), A::H(never)}, "1"},
        {"asset_has_any_tag", {S("spr_two"), A::H(empty)}, "0"},
        {"asset_has_any_tag", {S("spr_two"), A::H(never)}, "0"},
        {"asset_has_tags", {S("thing"), A::H(empty)}, "0"},
        {"tag_get_assets", {S("enemy")}, "['obj_child','spr_two']"},
        {"tag_get_asset_ids", {S("enemy"), R(1)}, "[1]"},
        {"tag_get_asset_ids", {S("enemy"), R(-1)}, "[0,3,1]"},
        {"asset_remove_tags", {S("spr_two"), S("enemy")}, "1"},
        {"asset_has_any_tag", {S("spr_two"), S("enemy")}, "0"},
        {"asset_clear_tags", {R(3), R(0)}, "1"},
        {"asset_get_tags", {S("obj_child")}, "[]"},
        {"asset_clear_tags", {S("thing")}, "0"},
        // Errors (raised with no strings passed: the interpreter's stack keeps what a raising
        // call was given).
        {"asset_add_tags", {R(5), A::H(empty)}, "error: asset_add_tags() - asset type argument is required"},
        {"asset_get_tags", {R(5)}, "error: asset_get_tags() - asset type argument is required"},
        {"asset_has_tags", {R(1)}, "error: asset_has_tag() - wrong number of arguments"},
        {"asset_has_any_tag", {R(1), A::H(empty), R(1), R(1)}, "error: asset_has_any_tag() - wrong number of arguments"},
        {"asset_clear_tags", {}, "error: asset_clear_tags() - wrong number of arguments"},
        {"tag_get_assets", {R(1), R(2)}, "error: tag_get_assets() - wrong number of arguments"},
        {"tag_get_asset_ids", {A::H(empty)}, "error: tag_get_asset_ids() - wrong number of arguments"},
        {"asset_get_tags", {R(5), R(0)}, "[]"},
        {"asset_add_tags", {S("spr_two"), R(5)}, "0"},
        {"tag_get_assets", {R(5)}, "[]"},
    });
    EXPECT_EQ(Call("asset_get_tags", {R(5), R(1)}), "[]");
    // Two lines, from the two steps that pass the number 5 where a tag is expected. These calls go
    // on and return 0 or an empty array, while the argument-count mistakes above raise errors.
    EXPECT_EQ(debug.Text(), "asset_add_tags: parameter 2 should be string or array of strings\n"
                            "tag_get_assets: parameter 1 should be string or array of strings\n");
}

}  // namespace
