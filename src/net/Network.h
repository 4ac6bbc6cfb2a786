// Sockets, HTTP requests and system dialogs as the start-up, the frame step and the
// shut-down use them.
#pragma once

#include <cstdint>

// "-networkdebug": network diagnostics on.
extern bool Network_DebugOutput;

// The network poll of the frame step.
void Network_Poll();
// Collects finished HTTP worker threads ("HttpError:%s\n").
void Http_CollectFinished();
// The network built-ins.
void Network_RegisterBuiltins();
// Shut-down: every socket, then the system dialogs.
void Socket_FreeAll();
void Dialog_Shutdown();

// The asynchronous phase of the frame step: finished HTTP workers and dialogs collected, then
// every complete request's event performed (perform runs asynchronous event N on the
// instances that have it, with async_load holding the request's map).
void Async_DispatchRequests(void (*perform)(int32_t eventNumber));
// The HTTP built-ins (file group) and the asynchronous buffer built-ins (buffer group).
void Http_RegisterBuiltins();
void BufferAsync_RegisterBuiltins();
// Shut-down of a game: HTTP workers stopped, every pending request deleted without an event.
void Async_Shutdown();
