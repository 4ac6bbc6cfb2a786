/*
 * Runs the accepting side of the network: a stream server polls its listening socket and
 * connections together, a datagram server drains a single socket. Network_CreateServer reserves a
 * table slot and opens the server, after which Process has to be called regularly. Unless the
 * server is raw, an accepted connection starts in a handshake state, and OnData either moves it on
 * or drops it. m_pMaster holds the server's own socket and its connections; m_pWorking is a copy
 * for one poll. A script connection also has a slot in SocketTable, so table, set and client count
 * have to change together.
 */
#include "net/Server.h"

#include <cstring>

#include "data/Buffer.h"
#include "net/ServerHooks.h"
#include "net/Socket.h"
#include "net/SocketEvents.h"
#include "net/SocketWrap.h"
#include "platform/Console.h"
#include "platform/HookRegistry.h"
#include "platform/MemoryManager.h"
#include "vm/RuntimeError.h"

ServerDebuggerHooks g_ServerDebuggerHooks = {};

namespace {

// The debug server serves its one connection over its own transport, so no server of this
// table is ever made with the debugger flag.
constexpr const char* kOwnTransport = "the debugger's server runs on its own transport, not on a server of the socket table";
const HookTable kServerDebuggerHooks("ServerDebuggerHooks", {
    QV_OPTIONAL_HOOK(g_ServerDebuggerHooks, connected, kOwnTransport),
    QV_OPTIONAL_HOOK(g_ServerDebuggerHooks, disconnected, kOwnTransport),
    QV_OPTIONAL_HOOK(g_ServerDebuggerHooks, packet, kOwnTransport),
});

}  // namespace

// ---- client sets ----

void ClientSet::Clear()
{
    count = 0;
    for (kxSocket*& s : sockets) s = nullptr;
}

// The two lists do not run in parallel: a socket takes the first empty place, a handle goes to the
// end of a packed list. A server from Network_CreateServer needs at most 1014 clients plus its own
// socket, which fits the 1024 entries.
void ClientSet::Add(kxSocket* socket)
{
    for (kxSocket*& s : sockets)
        if (s == nullptr) {
            s = socket;
            break;
        }
    for (int32_t i = 0; i < count; ++i)
        if (handles[i].fd == socket->m_handle) return;
    if (count < kClientSetCapacity) handles[count++] = {socket->m_handle, POLLIN, 0};
}

// The poll entry is found by m_handle, so the socket must still have the handle it was added with:
// remove first, close afterwards.
bool ClientSet::Remove(kxSocket* socket)
{
    bool found = false;
    for (kxSocket*& s : sockets)
        if (s == socket) {
            s = nullptr;
            found = true;
            break;
        }
    if (!found) return false;
    for (int32_t i = 0; i < count; ++i)
        if (handles[i].fd == socket->m_handle) {
            // poll is given the first count entries, so no gap may remain; of 5 entries, removing
            // index 1 moves 3 down.
            std::memmove(&handles[i], &handles[i + 1], sizeof(pollfd) * static_cast<size_t>(count - i - 1));
            --count;
            break;
        }
    return true;
}

namespace {

// The set is raw memory rather than made with new, so Clear gives it its starting state and
// QV_FREE releases it.
ClientSet* NewClientSet()
{
    ClientSet* set = static_cast<ClientSet*>(QV_ALLOC(sizeof(ClientSet), true));
    set->Clear();
    return set;
}

// The switch in Network_Poll sorts the kinds the same way; a new kind has to be added in both
// places.
bool IsStreamKind(int32_t kind) { return kind == 0 || kind == 3 || kind == 6; }

}  // namespace

// ---- servers ----

kxServer::kxServer(bool raw) : m_raw(raw)
{
    m_pReceive = static_cast<uint8_t*>(QV_ALLOC(static_cast<size_t>(m_receiveSize), false));
    Network_EnsureStarted();
}

// Frees the server's own socket but not its connections. These have to be gone already, and
// FreeSocket(int32_t) deletes them before it deletes the server.
kxServer::~kxServer()
{
    delete m_pSocket;
    QV_FREE(m_pMaster);
    QV_FREE(m_pWorking);
    QV_FREE(m_pReceive);
}

void kxServer::SetId(int32_t id)
{
    m_id = id;
    if (m_pSocket != nullptr) m_pSocket->m_id = id;
}

// Empty places are null, so a null argument would match one; FreeSocket(int32_t) tests for null
// before it asks.
bool kxServer::Holds(const kxSocket* socket) const
{
    if (m_pMaster == nullptr) return false;
    for (const kxSocket* s : m_pMaster->sockets)
        if (s == socket) return true;
    return false;
}

// The count falls only when the socket was really in the set. That makes a second call harmless,
// as when Drop removes a connection and FreeSocket then asks every server to remove it again.
bool kxServer::RemoveClient(kxSocket* connection)
{
    if (m_pMaster == nullptr || !m_pMaster->Remove(connection)) return false;
    --m_clientCount;
    return true;
}

int kxServer::Create(int32_t kind, int32_t port, int32_t maxClients, bool debugger)
{
    m_maxClients = maxClients;
    m_kind = kind;
    // Kinds 0, 3 and 6 become stream servers, 1, 4 and 5 datagram servers; other values are
    // refused before a socket is made.
    if (kind < 0 || kind > 6 || kind == 2) return -1;
    delete m_pSocket;
    m_pSocket = new kxSocket(kind);
    m_pSocket->m_debugger = debugger;
    m_pSocket->Open();
    if (m_pSocket->m_handle < 0) {
        DebugConsole->Output("Error: Can't open main server socket\n");
        delete m_pSocket;
        // Cleared because the destructor deletes m_pSocket as well, and Network_CreateServer
        // deletes the server after a failure.
        m_pSocket = nullptr;
        return -1;
    }
    int r = m_pSocket->Bind(port);
    if (r != 0) {
        DebugConsole->Output("cannot bind port ");
        delete m_pSocket;
        m_pSocket = nullptr;
        return r;
    }
    if (IsStreamKind(kind)) {
        r = m_pSocket->Listen(5);
        if (r != 0) {
            DebugConsole->Output("cannot listen on selected port");
            delete m_pSocket;
            m_pSocket = nullptr;
            return r;
        }
    } else {
        m_pSocket->m_pDebuggerBuffer = new IBuffer(m_packetBufferSize, buffer_grow, 1);
    }
    m_pSocket->m_port = port;
    QV_FREE(m_pMaster);
    QV_FREE(m_pWorking);
    m_pMaster = NewClientSet();
    m_pWorking = NewClientSet();
    // The server's own socket shares the set with the connections, so loops looking for
    // connections have to skip it. It is not part of m_clientCount.
    m_pMaster->Add(m_pSocket);
    return 0;
}

void kxServer::Process()
{
    if (m_pSocket == nullptr || m_pMaster == nullptr) return;
    if (IsStreamKind(m_kind))
        ProcessStream();
    else
        ProcessDatagrams();
}

// For a connection that is not yet counted, in the set or in the table, so deleting it is the
// whole clean-up.
void kxServer::Refuse(kxSocket* connection)
{
    connection->ReadPeerAddress();
    DebugConsole->Output("Client Refused: %s\n", connection->m_addressText);
    if (connection->Send(kHandshakeRefusal, kHandshakeRefusalSize) != kHandshakeRefusalSize) DebugConsole->Output("send error");
    connection->Close();
    delete connection;
}

// Undoes what AcceptConnection set up. A debugger connection has no table slot and is deleted
// directly; others go through FreeSocket, which clears the slot as well. The pointer is dead
// afterwards either way.
void kxServer::Drop(kxSocket* connection)
{
    RemoveClient(connection);
    if (connection->m_debugger)
        delete connection;
    else
        FreeSocket(connection);
}

void kxServer::AcceptConnection()
{
    const int handle = m_pSocket->Accept();
    // No handle: nothing was accepted, so nothing is kept.
    if (handle < 0) return;
    kxSocket* c = new kxSocket(handle, m_kind, true);
    c->m_pServer = this;
    // A slow peer may hold a send of the frame for the time-out at most.
    c->SetTimeouts(c->m_receiveTimeout, c->m_sendTimeout);
    // With m_maxClients at 2, a third connection is accepted from the system and then refused.
    // Testing before the slot is taken leaves nothing to give back.
    if (m_clientCount >= m_maxClients) {
        Refuse(c);
        return;
    }
    int32_t slot = -1;
    if (m_pSocket->m_debugger) {
        c->m_debugger = true;
    } else {
        slot = Socket_AllocSlot();
        if (slot < 0) {
            Refuse(c);
            return;
        }
        // The flag makes Network_Poll leave the reading to this server, and lets FreeSocket find
        // the connection when the server goes.
        SocketTable[slot].serverClient = true;
        SocketTable[slot].socket = c;
    }
    // From here on the connection is counted and in the set, so a failure has to go through Drop,
    // not Refuse.
    ++m_clientCount;
    m_pMaster->Add(c);
    c->ReadPeerAddress();
    DebugConsole->Output("Client(%d) Connected: %s\n", slot, c->m_addressText);
    c->m_port = m_pSocket->m_port;
    c->m_id = slot;
    c->m_handshakeStart = Network_Clock();
    // A WebSocket connection waits for its upgrade, even on a raw server. Another raw connection
    // counts as connected and is reported at once. The rest get the greeting and are reported when
    // OnData sees the answer.
    if (!m_raw && m_kind != SOCKET_WEBSOCKET) {
        c->m_state = SOCKET_AWAITING_ANSWER;
        if (c->Send(kHandshakeGreeting, kHandshakeGreetingSize) != kHandshakeGreetingSize) {
            DebugConsole->Output("send error");
            // The connection goes entirely: its slot and its place in the count too.
            Drop(c);
            return;
        }
    }
    if (c->m_debugger) c->m_pDebuggerBuffer = new IBuffer(m_packetBufferSize, buffer_grow, 1);
    if (m_kind == SOCKET_WEBSOCKET) {
        c->m_state = SOCKET_UPGRADE_PENDING;
    } else if (m_raw) {
        c->m_state = SOCKET_CONNECTED;
        Network_PostConnectEvent(m_id, c->m_id, c->m_port, c->m_remotePort, c->m_addressText, true);
    }
}

void kxServer::Disconnect(kxSocket* c)
{
    DebugConsole->Output("Client(%d) Disconnected: %s\n", c->m_id, c->m_addressText);
    if (c->m_debugger && g_ServerDebuggerHooks.disconnected != nullptr) g_ServerDebuggerHooks.disconnected();
    RemoveClient(c);
    c->Close();
    const int32_t before = c->m_state;
    c->m_state = SOCKET_CLOSED;
    if (c->m_debugger) {
        delete c;
        return;
    }
    // Copied out first, as FreeSocket deletes c and the event still needs them.
    const int32_t port = c->m_port, otherPort = c->m_remotePort;
    char ip[64];
    std::memcpy(ip, c->m_addressText, sizeof ip);
    const int32_t slot = FreeSocket(c);
    // The event names the slot the connection had, though it is free by now. A connection whose
    // state was below SOCKET_CONNECTED leaves without an event.
    if (before >= SOCKET_CONNECTED) Network_PostConnectEvent(m_id, slot, port, otherPort, ip, false);
}

void kxServer::ProcessStream()
{
    SocketLock lock;
    DropSilentConnections();
    // Polling a copy keeps the results in place while Disconnect shortens the master list inside
    // the loop.
    std::memcpy(m_pWorking, m_pMaster, sizeof(ClientSet));
    const int ready = poll(m_pWorking->handles, static_cast<nfds_t>(m_pWorking->count), 0);
    if (ready == 0) return;
    if (ready < 0) {
        Winsock_PrintError();
        return;
    }
    // Connections first and new ones last, so that a handle closed in this pass and reused by
    // an accept is never taken for the old connection's readiness.
    bool pending = false;
    for (int32_t i = 0; i < m_pWorking->count; ++i) {
        const pollfd& p = m_pWorking->handles[i];
        if (p.revents == 0) continue;
        if (p.fd == m_pSocket->m_handle) {
            pending = true;
            continue;
        }
        kxSocket* c = nullptr;
        // Searching the master set means that a connection removed earlier in this pass is not
        // found, and its stale result is skipped.
        for (kxSocket* s : m_pMaster->sockets)
            if (s != nullptr && s != m_pSocket && s->m_handle == p.fd) {
                c = s;
                break;
            }
        if (c == nullptr) continue;
        const StreamRead r = c->ReadStream(this);
        // poll reported this handle, so finding nothing to read means that the peer closed or the
        // connection failed.
        if (r == STREAM_NOTHING || r == STREAM_VIOLATION) {
            if (r == STREAM_VIOLATION)
                DebugConsole->Output("Socket(%d): the peer broke the framing, closing the connection.\n", c->m_id);
            Disconnect(c);
        }
    }
    // One connection is accepted per pass; others stay in the listen queue until the next Process.
    if (pending) AcceptConnection();
}

void kxServer::DropSilentConnections()
{
    // A connection that never finishes its handshake would keep its place for good, so a peer
    // that opens connections and stays silent could fill the server: it gets the connect
    // time-out, as a client's own handshake does.
    const uint64_t now = Network_Clock();
    // The time-out is in milliseconds, the clock in microseconds: 50000 becomes 50000000, which is
    // 50 seconds.
    const uint64_t limit = static_cast<uint64_t>(g_network_connect_timeout) * 1000u;
    for (kxSocket* c : m_pMaster->sockets) {
        if (c == nullptr || c == m_pSocket || c->m_debugger) continue;
        if (c->m_state != SOCKET_AWAITING_ANSWER && c->m_state != SOCKET_UPGRADE_PENDING) continue;
        if (now - c->m_handshakeStart <= limit) continue;
        DebugConsole->Output("Client(%d) Disconnected: %s (no handshake in time)\n", c->m_id, c->m_addressText);
        // Drop sets the entry in sockets to null without moving the others, so the walk can go on.
        Drop(c);
    }
}

void kxServer::ProcessDatagrams()
{
    pollfd p{m_pSocket->m_handle, POLLIN, 0};
    if (poll(&p, 1, 0) <= 0) return;
    kxSocket* s = m_pSocket;
    for (;;) {
        const int32_t waiting = s->BytesWaiting();
        if (waiting <= 0) break;
        // Grows in steps of 32768 until the datagram fits, as one larger than the buffer would
        // lose its tail: 70000 waiting bytes turn 65536 into 98304. The upper bound keeps the size
        // from overflowing int32_t.
        while (waiting > m_receiveSize && m_receiveSize <= INT32_MAX - 32768) {
            m_pReceive = static_cast<uint8_t*>(QV_REALLOC(m_pReceive, static_cast<size_t>(m_receiveSize) + 32768));
            m_receiveSize += 32768;
        }
        const int n = s->ReceiveFrom(m_pReceive, m_receiveSize, 0);
        if (n <= 0) break;
        s->m_remotePort = s->m_port;
        OnData(s, m_pReceive, n);
    }
}

// Routes a packet by the connection's state. Datagrams have no handshake and skip the state tests.
// After a false result the caller must not touch the connection again; a stream connection in a
// state not handled here has its bytes ignored.
bool kxServer::OnData(kxSocket* c, const uint8_t* bytes, int32_t length)
{
    const bool datagram = !IsStreamKind(m_kind);
    if (!datagram && c->m_state == SOCKET_UPGRADE_PENDING) return AcceptUpgrade(c, bytes, length);
    if (!datagram && c->m_state == SOCKET_AWAITING_ANSWER) {
        if (Handshake_IsAnswer(bytes, length)) {
            uint8_t confirm[kHandshakeConfirmSize];
            Handshake_WriteConfirm(confirm);
            c->SendHandshakeBytes(confirm, kHandshakeConfirmSize);
            if (c->m_debugger) {
                if (g_ServerDebuggerHooks.connected != nullptr) g_ServerDebuggerHooks.connected(c);
            } else {
                Network_PostConnectEvent(m_id, c->m_id, c->m_port, c->m_remotePort, c->m_addressText, true);
            }
            c->m_state = SOCKET_CONNECTED;
            return true;
        }
        DebugConsole->Output("ERROR: login failed\n");
        Drop(c);
        return false;
    }
    if (datagram || c->m_state == SOCKET_CONNECTED) {
        // The length is tested before the two words are read. On a connection not marked as the
        // debugger's, the same bytes go on to OnPacket as ordinary data.
        if (length >= 12 && Net_Word(bytes) == kDebugPacketMagic && Net_Word(bytes + 4) == kDebugPacketSecond && c->m_debugger) {
            if (c->m_pDebuggerBuffer != nullptr) c->m_pDebuggerBuffer->Seek(buffer_seek_start, 0);
            if (g_ServerDebuggerHooks.packet != nullptr) g_ServerDebuggerHooks.packet(c, bytes, length);
            return true;
        }
        c->OnPacket(length, bytes);
    }
    return true;
}

int32_t Network_CreateServer(int32_t kind, int32_t port, int32_t maxClients, bool raw)
{
    Network_EnsureStarted();
    if (maxClients > kServerMaxClients) {
        VM_Error("Maximum number of clients for server must be less than %d on this platform", kServerMaxClients);
        return -1;
    }
    if (maxClients < 1) {
        VM_Error("Maximum number of clients for server cannot be less than 1");
        return -1;
    }
    if (kind == SOCKET_BLUETOOTH) {
        VM_Error("Error: Bluetooth not yet implemented");
        return -1;
    }
    const int32_t slot = Socket_AllocSlot();
    if (slot < 0) {
        VM_Error("Cannot allocate anymore sockets");
        return -1;
    }
    SocketLock lock;
    kxServer* server = new kxServer(raw);
    SocketTable[slot].server = server;
    if (server->Create(kind, port, maxClients, false) != 0) {
        delete server;
        // Socket_AllocSlot marked the slot as in use, so it has to be cleared here, or it would
        // stay taken with a pointer to the deleted server.
        SocketTable[slot] = {false, false, nullptr, nullptr};
        return -1;
    }
    // Comes after Create because it also hands the id to the socket that Create made.
    server->SetId(slot);
    return slot;
}
