// x = x + 1 on a variable of self, under both loops, where the prepared loop keeps the cell it
// found: the answers stay those of the plain path when self changes between runs, when the
// variable is removed and made again, when self is freed and another object takes its address,
// and for an object whose variables are in a slot array.
#include "VMTestSupport.h"

#include <functional>
#include <vector>

#include "platform/MemoryManager.h"
#include "value/CellSlab.h"
#include "value/GC.h"
#include "vm/PreparedLoop.h"

namespace {

std::function<void(int32_t)> g_between;
int32_t g_round = 0;

// Runs between two rounds of the loop, with the round just done.
void Between(RValue*, CInstance*, CInstance*, int32_t, RValue*)
{
    if (g_between) g_between(g_round);
    ++g_round;
}

// i = 0; while (i < 3) { x = x + 1; between(); i = i + 1 } return x
const char* const kThreeRounds =
    "push.e 0\nconv.i.v\npop.v.v $i$ local\n"
    "top: push.l.v $i$\npush.i 3\nset.i.v lt\nbf done\n"
    "push.v $x$ self\npush.e 1\nadd.i.v\npop.v.v $x$ self\n"
    "call.i between argc=0\npopz.v\n"
    "push.l.v $i$\npush.e 1\nadd.i.v\npop.v.v $i$ local\n"
    "b top\n"
    "done: push.v $x$ self\nret.v\n";

class SelfVariableCache : public VMTest {
protected:
    void SetUp() override
    {
        VMTest::SetUp();
        x = Code_Variable_FindOrAddInstance("x");
        y = Code_Variable_FindOrAddInstance("y");
        names.Variable("x", x);
        names.Variable("y", y);
        names.Local("i", 100000);
        Builtin("between", Between);
        g_between = nullptr;
        g_round = 0;
        code = Code(kThreeRounds);
    }
    void TearDown() override
    {
        g_between = nullptr;
        GC_FreeAllObjects();
        VMTest::TearDown();
    }

    static KXObjectBase* Struct() { return KXObjectBase_Alloc(0, VALUE_UNSET, OBJECT_KIND_STRUCT, false); }
    static void Set(KXObjectBase* object, int32_t id, double value) { RValue_InitReal(object->GetVarRef(id), value); }
    static std::string Value(KXObjectBase* object, int32_t id)
    {
        const RValue* cell = object->FindOwnVar(id);
        return cell != nullptr ? Describe(*cell) : "absent";
    }

    // The code's outcome with the object as self.
    std::string RunOn(KXObjectBase* self)
    {
        try {
            RValue result = Undefined();
            VM_Exec(code, reinterpret_cast<CInstance*>(self), nullptr, &result, nullptr, 0, nullptr, nullptr);
            const std::string text = Describe(result);
            RValue_Release(&result);
            return text;
        } catch (KXQVLException& exception) {
            return "error: " + ThrownText(exception);
        }
    }

    // The prepared loop's fused site of the update, which keeps the cell (null under the debug loop).
    const VMFusedOp* Site() const
    {
        const VMBuffer* buffer = code->m_pCode;
        if (GetParam() == Loop::Debug || buffer->m_pLoopOps == nullptr) return nullptr;
        for (int32_t i = 0; i < buffer->m_instructionCount; ++i)
            if (buffer->m_pLoopOps[i] == kFusedSelfArithStore) return &buffer->m_pFused[i];
        ADD_FAILURE() << "the update is not fused";
        return nullptr;
    }

    int32_t x = -1;
    int32_t y = -1;
    CCode* code = nullptr;
};

}  // namespace

INSTANTIATE_TEST_SUITE_P(BothLoops, SelfVariableCache, ::testing::Values(Loop::Prepared, Loop::Debug), LoopName);

TEST_P(SelfVariableCache, EachSelfRunningTheSameCodeUpdatesItsOwnVariable)
{
    KXObjectBase* a = Struct();
    KXObjectBase* b = Struct();
    Set(a, x, 0);
    Set(b, x, 100);
    EXPECT_EQ(RunOn(a), "real 3");
    if (const VMFusedOp* site = Site()) {
        EXPECT_EQ(site->cellOwner, a);
    }
    EXPECT_EQ(RunOn(b), "real 103");
    if (const VMFusedOp* site = Site()) {
        EXPECT_EQ(site->cellOwner, b);
    }
    EXPECT_EQ(RunOn(a), "real 6");
    EXPECT_EQ(RunOn(b), "real 106");
    EXPECT_EQ(Value(a, x), "real 6");
    EXPECT_EQ(Value(b, x), "real 106");
}

TEST_P(SelfVariableCache, AVariableRemovedAndMadeAgainIsUpdatedInItsNewCell)
{
    KXObjectBase* self = Struct();
    KXObjectBase* other = Struct();
    Set(self, x, 0);
    g_between = [&](int32_t round) {
        if (round != 0) return;
        // The removed cell goes to the other object's new variable; x gets another cell.
        const RValue* old = self->FindOwnVar(x);
        EXPECT_TRUE(self->RemoveVar(x));
        EXPECT_EQ(self->FindOwnVar(x), nullptr);
        Set(other, y, 50);
        EXPECT_EQ(other->FindOwnVar(y), old);
        Set(self, x, 10);
    };
    EXPECT_EQ(RunOn(self), "real 12");
    EXPECT_EQ(Value(other, y), "real 50");
    // A variable removed for good: the plain path's error, as before.
    g_between = [&](int32_t round) {
        if (round == 0) self->RemoveVar(x);
    };
    g_round = 0;
    EXPECT_EQ(RunOn(self).rfind("error: Variable <unknown_object>.x(", 0), 0u);
    EXPECT_EQ(Value(other, y), "real 50");
}

TEST_P(SelfVariableCache, AnObjectMadeWhereAFreedSelfWasHasItsOwnVariable)
{
    KXObjectBase* first = Struct();
    KXObjectBase* other = Struct();
    Set(first, x, 0);
    EXPECT_EQ(RunOn(first), "real 3");
    const RValue* firstCell = first->FindOwnVar(x);
    // As the collector frees a dead struct: pooled, its cells given back.
    KXObjectBase_Free(first, true);
    Set(other, y, 50);
    KXObjectBase* second = Struct();
    ASSERT_EQ(second, first) << "the pool hands the freed object out again";
    EXPECT_EQ(other->FindOwnVar(y), firstCell);
    Set(second, x, 100);
    EXPECT_EQ(RunOn(second), "real 103");
    EXPECT_EQ(Value(other, y), "real 50");
    EXPECT_EQ(Value(second, x), "real 103");
}

TEST_P(SelfVariableCache, AnObjectWithASlotArrayIsUpdatedInItsSlotWhereverTheArrayMoves)
{
    KXObjectBase* self = KXObjectBase_Alloc(x + 1, VALUE_UNSET, OBJECT_KIND_STRUCT, true);
    ASSERT_EQ(self->FindOwnVar(x), &self->m_slotArray[x]);
    RValue_InitReal(&self->m_slotArray[x], 0);
    // The slot array moved between rounds, as a reallocation moves it. The old blocks are kept,
    // zero-filled (reals of 0), until the end, so that a write through a stale cell shows.
    std::vector<RValue*> old;
    g_between = [&](int32_t) {
        const size_t bytes = sizeof(RValue) * static_cast<size_t>(self->m_capacity);
        auto* moved = static_cast<RValue*>(QV_ALLOC(bytes, false));
        std::memcpy(static_cast<void*>(moved), self->m_slotArray, bytes);
        std::memset(static_cast<void*>(self->m_slotArray), 0, bytes);
        old.push_back(self->m_slotArray);
        self->m_slotArray = moved;
    };
    EXPECT_EQ(RunOn(self), "real 3");
    EXPECT_EQ(RunOn(self), "real 6");
    EXPECT_EQ(Describe(self->m_slotArray[x]), "real 6");
    for (RValue* block : old) QV_FREE(block);
}

TEST_P(SelfVariableCache, AValueOfAnotherKindTakesThePlainPath)
{
    KXObjectBase* self = Struct();
    Set(self, x, 0);
    g_between = [&](int32_t round) {
        if (round == 1) RValue_InitInt64(self->FindOwnVar(x), 40);
    };
    // 1, then 40 as an int64, then 41 by the plain path's arithmetic.
    EXPECT_EQ(RunOn(self), "int64 41");
}
