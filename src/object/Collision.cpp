#include "object/Collision.h"

#include "object/InstanceObject.h"

// not built yet: the collision tree and the collision events. No instance is ever in a tree,
// so there is nothing to insert, delete or rebuild, and a step raises no collision event.
void Collision_AddInstance(CInstance*) {}
void Collision_CreateTree() {}
void Collision_DeleteTree() {}
bool Collision_TreeExists() { return true; }
void Collision_RebuildTree(bool) { g_CollisionAllInTree = false; }
void HandleCollision() {}
