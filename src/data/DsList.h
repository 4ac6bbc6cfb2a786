// ds_list: a growable sequence of script values addressed by position. Elements may carry
// ownership marks that make the list own nested maps and lists.
#pragma once

#include <cstdint>

#include "data/DsCore.h"
#include "value/RValue.h"

class CDS_List {
public:
    int32_t m_size = 0;
    int32_t m_capacity = 0;
    // capacity slots from the memory manager; slots past size keep what was last left there
    // (the real 0 or undefined, never a reference).
    RValue* m_items = nullptr;
    uint32_t m_stamp = 0;  // pass of nested destruction
    DS_GCProxy* m_proxy = nullptr;
    bool m_converting = false;  // while its JSON form is being built

    CDS_List() = default;
    virtual ~CDS_List();
    CDS_List(const CDS_List&) = delete;
    CDS_List& operator=(const CDS_List&) = delete;

    void Add(const RValue* value);
    // Nothing unless 0 <= pos <= size.
    void Insert(int32_t pos, const RValue* value);
    // Nothing unless 0 <= pos < size.
    void Replace(int32_t pos, const RValue* value);
    // A negative position raises "DS_LIST index is negative (%d)\n" and stores nothing; beyond
    // the end the list grows to pos + 1. previous (when given, holding nothing) receives the
    // element as stored, marks included.
    void Set(int32_t pos, const RValue* value, RValue* previous);
    void Delete(int32_t pos);
    RValue* GetValue(int32_t pos) const { return pos >= 0 && pos < m_size ? &m_items[pos] : nullptr; }
    // The first position whose element compares equal to the value, else -1.
    int32_t FindIndex(const RValue* value) const;
    int32_t Size() const { return m_size; }
    // Under DsMutex: owned structures destroyed, every element released; the storage stays.
    void Clear();
    // Becomes a copy of the source, marks included (what it held is released, never destroyed).
    void Assign(const CDS_List* source);
    void Sort(bool ascending);
    void Shuffle();
    // Queues the elements for the collector.
    void MarkValues() const;
    // The text form (ds_list_write) into out, released first.
    void WriteText(RValue* out) const;
    // Rebuilds the list from its text form; false for a text that is not one of its versions (the list is left as it was).
    bool ReadText(const char* text, bool legacy);

private:
    bool Reserve(int64_t capacity);
};

// A new list in the first free slot; its id.
int32_t DsList_Create();
// Destroys the list of a valid id and empties its slot (nothing for an empty slot).
void DsList_DestroyId(int32_t id);

void DsList_RegisterBuiltins();
