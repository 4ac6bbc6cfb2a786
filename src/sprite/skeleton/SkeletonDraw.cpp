// Drawing posed skeletons: the entry points of sprite drawing and of the skeleton built-ins, the
// triangles of region and mesh attachments written straight into the vertex batch with the
// slot, skeleton, attachment and tint colours, slot blend modes, clipping, and the bounds drawn
// as lines.
#include <cmath>
#include <cstring>

#include "gfx/Graphics.h"
#include "gfx/Primitives.h"
#include "gfx/RenderState.h"
#include "gfx/Shaders.h"
#include "gfx/TextureTable.h"
#include "platform/MemoryManager.h"
#include "platform/Numeric.h"
#include "render/RenderBackend.h"
#include "render/ShaderD3D.h"
#include "sprite/Sprite.h"
#include "sprite/skeleton/SkeletonSprite.h"
#include "value/Instance.h"

namespace {

using namespace skeleton;

// Render states of the blend: source and destination colour, source and destination alpha.
constexpr int kSrcBlend = 6, kDestBlend = 7, kSrcBlendAlpha = 34, kDestBlendAlpha = 35;
// Blend factors.
constexpr uint32_t kOne = 2, kInvSrcColour = 4, kSrcAlpha = 5, kInvSrcAlpha = 6, kDestColour = 9;

// World vertex coordinates of one attachment, shared by every draw; grows to powers of two.
float* g_world = nullptr;
// Counts vertices of two floats each, so the allocation below doubles it. It changes only together
// with g_world, after a successful grow.
int64_t g_worldCapacity = 0;  // vertices

// Hands out the one shared buffer, so a result holds only until the next call, which may move the
// block or be written over. Doubling starts at 4: a request for 100 vertices gives 128, which is
// 1024 bytes.
float* WorldBuffer(int64_t vertices)
{
    if (vertices <= g_worldCapacity) return g_world;
    int64_t capacity = 4;
    while (capacity < vertices) capacity *= 2;
    // The result goes into a local first. On failure g_world and its capacity still describe the
    // old block, and the caller gets null.
    void* grown = QV_REALLOC(g_world, static_cast<size_t>(capacity) * 2 * sizeof(float));
    if (grown == nullptr) return nullptr;
    g_world = static_cast<float*>(grown);
    g_worldCapacity = capacity;
    return g_world;
}

// Clamping comes before scaling, so the result stays in 0 .. 255 and cannot spill into a
// neighbouring byte of the packed colour. The fraction is dropped: 0.5 gives 127.5 and becomes
// 127. A NaN comes out of fmax as 0.
uint32_t Channel(float v) { return static_cast<uint32_t>(Numeric_TruncToInt32(std::fmin(std::fmax(v, 0.0f), 1.0f) * 255.0f)); }

void SetBlend(BlendMode mode)
{
    // The starting pair is ordinary alpha blending, and each mode replaces only the factors that
    // differ. Multiply therefore keeps the inverse source alpha on the destination. The alpha
    // states get the same factors as the colour states.
    uint32_t source = kSrcAlpha, destination = kInvSrcAlpha;
    switch (mode) {
    case BlendMode::Additive: destination = kOne; break;
    case BlendMode::Multiply: source = kDestColour; break;
    case BlendMode::Screen: source = kOne, destination = kInvSrcColour; break;
    default: break;
    }
    RenderStateManager::SetRenderState(kSrcBlend, source);
    RenderStateManager::SetRenderState(kSrcBlendAlpha, source);
    RenderStateManager::SetRenderState(kDestBlend, destination);
    RenderStateManager::SetRenderState(kDestBlendAlpha, destination);
}

// Triangles into the batch: index by index, each vertex its own.
void Emit(int32_t texture, float uScale, float vScale, const float* xy, const float* uv, const uint16_t* triangles,
          int32_t count, int32_t vertexCount, uint32_t colour)
{
    TextureD3D* t = GR_Texture_GetGRTexture(texture);
    if (t == nullptr || count <= 0) return;
    // The count is in vertices, one per index, so a region's quad takes six. The 24 bytes per
    // vertex are six four-byte values in the order written below: u, v, colour, x, y, z.
    auto* v = static_cast<VertexTextured*>(GR_D3D_AllocVerts(kPrimTriangleList, t, 24, count));
    if (v == nullptr) return;
    const float z = GR_3D_GetDepth();
    for (int32_t i = 0; i < count; ++i) {
        // An index past the attachment's vertices falls back to vertex 0 instead of reading beyond
        // the arrays: with 4 vertices, index 9 becomes 0. The index is unsigned, so only the upper
        // end needs a test.
        const int32_t k = triangles[i] < vertexCount ? triangles[i] : 0;
        v[i] = {uv[k * 2] * uScale, uv[k * 2 + 1] * vScale, colour, xy[k * 2], xy[k * 2 + 1], z};
    }
}

// One clipper serves every skeleton drawn. Its state runs from slot to slot within RenderSkeleton,
// which must close it before returning.
SkeletonClipper g_clipper;

// The tint-black uniform of the user shader last seen: its handle (-1: the shader has none) and
// the value last uploaded, sent again (with a flush) only when it changes.
const Shader* g_tintShader = nullptr;
int32_t g_tintUniform = -1;
float g_tintValue[4] = {0, 0, 0, 0};
// Makes the next upload happen even if the value matches the stored one. It is set when the shader
// changes, since the new shader's uniform has not been given that value.
bool g_tintForce = true;

void UploadTintBlack(const Slot& slot, float r, float g, float b, float alpha)
{
    if (g_tintShader == nullptr || g_tintUniform < 0) return;
    // A slot without a dark colour uses black, which stays black under the tint. The fourth
    // component sent is the alpha of the whole draw, not the dark colour's own.
    const Colour dark = slot.data.hasDark ? slot.dark : Colour{0, 0, 0, 1};
    const float value[4] = {dark.r * r, dark.g * g, dark.b * b, alpha};
    // Compares bits, not numbers: 0 and -0 count as different, which costs one extra upload and
    // nothing else.
    if (!g_tintForce && std::memcmp(value, g_tintValue, sizeof value) == 0) return;
    // Triangles already in the batch were meant for the old value, so they must be drawn before
    // the uniform changes.
    GR_D3D_Flush();
    GR_D3D_SetUniformFArray(g_tintUniform, 4, value);
    std::memcpy(g_tintValue, value, sizeof value);
    g_tintForce = false;
}

// The share of the device texture that the atlas page fills (textures may be padded).
void PageScale(const AtlasPage* page, float* u, float* v)
{
    // A page 768 wide on a texture 1024 wide gives 768 / 1024 = 0.75, so a page coordinate of 1
    // lands where the page ends. Without an entry or with a size of zero the coordinates stay
    // unscaled.
    const TextureEntry* e = GR_Texture_GetEntry(page->texture);
    *u = e != nullptr && page->width > 0 && e->invWidth > 0 ? static_cast<float>(page->width) * e->invWidth : 1.0f;
    *v = e != nullptr && page->height > 0 && e->invHeight > 0 ? static_cast<float>(page->height) * e->invHeight : 1.0f;
}

// Folds an empty name into null, so callers have one case for "no name given". The pointer
// returned is the caller's own text, not a copy.
const char* Named(const char* text) { return text != nullptr && text[0] != '\0' ? text : nullptr; }

}  // namespace

// Walks the slots in draw order; each visible one has its vertices computed, its colour combined,
// the dark tint uploaded and its triangles clipped if a clip is open, then batched. The skeleton
// must already be posed, as nothing here updates the bones.
void CSkeletonSprite::RenderSkeleton(Skeleton* sk, uint32_t colour, float alpha)
{
    if (sk == nullptr) return;
    static const uint16_t kQuad[6] = {0, 1, 2, 2, 3, 0};
    // Red is in the lowest byte: 0x0000FF gives a red factor of 1 and 0 for green and blue. Bits
    // above the low 24 are ignored, as opacity comes in separately.
    const float tr = static_cast<float>(colour & 0xFF) / 255.0f, tg = static_cast<float>((colour >> 8) & 0xFF) / 255.0f,
                tb = static_cast<float>((colour >> 16) & 0xFF) / 255.0f;
    uint32_t saved[4] = {};
    // Read once, so that saving, setting and restoring the states agree within one call.
    const bool blends = Skeleton_BlendModesEnabled;
    if (blends) {
        saved[0] = RenderStateManager::GetRenderState(kSrcBlend);
        saved[1] = RenderStateManager::GetRenderState(kDestBlend);
        saved[2] = RenderStateManager::GetRenderState(kSrcBlendAlpha);
        saved[3] = RenderStateManager::GetRenderState(kDestBlendAlpha);
    }
    // The uniform is looked up by name only when the selected shader's pointer differs from the
    // last one, not on every draw.
    if (const Shader* shader = Shader_Selected(); shader != g_tintShader) {
        g_tintShader = shader;
        g_tintUniform = shader != nullptr ? GR_D3D_GetShaderUniform(shader, "qv_SpineTintBlackColour") : -1;
        g_tintForce = true;
    }
    for (Slot* slot : sk->drawOrder) {
        Attachment* a = slot->attachment;
        if (a == nullptr) {
            // An empty slot may still be the one where a clip ends, so the clipper has to hear of
            // it before it is skipped.
            g_clipper.ClipEnd(*slot);
            continue;
        }
        if (blends) SetBlend(slot->data.blend);
        Colour ac;
        const float* uvs = nullptr;
        const uint16_t* triangles = nullptr;
        int32_t triangleCount = 0, vertexCount = 0;
        const AtlasRegion* region = nullptr;
        float* world = nullptr;
        if (a->type == AttachmentType::Region) {
            auto* r = static_cast<RegionAttachment*>(a);
            world = WorldBuffer(4);
            // Leaves the loop, not the method, so the open clip is still closed and the blend
            // states are still restored.
            if (world == nullptr) break;
            r->ComputeWorldVertices(slot->bone, world);
            ac = r->colour;
            uvs = r->uvs;
            triangles = kQuad;
            triangleCount = 6;
            vertexCount = 4;
            region = r->region;
        } else if (a->type == AttachmentType::Mesh) {
            auto* m = static_cast<MeshAttachment*>(a);
            // The length counts floats, two per vertex: 10 floats are 5 vertices.
            vertexCount = m->worldVerticesLength / 2;
            world = WorldBuffer(vertexCount);
            if (world == nullptr) break;
            m->ComputeWorldVertices(*slot, 0, m->worldVerticesLength, world);
            ac = m->colour;
            uvs = m->uvs.data();
            triangles = m->triangles.data();
            triangleCount = static_cast<int32_t>(m->triangles.size());
            region = m->region;
        } else if (a->type == AttachmentType::Clipping) {
            // The mask draws nothing itself. Continuing here skips the ClipEnd at the foot of the
            // loop, so this pass leaves the clip open for the slots after it.
            g_clipper.ClipStart(*slot, static_cast<ClippingAttachment*>(a));
            continue;
        } else {
            g_clipper.ClipEnd(*slot);
            continue;
        }
        const Colour& sc = slot->colour;
        const Colour& kc = sk->colour;
        // The four factors are multiplied before clamping, so one above 1 can offset another below
        // it. With 0.5 from the slot, 0.5 from the attachment and 1 from the others, the channel
        // is 0.25 * 255 = 63.75, stored as 63.
        const uint32_t r = Channel(sc.r * kc.r * ac.r * tr), g = Channel(sc.g * kc.g * ac.g * tg),
                       b = Channel(sc.b * kc.b * ac.b * tb), al = Channel(sc.a * kc.a * ac.a * alpha);
        // The packed word keeps red lowest, as in the incoming colour, with alpha on top: opaque
        // red is 0xFF0000FF.
        const uint32_t word = al << 24 | b << 16 | g << 8 | r;
        // Must come before Emit: its flush sends the earlier slots' triangles with their own tint,
        // and this slot's then go out with the new one.
        UploadTintBlack(*slot, tr, tg, tb, alpha);
        if (region != nullptr && region->page != nullptr && region->page->texture >= 0 && vertexCount > 0) {
            float us, vs;
            PageScale(region->page, &us, &vs);
            if (g_clipper.IsClipping()) {
                // Clipping yields its own vertices, coordinates and indices. All three, and the
                // vertex count, must come from the clipper in the call below, because the new
                // indices do not refer to the attachment's arrays.
                g_clipper.ClipTriangles(world, triangles, triangleCount, uvs);
                Emit(region->page->texture, us, vs, g_clipper.clippedVertices.data(), g_clipper.clippedUVs.data(),
                     g_clipper.clippedTriangles.data(), static_cast<int32_t>(g_clipper.clippedTriangles.size()),
                     static_cast<int32_t>(g_clipper.clippedVertices.size() / 2), word);
            } else {
                Emit(region->page->texture, us, vs, world, uvs, triangles, triangleCount, vertexCount, word);
            }
        }
        g_clipper.ClipEnd(*slot);
    }
    // Closes a clip still open after the last slot or after an early break; otherwise it would go
    // on cutting the next skeleton drawn.
    g_clipper.ClipEnd();
    if (blends) {
        RenderStateManager::SetRenderState(kSrcBlend, saved[0]);
        RenderStateManager::SetRenderState(kDestBlend, saved[1]);
        RenderStateManager::SetRenderState(kSrcBlendAlpha, saved[2]);
        RenderStateManager::SetRenderState(kDestBlendAlpha, saved[3]);
    }
}

void CSkeletonInstance::DrawBounds()
{
    if (m_bounds == nullptr) return;
    const SkeletonBounds& b = *m_bounds;
    GR_Draw_Line(b.minX, b.minY, b.minX, b.maxY);
    GR_Draw_Line(b.minX, b.maxY, b.maxX, b.maxY);
    GR_Draw_Line(b.maxX, b.maxY, b.maxX, b.minY);
    GR_Draw_Line(b.maxX, b.minY, b.minX, b.minY);
    for (const std::vector<float>& p : b.polygons) {
        // Rounds down to whole points: 7 floats are read as 6, so the pairs below stay inside the
        // polygon.
        const size_t n = p.size() / 2 * 2;
        // j starts at the last point, so the first line is the closing edge. A triangle's offsets
        // run 4 to 0, 0 to 2, 2 to 4. An empty polygon draws nothing.
        for (size_t i = 0, j = n >= 2 ? n - 2 : 0; i < n; j = i, i += 2) GR_Draw_Line(p[j], p[j + 1], p[i], p[i + 1]);
    }
}

void CSkeletonSprite::DrawForInstance(float frame, float x, float y, float xscale, float yscale, float angle,
                                      uint32_t colour, float alpha)
{
    // Must precede posing: the constraint code reads this setting to choose the sign of the
    // skeleton's y scale. Every drawing entry point here sets it first.
    SetYDown(true);
    CInstance* instance = Skeleton_CurrentInstance;
    CSkeletonInstance* state = instance != nullptr ? instance->GetSkeletonInstance() : nullptr;
    if (state == nullptr) {
        DrawSkeleton(nullptr, nullptr, frame, x, y, xscale, yscale, angle, colour, alpha, nullptr);
        return;
    }
    if (state->GetSkeleton() == nullptr) return;
    state->Pose(frame, x, y, xscale, yscale, angle, instance, nullptr);
    // The animation-update event may have replaced the skeleton.
    state = instance->m_pSkeletonAnimation;
    // The state read again may be null or have no skeleton, so the earlier test does not cover it.
    if (state == nullptr || state->GetSkeleton() == nullptr) return;
    RenderSkeleton(state->GetSkeleton(), colour, alpha);
    if (state->m_drawBounds) state->DrawBounds();
}

// The state lives in the caller's pointer between draws: created on first use and replaced when it
// belongs to another sprite. It stays allocated on return, so the caller has to delete it in the
// end.
void CSkeletonSprite::DrawForElement(CSkeletonInstance** state, CSprite* sprite, float frame, float x, float y, float xscale,
                                     float yscale, float angle, uint32_t colour, float alpha)
{
    SetYDown(true);
    if (*state != nullptr && (*state)->Sprite() != this) {
        delete *state;
        *state = nullptr;
    }
    if (*state == nullptr) *state = new CSkeletonInstance(this);
    CSkeletonInstance* s = *state;
    if (s->GetSkeleton() == nullptr) return;
    // An element is no instance: none is current while it poses.
    const SkeletonInstanceScope noInstance(nullptr);
    s->Pose(frame, x, y, xscale, yscale, angle, nullptr, sprite);
    RenderSkeleton(s->GetSkeleton(), colour, alpha);
}

void CSkeletonSprite::DrawSkeleton(const char* animation, const char* skin, float frame, float x, float y, float xscale,
                                   float yscale, float angle, uint32_t colour, float alpha, CInstance* instance)
{
    SetYDown(true);
    CSkeletonInstance* own = instance != nullptr ? instance->GetSkeletonInstance() : nullptr;
    // An instance with its own state is drawn through it, so the animation and skin chosen here
    // remain selected on that instance afterwards. Otherwise a temporary state serves this one
    // draw.
    CSkeletonInstance* temporary = own == nullptr ? new CSkeletonInstance(this) : nullptr;
    CSkeletonInstance* state = own != nullptr ? own : temporary;
    if (state->GetSkeleton() != nullptr) {
        if (Named(animation) != nullptr) {
            // Selected only when the name differs, so repeated draws of the same animation do not
            // select it again.
            if (std::strcmp(animation, state->GetAnimationName(0)) != 0) state->SelectAnimation(animation);
        } else {
            state->SelectAnimation(nullptr);
        }
        if (Named(skin) != nullptr) {
            if (std::strcmp(skin, state->GetSkinName()) != 0) state->SetSkin(skin);
        } else {
            state->SetSkin(nullptr);
        }
        state->Pose(frame, x, y, xscale, yscale, angle, nullptr, nullptr);
        RenderSkeleton(state->GetSkeleton(), colour, alpha);
    }
    // Null when the instance's own state was used, and deleting null does nothing.
    delete temporary;
}

void CSkeletonSprite::DrawSkeletonTime(const char* animation, const char* skin, float time, float x, float y,
                                       float xscale, float yscale, float angle, uint32_t colour, float alpha)
{
    SetYDown(true);
    // A state on the stack starts fresh for each draw and is destroyed on every return, so nothing
    // carries over to the next call.
    CSkeletonInstance state(this);
    if (state.GetSkeleton() == nullptr) return;
    state.SelectAnimation(Named(animation));
    state.SetSkin(Named(skin));
    state.PoseByTime(time, x, y, xscale, yscale, angle);
    RenderSkeleton(state.GetSkeleton(), colour, alpha);
}

void CSkeletonSprite::DrawInstanceSkeleton(CSkeletonInstance* source, const char* animation, const char* skin, float frame,
                                           float x, float y, float xscale, float yscale, float angle, uint32_t colour,
                                           float alpha)
{
    SetYDown(true);
    if (source == nullptr || source->GetSkeleton() == nullptr) return;
    // Animation, skin and pose are applied to a copy, so the source keeps its own.
    CSkeletonInstance copy(this);
    copy.CopyFrom(source);
    if (copy.GetSkeleton() == nullptr) return;
    copy.SelectAnimation(Named(animation));
    copy.SetSkin(Named(skin));
    copy.Pose(frame, x, y, xscale, yscale, angle, nullptr, nullptr);
    const Skeleton& from = *source->GetSkeleton();
    // Runs after the pose, so the attachments the source shows replace those the chosen animation
    // and skin gave the copy. The loop stops at the shorter slot list: with 10 and 8 slots, 8 are
    // set.
    for (size_t i = 0; i < from.slots.size() && i < copy.GetSkeleton()->slots.size(); ++i) {
        const Attachment* shown = from.slots[i]->attachment;
        const char* slot = from.slots[i]->data.name.c_str();
        // The attachment is set by the slot's name, and a slot showing nothing in the source
        // passes null.
        copy.SetAttachment(slot, shown != nullptr ? shown->name.c_str() : nullptr, true);
    }
    RenderSkeleton(copy.GetSkeleton(), colour, alpha);
}

void CSkeletonSprite::DrawCollision(const char* animation, float frame, float x, float y, float xscale, float yscale,
                                    float angle, uint32_t, CSprite* sprite)
{
    SetYDown(true);
    CSkeletonInstance state(this);
    if (state.GetSkeleton() == nullptr) return;
    state.SelectAnimation(Named(animation));
    state.Pose(frame, x, y, xscale, yscale, angle, nullptr, sprite);
    // Only the outlines are drawn, never the skeleton itself. If posing left no bounds, DrawBounds
    // returns without drawing.
    state.DrawBounds();
}
