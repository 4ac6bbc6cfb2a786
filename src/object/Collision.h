// The instance collision tree as the rooms and the frame step keep it: instances entering it,
// the tree made, deleted and rebuilt, and the collision events of a step.
#pragma once

class CInstance;

// The instance joins the tree when its object's settings let it (solid, collision events or
// all its instances kept there).
void Collision_AddInstance(CInstance* instance);
// A new, empty tree in place of the current one.
void Collision_CreateTree();
// The tree deleted; queries and the collision events rebuild it.
void Collision_DeleteTree();
// Whether a tree exists now.
bool Collision_TreeExists();
// The tree made again; with reinsert the objects' all-in-tree flags are cleared first and the
// current room's instances are put back.
void Collision_RebuildTree(bool reinsert);
// The collision events of one frame step.
void HandleCollision();
