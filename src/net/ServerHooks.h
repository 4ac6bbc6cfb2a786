// What a server asks of the debugger for the connections of the debugger's own server. The
// debugger installs them when it starts; while they are null its connections are served as
// plain ones and nothing is reported.
#pragma once

#include <cstdint>

class kxSocket;

struct ServerDebuggerHooks {
    // A debugger connection answered the handshake (the ping socket goes, the debugger is
    // connected).
    void (*connected)(kxSocket* connection);
    // A debugger connection closed (breakpoints cleared, the pause ended).
    void (*disconnected)();
    // One debugger packet, its packet buffer rewound.
    void (*packet)(kxSocket* connection, const uint8_t* bytes, int32_t length);
};

extern ServerDebuggerHooks g_ServerDebuggerHooks;
