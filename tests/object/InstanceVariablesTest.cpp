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

namespace {

// Everything a float variable's write may change on the instance, floats in hexadecimal (so that
// -0 and NaN show), with its flags, its place in the moved list and in the pending depth list.
std::string WrittenState(const CInstance* i)
{
    std::string text;
    char part[48];
    for (float v : {i->x, i->y, i->xprevious, i->yprevious, i->xstart, i->ystart, i->hspeed, i->vspeed, i->direction, i->speed,
                    i->friction, i->gravity, i->gravity_direction, i->depth, i->image_xscale, i->image_yscale, i->image_angle,
                    i->image_alpha, i->image_speed}) {
        std::snprintf(part, sizeof part, "%a ", static_cast<double>(v));
        text += part;
    }
    bool pending = false;
    for (int32_t k = 0; k < PendingDepthList.count; ++k) pending = pending || PendingDepthList.items[k] == i;
    std::snprintf(part, sizeof part, "flags %x moved %d pending %d", i->m_InstanceFlags, i->m_links[0].next != nullptr, pending);
    return text + part;
}

// The names of the variables whose setter's work on a float the interpreter may call directly.
std::vector<std::string> FloatStoreVariables()
{
    std::vector<std::string> floats;
    for (int32_t id = 0; id < Variable_BuiltIn_Count(); ++id)
        if (g_BuiltinVariables[id].floatStore != nullptr) floats.push_back(Variable_BuiltIn_GetName(id));
    return floats;
}

}  // namespace

// A real written to a float variable goes straight to its setter's work on the float, by an id
// kept in a local, by an id pushed, by self and by other: every such variable ends, with all the
// state its setter keeps coupled, as the plain handlers' write through the setter leaves it, for
// values whose float rounds, overflows or is no number, and for a value that is no real.
TEST_F(InstanceVariables, ARealWrittenToAFloatVariableEndsAsThePlainWriteLeavesIt)
{
    names.Local("o", 100001);
    const std::vector<std::string> floats = FloatStoreVariables();
    // Every float field registered by the variables' own registrars has its store.
    EXPECT_EQ(floats.size(), 19u);
    const std::string values[] = {"push.d 3.5\nconv.d.v\n",  "push.d -0.0\nconv.d.v\n", "push.d 0.1\nconv.d.v\n",
                                  "push.d 1e40\nconv.d.v\n", "push.d -725\nconv.d.v\n", "push.d nan\nconv.d.v\n",
                                  "push.s \"7\"\nconv.s.v\n"};
    const auto routes = [](const std::string& name, int32_t id) {
        const std::string push = "push.i " + std::to_string(id) + "\nconv.i.v\n";
        const std::string to = "$" + name + "$ ";
        return std::vector<std::string>{push + "pop.v.v $o$ local\npush.l.v $o$\npop.v.v " + to + "stacktop\n",
                                        push + "pop.v.v " + to + "stacktop\n", "pop.v.v " + to + "self\n",
                                        "pop.v.v " + to + "other\n"};
    };
    for (const std::string& name : floats) {
        for (const std::string& value : values) {
            for (size_t route = 0; route < 4; ++route) {
                std::string states[2];
                for (int debug = 0; debug < 2; ++debug) {
                    g_VMDebug.serverRunning = debug == 1;
                    CInstance* on = Spawn(nextId++, 1);
                    PendingDepthList.count = 0;
                    EXPECT_EQ(RunAssembly(value + routes(name, on->i_id)[route] + "exit.i\n", on), "");
                    states[debug] = WrittenState(on);
                }
                g_VMDebug.serverRunning = false;
                EXPECT_EQ(states[0], states[1]) << name << " route " << route << "\n" << value;
            }
        }
    }
    PendingDepthList.count = 0;

    // What lands: the float of the real, with the box marked for a new computation.
    CInstance* on = Spawn(nextId++, 1);
    on->m_InstanceFlags &= ~INSTANCE_BBOX_DIRTY;
    EXPECT_EQ(RunAssembly("push.d 0.1\nconv.d.v\n" + routes("x", on->i_id)[0] + "push.d 2\nconv.d.v\n" + routes("image_angle", on->i_id)[0] +
                              "exit.i\n",
                          on),
              "");
    EXPECT_EQ(on->x, 0.1f);
    EXPECT_EQ(on->image_angle, 2.0f);
    EXPECT_NE(on->m_InstanceFlags & INSTANCE_BBOX_DIRTY, 0u);
    EXPECT_EQ(on->m_InstanceFlags & INSTANCE_DRAWN_PLAIN, 0u);
    // A deactivated instance takes no write through its id, in either loop.
    on->m_InstanceFlags |= INSTANCE_DEACTIVATED;
    for (bool debug : {false, true}) {
        g_VMDebug.serverRunning = debug;
        EXPECT_EQ(RunAssembly("push.d 5\nconv.d.v\n" + routes("x", on->i_id)[0] + "exit.i\n", on),
                  "error: Unable to find instance for object index " + std::to_string(on->i_id));
    }
    g_VMDebug.serverRunning = false;
    EXPECT_EQ(on->x, 0.1f);
}

// A float variable read through an id kept in a local, changed by a constant and written back
// through the same local: every such variable ends, with all the state its setter keeps coupled,
// as the instructions one by one leave it, for each arithmetic and for results that round,
// overflow or are no number.
TEST_F(InstanceVariables, AFloatVariableChangedByAConstantThroughALocalEndsAsItsInstructionsLeaveIt)
{
    names.Local("o", 100001);
    const char* const changes[] = {"push.d 2.5\nadd.d.v\n", "push.e 3\nsub.i.v\n", "push.d 0.1\nmul.d.v\n",
                                   "push.d 1e40\nmul.d.v\n", "push.d nan\nsub.d.v\n", "push.i 0\ndiv.i.v\n"};
    const auto update = [](const std::string& name, int32_t id, const char* change) {
        return "push.i " + std::to_string(id) + "\nconv.i.v\npop.v.v $o$ local\npush.l.v $o$\npush.v $" + name + "$ stacktop\n" +
               change + "push.l.v $o$\npop.v.v $" + name + "$ stacktop\nexit.i\n";
    };
    for (const std::string& name : FloatStoreVariables()) {
        for (const char* change : changes) {
            std::string states[2];
            for (int debug = 0; debug < 2; ++debug) {
                g_VMDebug.serverRunning = debug == 1;
                CInstance* on = Spawn(nextId++, 1);
                PendingDepthList.count = 0;
                EXPECT_EQ(RunAssembly(update(name, on->i_id, change), on), "");
                states[debug] = WrittenState(on);
            }
            g_VMDebug.serverRunning = false;
            EXPECT_EQ(states[0], states[1]) << name << "\n" << change;
        }
    }
    PendingDepthList.count = 0;

    // What lands: the float of the changed real, with the box marked for a new computation.
    CInstance* on = Spawn(nextId++, 1);
    on->x = 0.1f;
    on->m_InstanceFlags &= ~INSTANCE_BBOX_DIRTY;
    EXPECT_EQ(RunAssembly(update("x", on->i_id, "push.d 0.2\nadd.d.v\n"), on), "");
    EXPECT_EQ(on->x, static_cast<float>(static_cast<double>(0.1f) + 0.2));
    EXPECT_NE(on->m_InstanceFlags & INSTANCE_BBOX_DIRTY, 0u);
}

// A write and the changes that follow it through the same local, on every float variable with a
// store: with the collision upkeep installed and without it, each chain ends, with all the state
// the setters keep coupled, as the instructions one by one leave it, its moves heard of exactly
// when a store moved (the prepared loop, which runs the known setters' work itself, tells the
// upkeep once for a chain on one instance; the setters once a store): for values equal to the field's
// (no move), plain drawing values, a NaN in the other coordinate, and with a skeleton, whose box
// follows every store. Which work a variable's store is follows from the store it registers.
TEST_F(InstanceVariables, WritesAndChangesOneAfterTheOtherThroughALocalEndAsTheirInstructionsLeaveThem)
{
    names.Local("o", 100001);
    const auto write = [](const std::string& name, const char* value) {
        return std::string("push.d ") + value + "\nconv.d.v\npush.l.v $o$\npop.v.v $" + name + "$ stacktop\n";
    };
    const auto change = [](const std::string& name, const char* by) {
        return "push.l.v $o$\npush.v $" + name + "$ stacktop\npush.d " + by + "\nadd.d.v\npush.l.v $o$\npop.v.v $" + name + "$ stacktop\n";
    };
    const auto chains = [&](const std::string& name) {
        return std::vector<std::string>{
            write(name, "3"),
            write(name, "1") + change(name, "0") + change("x", "2") + change("y", "0"),
            write(name, "0") + change("image_angle", "0") + change(name, "1") + change("image_xscale", "0"),
            write(name, "2.5") + change("image_angle", "-30") + change("image_yscale", "2") + change(name, "-2.5"),
            write("y", "nan") + change("x", "0") + change(name, "0"),
            // (A NaN added to a NaN gives either one's sign, as the compiler orders the operands.)
            write(name, "1e40") + change("xprevious", "nan") + change(name, "1"),
        };
    };
    // The collision upkeep's own service, with the moves it hears of counted.
    static void (*collision)(CInstance*) = nullptr;
    static int reports = 0;
    collision = g_InstanceServices.collisionMarkMoved;
    const auto counted = [](CInstance* instance) {
        ++reports;
        collision(instance);
    };
    // A stand-in: nothing reads the skeleton but the test of whether there is one.
    alignas(16) static char skeleton[64];
    for (const std::string& name : FloatStoreVariables()) {
        for (const std::string& chain : chains(name)) {
            for (bool reported : {true, false})
                for (bool skeletal : {false, true}) {
                    std::string states[2];
                    for (int debug = 0; debug < 2; ++debug) {
                        g_VMDebug.serverRunning = debug == 1;
                        g_InstanceServices.collisionMarkMoved = reported ? +counted : nullptr;
                        CInstance* on = Spawn(nextId++, 1);
                        reports = 0;
                        on->m_InstanceFlags &= ~INSTANCE_BBOX_DIRTY;
                        if (skeletal) on->m_pSkeletonAnimation = reinterpret_cast<decltype(on->m_pSkeletonAnimation)>(skeleton);
                        PendingDepthList.count = 0;
                        // Left set by an earlier access: the write clears it.
                        ArrayIndexError.occurred = 1;
                        EXPECT_EQ(RunAssembly("push.i " + std::to_string(on->i_id) + "\nconv.i.v\npop.v.v $o$ local\n" + chain + "exit.i\n", on),
                                  "");
                        on->m_pSkeletonAnimation = nullptr;
                        states[debug] = WrittenState(on) + (reports > 0 ? " moves heard" : " no move heard") + " index error " +
                                        std::to_string(ArrayIndexError.occurred);
                    }
                    g_VMDebug.serverRunning = false;
                    g_InstanceServices.collisionMarkMoved = collision;
                    EXPECT_EQ(states[0], states[1]) << name << (reported ? " reported" : "") << (skeletal ? " skeletal" : "") << "\n" << chain;
                }
        }
    }
    PendingDepthList.count = 0;

    // The kinds the registrars give: the setters whose work the loop runs itself, a field stored
    // as it stands, a store only its call runs, a read-only variable.
    const std::pair<const char*, BuiltinFloatStoreKind> kinds[] = {
        {"x", kFloatStoreX},
        {"y", kFloatStoreY},
        {"image_angle", kFloatStoreImageAngle},
        {"image_xscale", kFloatStoreImageXScale},
        {"image_yscale", kFloatStoreImageYScale},
        {"xprevious", kFloatStoreField},
        {"gravity", kFloatStoreField},
        {"depth", kFloatStoreCall},
        {"speed", kFloatStoreCall},
        {"id", kFloatStoreNone},
    };
    for (const auto& [name, kind] : kinds) EXPECT_EQ(g_BuiltinVariables[Variable_BuiltIn_Find(name)].floatStoreKind, kind) << name;
}
