#include "room/Rooms.h"

// not built yet: cameras. No camera is ever made, so a room start or end has none to start
// or destroy.
void CCameraManager::StartRoom() {}
void CCameraManager::EndRoom() {}
