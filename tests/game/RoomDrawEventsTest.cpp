// The draw events of a frame in layer mode: every draw-type pass visits the visible layers from
// the deepest, running each layer's begin and end scripts round the instances' events; a layer
// whose first element's instance is deactivated draws none of its elements; the legacy depth
// order of rooms without layers draws deepest first.
#include "game/GameRunSupport.h"

#include "room/Layers.h"
#include "vm/ScriptTable.h"

namespace {

class RoomDrawEventsTest : public GameRunFixture {
protected:
    // The game of LoadGame with scripts that trace their labels (script i traces labels[i]).
    bool LoadGameWithScripts(const std::vector<TracedObject>& objects, const RoomSpec& room, const std::vector<std::string>& labels,
                             int32_t majorVersion = 2)
    {
        game.Header({.bytecodeVersion = 17, .lastInstanceId = 100100, .majorVersion = majorVersion, .roomOrder = {0}});
        game.Options({});
        std::vector<ScriptSpec> scripts;
        for (const std::string& label : labels) scripts.push_back({"scr_" + std::to_string(scripts.size()), static_cast<uint32_t>(TraceCode(label))});
        std::vector<std::optional<ObjectSpec>> specs;
        for (const TracedObject& o : objects) {
            ObjectSpec spec{.name = o.name, .visible = o.visible, .depth = o.depth};
            for (const TracedEvent& e : o.events) spec.events.push_back({e.type, e.subType, TraceCode(e.label, e.then)});
            specs.push_back(spec);
        }
        game.Scripts(scripts);
        game.Objects(specs);
        game.Rooms({room});
        game.Functions({{"trace", game.CallsTo(names.FindFunction("trace"))}});
        game.SeedStrings(names.Strings());
        // The preparation's step that gives the scripts their code.
        return Load(game) && Script_Prepare() == 1;
    }
    static void SetScripts(CLayer* layer, double begin, double end)
    {
        RValue b, e;
        RValue_InitReal(&b, begin);
        RValue_InitReal(&e, end);
        layer->SetBeginScript(&b);
        layer->SetEndScript(&e);
    }
};

}  // namespace

TEST_F(RoomDrawEventsTest, LayerScriptsRunRoundEveryDrawPassDeepestLayerFirst)
{
    RoomSpec room{.name = "rm"};
    room.instances = {{.object = 0, .id = 100001}};
    room.layers = {{.name = "Front", .id = 2, .kind = 2, .depth = 0, .instances = {100001}}, {.name = "Back", .id = 1, .kind = 3, .depth = 100}};
    ASSERT_TRUE(LoadGameWithScripts({{"p", {{EVENT_DRAW, DRAW_NORMAL, "draw"}, {EVENT_DRAW, DRAW_BEGIN, "begin"}, {EVENT_DRAW, DRAW_GUI, "gui"}}}},
                                    room, {"B<", "B>", "F<", "F>"}));
    // Scripts set on the room's layers go with the copy into the live room.
    SetScripts(Layer_GetFromName(Room_Find(0), "Back"), 0, 1);
    SetScripts(Layer_GetFromName(Room_Find(0), "Front"), 2, 3);
    Start();
    // The copy made the instance that layer scripts run as.
    ASSERT_NE(Layer_ScriptInstance(), nullptr);
    TakeTrace();
    Frame();
    const std::string plain = "B<@0 B>@0 F<@0 F>@0";
    EXPECT_EQ(TakeTrace(), plain + " B<@0 B>@0 F<@0 begin@100001 F>@0 B<@0 B>@0 F<@0 draw@100001 F>@0 " + plain + " " + plain + " " + plain +
                               " B<@0 B>@0 F<@0 gui@100001 F>@0 " + plain);

    // A hidden layer is passed over, scripts and all.
    Layer_GetFromName(Run_Room, "Back")->visible = false;
    Frame();
    const std::string trace = TakeTrace();
    EXPECT_EQ(trace.find("B<"), std::string::npos) << trace;
    EXPECT_NE(trace.find("F<@0 draw@100001 F>@0"), std::string::npos) << trace;
}

TEST_F(RoomDrawEventsTest, OneInstanceWithTheEventVisitsOnlyItsLayer)
{
    RoomSpec room{.name = "rm"};
    room.instances = {{.object = 0, .id = 100001}, {.object = 1, .id = 100002}};
    room.layers = {{.name = "A", .id = 1, .kind = 2, .depth = 0, .instances = {100001}}, {.name = "B", .id = 2, .kind = 2, .depth = 10, .instances = {100002}}};
    ASSERT_TRUE(LoadGame({{"a", {{EVENT_DRAW, DRAW_END, "a.end"}, {EVENT_DRAW, DRAW_NORMAL, "a.draw"}}}, {"b", {{EVENT_DRAW, DRAW_NORMAL, "b.draw"}}}},
                         {room}));
    Start();
    TakeTrace();
    Frame();
    // Both draw in the layer order (B is deeper); only a has the draw-end event.
    EXPECT_EQ(TakeTrace(), "b.draw@100002 a.draw@100001 a.end@100001");
}

TEST_F(RoomDrawEventsTest, ADeactivatedFirstInstanceEndsItsLayersWalk)
{
    RoomSpec room{.name = "rm"};
    room.instances = {{.object = 0, .id = 100001}, {.object = 0, .id = 100002}};
    room.layers = {{.name = "A", .id = 1, .kind = 2, .depth = 0, .instances = {100001, 100002}}};
    ASSERT_TRUE(LoadGame({{"a", {{EVENT_DRAW, DRAW_NORMAL, "draw"}}}}, {room}));
    Start();
    Frame();
    EXPECT_EQ(TakeTrace(), "draw@100001 draw@100002");
    CInstance* first = Instance_FindById(100001);
    first->m_InstanceFlags |= INSTANCE_DEACTIVATED;
    // The deactivated instance's element goes to the end, and the walk stops there.
    Layer_RepositionInstanceElement(Run_Room, first);
    Frame();
    EXPECT_EQ(TakeTrace(), "draw@100002");
    first->m_InstanceFlags &= ~INSTANCE_DEACTIVATED;
}

TEST_F(RoomDrawEventsTest, WithoutLayersInstancesDrawDeepestFirst)
{
    RoomSpec room{.name = "rm", .layout = 1};
    room.instances = {{.object = 0, .id = 100001}, {.object = 1, .id = 100002}, {.object = 2, .id = 100003}};
    ASSERT_TRUE(LoadGameWithScripts({{"mid", {{EVENT_DRAW, DRAW_NORMAL, "mid"}}, false, true, 0},
                                     {"back", {{EVENT_DRAW, DRAW_NORMAL, "back"}}, false, true, 50},
                                     {"front", {{EVENT_DRAW, DRAW_NORMAL, "front"}}, false, true, -50}},
                                    room, {}, 1));
    Start();
    TakeTrace();
    Frame();
    EXPECT_EQ(TakeTrace(), "back@100002 mid@100001 front@100003");
}
