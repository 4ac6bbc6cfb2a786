// A two-dimensional R-tree with the quadratic split, keyed by inclusive integer rectangles: the
// index of a room's instances by bounding box. Nodes come from pages of a pool and go back to
// its free list, so inserting and removing stop touching the heap once the pool has warmed up.
//
// The tree never looks at the data except to compare it; it does not own what it holds.
#pragma once

#include <cstdint>
#include <cstring>

#include "platform/MemoryManager.h"

// All leaves sit at level 0 and a node's children are one level below it. Each branch above the
// leaves carries a rectangle covering everything under its child, which lets the searches skip
// whole subtrees; insertion and removal must restore it on the way back up.
template <class DATATYPE, class ELEMTYPE, class ELEMTYPEREAL, int TMAXNODES, int TMINNODES>
class RTree {
    static_assert(TMAXNODES > TMINNODES && TMINNODES > 0, "a node holds more than its minimum");

public:
    // Both corners belong to the rectangle, and min must not exceed max on either axis.
    struct Rect {
        ELEMTYPE min[2];
        ELEMTYPE max[2];
    };
    struct Node;
    // In a leaf the data counts and child is unused; above the leaves it is the other way round.
    struct Branch {
        Rect rect;
        Node* child;
        DATATYPE data;
    };
    // While a node waits in the free list, its first bytes hold the link to the next free node, so
    // count and level are then meaningless.
    struct Node {
        int count;
        int level;  // 0 leaf; -1 fresh from the pool
        Branch branch[TMAXNODES];
    };
    // Answer false to stop the whole search.
    using Callback = bool (*)(DATATYPE data, void* context);

    explicit RTree(int nodesPerPage = 1024) : m_nodesPerPage(nodesPerPage > 0 ? nodesPerPage : 1)
    {
        // The first page must exist before AllocNode runs: with nothing used yet, AllocNode sees
        // no full page and would index page -1.
        AddPage();
        m_root = AllocNode();
        m_root->level = 0;
    }
    virtual ~RTree()
    {
        // Every node, the root included, lies inside a page, so freeing the pages frees the whole
        // tree without walking it.
        for (int i = 0; i < m_pageCount; ++i) QV_FREE(m_pages[i]);
        QV_FREE(m_pages);
    }
    // A copy would share the pages, and both destructors would free them.
    RTree(const RTree&) = delete;
    RTree& operator=(const RTree&) = delete;

    void Insert(const ELEMTYPE minCorner[2], const ELEMTYPE maxCorner[2], const DATATYPE& data)
    {
        Branch b{};
        b.rect = Rect{{minCorner[0], minCorner[1]}, {maxCorner[0], maxCorner[1]}};
        b.data = data;
        // Level 0 sends the entry to a leaf. The root is passed by address because a split that
        // reaches it puts a new root above it.
        InsertRect(b, &m_root, 0);
    }

    // Removes the first leaf entry holding the data under branches that overlap the rectangle:
    // true when none was found (nothing changed), false when it was removed.
    bool Remove(const Rect& rect, const DATATYPE& data)
    {
        // The rectangle only guides the descent, so pass the one the entry was inserted with; one
        // that misses its branches leaves the entry unfound.
        m_reinsertCount = 0;
        if (RemoveRec(rect, data, m_root)) return true;
        // The most recently pushed node first.
        while (m_reinsertCount > 0) {
            Node* node = m_reinsert[--m_reinsertCount];
            // Each branch returns to the level it came from, so whole subtrees move without being
            // taken apart. The node is freed only afterwards, since freeing overwrites its count
            // and an insertion could be handed the same node.
            for (int i = 0; i < node->count; ++i) InsertRect(node->branch[i], &m_root, node->level);
            FreeNode(node);
        }
        // A root with a single child adds a level without narrowing a search, so the child takes
        // its place. This waits until the reinsertions are done, because they need a root above
        // the level they insert at.
        if (m_root->count == 1 && m_root->level > 0) {
            Node* child = m_root->branch[0].child;
            FreeNode(m_root);
            m_root = child;
        }
        return false;
    }

    // Every leaf entry overlapping the query is counted and reported; answers the count.
    int Search(const ELEMTYPE minCorner[2], const ELEMTYPE maxCorner[2], Callback callback, void* context) const
    {
        const Rect rect{{minCorner[0], minCorner[1]}, {maxCorner[0], maxCorner[1]}};
        int count = 0;
        // A null callback just counts. A callback must not insert into or remove from this tree,
        // as the walk is reading its nodes.
        SearchNode(m_root, rect, count, callback, context);
        return count;
    }

    // The recursive step of Search; false when the callback stopped the search.
    static bool SearchNode(const Node* node, const Rect& rect, int& count, Callback callback, void* context)
    {
        if (node->level > 0) {
            for (int i = 0; i < node->count; ++i)
                if (Overlap(rect, node->branch[i].rect) && !SearchNode(node->branch[i].child, rect, count, callback, context))
                    return false;
            return true;
        }
        for (int i = 0; i < node->count; ++i) {
            if (!Overlap(rect, node->branch[i].rect)) continue;
            // Counted before the callback runs, so the entry that stops the search is included in
            // the answer.
            ++count;
            if (callback != nullptr && !callback(node->branch[i].data, context)) return false;
        }
        return true;
    }

    // The leaf entries whose rectangles the segment crosses; answers the count.
    int SearchLine(ELEMTYPE x1, ELEMTYPE y1, ELEMTYPE x2, ELEMTYPE y2, Callback callback, void* context) const
    {
        Segment s;
        // The ends are swapped where needed so that dx is never negative, which Crossed relies on.
        // From (10, 0) to (2, 4) becomes the start (2, 4) with dx 8 and dy -4.
        if (x1 >= x2) {
            s = Segment{static_cast<float>(x2), static_cast<float>(y2), static_cast<float>(x1 - x2), static_cast<float>(y1 - y2)};
        } else {
            s = Segment{static_cast<float>(x1), static_cast<float>(y1), static_cast<float>(x2 - x1), static_cast<float>(y2 - y1)};
        }
        int count = 0;
        SearchLineNode(m_root, s, count, callback, context);
        return count;
    }

    // The rectangle covering every branch of the node (for the root: the whole tree).
    static Rect Cover(const Node* node)
    {
        // An empty node answers the zero rectangle, which looks just like a point at the origin;
        // check the count to tell them apart.
        Rect r = node->count > 0 ? node->branch[0].rect : Rect{};
        for (int i = 1; i < node->count; ++i) r = Combine(r, node->branch[i].rect);
        return r;
    }

    // The pointer is good only until the next Insert or Remove, either of which may replace the
    // root.
    Node* Root() const { return m_root; }
    int Height() const { return m_root->level; }

    static bool Overlap(const Rect& a, const Rect& b)
    {
        // Touching edges overlap: (0, 0)-(10, 10) meets (10, 10)-(20, 20).
        for (int k = 0; k < 2; ++k)
            if (a.min[k] > b.max[k] || b.min[k] > a.max[k]) return false;
        return true;
    }

private:
    // The left end of the segment and the way from it to the right end.
    struct Segment {
        float ox, oy, dx, dy;
    };

    static ELEMTYPEREAL Area(const Rect& r)
    {
        // Converted before subtracting, so distant corners do not overflow ELEMTYPE. The area is
        // max minus min without adding one, so a rectangle one unit wide, such as (3, 3)-(3, 9),
        // has area 0.
        return (static_cast<ELEMTYPEREAL>(r.max[0]) - static_cast<ELEMTYPEREAL>(r.min[0])) *
               (static_cast<ELEMTYPEREAL>(r.max[1]) - static_cast<ELEMTYPEREAL>(r.min[1]));
    }
    static Rect Combine(const Rect& a, const Rect& b)
    {
        Rect r;
        for (int k = 0; k < 2; ++k) {
            r.min[k] = a.min[k] < b.min[k] ? a.min[k] : b.min[k];
            r.max[k] = a.max[k] > b.max[k] ? a.max[k] : b.max[k];
        }
        return r;
    }

    // ---- the node pool ----
    void AddPage()
    {
        // Only the array of page pointers is reallocated; the pages themselves stay where they
        // are, so node pointers held by the tree remain valid.
        MemoryManager::ReAllocRef(m_pages, sizeof(Node*) * static_cast<size_t>(m_pageCount + 1), __FILE__, __LINE__);
        m_pages[m_pageCount++] = static_cast<Node*>(QV_ALLOC(sizeof(Node) * static_cast<size_t>(m_nodesPerPage), true));
        m_usedInPage = 0;
    }
    Node* AllocNode()
    {
        Node* node;
        // Freed nodes are used before untouched ones. The link is read out before count and level
        // are written over it. The caller must set the level; old branches remain but lie beyond
        // the count of 0.
        if (m_freeList != nullptr) {
            node = m_freeList;
            std::memcpy(&m_freeList, static_cast<void*>(node), sizeof(Node*));
        } else {
            if (m_usedInPage == m_nodesPerPage) AddPage();
            node = &m_pages[m_pageCount - 1][m_usedInPage++];
        }
        node->count = 0;
        node->level = -1;
        return node;
    }
    void FreeNode(Node* node)
    {
        // The link replaces the start of the node, so nothing may read the node after this.
        std::memcpy(static_cast<void*>(node), &m_freeList, sizeof(Node*));
        m_freeList = node;
    }

    // ---- insertion ----
    // The branch needing the least enlargement; the smaller area on a tie; the first on a full tie.
    static int PickBranch(const Rect& rect, const Node* node)
    {
        int best = 0;
        ELEMTYPEREAL bestIncrease = 0, bestArea = 0;
        for (int i = 0; i < node->count; ++i) {
            const ELEMTYPEREAL area = Area(node->branch[i].rect);
            const ELEMTYPEREAL increase = Area(Combine(rect, node->branch[i].rect)) - area;
            // For (4, 4)-(6, 6), a branch (0, 0)-(10, 10) and a branch (2, 2)-(8, 8) both grow by
            // 0; the second wins with area 36 against 100.
            if (i == 0 || increase < bestIncrease || (increase == bestIncrease && area < bestArea)) {
                best = i;
                bestIncrease = increase;
                bestArea = area;
            }
        }
        return best;
    }

    // True when the node split, the second half in *newNode.
    bool AddBranch(const Branch& b, Node* node, Node** newNode)
    {
        // newNode is touched only when the node is full, so a caller sure of a free place may pass
        // null.
        if (node->count < TMAXNODES) {
            node->branch[node->count++] = b;
            return false;
        }
        SplitNode(node, b, newNode);
        return true;
    }

    // Walks down to the node at the given level, adds the branch there and mends the rectangles on
    // the way back. True tells the caller that this node split too and that *newNode still needs a
    // place beside it.
    bool InsertRec(const Branch& b, Node* node, Node** newNode, int level)
    {
        if (node->level > level) {
            Node* other = nullptr;
            const int index = PickBranch(b.rect, node);
            if (!InsertRec(b, node->branch[index].child, &other, level)) {
                // Nothing left the child, so widening its rectangle by the new one is enough.
                node->branch[index].rect = Combine(b.rect, node->branch[index].rect);
                return false;
            }
            // A split moved some branches out of the child, so its rectangle is worked out afresh
            // and may shrink.
            node->branch[index].rect = Cover(node->branch[index].child);
            Branch added{};
            added.child = other;
            added.rect = Cover(other);
            return AddBranch(added, node, newNode);
        }
        return AddBranch(b, node, newNode);
    }

    void InsertRect(const Branch& b, Node** root, int level)
    {
        Node* newNode = nullptr;
        if (!InsertRec(b, *root, &newNode, level)) return;
        // The root split: both halves go under a new root. The tree grows taller only here, at the
        // top, which keeps all leaves at one level.
        Node* newRoot = AllocNode();
        newRoot->level = (*root)->level + 1;
        Branch first{};
        first.rect = Cover(*root);
        first.child = *root;
        // Null is fine here: the new root is empty and the assertion on the limits gives it room
        // for at least two branches.
        AddBranch(first, newRoot, nullptr);
        Branch second{};
        second.rect = Cover(newNode);
        second.child = newNode;
        AddBranch(second, newRoot, nullptr);
        *root = newRoot;
    }

    // ---- the quadratic split ----
    static constexpr int kTotal = TMAXNODES + 1;
    // Working copies for one split: the full node's branches plus the one that did not fit, the
    // group of each (-1 while undecided), and both groups' counts, covers and areas.
    struct SplitState {
        Branch branches[kTotal];
        int group[kTotal];
        int count[2];
        Rect cover[2];
        ELEMTYPEREAL area[2];
    };

    static void Classify(SplitState& s, int index, int g)
    {
        s.group[index] = g;
        // The first member sets the cover by itself; combining it with the zeroed cover would
        // stretch the group to the origin.
        s.cover[g] = s.count[g] == 0 ? s.branches[index].rect : Combine(s.branches[index].rect, s.cover[g]);
        s.area[g] = Area(s.cover[g]);
        ++s.count[g];
    }

    void SplitNode(Node* node, const Branch& extra, Node** newNode)
    {
        SplitState s{};  // zeroed: the compiler cannot see that a cover is read only once it is set
        // Copied out first, because the node is refilled from these as one of the two halves.
        for (int i = 0; i < TMAXNODES; ++i) s.branches[i] = node->branch[i];
        s.branches[TMAXNODES] = extra;
        Rect all = s.branches[0].rect;
        for (int i = 1; i < kTotal; ++i) all = Combine(all, s.branches[i].rect);
        const ELEMTYPEREAL allArea = Area(all);
        const int level = node->level;
        node->count = 0;

        for (int i = 0; i < kTotal; ++i) s.group[i] = -1;
        s.count[0] = s.count[1] = 0;
        s.area[0] = s.area[1] = 0;
        // Identical rectangles waste minus their own area, so the start lies below that. Should
        // rounding swallow the 1, seeds 0 and 1 still name two different branches.
        ELEMTYPEREAL worst = -allArea - 1;
        int seed0 = 0, seed1 = 1;
        for (int i = 0; i < kTotal - 1; ++i)
            for (int j = i + 1; j < kTotal; ++j) {
                // The two that fit together worst start the groups. (0, 0)-(2, 2) with (8, 8)-(10,
                // 10) wastes 100 - 4 - 4 = 92, while (0, 0)-(2, 2) with (2, 0)-(4, 2) wastes 0.
                const ELEMTYPEREAL waste = Area(Combine(s.branches[i].rect, s.branches[j].rect)) - Area(s.branches[i].rect) -
                                           Area(s.branches[j].rect);
                if (waste > worst) {
                    worst = waste;
                    seed0 = i;
                    seed1 = j;
                }
            }
        Classify(s, seed0, 0);
        Classify(s, seed1, 1);

        // A group that reaches the limit leaves exactly TMINNODES branches for the other. With 8
        // and 3 there are 9 to share, so a group stops at 6.
        constexpr int limit = kTotal - TMINNODES;
        while (s.count[0] + s.count[1] < kTotal && s.count[0] < limit && s.count[1] < limit) {
            // Differences are never negative here, so the first undecided branch always beats -1
            // and one is always chosen.
            ELEMTYPEREAL biggest = -1;
            int chosen = -1, chosenGroup = 0;
            for (int i = 0; i < kTotal; ++i) {
                if (s.group[i] != -1) continue;
                const ELEMTYPEREAL growth0 = Area(Combine(s.branches[i].rect, s.cover[0])) - s.area[0];
                const ELEMTYPEREAL growth1 = Area(Combine(s.branches[i].rect, s.cover[1])) - s.area[1];
                // The branch with the strongest preference goes first. Growths of 40 in group 0
                // and 10 in group 1 give -30, so it prefers group 1 with a difference of 30.
                ELEMTYPEREAL diff = growth1 - growth0;
                int g = 0;
                if (diff < 0) {
                    g = 1;
                    diff = -diff;
                }
                if (diff > biggest) {
                    biggest = diff;
                    chosen = i;
                    chosenGroup = g;
                } else if (diff == biggest && s.count[g] < s.count[chosenGroup]) {
                    // Equal preferences go to the group with fewer branches.
                    chosen = i;
                    chosenGroup = g;
                }
            }
            Classify(s, chosen, chosenGroup);
        }
        if (s.count[0] + s.count[1] < kTotal) {
            // The group at the limit takes no more; the rest go to the other, whatever growth that
            // costs.
            const int g = s.count[0] >= limit ? 1 : 0;
            for (int i = 0; i < kTotal; ++i)
                if (s.group[i] == -1) Classify(s, i, g);
        }

        *newNode = AllocNode();
        (*newNode)->level = node->level = level;
        for (int i = 0; i < kTotal; ++i) {
            Node* into = s.group[i] == 0 ? node : *newNode;
            into->branch[into->count++] = s.branches[i];
        }
    }

    // ---- removal ----
    void DisconnectBranch(Node* node, int index)
    {
        // The last branch fills the gap, so order is not kept. A loop that continued after this
        // would skip the moved branch; the callers return at once.
        node->branch[index] = node->branch[node->count - 1];
        --node->count;
    }

    // True when not found.
    bool RemoveRec(const Rect& rect, const DATATYPE& data, Node* node)
    {
        if (node->level > 0) {
            for (int i = 0; i < node->count; ++i) {
                if (!Overlap(rect, node->branch[i].rect)) continue;
                Node* child = node->branch[i].child;
                // Branches may overlap, so a miss under one does not rule out the next.
                if (RemoveRec(rect, data, child)) continue;
                if (child->count >= TMINNODES) {
                    // The cover is computed again so that it shrinks once the entry is gone.
                    node->branch[i].rect = Cover(child);
                } else {
                    // Too few left: its branches go back in from the top.
                    if (m_reinsertCount < kReinsertCapacity) m_reinsert[m_reinsertCount++] = child;
                    // The detached child keeps its branches and level for Remove to reinsert. This
                    // node may now be short itself; its own parent checks that next.
                    DisconnectBranch(node, i);
                }
                return false;
            }
            return true;
        }
        for (int i = 0; i < node->count; ++i) {
            // The entry's own rectangle is not compared here, only its data, and one call removes
            // one entry even when the data occurs twice.
            if (node->branch[i].data == data) {
                DisconnectBranch(node, i);
                return false;
            }
        }
        return true;
    }

    // ---- the line search ----
    static bool Crossed(const Segment& s, const Rect& r)
    {
        float ox = s.ox, oy = s.oy;
        float ex = s.ox + s.dx, ey = s.oy + s.dy;
        const float minx = static_cast<float>(r.min[0]), miny = static_cast<float>(r.min[1]);
        const float maxx = static_cast<float>(r.max[0]), maxy = static_cast<float>(r.max[1]);
        // A rectangle fills its cells up to max + 1, so with max 20 a start at x 20 still counts
        // and one at 21 does not.
        if (ox >= maxx + 1.0f || ex < minx) return false;
        if ((oy < ey ? oy : ey) >= maxy + 1.0f || (oy > ey ? oy : ey) < miny) return false;
        float ly = oy;
        if (minx > ox) {
            // The height at which the segment enters the left edge. As ex is at least ox, the
            // divisor is at least 1, even for a vertical segment.
            ly = oy + (ey - oy + 1.0f) / (ex - ox + 1.0f) * (minx - ox);
            ox = minx;
        }
        // The right end is pulled back to the right edge in the same way. For (0, 0) to (9, 9) and
        // columns 5 to 7, ly is 5 and ey becomes 7.
        if (ex > maxx) ey = ey + (ey - ly + 1.0f) / (ex - ox + 1.0f) * (maxx - ex);
        // The clipped piece misses only when both its ends lie on the same side. In that example a
        // rectangle with rows 8 to 12 is refused here, though it passed the box tests above.
        if (miny > ly && miny > ey) return false;
        if (ly >= maxy + 1.0f && ey >= maxy + 1.0f) return false;
        return true;
    }

    static bool SearchLineNode(const Node* node, const Segment& s, int& count, Callback callback, void* context)
    {
        for (int i = 0; i < node->count; ++i) {
            if (!Crossed(s, node->branch[i].rect)) continue;
            // The same crossing test prunes branches and picks leaf entries; a false from below
            // ends every level of the walk.
            if (node->level > 0) {
                if (!SearchLineNode(node->branch[i].child, s, count, callback, context)) return false;
                continue;
            }
            ++count;
            if (callback != nullptr && !callback(node->branch[i].data, context)) return false;
        }
        return true;
    }

    // One node per level at most waits for reinsertion; 64 levels are far beyond any tree that
    // fits in memory with at least two branches per node.
    static constexpr int kReinsertCapacity = 64;

    // The page array, which only grows until the tree is destroyed; m_usedInPage refers to its
    // last page alone.
    Node** m_pages = nullptr;
    int m_pageCount = 0;
    int m_usedInPage = 0;
    int m_nodesPerPage;
    Node* m_freeList = nullptr;
    Node* m_root = nullptr;
    // Nodes detached by the running Remove, lowest level first; Remove empties it before
    // returning.
    Node* m_reinsert[kReinsertCapacity];
    int m_reinsertCount = 0;
};
