// The table shape that sprites, backgrounds and fonts share: records by index (an empty slot is
// null) with a parallel array of owned name texts, and the accessors every resource table
// answers in one way.
#pragma once

#include <cstdint>
#include <cstring>

#include "platform/DataReader.h"
#include "platform/MemoryManager.h"
#include "vm/InterpreterSupport.h"

// Tables are globals: nothing is freed by a destructor at exit (the records may need the texture
// table and the memory manager, which can be gone by then); the owners free them at shut-down.
template <typename T>
class ResourceTable {
public:

    // Room for at least n slots; new slots are empty.
    void Reserve(int32_t n)
    {
        if (n <= capacity) return;
        MemoryManager::ReAllocRef(items, sizeof(T*) * static_cast<size_t>(n), __FILE__, __LINE__);
        MemoryManager::ReAllocRef(names, sizeof(char*) * static_cast<size_t>(n), __FILE__, __LINE__);
        for (int32_t i = capacity; i < n; ++i) {
            items[i] = nullptr;
            names[i] = nullptr;
        }
        capacity = n;
    }
    // n slots; the storage grows as needed.
    void SetCount(int32_t n)
    {
        Reserve(n);
        count = n;
    }

    T* Data(int32_t index) const { return index >= 0 && index < count ? items[index] : nullptr; }
    // The slot's name; "<undefined>" for an index out of range or an empty slot.
    const char* Name(int32_t index) const
    {
        if (Data(index) == nullptr || names[index] == nullptr) return "<undefined>";
        return names[index];
    }
    // The lowest index of a record with exactly that name, or -1.
    int32_t FindLinear(const char* name) const
    {
        if (name == nullptr) return -1;
        for (int32_t i = 0; i < count; ++i)
            if (items[i] != nullptr && names[i] != nullptr && std::strcmp(names[i], name) == 0) return i;
        return -1;
    }
    int32_t CountUsed() const
    {
        int32_t used = 0;
        for (int32_t i = 0; i < count; ++i)
            if (items[i] != nullptr) ++used;
        return used;
    }
    // The slot takes a copy of the text (null: no name).
    void SetName(int32_t index, const char* text)
    {
        QV_FREE(names[index]);
        names[index] = text != nullptr ? String_Duplicate(text) : nullptr;
    }
    // Deletes the record and the name of a slot, leaving it empty.
    void Empty(int32_t index)
    {
        delete items[index];
        items[index] = nullptr;
        QV_FREE(names[index]);
        names[index] = nullptr;
    }
    // Every slot emptied; the count is 0, the storage stays.
    void DeleteAll()
    {
        for (int32_t i = 0; i < count; ++i) Empty(i);
        count = 0;
    }
    // Fills the table from a list chunk: a u32 count, then count u32 file offsets of records (0
    // leaves the slot empty). Each record is made by load(file, offset), a new T or null when it
    // does not lie inside the file; its name is the text its first word names. False, the table
    // holding what was read so far, when the list, a record or a name does not fit the file.
    template <typename Load>
    bool LoadList(const uint8_t* body, int64_t size, uint8_t* image, int64_t imageSize, Load load)
    {
        DataReader file(image, imageSize);
        DataReader list = file.Window(body - image, size);
        const uint32_t n = list.ReadCount(4);
        if (!list.Ok()) return false;
        Free();
        SetCount(static_cast<int32_t>(n));
        for (uint32_t i = 0; i < n; ++i) {
            const uint32_t offset = list.ReadU32();
            if (offset == 0) continue;
            DataReader record = file.From(offset);
            const char* name = record.ReadString();
            T* item = record.Ok() ? load(file, offset) : nullptr;
            if (item == nullptr) return false;
            items[i] = item;
            SetName(static_cast<int32_t>(i), name != nullptr ? name : "");
        }
        return true;
    }
    // Every slot emptied and the storage freed.
    void Free()
    {
        DeleteAll();
        QV_FREE(items);
        QV_FREE(names);
        items = nullptr;
        names = nullptr;
        capacity = 0;
    }

    T** items = nullptr;
    char** names = nullptr;
    int32_t count = 0;
    int32_t capacity = 0;
};
