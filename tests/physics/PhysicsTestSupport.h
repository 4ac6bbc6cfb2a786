// Physics games from the builder, played frame by frame: objects with physics settings and
// collision events, a room with a world, and direct calls of the physics built-ins that report
// their answer or the runtime error they raised.
#pragma once

#include <cmath>
#include <string>
#include <vector>

#include "data/Buffers.h"
#include "data/DataStructures.h"
#include "data/DsServices.h"
#include "game/GameRunSupport.h"
#include "physics/Physics.h"
#include "physics/PhysicsJoint.h"
#include "physics/PhysicsWorld.h"
#include "platform/Timing.h"
#include "support/ThrownValue.h"
#include "value/PhysicsServices.h"
#include "object/Objects.h"
#include "value/BuiltinVariable.h"
#include "vm/BuiltinTable.h"
#include "vm/KXQVLException.h"
#include "vm/RuntimeError.h"

// An object of a physics game: its physics settings, shape points (pixels) and its events.
struct PhysicsObject {
    std::string name;
    bool physics = true;
    int32_t shape = 1;  // 0 circle, 1 box, 2 polygon
    float density = 1.0f;
    std::vector<std::pair<float, float>> points{};
    float restitution = 0.0f;
    float friction = 0.2f;
    float linearDamping = 0.0f;
    float angularDamping = 0.0f;
    int32_t collisionGroup = 0;
    bool sensor = false;
    bool kinematic = false;
    int32_t parent = -1;
    std::vector<TracedEvent> events{};
};

// What a call gave: its result as a real (NaN when not a real) and the error it raised ("" none).
struct PhysicsCall {
    double value;
    std::string error;
};

class PhysicsGameFixture : public GameRunFixture {
protected:
    void SetUp() override
    {
        GameRunFixture::SetUp();
        if (Variable_BuiltIn_Find("phy_rotation") < 0) Variable_BuiltIn_Init();
        Physics_InstallHooks();
        Physics_RegisterBuiltins();
        DS_RegisterBuiltins();
        Buffer_RegisterBuiltins();
        // A test that checks for an error sees only its own.
        VM_ClearErrorFlag();
    }
    void TearDown() override
    {
        VM_SetErrorCapture(false);
        VM_ClearErrorFlag();
        GameRunFixture::TearDown();
        CPhysicsFixture::DeleteAll();
        PhysicsServices_Reset();
    }

    // Everything back to a fresh test, for a table whose cases each play their own game.
    void Restart()
    {
        TearDown();
        game = GameDataBuilder{};
        names = AsmNames{};
        trace.clear();
        actions.clear();
        SetUp();
    }

    // Loads and starts a game of the objects and one room; the frame timer and the world step
    // at 60 per second, so each frame is one step of 1/60.
    void Play(const std::vector<PhysicsObject>& objects, RoomSpec room)
    {
        game.Header({.bytecodeVersion = 17, .lastInstanceId = 100100, .majorVersion = majorVersion, .infoFlags = headerInfoFlags,
                     .roomOrder = {0}});
        // A test may write sprites of its own; the plain ones have no image.
        if (writeSprites) {
            writeSprites();
        } else {
            game.TexturePages({{.page = 0}});
            game.Sprites({SpriteSpec{.name = "spr", .width = 32, .height = 32, .bboxRight = 31, .bboxBottom = 31, .frames = {0}}});
        }
        game.Options({});
        if (!paths.empty()) game.Paths(paths);
        std::vector<std::optional<ObjectSpec>> specs;
        for (const PhysicsObject& o : objects) {
            ObjectSpec spec{.name = o.name, .sprite = 0, .parent = o.parent, .physics = o.physics, .sensor = o.sensor,
                            .shape = o.shape, .density = o.density, .restitution = o.restitution,
                            .collisionGroup = o.collisionGroup, .linearDamping = o.linearDamping,
                            .angularDamping = o.angularDamping, .friction = o.friction, .kinematic = o.kinematic,
                            .points = o.points};
            for (const TracedEvent& e : o.events) spec.events.push_back({e.type, e.subType, TraceCode(e.label, e.then)});
            specs.push_back(spec);
        }
        game.Objects(specs);
        game.Rooms({room});
        std::vector<FunctionSpec> functions;
        for (const std::string& name : linkedBuiltins) {
            std::vector<CodePlace> places = game.CallsTo(names.FindFunction(name));
            if (!places.empty()) functions.push_back({name, places});
        }
        game.Functions(functions);
        game.SeedStrings(names.Strings());
        ASSERT_TRUE(Load(game));
        g_FrameTimer.SetFPS(60);
        Start();
        if (World() != nullptr) World()->SetUpdateSpeed(60);
    }

    static RoomSpec PhysicsRoom(std::vector<RoomInstanceSpec> instances, float gravityY = 10.0f, float scale = 0.1f)
    {
        RoomSpec room{.speed = 60, .instances = std::move(instances)};
        room.layers = {RoomLayerSpec{.id = 1, .kind = 2}};
        for (const RoomInstanceSpec& i : room.instances) room.layers[0].instances.push_back(i.id);
        room.physics = true;
        room.gravityX = 0.0f;
        room.gravityY = gravityY;
        room.pixelsToMetres = scale;
        return room;
    }

    // Writes the texture pages, textures and sprites of the game, after its header.
    std::function<void()> writeSprites;

    static CPhysicsWorld* World() { return Run_Room != nullptr ? Run_Room->m_pPhysicsWorld : nullptr; }
    static CInstance* Find(int32_t id) { return Instance_FindById(id); }

    void Frames(int n)
    {
        for (int k = 0; k < n; ++k) Frame();
    }

    // A physics variable of the instance: its real, NaN for undefined, -999 for unset.
    static double Var(const char* name, CInstance* instance, int32_t index = 0)
    {
        RValue v;
        const int32_t id = Variable_BuiltIn_Find(name);
        EXPECT_GE(id, 0) << name;
        if (!Variable_BuiltIn_Get(instance, id, index, &v)) return -1000.0;
        const double answer = v.Kind() == VALUE_REAL ? v.val : v.Kind() == VALUE_UNDEFINED ? NAN : -999.0;
        RValue_Release(&v);
        return answer;
    }
    // Sets it; the runtime error's text, "" when none.
    static std::string SetVar(const char* name, CInstance* instance, double value)
    {
        const int32_t id = Variable_BuiltIn_Find(name);
        EXPECT_GE(id, 0) << name;
        RValue v;
        RValue_InitReal(&v, value);
        try {
            g_BuiltinVariables[id].setter(instance, 0, &v);
        } catch (KXQVLException& e) {
            const char* message = KXQVLException_Message(&e.value);
            std::string text = message != nullptr ? message : "?";
            ReleaseThrown(e.value);
            return text;
        }
        return "";
    }

    // The built-in called directly with real arguments, self and other as given.
    static PhysicsCall Call(const char* name, const std::vector<double>& args, CInstance* self = nullptr, CInstance* other = nullptr)
    {
        int32_t index = -1;
        if (!Code_Function_Find(name, &index)) return {NAN, std::string("no built-in ") + name};
        const char* registered = nullptr;
        BuiltinHandler handler = nullptr;
        int32_t argc = 0;
        Code_Function_GetInfo(index, &registered, &handler, &argc);
        std::vector<RValue> values(args.size());
        for (size_t k = 0; k < args.size(); ++k) RValue_InitReal(&values[k], args[k]);
        RValue result;
        RValue_InitUndefined(&result);
        std::string error;
        {
            CurrentBuiltinNameScope scope(registered);
            try {
                handler(&result, self, other != nullptr ? other : self, static_cast<int32_t>(values.size()), values.data());
            } catch (KXQVLException& e) {
                const char* message = KXQVLException_Message(&e.value);
                error = message != nullptr ? message : "?";
                ReleaseThrown(e.value);
            }
        }
        const double value = result.Kind() == VALUE_REAL ? result.val : NAN;
        RValue_Release(&result);
        return {value, error};
    }
    // The value of a call that must not fail.
    static double Value(const char* name, const std::vector<double>& args, CInstance* self = nullptr, CInstance* other = nullptr)
    {
        const PhysicsCall c = Call(name, args, self, other);
        EXPECT_EQ(c.error, "") << name;
        return c.value;
    }
};
