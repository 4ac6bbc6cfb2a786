// The network built-ins' shared body for UDP sends (also the raw send of reliable UDP).
#pragma once

#include <cstdint>

// Sends size bytes of the buffer (never more than it holds) to the address and port from the
// socket of the id (a UDP server answers from its own port): framed with the packet header, or
// through reliable UDP when the socket has it on. The size, or a negative result; -1 for a bad
// id, a missing buffer or a slot without a socket.
int32_t Network_SendUdp(int32_t id, const char* address, int32_t port, int32_t bufferId, int32_t size, bool framed);
