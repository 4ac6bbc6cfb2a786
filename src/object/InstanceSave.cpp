/*
 * Writes one instance to a save stream and restores it in two stages. InstanceSave_Read fills a
 * staging record and refuses damaged input, and only then does ApplySaveRecord touch the instance;
 * ReadSaveRecord chains the two. The fields carry no tags, so the writer and the reader must keep
 * exactly the same order and widths. The staging record owns the variable values it has read and
 * releases them when it is refilled, moved over or destroyed.
 */
#include "object/InstanceSave.h"

#include <algorithm>

#include "object/Collision.h"
#include "value/GC.h"
#include "value/Instance.h"
#include "value/ObjectBase.h"
#include "value/SaveStream.h"

namespace {

// Bits that say which lists and trees hold the instance now: a loaded instance joins them
// afresh, so stale ones from the saving game would keep it out of the collision tree or mark
// it as waiting for an object change that never comes.
constexpr uint32_t kMembershipFlags = INSTANCE_IN_COLLISION_TREE | INSTANCE_OBJECT_CHANGE_PENDING | INSTANCE_IN_DEACTIVATED_LIST;

// A variable's id and the smallest value form: 4 bytes each.
constexpr size_t kMinVariableBytes = 8;

// Clearing the vector is not relied on to give up what the values hold, so each is released first.
// The list is left empty, which makes a second call, such as the one from the destructor, do
// nothing.
void ReleaseVariables(std::vector<std::pair<int32_t, RValue>>& variables)
{
    for (auto& entry : variables) RValue_Release(&entry.second);
    variables.clear();
}

// Stops at the first failed read, so the output may be partly filled when this returns false.
bool ReadFloats(IValueBuffer* b, float* out, int n)
{
    for (int k = 0; k < n; ++k)
        if (!SaveStream_ReadF32(b, &out[k])) return false;
    return true;
}

bool WriteFloats(IValueBuffer* b, const float* in, int n)
{
    for (int k = 0; k < n; ++k)
        if (!SaveStream_WriteF32(b, in[k])) return false;
    return true;
}

// Mirrors WritePath field for field. The floats pass through local arrays because their stream
// order is not the order of the struct's members.
bool ReadPath(IValueBuffer* b, CPathAndTimeline* p)
{
    float f[5];
    if (!b->ReadS32(&p->pathIndex) || !ReadFloats(b, f, 5) || !b->ReadS32(&p->pathEndAction)) return false;
    p->pathPosition = f[0];
    p->pathPositionPrevious = f[1];
    p->pathSpeed = f[2];
    p->pathScale = f[3];
    p->pathOrientation = f[4];
    float start[2], timeline[3];
    // The previous timeline position comes before the current one in the stream.
    if (!ReadFloats(b, start, 2) || !b->ReadS32(&p->timelineIndex) || !ReadFloats(b, timeline, 3)) return false;
    p->pathStartX = start[0];
    p->pathStartY = start[1];
    p->timelinePositionPrevious = timeline[0];
    p->timelinePosition = timeline[1];
    p->timelineSpeed = timeline[2];
    return true;
}

bool WritePath(IValueBuffer* b, const CPathAndTimeline& p)
{
    const float f[5] = {p.pathPosition, p.pathPositionPrevious, p.pathSpeed, p.pathScale, p.pathOrientation};
    const float start[2] = {p.pathStartX, p.pathStartY};
    const float timeline[3] = {p.timelinePositionPrevious, p.timelinePosition, p.timelineSpeed};
    return b->WriteS32(p.pathIndex) && WriteFloats(b, f, 5) && b->WriteS32(p.pathEndAction) && WriteFloats(b, start, 2) &&
           b->WriteS32(p.timelineIndex) && WriteFloats(b, timeline, 3);
}

float Clamp01(float v) { return v < 0.0f ? 0.0f : (v > 1.0f ? 1.0f : v); }

}  // namespace

// The default member initializers have already left this record's variable list empty, so the
// assignment has nothing to release.
InstanceSaveRecord::InstanceSaveRecord(InstanceSaveRecord&& other) noexcept { *this = std::move(other); }

// Releases the values held here, then takes over the other record's list without copying the
// values. The remaining fields are plain copies and stay readable in the source.
InstanceSaveRecord& InstanceSaveRecord::operator=(InstanceSaveRecord&& other) noexcept
{
    if (this == &other) return *this;
    ReleaseVariables(variables);
    id = other.id;
    flags = other.flags;
    objectIndex = other.objectIndex;
    spriteIndex = other.spriteIndex;
    std::copy(std::begin(other.image), std::end(other.image), image);
    blend = other.blend;
    maskIndex = other.maskIndex;
    depth = other.depth;
    std::copy(std::begin(other.motion), std::end(other.motion), motion);
    std::copy(std::begin(other.bbox), std::end(other.bbox), bbox);
    persistent = other.persistent;
    std::copy(std::begin(other.alarm), std::end(other.alarm), alarm);
    hasPath = other.hasPath;
    path = other.path;
    layerId = other.layerId;
    variables = std::move(other.variables);
    // The source must end up with no entries, or its destructor would release values that now
    // belong to this record.
    other.variables.clear();
    return *this;
}

InstanceSaveRecord::~InstanceSaveRecord() { ReleaseVariables(variables); }

// Values from an earlier read are released first, so a record can be reused. After a failure the
// plain fields may be partly overwritten, but the variable list is empty.
bool InstanceSave_Read(IValueBuffer* b, InstanceSaveRecord* r)
{
    ReleaseVariables(r->variables);
    bool ok = b->ReadS32(&r->id) && SaveStream_ReadU32(b, &r->flags) && b->ReadS32(&r->objectIndex) && b->ReadS32(&r->spriteIndex) &&
              ReadFloats(b, r->image, 6) && SaveStream_ReadU32(b, &r->blend) && b->ReadS32(&r->maskIndex) &&
              SaveStream_ReadF32(b, &r->depth) && ReadFloats(b, r->motion, 13);
    // Once ok is false the loops and chained reads below are skipped, so nothing more is taken
    // from the stream.
    for (int k = 0; ok && k < 4; ++k) ok = b->ReadS32(&r->bbox[k]);
    ok = ok && SaveStream_ReadBool(b, &r->persistent);
    for (int k = 0; ok && k < kInstanceAlarmCount; ++k) ok = b->ReadS32(&r->alarm[k]);
    ok = ok && SaveStream_ReadBool(b, &r->hasPath);
    // The path block is present only when the flag is set; otherwise the layer id follows
    // directly.
    if (ok && r->hasPath) ok = ReadPath(b, &r->path);
    int32_t count = 0;
    ok = ok && b->ReadS32(&r->layerId) && SaveStream_ReadCount(b, &count, kMinVariableBytes);
    if (!ok) return false;
    r->variables.reserve(static_cast<size_t>(count));
    for (int32_t k = 0; k < count; ++k) {
        int32_t id = 0;
        RValue value;
        // The failure branch releases this value even when the id could not be read, so it must
        // hold a valid undefined value from the start.
        RValue_InitUndefined(&value);
        if (!b->ReadS32(&id) || id < 0 || !RValue_ReadFromBuffer(&value, b)) {
            RValue_Release(&value);
            ReleaseVariables(r->variables);
            return false;
        }
        // The local is not released here, because the entry in the list now holds the value and
        // ReleaseVariables gives it up later.
        r->variables.emplace_back(id, value);
    }
    return true;
}

bool CInstance::WriteSaveRecord(IValueBuffer* b)
{
    // A dirty box is recomputed before anything is written, so that the four edges in the record
    // match the instance's current state.
    if ((m_InstanceFlags & INSTANCE_BBOX_DIRTY) != 0) Compute_BoundingBox(this, false);
    const float image[6] = {image_index, image_speed, image_xscale, image_yscale, image_angle, image_alpha};
    const float motion[13] = {x,         y,     xstart,   ystart,  xprevious, yprevious, direction,
                              speed,     friction, gravity_direction, gravity, hspeed, vspeed};
    bool ok = b->WriteS32(i_id) && SaveStream_WriteU32(b, m_InstanceFlags) && b->WriteS32(i_objectIndex) && b->WriteS32(sprite_index) &&
              WriteFloats(b, image, 6) && SaveStream_WriteU32(b, image_blend) && b->WriteS32(mask_index) && SaveStream_WriteF32(b, depth) &&
              WriteFloats(b, motion, 13) && b->WriteS32(i_bbox_left) && b->WriteS32(i_bbox_right) && b->WriteS32(i_bbox_top) &&
              b->WriteS32(i_bbox_bottom) && SaveStream_WriteBool(b, (m_InstanceFlags & INSTANCE_PERSISTENT) != 0);
    for (int k = 0; ok && k < kInstanceAlarmCount; ++k) ok = b->WriteS32(alarm[k]);
    ok = ok && SaveStream_WriteBool(b, m_pPathAndTimeline != nullptr);
    if (ok && m_pPathAndTimeline != nullptr) ok = WritePath(b, *m_pPathAndTimeline);
    ok = ok && b->WriteS32(m_layerID);
    if (!ok) return false;
    // The reader expects a count in every record, so an instance without a variable map writes
    // zero.
    if (m_propertyMap == nullptr) return b->WriteS32(0);
    if (!b->WriteS32(m_propertyMap->count)) return false;
    const PropertyMap& map = *m_propertyMap;
    // The count has already gone out, so this walk must write exactly that many entries or the
    // reader will lose its place. NextEntry starts from -1 and a negative slot ends the walk.
    for (int32_t slot = map.NextEntry(-1); slot >= 0; slot = map.NextEntry(slot)) {
        if (!b->WriteS32(map.elements[slot].key) || !RValue_WriteToBuffer(map.elements[slot].value, b)) return false;
    }
    return true;
}

// On false the instance has not been changed, since everything is read into the local record
// first.
bool CInstance::ReadSaveRecord(IValueBuffer* b, bool join)
{
    InstanceSaveRecord record;
    if (!InstanceSave_Read(b, &record)) return false;
    ApplySaveRecord(record, join);
    return true;
}

// An instance saved as deactivated does not join its object's lists, even when join is true.
void CInstance::ApplySaveRecord(const InstanceSaveRecord& r, bool join)
{
    i_id = r.id;
    // The object first: taking it over sets the mask, depth and flags the record then replaces.
    SetObjectIndex(r.objectIndex, join && (r.flags & INSTANCE_DEACTIVATED) == 0);
    // The layer and membership bits describe where this instance is now, so they come from the
    // instance, and all others come from the record. A collision tree bit set only in the save is
    // dropped; one set only on the instance stays.
    const uint32_t keep = (m_InstanceFlags & (INSTANCE_ON_LAYER | kMembershipFlags));
    m_InstanceFlags = (r.flags & ~(INSTANCE_ON_LAYER | kMembershipFlags)) | keep;
    m_rememberedFrameCount = -1.0f;
    sprite_index = r.spriteIndex;
    image_index = r.image[0];
    image_speed = r.image[1];
    image_xscale = r.image[2];
    image_yscale = r.image[3];
    image_angle = r.image[4];
    image_alpha = r.image[5];
    image_blend = r.blend;
    mask_index = r.maskIndex;
    depth = r.depth;
    float* const motion[13] = {&x,     &y,        &xstart,            &ystart,  &xprevious, &yprevious, &direction,
                               &speed, &friction, &gravity_direction, &gravity, &hspeed,    &vspeed};
    // The table follows the order of the motion array in WriteSaveRecord. The members are written
    // directly, so speed, direction, hspeed and vspeed each return as saved instead of being
    // derived from one another.
    for (int k = 0; k < 13; ++k) *motion[k] = r.motion[k];
    i_bbox_left = r.bbox[0];
    i_bbox_right = r.bbox[1];
    i_bbox_top = r.bbox[2];
    i_bbox_bottom = r.bbox[3];
    // The separate boolean has the last word over the persistent bit that came in with the flags.
    if (r.persistent)
        m_InstanceFlags |= INSTANCE_PERSISTENT;
    else
        m_InstanceFlags &= ~INSTANCE_PERSISTENT;
    for (int k = 0; k < kInstanceAlarmCount; ++k) alarm[k] = r.alarm[k];
    if (r.hasPath) {
        CPathAndTimeline* p = GetPathAndTimeline();
        *p = r.path;
        // Copying the whole struct bypasses the clamping setters, so a saved position of 1.5 is
        // brought back to 1 here.
        p->pathPosition = Clamp01(p->pathPosition);
        p->pathPositionPrevious = Clamp01(p->pathPositionPrevious);
    }
    m_layerID = r.layerId;
    // The scope has to be open before the assignments below, so that they run with this instance
    // as the owner.
    GCOwnerScope owner(this);
    for (const auto& [id, value] : r.variables) RValue_Assign(GetVarRef(id), &value);
    UpdateDrawnPlain();
}
