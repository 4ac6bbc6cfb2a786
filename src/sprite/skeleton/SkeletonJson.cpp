// Skeleton data from its JSON form: the skeleton's header, bones (parents before children),
// slots, IK, transform and path constraints, skins with their attachments (region, mesh,
// bounding box, clipping, path; points and linked meshes are kept by name only), events and
// animations with their bone, slot, constraint, deform, event and draw-order timelines. Every count and index is checked against what the text
// holds, so a damaged text is refused with an error and never trusted.
#include <json-c/json.h>

#include <cmath>
#include <cstring>
#include <initializer_list>

#include "sprite/skeleton/SkeletonKit.h"

namespace skeleton {

namespace {

// Texts deeper than this are not skeletons; json-c stops there instead of recursing on.
constexpr int kJsonDepth = 64;
// Vertex and bone counts far beyond any skeleton are refused before anything is allocated.
constexpr int64_t kLargestCount = 1 << 20;

// The state every reading step shares. Fail returns false so that a step can refuse with "return
// r.Fail(...)", and the false then passes up through each caller to ReadSkeletonJson, which hands
// the message out and deletes the half-filled data.
struct Reader {
    // Filled in place. New bones, slots, constraints, skins and animations are put in its lists as
    // soon as they are made, so a failure further on needs no clean-up for them in the step that
    // fails.
    SkeletonData* data;
    // May be null; region and mesh attachments are then refused, because their region can't be
    // looked up.
    const Atlas* atlas;
    std::string error;
    bool Fail(const std::string& text)
    {
        // The first message wins: it names the place where reading broke, and a later one can't
        // overwrite it.
        if (error.empty()) error = text;
        return false;
    }
};

// A missing key, a key holding JSON null and a parent that is null or no object all come back as
// nullptr. The typed readers below rely on this, so they can be called on any array element
// without a check first.
json_object* Get(json_object* o, const char* key)
{
    json_object* v = nullptr;
    if (o == nullptr || !json_object_is_type(o, json_type_object) || !json_object_object_get_ex(o, key, &v)) return nullptr;
    return v;
}

// Whole numbers are taken as well as fractions, since a text may write 1 for 1.0. Any other type
// gives the fallback rather than an error, and so does a number that is not finite.
float Float(json_object* o, const char* key, float fallback)
{
    json_object* v = Get(o, key);
    if (v == nullptr) return fallback;
    if (!json_object_is_type(v, json_type_double) && !json_object_is_type(v, json_type_int)) return fallback;
    const double d = json_object_get_double(v);
    return std::isfinite(d) ? static_cast<float>(d) : fallback;
}

// A fraction is cut towards zero, so 2.9 reads as 2. The range is checked on the double before the
// cast, because casting a value an int32_t can't hold is undefined.
int32_t Int(json_object* o, const char* key, int32_t fallback)
{
    json_object* v = Get(o, key);
    if (v == nullptr || (!json_object_is_type(v, json_type_int) && !json_object_is_type(v, json_type_double))) return fallback;
    const double d = json_object_get_double(v);
    if (!std::isfinite(d) || d < -2147483648.0 || d > 2147483647.0) return fallback;
    return static_cast<int32_t>(d);
}

std::string String(json_object* o, const char* key, const std::string& fallback)
{
    json_object* v = Get(o, key);
    if (v == nullptr || !json_object_is_type(v, json_type_string)) return fallback;
    // Built from the stored length rather than up to the first zero byte, so a zero byte inside
    // the text is kept.
    return std::string(json_object_get_string(v), static_cast<size_t>(json_object_get_string_len(v)));
}

// Only a real JSON true or false counts; the number 1 or the text "true" gives the fallback.
bool Bool(json_object* o, const char* key, bool fallback)
{
    json_object* v = Get(o, key);
    return v != nullptr && json_object_is_type(v, json_type_boolean) ? json_object_get_boolean(v) != 0 : fallback;
}

// A value of another type is treated as a missing list. With Length giving 0 for nullptr, loops
// over an optional list simply do nothing.
json_object* Array(json_object* o, const char* key)
{
    json_object* v = Get(o, key);
    return v != nullptr && json_object_is_type(v, json_type_array) ? v : nullptr;
}

// Signed 64 bits, so that sums and products of counts and offsets in the checks below can be
// compared without wrapping.
int64_t Length(json_object* array) { return array != nullptr ? static_cast<int64_t>(json_object_array_length(array)) : 0; }

float Element(json_object* array, int64_t i)
{
    // json-c returns null for an index past the end and for a null element; both read as 0 here,
    // so a caller for whom the length matters must check it beforehand.
    json_object* v = json_object_array_get_idx(array, static_cast<size_t>(i));
    const double d = v != nullptr ? json_object_get_double(v) : 0.0;
    return std::isfinite(d) ? static_cast<float>(d) : 0.0f;
}

// An element read as a count or an index, truncated as a cast would; -1 for a value no count or
// index could be (negative, or past what an int holds), which every caller refuses.
int64_t ElementIndex(json_object* array, int64_t i)
{
    const float v = Element(array, i);
    // The test is made on the float before the cast: 3.7 gives 3, -0.5 gives 0, and -1 or 3e9
    // gives -1. The upper limit is 2 to the 31st, which a float holds exactly, so the result fits
    // the int32_t that callers store.
    return v > -1.0f && v < 2147483648.0f ? static_cast<int64_t>(v) : -1;
}

// The value 0 to 15 of a hex digit in either case, or -1, which ParseColour turns into 0.
int HexDigit(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// "RRGGBBAA" (or "RRGGBB"): bytes of the text that are not hex digits count as 0.
Colour ParseColour(const std::string& text, bool withAlpha)
{
    // Channels the text is too short to give stay at 1. "ff8000" without alpha gives 1, 128/255, 0
    // and alpha 1, while "ff80" leaves blue at 1 as well.
    float channel[4] = {1, 1, 1, 1};
    const size_t n = withAlpha ? 4 : 3;
    // The loop needs both digits of a pair to be there, so a lone digit at the end is ignored.
    // Without alpha it stops after three pairs, even if the text holds a fourth.
    for (size_t i = 0; i < n && i * 2 + 1 < text.size(); ++i) {
        const int hi = HexDigit(text[i * 2]), lo = HexDigit(text[i * 2 + 1]);
        channel[i] = static_cast<float>((hi < 0 ? 0 : hi) * 16 + (lo < 0 ? 0 : lo)) / 255.0f;
    }
    return Colour{channel[0], channel[1], channel[2], channel[3]};
}

// An unknown name falls back to Normal instead of failing; the same holds for the transform modes
// below, which fall back to 0.
BlendMode ParseBlend(const std::string& text)
{
    if (text == "additive") return BlendMode::Additive;
    if (text == "multiply") return BlendMode::Multiply;
    if (text == "screen") return BlendMode::Screen;
    return BlendMode::Normal;
}

// The numbers are what BoneData keeps as its transformMode. ReadAll also sets 2 directly for bones
// that don't inherit rotation, so the two places must change together.
int32_t ParseTransformMode(const std::string& text)
{
    if (text == "onlyTranslation") return 1;
    if (text == "noRotationOrReflection") return 2;
    if (text == "noScale") return 3;
    if (text == "noScaleOrReflection") return 4;
    return 0;
}

// Vertices of a vertex attachment: plain pairs when there are as many as vertexCount * 2, else
// weighted runs whose bone indices must name bones.
bool ReadVertices(Reader& r, json_object* map, VertexAttachment* a, int64_t vertexCount)
{
    json_object* list = Array(map, "vertices");
    const int64_t n = Length(list);
    // Checked before the doubling and before anything is resized; the count may come straight from
    // the text, where it can be negative.
    if (vertexCount < 0 || vertexCount > kLargestCount) return r.Fail("Vertex count out of range in attachment '" + a->name + "'");
    // Two floats, x and y, for each vertex once placed in the world, however many bones weigh on
    // it.
    a->worldVerticesLength = static_cast<int32_t>(vertexCount * 2);
    // The length of the list alone tells the two forms apart. With 4 vertices, 8 numbers are plain
    // pairs and any other length is read as weighted runs. In the plain form the bones list stays
    // empty, which is how the deform reader recognises it.
    if (n == vertexCount * 2) {
        a->vertices.resize(static_cast<size_t>(n));
        for (int64_t i = 0; i < n; ++i) a->vertices[static_cast<size_t>(i)] = Element(list, i);
        return true;
    }
    const int64_t boneTotal = static_cast<int64_t>(r.data->bones.size());
    int64_t i = 0;
    // Each vertex is a bone count followed by four numbers per bone: its index and three values.
    // One vertex on bones 0 and 1 takes 1 + 2 * 4 = 9 numbers; bones then becomes {2, 0, 1} and
    // vertices gets 6 floats.
    for (int64_t v = 0; v < vertexCount; ++v) {
        if (i >= n) return r.Fail("Weighted vertices end early in attachment '" + a->name + "'");
        const int64_t count = ElementIndex(list, i++);
        // At this point i is already past the count. The whole run is checked against the list
        // here, so the inner loop can read its four numbers per bone without testing the end
        // again. Limiting count to the number of bones also keeps count * 4 small.
        if (count < 0 || count > boneTotal || i + count * 4 > n) return r.Fail("Bad weighted vertex in attachment '" + a->name + "'");
        a->bones.push_back(static_cast<int32_t>(count));
        for (int64_t k = 0; k < count; ++k) {
            const int64_t bone = ElementIndex(list, i);
            // Bones are stored by index, not by pointer, so an index that names no bone must be
            // stopped here, before it enters the list.
            if (bone < 0 || bone >= boneTotal) return r.Fail("Bad bone index in attachment '" + a->name + "'");
            a->bones.push_back(static_cast<int32_t>(bone));
            a->vertices.push_back(Element(list, i + 1));
            a->vertices.push_back(Element(list, i + 2));
            a->vertices.push_back(Element(list, i + 3));
            i += 4;
        }
    }
    // Reached only when vertexCount is 0 but the list holds numbers. Every vertex of a weighted
    // attachment pushes its count, so otherwise bones can't be empty here. The single 0 keeps an
    // empty bones list meaning "plain".
    if (a->bones.empty()) a->bones.push_back(0);  // weighted with no bones at all: still weighted
    return true;
}

Attachment* ReadAttachment(Reader& r, json_object* map, const std::string& key, int32_t slotIndex)
{
    // The key is the name the skin files the attachment under, while "name" may replace it and
    // "path" may replace that for the atlas. With key "arm", name "arm-red" and no path, the atlas
    // is asked for "arm-red" but the skin still knows it as "arm".
    const std::string name = String(map, "name", key);
    const std::string type = String(map, "type", "region");
    if (type == "region") {
        // Until it is returned the attachment belongs to this function alone, so each failing
        // branch must delete it. A nullptr result means that r already holds the error.
        auto* a = new RegionAttachment;
        a->name = name;
        a->path = String(map, "path", name);
        a->x = Float(map, "x", 0);
        a->y = Float(map, "y", 0);
        a->scaleX = Float(map, "scaleX", 1);
        a->scaleY = Float(map, "scaleY", 1);
        a->rotation = Float(map, "rotation", 0);
        a->width = Float(map, "width", 32);
        a->height = Float(map, "height", 32);
        // Without "color" the attachment keeps the colour it was constructed with. A "color" that
        // is not text becomes an empty string, which ParseColour reads as all channels 1.
        if (Get(map, "color") != nullptr) a->colour = ParseColour(String(map, "color", ""), true);
        AtlasRegion* region = r.atlas != nullptr ? r.atlas->FindRegion(a->path) : nullptr;
        if (region == nullptr) {
            r.Fail("Region not found in atlas: " + a->path + " (region attachment: " + name + ")");
            delete a;
            return nullptr;
        }
        a->SetRegion(region);
        // Called last, when the placement, size and region have all been set.
        a->UpdateOffset();
        return a;
    }
    if (type == "mesh") {
        auto* a = new MeshAttachment;
        a->name = name;
        a->path = String(map, "path", name);
        if (Get(map, "color") != nullptr) a->colour = ParseColour(String(map, "color", ""), true);
        json_object* uvs = Array(map, "uvs");
        const int64_t uvCount = Length(uvs);
        // The uvs come in pairs, and half their number is the vertex count of the mesh, so an odd
        // count is refused before anything is sized by it.
        if (uvCount % 2 != 0 || uvCount > kLargestCount) {
            r.Fail("Bad uvs in mesh '" + name + "'");
            delete a;
            return nullptr;
        }
        a->regionUVs.resize(static_cast<size_t>(uvCount));
        for (int64_t i = 0; i < uvCount; ++i) a->regionUVs[static_cast<size_t>(i)] = Element(uvs, i);
        // Must follow the uvs, because a mesh takes its vertex count from them: 8 uvs mean 4
        // vertices. The other vertex attachments read theirs from "vertexCount".
        if (!ReadVertices(r, map, a, uvCount / 2)) {
            delete a;
            return nullptr;
        }
        json_object* triangles = Array(map, "triangles");
        const int64_t t = Length(triangles);
        // Three indices make a triangle; a list with one or two left over is refused as a whole.
        if (t % 3 != 0 || t > kLargestCount) {
            r.Fail("Bad triangles in mesh '" + name + "'");
            delete a;
            return nullptr;
        }
        for (int64_t i = 0; i < t; ++i) {
            const int64_t v = ElementIndex(triangles, i);
            // Besides naming a vertex of this mesh, an index must fit the uint16_t it is stored
            // in. A mesh may therefore have more than 65536 vertices, but its triangles can't
            // refer to those past the first 65536.
            if (v < 0 || v >= uvCount / 2 || v > 65535) {
                r.Fail("Triangle index out of range in mesh '" + name + "'");
                delete a;
                return nullptr;
            }
            a->triangles.push_back(static_cast<uint16_t>(v));
        }
        a->hullLength = Int(map, "hull", 0) * 2;
        AtlasRegion* region = r.atlas != nullptr ? r.atlas->FindRegion(a->path) : nullptr;
        if (region == nullptr) {
            r.Fail("Region not found in atlas: " + a->path + " (mesh attachment: " + name + ")");
            delete a;
            return nullptr;
        }
        // Set only after the uvs, vertices and triangles have been read and checked.
        a->SetRegion(region);
        return a;
    }
    if (type == "boundingbox" || type == "clipping") {
        VertexAttachment* a = nullptr;
        if (type == "boundingbox") {
            a = new BoundingBoxAttachment;
        } else {
            auto* clip = new ClippingAttachment;
            const std::string end = String(map, "end", "");
            // Slots are read before skins, so the end slot can be looked up at once. With no name
            // given there is no end slot.
            clip->endSlot = end.empty() ? nullptr : r.data->FindSlot(end);
            a = clip;
        }
        a->name = name;
        // A missing "vertexCount" reads as 0. ReadVertices sets the error itself, so only the
        // attachment has to be cleaned up here.
        if (!ReadVertices(r, map, a, Int(map, "vertexCount", 0))) {
            delete a;
            return nullptr;
        }
        return a;
    }
    if (type == "path") {
        auto* a = new PathAttachment;
        a->name = name;
        a->closed = Bool(map, "closed", false);
        // True unless the text says otherwise, unlike closed, which is false by default.
        a->constantSpeed = Bool(map, "constantSpeed", true);
        if (!ReadVertices(r, map, a, Int(map, "vertexCount", 0))) {
            delete a;
            return nullptr;
        }
        return a;
    }
    (void)slotIndex;
    const AttachmentType kind = type == "linkedmesh" ? AttachmentType::LinkedMesh
                                : type == "point"    ? AttachmentType::Point
                                                     : AttachmentType::Region;
    // Region stands for "unknown" here: real regions have returned far above, so the only texts
    // that reach this value are those that match no type. A new attachment type must be added
    // above or to the choice of kind, or it ends here.
    if (kind == AttachmentType::Region) {
        r.Fail("Unknown attachment type: " + type);
        return nullptr;
    }
    // Kept so that a skin still lists the attachment by name and kind; none of its other values
    // are read. Deform timelines refuse these kinds, since they hold no vertices.
    auto* a = new OtherAttachment(kind);
    a->name = name;
    return a;
}

// Whether a bone is the other or lies below it.
bool SelfOrBelow(const BoneData* bone, const BoneData* other)
{
    // Walks up the parents from the bone itself. The walk ends because ReadAll lets a bone have
    // only an earlier bone as its parent, so there can be no ring.
    for (const BoneData* b = bone; b != nullptr; b = b->parent)
        if (b == other) return true;
    return false;
}

// A constraint's "bones": names of bones that exist.
bool ReadConstraintBones(Reader& r, json_object* map, const std::string& kind, const std::string& name, std::vector<BoneData*>* bones)
{
    json_object* list = Array(map, "bones");
    // A missing or empty list passes with no bones. The IK reader refuses that itself, while
    // transform and path constraints accept it.
    for (int64_t i = 0; i < Length(list); ++i) {
        json_object* v = json_object_array_get_idx(list, static_cast<size_t>(i));
        const std::string bone = v != nullptr && json_object_is_type(v, json_type_string) ? json_object_get_string(v) : "";
        BoneData* found = r.data->FindBone(bone);
        if (found == nullptr) return r.Fail(kind + " bone not found: " + bone + " (" + name + ")");
        bones->push_back(found);
    }
    return true;
}

// A target that moves with the bones it moves would chase itself.
bool TargetOutsideBones(Reader& r, const BoneData* target, const std::vector<BoneData*>& bones, const std::string& name)
{
    // With bones upper and lower and a target hand that hangs below lower, the walk up from hand
    // meets lower and the constraint is refused. A target above the bones, or on another branch,
    // passes.
    for (const BoneData* b : bones)
        if (SelfOrBelow(target, b)) return r.Fail("Constraint target moves with its own bones: " + name);
    return true;
}

// What every constraint has: its name, order and bones; the constraint is the data's from here.
template <typename T>
T* ReadConstraintHead(Reader& r, json_object* map, const std::string& kind, std::vector<T*>* list)
{
    auto* c = new T;
    // Listed before its bones are checked. A nullptr result therefore means only that reading
    // failed: the constraint remains in the list, and the caller must not delete it.
    list->push_back(c);
    c->name = String(map, "name", "");
    c->order = Int(map, "order", 0);
    return ReadConstraintBones(r, map, kind, c->name, &c->bones) ? c : nullptr;
}

// Needs the bones and slots to be read already, since targets are found by name. Each constraint
// is finished and checked in the order of the text; the first bad one ends the whole reading.
bool ReadConstraints(Reader& r, json_object* root)
{
    SkeletonData* data = r.data;
    json_object* ik = Array(root, "ik");
    for (int64_t i = 0; i < Length(ik); ++i) {
        json_object* map = json_object_array_get_idx(ik, static_cast<size_t>(i));
        IkConstraintData* c = ReadConstraintHead(r, map, "IK", &data->ikConstraints);
        if (c == nullptr) return false;
        if (c->bones.empty() || c->bones.size() > 2) return r.Fail("IK constraint needs one or two bones: " + c->name);
        // The order in the text matters: the parent comes first, then its direct child. A
        // grandchild, or the same pair the other way round, is refused.
        if (c->bones.size() == 2 && c->bones[1]->parent != c->bones[0])
            return r.Fail("IK bones are not a parent and its child: " + c->name);
        const std::string target = String(map, "target", "");
        c->target = data->FindBone(target);
        if (c->target == nullptr) return r.Fail("IK target bone not found: " + target + " (" + c->name + ")");
        if (!TargetOutsideBones(r, c->target, c->bones, c->name)) return false;
        // Stored as a sign, 1 or -1. ReadConstraintKeys writes the same two values for its keys,
        // so the two places must agree.
        c->bendDirection = Bool(map, "bendPositive", true) ? 1 : -1;
        c->mix = Float(map, "mix", 1);
    }
    json_object* transform = Array(root, "transform");
    for (int64_t i = 0; i < Length(transform); ++i) {
        json_object* map = json_object_array_get_idx(transform, static_cast<size_t>(i));
        TransformConstraintData* c = ReadConstraintHead(r, map, "Transform constraint", &data->transformConstraints);
        if (c == nullptr) return false;
        const std::string target = String(map, "target", "");
        c->target = data->FindBone(target);
        if (c->target == nullptr) return r.Fail("Transform constraint target bone not found: " + target + " (" + c->name + ")");
        if (!TargetOutsideBones(r, c->target, c->bones, c->name)) return false;
        c->offsetRotation = Float(map, "rotation", 0);
        c->offsetX = Float(map, "x", 0);
        c->offsetY = Float(map, "y", 0);
        c->offsetScaleX = Float(map, "scaleX", 0);
        c->offsetScaleY = Float(map, "scaleY", 0);
        c->offsetShearY = Float(map, "shearY", 0);
        // The mixes default to 1, whereas the offsets above default to 0.
        c->rotateMix = Float(map, "rotateMix", 1);
        c->translateMix = Float(map, "translateMix", 1);
        c->scaleMix = Float(map, "scaleMix", 1);
        c->shearMix = Float(map, "shearMix", 1);
        c->relative = Bool(map, "relative", false);
    }
    json_object* path = Array(root, "path");
    for (int64_t i = 0; i < Length(path); ++i) {
        json_object* map = json_object_array_get_idx(path, static_cast<size_t>(i));
        PathConstraintData* c = ReadConstraintHead(r, map, "Path constraint", &data->pathConstraints);
        if (c == nullptr) return false;
        const std::string target = String(map, "target", "");
        // Unlike the other two kinds, a path constraint aims at a slot, so the check on its own
        // bones below is made with the bone that slot hangs on.
        c->target = data->FindSlot(target);
        if (c->target == nullptr) return r.Fail("Path constraint target slot not found: " + target + " (" + c->name + ")");
        if (!TargetOutsideBones(r, c->target->bone, c->bones, c->name)) return false;
        c->positionMode = String(map, "positionMode", "percent") == "fixed" ? PositionMode::Fixed : PositionMode::Percent;
        const std::string spacing = String(map, "spacingMode", "length");
        // An unknown mode is no error here: spacing falls back to Length, and in the same way
        // position falls back to Percent and rotation to Tangent.
        c->spacingMode = spacing == "fixed" ? SpacingMode::Fixed : spacing == "percent" ? SpacingMode::Percent : SpacingMode::Length;
        const std::string rotate = String(map, "rotateMode", "tangent");
        c->rotateMode = rotate == "chain" ? RotateMode::Chain : rotate == "chainScale" ? RotateMode::ChainScale : RotateMode::Tangent;
        c->offsetRotation = Float(map, "rotation", 0);
        c->position = Float(map, "position", 0);
        c->spacing = Float(map, "spacing", 0);
        c->rotateMix = Float(map, "rotateMix", 1);
        c->translateMix = Float(map, "translateMix", 1);
    }
    return true;
}

// Skins as an array of {name, attachments} or as one object of skin name -> slots.
bool ReadSkin(Reader& r, const std::string& skinName, json_object* slots)
{
    // Also catches two array entries without a name, as both would be called "".
    if (r.data->FindSkin(skinName) != nullptr) return r.Fail("Skin defined twice: " + skinName);
    auto* skin = new Skin(skinName);
    r.data->skins.push_back(skin);
    // The default skin is in the skins list like the others; this is a second pointer to the same
    // object.
    if (skinName == "default") r.data->defaultSkin = skin;
    // A skin with no slots is allowed and stays empty.
    if (slots == nullptr) return true;
    if (!json_object_is_type(slots, json_type_object)) return r.Fail("Bad skin: " + skinName);
    json_object_object_foreach(slots, slotName, attachments)
    {
        const int32_t slot = r.data->FindSlotIndex(slotName);
        if (slot < 0) return r.Fail(std::string("Skin slot not found: ") + slotName);
        if (!json_object_is_type(attachments, json_type_object)) return r.Fail(std::string("Bad skin slot: ") + slotName);
        json_object_object_foreach(attachments, attachmentName, map)
        {
            if (!json_object_is_type(map, json_type_object)) return r.Fail(std::string("Bad attachment: ") + attachmentName);
            Attachment* a = ReadAttachment(r, map, attachmentName, slot);
            if (a == nullptr) return false;
            // Filed under the key in the text, not under a->name, which "name" may have changed.
            // Deform timelines look the attachment up by this same key.
            skin->SetAttachment(slot, attachmentName, a);
        }
    }
    return true;
}

// "curve": "stepped", a number (the first control value, the other three in "c2".."c4") or an
// array of four.
Curve ReadCurve(json_object* key)
{
    // The result when "curve" is missing, is a text other than "stepped", or is an array with
    // fewer than four numbers.
    Curve c;
    json_object* v = Get(key, "curve");
    if (v == nullptr) return c;
    if (json_object_is_type(v, json_type_string)) {
        // Kind 1 is a stepped key and kind 2 one with four control values; the other fields have a
        // meaning only for kind 2.
        if (std::strcmp(json_object_get_string(v), "stepped") == 0) c.kind = 1;
        return c;
    }
    if (json_object_is_type(v, json_type_array) && Length(v) >= 4) {
        c = Curve{2, Element(v, 0), Element(v, 1), Element(v, 2), Element(v, 3)};
    } else if (json_object_is_type(v, json_type_double) || json_object_is_type(v, json_type_int)) {
        // A key with "curve": 0.25 and "c3": 0.75 gives the control values 0.25, 0, 0.75, 1, the
        // missing ones taking their defaults.
        c = Curve{2, static_cast<float>(json_object_get_double(v)), Float(key, "c2", 0), Float(key, "c3", 1),
                  Float(key, "c4", 1)};
    } else {
        return c;
    }
    // The first value is cast here without the check that Float makes, so the result is tested as
    // a whole, and one bad value drops the entire curve.
    if (!std::isfinite(c.cx1) || !std::isfinite(c.cy1) || !std::isfinite(c.cx2) || !std::isfinite(c.cy2)) c = Curve{};
    // Only the two x values are limited. Within 0 to 1 they keep a Bezier curve from running
    // backwards in time, while the y values may leave that range so that a movement can overshoot.
    c.cx1 = std::fmin(std::fmax(c.cx1, 0.0f), 1.0f);
    c.cx2 = std::fmin(std::fmax(c.cx2, 0.0f), 1.0f);
    return c;
}

// A key without a time counts as 0, so it can come first but not after a key with a later time.
float KeyTime(json_object* key) { return Float(key, "time", 0); }

// Keys must not go back in time; the animation lasts as long as its last key.
bool KeyTimeOk(Reader& r, const Timeline& t, float time, const std::string& where)
{
    // Must be called before the new time is added, as it compares with the last one. Equal times
    // are allowed: 0.5 after 0.5 passes, 0.4 after 0.5 does not.
    if (!t.times.empty() && time < t.times.back()) return r.Fail("Keys out of order in " + where);
    return true;
}

bool ReadBoneTimelines(Reader& r, Animation* animation, json_object* bones, float* duration)
{
    json_object_object_foreach(bones, boneName, timelines)
    {
        BoneData* bone = r.data->FindBone(boneName);
        if (bone == nullptr) return r.Fail(std::string("Bone not found: ") + boneName);
        if (!json_object_is_type(timelines, json_type_object)) return r.Fail(std::string("Bad bone timelines: ") + boneName);
        json_object_object_foreach(timelines, kind, keys)
        {
            TimelineType type;
            // What a missing x or y means: 1 for scale, so that a key naming only one axis leaves
            // the other unscaled, and 0 for the other kinds.
            float fallback = 0;
            if (std::strcmp(kind, "rotate") == 0) type = TimelineType::Rotate;
            else if (std::strcmp(kind, "translate") == 0) type = TimelineType::Translate;
            else if (std::strcmp(kind, "scale") == 0) type = TimelineType::Scale, fallback = 1;
            else if (std::strcmp(kind, "shear") == 0) type = TimelineType::Shear;
            else return r.Fail(std::string("Invalid timeline type for a bone: ") + kind + " (" + boneName + ")");
            if (!json_object_is_type(keys, json_type_array)) return r.Fail(std::string("Bad timeline: ") + kind);
            auto* t = new BoneTimeline(type, bone->index);
            // Handed to the animation before its keys are read, so the early returns in the loop
            // leave nothing to free.
            animation->timelines.push_back(t);
            for (int64_t i = 0; i < Length(keys); ++i) {
                json_object* key = json_object_array_get_idx(keys, static_cast<size_t>(i));
                const float time = KeyTime(key);
                if (!KeyTimeOk(r, *t, time, animation->name)) return false;
                t->times.push_back(time);
                // Rotate keeps one value per key and the other kinds two, while times and curves
                // get one entry per key. Key i of a translate timeline thus has its values at 2 *
                // i and 2 * i + 1.
                if (type == TimelineType::Rotate) {
                    t->values.push_back(Float(key, "angle", 0));
                } else {
                    t->values.push_back(Float(key, "x", fallback));
                    t->values.push_back(Float(key, "y", fallback));
                }
                t->curves.push_back(ReadCurve(key));
            }
            // The duration is shared by all the readers of one animation and only ever grows.
            // Times never go back within a timeline, so the last one is its latest.
            if (!t->times.empty()) *duration = std::fmax(*duration, t->times.back());
        }
    }
    return true;
}

bool ReadSlotTimelines(Reader& r, Animation* animation, json_object* slots, float* duration)
{
    json_object_object_foreach(slots, slotName, timelines)
    {
        const int32_t slot = r.data->FindSlotIndex(slotName);
        if (slot < 0) return r.Fail(std::string("Slot not found: ") + slotName);
        if (!json_object_is_type(timelines, json_type_object)) return r.Fail(std::string("Bad slot timelines: ") + slotName);
        json_object_object_foreach(timelines, kind, keys)
        {
            if (!json_object_is_type(keys, json_type_array)) return r.Fail(std::string("Bad timeline: ") + kind);
            // Points at whichever timeline is made below, so that the duration can be taken in one
            // place for both kinds.
            Timeline* made = nullptr;
            if (std::strcmp(kind, "attachment") == 0) {
                auto* t = new AttachmentTimeline(slot);
                animation->timelines.push_back(made = t);
                for (int64_t i = 0; i < Length(keys); ++i) {
                    json_object* key = json_object_array_get_idx(keys, static_cast<size_t>(i));
                    if (!KeyTimeOk(r, *t, KeyTime(key), animation->name)) return false;
                    t->times.push_back(KeyTime(key));
                    // An attachment key has no curve: it stores a name only. A missing or null
                    // name is kept as an empty string.
                    t->names.push_back(String(key, "name", ""));
                }
            } else if (std::strcmp(kind, "color") == 0 || std::strcmp(kind, "twoColor") == 0) {
                // Only "color" and "twoColor" get this far, so the first letter is enough to tell
                // them apart.
                const bool two = kind[0] == 't';
                auto* t = new ColourTimeline(slot, two);
                animation->timelines.push_back(made = t);
                for (int64_t i = 0; i < Length(keys); ++i) {
                    json_object* key = json_object_array_get_idx(keys, static_cast<size_t>(i));
                    if (!KeyTimeOk(r, *t, KeyTime(key), animation->name)) return false;
                    t->times.push_back(KeyTime(key));
                    const Colour c = ParseColour(String(key, two ? "light" : "color", "ffffffff"), true);
                    // Four floats per key, or seven with the dark colour, which has no alpha. A
                    // twoColor key with neither colour given adds 1, 1, 1, 1, 0, 0, 0.
                    t->values.insert(t->values.end(), {c.r, c.g, c.b, c.a});
                    if (two) {
                        const Colour d = ParseColour(String(key, "dark", "000000"), false);
                        t->values.insert(t->values.end(), {d.r, d.g, d.b});
                    }
                    t->curves.push_back(ReadCurve(key));
                }
            } else {
                return r.Fail(std::string("Invalid timeline type for a slot: ") + kind + " (" + slotName + ")");
            }
            if (!made->times.empty()) *duration = std::fmax(*duration, made->times.back());
        }
    }
    return true;
}

bool ReadDeformTimelines(Reader& r, Animation* animation, json_object* deform, float* duration)
{
    json_object_object_foreach(deform, skinName, slots)
    {
        // Skins must be read before animations, because a deform timeline is sized by the vertices
        // of the attachment it changes.
        Skin* skin = r.data->FindSkin(skinName);
        if (skin == nullptr) return r.Fail(std::string("Skin not found: ") + skinName);
        if (!json_object_is_type(slots, json_type_object)) return r.Fail("Bad deform timeline");
        json_object_object_foreach(slots, slotName, attachments)
        {
            const int32_t slot = r.data->FindSlotIndex(slotName);
            if (slot < 0) return r.Fail(std::string("Slot not found: ") + slotName);
            if (!json_object_is_type(attachments, json_type_object)) return r.Fail("Bad deform timeline");
            json_object_object_foreach(attachments, attachmentName, keys)
            {
                const Attachment* found = skin->GetAttachment(slot, attachmentName);
                // The test on the type is what makes the cast below valid: each of the three kinds
                // let through is a VertexAttachment.
                if (found == nullptr || (found->type != AttachmentType::Mesh && found->type != AttachmentType::BoundingBox &&
                                         found->type != AttachmentType::Clipping))
                    return r.Fail(std::string("Deform attachment not found: ") + attachmentName);
                if (!json_object_is_type(keys, json_type_array)) return r.Fail("Bad deform timeline");
                const auto* va = static_cast<const VertexAttachment*>(found);
                // Offsets add to the plain vertices, or to each (x, y) of a weighted run.
                const size_t length = va->bones.empty() ? va->vertices.size() : va->vertices.size() / 3 * 2;
                auto* t = new DeformTimeline(slot, va);
                animation->timelines.push_back(t);
                for (int64_t i = 0; i < Length(keys); ++i) {
                    json_object* key = json_object_array_get_idx(keys, static_cast<size_t>(i));
                    if (!KeyTimeOk(r, *t, KeyTime(key), animation->name)) return false;
                    t->times.push_back(KeyTime(key));
                    // Each frame has the full length, though a key may give only the part that
                    // changes. With length 8, "offset" 2 and vertices 5 and 6, the frame is 0, 0,
                    // 5, 6, 0, 0, 0, 0 before the step below. A key without vertices changes
                    // nothing.
                    std::vector<float> offsets(length, 0.0f);
                    json_object* vertices = Array(key, "vertices");
                    const int64_t start = Int(key, "offset", 0);
                    const int64_t n = Length(vertices);
                    // This check guards the writes in the next loop. The sum is made in 64 bits,
                    // so a large "offset" can't wrap round and pass.
                    if (start < 0 || start + n > static_cast<int64_t>(length)) return r.Fail("Deform vertices out of range");
                    for (int64_t k = 0; k < n; ++k) offsets[static_cast<size_t>(start + k)] = Element(vertices, k);
                    // Frames of plain attachments therefore hold finished positions, while those
                    // of weighted ones hold offsets. Code that uses the frames has to tell the two
                    // apart in the same way, by whether bones is empty.
                    if (va->bones.empty())
                        for (size_t k = 0; k < length; ++k) offsets[k] += va->vertices[k];
                    t->frames.push_back(std::move(offsets));
                    t->curves.push_back(ReadCurve(key));
                }
                if (!t->times.empty()) *duration = std::fmax(*duration, t->times.back());
            }
        }
    }
    return true;
}

// Keys of one constraint timeline: each key's named values, with their defaults.
struct KeyValue {
    // The key's name in the JSON. The order of the list passed in is the order of the values
    // stored for each key.
    const char* name;
    float fallback;
};

bool ReadConstraintKeys(Reader& r, Animation* animation, ConstraintTimeline* t, json_object* keys, std::initializer_list<KeyValue> values,
                        float* duration)
{
    // Takes the timeline over at once, even if the keys turn out to be bad, which is why callers
    // can pass a new one straight in.
    animation->timelines.push_back(t);
    if (!json_object_is_type(keys, json_type_array)) return r.Fail("Bad constraint timeline in " + animation->name);
    for (int64_t i = 0; i < Length(keys); ++i) {
        json_object* key = json_object_array_get_idx(keys, static_cast<size_t>(i));
        if (!KeyTimeOk(r, *t, KeyTime(key), animation->name)) return false;
        t->times.push_back(KeyTime(key));
        for (const KeyValue& v : values) t->values.push_back(Float(key, v.name, v.fallback));
        // "bendPositive" is true or false, which Float doesn't read, so its fallback was stored
        // and is replaced here by a sign. This needs it to be last in the IK list. A key with mix
        // 0.5 and bendPositive false stores 0.5, -1.
        if (t->type == TimelineType::IkConstraint) t->values.back() = Bool(key, "bendPositive", true) ? 1.0f : -1.0f;
        t->curves.push_back(ReadCurve(key));
    }
    if (!t->times.empty()) *duration = std::fmax(*duration, t->times.back());
    return true;
}

template <typename T>
int32_t IndexOf(const std::vector<T*>& list, const T* item)
{
    // Compares pointers, not names. The lists hold no null entries, so a null item from a failed
    // lookup also gives -1, and the callers need only one test for "not found".
    for (size_t i = 0; i < list.size(); ++i)
        if (list[i] == item) return static_cast<int32_t>(i);
    return -1;
}

// Timelines keep a constraint's index in the list of its own kind, so IK constraint 0 and
// transform constraint 0 are different things, told apart by the timeline type.
bool ReadConstraintTimelines(Reader& r, Animation* animation, json_object* map, float* duration)
{
    SkeletonData* data = r.data;
    if (json_object* ik = Get(map, "ik"); ik != nullptr && json_object_is_type(ik, json_type_object)) {
        json_object_object_foreach(ik, name, keys)
        {
            const int32_t index = IndexOf(data->ikConstraints, data->FindIkConstraint(name));
            if (index < 0) return r.Fail(std::string("IK constraint not found: ") + name);
            if (!ReadConstraintKeys(r, animation, new ConstraintTimeline(TimelineType::IkConstraint, index), keys,
                                    {{"mix", 1}, {"bendPositive", 1}}, duration))
                return false;
        }
    }
    if (json_object* transform = Get(map, "transform"); transform != nullptr && json_object_is_type(transform, json_type_object)) {
        json_object_object_foreach(transform, name, keys)
        {
            const int32_t index = IndexOf(data->transformConstraints, data->FindTransformConstraint(name));
            if (index < 0) return r.Fail(std::string("Transform constraint not found: ") + name);
            if (!ReadConstraintKeys(r, animation, new ConstraintTimeline(TimelineType::TransformConstraint, index), keys,
                                    {{"rotateMix", 1}, {"translateMix", 1}, {"scaleMix", 1}, {"shearMix", 1}}, duration))
                return false;
        }
    }
    json_object* paths = Get(map, "path");
    // The second spelling is looked at only when the first is missing. The same is done for
    // "deform" and "ffd", and for "drawOrder" and "draworder".
    if (paths == nullptr) paths = Get(map, "paths");
    if (paths != nullptr && json_object_is_type(paths, json_type_object)) {
        json_object_object_foreach(paths, name, timelines)
        {
            const int32_t index = IndexOf(data->pathConstraints, data->FindPathConstraint(name));
            if (index < 0) return r.Fail(std::string("Path constraint not found: ") + name);
            if (!json_object_is_type(timelines, json_type_object)) return r.Fail(std::string("Bad path constraint timelines: ") + name);
            // A path constraint has one more level than the others: its name leads to an object of
            // timeline kinds, each with its own keys.
            json_object_object_foreach(timelines, kind, keys)
            {
                bool ok = false;
                if (std::strcmp(kind, "position") == 0)
                    ok = ReadConstraintKeys(r, animation, new ConstraintTimeline(TimelineType::PathPosition, index), keys, {{"position", 0}}, duration);
                else if (std::strcmp(kind, "spacing") == 0)
                    ok = ReadConstraintKeys(r, animation, new ConstraintTimeline(TimelineType::PathSpacing, index), keys, {{"spacing", 0}}, duration);
                else if (std::strcmp(kind, "mix") == 0)
                    ok = ReadConstraintKeys(r, animation, new ConstraintTimeline(TimelineType::PathMix, index), keys,
                                            {{"rotateMix", 1}, {"translateMix", 1}}, duration);
                else
                    return r.Fail(std::string("Invalid timeline type for a path constraint: ") + kind + " (" + name + ")");
                if (!ok) return false;
            }
        }
    }
    return true;
}

bool ReadAnimation(Reader& r, const char* name, json_object* map)
{
    if (!json_object_is_type(map, json_type_object)) return r.Fail(std::string("Bad animation: ") + name);
    auto* animation = new Animation;
    animation->name = name;
    // Added to the data before any timeline is read, so a failure in a step below leaves the
    // animation where the data's own deletion finds it.
    r.data->animations.push_back(animation);
    float duration = 0;
    // A section that is missing or of the wrong type is skipped without an error; only what stands
    // inside a proper section can make the animation fail.
    if (json_object* bones = Get(map, "bones"); bones != nullptr && json_object_is_type(bones, json_type_object))
        if (!ReadBoneTimelines(r, animation, bones, &duration)) return false;
    if (json_object* slots = Get(map, "slots"); slots != nullptr && json_object_is_type(slots, json_type_object))
        if (!ReadSlotTimelines(r, animation, slots, &duration)) return false;
    if (!ReadConstraintTimelines(r, animation, map, &duration)) return false;
    json_object* deform = Get(map, "deform");
    if (deform == nullptr) deform = Get(map, "ffd");
    if (deform != nullptr && json_object_is_type(deform, json_type_object))
        if (!ReadDeformTimelines(r, animation, deform, &duration)) return false;
    json_object* drawOrder = Array(map, "drawOrder");
    if (drawOrder == nullptr) drawOrder = Array(map, "draworder");
    if (drawOrder != nullptr) {
        auto* t = new DrawOrderTimeline;
        animation->timelines.push_back(t);
        const int32_t slotCount = static_cast<int32_t>(r.data->slots.size());
        for (int64_t i = 0; i < Length(drawOrder); ++i) {
            json_object* key = json_object_array_get_idx(drawOrder, static_cast<size_t>(i));
            if (!KeyTimeOk(r, *t, KeyTime(key), animation->name)) return false;
            t->times.push_back(KeyTime(key));
            json_object* offsets = Array(key, "offsets");
            std::vector<int32_t> order;
            if (offsets != nullptr) {
                // Slots named with offsets move; the others keep their order in the gaps.
                order.assign(static_cast<size_t>(slotCount), -1);
                std::vector<int32_t> unchanged;
                int32_t original = 0;
                for (int64_t k = 0; k < Length(offsets); ++k) {
                    json_object* entry = json_object_array_get_idx(offsets, static_cast<size_t>(k));
                    const int32_t slot = r.data->FindSlotIndex(String(entry, "slot", ""));
                    // Entries must name slots in rising order, each at most once, because original
                    // has already moved past the last slot named. A repeated or earlier slot would
                    // otherwise send the loop below past its mark.
                    if (slot < 0 || slot < original) return r.Fail("Bad draw order slot in " + animation->name);
                    while (original != slot) unchanged.push_back(original++);
                    // Here original equals slot, so the offset counts from the slot's own place.
                    // The sum is made in 64 bits so that an extreme offset can't overflow before
                    // the range check.
                    const int64_t target = int64_t{original} + Int(entry, "offset", 0);
                    // A place already taken is refused as well, or one slot would be lost from the
                    // order.
                    if (target < 0 || target >= slotCount || order[static_cast<size_t>(target)] != -1)
                        return r.Fail("Bad draw order offset in " + animation->name);
                    order[static_cast<size_t>(target)] = original++;
                }
                while (original < slotCount) unchanged.push_back(original++);
                // With four slots and slot 0 moved by 2, order starts as -1, -1, 0, -1 and the
                // unchanged slots are 1, 2, 3. Filling from the end and taking the last unchanged
                // one each time gives 1, 2, 0, 3, so the others keep their order.
                for (int32_t k = slotCount - 1; k >= 0; --k)
                    if (order[static_cast<size_t>(k)] == -1) {
                        if (unchanged.empty()) return r.Fail("Bad draw order in " + animation->name);
                        order[static_cast<size_t>(k)] = unchanged.back();
                        unchanged.pop_back();
                    }
            }
            // A key without "offsets" stores an empty order, while one with an empty list stores
            // all slots in their usual order. Code that reads the orders has to accept both
            // lengths.
            t->orders.push_back(std::move(order));
        }
        if (!t->times.empty()) duration = std::fmax(duration, t->times.back());
    }
    if (json_object* events = Array(map, "events"); events != nullptr) {
        auto* t = new EventTimeline;
        animation->timelines.push_back(t);
        for (int64_t i = 0; i < Length(events); ++i) {
            json_object* key = json_object_array_get_idx(events, static_cast<size_t>(i));
            const EventData* data = r.data->FindEvent(String(key, "name", ""));
            // An event key must name an event from the skeleton's own list, since it stores a
            // pointer to it and borrows its values.
            if (data == nullptr) return r.Fail("Event not found: " + String(key, "name", ""));
            if (!KeyTimeOk(r, *t, KeyTime(key), animation->name)) return false;
            Event e;
            e.data = data;
            e.time = KeyTime(key);
            // A key overrides only the values it gives; the rest come from the event's definition.
            e.intValue = Int(key, "int", data->intValue);
            e.floatValue = Float(key, "float", data->floatValue);
            // Tells a key with its own text from one that took over the definition's, as
            // stringValue is filled in both cases.
            e.hasString = Get(key, "string") != nullptr;
            e.stringValue = String(key, "string", data->stringValue);
            t->times.push_back(e.time);
            t->keys.push_back(std::move(e));
        }
        if (!t->times.empty()) duration = std::fmax(duration, t->times.back());
    }
    // The latest key over all the timelines, or 0 for an animation without keys.
    animation->duration = duration;
    return true;
}

// The order of the sections is fixed by what they look up: slots need bones, constraints need
// bones and slots, skins need slots, and animations need all of these and the events. The order in
// which the text itself holds them doesn't matter.
bool ReadAll(Reader& r, json_object* root)
{
    SkeletonData* data = r.data;
    // The header is optional; without it these fields keep the values they were constructed with.
    if (json_object* header = Get(root, "skeleton"); header != nullptr) {
        data->hash = String(header, "hash", "");
        data->version = String(header, "spine", "");
        data->x = Float(header, "x", 0);
        data->y = Float(header, "y", 0);
        data->width = Float(header, "width", 0);
        data->height = Float(header, "height", 0);
    }
    json_object* bones = Array(root, "bones");
    for (int64_t i = 0; i < Length(bones); ++i) {
        json_object* map = json_object_array_get_idx(bones, static_cast<size_t>(i));
        auto* bone = new BoneData;
        // Taken before the bone is added, so the index equals its place in the list. Bone
        // timelines and weighted vertices refer to bones by this number.
        bone->index = static_cast<int32_t>(data->bones.size());
        bone->name = String(map, "name", "");
        data->bones.push_back(bone);
        const std::string parent = String(map, "parent", "");
        if (!parent.empty()) {
            // Parents come first, so a bone can never be its own ancestor.
            bone->parent = nullptr;
            // Only bones read so far are in the list, the new one among them, which is why it is
            // left out by hand. The loop doesn't stop at a match, so among earlier bones of the
            // same name the last is taken.
            for (BoneData* b : data->bones)
                if (b != bone && b->name == parent) bone->parent = b;
            if (bone->parent == nullptr) return r.Fail("Parent bone not found: " + parent);
        }
        bone->length = Float(map, "length", 0);
        bone->x = Float(map, "x", 0);
        bone->y = Float(map, "y", 0);
        bone->rotation = Float(map, "rotation", 0);
        bone->scaleX = Float(map, "scaleX", 1);
        bone->scaleY = Float(map, "scaleY", 1);
        bone->shearX = Float(map, "shearX", 0);
        bone->shearY = Float(map, "shearY", 0);
        bone->transformMode = ParseTransformMode(String(map, "transform", "normal"));
        // Overrides "transform" when both are given; 2 is the value that "noRotationOrReflection"
        // gives.
        if (!Bool(map, "inheritRotation", true)) bone->transformMode = 2;
    }
    // Without this a text holding no bones at all would pass as a valid, empty skeleton.
    if (data->bones.empty()) return r.Fail("Skeleton has no bones");
    json_object* slots = Array(root, "slots");
    for (int64_t i = 0; i < Length(slots); ++i) {
        json_object* map = json_object_array_get_idx(slots, static_cast<size_t>(i));
        const std::string boneName = String(map, "bone", "");
        BoneData* bone = data->FindBone(boneName);
        // Tested before the slot is made, so there is nothing to free on this path.
        if (bone == nullptr) return r.Fail("Slot bone not found: " + boneName);
        auto* slot = new SlotData;
        // The place in the list, which slot timelines, skins and draw orders use to refer to the
        // slot.
        slot->index = static_cast<int32_t>(data->slots.size());
        slot->name = String(map, "name", "");
        slot->bone = bone;
        data->slots.push_back(slot);
        if (Get(map, "color") != nullptr) slot->colour = ParseColour(String(map, "color", ""), true);
        if (Get(map, "dark") != nullptr) {
            // Kept apart from the colour itself, because black is a valid dark colour and can't
            // stand for "none".
            slot->hasDark = true;
            slot->dark = ParseColour(String(map, "dark", ""), false);
        }
        // Only the name is kept and it is not checked, as the skins that hold the attachments are
        // read later.
        slot->attachmentName = String(map, "attachment", "");
        slot->blend = ParseBlend(String(map, "blend", "normal"));
    }
    if (!ReadConstraints(r, root)) return false;
    if (json_object* skins = Get(root, "skins"); skins != nullptr) {
        if (json_object_is_type(skins, json_type_array)) {
            for (int64_t i = 0; i < Length(skins); ++i) {
                json_object* skin = json_object_array_get_idx(skins, static_cast<size_t>(i));
                // An entry that is no object reads as a skin with an empty name and no slots,
                // because Get gives nullptr for both lookups.
                if (!ReadSkin(r, String(skin, "name", ""), Get(skin, "attachments"))) return false;
            }
        } else if (json_object_is_type(skins, json_type_object)) {
            json_object_object_foreach(skins, skinName, skinSlots)
            {
                if (!ReadSkin(r, skinName, skinSlots)) return false;
            }
        }
    }
    if (json_object* events = Get(root, "events"); events != nullptr && json_object_is_type(events, json_type_object)) {
        json_object_object_foreach(events, eventName, map)
        {
            auto* e = new EventData;
            e->name = eventName;
            // These become the defaults for each key in an animation that names this event.
            e->intValue = Int(map, "int", 0);
            e->floatValue = Float(map, "float", 0);
            e->stringValue = String(map, "string", "");
            data->events.push_back(e);
        }
    }
    if (json_object* animations = Get(root, "animations"); animations != nullptr && json_object_is_type(animations, json_type_object)) {
        json_object_object_foreach(animations, animationName, map)
        {
            if (!ReadAnimation(r, animationName, map)) return false;
        }
    }
    return true;
}

}  // namespace

// On success the caller owns the data and *error is left untouched; on failure the result is
// nullptr and *error says why. The error pointer must not be null, but the atlas may be if the
// skeleton has no region or mesh attachments.
SkeletonData* ReadSkeletonJson(const char* text, int64_t length, const Atlas* atlas, std::string* error)
{
    // json-c takes the length as an int, so a longer text is refused before the cast below could
    // change its value.
    if (text == nullptr || length <= 0 || length > 0x7FFFFFFF) {
        *error = "Skeleton JSON is empty";
        return nullptr;
    }
    json_tokener* tokener = json_tokener_new_ex(kJsonDepth);
    if (tokener == nullptr) {
        *error = "Out of memory";
        return nullptr;
    }
    json_object* root = json_tokener_parse_ex(tokener, text, static_cast<int>(length));
    // Has to be fetched before the tokener is freed, as it is part of the tokener's state.
    const json_tokener_error parseError = json_tokener_get_error(tokener);
    json_tokener_free(tokener);
    // A text that is cut short leaves json-c waiting for more, which is not success either, so it
    // is refused here along with malformed texts and those nested too deep.
    if (root == nullptr || parseError != json_tokener_success || !json_object_is_type(root, json_type_object)) {
        *error = std::string("Invalid skeleton JSON: ") +
                 (root == nullptr ? json_tokener_error_desc(parseError) : "not an object");
        // Putting a null object does nothing in json-c, so this one call serves both a failed
        // parse and a root of the wrong type.
        json_object_put(root);
        return nullptr;
    }
    // The data is made only once the text has parsed to an object, so the returns above have none
    // to delete.
    Reader r{new SkeletonData, atlas, {}};
    const bool ok = ReadAll(r, root);
    // The parsed tree is released here for both outcomes, before the result is looked at; the
    // error message is a string of its own and outlives it.
    json_object_put(root);
    if (!ok) {
        // A half-read skeleton is never handed out: whatever was filled in before the failure goes
        // with the data.
        delete r.data;
        *error = r.error;
        return nullptr;
    }
    return r.data;
}

}  // namespace skeleton
