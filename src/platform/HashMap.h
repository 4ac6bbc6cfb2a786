// Open-addressing hash map with robin-hood probing, for text keys (names of variables,
// functions and assets) and integer keys (ids). Every property access probes one, so the
// probe is inline and keys are compared only when their stored hashes already agree.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "platform/MemoryManager.h"
#include "platform/Numeric.h"

// MurmurHash3, x86 32-bit variant.
uint32_t MurmurHash3_x86_32(const void* data, size_t length, uint32_t seed);
// MurmurHash3 (seed 0) over the bytes of the text, without its terminator; null hashes as "".
uint32_t Hash_String(const char* text);
// Byte-wise equality of two zero-terminated texts; null equals only null.
bool Hash_StringEqual(const char* a, const char* b);
// Multiplicative integer hash (the same as key * 0x9E3779B1 + 1; stored hashes keep 31 bits,
// where it also equals key * 0x1E3779B1 + 1).
inline uint32_t Hash_Int(int32_t key) { return 1u - static_cast<uint32_t>(key) * 0x61C8864Fu; }
// Key equality of the integer-keyed maps.
inline bool Hash_CompareInt(int32_t a, int32_t b) { return a == b; }

// How a key type is hashed and compared. Other key kinds (object addresses, for instance)
// give CHashMap their own policy with the same two members.
template <typename K>
struct CHashKeyTraits;

template <>
struct CHashKeyTraits<const char*> {
    static uint32_t Hash(const char* key) { return Hash_String(key); }
    static bool Equal(const char* a, const char* b) { return Hash_StringEqual(a, b); }
};

template <>
struct CHashKeyTraits<int32_t> {
    static uint32_t Hash(int32_t key) { return Hash_Int(key); }
    static bool Equal(int32_t a, int32_t b) { return a == b; }
};

template <>
struct CHashKeyTraits<uint32_t> {
    static uint32_t Hash(uint32_t key) { return Hash_Int(static_cast<int32_t>(key)); }
    static bool Equal(uint32_t a, uint32_t b) { return a == b; }
};

// Text keys are not copied: the owner keeps each key text alive while it is in the map.
template <typename K, typename V, typename Traits = CHashKeyTraits<K>>
class CHashMap {
    static_assert(std::is_trivially_copyable_v<K> && std::is_trivially_copyable_v<V>,
                  "entries are moved and zero-filled as raw memory");

public:
    // A stored hash of 0 marks an empty entry.
    struct Element {
        V value;
        K key;
        uint32_t hash;
    };

    // capacity is set by the owner before Init; a power of two.
    int32_t capacity = 0;
    int32_t count = 0;
    int32_t mask = 0;
    int32_t growThreshold = 0;
    Element* elements = nullptr;

    CHashMap() = default;
    explicit CHashMap(int32_t initialCapacity)
    {
        capacity = initialCapacity;
        Init();
    }
    ~CHashMap() { QV_FREE(elements); }
    CHashMap(const CHashMap&) = delete;
    CHashMap& operator=(const CHashMap&) = delete;

    // The hash kept in an entry: 31 bits, never 0 (0 would read as empty, so it becomes 1).
    static uint32_t StoredHash(const K& key)
    {
        const uint32_t h = Traits::Hash(key) & 0x7FFFFFFFu;
        return h != 0 ? h : 1u;
    }

    // (capacity x 0.6) in single precision, truncated: 128 gives 76.
    static int32_t ThresholdFor(int32_t cap)
    {
        return Numeric_TruncToInt32(static_cast<double>(static_cast<float>(cap) * 0.6f));
    }

    // Makes empty zero-filled entries for the owner's capacity (rounded up to a power of two;
    // 8 when none was set). Any previous entries are dropped.
    void Init()
    {
        QV_FREE(elements);
        int32_t cap = 1;
        if (capacity < 1) cap = 8;
        while (cap < capacity && cap < (1 << 30)) cap <<= 1;
        capacity = cap;
        elements = static_cast<Element*>(QV_ALLOC(sizeof(Element) * static_cast<size_t>(cap), true));
        mask = cap - 1;
        count = 0;
        growThreshold = ThresholdFor(cap);
    }

    // Adds the pair, or replaces value and key of an equal key. True when an entry was added.
    bool Insert(const K& key, const V& value)
    {
        if (elements == nullptr) Init();
        if (count > growThreshold && capacity < (1 << 30)) Rebuild(capacity * 2);
        return Place(StoredHash(key), key, value, true);
    }

    // Slot of the key, or -1.
    int32_t FindSlot(const K& key) const
    {
        if (elements == nullptr) return -1;
        const uint32_t m = static_cast<uint32_t>(mask);
        const uint32_t h = StoredHash(key);
        uint32_t i = h & m;
        for (uint32_t d = 0;; ++d) {
            const Element& e = elements[i];
            if (e.hash == 0) return -1;
            if (e.hash == h && Traits::Equal(e.key, key)) return static_cast<int32_t>(i);
            // A resident nearer its home than we are to ours: the key would have taken its place.
            if (((i - e.hash) & m) < d) return -1;
            i = (i + 1) & m;
        }
    }

    int32_t FindIntSlot(K key) const
        requires std::is_integral_v<K>
    {
        return FindSlot(key);
    }
    bool InsertInt(K key, const V& value)
        requires std::is_integral_v<K>
    {
        return Insert(key, value);
    }

    // Removes the entry in a slot found by FindSlot or FindIntSlot, shifting the following
    // displaced entries one place back. An empty or out-of-range slot is left alone.
    void DeleteSlot(int32_t slot)
    {
        if (elements == nullptr || slot < 0 || slot >= capacity || elements[slot].hash == 0) return;
        const uint32_t m = static_cast<uint32_t>(mask);
        uint32_t i = static_cast<uint32_t>(slot);
        uint32_t j = (i + 1) & m;
        for (int32_t moved = 1; moved < capacity; ++moved) {
            const Element& next = elements[j];
            if (next.hash == 0 || ((j - next.hash) & m) == 0) break;
            elements[i] = next;
            i = j;
            j = (j + 1) & m;
        }
        std::memset(static_cast<void*>(&elements[i]), 0, sizeof(Element));
        --count;
    }
    void RemoveAt(int32_t slot) { DeleteSlot(slot); }

    // Shrinks a sparse map: the new capacity is the smallest power of two not below
    // count x 1.6666666 (a single-precision product, truncated) and at least 8. A map already
    // below that keeps its entries where they are; otherwise, also at an equal capacity, every
    // entry is inserted again in slot order.
    void Compact() { Compact(8); }
    // The same with a smallest capacity of its own.
    void Compact(int32_t minimum)
    {
        if (elements == nullptr) return;
        const int32_t wanted = Numeric_TruncToInt32(static_cast<double>(static_cast<float>(count) * 1.6666666f));
        uint32_t cap = static_cast<uint32_t>(wanted > minimum ? wanted : minimum) - 1;
        cap |= cap >> 1;
        cap |= cap >> 2;
        cap |= cap >> 4;
        cap |= cap >> 8;
        cap |= cap >> 16;
        ++cap;
        if (static_cast<uint32_t>(capacity) < cap) return;
        Rebuild(static_cast<int32_t>(cap));
    }

    // Empties every entry, keeping the capacity.
    void Clear()
    {
        if (elements != nullptr) std::memset(static_cast<void*>(elements), 0, sizeof(Element) * static_cast<size_t>(capacity));
        count = 0;
    }

    // Convenience forms over the slot interface.
    V* Find(const K& key)
    {
        const int32_t slot = FindSlot(key);
        return slot >= 0 ? &elements[slot].value : nullptr;
    }
    const V* Find(const K& key) const
    {
        const int32_t slot = FindSlot(key);
        return slot >= 0 ? &elements[slot].value : nullptr;
    }
    bool Contains(const K& key) const { return FindSlot(key) >= 0; }
    bool Delete(const K& key)
    {
        const int32_t slot = FindSlot(key);
        if (slot < 0) return false;
        DeleteSlot(slot);
        return true;
    }
    bool IsUsed(int32_t slot) const { return elements != nullptr && slot >= 0 && slot < capacity && elements[slot].hash != 0; }
    // The first used slot after slot (-1 starts the walk), or -1 after the last: iteration in
    // table order by slot number.
    int32_t NextEntry(int32_t slot) const
    {
        if (elements == nullptr) return -1;
        for (int32_t i = slot < 0 ? 0 : slot + 1; i < capacity; ++i)
            if (elements[i].hash != 0) return i;
        return -1;
    }

    // Iteration over the used entries in slot order. Deleting while iterating shifts later
    // entries back, so a loop that deletes must look at the same slot again.
    class Iterator {
    public:
        Iterator(Element* at, Element* end) : m_at(at), m_end(end) { Skip(); }
        Element& operator*() const { return *m_at; }
        Element* operator->() const { return m_at; }
        Iterator& operator++()
        {
            ++m_at;
            Skip();
            return *this;
        }
        bool operator==(const Iterator& other) const { return m_at == other.m_at; }
        bool operator!=(const Iterator& other) const { return m_at != other.m_at; }

    private:
        void Skip()
        {
            while (m_at != m_end && m_at->hash == 0) ++m_at;
        }
        Element* m_at;
        Element* m_end;
    };
    Iterator begin() const { return Iterator(elements, elements + (elements ? capacity : 0)); }
    Iterator end() const { return Iterator(elements + (elements ? capacity : 0), elements + (elements ? capacity : 0)); }

private:
    // Robin-hood placement of a carried item; with mayReplace an equal key met at the same
    // probe distance takes the new value instead.
    bool Place(uint32_t h, K key, V value, bool mayReplace)
    {
        const uint32_t m = static_cast<uint32_t>(mask);
        ++count;
        uint32_t d = 0;
        for (uint32_t i = h;; ++i) {
            i &= m;
            Element& e = elements[i];
            if (e.hash == 0) {
                e.value = value;
                e.key = key;
                e.hash = h;
                return true;
            }
            const uint32_t r = (i - e.hash) & m;
            if (r < d) {
                const Element resident = e;
                e.value = value;
                e.key = key;
                e.hash = h;
                value = resident.value;
                key = resident.key;
                h = resident.hash;
                d = r + 1;
                // Keys are unique, so the displaced resident cannot meet its equal.
                mayReplace = false;
            } else if (mayReplace && r == d && e.hash == h && Traits::Equal(e.key, key)) {
                e.value = value;
                e.key = key;
                --count;
                return false;
            } else {
                ++d;
            }
        }
    }

    void Rebuild(int32_t newCapacity)
    {
        Element* old = elements;
        const int32_t oldCapacity = capacity;
        elements = nullptr;
        capacity = newCapacity;
        Init();
        for (int32_t k = 0; k < oldCapacity; ++k) {
            if (old[k].hash != 0) Place(old[k].hash, old[k].key, old[k].value, false);
        }
        QV_FREE(old);
    }
};
