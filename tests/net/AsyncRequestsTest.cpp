// The asynchronous request list (posting, order, ids, the maps' lifetime) and the asynchronous
// buffer save and load built-ins with their groups.
#include "NetTestSupport.h"

#include <filesystem>
#include <fstream>

#include "support/ConsoleCapture.h"

namespace {

// Posts events and starts buffer jobs, lets Dispatch or WaitFor carry them out, and then checks
// what the events showed and which maps and buffers are left. Performed events are collected in
// s_events, and s_onEvent lets a test act as the script inside an event. During an event
// async_load names its map; outside one it is -1. A buffer group runs from begin through its saves
// or loads to end, and it is the end that hands out the id to wait for.
int32_t MapWith(const char* key, double value)
{
    const char* keys[] = {key};
    const double reals[] = {value};
    return DsMap_CreateWithPairs(1, keys, reals, nullptr);
}

TEST_F(NetTest, AsyncPostedEventsGoOutInPostingOrderFromAnyThread)
{
    std::thread first([] { Async_PostMapEvent(MapWith("n", 1), 70); });
    // Joining before the second thread starts fixes the posting order, while both posts still come
    // from other threads than the one that dispatches.
    first.join();
    std::thread second([] { Async_PostMapEvent(MapWith("n", 2), 75); });
    second.join();
    // Posting alone performs nothing; the map is not shown to scripts before the dispatch.
    EXPECT_EQ(async_load, -1);
    Dispatch();
    ASSERT_EQ(s_events.size(), 2u);
    EXPECT_EQ(s_events[0].number, 70);
    EXPECT_EQ(s_events[0]["n"], "1");
    EXPECT_EQ(s_events[1].number, 75);
    EXPECT_EQ(s_events[1]["n"], "2");
    EXPECT_EQ(async_load, -1);
    EXPECT_EQ(Async_CountRequests(), 0);
}

// Numbers below 60, 65 and above 75 are handed to the dispatch's perform only when in range;
// the map goes in every case.
TEST_F(NetTest, AsyncEventNumbersOutsideTheRangePerformNothingButFreeTheirMap)
{
    const int32_t low = MapWith("k", 1);
    // 59 is just under the lowest number performed, so this post yields no event and only its map
    // is left to check.
    Async_PostMapEvent(low, 59);
    const int32_t buffer = static_cast<int32_t>(Call("buffer_create", {Real(4), Real(1), Real(1)}));
    const int32_t withBuffer = MapWith("k", 2);
    // 69 is in range, so this one is performed. Its buffer belongs to the event from here on and
    // goes together with the map.
    Async_PostMapEventWithBuffer(withBuffer, buffer, 69);
    Dispatch();
    ASSERT_EQ(s_events.size(), 1u);
    EXPECT_EQ(s_events[0].number, 69);
    EXPECT_EQ(DsMap_Get(low), nullptr);
    EXPECT_EQ(DsMap_Get(withBuffer), nullptr);
    EXPECT_EQ(Buffer_Get(buffer), nullptr);
}

// An event posted while the dispatch performs another goes out in the same pass.
TEST_F(NetTest, AsyncEventPostedDuringTheDispatchGoesOutInTheSamePass)
{
    Async_PostMapEvent(MapWith("n", 1), 70);
    s_onEvent = [](int32_t number) {
        // Only event 70 posts another. Without the test, event 71 would post again and the pass
        // would not end.
        if (number == 70) Async_PostMapEvent(MapWith("n", 2), 71);
    };
    Dispatch();
    ASSERT_EQ(s_events.size(), 2u);
    EXPECT_EQ(s_events[1].number, 71);
    EXPECT_EQ(s_events[1]["n"], "2");
}

// A script that destroys the map itself during the event leaves nothing to destroy twice.
TEST_F(NetTest, AsyncMapDestroyedByTheEventIsNotDestroyedAgain)
{
    Async_PostMapEvent(MapWith("n", 1), 70);
    // async_load still names the event's map here, so the handler can free it before the list gets
    // to it.
    s_onEvent = [](int32_t) { DsMap_Destroy(async_load); };
    Dispatch();
    EXPECT_EQ(s_events.size(), 1u);
    EXPECT_EQ(async_load, -1);
}

// Ids are reused at once: a script that frees what the event handed it and makes a new map or
// buffer gets the same id, and the list must then leave the new one alone.
TEST_F(NetTest, AsyncEventKeepsTheMapAndBufferAScriptMadeInTheFreedSlots)
{
    // The two flags choose how the event is raised: a plain post, a post that carries a buffer, or
    // a record in the receiving state.
    struct Case {
        const char* what;
        bool withBuffer;
        bool progress;
    };
    const Case cases[] = {
        {"a posted map event", false, false},
        {"a posted event with a buffer", true, false},
        {"a progress event", false, true},
    };
    for (const Case& c : cases) {
        int32_t oldMap = -1, newMap = -1, oldBuffer = -1, newBuffer = -1;
        HTTP_REQ_CONTEXT* receiving = nullptr;
        if (c.progress) {
            receiving = new HTTP_REQ_CONTEXT("http://example.invalid/", 0, [](HTTP_REQ_CONTEXT*, void*, int32_t*) { return 0; },
                                             nullptr, nullptr, true);
            // The status is set by hand, so that the dispatch raises a progress event for this
            // record.
            receiving->m_status.store(kAsyncReceiving);
        } else if (c.withBuffer) {
            oldBuffer = static_cast<int32_t>(Call("buffer_create", {Real(4), Real(1), Real(1)}));
            Async_PostMapEventWithBuffer(MapWith("n", 1), oldBuffer, 70);
        } else {
            Async_PostMapEvent(MapWith("n", 1), 70);
        }
        s_onEvent = [&](int32_t) {
            oldMap = async_load;
            // The old map has to go before the new one is made, otherwise its id would not be free
            // to be reused. The buffers below follow the same order.
            DsMap_Destroy(async_load);
            newMap = MapWith("mine", 1);
            // Stays -1 in the cases without a buffer, which skips this part.
            if (oldBuffer >= 0) {
                Buffer_Free(oldBuffer);
                newBuffer = static_cast<int32_t>(Call("buffer_create", {Real(4), Real(1), Real(1)}));
            }
        };
        Dispatch();
        // The handler refers to this round's local variables, so it must not outlive the round.
        s_onEvent = nullptr;
        ASSERT_EQ(s_events.size(), 1u) << c.what;
        s_events.clear();
        // A progress event does not finish its request, so the test takes the record out itself;
        // the posted ones leave the list with their event.
        if (receiving != nullptr) Http_RemoveRequest(receiving);
        // The slots were reused, which is what puts the new ones at risk.
        EXPECT_EQ(newMap, oldMap) << c.what;
        EXPECT_NE(DsMap_Get(newMap), nullptr) << c.what;
        // The list has left this map alone, so freeing it is up to the test.
        DsMap_Destroy(newMap);
        if (c.withBuffer) {
            EXPECT_EQ(newBuffer, oldBuffer) << c.what;
            EXPECT_NE(Buffer_Get(newBuffer), nullptr) << c.what;
            Buffer_Free(newBuffer);
        }
        EXPECT_EQ(Async_CountRequests(), 0) << c.what;
    }
}

// The response-headers map goes with its record, unless a script freed it and the id now
// names a map of the script's own.
TEST_F(NetTest, AsyncRecordFreesOnlyItsOwnResponseHeadersMap)
{
    auto* record = new HTTP_REQ_CONTEXT(nullptr, 0, nullptr, nullptr, nullptr, true);
    const int32_t headers = record->m_responseHeaders;
    DsMap_Destroy(headers);
    const int32_t mine = MapWith("mine", 1);
    // An assertion that stops the test, since without the reused id the check below would prove
    // nothing.
    ASSERT_EQ(mine, headers);
    Http_RemoveRequest(record);
    EXPECT_NE(DsMap_Get(mine), nullptr);
    DsMap_Destroy(mine);

    // The opposite case: nobody has touched the headers map, so removing the record has to free
    // it.
    record = new HTTP_REQ_CONTEXT(nullptr, 0, nullptr, nullptr, nullptr, true);
    const int32_t kept = record->m_responseHeaders;
    Http_RemoveRequest(record);
    EXPECT_EQ(DsMap_Get(kept), nullptr);
}

TEST_F(NetTest, AsyncIdsOfEveryKindComeFromOneCounter)
{
    // Reads the coming id without using it up: the request made next gets this very number.
    const int32_t start = Async_NextId();
    // Only the returned id matters here, not whether anything answers at that address.
    const double http = Call("http_get", {Text("http://127.0.0.1:1/")});
    HTTP_REQ_CONTEXT* posted = Async_PostMapEvent(MapWith("n", 1), 70);
    const double buffer = Call("buffer_create", {Real(4), Real(1), Real(1)});
    const double saved = Call("buffer_save_async", {Real(buffer), Text("ids.bin"), Real(0), Real(4)});
    EXPECT_EQ(http, start);
    // The record is read before any dispatch, which would take it off the list. A posted event
    // uses up an id as well, so the save gets start + 2.
    EXPECT_EQ(posted->m_id, start + 1);
    EXPECT_EQ(saved, start + 2);
}

// ---- buffer save and load ----

TEST_F(NetTest, AsyncBufferSaveWritesIntoTheDefaultFolderAndReportsItsId)
{
    const double buffer = Call("buffer_create", {Real(8), Real(1), Real(1)});
    Call("buffer_write", {Real(buffer), Real(13), Text("abcdefgh")});
    // Offset 2 and size 3 of "abcdefgh" select "cde".
    const double id = Call("buffer_save_async", {Real(buffer), Text("slot.bin"), Real(2), Real(3)});
    // The call returns before the file is there; it is looked for again only after the event has
    // come.
    EXPECT_FALSE(std::filesystem::exists(save + "/default/slot.bin"));
    const SeenEvent e = WaitFor(id, kAsyncEventSaveLoad);
    EXPECT_EQ(e["status"], "1");
    EXPECT_EQ(e["error"], "0");
    std::ifstream in(save + "/default/slot.bin", std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "cde");
}

// A range past the buffer's end is cut to the buffer instead of copying what lies beyond it.
TEST_F(NetTest, AsyncBufferSaveKeepsItsRangeInsideTheBuffer)
{
    const double buffer = Call("buffer_create", {Real(4), Real(0), Real(1)});
    Call("buffer_write", {Real(buffer), Real(13), Text("wxyz")});
    // Two of the four bytes are left from offset 2, so the file gets 2 bytes and not a million.
    const double id = Call("buffer_save_async", {Real(buffer), Text("cut.bin"), Real(2), Real(1000000)});
    EXPECT_EQ(WaitFor(id, kAsyncEventSaveLoad)["status"], "1");
    EXPECT_EQ(std::filesystem::file_size(save + "/default/cut.bin"), 2u);
}

TEST_F(NetTest, AsyncBufferLoadPutsBytesAtTheOffsetAndHoldsTheBufferUntilTheEvent)
{
    {
        // A load outside a group looks in the same default folder that such a save writes to, so
        // the file is laid there by hand.
        std::filesystem::create_directories(save + "/default");
        std::ofstream out(save + "/default/data.bin", std::ios::binary);
        out << "0123456789";
    }
    const double buffer = Call("buffer_create", {Real(1), Real(1), Real(1)});
    // Four bytes at offset 8 need a size of 12, so the load has to grow the one-byte buffer.
    const double id = Call("buffer_load_async", {Real(buffer), Text("data.bin"), Real(8), Real(4)});
    // The pending load will still write into the buffer, so deleting it now is refused. The same
    // call at the end of the test succeeds, when no load is left.
    EXPECT_NE(CallDescribed("buffer_delete", {Real(buffer)}).find("in use"), std::string::npos);
    EXPECT_EQ(WaitFor(id, kAsyncEventSaveLoad)["status"], "1");
    IBuffer* b = Buffer_Get(static_cast<int32_t>(buffer));
    ASSERT_NE(b, nullptr);
    ASSERT_GE(b->m_Size, 12);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(b->m_pData) + 8, 4), "0123");

    const double missing = Call("buffer_load_async", {Real(buffer), Text("nowhere.bin"), Real(0), Real(-1)});
    // A missing file still brings its event, with status 0, and leaves the bytes of the earlier
    // load in place.
    EXPECT_EQ(WaitFor(missing, kAsyncEventSaveLoad)["status"], "0");
    EXPECT_EQ(std::string(reinterpret_cast<char*>(b->m_pData) + 8, 4), "0123");
    Call("buffer_delete", {Real(buffer)});
    EXPECT_EQ(Buffer_Get(static_cast<int32_t>(buffer)), nullptr);
}

TEST_F(NetTest, AsyncBufferGroupSavesItsFilesInTheGroupFolder)
{
    const double buffer = Call("buffer_create", {Real(4), Real(1), Real(1)});
    Call("buffer_write", {Real(buffer), Real(13), Text("abcd")});
    Call("buffer_async_group_begin", {Text("slot1")});
    // Inside a group a save only joins the list and answers -1; the one id for all of them comes
    // from the end call.
    EXPECT_EQ(Call("buffer_save_async", {Real(buffer), Text("a.bin"), Real(0), Real(4)}), -1);
    EXPECT_EQ(Call("buffer_save_async", {Real(buffer), Text("b.bin"), Real(0), Real(2)}), -1);
    const double id = Call("buffer_async_group_end", {});
    EXPECT_GE(id, 0);
    EXPECT_EQ(WaitFor(id, kAsyncEventSaveLoad)["status"], "1");
    // The group name replaces "default" as the folder, and each file keeps its own size.
    EXPECT_EQ(std::filesystem::file_size(save + "/slot1/a.bin"), 4u);
    EXPECT_EQ(std::filesystem::file_size(save + "/slot1/b.bin"), 2u);
}

// One misuse: before brings the group into the state needed and may be null, call is a small
// command that the test translates, and error is the message expected after "error: ".
struct GroupErrorCase {
    const char* what;
    std::function<void(NetTest*)> before;
    const char* call;
    const char* error;
};

TEST_F(NetTest, AsyncBufferGroupMisuseRaisesItsErrors)
{
    auto buffer = [](NetTest* t) { return t->Call("buffer_create", {Real(4), Real(1), Real(1)}); };
    const GroupErrorCase cases[] = {
        {"a name with a space", nullptr, "begin a b", "Group name should not contain whitespace or slash characters."},
        {"a name with a slash", nullptr, "begin a/b", "Group name should not contain whitespace or slash characters."},
        {"two groups", [](NetTest* t) { t->Call("buffer_async_group_begin", {Text("g")}); }, "begin h", "only one buffer group at a time"},
        {"an end without a begin", nullptr, "end", "no matching buffer_group_begin"},
        {"an empty group", [](NetTest* t) { t->Call("buffer_async_group_begin", {Text("g")}); }, "end", "no content in group to save"},
        {"a save after a load",
         [buffer](NetTest* t) {
             t->Call("buffer_async_group_begin", {Text("g")});
             // The first entry settles the group as one of loads, so the save that follows is the
             // one refused.
             t->Call("buffer_load_async", {Real(buffer(t)), Text("x"), Real(0), Real(-1)});
         },
         "save", "mixing async save and loads in the same group"},
        {"a bad buffer", nullptr, "save 99", "Illegal Buffer Index 99"},
    };
    for (const GroupErrorCase& c : cases) {
        if (c.before) c.before(this);
        const std::string call = c.call;
        std::string outcome;
        // Cutting 6 characters removes "begin " and keeps the rest whole, so "begin a b" passes
        // the name "a b" with its space. The last branch is "save 99", with a buffer index that
        // does not exist.
        if (call.rfind("begin ", 0) == 0) outcome = CallDescribed("buffer_async_group_begin", {Text(call.substr(6))});
        else if (call == "end") outcome = CallDescribed("buffer_async_group_end", {});
        else if (call == "save") outcome = CallDescribed("buffer_save_async", {Real(buffer(this)), Text("y"), Real(0), Real(1)});
        else outcome = CallDescribed("buffer_save_async", {Real(99), Text("y"), Real(0), Real(1)});
        EXPECT_EQ(outcome, std::string("error: ") + c.error) << c.what;
        // Whatever group the case left open is closed for the next one.
        CallDescribed("buffer_async_group_end", {});
        // Closing the group may have started the load it held, so events that are ready go out
        // before the next case.
        Dispatch();
    }
}

TEST_F(NetTest, AsyncBufferLoadGroupMayNotMixBundleAndSaveFiles)
{
    {
        // The shipped files exist only in the bundle and saved.bin only in the group's save
        // folder, so each name decides where its load comes from.
        std::ofstream(bundle + "/shipped.bin") << "bundle";
        std::ofstream(bundle + "/shipped2.bin") << "bundle2";
        std::filesystem::create_directories(save + "/g");
        std::ofstream(save + "/g/saved.bin") << "save";
    }
    const double buffer = Call("buffer_create", {Real(4), Real(1), Real(1)});
    Call("buffer_async_group_begin", {Text("g")});
    Call("buffer_load_async", {Real(buffer), Text("shipped.bin"), Real(0), Real(-1)});
    Call("buffer_load_async", {Real(buffer), Text("saved.bin"), Real(0), Real(-1)});
    // The two loads are accepted one by one; the mix is refused only when the group ends.
    EXPECT_EQ(CallDescribed("buffer_async_group_end", {}), "error: Do not mix buffer loads from bundle and savedata in one group.");
    // The refused loads gave their buffer back.
    Call("buffer_delete", {Real(buffer)});
    EXPECT_EQ(Buffer_Get(static_cast<int32_t>(buffer)), nullptr);

    const double other = Call("buffer_create", {Real(4), Real(1), Real(1)});
    // A new group may begin at once, so the refused end has also closed the old one.
    Call("buffer_async_group_begin", {Text("g")});
    Call("buffer_load_async", {Real(other), Text("shipped.bin"), Real(0), Real(-1)});
    Call("buffer_load_async", {Real(other), Text("shipped2.bin"), Real(0), Real(-1)});
    const double id = Call("buffer_async_group_end", {});
    // Two loads from the bundle go together, and a single event reports both.
    EXPECT_EQ(WaitFor(id, kAsyncEventSaveLoad)["status"], "1");
}

// Option names are case-sensitive: "subtitle" answers 1 and "Subtitle" 0. Since "savepadindex" and
// "accountindex" answer 0 as well, the result alone does not show an unknown name, and the test
// looks for the console line too.
TEST_F(NetTest, AsyncBufferGroupOptions)
{
    const struct {
        const char* option;
        RValue value;
        double result;
    } cases[] = {
        {"subtitle", Text("s"), 1}, {"slottitle", Text("t"), 1}, {"showdialog", Real(1), 1}, {"savepadindex", Real(2), 0},
        {"accountindex", Real(3), 0}, {"Subtitle", Text("s"), 0},
    };
    // Has to exist before the calls, so that it catches the line they print.
    DebugConsoleCapture log;
    for (const auto& c : cases) EXPECT_EQ(Call("buffer_async_group_option", {Text(c.option), c.value}), c.result) << c.option;
    EXPECT_NE(log.Text().find("unknown option Subtitle passed to F_BUFFER_Async_Group_Option"), std::string::npos);
}

}  // namespace
