// The depth-ordered instance list that every room keeps: instances linked through their depth
// links in ascending order of their sorted depth, each in at most one such list.
#pragma once

#include <cstdint>

class CInstance;

struct InstanceList {
    CInstance* m_pFirst = nullptr;
    CInstance* m_pLast = nullptr;
    int32_t m_Count = 0;

    // After the instances whose sorted depth is not above its depth (equal depths keep their
    // insertion order); its sorted depth becomes its depth.
    void InsertByDepth(CInstance* instance);
    // At the tail whatever its depth (the room's list of deactivated instances).
    void Append(CInstance* instance);
    // Unlinks it (it is in this list or in none) and clears its links; nothing for an
    // instance that is in no list.
    void Remove(CInstance* instance);
};
