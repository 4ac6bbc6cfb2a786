// A path resource: an ordered list of control points (position and a speed factor in per cent)
// and the computed point list every lookup works on: the control points themselves for a
// straight path, a subdivided curve for a smooth one, each computed point with its distance
// from the start. Positions along a path are fractions from 0 to 1 of its length.
//
// Every change to the control points, the kind, closedness or precision rebuilds the computed
// list and the length at once, so readers never see stale computed points.
#pragma once

#include <cstdint>

class DataReader;

struct PathPoint {
    float x = 0.0f;
    float y = 0.0f;
    float speed = 0.0f;
};

struct PathComputedPoint {
    float x = 0.0f;
    float y = 0.0f;
    float speed = 0.0f;
    float distance = 0.0f;  // along the computed polyline from the first point
};

// The kinds a path can have: 1 is smooth, everything else draws straight.
constexpr int32_t kPathStraight = 0;
constexpr int32_t kPathSmooth = 1;
// Bounds of the smooth subdivision's depth.
constexpr int32_t kPathMaxPrecision = 8;

class CPath {
public:
    // No points, straight, closed, precision 4.
    CPath();
    ~CPath();
    CPath(const CPath&) = delete;
    CPath& operator=(const CPath&) = delete;

    // Reads a path record (name offset, kind, closed, precision, point count, the points) at the
    // reader's position; the name is the path table's business. False when the record runs past
    // the data.
    bool Load(DataReader& record);
    // Frees both point lists: no control or computed points, length 0.
    void Clear();

    // Appends a control point; answers its index.
    int32_t AddPoint(float x, float y, float speed);
    // 0 <= index <= count (count appends); otherwise nothing happens.
    void InsertPoint(int32_t index, float x, float y, float speed);
    // 0 <= index < count; otherwise nothing happens.
    void ChangePoint(int32_t index, float x, float y, float speed);
    void DeletePoint(int32_t index);
    // A copy of the other path's control points after this path's (a null path, or one without
    // points, changes nothing).
    void Append(const CPath* other);
    // Kind, closedness, precision and every control point of the other path.
    void Assign(const CPath* other);
    // The control points in the opposite order (with fewer than 2 nothing happens).
    void Reverse();
    // Flip, Mirror, Rotate and Rescale work about the middle of the control points' box.
    void Flip();
    void Mirror();
    // Degrees; a positive angle turns the path anticlockwise on the screen.
    void Rotate(float angle);
    void Rescale(float xFactor, float yFactor);
    void Shift(float dx, float dy);

    // 1 smooth; every other value straight.
    void SetKind(int32_t kind);
    void SetClosed(bool closed);
    // Clamped to 0..8.
    void SetPrecision(int32_t precision);

    int32_t GetKind() const { return m_kind; }
    bool GetClosed() const { return m_closed; }
    int32_t GetPrecision() const { return m_precision; }
    int32_t GetCount() const { return m_count; }
    float GetLength() const { return m_length; }
    // The control point; an index outside the points yields a shared point of zeros.
    const PathPoint& GetPoint(int32_t index) const;
    int32_t GetComputedCount() const { return m_computedCount; }
    const PathComputedPoint& GetComputedPoint(int32_t index) const { return m_computed[index]; }

    // The point and speed at a position (clamped to 0..1) along the computed list; (0, 0, 100)
    // for a path without points.
    void GetPosition(float t, float* x, float* y, float* speed) const;
    float GetX(float t) const;
    float GetY(float t) const;
    float GetSpeed(float t) const;

    // The path as a line strip in the draw colour at the drawing depth, one vertex every 4
    // units; drawn from (x, y) unless absolute.
    void DrawLines(float x, float y, bool absolute) const;

private:
    // GetPosition, its search over the computed points starting at *segment (where the search
    // for an earlier position ended) and leaving there the segment it found.
    void Lookup(float t, int32_t* segment, float* x, float* y, float* speed) const;
    void Recompute();
    void ComputeStraight();
    void ComputeSmooth();
    void AddSmoothSegment(int32_t depth, PathComputedPoint s, PathComputedPoint k, PathComputedPoint e);
    void AddComputed(const PathComputedPoint& point);
    void ComputeDistances(int32_t from);
    // Room for count control points, grown by the insertion rule.
    void ReservePoints(int32_t count);
    // Shift without the recompute, for the edits made about the centre.
    void Move(float dx, float dy);
    void Centre(float* cx, float* cy) const;
    // Moves the points to the centre's frame, changes each, moves them back and recomputes.
    template <typename Change>
    void AboutCentre(Change change);

    int32_t m_pointCapacity = 0;
    PathPoint* m_points = nullptr;
    int32_t m_computedCapacity = 0;
    PathComputedPoint* m_computed = nullptr;
    int32_t m_count = 0;
    int32_t m_kind = kPathStraight;
    bool m_closed = true;
    int32_t m_precision = 4;
    int32_t m_computedCount = 0;
    float m_length = 0.0f;
};
