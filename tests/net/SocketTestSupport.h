// The socket tests' fixture: the network, buffer and ds_map built-ins called from bytecode, the
// frame's poll and the asynchronous phase run by hand, every network event's map (and its
// buffer's bytes) recorded while it is performed; and test peers over plain system sockets on
// localhost.
#pragma once

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "data/Buffer.h"
#include "data/Buffers.h"
#include "data/DataStructures.h"
#include "data/DsMap.h"
#include "data/DsServices.h"
#include "net/AsyncRequests.h"
#include "net/Network.h"
#include "net/ReliableUdp.h"
#include "net/Socket.h"
#include "net/SocketEvents.h"
#include "support/BuiltinCalls.h"
#include "support/ConsoleCapture.h"

// One performed network event: its map's values and the bytes of its buffer.
struct NetEvent {
    std::map<std::string, double> reals;
    std::map<std::string, std::string> texts;
    std::string bytes;
    int32_t keys = 0;

    int Type() const { return static_cast<int>(Real("type")); }
    double Real(const std::string& key) const
    {
        auto it = reals.find(key);
        return it != reals.end() ? it->second : -999;
    }
    std::string Text(const std::string& key) const
    {
        auto it = texts.find(key);
        return it != texts.end() ? it->second : "<none>";
    }
};

inline std::vector<NetEvent>& RecordedEvents()
{
    static std::vector<NetEvent> events;
    return events;
}

inline void RecordEvent(int32_t number)
{
    EXPECT_EQ(number, 68);
    NetEvent e;
    CDS_Map* map = DsMap_Get(async_load);
    ASSERT_NE(map, nullptr);
    e.keys = map->Size();
    for (DsMapEntry* entry = map->FindFirst(); entry != nullptr; entry = map->FindNext(&entry->key)) {
        const std::string key = RValue_GetStringPtr(&entry->key);
        if (entry->value.Kind() == VALUE_STRING)
            e.texts[key] = RValue_GetStringPtr(&entry->value);
        else
            e.reals[key] = entry->value.val;
    }
    if (e.Type() == 3) {
        IBuffer* b = Buffer_Get(static_cast<int32_t>(e.Real("buffer")));
        EXPECT_NE(b, nullptr);
        if (b != nullptr) e.bytes.assign(reinterpret_cast<const char*>(b->m_pData), static_cast<size_t>(b->m_Size));
    }
    RecordedEvents().push_back(e);
}

// A free TCP/UDP port on localhost at the time of asking.
inline int FreePort(int type = SOCK_STREAM)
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

inline sockaddr_in Loopback(int port)
{
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<uint16_t>(port));
    return a;
}

// A peer over a plain system socket (TCP or UDP), with reads that wait a bounded time.
class TestPeer {
public:
    explicit TestPeer(int type = SOCK_STREAM) : m_fd(socket(AF_INET, type, 0)) {}
    explicit TestPeer(int fd, bool) : m_fd(fd) {}
    ~TestPeer() { Close(); }
    TestPeer(const TestPeer&) = delete;
    TestPeer& operator=(const TestPeer&) = delete;

    int Fd() const { return m_fd; }
    void Close()
    {
        if (m_fd >= 0) close(m_fd);
        m_fd = -1;
    }
    bool Connect(int port)
    {
        const sockaddr_in a = Loopback(port);
        return connect(m_fd, reinterpret_cast<const sockaddr*>(&a), sizeof a) == 0;
    }
    int Bind(int port = 0)
    {
        sockaddr_in a = Loopback(port);
        bind(m_fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
        socklen_t n = sizeof a;
        getsockname(m_fd, reinterpret_cast<sockaddr*>(&a), &n);
        return ntohs(a.sin_port);
    }
    int Listen()
    {
        const int port = Bind();
        listen(m_fd, 8);
        return port;
    }
    // The next connection, waiting while the game's side is pumped.
    int Accept(const std::function<void()>& pump)
    {
        for (int i = 0; i < 2000; ++i) {
            pollfd p{m_fd, POLLIN, 0};
            if (poll(&p, 1, 1) == 1) return accept(m_fd, nullptr, nullptr);
            pump();
        }
        return -1;
    }
    void Send(const std::string& bytes) { ASSERT_EQ(send(m_fd, bytes.data(), bytes.size(), MSG_NOSIGNAL), static_cast<ssize_t>(bytes.size())); }
    void SendTo(int port, const std::string& bytes)
    {
        const sockaddr_in a = Loopback(port);
        sendto(m_fd, bytes.data(), bytes.size(), 0, reinterpret_cast<const sockaddr*>(&a), sizeof a);
    }
    // Up to count bytes, reading until they came, the peer closed or the game stopped sending
    // (pump runs the game's side in between).
    std::string Read(size_t count, const std::function<void()>& pump = [] {})
    {
        std::string got;
        for (int i = 0; i < 2000 && got.size() < count; ++i) {
            pollfd p{m_fd, POLLIN, 0};
            if (poll(&p, 1, 1) == 1) {
                char buffer[65536];
                const ssize_t n = recv(m_fd, buffer, std::min(sizeof buffer, count - got.size()), 0);
                if (n <= 0) {
                    m_closed = true;
                    break;
                }
                got.append(buffer, static_cast<size_t>(n));
            } else {
                pump();
            }
        }
        return got;
    }
    // True when the game closed the connection (reads reach the end).
    bool SeesClose(const std::function<void()>& pump)
    {
        for (int i = 0; i < 2000 && !m_closed; ++i) {
            pollfd p{m_fd, POLLIN, 0};
            if (poll(&p, 1, 1) == 1) {
                char buffer[4096];
                const ssize_t n = recv(m_fd, buffer, sizeof buffer, 0);
                if (n <= 0) m_closed = true;
            } else {
                pump();
            }
        }
        return m_closed;
    }

private:
    int m_fd;
    bool m_closed = false;
};

inline std::string Bytes(std::initializer_list<int> values)
{
    std::string s;
    for (int v : values) s.push_back(static_cast<char>(v));
    return s;
}
inline std::string U32(uint32_t v) { return Bytes({int(v & 0xFF), int(v >> 8 & 0xFF), int(v >> 16 & 0xFF), int(v >> 24 & 0xFF)}); }
inline std::string Framed(const std::string& payload)
{
    return U32(0xDEADC0DE) + U32(12) + U32(static_cast<uint32_t>(payload.size())) + payload;
}

class SocketTest : public ::testing::Test, public BuiltinCalls {
protected:
    void SetUp() override
    {
        Start(false);
        Buffer_RegisterBuiltins();
        DS_RegisterBuiltins();
        Network_RegisterBuiltins();
        StartCalls();
        RecordedEvents().clear();
        g_network_connect_timeout = 2000;
        g_network_async_connect = false;
        DebugConsole = &m_debug;
    }
    void TearDown() override
    {
        Rely_SetWireHook(nullptr);
        Socket_FreeAll();
        Async_Shutdown();
        resend_time = 3.0f;
        ack_send_time = 1.0f;
        g_network_connect_timeout = 50000;
        g_network_async_connect = false;
        Network_MaxMessageSize = 64 * 1024 * 1024;
        RecordedEvents().clear();
        DebugConsole = m_savedDebug;
        DS_FreeAll();
        Buffer_FreeAll();
        StopCalls();
        Stop();
    }

    // One frame's network work: the poll, then the asynchronous phase.
    static void Frame()
    {
        Network_Poll();
        Async_DispatchRequests(RecordEvent);
    }
    // Frames until the predicate holds on the events so far (at most about two seconds).
    static bool FramesUntil(const std::function<bool(const std::vector<NetEvent>&)>& done)
    {
        for (int i = 0; i < 2000; ++i) {
            Frame();
            if (done(RecordedEvents())) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return false;
    }
    static bool FramesUntilEvents(size_t count)
    {
        return FramesUntil([count](const std::vector<NetEvent>& e) { return e.size() >= count; });
    }
    static void Frames(int count)
    {
        for (int i = 0; i < count; ++i) {
            Frame();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    static std::vector<NetEvent> OfType(int type)
    {
        std::vector<NetEvent> out;
        for (const NetEvent& e : RecordedEvents())
            if (e.Type() == type) out.push_back(e);
        return out;
    }

    // A buffer holding the bytes; its id.
    static int32_t BufferOf(const std::string& bytes)
    {
        const int32_t id = Buffer_Create(static_cast<int32_t>(bytes.size()), buffer_fixed, 1);
        if (!bytes.empty()) std::memcpy(Buffer_Get(id)->m_pData, bytes.data(), bytes.size());
        return id;
    }

    const std::string& Log() const { return m_debug.text; }

    RecordingConsole m_debug;
    tagIConsole* m_savedDebug = DebugConsole;
};
