// WebSocket servers and clients over localhost: the upgrade on both sides, masked frames from a
// test peer, packet mode inside frames between a server and a client of this program, control
// frames and peers that break the protocol.
#include <cstring>

#include "net/SocketTestSupport.h"
#include "net/WebSocket.h"

namespace {

// The key here and the accept value in kAnswer belong together; changing one requires changing the
// other.
const char* const kRequest =
    "GET / HTTP/1.1\r\nHost: localhost\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
    "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n";
// Compared byte for byte with what the server sends, so header order and spacing matter.
const char* const kAnswer =
    "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
    "Sec-WebSocket-Accept: s3pPLMBiTxaQ9kYGzzhZRbK+xOo=\r\n\r\n";

// A client frame: masked with a fixed key.
std::string ClientFrame(int first, const std::string& payload, bool masked = true)
{
    std::string f;
    f.push_back(static_cast<char>(first));
    // The length goes straight into the low seven bits, so this helper suits payloads of up to 125
    // bytes.
    f.push_back(static_cast<char>(payload.size() | (masked ? 0x80 : 0)));
    const std::string key = "\x01\x02\x03\x04";
    if (masked) f += key;
    for (size_t i = 0; i < payload.size(); ++i) f.push_back(masked ? static_cast<char>(payload[i] ^ key[i & 3]) : payload[i]);
    return f;
}

class WebSocketTest : public SocketTest {
protected:
    // A raw WebSocket server of this program and a test peer past the upgrade.
    int UpgradedPeer(TestPeer& peer, int* connection)
    {
        // Google Test's ASSERT macros need a void function, so this helper uses EXPECT and a
        // caller goes on after a failure. The connection id is then -1 if no event came.
        const int port = FreePort();
        const int server = Id("network_create_server_raw", {R(6), R(port), R(4)});
        EXPECT_GE(server, 0);
        EXPECT_TRUE(peer.Connect(port));
        peer.Send(kRequest);
        // The server runs only inside frames on this same thread, so the read has to pump them
        // while it waits. Reading exactly the answer's length leaves anything later for the test.
        EXPECT_EQ(peer.Read(std::strlen(kAnswer), pump), kAnswer);
        EXPECT_TRUE(FramesUntilEvents(1));
        *connection = RecordedEvents().empty() ? -1 : static_cast<int>(RecordedEvents()[0].Real("socket"));
        return server;
    }
    std::function<void()> pump = [] { Frame(); };
};

TEST_F(WebSocketTest, RawServerUpgradesAndExchangesFrames)
{
    TestPeer peer;
    int connection;
    const int server = UpgradedPeer(peer, &connection);
    // Taken as a copy, because the frames run below add more events to the list.
    const NetEvent connect = RecordedEvents()[0];
    EXPECT_EQ(connect.Type(), 1);
    EXPECT_EQ(connect.Real("id"), server);
    EXPECT_NE(Log().find("WebSocket handshake completed, switching to WS protocol."), std::string::npos);

    // A message in two masked fragments and one whole frame, in one send.
    peer.Send(ClientFrame(0x02, "hel") + ClientFrame(0x80, "lo") + ClientFrame(0x82, "again"));
    // The connect event is the first of the three. The two fragments must give one event and the
    // whole frame another.
    ASSERT_TRUE(FramesUntilEvents(3));
    EXPECT_EQ(RecordedEvents()[1].bytes, "hello");
    EXPECT_EQ(RecordedEvents()[2].bytes, "again");
    // Data events carry the connection's id, while the connect event carried the server's id and
    // named the connection in its socket field.
    EXPECT_EQ(RecordedEvents()[1].Real("id"), connection);

    // The server's frames are unmasked binary frames.
    const int32_t b = BufferOf("to peer");
    // Two header bytes plus 7 payload bytes give 9. There is no masking key in this direction.
    EXPECT_EQ(Real("network_send_raw", {R(connection), R(b), R(7)}), 9);
    EXPECT_EQ(peer.Read(9, pump), std::string("\x82\x07", 2) + "to peer");
    // Packet mode puts its 12-byte header inside the frame: 2 + 12 + 7 = 21, and the frame length
    // is 19, or 0x13.
    EXPECT_EQ(Real("network_send_packet", {R(connection), R(b), R(7)}), 21);
    EXPECT_EQ(peer.Read(21, pump), std::string("\x82\x13", 2) + Framed("to peer"));

    // A ping gets a pong with its payload.
    peer.Send(ClientFrame(0x89, "are you there"));
    // 0x8a is a final pong frame and 0x0d its 13 payload bytes, 15 bytes in all.
    EXPECT_EQ(peer.Read(15, pump), std::string("\x8a\x0d", 2) + "are you there");
}

TEST_F(WebSocketTest, UnmaskedClientFrameClosesTheConnection)
{
    TestPeer peer;
    int connection;
    UpgradedPeer(peer, &connection);
    peer.Send(ClientFrame(0x82, "bare", false));
    // A server must refuse client frames without a mask. The peer sees the close, the program gets
    // a disconnect event but no data event, and the socket entry is gone.
    EXPECT_TRUE(peer.SeesClose(pump));
    ASSERT_TRUE(FramesUntilEvents(2));
    EXPECT_EQ(RecordedEvents()[1].Type(), 2);
    EXPECT_EQ(OfType(3).size(), 0u);
    EXPECT_EQ(Socket_Entry(connection), nullptr);
}

TEST_F(WebSocketTest, FrameWithAHugeLengthClosesTheConnection)
{
    Network_MaxMessageSize = 1 << 20;
    TestPeer peer;
    int connection;
    UpgradedPeer(peer, &connection);
    // 0xFF is the mask bit with length code 127, and the eight length bytes give 2^40, far above
    // the cap. The low 32 bits are zero, so a length cut to 32 bits would look like an empty
    // frame. Only two payload bytes follow, so the decision rests on the header.
    peer.Send(Bytes({0x82, 0xFF, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 1, 2, 3, 4}) + "xx");
    EXPECT_TRUE(peer.SeesClose(pump));
    EXPECT_EQ(OfType(3).size(), 0u);
}

TEST_F(WebSocketTest, BadUpgradeRequestsAreDroppedWithoutEvents)
{
    // One server takes each bad peer in turn, so it must keep listening after a failed handshake.
    const int port = FreePort();
    ASSERT_GE(Id("network_create_server_raw", {R(6), R(port), R(4)}), 0);
    struct Case {
        std::string request;
        const char* reason;
    } cases[] = {
        {"POST / HTTP/1.1\r\n\r\n", "first packet isn't a HTTP request"},
        {"GET / HTTP/1.1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n\r\n", "'Sec-WebSocket-Key' was not sent"},
        {"GET / HTTP/1.1\r\nUpgrade: nothing\r\n\r\n", "'Upgrade' is not 'websocket'"},
    };
    for (const Case& c : cases) {
        TestPeer peer;
        ASSERT_TRUE(peer.Connect(port));
        peer.Send(c.request);
        EXPECT_TRUE(peer.SeesClose(pump)) << c.reason;
        EXPECT_NE(Log().find(std::string("WS handshake failed (") + c.reason + ")"), std::string::npos) << c.reason;
    }
    EXPECT_NE(Log().find("Request data: P O S T"), std::string::npos);
    // A connection is announced only after its upgrade has succeeded, so these peers leave traces
    // in the log alone.
    EXPECT_TRUE(RecordedEvents().empty());
}

TEST_F(WebSocketTest, PacketModeServerAndClientOfThisProgram)
{
    const int port = FreePort();
    const int server = Id("network_create_server", {R(6), R(port), R(4)});
    ASSERT_GE(server, 0);
    const int client = Id("network_create_socket", {R(6)});
    ASSERT_EQ(Real("network_connect", {R(client), S("localhost"), R(port)}), 0) << Log();
    EXPECT_NE(Log().find("synchronous WebSocket handshake completed"), std::string::npos);
    // The connect call reports the client's side; the server's connect event is awaited separately
    // because it supplies the id of the accepted connection.
    ASSERT_TRUE(FramesUntil([](const std::vector<NetEvent>&) { return !OfType(1).empty(); })) << Log();
    const int connection = static_cast<int>(OfType(1)[0].Real("socket"));
    // Clearing the list lets the indexes below start at 0.
    RecordedEvents().clear();

    // 70000 bytes need the 64-bit length form, so a large message is tested through real sockets
    // as well.
    const std::string big(70000, 'w');
    const int32_t small = BufferOf("small"), large = BufferOf(big);
    EXPECT_GT(Real("network_send_packet", {R(client), R(small), R(5)}), 0);
    // The result includes the headers, so it must exceed the payload size.
    EXPECT_GT(Real("network_send_packet", {R(client), R(large), R(70000)}), 70000);
    ASSERT_TRUE(FramesUntilEvents(2));
    EXPECT_EQ(RecordedEvents()[0].Real("id"), connection);
    EXPECT_EQ(RecordedEvents()[0].bytes, "small");
    EXPECT_EQ(RecordedEvents()[1].bytes, big);
    RecordedEvents().clear();
    // The reply tests the other direction, where frames are unmasked and the event carries the
    // client's id.
    EXPECT_GT(Real("network_send_packet", {R(connection), R(small), R(5)}), 0);
    ASSERT_TRUE(FramesUntilEvents(1));
    EXPECT_EQ(RecordedEvents()[0].Real("id"), client);
    EXPECT_EQ(RecordedEvents()[0].bytes, "small");
}

TEST_F(WebSocketTest, AsynchronousClientHandshakeRunsFrameByFrame)
{
    const int port = FreePort();
    ASSERT_GE(Id("network_create_server", {R(6), R(port), R(4)}), 0);
    Call("network_set_config", {R(1), R(1)});
    const int client = Id("network_create_socket", {R(6)});
    EXPECT_EQ(Real("network_connect_async", {R(client), S("127.0.0.1"), R(port)}), client);
    // Type 4 reports the end of the client's connect and type 1 the server's new connection.
    // Waiting for both avoids relying on which comes first.
    ASSERT_TRUE(FramesUntil([](const std::vector<NetEvent>&) { return !OfType(4).empty() && !OfType(1).empty(); })) << Log();
    EXPECT_EQ(OfType(4)[0].Real("succeeded"), 1);
    EXPECT_NE(Log().find("Starting WebSocket handshake for socket(" + std::to_string(client) + ")"), std::string::npos);
    RecordedEvents().clear();
    const int32_t b = BufferOf("over ws");
    EXPECT_GT(Real("network_send_packet", {R(client), R(b), R(7)}), 0);
    ASSERT_TRUE(FramesUntilEvents(1));
    EXPECT_EQ(RecordedEvents()[0].bytes, "over ws");
}

TEST_F(WebSocketTest, RawClientUpgradesToARawServer)
{
    const int port = FreePort();
    ASSERT_GE(Id("network_create_server_raw", {R(6), R(port), R(4)}), 0);
    const int client = Id("network_create_socket", {R(6)});
    ASSERT_EQ(Real("network_connect_raw", {R(client), S("127.0.0.1"), R(port)}), 0) << Log();
    ASSERT_TRUE(FramesUntilEvents(1));
    const int connection = static_cast<int>(RecordedEvents()[0].Real("socket"));
    RecordedEvents().clear();
    const int32_t b = BufferOf("raw ws");
    // A client frame has 2 header bytes, 4 key bytes and 6 payload bytes, hence 12. The same send
    // from a server would be 8.
    EXPECT_EQ(Real("network_send_raw", {R(client), R(b), R(6)}), 12);
    ASSERT_TRUE(FramesUntilEvents(1));
    EXPECT_EQ(RecordedEvents()[0].Real("id"), connection);
    EXPECT_EQ(RecordedEvents()[0].bytes, "raw ws");
}

TEST_F(WebSocketTest, ClientRejectsAnAnswerWithTheWrongAcceptValue)
{
    TestPeer listener;
    // Listening starts before the thread and the connect call, so the port is ready when the
    // client arrives.
    const int port = listener.Listen();
    const int client = Id("network_create_socket", {R(6)});
    // The connect call blocks until the handshake ends, so the answering side needs its own
    // thread.
    std::thread peer([&] {
        // The three-second limit lets the thread finish, and the join return, even if no client
        // connects.
        pollfd p{listener.Fd(), POLLIN, 0};
        if (poll(&p, 1, 3000) != 1) return;
        TestPeer c(accept(listener.Fd(), nullptr, nullptr), true);
        c.Read(100);
        c.Send(kAnswer);  // the accept value of another key
        // Stays until the client closes, so the failure comes from the accept value and not from a
        // connection cut off early.
        c.SeesClose([] {});
    });
    EXPECT_EQ(Real("network_connect_raw", {R(client), S("127.0.0.1"), R(port)}), -1);
    // The thread uses the listener by reference and must end before it goes out of scope.
    // Destroying a joinable std::thread would also terminate the program.
    peer.join();
    EXPECT_NE(Log().find("synchronous WebSocket handshake failed"), std::string::npos);
}

}  // namespace
