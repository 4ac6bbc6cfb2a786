// Growable arrays for resource tables and lists. They differ in what they own:
// cARRAY_CLASS owns objects, cARRAY_MEMORY owns memory blocks, cARRAY_STRUCTURE holds plain
// values and cARRAY_CLASS_NO_DELETE holds objects it does not own. The template argument is
// the slot type (a pointer for the first three).
//
// Storage comes from the memory manager and never shrinks: shrinking to a length other than 0
// keeps the entries beyond it, and growing back within the storage shows them again. Slots
// beyond the largest length ever set read as null (zero).
#pragma once

#include <cstdint>
#include <cstring>
#include <type_traits>

#include "platform/MemoryManager.h"

// What each kind does with an entry when its array is set to length 0.
struct cARRAY_KeepEntries {
    template <typename T>
    static void Release(T) {}
};
struct cARRAY_DeleteObjects {
    template <typename T>
    static void Release(T object) { delete object; }
};
struct cARRAY_FreeOwnedBlocks {
    template <typename T>
    static void Release(T block)
    {
        const void* p = static_cast<const void*>(block);
        if (p != nullptr && MemoryManager::IsAllocated(p)) QV_FREE(const_cast<void*>(p));
    }
};

// Length, storage and the length changes every kind shares. With kClearSlots false (plain
// values) a change to length 0 only frees the storage.
template <typename T, typename Policy, bool kClearSlots = true>
class cARRAY_BASE {
    static_assert(std::is_trivially_copyable_v<T>, "slots are moved and zero-filled as raw memory");

public:
    int32_t length = 0;
    T* items = nullptr;

    cARRAY_BASE() = default;
    ~cARRAY_BASE() { SetLength(0); }
    cARRAY_BASE(const cARRAY_BASE&) = delete;
    cARRAY_BASE& operator=(const cARRAY_BASE&) = delete;

    int32_t Length() const { return length; }
    T& operator[](int32_t index) { return items[index]; }
    const T& operator[](int32_t index) const { return items[index]; }
    // Bounds-checked read: a zero value outside 0 .. length - 1.
    T Get(int32_t index) const { return (index >= 0 && index < length) ? items[index] : T{}; }
    T* begin() const { return items; }
    T* end() const { return items + length; }

    // New length n (negative n is ignored). At 0, each slot is cleared and its former entry
    // released as the kind says, then the storage is freed.
    void SetLength(int32_t n)
    {
        if (n < 0 || n == length) return;
        if (n > 0) {
            Resize(n);
            return;
        }
        if constexpr (kClearSlots) {
            for (int32_t i = 0; i < length; ++i) {
                T entry = items[i];
                items[i] = T{};
                Policy::Release(entry);
            }
        }
        QV_FREE(items);
        items = nullptr;
        length = 0;
        m_initialised = 0;
    }
    // The same as SetLength (0).
    void Clear() { SetLength(0); }

private:
    void Resize(int32_t n)
    {
        T* grown = static_cast<T*>(QV_REALLOC(items, sizeof(T) * static_cast<size_t>(n)));
        if (grown == nullptr) return;
        items = grown;
        // Our own zeroing of never-used slots does not depend on how much of a block the
        // allocator cleared.
        if (n > m_initialised) {
            std::memset(static_cast<void*>(items + m_initialised), 0, sizeof(T) * static_cast<size_t>(n - m_initialised));
            m_initialised = n;
        }
        length = n;
    }

    int32_t m_initialised = 0;  // largest length since the storage was made
};

// Owns its objects. Plain form: SetLength and the slots. List form: Add fills the first
// empty slot and grows by the growth step when every slot up to the capacity (the length)
// has been filled.
template <typename T>
class cARRAY_CLASS : public cARRAY_BASE<T, cARRAY_DeleteObjects> {
    static_assert(std::is_pointer_v<T>, "cARRAY_CLASS holds object pointers");

public:
    int32_t used = 0;  // list form: one past the highest slot ever filled
    int32_t step = 8;  // list form: growth step, always positive

    explicit cARRAY_CLASS(int32_t growthStep = 8) : step(growthStep > 0 ? growthStep : 8) {}

    int32_t Capacity() const { return this->length; }

    // At 0 every object is destroyed and the storage freed.
    void SetLength(int32_t n)
    {
        cARRAY_BASE<T, cARRAY_DeleteObjects>::SetLength(n);
        if (used > this->length) used = this->length;
    }
    void Clear() { SetLength(0); }

    // Stores the item in the first empty slot and answers its index (-1 when the storage
    // could not grow).
    int32_t Add(T item)
    {
        if (used > this->length) used = this->length;
        for (int32_t i = 0; i < used; ++i) {
            if (this->items[i] == nullptr) {
                this->items[i] = item;
                return i;
            }
        }
        // Slots filled directly through the plain form count as used.
        while (used < this->length && this->items[used] != nullptr) ++used;
        if (used == this->length) {
            SetLength(this->length + step);
            if (used >= this->length) return -1;
        }
        this->items[used] = item;
        return used++;
    }

    // Destroys the object in a slot and empties the slot for reuse.
    void Delete(int32_t index)
    {
        if (index < 0 || index >= this->length) return;
        T object = this->items[index];
        this->items[index] = nullptr;
        cARRAY_DeleteObjects::Release(object);
    }
};

// Holds objects it does not own: at 0 the slots are only cleared.
template <typename T>
    requires std::is_pointer_v<T>
using cARRAY_CLASS_NO_DELETE = cARRAY_BASE<T, cARRAY_KeepEntries>;

// Pointers to memory blocks. An entry may point into memory the memory manager did not hand
// out (the loaded game data, for instance); only the blocks it did hand out are owned, and
// SetLength (0) and Clear free those.
template <typename T>
    requires std::is_pointer_v<T>
using cARRAY_MEMORY = cARRAY_BASE<T, cARRAY_FreeOwnedBlocks>;

// Plain values: at 0 only the storage is freed.
template <typename T>
using cARRAY_STRUCTURE = cARRAY_BASE<T, cARRAY_KeepEntries, false>;
