// Games of the test-game builder whose rooms hold sequence elements, played through the real
// frame step without a window: the sequence element hooks filled, and every sequence table
// emptied afterwards.
#pragma once

#include "game/GameRunSupport.h"
#include "room/Layers.h"
#include "room/RoomHooks.h"
#include "sequence/SequenceManager.h"
#include "sequence/SequencePlayback.h"
#include "sequence/Sequences.h"

class SequenceGameTest : public GameRunFixture {
protected:
    void SetUp() override
    {
        GameRunFixture::SetUp();
        g_RoomHooks.initSequenceElement = SequenceElement_Init;
        g_RoomHooks.deinitSequenceElement = SequenceElement_Deinit;
    }
    void TearDown() override
    {
        GameRunFixture::TearDown();
        RoomHooks_Reset();
        Sequence_Shutdown();
    }
    // The first sequence element of the current room, in layer order.
    static CLayerSequenceElement* Element()
    {
        for (CLayer* l = Run_Room->m_pFirstLayer; l != nullptr; l = l->next)
            for (CLayerElement* e = l->first; e != nullptr; e = e->next)
                if (e->type == LAYER_ELEMENT_SEQUENCE) return static_cast<CLayerSequenceElement*>(e);
        return nullptr;
    }
};
