// Parameter tracks: the real and colour sub-tracks of a track write the values of its evaluation
// node. Each row (a channel: x and y of a position, the four channels of a colour) keeps a
// polyline of (frame, value) points made from the keys and the curves they use, rebuilt only
// when a change stamp says something under it moved.
#include <algorithm>
#include <cmath>

#include "platform/Console.h"
#include "platform/MemoryManager.h"
#include "platform/Numeric.h"
#include "sequence/AnimCurve.h"
#include "sequence/SequenceEvaluate.h"
#include "sequence/SequenceManager.h"

// Turns the keys of real and colour tracks into numbers at a head position and writes them into an
// evaluation node. SequenceTrack_EvaluateParameters walks the sub-tracks of a track and, by
// parameter id, asks the link-following evaluators for values; these settle on the track at the
// end of the link chain and read its rows through EvaluateRow, which has PrepareRow lay the points
// first when they are stale. The rows hang on that end track, so tracks linked to it share them.
// String tracks bypass the rows and read their keyframe directly. SequenceTrack_FreeRows releases
// what evaluation allocated.
struct SequenceTrackRows {
    int32_t rowCount = 0;
    int32_t* pointCounts = nullptr;  // -1: never asked for
    int32_t* capacities = nullptr;
    CurveSample** points = nullptr;
};

namespace {

// The bit of parameter 16, the origin. SequenceTrack_EvaluateParameters keeps it out of the
// remembered creation bits because it zeroes the origin on each run.
constexpr uint32_t kOriginBit = 1u << 16;

// Relies on the enum order: 3 to 6 also takes in bool and string tracks, which pass this test but
// give a number only if their link chain ends at a real or colour track.
bool IsValueTrack(int32_t type) { return type >= SEQ_TRACK_REAL && type <= SEQ_TRACK_STRING; }
bool Disabled(const CSequenceBaseTrack* track) { return track->FindTag(TRACK_TAG_DISABLE) != nullptr; }

// The track a link chain ends at (a chain that loops stops after a bounded walk).
CSequenceBaseTrack* LinkedEnd(CSequenceBaseTrack* track)
{
    for (int hops = 0; hops < 4096; ++hops) {
        const TrackTag* tag = track->FindTag(TRACK_TAG_LINK);
        if (tag == nullptr) break;
        // The cached track wins over the id lookup. An id that finds nothing, or a track linked to
        // itself, ends the walk at the current track, whose own keys then count.
        CSequenceBaseTrack* next = tag->resolved != nullptr ? tag->resolved : TrackIdMap_Find(tag->linkedTrackId);
        if (next == nullptr || next == track) break;
        track = next;
    }
    return track;
}

// Rows are only added, never dropped. New ones start at -1 so that a later rebuild can tell them
// from rows that were asked for; asking for row 3 first leaves rows 0 to 2 at -1.
void GrowRows(SequenceTrackRows* rows, int32_t wanted)
{
    if (wanted <= rows->rowCount) return;
    const size_t n = static_cast<size_t>(wanted);
    MemoryManager::ReAllocRef(rows->pointCounts, sizeof(int32_t) * n, __FILE__, __LINE__);
    MemoryManager::ReAllocRef(rows->capacities, sizeof(int32_t) * n, __FILE__, __LINE__);
    MemoryManager::ReAllocRef(rows->points, sizeof(CurveSample*) * n, __FILE__, __LINE__);
    for (int32_t r = rows->rowCount; r < wanted; ++r) {
        rows->pointCounts[r] = -1;
        // Zero capacity and a null array are the state from which AppendPoint makes its first
        // allocation.
        rows->capacities[r] = 0;
        rows->points[r] = nullptr;
    }
    rows->rowCount = wanted;
}

// The row's count must already be 0 or more, as the -1 of an unused row would index before the
// array; PrepareRow sets it to 0 first. Capacity doubles (1, 2, 4, 8) and survives a rebuild, so a
// row of steady size stops allocating.
void AppendPoint(SequenceTrackRows* rows, int32_t row, float x, float y)
{
    int32_t& count = rows->pointCounts[row];
    int32_t& capacity = rows->capacities[row];
    if (count == capacity) {
        capacity = capacity == 0 ? 1 : capacity * 2;
        MemoryManager::ReAllocRef(rows->points[row], sizeof(CurveSample) * static_cast<size_t>(capacity), __FILE__,
                                  __LINE__);
    }
    rows->points[row][count++] = {x, y};
}

// The curve a value key uses (embedded or by index), or null; and whether it uses one at all.
bool KeyCurve(const CTrackKeyBase* key, CAnimCurve** curve)
{
    int32_t embedded = 0, index = -1;
    CAnimCurve* own = nullptr;
    if (key->m_keyClass == SEQ_KEY_REAL) {
        const auto* k = static_cast<const CRealTrackKey*>(key);
        embedded = k->m_embeddedCurve, index = k->m_curveIndex, own = k->m_curve;
    } else if (key->m_keyClass == SEQ_KEY_COLOUR) {
        const auto* k = static_cast<const CColorTrackKey*>(key);
        embedded = k->m_embeddedCurve, index = k->m_curveIndex, own = k->m_curve;
    } else {
        return false;
    }
    // A nonzero embedded flag takes precedence over any index; only a key without either is a
    // plain one.
    if (embedded == 0 && index == -1) return false;
    *curve = embedded != 0 ? own : g_AnimCurveManager.GetCurve(index);
    return true;
}

// A plain key's value in the row: the real value, or one byte of the colour over 255.
float KeyValue(const CTrackKeyBase* key, int32_t row)
{
    if (key->m_keyClass == SEQ_KEY_REAL) return static_cast<const CRealTrackKey*>(key)->m_value;
    if (key->m_keyClass != SEQ_KEY_COLOUR) return 0.0f;
    const uint32_t c = static_cast<const CColorTrackKey*>(key)->m_colour;
    // Row 0 is the top byte and rows 1 to 3 go up from the lowest. For 0x80FF0040 row 0 gives
    // 128/255, row 1 gives 64/255, row 2 gives 0 and row 3 gives 1.
    static constexpr int kShift[4] = {24, 0, 8, 16};
    if (row < 0 || row > 3) return 0.0f;
    return static_cast<float>((c >> kShift[row]) & 0xFFu) / 255.0f;
}

// Lays the row's points keyframe by keyframe in store order, so their frames ascend as the later
// binary search needs. A curve key contributes its scaled polyline, a plain key a start point and
// usually a hold end. A track without a store or usable keys leaves the row at count 0.
void PrepareRow(CSequenceBaseTrack* track, SequenceTrackRows* rows, int32_t row, float length)
{
    GrowRows(rows, row + 1);
    rows->pointCounts[row] = 0;
    const CKeyFrameStore* store = track->m_store;
    if (store == nullptr) return;
    const bool colour = track->m_type == SEQ_TRACK_COLOUR;
    // Colour holds end a frame earlier than real ones.
    const float hold = colour ? 1.0f : 0.0f;
    for (int32_t k = 0; k < store->m_count; ++k) {
        const Keyframe* kf = store->m_keyframes[k];
        if (kf == nullptr) continue;
        const bool last = k == store->m_count - 1;
        const float s = kf->m_key, L = kf->m_length;
        const float nextStart = last ? 0.0f : store->m_keyframes[k + 1]->m_key;
        CTrackKeyBase* const* found = kf->m_channels->Find(row);
        const CTrackKeyBase* key = found != nullptr ? *found : nullptr;
        CAnimCurve* curve = nullptr;
        bool usesCurve = false;
        if (key == nullptr) {
            // A colour key packs every row, so a plain one serves them all; a real key serves
            // another row only through a curve (whose channels are the rows).
            key = kf->GetFirstChannel();
            if (key == nullptr) continue;
            usesCurve = KeyCurve(key, &curve);
            if (!usesCurve && !colour) continue;
        } else {
            usesCurve = KeyCurve(key, &curve);
        }
        if (usesCurve) {
            float span = L;
            // A curve is spread over the keyframe's extent. A stretching key at frame 10 with the
            // next at 25 gets a span of 15; as the last key of a sequence of length 60 it gets 61
            // - 10 = 51. Without stretch the key's own length counts.
            if (kf->m_stretch) {
                if (last) {
                    if (length + 1.0f <= 0.0f) continue;
                    span = (length + 1.0f) - s;
                } else if (nextStart > s) {
                    span = nextStart - s;
                }
            }
            // The span is cut to whole frames, so 7.6 becomes 7.
            span = std::trunc(span);
            if (curve == nullptr || curve->m_channelCount <= 0) {
                DebugConsole->Output("Could not find anim curve.\n");
                continue;
            }
            // A curve with fewer channels than rows serves the remaining rows from its last
            // channel.
            CAnimCurveChannel* channel = curve->m_channels[std::min(row, curve->m_channelCount - 1)];
            if (channel == nullptr) continue;
            // The channel's polyline is brought up to date before it is copied. EvaluateRow takes
            // the track's stamp only after the rows are prepared, so the change marked here lies
            // behind that stamp.
            if (channel->NeedsRebuild()) {
                channel->BuildPolyline();
                channel->MarkChanged();
            }
            // Colour curves hold values on the byte scale; the factor is 1/255, so 255 comes out
            // as about 1, the same scale KeyValue gives.
            const float yScale = colour ? 0.003921569f : 1.0f;
            // Polyline x is relative to the span: with a start of 10 and a span of 15, x = 0.5
            // lands on frame 17.5.
            for (int32_t p = 0; p < channel->m_polylineCount; ++p)
                AppendPoint(rows, row, s + channel->m_polyline[p].x * span, channel->m_polyline[p].y * yScale);
            continue;
        }
        const float v = KeyValue(key, row);
        // For a key at 10 of length 5 a real row gets points at 10 and 15, a colour row at 10 and
        // 14. The second point keeps the value flat when the track interpolates; a key of length 1
        // or less has just its start, so blending begins there.
        AppendPoint(rows, row, s, v);
        if (!kf->m_stretch) {
            if (L > 1.0f) AppendPoint(rows, row, s + L - hold, v);
        } else if (last) {
            if ((length + 1.0f) - s > 1.0f) AppendPoint(rows, row, length + 1.0f, v);
        } else if (nextStart > s + 1.0f) {
            // A real hold ends on the very frame where the next keyframe starts, giving two points
            // with the same x. The search in EvaluateRow picks the later one, so the new value
            // applies from that frame on.
            AppendPoint(rows, row, nextStart - hold, v);
        }
    }
}

// True when a curve one of the store's keys uses changed after the stamp.
bool CurvesChangedSince(const CKeyFrameStore* store, int32_t stamp)
{
    for (int32_t k = 0; k < store->m_count; ++k) {
        const Keyframe* kf = store->m_keyframes[k];
        if (kf == nullptr) continue;
        for (const auto& e : *kf->m_channels) {
            CAnimCurve* curve = nullptr;
            if (e.value != nullptr && KeyCurve(e.value, &curve) && curve != nullptr && curve->HasChangedSince(stamp))
                return true;
        }
    }
    return false;
}

// False, with the output untouched, for a negative row or one without points. Outside the points
// the first or last value holds.
bool EvaluateRow(CSequenceBaseTrack* track, int32_t row, float head, float length, float* out)
{
    if (row < 0) return false;
    if (track->m_rows == nullptr) track->m_rows = new SequenceTrackRows();
    SequenceTrackRows* rows = track->m_rows;
    CKeyFrameStore* store = track->m_store;
    // A count of 0 is stale as well, so a row that came out empty is prepared again on each call.
    bool stale = row >= rows->rowCount || rows->pointCounts[row] <= 0;
    // The refresh stamp remembers the counter at the last check. While the counter stands still,
    // the walk over the store and its curves is skipped.
    if (!stale && track->m_refreshStamp < g_SequenceChangeCounter) {
        stale = store != nullptr && (store->HasChangedSince(track->m_changeStamp) ||
                                     CurvesChangedSince(store, track->m_changeStamp));
        track->m_refreshStamp = g_SequenceChangeCounter;
    }
    if (stale) {
        const int32_t known = rows->rowCount;
        // All rows asked for so far are rebuilt together, since they share one change stamp:
        // renewing just this row would make the others look current with old points.
        for (int32_t r = 0; r < std::max(known, row + 1); ++r)
            if (r == row || (r < known && rows->pointCounts[r] != -1)) PrepareRow(track, rows, r, length);
        const int32_t storeStamp = store != nullptr ? store->m_changeStamp : -1;
        // Past every change seen now, so that the next change (which takes the counter) shows.
        track->m_changeStamp = std::max({track->m_changeStamp, storeStamp, g_SequenceChangeCounter - 1});
    }
    const int32_t n = rows->pointCounts[row];
    if (n <= 0) return false;
    const CurveSample* p = rows->points[row];
    if (head < p[0].x) {
        *out = p[0].y;
        return true;
    }
    if (head > p[n - 1].x) {
        *out = p[n - 1].y;
        return true;
    }
    int32_t lo = 0, hi = n - 1;  // the last point with x <= head
    while (lo < hi) {
        // Rounding up is needed for the loop to end: with lo 3 and hi 4, rounding down would give
        // 3 again and lo = mid would never advance. Among points with equal x the last one wins.
        const int32_t mid = (lo + hi + 1) / 2;
        if (p[mid].x <= head) lo = mid;
        else hi = mid - 1;
    }
    // On the last point there is no successor to blend with. Between (10, 0) and (20, 1) a head at
    // 12.5 gives g = 0.25 and the value 0.25; without interpolation it stays 0.
    if (track->m_interpolation != 0 && lo < n - 1) {
        const float dx = p[lo + 1].x - p[lo].x;
        const float g = dx > 0.0f ? (head - p[lo].x) / dx : 0.0f;
        *out = (1.0f - g) * p[lo].y + g * p[lo + 1].y;
    } else {
        *out = p[lo].y;
    }
    return true;
}

// Applied to the track at the end of the links. The linking sub-track's own disable tag is tested
// separately, in SequenceTrack_EvaluateParameters.
bool Usable(const CSequenceBaseTrack* track)
{
    return !Disabled(track) && track->m_store != nullptr && track->m_store->m_count > 0;
}

// All four rows must give a value, else the output stays as the caller set it.
bool ColourRows(CSequenceBaseTrack* track, float head, float length, uint32_t* out)
{
    float v[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    for (int32_t r = 0; r < 4; ++r)
        if (!EvaluateRow(track, r, head, length, &v[r])) return false;
    auto byte = [](float f) {
        // Values are truncated and clamped, as a curve may leave the range 0 to 1: 0.5 gives 127,
        // 1.2 gives 306 and so 255.
        const double d = static_cast<double>(f) * 255.0;
        return static_cast<uint32_t>(std::min(255, std::max(0, Numeric_TruncToInt32(d))));
    };
    *out = byte(v[1]) | (byte(v[2]) << 8) | (byte(v[3]) << 16) | (byte(v[0]) << 24);
    return true;
}

// Index 0 takes the lowest byte and index 3 the top one, so row 0 of a colour track ends up in
// rgba[3].
void Unpack(uint32_t c, float rgba[4])
{
    rgba[0] = static_cast<float>(c & 0xFFu) / 255.0f;
    rgba[1] = static_cast<float>((c >> 8) & 0xFFu) / 255.0f;
    rgba[2] = static_cast<float>((c >> 16) & 0xFFu) / 255.0f;
    rgba[3] = static_cast<float>((c >> 24) & 0xFFu) / 255.0f;
}

}  // namespace

// Accepts real and colour tracks; a colour track gives the row's channel, not a packed colour. On
// false the output is untouched.
bool SequenceTrack_EvaluateThroughLinks(CSequenceBaseTrack* track, int32_t row, float head, float length, float* out)
{
    if (track == nullptr) return false;
    track = LinkedEnd(track);
    if (!Usable(track) || track->m_type != SEQ_TRACK_REAL) {
        if (Usable(track) && track->m_type == SEQ_TRACK_COLOUR) return EvaluateRow(track, row, head, length, out);
        return false;
    }
    return EvaluateRow(track, row, head, length, out);
}

bool SequenceColourTrack_Evaluate(CSequenceBaseTrack* track, float head, float length, uint32_t* out)
{
    if (track == nullptr) return false;
    track = LinkedEnd(track);
    if (!Usable(track)) return false;
    if (track->m_type == SEQ_TRACK_COLOUR) return ColourRows(track, head, length, out);
    // A real track on a colour parameter gives the same value to every channel.
    float v = 0.0f;
    if (track->m_type != SEQ_TRACK_REAL || !EvaluateRow(track, 0, head, length, &v)) return false;
    // A value of 0.5 becomes 127 and the colour 0x7F7F7F7F, the top byte included.
    const uint32_t b = static_cast<uint32_t>(std::min(255, std::max(0, Numeric_TruncToInt32(v * 255.0))));
    *out = b | (b << 8) | (b << 16) | (b << 24);
    return true;
}

// The text returned still belongs to the key, so the caller must not free it. Null when the head
// lies in no keyframe, or the key there is not a string key or has no text.
const char* SequenceStringTrack_Evaluate(CSequenceBaseTrack* track, float head, float length)
{
    if (track == nullptr) return nullptr;
    track = LinkedEnd(track);
    if (Disabled(track) || track->m_store == nullptr) return nullptr;
    const int32_t index = track->m_store->FindKeyframeIndex(head, length);
    if (index < 0) return nullptr;
    const CTrackKeyBase* key = track->m_store->m_keyframes[index]->GetFirstChannel();
    if (key == nullptr || key->m_keyClass != SEQ_KEY_STRING) return nullptr;
    return static_cast<const CStringTrackKey*>(key)->m_value;
}

// A creation track sets its parameter once: its bit in m_creationMask then makes later runs skip
// it while the value stays in the node. For parameter 5 the first run writes the gain and stores
// 0x20, the next one passes over the track. Clearing a bit in inherit makes such a track apply
// again.
void SequenceTrack_EvaluateParameters(CSequenceBaseTrack* track, float head, float length, TrackEvalNode* node,
                                      uint32_t inherit)
{
    inherit &= ~kOriginBit;
    node->m_creationMask &= inherit;
    uint32_t creation = node->m_creationMask;
    node->m_originX = node->m_originY = 0.0f;
    node->m_haveMask = 0;
    node->m_explicitlySet = 0;
    for (CSequenceBaseTrack* t = track->m_firstSubTrack; t != nullptr; t = t->m_next) {
        if (!IsValueTrack(t->m_type) || Disabled(t)) continue;
        const int32_t id = t->m_builtinParameter;
        // Ids outside 0 to 31 get no bit, as the shift would be undefined for them; they match no
        // case below either.
        const uint32_t bit = id >= 0 && id < 32 ? 1u << id : 0u;
        if (t->m_creationTrack) {
            if ((creation & bit) != 0) continue;
            if ((node->m_haveMask & bit) == 0) creation |= bit;
        } else {
            // An ordinary track takes the parameter over, so the creation value no longer counts
            // as standing and the creation track may apply again on a later run.
            creation &= ~bit;
        }
        // A creation track leaves a parameter this evaluation already wrote.
        auto take = [&](uint32_t haveBits) {
            const bool skip = t->m_creationTrack && (node->m_haveMask & haveBits) != 0;
            node->m_haveMask |= haveBits;
            return !skip;
        };
        // Goes through a local so that a track without a value leaves the node's old one in place.
        auto one = [&](float* value) {
            float v;
            if (SequenceTrack_EvaluateThroughLinks(t, 0, head, length, &v)) *value = v;
        };
        // The two rows are independent: when row 1 gives nothing, the second value stays while the
        // first is updated.
        auto two = [&](float* a, float* b) {
            one(a);
            float v;
            if (SequenceTrack_EvaluateThroughLinks(t, 1, head, length, &v)) *b = v;
        };
        // Unlike the plain values, a colour without a result is overwritten by the start colour:
        // zeros for the add colour, ones for the multiply colour.
        auto colour = [&](float rgba[4], uint32_t start) {
            uint32_t c = start;
            SequenceColourTrack_Evaluate(t, head, length, &c);
            Unpack(c, rgba);
        };
        switch (id) {
        case 5: if (take(0x20)) one(&node->m_gain); break;
        case 6: if (take(0x40)) one(&node->m_pitch); break;
        case 7: if (take(0x80)) one(&node->m_falloff); break;
        case 8:
        // Ids 8 and 19 write the same field, so the mask holds both bits (0x80000 and 0x100) and
        // either id blocks a creation track of the other. Ids 10 and 20 are paired the same way.
        case 19: if (take(0x80100)) one(&node->m_rotation); break;
        case 9: if (take(0x200)) colour(node->m_add, 0u); break;
        case 10:
        case 20: if (take(0x100400)) colour(node->m_multiply, 0xFFFFFFFFu); break;
        case 14: if (take(0x4000)) two(&node->m_posX, &node->m_posY); break;
        case 15: if (take(0x8000)) two(&node->m_scaleX, &node->m_scaleY); break;
        case 16: if (take(0x10000)) two(&node->m_originX, &node->m_originY); break;
        case 17:
            if (take(0x20000)) {
                one(&node->m_imageSpeed);
                // The literals 4, 8, 0x10 and 0x20 in these cases are the EvalNodeSetFlag values
                // for image speed, image index, width and height.
                node->m_explicitlySet |= 4;
            }
            break;
        case 18:
            if (take(0x40000)) {
                one(&node->m_imageIndex);
                node->m_explicitlySet |= 8;
            }
            break;
        case 22:
            if (take(0x400000)) {
                one(&node->m_width);
                node->m_explicitlySet |= 0x10;
            }
            break;
        case 23:
            if (take(0x800000)) {
                one(&node->m_height);
                node->m_explicitlySet |= 0x20;
            }
            break;
        default: break;
        }
    }
    // Masking again drops the origin bit that a creation track may have set in the loop, so that
    // track runs each time and refills the zeroed origin.
    node->m_creationMask = inherit & creation;
}

// Does nothing for a track that was never evaluated or is already freed; a later evaluation makes
// the rows anew.
void SequenceTrack_FreeRows(CSequenceBaseTrack* track)
{
    SequenceTrackRows* rows = track->m_rows;
    if (rows == nullptr) return;
    // The point arrays go first, since the array freed next holds the only pointers to them.
    for (int32_t r = 0; r < rows->rowCount; ++r) QV_FREE(rows->points[r]);
    QV_FREE(rows->points);
    QV_FREE(rows->pointCounts);
    QV_FREE(rows->capacities);
    delete rows;
    track->m_rows = nullptr;
}
