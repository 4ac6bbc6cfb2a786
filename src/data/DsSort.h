// The sort of ds_list_sort and ds_grid_sort. The comparison of stored values is not a
// consistent order (undefined sorts below numbers from either side), so the sort must stay in
// bounds and end whatever it answers: a merge sort of positions. It sorts an order of
// positions, not the values, so that a comparison that raises a runtime error leaves the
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

// Fills order with the positions 0 .. n-1 sorted so that compare (order[i], order[i + 1]) is
// not above 0 wherever the comparison is consistent; compare answers the sign of a comparison
// of two positions. Equal positions keep their relative order. False when no room is left for
// the work space.
template <typename Compare>
bool DsSort_Order(int32_t* order, int32_t n, Compare&& compare)
{
    for (int32_t i = 0; i < n; ++i) order[i] = i;
    if (n < 2) return true;
    DsScratch<int32_t> work(n);
    if (work.Get() == nullptr) return false;
    int32_t* from = order;
    int32_t* to = work.Get();
    for (int64_t width = 1; width < n; width *= 2) {
        for (int64_t start = 0; start < n; start += 2 * width) {
            const int64_t middle = start + width < n ? start + width : n;
            const int64_t end = start + 2 * width < n ? start + 2 * width : n;
            int64_t left = start;
            int64_t right = middle;
            int64_t out = start;
            while (left < middle && right < end) to[out++] = compare(from[left], from[right]) <= 0 ? from[left++] : from[right++];
            while (left < middle) to[out++] = from[left++];
            while (right < end) to[out++] = from[right++];
        }
        int32_t* swap = from;
        from = to;
        to = swap;
    }
    if (from != order) std::memcpy(order, from, sizeof(int32_t) * static_cast<size_t>(n));
    return true;
}
