// What an instance has of its object: the object it is put under (its sprite, mask, depth and
// flags taken over), the object change that instance_change asks for, the solid rule, and the
// walk over the instances a target names. The value layer reaches these through its instance
// services, which the object table installs.
#pragma once

#include <cstdint>

class CInstance;
class CInstanceIterator;

// CInstance::SetObjectIndex: out of the current object's lists, under the object of that index
// (-1 is taken as 0), into its lists when asked, with the object's mask, depth, solid, visible
// and persistent settings and sprite.
void Instance_SetObjectIndex(CInstance* instance, int32_t objectIndex, bool join);
// CInstance::ChangeObject: the instance is queued for the frame step, which moves it between
// the objects' lists; it takes over the new object's mask, settings and sprite (and, in the
// older data format, its depth) at once, and its physics body is made again.
void Instance_ChangeObject(CInstance* instance, int32_t objectIndex);
// The solid rule: a solid instance is flagged and reported as moved; one that stops being solid
// leaves the collision tree unless its object keeps its instances there.
void Instance_SetSolid(CInstance* instance, bool solid);

// Set while a query has put every instance in the collision tree.
inline bool g_CollisionAllInTree = false;

// CInstanceIterator::Init, Get and Advance.
void InstanceIterator_Init(CInstanceIterator* it, int32_t target, CInstance* self, CInstance* other, bool includeDeactivated);
CInstance* InstanceIterator_Get(CInstanceIterator* it);
void InstanceIterator_Advance(CInstanceIterator* it);
