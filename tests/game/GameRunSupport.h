// A fixture that plays games of the test-game builder in the process: loaded as start-up loads
// them, started with Run_Start, run frame by frame through the main loop (its waits removed),
// with a trace of which event or code ran for which instance and, per label, an action the
// test gives (a room change, say).
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "game/Commands.h"
#include "game/FrameStep.h"
#include "game/GameDataTestSupport.h"
#include "game/GameRun.h"
#include "game/MainLoop.h"
#include "game/RoomControlBuiltins.h"
#include "game/RunState.h"
#include "game/VMServices.h"
#include "object/Events.h"
#include "object/ObjectHooks.h"
#include "object/ObjectResource.h"
#include "platform/Platform.h"
#include "room/CarryList.h"
#include "room/Room.h"
#include "room/RoomTable.h"
#include "room/Rooms.h"
#include "support/BytecodeAssembler.h"
#include "value/Arguments.h"
#include "value/Instance.h"
#include "value/InstanceServices.h"
#include "value/RoomServices.h"

struct TracedEvent {
    int32_t type;
    int32_t subType;
    std::string label;
    std::string then = "";  // instructions after the trace call
};

struct TracedObject {
    std::string name;
    std::vector<TracedEvent> events{};
    bool persistent = false;
    bool visible = true;
    int32_t depth = 0;
    int32_t sprite = -1;
    bool solid = false;
    int32_t mask = -1;
    int32_t parent = -1;
};

class GameRunFixture : public GameDataTest {
protected:
    void SetUp() override
    {
        GameDataTest::SetUp();
        s_current = this;
        Platform_SetHeadless(true);
        Game_InstallVMServices();
        VM_ShowErrors = false;
        g_VMGameServices.exitProcess = [](int code) { throw code; };
        Code_Function_Add("trace", Trace, -1);
        RoomControl_RegisterBuiltins();
        for (const char* name : {"trace", "room_goto", "room_goto_next", "room_restart", "game_end", "game_restart"}) {
            int32_t index = -1;
            Code_Function_Find(name, &index);
            names.Function(name, index);
        }
        const MainLoopServices noWaits{[] { return s_current->now; }, [](int64_t) {}};
        MainLoop_SetServices(&noWaits);
        g_RunState = RunState{};
        RoomChangeCode = -1;
        AppSurface_Reset();
    }
    void TearDown() override
    {
        if (Run_Room != nullptr) Run_GameEnd();
        Room_FreeAll();
        Run_FreeCarryList();
        Instance_DeleteAll();
        MainLoop_SetServices(nullptr);
        g_RunState = RunState{};
        RoomChangeCode = -1;
        // The game sized the application surface; the next fixture's game sizes its own.
        AppSurface_Reset();
        InstanceServices_Reset();
        ObjectHooks_Reset();
        RoomServices_Reset();
        RoomTable_SetInstanceIdCounter(0);
        GameDataTest::TearDown();
        s_current = nullptr;
    }

    // A code entry that traces its label, then runs the instructions given.
    int32_t TraceCode(const std::string& label, const std::string& then = "")
    {
        const std::string text = "push.s \"" + label + "\"\nconv.s.v\ncall.i trace argc=1\npopz.v\n" + then + "exit.i\n";
        return game.Code({.name = "qvl_" + label, .bytecode = Asm(text, names)});
    }
    // The call of a built-in with integer arguments.
    static std::string Call(const std::string& name, std::vector<int32_t> args = {})
    {
        std::string text;
        for (auto it = args.rbegin(); it != args.rend(); ++it) text += "push.i " + std::to_string(*it) + "\nconv.i.v\n";
        return text + "call.i " + name + " argc=" + std::to_string(args.size()) + "\npopz.v\n";
    }

    // Header, options, objects and rooms; every call of a registered built-in is linked.
    bool LoadGame(const std::vector<TracedObject>& objects, const std::vector<std::optional<RoomSpec>>& rooms,
                  std::vector<int32_t> order = {})
    {
        if (order.empty())
            for (size_t i = 0; i < rooms.size(); ++i)
                if (rooms[i]) order.push_back(static_cast<int32_t>(i));
        game.Header({.bytecodeVersion = 17, .lastInstanceId = 100100, .majorVersion = majorVersion, .infoFlags = headerInfoFlags,
                     .roomOrder = order});
        game.Options({});
        if (extraChunks) extraChunks(game);
        if (!paths.empty()) game.Paths(paths);
        std::vector<std::optional<ObjectSpec>> specs;
        for (const TracedObject& o : objects) {
            ObjectSpec spec{.name = o.name, .sprite = o.sprite, .visible = o.visible, .solid = o.solid, .depth = o.depth,
                            .persistent = o.persistent, .parent = o.parent, .mask = o.mask};
            for (const TracedEvent& e : o.events) spec.events.push_back({e.type, e.subType, TraceCode(e.label, e.then)});
            specs.push_back(spec);
        }
        game.Objects(specs);
        game.Rooms(rooms);
        std::vector<FunctionSpec> functions;
        for (const std::string& name : linkedBuiltins) {
            std::vector<CodePlace> places = game.CallsTo(names.FindFunction(name));
            if (!places.empty()) functions.push_back({name, places});
        }
        game.Functions(functions);
        if (!linkedVariables.empty()) {
            std::vector<VariableSpec> variables;
            for (const std::string& name : linkedVariables)
                variables.push_back({name, -1, static_cast<int32_t>(variables.size()), game.ReferencesTo(names.FindVariable(name))});
            game.Variables(variables, {.globals = 0, .instances = static_cast<uint32_t>(variables.size()), .locals = 0});
        }
        game.SeedStrings(names.Strings());
        return Load(game);
    }

    // The game started as start-up starts it.
    void Start()
    {
        Run_Prepare();
        Run_Start();
    }

    // One main-loop iteration a frame period later.
    void Frame()
    {
        now += 16667;
        MainLoop_Frame();
    }

    std::string TakeTrace()
    {
        std::string all;
        for (const std::string& t : trace) all += (all.empty() ? "" : " ") + t;
        trace.clear();
        return all;
    }

    static std::vector<int32_t> ActiveIds()
    {
        std::vector<int32_t> ids;
        if (Run_Room != nullptr)
            for (CInstance* i = Run_Room->m_Active.m_pFirst; i != nullptr; i = i->m_pNextDepth) ids.push_back(i->i_id);
        return ids;
    }

    AsmNames names;
    GameDataBuilder game;
    // The built-ins whose calls LoadGame links (a test that registers more adds their names),
    // and the header's major version (2 or more: rooms with layers) and info flags.
    std::vector<std::string> linkedBuiltins{"trace", "room_goto", "room_goto_next", "room_restart", "game_end", "game_restart"};
    int32_t majorVersion = 2;
    uint32_t headerInfoFlags = 0x2;
    // Instance and struct variable names the assembled code uses, written as the game's
    // variable chunk when there are any.
    std::vector<std::string> linkedVariables;
    // Chunks a test adds after the header and options (variables, sprites, backgrounds).
    std::function<void(GameDataBuilder&)> extraChunks;
    // The game's paths, written when there are any.
    std::vector<std::optional<PathSpec>> paths;
    std::vector<std::string> trace;
    // Run after the trace entry of a label, with the instance that ran it.
    std::map<std::string, std::function<void(CInstance*)>> actions;
    int64_t now = 1000000;

private:
    static void Trace(RValue*, CInstance* self, CInstance*, int32_t argc, RValue* args)
    {
        const std::string label = Arg_GetString(args, argc, 0);
        s_current->trace.push_back(label + "@" + std::to_string(self != nullptr ? self->i_id : -1));
        auto it = s_current->actions.find(label);
        if (it != s_current->actions.end()) it->second(self);
    }

    static inline GameRunFixture* s_current = nullptr;
};
