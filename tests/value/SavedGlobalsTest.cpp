/*
 * Saves the global variables and their flag table into a memory buffer and loads them back, whole,
 * damaged or with a different number of globals. The fixture sets up three globals held by
 * g_pGlobal before each test. SaveSample fills and saves them, Scramble empties them, and a load
 * must then restore everything from the bytes alone. The variable count, the global object and the
 * flag table are process-wide state, so each test starts from a fresh set.
 */
#include <gtest/gtest.h>

#include "ValueTestSupport.h"
#include "value/ObjectBase.h"
#include "value/ValueBuffer.h"
#include "value/VariableIds.h"

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

std::vector<std::string> g_raised;
// Returns instead of throwing, so the load goes on after the error. The text is copied because the
// vector outlives the call.
void RecordError(const char* text) { g_raised.emplace_back(text); }

// A game with three global variables and a global object to hold them.
class SavedGlobals : public ValueTest {
protected:
    void SetUp() override
    {
        ValueTest::SetUp();
        g_raised.clear();
        // Clears what may be left from before, so that the counts and the flag table start from
        // nothing.
        Code_Variable_Free();
        Code_Variable_Init(3, 3);
        g_pGlobal = KXObjectBase_Alloc(3, VALUE_UNSET, OBJECT_KIND_STRUCT, false);
    }
    void TearDown() override
    {
        g_pGlobal = nullptr;
        Code_Variable_Free();
        ValueTest::TearDown();
    }
    static RValue* Global(int32_t k) { return g_pGlobal->GetVarRef(VARID_NAMED_BASE + k); }
    static void SetFlags(std::initializer_list<uint8_t> entries)
    {
        // The old table goes first, since the pointer is about to be replaced. An empty list stops
        // after this and leaves no table at all.
        Code_Variable_FreeGlobalFlags();
        if (entries.size() == 0) return;
        g_VariableGlobalFlags = static_cast<uint8_t*>(QV_ALLOC(entries.size(), true));
        std::memcpy(g_VariableGlobalFlags, entries.begin(), entries.size());
        g_VariableGlobalFlagCount = static_cast<int32_t>(entries.size());
    }
    // Globals 0 = 5, 1 = "hi", 2 = [7, "x"]; flags {0, 1, 0}.
    static MemoryValueBuffer* SaveSample()
    {
        RValue_InitReal(Global(0), 5);
        RValue s = Str("hi");
        RValue_Assign(Global(1), &s);
        // The assignment took its own reference, so the local one is given back; the array below
        // is handled alike.
        RValue_Release(&s);
        RValue a = ArrayOf({Real(7), Str("x")});
        RValue_Assign(Global(2), &a);
        RValue_Release(&a);
        SetFlags({0, 1, 0});
        // The caller owns the buffer; the tests put it into a unique_ptr.
        auto* buffer = new MemoryValueBuffer();
        EXPECT_TRUE(Code_Variable_SaveGlobals(buffer));
        return buffer;
    }
    static void Scramble()
    {
        // Releasing leaves the globals undefined and the flags gone, so correct values afterwards
        // can only have come from the load.
        RValue_Release(Global(0));
        RValue_Release(Global(1));
        RValue_Release(Global(2));
        Code_Variable_FreeGlobalFlags();
    }
};

TEST_F(SavedGlobals, ValuesAndFlagsComeBack)
{
    std::unique_ptr<MemoryValueBuffer> saved(SaveSample());
    Scramble();
    EXPECT_TRUE(Code_Variable_LoadGlobals(saved.get()));
    EXPECT_EQ(saved->Remaining(), 0u);
    EXPECT_EQ(Global(0)->val, 5.0);
    EXPECT_EQ(TextOf(Global(1)), "hi");
    EXPECT_EQ(TextOf(Global(2)), "[ 7,\"x\" ]");
    ASSERT_EQ(g_VariableGlobalFlagCount, 3);
    // The identifier minus 100000 selects the flag: with {0, 1, 0}, number 100000 is not global
    // and 100001 is.
    EXPECT_FALSE(Code_Variable_IsGlobal(100000));
    EXPECT_TRUE(Code_Variable_IsGlobal(100001));
}

TEST_F(SavedGlobals, AbsentGlobalsAreSavedUnset)
{
    MemoryValueBuffer buffer;
    ASSERT_TRUE(Code_Variable_SaveGlobals(&buffer));
    // Set after the save, so the load has to overwrite it with the unset value it recorded.
    RValue_InitReal(Global(1), 3);
    ASSERT_TRUE(Code_Variable_LoadGlobals(&buffer));
    EXPECT_EQ(Global(1)->Kind(), VALUE_UNSET);
    // An empty flag table in the save frees the current one.
    EXPECT_EQ(g_VariableGlobalFlags, nullptr);
    EXPECT_EQ(g_VariableGlobalFlagCount, 0);
}

TEST_F(SavedGlobals, ADifferentGlobalCountIsReportedAndReadingGoesOn)
{
    // A save of a game with two globals.
    Code_Variable_Init(2, 3);
    MemoryValueBuffer buffer;
    RValue_InitReal(Global(0), 1);
    RValue_InitReal(Global(1), 2);
    SetFlags({});
    ASSERT_TRUE(Code_Variable_SaveGlobals(&buffer));
    // Copied out so that the same save can be loaded twice, each time from its first byte.
    const std::vector<uint8_t> bytes(buffer.Data(), buffer.Data() + buffer.Size());

    Code_Variable_Init(3, 3);
    Value_SetErrorHandler(RecordError);
    MemoryValueBuffer two(bytes.data(), bytes.size());
    // The result is not checked: three globals are now expected, so the third is read from
    // whatever follows the two saved values.
    Code_Variable_LoadGlobals(&two);
    ASSERT_EQ(g_raised.size(), 1u);
    EXPECT_EQ(g_raised[0], "Save game format has changed");
    // It read on with the current count: the two saved values came first.
    EXPECT_EQ(Global(0)->val, 1.0);
    EXPECT_EQ(Global(1)->val, 2.0);

    // Without capture the error leaves the load.
    Value_SetErrorHandler(nullptr);
    MemoryValueBuffer again(bytes.data(), bytes.size());
    EXPECT_EQ(RaisedText([&] { Code_Variable_LoadGlobals(&again); }), "Save game format has changed");
}

TEST_F(SavedGlobals, DamagedOrShortSavesFailCleanly)
{
    std::unique_ptr<MemoryValueBuffer> saved(SaveSample());
    const std::vector<uint8_t> bytes(saved->Data(), saved->Data() + saved->Size());
    for (size_t n = 0; n < bytes.size(); ++n) {
        MemoryValueBuffer cut(bytes.data(), n);
        EXPECT_FALSE(Code_Variable_LoadGlobals(&cut)) << "cut at " << n;
    }
    // Flag-table lengths the data cannot hold leave the current table alone.
    const size_t lengthAt = bytes.size() - 4 * 3 - 4;
    // Two negative counts, one flag more than the three stored, and the largest count there is.
    for (int32_t length : {-1, 4, 0x7FFFFFFF, INT32_MIN}) {
        std::vector<uint8_t> forged = bytes;
        std::memcpy(&forged[lengthAt], &length, 4);
        // Differs from the saved table in length and content, so the checks below can tell whether
        // the failed load replaced it.
        SetFlags({1, 1});
        MemoryValueBuffer in(forged.data(), forged.size());
        EXPECT_FALSE(Code_Variable_LoadGlobals(&in)) << length;
        EXPECT_EQ(g_VariableGlobalFlagCount, 2) << length;
        EXPECT_TRUE(Code_Variable_IsGlobal(100001)) << length;
    }
    // A value of no known kind.
    std::vector<uint8_t> badKind = bytes;
    const int32_t kind = 0x00ABCDEF;
    // The first four bytes hold the number of globals, so offset 4 is the kind word of the first
    // value.
    std::memcpy(&badKind[4], &kind, 4);
    MemoryValueBuffer in(badKind.data(), badKind.size());
    EXPECT_FALSE(Code_Variable_LoadGlobals(&in));
}

TEST_F(SavedGlobals, NoGlobalObject)
{
    g_pGlobal = nullptr;
    MemoryValueBuffer buffer;
    // Without a global object there is still something to save, but a load has nowhere to put the
    // values and answers false.
    ASSERT_TRUE(Code_Variable_SaveGlobals(&buffer));
    EXPECT_FALSE(Code_Variable_LoadGlobals(&buffer));
    EXPECT_FALSE(Code_Variable_SaveGlobals(nullptr));
}

}  // namespace
