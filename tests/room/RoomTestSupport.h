// The room tests' fixture: games written by the test-game builder (objects with event code
// that traces what ran, and rooms) read through the real object and room readers, with the
// room subsystem's own hooks in place.
#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "object/EventLists.h"
#include "object/Events.h"
#include "object/ObjectHooks.h"
#include "object/ObjectResource.h"
#include "object/Objects.h"
#include "platform/Platform.h"
#include "room/CarryList.h"
#include "room/LiveRooms.h"
#include "room/Room.h"
#include "room/RoomInstaller.h"
#include "room/RoomTable.h"
#include "room/Rooms.h"
#include "support/BuiltImage.h"
#include "support/BytecodeAssembler.h"
#include "support/GameDataBuilder.h"
#include "value/Arguments.h"
#include "value/GC.h"
#include "value/Instance.h"
#include "value/InstanceServices.h"
#include "value/RoomServices.h"
#include "value/ValueError.h"
#include "value/VariableIds.h"
#include "vm/BuiltinTable.h"
#include "vm/Code.h"
#include "vm/VMInstaller.h"
#include "vm/DebugHooks.h"
#include "vm/GameServices.h"
#include "vm/InterpreterSupport.h"
#include "vm/RuntimeError.h"
#include "vm/ScriptException.h"
#include "vm/ScriptTable.h"

// Gives each test a freshly set up runtime. SetUp resets the services and installs the hooks, a
// test fills game with specs, Load builds image from it and reads code, objects and rooms in that
// order, and Enter starts a room. The bytecode that TraceCode writes calls back into the native
// Trace, which adds to the running fixture's trace. The callbacks get no fixture argument and
// reach it through s_current, so just one fixture can be active at a time.
struct RoomEvent {
    int32_t type;
    int32_t subType;
};

class RoomTest : public ::testing::Test {
public:
    void SetUp() override
    {
        s_current = this;
        Platform_SetHeadless(true);
        VM_ResetGameServices();
        VM_ResetDebugHooks();
        Code_Variable_Free();
        Code_Variable_SetBytecodeVersion(17);
        VM_InstallHooks();
        Code_ResetErrorState();
        g_VMGameServices.localsSlotCount = 16;
        g_VMGameServices.stringTableEntry = StringEntry;
        m_showErrors = VM_ShowErrors;
        VM_ShowErrors = false;
        ObjectHooks_Reset();
        // The hook holds the address of this fixture's own field, so a test can change roomChange
        // later, and ObjectHooks_Reset in TearDown must run before the fixture is destroyed.
        g_ObjectHooks.roomChangeCode = &roomChange;
        g_ObjectHooks.newerFormat = [] { return s_current->newerFormat; };
        Object_InitTable();
        Object_InstallHooks();
        Room_Init();
        Room_InstallHooks();
        Code_Function_Add("trace", Trace, -1);
        // The index is taken as the last one in the function table, so nothing may be added
        // between these two lines.
        names.Function("trace", Code_Function_Count() - 1);
    }

    void TearDown() override
    {
        // Cleared before the rooms are freed, so that nothing called from here on finds a freed
        // room as the current one.
        Run_Room = nullptr;
        Room_FreeAll();
        CCameraManager::DestroyAll();
        PersistentCarryList.Free();
        Instance_DeleteAll();
        Object_FreeAll();
        Object_FreeEventLists();
        Script_ClearTable();
        Code_Function_Free();
        // The chunk info points into image, so it is emptied before the fixture and its image go.
        Code_SetCodeChunk(CodeChunkInfo{});
        Code_Variable_Free();
        VM_ResetGameServices();
        VM_ResetDebugHooks();
        Value_SetErrorCapture(false);
        Value_ClearErrorFlag();
        Code_ResetErrorState();
        VM_ShowErrors = m_showErrors;
        InstanceServices_Reset();
        ObjectHooks_Reset();
        RoomServices_Reset();
        RoomTable_SetInstanceIdCounter(0);
        GC_FreeAllObjects();
        s_current = nullptr;
    }

    // A code entry that writes the label to the trace.
    int32_t TraceCode(const std::string& label)
    {
        // The code pushes the label, calls trace with it as the one argument and drops the result.
        // Specs take the returned value as their code index, and the entry reaches the image only
        // if this runs before Build.
        return game.Code({.name = "qvl_" + label, .bytecode = Asm("push.s \"" + label + "\"\nconv.s.v\ncall.i trace argc=1\npopz.v\nexit.i\n", names)});
    }

    // An object whose events trace "name.type.subType".
    ObjectSpec TracingObject(const std::string& name, const std::vector<RoomEvent>& events, bool persistent = false)
    {
        ObjectSpec spec{.name = name, .persistent = persistent};
        for (const RoomEvent& e : events)
            spec.events.push_back({e.type, e.subType, TraceCode(name + "." + std::to_string(e.type) + "." + std::to_string(e.subType))});
        return spec;
    }

    // Writes the header, the objects and the rooms and reads them.
    bool Load(const std::vector<std::optional<ObjectSpec>>& objects, const std::vector<std::optional<RoomSpec>>& rooms)
    {
        // A test that has already written a header keeps it, for instance one with bytecode
        // version 15.
        if (game.Find("GEN8") == nullptr) game.Header({.bytecodeVersion = 17});
        game.Objects(objects);
        game.Rooms(rooms);
        image = game.Build();
        return LoadImage();
    }
    bool LoadImage()
    {
        const int64_t size = static_cast<int64_t>(image.size());
        const size_t code = BodyOf("CODE");
        // The code chunk comes first because the room reader turns code words into slots of the
        // code table; without it those slots stay empty.
        if (code != 0) Code_SetCodeChunk({image.data(), size, image.data() + code, static_cast<int64_t>(SizeOf("CODE")), 17});
        const size_t objects = BodyOf("OBJT");
        if (objects != 0 && !Object_LoadAll(image.data() + objects, static_cast<int64_t>(SizeOf("OBJT")), image.data(), size)) return false;
        Object_BuildEventLists();
        const size_t rooms = BodyOf("ROOM");
        return Room_LoadChunk(image.data() + rooms, static_cast<int64_t>(SizeOf("ROOM")), image.data(), size);
    }

    uint32_t WordAt(size_t offset) const { return Image_WordAt(image, offset); }
    void PutWord(size_t offset, uint32_t v)
    {
        // Lowest byte first: 0x01020304 is stored as 04 03 02 01. The four bytes must lie inside
        // image, as the offset is not checked here.
        for (int i = 0; i < 4; ++i) image[offset + i] = static_cast<uint8_t>(v >> (8 * i));
    }
    // The file offset of a chunk's body (0 when there is none) and its size.
    size_t BodyOf(const std::string& tag) const { return Image_BodyOf(image, tag); }
    size_t SizeOf(const std::string& tag) const { return Image_SizeOf(image, tag); }

    // A live room made from room index as the room start makes it, current from then on.
    CRoom* Enter(int32_t index)
    {
        auto* live = new CRoom();
        // The table must have a place for index before the room is set, and Run_Room is set before
        // CopyFrom so that instances made by the copy find their room current.
        LiveRooms_Grow(index + 1);
        LiveRooms_Set(index, live);
        Run_Room = live;
        live->CopyFrom(Room_Find(index), false, true);
        return live;
    }

    // The ids of a list of instances from its head.
    static std::vector<int32_t> Ids(const InstanceList& list)
    {
        std::vector<int32_t> ids;
        for (CInstance* i = list.m_pFirst; i != nullptr; i = i->m_pNextDepth) ids.push_back(i->i_id);
        return ids;
    }

    std::string TakeTrace()
    {
        std::string all;
        for (const std::string& t : trace) all += (all.empty() ? "" : " ") + t;
        trace.clear();
        return all;
    }

    GameDataBuilder game;
    AsmNames names;
    std::vector<uint8_t> image;
    std::vector<std::string> trace;
    int32_t roomChange = -1;
    bool newerFormat = true;

private:
    static void Trace(RValue*, CInstance* self, CInstance*, int32_t argc, RValue* args)
    {
        // An entry reads label@id, such as o.0.0@100001, with -1 for code that runs without a
        // self.
        s_current->trace.push_back(std::string(Arg_GetString(args, argc, 0)) + "@" + std::to_string(self != nullptr ? self->i_id : -1));
    }
    static bool StringEntry(int32_t index, const char** text, int32_t* length)
    {
        return AsmStringEntry(s_current->names, index, text, length);
    }

    static inline RoomTest* s_current = nullptr;
    bool m_showErrors = true;
};
