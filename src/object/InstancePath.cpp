// An instance following a path: its path record, starting and stopping, and the step along
// the path with the four end actions.
#include <cmath>

#include "object/Path.h"
#include "object/PathTable.h"
#include "value/Instance.h"

namespace {

constexpr float kPi = 3.1415927f;

// SetPathEndAction stores whatever number it is given, so UpdatePath keeps a default branch for
// values outside these four.
enum PathEndAction : int32_t {
    PATH_END_STOP = 0,
    PATH_END_RESTART = 1,
    PATH_END_CONTINUE = 2,
    PATH_END_REVERSE = 3,
};

// A NaN fails both comparisons and comes back unchanged.
float Clamp01(float v) { return v < 0.0f ? 0.0f : v > 1.0f ? 1.0f : v; }

// (u, v) turned by the orientation whose cosine and sine are given.
void Rotate(float c, float s, float u, float v, float* x, float* y)
{
    *x = c * u + s * v;
    *y = c * v - s * u;
}

}  // namespace

// Makes the record on first request, so the setters below can write without a null check.
// UpdatePath reads the pointer directly instead, so an instance that never had a path is not given
// a record.
CPathAndTimeline* CInstance::GetPathAndTimeline()
{
    if (m_pPathAndTimeline == nullptr) m_pPathAndTimeline = new CPathAndTimeline;
    return m_pPathAndTimeline;
}

void CInstance::SetPathIndex(int32_t index) { GetPathAndTimeline()->pathIndex = index; }
void CInstance::SetPathPosition(float position) { GetPathAndTimeline()->pathPosition = Clamp01(position); }
void CInstance::SetPathPositionPrevious(float position) { GetPathAndTimeline()->pathPositionPrevious = Clamp01(position); }
void CInstance::SetPathSpeed(float value) { GetPathAndTimeline()->pathSpeed = value; }
void CInstance::SetPathScale(float value) { GetPathAndTimeline()->pathScale = value; }
void CInstance::SetPathOrientation(float value) { GetPathAndTimeline()->pathOrientation = value; }

int32_t CInstance::SetPathEndAction(int32_t action)
{
    GetPathAndTimeline()->pathEndAction = action;
    return action;
}

int32_t CInstance::SetTimelineIndex(int32_t index)
{
    GetPathAndTimeline()->timelineIndex = index;
    return index;
}

void CInstance::SetPathStart(float px, float py)
{
    CPathAndTimeline* record = GetPathAndTimeline();
    record->pathStartX = px;
    record->pathStartY = py;
}

// The index is stored first and put back to -1 if the path is missing, has no length or gets a
// negative scale. Passing a negative index therefore stops the current path and leaves the rest of
// the record as it was.
void CInstance::StartPath(int32_t index, float pathSpeed, float scale, float orientation, bool relative, int32_t endAction)
{
    SetPathIndex(index);
    if (index < 0) return;
    const CPath* path = Path_Find(index);
    // UpdatePath divides by the length, so zero is refused here; the negated test refuses NaN too.
    if (path == nullptr || !(path->GetLength() > 0.0f)) {
        SetPathIndex(-1);
        return;
    }
    SetPathSpeed(pathSpeed);
    // A negative speed walks the path backwards, so it begins at the far end.
    SetPathPosition(pathSpeed >= 0.0f ? 0.0f : 1.0f);
    SetPathPositionPrevious(m_pPathAndTimeline->pathPosition);
    SetPathScale(scale);
    if (scale < 0.0f) {
        SetPathIndex(-1);
        return;
    }
    SetPathOrientation(orientation);
    SetPathEndAction(endAction);
    // A relative path is laid from where the instance stands: UpdatePath adds each point's offset
    // from the path's first point to this start, and the instance is not moved now.
    if (relative) {
        SetPathStart(x, y);
        return;
    }
    const float at = pathSpeed < 0.0f ? 1.0f : 0.0f;
    SetPosition(path->GetX(at), path->GetY(at));
    SetPathStart(path->GetX(0.0f), path->GetY(0.0f));
}

bool CInstance::UpdatePath()
{
    CPathAndTimeline* record = m_pPathAndTimeline;
    if (record == nullptr || record->pathIndex < 0) return false;
    const CPath* path = Path_Find(record->pathIndex);
    if (path == nullptr || !(path->GetLength() > 0.0f)) return false;

    const float a = record->pathOrientation * kPi / 180.0f;
    const float c = std::cos(a), s = std::sin(a);
    // The point's speed acts as a percentage. With path speed 4, point speed 100, scale 1 and
    // length 200 the position grows by 4 * 1 / 200 = 0.02 a call; scale 2 halves that, because the
    // path laid out is twice as long.
    const float factor = path->GetSpeed(record->pathPosition) / (record->pathScale * 100.0f);
    SetPathPosition(record->pathPosition + record->pathSpeed * factor / path->GetLength());

    bool ended = false;
    // SetPathPosition has clamped the value, so an overshoot arrives here as exactly 0 or 1. The
    // sign of the speed then decides: a backward path standing at 1 has not ended.
    const float position = record->pathPosition;
    if (!(position > 0.0f && position < 1.0f)) {
        const float pathSpeed = record->pathSpeed;
        const bool far = position > 1.0f || (position == 1.0f && pathSpeed > 0.0f);
        const bool near = position < 0.0f || (position == 0.0f && pathSpeed < 0.0f);
        ended = pathSpeed != 0.0f && (far || near);
        if (far || near) {
            switch (record->pathEndAction) {
            case PATH_END_STOP:
                SetPathPosition(far ? 1.0f : 0.0f);
                // Later calls return early on this index, but this one goes on with the local path
                // pointer and still places the instance at the end point.
                record->pathIndex = -1;
                break;
            case PATH_END_RESTART: SetPathPosition(far ? position - 1.0f : position + 1.0f); break;
            case PATH_END_CONTINUE: {
                // The path is laid again from where it ended.
                float dx, dy;
                Rotate(c, s, record->pathScale * (path->GetX(1.0f) - path->GetX(0.0f)),
                       record->pathScale * (path->GetY(1.0f) - path->GetY(0.0f)), &dx, &dy);
                // Position and start change together, so the instance does not jump: at the far
                // end the position drops from 1 to 0 while the start moves on by the whole scaled
                // and turned span.
                SetPathPosition(far ? position - 1.0f : position + 1.0f);
                if (far)
                    SetPathStart(record->pathStartX + dx, record->pathStartY + dy);
                else
                    SetPathStart(record->pathStartX - dx, record->pathStartY - dy);
                break;
            }
            case PATH_END_REVERSE:
                // At the far end 2 - 1 stays 1 and the speed turns negative, so the next call
                // walks back.
                SetPathPosition(far ? 2.0f - position : -position);
                record->pathSpeed = far ? -std::fabs(pathSpeed) : std::fabs(pathSpeed);
                break;
            default:
                SetPathPosition(1.0f);
                record->pathIndex = -1;
                break;
            }
        }
    }

    float px, py, speedFactor;
    path->GetPosition(record->pathPosition, &px, &py, &speedFactor);
    float u, v;
    // Offsets are taken from the path's first point, so turning and scaling pivot on the start. At
    // 90 degrees an offset of (10, 0) becomes (0, -10).
    Rotate(c, s, px - path->GetX(0.0f), py - path->GetY(0.0f), &u, &v);
    const float tx = record->pathStartX + record->pathScale * u;
    const float ty = record->pathStartY + record->pathScale * v;
    // The speed points along the path, but the instance does not also move by it.
    SetHSpeed(tx - x);
    SetVSpeed(ty - y);
    if (speed != 0.0f) {
        speed = 0.0f;
        ComputeHVSpeed();
    }
    // The move comes last because the speeds above are measured from the old x and y.
    SetPosition(tx, ty);
    return ended;
}
