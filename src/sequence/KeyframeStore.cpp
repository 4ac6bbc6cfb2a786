// Keyframe stores: keyframes sorted by key position, found by binary search. The bounds of the
// range search decide which events a game sees, so they follow one exact rule: moving forward, a
// keyframe at the start of a move is reported and one at its end is not (the next move starts
// there), except at the ends of the sequence when the caller asks for them.
#include <cmath>

#include "platform/MemoryManager.h"
#include "sequence/AnimCurve.h"
#include "sequence/SequenceManager.h"
#include "sequence/SequenceObjects.h"
#include "sequence/SequenceScript.h"
#include "value/GC.h"

namespace {

// A stretching last keyframe lasts for ever, in practice.
constexpr float kOpenLength = 2147483648.0f;

}  // namespace

CKeyFrameStore::CKeyFrameStore(int32_t keyClass) : CSequenceBaseClass(SEQ_KIND_KEYFRAME_STORE), m_keyClass(keyClass)
{
    Sequence_SetupScriptClass(this, SEQ_CLASS_KEYFRAME_STORE);
}

// Only the pointer array belongs to the store. The keyframes are garbage-collected objects, kept
// alive through Mark.
CKeyFrameStore::~CKeyFrameStore() { QV_FREE(m_keyframes); }

bool CKeyFrameStore::Mark(uint32_t* bitmap, int32_t bitmapBits)
{
    if (!KXObjectBase::Mark(bitmap, bitmapBits)) return false;
    // The walk stops at m_count, so a pointer left in a spare slot by RemoveAt does not keep its
    // keyframe alive.
    for (int32_t i = 0; i < m_count; ++i) MarkRef(m_keyframes[i]);
    return true;
}

void CKeyFrameStore::Refresh()
{
    // The stamp at entry stays the basis of comparison while m_changeStamp climbs to the newest
    // keyframe's: a store at 5 with keyframes at 7 and 6 ends at 7.
    const int32_t entry = m_changeStamp;
    for (int32_t i = 0; i < m_count; ++i) {
        Keyframe* keyframe = m_keyframes[i];
        if (keyframe != nullptr && keyframe->HasChangedSince(entry) && keyframe->m_changeStamp > m_changeStamp)
            m_changeStamp = keyframe->m_changeStamp;
    }
}

// False means a keyframe already sits at exactly this position; nothing has changed then and the
// map has not been taken. With keys 0, 10 and 20, position 15 is inserted at index 2 and position
// 10 is refused.
bool CKeyFrameStore::AddKeyframe(float position, float length, bool stretch, bool disabled, KeyChannelMap* map)
{
    int32_t at = m_count;
    for (int32_t i = 0; i < m_count; ++i) {
        if (m_keyframes[i]->m_key == position) return false;
        if (m_keyframes[i]->m_key > position && at == m_count) at = i;
    }
    if (m_count == m_capacity) {
        m_capacity = m_capacity == 0 ? 1 : m_capacity * 2;
        MemoryManager::ReAllocRef(m_keyframes, sizeof(Keyframe*) * static_cast<size_t>(m_capacity), __FILE__, __LINE__);
    }
    // Shifting from the top down keeps each entry from being overwritten before it has moved.
    for (int32_t i = m_count; i > at; --i) m_keyframes[i] = m_keyframes[i - 1];
    Keyframe* keyframe = new Keyframe();
    keyframe->m_key = position;
    keyframe->m_length = length;
    keyframe->m_stretch = stretch;
    keyframe->m_disabled = disabled;
    if (map != nullptr) keyframe->TakeChannels(map);
    m_keyframes[at] = keyframe;
    ++m_count;
    // The collector must hear of the new reference, or it could miss a keyframe added to a store
    // it has already marked.
    GC_WriteBarrier(this, keyframe);
    keyframe->MarkChanged();
    MarkChanged();
    // Real keys name their curve by index, not by pointer, so the curves they use are reported
    // separately. The cast below relies on a real store holding only real keys.
    if (m_keyClass == SEQ_KEY_REAL) {
        for (const auto& entry : *keyframe->m_channels) {
            const auto* key = static_cast<const CRealTrackKey*>(entry.value);
            if (key != nullptr) GC_WriteBarrier(this, g_AnimCurveManager.GetCurve(key->m_curveIndex));
        }
    }
    return true;
}

// An index out of range is ignored. Later entries move down, which keeps the order the binary
// searches need, and the capacity stays.
void CKeyFrameStore::RemoveAt(int32_t index)
{
    if (index < 0 || index >= m_count) return;
    for (int32_t i = index; i + 1 < m_count; ++i) m_keyframes[i] = m_keyframes[i + 1];
    --m_count;
    MarkChanged();
}

// The index must be valid. A stretching keyframe reaches right up to the next one: for keys 0 and
// 30 this gives 30, where KeyLength gives 29.
float CKeyFrameStore::SearchLength(int32_t index) const
{
    const Keyframe* k = m_keyframes[index];
    if (!k->m_stretch) return k->m_length;
    if (index + 1 < m_count) return m_keyframes[index + 1]->m_key - k->m_key;
    return kOpenLength;
}

// A keyframe covers its start but not its end. With keys 0, 10, 20 and 30 of length 5, t = 12
// tries index 2, then finds index 1; t = 17 narrows to index 1 and returns -1, as it falls in a
// gap.
int32_t CKeyFrameStore::Search(float t, bool endRule, float sequenceLength) const
{
    const int32_t n = m_count;
    if (n == 0) return -1;
    int32_t lo = 0, hi = n, m = n / 2;
    const auto holds = [&](int32_t i) {
        const float k = m_keyframes[i]->m_key;
        return k <= t && t < k + SearchLength(i);
    };
    while (m != lo) {
        if (holds(m)) return m;
        if (m_keyframes[m]->m_key > t) hi = m;
        else lo = m;
        m = (lo + hi) / 2;
    }
    // The loop can end without having tested m, and with a single keyframe it never runs.
    if (holds(m)) return m;
    // The very end of the sequence belongs to a last keyframe that stops exactly there: key 50
    // with length 10 is found at t = 60 when the sequence length is 60.
    if (endRule && m == n - 1 && t == sequenceLength && sequenceLength == m_keyframes[m]->m_key + SearchLength(m)) return m;
    return -1;
}

int32_t CKeyFrameStore::FindKeyframeIndex(float position, float sequenceLength) const
{
    return Search(position, true, sequenceLength);
}

float CKeyFrameStore::KeyLength(int32_t index, float sequenceLength) const
{
    if (index < 0 || index >= m_count) return 0.0f;
    const Keyframe* k = m_keyframes[index];
    if (!k->m_stretch) return k->m_length;
    const float end = index + 1 < m_count ? m_keyframes[index + 1]->m_key : sequenceLength;
    // Counts to the last whole position before the end: a stretching last key at 30 in a sequence
    // of 60 gives 29. A fixed length is returned unreduced.
    return end - k->m_key - 1.0f;
}

// The outputs are left untouched when nothing is found, and next also when the match is the last
// keyframe, so callers must preset them. Only next may be null.
void CKeyFrameStore::FindKeyframe(float position, Keyframe** current, Keyframe** next) const
{
    const int32_t m = Search(position, false, 0.0f);
    if (m < 0) return;
    *current = m_keyframes[m];
    if (m + 1 < m_count && next != nullptr) *next = m_keyframes[m + 1];
}

bool CKeyFrameStore::GetKeyIndicesInRange(float a, float b, int32_t* first, int32_t* last, float direction,
                                          bool inclusive, float sequenceLength) const
{
    if (m_count == 0) return false;
    const float lo = a < b ? a : b;
    const float hi = a < b ? b : a;
    const bool reversed = a > b;
    // The start of the move counts and its end does not, whichever way it goes: 0 to 10 forward
    // takes a key at 0 but not at 10, and 10 to 0 backward the reverse. Inclusive adds the end
    // only at 0 or at the sequence length.
    const bool loCounts = direction > 0.0f || (inclusive && lo == 0.0f);
    const bool hiCounts = direction <= 0.0f || (inclusive && hi == sequenceLength);

    const Keyframe* front = m_keyframes[0];
    if (front->m_key > hi || (front->m_key == hi && !hiCounts)) return false;
    const Keyframe* back = m_keyframes[m_count - 1];
    if (!back->m_stretch) {
        const float end = back->m_key + back->m_length;
        if (lo > end || (lo == end && !loCounts)) return false;
    }
    // The largest index whose position is not above x (strict: below x); -1 when none.
    const auto largestAtOrBelow = [&](float x, bool strict) {
        // With keys 0, 10 and 20, x = 10 gives index 1, or index 0 when strict.
        int32_t l = 0, h = m_count;  // answer in [l - 1, h)
        while (l < h) {
            const int32_t mid = l + (h - l) / 2;
            const float k = m_keyframes[mid]->m_key;
            if (strict ? k < x : k <= x) l = mid + 1;
            else h = mid;
        }
        return l - 1;
    };
    int32_t f = largestAtOrBelow(lo, false);
    if (f < 0) f = 0;
    const float fEnd = m_keyframes[f]->m_key + m_keyframes[f]->m_length;
    // A keyframe that began before the range but still runs at lo is kept. For a zero-length key
    // at 10, a move from 10 to 20 keeps it and one from 20 to 10 steps past it.
    if (lo > fEnd || (lo == fEnd && !loCounts)) ++f;
    const int32_t l = largestAtOrBelow(hi, !hiCounts);
    // The range lies between keyframes: with zero-length keys at 0 and 20, 5 to 10 gives f = 1 and
    // l = 0. For a reversed move, first is the higher index, so callers must walk down.
    if (l < f) return false;
    *first = reversed ? l : f;
    *last = reversed ? f : l;
    return true;
}

bool CKeyFrameStore::GetKeysInRange(int32_t loopMode, float stepInverse, float L, float from, float to, float dir,
                                    int32_t first[2], int32_t last[2], bool inclusive) const
{
    // A move that wraps or turns is split in two: slot 0 holds the part before and slot 1 the part
    // after. A slot still at -1 has no keyframes.
    first[0] = first[1] = last[0] = last[1] = -1;
    const auto range = [&](float x, float y, int r, float d, bool i, float l) {
        return GetKeyIndicesInRange(x, y, &first[r], &last[r], d, i, l);
    };
    switch (loopMode) {
    case SEQ_LOOP_ONCE: return range(from, to, 0, dir, inclusive, L);
    case SEQ_LOOP_LOOP: {
        if (dir > 0.0f) {
            if (from <= to) return range(from, to, 0, dir, inclusive, L);
            // With L = 60, a move from 55 to 5 becomes 55 to 60 and 0 to 5. An inclusive move
            // starting at L skips the first part, because the inclusive move that arrived there
            // already reported L.
            const bool a = !(inclusive && from == L) && range(from, L, 0, dir, inclusive, L);
            const bool b = range(0.0f, to, 1, dir, inclusive, L);
            // Both ranges are computed before they are combined, so a hit in one cannot keep the
            // other slot from being filled.
            return b || a;
        }
        if (to <= from) return range(from, to, 0, dir, inclusive, L);
        const bool a = !(inclusive && from == 0.0f) && range(from, 0.0f, 0, dir, inclusive, L);
        const bool b = range(L, to, 1, dir, inclusive, L);
        return b || a;
    }
    case SEQ_LOOP_PINGPONG: {
        // The shortest travel that counts as a move without a turn, a little under a full step to
        // absorb rounding. With stepInverse 0.25 it is 3.96, so going forward from 1 to 3 means a
        // turn: 1 down to 0, then up to 3.
        const float s = stepInverse > 0.0f ? 0.99f / stepInverse : 0.0f;
        if (dir > 0.0f) {
            if (from <= to && to - from >= s) return range(from, to, 0, dir, false, -1.0f);
            // The part leading to the turn runs against dir and leaves out its end; the part after
            // it starts there, so a key at the turn is reported once.
            const bool a = !(inclusive && from == 0.0f) && range(from, 0.0f, 0, -dir, false, -1.0f);
            const bool b = range(0.0f, to, 1, dir, inclusive, L);
            return b || a;
        }
        if (to <= from && from - to >= s) return range(from, to, 0, dir, false, -1.0f);
        const bool a = !(inclusive && from == L) && range(from, L, 0, -dir, false, -1.0f);
        const bool b = range(L, to, 1, dir, inclusive, L);
        return b || a;
    }
    default: return false;
    }
}
