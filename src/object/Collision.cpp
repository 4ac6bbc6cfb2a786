/*
 * Decides which instances touch. It derives integer boxes from sprite, scale and angle or from a
 * skeleton's pose, keeps eligible instances' boxes in an R-tree, and answers shape tests that
 * narrow from box to outline to pixels or skeleton. Movement puts an instance on the moved list
 * and, if its object has collision events, on the candidate list. HandleCollision refreshes the
 * moved boxes, searches the tree around the candidates, and performs events after the pairs are
 * collected. Tests may refresh boxes during a tree walk, so SearchScope holds tree updates back
 * until the outermost search ends.
 */
#include "object/Collision.h"

#include <cmath>
#include <cstddef>

#include "object/CollisionCommands.h"
#include "object/Events.h"
#include "object/InstanceObject.h"
#include "object/ObjectHooks.h"
#include "object/ObjectResource.h"
#include "object/RTree.h"
#include "platform/MemoryManager.h"
#include "platform/Numeric.h"
#include "value/DepthList.h"
#include "value/Instance.h"
#include "value/InstanceServices.h"
#include "value/SpriteServices.h"
#include "vm/DebugHooks.h"

namespace {

using InstanceTree = RTree<CInstance*, int32_t, float, 6, 2>;
constexpr int kNodesPerPage = 1024;
constexpr float kPi = 3.1415927f;

// Null until Tree() or Collision_CreateTree makes it. The searches and the collision pass treat
// null as an empty tree, while insertion and the height query create it on demand.
InstanceTree* g_tree = nullptr;

// ---------------------------------------------------------------------------------------------
// The collision sprite and its shape

struct CollisionShape {
    int32_t sprite = -1;
    int32_t kind = SPRITE_COLLISION_BOX;
    // With 0 or fewer frames the shape tests report no hit; with more than one, a precise instance
    // stays a candidate for the next collision pass.
    int32_t frames = 0;
};

// The sprite of mask_index when that is 0 or more, else of sprite_index; false without one.
bool ShapeOf(const CInstance* instance, CollisionShape* shape)
{
    shape->sprite = instance->mask_index >= 0 ? instance->mask_index : instance->sprite_index;
    return Sprite_GetCollisionShape(shape->sprite, &shape->kind, &shape->frames);
}

int32_t Nearest(double v) { return Numeric_RoundToInt32(v); }

// Gathers what the pixel tests need to lay the sprite's mask over the room. It copies the box as
// it stands, so the caller must have brought it up to date.
SpritePlacement PlacementOf(const CInstance* instance)
{
    SpritePlacement at;
    // The floor comes before the truncation so that negative indices also round down: 2.9 gives
    // frame 2, and -0.5 gives -1 where truncation alone would give 0.
    at.frame = Numeric_TruncToInt32(std::floor(static_cast<double>(instance->image_index)));
    at.box = SpriteBox{instance->i_bbox_left, instance->i_bbox_top, instance->i_bbox_right, instance->i_bbox_bottom};
    at.x = Nearest(instance->x);
    at.y = Nearest(instance->y);
    at.xscale = instance->image_xscale;
    at.yscale = instance->image_yscale;
    at.angle = instance->image_angle;
    return at;
}

bool Flagged(const CInstance* instance, uint32_t flags) { return (instance->m_InstanceFlags & flags) != 0; }

// A skeletal instance's box from its pose: the skeleton is its precise shape. False when it
// has no skeleton or the skeleton gives no box.
bool SkeletonBox(CInstance* instance)
{
    CSkeletonInstance* skeleton = instance->m_pSkeletonAnimation;
    SpriteBox box;
    // On failure the box and the flags stay as they were, so a dirty box is still dirty and the
    // caller can fall back to Compute_BoundingBox.
    if (skeleton == nullptr || !Skeleton_ComputeBox(skeleton, instance, &box)) return false;
    instance->i_bbox_left = box.left;
    instance->i_bbox_top = box.top;
    instance->i_bbox_right = box.right;
    instance->i_bbox_bottom = box.bottom;
    // Clearing the dirty flag keeps RefreshBox from overwriting the pose's box with the sprite's.
    // The precise flag sends the rectangle, ellipse and line tests on to the skeleton, whatever
    // the sprite's own kind is.
    instance->m_InstanceFlags = (instance->m_InstanceFlags & ~INSTANCE_BBOX_DIRTY) | INSTANCE_PRECISE;
    return true;
}

bool BoxesOverlap(const CInstance* self, const CInstance* other)
{
    // Box edges are inclusive pixels: 0..9 and 10..19 do not overlap, while 0..10 and 10..19 share
    // column 10. The 64-bit sum keeps right + 1 from overflowing when the edge is the largest
    // int32.
    return other->i_bbox_left < static_cast<int64_t>(self->i_bbox_right) + 1 && other->i_bbox_right >= self->i_bbox_left &&
           other->i_bbox_top < static_cast<int64_t>(self->i_bbox_bottom) + 1 && other->i_bbox_bottom >= self->i_bbox_top;
}

// Every test reads the box through this: a box is never used stale.
void RefreshBox(CInstance* instance)
{
    // The pose is evaluated on every call, dirty or not. The sprite's box is computed afterwards,
    // and just when the flag is still set.
    SkeletonBox(instance);
    if (Flagged(instance, INSTANCE_BBOX_DIRTY)) Compute_BoundingBox(instance, true);
}

// The box against floats: v lies in [low, high] when low <= v < high + 1.
bool Within(double v, int32_t low, int32_t high) { return v >= low && v < static_cast<double>(high) + 1.0; }

// The rectangle of the corners against the box.
bool RectangleMissesBox(const CInstance* i, float minx, float miny, float maxx, float maxy)
{
    // Expects ordered corners. The box covers its last pixel in full: against columns 0..9 a
    // rectangle starting at 9.5 touches and one starting at 10 misses. The sum is done in double,
    // so it cannot overflow.
    return minx >= static_cast<double>(i->i_bbox_right) + 1.0 || maxx < i->i_bbox_left || miny >= static_cast<double>(i->i_bbox_bottom) + 1.0 ||
           maxy < i->i_bbox_top;
}

void Order(float& a, float& b)
{
    if (b < a) {
        const float t = a;
        a = b;
        b = t;
    }
}

SpriteBox RoundedBox(float minx, float miny, float maxx, float maxy)
{
    return SpriteBox{Nearest(minx), Nearest(miny), Nearest(maxx), Nearest(maxy)};
}

// ---------------------------------------------------------------------------------------------
// The moved and candidate lists: intrusive lists through the instance's first two links

constexpr int kMovedLink = 0;
// An instance can be on both lists at once, because each list runs through its own entry of
// m_links. Passing the wrong index with a list head would make InstanceOfLink compute a wrong
// address.
constexpr int kCandidateLink = 1;

// An empty list is a head that points to itself, which spares Unlink and LinkFront any null test
// on the neighbours. The head's own list field stays null, as a head is not a member.
CInstanceLink g_moved = {&g_moved, &g_moved, nullptr};
CInstanceLink g_candidates = {&g_candidates, &g_candidates, nullptr};

CInstance* InstanceOfLink(CInstanceLink* link, int k)
{
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
    // The link is embedded in the instance, so stepping back by the link's offset gives the
    // instance. It must not be used on a list head, which lies in no instance; the loops compare
    // with the head first.
    const size_t offset = offsetof(CInstance, m_links) + static_cast<size_t>(k) * sizeof(CInstanceLink);
#pragma GCC diagnostic pop
    return reinterpret_cast<CInstance*>(reinterpret_cast<char*>(link) - offset);
}

void Unlink(CInstance* instance, int k)
{
    CInstanceLink* link = &instance->m_links[k];
    // A null list marks an instance that is on no list, which makes a repeated Unlink harmless.
    // The reset below restores that state.
    if (link->list == nullptr) return;
    link->previous->next = link->next;
    link->next->previous = link->previous;
    *link = CInstanceLink{link, link, nullptr};
}

void LinkFront(CInstance* instance, int k, CInstanceLink* head)
{
    // Leaving the old position first keeps an instance on a list at most once; queueing it again
    // merely moves it to the front.
    Unlink(instance, k);
    CInstanceLink* link = &instance->m_links[k];
    link->next = head->next;
    link->previous = head;
    head->next->previous = link;
    head->next = link;
    link->list = head;
}

void EmptyList(CInstanceLink* head, int k)
{
    while (head->next != head) Unlink(InstanceOfLink(head->next, k), k);
}

// ---------------------------------------------------------------------------------------------
// Pairs found by the collision pass, and the precise animated shapes kept as candidates

struct CollisionPairs {
    // Both pointers are borrowed. The candidate is the instance whose search found the other one.
    struct Pair {
        CInstance* candidate;
        CInstance* other;
    };
    Pair* items = nullptr;
    int32_t count = 0;
    int32_t capacity = 0;

    void Add(CInstance* a, CInstance* b)
    {
        // The buffer doubles from 64 to 128 to 256 and so on. HandleCollision resets just the
        // count, so later passes reuse the memory until Collision_Free.
        if (count == capacity) {
            const int32_t grown = capacity > 0 ? capacity * 2 : 64;
            MemoryManager::ReAllocRef(items, sizeof(Pair) * static_cast<size_t>(grown), __FILE__, __LINE__);
            capacity = grown;
        }
        items[count++] = Pair{a, b};
    }
};
CollisionPairs g_pairs;
// Candidates to queue again after the pass. They wait here because putting them straight back on
// the candidate list would keep the loop that empties it from ending.
PendingInstanceList g_keep;
// Number of the current pass. An instance whose m_collisionPass equals it has already made its
// search in this pass.
int32_t g_pass = 0;

// ---------------------------------------------------------------------------------------------
// Tree membership

InstanceTree& Tree()
{
    if (g_tree == nullptr) g_tree = new InstanceTree(kNodesPerPage);
    return *g_tree;
}

InstanceTree::Rect BoxRect(int32_t l, int32_t t, int32_t r, int32_t b)
{
    // Sorts the edges, so callers may give corners in either order and the tree still gets min <=
    // max on both axes.
    InstanceTree::Rect rect;
    rect.min[0] = l < r ? l : r;
    rect.max[0] = l < r ? r : l;
    rect.min[1] = t < b ? t : b;
    rect.max[1] = t < b ? b : t;
    return rect;
}

InstanceTree::Rect BoxOf(const CInstance* i) { return BoxRect(i->i_bbox_left, i->i_bbox_top, i->i_bbox_right, i->i_bbox_bottom); }

bool Eligible(const CInstance* instance)
{
    const CObjectResource* object = instance->m_pObject;
    if (object == nullptr || (object->m_flags & OBJECT_TREE_ELIGIBLE) == 0) return false;
    // Keeps the tree small: instances that neither have collision events nor are solid stay out
    // until a query asks for their object, which sets OBJECT_ALL_IN_TREE or the global mode.
    return g_CollisionAllInTree || (object->m_flags & (OBJECT_COLLISION_EVENTS | OBJECT_ALL_IN_TREE)) != 0 || Flagged(instance, INSTANCE_SOLID);
}

void TreeInsert(CInstance* instance)
{
    const InstanceTree::Rect r = BoxOf(instance);
    Tree().Insert(r.min, r.max, instance);
    // The flag must follow the tree exactly: UpdateInTree and InsertForQuery rely on it to avoid a
    // second entry, and Collision_RemoveFromTree to know that there is one to take out.
    instance->m_InstanceFlags |= INSTANCE_IN_COLLISION_TREE;
}

// Out by the given box; an entry the box no longer reaches is found through the root's cover.
void TreeRemove(CInstance* instance, const InstanceTree::Rect& box)
{
    InstanceTree& tree = Tree();
    // A true result from Remove means the entry was not found under the given box; the second try
    // covers the whole tree.
    if (tree.Remove(box, instance)) tree.Remove(InstanceTree::Cover(tree.Root()), instance);
}

// Boxes refreshed by the tests while a search walks the tree: their entries move once the
// search is over, since the walk must not see the tree change under it.
struct DeferredUpdates {
    struct Update {
        CInstance* instance;
        // The box before the change, which is where the tree is expected to hold the entry.
        InstanceTree::Rect old;
    };
    Update* items = nullptr;
    int32_t count = 0;
    int32_t capacity = 0;
    // Depth of nested searches; updates are queued while it is above 0.
    int32_t searching = 0;
};
DeferredUpdates g_deferred;

void UpdateInTree(CInstance* instance, const InstanceTree::Rect& old);

class SearchScope {
public:
    SearchScope() { ++g_deferred.searching; }
    ~SearchScope()
    {
        // Only the outermost scope replays. The count is already 0 by then, so UpdateInTree
        // changes the tree directly instead of queueing the update again.
        if (--g_deferred.searching > 0) return;
        // An instance may be queued twice, say for boxes A to B and B to C. The first replay
        // removes it at A and inserts it at C, since the current box is what goes in; the second
        // looks for it at B, falls back to the whole tree and inserts it at C again, leaving one
        // entry.
        for (int32_t k = 0; k < g_deferred.count; ++k) UpdateInTree(g_deferred.items[k].instance, g_deferred.items[k].old);
        g_deferred.count = 0;
    }
    // A copy would lower the depth a second time and replay the updates while a walk is still
    // running.
    SearchScope(const SearchScope&) = delete;
    SearchScope& operator=(const SearchScope&) = delete;
};

// Moves the entry from the old box to the instance's current one, or inserts the instance if it
// has none yet. The caller saves the old box before changing the instance.
void UpdateInTree(CInstance* instance, const InstanceTree::Rect& old)
{
    if (g_deferred.searching > 0) {
        if (g_deferred.count == g_deferred.capacity) {
            const int32_t grown = g_deferred.capacity > 0 ? g_deferred.capacity * 2 : 16;
            MemoryManager::ReAllocRef(g_deferred.items, sizeof(DeferredUpdates::Update) * static_cast<size_t>(grown), __FILE__, __LINE__);
            g_deferred.capacity = grown;
        }
        g_deferred.items[g_deferred.count++] = DeferredUpdates::Update{instance, old};
        return;
    }
    const bool inTree = Flagged(instance, INSTANCE_IN_COLLISION_TREE);
    // Inactive instances are not brought into the tree, but one that is already in it still has
    // its entry moved.
    if (!inTree && Flagged(instance, kInstanceInactiveFlags)) return;
    if (!Eligible(instance)) return;
    Tree();
    const InstanceTree::Rect now = BoxOf(instance);
    if (inTree) {
        // Unchanged edges need no work, as the entry is already right. This trusts the in-tree
        // flag, so a flag left over from a deleted tree would keep the instance out of the new
        // one.
        if (now.min[0] == old.min[0] && now.min[1] == old.min[1] && now.max[0] == old.max[0] && now.max[1] == old.max[1]) return;
        TreeRemove(instance, old);
    }
    TreeInsert(instance);
}

// Out of the tree for a lazy insertion: a box refreshed without tree update, then inserted.
void InsertForQuery(CInstance* instance, void*)
{
    if (Flagged(instance, kInstanceInactiveFlags | INSTANCE_IN_COLLISION_TREE)) return;
    CollisionShape shape;
    if (!ShapeOf(instance, &shape)) return;
    // No tree update here: with one, an eligible instance would be inserted by Compute_BoundingBox
    // and then a second time by the line below.
    if (Flagged(instance, INSTANCE_BBOX_DIRTY)) Compute_BoundingBox(instance, false);
    TreeInsert(instance);
}

// ---------------------------------------------------------------------------------------------
// The collision pass

bool HasCollisionEvent(const CInstance* a, const CInstance* b)
{
    // A collision event is numbered by the other instance's object index, so the question has a
    // direction and RecordPair asks it both ways.
    return a->m_pObject != nullptr && a->m_pObject->HasEvent(EVENT_COLLISION, b->i_objectIndex);
}

bool RecordPair(CInstance* hit, void* context)
{
    auto* candidate = static_cast<CInstance*>(context);
    // Two overlapping candidates find each other. If a is searched first it records (a, b) and
    // gets the pass number; when b's search then meets a, the pair is skipped, so its events do
    // not run twice. Returning true continues the search.
    if (hit == candidate || hit->m_collisionPass == g_pass) return true;
    if (HasCollisionEvent(hit, candidate) || HasCollisionEvent(candidate, hit)) g_pairs.Add(candidate, hit);
    return true;
}

// Undoes the step for the path as well as the position; otherwise the next path update would
// continue from beyond the point the instance was put back to.
void BackToPrevious(CInstance* instance)
{
    instance->SetPosition(instance->xprevious, instance->yprevious);
    if (CPathAndTimeline* path = instance->m_pPathAndTimeline) path->pathPosition = path->pathPositionPrevious;
}

void StepForward(CInstance* instance)
{
    instance->UpdatePath();
    instance->SetPosition(instance->x + instance->hspeed, instance->y + instance->vspeed);
}

// Runs the events of one recorded pair. When either side is solid, both go back to where they were
// before the step, the events run there, and the step is then retried with whatever speed the
// events left.
void HandlePair(CInstance* a, CInstance* b)
{
    // The tree compared just rectangles, and the events of earlier pairs may have moved, destroyed
    // or deactivated either side, so the pair is tested exactly at this point.
    if (!Collision_Instance(a, b, true, false) || Flagged(a, INSTANCE_DEACTIVATED) || Flagged(b, INSTANCE_DEACTIVATED)) return;
    // The candidate list was emptied before the pairs are handled, so this makes b search again in
    // the next pass.
    Collision_QueueCandidate(b);
    // Asked again after the events, because a handler may change either solid flag.
    auto solid = [a, b] { return Flagged(a, INSTANCE_SOLID) || Flagged(b, INSTANCE_SOLID); };
    if (solid()) {
        BackToPrevious(a);
        BackToPrevious(b);
    }
    Event_Perform(a, b, EVENT_COLLISION, b->i_objectIndex);
    Event_Perform(b, a, EVENT_COLLISION, a->i_objectIndex);
    if (!solid()) return;
    StepForward(a);
    StepForward(b);
    // Still touching after the retried step, so both stay at their previous positions.
    if (Collision_Instance(a, b, true, false)) {
        BackToPrevious(a);
        BackToPrevious(b);
    }
}

// The instance services' forms.
void MarkMovedService(CInstance* instance) { Collision_MarkMovedInstance(instance); }
void RemoveService(CInstance* instance) { Collision_RemoveFromTree(instance); }

}  // namespace

// ---------------------------------------------------------------------------------------------
// Boxes

void Compute_BoundingBox(CInstance* instance, bool updateTree)
{
    const VMProfilerSection profile(ProfilerEngineSection::ComputeBoundingBox);
    // Saved before the edges are overwritten; UpdateInTree needs it to find the entry.
    const InstanceTree::Rect old = BoxOf(instance);
    SpriteCollisionBox sb;
    const int32_t sprite = instance->mask_index >= 0 ? instance->mask_index : instance->sprite_index;
    if (!Sprite_GetCollisionBox(sprite, &sb)) {
        // Without a collision box the instance gets a single pixel at its truncated position: x =
        // 12.7 gives columns 12..12.
        instance->i_bbox_left = instance->i_bbox_right = Numeric_TruncToInt32(instance->x);
        instance->i_bbox_top = instance->i_bbox_bottom = Numeric_TruncToInt32(instance->y);
        instance->m_InstanceFlags &= ~(INSTANCE_PRECISE | INSTANCE_BBOX_DIRTY);
        return;
    }
    const float xs = instance->image_xscale, ys = instance->image_yscale;
    int32_t left, right, top, bottom;
    if (instance->image_angle == 0.0f) {
        const float w = static_cast<float>(sb.right - sb.left + 1), h = static_cast<float>(sb.bottom - sb.top + 1);
        // Example with columns 0..31, origin 16 and x = 100. Scale 1 gives left 84 and right 116.
        // Scale -1 gives left 116 and right 84, which the swap puts in order. Both end as 84..115
        // once the exclusive right edge is lowered by one.
        left = Nearest(static_cast<float>(sb.left - sb.xorigin) * xs + instance->x);
        right = Nearest(w * xs + static_cast<float>(left));
        if (right < left) std::swap(left, right);
        top = Nearest(static_cast<float>(sb.top - sb.yorigin) * ys + instance->y);
        bottom = Nearest(h * ys + static_cast<float>(top));
        if (bottom < top) std::swap(top, bottom);
        right -= 1;
        bottom -= 1;
    } else {
        // Offsets of the sprite's edges from its origin, with the far edge exclusive. A negative
        // scale may leave x1 above x2, which the min and max below allow for.
        const float x1 = static_cast<float>(std::min(sb.left, sb.right) - sb.xorigin) * xs;
        const float x2 = static_cast<float>(std::max(sb.left, sb.right) - sb.xorigin + 1) * xs;
        const float y1 = static_cast<float>(std::min(sb.top, sb.bottom) - sb.yorigin) * ys;
        const float y2 = static_cast<float>(std::max(sb.top, sb.bottom) - sb.yorigin + 1) * ys;
        const float a = instance->image_angle * kPi / 180.0f;
        const float c = static_cast<float>(std::cos(static_cast<double>(a)));
        const float s = static_cast<float>(std::sin(static_cast<double>(a)));
        const float x = instance->x, y = instance->y;
        // Taking the extremes of each product separately gives the extent of the four turned
        // corners. With y pointing down, a 32 by 16 box centred on its origin at (100, 100) and
        // turned by 90 degrees has x offsets -16..16 and y offsets -8..8, which gives columns
        // 92..107 and rows 84..115.
        left = Nearest(x + std::min(c * x1, c * x2) + std::min(s * y1, s * y2));
        right = Nearest(x + std::max(c * x1, c * x2) + std::max(s * y1, s * y2)) - 1;
        top = Nearest(std::min(c * y1, c * y2) + y - std::max(s * x1, s * x2));
        bottom = Nearest(std::max(c * y1, c * y2) + y - std::min(s * x1, s * x2)) - 1;
    }
    instance->i_bbox_left = left;
    instance->i_bbox_right = right;
    instance->i_bbox_top = top;
    instance->i_bbox_bottom = bottom;
    int32_t kind = SPRITE_COLLISION_BOX, frames = 0;
    Sprite_GetCollisionShape(sprite, &kind, &frames);
    if (kind == SPRITE_COLLISION_PRECISE)
        instance->m_InstanceFlags |= INSTANCE_PRECISE;
    else
        instance->m_InstanceFlags &= ~INSTANCE_PRECISE;
    // Cleared before the tree update, which works from the box just stored.
    instance->m_InstanceFlags &= ~INSTANCE_BBOX_DIRTY;
    if (updateTree) UpdateInTree(instance, old);
}

// ---------------------------------------------------------------------------------------------
// Shape tests

bool CInstance::CollidePoint(float x, float y, bool precise)
{
    CInstance* const instance = this;
    RefreshBox(instance);
    if (!Within(x, instance->i_bbox_left, instance->i_bbox_right) || !Within(y, instance->i_bbox_top, instance->i_bbox_bottom) ||
        instance->IsDestroyed())
        return false;
    CollisionShape shape;
    // Passing the box is not enough: an instance whose sprite has no shape or no frames is not
    // hit.
    if (!ShapeOf(instance, &shape) || shape.frames <= 0) return false;
    if (shape.kind == SPRITE_COLLISION_ROTATED_BOX && !instance->BoxContainsPoint(x, y)) return false;
    if (!precise || shape.kind != SPRITE_COLLISION_PRECISE) return true;
    if (m_pSkeletonAnimation != nullptr) return Skeleton_CollidePoint(m_pSkeletonAnimation, x, y);
    return Sprite_PrecisePoint(shape.sprite, PlacementOf(instance), Nearest(x), Nearest(y));
}

bool CInstance::CollideRectangle(float x1, float y1, float x2, float y2, bool precise)
{
    CInstance* const instance = this;
    RefreshBox(instance);
    Order(x1, x2);
    Order(y1, y2);
    if (RectangleMissesBox(instance, x1, y1, x2, y2) || instance->IsDestroyed()) return false;
    CollisionShape shape;
    if (!ShapeOf(instance, &shape) || shape.frames <= 0) return false;
    if (shape.kind == SPRITE_COLLISION_ROTATED_BOX && !instance->BoxIntersectsRectangle(x1, y1, x2, y2)) return false;
    // Tests the instance's flag and not the sprite's kind, because SkeletonBox sets the flag for a
    // posed instance too.
    if (!precise || !Flagged(instance, INSTANCE_PRECISE)) return true;
    const SpriteBox rounded = RoundedBox(x1, y1, x2, y2);
    if (m_pSkeletonAnimation != nullptr) return Skeleton_CollideRectangle(m_pSkeletonAnimation, rounded);
    return Sprite_PreciseRectangle(shape.sprite, PlacementOf(instance), rounded);
}

bool CInstance::CollideEllipse(float x1, float y1, float x2, float y2, bool precise)
{
    CInstance* const instance = this;
    RefreshBox(instance);
    float minx = x1, maxx = x2, miny = y1, maxy = y2;
    Order(minx, maxx);
    Order(miny, maxy);
    if (RectangleMissesBox(instance, minx, miny, maxx, maxy) || instance->IsDestroyed()) return false;
    // An ellipse that rounds to zero width or height is tested as a rectangle, before its outline
    // is used.
    if (Nearest(x1) == Nearest(x2) || Nearest(y1) == Nearest(y2)) return CollideRectangle(x1, y1, x2, y2, precise);
    const float cx = (x1 + x2) / 2.0f, cy = (y1 + y2) / 2.0f;
    const int32_t l = instance->i_bbox_left, t = instance->i_bbox_top, r = instance->i_bbox_right, b = instance->i_bbox_bottom;
    const SpriteBox rounded = RoundedBox(minx, miny, maxx, maxy);
    // If the centre lies in the box's columns or rows, the ellipse's axis there spans its full
    // height or width, so overlapping bounds already mean contact. Just the diagonal positions
    // need the corner test.
    if (!Within(cx, l, r) && !Within(cy, t, b)) {
        // Beside a corner of the box: one of the box's corners must lie in the ellipse.
        const int32_t corners[4][2] = {{l, t}, {l, b}, {r, t}, {r, b}};
        bool any = false;
        for (const auto& p : corners)
            any = any || Collision_PointInEllipse(rounded.left, rounded.top, rounded.right, rounded.bottom, p[0], p[1]);
        if (!any) return false;
    }
    CollisionShape shape;
    if (!ShapeOf(instance, &shape) || shape.frames <= 0) return false;
    if (shape.kind == SPRITE_COLLISION_ROTATED_BOX && !instance->BoxIntersectsEllipse(minx, miny, maxx, maxy)) return false;
    if (!precise || !Flagged(instance, INSTANCE_PRECISE)) return true;
    if (m_pSkeletonAnimation != nullptr) return Skeleton_CollideEllipse(m_pSkeletonAnimation, rounded);
    return Sprite_PreciseEllipse(shape.sprite, PlacementOf(instance), rounded);
}

bool CInstance::CollideLine(float x1, float y1, float x2, float y2, bool precise)
{
    CInstance* const instance = this;
    RefreshBox(instance);
    float minx = x1, maxx = x2, miny = y1, maxy = y2;
    Order(minx, maxx);
    Order(miny, maxy);
    if (RectangleMissesBox(instance, minx, miny, maxx, maxy) || instance->IsDestroyed()) return false;
    // Ordering the ends from left to right lets the clipping treat (x1, y1) as the left end. Each
    // y travels with its x.
    if (x2 < x1) {
        std::swap(x1, x2);
        std::swap(y1, y2);
    }
    const float left = static_cast<float>(instance->i_bbox_left), right1 = static_cast<float>(instance->i_bbox_right) + 1.0f;
    if (left > x1) {
        // Clips the line to the box's columns. From (0, 0) to (9, 9) with left = 5 the slope is 10
        // / 10 and the start becomes (5, 5). The + 1 in the divisor keeps a vertical line from
        // dividing by zero.
        y1 = y1 + (y2 - y1 + 1.0f) / (x2 - x1 + 1.0f) * (left - x1);
        x1 = left;
    }
    if (right1 < x2) {
        y2 = y2 + (y2 - y1 + 1.0f) / (x2 - x1 + 1.0f) * (right1 - x2);
        x2 = right1;
    }
    const float top = static_cast<float>(instance->i_bbox_top), bottom1 = static_cast<float>(instance->i_bbox_bottom) + 1.0f;
    // After clipping, both ends above the box or both below it means the line passes it by. The
    // bounds check above cannot see this for a slanted line.
    if ((y1 < top && y2 < top) || (y1 >= bottom1 && y2 >= bottom1)) return false;
    CollisionShape shape;
    if (!ShapeOf(instance, &shape) || shape.frames <= 0) return false;
    if (shape.kind == SPRITE_COLLISION_ROTATED_BOX && !instance->BoxIntersectsLine(x1, y1, x2, y2)) return false;
    if (!precise || !Flagged(instance, INSTANCE_PRECISE)) return true;
    if (m_pSkeletonAnimation != nullptr) return Skeleton_CollideLine(m_pSkeletonAnimation, x1, y1, x2, y2);
    return Sprite_PreciseLine(shape.sprite, PlacementOf(instance), Nearest(x1), Nearest(y1), Nearest(x2), Nearest(y2));
}

// With refresh false, dirty boxes are used as they are, except that a skeletal instance without a
// mask goes to CollideSkeleton, which brings both boxes up to date itself.
bool Collision_Instance(CInstance* self, CInstance* other, bool precise, bool refresh)
{
    const VMProfilerSection profile(ProfilerEngineSection::CollisionInstance);
    if (self == other || self->IsDestroyed() || other->IsDestroyed()) return false;
    // A mask_index of 0 or more replaces the skeleton as the collision shape, so such an instance
    // takes the sprite path below.
    if (self->m_pSkeletonAnimation != nullptr && self->mask_index < 0) return self->CollideSkeleton(other, precise);
    if (other->m_pSkeletonAnimation != nullptr && other->mask_index < 0) return other->CollideSkeleton(self, precise);
    if (refresh) {
        if (Flagged(self, INSTANCE_BBOX_DIRTY)) Compute_BoundingBox(self, true);
        if (Flagged(other, INSTANCE_BBOX_DIRTY)) Compute_BoundingBox(other, true);
    }
    if (!BoxesOverlap(self, other)) return false;
    CollisionShape a, b;
    if (!ShapeOf(self, &a) || a.frames <= 0 || !ShapeOf(other, &b) || b.frames <= 0) return false;
    const bool anyPrecise = a.kind == SPRITE_COLLISION_PRECISE || b.kind == SPRITE_COLLISION_PRECISE;
    const bool anyRotated = a.kind == SPRITE_COLLISION_ROTATED_BOX || b.kind == SPRITE_COLLISION_ROTATED_BOX;
    // The outlines are compared when one is a rotated box, and also ahead of a pixel comparison,
    // so the costlier test runs just for outlines that meet.
    if ((anyRotated || (precise && anyPrecise)) && !self->BoxIntersectsInstance(other)) return false;
    if (!precise || !anyPrecise) return true;
    return Sprite_PreciseCollision(a.sprite, PlacementOf(self), b.sprite, PlacementOf(other));
}

bool CInstance::CollideSkeleton(CInstance* other, bool precise)
{
    SkeletonBox(this);
    SkeletonBox(other);
    // Still dirty here means that the skeleton gave no box or that there is none, so the sprite's
    // box is used.
    if (Flagged(this, INSTANCE_BBOX_DIRTY)) Compute_BoundingBox(this, true);
    if (Flagged(other, INSTANCE_BBOX_DIRTY)) Compute_BoundingBox(other, true);
    if (!BoxesOverlap(this, other)) return false;
    CollisionShape theirs;
    if (!ShapeOf(other, &theirs) || theirs.frames <= 0) return false;
    int32_t kind = SPRITE_COLLISION_BOX, frames = 0;
    // Reads sprite_index directly, as Collision_Instance comes here just when this instance has no
    // mask.
    const bool mine = Sprite_GetCollisionShape(sprite_index, &kind, &frames) && kind == SPRITE_COLLISION_PRECISE;
    if (!precise || (!mine && theirs.kind != SPRITE_COLLISION_PRECISE)) return true;
    if (other->m_pSkeletonAnimation != nullptr) return Skeleton_CollideSkeleton(m_pSkeletonAnimation, other->m_pSkeletonAnimation);
    return Skeleton_CollideMask(m_pSkeletonAnimation, theirs.sprite, PlacementOf(other));
}

// ---------------------------------------------------------------------------------------------
// Tree upkeep

void Collision_CreateTree()
{
    // The next room starts without the all-in-tree mode a query may have switched on.
    g_CollisionAllInTree = false;
    delete g_tree;
    g_tree = new InstanceTree(kNodesPerPage);
    // Takes the instances off both lists, so nothing queued for the old tree reaches the next
    // pass. The in-tree flags are not touched here; Collision_RebuildTree clears them.
    EmptyList(&g_moved, kMovedLink);
    EmptyList(&g_candidates, kCandidateLink);
}

void Collision_DeleteTree()
{
    delete g_tree;
    g_tree = nullptr;
}

bool Collision_TreeExists() { return g_tree != nullptr; }

void Collision_AddInstance(CInstance* instance)
{
    Tree();
    // Computes the first box and, through UpdateInTree, inserts the instance if it is eligible.
    Compute_BoundingBox(instance, true);
    Collision_QueueCandidate(instance);
}

void Collision_MarkMovedInstance(CInstance* instance)
{
    const CObjectResource* object = instance->m_pObject;
    if (object == nullptr) return;
    if ((object->m_flags & (OBJECT_COLLISION_EVENTS | OBJECT_ALL_IN_TREE)) == 0 && !Flagged(instance, INSTANCE_SOLID)) return;
    // The box is not computed here, so several moves within a step cost one refresh in
    // Collision_FlushMoved. A solid instance whose object has no collision events gets this link
    // but not the candidate one.
    LinkFront(instance, kMovedLink, &g_moved);
    Collision_QueueCandidate(instance);
}

void Collision_QueueCandidate(CInstance* instance)
{
    if (instance->m_pObject != nullptr && (instance->m_pObject->m_flags & OBJECT_COLLISION_EVENTS) != 0)
        LinkFront(instance, kCandidateLink, &g_candidates);
}

void Collision_RemoveFromTree(CInstance* instance)
{
    // The flag is tested first, so calling this for an instance outside the tree is harmless and
    // still takes it off both lists.
    if (g_tree != nullptr && Flagged(instance, INSTANCE_IN_COLLISION_TREE)) TreeRemove(instance, BoxOf(instance));
    instance->m_InstanceFlags &= ~INSTANCE_IN_COLLISION_TREE;
    Unlink(instance, kMovedLink);
    Unlink(instance, kCandidateLink);
}

void Collision_UpdateInTree(CInstance* instance, const int32_t oldBox[4])
{
    InstanceTree::Rect old;
    // The array is in the order left, top, right, bottom.
    old.min[0] = oldBox[0];
    old.min[1] = oldBox[1];
    old.max[0] = oldBox[2];
    old.max[1] = oldBox[3];
    UpdateInTree(instance, old);
}

// Visitor for callers that need to know just whether something is there: returning false ends the
// search at the first hit.
bool Collision_StopAtFirst(CInstance*, void*) { return false; }

void Collision_FlushMoved()
{
    while (g_moved.next != &g_moved) {
        CInstance* instance = InstanceOfLink(g_moved.next, kMovedLink);
        if (!Flagged(instance, kInstanceInactiveFlags)) {
            if (instance->m_pSkeletonAnimation != nullptr) {
                const InstanceTree::Rect old = BoxOf(instance);
                // SkeletonBox does not touch the tree, so on this branch neither way of computing
                // the box does, and the one update below uses the box saved beforehand.
                if (!SkeletonBox(instance)) Compute_BoundingBox(instance, false);
                UpdateInTree(instance, old);
            } else {
                Compute_BoundingBox(instance, true);
            }
        }
        // Unlinked after the work, inactive instances included, so the list shrinks on each turn
        // and the loop ends.
        Unlink(instance, kMovedLink);
    }
}

// Makes sure the tree holds the target's instances before a query. Gives -1 for an object without
// instances, 1 when the tree is ready, and 2 for a target above 99999 or an object with few
// instances. The object is written just when the target is looked up, not for the early returns of
// 2 or for -3.
int32_t Collision_PrepareTarget(int32_t target, CObjectResource** object)
{
    if (target > 99999) return 2;
    if (target == -3) {
        if (g_CollisionAllInTree) return 1;
        g_CollisionAllInTree = true;
        Tree();
        for (int32_t i = 0; i < g_ObjectArray.length; ++i) {
            CObjectResource* o = g_ObjectArray.objects[i];
            // Objects with either flag are already eligible, so their instances enter the tree
            // without this pass.
            if (o == nullptr || (o->m_flags & (OBJECT_COLLISION_EVENTS | OBJECT_ALL_IN_TREE)) != 0) continue;
            o->m_flags |= OBJECT_ALL_IN_TREE;
            if (o->m_instances.head == nullptr || o->m_instancesWithDescendants.head == nullptr) continue;
            for (ObjectInstanceNode* n = o->m_instances.head; n != nullptr; n = n->next) InsertForQuery(n->instance, nullptr);
        }
        return 1;
    }
    CObjectResource* found = Object_Lookup(target);
    if (object != nullptr) *object = found;
    if (found == nullptr || found->m_instancesWithDescendants.head == nullptr) return -1;
    // With fewer instances, descendants included, than the tree has levels, filling the tree is
    // not worth it: 2 instances against a height of 3 return 2.
    if (found->m_instancesWithDescendants.count < Collision_TreeHeight()) return 2;
    if ((found->m_flags & (OBJECT_COLLISION_EVENTS | OBJECT_ALL_IN_TREE)) != 0 || g_CollisionAllInTree) return 1;
    found->SetAllInTree();
    for (ObjectInstanceNode* n = found->m_instancesWithDescendants.head; n != nullptr; n = n->next) InsertForQuery(n->instance, nullptr);
    return 1;
}

void Collision_RebuildTree(bool clearFlags)
{
    Collision_DeleteTree();
    Tree();
    CRoom* room = Object_CurrentRoom();
    if (room == nullptr) return;
    // Both kinds of flags must be reset before the loop below, because Eligible reads them when
    // the boxes are computed and would otherwise bring the query-only instances back in.
    if (clearFlags) g_CollisionAllInTree = false;
    if (clearFlags)
        for (int32_t i = 0; i < g_ObjectArray.length; ++i)
            if (CObjectResource* o = g_ObjectArray.objects[i]) o->m_flags &= ~OBJECT_ALL_IN_TREE;
    if (InstanceList* active = Object_RoomActiveInstances(room)) {
        for (CInstance* i = active->m_pFirst; i != nullptr; i = i->m_pNextDepth) {
            // The old tree is gone, so the flag has to go before the box is computed; with it set,
            // an unchanged box would make UpdateInTree return without inserting.
            i->m_InstanceFlags &= ~INSTANCE_IN_COLLISION_TREE;
            i->m_InstanceFlags |= INSTANCE_BBOX_DIRTY;
            Collision_MarkMovedInstance(i);
            if (!Flagged(i, kInstanceInactiveFlags) && i->m_pObject != nullptr && (i->m_pObject->m_flags & OBJECT_TREE_ELIGIBLE) != 0)
                Compute_BoundingBox(i, true);
        }
    }
    for (CInstance* i = Object_RoomFirstDeactivated(room); i != nullptr; i = Object_RoomNextDeactivated(room, i))
        i->m_InstanceFlags &= ~INSTANCE_IN_COLLISION_TREE;
}

int32_t Collision_SearchBox(int32_t left, int32_t top, int32_t right, int32_t bottom, CollisionVisit visit, void* context)
{
    if (g_tree == nullptr) return 0;
    const InstanceTree::Rect r = BoxRect(left, top, right, bottom);
    // Must live until the walk has ended, since the visitor may run tests that refresh boxes.
    SearchScope scope;
    int count = 0;
    InstanceTree::SearchNode(g_tree->Root(), r, count, visit, context);
    return count;
}

int32_t Collision_SearchLine(int32_t x1, int32_t y1, int32_t x2, int32_t y2, CollisionVisit visit, void* context)
{
    if (g_tree == nullptr) return 0;
    SearchScope scope;
    return g_tree->SearchLine(x1, y1, x2, y2, visit, context);
}

int32_t Collision_TreeHeight() { return Tree().Height(); }

bool Collision_TreeHolds(const CInstance* instance)
{
    struct Find {
        const CInstance* wanted;
        bool found;
    } find{instance, false};
    if (g_tree == nullptr) return false;
    // A search over everything, so an entry is found even if its stored box differs from the
    // instance's current one. The visitor changes nothing, so no SearchScope is needed.
    const InstanceTree::Rect all = InstanceTree::Cover(g_tree->Root());
    int count = 0;
    InstanceTree::SearchNode(
        g_tree->Root(), all, count,
        [](CInstance* hit, void* context) {
            auto* f = static_cast<Find*>(context);
            f->found = f->found || hit == f->wanted;
            return !f->found;
        },
        &find);
    return find.found;
}

// ---------------------------------------------------------------------------------------------
// The collision pass

void HandleCollision()
{
    const VMProfilerSection profile(ProfilerEngineSection::HandleCollision);
    g_pairs.count = 0;
    g_keep.count = 0;
    if (g_tree != nullptr) {
        // Must come before the searches, which compare the boxes stored in the tree.
        Collision_FlushMoved();
        while (g_candidates.next != &g_candidates) {
            CInstance* instance = InstanceOfLink(g_candidates.next, kCandidateLink);
            if (!Flagged(instance, kInstanceInactiveFlags)) {
                int count = 0;
                SearchScope scope;
                InstanceTree::SearchNode(g_tree->Root(), BoxOf(instance), count, RecordPair, instance);
                CollisionShape shape;
                // An animated precise shape can start touching without moving.
                if (Flagged(instance, INSTANCE_PRECISE) && ShapeOf(instance, &shape) && shape.frames > 1) {
                    if (g_keep.count == g_keep.capacity) {
                        const int32_t grown = g_keep.capacity > 0 ? g_keep.capacity * 2 : 16;
                        MemoryManager::ReAllocRef(g_keep.items, sizeof(CInstance*) * static_cast<size_t>(grown), __FILE__, __LINE__);
                        g_keep.capacity = grown;
                    }
                    g_keep.items[g_keep.count++] = instance;
                }
                // Set after the search, so that later candidates skip this instance.
                instance->m_collisionPass = g_pass;
            }
            Unlink(instance, kCandidateLink);
        }
    }
    // Advanced before the events run, so the marks of this pass do not count in the next.
    ++g_pass;
    // Without a tree the loop above did not run, so candidates may still be queued; they are
    // dropped here.
    EmptyList(&g_candidates, kCandidateLink);
    for (int32_t k = 0; k < g_keep.count; ++k) LinkFront(g_keep.items[k], kCandidateLink, &g_candidates);
    g_keep.count = 0;
    // Runs with the searches finished, so handlers may move, create or destroy instances without
    // disturbing a walk.
    for (int32_t k = 0; k < g_pairs.count; ++k) HandlePair(g_pairs.items[k].candidate, g_pairs.items[k].other);
    g_pairs.count = 0;
}

void Collision_InstallServices()
{
    // Lets the instance code report moves and removals through function pointers instead of
    // depending on this code directly.
    g_InstanceServices.collisionMarkMoved = MarkMovedService;
    g_InstanceServices.collisionRemoveInstance = RemoveService;
}

void Collision_Free()
{
    Collision_DeleteTree();
    EmptyList(&g_moved, kMovedLink);
    EmptyList(&g_candidates, kCandidateLink);
    QV_FREE(g_pairs.items);
    // Resets pointer, count and capacity together; a leftover capacity would make Add write to the
    // freed buffer.
    g_pairs = CollisionPairs{};
    g_keep.Free();
    QV_FREE(g_deferred.items);
    // This also zeroes the search depth, so Collision_Free must not be called while a SearchScope
    // is open.
    g_deferred = DeferredUpdates{};
}
