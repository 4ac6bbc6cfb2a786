// A played game's assets by name: asset_get_index and asset_get_type find every kind the
// loaded tables hold, shaders among them, in the order that settles a name two kinds share.
#include "play/PlayedGame.h"

#include "support/ShaderFixtures.h"

namespace {

class AssetNames : public PlayedGame {};

}  // namespace

TEST_F(AssetNames, ShadersAreFoundByNameAfterRoomsAndBeforeSequences)
{
    game.Header({.debuggerDisabled = true, .displayName = "AssetNames", .windowWidth = 32, .windowHeight = 32, .roomOrder = {0}});
    game.Options({});
    game.Shaders({shaders::Glsl("sh_plain", "void main() { gl_FragColor = vec4(1.0); }\n"),
                  shaders::Glsl("sh_glow", "void main() { gl_FragColor = vec4(0.5); }\n"),
                  shaders::Glsl("rm_shared", "void main() { gl_FragColor = vec4(0.0); }\n")});
    game.Rooms({RoomSpec{.name = "rm_start", .width = 32, .height = 32, .speed = 60}, RoomSpec{.name = "rm_shared", .width = 32, .height = 32}});
    Start("AssetNames");
    const struct {
        const char* name;
        double index, type;
    } cases[] = {{"sh_plain", 0, 10}, {"sh_glow", 1, 10}, {"rm_shared", 1, 3}, {"no_such_asset", -1, -1}};
    for (const auto& c : cases) {
        EXPECT_EQ(RealOf(Builtin("asset_get_index", {Text(c.name)})), c.index) << c.name;
        EXPECT_EQ(RealOf(Builtin("asset_get_type", {Text(c.name)})), c.type) << c.name;
    }
    EXPECT_TRUE(NoErrors());
}
