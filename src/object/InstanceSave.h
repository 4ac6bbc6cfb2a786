// One instance in a saved game: its record read from the stream into a staging form first, so
// a damaged save is refused before any instance changes, then applied to a new instance.
#pragma once

#include <cstdint>
#include <vector>

#include "value/InstanceServices.h"
#include "value/RValue.h"

class CInstance;
class IValueBuffer;

struct InstanceSaveRecord {
    int32_t id = 0;
    uint32_t flags = 0;
    int32_t objectIndex = 0;
    int32_t spriteIndex = -1;
    float image[6] = {};  // index, speed, x scale, y scale, angle, alpha
    uint32_t blend = 0xFFFFFF;
    int32_t maskIndex = -1;
    float depth = 0.0f;
    float motion[13] = {};  // x, y, xstart, ystart, xprevious, yprevious, direction, speed,
                            // friction, gravity direction, gravity, hspeed, vspeed
    int32_t bbox[4] = {};   // left, right, top, bottom
    bool persistent = false;
    int32_t alarm[12] = {};
    bool hasPath = false;
    CPathAndTimeline path;
    int32_t layerId = -1;
    std::vector<std::pair<int32_t, RValue>> variables;

    InstanceSaveRecord() = default;
    InstanceSaveRecord(InstanceSaveRecord&& other) noexcept;
    InstanceSaveRecord& operator=(InstanceSaveRecord&& other) noexcept;
    InstanceSaveRecord(const InstanceSaveRecord&) = delete;
    InstanceSaveRecord& operator=(const InstanceSaveRecord&) = delete;
    ~InstanceSaveRecord();
};

// The record read whole; false (nothing kept) for one that is damaged or ends early.
bool InstanceSave_Read(IValueBuffer* buffer, InstanceSaveRecord* record);
