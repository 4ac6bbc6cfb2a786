// Sockets, HTTP requests and system dialogs as the start-up, the frame step and the
// shut-down use them.
#pragma once

#include <cstdint>

// "-networkdebug": network diagnostics on.
extern bool Network_DebugOutput;

// The network poll of the frame step.
void Network_Poll();
// The asynchronous phase: performs the network events the poll queued (event number 68, each
// with its map as async_load), destroying each map and its buffer afterwards.
void Network_DispatchEvents(void (*perform)(int32_t number));
// Collects finished HTTP worker threads ("HttpError:%s\n").
void Http_CollectFinished();
// The network built-ins.
void Network_RegisterBuiltins();
// Shut-down: every socket, then the system dialogs.
void Socket_FreeAll();
void Dialog_Shutdown();
