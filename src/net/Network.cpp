#include "net/Network.h"

// not built yet: sockets, HTTP and dialogs. None is ever opened, so there is nothing to
// poll, collect or close.
bool Network_DebugOutput = false;

void Network_Poll() {}
void Http_CollectFinished() {}
void Network_RegisterBuiltins() {}
void Socket_FreeAll() {}
void Dialog_Shutdown() {}
