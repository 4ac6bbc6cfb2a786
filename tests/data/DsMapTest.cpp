// ds_map from bytecode.
#include <algorithm>

#include "DsTestSupport.h"

namespace {

using DsMap = DsTest;

// Repeats the table's own choice of bucket, so that tests can predict the iteration order. The
// mask picks the low bits, which works as a remainder just when the bucket count is a power of
// two: with 4 buckets a hash of 10 gives 10 & 3 = 2. Going through unsigned keeps a negative hash
// in range, so -1 gives 3.
int32_t BucketOf(const char* key, int32_t buckets)
{
    RValue k;
    RValue_InitString(&k, key);
    const int32_t hash = DsMap_HashKey(&k);
    // The key exists just for hashing, and the hash is a plain number that outlives it.
    RValue_Release(&k);
    return static_cast<int32_t>(static_cast<uint32_t>(hash) & static_cast<uint32_t>(buckets - 1));
}

TEST_F(DsMap, BuiltinsByTheirTable)
{
    RunSteps({
        {"ds_map_create", {}, "0"},
        {"ds_map_empty", {R(0)}, "1"},
        {"ds_map_add", {R(0), S("a"), R(1)}, "1"},
        {"ds_map_add", {R(0), S("a"), R(2)}, "0"},  // the first value stays
        {"ds_map_find_value", {R(0), S("a")}, "1"},
        {"ds_map_set", {R(0), S("a"), R(3)}, "undefined"},
        {"ds_map_find_value", {R(0), S("a")}, "3"},
        {"ds_map_set_pre", {R(0), S("b"), S("x")}, "'x'"},
        {"ds_map_set_post", {R(0), S("b"), S("y")}, "'x'"},
        {"ds_map_set_post", {R(0), S("c"), R(5)}, "5"},  // new key: the value itself
        {"ds_map_size", {R(0)}, "3"},
        {"ds_map_empty", {R(0)}, "0"},
        {"ds_map_replace", {R(0), S("c"), R(6)}, "1"},
        {"ds_map_replace", {R(0), S("d"), R(7)}, "0"},
        {"ds_map_find_value", {R(0), S("d")}, "7"},
        {"ds_map_exists", {R(0), S("d")}, "1"},
        {"ds_map_delete", {R(0), S("d")}, "undefined"},
        {"ds_map_delete", {R(0), S("nothing")}, "undefined"},
        {"ds_map_exists", {R(0), S("d")}, "0"},
        {"ds_map_find_value", {R(0), S("d")}, "undefined"},
        {"ds_map_size", {R(0)}, "3"},
        // keys of different kinds are different keys unless they hash alike
        {"ds_map_add", {R(0), R(1), S("real")}, "1"},
        {"ds_map_add", {R(0), S("1"), S("text")}, "1"},
        {"ds_map_find_value", {R(0), R(1)}, "'real'"},
        {"ds_map_find_value", {R(0), S("1")}, "'text'"},
        {"ds_map_exists", {R(0), R(1.000000001)}, "0"},
        {"ds_map_find_value", {R(0), A::B(true)}, "'real'"},   // a bool hashes as its real
        {"ds_map_find_value", {R(0), A::I32(1)}, "'real'"},
        {"ds_map_find_value", {R(0), A::I64(1)}, "'real'"},
        {"ds_map_add", {R(0), A::U(), S("undefined key")}, "1"},
        {"ds_map_find_value", {R(0), A::U()}, "'undefined key'"},
        {"ds_map_clear", {R(0)}, "undefined"},
        {"ds_map_size", {R(0)}, "0"},
        {"ds_map_find_first", {R(0)}, "undefined"},
        {"ds_map_find_last", {R(0)}, "undefined"},
    });
}

// The order of the walk comes from the hash function, so the keys are picked by their computed
// bucket and not written down as fixed texts. The first half uses the default of 256 buckets, the
// second a map of 4.
TEST_F(DsMap, IterationFollowsTheBucketsThenInsertionOrder)
{
    // Keys in buckets 3 then 1 then 3 again, in that insertion order.
    std::vector<std::string> inBucket[256];
    // Spread evenly, 4000 keys would put about 15 into each of the 256 buckets, far more than the
    // two in bucket 3 and the one in bucket 1 that are needed.
    for (int i = 0; i < 4000; ++i) {
        const std::string key = "k" + std::to_string(i);
        inBucket[BucketOf(key.c_str(), 256)].push_back(key);
    }
    // These two checks must stop the test when they fail, because the lines below index into the
    // vectors without looking.
    ASSERT_GE(inBucket[3].size(), 2u);
    ASSERT_GE(inBucket[1].size(), 1u);
    const std::string a = inBucket[3][0];
    const std::string b = inBucket[1][0];
    const std::string c = inBucket[3][1];
    Call("ds_map_create");
    // Each key is stored with its own text as the value, so one expected string serves for both
    // the keys and the values.
    for (const std::string& key : {a, b, c}) Call("ds_map_add", {R(0), S(key.c_str()), S(key.c_str())});
    const std::string qa = "'" + a + "'";
    const std::string qb = "'" + b + "'";
    const std::string qc = "'" + c + "'";
    // Bucket 1 comes first, so the walk is b, a, c although a was inserted before b. Stepping past
    // either end and starting from an absent key both answer undefined, so a script cannot tell
    // the two apart by the answer.
    RunSteps({
        {"ds_map_find_first", {R(0)}, qb.c_str()},
        {"ds_map_find_next", {R(0), S(b.c_str())}, qa.c_str()},
        {"ds_map_find_next", {R(0), S(a.c_str())}, qc.c_str()},
        {"ds_map_find_next", {R(0), S(c.c_str())}, "undefined"},
        {"ds_map_find_next", {R(0), S("absent")}, "undefined"},
        {"ds_map_find_last", {R(0)}, qc.c_str()},
        {"ds_map_find_previous", {R(0), S(c.c_str())}, qa.c_str()},
        {"ds_map_find_previous", {R(0), S(b.c_str())}, "undefined"},
        {"ds_map_find_previous", {R(0), S("absent")}, "undefined"},
    });
    const std::string keys = "[" + qb + "," + qa + "," + qc + "]";
    EXPECT_EQ(Call("ds_map_keys_to_array", {R(0)}), keys);
    EXPECT_EQ(Call("ds_map_values_to_array", {R(0)}), keys);
    // Removing one leaves the others in order.
    Call("ds_map_delete", {R(0), S(a.c_str())});
    // Taking out a, the first entry of bucket 3, must leave c reachable in that bucket.
    EXPECT_EQ(Call("ds_map_keys_to_array", {R(0)}), "[" + qb + "," + qc + "]");
    // A map of 4 buckets iterates by hash & 3.
    Call("ds_map_create", {R(4)});
    // A count given by the script is used as it is when it lies in the accepted range, here 4.
    EXPECT_EQ(g_DsMaps.Get(1)->m_table->BucketCount(), 4);
    std::vector<std::pair<int32_t, std::string>> order;
    for (int i = 0; i < 12; ++i) {
        const std::string key = "q" + std::to_string(i);
        Call("ds_map_add", {R(1), S(key.c_str()), R(i)});
        order.emplace_back(BucketOf(key.c_str(), 4), "'" + key + "'");
    }
    // The sort has to be stable: the comparison sees just the bucket, and keys of one bucket must
    // stay in insertion order, as they do in the map.
    std::stable_sort(order.begin(), order.end(), [](const auto& x, const auto& y) { return x.first < y.first; });
    std::string expected = "[";
    for (size_t i = 0; i < order.size(); ++i) expected += (i > 0 ? "," : "") + order[i].second;
    EXPECT_EQ(Call("ds_map_keys_to_array", {R(1)}), expected + "]");
}

// A count of 0 or -5 gives the default of 256, and 1e9 is cut down to the cap. A single bucket is
// accepted.
TEST_F(DsMap, BucketCountsBelowOneOrAboveTheCapFallBack)
{
    Call("ds_map_create", {R(0)});
    Call("ds_map_create", {R(-5)});
    Call("ds_map_create", {R(1)});
    Call("ds_map_create", {R(1e9)});
    EXPECT_EQ(g_DsMaps.Get(0)->m_table->BucketCount(), 256);
    EXPECT_EQ(g_DsMaps.Get(1)->m_table->BucketCount(), 256);
    EXPECT_EQ(g_DsMaps.Get(2)->m_table->BucketCount(), 1);
    EXPECT_EQ(g_DsMaps.Get(3)->m_table->BucketCount(), kDsMapMaxBuckets);
    // All 20 keys share the one bucket of map 2, so finding 13 depends on comparing keys and not
    // on the bucket alone.
    for (int i = 0; i < 20; ++i) Call("ds_map_add", {R(2), R(i), R(i * 2)});
    EXPECT_EQ(Call("ds_map_find_value", {R(2), R(13)}), "26");
}

// The add builtins want a plain real that names a live structure, so an int32 is refused even for
// a map that exists. The replace builtins check the id when the key is new too, but take other
// integers: l2 is added with an int32, hence the answer 0. Replace also refuses the map's own id,
// which add accepts.
TEST_F(DsMap, OwnedListsAndMapsByTheirBuiltins)
{
    // By the destroy, map 0 owns list 0 under "l", list 1 under "l2", map 2 under "m" and itself
    // under "self". All of these go, and the entry naming itself must not make the destroy run on
    // or fail. Map 1 was let go when map 2 took its key, so it is the one that survives.
    RunSteps({
        {"ds_map_create", {}, "0"},
        {"ds_list_create", {}, "0"},
        {"ds_map_create", {}, "1"},
        {"ds_map_add_list", {R(0), S("l"), R(0)}, "1"},
        {"ds_map_add_list", {R(0), S("l"), R(0)}, "0"},
        {"ds_map_is_list", {R(0), S("l")}, "true"},
        {"ds_map_is_map", {R(0), S("l")}, "false"},
        {"ds_map_is_map", {R(0), S("nothing")}, "undefined"},
        {"ds_map_find_value", {R(0), S("l")}, "0"},
        {"ds_map_add_map", {R(0), S("m"), R(1)}, "1"},
        {"ds_map_is_map", {R(0), S("m")}, "true"},
        {"ds_map_add_map", {R(0), S("self"), R(0)}, "1"},  // its own id is accepted
        {"ds_map_add_list", {R(0), R(5), R(7)}, "error: Invalid list index for value"},
        {"ds_map_add_map", {R(0), R(5), A::I32(1)}, "error: Invalid map index for value"},  // not a plain real
        {"ds_map_add_map", {R(0), R(5), R(9)}, "error: Invalid map index for value"},
        {"ds_map_replace_map", {R(0), R(5), R(0)}, "error: Unable to use same map for replace"},
        {"ds_map_replace_map", {R(0), R(5), R(8)}, "error: Invalid map index for value"},
        {"ds_map_replace_list", {R(0), R(5), R(8)}, "error: Invalid list index for value"},
        {"ds_list_create", {}, "1"},
        {"ds_map_replace_list", {R(0), S("l2"), A::I32(1)}, "0"},  // added: any integer will do
        {"ds_map_is_list", {R(0), S("l2")}, "true"},
        {"ds_map_create", {}, "2"},
        {"ds_map_replace_map", {R(0), S("m"), R(2)}, "1"},  // the old map is only let go
        {"ds_exists", {R(1), R(1)}, "1"},
        {"ds_map_destroy", {R(0)}, "undefined"},
        {"ds_exists", {R(0), R(1)}, "0"},
        {"ds_exists", {R(2), R(1)}, "0"},
        {"ds_exists", {R(0), R(2)}, "0"},
        {"ds_exists", {R(1), R(2)}, "0"},
        {"ds_exists", {R(1), R(1)}, "1"},
    });
}

// Set refuses a struct as key but takes a method and an array. The refusal comes before anything
// is stored, as the size of 0 shows.
TEST_F(DsMap, KeyKindsThatSetRefuses)
{
    // Held for the whole test, so that the find steps pass the very same object that was stored as
    // key.
    const int32_t object = Hold(StructValue());
    const int32_t method = Hold(MethodValue());
    const int32_t array = Hold(ArrayOfReals({1}));
    RunSteps({
        {"ds_map_create", {}, "0"},
        {"ds_map_set", {R(0), A::H(object), R(1)}, "error: Illegal key type for ds_map"},
        {"ds_map_size", {R(0)}, "0"},
        {"ds_map_set", {R(0), A::H(method), R(2)}, "undefined"},
        {"ds_map_find_value", {R(0), A::H(method)}, "2"},
        {"ds_map_set", {R(0), A::H(array), R(3)}, "undefined"},
        {"ds_map_find_value", {R(0), A::H(array)}, "3"},
        // add takes any key
        {"ds_map_add", {R(0), A::H(object), R(4)}, "1"},
        {"ds_map_find_value", {R(0), A::H(object)}, "4"},
    });
    // With errors captured the set goes on.
    VM_SetErrorCapture(true);
    Call("ds_map_create");
    Call("ds_map_set", {R(1), A::H(object), R(5)});
    // Switched off at once, so that calls after this one raise their errors again.
    VM_SetErrorCapture(false);
    // The error is reported but does not stop the set when capture is on, so the value is there.
    EXPECT_EQ(Call("ds_map_find_value", {R(1), A::H(object)}), "5");
}

TEST_F(DsMap, KeysAndValuesGoIntoAnArray)
{
    // The two numbers already in the array must stay in front of the keys that are added.
    const int32_t target = Hold(ArrayOfReals({10, 20}));
    Call("ds_map_create");
    Call("ds_map_add", {R(0), S("k"), S("v")});
    Call("ds_map_create");
    // Gives map 0 a value that carries a map mark, without which the check for stripped marks
    // below would have nothing to strip.
    Call("ds_map_add_map", {R(0), S("owned"), R(1)});
    RValue filled = CallValue("ds_map_keys_to_array", {R(0), A::H(target)});
    // The array given is the one filled, from its length on.
    EXPECT_EQ(filled.pArray, Held(target).pArray);
    RValue_Release(&filled);
    const std::string afterKeys = Show(Held(target));
    // Both orders are right, since which key comes first depends on the buckets the two texts hash
    // into.
    EXPECT_TRUE(afterKeys == "[10,20,'k','owned']" || afterKeys == "[10,20,'owned','k']") << afterKeys;
    // Values are handed back without their marks.
    RValue values = CallValue("ds_map_values_to_array", {R(0)});
    // Stops the test on another kind of value, because the loop below reads the array pointer.
    ASSERT_EQ(values.Kind(), static_cast<uint32_t>(VALUE_ARRAY));
    for (int32_t i = 0; i < values.pArray->m_length; ++i) EXPECT_EQ(values.pArray->m_Array[i].kind & DS_MARK_BITS, 0u);
    RValue_Release(&values);
    // An empty map gives an empty array, not undefined.
    EXPECT_EQ(Call("ds_map_keys_to_array", {R(1)}), "[]");
    EXPECT_EQ(Call("ds_map_keys_to_array", {R(1), R(3)}), "error: expected array got number\n");
    VM_SetErrorCapture(true);
    // With capture on, the wrong second argument is passed over and a new array comes back. Just
    // its first character is compared, as the order of the keys depends on their hashes.
    EXPECT_EQ(Call("ds_map_keys_to_array", {R(0), R(3)}).substr(0, 1), "[");
    VM_SetErrorCapture(false);
}

// A copy first drops what the target held, so "gone" disappears, and it takes the marks along.
// Both maps therefore own list 0 afterwards, and clearing map 1 destroys that list while map 0
// still has its entry and a size of 2. Copying a map onto itself changes nothing.
TEST_F(DsMap, CopyAndClear)
{
    const int32_t array = Hold(ArrayOfReals({1}));
    RunSteps({
        {"ds_map_create", {}, "0"},
        {"ds_map_create", {}, "1"},
        {"ds_list_create", {}, "0"},
        {"ds_map_add", {R(0), S("x"), A::H(array)}, "1"},
        {"ds_map_add_list", {R(0), S("l"), R(0)}, "1"},
        {"ds_map_add", {R(1), S("gone"), R(1)}, "1"},
        {"ds_map_copy", {R(1), R(0)}, "undefined"},
        {"ds_map_size", {R(1)}, "2"},
        {"ds_map_exists", {R(1), S("gone")}, "0"},
        {"ds_map_find_value", {R(1), S("x")}, "[1]"},
        {"ds_map_is_list", {R(1), S("l")}, "true"},
        {"ds_map_copy", {R(1), R(1)}, "undefined"},
        {"ds_map_size", {R(1)}, "2"},
        // A clear destroys what the map owns.
        {"ds_map_clear", {R(1)}, "undefined"},
        {"ds_exists", {R(0), R(2)}, "0"},
        {"ds_map_size", {R(0)}, "2"},
    });
    // Map 0 still stores an array and has its proxy; the cleared map 1 has none left.
    EXPECT_NE(g_DsMaps.Get(0)->m_proxy, nullptr);
    EXPECT_EQ(g_DsMaps.Get(1)->m_proxy, nullptr);
}

// Many keys: look-ups stay right when many share buckets and some share hashes.
TEST_F(DsMap, ManyKeysInFewBuckets)
{
    // With two buckets for 500 keys, look-ups and deletes have to work their way through long runs
    // of entries.
    Call("ds_map_create", {R(2)});
    for (int i = 0; i < 500; ++i) Call("ds_map_add", {R(0), R(i), R(i)});
    // 0 and -0 compare equal but hash apart: two keys.
    Call("ds_map_add", {R(0), R(-0.0), S("minus zero")});
    EXPECT_EQ(Call("ds_map_size", {R(0)}), "501");
    // Steps of 37 sample 14 keys, from 0 to 481, odd and even in turn.
    for (int i = 0; i < 500; i += 37) EXPECT_EQ(Real("ds_map_find_value", {R(0), R(i)}), i);
    for (int i = 0; i < 500; i += 2) Call("ds_map_delete", {R(0), R(i)});
    // The loop took out the 250 even keys from 0 to 498, and 501 - 250 = 251.
    EXPECT_EQ(Call("ds_map_size", {R(0)}), "251");
    // Deleting the key 0 must not have taken -0 with it.
    EXPECT_EQ(Call("ds_map_find_value", {R(0), R(-0.0)}), "'minus zero'");
    EXPECT_EQ(Call("ds_map_find_value", {R(0), R(7)}), "7");
    EXPECT_EQ(Call("ds_map_exists", {R(0), R(8)}), "0");
}

// Entries with one hash: the old text form inserts without looking for an equal key, so a
// repeated key is found first in insertion order and deleted one at a time.
TEST_F(DsMap, RepeatedKeysOfTheOldTextAreFoundInOrder)
{
    Call("ds_map_create");
    // The text holds three entries that all read as the key 'a', with the values '1', '2' and '3'
    // in that order.
    Call("ds_map_read", {R(0), S("3:61:31,3:61:32,3:61:33")});
    // Each delete takes just the first entry that is left, so the value found moves from '1' to
    // '2' to '3', and the key stops existing only after the third delete.
    RunSteps({
        {"ds_map_size", {R(0)}, "3"},
        {"ds_map_find_value", {R(0), S("a")}, "'1'"},
        {"ds_map_delete", {R(0), S("a")}, "undefined"},
        {"ds_map_find_value", {R(0), S("a")}, "'2'"},
        {"ds_map_delete", {R(0), S("a")}, "undefined"},
        {"ds_map_find_value", {R(0), S("a")}, "'3'"},
        {"ds_map_delete", {R(0), S("a")}, "undefined"},
        {"ds_map_exists", {R(0), S("a")}, "0"},
    });
}

}  // namespace
