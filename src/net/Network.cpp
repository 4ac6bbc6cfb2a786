#include "net/Network.h"

bool Network_DebugOutput = false;

// not built yet: HTTP and dialogs. None is ever opened, so there is nothing to collect or close.
void Http_CollectFinished() {}
void Dialog_Shutdown() {}
