// The sort of ds_list_sort and ds_grid_sort. The comparison of stored values is not a
// consistent order (undefined sorts below numbers from either side), so the sort must stay in
// bounds and end whatever it answers: a merge sort. Callers sort a raw copy of what they sort
// and take it back only at the end, so that a comparison that raises a runtime error leaves the
// structure as it was.
#pragma once

#include <cstdint>
#include <cstring>

#include "platform/MemoryManager.h"

// A block of n elements from the memory manager, freed at the end of the scope.
template <typename T>
class DsScratch {
public:
    explicit DsScratch(int64_t n) : m_data(n > 0 ? static_cast<T*>(QV_ALLOC(sizeof(T) * static_cast<size_t>(n), false)) : nullptr) {}
    ~DsScratch() { QV_FREE(m_data); }
    DsScratch(const DsScratch&) = delete;
    DsScratch& operator=(const DsScratch&) = delete;
    T* Get() const { return m_data; }
    T& operator[](int64_t i) const { return m_data[i]; }

private:
    T* m_data;
};

// Sorts n elements in place so that compare (items[i], items[i + 1]) is not above 0 wherever
// the comparison is consistent (compare answers the sign of a comparison of two elements);
// equal elements keep their order. The elements move as raw bytes. False (the elements as they
// were) when no room is left for the work space.
template <typename T, typename Compare>
bool DsSort_Merge(T* items, int64_t n, Compare&& compare)
{
    if (n < 2) return true;
    DsScratch<T> work(n);
    if (work.Get() == nullptr) return false;
    T* from = items;
    T* to = work.Get();
    for (int64_t width = 1; width < n; width *= 2) {
        for (int64_t start = 0; start < n; start += 2 * width) {
            const int64_t middle = start + width < n ? start + width : n;
            const int64_t end = start + 2 * width < n ? start + 2 * width : n;
            int64_t left = start;
            int64_t right = middle;
            int64_t out = start;
            while (left < middle && right < end) {
                const bool takeLeft = compare(from[left], from[right]) <= 0;
                std::memcpy(static_cast<void*>(&to[out++]), &from[takeLeft ? left++ : right++], sizeof(T));
            }
            if (left < middle) std::memcpy(static_cast<void*>(&to[out]), &from[left], sizeof(T) * static_cast<size_t>(middle - left));
            out += middle - left;
            if (right < end) std::memcpy(static_cast<void*>(&to[out]), &from[right], sizeof(T) * static_cast<size_t>(end - right));
        }
        T* swap = from;
        from = to;
        to = swap;
    }
    if (from != items) std::memcpy(static_cast<void*>(items), from, sizeof(T) * static_cast<size_t>(n));
    return true;
}
