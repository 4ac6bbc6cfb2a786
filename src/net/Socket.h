// The socket table and socket objects: every socket and server a script opens sits in one
// table of 1024 slots whose index is the id the network built-ins hand out. There is no network
// thread: the frame step polls the table once per frame, on the main thread, under SocketMutex.
#pragma once

#include <cstdint>

#include "net/Packet.h"
#include "net/WebSocket.h"
#include "platform/Mutex.h"

class IBuffer;
class kxServer;

enum SocketKind : int32_t {
    SOCKET_TCP = 0,
    SOCKET_UDP = 1,
    SOCKET_BLUETOOTH = 2,
    SOCKET_WEBSOCKET = 6,
};

enum SocketState : int32_t {
    SOCKET_NEW = 0,
    SOCKET_AWAITING_ANSWER = 1,  // server side: the greeting went out, the answer is due
    SOCKET_CONNECTED = 2,
    SOCKET_CLOSED = 3,
    SOCKET_UPGRADE_PENDING = 4,  // server side: the WebSocket upgrade request is due
};

// What a stream read came to.
enum StreamRead : int32_t {
    STREAM_NOTHING = 0,   // nothing waiting (a server's connection: the peer closed)
    STREAM_READ = 1,      // bytes read and delivered
    STREAM_DROPPED = 2,   // the connection was freed while its packets were delivered
    STREAM_VIOLATION = 3, // the peer broke the framing; the connection must be closed
};

constexpr int32_t kSocketTableSize = 1024;
constexpr int32_t kSocketReceiveBuffer = 65536;
constexpr int32_t kSocketDefaultTimeout = 120;

class kxSocket {
public:
    explicit kxSocket(int32_t kind);
    kxSocket(int handle, int32_t kind, bool withBuffer);
    ~kxSocket();
    kxSocket(const kxSocket&) = delete;
    kxSocket& operator=(const kxSocket&) = delete;

    void Init();
    void AllocReceiveBuffer(int32_t size);

    // ---- per-frame work ----
    void PollConnect();
    StreamRead ReadStream(kxServer* server);
    void ReadDatagrams();
    // Receives up to count bytes into the receive buffer (growing it); the count read.
    int32_t ReadAvailable(int32_t count);

    // ---- the system wrapper ----
    int MakeSocket();
    int Open();
    int Connect(const char* address, int32_t port);
    int Bind(int32_t port);
    int Listen(int backlog);
    int Accept();
    int32_t ReadPeerAddress();
    int SetHardClose();
    int SetTimeouts(int32_t receiveMs, int32_t sendMs);
    int32_t BytesWaiting() const;
    int Receive(void* buffer, int32_t size, int flags);
    // A stream send hands the system what it takes now and keeps the rest, sent in order by the
    // frame poll, so that a slow reader delays a message but never cuts it short; the length
    // once the whole is sent or kept, -1 when the link failed or too much waits already.
    int Send(const void* bytes, int32_t length);
    // Sends what the stream keeps, as far as the system takes it now; false when the link failed
    // (what was kept is then dropped).
    bool FlushOutgoing();
    int32_t OutgoingBytes() const { return m_outgoing.length - m_outgoingSent; }
    int ReceiveFrom(void* buffer, int32_t size, int flags);
    int SendToAddress(const char* address, int32_t port, const void* bytes, int32_t length);
    int SendBroadcast(int32_t port, const void* bytes, int32_t length);
    void Close();
    // Non-blocking mode on or off; false when the system refused.
    bool SetNonBlocking(bool on);

    // ---- framing and the handshake ----
    int SendPacket(const void* payload, int32_t length);
    int SendTo(const char* address, int32_t port, const void* payload, int32_t length, bool framed);
    void OnPacket(int32_t length, const uint8_t* data);
    int ConnectWrap(const char* address, int32_t port, bool packetMode);
    int ProcessQVSHandshake();
    bool ProcessQVSHandshakeData1(int32_t timeoutMs, const uint8_t* given, int32_t givenLength);
    bool ProcessQVSHandshakeData2(int32_t timeoutMs);
    // Bytes read within the time-out (decoded from WebSocket frames when that applies), with a
    // pointer to them (valid until the next read); 0 when nothing came.
    int32_t ReadSync(int32_t timeoutMs, int32_t wanted, const uint8_t** out);
    // Splits stream bytes into packets and hands each on (to the server when given).
    StreamRead DeliverStream(kxServer* server, uint8_t* data, int32_t length);

    // ---- WebSocket ----
    int SendUpgradeRequest(const char* host, int32_t port);
    int CheckUpgradeAnswer(int32_t timeoutMs, bool packetMode);
    int SendWebSocket(const void* payload, int32_t length, bool framed);
    // The handshake messages: framed in WebSocket on kind 6, else as they are.
    int SendHandshakeBytes(const void* bytes, int32_t length);
    bool IsWebSocketClient() const { return m_kind == SOCKET_WEBSOCKET && m_pServer == nullptr; }

    // Grows a scratch block of the socket to at least size bytes; false when it cannot grow.
    static bool Reserve(uint8_t*& block, int32_t& capacity, int64_t size);

    int m_handle = -1;
    int m_broadcastHandle = -1;
    int32_t m_kind = SOCKET_TCP;
    int m_flags = 0;
    int32_t m_peerAddressLength = 0;
    uint8_t m_peerAddress[16] = {};
    int32_t m_state = SOCKET_NEW;
    bool m_debugger = false;
    bool m_connecting = false;
    bool m_handshakeAfterConnect = false;
    bool m_packetMode = false;
    bool m_handshaking = false;
    bool m_reliable = false;
    int32_t m_handshakeStep = 0;
    uint64_t m_handshakeStart = 0;
    uint64_t m_connectStart = 0;
    IBuffer* m_pDebuggerBuffer = nullptr;
    uint8_t* m_pReceive = nullptr;
    int32_t m_receiveCapacity = 0;
    uint8_t* m_pSend = nullptr;
    int32_t m_sendCapacity = 0;
    uint8_t* m_pPacketCopy = nullptr;
    int32_t m_packetCopyCapacity = 0;
    PacketSplitter m_stream;
    WebSocketReader m_webSocket;
    int32_t m_id = -1;
    char m_addressText[64] = {};
    int32_t m_port = 0;
    int32_t m_remotePort = 0;
    int32_t m_receiveTimeout = kSocketDefaultTimeout;
    int32_t m_sendTimeout = kSocketDefaultTimeout;
    kxServer* m_pServer = nullptr;
    // A WebSocket decode is skipped for the raw read of the upgrade answer.
    bool m_decodeWebSocket = true;
    // A WebSocket client: the accept value its upgrade request must be answered with.
    char m_expectedAccept[32] = {};
    // The greeting came with the upgrade answer and was answered (the handshake skips step 1).
    bool m_greetingAnswered = false;
    // Stream bytes the system did not take yet; the first m_outgoingSent of them have gone.
    CarryBuffer m_outgoing;
    int32_t m_outgoingSent = 0;
};

struct SocketTableEntry {
    bool inUse;
    bool serverClient;
    kxSocket* socket;
    kxServer* server;
};

extern SocketTableEntry SocketTable[kSocketTableSize];
extern bool Network_WinsockReady;

// The table's re-entrant lock, made on first use.
Mutex& Socket_Mutex();
// How deep this thread holds the table's lock, and the events it made meanwhile, posted when
// the outermost hold ends: posting takes the data structures' and the request list's locks,
// which the event dispatch holds while its handlers call the socket built-ins, so the socket
// lock is never held while they are taken.
int& Socket_LockDepth();
void Socket_PostDeferredEvents();
class SocketLock {
public:
    SocketLock()
    {
        Socket_Mutex().Lock();
        ++Socket_LockDepth();
    }
    ~SocketLock()
    {
        const bool outermost = --Socket_LockDepth() == 0;
        Socket_Mutex().Unlock();
        if (outermost) Socket_PostDeferredEvents();
    }
    SocketLock(const SocketLock&) = delete;
    SocketLock& operator=(const SocketLock&) = delete;
};

// Starts the system's sockets once, the first time anything needs them.
void Network_EnsureStarted();

int32_t Socket_AllocSlot();
void Socket_ClearTable();
void FreeSocket(int32_t id);
int32_t FreeSocket(kxSocket* socket);
// The socket of a valid id (a server slot gives the server's own socket); null otherwise.
kxSocket* Socket_Get(int32_t id);
// The slot of a valid id; null when the id is outside the table or the slot is free.
SocketTableEntry* Socket_Entry(int32_t id);
void Network_PollServers();

// The connect time-out in milliseconds (also each asynchronous handshake step) and the
// asynchronous connect switch (network_set_config options 0 and 1).
extern int32_t g_network_connect_timeout;
extern bool g_network_async_connect;
// The largest packet or WebSocket message a peer may announce; a larger one closes the link.
extern int64_t Network_MaxMessageSize;
// The most a stream keeps for a reader that is behind before a further send is refused: one
// message of the largest size with its framing.
inline int64_t Network_MaxOutgoing() { return Network_MaxMessageSize + 64; }

// The microsecond clock of the socket layer.
uint64_t Network_Clock();
