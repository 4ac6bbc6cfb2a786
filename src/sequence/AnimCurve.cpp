/*
 * Evaluates animation curves by sampling each channel's points into a polyline and interpolating
 * between two neighbouring samples. A curve holds channels and a channel holds points; all three
 * are garbage-collected objects, kept alive by the Mark methods and the write barriers. Change
 * stamps drawn from a shared counter tell a channel when its polyline is out of date, so Evaluate
 * rebuilds it on demand. Reading builds the same tree from file data and stamps every object as it
 * goes. The Catmull-Rom builder works in one scratch buffer shared by all channels.
 */
#include "sequence/AnimCurve.h"

#include <cmath>

#include "platform/Console.h"
#include "platform/DataReader.h"
#include "platform/MemoryManager.h"
#include "sequence/SequenceManager.h"
#include "sequence/Sequences.h"
#include "value/GC.h"

namespace {

// The smallest sizes of the records, so that a count the data cannot hold fails before a loop.
constexpr int64_t kChannelRecordSize = 16;
// Six 4-byte floats. The 16 bytes of a channel are its name's offset, curve type, iterations and
// point count.
constexpr int64_t kPointRecordSize = 24;

// The padded points of the Catmull-Rom builder, kept between calls and only ever grown.
struct ScratchPoints {
    double* xy = nullptr;
    int32_t capacity = 0;
    double* Reserve(int32_t points)
    {
        // The returned pointer holds until a later call grows the buffer. Old contents have no
        // meaning, since the builder fills every entry before reading it.
        if (points > capacity) {
            MemoryManager::ReAllocRef(xy, sizeof(double) * 2 * static_cast<size_t>(points), __FILE__, __LINE__);
            capacity = points;
        }
        return xy;
    }
};
ScratchPoints g_catmullScratch;

}  // namespace

// ---------------------------------------------------------------------------------------------
// Points, channels and curves

CCurvePoint::CCurvePoint() : CSequenceBaseClass(SEQ_KIND_POINT) { AnimCurve_SetupScriptClass(this); }

CAnimCurveChannel::CAnimCurveChannel() : CSequenceBaseClass(SEQ_KIND_CHANNEL) { AnimCurve_SetupScriptClass(this); }

// Frees the arrays but not the points, which belong to the collector.
CAnimCurveChannel::~CAnimCurveChannel()
{
    QV_FREE(m_name);
    QV_FREE(m_points);
    QV_FREE(m_polyline);
}

// Points held by nothing but this channel survive a collection through this walk, which is skipped
// when the base's Mark returns false.
bool CAnimCurveChannel::Mark(uint32_t* bitmap, int32_t bitmapBits)
{
    if (!KXObjectBase::Mark(bitmap, bitmapBits)) return false;
    for (int32_t i = 0; i < m_pointCount; ++i) MarkRef(m_points[i]);
    return true;
}

// Copies the pointers, not the points. The old array is freed first, so the argument must not be
// the channel's own array.
void CAnimCurveChannel::SetPoints(CCurvePoint* const* points, int32_t count)
{
    QV_FREE(m_points);
    m_points = nullptr;
    m_pointCount = 0;
    if (count > 0) {
        m_points = static_cast<CCurvePoint**>(QV_ALLOC(sizeof(CCurvePoint*) * static_cast<size_t>(count), true));
        for (int32_t i = 0; i < count; ++i) {
            m_points[i] = points[i];
            GC_WriteBarrier(this, points[i]);
        }
        m_pointCount = count;
    }
    // An empty polyline makes NeedsRebuild answer true, whatever the stamps of the new points are.
    m_polylineCount = 0;
}

void CAnimCurveChannel::SetName(const char* name)
{
    // The old text goes before the new one is copied, so name must not point into it.
    QV_FREE(m_name);
    m_name = Sequence_CopyText(name);
}

// Rebuilds at once when a point has changed, without consulting the shared counter. BuildPolyline
// then raises the channel's stamp to that of its newest point, which is how CAnimCurve::Refresh
// comes to see the change.
void CAnimCurveChannel::Refresh()
{
    for (int32_t i = 0; i < m_pointCount; ++i) {
        if (m_points[i] != nullptr && m_points[i]->HasChangedSince(m_changeStamp)) {
            BuildPolyline();
            return;
        }
    }
}

bool CAnimCurveChannel::NeedsRebuild()
{
    if (m_polylineCount == 0) return true;
    // While the counter stands still nothing has changed anywhere, and repeated evaluations skip
    // the walk over the points. If the last check was at 40, a counter of 41 causes one walk and
    // then none until it moves again.
    if (m_refreshStamp >= g_SequenceChangeCounter) return false;
    m_refreshStamp = g_SequenceChangeCounter;
    for (int32_t i = 0; i < m_pointCount; ++i)
        if (m_points[i] != nullptr && m_points[i]->HasChangedSince(m_changeStamp)) return true;
    return false;
}

void CAnimCurveChannel::Append(float x, float y)
{
    // Capacity doubles (1, 2, 4 and so on) and outlives a rebuild, which resets just the count. 97
    // samples end up in room for 128.
    if (m_polylineCount == m_polylineCapacity) {
        m_polylineCapacity = m_polylineCapacity == 0 ? 1 : m_polylineCapacity * 2;
        MemoryManager::ReAllocRef(m_polyline, sizeof(CurveSample) * static_cast<size_t>(m_polylineCapacity), __FILE__,
                                  __LINE__);
    }
    m_polyline[m_polylineCount++] = CurveSample{x, y};
}

void CAnimCurveChannel::BuildPolyline()
{
    m_polylineCount = 0;
    switch (m_curveType) {
    case ANIMCURVE_CATMULLROM: BuildCatmullRom(); break;
    case ANIMCURVE_BEZIER: BuildBezier(); break;
    // Other curve types are linear: the points themselves are the samples.
    default:
        for (int32_t i = 0; i < m_pointCount; ++i)
            if (m_points[i] != nullptr) Append(m_points[i]->m_x, m_points[i]->m_value);
        break;
    }
    // Takes over the newest point's stamp, so the points just sampled no longer count as changed.
    // The stamp is never lowered.
    for (int32_t i = 0; i < m_pointCount; ++i)
        if (m_points[i] != nullptr && m_points[i]->m_changeStamp > m_changeStamp) m_changeStamp = m_points[i]->m_changeStamp;
}

void CAnimCurveChannel::BuildBezier()
{
    if (m_pointCount < 2) {
        DebugConsole->Output("Cannot evaluate bezier animation curve, a minimum of 2 points is required\n");
        return;
    }
    // Each pair of points gives 2 * m_iterations samples and the last point one more: 4 points at
    // 16 iterations make 3 * 32 + 1 = 97.
    const int32_t n = 2 * m_iterations;
    const float step = 1.0f / static_cast<float>(n);
    for (int32_t i = 0; i + 1 < m_pointCount; ++i) {
        const CCurvePoint* a = m_points[i];
        const CCurvePoint* b = m_points[i + 1];
        const float p0x = a->m_x, p0y = a->m_value;
        // The handles are stored as offsets from their own point, so moving a point carries its
        // handles along.
        const float p1x = p0x + a->m_outX, p1y = p0y + a->m_outY;
        const float p3x = b->m_x, p3y = b->m_value;
        const float p2x = p3x + b->m_inX, p2y = p3y + b->m_inY;
        // Stops short of u = 1, because the next pair starts with that same point; the final point
        // is appended after the loops.
        for (int32_t j = 0; j < n; ++j) {
            const float u = static_cast<float>(j) * step;
            const float v = 1.0f - u;
            // The cubic Bernstein weights, which sum to 1: at u = 0.5 they are 0.125, 0.375, 0.375
            // and 0.125.
            const float w0 = v * v * v, w1 = 3.0f * v * v * u, w2 = 3.0f * v * u * u, w3 = u * u * u;
            Append(w0 * p0x + w1 * p1x + w2 * p2x + w3 * p3x, w0 * p0y + w1 * p1y + w2 * p2y + w3 * p3y);
        }
    }
    const CCurvePoint* last = m_points[m_pointCount - 1];
    Append(last->m_x, last->m_value);
}

void CAnimCurveChannel::BuildCatmullRom()
{
    if (m_pointCount < 2) {
        DebugConsole->Output("Cannot evaluate catmull-rom animation curve, a minimum of 2 points is required\n");
        return;
    }
    float lo = m_points[0]->m_value, hi = lo;
    for (int32_t i = 1; i < m_pointCount; ++i) {
        if (m_points[i]->m_value < lo) lo = m_points[i]->m_value;
        if (m_points[i]->m_value > hi) hi = m_points[i]->m_value;
    }
    // Values are scaled to span at most 1, so that large ones do not swamp x in the distances
    // below. From 100 to 300, a value of 250 becomes 0.75. The floor of 1 keeps a flat curve from
    // dividing by zero.
    const float range = hi - lo > 1.0f ? hi - lo : 1.0f;
    const int32_t padded = m_pointCount + 2;
    double* w = g_catmullScratch.Reserve(padded);
    for (int32_t i = 0; i < m_pointCount; ++i) {
        w[2 * (i + 1)] = m_points[i]->m_x;
        w[2 * (i + 1) + 1] = (m_points[i]->m_value - lo) / range;
    }
    // The first and last points are doubled so that every segment has a neighbour on both sides:
    // P0 P1 P2 becomes P0 P0 P1 P2 P2.
    w[0] = w[2];
    w[1] = w[3];
    w[2 * (padded - 1)] = w[2 * (padded - 2)];
    w[2 * (padded - 1) + 1] = w[2 * (padded - 2) + 1];

    const auto distance = [](const double* a, const double* b) {
        const double dx = b[0] - a[0], dy = b[1] - a[1];
        double sq = dx * dx + dy * dy;
        // Coinciding points, which the padding produces at both ends, would give a span of 0 and a
        // division by zero in blend; this makes the span 0.1.
        if (sq == 0.0) sq = 0.0001;
        return std::pow(std::sqrt(sq), 0.5);
    };
    // A weighted mean of two points, rounded to single precision as the samples are.
    const auto blend = [](double wa, const double* a, double wb, const double* b, double span, double* out) {
        out[0] = static_cast<float>((wa * a[0] + wb * b[0]) / span);
        out[1] = static_cast<float>((wa * a[1] + wb * b[1]) / span);
    };
    // Segment s runs from q1 to q2, the points s and s + 1; q0 and q3 just shape the bend.
    for (int32_t s = 0; s + 1 < m_pointCount; ++s) {
        const double* q0 = w + 2 * s;
        const double* q1 = q0 + 2;
        const double* q2 = q0 + 4;
        const double* q3 = q0 + 6;
        const double t0 = 0.0;
        const double t1 = t0 + distance(q0, q1);
        const double t2 = t1 + distance(q1, q2);
        const double t3 = t2 + distance(q2, q3);
        float prevX = static_cast<float>(q1[0]);
        for (int32_t j = 0; j < m_iterations; ++j) {
            const double t = t1 + j * (t2 - t1) / m_iterations;
            double a1[2], a2[2], a3[2], b1[2], b2[2], c[2];
            // Three rounds of blending narrow four points to one. At j = 0, t equals t1 and every
            // blend that counts yields q1, so the curve passes through its points.
            blend(t1 - t, q0, t - t0, q1, t1 - t0, a1);
            blend(t2 - t, q1, t - t1, q2, t2 - t1, a2);
            blend(t3 - t, q2, t - t2, q3, t3 - t2, a3);
            blend(t2 - t, a1, t - t0, a2, t2 - t0, b1);
            blend(t3 - t, a2, t - t1, a3, t3 - t1, b2);
            blend(t2 - t, b1, t - t1, b2, t2 - t1, c);
            float x = static_cast<float>(c[0]);
            // Keeps x from running backwards or past the segment's end, since the search in
            // Evaluate needs ascending samples. After 0.40, a computed 0.38 is stored as 0.40.
            if (x <= prevX) x = prevX;
            if (x >= static_cast<float>(q2[0])) x = static_cast<float>(q2[0]);
            prevX = x;
            // Undoes the scaling of the values.
            Append(x, static_cast<float>(c[1]) * range + lo);
        }
    }
    const CCurvePoint* last = m_points[m_pointCount - 1];
    Append(last->m_x, last->m_value);
}

float CAnimCurveChannel::Evaluate(float x)
{
    if (NeedsRebuild()) {
        BuildPolyline();
        // Stamped as a change of its own, so that the next change of a point, which takes the
        // counter's value, is later than the build and is seen.
        MarkChanged();
    }
    // A bezier or Catmull-Rom channel with fewer than two points has no samples and evaluates to
    // 0; a single sample is a constant.
    if (m_polylineCount == 0) return 0.0f;
    if (m_polylineCount == 1) return m_polyline[0].y;
    if (!(x >= 0.0f)) x = 0.0f;  // NaN clamps to the start too
    if (x > 1.0f) x = 1.0f;
    // Halves the range until lo and hi are neighbours, so mid + 1 is a valid sample. With samples
    // at 0, 0.25, 0.5, 0.75 and 1, x = 0.6 ends at the one at 0.5 and lies 0.4 of the way to the
    // next.
    int32_t lo = 0, hi = m_polylineCount - 1, mid = hi / 2;
    while (mid != lo) {
        if (m_polyline[mid].x > x) hi = mid;
        else lo = mid;
        mid = (lo + hi) / 2;
    }
    const CurveSample a = m_polyline[mid];
    const CurveSample b = m_polyline[mid + 1];
    // Two samples at the same x form a step, for which the slope would divide by zero. Where x
    // lies outside the sampled span, the outermost segment's line is continued.
    if (a.x == b.x) return a.y;
    return a.y + (x - a.x) / (b.x - a.x) * (b.y - a.y);
}

CAnimCurve::CAnimCurve() : CSequenceBaseClass(SEQ_KIND_CURVE) { AnimCurve_SetupScriptClass(this); }

CAnimCurve::~CAnimCurve()
{
    QV_FREE(m_name);
    QV_FREE(m_channels);
}

bool CAnimCurve::Mark(uint32_t* bitmap, int32_t bitmapBits)
{
    if (!KXObjectBase::Mark(bitmap, bitmapBits)) return false;
    for (int32_t i = 0; i < m_channelCount; ++i) MarkRef(m_channels[i]);
    return true;
}

void CAnimCurve::Refresh()
{
    // All channels are compared with the stamp held on entry, while the curve's own rises to the
    // newest: a curve at 10 with channels at 12 and 15 ends at 15. The channels are not refreshed
    // from here.
    const int32_t entry = m_changeStamp;
    for (int32_t i = 0; i < m_channelCount; ++i) {
        CAnimCurveChannel* channel = m_channels[i];
        if (channel != nullptr && channel->HasChangedSince(entry) && channel->m_changeStamp > m_changeStamp)
            m_changeStamp = channel->m_changeStamp;
    }
}

void CAnimCurve::ClearWeakRefs()
{
    // Takes the curve out of the manager before the object goes, so that no pointer to it stays
    // behind there.
    g_AnimCurveManager.RemoveCurve(this);
    KXObjectBase::ClearWeakRefs();
}

// Follows the rules of SetPoints: pointers are copied, and the argument must not be the curve's
// own array.
void CAnimCurve::SetChannels(CAnimCurveChannel* const* channels, int32_t count)
{
    QV_FREE(m_channels);
    m_channels = nullptr;
    m_channelCount = 0;
    if (count > 0) {
        m_channels =
            static_cast<CAnimCurveChannel**>(QV_ALLOC(sizeof(CAnimCurveChannel*) * static_cast<size_t>(count), true));
        for (int32_t i = 0; i < count; ++i) {
            m_channels[i] = channels[i];
            GC_WriteBarrier(this, channels[i]);
        }
        m_channelCount = count;
    }
}

void CAnimCurve::SetName(const char* name)
{
    QV_FREE(m_name);
    m_name = Sequence_CopyText(name);
}

// ---------------------------------------------------------------------------------------------
// Reading

bool AnimCurve_ReadChannels(CAnimCurve* curve, DataReader& r)
{
    // The count is checked against the record size before anything is allocated for it.
    const uint32_t channels = r.ReadCount(kChannelRecordSize);
    if (!r.Ok()) return false;
    curve->m_channels =
        channels > 0 ? static_cast<CAnimCurveChannel**>(QV_ALLOC(sizeof(CAnimCurveChannel*) * channels, true)) : nullptr;
    curve->MarkChanged();
    for (uint32_t c = 0; c < channels; ++c) {
        auto* channel = new CAnimCurveChannel();
        channel->m_name = Sequence_CopyText(r.String(r.ReadU32()));
        channel->m_curveType = r.ReadI32();
        channel->m_iterations = r.ReadI32();
        const uint32_t points = r.ReadCount(kPointRecordSize);
        if (!r.Ok()) return false;
        // Reachable from the curve at once, so a failure part-way leaves nothing loose.
        curve->m_channels[c] = channel;
        // The count grows with each stored channel, so Mark never walks past the filled entries.
        // If the third channel's header fails, the curve holds two.
        curve->m_channelCount = static_cast<int32_t>(c + 1);
        GC_WriteBarrier(curve, channel);
        channel->m_points =
            points > 0 ? static_cast<CCurvePoint**>(QV_ALLOC(sizeof(CCurvePoint*) * points, true)) : nullptr;
        channel->MarkChanged();
        for (uint32_t p = 0; p < points; ++p) {
            auto* point = new CCurvePoint();
            point->m_x = r.ReadF32();
            point->m_value = r.ReadF32();
            point->m_inX = r.ReadF32();
            point->m_inY = r.ReadF32();
            point->m_outX = r.ReadF32();
            point->m_outY = r.ReadF32();
            point->MarkChanged();
            channel->m_points[p] = point;
            channel->m_pointCount = static_cast<int32_t>(p + 1);
            GC_WriteBarrier(channel, point);
        }
    }
    // The point loop does not test its reads one by one; a failure among them shows here.
    return r.Ok();
}

CAnimCurve* AnimCurve_Load(DataReader& r, bool registered)
{
    CAnimCurve* curve = registered ? g_AnimCurveManager.NewCurve() : new CAnimCurve();
    // Still has to be consumed, because the channel count follows it.
    r.ReadU32();  // not read
    if (!AnimCurve_ReadChannels(curve, r)) return nullptr;
    return curve;
}

DataReader Sequence_ChunkReader(const DataReader& file, const uint8_t* body, int64_t size)
{
    const uint8_t* base = file.Base();
    // A body that is null or lies before the file's base has no offset in it, so -1 is asked for.
    // Otherwise the pointer difference is the offset: a body 400 bytes past the base opens a
    // window at 400.
    if (body == nullptr || base == nullptr || body < base) return file.Window(-1, 0);
    return file.Window(body - base, size);
}
