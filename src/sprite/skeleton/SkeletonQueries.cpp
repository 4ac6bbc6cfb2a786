// What scripts read and change of a skeleton: the lists of a skeletal sprite's animations,
// bones, slots and skins, animation lengths and event frames, skins, attachments (also made
// from bitmap sprite frames), slot colours, bone data and state through ds_maps, the bounds,
// slots found at a point, and the collision tests on the bounding-box polygons.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "data/DsCore.h"
#include "data/DsList.h"
#include "data/DsMap.h"
#include "data/DsServices.h"
#include "gfx/TextureTable.h"
#include "platform/Console.h"
#include "platform/Numeric.h"
#include "sprite/Sprite.h"
#include "sprite/skeleton/SkeletonSprite.h"
#include "value/Instance.h"
#include "value/RValue.h"

namespace {

using namespace skeleton;

void AddText(CDS_List* list, const char* text)
{
    RValue v;
    RValue_InitString(&v, text);
    list->Add(&v);
    RValue_Release(&v);
}

void AddReal(CDS_List* list, double d)
{
    RValue v;
    RValue_InitReal(&v, d);
    list->Add(&v);
}

// A slot map: "name", "bone" and "attachment" (a text, or the real 0 when none is given).
void AddSlotMap(CDS_List* list, const SlotData& slot, const char* attachment)
{
    // The reals are the fallback for a null string, which here can be just the attachment.
    const char* keys[3] = {"name", "bone", "attachment"};
    const double reals[3] = {0, 0, 0};
    const char* strings[3] = {slot.name.c_str(), slot.bone->name.c_str(), attachment};
    const int32_t map = DsMap_CreateWithPairs(3, keys, reals, strings);
    // A negative id means that no map was made, and then nothing is added. Otherwise the list
    // receives the map's id as a plain number.
    if (map >= 0) AddReal(list, map);
}

void PutReal(CDS_Map* map, const char* key, double d)
{
    RValue k, v;
    RValue_InitString(&k, key);
    RValue_InitReal(&v, d);
    map->Set(&k, &v, nullptr);
    RValue_Release(&k);
}

void PutText(CDS_Map* map, const char* key, const char* text)
{
    RValue k, v;
    RValue_InitString(&k, key);
    RValue_InitString(&v, text);
    map->Set(&k, &v, nullptr);
    RValue_Release(&k);
    RValue_Release(&v);
}

// The number under a key, when the map has it.
bool TakeReal(const CDS_Map* map, const char* key, float* out)
{
    RValue k;
    RValue_InitString(&k, key);
    const DsMapEntry* e = map->Find(&k);
    RValue_Release(&k);
    // A missing key leaves the target as it was, which lets the setters accept a map holding just
    // the values to change.
    if (e == nullptr) return false;
    *out = static_cast<float>(RValue_ToReal(&e->value));
    return true;
}

// The sign rule of slot finding: every edge sees the point on the same side.
bool AllEdges(const float* p, int32_t n, float px, float py, bool positive)
{
    // For the square (0,0), (0,10), (10,10), (10,0) and the point (5,5) each edge gives 50, so the
    // positive test passes; the reverse winding gives -50. A point exactly on an edge gives 0 and
    // fails. The test suits convex outlines, and with n = 0 it returns true.
    for (int32_t k = 0; k < n; ++k) {
        const int32_t next = (k + 1) % n;
        const float e = (p[next * 2 + 1] - p[k * 2 + 1]) * (px - p[k * 2]) - (p[next * 2] - p[k * 2]) * (py - p[k * 2 + 1]);
        if (positive ? !(e > 0) : !(e < 0)) return false;
    }
    return true;
}

// The slot must be showing an attachment, which the caller checks, and its bone must have been
// posed.
bool SlotContains(const Slot& slot, float px, float py)
{
    const Attachment* a = slot.attachment;
    if (a->type == AttachmentType::BoundingBox) {
        const auto* bb = static_cast<const BoundingBoxAttachment*>(a);
        std::vector<float> p(static_cast<size_t>(bb->worldVerticesLength));
        bb->ComputeWorldVertices(slot, 0, bb->worldVerticesLength, p.data());
        // The test for an empty polygon is needed because AllEdges is true when there are no
        // edges.
        return !p.empty() && AllEdges(p.data(), bb->worldVerticesLength / 2, px, py, true);
    }
    if (a->type == AttachmentType::Region) {
        float p[8];
        static_cast<const RegionAttachment*>(a)->ComputeWorldVertices(slot.bone, p);
        // The corners run bottom-left, upper-left, upper-right, bottom-right, which is the
        // positive winding with y up. The y-down flip mirrors it at positive scales, hence the
        // negative sign here.
        return AllEdges(p, 4, px, py, false);
    }
    if (a->type == AttachmentType::Mesh) {
        const auto* m = static_cast<const MeshAttachment*>(a);
        std::vector<float> p(static_cast<size_t>(m->worldVerticesLength));
        m->ComputeWorldVertices(slot, 0, m->worldVerticesLength, p.data());
        // Triangles are triples of vertex indices, and one that holds the point is enough. An
        // index is doubled to reach its floats: vertex 3 has its x at 6 and its y at 7.
        for (size_t t = 0; t + 2 < m->triangles.size(); t += 3) {
            float tri[6];
            for (int k = 0; k < 3; ++k) {
                tri[k * 2] = p[m->triangles[t + k] * 2u];
                tri[k * 2 + 1] = p[m->triangles[t + k] * 2u + 1];
            }
            if (AllEdges(tri, 3, px, py, false)) return true;
        }
    }
    // Other kinds of attachment have no area to hit.
    return false;
}

// Keeps null out of the %s formats and out of std::string, which cannot be built from it.
const char* Text(const char* t) { return t != nullptr ? t : ""; }

}  // namespace

// ---- sprite-level lists ----

void CSkeletonSprite::ListAnimations(CDS_List* list) const
{
    if (m_data != nullptr && list != nullptr)
        for (const Animation* a : m_data->animations) AddText(list, a->name.c_str());
}

void CSkeletonSprite::ListBones(CDS_List* list) const
{
    if (m_data != nullptr && list != nullptr)
        for (const BoneData* b : m_data->bones) AddText(list, b->name.c_str());
}

void CSkeletonSprite::ListSlots(CDS_List* list) const
{
    if (m_data != nullptr && list != nullptr)
        for (const SlotData* s : m_data->slots) AddText(list, s->name.c_str());
}

void CSkeletonSprite::ListSkins(CDS_List* list) const
{
    if (m_data != nullptr && list != nullptr)
        for (const Skin* s : m_data->skins) AddText(list, s->name.c_str());
}

void CSkeletonSprite::ListSlotData(CDS_List* list) const
{
    if (m_data == nullptr || list == nullptr) return;
    // A slot with no setup attachment passes null, which becomes the real 0 in the map;
    // ListSlotDataInstance writes a text for the same case.
    for (const SlotData* s : m_data->slots)
        AddSlotMap(list, *s, s->attachmentName.empty() ? nullptr : s->attachmentName.c_str());
}

// An instance that has its own skeleton is posed with the given values and stays that way, with
// its animation and skin changed if names were given. Otherwise a temporary one does the work and
// is deleted at the end.
void CSkeletonSprite::FindSlotsAt(CInstance* instance, const char* animation, const char* skin, float frame, float xscale,
                                  float yscale, float x, float y, float angle, float px, float py, CDS_List* list)
{
    if (m_data == nullptr || list == nullptr) return;
    // Must come before the pose, because the bones read the direction of y as they build their
    // matrices, and SlotContains depends on the resulting winding.
    SetYDown(true);
    CSkeletonInstance* own = instance != nullptr ? instance->GetSkeletonInstance() : nullptr;
    CSkeletonInstance* temporary = nullptr;
    if (own != nullptr) {
        // For an instance's own skeleton, null means keep the current choice; calling SetSkin with
        // null would switch it to the default skin.
        if (animation != nullptr) own->SelectAnimation(animation);
        if (skin != nullptr) own->SetSkin(skin);
    } else {
        temporary = new CSkeletonInstance(this);
        temporary->SelectAnimation(animation);
        temporary->SetSkin(skin);
    }
    CSkeletonInstance* state = own != nullptr ? own : temporary;
    if (state->GetSkeleton() != nullptr) {
        state->Pose(frame, x, y, xscale, yscale, angle, instance, nullptr);
        // The pose's event may have replaced the instance's skeleton.
        if (own != nullptr) state = instance->m_pSkeletonAnimation;
    }
    // Checked again, since after the pose the instance may have no skeleton at all.
    if (state != nullptr && state->GetSkeleton() != nullptr) {
        const std::vector<Slot*>& order = state->GetSkeleton()->drawOrder;
        // Goes backwards through the draw order, so the slot drawn last, on top, is listed first.
        // The decrement inside the condition lets the unsigned counter stop at zero and copes with
        // an empty list.
        for (size_t i = order.size(); i-- > 0;)
            if (order[i]->attachment != nullptr && SlotContains(*order[i], px, py)) AddText(list, order[i]->data.name.c_str());
    }
    // Null when the instance's own skeleton was used, and deleting null does nothing.
    delete temporary;
}

// ---- animations ----

float CSkeletonInstance::GetAnimationDuration(const char* name) const
{
    const Animation* a = m_data != nullptr ? m_data->FindAnimation(Text(name)) : nullptr;
    if (a == nullptr) {
        DebugConsole->Output("WARNING: Could not find animation \"%s\"\n", Text(name));
        return 0.0f;
    }
    return a->duration;
}

int32_t CSkeletonInstance::GetAnimationFrames(const char* name) const
{
    const Animation* a = m_data != nullptr ? m_data->FindAnimation(Text(name)) : nullptr;
    if (a == nullptr) {
        DebugConsole->Output("WARNING: Could not find animation \"%s\"\n", Text(name));
        return 0;
    }
    // The rate loses its fraction before the product is rounded to the nearest frame: a rate of
    // 29.97 counts as 29, and a duration of 1.5 gives 43.5, which becomes 44.
    const double rate = std::trunc(static_cast<double>(RateOf()));
    return Numeric_TruncToInt32(std::trunc(rate * a->duration + 0.5));
}

bool CSkeletonInstance::GetEventFrames(const char* animation, const char* event, std::vector<float>* frames) const
{
    // Cleared before anything can fail, so a false result comes with an empty list.
    frames->clear();
    const Animation* a = m_data != nullptr ? m_data->FindAnimation(Text(animation)) : nullptr;
    if (a == nullptr) {
        DebugConsole->Output("WARNING: Could not find animation \"%s\"\n", Text(animation));
        return false;
    }
    const EventTimeline* timeline = nullptr;
    // Takes the first event timeline and stops. The type test is what makes the downcast valid.
    for (const Timeline* t : a->timelines)
        if (t->type == TimelineType::Event) {
            timeline = static_cast<const EventTimeline*>(t);
            break;
        }
    if (timeline == nullptr) {
        DebugConsole->Output("WARNING: Could not find any events in animation \"%s\"\n", Text(animation));
        return false;
    }
    const float rate = RateOf();
    // Frames keep their fraction, and the rate is not cut to a whole number as in
    // GetAnimationFrames: an event at 0.25 with a rate of 30 gives 7.5.
    for (const Event& e : timeline->keys)
        if (e.data != nullptr && e.data->name == Text(event)) frames->push_back(e.time * rate);
    // No matching event counts as failure, so true means there is at least one frame.
    if (frames->empty()) {
        DebugConsole->Output("WARNING: Could not find event with name \"%s\" in animation \"%s\"\n", Text(event), Text(animation));
        return false;
    }
    return true;
}

// ---- skins, attachments, slots ----

bool CSkeletonInstance::SetSkin(const char* name)
{
    if (m_skeleton == nullptr) return false;
    // Null asks for the default skin; if the data has none, null is passed on and the skin is
    // removed.
    const char* wanted = name != nullptr ? name : (m_data->defaultSkin != nullptr ? m_data->defaultSkin->name.c_str() : nullptr);
    const bool found = m_skeleton->SetSkinByName(wanted);
    // Comes after the skin change so that the setup attachments are looked up in the new skin. It
    // runs even when the name was not found, and it also resets slot colours and draw order.
    m_skeleton->SetSlotsToSetupPose();
    m_changed = true;
    return found;
}

const char* CSkeletonInstance::GetSkinName() const
{
    // The text belongs to the skin, so copy it if it has to outlive the skeleton data.
    return m_skeleton != nullptr && m_skeleton->skin != nullptr ? m_skeleton->skin->name.c_str() : "";
}

Slot* CSkeletonInstance::SlotNamed(const char* name) const
{
    // Returns nullptr for a null name, an unknown slot or no skeleton alike, so one test is enough
    // for the methods that use it.
    return m_skeleton != nullptr && name != nullptr ? m_skeleton->FindSlot(name) : nullptr;
}

const char* CSkeletonInstance::GetAttachmentName(const char* slot) const
{
    const Slot* s = SlotNamed(slot);
    // This is the attachment's own name, which need not be the name a skin holds it under.
    return s != nullptr && s->attachment != nullptr ? s->attachment->name.c_str() : "";
}

// Returns the caller's own name pointer as the sign of success, so it lives as long as the
// argument does. Skins are searched for this slot, while attachments made at run time match by
// name for any slot.
const char* CSkeletonInstance::FindAttachment(const char* slot, const char* name) const
{
    const Slot* s = SlotNamed(slot);
    if (s == nullptr || name == nullptr) return nullptr;
    for (const Skin* skin : m_data->skins)
        if (skin->GetAttachment(s->data.index, name) != nullptr) return name;
    for (const Created& c : m_created)
        if (c.attachment->name == name) return name;
    return nullptr;
}

void CSkeletonInstance::SetAttachment(const char* slot, const char* name, bool createdOnly)
{
    Slot* s = SlotNamed(slot);
    if (s == nullptr) return;
    // Set as soon as the slot is known, so it holds even if the name is not found below and the
    // slot keeps its attachment.
    m_changed = true;
    if (name == nullptr) {
        s->SetAttachment(nullptr);
        return;
    }
    if (!createdOnly) {
        // The current skin comes first, then the others in data order, and last the attachments
        // made at run time. createdOnly goes straight to those, which reaches one whose name a
        // skin also uses.
        Attachment* a = m_skeleton->skin != nullptr ? m_skeleton->skin->GetAttachment(s->data.index, name) : nullptr;
        for (size_t i = 0; a == nullptr && i < m_data->skins.size(); ++i)
            if (m_data->skins[i] != m_skeleton->skin) a = m_data->skins[i]->GetAttachment(s->data.index, name);
        if (a != nullptr) {
            s->SetAttachment(a);
            return;
        }
    }
    // The earliest made attachment of that name is the one used.
    for (const Created& c : m_created)
        if (c.attachment->name == name) {
            s->SetAttachment(c.attachment);
            return;
        }
}

void CSkeletonInstance::CreateAttachment(const char* name, CSprite* sprite, int32_t frame, float xOffset, float yOffset,
                                         float xscale, float yscale, float angle, uint32_t colour, float alpha)
{
    if (m_skeleton == nullptr || sprite == nullptr || name == nullptr) return;
    if (sprite->frames == nullptr || sprite->frameCount < 1) {
        OutputConsole->Output("ERROR: Sprite '%s' is not valid for use as an attachment\n", Text(sprite->name));
        return;
    }
    // Wraps the frame into range. The remainder of a negative number is not positive in C++, so
    // with 4 frames, frame -1 gives -1 and then 3.
    int32_t f = frame % sprite->frameCount;
    if (f < 0) f += sprite->frameCount;
    const TPageEntry* e = sprite->frames[f];
    const TextureEntry* page = e != nullptr ? GR_Texture_GetEntry(e->texture) : nullptr;
    if (e == nullptr || page == nullptr) {
        OutputConsole->Output("ERROR: Sprite '%s' is not valid for use as an attachment\n", Text(sprite->name));
        return;
    }
    // Just a warning: the attachment is still made, from the cropped part.
    if (e->width != e->originalWidth || e->height != e->originalHeight)
        DebugConsole->Output("WARNING: Sprite '%s' is cropped, sprites used by Spine must be uncropped\n", Text(sprite->name));
    // Nothing is allocated before all the checks have passed, so the early returns have nothing to
    // free.
    auto* atlas = new Atlas;
    auto* atlasPage = new AtlasPage;
    atlasPage->name = Text(sprite->name);
    atlasPage->texture = e->texture;
    atlasPage->width = page->width;
    atlasPage->height = page->height;
    auto* region = new AtlasRegion;
    region->name = name;
    region->page = atlasPage;
    // The untrimmed size is set equal to the stored one, so UpdateOffset finds width /
    // originalWidth to be 1 and the scale is simply xscale.
    region->width = region->originalWidth = e->width;
    region->height = region->originalHeight = e->height;
    // Coordinates on the device texture itself: the page scale is 1 for them.
    atlasPage->width = page->invWidth > 0 ? Numeric_RoundToInt32(1.0 / page->invWidth) : page->width;
    // The size is recovered from its inverse and rounded, because an inverse such as 1/300 held as
    // a float may come back slightly off 300. Without an inverse the page's own size stands.
    atlasPage->height = page->invHeight > 0 ? Numeric_RoundToInt32(1.0 / page->invHeight) : page->height;
    // Pixels become fractions of the texture: x 64 and width 32 on a texture 256 wide give u =
    // 0.25 and u2 = 0.375.
    region->u = static_cast<float>(e->x) * page->invWidth;
    region->v = static_cast<float>(e->y) * page->invHeight;
    region->u2 = static_cast<float>(e->x + e->width) * page->invWidth;
    region->v2 = static_cast<float>(e->y + e->height) * page->invHeight;
    atlas->pages.push_back(atlasPage);
    atlas->regions.push_back(region);
    auto* a = new RegionAttachment;
    a->name = name;
    a->path = name;
    a->width = static_cast<float>(e->width);
    a->height = static_cast<float>(e->height);
    a->x = xOffset - static_cast<float>(e->xOffset);
    a->y = yOffset - static_cast<float>(e->yOffset);
    a->scaleX = xscale;
    a->scaleY = yscale;
    a->rotation = angle;
    // Red is in the lowest byte and the top byte is ignored, as alpha comes separately. 0xFF8000
    // gives red 0, green 128 / 255 = 0.502 and blue 1.
    a->colour = Colour{static_cast<float>(colour & 0xFF) / 255.0f, static_cast<float>((colour >> 8) & 0xFF) / 255.0f,
                       static_cast<float>((colour >> 16) & 0xFF) / 255.0f, alpha};
    // The region must be set before the offsets are worked out, since UpdateOffset takes its sizes
    // from it.
    a->SetRegion(region);
    a->UpdateOffset();
    // Made attachments draw from their own atlas; their page's texture is the sprite's, so it
    // is never freed with them.
    m_created.push_back(Created{a, atlas});
}

int64_t CSkeletonInstance::GetSlotColour(const char* slot) const
{
    const Slot* s = SlotNamed(slot);
    // The 64-bit result keeps this apart from a colour: opaque white is 4294967295, not -1.
    if (s == nullptr) return -1;
    // Clamps before scaling, so an out-of-range colour cannot spill into the next channel, then
    // cuts off the fraction: 0.5 gives 127.5 and so 127.
    auto channel = [](float v) { return static_cast<uint32_t>(Numeric_TruncToInt32(std::fmin(std::fmax(v, 0.0f), 1.0f) * 255.0f)); };
    // The top byte is fixed at 255; the slot's real alpha is had from GetSlotAlpha.
    return static_cast<int64_t>(0xFF000000u | channel(s->colour.b) << 16 | channel(s->colour.g) << 8 | channel(s->colour.r));
}

float CSkeletonInstance::GetSlotAlpha(const char* slot) const
{
    const Slot* s = SlotNamed(slot);
    // An unknown slot reads as fully opaque.
    return s != nullptr ? s->colour.a : 1.0f;
}

void CSkeletonInstance::SetSlotColour(const char* slot, uint32_t colour)
{
    Slot* s = SlotNamed(slot);
    if (s == nullptr) return;
    // Takes the same byte order as GetSlotColour returns, red lowest. The slot's alpha is left
    // alone and the top byte ignored.
    s->colour.r = static_cast<float>(colour & 0xFF) / 255.0f;
    s->colour.g = static_cast<float>((colour >> 8) & 0xFF) / 255.0f;
    s->colour.b = static_cast<float>((colour >> 16) & 0xFF) / 255.0f;
}

void CSkeletonInstance::SetSlotAlpha(const char* slot, float alpha)
{
    if (Slot* s = SlotNamed(slot); s != nullptr) s->colour.a = alpha;
}

void CSkeletonInstance::ListSlotDataInstance(CDS_List* list) const
{
    if (m_skeleton == nullptr || list == nullptr) return;
    // Lists the slots in data order, not draw order, with the attachments shown now; an empty slot
    // gets the text "(none)".
    for (const Slot* s : m_skeleton->slots) AddSlotMap(list, s->data, s->attachment != nullptr ? s->attachment->name.c_str() : "(none)");
}

// ---- bones ----

bool CSkeletonInstance::GetBoneData(const char* bone, int32_t mapId) const
{
    const BoneData* b = m_data != nullptr && bone != nullptr ? m_data->FindBone(bone) : nullptr;
    // Taken before the map is fetched and held until the return, so it covers the whole use of the
    // map.
    DsLock lock;
    CDS_Map* map = DsMap_Get(mapId);
    if (b == nullptr || map == nullptr) return false;
    // Old contents go, but not until both the bone and the map are known to exist; a failed call
    // leaves the map as it was.
    map->Clear();
    PutReal(map, "length", b->length);
    PutReal(map, "x", b->x);
    PutReal(map, "y", b->y);
    PutReal(map, "angle", b->rotation);
    PutReal(map, "xscale", b->scaleX);
    PutReal(map, "yscale", b->scaleY);
    // A root bone still gets the key, with an empty text; GetBoneState leaves the key out instead.
    PutText(map, "parent", b->parent != nullptr ? b->parent->name.c_str() : "");
    return true;
}

bool CSkeletonInstance::SetBoneData(const char* bone, int32_t mapId)
{
    BoneData* b = m_data != nullptr && bone != nullptr ? m_data->FindBone(bone) : nullptr;
    DsLock lock;
    const CDS_Map* map = DsMap_Get(mapId);
    if (b == nullptr || map == nullptr) return false;
    // These write the setup data, not the live bone, which takes them up when it is next set to
    // its setup pose. Keys not in the map keep their values, and "parent" is not read.
    TakeReal(map, "length", &b->length);
    TakeReal(map, "x", &b->x);
    TakeReal(map, "y", &b->y);
    TakeReal(map, "angle", &b->rotation);
    TakeReal(map, "xscale", &b->scaleX);
    TakeReal(map, "yscale", &b->scaleY);
    m_changed = true;
    return true;
}

bool CSkeletonInstance::GetBoneState(const char* bone, int32_t mapId) const
{
    const Bone* b = m_skeleton != nullptr && bone != nullptr ? m_skeleton->FindBone(bone) : nullptr;
    DsLock lock;
    CDS_Map* map = DsMap_Get(mapId);
    if (b == nullptr || map == nullptr) return false;
    map->Clear();
    PutReal(map, "x", b->x);
    PutReal(map, "y", b->y);
    PutReal(map, "angle", b->rotation);
    PutReal(map, "xscale", b->scaleX);
    PutReal(map, "yscale", b->scaleY);
    // The world values date from the last transform update, while those above are the local pose
    // and may have changed since.
    PutReal(map, "worldX", b->worldX);
    PutReal(map, "worldY", b->worldY);
    PutReal(map, "worldAngleX", b->WorldRotationX());
    PutReal(map, "worldAngleY", b->WorldRotationY());
    PutReal(map, "worldScaleX", b->WorldScaleX());
    PutReal(map, "worldScaleY", b->WorldScaleY());
    // The rotation the matrix was last built from, which can differ from "angle" if the applied
    // values were altered.
    PutReal(map, "appliedAngle", b->appliedRotation);
    if (b->parent != nullptr) PutText(map, "parent", b->parent->data.name.c_str());
    return true;
}

bool CSkeletonInstance::SetBoneState(const char* bone, int32_t mapId)
{
    Bone* b = m_skeleton != nullptr && bone != nullptr ? m_skeleton->FindBone(bone) : nullptr;
    DsLock lock;
    const CDS_Map* map = DsMap_Get(mapId);
    if (b == nullptr || map == nullptr) return false;
    // Reads just the local values; the world keys that GetBoneState writes are ignored, so a map
    // from there can be edited and passed back.
    TakeReal(map, "x", &b->x);
    TakeReal(map, "y", &b->y);
    TakeReal(map, "angle", &b->rotation);
    TakeReal(map, "xscale", &b->scaleX);
    TakeReal(map, "yscale", &b->scaleY);
    // Seen at once by queries on the world transform.
    m_skeleton->UpdateWorldTransform();
    return true;
}

// ---- bounds ----

bool CSkeletonInstance::GetMinMax(float* minX, float* minY, float* maxX, float* maxY)
{
    if (m_skeleton == nullptr) return false;
    // Comes before any use of m_bounds and settles whether there are polygons at all, which spares
    // the transform update when there are none.
    UpdateBounds(false);
    if (m_bounds->polygons.empty()) return false;
    m_skeleton->UpdateWorldTransform();
    // The limits are in world space, so the bounds are brought up to date after the bones have
    // been.
    UpdateBounds(true);
    *minX = m_bounds->minX;
    *minY = m_bounds->minY;
    *maxX = m_bounds->maxX;
    *maxY = m_bounds->maxY;
    return true;
}

bool CSkeletonInstance::GetBounds(int32_t index, std::string* name, int32_t* count, std::vector<float>* points)
{
    if (m_skeleton == nullptr) return false;
    UpdateBounds(false);
    // The index is checked before the outputs are touched, so a false result leaves them alone.
    if (index < 0 || static_cast<size_t>(index) >= m_bounds->polygons.size()) return false;
    m_skeleton->UpdateWorldTransform();
    UpdateBounds(true);
    *name = m_bounds->boxes[static_cast<size_t>(index)]->name;
    *points = m_bounds->polygons[static_cast<size_t>(index)];
    *count = static_cast<int32_t>(points->size() / 2);
    // points holds x and y in turn, so count is half its size: a four-cornered box has 8 floats
    // and a count of 4.
    return true;
}

int32_t CSkeletonInstance::GetNumBounds()
{
    if (m_skeleton == nullptr) return 0;
    UpdateBounds(false);
    // Valid indices for GetBounds run from 0 to one less than this.
    return static_cast<int32_t>(m_bounds->polygons.size());
}

bool CSkeletonInstance::GetBoundingBox(int32_t* left, int32_t* top, int32_t* right, int32_t* bottom, float frame, float x,
                                       float y, float xscale, float yscale, float angle)
{
    if (m_skeleton == nullptr) return false;
    UpdateBounds(false);
    if (m_bounds->polygons.empty()) return false;
    // This really poses the skeleton, which stays in the given position and frame afterwards.
    Pose(frame, x, y, xscale, yscale, angle, Skeleton_CurrentInstance, nullptr);
    // An event run by the pose may have replaced the instance's skeleton, and this object may be
    // gone. The test therefore compares pointers before any member is read.
    if (Skeleton_CurrentInstance != nullptr && Skeleton_CurrentInstance->m_pSkeletonAnimation != this) return false;
    // Asked again because the pose can change which attachments the slots show, and with them the
    // polygons.
    if (m_bounds->polygons.empty()) return false;
    *left = Numeric_TruncToInt32(m_bounds->minX + 0.5);
    *top = Numeric_TruncToInt32(m_bounds->minY + 0.5);
    *right = Numeric_TruncToInt32(m_bounds->maxX + 0.5);
    *bottom = Numeric_TruncToInt32(m_bounds->maxY + 0.5);
    return true;
}

// ---- collision tests ----

bool CSkeletonInstance::PointCollision(float px, float py)
{
    // Tests against the bounds as they were last updated; neither this nor the tests below pose
    // the skeleton, so that must have been done before.
    return m_bounds != nullptr && m_bounds->ContainsPoint(px, py) != nullptr;
}

bool CSkeletonInstance::LineCollision(float x1, float y1, float x2, float y2)
{
    return m_bounds != nullptr && m_bounds->IntersectsSegment(x1, y1, x2, y2) != nullptr;
}

bool CSkeletonInstance::RectangleCollision(float x1, float y1, float x2, float y2)
{
    if (m_bounds == nullptr) return false;
    // The diagonal first, then the four sides in turn. For (0,0) to (10,5) that is the line
    // between those corners, then (0,0)-(10,0), (10,0)-(10,5), (10,5)-(0,5) and (0,5)-(0,0).
    const float segments[5][4] = {{x1, y1, x2, y2}, {x1, y1, x2, y1}, {x2, y1, x2, y2}, {x2, y2, x1, y2}, {x1, y2, x1, y1}};
    for (const auto& s : segments)
        if (m_bounds->IntersectsSegment(s[0], s[1], s[2], s[3]) != nullptr) return true;
    return false;
}

bool CSkeletonInstance::SkeletonCollision(CSkeletonInstance* other)
{
    if (m_bounds == nullptr || other == nullptr || other->m_bounds == nullptr) return false;
    for (const std::vector<float>& p : other->m_bounds->polygons) {
        const size_t n = p.size() / 2 * 2;
        // Starting j at the last point makes the first segment the closing edge. With four points,
        // n is 8 and the pairs (j, i) are (6, 0), (0, 2), (2, 4), (4, 6). An empty polygon skips
        // the loop.
        for (size_t i = 0, j = n >= 2 ? n - 2 : 0; i < n; j = i, i += 2)
            if (m_bounds->IntersectsSegment(p[j], p[j + 1], p[i], p[i + 1]) != nullptr) return true;
    }
    return false;
}

bool CSkeletonInstance::EllipseCollision(int32_t l, int32_t t, int32_t r, int32_t b)
{
    if (m_bounds == nullptr || m_skeleton == nullptr || m_bounds->polygons.empty()) return false;
    // Whole-number centre and radii: l = 0 and r = 9 give cx = 4 and rx = 4.
    const int32_t cx = (l + r) / 2, cy = (t + b) / 2, rx = (r - l) / 2, ry = (b - t) / 2;
    // Both radii are divided by below, so an ellipse less than 2 pixels across in either direction
    // never hits.
    if (rx == 0 || ry == 0) return false;
    const SkeletonBounds& bd = *m_bounds;
    // Only pixels in both the bounds and the ellipse's box are visited; if the two do not overlap,
    // left exceeds right or top exceeds bottom and the loops do not run.
    const int32_t left = std::max(Numeric_TruncToInt32(bd.minX), l), right = std::min(Numeric_TruncToInt32(bd.maxX), r);
    const int32_t top = std::max(Numeric_TruncToInt32(bd.minY), t), bottom = std::min(Numeric_TruncToInt32(bd.maxY), b);
    const float x = m_lastX, y = m_lastY;
    // Where the skeleton's origin lies inside its bounds box, used to turn world positions into
    // positions in that box.
    const float ox = m_skeleton->x - bd.minX, oy = m_skeleton->y - bd.minY;
    const float w = bd.maxX - bd.minX, h = bd.maxY - bd.minY;
    // The base scale is divided out again; a base of 0 is treated as 1 to avoid dividing by zero.
    const float xscale = m_lastScaleSignX * m_lastRootScaleX / (m_baseXScale != 0 ? m_baseXScale : 1);
    const float yscale = m_lastScaleSignY * m_lastRootScaleY / (m_baseYScale != 0 ? m_baseYScale : 1);
    const float angle = -m_lastRootRotation;
    // Without scaling or rotation, whole-pixel subtraction takes the place of the trigonometry and
    // division below.
    const bool plain = xscale == 1.0f && yscale == 1.0f && std::fabs(angle) < 0.0001f;
    const double S = std::sin(-angle * 3.14159265358979 / 180.0), C = std::cos(-angle * 3.14159265358979 / 180.0);
    for (int32_t i = left; i <= right; ++i)
        for (int32_t j = top; j <= bottom; ++j) {
            const double dx = static_cast<double>(i - cx) / rx, dy = static_cast<double>(j - cy) / ry;
            // Distances are measured in radii, so the rim is at 1 and still counts: with rx = 4, a
            // pixel 4 to the side of the centre has dx = 1 and passes.
            if (dx * dx + dy * dy > 1.0) continue;
            double lx, ly;
            if (plain) {
                // With x = 100 and ox = 20 the subtracted value is 79.5 cut to 79, so pixel 80
                // lands in column 1.
                lx = i - Numeric_TruncToInt32(x - ox - 0.5);
                ly = j - Numeric_TruncToInt32(y - oy - 0.5);
            } else {
                // Takes the rotation and scale back out around the skeleton's position, then moves
                // the result into the bounds box.
                lx = std::floor(((j - y) * S + (i - x) * C) / xscale + ox);
                ly = std::floor(((j - y) * C - (i - x) * S) / yscale + oy);
            }
            if (lx < 0 || lx >= w || ly < 0 || ly >= h) continue;
            // lx and ly serve as a filter; the polygons themselves are in world space and are
            // tested with the world pixel.
            if (bd.ContainsPoint(static_cast<float>(i), static_cast<float>(j)) != nullptr) return true;
        }
    return false;
}

bool CSkeletonInstance::SpriteCollision(CSprite* sprite, int32_t frame, float x0, float y0, float sx, float sy, float angle,
                                        int32_t boxLeft, int32_t boxTop, int32_t boxRight, int32_t boxBottom)
{
    // A zero scale is refused because both are divided by when mapping back to the sprite.
    if (m_bounds == nullptr || sprite == nullptr || m_bounds->polygons.empty() || sx == 0.0f || sy == 0.0f) return false;
    // Has to come before the mask count and the masks are read.
    sprite->UnpackMasks();
    const uint8_t* mask = nullptr;
    if (sprite->maskCount > 0) {
        // The same wrap as in CreateAttachment, here over the number of masks, which may be
        // smaller than the number of frames.
        int32_t f = frame % sprite->maskCount;
        if (f < 0) f += sprite->maskCount;
        mask = sprite->MaskFor(f);
    }
    const SkeletonBounds& bd = *m_bounds;
    // Limits the scan to pixels, edges included, that lie in both the bounds and the given box.
    const int32_t left = std::max(Numeric_TruncToInt32(bd.minX), boxLeft), right = std::min(Numeric_TruncToInt32(bd.maxX), boxRight);
    const int32_t top = std::max(Numeric_TruncToInt32(bd.minY), boxTop), bottom = std::min(Numeric_TruncToInt32(bd.maxY), boxBottom);
    const double a = angle * 3.14159265358979 / 180.0, ca = std::cos(a), sa = std::sin(a);
    for (int32_t i = left; i <= right; ++i)
        for (int32_t j = top; j <= bottom; ++j) {
            // Takes a world pixel back to a sprite pixel by undoing position, rotation and scale,
            // then adding the origin. At angle 0 with x0 = 100, sx = 2 and origin 8, pixel 110
            // gives 10 / 2 + 8 = 13.
            const int32_t mx = Numeric_TruncToInt32(((i - x0) * ca - (j - y0) * sa) / sx + sprite->xOrigin);
            const int32_t my = Numeric_TruncToInt32(((j - y0) * ca + (i - x0) * sa) / sy + sprite->yOrigin);
            // This must come before the mask is read, as it keeps the subscript within the image.
            if (mx < 0 || mx >= sprite->width || my < 0 || my >= sprite->height) continue;
            // One byte per pixel, row after row: in a sprite 32 wide, pixel (5, 2) is at 2 * 32 +
            // 5 = 69, and 0 means empty. Without a mask the whole rectangle counts as solid.
            if (mask != nullptr && mask[static_cast<size_t>(my) * static_cast<size_t>(sprite->width) + static_cast<size_t>(mx)] == 0) continue;
            if (bd.ContainsPoint(static_cast<float>(i), static_cast<float>(j)) != nullptr) return true;
        }
    return false;
}
