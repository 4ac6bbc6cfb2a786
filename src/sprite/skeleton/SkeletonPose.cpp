// The skeleton data's look-ups and lifetimes, skins, attachment geometry, and the live skeleton:
// bones with their world transforms, slots with their colours and attachments, draw order.
#include <algorithm>
#include <cmath>

#include "sprite/skeleton/SkeletonKit.h"

namespace skeleton {

namespace {

// Angles are kept in degrees throughout, while the standard trigonometry works in radians; these
// convert each way.
constexpr float kDegRad = 3.1415927f / 180.0f;
constexpr float kRadDeg = 180.0f / 3.1415927f;

float CosDeg(float d) { return std::cos(d * kDegRad); }
float SinDeg(float d) { return std::sin(d * kDegRad); }

// A plain scan in list order: the first item of that name wins, and nullptr means there is none.
// The list keeps ownership of what is returned.
template <typename T>
T* FindByName(const std::vector<T*>& list, const std::string& name)
{
    for (T* item : list)
        if (item->name == name) return item;
    return nullptr;
}

}  // namespace

// ---- data ----

SkeletonData::~SkeletonData()
{
    // The lists own their items. Deleting the skins frees their attachments as well, so no live
    // slot may still be using one when this runs.
    for (Animation* a : animations) delete a;
    for (Skin* s : skins) delete s;
    for (EventData* e : events) delete e;
    for (SlotData* s : slots) delete s;
    for (BoneData* b : bones) delete b;
    for (IkConstraintData* c : ikConstraints) delete c;
    for (TransformConstraintData* c : transformConstraints) delete c;
    for (PathConstraintData* c : pathConstraints) delete c;
}

BoneData* SkeletonData::FindBone(const std::string& name) const { return FindByName(bones, name); }
SlotData* SkeletonData::FindSlot(const std::string& name) const { return FindByName(slots, name); }
int32_t SkeletonData::FindSlotIndex(const std::string& name) const
{
    // The index comes from the slot's own record, and -1 stands for an unknown name, so test it
    // before using it as a subscript.
    const SlotData* s = FindSlot(name);
    return s != nullptr ? s->index : -1;
}
Skin* SkeletonData::FindSkin(const std::string& name) const { return FindByName(skins, name); }
EventData* SkeletonData::FindEvent(const std::string& name) const { return FindByName(events, name); }
Animation* SkeletonData::FindAnimation(const std::string& name) const { return FindByName(animations, name); }
IkConstraintData* SkeletonData::FindIkConstraint(const std::string& name) const { return FindByName(ikConstraints, name); }
TransformConstraintData* SkeletonData::FindTransformConstraint(const std::string& name) const
{
    return FindByName(transformConstraints, name);
}
PathConstraintData* SkeletonData::FindPathConstraint(const std::string& name) const { return FindByName(pathConstraints, name); }

Skin::~Skin()
{
    // A skin owns the attachments in its entries; entering one attachment twice, or in two skins,
    // would delete it twice.
    for (Entry& e : entries) delete e.attachment;
}

void Skin::SetAttachment(int32_t slot, const std::string& name, Attachment* attachment)
{
    // The slot and name together form the key and stay unique. A replaced attachment is deleted at
    // once, so no live slot may still point at it.
    for (Entry& e : entries)
        if (e.slot == slot && e.name == name) {
            delete e.attachment;
            e.attachment = attachment;
            return;
        }
    entries.push_back(Entry{slot, name, attachment});
}

Attachment* Skin::GetAttachment(int32_t slot, const std::string& name) const
{
    for (const Entry& e : entries)
        if (e.slot == slot && e.name == name) return e.attachment;
    return nullptr;
}

// ---- attachments ----

void RegionAttachment::SetRegion(AtlasRegion* r)
{
    region = r;
    // Corners BL, UL, UR, BR; a region stored turned a quarter clockwise on its page has the
    // image's top along the rectangle's right side.
    if (r->rotate) {
        // Here u runs along the image's height: the bottom-left corner gets (u, v) and the
        // upper-left (u2, v).
        const float q[8] = {r->u, r->v, r->u2, r->v, r->u2, r->v2, r->u, r->v2};
        for (int i = 0; i < 8; ++i) uvs[i] = q[i];
    } else {
        // v grows down the page, so the bottom corners take v2 and the upper ones v.
        const float q[8] = {r->u, r->v2, r->u, r->v, r->u2, r->v, r->u2, r->v2};
        for (int i = 0; i < 8; ++i) uvs[i] = q[i];
    }
}

// Works out the corners in the bone's space once, leaving just the bone's matrix to apply for each
// pose. Call it again after the region, size, scale, rotation or position changes.
void RegionAttachment::UpdateOffset()
{
    // The untrimmed size is used where the region has one; otherwise the attachment's own size
    // stands in, which makes the factors below equal to the plain scale.
    const float ow = region != nullptr && region->originalWidth > 0 ? static_cast<float>(region->originalWidth) : width;
    const float oh = region != nullptr && region->originalHeight > 0 ? static_cast<float>(region->originalHeight) : height;
    const float rw = region != nullptr ? static_cast<float>(region->width) : width;
    const float rh = region != nullptr ? static_cast<float>(region->height) : height;
    // The trim offset counts from the bottom-left of the untrimmed image.
    const float ox = region != nullptr ? static_cast<float>(region->offsetX) : 0.0f;
    const float oy = region != nullptr ? static_cast<float>(region->offsetY) : 0.0f;
    // Units per image pixel: a width of 50 over a 100 pixel image at scaleX 2 gives 50 / 100 * 2 =
    // 1. A zero size gives 0 instead of a division by zero.
    const float sx = ow != 0.0f ? width / ow * scaleX : 0.0f;
    const float sy = oh != 0.0f ? height / oh * scaleY : 0.0f;
    // The untrimmed image is centred on the origin and the trimmed part placed inside it. With
    // width and ow 100, scale 1, offsetX 10 and rw 80, x1 is -50 + 10 = -40 and x2 is 40.
    const float x1 = -width / 2 * scaleX + ox * sx, y1 = -height / 2 * scaleY + oy * sy;
    const float x2 = x1 + rw * sx, y2 = y1 + rh * sy;
    const float c = CosDeg(rotation), s = SinDeg(rotation);
    // The corner order must match the one SetRegion uses for uvs, or the picture would be turned
    // or mirrored on its quad.
    const float corners[8] = {x1, y1, x1, y2, x2, y2, x2, y1};
    for (int i = 0; i < 8; i += 2) {
        // The corners turn about the attachment's own centre first and are then moved by x and y,
        // so the rotation does not swing that offset round the bone.
        offset[i] = corners[i] * c - corners[i + 1] * s + x;
        offset[i + 1] = corners[i] * s + corners[i + 1] * c + y;
    }
}

// Writes eight floats, x and y for each corner in the order of offset. The bone's world transform
// must be up to date.
void RegionAttachment::ComputeWorldVertices(const Bone& bone, float* out) const
{
    for (int i = 0; i < 8; i += 2) {
        out[i] = offset[i] * bone.a + offset[i + 1] * bone.b + bone.worldX;
        out[i + 1] = offset[i] * bone.c + offset[i + 1] * bone.d + bone.worldY;
    }
}

void MeshAttachment::SetRegion(AtlasRegion* r)
{
    region = r;
    uvs.resize(regionUVs.size());
    // regionUVs are fractions of the region, stretched here over its part of the page. The
    // originals are kept, so another region can be set later.
    const float w = r->u2 - r->u, h = r->v2 - r->v;
    for (size_t i = 0; i + 1 < regionUVs.size(); i += 2) {
        if (r->rotate) {
            // For a turned region the axes swap and one runs backwards. With u 0.1 to 0.3 and v
            // 0.5 to 0.9, the fraction pair (0.25, 0.5) becomes u = 0.3 - 0.5 * 0.2 = 0.2 and v =
            // 0.5 + 0.25 * 0.4 = 0.6.
            uvs[i] = r->u2 - regionUVs[i + 1] * w;
            uvs[i + 1] = r->v + regionUVs[i] * h;
        } else {
            uvs[i] = r->u + regionUVs[i] * w;
            uvs[i + 1] = r->v + regionUVs[i + 1] * h;
        }
    }
}

// start and count are in floats, two for each vertex, and out is filled from its beginning
// whatever start is. An empty bones list means that all vertices follow the slot's own bone.
void VertexAttachment::ComputeWorldVertices(const Slot& slot, int32_t start, int32_t count, float* out) const
{
    // The deform belongs to the attachment the slot is showing; another attachment worked out
    // through the same slot uses its plain vertices.
    const std::vector<float>* deform = slot.attachment == this && !slot.deform.empty() ? &slot.deform : nullptr;
    const Skeleton& skeleton = slot.bone.skeleton;
    if (bones.empty()) {
        // Without weights the deform holds complete positions that replace the vertices, unlike
        // the weighted case, where it holds offsets to add. A deform of the wrong size is ignored.
        const std::vector<float>& v = deform != nullptr && deform->size() == vertices.size() ? *deform : vertices;
        const Bone& b = slot.bone;
        for (int32_t i = start, w = 0; i + 1 < start + count && static_cast<size_t>(i + 1) < v.size(); i += 2, w += 2) {
            out[w] = v[static_cast<size_t>(i)] * b.a + v[static_cast<size_t>(i + 1)] * b.b + b.worldX;
            out[w + 1] = v[static_cast<size_t>(i)] * b.c + v[static_cast<size_t>(i + 1)] * b.d + b.worldY;
        }
        return;
    }
    // Weighted: walk to the first vertex asked for, then sum each vertex's bones.
    size_t v = 0, k = 0;
    // bones holds a count and then that many bone indices for each vertex; vertices holds x, y and
    // weight for each of those. With bones {2, 0, 3, 1, 5} and start 2, one step leaves v at 3 and
    // k at 6. start must lie within the attachment.
    for (int32_t i = 0; i < start; i += 2) {
        const int32_t n = bones[v];
        v += static_cast<size_t>(n) + 1;
        k += static_cast<size_t>(n) * 3;
    }
    // A deform has two floats for every three in vertices, as weights are not deformed.
    const bool deformed = deform != nullptr && deform->size() == vertices.size() / 3 * 2;
    for (int32_t w = 0; w < count && v < bones.size(); w += 2) {
        float wx = 0, wy = 0;
        const int32_t n = bones[v++];
        for (int32_t j = 0; j < n && v < bones.size() && k + 2 < vertices.size(); ++j, ++v, k += 3) {
            const size_t bi = static_cast<size_t>(bones[v]);
            // The loop header still moves v and k on, so the remaining weights stay matched to
            // their bones. A negative index turns into a huge one here and is skipped too.
            if (bi >= skeleton.bones.size()) continue;
            const Bone& b = *skeleton.bones[bi];
            float vx = vertices[k], vy = vertices[k + 1];
            if (deformed) {
                // k / 3 is the number of the bone influence, so k = 6 reads deform entries 4 and
                // 5.
                vx += (*deform)[k / 3 * 2];
                vy += (*deform)[k / 3 * 2 + 1];
            }
            const float weight = vertices[k + 2];
            wx += (vx * b.a + vy * b.b + b.worldX) * weight;
            wy += (vx * b.c + vy * b.d + b.worldY) * weight;
        }
        out[w] = wx;
        out[w + 1] = wy;
    }
}

// ---- bones ----

void Bone::SetToSetupPose()
{
    // Resets the local pose alone; the world matrix keeps its old values until the next transform
    // update.
    x = data.x;
    y = data.y;
    rotation = data.rotation;
    scaleX = data.scaleX;
    scaleY = data.scaleY;
    shearX = data.shearX;
    shearY = data.shearY;
}

void Bone::UpdateWorldTransform() { UpdateWorldTransformWith(x, y, rotation, scaleX, scaleY, shearX, shearY); }

// Rebuilds the matrix from the applied values, so a change made to those takes effect while the
// local pose stays as it was.
void Bone::UpdateAppliedTransform() { UpdateWorldTransformWith(ax, ay, appliedRotation, ascaleX, ascaleY, ashearX, ashearY); }

// The parameters hide the members of the same names, so the local pose is not written here. The
// parent's matrix must already be up to date, which calls for updating parents before children.
void Bone::UpdateWorldTransformWith(float x, float y, float rotation, float scaleX, float scaleY, float shearX, float shearY)
{
    ax = x;
    ay = y;
    appliedRotation = rotation;
    ascaleX = scaleX;
    ascaleY = scaleY;
    ashearX = shearX;
    ashearY = shearY;
    // la and lc are the bone's x axis, lb and ld its y axis, a quarter turn further on. At
    // rotation 30 with scale 1 and no shear they are (0.866, 0.5) and (-0.5, 0.866).
    const float ry = rotation + 90 + shearY;
    const float la = CosDeg(rotation + shearX) * scaleX, lb = CosDeg(ry) * scaleY;
    const float lc = SinDeg(rotation + shearX) * scaleX, ld = SinDeg(ry) * scaleY;
    if (parent == nullptr) {
        // A root takes the skeleton's scale and position in place of a parent's; its children
        // inherit them, and the y flip, through its matrix.
        const float sx = skeleton.scaleX, sy = YDown() ? -skeleton.scaleY : skeleton.scaleY;
        a = la * sx;
        b = lb * sx;
        c = lc * sy;
        d = ld * sy;
        worldX = x * sx + skeleton.x;
        worldY = y * sy + skeleton.y;
        return;
    }
    const float pa = parent->a, pb = parent->b, pc = parent->c, pd = parent->d;
    // The position follows the parent's full matrix in every mode; the modes differ just in the
    // four matrix terms.
    worldX = pa * x + pb * y + parent->worldX;
    worldY = pc * x + pd * y + parent->worldY;
    // For mode 1, which leaves out the parent's matrix and with it the skeleton's scale and y
    // flip, so they are put back by hand.
    const float sx = skeleton.scaleX, sy = YDown() ? -skeleton.scaleY : skeleton.scaleY;
    switch (data.transformMode) {
    case 1: {  // only translation: the bone keeps its own rotation and scale
        a = la * sx;
        b = lb * sx;
        c = lc * sy;
        d = ld * sy;
        return;
    }
    case 2: {  // no rotation or reflection: the parent's scale and shear with its turn taken out
        // Turning the parent's matrix back by its x axis angle leaves scale and shear. A parent
        // turned 90 degrees at scale 2 has pa 0, pb -2, pc 2, pd 0, which gives qa 2, qb 0, qc 0,
        // qd 2.
        const float t = std::atan2(pc, pa), ct = std::cos(t), st = std::sin(t);
        const float qa = ct * pa + st * pc, qb = ct * pb + st * pd;
        const float qc = -st * pa + ct * pc, qd = -st * pb + ct * pd;
        a = qa * la + qb * lc;
        b = qa * lb + qb * ld;
        c = qc * la + qd * lc;
        d = qc * lb + qd * ld;
        return;
    }
    case 3:
    case 4: {  // no scale: the parent's turn only (and, unless mode 4, its reflection)
        const float t = std::atan2(pc, pa), ct = std::cos(t), st = std::sin(t);
        a = ct * la - st * lc;
        b = ct * lb - st * ld;
        c = st * la + ct * lc;
        d = st * lb + ct * ld;
        // A negative determinant means the parent mirrors, which the turn alone cannot carry, so
        // the y axis is reversed. A y-down root with positive scales is such a parent.
        if (data.transformMode == 3 && pa * pd - pb * pc < 0) {
            b = -b;
            d = -d;
        }
        return;
    }
    default:
        a = pa * la + pb * lc;
        b = pa * lb + pb * ld;
        c = pc * la + pd * lc;
        d = pc * lb + pd * ld;
    }
}

// The angle of the x axis in the world, from -180 to 180 degrees.
float Bone::WorldRotationX() const { return std::atan2(c, a) * kRadDeg; }
float Bone::WorldRotationY() const { return std::atan2(d, b) * kRadDeg; }
// The length of an axis, so mirroring does not show as a negative scale.
float Bone::WorldScaleX() const { return std::sqrt(a * a + c * c); }
float Bone::WorldScaleY() const { return std::sqrt(b * b + d * d); }

// ---- slots ----

void Slot::SetAttachment(Attachment* a)
{
    // Setting the same attachment again keeps its deform; a different one drops it, since the
    // floats fit the old attachment's vertices.
    if (attachment == a) return;
    attachment = a;
    deform.clear();
}

void Slot::SetToSetupPose(Skeleton& skeleton)
{
    colour = data.colour;
    dark = data.dark;
    if (data.attachmentName.empty()) {
        SetAttachment(nullptr);
    } else {
        // Clearing the pointer first makes SetAttachment see a change, so the deform is dropped
        // even when the slot already shows its setup attachment.
        attachment = nullptr;
        SetAttachment(skeleton.GetAttachment(data.index, data.attachmentName));
    }
}

// ---- skeleton ----

Skeleton::Skeleton(SkeletonData& d) : data(d)
{
    // The parent is looked up among the bones made so far, so the data must list parents before
    // children, with each index equal to its place in the list.
    for (const BoneData* bd : data.bones) {
        Bone* parent = bd->parent != nullptr ? bones[static_cast<size_t>(bd->parent->index)] : nullptr;
        bones.push_back(new Bone(*bd, *this, parent));
    }
    for (const SlotData* sd : data.slots) {
        // slots owns the slot; drawOrder holds the same pointers and may be reordered freely.
        auto* slot = new Slot(*sd, *bones[static_cast<size_t>(sd->bone->index)]);
        slots.push_back(slot);
        drawOrder.push_back(slot);
    }
    for (const IkConstraintData* c : data.ikConstraints) ikConstraints.push_back(IkConstraint{*c, c->mix, c->bendDirection});
    for (const TransformConstraintData* c : data.transformConstraints)
        transformConstraints.push_back(TransformConstraint{*c, c->rotateMix, c->translateMix, c->scaleMix, c->shearMix});
    for (const PathConstraintData* c : data.pathConstraints)
        pathConstraints.push_back(PathConstraint{*c, c->position, c->spacing, c->rotateMix, c->translateMix});
    // By their order numbers; equal numbers keep IK, transform, path and the order read.
    std::vector<std::pair<int32_t, std::pair<int32_t, int32_t>>> order;
    // Each entry is the order number, then the kind (0 IK, 1 transform, 2 path) and the place in
    // that kind's list. An IK and a transform both of order 1 and a path of order 0 end up as
    // path, IK, transform.
    for (size_t i = 0; i < data.ikConstraints.size(); ++i) order.push_back({data.ikConstraints[i]->order, {0, static_cast<int32_t>(i)}});
    for (size_t i = 0; i < data.transformConstraints.size(); ++i)
        order.push_back({data.transformConstraints[i]->order, {1, static_cast<int32_t>(i)}});
    for (size_t i = 0; i < data.pathConstraints.size(); ++i) order.push_back({data.pathConstraints[i]->order, {2, static_cast<int32_t>(i)}});
    std::stable_sort(order.begin(), order.end(), [](const auto& l, const auto& r) { return l.first < r.first; });
    for (const auto& o : order) m_constraintOrder.push_back(o.second);
    SetSlotsToSetupPose();
}

Skeleton::~Skeleton()
{
    // Slots refer to bones, so they go first. The attachments they show belong elsewhere and are
    // not deleted.
    for (Slot* s : slots) delete s;
    for (Bone* b : bones) delete b;
}

void Skeleton::SetToSetupPose()
{
    SetBonesToSetupPose();
    SetSlotsToSetupPose();
}

void Skeleton::SetBonesToSetupPose()
{
    // World transforms are not rebuilt here; that is left to the caller.
    for (Bone* b : bones) b->SetToSetupPose();
    for (IkConstraint& c : ikConstraints) c.SetToSetupPose();
    for (TransformConstraint& c : transformConstraints) c.SetToSetupPose();
    for (PathConstraint& c : pathConstraints) c.SetToSetupPose();
}

void Skeleton::SetSlotsToSetupPose()
{
    // Undoes any reordering by going back to the data's slot order.
    drawOrder.assign(slots.begin(), slots.end());
    for (Slot* s : slots) s->SetToSetupPose(*this);
}

void Skeleton::SetSkin(Skin* newSkin)
{
    // A null skin just clears the pointer at the end: slots go on showing what they had.
    if (newSkin == skin) return;
    if (newSkin != nullptr) {
        if (skin != nullptr) {
            // Slots showing an attachment of the old skin take the new skin's of that name.
            for (const Skin::Entry& e : skin->entries) {
                Slot* slot = slots[static_cast<size_t>(e.slot)];
                // The pointers are compared, so a slot switched to something else is left alone,
                // and one whose name the new skin lacks keeps the old attachment.
                if (slot->attachment == e.attachment) {
                    Attachment* replacement = newSkin->GetAttachment(e.slot, e.name);
                    if (replacement != nullptr) slot->SetAttachment(replacement);
                }
            }
        } else {
            // With no skin before, the new one supplies the setup attachments it has; other slots
            // stay as they are.
            for (Slot* slot : slots)
                if (!slot->data.attachmentName.empty()) {
                    Attachment* a = newSkin->GetAttachment(slot->data.index, slot->data.attachmentName);
                    if (a != nullptr) slot->SetAttachment(a);
                }
        }
    }
    skin = newSkin;
}

bool Skeleton::SetSkinByName(const char* name)
{
    // Null removes the skin and counts as success, while an unknown name returns false and leaves
    // the current skin in place.
    if (name == nullptr) {
        SetSkin(nullptr);
        return true;
    }
    Skin* found = data.FindSkin(name);
    if (found == nullptr) return false;
    SetSkin(found);
    return true;
}

Bone* Skeleton::FindBone(const std::string& name) const
{
    for (Bone* b : bones)
        if (b->data.name == name) return b;
    return nullptr;
}

Slot* Skeleton::FindSlot(const std::string& name) const
{
    for (Slot* s : slots)
        if (s->data.name == name) return s;
    return nullptr;
}

int32_t Skeleton::FindSlotIndex(const std::string& name) const { return data.FindSlotIndex(name); }

Attachment* Skeleton::GetAttachment(int32_t slot, const std::string& name) const
{
    // An empty name means no attachment. Otherwise the current skin is asked first and the default
    // skin fills in what it lacks.
    if (name.empty()) return nullptr;
    if (skin != nullptr)
        if (Attachment* a = skin->GetAttachment(slot, name); a != nullptr) return a;
    return data.defaultSkin != nullptr ? data.defaultSkin->GetAttachment(slot, name) : nullptr;
}

}  // namespace skeleton
