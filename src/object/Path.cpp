/*
 * Keeps a path's control points and derives from them the measured polyline that positions, speeds
 * and drawing are read from. Edits change m_points and then call Recompute, which builds
 * m_computed as straight or smooth and finishes with the distances and m_length; adding a point to
 * a straight path redoes just the tail. Lookup turns a fraction into a distance, finds the segment
 * that holds it and interpolates there, and both GetPosition and DrawLines rely on it. The object
 * owns both arrays, grows them on demand and frees them in Clear.
 */
#include "object/Path.h"

#include <algorithm>
#include <cmath>

#include "gfx/Graphics.h"
#include "gfx/Primitives.h"
#include "gfx/TextureTable.h"
#include "platform/DataReader.h"
#include "platform/MemoryManager.h"
#include "platform/Numeric.h"
#include "render/RenderBackend.h"

namespace {

// The computed list grows ten points at a time, control points six at a time on insertion, so
// that the motion planners, which add points one by one, do not reallocate on every point. A
// long list grows by half its size instead, so that a path of a large grid's thousands of cells
// is not copied over again every few points.
constexpr int32_t kComputedGrowth = 10;
// ReservePoints is asked for one more than the current count, so the first point of an empty list
// makes room for 1 + 5 = 6.
constexpr int32_t kPointGrowth = 5;

// Adds the larger of the step and half the count. With a step of 10, a count of 20 grows to 30, as
// its half does not exceed the step, and 30 grows to 45.
int32_t Grown(int32_t count, int32_t step) { return count + (count / 2 > step ? count / 2 : step); }

// Pull points closer than 4 units to a piece's end need no further subdivision.
constexpr float kSmoothNearSquared = 16.0f;

constexpr float kPi = 3.1415927f;

// What an index outside the control points reads.
const PathPoint kNoPoint{};

// The distance is a placeholder until ComputeDistances has the point in its list.
PathComputedPoint Computed(const PathPoint& p) { return {p.x, p.y, p.speed, 0.0f}; }

PathComputedPoint Midpoint(const PathComputedPoint& a, const PathComputedPoint& b)
{
    return {(a.x + b.x) / 2.0f, (a.y + b.y) / 2.0f, (a.speed + b.speed) / 2.0f, 0.0f};
}

// Left squared so that the near test needs no root: points exactly 4 units apart give 16, which
// still counts as near.
float SquaredDistance(const PathComputedPoint& a, const PathComputedPoint& b)
{
    const float dx = b.x - a.x, dy = b.y - a.y;
    return dx * dx + dy * dy;
}

}  // namespace

CPath::CPath() = default;

CPath::~CPath() { Clear(); }

// Kind, closedness and precision survive. The pointers, capacities and counts must be reset
// together, because the path table calls Clear before deleting a path and the destructor then runs
// it again.
void CPath::Clear()
{
    QV_FREE(m_points);
    QV_FREE(m_computed);
    m_points = nullptr;
    m_computed = nullptr;
    m_pointCapacity = m_computedCapacity = 0;
    m_count = m_computedCount = 0;
    m_length = 0.0f;
}

bool CPath::Load(DataReader& record)
{
    record.Skip(4);  // the name, which the path table takes
    const int32_t kind = record.ReadI32();
    const bool closed = record.ReadI32() != 0;
    const int32_t precision = record.ReadI32();
    const uint32_t count = record.ReadCount(12);
    if (!record.Ok()) return false;
    // The old points go only once the whole header has been read, so a bad header leaves the path
    // as it was.
    Clear();
    m_kind = kind;
    m_closed = closed;
    m_precision = precision;
    if (count > 0) {
        m_points = static_cast<PathPoint*>(QV_ALLOC(sizeof(PathPoint) * count, false));
        m_pointCapacity = static_cast<int32_t>(count);
    }
    for (uint32_t i = 0; i < count; ++i) {
        PathPoint& p = m_points[i];
        p.x = record.ReadF32();
        p.y = record.ReadF32();
        p.speed = record.ReadF32();
    }
    m_count = static_cast<int32_t>(count);
    Recompute();
    // A failure among the points shows up here, after the old contents have been replaced; the
    // path table then deletes the path.
    return record.Ok();
}

// ---- the computed list ----

void CPath::AddComputed(const PathComputedPoint& point)
{
    if (m_computedCount == m_computedCapacity) {
        const int32_t capacity = Grown(m_computedCount, kComputedGrowth);
        MemoryManager::ReAllocRef(m_computed, sizeof(PathComputedPoint) * static_cast<size_t>(capacity), __FILE__, __LINE__);
        m_computedCapacity = capacity;
    }
    m_computed[m_computedCount++] = point;
}

void CPath::ComputeStraight()
{
    for (int32_t i = 0; i < m_count; ++i) AddComputed(Computed(m_points[i]));
    // The closing copy makes the way back to the start a segment of its own, counted in the
    // length: a closed square with sides of 10 has 5 computed points and length 40.
    if (m_closed && m_count > 0) AddComputed(Computed(m_points[0]));
}

// Splits the quadratic curve from s to e, pulled by k, at its middle m, and adds points in travel
// order: first half, m, second half. The ends s and e are not added. Depth d yields at most 2^d -
// 1 points, so 15 at depth 4 and 255 at depth 8.
void CPath::AddSmoothSegment(int32_t depth, PathComputedPoint s, PathComputedPoint k, PathComputedPoint e)
{
    // The second half is a loop rather than a call: only the first half recurses.
    while (depth > 0) {
        // The pull point weighs double: s (0, 0), k (10, 0) and e (10, 10) give m (7.5, 2.5).
        // Speed is blended the same way.
        const PathComputedPoint m{(s.x + 2.0f * k.x + e.x) / 4.0f, (s.y + 2.0f * k.y + e.y) / 4.0f,
                                  (s.speed + 2.0f * k.speed + e.speed) / 4.0f, 0.0f};
        // In that example s and k are 10 apart, 100 squared, so the first half is split again with
        // (5, 0) as its pull point. This must come before m is added, or the points would be out
        // of order.
        if (SquaredDistance(s, k) > kSmoothNearSquared) AddSmoothSegment(depth - 1, s, Midpoint(s, k), m);
        AddComputed(m);
        // The negated comparison also stops on a distance that is not a number.
        if (!(SquaredDistance(k, e) > kSmoothNearSquared)) return;
        --depth;
        s = m;
        k = Midpoint(k, e);
    }
}

// Each piece runs between the midpoints of two neighbouring sides and is pulled by the control
// point they share. Neighbouring pieces therefore meet in the same direction, and the curve rounds
// off inner control points instead of visiting them.
void CPath::ComputeSmooth()
{
    const int32_t n = m_count;
    if (n == 0) return;
    // The depth a file gives is kept as read, but the subdivision never goes deeper than a
    // script could ask for: each level doubles the points of a piece.
    const int32_t depth = std::clamp(m_precision, 0, kPathMaxPrecision);
    // An open path starts and ends on its outer control points, which the curved pieces do not
    // reach.
    if (!m_closed) AddComputed(Computed(m_points[0]));
    // The index i is the pulling point of a piece. Four points give pieces 1 and 2 when open, and
    // 1 to 4 when closed, where piece 4 wraps round to points 3, 0 and 1. Two open points give no
    // piece, just the line between them.
    const int32_t last = m_closed ? n : n - 2;
    for (int32_t i = 1; i <= last; ++i) {
        const PathComputedPoint a = Computed(m_points[(i - 1) % n]);
        const PathComputedPoint b = Computed(m_points[i % n]);
        const PathComputedPoint c = Computed(m_points[(i + 1) % n]);
        AddSmoothSegment(depth, Midpoint(a, b), b, Midpoint(b, c));
    }
    // A closed path without curve points (precision 0) has nothing to close: it stays empty.
    if (m_closed) {
        if (m_computedCount > 0) AddComputed(m_computed[0]);
    } else {
        AddComputed(Computed(m_points[n - 1]));
    }
}

// Entries before the given index must already hold their distances, as each one builds on its
// predecessor. Points (0, 0), (3, 4) and (3, 10) get 0, 5 and 11, and the last value becomes the
// length.
void CPath::ComputeDistances(int32_t from)
{
    for (int32_t i = from; i < m_computedCount; ++i) {
        if (i == 0) {
            m_computed[0].distance = 0.0f;
            continue;
        }
        const PathComputedPoint& p = m_computed[i - 1];
        PathComputedPoint& q = m_computed[i];
        const float dx = q.x - p.x, dy = q.y - p.y;
        q.distance = p.distance + std::sqrt(dx * dx + dy * dy);
    }
    m_length = m_computedCount > 0 ? m_computed[m_computedCount - 1].distance : 0.0f;
}

// Only the count is reset, so repeated rebuilds reuse the buffer. Distances come last because they
// need the finished list.
void CPath::Recompute()
{
    m_computedCount = 0;
    if (m_kind == kPathSmooth)
        ComputeSmooth();
    else
        ComputeStraight();
    ComputeDistances(0);
}

// ---- edits ----

void CPath::ReservePoints(int32_t count)
{
    if (count <= m_pointCapacity) return;
    const int32_t capacity = Grown(count, kPointGrowth);
    MemoryManager::ReAllocRef(m_points, sizeof(PathPoint) * static_cast<size_t>(capacity), __FILE__, __LINE__);
    m_pointCapacity = capacity;
}

int32_t CPath::AddPoint(float x, float y, float speed)
{
    const int32_t index = m_count;
    ReservePoints(m_count + 1);
    m_points[m_count++] = {x, y, speed};
    // On a smooth path a new point also bends the curve near the old end, so the whole list is
    // rebuilt.
    if (m_kind == kPathSmooth) {
        Recompute();
        return index;
    }
    // A straight list only gains the new point (before the closing copy of the first): the
    // distances before it stay as they are.
    m_computedCount = index;
    // The shortened count has dropped the old closing copy. A closed path of 3 points holds 4
    // computed ones; a fourth point cuts them to 3, then adds itself and a new closing copy,
    // making 5.
    AddComputed(Computed(m_points[index]));
    if (m_closed) AddComputed(Computed(m_points[0]));
    ComputeDistances(index);
    return index;
}

void CPath::InsertPoint(int32_t index, float x, float y, float speed)
{
    if (index < 0 || index > m_count) return;
    ReservePoints(m_count + 1);
    // Runs from the end downwards so that no point is overwritten before it has been moved up.
    for (int32_t i = m_count; i > index; --i) m_points[i] = m_points[i - 1];
    m_points[index] = {x, y, speed};
    ++m_count;
    Recompute();
}

void CPath::ChangePoint(int32_t index, float x, float y, float speed)
{
    if (index < 0 || index >= m_count) return;
    m_points[index] = {x, y, speed};
    Recompute();
}

void CPath::DeletePoint(int32_t index)
{
    if (index < 0 || index >= m_count) return;
    for (int32_t i = index; i + 1 < m_count; ++i) m_points[i] = m_points[i + 1];
    --m_count;
    Recompute();
}

void CPath::Append(const CPath* other)
{
    if (other == nullptr || other->m_count == 0) return;
    // Counted first: the other path may be this one.
    const int32_t added = other->m_count;
    const int32_t total = m_count + added;
    if (total > m_pointCapacity) {
        MemoryManager::ReAllocRef(m_points, sizeof(PathPoint) * static_cast<size_t>(total), __FILE__, __LINE__);
        m_pointCapacity = total;
    }
    // The source pointer is read after the reallocation, so a path appended to itself copies from
    // the moved buffer. It reads the first entries and writes behind them, which leaves the source
    // intact.
    for (int32_t i = 0; i < added; ++i) m_points[m_count + i] = other->m_points[i];
    m_count = total;
    Recompute();
}

void CPath::Assign(const CPath* other)
{
    // Assigning a path to itself must stop here, since the next step frees the points that would
    // be copied.
    if (other == nullptr || other == this) return;
    QV_FREE(m_points);
    m_points = nullptr;
    m_pointCapacity = m_count = 0;
    m_kind = other->m_kind;
    m_closed = other->m_closed;
    m_precision = other->m_precision;
    if (other->m_count > 0) {
        m_points = static_cast<PathPoint*>(QV_ALLOC(sizeof(PathPoint) * static_cast<size_t>(other->m_count), false));
        m_pointCapacity = m_count = other->m_count;
        for (int32_t i = 0; i < m_count; ++i) m_points[i] = other->m_points[i];
    }
    Recompute();
}

void CPath::Reverse()
{
    if (m_count < 2) return;
    std::reverse(m_points, m_points + m_count);
    Recompute();
}

// The middle of the bounding box, not the average: x values 0, 0 and 10 give 5. Without points the
// starting limits cancel out to (0, 0).
void CPath::Centre(float* cx, float* cy) const
{
    float maxX = -1e8f, maxY = -1e8f, minX = 1e8f, minY = 1e8f;
    for (int32_t i = 0; i < m_count; ++i) {
        const PathPoint& p = m_points[i];
        if (p.x > maxX) maxX = p.x;
        if (p.x < minX) minX = p.x;
        if (p.y > maxY) maxY = p.y;
        if (p.y < minY) minY = p.y;
    }
    *cx = (maxX + minX) / 2.0f;
    *cy = (maxY + minY) / 2.0f;
}

// Leaves the computed list out of date; the caller has to finish with Recompute.
void CPath::Move(float dx, float dy)
{
    for (int32_t i = 0; i < m_count; ++i) {
        m_points[i].x += dx;
        m_points[i].y += dy;
    }
}

// The centre is measured once, before the change, so the points return by the same offset even
// when the change alters their box.
template <typename Change>
void CPath::AboutCentre(Change change)
{
    float cx, cy;
    Centre(&cx, &cy);
    Move(-cx, -cy);
    for (int32_t i = 0; i < m_count; ++i) change(m_points[i]);
    Move(cx, cy);
    Recompute();
}

void CPath::Flip()
{
    AboutCentre([](PathPoint& p) { p.y = -p.y; });
}

void CPath::Mirror()
{
    AboutCentre([](PathPoint& p) { p.x = -p.x; });
}

void CPath::Rotate(float angle)
{
    const float r = angle * kPi / 180.0f;
    const float c = std::cos(r), s = std::sin(r);
    AboutCentre([c, s](PathPoint& p) {
        // Both coordinates are saved because p.x is overwritten before p.y is worked out. With y
        // growing downwards, 90 degrees takes (10, 0) to about (0, -10), which is up on the
        // screen.
        const float x = p.x, y = p.y;
        p.x = x * c + y * s;
        p.y = y * c - x * s;
    });
}

void CPath::Rescale(float xFactor, float yFactor)
{
    // A factor of 0 flattens that axis onto the centre, and a negative one mirrors it as well.
    AboutCentre([xFactor, yFactor](PathPoint& p) {
        p.x *= xFactor;
        p.y *= yFactor;
    });
}

void CPath::Shift(float dx, float dy)
{
    Move(dx, dy);
    Recompute();
}

void CPath::SetKind(int32_t kind)
{
    m_kind = kind == kPathSmooth ? kPathSmooth : kPathStraight;
    Recompute();
}

void CPath::SetClosed(bool closed)
{
    m_closed = closed;
    Recompute();
}

void CPath::SetPrecision(int32_t precision)
{
    m_precision = std::clamp(precision, 0, kPathMaxPrecision);
    Recompute();
}

// The reference points into the control list, so it must not be kept across an edit, which may
// move or free that list.
const PathPoint& CPath::GetPoint(int32_t index) const
{
    return index >= 0 && index < m_count ? m_points[index] : kNoPoint;
}

// ---- lookups ----

void CPath::GetPosition(float t, float* x, float* y, float* speed) const
{
    int32_t segment = 0;
    Lookup(t, &segment, x, y, speed);
}

void CPath::Lookup(float t, int32_t* segment, float* x, float* y, float* speed) const
{
    *x = 0.0f;
    *y = 0.0f;
    *speed = 100.0f;
    if (m_computedCount == 0) return;
    const PathComputedPoint* found = nullptr;
    // End points are answered directly, which leaves the search below with at least two points and
    // a length other than 0.
    if (m_computedCount == 1 || m_length == 0.0f || t <= 0.0f)
        found = &m_computed[0];
    else if (t >= 1.0f)
        found = &m_computed[m_computedCount - 1];
    if (found != nullptr) {
        *x = found->x;
        *y = found->y;
        *speed = found->speed;
        return;
    }
    const float d = m_length * t;
    // The search only moves forward, so a caller that keeps the segment must ask for positions in
    // rising order. It stops at the last segment, which keeps i + 1 a valid index.
    int32_t i = *segment;
    while (i < m_computedCount - 2 && !(d < m_computed[i + 1].distance)) ++i;
    *segment = i;
    const PathComputedPoint& a = m_computed[i];
    const PathComputedPoint& b = m_computed[i + 1];
    // Coinciding neighbours have a span of 0, which the interpolation below would divide by.
    if (a.distance == b.distance) {
        *x = a.x;
        *y = a.y;
        *speed = a.speed;
        return;
    }
    // With d = 25 between distances 20 and 40, along is 5 and span 20, so the answer lies a
    // quarter of the way from a to b.
    const float along = d - a.distance, span = b.distance - a.distance;
    *x = a.x + (b.x - a.x) * along / span;
    *y = a.y + (b.y - a.y) * along / span;
    *speed = a.speed + (b.speed - a.speed) * along / span;
}

// GetX, GetY and GetSpeed each run a full lookup; GetPosition yields all three values for the
// price of one.
float CPath::GetX(float t) const
{
    float x, y, speed;
    GetPosition(t, &x, &y, &speed);
    return x;
}

float CPath::GetY(float t) const
{
    float x, y, speed;
    GetPosition(t, &x, &y, &speed);
    return y;
}

float CPath::GetSpeed(float t) const
{
    float x, y, speed;
    GetPosition(t, &x, &y, &speed);
    return speed;
}

// ---- drawing ----

void CPath::DrawLines(float x, float y, bool absolute) const
{
    float sx, sy, speed;
    GetPosition(0.0f, &sx, &sy, &speed);
    // Subtracting the path's start puts its first position on (x, y).
    const float ox = absolute ? 0.0f : x - sx;
    const float oy = absolute ? 0.0f : y - sy;
    // A length beyond what a vertex count can hold converts to a negative count: nothing drawn.
    int64_t n = Numeric_TruncToInt32(std::nearbyint(m_length / 4.0f));
    if (n <= 0) return;
    if (m_closed) ++n;
    const TextureEntry* white = GR_Texture_WhiteEntry();
    TextureD3D* texture = white != nullptr ? white->texture : nullptr;
    const uint32_t colour = GR_Draw_GetColour();
    const float z = GR_3D_GetDepth();
    const float step = 1.0f / static_cast<float>(n);
    // A long path takes several batches: each strip after the first starts again at the
    // vertex where the one before it ended, so the line has no gap.
    const int64_t most = GR_D3D_GetMaxBatchVerts();
    // Since t only grows, the segment carries over between lookups and the computed list is walked
    // once for the whole line.
    float t = 0.0f;
    int32_t segment = 0;
    VertexColoured joint{};
    bool joined = false;
    for (int64_t emitted = 0; emitted < n;) {
        // Later strips give one place to the joint. With a limit of 100, 250 vertices go out as
        // 100, then 99 and 51 new ones, each of those two strips led by the joint.
        const int64_t take = std::min(n - emitted, most - (joined ? 1 : 0));
        const int32_t count = static_cast<int32_t>(take + (joined ? 1 : 0));
        auto* v = static_cast<VertexColoured*>(GR_D3D_AllocVerts(kPrimLineStrip, texture, 16, count));
        if (v == nullptr) return;
        int32_t k = 0;
        if (joined) v[k++] = joint;
        for (; k < count; ++k, ++emitted) {
            float px, py, ps;
            Lookup(t, &segment, &px, &py, &ps);
            v[k] = {px + ox, py + oy, z, colour};
            t += step;
        }
        joint = v[count - 1];
        joined = true;
    }
}
