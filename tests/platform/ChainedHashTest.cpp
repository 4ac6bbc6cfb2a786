#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <new>
#include <random>
#include <vector>

#include "platform/ChainedHash.h"

namespace {

using IntHash = ChainedHash<int>;

// Keys of one bucket walked forward; the backward walk and the end links must agree.
std::vector<int32_t> Chain(const IntHash& map, int32_t bucket)
{
    std::vector<int32_t> forward, backward;
    const IntHash::Bucket& b = map.buckets[bucket];
    const IntHash::Node* previous = nullptr;
    for (const IntHash::Node* n = b.first; n != nullptr; n = n->next) {
        EXPECT_EQ(n->previous, previous);
        EXPECT_EQ(&map.BucketOf(n->key), &b);
        forward.push_back(n->key);
        previous = n;
    }
    EXPECT_EQ(b.last, previous);
    for (const IntHash::Node* n = b.last; n != nullptr; n = n->previous) backward.insert(backward.begin(), n->key);
    EXPECT_EQ(forward, backward);
    return forward;
}

int32_t NodeTotal(const IntHash& map)
{
    int32_t total = 0;
    for (int32_t b = 0; b < map.BucketCount(); ++b) total += static_cast<int32_t>(Chain(map, b).size());
    return total;
}

struct Tracked {
    static int destroyed;
    ~Tracked() { ++destroyed; }
};
int Tracked::destroyed = 0;

}  // namespace

// Values go from the last bucket to the first, each chain from its first node, and a map left
// with its buckets takes new nodes at once.
TEST(ChainedHash, ClearWalksTheBucketsFromTheLast)
{
    struct Ordered {
        int32_t id;
        std::vector<int32_t>* order;
        ~Ordered() { order->push_back(id); }
    };
    std::vector<int32_t> order;
    ChainedHash<Ordered> map(4);
    for (int32_t key : {0, 1, 2, 3, 4, 9}) map.Insert(key, new Ordered{key, &order});
    map.Insert(6, nullptr);  // a node without value: freed, no destructor
    map.Clear(1);
    EXPECT_EQ(order, (std::vector<int32_t>{3, 2, 1, 9, 0, 4}));
    EXPECT_EQ(map.count, 0);
    EXPECT_EQ(map.Find(4), nullptr);
    EXPECT_EQ(map.mask, 3);
    Ordered kept{5, &order};
    map.Insert(5, &kept);
    EXPECT_EQ(map.Find(5), &kept);
    map.Clear(7);  // any other mode leaves the values alone
    EXPECT_EQ(order.size(), 6u);
}

TEST(ChainedHash, InsertAppendsAtTheEndOfTheBucket)
{
    IntHash map(8);
    EXPECT_EQ(map.mask, 7);
    int values[4] = {};
    map.Insert(1, &values[0]);
    map.Insert(9, &values[1]);
    map.Insert(2, &values[2]);
    map.Insert(17, &values[3]);
    EXPECT_EQ(map.count, 4);
    EXPECT_EQ(Chain(map, 1), (std::vector<int32_t>{1, 9, 17}));
    EXPECT_EQ(Chain(map, 2), (std::vector<int32_t>{2}));
    EXPECT_EQ(map.Find(9), &values[1]);
    EXPECT_EQ(map.Find(17), &values[3]);
    EXPECT_EQ(map.Find(25), nullptr);
    EXPECT_EQ(map.FindNode(25), nullptr);
}

TEST(ChainedHash, EqualKeysAreKeptAndFoundInChainOrder)
{
    IntHash map(4);
    int a = 0, b = 0;
    map.Insert(5, &a);
    map.Insert(5, &b);
    EXPECT_EQ(map.count, 2);
    EXPECT_EQ(map.Find(5), &a);
    EXPECT_TRUE(map.Delete(5));
    EXPECT_EQ(map.Find(5), &b);
    EXPECT_TRUE(map.Delete(5));
    EXPECT_EQ(map.Find(5), nullptr);
    EXPECT_FALSE(map.Delete(5));
    EXPECT_EQ(map.count, 0);
    EXPECT_EQ(map.buckets[1].first, nullptr);
    EXPECT_EQ(map.buckets[1].last, nullptr);
}

TEST(ChainedHash, DeleteRelinksTheChain)
{
    struct Case {
        int32_t deleted;
        std::vector<int32_t> left;
    };
    const Case cases[] = {{3, {11, 19, 27}}, {19, {3, 11, 27}}, {27, {3, 11, 19}}, {35, {3, 11, 19, 27}}};
    for (const Case& c : cases) {
        IntHash map(8);
        int v = 0;
        for (int32_t k : {3, 11, 19, 27}) map.Insert(k, &v);
        EXPECT_EQ(map.Delete(c.deleted), c.deleted != 35);
        EXPECT_EQ(Chain(map, 3), c.left) << c.deleted;
        EXPECT_EQ(map.count, static_cast<int32_t>(c.left.size()));
    }
    IntHash single(8);
    int v = 0;
    IntHash::Node* node = single.Insert(4, &v);
    single.DeleteNode(node);
    EXPECT_EQ(single.buckets[4].first, nullptr);
    EXPECT_EQ(single.buckets[4].last, nullptr);
    EXPECT_EQ(single.count, 0);
}

TEST(ChainedHash, BucketsOfNegativeKeysAndOddSizes)
{
    IntHash map(8);
    int v = 0;
    map.Insert(-1, &v);
    map.Insert(-8, &v);
    map.Insert(INT32_MIN, &v);
    EXPECT_EQ(Chain(map, 7), (std::vector<int32_t>{-1}));
    EXPECT_EQ(Chain(map, 0), (std::vector<int32_t>{-8, INT32_MIN}));
    EXPECT_EQ(map.Find(INT32_MIN), &v);

    // A bucket count that is not a power of two keeps mask n - 1; keys stay within range.
    IntHash odd(100);
    EXPECT_EQ(odd.mask, 99);
    std::vector<int> values(1000);
    for (int32_t k = 0; k < 1000; ++k) odd.Insert(k, &values[k]);
    for (int32_t k = 0; k < 1000; ++k) EXPECT_EQ(odd.Find(k), &values[k]) << k;
    EXPECT_EQ(NodeTotal(odd), 1000);

    IntHash none(0);
    EXPECT_EQ(none.BucketCount(), 1);
    none.Insert(12, &v);
    EXPECT_EQ(none.Find(12), &v);
}

TEST(ChainedHash, IterationFollowsBucketThenChainOrder)
{
    IntHash map(8);
    std::vector<int> values(4);
    const int32_t keys[] = {9, 3, 1, 17};
    for (int i = 0; i < 4; ++i) map.Insert(keys[i], &values[i]);
    std::vector<int32_t> order;
    for (IntHash::Node* n = map.First(); n != nullptr; n = map.Next(n)) order.push_back(n->key);
    EXPECT_EQ(order, (std::vector<int32_t>{9, 1, 17, 3}));
    std::vector<int32_t> visited;
    map.ForEach([&](int32_t key, int* value) {
        visited.push_back(key);
        EXPECT_EQ(value, map.Find(key));
    });
    EXPECT_EQ(visited, order);

    IntHash empty(8);
    EXPECT_EQ(empty.First(), nullptr);
}

TEST(ChainedHash, ClearModesReleaseValues)
{
    {
        // Mode 0: the values are the caller's.
        ChainedHash<Tracked> map(4);
        Tracked kept[2];
        map.Insert(1, &kept[0]);
        map.Insert(2, &kept[1]);
        Tracked::destroyed = 0;
        map.Clear(0);
        EXPECT_EQ(Tracked::destroyed, 0);
        EXPECT_EQ(map.count, 0);
        EXPECT_EQ(map.Find(1), nullptr);
    }
    {
        // Mode 1: objects made with new are deleted.
        ChainedHash<Tracked> map(4);
        for (int32_t k = 0; k < 5; ++k) map.Insert(k, new Tracked);
        map.Insert(9, nullptr);
        Tracked::destroyed = 0;
        map.Clear(1);
        EXPECT_EQ(Tracked::destroyed, 5);
        EXPECT_EQ(map.First(), nullptr);
    }
    {
        // Mode 2: memory-manager blocks are freed (the leak checker sees any that are not).
        ChainedHash<void> map(4);
        for (int32_t k = 0; k < 5; ++k) map.Insert(k, QV_ALLOC(40, true));
        map.Clear(2);
        EXPECT_EQ(map.count, 0);
    }
    {
        // Mode 3: objects built inside memory-manager blocks are destroyed and freed.
        ChainedHash<Tracked> map(4);
        for (int32_t k = 0; k < 3; ++k) map.Insert(k, new (QV_ALLOC(sizeof(Tracked), true)) Tracked);
        Tracked::destroyed = 0;
        map.Clear(3);
        EXPECT_EQ(Tracked::destroyed, 3);
    }
    {
        // The map is usable after a clear.
        IntHash map(4);
        int v = 0;
        map.Insert(6, &v);
        map.Clear(0);
        map.Insert(6, &v);
        EXPECT_EQ(map.Find(6), &v);
        EXPECT_EQ(Chain(map, 2), (std::vector<int32_t>{6}));
    }
}

// Random inserts (equal keys included) and deletes against a list in insertion order: a find
// answers the earliest remaining insert of the key.
TEST(ChainedHash, RandomAgainstReference)
{
    IntHash map(16);
    std::vector<std::pair<int32_t, int*>> reference;
    std::vector<int> values(5000);
    std::mt19937 rng(11);
    size_t nextValue = 0;
    for (int batch = 0; batch < 20; ++batch) {
        for (int op = 0; op < 200; ++op) {
            const int32_t key = static_cast<int32_t>(rng() % 120) - 40;
            if (rng() % 100 < 60 && nextValue < values.size()) {
                int* value = &values[nextValue++];
                map.Insert(key, value);
                reference.emplace_back(key, value);
            } else {
                auto it = std::find_if(reference.begin(), reference.end(), [&](const auto& e) { return e.first == key; });
                const bool present = it != reference.end();
                if (present) reference.erase(it);
                ASSERT_EQ(map.Delete(key), present);
            }
        }
        ASSERT_EQ(map.count, static_cast<int32_t>(reference.size()));
        ASSERT_EQ(NodeTotal(map), map.count);
        for (int32_t key = -40; key < 80; ++key) {
            auto it = std::find_if(reference.begin(), reference.end(), [&](const auto& e) { return e.first == key; });
            ASSERT_EQ(map.Find(key), it != reference.end() ? it->second : nullptr) << key;
        }
    }
}

// A map given a change count moves it at every change of its nodes and at none of its reads;
// the count outlives the map, whose destruction is a change too.
TEST(ChainedHash, EveryChangeMovesTheChangeCount)
{
    uint64_t changes = 0;
    int value = 0;
    {
        IntHash map(4);
        map.changes = &changes;
        struct Step {
            const char* what;
            std::function<void()> run;
            uint64_t moves;
        };
        const Step steps[] = {
            {"insert", [&] { map.Insert(1, &value); }, 1},
            {"insert of an equal key", [&] { map.Insert(1, &value); }, 1},
            {"insert into another bucket", [&] { map.Insert(6, &value); }, 1},
            {"find", [&] { (void)map.Find(1); (void)map.FindNode(6); }, 0},
            {"walk", [&] { map.ForEach([](int32_t, int*) {}); }, 0},
            {"delete", [&] { EXPECT_TRUE(map.Delete(1)); }, 1},
            {"delete of a missing key", [&] { EXPECT_FALSE(map.Delete(9)); }, 0},
            {"delete of a node", [&] { map.DeleteNode(map.FindNode(1)); }, 1},
            {"unlink", [&] {
                 IntHash::Node* node = map.FindNode(6);
                 map.Unlink(node);
                 QV_FREE(node);
             }, 1},
            {"clear", [&] { map.Clear(0); }, 1},
        };
        for (const Step& step : steps) {
            const uint64_t before = changes;
            step.run();
            EXPECT_EQ(changes - before, step.moves) << step.what;
        }
        map.Insert(2, &value);
        changes = 100;
    }
    EXPECT_EQ(changes, 101u) << "the destruction clears the map";
}

// A map made to grow doubles its buckets as keys come, with every chain linked both ways, equal
// keys found in the order they came, nodes where they were and the change count moved; a map
// made without keeps its buckets whatever it holds.
TEST(ChainedHash, AGrowingMapKeepsItsChainsShortAndItsOrder)
{
    uint64_t changes = 0;
    IntHash map(4);
    map.growAt = 1;
    map.changes = &changes;
    IntHash fixed(4);
    std::vector<int> values(300);
    std::vector<IntHash::Node*> firstOfSeven;
    for (int32_t i = 0; i < 300; ++i) {
        // Keys 7 and -7 recur, so that growth must keep equal keys' order.
        const int32_t key = i % 50 == 0 ? 7 : (i % 60 == 0 ? -7 : i * 37 - 2000);
        IntHash::Node* node = map.Insert(key, &values[i]);
        fixed.Insert(key, &values[i]);
        if (key == 7) firstOfSeven.push_back(node);
    }
    EXPECT_EQ(map.count, 300);
    EXPECT_GE(map.BucketCount(), 300);
    EXPECT_LE(map.BucketCount(), 512);
    EXPECT_EQ(fixed.BucketCount(), 4);
    EXPECT_EQ(NodeTotal(map), 300);
    EXPECT_GT(changes, 300u) << "growth moves the change count as well as the inserts";
    for (int32_t i = 0; i < 300; ++i) {
        const int32_t key = i % 50 == 0 ? 7 : (i % 60 == 0 ? -7 : i * 37 - 2000);
        if (key == 7 || key == -7) continue;
        EXPECT_EQ(map.Find(key), &values[i]) << key;
    }
    // Equal keys: the first inserted is found, and deleting it finds the next, the same nodes.
    for (IntHash::Node* expected : firstOfSeven) {
        ASSERT_EQ(map.FindNode(7), expected);
        EXPECT_TRUE(map.Delete(7));
    }
    EXPECT_EQ(map.FindNode(7), nullptr);
    EXPECT_EQ(map.Find(-7), &values[60]);
    EXPECT_EQ(NodeTotal(map), 300 - static_cast<int32_t>(firstOfSeven.size()));
}
