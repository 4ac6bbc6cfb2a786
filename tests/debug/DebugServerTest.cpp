// The debug server in this process, on a loopback port of the test's choice, with a test
// debugger as its client: the port search, the handshake and the one-client rule, the
// connection dropped for damaged input, the dispatch of commands and the status answer with
// its messages, console text and profiler records.
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <netinet/in.h>
#include <arpa/inet.h>
#include <poll.h>
#include <unistd.h>

#include <iterator>
#include <string>
#include <vector>

#include "data/Buffer.h"
#include "data/Buffers.h"
#include "data/DsCore.h"
#include "data/DsGrid.h"
#include "data/DsList.h"
#include "debug/DebugClient.h"
#include "debug/DebugServices.h"
#include "debug/Debugger.h"
#include "support/ConsoleCapture.h"
#include "support/TempDir.h"
#include "vm/DebugHooks.h"

namespace {

// Holds a loopback port the way another program would.
class PortHolder {
public:
    // The port is held from construction until the destructor closes the socket, so a holder must
    // stay in scope for as long as the server has to find the port taken. Ok() is checked by the
    // test, as a constructor cannot report failure itself.
    explicit PortHolder(int port)
    {
        m_fd = socket(AF_INET, SOCK_STREAM, 0);
        // As the server binds: a connection of an earlier test still closing does not count.
        const int yes = 1;
        setsockopt(m_fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<uint16_t>(port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // Binding is not enough: on Linux, two sockets that both set SO_REUSEADDR may bind one
        // port as long as neither listens. The listen is what makes a later bind by the server
        // fail.
        m_ok = bind(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 && listen(m_fd, 1) == 0;
    }
    ~PortHolder() { close(m_fd); }
    bool Ok() const { return m_ok; }

private:
    int m_fd = -1;
    bool m_ok = false;
};

// Serves the server in this process while the test debugger waits.
struct ServePump {
    // Client and server share one thread here, so a wait without this call would never see an
    // answer. The client's wait loops call it once per round, before a poll of at most 5 ms.
    void operator()() const { Debug_Poll(); }
};
ServePump Pump() { return {}; }

class DebugServerTest : public ::testing::Test {
protected:
    // The services are global, so they are reset before this test's values go in, and the port is
    // set before any test creates the server. FreeLoopbackPort finds five free ports in a row,
    // port to port + 4, which is the whole span the server's search may use.
    void SetUp() override
    {
        g_DebugServices = DebugGameServices{};
        g_DebugServices.paused = &paused;
        g_DebugServices.newerFormat = true;
        port = FreeLoopbackPort();
        g_DebugServices.debuggerPort = port;
        Debug_InstallHooks();
        Debug_InitRemoteInterface();
    }
    // The reset at the end matters: the services hold a pointer to this fixture's paused flag, and
    // in some tests functions that use a test's locals, all of which end with the test.
    void TearDown() override
    {
        client.Close();
        Debug_DestroyServer();
        Profiler_Shutdown();
        g_DebugServices = DebugGameServices{};
    }
    // Opens the server and connects the test debugger.
    void Connected()
    {
        // Server first, then client, since Connect fails at once when nothing listens. The ASSERT_
        // macros return from the enclosing function without a value, so this helper has to stay
        // void.
        ASSERT_TRUE(Debug_CreateServer());
        ASSERT_TRUE(client.Connect(port, Pump()));
        ASSERT_TRUE(Debug_IsConnected());
    }
    // For commands that answer. One that sends nothing back would hold this for the full 5 seconds
    // and return an empty vector, on which an AnswerReader's first read fails.
    std::vector<uint8_t> Ask(const DebugRequest& request)
    {
        client.Send(request);
        return client.ReadAnswer(Pump());
    }
    bool paused = false;
    int port = 0;
    DebugClient client;
};

TEST_F(DebugServerTest, TakenPortsAreSkippedAndEveryTryIsLogged)
{
    // The two holders take the first two ports of the free run, so the server's third try, at port
    // + 2, is the first that can succeed.
    PortHolder first(port), second(port + 1);
    ASSERT_TRUE(first.Ok() && second.Ok());
    DebugConsoleCapture debug;
    ConsoleCapture output(OutputConsole);
    ASSERT_TRUE(Debug_CreateServer());
    EXPECT_EQ(Debug_ServerPort(), port + 2);
    // The debug console gets a line for each try, failed or not; the output console gets one line
    // with the port that was finally taken.
    const std::string expected = "Creating Debugger server port:" + std::to_string(port) + "\nCreating Debugger server port:" +
                                 std::to_string(port + 1) + "\nCreating Debugger server port:" + std::to_string(port + 2) + "\n";
    EXPECT_EQ(debug.Text(), expected);
    EXPECT_EQ(output.Text(), "[DbgServer]" + std::to_string(port + 2) + "\n");
}

TEST_F(DebugServerTest, FiveTakenPortsFailTheServer)
{
    // Held by pointer because a PortHolder closes its socket when destroyed: in a vector of plain
    // values, growth would copy the holders and destroy the old ones, releasing their ports.
    std::vector<std::unique_ptr<PortHolder>> held;
    for (int i = 0; i < 5; ++i) held.push_back(std::make_unique<PortHolder>(port + i));
    for (const auto& h : held) ASSERT_TRUE(h->Ok());
    DebugConsoleCapture debug;
    EXPECT_FALSE(Debug_CreateServer());
    // Port 0 means no server; the last port tried, port + 4, must not be left behind.
    EXPECT_EQ(Debug_ServerPort(), 0);
}

TEST_F(DebugServerTest, TheHandshakeConnectsAndASecondDebuggerIsTurnedAway)
{
    // The capture has to start before Connected(), as the line looked for is written during the
    // handshake.
    ConsoleCapture output(OutputConsole);
    Connected();
    EXPECT_NE(output.Text().find("Debugger connected\n"), std::string::npos);
    EXPECT_TRUE(g_VMDebug.serverRunning);

    DebugClient second;
    // Open rather than Connect: a refused client gets the refusal in place of the greeting, so the
    // handshake could not run. The refusal is the six characters alone, without a terminating
    // zero, and then the connection closes.
    ASSERT_TRUE(second.Open(port));
    std::vector<uint8_t> refusal;
    ASSERT_TRUE(second.ReadExactly(kDebugRefusalSize, &refusal, Pump(), 3000));
    EXPECT_EQ(std::string(refusal.begin(), refusal.end()), "QV:BYE");
    EXPECT_TRUE(second.ClosedByPeer(Pump()));
    EXPECT_TRUE(Debug_IsConnected());

    client.Close();
    // The server learns of the closed socket only while polling, and not necessarily at the first
    // poll. The loop ends as soon as it has noticed and gives up after 200 rounds of 2 ms, about
    // 0.4 seconds.
    for (int i = 0; i < 200 && Debug_IsConnected(); ++i) {
        Debug_Poll();
        usleep(2000);
    }
    EXPECT_FALSE(Debug_IsConnected());
    EXPECT_FALSE(g_VMDebug.serverRunning);
    EXPECT_NE(output.Text().find("Debugger disconnected\n"), std::string::npos);
}

TEST_F(DebugServerTest, AWrongHandshakeAnswerClosesTheConnection)
{
    ASSERT_TRUE(Debug_CreateServer());
    ASSERT_TRUE(client.Open(port));
    std::vector<uint8_t> greeting;
    // The greeting is read by hand because Connect would go on to send the right answer. The
    // comparison below builds its string from a pointer, so it stops at the first zero byte.
    ASSERT_TRUE(client.ReadExactly(kDebugGreetingSize, &greeting, Pump(), 3000));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(greeting.data())), "QV:Vornel-Connect");
    // Sixteen bytes is the length of a proper answer (four words), so the server has a whole
    // answer to judge and must reject it for its content.
    std::vector<uint8_t> wrong(16, 0x41);
    client.SendRaw(wrong);
    EXPECT_TRUE(client.ClosedByPeer(Pump()));
    EXPECT_FALSE(Debug_IsConnected());
    // The slot is free again for a real debugger.
    EXPECT_TRUE(client.Connect(port, Pump()));
}

TEST_F(DebugServerTest, DamagedOrTruncatedRequestsCloseTheConnectionAndFreeTheGame)
{
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
    };
    // A complete status request except for byte 1, which lies in the leading tag word, so nothing
    // but the tag can be the reason for the drop.
    std::vector<uint8_t> wrongTag = DebugRequest(1).U32(0).U32(0).Bytes();
    wrongTag[1] = 0;
    // Bytes() writes the true size, 16, at offset 8; the copy below replaces it afterwards with
    // 2147483647, the largest positive signed 32-bit value, while the request still holds 16
    // bytes.
    std::vector<uint8_t> oversized = DebugRequest(1).Bytes();
    const uint32_t huge = 0x7FFFFFFFu;
    std::memcpy(oversized.data() + 8, &huge, 4);
    // Instances asked for by a count the request does not hold.
    const std::vector<uint8_t> shortCount = DebugRequest(7).U32(1000).U32(1).Bytes();
    // A status request without its flags.
    const std::vector<uint8_t> shortStatus = DebugRequest(1).U32(0).Bytes();
    // A batch whose count runs past the end.
    const std::vector<uint8_t> shortBatch = DebugRequest(19).U32(5).U32(15).Bytes();
    const Case cases[] = {
        {"wrong tag", wrongTag},
        {"oversized", oversized},
        {"instances count past the end", shortCount},
        {"status without flags", shortStatus},
        {"batch count past the end", shortBatch},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case needs a server and connection of its own, since the damaged request ends the
        // connection and the loop's last line destroys the server. The client always connects to
        // the same port, so the server must be able to take that port again.
        Connected();
        // Set by hand to stand for a game the debugger had paused. The check below that it is
        // false again shows that losing the debugger lets the game run on.
        paused = true;
        DebugConsoleCapture debug;
        ConsoleCapture output(OutputConsole);
        client.SendRaw(c.bytes);
        EXPECT_TRUE(client.ClosedByPeer(Pump()));
        EXPECT_FALSE(Debug_IsConnected());
        EXPECT_FALSE(paused);
        Debug_DestroyServer();
    }
}

TEST_F(DebugServerTest, UnknownCommandsAreOnlyLogged)
{
    Connected();
    ConsoleCapture output(OutputConsole);
    // The number is logged as signed, so 0xFFFFFFFF appears as -1. Quiet also fails when the
    // connection closes, because a closed socket polls as readable; it therefore shows both that
    // no answer came and that the debugger was not dropped.
    for (uint32_t command : {5u, 0u, 22u, 0xFFFFFFFFu}) client.Send(DebugRequest(command));
    EXPECT_TRUE(client.Quiet(Pump(), 100));
    EXPECT_EQ(output.Text(), "ProcessDebugPacket called with unknown command 5\nProcessDebugPacket called with unknown command 0\n"
                             "ProcessDebugPacket called with unknown command 22\nProcessDebugPacket called with unknown command -1\n");
    DebugConsoleCapture debug;
    // In a batch an unknown command does not stop the rest. The answer is the count 2, then 99
    // echoed with nothing after it, then 15 with its value -1. Here the complaint goes to the
    // debug console, not to the output console.
    AnswerReader batch(Ask(DebugRequest(19).U32(2).U32(99).U32(15)));
    batch.Skip(12);
    EXPECT_EQ(batch.U32(), 2u);
    EXPECT_EQ(batch.U32(), 99u);
    EXPECT_EQ(batch.U32(), 15u);
    EXPECT_EQ(batch.I32(), -1);
    EXPECT_EQ(batch.Remaining(), 0u);
    EXPECT_EQ(debug.Text(), "Debug_ReadCommand: unknown command 99\n");
    EXPECT_TRUE(Debug_IsConnected());
}

TEST_F(DebugServerTest, PauseResumeAndTheBatchOfStatusAndBreakState)
{
    Connected();
    // Pausing sends no answer to wait for, so the test polls until the flag changes, at most 200
    // times.
    client.Send(DebugRequest(3));
    for (int i = 0; i < 200 && !paused; ++i) {
        Debug_Poll();
        usleep(1000);
    }
    EXPECT_TRUE(paused);
    Debug_AddMessage(2, "Room switch from %s to %s", "rm_a", "rm_b");
    Debug_AddMessage(2, "Room switch from %s to %s", "rm_b", "rm_c");
    Debug_AppendConsoleText("hello\n");

    // The batch in words: 2 commands; command 1 with A word 7 and flags 0; command 11 with 0 for
    // no globals. In the answer each part starts with its command number, and one header serves
    // for both.
    AnswerReader r(Ask(DebugRequest(19).U32(2).U32(1).U32(7).U32(0).U32(11).U32(0)));
    ASSERT_TRUE(r.Ok());
    EXPECT_EQ(r.U32(), kDebugPacketTag);
    r.U32();
    EXPECT_EQ(r.U32(), 19u);
    EXPECT_EQ(r.U32(), 2u);
    EXPECT_EQ(r.U32(), 1u);
    // The status: paused, the A word back, the frame rates, memory, messages, console, profiler.
    EXPECT_EQ(r.U32(), 1u);
    EXPECT_EQ(r.U32(), 7u);
    // The sample count varies, so the list is skipped by its own length. The three reads after it
    // take 4 + 4 + 8 = 16 bytes whose values depend on the run and are not checked.
    const uint32_t samples = r.U32();
    r.Skip(4 * samples);
    r.I32();
    r.U32();
    r.U64();
    // A 16-bit count, then for each message its 16-bit kind and its text, oldest first. Strings
    // carry a length that includes the terminating zero: "hello\n" has length 7 and an empty
    // string length 1, while String() treats length 0 as an error.
    ASSERT_EQ(r.U16(), 2u);
    EXPECT_EQ(r.U16(), 2u);
    EXPECT_EQ(r.String(), "Room switch from rm_a to rm_b");
    EXPECT_EQ(r.U16(), 2u);
    EXPECT_EQ(r.String(), "Room switch from rm_b to rm_c");
    EXPECT_EQ(r.String(), "hello\n");
    EXPECT_EQ(r.I32(), 0);  // no frame was profiled
    // The break state while paused outside any script.
    EXPECT_EQ(r.U32(), 11u);
    EXPECT_EQ(r.U32(), 1u);
    r.U32();
    r.U64();
    EXPECT_EQ(r.U64(), ~0ull);
    EXPECT_EQ(r.U32(), 0u);      // no globals asked for
    EXPECT_EQ(r.String(), "");  // the console text went with the status
    for (int i = 0; i < 6; ++i) r.U32();
    EXPECT_EQ(r.U32(), 0u);  // instances
    EXPECT_EQ(r.U32(), 0u);  // render state
    EXPECT_EQ(r.U32(), 0u);  // textures
    EXPECT_EQ(r.String(), "");
    EXPECT_TRUE(r.Ok());
    // Nothing may be left over: a field added to either part of the batch would shift the reads
    // above or show up here.
    EXPECT_EQ(r.Remaining(), 0u);

    // Messages and console text go once.
    AnswerReader again(Ask(DebugRequest(1).U32(0).U32(0)));
    // Skips the 12-byte header, then the paused word and the A word.
    again.Skip(12 + 8);
    // The inner U32 reads the sample count before the skip starts, so the skip begins just behind
    // it. With 3 samples it passes 12 + 16 = 28 bytes and ends at the message count.
    again.Skip(4 * again.U32() + 4 + 4 + 8);
    EXPECT_EQ(again.U16(), 0u);
    EXPECT_EQ(again.String(), "");

    client.Send(DebugRequest(4));
    for (int i = 0; i < 200 && paused; ++i) {
        Debug_Poll();
        usleep(1000);
    }
    EXPECT_FALSE(paused);
    // The break state's first word is 1 while paused, as in the batch above, and 0 while the game
    // runs.
    AnswerReader running(Ask(DebugRequest(11).U32(0)));
    running.Skip(12);
    EXPECT_EQ(running.U32(), 0u);
}

TEST_F(DebugServerTest, TheDebugInformationAnswerIsTwelveBytesWithoutAFile)
{
    Connected();
    DebugConsoleCapture debug;
    const std::vector<uint8_t> answer = Ask(DebugRequest(21));
    std::vector<uint8_t> expected;
    // This answer has no command word: the tag, the total size 12 and a zero word are all of it.
    Put32(expected, kDebugPacketTag);
    Put32(expected, 12);
    Put32(expected, 0);
    EXPECT_EQ(answer, expected);
    EXPECT_EQ(debug.Text(), "Debug_SendKXDebug: packet size 12\n");

    // Static, so that the lambdas below can use it without a capture.
    static const uint8_t image[] = {'F', 'O', 'R', 'M', 1, 2, 3};
    g_DebugServices.debugImage = [] { return static_cast<const uint8_t*>(image); };
    g_DebugServices.debugImageSize = [] { return static_cast<int64_t>(sizeof image); };
    const std::vector<uint8_t> withFile = Ask(DebugRequest(21));
    // With a file, its bytes start right after the tag and the size, at offset 8, and no zero word
    // comes between: 8 + 7 = 15 bytes here.
    ASSERT_EQ(withFile.size(), 8 + sizeof image);
    EXPECT_EQ(std::vector<uint8_t>(withFile.begin() + 8, withFile.end()), std::vector<uint8_t>(image, image + sizeof image));
}

TEST_F(DebugServerTest, BreakpointsOutsideLoadedCodeAreNeverWritten)
{
    Connected();
    uint32_t word = 0x12345678u;
    DebugConsoleCapture debug;
    // Two breakpoints, each a 64-bit address and two words. The first address is a writable local,
    // where a write would change the value checked below. The second, 16, lies in the lowest page,
    // which is normally unmapped, so a write there would crash the test.
    client.Send(DebugRequest(9).U32(2).U64(reinterpret_cast<uintptr_t>(&word)).U32(1).U32(0).U64(16).U32(1).U32(0));
    EXPECT_TRUE(client.Quiet(Pump(), 100));
    EXPECT_EQ(word, 0x12345678u);
    EXPECT_NE(debug.Text().find("ignored: not an instruction of loaded code"), std::string::npos);
    EXPECT_FALSE(g_VMDebug.waitForDebugger);
}

TEST_F(DebugServerTest, TheQuitCommandClosesTheServerOnceTheDebuggerLeaves)
{
    Connected();
    ConsoleCapture output(OutputConsole);
    // Quitting takes effect in two steps: the server still exists while the debugger is connected,
    // and goes once a later poll finds that the debugger has left.
    client.Send(DebugRequest(20));
    EXPECT_TRUE(client.Quiet(Pump(), 50));
    EXPECT_TRUE(Debug_ServerExists());
    client.Close();
    for (int i = 0; i < 200 && Debug_ServerExists(); ++i) {
        Debug_Poll();
        usleep(1000);
    }
    EXPECT_FALSE(Debug_ServerExists());
    EXPECT_NE(output.Text().find("Got Debugger quit command\n"), std::string::npos);
    EXPECT_NE(output.Text().find("Killing debug server\n"), std::string::npos);
}

TEST_F(DebugServerTest, StatusFlagsSwitchTheProfilerAndThePacing)
{
    Connected();
    bool pacing = true;
    // The lambda takes no capture, so it reaches the local flag through this static pointer. It
    // must be set before a status request can call the lambda.
    static bool* pacingFlag;
    pacingFlag = &pacing;
    g_DebugServices.setFramePacing = [](bool on) { *pacingFlag = on; };
    // Without a file name the profiler starts switched off, so its being on after the first
    // request is the work of the flags.
    Profiler::Init(nullptr, 0);
    // Flags 3 sets the two lowest bits, which together turn the profiler on and the pacing off;
    // flags 0 undoes both. Ask returns only once the answer has come, so the flags have been
    // handled by the time of the checks.
    Ask(DebugRequest(1).U32(0).U32(3));
    EXPECT_TRUE(Profiler::IsEnabled());
    EXPECT_FALSE(pacing);
    Ask(DebugRequest(1).U32(0).U32(0));
    EXPECT_FALSE(Profiler::IsEnabled());
    EXPECT_TRUE(pacing);
}

TEST_F(DebugServerTest, TheDebuggerHostIsPingedTwiceASecondUntilTheDebuggerConnects)
{
    // Stands in for the debugger's host. The port is left 0 so that the system picks a free one;
    // getsockname then reads it back, in network byte order, hence the ntohs.
    const int udp = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(udp, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    socklen_t length = sizeof address;
    getsockname(udp, reinterpret_cast<sockaddr*>(&address), &length);
    ASSERT_TRUE(Debug_CreateServer());
    Debug_SetDebuggerHost("127.0.0.1", ntohs(address.sin_port));
    ConsoleCapture output(OutputConsole);
    DebugConsoleCapture debug;
    DebuggerCreateIPSocket();
    // Gathers the datagrams that arrive within ms milliseconds. It keeps calling Debug_Poll so
    // that the server gets its turn, and waits at most 10 ms a round.
    auto datagrams = [&](int ms) {
        std::vector<std::string> got;
        const int64_t deadline = DebugClientNowMs() + ms;
        while (DebugClientNowMs() < deadline) {
            Debug_Poll();
            pollfd fd{udp, POLLIN, 0};
            if (poll(&fd, 1, 10) > 0) {
                char buffer[64];
                const ssize_t n = recv(udp, buffer, sizeof buffer, 0);
                if (n > 0) got.emplace_back(buffer, static_cast<size_t>(n));
            }
        }
        return got;
    };
    // With pings half a second apart, 1100 ms holds three (at about 0, 500 and 1000 ms), or two if
    // the first comes a little late.
    const std::vector<std::string> before = datagrams(1100);
    ASSERT_GE(before.size(), 2u);
    EXPECT_LE(before.size(), 3u);
    // The explicit length is needed because the text contains zero bytes, at which a plain C
    // string would end. It is made of the tag, the header size 12, the payload size 8 and the
    // eight characters: 12 + 8 = 20 bytes.
    const std::string expected("\xDE\xC0\xAD\xDE\x0C\0\0\0\x08\0\0\0QVS:Ping", 20);
    EXPECT_EQ(before[0], expected);
    EXPECT_NE(output.Text().find("PingIP 127.0.0.1 Port:" + std::to_string(ntohs(address.sin_port)) + "\n"), std::string::npos);
    EXPECT_NE(debug.Text().find("---sent= 20\n"), std::string::npos);
    ASSERT_TRUE(client.Connect(port, Pump()));
    EXPECT_NE(output.Text().find("DebuggerDestroyIPSocket"), std::string::npos);
    // 700 ms is longer than the gap between two pings, so pinging that went on after the
    // connection would show.
    EXPECT_TRUE(datagrams(700).empty());
    close(udp);
}

TEST_F(DebugServerTest, TheDebuggerThreadAnswersWhileTheMainThreadIsHeld)
{
    Connected();
    Debug_AddMessage(1, "Show modal dialog");
    Debug_StartThread();
    // The main thread polls no more (a dialog holds it); the thread answers.
    client.Send(DebugRequest(1).U32(9).U32(0));
    // No pump is passed, so nothing on this thread serves the server and the answer can come only
    // from the debugger thread. That thread is stopped before the test polls again.
    AnswerReader r(client.ReadAnswer(5000));
    Debug_StopThread();
    // The header and the paused word, which does not matter here.
    r.Skip(12 + 4);
    EXPECT_EQ(r.U32(), 9u);
    r.Skip(4 * r.U32() + 4 + 4 + 8);
    ASSERT_EQ(r.U16(), 1u);
    EXPECT_EQ(r.U16(), 1u);
    EXPECT_EQ(r.String(), "Show modal dialog");
    EXPECT_TRUE(r.Ok());
    // Back on the main thread.
    AnswerReader again(Ask(DebugRequest(15)));
    again.Skip(12);
    EXPECT_EQ(again.I32(), -1);
}

TEST_F(DebugServerTest, DataStructuresArePagedAndOneValueCanBeEdited)
{
    Connected();
    // The list holds 0 to 119, each value equal to its index, so a page that starts at 100 must
    // begin with 100.0.
    const int32_t list = DsList_Create();
    for (int i = 0; i < 120; ++i) {
        RValue v;
        RValue_InitReal(&v, i);
        g_DsLists.Get(list)->Add(&v);
    }
    // One grid on each side of the paging: the 100 cells of the small one go out whole, the 900 of
    // the large one only column by column.
    const int32_t small = DsGrid_Create(10, 10);
    const int32_t large = DsGrid_Create(30, 30);
    struct Case {
        const char* name;
        uint32_t kind;
        int32_t id, start;
        std::vector<uint32_t> head;  // the words after kind, id and start
        size_t values;                // values that follow
    };
    // The head is the size of a list, or width, height and number of columns sent for a grid.
    // Start -1 asks for the size alone, except that a small grid comes whole. A start past the
    // width gives 0 columns, and a structure that does not exist gives 0xFFFFFFFF in place of a
    // size.
    const Case cases[] = {
        {"list from 100", 0, list, 100, {120, 20}, 20},
        {"list from -1", 0, list, -1, {120, 0}, 0},
        {"small grid whole", 5, small, -1, {10, 10, 10}, 100},
        {"large grid from -1", 5, large, -1, {30, 30, 0}, 0},
        {"large grid one column", 5, large, 3, {30, 30, 1}, 30},
        {"grid start past its width", 5, small, 10, {10, 10, 0}, 0},
        {"no such list", 0, 999, 0, {0xFFFFFFFFu}, 0},
        {"list id as a map", 1, list + 50, 0, {0xFFFFFFFFu}, 0},
    };
    for (const Case& c : cases) {
        AnswerReader r(Ask(DebugRequest(13).U32(1).U32(c.kind).U32(static_cast<uint32_t>(c.id)).U32(static_cast<uint32_t>(c.start))));
        r.Skip(12);
        EXPECT_EQ(r.U32(), 1u) << c.name;
        EXPECT_EQ(r.U32(), c.kind) << c.name;
        EXPECT_EQ(r.U32(), static_cast<uint32_t>(c.id)) << c.name;
        EXPECT_EQ(r.U32(), static_cast<uint32_t>(c.start < 0 ? 0 : c.start)) << c.name;
        for (uint32_t word : c.head) EXPECT_EQ(r.U32(), word) << c.name;
        for (size_t i = 0; i < c.values; ++i) {
            // Kind 0 is followed by the eight bytes of a real. Nothing is read after another kind,
            // so a payload there would upset the later reads or the check for leftover bytes.
            const uint32_t kind = r.U32();
            if (kind != 0) continue;
            const double d = r.F64();
            if (c.kind == 0 && i == 0) {
                EXPECT_EQ(d, 100.0) << c.name;
            }
        }
        EXPECT_TRUE(r.Ok()) << c.name;
        EXPECT_EQ(r.Remaining(), 0u) << c.name;
    }
    // The edit: a real into the list, a string into a grid cell, a position that does not exist.
    auto edit = [&](uint32_t kind, int32_t id, uint32_t index, uint32_t row, bool text) {
        // The request holds the kind, id, index, row and a flag for text, then either a length
        // with the characters or the eight bytes of a real. The answer's word is 1 when the value
        // was changed and 0 when it was not.
        DebugRequest request(17);
        request.U32(kind).U32(static_cast<uint32_t>(id)).U32(index).U32(row).U32(text ? 1 : 0);
        if (text) request.Blob("cell");
        else request.U64(0x4045000000000000ull);  // 42.0
        AnswerReader r(Ask(request));
        r.Skip(12);
        return r.U32();
    };
    EXPECT_EQ(edit(0, list, 5, 0, false), 1u);
    EXPECT_EQ(g_DsLists.Get(list)->GetValue(5)->val, 42.0);
    EXPECT_EQ(edit(5, small, 2, 3, true), 1u);
    EXPECT_STREQ(g_DsGrids.Get(small)->Cell(2, 3)->pRefString->Get(), "cell");
    // The refused edits sit just outside: the list's last index is 119 and the small grid's last
    // column is 9. The third names a structure that was not created.
    EXPECT_EQ(edit(0, list, 120, 0, false), 0u);
    EXPECT_EQ(edit(5, small, 10, 0, false), 0u);
    EXPECT_EQ(edit(4, 77, 0, 0, false), 0u);
    DS_FreeAll();
}

TEST_F(DebugServerTest, BuffersAreSentABlockAtATime)
{
    Connected();
    const int32_t id = Buffer_Create(2500, buffer_fixed, 4);
    IBuffer* buffer = Buffer_Get(id);
    ASSERT_NE(buffer, nullptr);
    // The pattern wraps at 256, so offset 100 holds 700 - 512 = 188. The check further down
    // computes the same value from the offset the answer is expected to report.
    for (int32_t i = 0; i < 2500; ++i) buffer->m_pData[i] = static_cast<uint8_t>(i * 7);
    buffer->m_Position = 12;
    // Blocks are 1024 bytes, so 2500 bytes make two full blocks and one of 452 that starts at
    // 2048. Block 9 is brought back to that last one, not refused.
    struct Case {
        const char* what;
        uint32_t block;
        uint32_t offset, length;  // the bytes sent
    } cases[] = {
        {"the first block", 0, 0, 1024},
        {"the last block, short", 2, 2048, 452},
        {"a block past the end: the last one", 9, 2048, 452},
    };
    DebugRequest request(16);
    request.U32(static_cast<uint32_t>(std::size(cases)) + 1);
    for (const Case& c : cases) request.U32(static_cast<uint32_t>(id)).U32(c.block);
    request.U32(777).U32(0);  // no such buffer
    AnswerReader r(Ask(request));
    r.Skip(12);
    ASSERT_EQ(r.U32(), std::size(cases) + 1);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(r.I32(), id);
        EXPECT_EQ(r.U32(), 2500u);
        EXPECT_EQ(r.U32(), static_cast<uint32_t>(buffer_fixed));
        EXPECT_EQ(r.U32(), 4u);
        EXPECT_EQ(r.U32(), 12u);
        EXPECT_EQ(r.U32(), c.offset);
        ASSERT_EQ(r.U32(), c.length);
        bool same = true;
        for (uint32_t k = 0; k < c.length; ++k) same = same && r.U8() == static_cast<uint8_t>((c.offset + k) * 7);
        EXPECT_TRUE(same);
    }
    // For an unknown buffer the entry is just the id and 0xFFFFFFFF; the leftover check shows that
    // none of the other fields follow.
    EXPECT_EQ(r.I32(), 777);
    EXPECT_EQ(r.U32(), 0xFFFFFFFFu);
    EXPECT_TRUE(r.Ok());
    EXPECT_EQ(r.Remaining(), 0u);
    Buffer_Free(id);
}

// The profiler alone: the call tree of a frame, its packet and its report.
class ProfilerTest : public ::testing::Test {
protected:
    // No server is created here: these tests drive the profiler directly and read its packets from
    // memory.
    void SetUp() override
    {
        g_DebugServices = DebugGameServices{};
        g_DebugServices.newerFormat = true;
        Debug_InstallHooks();
    }
    void TearDown() override
    {
        Profiler_Shutdown();
        g_DebugServices = DebugGameServices{};
    }
    // One frame in which built-in 5 is called from scripts 1 and 2, twice from 2.
    static void Frame()
    {
        // The calls must nest: the step lies inside the frame, and every Push has its Pop before
        // the section around it ends. The first argument of Push is 1 for a script and 0 for a
        // built-in.
        Profiler::BeginFrame();
        Profiler::BeginStep();
        Profiler::Push(1, 1);
        Profiler::Push(0, 5);
        Profiler::Pop();
        Profiler::Pop();
        Profiler::Push(1, 2);
        for (int i = 0; i < 2; ++i) {
            Profiler::Push(0, 5);
            Profiler::Pop();
        }
        Profiler::Pop();
        Profiler::EndStep();
        Profiler::EndFrame();
    }
};

// A node as the packet carries it, five 32-bit words. Child and sibling are positions in the
// packet's own list, with -1 for none.
struct Node {
    uint32_t id, calls, time;
    int32_t child, sibling;
};

// Decodes a whole profiler packet and checks its end as well. The nodes come back empty both when
// no frame was recorded and when only the root exists; the frame count tells the two apart.
std::vector<Node> PacketNodes(const DebugWriter& w, int32_t* frames)
{
    AnswerReader r(std::vector<uint8_t>(w.Data(), w.Data() + w.Size()));
    *frames = r.I32();
    std::vector<Node> nodes;
    // A packet without frames is read no further than its count.
    if (*frames == 0) return nodes;
    r.F32();
    r.F32();
    r.F32();
    // The braces in the loop below keep the five reads in order: C++ evaluates a braced list from
    // left to right, which it does not promise for the arguments of a function call.
    const int32_t count = r.I32();
    // The root alone is counted but not sent.
    for (int32_t i = 0; count > 1 && i < count; ++i) nodes.push_back({r.U32(), r.U32(), r.U32(), r.I32(), r.I32()});
    EXPECT_EQ(r.U32(), 0u);  // no trace in the newer format
    EXPECT_TRUE(r.Ok());
    return nodes;
}

TEST_F(ProfilerTest, TheSameBuiltInUnderTwoScriptsIsTwoNodesOfTheTree)
{
    Profiler::Init(nullptr, 0);
    Profiler::SetEnabled(true);
    Frame();
    DebugWriter w;
    Profiler::WritePacket(&w);
    int32_t frames = 0;
    const std::vector<Node> nodes = PacketNodes(w, &frames);
    EXPECT_EQ(frames, 1);
    // root, the step section, script 1, its built-in, script 2, its built-in
    ASSERT_EQ(nodes.size(), 6u);
    // Scripts are numbered from 100000, so script 1 is 100001 and script 2 is 100002, while a
    // built-in keeps its bare number. Built-in 5 therefore appears twice under one id, told apart
    // by its place in the tree.
    EXPECT_EQ(nodes[1].id, 600021u);
    EXPECT_EQ(nodes[2].id, 100001u);
    EXPECT_EQ(nodes[3].id, 5u);
    EXPECT_EQ(nodes[3].calls, 1u);
    EXPECT_EQ(nodes[4].id, 100002u);
    EXPECT_EQ(nodes[5].id, 5u);
    EXPECT_EQ(nodes[5].calls, 2u);
    // Parents come before their children: 0 leads to 1, 1 to 2, script 1 (2) to its built-in (3)
    // and on to its sibling, script 2 (4), whose child is 5.
    EXPECT_EQ(nodes[0].child, 1);
    EXPECT_EQ(nodes[1].child, 2);
    EXPECT_EQ(nodes[2].sibling, 4);
    EXPECT_EQ(nodes[2].child, 3);
    EXPECT_EQ(nodes[4].child, 5);
    EXPECT_EQ(nodes[4].sibling, -1);
    // The packet resets the counters.
    w.Rewind();
    Profiler::WritePacket(&w);
    PacketNodes(w, &frames);
    EXPECT_EQ(frames, 0);
}

TEST_F(ProfilerTest, NothingIsRecordedWhileSuspendedOrOff)
{
    Profiler::Init(nullptr, 0);
    Frame();  // not enabled
    Profiler::SetEnabled(true);
    Profiler::SetSuspended(true);
    Frame();
    EXPECT_FALSE(Profiler::IsActive());
    DebugWriter w;
    Profiler::WritePacket(&w);
    // Starts at -1 so that the 0 expected below can only have come from the packet.
    int32_t frames = -1;
    PacketNodes(w, &frames);
    EXPECT_EQ(frames, 0);
    // A pop without its push (a section left while suspending) changes nothing.
    Profiler::SetSuspended(false);
    Profiler::BeginFrame();
    Profiler::Pop();
    Profiler::EndFrame();
    w.Rewind();
    Profiler::WritePacket(&w);
    const std::vector<Node> nodes = PacketNodes(w, &frames);
    // The frame itself still counts although its only call was a stray pop.
    EXPECT_EQ(frames, 1);
    EXPECT_TRUE(nodes.empty());  // only the root: no node list is sent
}

TEST_F(ProfilerTest, TheReportMergesNodesOfOneKeyAndNamesEngineSections)
{
    TempDir dir;
    const std::string file = dir.file("profile.txt");
    // Unlike in the tests above, no SetEnabled is needed: naming a report file switches the
    // profiler on.
    Profiler::Init(file.c_str(), 0);
    EXPECT_TRUE(Profiler::IsEnabled());
    Frame();
    Frame();
    DebugConsoleCapture debug;
    Profiler_End();
    EXPECT_EQ(debug.Text(), "Dumping profile data to " + file + "\n");
    const std::string report = TempDir::Read(file);
    EXPECT_NE(report.find("Frame Count:                   2\n"), std::string::npos) << report;
    EXPECT_NE(report.find("CALL                                               MS/FRAME     MS/CALL      CALLS/FRAME\n"), std::string::npos)
        << report;
    EXPECT_NE(report.find("[DoAStep]"), std::string::npos) << report;
    // Built-in 5 under two scripts is one line: six calls in two frames.
    size_t lines = 0;
    for (size_t at = report.find("<?>"); at != std::string::npos; at = report.find("<?>", at + 1)) ++lines;
    EXPECT_EQ(lines, 3u) << report;  // built-in 5 (no table here) and the two unnamed scripts
    // Each frame calls built-in 5 once from script 1 and twice from script 2, so 6 calls over 2
    // frames give 3.000. The line break in the search ties the number to the last column, calls
    // per frame.
    EXPECT_NE(report.find("3.000\n"), std::string::npos) << report;

    // The folder does not exist, so the report cannot be opened; Profiler_End must say so on the
    // debug console and return normally.
    Profiler::Init((dir.path() + "/missing/folder/p.txt").c_str(), 0);
    Frame();
    DebugConsoleCapture failed;
    Profiler_End();
    EXPECT_NE(failed.Text().find("...FAILED to open file\n"), std::string::npos);
}

}  // namespace
