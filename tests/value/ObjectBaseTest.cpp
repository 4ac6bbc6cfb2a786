/*
 * Covers the base object of the value system and the storage beneath it: variable look-ups,
 * setters, the slot table, the cell slabs, map copying, native properties, pooling, disposal, weak
 * references and text form. Variables live in cells taken from shared slabs, and a property map
 * points each name's id to its cell. The tests therefore check cell addresses, reference counts
 * and the numbers of cells and slots in use, as well as the values read back. The slot table, the
 * slabs, the struct pool and the hook table are global, so some tests empty or restore them for
 * what follows.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "ValueTestSupport.h"
#include "value/BuiltinVariable.h"
#include "value/ObjectSlotTable.h"
#include "value/ScriptRef.h"
#include "value/VariableAccess.h"
#include "value/WeakRef.h"

namespace {

using ObjectBaseTest = ValueTest;

// Adds the name if it has no id yet. Tests that check whether an operation itself adds a name use
// Code_Variable_FindId instead, which does not add.
int32_t Id(const char* name) { return Code_Variable_FindOrAddInstance(name); }

// ---------------------------------------------------------------------------------------------
// Variable look-ups

TEST_F(ObjectBaseTest, LookupsMakeCellsOnlyWhereTheyShould)
{
    KXObjectBase* o = NewStruct();
    const int32_t x = Id("x");
    // A plain own look-up leaves the map pointer null; only the map look-up below creates a map.
    EXPECT_EQ(o->FindOwnVar(x), nullptr);
    EXPECT_EQ(o->m_propertyMap, nullptr);
    EXPECT_EQ(o->FindVarInMap(x), nullptr);
    ASSERT_NE(o->m_propertyMap, nullptr);  // an empty map, made on first use
    EXPECT_EQ(o->m_propertyMap->capacity, 8);
    EXPECT_EQ(o->m_propertyMap->count, 0);
    RValue* cell = o->GetVarRef(x);
    ASSERT_NE(cell, nullptr);
    EXPECT_EQ(cell->kind, VALUE_UNSET);  // the object's default kind
    // Asking again must return the same cell, because callers write through the pointer they were
    // given.
    EXPECT_EQ(o->GetVarRef(x), cell);
    EXPECT_EQ(o->FindVar(x), cell);
    EXPECT_FALSE(o->HasVar("x"));  // an unset cell is not a variable
    RValue_InitReal(cell, 1);
    EXPECT_TRUE(o->HasVar("x"));
    // A name that has no id at all is answered with false rather than an error.
    EXPECT_FALSE(o->HasVar("never named"));
}

TEST_F(ObjectBaseTest, NamesAreGivenIdsOnlyByTheAddingLookup)
{
    KXObjectBase* o = NewStruct();
    // An unknown name gives null and stays unknown, as the next check shows. Otherwise, merely
    // asking for names would fill the name table.
    EXPECT_EQ(o->FindVarByName("fresh"), nullptr);
    EXPECT_EQ(Code_Variable_FindId("fresh"), -1);
    RValue* made = o->GetVarRefByName("fresh");
    ASSERT_NE(made, nullptr);
    EXPECT_GE(Code_Variable_FindId("fresh"), 0);
    // A known name gives a cell even on an object that lacked the variable.
    KXObjectBase* other = NewStruct();
    RValue* cell = other->FindVarByName("fresh");
    ASSERT_NE(cell, nullptr);
    // The id is shared between objects but the cell is not, so a write to one object's variable
    // does not reach the other.
    EXPECT_NE(cell, made);
}

TEST_F(ObjectBaseTest, PrototypeCellsAreSharedBySlotOneAndCopiedBySlotTwo)
{
    KXObjectBase* proto = NewStruct();
    KXObjectBase* a = NewStruct();
    KXObjectBase* b = NewStruct();
    a->m_prototype = proto;
    b->m_prototype = proto;
    RValue text = Str("shared");
    proto->AddRValue("greeting", &text, RVF_DEFAULT);
    RValue_Release(&text);
    const int32_t id = Id("greeting");
    RValue* protoCell = proto->FindOwnVar(id);

    // Slot 1: the prototype's own cell; a write through it changes the prototype.
    CInstanceBase* viaInterface = a;
    // The call goes through the base interface to use its virtual function, as a caller holding
    // only that type would.
    RValue* inherited = viaInterface->FindOrAddVar(id);
    EXPECT_EQ(inherited, protoCell);
    EXPECT_EQ(a->FindOwnVar(id), nullptr);

    // Slot 2: a new own cell holding a copy with its reference taken.
    RValue* own = b->FindOrAddOwnVar(id);
    EXPECT_NE(own, protoCell);
    EXPECT_EQ(b->FindOwnVar(id), own);
    EXPECT_STREQ(RValue_GetStringPtr(own), "shared");
    // The prototype's cell and the new own cell each hold a reference to one string record, hence
    // 2.
    EXPECT_EQ(protoCell->pRefString->m_refCount.load(), 2);
    // Releasing the old value gives up this cell's reference only, so the prototype still reads
    // its text afterwards.
    RValue_Release(own);
    RValue_InitReal(own, 9);
    EXPECT_STREQ(RValue_GetStringPtr(protoCell), "shared");

    // Neither finds anything: a new own cell of the default kind.
    const int32_t other = Id("other");
    RValue* fresh = a->FindOrAddVar(other);
    EXPECT_EQ(a->FindOwnVar(other), fresh);
    EXPECT_EQ(fresh->kind, VALUE_UNSET);
    RValue* freshOwn = b->FindOrAddOwnVar(other);
    EXPECT_EQ(freshOwn->kind, VALUE_UNSET);
}

TEST_F(ObjectBaseTest, APrototypeCycleDoesNotHangALookup)
{
    KXObjectBase* a = NewStruct();
    KXObjectBase* b = NewStruct();
    // a and b are each other's prototype, so a search that simply followed the chain would never
    // end. It has to stop and report nothing found.
    a->m_prototype = b;
    b->m_prototype = a;
    const int32_t id = Id("missing");
    EXPECT_EQ(a->FindInPrototypes(id), nullptr);
    EXPECT_EQ(a->LookUp(id), nullptr);
    // Finding nothing in the cycle still ends in a new own cell.
    EXPECT_NE(a->FindOrAddVar(id), nullptr);
}

// ---------------------------------------------------------------------------------------------
// Property setters

TEST_F(ObjectBaseTest, SettersStoreTheirKindsAndFlags)
{
    KXObjectBase* o = NewStruct();
    KXObjectBase* target = NewStruct();
    RValue s = Str("text");
    // Each setter gets its own flag value, so a flag stored under the wrong name or left at a
    // default would show.
    o->AddInt("i", 42, 1);
    o->AddReal("r", 2.5, 2);
    o->AddBool("b", true, 4);
    int dummy = 0;
    o->AddPtr("p", &dummy, 7);
    o->AddObject("o", target, 3);
    o->AddRValue("copy", &s, 5);
    o->AddRValueRaw("raw", &s, 6);

    struct Expect {
        const char* name;
        uint32_t kind;
        uint32_t flags;
    };
    // An integer is stored as a real, so 42 reads back as 42.0 through the same field as any other
    // number.
    const Expect expected[] = {{"i", VALUE_REAL, 1}, {"r", VALUE_REAL, 2},   {"b", VALUE_BOOL, 4},   {"p", VALUE_PTR, 7},
                               {"o", VALUE_OBJECT, 3}, {"copy", VALUE_STRING, 5}, {"raw", VALUE_STRING, 6}};
    for (const Expect& e : expected) {
        const RValue* cell = o->FindOwnVar(Code_Variable_FindId(e.name));
        ASSERT_NE(cell, nullptr) << e.name;
        EXPECT_EQ(cell->Kind(), e.kind) << e.name;
        EXPECT_EQ(cell->flags, e.flags) << e.name;
    }
    EXPECT_EQ(o->FindOwnVar(Code_Variable_FindId("i"))->val, 42.0);
    EXPECT_EQ(o->FindOwnVar(Code_Variable_FindId("b"))->val, 1.0);
    EXPECT_EQ(o->FindOwnVar(Code_Variable_FindId("o"))->pObj, target);
    // The copy shares the record; the raw setter makes a record of its own.
    EXPECT_EQ(o->FindOwnVar(Code_Variable_FindId("copy"))->pRefString, s.pRefString);
    const RValue* raw = o->FindOwnVar(Code_Variable_FindId("raw"));
    EXPECT_NE(raw->pRefString, s.pRefString);
    EXPECT_STREQ(RValue_GetStringPtr(raw), "text");
    // The two references are the local value and the copy cell. The raw cell has its own record
    // and does not count here.
    EXPECT_EQ(s.pRefString->m_refCount.load(), 2);

    // Replacing a value releases the old one; storing a cell into itself keeps it.
    o->AddReal("copy", 1, 1);
    // Storing a number over the string gives up the cell's reference, and only the local value's
    // is left.
    EXPECT_EQ(s.pRefString->m_refCount.load(), 1);
    RValue* rawCell = o->FindOwnVar(Code_Variable_FindId("raw"));
    // The raw cell holds the only reference to its text. A setter that released the old value
    // before copying the new one would destroy the text it is about to store.
    o->AddRValue("raw", rawCell, 2);
    EXPECT_STREQ(RValue_GetStringPtr(rawCell), "text");
    RValue_Release(&s);
}

TEST_F(ObjectBaseTest, SettersLeaveANonExtensibleObjectAlone)
{
    KXObjectBase* o = NewStruct();
    o->AddReal("kept", 1, 0);
    // Clearing this flag blocks changes to existing variables as well as new ones: kept stays 1.0
    // below even though a string is stored under its name.
    o->m_flags &= ~OBJFLAG_EXTENSIBLE;
    EXPECT_FALSE(o->IsExtensible());
    RValue s = Str("x");
    o->AddRValue("kept", &s, 0);
    o->AddRValueRaw("new1", &s, 0);
    o->AddInt("new2", 1, 0);
    o->AddBool("new3", true, 0);
    o->AddPtr("new4", nullptr, 0);
    o->AddObject("new5", o, 0);
    RValue_Release(&s);
    EXPECT_EQ(o->m_propertyMap->count, 1);
    EXPECT_EQ(o->FindOwnVar(Code_Variable_FindId("kept"))->val, 1.0);
    // The setter refuses before it looks up the name, so a rejected store does not leave a new id
    // behind.
    EXPECT_EQ(Code_Variable_FindId("new1"), -1);
}

// ---------------------------------------------------------------------------------------------
// The slot table

TEST_F(ObjectBaseTest, SlotTableHandsOutZeroFirstAndGrowsByHalf)
{
    // The table starts with room for 128 objects, so this fills it exactly and slots run from 0 to
    // 127.
    std::vector<KXObjectBase*> objects;
    for (int i = 0; i < 128; ++i) {
        objects.push_back(NewStruct());
        EXPECT_EQ(objects.back()->m_slot, i);
    }
    EXPECT_EQ(g_ObjectSlotTable.m_capacity, 128);
    KXObjectBase* next = NewStruct();
    // The 129th object makes the table grow by half: 128 * 3 / 2 = 192.
    EXPECT_EQ(g_ObjectSlotTable.m_capacity, 192);
    EXPECT_EQ(next->m_slot, 128);
    EXPECT_EQ(g_ObjectSlotTable.m_count, 129);
    // Freed indices come back last freed first.
    ObjectSlotTable_Release(5);
    ObjectSlotTable_Release(7);
    // Two entries were given back out of 129. The objects still exist; only their table entries
    // are gone, and they are entered again below.
    EXPECT_EQ(g_ObjectSlotTable.m_count, 127);
    EXPECT_EQ(g_ObjectSlotTable.Add(objects[7]), 7);
    EXPECT_EQ(g_ObjectSlotTable.Add(objects[5]), 5);
}

TEST_F(ObjectBaseTest, SlotTableKeepsNewObjectsOutOfTheExcludedRange)
{
    for (int i = 0; i < 128; ++i) NewStruct();
    // The range includes its start but not its end, so ten slots are excluded.
    g_GC.excludedStart = 0;
    g_GC.excludedEnd = 10;
    // The growth counts the excluded slots as taken.
    EXPECT_EQ(NewStruct()->m_slot, 128);
    // With 128 used and 10 excluded slots, the new capacity is 138 * 3 / 2 = 207, not the 192 of
    // ordinary growth.
    EXPECT_EQ(g_ObjectSlotTable.m_capacity, (128 + 10) * 3 / 2);
    GC_FreeAllObjects();

    std::vector<KXObjectBase*> objects;
    for (int i = 0; i < 100; ++i) objects.push_back(NewStruct());
    g_GC.excludedStart = 10;
    g_GC.excludedEnd = 20;
    // The slot is released before its object is deleted, so the table never points at freed
    // memory.
    ObjectSlotTable_Release(15);
    delete objects[15];
    // 15 is popped first but lies in the range: dropped, and the next free index taken.
    EXPECT_EQ(NewStruct()->m_slot, 100);
    // An empty range excludes nothing, so slot 15 may be used again.
    g_GC.excludedStart = g_GC.excludedEnd = 0;
    // These objects take the rest of the first 128 slots in order, which leaves only the dropped
    // index 15 free among them.
    for (int i = 101; i < 128; ++i) EXPECT_EQ(NewStruct()->m_slot, i);
    // The free stack is empty now; the scan finds the dropped index.
    EXPECT_EQ(g_ObjectSlotTable.m_freeDepth, 0);
    EXPECT_EQ(NewStruct()->m_slot, 15);
}

// ---------------------------------------------------------------------------------------------
// Cells

TEST_F(ObjectBaseTest, CellsComeFromSlabsAndTheFreeList)
{
    EXPECT_EQ(CellSlab_SlabCount(), 0);
    RValue* first = CellSlab_AllocCell();
    EXPECT_EQ(CellSlab_SlabCount(), 1);
    // Cells must start on a 16-byte boundary.
    EXPECT_EQ(reinterpret_cast<uintptr_t>(first) % 16, 0u);
    EXPECT_EQ(CellSlab_CellsInUse(), 1);
    EXPECT_EQ(CellSlab_CellsFree(), kCellsPerSlab - 1);
    CellSlab_FreeCell(first);
    EXPECT_EQ(CellSlab_CellsInUse(), 0);
    EXPECT_EQ(CellSlab_AllocCell(), first);  // the free list comes first
    // The first cell is already in hand, so the loop starts at 1 and takes exactly the rest of the
    // slab.
    std::vector<RValue*> cells{first};
    for (int i = 1; i < kCellsPerSlab; ++i) cells.push_back(CellSlab_AllocCell());
    EXPECT_EQ(CellSlab_SlabCount(), 1);
    // One more cell than a slab holds forces a second slab.
    cells.push_back(CellSlab_AllocCell());
    EXPECT_EQ(CellSlab_SlabCount(), 2);
    EXPECT_EQ(CellSlab_CellsInUse(), kCellsPerSlab + 1);
    // A reset with cells still out would leave their holders with dangling pointers, so it refuses
    // and returns false. It succeeds once every cell has been given back.
    EXPECT_FALSE(CellSlab_Reset());  // cells are still in use
    for (RValue* c : cells) CellSlab_FreeCell(c);
    EXPECT_TRUE(CellSlab_Reset());
    EXPECT_EQ(CellSlab_SlabCount(), 0);
}

// A slab is handed out from its highest cell down; a cell given back comes first, and only the
// slabs' never-used cells count as free bytes.
TEST_F(ObjectBaseTest, ASlabIsHandedOutFromItsTop)
{
    RValue* first = CellSlab_AllocCell();
    EXPECT_EQ(CellSlab_FreeBytes(), 1048544);
    RValue* second = CellSlab_AllocCell();
    EXPECT_EQ(second, first - 1);
    CellSlab_FreeCell(first);
    // Taking the second cell lowers the figure by one 16-byte cell, from 1048544 to 1048528.
    // Giving the first one back does not raise it, because that cell is no longer unused.
    EXPECT_EQ(CellSlab_FreeBytes(), 1048528);
    EXPECT_EQ(CellSlab_CellsHandedOut(), 2);
    // The reused cell comes from the free list, so neither the free bytes nor the number of cells
    // handed out changes.
    EXPECT_EQ(CellSlab_AllocCell(), first);
    EXPECT_EQ(CellSlab_FreeBytes(), 1048528);
    EXPECT_EQ(CellSlab_CellsHandedOut(), 2);
    // With the free list empty again, the next cell comes from the slab, one below the last one
    // taken from it.
    EXPECT_EQ(CellSlab_AllocCell(), second - 1);
    CellSlab_FreeCell(first);
    CellSlab_FreeCell(second);
    CellSlab_FreeCell(second - 1);
}

// ---------------------------------------------------------------------------------------------
// Copying a property map, native properties

TEST_F(ObjectBaseTest, CopyingAMapSharesStringsAndArraysAndCopiesTheRest)
{
    KXObjectBase* source = NewStruct();
    RValue text = Str("kept");
    source->AddRValue("text", &text, RVF_ENUMERABLE);
    RValue_Release(&text);
    source->AddReal("number", 2.5, 0);
    source->AddBool("yes", true, 0);
    // The array is made directly in the source's cell, so that cell holds its only reference until
    // the map is copied.
    RValue* list = source->GetVarRefByName("list");
    Array_MakeEmptyInCell(source, list);
    RValue* none = source->GetVarRefByName("none");
    none->kind = VALUE_NULL;
    none->v64 = 77;  // a payload the kind does not have
    RValue* owned = source->GetVarRefByName("owned");
    // The cell's own address serves as the pointer. It is only compared and never followed, and
    // the owned flag is the part under test.
    RValue_InitPtr(owned, owned);
    owned->flags = RVF_OWNED;
    // Taken before the copy, so that the check can expect exactly one reference more whatever the
    // count was.
    const int32_t references = source->FindVarByName("text")->pRefString->m_refCount.load();

    KXObjectBase* copy = NewStruct();
    copy->CopyMapFrom(source);
    ASSERT_NE(copy->m_propertyMap, nullptr);
    // The variables copied are text, number, yes, list, none and owned. The values whose kind
    // holds no reference to share are copied as plain data.
    EXPECT_EQ(copy->m_propertyMap->count, 6);
    EXPECT_EQ(copy->m_propertyMap->capacity, 16);  // the sixth insertion doubles it
    const RValue* t = copy->FindVarByName("text");
    EXPECT_EQ(t->pRefString, source->FindVarByName("text")->pRefString);
    EXPECT_EQ(t->pRefString->m_refCount.load(), references + 1);
    EXPECT_EQ(t->flags, RVF_ENUMERABLE);
    EXPECT_EQ(copy->FindVarByName("number")->val, 2.5);
    EXPECT_EQ(copy->FindVarByName("yes")->Kind(), VALUE_BOOL);
    EXPECT_EQ(copy->FindVarByName("list")->pArray, list->pArray);
    EXPECT_EQ(list->pArray->m_refCount, 2);
    EXPECT_EQ(copy->FindVarByName("none")->Kind(), VALUE_NULL);
    // The stray 77 does not travel: the copy of a null value has a zero payload.
    EXPECT_EQ(copy->FindVarByName("none")->v64, 0);
    // Mended: a raw pointer that owns its pointee would be destroyed twice.
    EXPECT_EQ(copy->FindVarByName("owned")->ptr, owned);
    EXPECT_EQ(copy->FindVarByName("owned")->flags & RVF_OWNED, 0u);
    // The flag is cleared so that releasing this cell does not try to destroy the cell through its
    // own pointer.
    owned->flags = 0;

    // Five variables fit the first capacity; an empty map gives an empty map; none gives none.
    source->FindVarInMap(0);
    // Deleting the map entry does not give the cell back, so the next line returns it to the
    // slabs.
    source->m_propertyMap->Delete(Code_Variable_FindOrAddInstance("owned"));
    CellSlab_FreeCell(owned);
    KXObjectBase* five = NewStruct();
    five->CopyMapFrom(source);
    // Five variables fit capacity 8, while the six of the first copy needed 16, so the step lies
    // between five and six.
    EXPECT_EQ(five->m_propertyMap->capacity, 8);
    KXObjectBase* empty = NewStruct();
    // The look-up is used for its side effect: it gives the object an empty map, unlike the new
    // struct further down, which has none.
    empty->FindVarInMap(0);
    KXObjectBase* fromEmpty = NewStruct();
    fromEmpty->CopyMapFrom(empty);
    ASSERT_NE(fromEmpty->m_propertyMap, nullptr);
    EXPECT_EQ(fromEmpty->m_propertyMap->count, 0);
    EXPECT_EQ(fromEmpty->m_propertyMap->capacity, 8);
    KXObjectBase* fromNone = NewStruct();
    fromNone->CopyMapFrom(NewStruct());
    EXPECT_EQ(fromNone->m_propertyMap, nullptr);
}

void NoAccess(RValue*, CInstance*, CInstance*, int32_t, RValue*) {}

TEST_F(ObjectBaseTest, ANativePropertyTakesTheNamesCellWithABoundOrUnboundSelf)
{
    // The registry is emptied before and after, so that only visible is a built-in name during
    // this test.
    Variable_BuiltIn_Free();
    Variable_BuiltIn_Add("visible", [](CInstance*, int32_t, RValue*) { return true; }, nullptr);
    KXObjectBase* o = NewStruct();
    RValue text = Str("old");
    // The name already holds a string, so the native property must replace it and release it, not
    // add a second variable.
    o->AddRValue("speedy", &text, 0);
    RValue_Release(&text);
    o->AddNativeProperty("speedy", false, NoAccess, nullptr, RVF_ENUMERABLE);
    const RValue* cell = o->FindVarByName("speedy");
    ASSERT_EQ(cell->Kind(), VALUE_OBJECT);
    EXPECT_EQ(cell->flags, RVF_ENUMERABLE);
    KXObjectBase* property = cell->pObj;
    EXPECT_EQ(property->m_kind, OBJECT_KIND_PROPERTY);
    EXPECT_STREQ(property->m_class, "Property");
    // With false as the second argument the property is bound to this object. With true, below,
    // the self slot stays null.
    EXPECT_EQ(property->m_slotArray[PROPERTY_SLOT_SELF].ptr, o);
    EXPECT_EQ(property->m_slotArray[PROPERTY_SLOT_SETTER].ptr, nullptr);
    // Again under the same name: the new property takes the cell.
    o->AddNativeProperty("speedy", true, NoAccess, NoAccess, 0);
    EXPECT_NE(o->FindVarByName("speedy")->pObj, property);
    EXPECT_EQ(o->FindVarByName("speedy")->pObj->m_slotArray[PROPERTY_SLOT_SELF].ptr, nullptr);
    // A built-in variable's name is stored under that variable's index.
    o->AddNativeProperty("visible", true, NoAccess, nullptr, 0);
    ASSERT_NE(o->FindOwnVar(Variable_BuiltIn_Find("visible")), nullptr);
    EXPECT_EQ(o->FindOwnVar(Variable_BuiltIn_Find("visible"))->Kind(), VALUE_OBJECT);
    Variable_BuiltIn_Free();
}

// ---------------------------------------------------------------------------------------------
// Allocation, pools and freeing

TEST_F(ObjectBaseTest, AllocatedObjectsStartExtensibleInTheAllocationGeneration)
{
    g_GC.allocationGeneration = 0;
    KXObjectBase* o = KXObjectBase_Alloc(3, VALUE_REAL, OBJECT_KIND_PROPERTY, true);
    EXPECT_EQ(o->m_kind, OBJECT_KIND_PROPERTY);
    EXPECT_EQ(o->m_flags, OBJFLAG_EXTENSIBLE);
    EXPECT_EQ(o->m_GCgen, 0);
    // The epoch of creation is noted on the object, separately from the epoch in which it was last
    // marked.
    EXPECT_EQ(o->m_GCcreated, g_GC.epoch);
    EXPECT_EQ(g_ObjectSlotTable.At(o->m_slot), o);
    ASSERT_NE(o->m_slotArray, nullptr);
    EXPECT_EQ(o->m_nvars, 3);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(o->m_slotArray[i].kind, VALUE_REAL);
    // The first object of a generation sets both ends of its slot range, so lowest and highest are
    // the same.
    EXPECT_EQ(g_GCGenerations[0].m_lowestSlot, o->m_slot);
    EXPECT_EQ(g_GCGenerations[0].m_highestSlot, o->m_slot);
    g_GC.allocationGeneration = 4;
    KXObjectBase* loaded = NewStruct();
    // The generation is read when the object is allocated, so objects made before the change keep
    // theirs.
    EXPECT_EQ(loaded->m_GCgen, 4);
    EXPECT_EQ(g_GCGenerations[4].m_highestSlot, loaded->m_slot);
}

TEST_F(ObjectBaseTest, FreedStructsArePooledWithTheirSmallMap)
{
    KXObjectBase* o = NewStruct();
    KXObjectBase* proto = NewStruct();
    RValue s = Str("held");
    o->AddRValue("s", &s, 0);
    RValue_Release(&s);
    // This field and those after it are set to values a new struct does not have, so that anything
    // the pool failed to clear is seen when the object comes back.
    o->m_prototype = proto;
    o->m_pScopeLink = proto;
    o->m_class = "Object";
    o->m_flags = 0;
    o->m_getOwnProperty = [](KXObjectBase*, RValue*, const char*) {};
    o->m_deleteProperty = [](KXObjectBase*, RValue*, const char*, bool) {};
    o->m_defineOwnProperty = [](KXObjectBase*, const char*, RValue*, bool) { return 1; };
    PropertyMap* map = o->m_propertyMap;
    const int32_t slot = o->m_slot;
    // The second argument allows pooling. The object's memory stays valid afterwards, which is why
    // its fields can still be read below.
    KXObjectBase_Free(o, true);
    EXPECT_EQ(g_ObjectSlotTable.At(slot), nullptr);
    EXPECT_EQ(o->m_slot, -1);
    EXPECT_EQ(KXObjectBase_PoolCount(OBJECT_KIND_STRUCT), 1);
    EXPECT_EQ(o->m_propertyMap, map);
    EXPECT_EQ(map->count, 0);
    // The map is kept, but its cell has gone back to the slabs and the string with it.
    EXPECT_EQ(CellSlab_CellsInUse(), 0);

    KXObjectBase* again = NewStruct();
    // The same address comes back, so anything left over would seem to belong to a new struct.
    EXPECT_EQ(again, o);
    EXPECT_EQ(KXObjectBase_PoolCount(OBJECT_KIND_STRUCT), 0);
    EXPECT_EQ(again->m_prototype, nullptr);
    EXPECT_EQ(again->m_pScopeLink, nullptr);
    EXPECT_EQ(again->m_class, nullptr);
    EXPECT_EQ(again->m_getOwnProperty, nullptr);
    EXPECT_EQ(again->m_deleteProperty, nullptr);
    EXPECT_EQ(again->m_defineOwnProperty, nullptr);
    EXPECT_EQ(again->m_flags, OBJFLAG_EXTENSIBLE);
    EXPECT_GE(again->m_slot, 0);
    EXPECT_FALSE(again->HasVar("s"));

    // A map that grew past 8 entries is freed, not kept.
    for (int i = 0; i < 10; ++i) again->AddInt(("v" + std::to_string(i)).c_str(), i, 0);
    EXPECT_GT(again->m_propertyMap->capacity, 8);
    KXObjectBase_Free(again, true);
    EXPECT_EQ(again->m_propertyMap, nullptr);
}

// The global object is made without a slot array; taken from the pool it must hold and give
// back its variables as a new one does (a game started after another in the same process gets
// a pooled one).
TEST_F(ObjectBaseTest, AGlobalObjectTakenFromThePoolKeepsItsVariablesAsANewOneDoes)
{
    // The fixture's global object is put back at the end of each round, so the replacement never
    // outlives its own round.
    KXObjectBase* const saved = g_pGlobal;
    for (bool pooled : {false, true}) {
        SCOPED_TRACE(pooled ? "pooled" : "new");
        // Making and freeing one struct puts exactly one in the pool, and the allocation below
        // must take it. The first round starts with an empty pool instead.
        if (pooled) KXObjectBase_Free(NewStruct(), true);
        ASSERT_EQ(KXObjectBase_PoolCount(OBJECT_KIND_STRUCT), pooled ? 1 : 0);
        // The global object is asked for with 64 variables but without a slot array, so its
        // variables have to live in the property map in both rounds.
        g_pGlobal = KXObjectBase_Alloc(64, VALUE_UNSET, OBJECT_KIND_STRUCT, false);
        EXPECT_EQ(KXObjectBase_PoolCount(OBJECT_KIND_STRUCT), 0);
        const int32_t g = Id("g");
        RValue three;
        RValue_InitReal(&three, 3.0);
        Variable_SetGlobal(g, ARRAY_INDEX_NONE, &three);
        RValue read;
        RValue_InitUnset(&read);
        EXPECT_TRUE(Variable_GetGlobal(g, ARRAY_INDEX_NONE, &read, false, false));
        EXPECT_EQ(read.Kind(), VALUE_REAL);
        EXPECT_EQ(read.val, 3.0);
        RValue_Release(&read);
        KXObjectBase_Free(g_pGlobal, false);
        // The loop that follows takes structs until the pool is empty, so nothing from this round
        // reaches the next one or a later test.
        g_pGlobal = saved;
        while (KXObjectBase_PoolCount(OBJECT_KIND_STRUCT) > 0) NewStruct();
    }
}

TEST_F(ObjectBaseTest, FunctionValuesAndArraysAreDeletedNotPooled)
{
    KXObjectBase* f = NewFunctionObject();
    RefDynamicArrayOfRValue* a = Array_Create();
    EXPECT_TRUE(Array_Resize(a, 2));
    // The string gives the array something to release when it is deleted.
    RValue_InitString(&a->m_Array[0], "element");
    // The slots are noted first, because the objects themselves are gone once they are freed.
    const int32_t fs = f->m_slot, as = a->m_slot;
    // Pooling is allowed here, yet these kinds are deleted all the same, so both pool counts stay
    // zero.
    KXObjectBase_Free(f, true);
    KXObjectBase_Free(a, true);
    EXPECT_EQ(g_ObjectSlotTable.At(fs), nullptr);
    EXPECT_EQ(g_ObjectSlotTable.At(as), nullptr);
    EXPECT_EQ(KXObjectBase_PoolCount(OBJECT_KIND_SCRIPTREF), 0);
    EXPECT_EQ(KXObjectBase_PoolCount(OBJECT_KIND_ARRAY), 0);
    EXPECT_EQ(g_ObjectSlotTable.m_count, 0);
}

// Records the last call made through the function hook. The hook's lambda captures nothing, so
// what it records has to be static, and Install clears it because it would otherwise carry over
// between tests.
struct DisposeProbe {
    static inline int calls = 0;
    static inline KXObjectBase* self = nullptr;
    static inline int32_t argc = -1;
    static void Install()
    {
        calls = 0;
        self = nullptr;
        argc = -1;
        g_ValueHooks.callFunction = [](KXObjectBase*, KXObjectBase* s, int32_t n, RValue*, RValue* result) {
            ++calls;
            self = s;
            argc = n;
            // The result must be a valid value when the hook returns, even though dispose has
            // nothing to answer.
            RValue_InitUndefined(result);
        };
    }
};

TEST_F(ObjectBaseTest, DisposeRunsOnceForStructsThatHaveIt)
{
    DisposeProbe::Install();
    KXObjectBase* f = NewFunctionObject();
    RValue method = ObjectValue(f);

    KXObjectBase* o = NewStruct();
    o->AddRValue("dispose", &method, 0);
    KXObjectBase_Free(o, true);
    EXPECT_EQ(DisposeProbe::calls, 1);
    EXPECT_EQ(DisposeProbe::self, o);
    // Zero means the method was called without arguments; -1 would mean that no call was recorded.
    EXPECT_EQ(DisposeProbe::argc, 0);

    // Already disposed, holding no callable, with a slot array, or not a struct: no call.
    KXObjectBase* disposed = NewStruct();
    disposed->AddRValue("dispose", &method, 0);
    disposed->m_flags |= OBJFLAG_DISPOSED;
    KXObjectBase* notCallable = NewStruct();
    notCallable->AddReal("dispose", 1, 0);
    KXObjectBase* withSlots = KXObjectBase_Alloc(2, VALUE_UNSET, OBJECT_KIND_STRUCT, true);
    withSlots->AddRValue("dispose", &method, 0);
    // This object has no slot array, so its kind alone is what keeps dispose from being called.
    KXObjectBase* property = KXObjectBase_Alloc(0, VALUE_UNSET, OBJECT_KIND_PROPERTY, false);
    property->AddRValue("dispose", &method, 0);
    for (KXObjectBase* x : {disposed, notCallable, withSlots, property}) KXObjectBase_Free(x, true);
    EXPECT_EQ(DisposeProbe::calls, 1);

    // An inherited dispose counts as the struct's.
    KXObjectBase* proto = NewStruct();
    proto->AddRValue("dispose", &method, 0);
    KXObjectBase* child = NewStruct();
    // The child has no dispose of its own, so the check has to search its prototype. The second
    // call comes from freeing the child alone, as the prototype stays alive.
    child->m_prototype = proto;
    KXObjectBase_Free(child, true);
    EXPECT_EQ(DisposeProbe::calls, 2);
}

// Only notes the cells it is given. The test must release them and hand them back itself, or they
// would stay in use.
class RecordingVisitor final : public GCReleaseVisitor {
public:
    void DeferRelease(RValue* cell) override { deferred.push_back(cell); }
    std::vector<RValue*> deferred;
};

TEST_F(ObjectBaseTest, ReleaseMembersDefersStringsAndArraysToTheVisitor)
{
    KXObjectBase* o = NewStruct();
    RValue s = Str("later");
    RValue a = ArrayOf({Real(1)});
    o->AddRValue("s", &s, 0);
    o->AddRValue("a", &a, 0);
    o->AddReal("r", 1, 0);
    o->AddBool("b", false, 0);
    RValue_Release(&s);
    RValue_Release(&a);
    RecordingVisitor visitor;
    KXObjectBase_ReleaseMembers(o, false, &visitor);
    EXPECT_EQ(o->m_propertyMap, nullptr);
    ASSERT_EQ(visitor.deferred.size(), 2u);
    // The number and the boolean have nothing to release, so their cells are chained as free at
    // once. The string and array cells are deferred instead, and the object's four cells split two
    // and two.
    EXPECT_EQ(visitor.freeCellCount, 2);
    // Free cells are linked through their pointer field, which replaces the old payload, and their
    // kind is reset to undefined.
    for (RValue* c = visitor.freeCells; c != nullptr; c = static_cast<RValue*>(c->ptr)) EXPECT_EQ(c->kind, VALUE_UNDEFINED);
    // The visitor's work, done here: release the deferred cells, hand every cell back.
    for (RValue* cell : visitor.deferred) {
        // The value must be released before the cell is chained, because chaining overwrites the
        // payload that the release needs.
        RValue_Release(cell);
        visitor.ChainCell(cell);
    }
    // The whole chain goes back in one call, after which no cell is in use.
    CellSlab_FreeChain(visitor.freeCells);
    EXPECT_EQ(CellSlab_CellsInUse(), 0);
}

// A cell kept for an object's variable is good while nothing that can free or replace a cell
// has happened: every such event moves the epoch; adding a variable moves no cell and does not.
TEST_F(ObjectBaseTest, EveryWayAVariableCellCanGoMovesTheCellEpoch)
{
    const int32_t x = Id("x");
    KXObjectBase* source = NewStruct();
    source->AddReal("x", 1, 0);
    struct Case {
        const char* event;
        std::function<void(KXObjectBase*)> run;
    };
    const std::vector<Case> cases = {
        {"a variable removed", [&](KXObjectBase* o) { EXPECT_TRUE(o->RemoveVar(x)); }},
        {"a cell given back", [](KXObjectBase*) { CellSlab_FreeCell(CellSlab_AllocCell()); }},
        {"a chain of cells given back",
         [](KXObjectBase*) {
             RValue* cell = CellSlab_AllocCell();
             // The pointer field is the link to the next free cell, so null ends this chain of
             // one. The call then takes the cell as both head and tail, with a count of 1.
             cell->ptr = nullptr;
             CellSlab_FreeChain(cell, cell, 1);
         }},
        {"the map replaced by a copy", [&](KXObjectBase* o) { o->CopyMapFrom(source); }},
        {"the members released", [](KXObjectBase* o) { KXObjectBase_ReleaseMembers(o, true, nullptr); }},
        {"the object freed to its pool", [](KXObjectBase* o) { KXObjectBase_Free(o, true); }},
        {"the object deleted", [](KXObjectBase* o) {
             // The slot is released and set to -1 before the deletion, so the table holds no
             // pointer to the deleted object.
             ObjectSlotTable_Release(o->m_slot);
             o->m_slot = -1;
             delete o;
         }},
    };
    for (const Case& c : cases) {
        // Each event gets an object of its own, because some of them free or delete it.
        KXObjectBase* o = NewStruct();
        o->AddReal("x", 2, 0);
        // The epoch is read after the variable is added, so that only the event itself can account
        // for the change.
        const uint64_t before = g_VariableCellEpoch.load();
        c.run(o);
        EXPECT_GT(g_VariableCellEpoch.load(), before) << c.event;
    }
    KXObjectBase* o = NewStruct();
    const uint64_t before = g_VariableCellEpoch.load();
    o->AddReal("x", 3, 0);
    // Twenty more variables make the map grow several times. Growth moves the map's entries but
    // not the cells they point to, so kept cell pointers stay good and the epoch stands still.
    for (int i = 0; i < 20; ++i) o->AddReal(("v" + std::to_string(i)).c_str(), i, 0);  // the map grows
    EXPECT_EQ(g_VariableCellEpoch.load(), before);
}

TEST_F(ObjectBaseTest, ClearingWeakReferencesEmptiesTheirTargets)
{
    KXObjectBase* target = NewStruct();
    auto* r1 = new CWeakRef();
    auto* r2 = new CWeakRef();
    auto* r3 = new CWeakRef();
    for (CWeakRef* r : {r1, r2, r3}) {
        // Both directions are set by hand: the reference points at its target, and the target
        // lists the reference so that it can clear it later.
        r->m_pWeakRef = target;
        target->AddWeakRef(r);
    }
    target->RemoveWeakRef(r1);
    ASSERT_EQ(target->m_numWeakRefs, 2);
    // The list held r1, r2, r3. Removing r1 moves r3 into place 0 and shortens the list, so the
    // order of entries is not kept.
    EXPECT_EQ(target->m_pWeakRefs[0], r3);  // the last entry took the removed one's place
    target->ClearWeakRefs();
    EXPECT_EQ(r2->m_pWeakRef, nullptr);
    EXPECT_EQ(r3->m_pWeakRef, nullptr);
    // Removing a reference from the list does not clear its pointer, so r1 still names the target
    // and is not reached by the clearing.
    EXPECT_EQ(r1->m_pWeakRef, target);
    EXPECT_EQ(target->m_numWeakRefs, 0);
}

// ---------------------------------------------------------------------------------------------
// Text form and kind names of objects

TEST_F(ObjectBaseTest, StructsShowWhatTheirToStringAnswers)
{
    // The stand-in call answers the text of a variable "label" of self, converting self again
    // when "label" is missing.
    g_ValueHooks.callFunction = [](KXObjectBase*, KXObjectBase* self, int32_t, RValue*, RValue* result) {
        // The look-up also searches prototypes, so an object may inherit its label.
        const RValue* label = self->LookUp(Code_Variable_FindId("label"));
        if (label != nullptr) {
            RValue_Copy(result, label);
            return;
        }
        RValue me = ObjectValue(self);
        RValue_InitString(result, TextOf(&me).c_str());
    };
    KXObjectBase* f = NewFunctionObject();
    RValue method = ObjectValue(f);
    KXObjectBase* proto = NewStruct();
    proto->AddRValue("toString", &method, 0);

    KXObjectBase* labelled = NewStruct();
    labelled->m_prototype = proto;
    RValue label = Str("Point");
    labelled->AddRValue("label", &label, 0);
    RValue_Release(&label);
    RValue v = ObjectValue(labelled);
    EXPECT_EQ(TextOf(&v), "Point");
    // Inside an array the answer is appended as it is, without quotes.
    RValue arr = ArrayOf({ObjectValue(labelled), ObjectValue(labelled)});
    EXPECT_EQ(TextOf(&arr), "[ Point,Point ]");
    RValue_Release(&arr);

    KXObjectBase* selfish = NewStruct();
    selfish->m_prototype = proto;
    RValue s = ObjectValue(selfish);
    // The inner conversion finds the object already being converted and answers with the warning.
    // The hook returns that text, so it becomes the outer answer as well.
    EXPECT_EQ(TextOf(&s), "\"Warning: recursive struct found\"");
    // The marker against recursion must be cleared once the conversion ends, or every later
    // conversion of this object would report recursion.
    EXPECT_EQ(selfish->m_visited, 0u);

    KXObjectBase* plain = NewStruct();
    RValue p = ObjectValue(plain);
    EXPECT_EQ(TextOf(&p), "");
    // A variable with the right name is not enough. A number under toString is passed over, and
    // the text stays empty as for a struct without one.
    plain->AddReal("toString", 3, 0);  // not callable
    EXPECT_EQ(TextOf(&p), "");
}

TEST_F(ObjectBaseTest, FunctionObjectsAreNamedMethod)
{
    RValue f = ObjectValue(NewFunctionObject());
    RValue s = ObjectValue(NewStruct());
    // Both values are objects by kind, so the name has to come from what sort of object is behind
    // the pointer.
    EXPECT_STREQ(RValue_KindName(&f), "method");
    EXPECT_STREQ(RValue_KindName(&s), "struct");
}

TEST_F(ObjectBaseTest, FreeingEverythingReleasesWhatObjectsHold)
{
    // Strings from elsewhere may be alive, so the checks compare with this count and not with
    // zero.
    const int64_t strings = RefString_LiveCount();
    KXObjectBase* o = NewStruct();
    RValue s = Str("held");
    RValue a = ArrayOf({Str("in array"), Real(2)});
    o->AddRValue("s", &s, 0);
    o->AddRValue("a", &a, 0);
    // An array holding itself and one holding the struct.
    a.pArray->m_Array[1] = a;
    RValue_Release(&s);
    RValue_Release(&a);
    // The two extra strings are the one in variable s and the one inside the array. Both outlive
    // the local values, because the struct holds them.
    EXPECT_EQ(RefString_LiveCount(), strings + 2);
    GC_FreeAllObjects();
    EXPECT_EQ(RefString_LiveCount(), strings);
    // Slots and cells must both return to zero; one left over would mean that an object or a
    // variable was missed.
    EXPECT_EQ(g_ObjectSlotTable.m_count, 0);
    EXPECT_EQ(CellSlab_CellsInUse(), 0);
}

}  // namespace
