/*
 * Keeps maps from script values to script values and offers them to scripts as the ds_map
 * built-ins. An entry is reachable in two ways: through its node in m_table, whose order is the
 * iteration order, and through m_runs, which holds for a hash the chain of entries that share it.
 * Append and Unlink keep the two in step, and FreeEntries empties both. Find hashes the key and
 * compares only along its chain, while FindNext and FindPrevious walk the table. Built-ins that
 * use an existing map hold DsLock from the lookup to the result; Clear and DsMap_DestroyId lock
 * again inside, so the lock has to allow nesting.
 */
#include "data/DsMap.h"

#include "data/DsCompare.h"
#include "data/SecureMap.h"
#include "platform/Checksum.h"
#include "platform/MemoryManager.h"
#include "platform/Numeric.h"
#include "value/Array.h"
#include "value/GC.h"
#include "vm/BuiltinTable.h"
#include "vm/RuntimeError.h"

// The hash depends on the kind without its marks. Kinds left to the default case are hashed as the
// double they convert to, so an int32 5 and a real 5.0 share a hash and can find each other. Reals
// are hashed by their bits: two that differ slightly normally get different hashes, and the
// comparison tolerance never brings them together. Two int64 values too large for a double to tell
// apart share a hash, and the comparison in FindHashed decides.
int32_t DsMap_HashKey(const RValue* key)
{
    switch (key->kind & KIND_MASK) {
    case VALUE_REAL: return static_cast<int32_t>(CRC32_Buffer(&key->val, sizeof(double)));
    case VALUE_STRING: return static_cast<int32_t>(CRC32_String(key->pRefString != nullptr ? key->pRefString->m_thing : nullptr));
    // Hashed by address and not by content, so two arrays with equal elements normally land under
    // different hashes.
    case VALUE_ARRAY:
    case VALUE_PTR:
    case VALUE_VEC3:
    case VALUE_OBJECT:
    case VALUE_VEC4:
    case VALUE_VEC44:
    case VALUE_ACCESSOR: return static_cast<int32_t>(CRC32_Buffer(&key->ptr, sizeof(void*)));
    case VALUE_UNDEFINED:
    case VALUE_UNSET: return 0;
    default: {
        const double d = RValue_ToReal(key);
        return static_cast<int32_t>(CRC32_Buffer(&d, sizeof(double)));
    }
    }
}

// ---------------------------------------------------------------------------------------------
// The map

namespace {

DsMapEntry* NewEntry() { return static_cast<DsMapEntry*>(QV_ALLOC(sizeof(DsMapEntry), true)); }

// Looks at the key alone and ignores the hash, for the walks that go through the whole table.
bool KeysEqual(const DsMapNode* node, const RValue* key) { return RValue_Compare(&node->value->key, key, DsPrecision) == 0; }

// Keys that Set takes: plain values, arrays, pointers and function values, no other object.
bool KeyKindAllowed(const RValue* key)
{
    switch (key->kind & KIND_MASK) {
    case VALUE_REAL:
    case VALUE_STRING:
    case VALUE_ARRAY:
    case VALUE_PTR:
    case VALUE_UNDEFINED:
    case VALUE_INT32:
    case VALUE_INT64:
    case VALUE_BOOL: return true;
    case VALUE_OBJECT: return RValue_IsFunctionObject(key);
    default: return false;
    }
}

}  // namespace

CDS_Map::CDS_Map(int32_t buckets) : m_table(new DsMapTable(buckets)) {}

CDS_Map::~CDS_Map()
{
    // Clear walks m_table, so the table must outlive it.
    Clear();
    delete m_table;
    m_table = nullptr;
    DS_GCProxy::Retire(m_proxy);
}

// Adds the entry to the table and to the end of its hash chain. Since chains are searched from the
// front, the entry appended first wins when two have equal keys. With A and then B under one hash,
// the run is {A, B}, A's next is B and B's previous is A.
void CDS_Map::Append(int32_t hash, DsMapEntry* entry)
{
    entry->node = m_table->Insert(hash, entry);
    entry->nextSameHash = nullptr;
    if (HashRun* run = m_runs.Find(hash)) {
        entry->previousSameHash = run->last;
        run->last->nextSameHash = entry;
        run->last = entry;
        return;
    }
    entry->previousSameHash = nullptr;
    m_runs.Insert(hash, HashRun{entry, entry});
}

// Takes the entry out of its chain and out of the table but does not free it; the caller still
// owns its key, value and memory. Entry and hash are read first because the node is gone after
// DeleteNode.
void CDS_Map::Unlink(DsMapNode* node)
{
    DsMapEntry* entry = node->value;
    const int32_t hash = node->key;
    if (HashRun* run = m_runs.Find(hash)) {
        if (entry->previousSameHash != nullptr)
            entry->previousSameHash->nextSameHash = entry->nextSameHash;
        else
            run->first = entry->nextSameHash;
        if (entry->nextSameHash != nullptr)
            entry->nextSameHash->previousSameHash = entry->previousSameHash;
        else
            run->last = entry->previousSameHash;
        // The chain has become empty: a run left behind would hold null ends, and the next Append
        // under this hash would write through its null last.
        if (run->first == nullptr) m_runs.Delete(hash);
    }
    m_table->DeleteNode(node);
}

DsMapEntry* CDS_Map::Find(const RValue* key) const { return FindHashed(key, DsMap_HashKey(key)); }

DsMapEntry* CDS_Map::FindHashed(const RValue* key, int32_t hash) const
{
    const HashRun* run = m_runs.Find(hash);
    // Only entries with exactly this hash are compared; a hash without a run ends the search at
    // once.
    for (DsMapEntry* entry = run != nullptr ? run->first : nullptr; entry != nullptr; entry = entry->nextSameHash) {
        if (RValue_Compare(&entry->key, key, DsPrecision) == 0) return entry;
    }
    return nullptr;
}

bool CDS_Map::Add(const RValue* key, const RValue* value)
{
    // Hashed once, for both the search and the insertion. A key that exists keeps its old value
    // and the answer is false.
    const int32_t hash = DsMap_HashKey(key);
    if (FindHashed(key, hash) != nullptr) return false;
    InsertHashed(key, value, hash);
    return true;
}

// Does not look for an equal key, so the caller must know that there is none, as Set and Replace
// do after their search. A second entry with the same key would stay hidden from Find behind the
// first, yet still count and be iterated.
void CDS_Map::Insert(const RValue* key, const RValue* value) { InsertHashed(key, value, DsMap_HashKey(key)); }

void CDS_Map::InsertHashed(const RValue* key, const RValue* value, int32_t hash)
{
    // Both proxy checks come before the stores, because DS_StoreValue is handed m_proxy as it
    // stands at that moment.
    DS_NeedProxy(m_proxy, DS_KIND_MAP, this, key);
    DS_NeedProxy(m_proxy, DS_KIND_MAP, this, value);
    DsMapEntry* entry = NewEntry();
    DS_StoreValue(m_proxy, &entry->key, key);
    DS_StoreValue(m_proxy, &entry->value, value);
    Append(hash, entry);
}

void CDS_Map::Set(const RValue* key, const RValue* value, RValue* previous)
{
    if (!KeyKindAllowed(key)) VM_Error("Illegal key type for ds_map");
    DsMapEntry* entry = Find(key);
    if (entry == nullptr) {
        // For a new key there is no old value, so previous receives the new one: ds_map_set_post
        // on a missing key answers the value just given.
        if (previous != nullptr) Result_Copy(previous, value);
        Insert(key, value);
        return;
    }
    if (previous != nullptr) Result_Copy(previous, &entry->value);
    // The stored key is replaced too. It compares equal but may change its kind, for example from
    // real 5 to int64 5; the entry was found through the new key's hash, so its place in table and
    // chain stays right.
    DS_Store(m_proxy, DS_KIND_MAP, this, &entry->key, key);
    DS_Store(m_proxy, DS_KIND_MAP, this, &entry->value, value);
}

// True when an existing value was replaced, false when a new entry was made. Unlike Set, it keeps
// the stored key and does not test the key's kind.
bool CDS_Map::Replace(const RValue* key, const RValue* value)
{
    DsMapEntry* entry = Find(key);
    if (entry == nullptr) {
        Insert(key, value);
        return false;
    }
    DS_Store(m_proxy, DS_KIND_MAP, this, &entry->value, value);
    return true;
}

void CDS_Map::Delete(const RValue* key)
{
    DsMapEntry* entry = Find(key);
    if (entry == nullptr) return;
    // Unlinking comes first because it reads the entry's chain links. A nested map or list that
    // the value owns is not destroyed here.
    Unlink(entry->node);
    RValue_Release(&entry->key);
    RValue_Release(&entry->value);
    QV_FREE(entry);
}

DsMapEntry* CDS_Map::FindFirst() const
{
    const DsMapNode* node = m_table->First();
    return node != nullptr ? node->value : nullptr;
}

// The last entry in iteration order is the tail of the highest bucket in use, so the buckets are
// searched downwards from mask, the highest index. The cost grows with the empty buckets above it.
DsMapEntry* CDS_Map::FindLast() const
{
    for (int32_t b = m_table->mask; b >= 0; --b) {
        if (m_table->buckets[b].last != nullptr) return m_table->buckets[b].last->value;
    }
    return nullptr;
}

// Walks from the start to the key and answers the entry after it; null means either that the key
// is last or that it is missing. Each call searches again, so stepping through a large map this
// way takes quadratic time, which Begin and Next avoid.
DsMapEntry* CDS_Map::FindNext(const RValue* key) const
{
    for (const DsMapNode* node = m_table->First(); node != nullptr; node = m_table->Next(node)) {
        if (!KeysEqual(node, key)) continue;
        const DsMapNode* next = m_table->Next(node);
        return next != nullptr ? next->value : nullptr;
    }
    return nullptr;
}

DsMapEntry* CDS_Map::FindPrevious(const RValue* key) const
{
    // Trails one node behind the walk, so it is still null when the first entry matches.
    const DsMapNode* previous = nullptr;
    for (const DsMapNode* node = m_table->First(); node != nullptr; node = m_table->Next(node)) {
        if (KeysEqual(node, key)) return previous != nullptr ? previous->value : nullptr;
        previous = node;
    }
    return nullptr;
}

// Clear passes true and destroys what the values own; Assign passes false and only releases them.
// Nested structures go first, while the value that names them is still held.
void CDS_Map::FreeEntries(bool destroyNested)
{
    for (DsMapNode* node = m_table->First(); node != nullptr; node = m_table->Next(node)) {
        DsMapEntry* entry = node->value;
        if (destroyNested) DS_DestroyNested(&entry->value);
        RValue_Release(&entry->key);
        RValue_Release(&entry->value);
    }
    m_table->Clear(2);
    // The runs point at the entries, so they must be emptied together with the table.
    m_runs.Clear();
}

void CDS_Map::Clear()
{
    DsLock lock;
    DsNestPass pass;
    // Stamped before the entries are walked, because nested structures may own this map in turn.
    m_stamp = pass.Number();
    FreeEntries(true);
    DS_GCProxy::Retire(m_proxy);
}

void CDS_Map::Assign(const CDS_Map* source)
{
    // Freeing the entries of a map copied onto itself would leave nothing to copy.
    if (source == this) return;
    FreeEntries(false);
    if (source->m_proxy != nullptr && m_proxy == nullptr) m_proxy = new DS_GCProxy(DS_KIND_MAP, this);
    for (const DsMapNode* node = source->m_table->First(); node != nullptr; node = source->m_table->Next(node)) {
        DsMapEntry* entry = NewEntry();
        DS_StoreValue(m_proxy, &entry->key, &node->value->key);
        DS_StoreValue(m_proxy, &entry->value, &node->value->value);
        // The source node's key is already the hash, so nothing is hashed again; the bucket
        // follows from this map's own table, which may have another number of buckets.
        Append(node->key, entry);
    }
}

namespace {

// The id a nested list or map is given by: valid in its table (the caller holds DsMutex).
bool NestedIdValid(uint32_t mark, int32_t id)
{
    return mark == DS_MARK_MAP ? g_DsMaps.Get(id) != nullptr : g_DsLists.Get(id) != nullptr;
}

const char* InvalidIndexText(uint32_t mark) { return mark == DS_MARK_MAP ? "Invalid map index for value" : "Invalid list index for value"; }

}  // namespace

bool CDS_Map::AddOwned(const RValue* key, const RValue* id, uint32_t mark)
{
    // The kind is compared without masking, so an integer or a value that already carries a mark
    // is refused. The fraction is dropped for the check: 3.7 is tested as id 3.
    if (id->kind != VALUE_REAL || !NestedIdValid(mark, Numeric_TruncToInt32(id->val))) {
        VM_Error("%s", InvalidIndexText(mark));
        return false;
    }
    // A bitwise copy is enough, as a real holds no reference. When the key already exists, Add
    // answers false and this map does not take ownership.
    RValue owned = *id;
    owned.kind = mark;
    return Add(key, &owned);
}

// A text that is not null wins and real is then ignored. An existing key keeps its value, since
// this goes through Add.
void CDS_Map::AddRealOrString(const char* key, double real, const char* text)
{
    DsScopedValue k;
    DsScopedValue v;
    RValue_SetString(&k, key);
    if (text != nullptr)
        RValue_SetString(&v, text);
    else
        RValue_InitReal(&v, real);
    Add(&k, &v);
}

// Keys are marked as well as values, because a key can be an array or a function object.
void CDS_Map::MarkValues() const
{
    for (const DsMapNode* node = m_table->First(); node != nullptr; node = m_table->Next(node)) {
        GC_MarkRValue(&node->value->key);
        GC_MarkRValue(&node->value->value);
    }
}

DsMapIterator CDS_Map::Begin() const
{
    DsMapIterator it;
    it.table = m_table;
    it.node = m_table->First();
    // The bucket is the hash cut down by the mask, as with hash 21 and mask 7 giving bucket 5; -1
    // stands for an empty map or a finished walk.
    it.bucket = it.node != nullptr ? static_cast<int32_t>(static_cast<uint32_t>(it.node->key) & static_cast<uint32_t>(m_table->mask)) : -1;
    return it;
}

DsMapEntry* CDS_Map::Next(DsMapIterator* it)
{
    if (it->node == nullptr) return nullptr;
    DsMapEntry* entry = it->node->value;
    // The iterator moves on before the entry is returned. It then rests on the following node, so
    // the caller must not delete that following entry during the walk.
    it->node = it->table->Next(it->node);
    it->bucket = it->node != nullptr ? static_cast<int32_t>(static_cast<uint32_t>(it->node->key) & static_cast<uint32_t>(it->table->mask)) : -1;
    return entry;
}

int32_t DsMap_Publish(CDS_Map* map)
{
    DsLock lock;
    return DS_Publish(g_DsMaps, map);
}

int32_t DsMap_Create(int32_t buckets) { return DsMap_Publish(new CDS_Map(buckets)); }

void DsMap_DestroyId(int32_t id)
{
    DsLock lock;
    CDS_Map* map = g_DsMaps.Get(id);
    if (map == nullptr) return;
    // The slot is emptied before the delete, so nested destruction that leads back to this id
    // finds no map.
    g_DsMaps.Empty(id);
    delete map;
}

uint64_t DsMap_Serial(int32_t id)
{
    DsLock lock;
    return g_DsMaps.Serial(id);
}

// A slot may be used again by a later map, so the id alone does not identify one. Taking the
// serial with DsMap_Serial and comparing it here, under the same lock as the destruction, spares a
// newer map that has the same id.
void DsMap_DestroyIfSerial(int32_t id, uint64_t serial)
{
    DsLock lock;
    if (g_DsMaps.GetIfSerial(id, serial) != nullptr) DsMap_DestroyId(id);
}

// ---------------------------------------------------------------------------------------------
// Built-ins (each under DsMutex from first to last step)

namespace {

CDS_Map* MapArg(const RValue* args, int32_t argc, int32_t index = 0) { return DS_Checked(g_DsMaps, Arg_GetInt32(args, argc, index)); }

const RValue* ArgAt(const RValue* args, int32_t argc, int32_t index) { return DS_ArgValue(args, argc, index); }

// Without an argument the default bucket count is used. An argument of 0 or -5 also gives the
// default, and one above kDsMapMaxBuckets is cut to that limit.
void F_MapCreate(RValue* result, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    int32_t buckets = kDsMapDefaultBuckets;
    if (argc >= 1) {
        buckets = Arg_GetInt32(args, argc, 0);
        // No bucket at all would mask with -1; a huge count would take memory for nothing.
        if (buckets < 1) buckets = kDsMapDefaultBuckets;
        if (buckets > kDsMapMaxBuckets) buckets = kDsMapMaxBuckets;
    }
    Result_Real(result, DsMap_Create(buckets));
}

void F_MapDestroy(RValue*, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    DsLock lock;
    const int32_t id = Arg_GetInt32(args, argc, 0);
    // An id outside the table goes to DS_BadId, while an empty slot inside it is passed over
    // silently by DsMap_DestroyId.
    if (!g_DsMaps.InRange(id)) {
        DS_BadId();
        return;
    }
    DsMap_DestroyId(id);
}

void F_MapClear(RValue*, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    DsLock lock;
    if (CDS_Map* map = MapArg(args, argc)) map->Clear();
}

void F_MapCopy(RValue*, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    DsLock lock;
    // Argument 0 is the destination. Both ids are checked before Assign frees anything, and the
    // lock keeps both maps alive during the copy.
    CDS_Map* destination = MapArg(args, argc, 0);
    if (destination == nullptr) return;
    CDS_Map* source = MapArg(args, argc, 1);
    if (source == nullptr) return;
    destination->Assign(source);
}

void F_MapSize(RValue* result, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    DsLock lock;
    if (CDS_Map* map = MapArg(args, argc)) Result_Real(result, map->Size());
}

void F_MapEmpty(RValue* result, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    DsLock lock;
    if (CDS_Map* map = MapArg(args, argc)) Result_Real(result, map->Size() == 0 ? 1.0 : 0.0);
}

void F_MapAdd(RValue* result, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    DsLock lock;
    // Set first, so an id that names no map answers 0, the same as a key that already exists.
    Result_Real(result, 0);
    if (CDS_Map* map = MapArg(args, argc)) Result_Real(result, map->Add(ArgAt(args, argc, 1), ArgAt(args, argc, 2)) ? 1.0 : 0.0);
}

void F_MapSet(RValue*, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    DsLock lock;
    if (CDS_Map* map = MapArg(args, argc)) map->Set(ArgAt(args, argc, 1), ArgAt(args, argc, 2), nullptr);
}

void F_MapSetPre(RValue* result, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    DsLock lock;
    CDS_Map* map = MapArg(args, argc);
    if (map == nullptr) return;
    map->Set(ArgAt(args, argc, 1), ArgAt(args, argc, 2), nullptr);
    // Answers the new value from the argument, while ds_map_set_post answers what Set reports as
    // previous.
    Result_Copy(result, ArgAt(args, argc, 2));
}

void F_MapSetPost(RValue* result, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    DsLock lock;
    if (CDS_Map* map = MapArg(args, argc)) map->Set(ArgAt(args, argc, 1), ArgAt(args, argc, 2), result);
}

void AddNested(RValue* result, int32_t argc, RValue* args, uint32_t mark)
{
    DsLock lock;
    // Stays 0 when the map or the nested id is not valid or the key already exists.
    Result_Real(result, 0);
    CDS_Map* map = MapArg(args, argc);
    if (map == nullptr) return;
    if (map->AddOwned(ArgAt(args, argc, 1), ArgAt(args, argc, 2), mark)) Result_Real(result, 1);
}

void F_MapAddList(RValue* result, CInstance*, CInstance*, int32_t argc, RValue* args) { AddNested(result, argc, args, DS_MARK_LIST); }
void F_MapAddMap(RValue* result, CInstance*, CInstance*, int32_t argc, RValue* args) { AddNested(result, argc, args, DS_MARK_MAP); }

void F_MapReplace(RValue* result, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    DsLock lock;
    if (CDS_Map* map = MapArg(args, argc)) Result_Real(result, map->Replace(ArgAt(args, argc, 1), ArgAt(args, argc, 2)) ? 1.0 : 0.0);
}

void ReplaceNested(RValue* result, int32_t argc, RValue* args, uint32_t mark)
{
    DsLock lock;
    const int32_t mapId = Arg_GetInt32(args, argc, 0);
    CDS_Map* map = DS_Checked(g_DsMaps, mapId);
    if (map == nullptr) return;
    const int32_t id = Arg_GetInt32(args, argc, 2);
    // A map that owned itself would be nested without end. Lists have their own table, so an equal
    // number there is no conflict.
    if (mark == DS_MARK_MAP && id == mapId) {
        VM_Error("Unable to use same map for replace");
        return;
    }
    if (!NestedIdValid(mark, id)) {
        VM_Error("%s", InvalidIndexText(mark));
        return;
    }
    DsScopedValue owned;
    RValue_Copy(&owned, ArgAt(args, argc, 2));
    // Clears the top four bits before setting the mark, so a mark the argument brought along does
    // not remain beside the new one.
    owned.value.kind = (owned.value.kind & 0x0FFFFFFFu) | mark;
    Result_Real(result, map->Replace(ArgAt(args, argc, 1), &owned) ? 1.0 : 0.0);
}

void F_MapReplaceList(RValue* result, CInstance*, CInstance*, int32_t argc, RValue* args) { ReplaceNested(result, argc, args, DS_MARK_LIST); }
void F_MapReplaceMap(RValue* result, CInstance*, CInstance*, int32_t argc, RValue* args) { ReplaceNested(result, argc, args, DS_MARK_MAP); }

void F_MapDelete(RValue*, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    DsLock lock;
    if (CDS_Map* map = MapArg(args, argc)) map->Delete(ArgAt(args, argc, 1));
}

// Tests for the entry and not its value, so a key stored with undefined still counts as present.
void F_MapExists(RValue* result, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    DsLock lock;
    if (CDS_Map* map = MapArg(args, argc)) Result_Real(result, map->Find(ArgAt(args, argc, 1)) != nullptr ? 1.0 : 0.0);
}

// ds_map_keys_to_array and ds_map_values_to_array: into the array given, from its length on,
// or into a new one.
void ToArray(RValue* result, CInstance* self, int32_t argc, RValue* args, bool keys)
{
    DsLock lock;
    CDS_Map* map = MapArg(args, argc);
    if (map == nullptr) return;
    DsScopedValue target;
    if (argc >= 2 && (args[1].kind & KIND_MASK) == VALUE_ARRAY && args[1].pArray != nullptr) {
        RValue_Copy(&target, &args[1]);
    } else {
        if (argc >= 2) VM_Error("expected array got %s\n", RValue_KindName(&args[1]));
        target.value.pArray = Array_Create();
        target.value.kind = VALUE_ARRAY;
    }
    // Appending starts at the current length: an array of 2 and a map of 3 entries fill indexes 2,
    // 3 and 4. Keys and values are walked in the same order, so two new arrays taken from an
    // unchanged map match index by index.
    int32_t index = target.value.pArray->m_length;
    DsMapIterator it = map->Begin();
    while (DsMapEntry* entry = CDS_Map::Next(&it)) {
        DsScopedValue element;
        DS_CopyOut(&element, keys ? &entry->key : &entry->value);
        Array_SetElement(&target, &element, self, index++);
    }
    Result_Copy(result, &target);
}

void F_MapKeysToArray(RValue* result, CInstance* self, CInstance*, int32_t argc, RValue* args) { ToArray(result, self, argc, args, true); }
void F_MapValuesToArray(RValue* result, CInstance* self, CInstance*, int32_t argc, RValue* args) { ToArray(result, self, argc, args, false); }

// A missing key leaves result as it was passed in.
void F_MapFindValue(RValue* result, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    DsLock lock;
    CDS_Map* map = MapArg(args, argc);
    if (map == nullptr) return;
    if (const DsMapEntry* entry = map->Find(ArgAt(args, argc, 1))) DS_CopyOut(result, &entry->value);
}

void IsMarked(RValue* result, int32_t argc, RValue* args, uint32_t mark)
{
    DsLock lock;
    CDS_Map* map = MapArg(args, argc);
    if (map == nullptr) return;
    if (const DsMapEntry* entry = map->Find(ArgAt(args, argc, 1))) Result_Bool(result, DsValue_HasMark(&entry->value, mark));
}

void F_MapIsMap(RValue* result, CInstance*, CInstance*, int32_t argc, RValue* args) { IsMarked(result, argc, args, DS_MARK_MAP); }
void F_MapIsList(RValue* result, CInstance*, CInstance*, int32_t argc, RValue* args) { IsMarked(result, argc, args, DS_MARK_LIST); }

// The find family hands back a key.
template <DsMapEntry* (CDS_Map::*Find)(const RValue*) const>
void FindKeyFrom(RValue* result, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    DsLock lock;
    CDS_Map* map = MapArg(args, argc);
    if (map == nullptr) return;
    if (const DsMapEntry* entry = (map->*Find)(ArgAt(args, argc, 1))) DS_CopyOut(result, &entry->key);
}

template <DsMapEntry* (CDS_Map::*Find)() const>
void FindKeyAtEnd(RValue* result, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    DsLock lock;
    CDS_Map* map = MapArg(args, argc);
    if (map == nullptr) return;
    if (const DsMapEntry* entry = (map->*Find)()) DS_CopyOut(result, &entry->key);
}

void F_MapWrite(RValue* result, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    DsLock lock;
    if (CDS_Map* map = MapArg(args, argc)) map->WriteText(result);
}

void F_MapRead(RValue*, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    DsLock lock;
    CDS_Map* map = MapArg(args, argc);
    if (map == nullptr) return;
    // The legacy form is never asked for here, unlike ds_list_read with its third argument.
    map->ReadText(Arg_GetString(args, argc, 1), false);
}

}  // namespace

// The two array built-ins are registered with -1 because their target array is optional.
void DsMap_RegisterBuiltins()
{
    Code_Function_Add("ds_map_create", F_MapCreate, 0);
    Code_Function_Add("ds_map_destroy", F_MapDestroy, 1);
    Code_Function_Add("ds_map_clear", F_MapClear, 1);
    Code_Function_Add("ds_map_copy", F_MapCopy, 2);
    Code_Function_Add("ds_map_size", F_MapSize, 1);
    Code_Function_Add("ds_map_empty", F_MapEmpty, 1);
    Code_Function_Add("ds_map_add", F_MapAdd, 3);
    Code_Function_Add("ds_map_set", F_MapSet, 3);
    Code_Function_Add("ds_map_set_pre", F_MapSetPre, 3);
    Code_Function_Add("ds_map_set_post", F_MapSetPost, 3);
    Code_Function_Add("ds_map_add_list", F_MapAddList, 3);
    Code_Function_Add("ds_map_add_map", F_MapAddMap, 3);
    Code_Function_Add("ds_map_replace", F_MapReplace, 3);
    Code_Function_Add("ds_map_replace_list", F_MapReplaceList, 3);
    Code_Function_Add("ds_map_replace_map", F_MapReplaceMap, 3);
    Code_Function_Add("ds_map_delete", F_MapDelete, 2);
    Code_Function_Add("ds_map_exists", F_MapExists, 2);
    Code_Function_Add("ds_map_keys_to_array", F_MapKeysToArray, -1);
    Code_Function_Add("ds_map_values_to_array", F_MapValuesToArray, -1);
    Code_Function_Add("ds_map_find_value", F_MapFindValue, 2);
    Code_Function_Add("ds_map_is_map", F_MapIsMap, 2);
    Code_Function_Add("ds_map_is_list", F_MapIsList, 2);
    Code_Function_Add("ds_map_find_previous", FindKeyFrom<&CDS_Map::FindPrevious>, 2);
    Code_Function_Add("ds_map_find_next", FindKeyFrom<&CDS_Map::FindNext>, 2);
    Code_Function_Add("ds_map_find_first", FindKeyAtEnd<&CDS_Map::FindFirst>, 1);
    Code_Function_Add("ds_map_find_last", FindKeyAtEnd<&CDS_Map::FindLast>, 1);
    Code_Function_Add("ds_map_write", F_MapWrite, 1);
    Code_Function_Add("ds_map_read", F_MapRead, 2);
    // The secure map built-ins are registered as part of this call.
    DsSecure_RegisterBuiltins();
}
