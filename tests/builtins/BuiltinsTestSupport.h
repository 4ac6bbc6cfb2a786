// The general built-ins' fixture: the Math, Misc and Resource groups registered as the start-up
// registers them (newer-format header, with the game's hook table filled by the game), called
// from bytecode (support/BuiltinCalls.h); scripts that read their arguments, instances by id and
// the object table at hand.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "builtins/Builtins.h"
#include "builtins/GameHooks.h"
#include "builtins/MiscHandlers.h"
#include "game/GameBuiltinHooks.h"
#include "game/GameHeader.h"
#include "game/TagManager.h"
#include "object/ObjectResource.h"
#include "object/Objects.h"
#include "platform/Random.h"
#include "support/BuiltinCalls.h"
#include "support/ConsoleCapture.h"
#include "value/BuiltinVariable.h"
#include "value/GC.h"
#include "value/Instance.h"
#include "value/VariableIds.h"
#include "vm/Constants.h"

class BuiltinsTest : public ::testing::Test, public BuiltinCalls {
protected:
    void SetUp() override
    {
        Start(false);
        g_GC.allocationGeneration = 0;
        g_GameHeader = GameHeader{};
        g_GameHeader.newerFormat = true;
        Game_InstallBuiltinHooks();
        Code_Variable_Init(0, 64);
        Code_Constant_Init();
        g_pGlobal = KXObjectBase_Alloc(64, VALUE_UNSET, OBJECT_KIND_STRUCT, false);
        for (const char* name : {"argument0", "argument1"}) {
            Variable_BuiltIn_Add(name, NoValue, nullptr);
            names.BuiltinVariable(name, Variable_BuiltIn_Find(name));
        }
        ObjectTable_Init();
        Object_InstallHooks();
        Random_SetSeed(0);
        Builtins_InstallHooks();
        RegisterGroups();
        StartCalls();
    }

    void TearDown() override
    {
        StopCalls();
        Date_ResetTimezone();
        TagManager_Clear();
        ObjectTable_Free();
        Instance_IdMap().Clear(0);
        Code_Constant_Free();
        Variable_BuiltIn_Free();
        g_BuiltinServices = BuiltinServices{};
        BuiltinGameHooks_Reset();
        GC_FreeAllObjects();
        g_pGlobal = nullptr;
        Stop();
    }

    virtual void RegisterGroups()
    {
        Math_RegisterBuiltins();
        Misc_RegisterBuiltins();
        Resource_RegisterBuiltins();
    }

    // A script of the text that reads its arguments; answers its call index.
    int32_t ScriptOf(const std::string& text, const char* name = nullptr)
    {
        CodeImage::Entry entry;
        if (name != nullptr) entry.name = name;
        entry.arguments = 2;
        return Script(Code(text, entry));
    }

    // A held array of the reals.
    int32_t HoldReals(std::initializer_list<double> reals) { return Hold(ArrayOfReals(reals)); }

    // A new instance with that id, known to the instance-id map.
    static CInstance* MakeInstance(int32_t id)
    {
        auto* instance = new CInstance(0.0f, 0.0f, id, 0, false);
        Instance_IdMap().Insert(id, instance);
        return instance;
    }

    // The index of a built-in in the table, -1 when it is not registered.
    static int32_t IndexOf(const char* name)
    {
        for (int32_t i = 0; i < Code_Function_Count(); ++i) {
            const char* n = nullptr;
            Code_Function_GetInfo(i, &n, nullptr, nullptr);
            if (std::string(n) == name) return i;
        }
        return -1;
    }
    static int32_t CountOf(const char* name)
    {
        int32_t argc = -99;
        Code_Function_GetInfo(IndexOf(name), nullptr, nullptr, &argc);
        return argc;
    }

private:
    static bool NoValue(CInstance*, int32_t, RValue*) { return false; }
};
