// The input tests' fixture and fakes: the input state started as the program starts it, steps
// run as the main loop and the frame step run them, the system's keyboard answered by the test,
// and a small world of objects and instances behind the object subsystem's event services that
// records every event performed.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "input/Gesture.h"
#include "input/Input.h"
#include "input/InputHooks.h"
#include "input/InputState.h"
#include "input/KeyCodes.h"
#include "platform/TextRoutines.h"
#include "value/GC.h"
#include "value/Instance.h"
#include "value/RValue.h"
#include "value/VariableIds.h"
#include "vm/BuiltinTable.h"

// The system's own key state, as the tests set it.
inline std::map<int, bool>& SystemKeys()
{
    static std::map<int, bool> keys;
    return keys;
}

class InputTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        InputHooks_Reset();
        SystemKeys().clear();
        IO_SetSystemKeyQuery([](int key) { return SystemKeys()[key]; });
        IO_SetRecordPlayback(false, false, "");
        TextRoutines_SetNewerFormat(true);
        IO_Init();
        IO_ClearPendingPointerTable();
        IO_MouseMoveEvent(0, 0);
        // The first update seeds the pending state from the live one, dropping what came
        // before it; the tests' reports come after.
        IO_Update();
    }
    void TearDown() override
    {
        Gesture_Shutdown();
        IO_Shutdown();
        IO_SetSystemKeyQuery(nullptr);
        IO_SetRecordPlayback(false, false, "");
        InputHooks_Reset();
        TextRoutines_SetNewerFormat(false);
    }
    // One frame: the main loop's copy of the pointer table, then the step's input.
    static void Step()
    {
        IO_CopyPendingPointerTable();
        IO_StartStep();
    }
    static void KeyDown(int key, bool repeat = false) { IO_KeyDownEvent(key, 0, repeat); }
    static void KeyUp(int key) { IO_KeyUpEvent(key, 0); }
    static void Type(const std::u16string& units)
    {
        for (const char16_t unit : units) IO_CharEvent(unit);
    }
};

// ---- objects and instances behind the event services ----

struct EventWorld {
    struct Node {
        Node* next = nullptr;
        CInstance* instance = nullptr;
    };
    std::map<std::pair<int32_t, int32_t>, std::vector<int32_t>> events;  // (type, sub) -> objects
    std::map<int32_t, Node*> heads;                                       // object -> its list
    std::vector<std::unique_ptr<Node>> nodes;
    std::vector<std::string> performed;                                   // "type/sub id"
    std::function<void(CInstance*, int32_t, int32_t)> onPerform;
    int32_t nextId = 100000;
    int32_t eventData = -1;
    std::vector<int32_t> eventDataSeen;

    void Give(int32_t object, int32_t type, int32_t sub) { events[{type, sub}].push_back(object); }
    // A new instance of the object at the end of its list; the mouse is over it within 5 pixels.
    CInstance* Add(int32_t object, float x = 0.0f, float y = 0.0f)
    {
        auto* instance = new CInstance(x, y, nextId++, object, false);
        Instance_IdMap().Insert(instance->i_id, instance);
        nodes.push_back(std::make_unique<Node>());
        Node* node = nodes.back().get();
        node->instance = instance;
        Node** link = &heads[object];
        while (*link != nullptr) link = &(*link)->next;
        *link = node;
        return instance;
    }
    static EventWorld*& Current()
    {
        static EventWorld* world = nullptr;
        return world;
    }
    void Install()
    {
        Current() = this;
        InputEventServices& e = g_InputEvents;
        e.eventObjects = [](int32_t type, int32_t sub, int32_t* count) -> const int32_t* {
            auto it = Current()->events.find({type, sub});
            *count = it == Current()->events.end() ? 0 : static_cast<int32_t>(it->second.size());
            return *count > 0 ? it->second.data() : nullptr;
        };
        e.firstInstanceNode = [](int32_t object) -> const void* {
            auto it = Current()->heads.find(object);
            return it == Current()->heads.end() ? nullptr : it->second;
        };
        e.nextInstanceNode = [](const void* node) -> const void* { return static_cast<const Node*>(node)->next; };
        e.nodeInstance = [](const void* node) { return static_cast<const Node*>(node)->instance; };
        e.perform = [](CInstance* self, CInstance*, int32_t type, int32_t sub) {
            EventWorld* w = Current();
            w->performed.push_back(std::to_string(type) + "/" + std::to_string(sub) + " " + std::to_string(self->i_id));
            w->eventDataSeen.push_back(w->eventData);
            if (w->onPerform) w->onPerform(self, type, sub);
        };
        e.collidePoint = [](CInstance* i, float x, float y, bool) { return std::abs(x - i->x) <= 5.0f && std::abs(y - i->y) <= 5.0f; };
        e.hasEvent = [](CInstance* i, int32_t type, int32_t sub) {
            auto it = Current()->events.find({type, sub});
            if (it == Current()->events.end()) return false;
            for (const int32_t o : it->second)
                if (o == i->i_objectIndex) return true;
            return false;
        };
        e.setEventData = [](int32_t map) { Current()->eventData = map; };
    }
    ~EventWorld()
    {
        Instance_DeleteAll();
        GC_FreeAllObjects();
        if (Current() == this) Current() = nullptr;
    }
    // The events performed since the last call.
    std::vector<std::string> Take() { return std::exchange(performed, {}); }
};

// ---- built-ins, maps and asynchronous events ----

// Calls a registered built-in through the function table, as the interpreter does.
inline RValue CallBuiltin(const char* name, std::vector<RValue> args = {})
{
    RValue result;
    RValue_InitUndefined(&result);
    int32_t index = -1;
    BuiltinHandler handler = nullptr;
    int32_t argc = -2;
    EXPECT_TRUE(Code_Function_Find(name, &index)) << name;
    Code_Function_GetInfo(index, nullptr, &handler, &argc);
    EXPECT_EQ(argc, static_cast<int32_t>(args.size())) << name;
    if (handler != nullptr) handler(&result, nullptr, nullptr, static_cast<int32_t>(args.size()), args.data());
    for (RValue& a : args) RValue_Release(&a);
    return result;
}
// A call whose result is not looked at.
inline void Call(const char* name, std::vector<RValue> args = {})
{
    RValue r = CallBuiltin(name, std::move(args));
    RValue_Release(&r);
}
inline RValue RealValue(double d)
{
    RValue v;
    RValue_InitReal(&v, d);
    return v;
}
inline RValue TextValue(const char* text)
{
    RValue v;
    RValue_InitString(&v, text);
    return v;
}
// The real a call answers, and the text.
inline double CallRealWith(const char* name, std::vector<RValue> args)
{
    RValue r = CallBuiltin(name, std::move(args));
    EXPECT_EQ(r.Kind(), VALUE_REAL) << name;
    const double v = r.val;
    RValue_Release(&r);
    return v;
}
inline double CallReal(const char* name, std::vector<double> reals = {})
{
    std::vector<RValue> args;
    for (const double d : reals) args.push_back(RealValue(d));
    return CallRealWith(name, std::move(args));
}
inline std::string CallText(const char* name, std::vector<RValue> args = {})
{
    RValue r = CallBuiltin(name, std::move(args));
    EXPECT_EQ(r.Kind(), VALUE_STRING) << name;
    const char* text = RValue_GetStringPtr(&r);
    std::string s = text != nullptr ? text : "";
    RValue_Release(&r);
    return s;
}

// The maps the input makes and the asynchronous events it posts, as "key=value ... (event)".
struct PostedEvents {
    std::vector<std::string> maps;    // by map id
    std::vector<std::string> posted;
    std::vector<int32_t> destroyed;

    static PostedEvents& Current()
    {
        static PostedEvents events;
        return events;
    }
    static void Install()
    {
        Current() = {};
        g_InputData.createMap = [](int count, const char* const* keys, const double* reals, const char* const* strings) {
            std::string text;
            for (int i = 0; i < count; ++i) {
                char number[64];
                std::snprintf(number, sizeof number, "%g", reals[i]);
                text += std::string(i > 0 ? " " : "") + keys[i] + "=" + (strings[i] != nullptr ? strings[i] : number);
            }
            Current().maps.push_back(text);
            return static_cast<int32_t>(Current().maps.size() - 1);
        };
        g_InputData.postMapEvent = [](int32_t map, int32_t number) {
            Current().posted.push_back(Current().maps[static_cast<size_t>(map)] + " (" + std::to_string(number) + ")");
        };
        g_InputData.destroyMap = [](int32_t map) { Current().destroyed.push_back(map); };
    }
    // The posted events since the last call.
    static std::vector<std::string> Take() { return std::exchange(Current().posted, {}); }
};
