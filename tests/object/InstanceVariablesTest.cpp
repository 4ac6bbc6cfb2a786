// The per-instance variables run from bytecode: position and motion with their coupling,
// identity and flags with the rounding rules, depth, the box, the sprite and image variables,
// alarms by index, and the path and timeline record. Each case runs on an instance of its own.
#include "VariablesTestSupport.h"
#include "object/PlaceQueries.h"
#include "value/SpriteServices.h"

namespace {

struct Case {
    const char* script;
    const char* expected;
};

}  // namespace

class InstanceVariables : public VariablesTest {
public:
    // The script on a new instance of object 0.
    std::string RunFresh(const std::string& script) { return Run(script, Spawn(nextId++, 0)); }
    void Check(std::initializer_list<Case> cases)
    {
        for (const Case& c : cases) EXPECT_EQ(RunFresh(c.script), c.expected) << c.script;
    }
    int32_t nextId = 100100;
};

TEST_F(InstanceVariables, PositionAndMotionStayCoupled)
{
    Check({
        {"x=3.5; y=-2; x; y", "3.5,-2"},
        // Single precision: 0.1 reads back as the float nearest to it.
        {"x=0.1; x", "0.100000001"},
        {"xprevious=4; yprevious=5; xstart=6; ystart=7; xprevious; yprevious; xstart; ystart", "4,5,6,7"},
        {"hspeed=0; vspeed=-4; speed; direction", "4,90"},
        {"hspeed=-3; speed; direction", "3,180"},
        {"speed=2; direction=180; hspeed; vspeed", "-2,0"},
        {"direction=-90; direction", "270"},
        {"direction=360; direction", "0"},
        {"direction=725; direction", "5"},
        // The gravity's direction is stored as given.
        {"gravity_direction=-90; gravity_direction", "-90"},
        {"gravity=0.5; friction=0.25; gravity; friction", "0.5,0.25"},
        {"gravity_direction", "270"},
    });
}

TEST_F(InstanceVariables, IdentityFlagsAndTheirRounding)
{
    Check({
        {"object_index; id", "0,100100"},
        {"in_collision_tree; in_sequence; sequence_instance", "0,0,undefined"},
        // Set when non-zero in single precision: -0.7 rounds to -1.
        {"visible=-0.7; visible", "1"},
        {"visible=0.5; visible", "0"},
        {"visible=1.5; visible", "1"},
        {"persistent=1; persistent", "1"},
        {"persistent=0.4; persistent", "0"},
        {"solid=1; solid", "1"},
        {"solid=1; solid=0; solid", "0"},
        {"layer", "-1"},
        {"object_index=1", "error: unable to set built in variable object_index\n"},
        {"id=5", "error: unable to set built in variable id\n"},
    });
}

TEST_F(InstanceVariables, ADepthChangeQueuesTheInstanceOnce)
{
    PendingDepthList.count = 0;
    CInstance* i = Spawn(100200, 0);
    i->depth = 10.0f;
    EXPECT_EQ(Run("depth=10; depth", i), "10");
    EXPECT_EQ(PendingDepthList.count, 0) << "the same depth queues nothing";
    EXPECT_EQ(Run("depth=-5; depth=7.5; depth", i), "7.5");
    ASSERT_EQ(PendingDepthList.count, 1);
    EXPECT_EQ(PendingDepthList.items[0], i);
    PendingDepthList.count = 0;
}

TEST_F(InstanceVariables, TheBoxIsBroughtUpToDateBeforeAnEdgeIsRead)
{
    // The box follows x: left = x - 4 and right = x + 4 whenever it is computed.
    g_PlaceQueries.updateBoundingBox = [](CInstance* i) {
        i->i_bbox_left = static_cast<int32_t>(i->x) - 4;
        i->i_bbox_right = static_cast<int32_t>(i->x) + 4;
        i->i_bbox_top = 1;
        i->i_bbox_bottom = 2;
        i->m_InstanceFlags &= ~INSTANCE_BBOX_DIRTY;
    };
    CInstance* i = Spawn(100201, 0);
    EXPECT_EQ(Run("x=10; bbox_left; bbox_right; bbox_top; bbox_bottom", i), "6,14,1,2");
    EXPECT_EQ(Run("x=30; bbox_left", i), "26");
    EXPECT_EQ(Run("bbox_left=3", i), "error: unable to set built in variable bbox_left\n");
    PlaceQueries_Reset();
}

TEST_F(InstanceVariables, SpriteAndImage)
{
    Check({
        {"image_index=2; image_index", "2"},
        {"image_single=3; image_speed; image_index; image_single", "0,3,3"},
        {"image_speed=0.5; image_single", "-1"},
        {"image_single=3; image_single=-1; image_speed; image_index", "1,3"},
        {"image_xscale=-1; image_yscale=2; image_angle=45; image_xscale; image_yscale; image_angle", "-1,2,45"},
        {"image_alpha=0.25; image_alpha", "0.25"},
        {"image_blend=16711680; image_blend", "16711680"},
        // Ties to even in single precision.
        {"mask_index=2.5; mask_index", "2"},
        {"mask_index=3.5; mask_index", "4"},
        // Truncated.
        {"sprite_index=2.9; sprite_index", "2"},
        {"image_number; sprite_width; sprite_height; sprite_xoffset; sprite_yoffset", "0,0,0,0,0"},
        {"image_number=3", "error: unable to set built in variable image_number\n"},
        {"sprite_width=3", "error: unable to set built in variable sprite_width\n"},
    });
}

TEST_F(InstanceVariables, TheDrawnPlainFlagFollowsAlphaAndBlend)
{
    CInstance* i = Spawn(100202, 0);
    i->UpdateDrawnPlain();
    ASSERT_NE(i->m_InstanceFlags & INSTANCE_DRAWN_PLAIN, 0u);
    Run("image_alpha=0.5", i);
    EXPECT_EQ(i->m_InstanceFlags & INSTANCE_DRAWN_PLAIN, 0u);
    Run("image_alpha=1", i);
    EXPECT_NE(i->m_InstanceFlags & INSTANCE_DRAWN_PLAIN, 0u);
    Run("image_blend=16711680", i);
    EXPECT_EQ(i->m_InstanceFlags & INSTANCE_DRAWN_PLAIN, 0u);
    Run("image_blend=16777215", i);
    EXPECT_NE(i->m_InstanceFlags & INSTANCE_DRAWN_PLAIN, 0u);
}

TEST_F(InstanceVariables, SpriteMeasuresGoThroughTheInstancesScale)
{
    // Sprite 4: 32 by 16 with its origin at (8, 2).
    g_SpriteServices.size = [](int32_t s, int32_t* w, int32_t* h) {
        if (s != 4) return false;
        *w = 32;
        *h = 16;
        return true;
    };
    g_SpriteServices.collisionBox = [](int32_t s, SpriteCollisionBox* box) {
        if (s != 4) return false;
        *box = SpriteCollisionBox{0, 0, 31, 15, 8, 2};
        return true;
    };
    g_SpriteServices.frameCount = [](int32_t s) { return s == 4 ? 3 : -1; };
    CInstance* i = Spawn(100203, 0);
    i->sprite_index = 4;
    EXPECT_EQ(Run("image_xscale=-1; image_yscale=0.5; sprite_width; sprite_height; sprite_xoffset; sprite_yoffset; image_number", i),
              "-32,8,-8,1,3");
    // A sprite index that names no sprite measures 0.
    i->sprite_index = 9;
    EXPECT_EQ(Run("sprite_width; sprite_yoffset", i), "0,0");
}

TEST_F(InstanceVariables, AlarmsByIndex)
{
    Check({
        {"alarm[3]=5; alarm[3]; alarm[0]", "5,-1"},
        {"alarm[11]=4; alarm[11]", "4"},
        // Outside 0 to 11, and with no index, element 0 is meant.
        {"alarm[12]=5; alarm[0]", "5"},
        {"alarm[0]=7; alarm[-1]", "7"},
        {"alarm=9; alarm[0]", "9"},
        {"alarm[0]=6; alarm", "6"},
        // Through single precision, floored, then truncated.
        {"alarm[1]=3.7; alarm[1]", "3"},
        {"alarm[1]=-0.2; alarm[1]", "-1"},
        {"alarm[1]=16777217; alarm[1]", "16777216"},
    });
}

TEST_F(InstanceVariables, PathAndTimelineRecord)
{
    Check({
        {"path_index; path_position; path_speed; path_scale; path_endaction", "-1,0,0,0,0"},
        {"timeline_index; timeline_position; timeline_speed", "-1,-1,-1"},
        // The first write makes the record with its first values.
        {"timeline_position=0; timeline_speed; timeline_index", "1,-1"},
        {"path_position=1.5; path_position", "1"},
        {"path_positionprevious=-2; path_positionprevious", "0"},
        {"path_speed=4; path_scale=-2; path_orientation=30; path_speed; path_scale; path_orientation", "4,-2,30"},
        {"path_endaction=2.5; path_endaction", "2"},
        {"timeline_index=3.5; timeline_index", "4"},
        {"timeline_speed=0.5; timeline_speed", "0.5"},
        {"timeline_running=0.5; timeline_running", "0"},
        {"timeline_running=0.6; timeline_running", "1"},
        {"timeline_loop=1; timeline_loop", "1"},
        {"path_index=3", "error: unable to set built in variable path_index\n"},
    });
}
