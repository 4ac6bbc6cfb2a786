// The instance collision tree as a structure: splitting, removal with reinsertion and stale
// rectangles, box and line searches with early stops, and a random workload checked against a
// brute-force list.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <set>
#include <vector>

#include "object/RTree.h"

namespace {

using Tree = RTree<intptr_t, int32_t, float, 6, 2>;

struct Box {
    int32_t l, t, r, b;
};

void Insert(Tree& tree, const Box& box, intptr_t data)
{
    const int32_t mn[2] = {box.l, box.t}, mx[2] = {box.r, box.b};
    tree.Insert(mn, mx, data);
}

Tree::Rect RectOf(const Box& b) { return Tree::Rect{{b.l, b.t}, {b.r, b.b}}; }

std::set<intptr_t> Found(const Tree& tree, const Box& query)
{
    std::set<intptr_t> found;
    const int32_t mn[2] = {query.l, query.t}, mx[2] = {query.r, query.b};
    tree.Search(
        mn, mx,
        [](intptr_t d, void* c) {
            static_cast<std::set<intptr_t>*>(c)->insert(d);
            return true;
        },
        &found);
    return found;
}

int LeafCount(const Tree::Node* node)
{
    if (node->level == 0) return node->count;
    int n = 0;
    for (int i = 0; i < node->count; ++i) n += LeafCount(node->branch[i].child);
    return n;
}

}  // namespace

TEST(RTreeTest, SevenEntriesSplitTheRootIntoTwoChildren)
{
    Tree tree(1024);
    for (int i = 0; i < 6; ++i) Insert(tree, {i * 10, 0, i * 10 + 5, 5}, i + 1);
    EXPECT_EQ(tree.Height(), 0);
    Insert(tree, {70, 0, 75, 5}, 7);
    ASSERT_EQ(tree.Height(), 1);
    const Tree::Node* root = tree.Root();
    ASSERT_EQ(root->count, 2);
    for (int i = 0; i < 2; ++i) {
        EXPECT_GE(root->branch[i].child->count, 2);
        EXPECT_LE(root->branch[i].child->count, 5);
    }
    EXPECT_EQ(LeafCount(root), 7);
}

TEST(RTreeTest, RemovalAnswersNotFoundForAStaleRectangleAndFindsItThroughTheCover)
{
    Tree tree(4);
    for (int i = 0; i < 8; ++i) Insert(tree, {i * 20, 0, i * 20 + 9, 9}, i + 1);
    ASSERT_EQ(tree.Height(), 1);
    // Below the root only branches overlapping the rectangle are searched: a rectangle far from
    // the entry of 1 does not reach it, and nothing changes.
    EXPECT_TRUE(tree.Remove(RectOf({500, 500, 501, 501}), 1));
    EXPECT_EQ(Found(tree, {0, 0, 200, 200}).size(), 8u);
    EXPECT_FALSE(tree.Remove(Tree::Cover(tree.Root()), 1));
    EXPECT_EQ(Found(tree, {0, 0, 9, 9}), (std::set<intptr_t>{}));
    EXPECT_EQ(Found(tree, {0, 0, 200, 200}).size(), 7u);
    EXPECT_TRUE(tree.Remove(Tree::Cover(tree.Root()), 1));
}

TEST(RTreeTest, AnUnderfullLeafIsReinsertedAndTheRootShrinks)
{
    Tree tree(2);  // small pages: the pool grows and recycles nodes
    for (int i = 0; i < 7; ++i) Insert(tree, {i * 10, 0, i * 10 + 5, 5}, i + 1);
    ASSERT_EQ(tree.Height(), 1);
    for (int i = 1; i <= 5; ++i) EXPECT_FALSE(tree.Remove(RectOf({(i - 1) * 10, 0, (i - 1) * 10 + 5, 5}), i));
    // Two entries are left: whichever leaf ran short gave its entries back, and the root with
    // one branch handed over to its child.
    EXPECT_EQ(tree.Height(), 0);
    EXPECT_EQ(LeafCount(tree.Root()), 2);
    EXPECT_EQ(Found(tree, {-1000, -1000, 1000, 1000}), (std::set<intptr_t>{6, 7}));
}

TEST(RTreeTest, SearchesCountHitsStopEarlyAndTouchingEdgesOverlap)
{
    Tree tree(1024);
    Insert(tree, {0, 0, 10, 10}, 1);
    Insert(tree, {10, 0, 20, 10}, 2);  // shares the edge x = 10
    Insert(tree, {50, 50, 60, 60}, 3);
    const int32_t mn[2] = {10, 5}, mx[2] = {10, 5};
    EXPECT_EQ(tree.Search(mn, mx, nullptr, nullptr), 2);
    EXPECT_EQ(tree.Search(mn, mx, [](intptr_t, void*) { return false; }, nullptr), 1);
    // A segment from (-5, 55) to (100, 55) crosses only entry 3; one at y = 30 crosses none; the
    // diagonal from (0, 0) passes the corner (10, 10) that 1 and 2 share, then 3, from either end.
    EXPECT_EQ(tree.SearchLine(-5, 55, 100, 55, nullptr, nullptr), 1);
    EXPECT_EQ(tree.SearchLine(-5, 30, 100, 30, nullptr, nullptr), 0);
    EXPECT_EQ(tree.SearchLine(0, 0, 55, 55, nullptr, nullptr), 3);
    EXPECT_EQ(tree.SearchLine(55, 55, 0, 0, nullptr, nullptr), 3);
}

TEST(RTreeTest, ARandomWorkloadAgreesWithABruteForceList)
{
    std::mt19937 rng(12345);
    std::uniform_int_distribution<int32_t> pos(0, 2000), size(0, 40);
    Tree tree(1024);
    std::vector<Box> boxes(600);
    std::vector<bool> live(boxes.size(), false);
    for (int round = 0; round < 4000; ++round) {
        const size_t k = static_cast<size_t>(rng() % boxes.size());
        if (live[k]) {
            // Moved: out by its old box, in with a new one.
            EXPECT_FALSE(tree.Remove(RectOf(boxes[k]), static_cast<intptr_t>(k)));
            live[k] = false;
            if (rng() % 3 == 0) continue;
        }
        const int32_t l = pos(rng), t = pos(rng);
        boxes[k] = Box{l, t, l + size(rng), t + size(rng)};
        Insert(tree, boxes[k], static_cast<intptr_t>(k));
        live[k] = true;
    }
    for (int q = 0; q < 200; ++q) {
        const int32_t l = pos(rng), t = pos(rng);
        const Box query{l, t, l + size(rng) * 5, t + size(rng) * 5};
        std::set<intptr_t> expected;
        for (size_t k = 0; k < boxes.size(); ++k)
            if (live[k] && boxes[k].l <= query.r && query.l <= boxes[k].r && boxes[k].t <= query.b && query.t <= boxes[k].b)
                expected.insert(static_cast<intptr_t>(k));
        EXPECT_EQ(Found(tree, query), expected) << "query " << q;
    }
}
