// Instance collisions: bounding boxes and the shape tests of an instance, the room's collision
// tree with its upkeep (moves queued and flushed in one go, objects inserted the first time a
// query names them, rebuilds), and the collision events of a step.
#pragma once

#include <cstdint>

class CInstance;
class CObjectResource;

// ---- bounding boxes and shape tests ----
// The box computed from the collision sprite (the mask when mask_index names one), the scales
// and the angle; with updateTree the instance's tree entry follows the new box.
void Compute_BoundingBox(CInstance* instance, bool updateTree);
// The shape tests against a point, rectangle, ellipse and line are CInstance::CollidePoint and
// its siblings (value/Instance.h), defined with the collision code.
// Whether two instances' shapes meet; refresh recomputes out-of-date boxes first.
bool Collision_Instance(CInstance* self, CInstance* other, bool precise, bool refresh);

// ---- the collision tree ----
// The instance joins the tree when its object's settings let it (solid, collision events or
// all its instances kept there), and is queued as a candidate of the next collision pass.
void Collision_AddInstance(CInstance* instance);
// A new, empty tree in place of the current one; the moved and candidate lists emptied.
void Collision_CreateTree();
// The tree deleted; queries and the collision events make a new one.
void Collision_DeleteTree();
// Whether a tree exists now.
bool Collision_TreeExists();
// The tree made again from the current room; with clearFlags the objects' all-in-tree flags
// are cleared first.
void Collision_RebuildTree(bool clearFlags);
// The instance's box may have changed: queued for the next flush (and as a candidate).
void Collision_MarkMovedInstance(CInstance* instance);
// A candidate of the next collision pass when its object has collision events.
void Collision_QueueCandidate(CInstance* instance);
// Out of the tree and both lists.
void Collision_RemoveFromTree(CInstance* instance);
// The instance's entry moved from the old box (min x, min y, max x, max y) to its current one;
// an instance that is not eligible is left out.
void Collision_UpdateInTree(CInstance* instance, const int32_t oldBox[4]);
// A search callback that stops at the first hit.
bool Collision_StopAtFirst(CInstance* instance, void* context);
// Every queued move brought into the tree; every query calls it before reading the tree.
void Collision_FlushMoved();
// Makes sure the instances a query target names are in the tree: 2 scan the instances
// directly, 1 search the tree, -1 nothing to find. The object found is written out.
int32_t Collision_PrepareTarget(int32_t target, CObjectResource** object);
// The room's tree searched with a box (inclusive corners) or a segment; the callback answers
// false to stop. Answers the number of entries visited; 0 without a tree.
using CollisionVisit = bool (*)(CInstance* instance, void* context);
int32_t Collision_SearchBox(int32_t left, int32_t top, int32_t right, int32_t bottom, CollisionVisit visit, void* context);
int32_t Collision_SearchLine(int32_t x1, int32_t y1, int32_t x2, int32_t y2, CollisionVisit visit, void* context);
// The tree's height (the root's level); a tree is made when there is none.
int32_t Collision_TreeHeight();
// Whether the instance has an entry in the tree (its flag agrees with the tree).
bool Collision_TreeHolds(const CInstance* instance);
// The collision events of one frame step.
void HandleCollision();
// The collision tree's bookkeeping given to the value layer (Object_InstallHooks).
void Collision_InstallServices();
// The tree, the lists and the pass's storage freed (shut-down).
void Collision_Free();
