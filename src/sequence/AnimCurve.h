// Animation curves: named channels of points, each evaluated through a cached polyline that is
// rebuilt only when a point changed (linear, centripetal Catmull-Rom or Bezier).
#pragma once

#include <cstdint>

#include "platform/DataReader.h"
#include "sequence/SequenceObjects.h"

enum AnimCurveType : int32_t { ANIMCURVE_LINEAR = 0, ANIMCURVE_CATMULLROM = 1, ANIMCURVE_BEZIER = 2 };

class CCurvePoint : public CSequenceBaseClass {
public:
    float m_x = 0.0f;
    float m_value = 0.0f;
    float m_inX = 0.0f, m_inY = 0.0f;    // offsets from the point
    float m_outX = 0.0f, m_outY = 0.0f;
    CCurvePoint();
};

struct CurveSample {
    float x, y;
};

class CAnimCurveChannel : public CSequenceBaseClass {
public:
    char* m_name = nullptr;
    int32_t m_curveType = ANIMCURVE_LINEAR;
    int32_t m_iterations = 16;
    int32_t m_pointCount = 0;
    CCurvePoint** m_points = nullptr;
    int32_t m_polylineCount = 0;  // 0 also means: rebuild
    int32_t m_polylineCapacity = 0;
    CurveSample* m_polyline = nullptr;

    CAnimCurveChannel();
    ~CAnimCurveChannel() override;
    bool Mark(uint32_t* bitmap, int32_t bitmapBits) override;
    void Refresh() override;

    float Evaluate(float x);
    bool NeedsRebuild();
    void BuildPolyline();
    void BuildCatmullRom();
    void BuildBezier();
    // Replaces the point list (the references are reported to the write barrier).
    void SetPoints(CCurvePoint* const* points, int32_t count);
    void SetName(const char* name);

private:
    void Append(float x, float y);
};

class CAnimCurve : public CSequenceBaseClass {
public:
    int32_t m_id = -1;  // -1: a private curve outside the curve manager
    char* m_name = nullptr;
    int32_t m_channelCount = 0;
    CAnimCurveChannel** m_channels = nullptr;
    bool m_fromDataFile = false;

    CAnimCurve();
    ~CAnimCurve() override;
    bool Mark(uint32_t* bitmap, int32_t bitmapBits) override;
    void Refresh() override;
    // Leaves the curve manager first.
    void ClearWeakRefs() override;
    void SetChannels(CAnimCurveChannel* const* channels, int32_t count);
    void SetName(const char* name);
};

// The script class of each: its class name and accessor properties.
void AnimCurve_SetupScriptClass(CAnimCurve* curve);
void AnimCurve_SetupScriptClass(CAnimCurveChannel* channel);
void AnimCurve_SetupScriptClass(CCurvePoint* point);

// Reads the channel count and channel records of a curve record (after its name and unread
// word) into the curve; false when they do not fit the data.
bool AnimCurve_ReadChannels(CAnimCurve* curve, DataReader& r);
// An embedded-curve record at the reader: from the curve manager when registered, else a private
// curve; null when the record does not fit the data.
CAnimCurve* AnimCurve_Load(DataReader& r, bool registered);
// A reader of a chunk body inside the loaded data; a failed reader when the body lies outside.
DataReader Sequence_ChunkReader(const DataReader& file, const uint8_t* body, int64_t size);
