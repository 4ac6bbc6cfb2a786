// The debug server: its port, the debugger's connection and handshake, the ping of the
// debugger's host, the service step, the paused loop and the thread that serves while a
// modal dialog holds the main thread.
#include <cstdio>
#include <cstring>

#include "debug/DebugServices.h"
#include "debug/DebugState.h"
#include "debug/DebugTransport.h"
#include "debug/Debugger.h"
#include "platform/Console.h"
#include "platform/HookRegistry.h"
#include "platform/Thread.h"
#include "platform/Timing.h"
#include "vm/DebugHooks.h"
#include "vm/GameServices.h"

// Serves one debugger at a time, with the state of the connection in g_Debug. Debug_ServeServer is
// the common step: it accepts, receives and passes bytes to TakeBytes, which completes the
// handshake before packets reach ProcessDebugPacket. Debug_Poll runs that step for a running game,
// Debug_WaitWhilePausedStep repeats it while the game is held, and ThreadMain repeats it on a
// thread of its own. Debug_CreateServer must come first, because these paths do nothing until it
// sets holder. Losing an established debugger goes through Debug_DropConnection, which also lets
// the game go on.
DebugState g_Debug;
DebugGameServices g_DebugServices;

namespace {

const HookTable kDebugGameServices("DebugGameServices", {
    QV_REQUIRED_HOOK(g_DebugServices, paused),
    QV_REQUIRED_HOOK(g_DebugServices, writeObjects),
    QV_REQUIRED_HOOK(g_DebugServices, writeCreationCodes),
    QV_REQUIRED_HOOK(g_DebugServices, writeTimelines),
    QV_REQUIRED_HOOK(g_DebugServices, findInstance),
    QV_REQUIRED_HOOK(g_DebugServices, writeInstanceRecord),
    QV_REQUIRED_HOOK(g_DebugServices, writeInstanceList),
    QV_REQUIRED_HOOK(g_DebugServices, fpsReal),
    QV_REQUIRED_HOOK(g_DebugServices, fps),
    QV_REQUIRED_HOOK(g_DebugServices, setFramePacing),
    QV_REQUIRED_HOOK(g_DebugServices, bringWindowToFront),
    QV_REQUIRED_HOOK(g_DebugServices, restartGame),
    QV_REQUIRED_HOOK(g_DebugServices, pickInstance),
    QV_REQUIRED_HOOK(g_DebugServices, writeFunctionTable),
    QV_REQUIRED_HOOK(g_DebugServices, quitting),
    QV_REQUIRED_HOOK(g_DebugServices, gameFile),
    QV_REQUIRED_HOOK(g_DebugServices, writeRenderState),
    QV_REQUIRED_HOOK(g_DebugServices, writeTexturesAndSurfaces),
    QV_REQUIRED_HOOK(g_DebugServices, readImage),
    QV_REQUIRED_HOOK(g_DebugServices, watchInstance),
    QV_REQUIRED_HOOK(g_DebugServices, debugImage),
    QV_REQUIRED_HOOK(g_DebugServices, debugImageSize),
});
const HookTable kDebugTransport("DebugTransport", {HookSlot{"transport", [] { return g_Debug.transport != nullptr; },
                                                            "the system's sockets serve unless a test gives a transport of its own"}});

constexpr int kPortTries = 5;
constexpr int64_t kPingInterval = 500000;
// A client that connects and never answers the greeting must not hold the one slot.
constexpr int64_t kHandshakeTimeout = 5000000;
// Bounded work per service step, so that a chatty peer cannot stall a frame.
constexpr int kReadsPerServe = 64;
// The paused loop's wait for traffic between two pumps of the window's events.
constexpr int kPausedWaitMs = 16;

// Made on first use and kept for later servers. After Debug_SetTransport(nullptr) the next call
// makes a system one again.
DebugTransport* Transport()
{
    if (g_Debug.transport == nullptr) g_Debug.transport = DebugTransport_CreatePosix();
    return g_Debug.transport;
}

// Resets the socket, handshake and stream alone. Once a debugger counts as connected, use
// Debug_DropConnection, which also undoes breakpoints and the pause.
void CloseConnection()
{
    if (g_Debug.connection >= 0) Transport()->Close(g_Debug.connection);
    g_Debug.connection = -1;
    g_Debug.handshaking = false;
    g_Debug.handshakeHeld = 0;
    g_Debug.stream.Clear();
}

void AcceptWaiting()
{
    DebugTransport* transport = Transport();
    // Takes in everyone waiting, so later callers are refused at once instead of staying queued.
    for (int fd = transport->Accept(); fd >= 0; fd = transport->Accept()) {
        // A peer still in its handshake already occupies the slot.
        if (g_Debug.connection >= 0) {
            // One debugger at a time.
            transport->Send(fd, reinterpret_cast<const uint8_t*>(kDebugRefusal), kDebugRefusalSize);
            transport->Close(fd);
            continue;
        }
        if (!transport->Send(fd, reinterpret_cast<const uint8_t*>(kDebugGreeting), kDebugGreetingSize)) {
            transport->Close(fd);
            continue;
        }
        g_Debug.connection = fd;
        g_Debug.handshaking = true;
        g_Debug.handshakeHeld = 0;
        g_Debug.handshakeDeadline = Timing_Time() + kHandshakeTimeout;
    }
}

// Handles bytes of the connection; false when the connection had to be dropped.
bool TakeBytes(const uint8_t* data, size_t length)
{
    if (g_Debug.handshaking) {
        // The answer may arrive in pieces: with 10 bytes still wanted and 4 received, the 4 are
        // held and the next call wants 6.
        const size_t want = kHandshakeAnswerSize - g_Debug.handshakeHeld;
        const size_t take = length < want ? length : want;
        std::memcpy(g_Debug.handshake + g_Debug.handshakeHeld, data, take);
        g_Debug.handshakeHeld += take;
        // Bytes behind the answer already belong to the packet stream and are handled below in the
        // same call.
        data += take;
        length -= take;
        if (g_Debug.handshakeHeld < kHandshakeAnswerSize) return true;
        if (!Debug_IsHandshakeAnswer(g_Debug.handshake, kHandshakeAnswerSize)) {
            // Nothing beyond the socket has been set up yet, so the plain close is enough.
            CloseConnection();
            return false;
        }
        uint8_t confirm[kHandshakeConfirmSize];
        Debug_WriteHandshakeConfirm(confirm);
        if (!Transport()->Send(g_Debug.connection, confirm, sizeof confirm)) {
            CloseConnection();
            return false;
        }
        g_Debug.handshaking = false;
        // The ping has done its work once a debugger has answered.
        DebuggerDestroyIPSocket();
        Debug_SetConnected(true);
    }
    if (length == 0) return true;
    if (!g_Debug.stream.Append(data, length)) {
        Debug_DropConnection();
        return false;
    }
    // One read can hold several packets or just part of one; None leaves the loop to wait for more
    // bytes.
    for (;;) {
        const uint8_t* packet = nullptr;
        uint32_t size = 0;
        const DebugStream::Result result = g_Debug.stream.Next(&packet, &size);
        if (result == DebugStream::Result::None) return true;
        if (result == DebugStream::Result::Damaged) {
            DebugConsole->Output("Debugger stream damaged: connection closed\n");
            Debug_DropConnection();
            return false;
        }
        ProcessDebugPacket(packet, size);
        // Handling a packet can drop the connection, for instance when its answer cannot be sent.
        // The stream is cleared by then, so the loop must end.
        if (g_Debug.connection < 0) return false;
    }
}

void PickInstanceUnderMouse()
{
    if (g_DebugServices.pickInstance == nullptr) return;
    const int32_t picked = g_DebugServices.pickInstance();
    // -1 is stored like an instance; a lower result leaves the previous pick in place.
    if (picked >= -1) g_Debug.pickedInstance = picked;
}

void RecordFrameRate()
{
    const float fps = g_DebugServices.fpsReal != nullptr ? static_cast<float>(g_DebugServices.fpsReal()) : 0.0f;
    // The newer format keeps single samples and ignores further ones once 128 are held; the older
    // one keeps a sum and a count.
    if (g_DebugServices.newerFormat) {
        if (g_Debug.fpsSampleCount < 128) g_Debug.fpsSamples[g_Debug.fpsSampleCount++] = fps;
    } else {
        g_Debug.fpsSum += fps;
        ++g_Debug.fpsCount;
    }
}

void Ping()
{
    const int64_t now = Timing_Time();
    // Polls come far more often than pings are wanted, so calls within the interval return here.
    if (now - g_Debug.lastPing <= kPingInterval) return;
    g_Debug.lastPing = now;
    OutputConsole->Output("PingIP %s Port:%d\n", g_Debug.host, g_Debug.hostPort);
    DebugTransport* transport = Transport();
    if (!transport->HasDatagram()) return;
    static const uint8_t datagram[20] = {0xDE, 0xC0, 0xAD, 0xDE, 12, 0, 0, 0, 8, 0, 0, 0, 'Q', 'V', 'S', ':', 'P', 'i', 'n', 'g'};
    const int sent = transport->SendDatagram(g_Debug.host, g_Debug.hostPort, datagram, sizeof datagram);
    DebugConsole->Output("---sent= %d\n", sent);
}

// The step runs without waiting and the sleep sets the pace. The stop flag is looked at between
// steps, so a step under way is finished first.
int ThreadMain(Thread* thread)
{
    while (!g_Debug.threadStop.load(std::memory_order_acquire) && !thread->QuitRequested()) {
        Debug_ServeServer(0);
        Thread::Sleep(16);
    }
    return 0;
}

}  // namespace

// The flag belongs to the game and is reached through a pointer. Without one the game counts as
// not paused and Debug_SetPaused has no effect.
bool Debug_Paused() { return g_DebugServices.paused != nullptr && *g_DebugServices.paused; }

void Debug_SetPaused(bool paused)
{
    if (g_DebugServices.paused != nullptr) *g_DebugServices.paused = paused;
}

bool Debug_IsPaused() { return Debug_Paused(); }

void Debug_SetConnected(bool connected)
{
    g_Debug.connected = connected;
    // The interpreter takes its debug loop only while someone listens: without a debugger a
    // game runs at full speed.
    VM_SetServerRunning(connected);
    OutputConsole->Output(connected ? "Debugger connected\n" : "Debugger disconnected\n");
    if (!connected) {
        // Puts back what a debugger may have changed: frame pacing goes on and the profiler off.
        if (g_DebugServices.setFramePacing != nullptr) g_DebugServices.setFramePacing(true);
        Profiler::SetEnabled(false);
    }
}

void Debug_DropConnection()
{
    const bool wasConnected = g_Debug.connected;
    CloseConnection();
    // A peer lost during the handshake had no breakpoints or pause to undo. This also makes a
    // second call after a drop harmless.
    if (!wasConnected) return;
    Debug_ClearBreakpoints();
    // What this debugger was sent is no key for the next one.
    Debug_ForgetSentObjects();
    g_VMDebug.stepMode = -1;
    // With the debugger gone nobody could lift the pause, so it is lifted here.
    Debug_SetPaused(false);
    Debug_SetConnected(false);
}

void Debug_SendAnswer(DebugWriter* out)
{
    // The total size goes into the header at byte 4, so the answer must be complete before this
    // call.
    out->Patch32(4, static_cast<uint32_t>(out->Size()));
    if (g_Debug.connection < 0) return;
    if (!Transport()->Send(g_Debug.connection, out->Data(), out->Size())) Debug_DropConnection();
}

void Debug_ServeServer(int timeoutMs)
{
    if (!g_Debug.holder) return;
    DebugTransport* transport = Transport();
    if (timeoutMs > 0) transport->Wait(g_Debug.connection, timeoutMs);
    AcceptWaiting();
    if (g_Debug.connection < 0) return;
    // After 64 full reads the remaining bytes wait for the next step. The connection is tested
    // again because handling the bytes may close it.
    for (int i = 0; i < kReadsPerServe && g_Debug.connection >= 0; ++i) {
        const long n = transport->Receive(g_Debug.connection, g_Debug.receive, sizeof g_Debug.receive);
        // Zero means nothing is waiting; a negative result means the connection is lost.
        if (n == 0) break;
        if (n < 0) {
            Debug_DropConnection();
            return;
        }
        if (!TakeBytes(g_Debug.receive, static_cast<size_t>(n))) return;
    }
    // Checked after the reads, so an answer that has already arrived still counts when the step
    // itself runs late.
    if (g_Debug.handshaking && Timing_Time() > g_Debug.handshakeDeadline) CloseConnection();
}

void Debug_SetTransport(DebugTransport* transport)
{
    // The old transport must still exist here, since shutting the server down closes its sockets
    // through it. The new one is owned by g_Debug from now on.
    if (g_Debug.holder) Debug_DestroyServer();
    delete g_Debug.transport;
    g_Debug.transport = transport;
}

bool Debug_CreateServer()
{
    g_Debug.holder = true;
    DebugTransport* transport = Transport();
    int port = g_Debug.nextPort;
    // From 6502 this tries 6502 to 6506. If they all fail, nextPort becomes 6507 and a later call
    // goes on from there.
    for (int attempt = 0; attempt < kPortTries; ++attempt, ++port) {
        DebugConsole->Output("Creating Debugger server port:%d\n", port);
        if (transport->Listen(port)) {
            g_Debug.port = port;
            g_Debug.nextPort = port;
            OutputConsole->Output("[DbgServer]%d\n", port);
            return true;
        }
    }
    g_Debug.nextPort = port;
    return false;
}

void Debug_DestroyServer()
{
    if (!g_Debug.holder) return;
    // Dropped while the transport is still listening and holder is set; the transport object
    // itself survives, so a server can be created again.
    Debug_DropConnection();
    DebuggerDestroyIPSocket();
    Transport()->StopListening();
    g_Debug.holder = false;
    g_Debug.running = false;
    g_Debug.port = 0;
    g_Debug.waitingForFirstConnection = false;
    g_VMDebug.waitForDebugger = false;
}

bool Debug_ServerExists() { return g_Debug.holder; }
void Debug_SetServerRunning(bool running) { g_Debug.running = running; }
bool Debug_ServerRunning() { return g_Debug.running; }
int Debug_ServerPort() { return g_Debug.port; }

// The server's flag and the interpreter's are set together here. Ending the wait does not touch
// the pause.
void Debug_SetWaitingForFirstConnection(bool waiting)
{
    g_Debug.waitingForFirstConnection = waiting;
    g_VMDebug.waitForDebugger = waiting;
    // Held from the start: the first poll would otherwise end the wait before the game starts.
    if (waiting) Debug_SetPaused(true);
}

bool Debug_WaitingForFirstConnection() { return g_Debug.waitingForFirstConnection; }

void Debug_SetDebuggerHost(const char* host, int port)
{
    // A long name is cut to fit the buffer. Null becomes the empty name, which
    // DebuggerCreateIPSocket takes as no host to ping.
    std::snprintf(g_Debug.host, sizeof g_Debug.host, "%s", host != nullptr ? host : "");
    g_Debug.hostPort = port;
}

void DebuggerCreateIPSocket()
{
    if (g_Debug.host[0] == '\0') return;
    OutputConsole->Output("DebuggerCreateIPSocket\n");
    g_Debug.pingActive = Transport()->OpenDatagram();
}

// May be called with no socket open: both the handshake and the shutdown come through here.
void DebuggerDestroyIPSocket()
{
    DebugTransport* transport = Transport();
    if (transport->HasDatagram()) {
        OutputConsole->Output("DebuggerDestroyIPSocket %d\n", 0);
        transport->CloseDatagram();
    }
    g_Debug.pingActive = false;
}

void Debug_InitRemoteInterface()
{
    const int32_t port = g_DebugServices.debuggerPort;
    // Ports outside 1 to 65535 fall back, so 0 and 70000 both give 6502. Debug_CreateServer starts
    // its search from this number.
    g_Debug.nextPort = port > 0 && port <= 65535 ? port : 6502;
    Debug_ClearBreakpoints();
    // Conditions on breakpoints come with the newer format.
    g_VMDebug.headerBreakpointField = g_DebugServices.newerFormat ? 2 : 0;
}

void Debug_Poll()
{
    if (!g_Debug.holder) return;
    const ProfilerScope profile(ProfilerEngineSection::TickDebugger);
    g_VMDebug.lastPollTime = Timing_Time();
    // Breakpoints are out of the code while requests are served and go back in afterwards,
    // including those the requests added.
    Debug_TakeOutBreakpoints();
    Debug_ServeServer(0);
    // During a restart they stay out until Debug_RearmAfterRestart plants them.
    if (!g_Debug.restartUnderWay) Debug_PlantBreakpoints();
    // The wait began with a pause, so finding the pause lifted means the game may start.
    if (g_Debug.waitingForFirstConnection && !Debug_Paused()) Debug_SetWaitingForFirstConnection(false);
    if (g_Debug.pingActive) Ping();
    if (Debug_Paused()) {
        PickInstanceUnderMouse();
        // The flag is read again after the pick. While paused, no frame rate is recorded and the
        // shutdown below is not reached.
        if (Debug_Paused()) return;
    }
    RecordFrameRate();
    if (!g_Debug.connected && g_Debug.killWhenDisconnected) {
        OutputConsole->Output("Killing debug server\n");
        // Cleared first, so the request does not carry over to a server created later.
        g_Debug.killWhenDisconnected = false;
        Debug_DestroyServer();
    }
}

bool Debug_IsConnected() { return g_Debug.connected; }

// Holds the game itself and returns 1 for a single step, or 0 when it may go on, is quitting or
// has no server.
int Debug_WaitWhilePausedStep()
{
    if (!g_Debug.holder) return 0;
    Debug_SetPaused(true);
    // A step asked for before this pause must not end it.
    g_Debug.stepRequested = false;
    for (;;) {
        PickInstanceUnderMouse();
        // Kept current here as well, because Debug_Poll does not run while this loop holds the
        // game.
        g_VMDebug.lastPollTime = Timing_Time();
        if (g_VMGameServices.processMessages != nullptr) g_VMGameServices.processMessages();
        Debug_ServeServer(kPausedWaitMs);
        // Looked at before the pause flag, so a step is reported as 1 even if the pause was lifted
        // in the same service step.
        if (g_Debug.stepRequested) {
            g_Debug.stepRequested = false;
            return 1;
        }
        if (!Debug_Paused()) return 0;
        if (g_DebugServices.quitting != nullptr && g_DebugServices.quitting()) return 0;
        // Nobody left to let the game go on.
        if (!g_Debug.connected && g_Debug.connection < 0 && !g_Debug.waitingForFirstConnection) {
            Debug_SetPaused(false);
            return 0;
        }
    }
}

void Debug_WaitWhilePaused()
{
    Debug_WaitWhilePausedStep();
    // An error that held the game is shown to the debugger once, while it held.
    Debug_SetErrorText(nullptr);
}

void Debug_StartThread()
{
    // Comes before the early return because Debug_StopThread resumes the profiler whether or not a
    // thread was started; the two calls belong in pairs.
    Profiler::SetSuspended(true);
    if (g_Debug.thread != nullptr || !g_Debug.holder || !g_Debug.connected) return;
    g_Debug.threadStop.store(false, std::memory_order_release);
    Thread* thread = new Thread();
    if (!thread->Start(ThreadMain, nullptr, "Debugger Thread", THREAD_PRIORITY_NORMAL)) {
        delete thread;
        return;
    }
    // Recorded after a successful start, so Debug_StopThread waits for threads that really run.
    g_Debug.thread = thread;
}

void Debug_StopThread()
{
    Profiler::SetSuspended(false);
    Thread* thread = g_Debug.thread;
    if (thread == nullptr) return;
    // The flag must be set before the wait, since the thread's loop ends by seeing it; the object
    // is deleted once the thread has left.
    g_Debug.threadStop.store(true, std::memory_order_release);
    thread->WaitForExit();
    delete thread;
    g_Debug.thread = nullptr;
}

bool Debug_RestartUnderWay() { return g_Debug.holder && g_Debug.restartUnderWay; }

// Ends the time in which Debug_Poll leaves breakpoints out, and plants them at once without
// waiting for the next poll. Outside a restart it does nothing.
void Debug_RearmAfterRestart()
{
    if (!g_Debug.holder || !g_Debug.restartUnderWay) return;
    g_Debug.restartUnderWay = false;
    Debug_PlantBreakpoints();
}
