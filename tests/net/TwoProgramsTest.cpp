// Two real quorvane programs talking over loopback: a builder game serves and another connects,
// over packet-mode TCP, packet-mode WebSocket and reliable UDP. The client sends a run of
// messages of awkward sizes, the server writes down what it received and echoes each message
// back, and both end by themselves with exit code 0; what each wrote into its save area shows
// every byte arrived exactly once and in order. The reliable UDP pair talks through a small
// relay in the test that drops one data datagram and doubles another.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "../../demo/Script.h"
#include "net/SocketTestSupport.h"
#include "support/BytecodeAssembler.h"
#include "support/GameDataBuilder.h"
#include "support/ProcessTree.h"
#include "support/ProgramRun.h"
#include "support/TempDir.h"

namespace {

namespace fs = std::filesystem;
using namespace demo;

enum Transport { kTcp = 0, kUdp = 1, kWebSocket = 6 };

// The built-ins the two games call, in the order of their function indices.
const std::vector<std::string> kBuiltins = {
    "parameter_string", "parameter_count", "real", "string", "buffer_create", "buffer_delete", "buffer_load", "buffer_read",
    "buffer_write", "buffer_copy", "buffer_seek", "buffer_tell", "buffer_get_size", "buffer_save_ext", "ds_map_find_value",
    "network_create_server", "network_create_socket", "network_create_socket_ext", "network_connect", "network_send_packet",
    "network_send_udp", "network_set_config", "file_text_open_write", "file_text_write_string", "file_text_close", "game_end"};

constexpr int kBufferFixed = 0, kBufferGrow = 1, kBufferU32 = 5, kSeekRelative = 1;

// The game's command line ends in five numbers: the transport, the server's port, the port the
// client sends its datagrams to, the client's own datagram port and the count of messages.
Expr Param(int k) { return Call("real", {Call("parameter_string", {Call("parameter_count") - Num(5 - k)})}); }
Expr AsyncLoad(const std::string& key)
{
    UsedVariables().builtin.insert("async_load");
    return Call("ds_map_find_value", {Expr{"push.v $async_load$ self\n"}, Str(key)});
}
Cond IsUdp() { return Global("kind") == Num(kUdp); }

Stmt WriteText(const std::string& file, const Expr& text)
{
    return SetGlobal("f", Call("file_text_open_write", {Str(file)})) + Do(Call("file_text_write_string", {Global("f"), text})) +
           Do(Call("file_text_close", {Global("f")}));
}

// The networking event of both games: every event type goes into the log; a data event's
// payload is appended to rx as {u32 size, bytes}; the server echoes it to its sender.
Stmt Record(bool server)
{
    Stmt echo = If(IsUdp(),
                   Do(Call("network_send_udp", {Global("sock"), AsyncLoad("ip"), AsyncLoad("port"), Global("b"), Global("n")})),
                   Do(Call("network_send_packet", {AsyncLoad("id"), Global("b"), Global("n")})));
    return Block({
        SetGlobal("t", AsyncLoad("type")),
        SetGlobal("log", Global("log") + Call("string", {Global("t")}) + Str(" ")),
        If(Global("t") == Num(3), Block({
                                      SetGlobal("b", AsyncLoad("buffer")),
                                      SetGlobal("n", AsyncLoad("size")),
                                      Do(Call("buffer_write", {Global("rx"), Num(kBufferU32), Global("n")})),
                                      Do(Call("buffer_copy", {Global("b"), Num(0), Global("n"), Global("rx"), Call("buffer_tell", {Global("rx")})})),
                                      Do(Call("buffer_seek", {Global("rx"), Num(kSeekRelative), Global("n")})),
                                      server ? echo : Stmt(),
                                      SetGlobal("got", Global("got") + Num(1)),
                                  })),
    });
}

Stmt Finish(const std::string& file)
{
    return Block({Do(Call("buffer_save_ext", {Global("rx"), Str(file), Num(0), Call("buffer_tell", {Global("rx")})})),
                  WriteText("log.txt", Global("log")), Do(Call("game_end"))});
}

// Both games: the transport and the count from the command line, and nothing received yet.
Stmt Setup()
{
    return Block({SetGlobal("kind", Param(0)), SetGlobal("count", Param(4)),
                  SetGlobal("rx", Call("buffer_create", {Num(1024), Num(kBufferGrow), Num(1)})), SetGlobal("got", Num(0))});
}

Stmt ServerCreate()
{
    return Script({
        Setup(),
        SetGlobal("log", Str("")),
        If(IsUdp(),
           Block({SetGlobal("sock", Call("network_create_socket_ext", {Num(kUdp), Param(1)})),
                  Do(Call("network_set_config", {Num(2), Global("sock")}))}),
           SetGlobal("sock", Call("network_create_server", {Global("kind"), Param(1), Num(4)}))),
        WriteText("ready.txt", Call("string", {Global("sock")})),
    });
}

// A stream server ends when its client has gone after the last message; a datagram server
// when the last message is in.
Stmt ServerNetworking()
{
    return Script({
        Record(true),
        If(Global("got") == Global("count"),
           If(IsUdp(), Finish("received.bin"), If(Global("t") == Num(2), Finish("received.bin")))),
    });
}

// The client sends every message of messages.bin ({u32 size, bytes} each) at once, logging each
// send's result after the connect's.
Stmt ClientCreate()
{
    return Script({
        Setup(),
        If(IsUdp(),
           Block({SetGlobal("sock", Call("network_create_socket_ext", {Num(kUdp), Param(3)})),
                  Do(Call("network_set_config", {Num(2), Global("sock")})), SetGlobal("r", Num(0))}),
           Block({SetGlobal("sock", Call("network_create_socket", {Global("kind")})),
                  SetGlobal("r", Call("network_connect", {Global("sock"), Str("127.0.0.1"), Param(1)}))})),
        SetGlobal("log", Str("connect ") + Call("string", {Global("r")}) + Str(" sent ")),
        SetGlobal("src", Call("buffer_load", {Str("messages.bin")})),
        While(Call("buffer_tell", {Global("src")}) < Call("buffer_get_size", {Global("src")}),
              Block({
                  SetGlobal("n", Call("buffer_read", {Global("src"), Num(kBufferU32)})),
                  SetGlobal("b", Call("buffer_create", {Global("n"), Num(kBufferFixed), Num(1)})),
                  Do(Call("buffer_copy", {Global("src"), Call("buffer_tell", {Global("src")}), Global("n"), Global("b"), Num(0)})),
                  Do(Call("buffer_seek", {Global("src"), Num(kSeekRelative), Global("n")})),
                  If(IsUdp(),
                     SetGlobal("r", Call("network_send_udp", {Global("sock"), Str("127.0.0.1"), Param(2), Global("b"), Global("n")})),
                     SetGlobal("r", Call("network_send_packet", {Global("sock"), Global("b"), Global("n")}))),
                  SetGlobal("log", Global("log") + Call("string", {Global("r")}) + Str(" ")),
                  Do(Call("buffer_delete", {Global("b")})),
              })),
        SetGlobal("log", Global("log") + Str("events ")),
        WriteText("sent.txt", Global("log")),
    });
}

Stmt ClientNetworking() { return Script({Record(false), If(Global("got") == Global("count"), Finish("echoed.bin"))}); }

// One object whose create and networking events run the scripts, alone in the game's one room.
// The scripts are made here, so that the variables they name are this game's alone.
void WriteGame(const std::string& path, const std::string& displayName, Stmt (*createScript)(), Stmt (*networkingScript)())
{
    UsedVariables() = {};
    const Stmt create = createScript(), networking = networkingScript();
    AsmNames names;
    for (const std::string& b : kBuiltins) names.Function(b);
    GameDataBuilder game;
    game.Header({.displayName = displayName, .lastInstanceId = 100010, .windowWidth = 64, .windowHeight = 64, .roomOrder = {0}});
    game.Options({});
    const int32_t createCode = game.Code({.name = "qvl_Object_peer_Create_0", .bytecode = Asm(create, names)});
    const int32_t networkCode = game.Code({.name = "qvl_Object_peer_Other_68", .bytecode = Asm(networking, names)});
    game.Objects({ObjectSpec{.name = "peer", .events = {{0, 0, createCode}, {7, 68, networkCode}}}});
    RoomSpec room{.name = "rm_peer", .width = 64, .height = 64};
    room.instances = {{.object = 0, .id = 100001}};
    game.Rooms({room});
    std::vector<FunctionSpec> functions;
    for (size_t f = 0; f < kBuiltins.size(); ++f) {
        std::vector<CodePlace> places = game.CallsTo(static_cast<int32_t>(f));
        if (!places.empty()) functions.push_back({kBuiltins[f], places});
    }
    game.Functions(functions);
    std::vector<VariableSpec> variables;
    int32_t globals = 0;
    for (const std::string& n : UsedVariables().global) variables.push_back({n, -5, globals++, game.ReferencesTo(names.FindVariable(n))});
    for (const std::string& n : UsedVariables().builtin) variables.push_back({n, -1, -6, game.ReferencesTo(names.FindVariable(n))});
    game.Variables(variables, {.globals = static_cast<uint32_t>(globals), .instances = 0, .locals = 0});
    game.SeedStrings(names.Strings());
    game.Write(path);
}

// The messages as the games store them: {u32 size, bytes} each, every byte telling its message
// and place, so that a byte out of place or twice shows.
std::string Message(size_t index, size_t size)
{
    std::string bytes(size, '\0');
    for (size_t j = 0; j < size; ++j) bytes[j] = static_cast<char>((index * 37 + j * 13 + j / 251) & 0xFF);
    return bytes;
}
std::string Stored(const std::vector<std::string>& messages)
{
    std::string out;
    for (const std::string& m : messages) {
        const uint32_t n = static_cast<uint32_t>(m.size());
        const char size[4] = {static_cast<char>(n & 0xFF), static_cast<char>(n >> 8 & 0xFF), static_cast<char>(n >> 16 & 0xFF),
                              static_cast<char>(n >> 24)};
        out.append(size, 4);
        out += m;
    }
    return out;
}

// What one send of a packet-mode message of n bytes returns: the framed size, inside a masked
// client frame on a WebSocket.
int SentSize(Transport transport, size_t n)
{
    if (transport == kUdp) return static_cast<int>(n);
    const size_t framed = n + 12;
    if (transport == kTcp) return static_cast<int>(framed);
    const size_t head = framed <= 125 ? 2 : framed < 65536 ? 4 : 10;
    return static_cast<int>(head + 4 + framed);
}

// A datagram relay between the client and the server's ports on loopback: it doubles the second
// reliable data datagram that comes from the client and drops the first copy of the third, and
// notes the packet id of every data datagram it sees from the client.
class UdpRelay {
public:
    UdpRelay(int clientPort, int serverPort) : m_clientPort(clientPort), m_serverPort(serverPort)
    {
        m_fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_in a = Loopback(0);
        bind(m_fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
        socklen_t n = sizeof a;
        getsockname(m_fd, reinterpret_cast<sockaddr*>(&a), &n);
        m_port = ntohs(a.sin_port);
        m_thread = std::thread([this] { Loop(); });
    }
    ~UdpRelay()
    {
        m_stop = true;
        m_thread.join();
        close(m_fd);
    }
    UdpRelay(const UdpRelay&) = delete;
    UdpRelay& operator=(const UdpRelay&) = delete;

    int Port() const { return m_port; }
    // The ids of the client's data datagrams in the order they came (read after the programs end).
    std::vector<uint32_t> DataIds()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_dataIds;
    }
    uint32_t DoubledId()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_doubled;
    }
    uint32_t DroppedId()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_dropped;
    }

private:
    void Loop()
    {
        std::vector<uint8_t> datagram(65536);
        while (!m_stop) {
            pollfd p{m_fd, POLLIN, 0};
            if (poll(&p, 1, 20) != 1) continue;
            sockaddr_in from{};
            socklen_t length = sizeof from;
            const ssize_t n = recvfrom(m_fd, datagram.data(), datagram.size(), 0, reinterpret_cast<sockaddr*>(&from), &length);
            if (n <= 0) continue;
            const int fromPort = ntohs(from.sin_port);
            int copies = 1;
            if (fromPort == m_clientPort && n >= 12 && datagram[4] == 1) {
                uint32_t id = 0;
                std::memcpy(&id, &datagram[8], 4);
                std::lock_guard<std::mutex> lock(m_mutex);
                m_dataIds.push_back(id);
                if (m_dataIds.size() == 2) {
                    m_doubled = id;
                    copies = 2;
                } else if (m_dataIds.size() == 3) {
                    m_dropped = id;
                    copies = 0;
                }
            }
            const int to = fromPort == m_clientPort ? m_serverPort : fromPort == m_serverPort ? m_clientPort : -1;
            if (to < 0) continue;
            const sockaddr_in destination = Loopback(to);
            for (int c = 0; c < copies; ++c)
                sendto(m_fd, datagram.data(), static_cast<size_t>(n), 0, reinterpret_cast<const sockaddr*>(&destination), sizeof destination);
        }
    }

    int m_fd = -1, m_port = 0;
    const int m_clientPort, m_serverPort;
    std::atomic<bool> m_stop{false};
    std::mutex m_mutex;
    std::vector<uint32_t> m_dataIds;
    uint32_t m_doubled = 0, m_dropped = 0;
    std::thread m_thread;
};

struct TransportCase {
    const char* name;
    Transport transport;
    std::vector<size_t> sizes;
};

class TwoProgramsTest : public ::testing::TestWithParam<TransportCase> {
protected:
    TwoProgramsTest() : run(QV_PROGRAM_PATH, root.file("home"))
    {
        for (const char* folder : {"home", "server", "client", "data"}) fs::create_directories(root.file(folder));
        run.SetEnv("XDG_DATA_HOME", root.file("data"));
    }
    ProgramRun::RunningProgram Start(const std::string& role, const std::vector<int>& numbers)
    {
        std::vector<std::string> args{"-game", root.file(role + "/" + role + ".win"), "-output", root.file(role + "/output.log"),
                                      "-debugoutput", root.file(role + "/debug.log")};
        for (int n : numbers) args.push_back(std::to_string(n));
        return run.Start(args);
    }
    std::string SaveArea(const std::string& role) const { return root.file("data/Net " + role) + "/"; }
    std::string Logs(const std::string& role) const
    {
        return role + " output:\n" + TempDir::Read(root.file(role + "/output.log")) + role + " debug output:\n" +
               TempDir::Read(root.file(role + "/debug.log"));
    }

    TempDir root;
    ProgramRun run;
};

TEST_P(TwoProgramsTest, EveryMessageArrivesOnceAndInOrderAndBothProgramsEnd)
{
    const TransportCase& c = GetParam();
    std::vector<std::string> messages;
    for (size_t i = 0; i < c.sizes.size(); ++i) messages.push_back(Message(i, c.sizes[i]));
    TempDir::Write(root.file("client/messages.bin"), Stored(messages));
    WriteGame(root.file("server/server.win"), "Net server", ServerCreate, ServerNetworking);
    WriteGame(root.file("client/client.win"), "Net client", ClientCreate, ClientNetworking);

    const bool udp = c.transport == kUdp;
    const int serverPort = FreePort(udp ? SOCK_DGRAM : SOCK_STREAM);
    const int clientPort = udp ? FreePort(SOCK_DGRAM) : 0;
    std::unique_ptr<UdpRelay> relay;
    if (udp) relay = std::make_unique<UdpRelay>(clientPort, serverPort);
    const std::vector<int> numbers{c.transport, serverPort, relay ? relay->Port() : 0, clientPort, static_cast<int>(messages.size())};

    ProgramRun::RunningProgram server = Start("server", numbers);
    ASSERT_TRUE(server.Started());
    ASSERT_TRUE(WaitUntil([&] { return fs::exists(SaveArea("server") + "ready.txt") || server.Ended(); }, 30000)) << Logs("server");
    ASSERT_FALSE(server.Ended()) << Logs("server");
    EXPECT_GE(std::stoi("0" + TempDir::Read(SaveArea("server") + "ready.txt")), 0) << Logs("server");
    ProgramRun::RunningProgram client = Start("client", numbers);
    ASSERT_TRUE(client.Started());

    const ProgramResult clientEnd = client.Wait(30000);
    const ProgramResult serverEnd = server.Wait(30000);
    EXPECT_EQ(clientEnd.exitCode, 0) << Logs("client") << clientEnd.err;
    EXPECT_EQ(serverEnd.exitCode, 0) << Logs("server") << serverEnd.err;

    // Reliable UDP delivers the dropped message when it is sent again, after the others; the
    // stream transports keep the order as it was sent.
    std::vector<std::string> expected = messages;
    if (udp) std::rotate(expected.begin() + 2, expected.begin() + 3, expected.end());
    const std::string received = TempDir::Read(SaveArea("server") + "received.bin");
    EXPECT_EQ(received.size(), Stored(expected).size());
    EXPECT_TRUE(received == Stored(expected)) << "the server received other bytes";
    EXPECT_TRUE(TempDir::Read(SaveArea("client") + "echoed.bin") == received) << "the client's echoes differ";

    std::string sent = "connect 0 sent ";
    for (const std::string& m : messages) sent += std::to_string(SentSize(c.transport, m.size())) + " ";
    std::string echoes;
    for (size_t i = 0; i < messages.size(); ++i) echoes += "3 ";
    EXPECT_EQ(TempDir::Read(SaveArea("client") + "sent.txt"), sent + "events ") << Logs("client");
    EXPECT_EQ(TempDir::Read(SaveArea("client") + "log.txt"), sent + "events " + echoes) << Logs("client");
    EXPECT_EQ(TempDir::Read(SaveArea("server") + "log.txt"), udp ? echoes : "1 " + echoes + "2 ") << Logs("server");
    for (const char* role : {"server", "client"})
        EXPECT_EQ(TempDir::Read(root.file(std::string(role) + "/debug.log")).find("Required hook not installed"), std::string::npos)
            << role;

    if (udp) {
        // The doubled datagram was taken once and its copy named; the dropped one came again.
        const uint32_t doubled = relay->DoubledId(), dropped = relay->DroppedId();
        const std::string serverDebug = TempDir::Read(root.file("server/debug.log"));
        EXPECT_NE(serverDebug.find("Already received packet " + std::to_string(doubled) + " from 127.0.0.1:" + std::to_string(relay->Port()) + "\n"),
                  std::string::npos)
            << Logs("server");
        const std::vector<uint32_t> ids = relay->DataIds();
        EXPECT_GE(std::count(ids.begin(), ids.end(), dropped), 2) << "the dropped datagram was not sent again";
    }
}

// Sizes round the framing's edges: shorter than a header, the WebSocket length forms (125, 126,
// 65535 and more after the 12-byte header), and messages larger than any receive buffer.
INSTANTIATE_TEST_SUITE_P(Transports, TwoProgramsTest,
                         ::testing::Values(TransportCase{"Tcp", kTcp, {1, 11, 12, 13, 113, 114, 4096, 65523, 65524, 70000, 300000, 8 << 20, 7}},
                                           TransportCase{"WebSocket", kWebSocket, {1, 11, 12, 13, 113, 114, 4096, 65523, 65524, 70000, 300000, 8 << 20, 7}},
                                           TransportCase{"ReliableUdp", kUdp, {1, 12, 300, 1000, 1400, 8000, 30000, 5}}),
                         [](const ::testing::TestParamInfo<TransportCase>& info) { return std::string(info.param.name); });

}  // namespace
