// The network events: asynchronous events of number 68 whose ds_map tells the scripts what
// happened on a socket. They are posted to the asynchronous request list while the frame's
// network poll runs and performed in the asynchronous phase of the same step, each map (and a
// data event's buffer) destroyed after its event.
#pragma once

#include <cstdint>

enum NetworkEventType : int32_t {
    NETWORK_EVENT_CONNECT = 1,
    NETWORK_EVENT_DISCONNECT = 2,
    NETWORK_EVENT_DATA = 3,
    NETWORK_EVENT_NONBLOCKING_CONNECT = 4,
};

constexpr int32_t kNetworkEventNumber = 68;

// Type 1 when connected, else 2: "type", "id", "socket", "port", "other_port", "ip".
void Network_PostConnectEvent(int32_t server, int32_t socket, int32_t port, int32_t otherPort, const char* ip, bool connected);
// Type 3: "type", "id", "buffer", "size", "ip", "port" (of the slot's socket).
void Network_PostDataEvent(int32_t socket, int32_t buffer, int32_t size);
// Type 4: "type", "socket", "id", "succeeded", "ip", "port".
void Network_PostConnectResultEvent(int32_t socket, bool succeeded);

