// Servers and clients over localhost: a packet-mode server and client of this program with the
// handshake and framing, raw servers with a test peer, refusals, failed handshakes and peers
// that break the framing.
#include <memory>

#include "net/Server.h"
#include "net/SocketTestSupport.h"

namespace {

// Plays both ends of each connection on localhost: the script built-ins are called by name, frames
// are run until the expected events are recorded, and the tests then check events, results and
// log. The events checked here have type 1 for a connection on a server, 2 for its end, 3 for data
// and 4 for the result of an asynchronous connect. ConnectPair leaves its type 1 event recorded,
// so a test has to take the connection's id from it before clearing the list.
class ServerTest : public SocketTest {
protected:
    // A packet-mode server and a client of this program connected to it; the ids.
    void ConnectPair(int* server, int* client, int kind = 0)
    {
        const int port = FreePort();
        *server = Id("network_create_server", {R(kind), R(port), R(4)});
        // The ids go out through pointers because ASSERT_* can only be used in a function that
        // returns void.
        ASSERT_GE(*server, 0);
        *client = Id("network_create_socket", {R(kind)});
        ASSERT_GE(*client, 0);
        ASSERT_EQ(Real("network_connect", {R(*client), S("127.0.0.1"), R(port)}), 0) << Log();
        // A return of 0 covers the client's end only. The server's event is awaited separately,
        // and whatever comes first has to be the connection, not data.
        ASSERT_TRUE(FramesUntil([](const std::vector<NetEvent>& e) { return !e.empty(); })) << Log();
        ASSERT_EQ(RecordedEvents()[0].Type(), 1) << Log();
    }
    // Passed to the peer's Read and SeesClose, so that frames keep running while the test waits
    // for bytes. The server does its work in those frames, on this same thread, and a plain
    // blocking read would leave it no turn to answer.
    std::function<void()> pump = [] { Frame(); };
};

TEST_F(ServerTest, PacketServerAndClientExchangeFramedPackets)
{
    int server, client;
    ConnectPair(&server, &client);
    const NetEvent connect = RecordedEvents()[0];
    EXPECT_EQ(connect.keys, 6);
    EXPECT_EQ(connect.Real("id"), server);
    const int connection = static_cast<int>(connect.Real("socket"));
    // The accepted connection, the client and the server all have entries in one socket table, so
    // the two ends of the same link need different ids.
    EXPECT_NE(connection, client);
    EXPECT_EQ(connect.Text("ip"), "127.0.0.1");
    EXPECT_GT(connect.Real("other_port"), 0);
    EXPECT_NE(Log().find("Client(" + std::to_string(connection) + ") Connected: 127.0.0.1"), std::string::npos);
    EXPECT_NE(Log().find("synchronous handshake step 2 completed"), std::string::npos);
    RecordedEvents().clear();

    // Two packets sent back to back arrive as two data events on the server's connection.
    const int32_t a = BufferOf("first packet"), b = BufferOf("second");
    // The result counts the 12-byte header of three 32-bit words as well: 12 + 12 = 24 here and 6
    // + 12 = 18 for the next packet.
    EXPECT_EQ(Real("network_send_packet", {R(client), R(a), R(12)}), 24);
    EXPECT_EQ(Real("network_send_packet", {R(client), R(b), R(6)}), 18);
    ASSERT_TRUE(FramesUntilEvents(2));
    // The exact count rules out a packet that was cut into several events, since the wait alone
    // would also be satisfied by more than two.
    ASSERT_EQ(RecordedEvents().size(), 2u);
    const NetEvent& first = RecordedEvents()[0];
    EXPECT_EQ(first.Type(), 3);
    EXPECT_EQ(first.keys, 6);
    EXPECT_EQ(first.Real("id"), connection);
    EXPECT_EQ(first.bytes, "first packet");
    // The event shows the script the payload alone: size is 12, not the 24 that were sent.
    EXPECT_EQ(first.Real("size"), 12);
    EXPECT_EQ(first.Text("ip"), "127.0.0.1");
    EXPECT_EQ(RecordedEvents()[1].bytes, "second");
    // The event's buffer went with the event.
    EXPECT_EQ(Buffer_Get(static_cast<int32_t>(first.Real("buffer"))), nullptr);
    RecordedEvents().clear();

    // The server answers on the connection's id; the client sees it on its own id.
    EXPECT_EQ(Real("network_send_packet", {R(connection), R(b), R(6)}), 18);
    // The list was cleared after the first exchange, so this waits for one new event and not for
    // the total since the start.
    ASSERT_TRUE(FramesUntilEvents(1));
    EXPECT_EQ(RecordedEvents()[0].Real("id"), client);
    EXPECT_EQ(RecordedEvents()[0].bytes, "second");
    RecordedEvents().clear();

    // The client goes: the server reports the disconnect and frees the connection's slot.
    Call("network_destroy", {R(client)});
    ASSERT_TRUE(FramesUntilEvents(1));
    // A disconnect is addressed like a connect: id names the server, and socket names the
    // connection that ended. Data events differ, with the connection itself in id.
    const NetEvent& gone = RecordedEvents()[0];
    EXPECT_EQ(gone.Type(), 2);
    EXPECT_EQ(gone.Real("id"), server);
    EXPECT_EQ(gone.Real("socket"), connection);
    EXPECT_EQ(Socket_Entry(connection), nullptr);
}

TEST_F(ServerTest, SendsNeverTakeMoreThanTheBufferHolds)
{
    int server, client;
    ConnectPair(&server, &client);
    const int connection = static_cast<int>(RecordedEvents()[0].Real("socket"));
    RecordedEvents().clear();
    const int32_t small = BufferOf("abc");
    // The requested 100000 is cut to the 3 bytes that the buffer holds, and the header brings the
    // result to 15.
    EXPECT_EQ(Real("network_send_packet", {R(client), R(small), R(100000)}), 15);
    // Neither small + 50 as a buffer nor 1023 as a socket was created by this test. Both calls
    // answer -1, so the one event below can only come from the first send.
    EXPECT_EQ(Real("network_send_packet", {R(client), R(small + 50), R(3)}), -1);
    EXPECT_EQ(Real("network_send_packet", {R(1023), R(small), R(3)}), -1);
    ASSERT_TRUE(FramesUntilEvents(1));
    EXPECT_EQ(RecordedEvents()[0].Real("id"), connection);
    EXPECT_EQ(RecordedEvents()[0].bytes, "abc");
}

TEST_F(ServerTest, NetworkDebugDumpsEverySentAndDeliveredPacket)
{
    int server, client;
    ConnectPair(&server, &client);
    RecordedEvents().clear();
    Network_DebugOutput = true;
    const int32_t b = BufferOf("dump me");
    Real("network_send_packet", {R(client), R(b), R(7)});
    // The outcome is kept and asserted only after the flag is off again. The flag is global, and
    // an ASSERT that returned here would leave dumping switched on for the tests that follow.
    const bool delivered = FramesUntilEvents(1);
    Network_DebugOutput = false;
    ASSERT_TRUE(delivered);
    // The send is dumped from its payload on: 64 75 6d 70 20 6d 65 is "dump me". The received dump
    // starts with the header in little-endian words: de c0 ad de is 0xDEADC0DE, 0c is the header
    // size of 12 and 07 the payload length.
    EXPECT_NE(Log().find("WRI : 00000000 ::  64 75 6d 70 20 6d 65"), std::string::npos) << Log();
    // The delivered packet still carries its header.
    EXPECT_NE(Log().find("RCV : 00000000 ::  de c0 ad de 0c 00 00 00 07 00 00 00 64 75 6d 70"), std::string::npos);
}

TEST_F(ServerTest, DestroyingAServerFreesItsConnectionsAtOnce)
{
    int server, client;
    ConnectPair(&server, &client);
    const int connection = static_cast<int>(RecordedEvents()[0].Real("socket"));
    ASSERT_NE(Socket_Entry(connection), nullptr);
    // No frame runs between this call and the checks, so the entries must be gone when it returns.
    // The client was created by a call of its own and keeps its entry although its other end is
    // closed.
    Call("network_destroy", {R(server)});
    EXPECT_EQ(Socket_Entry(connection), nullptr);
    EXPECT_EQ(Socket_Entry(server), nullptr);
    EXPECT_NE(Socket_Entry(client), nullptr);
}

TEST_F(ServerTest, RawServerReportsEachConnectionAndPassesBytesAsTheyAre)
{
    const int port = FreePort();
    const int server = Id("network_create_server_raw", {R(0), R(port), R(4)});
    ASSERT_GE(server, 0);
    TestPeer peer;
    ASSERT_TRUE(peer.Connect(port));
    ASSERT_TRUE(FramesUntilEvents(1));
    // A copy, because later frames append to the recorded list and may move its elements, while
    // the socket id is read again for the reply.
    const NetEvent connect = RecordedEvents()[0];
    EXPECT_EQ(connect.Type(), 1);
    EXPECT_EQ(connect.Real("port"), port);
    peer.Send("raw bytes");
    // Events are not cleared in this test, so the counts add up: 1 is the connection, 2 adds the
    // data and 3 the disconnect.
    ASSERT_TRUE(FramesUntilEvents(2));
    EXPECT_EQ(RecordedEvents()[1].bytes, "raw bytes");
    EXPECT_EQ(RecordedEvents()[1].Real("port"), port);

    const int32_t reply = BufferOf("reply");
    // A raw send adds no header, so the result is the 5 bytes themselves, where a packet send
    // would answer 17.
    EXPECT_EQ(Real("network_send_raw", {R(connect.Real("socket")), R(reply), R(5)}), 5);
    EXPECT_EQ(peer.Read(5, pump), "reply");
    peer.Close();
    ASSERT_TRUE(FramesUntilEvents(3));
    EXPECT_EQ(RecordedEvents()[2].Type(), 2);
}

TEST_F(ServerTest, ASendToAPeerThatIsBehindIsKeptWholeAndGoesOutInOrder)
{
    const int port = FreePort();
    ASSERT_GE(Id("network_create_server_raw", {R(0), R(port), R(4)}), 0);
    TestPeer peer;
    const int window = 65536;
    // The receive buffer is set before connecting because TCP settles the window scale during its
    // handshake. Set later, it might not hold back the sender as intended.
    setsockopt(peer.Fd(), SOL_SOCKET, SO_RCVBUF, &window, sizeof window);
    ASSERT_TRUE(peer.Connect(port));
    ASSERT_TRUE(FramesUntilEvents(1));
    const int connection = static_cast<int>(RecordedEvents()[0].Real("socket"));
    // The system takes little at once, so most of a large send has to wait for the reader.
    const int small = 4096;
    setsockopt(Socket_Get(connection)->m_handle, SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
    std::string big(2 << 20, '\0');
    // The second term shifts the pattern by one every 4093 bytes. With i * 7 alone, bytes 0 and
    // 4096 would both be 0, and a doubled or swapped 4096-byte block would go unnoticed; with it,
    // byte 4096 is 1.
    for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 7 + i / 4093);
    // Puts the global cap back however the test ends. It must be constructed before the cap is
    // lowered, or it would remember the small value.
    struct CapScope {
        int64_t kept = Network_MaxMessageSize;
        ~CapScope() { Network_MaxMessageSize = kept; }
    } cap;
    Network_MaxMessageSize = 256 << 10;

    // The 2 MiB are eight times the message cap of 256 KiB, yet the call takes them whole and
    // answers 2097152. What the system does not accept at once stays queued, so the limit applies
    // to what is already waiting and not to the size of this send.
    EXPECT_EQ(Real("network_send_raw", {R(connection), R(BufferOf(big)), R(static_cast<double>(big.size()))}), big.size());
    EXPECT_GT(Socket_Get(connection)->OutgoingBytes(), Network_MaxOutgoing());
    // While more than the cap waits, a further send is refused whole rather than cut.
    EXPECT_EQ(Real("network_send_raw", {R(connection), R(BufferOf("refused")), R(7)}), -1);
    // With the usual cap back, the tail is accepted while the large send is still queued. It
    // therefore has to line up behind it, which the read below checks.
    Network_MaxMessageSize = cap.kept;
    EXPECT_EQ(Real("network_send_raw", {R(connection), R(BufferOf("tail")), R(4)}), 4);
    // Compared inside EXPECT_TRUE so that a failure prints the short message instead of two
    // strings of 2 MiB. The pump lets frames send the queue on as the peer reads.
    EXPECT_TRUE(peer.Read(big.size() + 4, pump) == big + "tail") << "the bytes came cut, doubled or out of order";
    EXPECT_EQ(Socket_Get(connection)->OutgoingBytes(), 0);
}

TEST_F(ServerTest, AFullServerRefusesTheNextClient)
{
    const int port = FreePort();
    ASSERT_GE(Id("network_create_server_raw", {R(0), R(port), R(1)}), 0);
    TestPeer first, second;
    ASSERT_TRUE(first.Connect(port));
    ASSERT_TRUE(FramesUntilEvents(1));
    // This succeeds although the server is full, because the system completes a TCP connect from
    // the listen queue. The refusal shows only afterwards, as bytes followed by a close.
    ASSERT_TRUE(second.Connect(port));
    EXPECT_EQ(second.Read(6, pump), "QV:BYE");
    EXPECT_TRUE(second.SeesClose(pump));
    EXPECT_NE(Log().find("Client Refused: 127.0.0.1"), std::string::npos);
    // The first keeps its connection.
    first.Send("still here");
    // The two events are the first client's connection and its data. A refused client that raised
    // an event would take index 1 and fail the check below.
    ASSERT_TRUE(FramesUntilEvents(2));
    EXPECT_EQ(RecordedEvents()[1].bytes, "still here");
}

TEST_F(ServerTest, PacketServerGreetsAndWaitsForTheAnswer)
{
    const int port = FreePort();
    ASSERT_GE(Id("network_create_server", {R(0), R(port), R(8)}), 0);
    uint8_t answer[16];
    Handshake_WriteAnswer(answer);
    // The wrong answer has the right length of 16, so only its content can fail it. The framed
    // packet is 12 + 5 = 17 bytes and starts with a proper packet header, which must not pass for
    // an answer either.
    struct Case {
        const char* name;
        std::string answer;
        bool accepted;
    } cases[] = {
        {"a wrong answer", std::string(16, 'x'), false},
        {"a framed packet instead of the answer", Framed("hello"), false},
        {"the right answer", std::string(reinterpret_cast<char*>(answer), 16), true},
    };
    for (const Case& c : cases) {
        RecordedEvents().clear();
        TestPeer peer;
        ASSERT_TRUE(peer.Connect(port));
        EXPECT_EQ(peer.Read(18, pump), std::string(kHandshakeGreeting, 18)) << c.name;
        // An open TCP connection alone is not reported. The connect event has to wait until the
        // peer has answered the greeting correctly.
        EXPECT_TRUE(RecordedEvents().empty()) << c.name;
        peer.Send(c.answer);
        if (c.accepted) {
            uint8_t confirm[12];
            Handshake_WriteConfirm(confirm);
            EXPECT_EQ(peer.Read(12, pump), std::string(reinterpret_cast<char*>(confirm), 12));
            ASSERT_TRUE(FramesUntilEvents(1));
            EXPECT_EQ(RecordedEvents()[0].Type(), 1);
        } else {
            EXPECT_TRUE(peer.SeesClose(pump)) << c.name;
            // There is no event to wait for, so a few more frames give a wrongly raised one the
            // time to appear.
            Frames(5);
            EXPECT_TRUE(RecordedEvents().empty()) << c.name;
            EXPECT_NE(Log().find("ERROR: login failed\n"), std::string::npos);
        }
    }
}

TEST_F(ServerTest, AClientThatLeavesBeforeAnsweringGetsNoDisconnectEvent)
{
    const int port = FreePort();
    ASSERT_GE(Id("network_create_server", {R(0), R(port), R(8)}), 0);
    {
        // The peer lives only in this block: it reads the 18-byte greeting and goes away with its
        // answer unsent.
        TestPeer peer;
        ASSERT_TRUE(peer.Connect(port));
        EXPECT_EQ(peer.Read(18, pump).size(), 18u);
    }
    Frames(20);
    EXPECT_TRUE(RecordedEvents().empty());
    // The log shows that the server did notice the peer leaving. Scripts were never told of the
    // connection, so they are not told of its end.
    EXPECT_NE(Log().find("Disconnected"), std::string::npos);
}

TEST_F(ServerTest, AFloodOfSilentConnectsIsBoundedAndTimedOut)
{
    g_network_connect_timeout = 100;
    const int port = FreePort();
    const int server = Id("network_create_server", {R(0), R(port), R(3)});
    std::vector<std::unique_ptr<TestPeer>> peers;
    for (int i = 0; i < 12; ++i) {
        peers.push_back(std::make_unique<TestPeer>());
        ASSERT_TRUE(peers.back()->Connect(port));
        // Frames between the connects let the server deal with each peer as it comes, so the limit
        // of 3 is tested while earlier peers are still silent.
        Frames(2);
    }
    Frames(10);
    kxServer* s = Socket_Entry(server)->server;
    // Peers that have not answered yet count towards the limit too; otherwise silent connects
    // could pile up without bound.
    EXPECT_LE(s->m_clientCount, 3);
    int refused = 0;
    for (auto& p : peers) {
        // A refused peer gets 6 bytes and a close, so its read ends short of 18. One that was kept
        // gets the full greeting.
        const std::string first = p->Read(18, pump);
        if (first == "QV:BYE") ++refused;
    }
    // Twelve connects for three places leave at least nine refusals.
    EXPECT_GE(refused, 9);
    // The ones kept never answer: they go after the connect time-out, without an event.
    for (auto& p : peers) EXPECT_TRUE(p->SeesClose(pump));
    // Timed-out peers must give their places back, or the server would stay full with nobody
    // connected.
    EXPECT_EQ(s->m_clientCount, 0);
    EXPECT_TRUE(RecordedEvents().empty());
    EXPECT_NE(Log().find("(no handshake in time)"), std::string::npos);
}

TEST_F(ServerTest, APeerThatBreaksTheFramingIsClosed)
{
    Network_MaxMessageSize = 1 << 16;
    // A raw peer connected to a packet server, past the handshake, announcing 4 GB.
    const int port = FreePort();
    ASSERT_GE(Id("network_create_server", {R(0), R(port), R(8)}), 0);
    TestPeer peer;
    ASSERT_TRUE(peer.Connect(port));
    ASSERT_EQ(peer.Read(18, pump).size(), 18u);
    uint8_t answer[16];
    Handshake_WriteAnswer(answer);
    peer.Send(std::string(reinterpret_cast<char*>(answer), 16));
    ASSERT_EQ(peer.Read(12, pump).size(), 12u);
    ASSERT_TRUE(FramesUntilEvents(1));
    // The header is complete and announces 4294967280 bytes, far above the cap of 65536. The
    // server has to decide from the header alone, because the announced bytes never come.
    peer.Send(U32(0xDEADC0DE) + U32(12) + U32(0xFFFFFFF0u) + "tail");
    EXPECT_TRUE(peer.SeesClose(pump));
    // This peer had finished the handshake and was reported as connected, so its forced close is
    // reported as well, unlike that of a peer that fails the handshake.
    ASSERT_TRUE(FramesUntilEvents(2));
    EXPECT_EQ(RecordedEvents()[1].Type(), 2);
    EXPECT_NE(Log().find("broke the framing"), std::string::npos);
}

TEST_F(ServerTest, ServerLimitsAndFailures)
{
    const int port = FreePort();
    // A client count out of range and kind 2 raise a script error, while kinds 3 and 9 just answer
    // -1. None of these calls may hold on to the port, which the server below still has to bind.
    RunSteps({
        {"network_create_server", {R(0), R(port), R(1015)}, "error: Maximum number of clients for server must be less than 1014 on this platform"},
        {"network_create_server", {R(0), R(port), R(0)}, "error: Maximum number of clients for server cannot be less than 1"},
        {"network_create_server", {R(2), R(port), R(4)}, "error: Error: Bluetooth not yet implemented"},
        {"network_create_server", {R(3), R(port), R(4)}, "-1"},
        {"network_create_server", {R(9), R(port), R(4)}, "-1"},
    });
    EXPECT_NE(Log().find("Error: Can't open main server socket\n"), std::string::npos);
    // 1014 is accepted; the same port twice fails the second bind.
    const int a = Id("network_create_server", {R(0), R(port), R(1014)});
    EXPECT_GE(a, 0);
    // The first server is still listening. On Linux, address reuse does not let a second socket
    // bind a port that has a listener, so the retry fails too.
    EXPECT_EQ(Real("network_create_server", {R(0), R(port), R(4)}), -1);
    EXPECT_NE(Log().find("Can't bind port even with SO_REUSEADDR"), std::string::npos);
    EXPECT_NE(Log().find("cannot bind port "), std::string::npos);
}

TEST_F(ServerTest, APortInItsWaitingPeriodIsBoundAgainWithAddressReuse)
{
    const int port = FreePort();
    const int first = Id("network_create_server_raw", {R(0), R(port), R(4)});
    ASSERT_GE(first, 0);
    {
        // The peer goes at the end of this block, before the second server is created. TCP starts
        // the waiting period of the side that closed first only once the other side has closed
        // too.
        TestPeer peer;
        ASSERT_TRUE(peer.Connect(port));
        ASSERT_TRUE(FramesUntilEvents(1));
        // The server closes first, so its side of the connection waits out its period.
        Call("network_destroy", {R(first)});
        // The pump is empty because no frame is needed: destroying the server has already closed
        // its connections.
        EXPECT_TRUE(peer.SeesClose([] {}));
    }
    const int second = Id("network_create_server_raw", {R(0), R(port), R(4)});
    EXPECT_GE(second, 0) << Log();
    // The line break in the searched text tells the first failure from the longer message about a
    // bind that fails even with SO_REUSEADDR. The retry is then looked for only after this
    // position.
    const size_t failed = Log().find("Can't bind port\n");
    ASSERT_NE(failed, std::string::npos);
    EXPECT_NE(Log().find("Setting SO_REUSEADDR and retrying...", failed), std::string::npos);
    EXPECT_EQ(Log().find("even with SO_REUSEADDR"), std::string::npos);
}

TEST_F(ServerTest, AsynchronousConnectFinishesInTheFramePoll)
{
    const int port = FreePort();
    const int server = Id("network_create_server", {R(0), R(port), R(4)});
    ASSERT_GE(server, 0);
    // The connect below relies on this setting to be finished by later frames.
    // BlockingAsyncConnectPostsItsResultAtOnce makes no such call.
    EXPECT_EQ(Real("network_set_config", {R(1), R(1)}), 0);
    const int client = Id("network_create_socket", {R(0)});
    // The return value is the socket's id and says nothing about success, which comes later in the
    // type 4 event.
    EXPECT_EQ(Real("network_connect_async", {R(client), S("localhost"), R(port)}), client);
    // The one result comes from the poll once the handshake has finished.
    ASSERT_TRUE(FramesUntil([](const std::vector<NetEvent>&) { return !OfType(4).empty() && !OfType(1).empty(); })) << Log();
    const std::vector<NetEvent> results = OfType(4);
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0].Real("succeeded"), 1);
    EXPECT_EQ(results[0].Real("socket"), client);
    EXPECT_EQ(results[0].Real("id"), client);
    EXPECT_EQ(results[0].Real("port"), port);
    // The event carries the resolved address, not the name "localhost" that was passed in.
    EXPECT_EQ(results[0].Text("ip"), "127.0.0.1");
    RecordedEvents().clear();
    const int32_t b = BufferOf("after async");
    EXPECT_EQ(Real("network_send_packet", {R(client), R(b), R(11)}), 23);
    ASSERT_TRUE(FramesUntilEvents(1));
    EXPECT_EQ(RecordedEvents()[0].bytes, "after async");

    // Nobody listens: the connect fails and says so once.
    RecordedEvents().clear();
    const int refused = Id("network_create_socket", {R(0)});
    EXPECT_EQ(Real("network_connect_raw_async", {R(refused), S("127.0.0.1"), R(FreePort())}), refused);
    ASSERT_TRUE(FramesUntilEvents(1));
    // Further frames after the first result would bring out a second one, which the count below
    // rules out.
    Frames(5);
    ASSERT_EQ(RecordedEvents().size(), 1u);
    EXPECT_EQ(RecordedEvents()[0].Type(), 4);
    EXPECT_EQ(RecordedEvents()[0].Real("succeeded"), 0);
}

TEST_F(ServerTest, BlockingAsyncConnectPostsItsResultAtOnce)
{
    const int port = FreePort();
    ASSERT_GE(Id("network_create_server_raw", {R(0), R(port), R(4)}), 0);
    const int client = Id("network_create_socket", {R(0)});
    EXPECT_EQ(Real("network_connect_raw_async", {R(client), S("127.0.0.1"), R(port)}), client);
    // Two events are due, the server's connection and the client's result. Picking the result by
    // type keeps the test independent of their order.
    ASSERT_TRUE(FramesUntilEvents(2));
    const std::vector<NetEvent> results = OfType(4);
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0].Real("succeeded"), 1);
    // A refused blocking connect answers a negative result.
    const int other = Id("network_create_socket", {R(0)});
    EXPECT_LT(Real("network_connect_raw", {R(other), S("127.0.0.1"), R(FreePort())}), 0);
}

TEST_F(ServerTest, HandshakeWithAPeerThatSendsTheWrongGreeting)
{
    TestPeer listener;
    const int port = listener.Listen();
    const int client = Id("network_create_socket", {R(0)});
    // The peer needs a thread of its own because network_connect blocks this one until the
    // handshake has succeeded or failed.
    std::thread peer([&] {
        pollfd p{listener.Fd(), POLLIN, 0};
        // The wait is limited to 3 seconds, so the join below cannot hang if the client never
        // connects.
        if (poll(&p, 1, 3000) != 1) return;
        TestPeer c(accept(listener.Fd(), nullptr, nullptr), true);
        // The length is given because the text ends in a zero byte that belongs to the 18. The
        // size is right and only the words differ, hence "size 18 expected 18" in the log.
        c.Send(std::string("QV:Someone-Else!!\0", 18));
        c.Read(16);
    });
    EXPECT_EQ(Real("network_connect", {R(client), S("127.0.0.1"), R(port)}), -1);
    peer.join();
    EXPECT_NE(Log().find("Socket(" + std::to_string(client) + "): synchronous handshake step 1 failed.\n"), std::string::npos);
    EXPECT_NE(Log().find("Process Handshake failed size 18 expected 18"), std::string::npos);
}

}  // namespace
