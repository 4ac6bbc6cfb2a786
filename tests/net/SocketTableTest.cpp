// The socket table behind the ids the built-ins hand out: allocation up to 1024 slots, freeing,
// slots of kinds that are never read, bad ids given to the built-ins, and the connect time-out
// of a non-blocking connect.
#include "net/SocketTestSupport.h"

namespace {

// Calls the network built-ins and then looks into the socket table, the debug log and the connect
// switches to see what each call left behind. The ids a script holds are indices into that table,
// so returned ids can be checked against Socket_Entry. Network events need two steps, a poll that
// queues a request and a dispatch that performs it; the tests run both as whole frames or, where
// the request must be caught in between, by hand. The fixture frees the sockets after each test,
// so ids start again from 0.
class SocketTableTest : public SocketTest {};

TEST_F(SocketTableTest, TheTableHolds1024SocketsAndReusesFreedSlots)
{
    // Comparing with i also pins the order: an empty table hands out its lowest free slot first, 0
    // up to 1023.
    for (int i = 0; i < kSocketTableSize; ++i) ASSERT_EQ(Id("network_create_socket", {R(0)}), i);
    EXPECT_EQ(Call("network_create_socket", {R(0)}), "error: Cannot allocate any more sockets");
    // The two built-ins word the full-table error differently ("any more", "anymore"), and the
    // texts are compared exactly.
    EXPECT_EQ(Call("network_create_server", {R(0), R(FreePort()), R(4)}), "error: Cannot allocate anymore sockets");
    Call("network_destroy", {R(517)});
    EXPECT_EQ(Socket_Entry(517), nullptr);
    // 517 is the one free slot, so it must come back, here for a socket of another kind than the
    // one that held it.
    EXPECT_EQ(Id("network_create_socket", {R(1)}), 517);
}

TEST_F(SocketTableTest, SlotsOfOtherKindsStayButAreNeverRead)
{
    const int odd = Id("network_create_socket", {R(7)});
    ASSERT_GE(odd, 0);
    // Three frames give the poll its chance to touch the slot; it must neither free it nor queue
    // an event for it.
    Frames(3);
    ASSERT_NE(Socket_Entry(odd), nullptr);
    EXPECT_EQ(Socket_Entry(odd)->socket->m_kind, 7);
    EXPECT_TRUE(RecordedEvents().empty());
    EXPECT_EQ(Call("network_create_socket", {R(2)}), "error: Error: Bluetooth not yet implemented");
}

TEST_F(SocketTableTest, BadIdsGivenToTheBuiltins)
{
    const int server = Id("network_create_server_raw", {R(0), R(FreePort()), R(4)});
    const int32_t b = BufferOf("bytes");
    // Ids just outside 0 to 1023 raise an error in the connects, while the sends answer a bad
    // socket with -1. The two broadcasts on free slot 700 differ only in the buffer id, which
    // shows that a bad buffer is reported ahead of the missing socket.
    RunSteps({
        {"network_connect", {R(-1), S("127.0.0.1"), R(80)}, "error: Illegal socket index"},
        {"network_connect", {R(1024), S("127.0.0.1"), R(80)}, "error: Illegal socket index"},
        {"network_connect_raw", {R(5000), S("127.0.0.1"), R(80)}, "error: Illegal socket index"},
        // A free slot and a server slot have no socket to connect.
        {"network_connect", {R(700), S("127.0.0.1"), R(80)}, "-1"},
        {"network_connect_async", {R(700), S("127.0.0.1"), R(80)}, "-1"},
        {"network_connect_raw", {R(server), S("127.0.0.1"), R(80)}, "-1"},
        {"network_connect", {R(0), S("127.0.0.1")}, "error: Illegal argument count"},
        {"network_send_packet", {R(-5), R(b), R(5)}, "-1"},
        {"network_send_raw", {R(700), R(b), R(5)}, "-1"},
        {"network_send_broadcast", {R(700), R(9), R(b + 40), R(5)}, "error: Illegal Buffer ID"},
        {"network_send_broadcast", {R(700), R(9), R(b), R(5)}, "-1"},
        {"network_set_timeout", {R(-1), R(10), R(10)}, "0"},
        {"network_set_config", {R(3), R(-1)}, "0"},
        {"network_set_config", {R(4), R(2000)}, "0"},
    });
    Call("network_destroy", {R(2000)});
    Call("network_destroy", {R(-3)});
    EXPECT_NE(Log().find("FreeSocket: Specified socket 2000 invalid\n"), std::string::npos);
    EXPECT_NE(Log().find("FreeSocket: Specified socket -3 invalid\n"), std::string::npos);
    // Destroying a free slot does nothing.
    Call("network_destroy", {R(600)});
    // The refused connect and the bad destroys above must leave the listening server in its slot.
    EXPECT_NE(Socket_Entry(server), nullptr);
}

TEST_F(SocketTableTest, ConfigOptionsSetTheConnectSwitches)
{
    // The fixture starts each test with 2000 and false, so 1234 and true can only come from these
    // calls.
    RunSteps({
        {"network_set_config", {R(0), R(1234)}, "0"},
        {"network_set_config", {R(1), R(1)}, "0"},
    });
    EXPECT_EQ(g_network_connect_timeout, 1234);
    EXPECT_TRUE(g_network_async_connect);
    Call("network_set_config", {R(1), R(0)});
    EXPECT_FALSE(g_network_async_connect);
}

// A listening socket whose queue is full and that never accepts: a connect to it stays pending.
// The port, or 0 when the system takes the connects anyway.
int HangingPort(TestPeer& listener, std::vector<TestPeer*>& fillers)
{
    // The caller owns the fillers and must delete them on both outcomes; until then their sockets
    // keep the queue occupied.
    const int port = listener.Bind();
    listen(listener.Fd(), 0);
    for (int i = 0; i < 16; ++i) {
        TestPeer* f = new TestPeer();
        fillers.push_back(f);
        // Without this, the connect that finds the queue full would block the test itself.
        fcntl(f->Fd(), F_SETFL, O_NONBLOCK);
        const sockaddr_in a = Loopback(port);
        connect(f->Fd(), reinterpret_cast<const sockaddr*>(&a), sizeof a);
        pollfd p{f->Fd(), POLLOUT, 0};
        // A poll result of 0 means the connect was still pending after 100 ms, so the queue is
        // full and the next connect will hang too. A connect that finished makes the socket ready,
        // and the loop adds another filler.
        if (poll(&p, 1, 100) == 0) return port;
    }
    return 0;
}

TEST_F(SocketTableTest, NonBlockingConnectThatNeverCompletesTimesOutOnce)
{
    TestPeer listener;
    std::vector<TestPeer*> fillers;
    const int port = HangingPort(listener, fillers);
    if (port == 0) {
        // GTEST_SKIP returns from the test, so the fillers have to go first.
        for (TestPeer* f : fillers) delete f;
        GTEST_SKIP() << "the system completes every connect";
    }
    Call("network_set_config", {R(0), R(150)});
    Call("network_set_config", {R(1), R(1)});
    const int client = Id("network_create_socket", {R(0)});
    // The call hands back the socket's id while the connect is still pending; the outcome arrives
    // later as a type 4 event with succeeded 0.
    EXPECT_EQ(Real("network_connect_raw_async", {R(client), S("127.0.0.1"), R(port)}), client);
    ASSERT_TRUE(FramesUntilEvents(1));
    // Further frames after the first event would bring out a second time-out report, so the count
    // must still be 1.
    Frames(30);
    ASSERT_EQ(RecordedEvents().size(), 1u);
    EXPECT_EQ(RecordedEvents()[0].Type(), 4);
    EXPECT_EQ(RecordedEvents()[0].Real("succeeded"), 0);
    // The socket keeps its slot, without a handle.
    ASSERT_NE(Socket_Entry(client), nullptr);
    EXPECT_EQ(Socket_Entry(client)->socket->m_handle, -1);
    for (TestPeer* f : fillers) delete f;
}

TEST_F(SocketTableTest, EventBufferAndMapDeletedByTheScriptAreNotFreedTwice)
{
    const int port = FreePort(SOCK_DGRAM);
    ASSERT_GE(Id("network_create_socket_ext", {R(1), R(port)}), 0);
    TestPeer peer(SOCK_DGRAM);
    peer.SendTo(port, "payload");
    // Polls without dispatching, because Frame() would perform the request with RecordEvent and
    // leave nothing for the callback below.
    for (int i = 0; i < 2000 && Async_CountRequests() == 0; ++i) {
        Network_Poll();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_EQ(Async_CountRequests(), 1);
    // A map made before the event's own goes takes another id and must stay.
    static int32_t s_kept;
    // The lambda captures nothing, so it passes the new map's id out through the static. It reads
    // the buffer id before destroying the map that holds it.
    Async_DispatchRequests([](int32_t) {
        CDS_Map* map = DsMap_Get(async_load);
        RValue key;
        RValue_InitString(&key, "buffer");
        const int32_t buffer = static_cast<int32_t>(map->Find(&key)->value.val);
        RValue_Release(&key);
        s_kept = DsMap_New();
        DsMap_Destroy(async_load);
        Buffer_Free(buffer);
    });
    // The dispatch has finished with the event by now; had it destroyed a map by a reused id, this
    // one would be missing.
    EXPECT_NE(DsMap_Get(s_kept), nullptr);
    EXPECT_EQ(Async_CountRequests(), 0);
}

}  // namespace
