// The socket layer on localhost with 1 KB framed packets: messages per second from a client to a
// packet-mode TCP server, and between two reliable UDP sockets, each delivered as a network
// event with its map and buffer; and the round trip of one packet echoed back, over both.
#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "data/Buffer.h"
#include "data/Buffers.h"
#include "data/DsMap.h"
#include "data/DsServices.h"
#include "net/Network.h"
#include "net/NetworkBuiltins.h"
#include "net/ReliableUdp.h"
#include "net/Server.h"
#include "net/Socket.h"
#include "platform/Console.h"
#include "value/RValue.h"

namespace {

constexpr int32_t kPacket = 1024;
// One throughput iteration sends this many packets before it waits, so 64 * 1024 = 65,536 payload
// bytes are sent per iteration.
constexpr int kBatch = 64;

// Binds a throwaway loopback socket with port 0, which makes the kernel pick an unused port, and
// reads the choice back with getsockname. The socket is closed before returning so that the caller
// can bind the port itself. type is SOCK_STREAM or SOCK_DGRAM, since TCP and UDP ports are
// separate.
int FreePort(int type)
{
    const int fd = socket(AF_INET, type, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t n = sizeof a;
    getsockname(fd, reinterpret_cast<sockaddr*>(&a), &n);
    close(fd);
    return ntohs(a.sin_port);
}

// What the performed events told: data events per receiving id, and the last connect's socket.
int g_dataFor[kSocketTableSize];
int g_connection = -1;

// Looks a key up in the map async_load names, so it is meant to run inside an event dispatch. A
// missing key gives -1, which matches neither event type tested in Count.
double MapReal(const char* key)
{
    RValue k;
    RValue_InitString(&k, key);
    const DsMapEntry* e = DsMap_Get(async_load)->Find(&k);
    RValue_Release(&k);
    return e != nullptr ? e->value.val : -1;
}

void Count(int32_t)
{
    const int type = static_cast<int>(MapReal("type"));
    if (type == 3) ++g_dataFor[static_cast<int>(MapReal("id"))];
    if (type == 1) g_connection = static_cast<int>(MapReal("socket"));
}

// The counters change only in Count, which runs from this dispatch; every wait loop below must
// therefore keep calling Frame or it would never end.
void Frame()
{
    Network_Poll();
    Async_DispatchRequests(Count);
}

// kind is 0 for the TCP client and 1 for the UDP sockets. The slot index doubles as the socket's
// id, the same number that indexes g_dataFor.
int NewSocket(int32_t kind)
{
    const int slot = Socket_AllocSlot();
    kxSocket* s = new kxSocket(kind);
    s->m_id = slot;
    s->AllocReceiveBuffer(kSocketReceiveBuffer);
    SocketTable[slot].socket = s;
    return slot;
}

// Swaps DebugConsole for a dummy while it lives. saved is initialised before the constructor body
// replaces the pointer, so it holds the earlier console.
struct Quiet {
    DummyConsole console;
    tagIConsole* saved = DebugConsole;
    Quiet() { DebugConsole = &console; }
    ~Quiet() { DebugConsole = saved; }
};

// A packet-mode server and a connected client.
struct TcpPair {
    // Declared first, so it is destroyed last: Socket_FreeAll in the destructor body still runs
    // with the dummy console.
    Quiet quiet;
    int server = -1, client = -1, connection = -1;
    std::string payload = std::string(kPacket, 'p');
    TcpPair()
    {
        const int port = FreePort(SOCK_STREAM);
        server = Network_CreateServer(0, port, 4, false);
        client = NewSocket(0);
        // The global outlives each pair, so a value left from an earlier run would end the wait
        // below before this connection was reported.
        g_connection = -1;
        SocketTable[client].socket->ConnectWrap("127.0.0.1", port, true);
        while (g_connection < 0) Frame();
        connection = g_connection;
    }
    ~TcpPair() { Socket_FreeAll(); }
};

// Two reliable UDP sockets.
struct UdpPair {
    Quiet quiet;
    int a = -1, b = -1, portA = 0, portB = 0, buffer = -1;
    UdpPair()
    {
        portA = FreePort(SOCK_DGRAM);
        portB = FreePort(SOCK_DGRAM);
        a = NewSocket(1);
        b = NewSocket(1);
        for (int id : {a, b}) {
            kxSocket* s = SocketTable[id].socket;
            s->MakeSocket();
            // Each socket needs a port known in advance, because the other one addresses its
            // packets to it.
            s->Bind(id == a ? portA : portB);
            s->m_reliable = true;
        }
        buffer = Buffer_Create(kPacket, buffer_fixed, 1);
    }
    ~UdpPair()
    {
        Buffer_Free(buffer);
        Socket_FreeAll();
    }
};

void TcpThroughput(benchmark::State& state)
{
    TcpPair pair;
    kxSocket* client = SocketTable[pair.client].socket;
    int64_t messages = 0;
    for (auto _ : state) {
        // Counts are never reset, so progress is measured from a starting value: with before at
        // 128, the wait ends at 192.
        const int before = g_dataFor[pair.connection];
        for (int i = 0; i < kBatch; ++i) client->SendPacket(pair.payload.data(), kPacket);
        while (g_dataFor[pair.connection] < before + kBatch) Frame();
        messages += kBatch;
    }
    // UseRealTime makes this rate divide by wall time, so time spent waiting for delivery counts.
    state.counters["messages/s"] = benchmark::Counter(static_cast<double>(messages), benchmark::Counter::kIsRate);
}
// The time reported per iteration covers a whole batch of 64 messages, not one.
BENCHMARK(TcpThroughput)->Unit(benchmark::kMillisecond)->UseRealTime();

void TcpRoundTrip(benchmark::State& state)
{
    TcpPair pair;
    kxSocket* client = SocketTable[pair.client].socket;
    kxSocket* connection = SocketTable[pair.connection].socket;
    for (auto _ : state) {
        // Both counts are read before anything is sent, so neither leg's arrival can be mistaken
        // for an older one.
        const int there = g_dataFor[pair.connection], back = g_dataFor[pair.client];
        client->SendPacket(pair.payload.data(), kPacket);
        while (g_dataFor[pair.connection] == there) Frame();
        // The reply is the same payload sent afresh; the received bytes are not read back.
        connection->SendPacket(pair.payload.data(), kPacket);
        while (g_dataFor[pair.client] == back) Frame();
    }
}
BENCHMARK(TcpRoundTrip)->Unit(benchmark::kMicrosecond)->UseRealTime();

void ReliableUdpThroughput(benchmark::State& state)
{
    UdpPair pair;
    int64_t messages = 0;
    for (auto _ : state) {
        const int before = g_dataFor[pair.b];
        // Every send reuses the pair's one buffer, whose contents are never filled in here, as
        // only the size matters.
        for (int i = 0; i < kBatch; ++i) Network_SendUdp(pair.a, "127.0.0.1", pair.portB, pair.buffer, kPacket, true);
        while (g_dataFor[pair.b] < before + kBatch) Frame();
        messages += kBatch;
    }
    state.counters["messages/s"] = benchmark::Counter(static_cast<double>(messages), benchmark::Counter::kIsRate);
}
BENCHMARK(ReliableUdpThroughput)->Unit(benchmark::kMillisecond)->UseRealTime();

void ReliableUdpRoundTrip(benchmark::State& state)
{
    UdpPair pair;
    for (auto _ : state) {
        // As over TCP, one iteration is two deliveries: the second send waits until b's count has
        // moved, and the iteration ends when a's has.
        const int there = g_dataFor[pair.b], back = g_dataFor[pair.a];
        Network_SendUdp(pair.a, "127.0.0.1", pair.portB, pair.buffer, kPacket, true);
        while (g_dataFor[pair.b] == there) Frame();
        Network_SendUdp(pair.b, "127.0.0.1", pair.portA, pair.buffer, kPacket, true);
        while (g_dataFor[pair.a] == back) Frame();
    }
}
BENCHMARK(ReliableUdpRoundTrip)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
