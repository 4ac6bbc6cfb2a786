// ds_map: a hash map from script values to script values over a chained hash with a fixed
// number of buckets. Iteration follows the buckets in order and, within a bucket, insertion
// order; find_first/find_next, the key and value arrays, the text form and the JSON form all
// walk in that order. Values may carry ownership marks that make the map own nested maps and
// lists.
#pragma once

#include <cstdint>

#include "data/DsCore.h"
#include "platform/ChainedHash.h"
#include "platform/HashMap.h"
#include "value/RValue.h"

struct DsMapEntry;
using DsMapTable = ChainedHash<DsMapEntry>;
using DsMapNode = DsMapTable::Node;

// One entry: it owns both values. The entries of one hash are also linked in chain order, so
// that a look-up goes straight to them instead of walking the whole bucket.
struct DsMapEntry {
    RValue key;
    RValue value;
    DsMapEntry* nextSameHash;
    DsMapEntry* previousSameHash;
    DsMapNode* node;  // its node in the bucket chain
};

// The hash of a key by its kind: CRC-32 of a real's 8 bytes, of a string's text, of a reference
// kind's payload pointer; 0 for undefined and unset; other kinds as the real they convert to.
int32_t DsMap_HashKey(const RValue* key);

constexpr int32_t kDsMapDefaultBuckets = 256;
// ds_map_create's bucket count is bounded by this.
constexpr int32_t kDsMapMaxBuckets = 1 << 20;

// A cursor over the entries in iteration order.
struct DsMapIterator {
    int32_t bucket = -1;  // -1 at the end
    DsMapNode* node = nullptr;
    const DsMapTable* table = nullptr;
};

class CDS_Map {
public:
    DsMapTable* m_table;
    uint32_t m_stamp = 0;  // pass of nested destruction
    DS_GCProxy* m_proxy = nullptr;
    bool m_converting = false;  // while its JSON form is being built

    explicit CDS_Map(int32_t buckets = kDsMapDefaultBuckets);
    ~CDS_Map();
    CDS_Map(const CDS_Map&) = delete;
    CDS_Map& operator=(const CDS_Map&) = delete;

    // The entry whose key compares equal, first in chain order among the keys of its hash.
    DsMapEntry* Find(const RValue* key) const;
    // Nothing and false when the key is present; else a new entry holding copies, true.
    bool Add(const RValue* key, const RValue* value);
    // Checks the key's kind ("Illegal key type for ds_map"); replaces the key and value of an
    // entry found, else adds one. previous (when given, holding nothing) receives the stored
    // value (marks included) or, for a new key, a copy of the value.
    void Set(const RValue* key, const RValue* value, RValue* previous);
    // Adds when absent (false), else replaces the value (true).
    bool Replace(const RValue* key, const RValue* value);
    void Delete(const RValue* key);
    int32_t Size() const { return m_table->count; }
    DsMapEntry* FindFirst() const;
    DsMapEntry* FindLast() const;
    DsMapEntry* FindNext(const RValue* key) const;
    DsMapEntry* FindPrevious(const RValue* key) const;
    // Under DsMutex: owned structures destroyed, keys and values released, every entry freed.
    void Clear();
    void Assign(const CDS_Map* source);
    // Appends an entry under the key's hash without looking for an equal key (the old text form
    // does so).
    void Insert(const RValue* key, const RValue* value);
    // Adds key -> id with the ownership mark, so that the map owns the list or map the id names
    // (ds_map_add_list, ds_map_add_map): the id must be a plain real naming one, else the runtime
    // error "Invalid list index for value" or "Invalid map index for value". True when added.
    bool AddOwned(const RValue* key, const RValue* id, uint32_t mark);
    // key -> the text when one is given, else key -> the real (an add: a present key stays).
    void AddRealOrString(const char* key, double real, const char* text);
    void MarkValues() const;
    // The text form (ds_map_write) into out, released first.
    void WriteText(RValue* out) const;
    // Rebuilds the map from its text form; false for a text that is not one of its versions (the map is cleared first whatever the text; legacy has no effect).
    bool ReadText(const char* text, bool legacy);

    DsMapIterator Begin() const;
    // The entry at the cursor and the cursor moved on; null at the end.
    static DsMapEntry* Next(DsMapIterator* it);

private:
    DsMapEntry* FindHashed(const RValue* key, int32_t hash) const;
    void InsertHashed(const RValue* key, const RValue* value, int32_t hash);
    void Append(int32_t hash, DsMapEntry* entry);
    void Unlink(DsMapNode* node);
    void FreeEntries(bool destroyNested);

    // The first and last entry of each hash.
    struct HashRun {
        DsMapEntry* first;
        DsMapEntry* last;
    };
    CHashMap<int32_t, HashRun> m_runs;
};

// A filled map put into the first free slot under DsMutex: its id, or -1 (the map destroyed).
int32_t DsMap_Publish(CDS_Map* map);
// A new map (buckets as given) in the first free slot, under DsMutex; its id.
int32_t DsMap_Create(int32_t buckets = kDsMapDefaultBuckets);
// Destroys the map of a valid id and empties its slot (nothing for an empty slot).
void DsMap_DestroyId(int32_t id);
// The serial of the map at the id (0 for none), under DsMutex: with the id it names that very
// map, not whichever map takes the id after it is gone.
uint64_t DsMap_Serial(int32_t id);
// Destroys the map at the id only while it is the one of that serial.
void DsMap_DestroyIfSerial(int32_t id, uint64_t serial);

void DsMap_RegisterBuiltins();
