// The persistent instances carried from the room that ended to the room being entered, in the
// order of the old room's active list, each with the name of the named layer it stood on.
#pragma once

#include <cstdint>

class CInstance;

struct CarryList {
    CInstance** instances = nullptr;
    char** layerNames = nullptr;  // owned copies; null: no named layer
    int32_t count = 0;
    int32_t capacity = 0;

    // Appended with a copy of the layer name (capacity 10 at first, then 5 beyond the need).
    void Add(CInstance* instance, const char* layerName);
    bool Holds(const CInstance* instance) const;
    // The carried instance with that id, or null.
    CInstance* FindById(int32_t id) const;
    // Empties the list and frees its names and arrays (the instances are not touched).
    void Free();
};
extern CarryList PersistentCarryList;
