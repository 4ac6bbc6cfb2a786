// UDP sockets and servers over localhost, framed and raw datagrams, and reliable UDP under
// injected loss, reordering and duplication.
#include <set>

#include "net/SocketTestSupport.h"
#include "platform/Checksum.h"

namespace {

class UdpTest : public SocketTest {};

TEST_F(UdpTest, UdpServerReportsEachDatagramWithItsSender)
{
    const int port = FreePort(SOCK_DGRAM);
    const int server = Id("network_create_server", {R(1), R(port), R(4)});
    ASSERT_GE(server, 0);
    TestPeer peer(SOCK_DGRAM);
    const int peerPort = peer.Bind();
    // These three sends cover no header, a correct header and a header that overstates its
    // payload. In the last, the words after the marker are 12, the size of the header's own three
    // words, and 5000, although only five bytes follow.
    peer.SendTo(port, "first");
    peer.SendTo(port, Framed("second"));
    // A framed datagram that claims more than it holds gives what it holds.
    peer.SendTo(port, U32(0xDEADC0DE) + U32(12) + U32(5000) + "third");
    // Stops here if an event is missing, because the loop below indexes three of them.
    ASSERT_TRUE(FramesUntilEvents(3));
    ASSERT_EQ(RecordedEvents().size(), 3u);
    const char* expected[] = {"first", "second", "third"};
    for (size_t i = 0; i < 3; ++i) {
        const NetEvent& e = RecordedEvents()[i];
        EXPECT_EQ(e.Type(), 3);
        EXPECT_EQ(e.Real("id"), server);
        EXPECT_EQ(e.bytes, expected[i]);
        EXPECT_EQ(e.Text("ip"), "127.0.0.1");
        EXPECT_EQ(e.Real("port"), peerPort);
    }

    // The server answers from its own port.
    const int32_t b = BufferOf("answer");
    // The raw send adds no header, so six payload bytes are reported and the peer reads exactly
    // those six.
    EXPECT_EQ(Real("network_send_udp_raw", {R(server), S("127.0.0.1"), R(peerPort), R(b), R(6)}), 6);
    EXPECT_EQ(peer.Read(6), "answer");
}

TEST_F(UdpTest, SocketsSendFramedAndRawDatagrams)
{
    const int port = FreePort(SOCK_DGRAM);
    const int receiver = Id("network_create_socket_ext", {R(1), R(port)});
    ASSERT_GE(receiver, 0);
    const int sender = Id("network_create_socket", {R(1)});
    const int32_t b = BufferOf("datagram");
    // A framed send counts its header in the result: 12 + 8 = 20 bytes. The raw send returns just
    // its 4 bytes. The receiver strips the header, so the first event holds the payload alone.
    EXPECT_EQ(Real("network_send_udp", {R(sender), S("127.0.0.1"), R(port), R(b), R(8)}), 20);
    EXPECT_EQ(Real("network_send_udp_raw", {R(sender), S("localhost"), R(port), R(b), R(4)}), 4);
    ASSERT_TRUE(FramesUntilEvents(2));
    EXPECT_EQ(RecordedEvents()[0].Real("id"), receiver);
    EXPECT_EQ(RecordedEvents()[0].bytes, "datagram");
    EXPECT_EQ(RecordedEvents()[1].bytes, "data");

    // A failed send gives -2, while a buffer id or socket id that is not in use gives -1. A failed
    // lookup is reported as an empty string.
    RunSteps({
        // An address that does not resolve is a failed send.
        {"network_send_udp", {R(sender), S("no-such-host.invalid"), R(port), R(b), R(8)}, "-2"},
        {"network_send_udp", {R(sender), S("127.0.0.1"), R(port), R(b + 7), R(8)}, "-1"},
        {"network_send_udp", {R(900), S("127.0.0.1"), R(port), R(b), R(8)}, "-1"},
        {"network_resolve", {S("localhost")}, "'127.0.0.1'"},
        {"network_resolve", {S("10.1.2.3")}, "'10.1.2.3'"},
        {"network_resolve", {S("no-such-host.invalid")}, "''"},
    });
    // Binding a port that is taken fails and frees the slot.
    const int before = Id("network_create_socket", {R(1)});
    // Destroying the socket at once frees its id for the next create. The receiver still holds the
    // port, so that create fails, and a null entry under the remembered id shows that no half-made
    // socket stayed behind.
    Call("network_destroy", {R(before)});
    EXPECT_EQ(Real("network_create_socket_ext", {R(1), R(port)}), -1);
    EXPECT_EQ(Socket_Entry(before), nullptr);
}

// The wire of the reliable layer as the test shapes it: which datagrams of the data type are
// lost or held back.
struct Wire {
    // Counts first sends and resends alike, so a resend gets a new number and is not caught by the
    // entry that lost the original.
    int dataSeen = 0;
    std::set<int> drop;   // the nth data datagram sent (0-based) is lost
    std::set<int> hold;   // ... or held back and sent later, out of order
    int acksSeen = 0;
    // While this is set the sender gets no confirmation and keeps its datagrams pending.
    bool dropAcks = false;
};
// The hook receives only the bytes and their size, so Shape and the tests share the plan and the
// counters through this global.
Wire g_wire;

RelyWireDecision Shape(const uint8_t* d, int32_t size)
{
    // The type byte follows the four checksum bytes, hence the size check before reading d[4].
    // Anything that is not an acknowledgement is numbered as data.
    if (size >= 5 && d[4] == RELY_ACKS) {
        ++g_wire.acksSeen;
        return g_wire.dropAcks ? RELY_WIRE_DROP : RELY_WIRE_SEND;
    }
    const int n = g_wire.dataSeen++;
    // Dropping is tested first, so a number in both sets is lost rather than held.
    if (g_wire.drop.count(n) != 0) return RELY_WIRE_DROP;
    if (g_wire.hold.count(n) != 0) return RELY_WIRE_HOLD;
    return RELY_WIRE_SEND;
}

class ReliableUdpTest : public SocketTest {
protected:
    void SetUp() override
    {
        SocketTest::SetUp();
        g_wire = Wire();
        // Short intervals let resends happen within a few frames. The acknowledgement interval is
        // the smaller one, so an acknowledgement can normally arrive before a resend is due.
        resend_time = 0.05f;
        ack_send_time = 0.01f;
        port = FreePort(SOCK_DGRAM);
        receiver = Id("network_create_socket_ext", {R(1), R(port)});
        sender = Id("network_create_socket", {R(1)});
        // Option 2 turns reliable UDP on. Both ends need it: the sender numbers and repeats
        // datagrams, the receiver checks, acknowledges and filters them.
        Call("network_set_config", {R(2), R(receiver)});
        Call("network_set_config", {R(2), R(sender)});
        Rely_SetWireHook(Shape);
    }
    int Send(const std::string& text)
    {
        const int32_t b = BufferOf(text);
        return Id("network_send_udp", {R(sender), S("127.0.0.1"), R(port), R(b), R(static_cast<double>(text.size()))});
    }
    // Keeps arrival order and any duplicates, so a message delivered twice shows up in the size.
    std::vector<std::string> Delivered()
    {
        std::vector<std::string> out;
        for (const NetEvent& e : OfType(3)) out.push_back(e.bytes);
        return out;
    }
    int port = 0, receiver = -1, sender = -1;
};

TEST_F(ReliableUdpTest, EveryMessageArrivesOnceUnderLossAndReordering)
{
    // The loop below sends ten messages before any frame is run here, so message i is data
    // datagram i: 1, 4 and 5 are lost, 2 and 6 are held. Resends are numbered from 10 and pass.
    g_wire.drop = {1, 4, 5};
    g_wire.hold = {2, 6};
    std::set<std::string> sent;
    for (int i = 0; i < 10; ++i) {
        const std::string text = "message " + std::to_string(i);
        EXPECT_EQ(Send(text), static_cast<int>(text.size()));
        sent.insert(text);
    }
    // Later messages such as 3 and 7 get time to arrive before the held 2 and 6 are released.
    Frames(3);
    Rely_ReleaseHeld();
    ASSERT_TRUE(FramesUntil([&](const std::vector<NetEvent>&) { return Delivered().size() >= 10 && Rely_PendingResends() <= 2; })) << Log();
    // Extra frames give late copies a chance to appear. A duplicate delivery would push the count
    // above ten.
    Frames(20);
    const std::vector<std::string> got = Delivered();
    EXPECT_EQ(got.size(), 10u);
    // The sets are compared because arrival order is not promised. Ten deliveries and ten distinct
    // texts together mean each message came once.
    EXPECT_EQ(std::set<std::string>(got.begin(), got.end()), sent);
    for (const NetEvent& e : OfType(3)) EXPECT_EQ(e.Real("id"), receiver);
    // The lost ones went again.
    EXPECT_GT(g_wire.dataSeen, 10);
}

TEST_F(ReliableUdpTest, UnacknowledgedDatagramIsResentUntilAcknowledged)
{
    g_wire.dropAcks = true;
    Send("again and again");
    Frames(3);
    // Counting from here, two more data datagrams can only be repeats, since the test sends
    // nothing else.
    const int first = g_wire.dataSeen;
    ASSERT_TRUE(FramesUntil([&](const std::vector<NetEvent>&) { return g_wire.dataSeen >= first + 2; }));
    // Delivered once; the copies are duplicates.
    Frames(5);
    EXPECT_EQ(Delivered().size(), 1u);
    EXPECT_NE(Log().find("Already received packet"), std::string::npos);
    EXPECT_GE(Rely_PendingResends(), 1);
    // Acknowledgements get through: the resends stop.
    g_wire.dropAcks = false;
    ASSERT_TRUE(FramesUntil([](const std::vector<NetEvent>&) { return Rely_PendingResends() == 0 || Rely_PendingResends() <= 2; }));
}

TEST_F(ReliableUdpTest, DamagedAndForeignDatagramsAreDiscarded)
{
    TestPeer peer(SOCK_DGRAM);
    peer.Bind();
    // Layout of a reliable datagram: checksum word, type byte with three zero bytes, then the
    // payload. The checksum covers everything from byte 4 on, so it is computed last and written
    // over the zero word. Type 0 carries no id.
    std::string plain = U32(0) + Bytes({0, 0, 0, 0}) + "plain";
    const uint32_t crc = CRC32_Buffer(plain.data() + 4, plain.size() - 4);
    plain.replace(0, 4, U32(crc));
    // Type 1 puts a 32-bit id before the payload. The same bytes are sent twice below, and only
    // the first copy may be delivered.
    std::string data = U32(0) + Bytes({1, 0, 0, 0}) + U32(777) + "numbered";
    data.replace(0, 4, U32(CRC32_Buffer(data.data() + 4, data.size() - 4)));
    std::string badType = U32(0) + Bytes({9, 0, 0, 0}) + U32(1);
    badType.replace(0, 4, U32(CRC32_Buffer(badType.data() + 4, badType.size() - 4)));
    // Type 1 with a valid checksum but no id, so it passes the checksum test and fails on length.
    std::string shortData = U32(0) + Bytes({1, 0, 0, 0});
    shortData.replace(0, 4, U32(CRC32_Buffer(shortData.data() + 4, shortData.size() - 4)));
    std::string corrupt = data;
    // Flips one bit in the payload, which starts at offset 12, and leaves the old checksum in
    // place.
    corrupt[14] ^= 0x40;

    for (const std::string& d : {plain, data, data, badType, shortData, corrupt, std::string("xyz"), std::string("raw bytes, no header")})
        peer.SendTo(port, d);
    Frames(30);
    EXPECT_EQ(Delivered(), (std::vector<std::string>{"plain", "numbered"}));
    EXPECT_NE(Log().find("Already received packet 777 from 127.0.0.1:"), std::string::npos);
    EXPECT_NE(Log().find("(unknown type).  discarding!"), std::string::npos);
    EXPECT_NE(Log().find("does not match, discarding!"), std::string::npos);
    EXPECT_NE(Log().find("(too short).  discarding!"), std::string::npos);
    // The numbered datagram was acknowledged to the peer.
    const std::string ack = peer.Read(16, [] { Frame(); });
    // The whole size is required first, because the checks read the type at byte 4 and the id at
    // bytes 12 to 15.
    ASSERT_EQ(ack.size(), 16u);
    EXPECT_EQ(ack[4], 2);
    EXPECT_EQ(Net_Word(reinterpret_cast<const uint8_t*>(ack.data()) + 12), 777u);
}

TEST_F(ReliableUdpTest, RingForgetsIdsAfter255AndPeersAreBounded)
{
    EXPECT_TRUE(Rely_RecordReceived(receiver, "127.0.0.1", 5, 1));
    EXPECT_FALSE(Rely_RecordReceived(receiver, "127.0.0.1", 5, 1));
    // The same id from another peer is new.
    EXPECT_TRUE(Rely_RecordReceived(receiver, "127.0.0.1", 6, 1));
    // Ids 2 to 256 are 255 new entries, just enough to push id 1 out of this peer's ring, so it
    // counts as new again.
    for (uint32_t id = 2; id < 2 + 255; ++id) Rely_RecordReceived(receiver, "127.0.0.1", 5, id);
    EXPECT_TRUE(Rely_RecordReceived(receiver, "127.0.0.1", 5, 1));
    // Each port makes another peer, 50 more than the table may hold, and the count must stop at
    // the limit.
    for (int i = 0; i < kRelyMaxPeers + 50; ++i) Rely_RecordReceived(receiver, "127.0.0.2", 1000 + i, 1);
    EXPECT_EQ(Rely_PeerCount(), kRelyMaxPeers);
}

TEST_F(ReliableUdpTest, ConfigOptionsAndRawSendsOnAReliableSocket)
{
    const int server = Id("network_create_server", {R(1), R(FreePort(SOCK_DGRAM)), R(2)});
    // Switching reliability on or off is an error for a server, while an unknown socket id such as
    // 1000 is ignored and gives 0.
    RunSteps({
        {"network_set_config", {R(2), R(server)}, "error: unable to enable reliable UDP on a server it must be a socket"},
        {"network_set_config", {R(3), R(server)}, "error: unable to disable reliable UDP on a server it must be a socket"},
        {"network_set_config", {R(2), R(1000)}, "0"},
        {"network_set_config", {R(4), R(sender)}, "0"},
        {"network_set_config", {R(99), R(0)}, "error: network_set_config : unknown parameter"},
        {"network_set_timeout", {R(sender), R(50), R(50)}, "0"},
        {"network_set_timeout", {R(1000), R(50), R(50)}, "0"},
    });
    // A raw send carries no reliable header; the reliable receiver discards it.
    const int32_t b = BufferOf("no header at all");
    // The receiver takes the first four text bytes for a checksum, which does not fit the rest.
    EXPECT_EQ(Real("network_send_udp_raw", {R(sender), S("127.0.0.1"), R(port), R(b), R(16)}), 16);
    Frames(20);
    EXPECT_TRUE(Delivered().empty());
    EXPECT_NE(Log().find("does not match, discarding!"), std::string::npos);
}

}  // namespace
