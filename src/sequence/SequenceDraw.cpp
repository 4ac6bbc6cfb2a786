// A room's sequence element drawn from the evaluation nodes its last update left: each graphic
// track's sprite under the world matrix of its node chain, nested sequences through their nodes.
#include "sequence/SequenceDraw.h"

#include <algorithm>
#include <cmath>
#include <iterator>

#include "gfx/GraphicsFrame.h"
#include "sequence/SpriteSequence.h"
#include "gfx/RenderState.h"
#include "platform/Numeric.h"
#include "render/RenderBackend.h"
#include "room/Layers.h"
#include "room/RoomDrawing.h"
#include "sequence/SequenceEvaluate.h"
#include "sequence/SequenceManager.h"
#include "sequence/SequencePlayback.h"
#include "sprite/Sprite.h"
#include "value/Instance.h"

namespace {

bool IsValueTrack(int32_t type) { return type >= SEQ_TRACK_REAL && type <= SEQ_TRACK_STRING; }

void SetWorld(const Matrix& m)
{
    GR_D3D_SetMatrix(kMatrixWorld, &m);
    Graphics_InvalidateCullRect();
}

// The extent of the keyframe as drawing counts it: a stretching one runs to the next (or the end).
float DrawnKeyLength(const CKeyFrameStore* store, int32_t index, float length)
{
    const Keyframe* kf = store->m_keyframes[index];
    if (!kf->m_stretch) return kf->m_length;
    if (index + 1 < store->m_count) return store->m_keyframes[index + 1]->m_key - kf->m_key;
    return length - kf->m_key;
}

// The frame of a sprite that plays frames by its own speed over the time into the key.
int32_t FrameOf(const CSprite* sprite, const CSequence* sequence, const TrackEvalNode* node, float timeInKey)
{
    if (sprite->frameCount < 2) return 0;
    if ((node->m_explicitlySet & 8) != 0)
        return std::clamp(Numeric_TruncToInt32(node->m_imageIndex), 0, sprite->frameCount - 1);
    if (const CSequence* own = sprite->sequence) {
        // Its own sequence's frames track names the frame at the place the time reaches in it.
        const float imageSpeed = (node->m_explicitlySet & 4) != 0 ? node->m_imageSpeed : 1.0f;
        const float position = SpriteSequence_PositionInKey(sequence, own, 0.0f, timeInKey, imageSpeed, timeInKey);
        return Numeric_TruncToInt32(std::floor(SpriteSequence_FrameAt(own, position)));
    }
    double rate = sprite->playbackSpeed != 0.0f ? sprite->playbackSpeed : 1.0;
    if (sprite->playbackSpeedType == SEQ_SPEED_PER_SECOND && sequence->m_playbackSpeed != 0.0f) rate /= sequence->m_playbackSpeed;
    if ((node->m_explicitlySet & 4) != 0) rate *= node->m_imageSpeed;
    int32_t frame = Numeric_TruncToInt32(rate * timeInKey) % sprite->frameCount;
    if (frame < 0) frame += sprite->frameCount;
    return frame;
}

uint8_t ChannelOf(uint32_t colour, int channel) { return static_cast<uint8_t>(colour >> (8 * channel)); }

void Sequence_DrawGraphicTrack(const CLayerSequenceElement* e, const CSequence* sequence, const TrackEvalNode* node,
                      CSequenceBaseTrack* track, float head)
{
    const CKeyFrameStore* store = track->GetKeyframeStore();
    const int32_t index = store != nullptr ? store->FindKeyframeIndex(head, sequence->m_length) : -1;
    if (index < 0) return;
    const Keyframe* kf = store->m_keyframes[index];
    const CTrackKeyBase* key = kf->GetFirstChannel();
    if (key == nullptr || key->m_keyClass != SEQ_KEY_GRAPHIC) return;
    CSprite* sprite = Sprite_Data(static_cast<const CGraphicTrackKey*>(key)->m_spriteIndex);
    if (sprite == nullptr) return;
    const float length = DrawnKeyLength(store, index, sequence->m_length);
    const float t = std::fmin(std::fmax(head, kf->m_key), kf->m_key + length) - kf->m_key;
    const int32_t frame = FrameOf(sprite, sequence, node, t);
    const uint32_t blend = static_cast<uint32_t>(e->blend);
    uint32_t colour = 0;
    for (int c = 0; c < 3; ++c) {
        const double v = std::clamp((static_cast<double>(node->m_multiply[c]) + node->m_add[c]) * ChannelOf(blend, c), 0.0, 255.0);
        colour |= static_cast<uint32_t>(Numeric_TruncToInt32(v)) << (8 * c);
    }
    const float alpha = std::clamp((node->m_multiply[3] + node->m_add[3]) * e->alpha, 0.0f, 1.0f);
    float xs = 1.0f, ys = 1.0f;
    if ((node->m_explicitlySet & 0x10) != 0) xs = node->m_width / static_cast<float>(sprite->width != 0 ? sprite->width : 1);
    if ((node->m_explicitlySet & 0x20) != 0) ys = node->m_height / static_cast<float>(sprite->height != 0 ? sprite->height : 1);
    // Placement, rotation and scale come from the world matrix; the sprite's origin is already
    // part of the node's, so its corner sits at the node's local (0, 0).
    sprite->Draw(static_cast<float>(frame), static_cast<float>(sprite->xOrigin) * xs, static_cast<float>(sprite->yOrigin) * ys, xs, ys,
                 0.0f, colour, alpha);
}

void Sequence_DrawTracks(const CLayerSequenceElement* e, const CSequence* sequence, CSequenceBaseTrack* tracks,
                TrackEvalNode*& nodes, const Matrix& world, float head, int depth);

// ---- clip masks ----
//
// Level d of nested clip masks owns the stencil value d + 1: the mask raises the pixels it
// covers inside the enclosing level (value d) to d + 1, the subject draws only where the value
// is d + 1, and the mask drawn again lowers them back to d. Pixels the mask leaves transparent
// take no part (alpha test).

constexpr uint32_t kUnset = 0xCAFEBABEu;
constexpr int kStencilStates[9] = {RS_STENCILREF,       RS_STENCILENABLE,  RS_STENCILFUNC, RS_STENCILPASS, RS_COLORWRITEENABLE,
                                   RS_ZWRITEENABLE,     RS_ALPHATESTENABLE, RS_ALPHAREF,    RS_ALPHAFUNC};
enum : uint32_t { kCmpEqual = 3, kCmpGreater = 5, kCmpAlways = 8, kOpKeep = 1, kOpIncrSat = 4, kOpDecrSat = 5 };

struct StencilStateRecord {
    uint32_t values[9];
    void Clear() { std::fill(std::begin(values), std::end(values), kUnset); }
    void Capture()
    {
        for (int i = 0; i < 9; ++i) values[i] = RenderStateManager::GetRenderState(kStencilStates[i]);
    }
    void Apply() const
    {
        for (int i = 0; i < 9; ++i)
            if (values[i] != kUnset) RenderStateManager::SetRenderState(kStencilStates[i], values[i]);
    }
    void Set(int state, uint32_t value)
    {
        for (int i = 0; i < 9; ++i)
            if (kStencilStates[i] == state) values[i] = value;
    }
    uint32_t Get(int state) const
    {
        for (int i = 0; i < 9; ++i)
            if (kStencilStates[i] == state) return values[i];
        return kUnset;
    }
};

// The states from before the outermost mask, and the open levels (bounded by the track depth).
StencilStateRecord g_StencilBase;
int32_t g_ClipLevels = 0;

void StencilPass(uint32_t ref, uint32_t func, uint32_t op, bool colour)
{
    GR_D3D_Flush();
    StencilStateRecord r;
    r.Clear();
    r.Set(RS_STENCILENABLE, 1);
    r.Set(RS_STENCILREF, ref);
    r.Set(RS_STENCILFUNC, func);
    r.Set(RS_STENCILPASS, op);
    r.Set(RS_COLORWRITEENABLE, colour ? g_StencilBase.Get(RS_COLORWRITEENABLE) : 0u);
    r.Set(RS_ZWRITEENABLE, colour ? g_StencilBase.Get(RS_ZWRITEENABLE) : 0u);
    // The mask's transparent pixels leave the stencil alone.
    const bool alphaTest = !colour && g_StencilBase.Get(RS_ALPHATESTENABLE) == 0;
    r.Set(RS_ALPHATESTENABLE, alphaTest ? 1u : g_StencilBase.Get(RS_ALPHATESTENABLE));
    r.Set(RS_ALPHAREF, alphaTest ? 0u : g_StencilBase.Get(RS_ALPHAREF));
    r.Set(RS_ALPHAFUNC, alphaTest ? kCmpGreater : g_StencilBase.Get(RS_ALPHAFUNC));
    r.Apply();
}

// The instances the key at the head binds, drawn here at the track's place in the order: the
// instances a sequence made stay out of their layer's own drawing. They stand where the
// evaluation put them, so the world matrix is the identity meanwhile.
void Sequence_DrawInstanceTrack(const CLayerSequenceElement* e, const CSequence* sequence, CSequenceBaseTrack* track, float head)
{
    CSequenceInstance* owner = g_SequenceManager.GetInstance(e->instanceId);
    const CKeyFrameStore* store = track->GetKeyframeStore();
    const int32_t index = owner != nullptr && store != nullptr ? store->FindKeyframeIndex(head, sequence->m_length) : -1;
    if (index < 0) return;
    Keyframe* kf = store->m_keyframes[index];
    if (kf == nullptr || kf->m_channels == nullptr) return;
    Matrix saved, identity;
    GR_D3D_GetMatrix(kMatrixWorld, &saved);
    Matrix_SetIdentity(&identity);
    SetWorld(identity);
    SequenceStack_Push(kf);
    for (const auto& entry : *kf->m_channels) {
        if (entry.value == nullptr) continue;
        SequenceStack_Push(entry.value);
        const SequenceInstanceSlot* slot = SequenceInstance_FindInstance(owner);
        CInstance* driven = slot != nullptr ? Instance_FindById(slot->instanceId) : nullptr;
        if (driven != nullptr && (driven->m_InstanceFlags & (INSTANCE_VISIBLE | kInstanceInactiveFlags)) == INSTANCE_VISIBLE)
            Instance_Draw(driven);
        SequenceStack_Pop();
    }
    SequenceStack_Pop();
    SetWorld(saved);
}

// The first sub-track of the kind with its node (sub-tracks and nodes walked together).
CSequenceBaseTrack* SubTrackOfKind(CSequenceBaseTrack* track, TrackEvalNode* nodes, int32_t kind, TrackEvalNode** node)
{
    for (CSequenceBaseTrack* t = track->m_firstSubTrack; t != nullptr && nodes != nullptr; t = t->m_next) {
        if (IsValueTrack(t->m_type) || t->FindTag(TRACK_TAG_DISABLE) != nullptr) continue;
        if (t->m_type == kind) {
            *node = nodes;
            return t;
        }
        nodes = nodes->m_next;
    }
    return nullptr;
}

void DrawPart(const CLayerSequenceElement* e, const CSequence* sequence, CSequenceBaseTrack* part, TrackEvalNode* node,
              const Matrix& world, float head, int depth)
{
    if (part == nullptr) return;
    Matrix here;
    Matrix_Multiply(&here, reinterpret_cast<const Matrix*>(node->m_matrix), &world);
    TrackEvalNode* children = node->m_firstChild;
    SequenceStack_Push(part);
    Sequence_DrawTracks(e, sequence, part->m_firstSubTrack, children, here, head, depth + 1);
    SequenceStack_Pop();
}

void Sequence_DrawClipMaskTrack(const CLayerSequenceElement* e, const CSequence* sequence, CSequenceBaseTrack* track,
                       TrackEvalNode* children, const Matrix& world, float head, int depth)
{
    TrackEvalNode *maskNode = nullptr, *subjectNode = nullptr;
    CSequenceBaseTrack* mask = SubTrackOfKind(track, children, SEQ_TRACK_CLIPMASK_MASK, &maskNode);
    CSequenceBaseTrack* subject = SubTrackOfKind(track, children, SEQ_TRACK_CLIPMASK_SUBJECT, &subjectNode);
    if (g_ClipLevels >= 254) return;  // the stencil holds 8 bits
    if (g_ClipLevels == 0) {
        GR_D3D_Flush();
        g_StencilBase.Capture();
    }
    const uint32_t level = static_cast<uint32_t>(g_ClipLevels);
    ++g_ClipLevels;
    StencilPass(level, kCmpEqual, kOpIncrSat, false);
    DrawPart(e, sequence, mask, maskNode, world, head, depth);
    StencilPass(level + 1, kCmpEqual, kOpKeep, true);
    DrawPart(e, sequence, subject, subjectNode, world, head, depth);
    StencilPass(level + 1, kCmpEqual, kOpDecrSat, false);
    DrawPart(e, sequence, mask, maskNode, world, head, depth);
    --g_ClipLevels;
    if (g_ClipLevels > 0) {
        StencilPass(level, kCmpEqual, kOpKeep, true);
    } else {
        GR_D3D_Flush();
        g_StencilBase.Apply();
    }
}

// The nested sequence the node's last evaluation played, with the local head it was given.
void Sequence_DrawSequenceTrack(const CLayerSequenceElement* e, const CSequence* sequence, TrackEvalNode* node,
                       CSequenceBaseTrack* track, const Matrix& world, float head, TrackEvalNode*& children, int depth)
{
    const auto* nested = static_cast<const CSequence*>(node->m_nestedSequence);
    const CKeyFrameStore* store = track->GetKeyframeStore();
    const int32_t index = store != nullptr ? store->FindKeyframeIndex(std::trunc(head), sequence->m_length) : -1;
    if (nested == nullptr || index < 0) return;
    const Keyframe* kf = store->m_keyframes[index];
    const float m = DrawnKeyLength(store, index, sequence->m_length);
    float local = std::fmin(std::fmax(head, kf->m_key), kf->m_key + m - 1.0f) - kf->m_key;
    float rate = 1.0f;
    if (sequence->m_playbackSpeed != 0.0f) {
        rate = nested->m_playbackSpeed;
        if (sequence->m_speedType == SEQ_SPEED_PER_SECOND) rate /= sequence->m_playbackSpeed;
    }
    if ((node->m_explicitlySet & 4) != 0) rate *= node->m_imageSpeed;
    local *= rate;
    float direction = 1.0f;
    bool finished = false, wrapped = false;
    Sequence_WrapHead(nested, &local, &direction, &finished, &wrapped);
    // The keyframe, its key and the nested sequence on the stack, as the evaluation put them,
    // so that instance tracks inside find their instances.
    SequenceStack_Push(const_cast<Keyframe*>(kf));
    SequenceStack_Push(const_cast<CTrackKeyBase*>(kf->GetFirstChannel()));
    SequenceStack_Push(const_cast<CSequence*>(nested));
    Sequence_DrawTracks(e, nested, nested->m_firstTrack, children, world, local, depth + 1);
    SequenceStack_Pop();
    SequenceStack_Pop();
    SequenceStack_Pop();
}

void Sequence_DrawTracks(const CLayerSequenceElement* e, const CSequence* sequence, CSequenceBaseTrack* tracks,
                TrackEvalNode*& nodes, const Matrix& world, float head, int depth)
{
    if (depth > 64) return;
    for (CSequenceBaseTrack* track = tracks; track != nullptr && nodes != nullptr; track = track->m_next) {
        // The evaluation gives these no node.
        if (IsValueTrack(track->m_type) || track->FindTag(TRACK_TAG_DISABLE) != nullptr) continue;
        TrackEvalNode* node = nodes;
        nodes = node->m_next;
        SequenceStack_Push(track);
        Matrix here;
        Matrix_Multiply(&here, reinterpret_cast<const Matrix*>(node->m_matrix), &world);
        TrackEvalNode* children = node->m_firstChild;
        const bool shown = track->FindTag(TRACK_TAG_INVISIBLE) == nullptr;
        if (shown && track->m_type == SEQ_TRACK_GRAPHIC) {
            SetWorld(here);
            Sequence_DrawGraphicTrack(e, sequence, node, track, head);
        } else if (shown && track->m_type == SEQ_TRACK_INSTANCE) {
            Sequence_DrawInstanceTrack(e, sequence, track, head);
        } else if (shown && track->m_type == SEQ_TRACK_SEQUENCE) {
            Sequence_DrawSequenceTrack(e, sequence, node, track, here, head, children, depth);
        } else if (shown && track->m_type == SEQ_TRACK_CLIPMASK) {
            // Its mask and subject draw only through the stencil.
            Sequence_DrawClipMaskTrack(e, sequence, track, children, here, head, depth);
            SequenceStack_Pop();
            continue;
        }
        // The parts of a clip mask draw nothing by themselves.
        const bool maskPart = track->m_type == SEQ_TRACK_CLIPMASK_MASK || track->m_type == SEQ_TRACK_CLIPMASK_SUBJECT;
        if (shown && !maskPart && track->m_firstSubTrack != nullptr)
            Sequence_DrawTracks(e, sequence, track->m_firstSubTrack, children, here, head, depth + 1);
        SequenceStack_Pop();
    }
}

}  // namespace

void Room_DrawSequenceElement(CLayer*, CLayerSequenceElement* e)
{
    if (e == nullptr) return;
    CSequenceInstance* instance = g_SequenceManager.GetInstance(e->instanceId);
    const CSequence* sequence = instance != nullptr ? g_SequenceManager.GetSequence(instance->m_sequenceIndex) : nullptr;
    if (sequence == nullptr || instance->m_firstNode == nullptr) return;
    Matrix saved, element, world;
    GR_D3D_GetMatrix(kMatrixWorld, &saved);
    SequenceElement_WorldMatrix(e, sequence, &element);
    Matrix_Multiply(&world, &element, &saved);
    SequenceStack_Push(const_cast<CSequence*>(sequence));
    TrackEvalNode* nodes = instance->m_firstNode;
    Sequence_DrawTracks(e, sequence, sequence->m_firstTrack, nodes, world, instance->m_headPosition, 0);
    SequenceStack_Pop();
    SetWorld(saved);
}
