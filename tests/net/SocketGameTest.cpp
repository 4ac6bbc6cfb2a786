// A game played frame by frame receives what arrives on its sockets: the frame step's network
// poll reads a datagram and a TCP connection, and the asynchronous phase of the same frame
// performs the networking event of the objects that have it, with its map as async_load.
#include "game/GameRunSupport.h"
#include "net/SocketTestSupport.h"
#include "net/Server.h"

namespace {

class SocketGameTest : public GameRunFixture {
protected:
    void TearDown() override
    {
        Socket_FreeAll();
        Async_Shutdown();
        GameRunFixture::TearDown();
    }
    static std::string MapText(const char* key)
    {
        RValue k;
        RValue_InitString(&k, key);
        const DsMapEntry* e = DsMap_Get(async_load)->Find(&k);
        RValue_Release(&k);
        if (e == nullptr) return "<none>";
        if (e->value.Kind() == VALUE_STRING) return RValue_GetStringPtr(&e->value);
        char text[32];
        std::snprintf(text, sizeof text, "%g", e->value.val);
        return text;
    }
};

TEST_F(SocketGameTest, NetworkingEventsReachTheObjectsInTheirFrame)
{
    RoomSpec room{.name = "rm"};
    room.instances = {{.x = 0, .object = 0, .id = 100001}};
    ASSERT_TRUE(LoadGame({{"n", {{EVENT_OTHER, ASYNC_NETWORKING, "n.network"}}}}, {room}));
    std::vector<std::string> seen;
    actions["n.network"] = [&seen](CInstance*) {
        std::string line = "type " + MapText("type") + " id " + MapText("id");
        if (MapText("type") == "3") {
            IBuffer* b = Buffer_Get(std::stoi(MapText("buffer")));
            line += " '" + std::string(reinterpret_cast<const char*>(b->m_pData), static_cast<size_t>(b->m_Size)) + "'";
        }
        seen.push_back(line);
    };
    Start();
    TakeTrace();

    const int udpPort = FreePort(SOCK_DGRAM);
    const int udpServer = Network_CreateServer(1, udpPort, 4, true);
    const int tcpPort = FreePort();
    const int tcpServer = Network_CreateServer(0, tcpPort, 4, true);
    ASSERT_GE(udpServer, 0);
    ASSERT_GE(tcpServer, 0);
    TestPeer datagrams(SOCK_DGRAM), stream;
    datagrams.SendTo(udpPort, "over udp");
    ASSERT_TRUE(stream.Connect(tcpPort));
    for (int i = 0; i < 2000 && seen.size() < 2; ++i) {
        Frame();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0], "type 3 id " + std::to_string(udpServer) + " 'over udp'");
    EXPECT_EQ(seen[1], "type 1 id " + std::to_string(tcpServer));
    EXPECT_EQ(TakeTrace(), "n.network@100001 n.network@100001");
    // Outside the event there is no map, and the event's map and buffer are gone.
    EXPECT_EQ(async_load, -1);
    EXPECT_EQ(Async_CountRequests(), 0);
}

}  // namespace
