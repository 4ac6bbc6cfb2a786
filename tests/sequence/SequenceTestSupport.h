// The sequence tests' common ground: every table of sequences, curves and timelines emptied and
// every collector object freed after each test, and games of the test-game builder read
// through the chunk readers.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sequence/AnimCurve.h"
#include "sequence/SequenceManager.h"
#include "sequence/SequenceObjects.h"
#include "sequence/Sequences.h"
#include "sequence/TimeLine.h"
#include "support/BuiltImage.h"
#include "support/GameDataBuilder.h"
#include "value/GC.h"
#include "vm/BuiltinTable.h"

// The tracks of a list from its head, through next.
inline std::vector<CSequenceBaseTrack*> SequenceTracks(CSequenceBaseTrack* head)
{
    std::vector<CSequenceBaseTrack*> list;
    for (CSequenceBaseTrack* t = head; t != nullptr; t = t->m_next) list.push_back(t);
    return list;
}

class SequenceTest : public ::testing::Test {
protected:
    void TearDown() override
    {
        Sequence_Shutdown();
        Code_Function_Free();
        GC_FreeAllObjects();
    }

    // Builds the game and hands the chunk with the tag to its reader.
    bool ReadChunk(const std::string& tag)
    {
        image = game.Build();
        const size_t body = Image_BodyOf(image, tag);
        if (body == 0) return false;
        const int64_t size = static_cast<int64_t>(Image_SizeOf(image, tag));
        const uint8_t* data = image.data();
        if (tag == "SEQN") return Sequence_LoadChunk(data + body, size, data, static_cast<int64_t>(image.size()));
        if (tag == "ACRV") return AnimCurve_LoadChunk(data + body, size, data, static_cast<int64_t>(image.size()));
        return TimeLine_Load(data + body, size, data, static_cast<int64_t>(image.size()));
    }

    static std::vector<CSequenceBaseTrack*> Tracks(CSequenceBaseTrack* head) { return SequenceTracks(head); }

    GameDataBuilder game;
    std::vector<uint8_t> image;
};
