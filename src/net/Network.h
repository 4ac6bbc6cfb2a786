// Sockets, HTTP requests and system dialogs as the start-up, the frame step and the
// shut-down use them.
#pragma once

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
