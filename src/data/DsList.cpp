/*
 * Keeps lists of script values in one growable block of slots and offers them to scripts as the
 * ds_list built-ins. A built-in reads an id from its arguments, finds the list in g_DsLists and
 * calls a method on it. New values enter through DS_Store together with the list's m_proxy, while
 * Insert, Delete, Sort and Shuffle move elements as raw bits, so a reference changes its place but
 * not its count. Ownership marks travel in an element's kind and tell Clear, and through it the
 * destructor, which nested maps and lists to destroy.
 */
#include "data/DsList.h"

#include <cstring>

#include "data/DsCompare.h"
#include "data/DsSort.h"
#include "platform/Console.h"
#include "platform/MemoryManager.h"
#include "platform/Random.h"
#include "value/GC.h"
#include "vm/BuiltinTable.h"
#include "vm/RuntimeError.h"

// ---------------------------------------------------------------------------------------------
// The list

CDS_List::~CDS_List()
{
    // Clear needs the slots to destroy owned structures and release elements, so the block is
    // given back only after it.
    Clear();
    QV_FREE(m_items);
    m_items = nullptr;
    DS_GCProxy::Retire(m_proxy);
}

bool CDS_List::Reserve(int64_t capacity)
{
    if (capacity <= m_capacity) return true;
    if (!DS_GrowValues(&m_items, capacity)) return false;
    m_capacity = static_cast<int32_t>(capacity);
    return true;
}

void CDS_List::Add(const RValue* value)
{
    if (m_size >= m_capacity) {
        // Linear growth while small, by an eighth beyond.
        const int64_t step = m_capacity < 128 ? 16 : m_capacity / 8;
        // A list filled by Add alone has capacities 16, 32 and so on up to 128, then 144 (128 +
        // 128 / 8) and 162 (144 + 144 / 8). When Reserve fails the value is dropped and the size
        // stays.
        if (!Reserve(static_cast<int64_t>(m_size) + step)) return;
    }
    DS_Store(m_proxy, DS_KIND_LIST, this, &m_items[m_size], value);
    ++m_size;
}

void CDS_List::Insert(int32_t pos, const RValue* value)
{
    if (pos < 0 || pos > m_size) return;
    if (m_size >= m_capacity && !Reserve(static_cast<int64_t>(m_size) + 16)) return;
    // Moves the tail one slot up: with size 5 and pos 2, three elements go to slots 3 to 5. With
    // pos equal to the size nothing moves and the value is appended.
    std::memmove(static_cast<void*>(&m_items[pos + 1]), &m_items[pos], sizeof(RValue) * static_cast<size_t>(m_size - pos));
    // The slot's old bits moved up with the element: it holds nothing now.
    RValue_InitUndefined(&m_items[pos]);
    DS_Store(m_proxy, DS_KIND_LIST, this, &m_items[pos], value);
    ++m_size;
}

void CDS_List::Replace(int32_t pos, const RValue* value)
{
    if (pos < 0 || pos >= m_size) return;
    DS_Store(m_proxy, DS_KIND_LIST, this, &m_items[pos], value);
}

void CDS_List::Set(int32_t pos, const RValue* value, RValue* previous)
{
    if (pos < 0) {
        VM_Error("DS_LIST index is negative (%d)\n", pos);
        return;
    }
    // Computed in 64 bits, so pos + 1 cannot overflow at the largest position. With size 3, pos 10
    // gives size 11, and slots 3 to 9 become elements holding what was last left there.
    const int64_t size = pos >= m_size ? static_cast<int64_t>(pos) + 1 : m_size;
    if (size >= m_capacity && !Reserve(size + 16)) return;
    m_size = static_cast<int32_t>(size);
    // The old element has to be copied out before DS_Store overwrites it.
    if (previous != nullptr) Result_Copy(previous, &m_items[pos]);
    DS_Store(m_proxy, DS_KIND_LIST, this, &m_items[pos], value);
}

// Releases the element without destroying a nested map or list it owns; that happens in Clear.
// Later elements move down by one, so a loop that deletes while it counts upwards skips the
// element after each deletion.
void CDS_List::Delete(int32_t pos)
{
    if (pos < 0 || pos >= m_size) return;
    RValue_Release(&m_items[pos]);
    std::memmove(static_cast<void*>(&m_items[pos]), &m_items[pos + 1], sizeof(RValue) * static_cast<size_t>(m_size - pos - 1));
    // After the move the last slot repeats the bits of the one before it, so it is overwritten
    // without a release; otherwise one reference would be held twice. With size 5 and pos 4
    // nothing moves, and this resets the slot just released.
    RValue_InitReal(&m_items[m_size - 1], 0.0);
    --m_size;
}

// Linear search with the DsPrecision tolerance, so a real need not match the stored one exactly.
int32_t CDS_List::FindIndex(const RValue* value) const
{
    for (int32_t pos = 0; pos < m_size; ++pos) {
        if (RValue_Compare(&m_items[pos], value, DsPrecision) == 0) return pos;
    }
    return -1;
}

void CDS_List::Clear()
{
    DsLock lock;
    DsNestPass pass;
    m_stamp = pass.Number();
    for (int32_t pos = 0; pos < m_size; ++pos) {
        // The order matters: the marks say what to destroy, so they are cut from the kind only
        // afterwards, and the release then sees a plain value.
        DS_DestroyNested(&m_items[pos]);
        m_items[pos].kind &= 0x0000FFFFu;
        RValue_Release(&m_items[pos]);
    }
    m_size = 0;
    DS_GCProxy::Retire(m_proxy);
}

void CDS_List::Assign(const CDS_List* source)
{
    // A list copied onto itself must stop here, since the next loop would release the very
    // elements to be copied.
    if (source == this) return;
    // The elements go as values: what they own is shared with the source, never destroyed.
    for (int32_t pos = 0; pos < m_size; ++pos) RValue_Release(&m_items[pos]);
    // Set before Reserve, so that a failure there leaves an empty list and not a count of released
    // elements.
    m_size = 0;
    if (!Reserve(source->m_capacity)) return;
    if (source->m_proxy != nullptr && m_proxy == nullptr) m_proxy = new DS_GCProxy(DS_KIND_LIST, this);
    // Runs over the source's whole capacity, spare slots included; Reserve has made sure that they
    // fit.
    for (int32_t pos = 0; pos < source->m_capacity; ++pos) DS_StoreValue(m_proxy, &m_items[pos], &source->m_items[pos]);
    m_size = source->m_size;
}

void CDS_List::Sort(bool ascending)
{
    if (m_size < 2) return;
    const int32_t sign = ascending ? 1 : -1;
    // Sorts a bitwise copy, so no reference count changes. The list itself is written only by the
    // last step, and a failed allocation or merge leaves the old order intact.
    DsScratch<RValue> sorted(m_size);
    if (sorted.Get() == nullptr) return;
    std::memcpy(static_cast<void*>(sorted.Get()), m_items, sizeof(RValue) * static_cast<size_t>(m_size));
    if (!DsSort_Merge(sorted.Get(), m_size, [&](const RValue& a, const RValue& b) { return RValue_Compare(&a, &b, DsPrecision) * sign; }))
        return;
    std::memcpy(static_cast<void*>(m_items), sorted.Get(), sizeof(RValue) * static_cast<size_t>(m_size));
}

// Swaps two random positions, possibly the same one, eight times per element: 10 elements take 80
// swaps and 160 calls of Random_Below. An empty list makes no call, so zero is never passed as the
// limit.
void CDS_List::Shuffle()
{
    const int64_t swaps = 8 * static_cast<int64_t>(m_size);
    for (int64_t k = 0; k < swaps; ++k) {
        const uint32_t i = Random_Below(m_size);
        const uint32_t j = Random_Below(m_size);
        RValue held;
        std::memcpy(static_cast<void*>(&held), &m_items[i], sizeof(RValue));
        std::memcpy(static_cast<void*>(&m_items[i]), &m_items[j], sizeof(RValue));
        std::memcpy(static_cast<void*>(&m_items[j]), &held, sizeof(RValue));
    }
}

void CDS_List::MarkValues() const
{
    for (int32_t pos = 0; pos < m_size; ++pos) GC_MarkRValue(&m_items[pos]);
}

int32_t DsList_Create() { return DS_CreateIn(g_DsLists); }

void DsList_DestroyId(int32_t id)
{
    CDS_List* list = g_DsLists.Get(id);
    if (list == nullptr) return;
    // The slot is emptied before the delete, so nested destruction that meets this id again finds
    // no list there.
    g_DsLists.Empty(id);
    delete list;
}

// ---------------------------------------------------------------------------------------------
// Built-ins

namespace {

// Null when the id names no list; the handlers then return without touching any list.
CDS_List* ListArg(const RValue* args, int32_t argc, int32_t index = 0)
{
    return DS_Checked(g_DsLists, Arg_GetInt32(args, argc, index));
}

void F_ListCreate(RValue* result, CInstance*, CInstance*, int32_t, RValue*) { Result_Real(result, DsList_Create()); }

void F_ListDestroy(RValue*, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    const int32_t id = Arg_GetInt32(args, argc, 0);
    // Only an id outside the table goes to DS_BadId. An id in range whose slot is empty passes on
    // to DsList_DestroyId, which does nothing.
    if (!g_DsLists.InRange(id)) {
        DS_BadId();
        return;
    }
    DsList_DestroyId(id);
}

void F_ListClear(RValue*, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    if (CDS_List* list = ListArg(args, argc)) list->Clear();
}

void F_ListCopy(RValue*, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    CDS_List* destination = ListArg(args, argc, 0);
    if (destination == nullptr) return;
    CDS_List* source = ListArg(args, argc, 1);
    if (source == nullptr) return;
    destination->Assign(source);
}

void F_ListSize(RValue* result, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    if (CDS_List* list = ListArg(args, argc)) Result_Real(result, list->Size());
}

void F_ListEmpty(RValue* result, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    if (CDS_List* list = ListArg(args, argc)) Result_Real(result, list->Size() == 0 ? 1.0 : 0.0);
}

void F_ListAdd(RValue*, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    if (argc < 2) {
        DS_BadId();
        return;
    }
    CDS_List* list = ListArg(args, argc);
    if (list == nullptr) return;
    // Values are appended in argument order: an argc of 4 adds three elements.
    for (int32_t i = 1; i < argc; ++i) list->Add(&args[i]);
}

void F_ListInsert(RValue*, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    if (CDS_List* list = ListArg(args, argc)) list->Insert(Arg_GetInt32(args, argc, 1), DS_ArgValue(args, argc, 2));
}

void F_ListReplace(RValue*, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    if (CDS_List* list = ListArg(args, argc)) list->Replace(Arg_GetInt32(args, argc, 1), DS_ArgValue(args, argc, 2));
}

void F_ListDelete(RValue*, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    if (CDS_List* list = ListArg(args, argc)) list->Delete(Arg_GetInt32(args, argc, 1));
}

void F_ListFindIndex(RValue* result, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    if (CDS_List* list = ListArg(args, argc)) Result_Real(result, list->FindIndex(DS_ArgValue(args, argc, 1)));
}

// A position outside the list leaves result as it was passed in.
void F_ListFindValue(RValue* result, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    CDS_List* list = ListArg(args, argc);
    if (list == nullptr) return;
    if (const RValue* element = list->GetValue(Arg_GetInt32(args, argc, 1))) DS_CopyOut(result, element);
}

void IsMarked(RValue* result, int32_t argc, RValue* args, uint32_t mark)
{
    CDS_List* list = ListArg(args, argc);
    if (list == nullptr) return;
    if (const RValue* element = list->GetValue(Arg_GetInt32(args, argc, 1))) Result_Bool(result, DsValue_HasMark(element, mark));
}

void F_ListIsMap(RValue* result, CInstance*, CInstance*, int32_t argc, RValue* args) { IsMarked(result, argc, args, DS_MARK_MAP); }
void F_ListIsList(RValue* result, CInstance*, CInstance*, int32_t argc, RValue* args) { IsMarked(result, argc, args, DS_MARK_LIST); }

// Answers -1 unless the element is found, else the element itself. The mark is added to the kind
// in place and the value stays; from then on Clear treats the element as owning the structure it
// names.
void MarkAs(RValue* result, int32_t argc, RValue* args, uint32_t mark)
{
    Result_Real(result, -1);
    CDS_List* list = ListArg(args, argc);
    if (list == nullptr) return;
    RValue* element = list->GetValue(Arg_GetInt32(args, argc, 1));
    if (element == nullptr) return;
    element->kind |= mark;
    DS_CopyOut(result, element);
}

void F_ListMarkAsList(RValue* result, CInstance*, CInstance*, int32_t argc, RValue* args) { MarkAs(result, argc, args, DS_MARK_LIST); }
void F_ListMarkAsMap(RValue* result, CInstance*, CInstance*, int32_t argc, RValue* args) { MarkAs(result, argc, args, DS_MARK_MAP); }

void F_ListSort(RValue*, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    if (CDS_List* list = ListArg(args, argc)) list->Sort(Arg_GetBool(args, argc, 1));
}

void F_ListShuffle(RValue*, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    if (CDS_List* list = ListArg(args, argc)) list->Shuffle();
}

void F_ListWrite(RValue* result, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    if (CDS_List* list = ListArg(args, argc)) list->WriteText(result);
}

void F_ListRead(RValue*, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    CDS_List* list = ListArg(args, argc);
    if (list == nullptr) return;
    const char* text = Arg_GetString(args, argc, 1);
    // Legacy reading needs a third argument above 0. The answer of ReadText is not passed on: a
    // text of no known version leaves the list as it was.
    const bool legacy = argc > 2 && Arg_GetInt32(args, argc, 2) > 0;
    list->ReadText(text, legacy);
}

void F_ListSet(RValue*, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    const int32_t id = Arg_GetInt32(args, argc, 0);
    CDS_List* list = DS_Checked(g_DsLists, id);
    if (list == nullptr) return;
    const int32_t pos = Arg_GetInt32(args, argc, 1);
    // Caught ahead of the same test in Set, so here a negative position prints a console line with
    // the list's id and does not reach VM_Error.
    if (pos < 0) {
        OutputConsole->Output("LIST %d index is negative (%d)\n", id, pos);
        return;
    }
    list->Set(pos, DS_ArgValue(args, argc, 2), nullptr);
}

// Answers the element that was there before, as x++ does, by handing result to Set as previous. A
// negative position leaves result untouched.
void F_ListSetPost(RValue* result, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    if (CDS_List* list = ListArg(args, argc)) list->Set(Arg_GetInt32(args, argc, 1), DS_ArgValue(args, argc, 2), result);
}

// Answers the new value, as ++x does, taken from the argument and not read back from the list.
void F_ListSetPre(RValue* result, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    CDS_List* list = ListArg(args, argc);
    if (list == nullptr) return;
    list->Set(Arg_GetInt32(args, argc, 1), DS_ArgValue(args, argc, 2), nullptr);
    Result_Copy(result, DS_ArgValue(args, argc, 2));
}

}  // namespace

// Binds script names to handlers. ds_list_add is registered with -1 because its handler takes as
// many values as argc brings.
void DsList_RegisterBuiltins()
{
    Code_Function_Add("ds_list_create", F_ListCreate, 0);
    Code_Function_Add("ds_list_destroy", F_ListDestroy, 1);
    Code_Function_Add("ds_list_clear", F_ListClear, 1);
    Code_Function_Add("ds_list_copy", F_ListCopy, 2);
    Code_Function_Add("ds_list_size", F_ListSize, 1);
    Code_Function_Add("ds_list_empty", F_ListEmpty, 1);
    Code_Function_Add("ds_list_add", F_ListAdd, -1);
    Code_Function_Add("ds_list_insert", F_ListInsert, 3);
    Code_Function_Add("ds_list_replace", F_ListReplace, 3);
    Code_Function_Add("ds_list_delete", F_ListDelete, 2);
    Code_Function_Add("ds_list_find_index", F_ListFindIndex, 2);
    Code_Function_Add("ds_list_find_value", F_ListFindValue, 2);
    Code_Function_Add("ds_list_is_map", F_ListIsMap, 2);
    Code_Function_Add("ds_list_is_list", F_ListIsList, 2);
    Code_Function_Add("ds_list_mark_as_list", F_ListMarkAsList, 2);
    Code_Function_Add("ds_list_mark_as_map", F_ListMarkAsMap, 2);
    Code_Function_Add("ds_list_sort", F_ListSort, 2);
    Code_Function_Add("ds_list_shuffle", F_ListShuffle, 1);
    Code_Function_Add("ds_list_write", F_ListWrite, 1);
    Code_Function_Add("ds_list_read", F_ListRead, 2);
    Code_Function_Add("ds_list_set", F_ListSet, 3);
    Code_Function_Add("ds_list_set_post", F_ListSetPost, 3);
    Code_Function_Add("ds_list_set_pre", F_ListSetPre, 3);
}
