// A texture group that holds a skeletal sprite: the group lists the texture of the skeleton's
// atlas page after its own page, and the residency built-ins reach that texture through the
// group and through the sprite. A second skeletal sprite, whose atlas page has no image, is
// reported page by page as it is made resident.
#include "play/PlayedGame.h"

#include "skeleton/SkeletonFixtures.h"
#include "sprite/Sprite.h"
#include "sprite/skeleton/SkeletonSprite.h"
#include "support/ImageFixtures.h"
#include "value/Array.h"

namespace {

using namespace demo;

constexpr int kW = 64, kH = 48;
// The values are sprite ids, so the order must match the list given to game.Sprites in Build. The
// expected log text also relies on it: kSprBlank is "sprite id 1".
enum { kSprMan, kSprBlank, kSprPlain };

class AtlasGroup : public PlayedGame {
protected:
    void Build()
    {
        game.Header({.debuggerDisabled = true, .displayName = "AtlasGroup", .lastInstanceId = 100100, .windowWidth = kW,
                     .windowHeight = kH, .roomOrder = {0}});
        game.Options({});
        // The sprites come before the groups, as in the files the tool writes.
        game.Sprites({SkeletalSpriteSpec("spr_man", skeletontest::kJson, skeletontest::kAtlas, {{8, 8, skeletontest::PagePng()}}),
                      SkeletalSpriteSpec("spr_blank", skeletontest::kJson, skeletontest::kAtlas, {{8, 8, {}}}),
                      SpriteSpec{.name = "spr_plain", .width = 4, .height = 4, .frames = {0}}});
        // The group owns texture page 0 and names the plain and the skeletal sprite. The blank
        // sprite stays out, so its missing image has no part in the group's readiness.
        game.TextureGroups({TextureGroupSpec{.name = "grp_people", .pages = {0}, .sprites = {kSprPlain}, .spineSprites = {kSprMan}}});
        // An 8 x 8 page whose white 4 x 4 corner is the single frame of spr_plain; this is the
        // group's own page, separate from the skeleton's atlas.
        PagePicture page(8);
        page.Fill(0, 0, 4, 4, 0xFFFFFF);
        game.TexturePages({PageEntry(0, 0, 4, 4)});
        game.Textures({TextureSpec{.data = fixtures::EncodePNGRGBA(page.size, page.size, page.rgba)}});
        game.Objects({ObjectSpec{.name = "obj_nothing"}});
        game.Rooms({RoomSpec{.name = "rm_group", .width = kW, .height = kH, .speed = 60}});
        Start("AtlasGroup");
    }
    // Looks the id up in the loaded sprite, so it may be called only after Start has loaded the
    // game.
    static int32_t AtlasTexture() { return Sprite_Data(kSprMan)->skeleton->GetAtlasTexture(0); }
    static bool Ready(int32_t texture) { return RealOf(Builtin("texture_is_ready", {Real(texture)})) != 0; }
    // The same built-in as in Ready, but given the group's name instead of a texture id, so it
    // answers for the whole group.
    static bool GroupReady() { return RealOf(Builtin("texture_is_ready", {Text("grp_people")})) != 0; }
};

TEST_F(AtlasGroup, TheGroupListsTheAtlasPageAndResidencyReachesIt)
{
    Build();
    // A fatal assertion inside Build returns from Build only; without this check the test would go
    // on with a game that did not start.
    ASSERT_FALSE(HasFatalFailure());
    Frames(1);
    const int32_t atlas = AtlasTexture();
    // A negative id would mean that the atlas page has no texture, and the steps below would then
    // test nothing.
    ASSERT_GE(atlas, 0);

    RValue list = Builtin("texturegroup_get_textures", {Text("grp_people")});
    ASSERT_EQ(list.Kind(), VALUE_ARRAY);
    // Checked fatally because both elements are read next.
    ASSERT_EQ(list.pArray->m_length, 2);
    const int32_t page = RValue_ToInt32(&list.pArray->m_Array[0]);
    EXPECT_NE(page, atlas) << "the group's own page first";
    EXPECT_EQ(RValue_ToInt32(&list.pArray->m_Array[1]), atlas) << "then the atlas page of its skeletal sprite";
    // The array is not read after this; the two ids were already copied out as plain integers.
    RValue_Release(&list);

    // The steps run in order on one game, each starting from the state the last one left. The
    // expected readiness alternates, so from the second step on a call that did nothing would
    // fail. The argument is a function so that its value is made when the step runs, not when the
    // table is built.
    struct Step {
        const char* what;
        const char* function;
        RValue (*argument)();
        bool atlasReady;
    } steps[] = {
        {"the atlas texture released by its id", "texture_flush", [] { return Real(AtlasTexture()); }, false},
        {"the group made resident", "texture_prefetch", [] { return Text("grp_people"); }, true},
        {"the group released", "texture_flush", [] { return Text("grp_people"); }, false},
        {"the skeletal sprite made resident", "sprite_prefetch", [] { return Real(kSprMan); }, true},
        {"the skeletal sprite released", "sprite_flush", [] { return Real(kSprMan); }, false},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.what);
        Builtin(s.function, {s.argument()});
        EXPECT_EQ(Ready(atlas), s.atlasReady);
    }
    Builtin("texture_prefetch", {Text("grp_people")});
    EXPECT_TRUE(GroupReady());
    // Only the atlas texture is flushed, right after the whole group was ready, so the change in
    // the group's answer comes from that page alone.
    Builtin("texture_flush", {Real(atlas)});
    EXPECT_FALSE(GroupReady()) << "a group is ready only with its atlas page";
    EXPECT_TRUE(NoErrors());
}

TEST_F(AtlasGroup, AnAtlasPageWithoutATextureIsReportedByTheResidencyOfItsSprite)
{
    Build();
    ASSERT_FALSE(HasFatalFailure());
    for (const char* function : {"sprite_prefetch", "sprite_flush"}) {
        SCOPED_TRACE(function);
        // A new capture for each function, so the exact comparison sees one message, which begins
        // with the name of the built-in that was called.
        DebugConsoleCapture log;
        EXPECT_EQ(RealOf(Builtin(function, {Real(kSprBlank)})), -1);
        EXPECT_EQ(log.Text(), std::string(function) + ": spine sprite atlas texture not valid (sprite id 1)\n");
    }
    DebugConsoleCapture log;
    // The same call on the sprite whose page has an image, which shows that the message depends on
    // the missing texture and not on the sprite being skeletal.
    Builtin("sprite_prefetch", {Real(kSprMan)});
    EXPECT_EQ(log.Text(), "") << "a page with its texture is not reported";
}

}  // namespace
