// The object tests' fixture: games written by the test-game builder (code assembled from its
// text form, objects through the "OBJT" writer) and loaded through the real object reader; a
// room of the test's own behind the object subsystem's room hooks; instances made under their
// objects; and a trace of which code ran for which instance.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "object/EventLists.h"
#include "object/Events.h"
#include "object/InstanceObject.h"
#include "object/ObjectHooks.h"
#include "object/ObjectResource.h"
#include "object/Objects.h"
#include "platform/Console.h"
#include "platform/Platform.h"
#include "value/RoomServices.h"
#include "value/SpriteServices.h"
#include "support/BuiltImage.h"
#include "support/BytecodeAssembler.h"
#include "support/ConsoleCapture.h"
#include "support/GameDataBuilder.h"
#include "support/ThrownValue.h"
#include "value/DepthList.h"
#include "value/GC.h"
#include "value/Instance.h"
#include "value/InstanceServices.h"
#include "value/ObjectBase.h"
#include "value/RValue.h"
#include "value/ValueError.h"
#include "value/VariableIds.h"
#include "vm/BuiltinTable.h"
#include "vm/Code.h"
#include "vm/VMInstaller.h"
#include "vm/DebugHooks.h"
#include "vm/GameServices.h"
#include "vm/InterpreterSupport.h"
#include "vm/KXQVLException.h"
#include "vm/RuntimeError.h"
#include "vm/ScriptException.h"
#include "vm/ScriptTable.h"

// The room the tests run in: its active list, its deactivated list and its persistence.
class CRoom {
public:
    InstanceList active;
    std::vector<CInstance*> deactivated;
    bool persistent = false;
};

// What ends the process, turned into an exception the test can catch.
struct ProcessExit {
    int code;
};

// The code of one event: its label goes to the trace, then the rest of its instructions run.
struct EventCode {
    int32_t type;
    int32_t subType;
    std::string label;
    std::string then = "";  // instructions after the trace call
};

struct ObjectDef {
    std::string name;
    int32_t parent = -1;
    std::vector<EventCode> events{};
};

class ObjectTest : public ::testing::Test {
public:
    void SetUp() override
    {
        s_current = this;
        game = GameDataBuilder{};
        names = AsmNames{};
        image.clear();
        trace.clear();
        roomChange = -1;
        Platform_SetHeadless(true);
        VM_ResetGameServices();
        VM_ResetDebugHooks();
        Code_Variable_Free();
        Code_Variable_SetBytecodeVersion(17);
        VM_InstallHooks();
        Code_ResetErrorState();
        g_VMGameServices.localsSlotCount = 16;
        g_VMGameServices.stringTableEntry = StringEntry;
        g_VMGameServices.exitProcess = [](int code) { throw ProcessExit{code}; };
        m_showErrors = VM_ShowErrors;
        VM_ShowErrors = false;
        ObjectHooks_Reset();
        g_ObjectHooks.roomChangeCode = &roomChange;
        g_ObjectHooks.currentRoom = &current;
        g_ObjectHooks.roomIsPersistent = [](const CRoom* r) { return r->persistent; };
        g_ObjectHooks.activeInstances = [](CRoom* r) { return &r->active; };
        g_ObjectHooks.firstDeactivated = [](CRoom* r) -> CInstance* { return r->deactivated.empty() ? nullptr : r->deactivated.front(); };
        g_ObjectHooks.nextDeactivated = [](CRoom* r, CInstance* i) -> CInstance* {
            for (size_t k = 0; k + 1 < r->deactivated.size(); ++k)
                if (r->deactivated[k] == i) return r->deactivated[k + 1];
            return nullptr;
        };
        g_ObjectHooks.featureFlags = [] { return s_current->featureFlags; };
        g_ObjectHooks.newerFormat = [] { return s_current->newerFormat; };
        Object_InitTable();
        Object_InstallHooks();
        g_CurrentArrayOwner = 0;
        for (const char* name : {"event_inherited", "event_perform", "event_user", "event_perform_object", "trace"}) {
            BuiltinHandler handler = std::string(name) == "event_inherited" ? F_EventInherited
                                     : std::string(name) == "event_perform" ? F_EventPerform
                                     : std::string(name) == "event_user"    ? F_EventUser
                                     : std::string(name) == "trace"         ? Trace
                                                                            : F_EventPerformObject;
            Code_Function_Add(name, handler, -1);
            names.Function(name, Code_Function_Count() - 1);
        }
        m_liveStrings = RefString_LiveCount();
    }

    void TearDown() override
    {
        room.active = InstanceList{};
        room.deactivated.clear();
        Instance_DeleteAll();
        Object_FreeAll();
        Object_FreeEventLists();
        Script_ClearTable();
        Code_Function_Free();
        Code_SetCodeChunk(CodeChunkInfo{});
        Code_Variable_Free();
        VM_ResetGameServices();
        VM_ResetDebugHooks();
        Value_SetErrorCapture(false);
        Value_ClearErrorFlag();
        Code_ResetErrorState();
        VM_ShowErrors = m_showErrors;
        VM_SetExceptionUnhandledHandler(nullptr);
        InstanceServices_Reset();
        ObjectHooks_Reset();
        RoomServices_Reset();
        SpriteServices_Reset();
        // The script objects the tests left (error structs of exceptions that ended a game).
        GC_FreeAllObjects();
        EXPECT_EQ(Event_Depth(), 0);
        EXPECT_EQ(RefString_LiveCount(), m_liveStrings) << "string records leaked";
        s_current = nullptr;
    }

    // An event's code: the trace call with its label, then the instructions given.
    int32_t EventEntry(const std::string& objectName, const EventCode& e)
    {
        const std::string text = "push.s \"" + e.label + "\"\nconv.s.v\ncall.i trace argc=1\npopz.v\n" + e.then + "exit.i\n";
        return game.Code({.name = "qvl_Object_" + objectName + "_" + std::to_string(e.type) + "_" + std::to_string(e.subType),
                          .bytecode = Asm(text, names)});
    }

    // Writes the header for the version, the code of every event and the objects; loads them.
    bool LoadObjects(const std::vector<std::optional<ObjectDef>>& defs, int32_t version = 17)
    {
        game.Header({.bytecodeVersion = static_cast<uint8_t>(version)});
        std::vector<std::optional<ObjectSpec>> specs;
        for (const std::optional<ObjectDef>& def : defs) {
            if (!def) {
                specs.emplace_back();
                continue;
            }
            ObjectSpec spec{.name = def->name, .parent = def->parent};
            for (const EventCode& e : def->events) spec.events.push_back({e.type, e.subType, EventEntry(def->name, e)});
            specs.push_back(spec);
        }
        return LoadSpecs(specs, version);
    }

    // Loads objects written as they are (the header for the version first).
    bool LoadSpecs(const std::vector<std::optional<ObjectSpec>>& specs, int32_t version = 17)
    {
        if (game.Find("GEN8") == nullptr) game.Header({.bytecodeVersion = static_cast<uint8_t>(version)});
        game.Objects(specs);
        image = game.Build();
        return LoadImage(version);
    }

    // Hands the built image's code chunk to the code objects and reads its object chunk.
    bool LoadImage(int32_t version = 17)
    {
        const int64_t size = static_cast<int64_t>(image.size());
        const size_t code = BodyOf("CODE");
        if (code != 0)
            Code_SetCodeChunk({image.data(), size, image.data() + code, static_cast<int64_t>(SizeOf("CODE")), version});
        Code_Variable_SetBytecodeVersion(version);
        const size_t objects = BodyOf("OBJT");
        return Object_LoadAll(image.data() + objects, static_cast<int64_t>(SizeOf("OBJT")), image.data(), size);
    }

    uint32_t WordAt(size_t offset) const { return Image_WordAt(image, offset); }
    void PutWord(size_t offset, uint32_t v)
    {
        for (int i = 0; i < 4; ++i) image[offset + i] = static_cast<uint8_t>(v >> (8 * i));
    }
    // The file offset of a chunk's body (0 when there is none) and its size.
    size_t BodyOf(const std::string& tag) const { return Image_BodyOf(image, tag); }
    size_t SizeOf(const std::string& tag) const { return Image_SizeOf(image, tag); }

    // A new instance of the object, in the instance-id map and the room's active list.
    CInstance* Spawn(int32_t id, int32_t objectIndex)
    {
        auto* instance = new CInstance(0.0f, 0.0f, id, objectIndex, true);
        Instance_IdMap().Insert(id, instance);
        room.active.InsertByDepth(instance);
        return instance;
    }

    // The trace since the last call, entries joined by blanks, and emptied.
    std::string TakeTrace()
    {
        std::string all;
        for (const std::string& t : trace) all += (all.empty() ? "" : " ") + t;
        trace.clear();
        return all;
    }

    // The message of a script exception, whose value is let go of.
    static std::string MessageOf(KXQVLException& exception)
    {
        const char* text = KXQVLException_Message(&exception.value);
        const std::string message = text != nullptr ? text : "";
        ReleaseThrown(exception.value);
        return message;
    }

    GameDataBuilder game;
    AsmNames names;
    std::vector<uint8_t> image;
    CRoom room;
    CRoom* current = &room;
    int32_t roomChange = -1;
    uint64_t featureFlags = 0;
    bool newerFormat = true;
    std::vector<std::string> trace;
    // What the trace call records besides the label and self's id.
    bool traceEventState = false;
    bool traceOther = false;

private:
    // trace (label): "label@id" of self (when asked "label@id/other id", and the current event
    // type, number and object: "label@id[type,number,object]").
    static void Trace(RValue*, CInstance* self, CInstance* other, int32_t argc, RValue* args)
    {
        std::string entry = Arg_GetString(args, argc, 0);
        entry += "@" + std::to_string(self != nullptr ? self->i_id : -1);
        if (s_current->traceOther) entry += "/" + std::to_string(other != nullptr ? other->i_id : -1);
        if (s_current->traceEventState)
            entry += "[" + std::to_string(Event_CurrentType()) + "," + std::to_string(Event_CurrentNumber()) + "," +
                     std::to_string(Event_CurrentObject()) + "]";
        s_current->trace.push_back(entry);
    }
    static bool StringEntry(int32_t index, const char** text, int32_t* length)
    {
        return AsmStringEntry(s_current->names, index, text, length);
    }

    static inline ObjectTest* s_current = nullptr;
    bool m_showErrors = true;
    int64_t m_liveStrings = 0;
};
