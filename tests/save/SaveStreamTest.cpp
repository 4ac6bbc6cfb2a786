// Saved-game streams made by the writers without a game: each reads back whole, and every cut
// of them is refused without reading past its end.
#include <gtest/gtest.h>

#include "game/GameSave.h"
#include "support/SaveFixtures.h"
#include "value/GC.h"

namespace {

TEST(SaveStreamTest, TheWrittenStreamsReadBackAndEveryCutIsRefused)
{
    const std::vector<fixtures::NamedInput> streams = fixtures::SaveStreams();
    ASSERT_EQ(streams.size(), 2u);
    for (const fixtures::NamedInput& s : streams) {
        SCOPED_TRACE(s.name);
        const auto* bytes = reinterpret_cast<const uint8_t*>(s.bytes.data());
        EXPECT_EQ(SaveGame_CheckStructure(bytes, s.bytes.size()), SaveCheck::Ok);
        // The virtual-key section is the input's own; everything before it is checked here.
        for (size_t cut = 0; cut + 8 < s.bytes.size(); ++cut) {
            const SaveCheck check = SaveGame_CheckStructure(bytes, cut);
            EXPECT_NE(check, SaveCheck::Ok) << cut;
            // Without a whole version word nothing says it is another format.
            if (cut < 4) {
                EXPECT_EQ(check, SaveCheck::FormatChanged);
            }
        }
    }
    // The room stream is larger: its room, layer elements, tiles and instances are in it.
    EXPECT_GT(streams[1].bytes.size(), streams[0].bytes.size() + 4 * 46 * 3);
    // The arrays the reads made are left to the collector, as in a game.
    GC_FreeAllObjects();
}

}  // namespace
