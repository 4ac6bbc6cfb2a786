// The data-structure tests' fixture: every ds_* built-in registered and called from bytecode
// (support/BuiltinCalls.h), with the collector's root container at hand.
#pragma once

#include <gtest/gtest.h>

#include "data/DataStructures.h"
#include "data/DsCompare.h"
#include "data/DsGrid.h"
#include "data/DsList.h"
#include "data/DsMap.h"
#include "data/DsQueues.h"
#include "support/ConsoleCapture.h"
#include "value/ObjectContainer.h"
#include "value/ObjectSlotTable.h"
#include "support/BuiltinCalls.h"
#include "value/ScriptRef.h"

class DsTest : public ::testing::Test, public BuiltinCalls {
protected:
    void SetUp() override
    {
        Start(false);
        g_GC.allocationGeneration = 0;
        DS_RegisterBuiltins();
        StartCalls();
    }

    void TearDown() override
    {
        DS_FreeAll();
        DS_SetReleaseMode(true);
        DsPrecision = 1e-08;
        StopCalls();
        GC_FreeAllObjects();
        Stop();
    }

    // A root container for the proxies, and one marking from it: whether the object was marked.
    void MakeRoots() { GC_CreateRootContainer(nullptr); }
    static bool MarkedFromRoots(KXObjectBase* object)
    {
        ++g_GC.epoch;
        GC_MarkObject(g_pGCObjectContainer, true);
        GC_ProcessMarkStack(nullptr, 0);
        return object->m_visitedGC == g_GC.epoch;
    }

};
