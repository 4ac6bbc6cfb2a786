#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/HashMap.h"

namespace {

// A key that carries the hash it is to have, so probe layouts can be set up exactly.
struct ChosenKey {
    uint32_t hash;
    int32_t id;
};
struct ChosenKeyTraits {
    static uint32_t Hash(ChosenKey k) { return k.hash; }
    static bool Equal(ChosenKey a, ChosenKey b) { return a.id == b.id; }
};
using ChosenMap = CHashMap<ChosenKey, int32_t, ChosenKeyTraits>;

// Few distinct hashes: most keys share their stored hash with many others.
struct WeakIntTraits {
    static uint32_t Hash(int32_t k) { return static_cast<uint32_t>(k) % 37u; }
    static bool Equal(int32_t a, int32_t b) { return a == b; }
};

// Robin-hood order holds: no gap between an entry and its home, and a probe distance grows
// by at most one from one slot to the next.
template <typename Map>
void ExpectRobinHoodOrder(const Map& map)
{
    const uint32_t m = static_cast<uint32_t>(map.mask);
    int32_t used = 0;
    for (int32_t i = 0; i < map.capacity; ++i) {
        const auto& e = map.elements[i];
        if (e.hash == 0) continue;
        ++used;
        ASSERT_NE(e.hash & 0x80000000u, 0x80000000u);
        const uint32_t dist = (static_cast<uint32_t>(i) - e.hash) & m;
        if (dist == 0) continue;
        const auto& before = map.elements[(static_cast<uint32_t>(i) - 1) & m];
        ASSERT_NE(before.hash, 0u) << "gap before displaced entry in slot " << i;
        const uint32_t beforeDist = (static_cast<uint32_t>(i) - 1 - before.hash) & m;
        ASSERT_LE(dist, beforeDist + 1) << "slot " << i;
    }
    ASSERT_EQ(used, map.count);
}

// Two distinct texts with the same 31-bit stored hash, found by a birthday search.
std::pair<std::string, std::string> FindCollidingNames()
{
    std::unordered_map<uint32_t, int> seen;
    for (int i = 0; i < 2000000; ++i) {
        const std::string name = "name" + std::to_string(i);
        const uint32_t h = Hash_String(name.c_str()) & 0x7FFFFFFFu;
        auto [at, added] = seen.emplace(h, i);
        if (!added) return {"name" + std::to_string(at->second), name};
    }
    return {};
}

}  // namespace

TEST(HashString, MurmurHash3Vectors)
{
    struct Case {
        const char* text;
        uint32_t seed;
        uint32_t expected;
    };
    const Case cases[] = {
        {"", 0, 0u},
        {"hello", 0, 0x248BFA47u},
        {"The quick brown fox jumps over the lazy dog", 0, 0x2E4FF723u},
        {"", 1, 0x514E28B7u},
        {"", 0xFFFFFFFFu, 0x81F16F39u},
        {"a", 0x9747B28Cu, 0x7FA09EA6u},
        {"ab", 0x9747B28Cu, 0x74875592u},
        {"abc", 0x9747B28Cu, 0xC84A62DDu},
        {"abcd", 0x9747B28Cu, 0xF0478627u},
        {"aaaa", 0x9747B28Cu, 0x5A97808Au},
        {"Hello, world!", 0x9747B28Cu, 0x24884CBAu},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(MurmurHash3_x86_32(c.text, std::strlen(c.text), c.seed), c.expected) << '"' << c.text << "\" seed " << c.seed;
        if (c.seed == 0) {
            EXPECT_EQ(Hash_String(c.text), c.expected) << c.text;
        }
    }
    // Four zero bytes: a full block that is not text.
    const char zeros[4] = {0, 0, 0, 0};
    EXPECT_EQ(MurmurHash3_x86_32(zeros, 4, 0), 0x2362F9DEu);
    // The terminator is not hashed, and an unaligned start reads the same bytes.
    const char buffer[] = "xhello";
    EXPECT_EQ(Hash_String(buffer + 1), 0x248BFA47u);
    EXPECT_EQ(Hash_String(nullptr), 0u);
}

TEST(HashString, EqualityIsByteWise)
{
    char copy[] = "player";
    EXPECT_TRUE(Hash_StringEqual("player", copy));
    EXPECT_FALSE(Hash_StringEqual("player", "Player"));
    EXPECT_FALSE(Hash_StringEqual("player", "player2"));
    EXPECT_TRUE(Hash_StringEqual("", ""));
    EXPECT_FALSE(Hash_StringEqual(nullptr, ""));
    EXPECT_TRUE(Hash_StringEqual(nullptr, nullptr));
}

TEST(HashInt, MultiplicativeHash)
{
    EXPECT_EQ(Hash_Int(0), 1u);
    EXPECT_EQ(Hash_Int(1), 0x9E3779B2u);
    EXPECT_EQ(Hash_Int(-1), 0x61C88650u);
    std::mt19937 rng(7);
    for (int i = 0; i < 1000; ++i) {
        const uint32_t k = rng();
        EXPECT_EQ(Hash_Int(static_cast<int32_t>(k)), k * 0x9E3779B1u + 1u);
    }
    // The key whose 31-bit hash is the empty mark.
    EXPECT_EQ(Hash_Int(1903481007) & 0x7FFFFFFFu, 0u);
}

TEST(HashInt, BothWrittenFormsAgreeOnTheStoredThirtyOneBits)
{
    std::mt19937 rng(11);
    for (int i = 0; i < 1000; ++i) {
        const uint32_t k = rng();
        EXPECT_EQ(Hash_Int(static_cast<int32_t>(k)) & 0x7FFFFFFFu, (k * 0x1E3779B1u + 1u) & 0x7FFFFFFFu) << k;
    }
    EXPECT_TRUE(Hash_CompareInt(-4, -4));
    EXPECT_FALSE(Hash_CompareInt(4, -4));
}

TEST(HashMap, InitUsesOwnersCapacity)
{
    struct Case {
        int32_t capacity, expectedCapacity, expectedThreshold;
    };
    const Case cases[] = {{8, 8, 4}, {16, 16, 9}, {128, 128, 76}, {256, 256, 153}, {1024, 1024, 614}, {100, 128, 76}, {0, 8, 4}, {-5, 8, 4}};
    for (const Case& c : cases) {
        CHashMap<int32_t, int32_t> map;
        map.capacity = c.capacity;
        map.Init();
        EXPECT_EQ(map.capacity, c.expectedCapacity) << c.capacity;
        EXPECT_EQ(map.mask, c.expectedCapacity - 1);
        EXPECT_EQ(map.growThreshold, c.expectedThreshold) << c.capacity;
        EXPECT_EQ(map.count, 0);
        for (int32_t i = 0; i < map.capacity; ++i) EXPECT_EQ(map.elements[i].hash, 0u);
    }
}

TEST(HashMap, GrowsOnTheInsertThatFinds77Entries)
{
    CHashMap<int32_t, int32_t> map(128);
    for (int32_t k = 0; k < 77; ++k) map.Insert(k, k * 3);
    EXPECT_EQ(map.capacity, 128);
    EXPECT_EQ(map.count, 77);
    // A replacing insert still grows first when it finds more than the threshold.
    map.Insert(5, 55);
    EXPECT_EQ(map.capacity, 256);
    EXPECT_EQ(map.mask, 255);
    EXPECT_EQ(map.growThreshold, 153);
    EXPECT_EQ(map.count, 77);
    for (int32_t k = 0; k < 77; ++k) {
        const int32_t slot = map.FindIntSlot(k);
        ASSERT_GE(slot, 0) << k;
        EXPECT_EQ(map.elements[slot].value, k == 5 ? 55 : k * 3);
    }
    ExpectRobinHoodOrder(map);
}

TEST(HashMap, SameStringKeyTwiceKeepsOneEntry)
{
    CHashMap<const char*, int32_t> map(128);
    const char* first = "score";
    std::string second = "score";  // same text at another address
    EXPECT_TRUE(map.Insert(first, 1));
    EXPECT_FALSE(map.Insert(second.c_str(), 2));
    EXPECT_EQ(map.count, 1);
    const int32_t slot = map.FindSlot("score");
    ASSERT_GE(slot, 0);
    EXPECT_EQ(map.elements[slot].value, 2);
    EXPECT_EQ(map.elements[slot].key, second.c_str());
}

// Probe layouts for capacity 8 with chosen hashes; each op inserts (hash >= 0) or deletes
// (hash -1) the id, and `slots` lists the id in every slot (0 for empty). Hash 0 would be
// stored as 1, so home slot 0 is reached with hash 8.
TEST(HashMap, RobinHoodLayouts)
{
    struct Op {
        int32_t id;
        int64_t hash;
    };
    struct Case {
        const char* name;
        std::vector<Op> ops;
        std::vector<int32_t> slots;
    };
    const Case cases[] = {
        {"same home goes to the next slot", {{1, 8}, {2, 8}}, {1, 2, 0, 0, 0, 0, 0, 0}},
        {"probe wraps around", {{1, 7}, {2, 7}}, {2, 0, 0, 0, 0, 0, 0, 1}},
        {"resident nearer home is displaced", {{1, 2}, {2, 1}, {3, 1}}, {0, 2, 3, 1, 0, 0, 0, 0}},
        {"delete shifts displaced entries back", {{1, 2}, {2, 1}, {3, 1}, {2, -1}}, {0, 3, 1, 0, 0, 0, 0, 0}},
        {"delete stops at an entry in its home", {{1, 8}, {2, 1}, {1, -1}}, {0, 2, 0, 0, 0, 0, 0, 0}},
        {"delete shifts back across the wrap", {{1, 7}, {2, 7}, {3, 8}, {1, -1}}, {3, 0, 0, 0, 0, 0, 0, 2}},
        {"delete of the last in a run", {{1, 3}, {2, 3}, {3, 3}, {3, -1}}, {0, 0, 0, 1, 2, 0, 0, 0}},
        {"equal hashes, different keys", {{1, 5}, {2, 5}, {1, 5}}, {0, 0, 0, 0, 0, 1, 2, 0}},
        {"hash 0 is stored as 1, top bit cleared", {{1, 0x80000000}, {2, 0x80000001}, {3, 1}}, {0, 1, 2, 3, 0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ChosenMap map(8);
        std::unordered_map<int32_t, uint32_t> live;
        int32_t version = 0;
        for (const Op& op : c.ops) {
            if (op.hash >= 0) {
                map.Insert({static_cast<uint32_t>(op.hash), op.id}, op.id * 100 + ++version);
                live[op.id] = static_cast<uint32_t>(op.hash);
            } else {
                ASSERT_TRUE(map.Delete({live.at(op.id), op.id}));
                live.erase(op.id);
            }
        }
        std::vector<int32_t> slots;
        for (int32_t i = 0; i < map.capacity; ++i) slots.push_back(map.elements[i].hash != 0 ? map.elements[i].key.id : 0);
        EXPECT_EQ(slots, c.slots);
        EXPECT_EQ(map.count, static_cast<int32_t>(live.size()));
        for (const auto& [id, hash] : live) {
            const int32_t slot = map.FindSlot({hash, id});
            ASSERT_GE(slot, 0) << id;
            EXPECT_EQ(map.elements[slot].key.id, id);
            EXPECT_EQ(map.elements[slot].value / 100, id);
        }
        ExpectRobinHoodOrder(map);
    }
}

// Two texts with one stored hash are two entries, and a third text with that hash is absent.
TEST(HashMap, KeysWithOneStoredHashAreDistinct)
{
    const auto [a, b] = FindCollidingNames();
    ASSERT_FALSE(a.empty());
    ASSERT_NE(a, b);
    ASSERT_EQ(Hash_String(a.c_str()) & 0x7FFFFFFFu, Hash_String(b.c_str()) & 0x7FFFFFFFu);

    CHashMap<const char*, int32_t> map(128);
    map.Insert(a.c_str(), 1);
    EXPECT_EQ(map.FindSlot(b.c_str()), -1);
    map.Insert(b.c_str(), 2);
    EXPECT_EQ(map.count, 2);
    EXPECT_EQ(*map.Find(a.c_str()), 1);
    EXPECT_EQ(*map.Find(b.c_str()), 2);
    map.Insert(b.c_str(), 3);  // replaces only its own entry
    EXPECT_EQ(map.count, 2);
    EXPECT_EQ(*map.Find(a.c_str()), 1);
    EXPECT_EQ(*map.Find(b.c_str()), 3);
    EXPECT_TRUE(map.Delete(a.c_str()));
    EXPECT_EQ(map.FindSlot(a.c_str()), -1);
    EXPECT_EQ(*map.Find(b.c_str()), 3);

    // Integer keys k and k + 2^31 differ only in the bit the stored hash drops.
    CHashMap<int32_t, int32_t> ints(8);
    const int32_t k = 12345;
    const int32_t partner = static_cast<int32_t>(static_cast<uint32_t>(k) ^ 0x80000000u);
    ASSERT_EQ(Hash_Int(k) & 0x7FFFFFFFu, Hash_Int(partner) & 0x7FFFFFFFu);
    ints.Insert(k, 10);
    EXPECT_EQ(ints.FindIntSlot(partner), -1);
    ints.Insert(partner, 20);
    EXPECT_EQ(ints.count, 2);
    EXPECT_EQ(*ints.Find(k), 10);
    EXPECT_EQ(*ints.Find(partner), 20);
}

// Two real texts with the same home slot: the second takes the next slot; both are found.
TEST(HashMap, SameHomeSlotTakesTheNextSlot)
{
    CHashMap<const char*, int32_t> map(128);
    std::vector<std::string> names;
    std::unordered_map<uint32_t, size_t> byHome;
    std::string first, second;
    for (int i = 0; first.empty(); ++i) {
        std::string name = "obj_" + std::to_string(i);
        const uint32_t home = CHashMap<const char*, int32_t>::StoredHash(name.c_str()) & 127u;
        auto [at, added] = byHome.emplace(home, names.size());
        names.push_back(name);
        if (!added) {
            first = names[at->second];
            second = name;
        }
    }
    map.Insert(first.c_str(), 1);
    map.Insert(second.c_str(), 2);
    const int32_t s1 = map.FindSlot(first.c_str());
    const int32_t s2 = map.FindSlot(second.c_str());
    ASSERT_GE(s1, 0);
    EXPECT_EQ(s2, (s1 + 1) & 127);
    EXPECT_EQ(map.elements[s1].value, 1);
    EXPECT_EQ(map.elements[s2].value, 2);
}

// The key whose hash is the empty mark is kept, found and deleted like any other, beside the
// key 0, whose stored hash 1 it now shares.
TEST(HashMap, KeyHashingToZeroStaysFindable)
{
    CHashMap<int32_t, int32_t> map(8);
    const int32_t zeroKey = 1903481007;
    map.Insert(zeroKey, 7);
    map.Insert(0, 8);
    EXPECT_EQ(map.count, 2);
    ASSERT_GE(map.FindIntSlot(zeroKey), 0);
    EXPECT_EQ(map.elements[map.FindIntSlot(zeroKey)].value, 7);
    EXPECT_EQ(*map.Find(0), 8);
    int32_t visited = 0;
    for (const auto& e : map) {
        EXPECT_NE(e.hash, 0u);
        ++visited;
    }
    EXPECT_EQ(visited, 2);
    map.DeleteSlot(map.FindIntSlot(zeroKey));
    EXPECT_EQ(map.FindIntSlot(zeroKey), -1);
    EXPECT_EQ(*map.Find(0), 8);
    EXPECT_EQ(map.count, 1);
}

TEST(HashMap, BadSlotsAndEmptyMaps)
{
    CHashMap<int32_t, int32_t> unset;  // never initialised
    EXPECT_EQ(unset.FindIntSlot(3), -1);
    EXPECT_FALSE(unset.Delete(3));
    unset.DeleteSlot(0);
    EXPECT_EQ(unset.begin(), unset.end());
    EXPECT_TRUE(unset.Insert(3, 4));  // takes the default capacity
    EXPECT_EQ(unset.capacity, 8);
    EXPECT_EQ(*unset.Find(3), 4);

    CHashMap<int32_t, int32_t> map(8);
    map.Insert(1, 1);
    const int32_t used = map.FindIntSlot(1);
    const int32_t empty = (used + 4) & 7;
    for (int32_t slot : {-1, 8, 1000, empty}) {
        map.DeleteSlot(slot);
        EXPECT_EQ(map.count, 1) << slot;
    }
    EXPECT_FALSE(map.Delete(2));
    EXPECT_EQ(*map.Find(1), 1);
}

TEST(HashMap, IterationVisitsEveryEntryOnce)
{
    CHashMap<int32_t, int32_t> map(16);
    std::unordered_map<int32_t, int32_t> expected;
    for (int32_t k = -50; k < 50; k += 3) {
        map.Insert(k, k * 2);
        expected[k] = k * 2;
    }
    std::unordered_map<int32_t, int32_t> seen;
    for (const auto& e : map) EXPECT_TRUE(seen.emplace(e.key, e.value).second) << e.key;
    EXPECT_EQ(seen, expected);

    // Deleting while walking by slot: a deleted slot is looked at again.
    for (int32_t i = 0; i < map.capacity;) {
        if (map.IsUsed(i) && (map.elements[i].key & 1) != 0)
            map.DeleteSlot(i);
        else
            ++i;
    }
    for (const auto& [k, v] : expected) EXPECT_EQ(map.Contains(k), (k & 1) == 0) << k;
    ExpectRobinHoodOrder(map);
}

TEST(HashMap, NextEntryWalksTheUsedSlotsInSlotOrder)
{
    CHashMap<int32_t, int32_t> empty;
    EXPECT_EQ(empty.NextEntry(-1), -1);
    CHashMap<int32_t, int32_t> map(32);
    for (int32_t k = 0; k < 12; ++k) EXPECT_TRUE(map.InsertInt(k * 7, k));
    EXPECT_FALSE(map.InsertInt(14, 99));  // an equal key replaces the value
    EXPECT_EQ(*map.Find(14), 99);
    std::vector<int32_t> walked;
    for (int32_t s = map.NextEntry(-1); s >= 0; s = map.NextEntry(s)) walked.push_back(s);
    std::vector<int32_t> used;
    for (int32_t s = 0; s < map.capacity; ++s)
        if (map.IsUsed(s)) used.push_back(s);
    EXPECT_EQ(walked, used);
    EXPECT_EQ(static_cast<int32_t>(walked.size()), map.count);
    EXPECT_EQ(map.NextEntry(map.capacity - 1), -1);
}

TEST(HashMap, CompactAndClear)
{
    CHashMap<int32_t, int32_t> map(128);
    for (int32_t k = 0; k < 100; ++k) map.Insert(k, k);
    EXPECT_EQ(map.capacity, 256);
    for (int32_t k = 10; k < 100; ++k) map.Delete(k);
    map.Compact();  // 10 x 5 / 3 = 16
    EXPECT_EQ(map.capacity, 16);
    EXPECT_EQ(map.growThreshold, 9);
    EXPECT_EQ(map.count, 10);
    for (int32_t k = 0; k < 10; ++k) EXPECT_EQ(*map.Find(k), k);
    map.Compact();  // already small enough
    EXPECT_EQ(map.capacity, 16);
    for (int32_t k = 2; k < 10; ++k) map.Delete(k);
    map.Compact();
    EXPECT_EQ(map.capacity, 8);
    EXPECT_EQ(*map.Find(1), 1);
    map.Clear();
    EXPECT_EQ(map.count, 0);
    EXPECT_EQ(map.FindIntSlot(1), -1);
    EXPECT_EQ(map.capacity, 8);
}

// The new capacity comes from count x 1.6666666 multiplied in single precision: 39 entries
// give 65.0 and capacity 128 where the product in double precision would give 64.99999 and 64.
TEST(HashMap, CompactSizesFromASinglePrecisionProduct)
{
    struct Case {
        int32_t count;
        int32_t capacity;
        int32_t threshold;
    };
    const Case cases[] = {{0, 8, 4}, {1, 8, 4}, {5, 8, 4}, {6, 16, 9}, {12, 32, 19}, {25, 64, 38}, {39, 128, 76}, {615, 2048, 1228}};
    for (const Case& c : cases) {
        CHashMap<int32_t, int32_t> map(4096);
        for (int32_t k = 0; k < c.count; ++k) map.Insert(k * 7, k);
        map.Compact();
        EXPECT_EQ(map.capacity, c.capacity) << c.count;
        EXPECT_EQ(map.mask, c.capacity - 1) << c.count;
        EXPECT_EQ(map.growThreshold, c.threshold) << c.count;
        EXPECT_EQ(map.count, c.count);
        for (int32_t k = 0; k < c.count; ++k) ASSERT_EQ(*map.Find(k * 7), k) << c.count;
    }
    // One of the same capacity is rebuilt.
    CHashMap<int32_t, int32_t> same(8);
    same.Insert(3, 30);
    same.Compact();
    EXPECT_EQ(same.capacity, 8);
    EXPECT_EQ(*same.Find(3), 30);
}

namespace {

// Random inserts, replacements and deletes against std::unordered_map; after every batch each
// key of the universe is looked up and the table's order is checked.
template <typename Map, typename Key>
void RunAgainstReference(const std::vector<Key>& universe, const std::vector<Key>& lookupForms, uint32_t seed)
{
    Map map(8);
    std::unordered_map<size_t, int32_t> reference;  // universe index -> value
    std::mt19937 rng(seed);
    std::uniform_int_distribution<size_t> pick(0, universe.size() - 1);
    int32_t nextValue = 1;
    for (int batch = 0; batch < 60; ++batch) {
        // Alternate phases that fill and phases that drain, so the map both grows and empties.
        const int insertPercent = (batch / 5) % 2 == 0 ? 70 : 30;
        for (int op = 0; op < 1000; ++op) {
            const size_t index = pick(rng);
            if (static_cast<int>(rng() % 100) < insertPercent) {
                const bool added = map.Insert(universe[index], nextValue);
                EXPECT_EQ(added, reference.count(index) == 0);
                reference[index] = nextValue++;
            } else {
                EXPECT_EQ(map.Delete(lookupForms[index]), reference.erase(index) == 1);
            }
        }
        if (batch % 7 == 6) map.Compact();
        ASSERT_EQ(map.count, static_cast<int32_t>(reference.size())) << "batch " << batch;
        for (size_t i = 0; i < universe.size(); ++i) {
            const int32_t slot = map.FindSlot(lookupForms[i]);
            const auto it = reference.find(i);
            if (it == reference.end()) {
                ASSERT_EQ(slot, -1) << "batch " << batch << " key " << i;
            } else {
                ASSERT_GE(slot, 0) << "batch " << batch << " key " << i;
                ASSERT_EQ(map.elements[slot].value, it->second) << "batch " << batch << " key " << i;
            }
        }
        ExpectRobinHoodOrder(map);
    }
}

}  // namespace

TEST(HashMapRandom, StringKeys)
{
    std::vector<std::string> texts;
    for (int i = 0; i < 600; ++i) texts.push_back("var_" + std::to_string(i * 7919 % 1000));
    const auto [a, b] = FindCollidingNames();
    texts.push_back(a);
    texts.push_back(b);
    std::vector<std::string> copies = texts;  // lookups go through other pointers to equal texts
    std::vector<const char*> keys, lookups;
    for (size_t i = 0; i < texts.size(); ++i) {
        keys.push_back(texts[i].c_str());
        lookups.push_back(copies[i].c_str());
    }
    RunAgainstReference<CHashMap<const char*, int32_t>>(keys, lookups, 1);
}

TEST(HashMapRandom, IntegerKeys)
{
    std::vector<int32_t> keys = {0, 1903481007, 12345, static_cast<int32_t>(12345u ^ 0x80000000u), INT32_MIN, INT32_MAX, -1};
    std::mt19937 rng(99);
    while (keys.size() < 700) keys.push_back(static_cast<int32_t>(rng() % 5000) - 2500);
    std::sort(keys.begin(), keys.end());
    keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
    RunAgainstReference<CHashMap<int32_t, int32_t>>(keys, keys, 2);
}

TEST(HashMapRandom, IntegerKeysSharingFewHashes)
{
    std::vector<int32_t> keys;
    for (int32_t k = 0; k < 300; ++k) keys.push_back(k * 13 - 700);
    RunAgainstReference<CHashMap<int32_t, int32_t, WeakIntTraits>>(keys, keys, 3);
}

TEST(HashMapRandom, ChosenHashesInNarrowRange)
{
    // Hashes 0..15 with the top bit sometimes set: long runs, many wraps in small tables.
    std::vector<ChosenKey> keys;
    std::mt19937 rng(5);
    for (int32_t id = 0; id < 200; ++id) keys.push_back({static_cast<uint32_t>((rng() % 16) | ((rng() & 1) << 31)), id});
    RunAgainstReference<ChosenMap>(keys, keys, 4);
}
