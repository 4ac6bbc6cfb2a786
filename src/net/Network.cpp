#include "net/Network.h"

bool Network_DebugOutput = false;
