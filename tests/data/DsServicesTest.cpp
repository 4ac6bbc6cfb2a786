// What other subsystems call: the map builders (also from worker threads), the list and queue
// services and the table access.
#include <set>
#include <thread>

#include "DsTestSupport.h"

namespace {

using DsServices = DsTest;

TEST_F(DsServices, MapBuilders)
{
    // The three arrays run in parallel, and a text that is not null takes the place of the real at
    // the same index. So "result" becomes 'ok' and its 0 is ignored. The second "status", with 7,
    // is dropped because the key is already there, which leaves two entries.
    const char* keys[] = {"status", "result", "status"};
    const double reals[] = {1, 0, 7};
    const char* texts[] = {nullptr, "ok", nullptr};
    const int32_t id = DsMap_CreateWithPairs(3, keys, reals, texts);
    EXPECT_EQ(id, 0);
    RunSteps({
        {"ds_map_size", {R(0)}, "2"},
        {"ds_map_find_value", {R(0), S("status")}, "1"},  // the first value stays
        {"ds_map_find_value", {R(0), S("result")}, "'ok'"},
    });
    // With a count of 0 the arrays may be null, and an empty map is still made.
    EXPECT_EQ(DsMap_CreateWithPairs(0, nullptr, nullptr, nullptr), 1);
    DsMap_AddString(1, "url", "http://x");
    DsMap_AddReal(1, "http_status", 200);
    // Adding does not overwrite, so http_status stays at 200.
    DsMap_AddReal(1, "http_status", 404);
    DsMap_AddDoubleChecked(1, "d", 0.5);
    DsMap_AddIntChecked(1, "i", -3);
    DsMap_AddInt64Checked(1, "big", int64_t{1} << 40);
    DsMap_AddStringChecked(1, "s", "text");
    const int32_t list = DsList_New();
    // Stored with a list mark, which makes map 1 the owner of the list.
    DsMap_AddListChecked(1, "list", list);
    EXPECT_TRUE(DsMap_AddRealIfExists(1, "extra", 9));
    // A null key is refused with a false answer, not with an error.
    EXPECT_FALSE(DsMap_AddRealIfExists(1, nullptr, 9));
    RunSteps({
        {"ds_map_find_value", {R(1), S("url")}, "'http://x'"},
        {"ds_map_find_value", {R(1), S("http_status")}, "200"},
        {"ds_map_find_value", {R(1), S("d")}, "0.5"},
        {"ds_map_find_value", {R(1), S("i")}, "-3"},
        {"ds_map_find_value", {R(1), S("big")}, "i64 1099511627776"},
        {"ds_map_find_value", {R(1), S("s")}, "'text'"},
        {"ds_map_is_list", {R(1), S("list")}, "true"},
        {"ds_map_find_value", {R(1), S("extra")}, "9"},
    });
    EXPECT_EQ(DsMap_Get(1), g_DsMaps.Get(1));
    EXPECT_EQ(DsMap_Get(-1), nullptr);
    EXPECT_EQ(DsMap_Get(99), nullptr);
    // The unchecked builders add nothing to a map that is not there.
    DsMap_AddString(99, "k", "v");
    DsMap_AddReal(99, "k", 1);
    // A destroyed map: the quiet builder answers false, the checked ones raise.
    DsMap_Destroy(1);
    // The kind 2 stands for lists.
    EXPECT_EQ(Call("ds_exists", {R(list), R(2)}), "0");  // the owned list went with it
    EXPECT_FALSE(DsMap_AddRealIfExists(1, "late", 1));
    // Runs the call and answers the text of the error it raised. The fallback text matches no
    // expected message, so a call that raises nothing fails its comparison too.
    const auto raises = [](auto&& call) {
        try {
            call();
        } catch (KXQVLException& exception) {
            return ThrownText(exception);
        }
        return std::string("<no error>");
    };
    const std::string bad = "Data structure with index does not exist.";
    EXPECT_EQ(raises([] { DsMap_AddDoubleChecked(1, "k", 1); }), bad);
    EXPECT_EQ(raises([] { DsMap_AddInt64Checked(1, "k", 1); }), bad);
    EXPECT_EQ(raises([] { DsMap_ClearChecked(1); }), bad);
    // A negative id raises here, although DsMap_Get answers null for one.
    EXPECT_EQ(raises([] { DsMap_Destroy(-1); }), bad);
    // Map 0 exists, so this error is about list 42 and not about the map.
    EXPECT_EQ(raises([] { DsMap_AddListChecked(0, "l", 42); }), "Invalid list index for value");
    DsMap_ClearChecked(0);
    EXPECT_EQ(Call("ds_map_size", {R(0)}), "0");
}

// Asynchronous producers build their maps on their own threads while scripts use maps.
TEST_F(DsServices, MapBuildersFromManyThreads)
{
    constexpr int kThreads = 4;
    constexpr int kMaps = 200;
    // Given its full size before any thread starts, so the outer vector never moves. Each thread
    // appends to its own inner vector, so the threads need no lock among themselves.
    std::vector<std::vector<int32_t>> made(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        // The thread number is copied in because the loop changes t while the threads run.
        threads.emplace_back([t, &made] {
            for (int i = 0; i < kMaps; ++i) {
                const char* keys[] = {"thread", "index"};
                const double reals[] = {static_cast<double>(t), static_cast<double>(i)};
                const int32_t id = DsMap_CreateWithPairs(2, keys, reals, nullptr);
                // Uses the id while other threads are adding maps of their own, so looking up a
                // map must work while the table changes.
                DsMap_AddReal(id, "done", 1);
                made[static_cast<size_t>(t)].push_back(id);
            }
        });
    }
    // The main thread makes maps through the script builtins at the same time as the workers.
    for (int i = 0; i < 100; ++i) Call("ds_map_create");
    // The workers must be finished before their lists of ids are read.
    for (std::thread& thread : threads) thread.join();
    std::set<int32_t> ids;
    for (int t = 0; t < kThreads; ++t) {
        for (int i = 0; i < kMaps; ++i) {
            const int32_t id = made[static_cast<size_t>(t)][static_cast<size_t>(i)];
            ids.insert(id);
            ASSERT_EQ(Real("ds_map_find_value", {R(id), S("thread")}), t);
            ASSERT_EQ(Real("ds_map_find_value", {R(id), S("index")}), i);
            // Three entries: "thread" and "index" from the pairs, and "done" added afterwards.
            ASSERT_EQ(Real("ds_map_size", {R(id)}), 3);
        }
    }
    // A set drops repeats, so 800 distinct ids prove that no two creations got the same one.
    EXPECT_EQ(ids.size(), static_cast<size_t>(kThreads * kMaps));
    // 4 * 200 maps from the workers and 100 from this thread make 900.
    EXPECT_EQ(DS_CountLive(DS_KIND_MAP), kThreads * kMaps + 100);
}

TEST_F(DsServices, ListServices)
{
    const int32_t list = DsList_New();
    const int32_t map = DsMap_New();
    DsList_AddInt64(list, 5);
    // Adds the map with its mark, so the list owns it: both the clear and the destroy below take
    // the map along.
    DsList_AddMap(list, map);
    RunSteps({
        {"ds_list_size", {R(list)}, "2"},
        {"ds_list_find_value", {R(list), R(0)}, "i64 5"},
        {"ds_list_is_map", {R(list), R(1)}, "true"},
    });
    EXPECT_EQ(DsList_Get(list), g_DsLists.Get(list));
    DsList_Clear(list);
    EXPECT_EQ(Call("ds_exists", {R(map), R(1)}), "0");
    const int32_t map2 = DsMap_New();
    DsList_AddMap(list, map2);
    Call("ds_list_destroy", {R(list)});
    EXPECT_EQ(Call("ds_exists", {R(map2), R(1)}), "0");
    try {
        DsList_AddInt64(list, 1);
        // Reached just when the add to the destroyed list raises nothing.
        ADD_FAILURE();
    } catch (KXQVLException& exception) {
        EXPECT_EQ(ThrownText(exception), "Data structure with index does not exist.");
    }
}

TEST_F(DsServices, QueueServices)
{
    const int32_t queue = DsQueue_New();
    const double reals[] = {1, 2, 3};
    const char* texts[] = {nullptr, "two", nullptr};
    // The middle text replaces the real 2, so the queue holds 1, 'two', 3.
    DsQueue_EnqueueValues(queue, 3, reals, texts);
    EXPECT_EQ(DsQueue_Size(queue), 3);
    // Holds a proper value from the start because each dequeue writes its result into it; it is
    // released once, at the end.
    RValue value = Value_Undefined();
    DsQueue_Dequeue(queue, &value);
    EXPECT_EQ(Show(value), "1");
    DsQueue_Dequeue(queue, &value);
    EXPECT_EQ(Show(value), "'two'");
    DsQueue_Dequeue(queue, &value);
    // The call before this one took the 3, so this one finds the queue empty and stores undefined
    // over it.
    DsQueue_Dequeue(queue, &value);
    EXPECT_EQ(Show(value), "undefined");
    // A negative id does nothing and answers 0.
    DsQueue_EnqueueValues(-1, 3, reals, texts);
    DsQueue_Dequeue(-1, &value);
    EXPECT_EQ(DsQueue_Size(-1), 0);
    RValue_Release(&value);
}

TEST_F(DsServices, TablesForInspection)
{
    Call("ds_grid_create", {R(2), R(2)});
    Call("ds_grid_create", {R(3), R(1)});
    Call("ds_grid_destroy", {R(0)});
    Call("ds_stack_create");
    // Starts at a value that is no count, so the check below shows that the call really wrote it.
    int32_t count = -1;
    CDS_Grid** grids = DS_GetGridTable(&count);
    ASSERT_EQ(count, 2);
    // The count is the length of the table and not the number of live grids: a destroyed grid
    // leaves a null slot, so a reader has to test each entry.
    EXPECT_EQ(grids[0], nullptr);
    EXPECT_EQ(grids[1]->m_width, 3);
    EXPECT_EQ(DS_GetStackTable(&count)[0], g_DsStacks.Get(0));
    EXPECT_EQ(count, 1);
    // No queue was made, so there is no table at all, and the count of 0 must be looked at before
    // indexing.
    EXPECT_EQ(DS_GetQueueTable(&count), nullptr);
    EXPECT_EQ(count, 0);
    DS_GetPriorityTable(&count);
    EXPECT_EQ(count, 0);
}

}  // namespace
