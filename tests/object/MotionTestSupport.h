// The motion tests' fixture: the object tests' room and games, the motion, path and grid
// built-ins registered, the path table and the grid table empty, a room size, and fake
// collision queries over walls the test lays out. Code written as calls runs with an instance
// of the test as self.
#pragma once

#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ObjectTestSupport.h"
#include "gfx/GraphicsFrame.h"
#include "gfx/GraphicsServices.h"
#include "object/Grid.h"
#include "object/Motion.h"
#include "object/MotionBuiltins.h"
#include "object/Path.h"
#include "object/PathTable.h"
#include "object/PlaceQueries.h"
#include "support/CodeImage.h"
#include "vm/Interpreter.h"

// A wall of the fake collision queries: the instance meets it when its position lies in
// [x1, x2) x [y1, y2). Walls stand for instances of their object, solid or not.
struct Wall {
    float x1, y1, x2, y2;
    bool solid = true;
    int32_t object = 0;
    bool Holds(float x, float y) const { return x >= x1 && x < x2 && y >= y1 && y < y2; }
};

// ---- code written as calls ----

struct Arg {
    std::string code;
};
inline Arg N(double v)
{
    char text[64];
    std::snprintf(text, sizeof text, "push.d %.9g\nconv.d.v\n", v);
    return {text};
}
inline std::string CallOf(const std::string& name, const std::vector<Arg>& args)
{
    std::string code;
    for (auto a = args.rbegin(); a != args.rend(); ++a) code += a->code;
    return code + "call.i " + name + " argc=" + std::to_string(args.size()) + "\n";
}
// A call as a statement, and a call whose result the code returns.
inline std::string Do(const std::string& name, const std::vector<Arg>& args) { return CallOf(name, args) + "popz.v\n"; }
inline std::string Value(const std::string& name, const std::vector<Arg>& args) { return CallOf(name, args) + "ret.v\n"; }

class MotionTest : public ObjectTest {
public:
    void SetUp() override
    {
        ObjectTest::SetUp();
        s_motion = this;
        walls.clear();
        queries.clear();
        g_MotionPotential = MotionPotentialSettings{};
        PathTable_Init();
        Motion_RegisterBuiltins();
        for (int32_t i = 0; i < Code_Function_Count(); ++i) {
            const char* name = nullptr;
            Code_Function_GetInfo(i, &name, nullptr, nullptr);
            names.Function(name, i);
        }
        g_ObjectHooks.roomSize = [](const CRoom*, int32_t* w, int32_t* h) {
            *w = s_motion->roomWidth;
            *h = s_motion->roomHeight;
        };
        PlaceQueries_Reset();
        g_PlaceQueries.placeFree = [](CInstance*, float x, float y) { return s_motion->FreeOf(x, y, true, -3, "free"); };
        g_PlaceQueries.placeEmpty = [](CInstance*, float x, float y, int32_t target) {
            return s_motion->FreeOf(x, y, false, target, "empty");
        };
        g_PlaceQueries.placeMeeting = [](CInstance*, float x, float y, int32_t target) {
            return !s_motion->FreeOf(x, y, false, target, "meeting");
        };
    }

    void TearDown() override
    {
        m_images.clear();
        PlaceQueries_Reset();
        GridTable_FreeAll();
        PathTable_FreeAll();
        GraphicsServices_Reset();
        g_MotionPotential = MotionPotentialSettings{};
        s_motion = nullptr;
        ObjectTest::TearDown();
    }

    // A new instance at (x, y), in the room (its object need not exist).
    CInstance* Make(float x, float y, int32_t id = 100001)
    {
        CInstance* instance = Spawn(id, 0);
        instance->SetPosition(x, y);
        instance->xprevious = x;
        instance->yprevious = y;
        return instance;
    }

    // Every instance of the room deleted, for the next case of a table.
    void ClearRoom()
    {
        room.active = InstanceList{};
        Instance_DeleteAll();
    }

    // Runs the code with the instance as self and other; the result as "%g", "undefined", or
    // "error: " and the runtime error's text.
    std::string RunOn(CInstance* self, const std::string& text)
    {
        auto image = std::make_unique<CodeImage>(17);
        const int32_t index = image->Add({.name = "qvl_Script_motion" + std::to_string(m_images.size()), .bytecode = Asm(text, names)});
        image->Install();
        m_images.push_back(std::move(image));
        CCode code(index);
        RValue result;
        RValue_InitUndefined(&result);
        try {
            VM_Exec(&code, self, self, &result, nullptr, 0, nullptr, nullptr);
        } catch (KXQVLException& exception) {
            return "error: " + MessageOf(exception);
        }
        std::string outcome = "undefined";
        if (result.Kind() == VALUE_REAL) {
            char number[64];
            std::snprintf(number, sizeof number, "%.9g", result.val);
            outcome = number;
        }
        RValue_Release(&result);
        return outcome;
    }

    // The runtime error the call raises, or "" when it raises none.
    static std::string ErrorOfRun(const std::function<void()>& call)
    {
        try {
            call();
        } catch (KXQVLException& exception) {
            return MessageOf(exception);
        }
        return "";
    }

    // A path of the path table with these points (straight, open unless asked).
    int32_t AddPath(const std::vector<std::pair<float, float>>& points, bool closed = false, int32_t kind = kPathStraight)
    {
        const int32_t index = Path_Add();
        CPath* path = Path_Find(index);
        path->SetClosed(closed);
        path->SetKind(kind);
        for (const auto& [x, y] : points) path->AddPoint(x, y, 100.0f);
        return index;
    }

    std::vector<Wall> walls;
    // Every place the fake queries were asked about: "free x,y", "empty x,y", "meeting x,y".
    std::vector<std::string> queries;
    bool recordQueries = false;
    int32_t roomWidth = 640;
    int32_t roomHeight = 480;

private:
    // No wall that counts: only solid ones for place_free, else those of the target (-3 all).
    bool FreeOf(float x, float y, bool solidOnly, int32_t target, const char* query)
    {
        if (recordQueries) {
            char text[96];
            std::snprintf(text, sizeof text, "%s %g,%g", query, x, y);
            queries.emplace_back(text);
        }
        for (const Wall& w : walls) {
            if (solidOnly && !w.solid) continue;
            if (target != -3 && w.object != target) continue;
            if (w.Holds(x, y)) return false;
        }
        return true;
    }

    static inline MotionTest* s_motion = nullptr;
    std::vector<std::unique_ptr<CodeImage>> m_images;
};
