// Servers: a listening TCP or WebSocket server, or a receiving UDP server, polled without
// blocking once per frame. A script server gives every connection it accepts its own slot of
// the socket table.
#pragma once

#include <cstdint>

#include <poll.h>

class kxSocket;

constexpr int32_t kClientSetCapacity = 1024;
constexpr int32_t kServerMaxClients = 1014;

// The server's connections: the handle list and the socket list are kept apart; the handle list
// is the descriptor array handed to poll.
struct ClientSet {
    int32_t count;
    pollfd handles[kClientSetCapacity];
    kxSocket* sockets[kClientSetCapacity];

    void Clear();
    void Add(kxSocket* socket);
    bool Remove(kxSocket* socket);
};

class kxServer {
public:
    explicit kxServer(bool raw);
    ~kxServer();
    kxServer(const kxServer&) = delete;
    kxServer& operator=(const kxServer&) = delete;

    int Create(int32_t kind, int32_t port, int32_t maxClients, bool debugger);
    void Process();
    // One packet of a connection; false when the connection was freed meanwhile.
    bool OnData(kxSocket* connection, const uint8_t* bytes, int32_t length);
    bool RemoveClient(kxSocket* connection);
    void SetId(int32_t id);
    bool Holds(const kxSocket* socket) const;
    // The WebSocket upgrade of a connection in state 4; false when it was dropped.
    bool AcceptUpgrade(kxSocket* connection, const uint8_t* bytes, int32_t length);

    kxSocket* m_pSocket = nullptr;
    ClientSet* m_pMaster = nullptr;
    ClientSet* m_pWorking = nullptr;
    uint8_t* m_pReceive = nullptr;
    int32_t m_receiveSize = 65536;
    int32_t m_packetBufferSize = 131072;
    int32_t m_id = -1;
    bool m_raw = false;
    int32_t m_kind = 0;
    int32_t m_maxClients = kServerMaxClients;
    int32_t m_clientCount = 0;

private:
    void ProcessStream();
    void ProcessDatagrams();
    void AcceptConnection();
    void Refuse(kxSocket* connection);
    void Disconnect(kxSocket* connection);
    // Frees connections whose handshake has not finished within the connect time-out.
    void DropSilentConnections();
    // Frees a connection that failed its handshake; no event.
    void Drop(kxSocket* connection);
};

// The body of network_create_server and network_create_server_raw: the slot id or -1.
int32_t Network_CreateServer(int32_t kind, int32_t port, int32_t maxClients, bool raw);
