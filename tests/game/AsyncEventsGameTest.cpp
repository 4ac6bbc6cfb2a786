// The asynchronous events in a running game: a result posted to the request list reaches the
// instances that have its event in the next frame's asynchronous phase, with async_load naming
// the result's map only while the event runs.
#include "data/DsMap.h"
#include "data/DsServices.h"
#include "game/GameRunSupport.h"
#include "net/AsyncRequests.h"

namespace {

class AsyncEventsGameTest : public GameRunFixture {};

}  // namespace

TEST_F(AsyncEventsGameTest, APostedResultIsPerformedInTheNextFrameWithItsMapInAsyncLoad)
{
    RoomSpec room{.name = "rm"};
    room.instances = {{.object = 0, .id = 100001}, {.object = 1, .id = 100002}};
    ASSERT_TRUE(LoadGame({{"listener", {{EVENT_OTHER, kAsyncEventSaveLoad, "a.saveload"}, {EVENT_OTHER, kAsyncEventHttp, "a.http"}}},
                          {"other", {{EVENT_OTHER, kAsyncEventDialog, "b.dialog"}}}},
                         {room}));
    std::string seen;
    actions["a.saveload"] = [&seen](CInstance*) {
        CDS_Map* map = DsMap_Get(async_load);
        RValue key;
        RValue_InitString(&key, "status");
        const DsMapEntry* e = map != nullptr ? map->Find(&key) : nullptr;
        RValue_Release(&key);
        seen = e != nullptr ? std::to_string(static_cast<int>(e->value.val)) : "no map";
    };
    Start();
    TakeTrace();
    const char* keys[] = {"status"};
    const double reals[] = {1};
    const int32_t map = DsMap_CreateWithPairs(1, keys, reals, nullptr);
    Async_PostMapEvent(map, kAsyncEventSaveLoad);
    EXPECT_EQ(async_load, -1);
    Frame();
    EXPECT_EQ(TakeTrace(), "a.saveload@100001");
    EXPECT_EQ(seen, "1");
    EXPECT_EQ(async_load, -1);
    EXPECT_EQ(DsMap_Get(map), nullptr);
    Frame();
    EXPECT_EQ(TakeTrace(), "");
    Async_Shutdown();
}
