// The debugger's state shared by its server, its commands and its breakpoints.
#pragma once

#include <atomic>
#include <cstdint>

#include "debug/DebugWire.h"

class DebugTransport;
class KXObjectBase;
class Thread;

struct DebugState {
    DebugTransport* transport = nullptr;
    bool holder = false;          // the server object exists
    int port = 0;                 // the port listened on, 0 while none
    int nextPort = 6502;          // the first port the next open tries
    bool running = false;         // the start-up flagged the server as running
    // The one connection: -1 none; while handshaking it has not been confirmed yet.
    int connection = -1;
    bool handshaking = false;
    uint8_t handshake[16] = {};
    size_t handshakeHeld = 0;
    int64_t handshakeDeadline = 0;
    bool connected = false;
    bool killWhenDisconnected = false;
    bool waitingForFirstConnection = false;
    bool breakpointsReceived = false;
    bool restartUnderWay = false;
    bool stepRequested = false;   // a step command ended the current wait
    int32_t pickedInstance = -1;
    // The frame-rate record of the status answer.
    float fpsSamples[128] = {};
    int32_t fpsSampleCount = 0;
    float fpsSum = 0.0f;
    int32_t fpsCount = 0;
    // The ping of the debugger's host.
    char host[256] = {};
    int hostPort = 0;
    bool pingActive = false;
    int64_t lastPing = 0;
    DebugStream stream;
    DebugWriter answer;
    uint8_t receive[65536];
    Thread* thread = nullptr;
    std::atomic<bool> threadStop{false};
};

extern DebugState g_Debug;

bool Debug_Paused();
void Debug_SetPaused(bool paused);
void Debug_SetConnected(bool connected);
// Sends the finished answer (its size written at offset 4) on the debugger's connection.
void Debug_SendAnswer(DebugWriter* out);
// Serves the listening socket and the connection once, waiting up to the time-out for traffic.
void Debug_ServeServer(int timeoutMs);
// Drops the debugger's connection (a damaged stream, a failed send, the peer gone).
void Debug_DropConnection();

// The objects and arrays sent to the debugger (every value written to an answer notes its
// object); the one a request names by address, or null when that address was never sent, is
// not of that sort, or its object is gone.
void Debug_NoteSentObject(const KXObjectBase* object);
KXObjectBase* Debug_SentObject(uint64_t address, bool array);
void Debug_ForgetSentObjects();

// The packets of the protocol.
void ProcessDebugPacket(const uint8_t* packet, uint32_t size);
// The breakpoint table.
bool Debug_SetBreakpoint(uint64_t address, const uint8_t* condition, uint32_t conditionSize);
void Debug_RemoveBreakpoint(uint64_t address);
// True when the address is an instruction start inside the bytecode of a loaded code object.
bool Debug_IsCodeAddress(uint64_t address);
// The interpreter's side of the table: the breakpoint planted at an address (false when none,
// else its condition bytes, length 0 for none), and whether the break words stand in the code.
bool Debug_FindBreakpoint(const uint8_t* address, const uint8_t** condition, int32_t* length);
bool Debug_BreakWordsPlanted();
// The status answer's message and console parts.
void Debug_WriteMessages(DebugWriter* out);
void Debug_WriteConsoleText(DebugWriter* out);
// The pending error text as a string, then cleared.
void Debug_WritePendingError(DebugWriter* out);
