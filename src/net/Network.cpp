#include "net/Network.h"

// not built yet: sockets. None is ever opened, so there is nothing to poll or close.
bool Network_DebugOutput = false;

void Network_Poll() {}
void Network_RegisterBuiltins() {}
void Socket_FreeAll() {}
