/*
 * Keeps the table that maps ids to sockets and servers, and moves client sockets forward at each
 * poll. Network_Poll walks the table: servers process themselves, while a client socket first
 * finishes its connect and handshake, then flushes waiting output, then reads; Rely_Tick ends the
 * pass. Incoming bytes go through ReadStream or ReadDatagrams, where reliable datagrams pass
 * Rely_Input first. FreeSocket takes a socket out of its server's set as well as out of the table.
 */
#include "net/Socket.h"

#include <poll.h>
#include <sys/socket.h>
#include <time.h>

#include <cstring>
#include <new>

#include "data/Buffer.h"
#include "net/Network.h"
#include "net/ReliableUdp.h"
#include "net/Server.h"
#include "net/SocketEvents.h"
#include "net/SocketWrap.h"
#include "platform/Console.h"
#include "platform/MemoryManager.h"

// An entry in use holds a server or a socket, or neither between Socket_AllocSlot and the moment
// its caller stores the object.
SocketTableEntry SocketTable[kSocketTableSize];
bool Network_WinsockReady = false;
int32_t g_network_connect_timeout = 50000;
bool g_network_async_connect = false;
int64_t Network_MaxMessageSize = 64 * 1024 * 1024;

// Locks nest: FreeSocket(kxSocket*) holds one while FreeSocket(int32_t) takes it again, so the
// same thread must be able to lock twice.
Mutex& Socket_Mutex()
{
    // Made on first use by whichever routine locks first; never destroyed, since a server's
    // poll may still take it while the program ends.
    static Mutex* mutex = new Mutex("SocketMutex");
    return *mutex;
}

// Microseconds from a clock that does not jump when the system time is set, so differences can
// serve as time-outs. 2 s and 500000000 ns give 2500000.
uint64_t Network_Clock()
{
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<uint64_t>(t.tv_sec) * 1000000u + static_cast<uint64_t>(t.tv_nsec) / 1000u;
}

void Network_EnsureStarted()
{
    if (Network_WinsockReady) return;
    // Set before the call, so a nested call during the start returns at once.
    Network_WinsockReady = true;
    Winsock_Start();
}

// ---- the table ----

int32_t Socket_AllocSlot()
{
    SocketLock lock;
    for (int32_t i = 0; i < kSocketTableSize; ++i) {
        SocketTableEntry& e = SocketTable[i];
        if (e.inUse) continue;
        // Marking the slot under the lock keeps a second caller from getting it before the first
        // has stored its object.
        e = {true, false, nullptr, nullptr};
        return i;
    }
    return -1;
}

// Only forgets the entries: unlike Socket_FreeAll, it deletes no socket or server.
void Socket_ClearTable()
{
    SocketLock lock;
    for (SocketTableEntry& e : SocketTable) e = {false, false, nullptr, nullptr};
}

SocketTableEntry* Socket_Entry(int32_t id)
{
    if (id < 0 || id >= kSocketTableSize || !SocketTable[id].inUse) return nullptr;
    return &SocketTable[id];
}

// For a server's id this is the server's own socket, so a send by id works there too. A free,
// reserved or out-of-range id gives null.
kxSocket* Socket_Get(int32_t id)
{
    SocketTableEntry* e = Socket_Entry(id);
    if (e == nullptr) return nullptr;
    if (e->socket != nullptr) return e->socket;
    return e->server != nullptr ? e->server->m_pSocket : nullptr;
}

void FreeSocket(int32_t id)
{
    if (id < 0 || id >= kSocketTableSize) {
        DebugConsole->Output("FreeSocket: Specified socket %d invalid\n", id);
        return;
    }
    SocketLock lock;
    SocketTableEntry& e = SocketTable[id];
    if (!e.inUse) return;
    e.inUse = false;
    if (kxServer* server = e.server) {
        for (SocketTableEntry& c : SocketTable) {
            if (!c.serverClient || c.socket == nullptr || !server->Holds(c.socket)) continue;
            // Saved first, since clearing the entry wipes c.socket. The client is deleted last
            // because RemoveClient still reads its handle.
            kxSocket* client = c.socket;
            c = {false, false, nullptr, nullptr};
            server->RemoveClient(client);
            delete client;
        }
        e.server = nullptr;
        delete server;
    } else if (kxSocket* socket = e.socket) {
        // The entry does not say which server owns the socket, so each is asked. This has to
        // precede Close, as the set finds its poll entry by the handle.
        for (SocketTableEntry& s : SocketTable)
            if (s.server != nullptr) s.server->RemoveClient(socket);
        socket->Close();
        socket->m_state = SOCKET_CLOSED;
        e.socket = nullptr;
        delete socket;
    }
    e = {false, false, nullptr, nullptr};
}

// Returns the id the socket had, which Disconnect puts in its event. A socket not in the table
// gives -1 and is not deleted.
int32_t FreeSocket(kxSocket* socket)
{
    if (socket == nullptr) return -1;
    SocketLock lock;
    for (int32_t i = 0; i < kSocketTableSize; ++i) {
        if (SocketTable[i].socket == socket) {
            FreeSocket(i);
            return i;
        }
    }
    return -1;
}

void Socket_FreeAll()
{
    // Freeing a server also frees its connections' slots, so later turns for those ids find
    // nothing in use.
    for (int32_t i = 0; i < kSocketTableSize; ++i) FreeSocket(i);
    Rely_Shutdown();
}

// Serves servers only; client sockets and Rely_Tick are left to Network_Poll.
void Network_PollServers()
{
    SocketLock lock;
    for (SocketTableEntry& e : SocketTable)
        if (e.inUse && e.server != nullptr) e.server->Process();
}

void Network_Poll()
{
    SocketLock lock;
    for (int32_t i = 0; i < kSocketTableSize; ++i) {
        SocketTableEntry& e = SocketTable[i];
        if (!e.inUse) continue;
        if (e.server != nullptr) {
            e.server->Process();
            continue;
        }
        kxSocket* s = e.socket;
        if (s == nullptr) continue;
        // Goes first because it can close the handle or change m_connecting and m_handshaking,
        // which the tests below depend on.
        s->PollConnect();
        if (s->OutgoingBytes() > 0 && !s->m_connecting) s->FlushOutgoing();
        // Connections accepted by a server are read in its ProcessStream; reading them here as
        // well would take bytes from its handshake.
        if (e.serverClient || s->m_pReceive == nullptr || s->m_connecting || s->m_handshaking || s->m_handle < 0) continue;
        switch (s->m_kind) {
        case 0:
        case 3:
        case 6:
            // STREAM_NOTHING is normal here, as no poll came before the read. After a violation
            // the object and its slot stay until FreeSocket.
            if (s->ReadStream(nullptr) == STREAM_VIOLATION) {
                DebugConsole->Output("Socket(%d): the peer broke the framing, closing the connection.\n", s->m_id);
                s->Close();
            }
            break;
        case 1:
        case 4:
        case 5: s->ReadDatagrams(); break;
        default: break;
        }
    }
    Rely_Tick();
}

// ---- socket objects ----

kxSocket::kxSocket(int32_t kind)
{
    Init();
    m_kind = kind;
}

kxSocket::kxSocket(int handle, int32_t kind, bool withBuffer)
{
    Init();
    m_kind = kind;
    m_handle = handle;
    if (withBuffer) AllocReceiveBuffer(4096);
}

void kxSocket::Init()
{
    // -1 stands for no handle, since 0 is a valid descriptor.
    m_handle = m_broadcastHandle = -1;
    m_flags = 0;
    m_state = SOCKET_NEW;
    m_debugger = m_connecting = m_handshakeAfterConnect = m_packetMode = m_handshaking = m_reliable = false;
    m_receiveTimeout = m_sendTimeout = kSocketDefaultTimeout;
    m_pServer = nullptr;
    std::memset(m_addressText, 0, sizeof m_addressText);
    Winsock_LastResult = 0;
}

void kxSocket::AllocReceiveBuffer(int32_t size)
{
    QV_FREE(m_pReceive);
    m_pReceive = static_cast<uint8_t*>(QV_ALLOC(static_cast<size_t>(size), false));
    m_receiveCapacity = size;
}

// Does not take the socket out of SocketTable or a ClientSet; whoever deletes it has to see to
// that, or a dead pointer stays behind.
kxSocket::~kxSocket()
{
    QV_FREE(m_pReceive);
    QV_FREE(m_pSend);
    QV_FREE(m_pPacketCopy);
    Close();
    if (m_broadcastHandle >= 0) {
        Winsock_CloseHandle(m_broadcastHandle);
        m_broadcastHandle = -1;
    }
    delete m_pDebuggerBuffer;
}

// Grows to exactly size, so callers add their own slack, and keeps the contents, unlike
// AllocReceiveBuffer. The 64-bit size lets callers add without overflow; beyond INT32_MAX the
// block stays as it was.
bool kxSocket::Reserve(uint8_t*& block, int32_t& capacity, int64_t size)
{
    if (size <= capacity) return true;
    if (size > INT32_MAX) return false;
    block = static_cast<uint8_t*>(QV_REALLOC(block, static_cast<size_t>(size)));
    capacity = static_cast<int32_t>(size);
    return true;
}

void kxSocket::PollConnect()
{
    if (m_connecting) {
        pollfd p{m_handle, POLLOUT, 0};
        // A pending connect makes the socket writable when it ends, well or badly, and SO_ERROR
        // then tells which.
        const bool writable = m_handle >= 0 && poll(&p, 1, 0) == 1 && (p.revents & (POLLOUT | POLLERR | POLLHUP)) != 0;
        if (writable) {
            int error = 0;
            socklen_t size = sizeof error;
            if (getsockopt(m_handle, SOL_SOCKET, SO_ERROR, &error, &size) != 0) error = -1;
            m_connectStart = 0;
            m_connecting = false;
            if (error != 0) {
                // Writable with a pending error: the connect failed.
                Close();
                m_handshakeAfterConnect = false;
                Network_PostConnectResultEvent(m_id, false);
            } else if (m_handshakeAfterConnect) {
                m_handshakeStep = 0;
                m_handshaking = true;
            } else {
                Network_PostConnectResultEvent(m_id, true);
            }
        } else if (Network_Clock() - m_connectStart > static_cast<uint64_t>(g_network_connect_timeout) * 1000u) {
            m_connectStart = 0;
            m_connecting = false;
            Close();
            Network_PostConnectResultEvent(m_id, false);
        }
    }
    // Runs in the same call that finished the connect. Result 0 is failure and 2 is completion;
    // any other value leaves m_handshaking set for the next poll. With a handshake, the success
    // event therefore waits for its end.
    if (m_handshaking) {
        const int result = ProcessQVSHandshake();
        if (result == 0) {
            m_connectStart = 0;
            m_connecting = false;
            Close();
            m_handshaking = false;
            Network_PostConnectResultEvent(m_id, false);
        } else if (result == 2) {
            Network_PostConnectResultEvent(m_id, true);
            m_handshaking = false;
        }
    }
}

int32_t kxSocket::ReadAvailable(int32_t count)
{
    int32_t read = 0;
    while (read < count) {
        const int32_t waiting = BytesWaiting();
        if (waiting <= 0) break;
        const int32_t want = waiting < count - read ? waiting : count - read;
        // The slack saves repeated growth: 5000 bytes for an empty 4096-byte buffer reserve 0 +
        // 5000 + 16384 = 21384.
        if (want > m_receiveCapacity - read && !Reserve(m_pReceive, m_receiveCapacity, static_cast<int64_t>(read) + want + 16384)) break;
        const int r = Receive(m_pReceive + read, want, 0);
        if (r <= 0) break;
        read += r;
    }
    return read;
}

StreamRead kxSocket::ReadStream(kxServer* server)
{
    const int32_t waiting = BytesWaiting();
    if (waiting <= 0) return STREAM_NOTHING;
    // Asks for just the bytes waiting at the start, so a fast peer cannot keep the poll here.
    const int32_t n = ReadAvailable(waiting);
    if (n <= 0) return STREAM_NOTHING;
    // Last on purpose: kxServer::OnData can free a connection, so nothing of this object may be
    // used after delivery.
    return DeliverStream(server, m_pReceive, n);
}

void kxSocket::ReadDatagrams()
{
    for (;;) {
        const int32_t waiting = BytesWaiting();
        if (waiting <= 0) break;
        // The body is empty because Reserve does the growing: for 40000 waiting bytes, 4096
        // becomes 36864 and then 69632. A failed Reserve ends the loop.
        while (waiting > m_receiveCapacity && Reserve(m_pReceive, m_receiveCapacity, static_cast<int64_t>(m_receiveCapacity) + 32768)) {
        }
        const int n = ReceiveFrom(m_pReceive, m_receiveCapacity, 0);
        if (n <= 0) break;
        if (m_reliable) {
            const int32_t from = Rely_Input(m_id, m_pReceive, n, m_addressText, m_port);
            // A data datagram of 30 bytes gives from = 12, so 18 payload bytes are delivered. With
            // -1 the datagram was consumed or discarded and reading goes on.
            if (from >= 0) OnPacket(n - from, m_pReceive + from);
        } else {
            OnPacket(n, m_pReceive);
        }
    }
}
