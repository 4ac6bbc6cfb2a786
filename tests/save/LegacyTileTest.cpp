// The legacy tile array of a room: growth by ten, ids from the counter, capacity changes.
#include <gtest/gtest.h>

#include "room/Layers.h"
#include "room/Room.h"
#include "room/RoomTable.h"

namespace {

TEST(LegacyTileTest, AddingToAFullArrayGrowsItByTenAndTakesTheNextIds)
{
    Layer_SystemInit();
    RoomTable_SetTileIdCounter(10000040);
    CRoom room;
    room.SetTileCapacity(4);
    CLegacyTile tile;
    for (int k = 0; k < 4; ++k) {
        tile.x = static_cast<float>(k);
        EXPECT_EQ(room.AddTile(tile), k);
    }
    EXPECT_EQ(room.m_tileCapacity, 4);
    tile.x = 99.0f;
    EXPECT_EQ(room.AddTile(tile), 4);
    EXPECT_EQ(room.m_tileCapacity, 14);
    EXPECT_EQ(room.m_lastTileIndex, 4);
    for (int k = 0; k < 5; ++k) EXPECT_EQ(room.m_pTiles[k].id, 10000041 + k);
    EXPECT_EQ(room.m_pTiles[3].x, 3.0f);
    EXPECT_EQ(room.m_pTiles[4].x, 99.0f);
    EXPECT_EQ(Room_TileIdCounter(), 10000045);
    // A smaller capacity keeps the block; 0 frees the array.
    room.SetTileCapacity(8);
    EXPECT_EQ(room.m_tileCapacity, 8);
    EXPECT_EQ(room.m_tileCount, 5);
    room.SetTileCapacity(0);
    EXPECT_EQ(room.m_pTiles, nullptr);
    EXPECT_EQ(room.m_tileCount, 0);
    RoomTable_SetTileIdCounter(0);
}

}  // namespace
