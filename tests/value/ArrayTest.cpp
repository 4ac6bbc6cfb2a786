/*
 * Checks what Variable_SetValue and Variable_GetValue do to a cell that holds an array or a
 * property object: growth, index errors, copying between owners, element cells handed out for
 * writing, and accessor calls. Whether a write copies a shared array depends on the current owner,
 * the array's owner stamp and its reference count together: it is copied when several values hold
 * it and the stamp differs. A bad index is reported in the global ArrayIndexError, while other
 * errors are raised and arrive through RaisedText or a ValueErrorCaptureScope. The owner and
 * generation globals steer the calls, so the tests set them just before the step they matter to.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "ValueTestSupport.h"
#include "platform/MemoryManager.h"

namespace {

class ArrayTest : public ValueTest {
protected:
    void SetUp() override
    {
        ValueTest::SetUp();
        // New objects start in generation 0, so a test that needs an older holder has to raise the
        // generation itself.
        g_GC.allocationGeneration = 0;
        // The record is global and keeps the last error, so it is cleared to let a test see only
        // its own.
        ArrayIndexError = {.occurred = 0, .instanceNotFound = false, .index = 0, .length = 0, .secondIndex = -1};
    }
    // A variable cell holding a new array made under the owner stamp.
    static void HoldNewArray(ScopedValue& cell, int64_t owner, std::initializer_list<RValue> elements)
    {
        // The owner is put back at the end, so building an array does not disturb the owner a test
        // has chosen for its writes.
        const int64_t saved = g_CurrentArrayOwner;
        g_CurrentArrayOwner = owner;
        // The assignment below overwrites the cell without releasing it, so its old value has to
        // go first.
        RValue_Release(&cell);
        cell.v = ArrayOf(elements);
        // Has to run while the global still holds the requested owner, because that is the stamp
        // the array is to get.
        Array_ClaimOwner(cell.v.pArray);
        g_CurrentArrayOwner = saved;
    }
    // Checks neither kind nor range: the cell must hold an array, i must be below its length and
    // the element must be a real.
    static double ElementReal(const RValue* cell, int32_t i) { return cell->pArray->m_Array[i].val; }
};

// ---------------------------------------------------------------------------------------------
// Writes

TEST_F(ArrayTest, WritingPastTheEndGrowsWithZeros)
{
    ScopedValue cell;
    HoldNewArray(cell, 0, {});
    RValue seven = Real(7);
    // Index 5 of an empty array makes the length 6: the value goes last, and elements 0 to 4 are
    // filled with real 0, not left unset or undefined.
    Variable_SetValue(&cell, &seven, nullptr, 5);
    RefDynamicArrayOfRValue* a = cell->pArray;
    ASSERT_EQ(a->m_length, 6);
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(a->m_Array[i].Kind(), VALUE_REAL) << i;
        EXPECT_EQ(a->m_Array[i].val, 0.0) << i;
    }
    EXPECT_EQ(a->m_Array[5].val, 7.0);
}

TEST_F(ArrayTest, GrowingOneElementAtATimeReallocatesRarelyAndShrinkingLeavesZeros)
{
    ScopedValue cell;
    HoldNewArray(cell, 0, {});
    // Counts changes of the storage address, the first allocation included, since storage starts
    // as null. Doubling from 1 would take 11 allocations to reach 1024, while growing by 16 at a
    // time would take 63, so the limit of 20 demands growth in proportion to the size.
    int reallocations = 0;
    const RValue* storage = nullptr;
    for (int32_t i = 0; i < 1000; ++i) {
        RValue v = Real(i);
        Variable_SetValue(&cell, &v, nullptr, i);
        if (cell->pArray->m_Array != storage) ++reallocations;
        storage = cell->pArray->m_Array;
    }
    EXPECT_LT(reallocations, 20);
    RefDynamicArrayOfRValue* a = cell->pArray;
    for (int32_t i = 0; i < 1000; ++i) EXPECT_EQ(a->m_Array[i].val, i) << i;
    // Elements dropped by a shrink read as real 0 when the array grows back over them.
    EXPECT_TRUE(Array_Resize(a, 10));
    // Elements 10 to 19 held 10 to 19 before the shrink, so any leftover would show as a number
    // other than 0.
    EXPECT_TRUE(Array_Resize(a, 20));
    EXPECT_EQ(a->m_Array[9].val, 9.0);
    for (int32_t i = 10; i < 20; ++i) {
        EXPECT_EQ(a->m_Array[i].Kind(), VALUE_REAL) << i;
        EXPECT_EQ(a->m_Array[i].val, 0.0) << i;
    }
}

TEST_F(ArrayTest, HoldersUnderOneOwnerShareWrites)
{
    // The writer's owner matches the stamp, so the write through b stays in place although two
    // values hold the array, and a sees it.
    g_CurrentArrayOwner = 1;
    ScopedValue a, b;
    HoldNewArray(a, 1, {Real(1), Real(2)});
    RValue_Copy(&b, &a);
    RValue nine = Real(9);
    Variable_SetValue(&b, &nine, nullptr, 0);
    EXPECT_EQ(a->pArray, b->pArray);
    EXPECT_EQ(ElementReal(&a.v, 0), 9.0);
}

TEST_F(ArrayTest, ASharedArrayWrittenFromAnotherOwnerIsCopied)
{
    ScopedValue a, b;
    HoldNewArray(a, 1, {Real(1), Real(2)});
    RValue_Copy(&b, &a);
    RefDynamicArrayOfRValue* original = a->pArray;
    // Two holders are a precondition: with only one, the write below would not copy.
    ASSERT_EQ(original->m_refCount, 2);
    g_CurrentArrayOwner = 2;
    RValue nine = Real(9);
    // Only b moves to a new array, stamped 2 and held once. The original loses b's reference, so
    // its count falls from 2 to 1 and it keeps the old elements.
    Variable_SetValue(&b, &nine, nullptr, 0);
    EXPECT_NE(b->pArray, original);
    EXPECT_EQ(b->pArray->m_Owner, 2);
    EXPECT_EQ(b->pArray->m_refCount, 1);
    EXPECT_EQ(ElementReal(&b.v, 0), 9.0);
    EXPECT_EQ(ElementReal(&b.v, 1), 2.0);
    EXPECT_EQ(ElementReal(&a.v, 0), 1.0);  // the other holder keeps the old contents
    EXPECT_EQ(original->m_refCount, 1);

    // Held by one value only, it is written in place whatever the stamp.
    g_CurrentArrayOwner = 3;
    // The stamp is still 1 and the writer is 3, but the count is 1, so there is no other holder to
    // protect and no copy is made.
    Variable_SetValue(&a, &nine, nullptr, 1);
    EXPECT_EQ(a->pArray, original);
    EXPECT_EQ(ElementReal(&a.v, 1), 9.0);
}

TEST_F(ArrayTest, AWriteIntentReadFromAnotherOwnerCopiesBeforeGrowing)
{
    ScopedValue a, b;
    HoldNewArray(a, 1, {Real(1)});
    RValue_Copy(&b, &a);
    g_CurrentArrayOwner = 2;
    ScopedValue result;
    // The two flags ask for write intent and for growth. Index 4 of a one-element array needs both
    // a copy and a length of 5, and the copy has to come first, or the growth would show through
    // a.
    ASSERT_TRUE(Variable_GetValue(&result, &b, nullptr, 4, true, true));
    EXPECT_NE(b->pArray, a->pArray);
    EXPECT_EQ(b->pArray->m_length, 5);
    EXPECT_EQ(a->pArray->m_length, 1);  // the other holder's array neither grew nor changed
    EXPECT_EQ(result->Kind(), VALUE_PTR);
    // The result is the address of a cell in the copy's storage, so it is good only until that
    // storage is moved or freed.
    EXPECT_EQ(result->ptr, &b->pArray->m_Array[4]);
}

TEST_F(ArrayTest, IndexingAStringVariableMakesItAnArray)
{
    // Measured as a baseline instead of assuming zero; the same count at the end shows that "abc"
    // was released when the cell became an array.
    const int64_t strings = RefString_LiveCount();
    ScopedValue cell;
    RValue_InitString(&cell, "abc");
    RValue one = Real(1);
    g_CurrentArrayOwner = 4;
    Variable_SetValue(&cell, &one, nullptr, 0);
    ASSERT_EQ(cell->Kind(), VALUE_ARRAY);
    EXPECT_EQ(cell->pArray->m_length, 1);
    EXPECT_EQ(ElementReal(&cell.v, 0), 1.0);
    // The array made in place of the string is stamped with the owner doing the write.
    EXPECT_EQ(cell->pArray->m_Owner, 4);
    EXPECT_EQ(RefString_LiveCount(), strings);
}

// Large arrays grow through blocks of their own pages (after a freed one left its bytes behind):
// elements written stay, and the room a shrink drops or a growth adds reads as real 0.
TEST_F(ArrayTest, LargeArraysShrinkAndGrowWithZeros)
{
    {
        // A freed block whose pages are kept for reuse, every byte 0xCD (no real 0 among them).
        constexpr size_t kBytes = size_t{12} << 20;
        void* dirty = QV_ALLOC(kBytes, false);
        std::memset(dirty, 0xCD, kBytes);
        QV_FREE(dirty);
    }
    ScopedValue cell;
    HoldNewArray(cell, 0, {});
    // Large enough, by the steps below, to take growth beyond small blocks. The array is filled
    // one element at a time so that the room grows along the way.
    constexpr int32_t kCount = 300000;
    for (int32_t i = 0; i < kCount; ++i) {
        RValue v = Real(i);
        Variable_SetValue(&cell, &v, nullptr, i);
    }
    RefDynamicArrayOfRValue* a = cell->pArray;
    bool kept = true;
    // Folds the comparisons into one flag, so a failure is reported once and not up to 300000
    // times.
    for (int32_t i = 0; i < kCount; ++i) kept = kept && a->m_Array[i].Kind() == VALUE_REAL && a->m_Array[i].val == i;
    EXPECT_TRUE(kept);
    struct Step {
        int32_t length;
        int32_t zeroFrom;  // elements from here to the length read as real 0
    };
    // Just past the room, then a shrink and growths far past the room.
    const Step steps[] = {{a->m_allocated + 1, kCount}, {10, 10}, {kCount * 3, 10}, {5, 5}, {kCount * 5, 5}};
    // The steps build on each other. The first asks for one element more than the room, so it has
    // to find new storage and keep the 300000 written elements. The shrink to 10 has nothing to
    // check from element 10 on, but the growth to 900000 after it must not bring back what was
    // dropped. The pair 5 and 1500000 repeats this with more room.
    for (const Step& step : steps) {
        SCOPED_TRACE(step.length);
        // Resizing changes the storage behind m_Array while the array object stays where it is, so
        // the pointer a remains usable from step to step.
        ASSERT_TRUE(Array_Resize(a, step.length));
        EXPECT_EQ(a->m_length, step.length);
        bool zero = true;
        for (int32_t i = step.zeroFrom; i < step.length; ++i) zero = zero && a->m_Array[i].Kind() == VALUE_REAL && a->m_Array[i].val == 0.0;
        EXPECT_TRUE(zero);
        // Element 4 is the last one inside the shortest length, 5, so it has to survive the whole
        // sequence.
        EXPECT_EQ(a->m_Array[4].val, 4.0);
    }
}

// A growth past what the memory manager serves raises an error and leaves the array as it was.
TEST_F(ArrayTest, AGrowthThatCannotBeServedRaisesAndKeepsTheArray)
{
    ScopedValue cell;
    HoldNewArray(cell, 0, {Real(1), Real(2)});
    RValue nine = Real(9);
    // INT32_MAX - 1 is the largest index whose length, index + 1, still fits in an int32_t.
    for (int32_t index : {300000000, INT32_MAX - 1}) {
        SCOPED_TRACE(index);
        EXPECT_EQ(RaisedText([&] { Variable_SetValue(&cell, &nine, nullptr, index); }),
                  "Out of memory growing an array to " + std::to_string(index + 1) + " elements");
        // The length must not be raised before the storage is there, or later reads would run past
        // the two real elements.
        ASSERT_EQ(cell->pArray->m_length, 2);
        EXPECT_EQ(ElementReal(&cell.v, 1), 2.0);
        RValue scratch = Real(0);
        // The write-intent read grows the array as a write does, so it has to fail with the same
        // message and the same untouched length.
        EXPECT_EQ(RaisedText([&] { Variable_GetValue(&scratch, &cell, nullptr, index, true, true); }),
                  "Out of memory growing an array to " + std::to_string(index + 1) + " elements");
        EXPECT_EQ(cell->pArray->m_length, 2);
        RValue_Release(&scratch);
    }
    // With the error captured the write is dropped and the array stays usable.
    {
        // While the scope is open the error is noted and the call returns, so the code after the
        // failed growth runs and must not write the element.
        ValueErrorCaptureScope capture;
        Variable_SetValue(&cell, &nine, nullptr, 300000000);
        EXPECT_TRUE(capture.Raised());
    }
    EXPECT_EQ(cell->pArray->m_length, 2);
    // An ordinary growth afterwards: index 3 makes the length 4, and the skipped element 2 reads
    // as 0.
    Variable_SetValue(&cell, &nine, nullptr, 3);
    EXPECT_EQ(ElementReal(&cell.v, 3), 9.0);
    EXPECT_EQ(ElementReal(&cell.v, 2), 0.0);
}

TEST_F(ArrayTest, NegativeIndicesAndImmutableArraysWriteNothing)
{
    ScopedValue cell;
    HoldNewArray(cell, 0, {Real(1), Real(2), Real(3)});
    RValue nine = Real(9);
    // A negative index does not count from the end. It is recorded with the length at that moment
    // and nothing is raised, so the call simply returns.
    Variable_SetValue(&cell, &nine, nullptr, -2);
    EXPECT_EQ(ArrayIndexError.occurred, 1);
    EXPECT_EQ(ArrayIndexError.index, -2);
    EXPECT_EQ(ArrayIndexError.length, 3);
    EXPECT_EQ(ArrayIndexError.secondIndex, -1);
    EXPECT_EQ(cell->pArray->m_length, 3);

    cell->pArray->m_arrayFlags |= ARRAY_IMMUTABLE;
    // Index 0 is within range, so only the flag can stop the write. Unlike a bad index, this
    // raises.
    EXPECT_EQ(RaisedText([&] { Variable_SetValue(&cell, &nine, nullptr, 0); }), "Unable to write to immutable array");
    EXPECT_EQ(ElementReal(&cell.v, 0), 1.0);
}

TEST_F(ArrayTest, AValueFromTheArraysOwnStorageSurvivesTheGrowth)
{
    ScopedValue cell;
    HoldNewArray(cell, 0, {Str("first"), Real(2)});
    // The value to write lies in the storage that this growth replaces. It has to be read or kept
    // before the old storage goes, or the write would copy from freed memory.
    Variable_SetValue(&cell, &cell->pArray->m_Array[0], nullptr, 40);
    EXPECT_STREQ(RValue_GetStringPtr(&cell->pArray->m_Array[40]), "first");
    EXPECT_STREQ(RValue_GetStringPtr(&cell->pArray->m_Array[0]), "first");
    // a[1] = a: the array holds itself.
    Variable_SetValue(&cell, &cell.v, nullptr, 1);
    EXPECT_EQ(cell->pArray->m_Array[1].pArray, cell->pArray);
    // One reference is the cell's and the other is held by the array's own element 1.
    EXPECT_EQ(cell->pArray->m_refCount, 2);
}

TEST_F(ArrayTest, AssigningAnArrayToAnArrayCellGivesItTheCurrentOwner)
{
    ScopedValue cell, value;
    HoldNewArray(cell, 0, {});
    HoldNewArray(value, 0, {});
    g_CurrentArrayOwner = 8;
    // Without an index the whole value is assigned: both cells then hold one array, and the stamp
    // changes from 0 to 8, so owner 8 is the one that can write it in place while it is shared.
    Variable_SetValue(&cell, &value.v, nullptr, ARRAY_INDEX_NONE);
    EXPECT_EQ(cell->pArray, value->pArray);
    EXPECT_EQ(value->pArray->m_Owner, 8);
    EXPECT_EQ(value->pArray->m_refCount, 2);
}

// ---------------------------------------------------------------------------------------------
// Reads

TEST_F(ArrayTest, ReadsPastTheEndProduceNoValue)
{
    ScopedValue cell, result;
    HoldNewArray(cell, 0, {Real(1), Str("b"), Real(3)});
    ASSERT_TRUE(Variable_GetValue(&result, &cell, nullptr, 1, false, false));
    EXPECT_STREQ(RValue_GetStringPtr(&result.v), "b");

    struct Case {
        int32_t index;
        int32_t length;
    };
    for (const Case c : {Case{3, 3}, Case{-1, 3}, Case{100, 3}}) {
        // secondIndex starts at 0 here and not at -1, so the -1 expected below must have been
        // written by the failed read.
        ArrayIndexError = {.occurred = 0, .instanceNotFound = false, .index = 0, .length = 0, .secondIndex = 0};
        // An old string in the result shows whether the failed read really replaces it with real
        // 0.
        RValue_SetString(&result, "stale");
        EXPECT_FALSE(Variable_GetValue(&result, &cell, nullptr, c.index, false, false)) << c.index;
        EXPECT_EQ(ArrayIndexError.occurred, 1);
        EXPECT_EQ(ArrayIndexError.index, c.index);
        EXPECT_EQ(ArrayIndexError.length, c.length);
        EXPECT_EQ(ArrayIndexError.secondIndex, -1);
        EXPECT_EQ(result->Kind(), VALUE_REAL);
        EXPECT_EQ(result->val, 0.0);
    }
    // Reading past the end for write, without growing, produces nothing either.
    EXPECT_FALSE(Variable_GetValue(&result, &cell, nullptr, 3, true, false));
    // Write intent alone does not extend the array; that takes the last flag as well.
    EXPECT_EQ(cell->pArray->m_length, 3);

    ScopedValue nullArray;
    nullArray.v = OfKind(VALUE_ARRAY);
    // An array value with no array behind it is treated as one of length 0, so index 0 is already
    // out of range.
    EXPECT_FALSE(Variable_GetValue(&result, &nullArray, nullptr, 0, false, false));
    EXPECT_EQ(ArrayIndexError.length, 0);
}

TEST_F(ArrayTest, IndexingANonArrayRaisesAndThenReadsTheCell)
{
    ScopedValue cell, result;
    RValue_InitReal(&cell, 4);
    EXPECT_EQ(RaisedText([&] { Variable_GetValue(&result, &cell, nullptr, 0, false, false); }),
              "trying to index a variable which is not an array");
    // Opened only after the first check, which needs the error to be thrown. Here the call goes on
    // past the error, ignores the index and reads the cell's own value, 4.
    ValueErrorCaptureScope capture;
    EXPECT_TRUE(Variable_GetValue(&result, &cell, nullptr, 0, false, false));
    EXPECT_TRUE(capture.Raised());
    EXPECT_EQ(result->val, 4.0);
}

TEST_F(ArrayTest, PlainReadsOfAnyKindNeverRaise)
{
    ScopedValue result;
    for (uint32_t kind : {uint32_t{VALUE_UNSET}, uint32_t{VALUE_UNDEFINED}, uint32_t{VALUE_PTR}, uint32_t{VALUE_NULL}}) {
        ScopedValue cell;
        cell.v = OfKind(kind);
        // An empty text means that nothing was raised. The read takes no index, so the
        // not-an-array error has no cause and the kind is passed on unchanged.
        EXPECT_EQ(RaisedText([&] { EXPECT_TRUE(Variable_GetValue(&result, &cell, nullptr, ARRAY_INDEX_NONE, false, false)); }), "");
        EXPECT_EQ(result->kind, kind);
    }
}

TEST_F(ArrayTest, WriteIntentReadsHandOutElementCells)
{
    ScopedValue cell, result;
    HoldNewArray(cell, 0, {ArrayOf({Real(1)}), Real(5)});
    RefDynamicArrayOfRValue* outer = cell->pArray;
    // Makes the outer array older than the arrays created at generation 0, so that storing a new
    // one in it has to be remembered.
    outer->m_GCgen = 2;

    ASSERT_TRUE(Variable_GetValue(&result, &cell, nullptr, 0, true, false));
    EXPECT_EQ(result->Kind(), VALUE_PTR);
    EXPECT_EQ(result->ptr, &outer->m_Array[0]);
    // Set along with the pointer, since the address of an element does not tell which array it
    // belongs to.
    EXPECT_EQ(g_pArrayWriteOwner, outer);

    // A non-array element becomes a new empty array, remembered as held by the older outer one.
    ASSERT_TRUE(Variable_GetValue(&result, &cell, nullptr, 1, true, false));
    RValue* element = &outer->m_Array[1];
    EXPECT_EQ(result->ptr, element);
    ASSERT_EQ(element->Kind(), VALUE_ARRAY);
    EXPECT_EQ(element->pArray->m_length, 0);
    EXPECT_TRUE(g_GCGenerations[0].Remembers(element->pArray));
    // The holder is noted one below its own generation: the outer array, in generation 2, at index
    // 1. The next test has a holder in generation 4, noted at index 3.
    EXPECT_TRUE(g_GCGenerations[1].Remembers(outer));
}

TEST_F(ArrayTest, AWriteIntentIndexOnANonArrayCellMakesAnArrayHeldByTheGlobalObject)
{
    // Raised only around the creation of the global object, so that object is old while the array
    // made by the read below is young.
    g_GC.allocationGeneration = 4;
    g_pGlobal = NewStruct();
    g_GC.allocationGeneration = 0;
    RValue* cell = g_pGlobal->GetVarRefByName("grid");
    RValue_InitReal(cell, 1);
    ScopedValue result;
    // The cell is a variable and not an array element, so the global object is taken as its
    // holder. Index 2 with growth gives length 3, and the real 1 is dropped.
    ASSERT_TRUE(Variable_GetValue(&result, cell, nullptr, 2, true, true));
    ASSERT_EQ(cell->Kind(), VALUE_ARRAY);
    EXPECT_EQ(cell->pArray->m_length, 3);
    EXPECT_EQ(result->ptr, &cell->pArray->m_Array[2]);
    EXPECT_TRUE(g_GCGenerations[0].Remembers(cell->pArray));
    EXPECT_TRUE(g_GCGenerations[3].Remembers(g_pGlobal));
}

TEST_F(ArrayTest, ElementPointersAndClones)
{
    ScopedValue cell;
    HoldNewArray(cell, 0, {Real(1), Str("s")});
    EXPECT_EQ(Array_GetElementPtr(&cell.v, 1), &cell->pArray->m_Array[1]);
    // A position outside the array and a value that is no array both give null without an error;
    // only an unset value raises.
    EXPECT_EQ(Array_GetElementPtr(&cell.v, 2), nullptr);
    EXPECT_EQ(Array_GetElementPtr(&cell.v, -1), nullptr);
    RValue real = Real(1);
    EXPECT_EQ(Array_GetElementPtr(&real, 0), nullptr);
    RValue unset = OfKind(VALUE_UNSET);
    EXPECT_EQ(RaisedText([&] { Array_GetElementPtr(&unset, 0); }), "ARRAY argument is unset");

    RefDynamicArrayOfRValue* source = cell->pArray;
    // Array_Clone gives up one reference to its source: the count goes from 1 to 2 here and back
    // to 1 in the call. Without this line the cell's own reference would be used up.
    Array_IncRef(source);
    RefDynamicArrayOfRValue* clone = Array_Clone(source, 12);
    EXPECT_EQ(source->m_refCount, 1);
    EXPECT_EQ(clone->m_refCount, 1);
    EXPECT_EQ(clone->m_Owner, 12);
    ASSERT_EQ(clone->m_length, 2);
    // The clone copies the element records and not the text, so both arrays point at one string,
    // whose count rises to 2.
    EXPECT_EQ(clone->m_Array[1].pRefString, source->m_Array[1].pRefString);
    EXPECT_EQ(source->m_Array[1].pRefString->m_refCount.load(), 2);
    EXPECT_EQ(Array_Clone(nullptr, 1), nullptr);
}

// ---------------------------------------------------------------------------------------------
// Property objects

struct PropertyProbe {
    // Accessors are plain function pointers with no place for context, so what the last call
    // received is kept in statics for the test to read.
    static inline CInstance* self = nullptr;
    static inline int32_t argc = -1;
    static inline int64_t index = 0;
    static inline const RValue* written = nullptr;
    // Takes the index as a 64-bit integer in the first argument and answers with a text that no
    // cell here holds, so a read that skips the getter would be noticed.
    static void Getter(RValue* result, CInstance* s, CInstance*, int32_t n, RValue* args)
    {
        self = s;
        argc = n;
        index = args[0].v64;
        RValue_InitString(result, "got");
    }
    // The value to write arrives as a pointer in args[0], so a test can compare it with the
    // address it passed in. The index follows in args[1].
    static void Setter(RValue* result, CInstance* s, CInstance*, int32_t n, RValue* args)
    {
        self = s;
        argc = n;
        written = static_cast<const RValue*>(args[0].ptr);
        index = args[1].v64;
        RValue_InitReal(result, 1);
    }
};

// Builds a property object from three pointer slots. Any of them may be null: without a bound self
// the running one is used, and a missing accessor makes that direction raise.
KXObjectBase* NewProperty(void* boundSelf, BuiltinHandler getter, BuiltinHandler setter)
{
    KXObjectBase* p = KXObjectBase_Alloc(3, VALUE_PTR, OBJECT_KIND_PROPERTY, true);
    p->m_class = "Property";
    RValue_InitPtr(&p->m_slotArray[PROPERTY_SLOT_SELF], boundSelf);
    RValue_InitPtr(&p->m_slotArray[PROPERTY_SLOT_GETTER], reinterpret_cast<void*>(getter));
    RValue_InitPtr(&p->m_slotArray[PROPERTY_SLOT_SETTER], reinterpret_cast<void*>(setter));
    return p;
}

TEST_F(ArrayTest, PropertyObjectsReadAndWriteThroughTheirAccessors)
{
    // Two different objects, so the recorded self tells whether the bound or the running one was
    // used.
    KXObjectBase* bound = NewStruct();
    auto* running = reinterpret_cast<CInstance*>(NewStruct());
    ScopedValue cell, result;
    cell.v = ObjectValue(NewProperty(bound, PropertyProbe::Getter, PropertyProbe::Setter));

    ASSERT_TRUE(Variable_GetValue(&result, &cell, running, ARRAY_INDEX_NONE, false, false));
    EXPECT_STREQ(RValue_GetStringPtr(&result.v), "got");
    EXPECT_EQ(PropertyProbe::self, reinterpret_cast<CInstance*>(bound));
    EXPECT_EQ(PropertyProbe::argc, 1);
    // ARRAY_INDEX_NONE reaches the getter as INT32_MIN widened to 64 bits, which is how it can
    // tell a plain read from an indexed one.
    EXPECT_EQ(PropertyProbe::index, int64_t{INT32_MIN});
    // An index goes to the getter, without the not-an-array error.
    EXPECT_EQ(RaisedText([&] { Variable_GetValue(&result, &cell, running, 7, false, false); }), "");
    EXPECT_EQ(PropertyProbe::index, 7);

    RValue v = Real(3);
    Variable_SetValue(&cell, &v, running, ARRAY_INDEX_NONE);
    EXPECT_EQ(PropertyProbe::written, &v);
    // The count covers the value alone, although the setter reads the index from args[1].
    EXPECT_EQ(PropertyProbe::argc, 1);
    EXPECT_TRUE(RValue_IsPropertyObject(&cell.v));  // the cell still holds the property

    // Without a bound self the running self is used.
    ScopedValue unbound;
    unbound.v = ObjectValue(NewProperty(nullptr, PropertyProbe::Getter, nullptr));
    // The missing setter does not matter here, as a read only needs the getter.
    Variable_GetValue(&result, &unbound, running, ARRAY_INDEX_NONE, false, false);
    EXPECT_EQ(PropertyProbe::self, running);
}

TEST_F(ArrayTest, PropertyObjectsWithoutAccessorOrSelfRaise)
{
    ScopedValue result;
    ScopedValue readOnly, writeOnly;
    // A self is bound in both objects, so the missing accessor is the only reason left to raise.
    readOnly.v = ObjectValue(NewProperty(NewStruct(), PropertyProbe::Getter, nullptr));
    writeOnly.v = ObjectValue(NewProperty(NewStruct(), nullptr, PropertyProbe::Setter));
    RValue v = Real(1);
    EXPECT_EQ(RaisedText([&] { Variable_SetValue(&readOnly, &v, nullptr, ARRAY_INDEX_NONE); }), "Unable to set property");
    EXPECT_EQ(RaisedText([&] { Variable_GetValue(&result, &writeOnly, nullptr, ARRAY_INDEX_NONE, false, false); }),
              "Unable to get property");
    ScopedValue unbound;
    // Both accessors are present and both the bound and the running self are null, so the error
    // can only come from the missing self. It has to be raised before the accessor is called.
    unbound.v = ObjectValue(NewProperty(nullptr, PropertyProbe::Getter, PropertyProbe::Setter));
    EXPECT_EQ(RaisedText([&] { Variable_GetValue(&result, &unbound, nullptr, ARRAY_INDEX_NONE, false, false); }),
              "Dynamically bound property called with NULL self");
    EXPECT_EQ(RaisedText([&] { Variable_SetValue(&unbound, &v, nullptr, ARRAY_INDEX_NONE); }),
              "Dynamically bound property called with NULL self");
}

}  // namespace
