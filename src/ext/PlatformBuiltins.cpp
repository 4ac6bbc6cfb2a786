#include "ext/Extensions.h"

void PauseEvent_Update() {}
void PushNotification_RegisterBuiltins() {}
void OS_RegisterBuiltins() {}
void Achievements_Shutdown() {}
