// libFuzzer target over the skeleton readers: the input is a 4-byte little-endian length, the
// skeleton's JSON text of that length and then its atlas text. The atlas is read, the skeleton
// data read against it, and what reads is posed: every animation applied and crossfaded on two
// tracks, world transforms with the constraints, attachment vertices, bounds and clipping. Every input either reads
// or is refused; nothing may read or write outside what it was given.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "sprite/skeleton/SkeletonKit.h"

using namespace skeleton;

namespace {

void Pose(SkeletonData& data)
{
    Skeleton skeleton(data);
    AnimationStateData stateData(data);
    stateData.defaultMix = 0.1f;
    AnimationState state(stateData);
    SkeletonBounds bounds;
    SkeletonClipper clipper;
    std::vector<float> world;
    for (size_t i = 0; i < data.animations.size() && i < 8; ++i) {
        state.SetAnimation(static_cast<int32_t>(i % 2), data.animations[i], i % 3 != 0);
        for (float step : {0.0f, 0.05f, 0.3f, -0.1f, 1.7f}) {
            state.Update(step);
            state.Apply(skeleton);
            (void)state.TakeFired();
            skeleton.UpdateWorldTransform();
            bounds.Update(skeleton, true);
            (void)bounds.ContainsPoint(0, 0);
            (void)bounds.IntersectsSegment(-5, -5, 5, 5);
            for (Slot* slot : skeleton.drawOrder) {
                Attachment* a = slot->attachment;
                if (a == nullptr) continue;
                if (a->type == AttachmentType::Region) {
                    world.resize(8);
                    static_cast<RegionAttachment*>(a)->ComputeWorldVertices(slot->bone, world.data());
                } else if (a->type == AttachmentType::Mesh) {
                    auto* m = static_cast<MeshAttachment*>(a);
                    world.resize(static_cast<size_t>(m->worldVerticesLength));
                    m->ComputeWorldVertices(*slot, 0, m->worldVerticesLength, world.data());
                    if (clipper.IsClipping() && !m->uvs.empty())
                        clipper.ClipTriangles(world.data(), m->triangles.data(), static_cast<int32_t>(m->triangles.size()), m->uvs.data());
                } else if (a->type == AttachmentType::Clipping) {
                    clipper.ClipStart(*slot, static_cast<ClippingAttachment*>(a));
                }
                clipper.ClipEnd(*slot);
            }
            clipper.ClipEnd();
        }
    }
    skeleton.SetToSetupPose();
    for (Skin* skin : data.skins) skeleton.SetSkin(skin);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    g_KitCallbacks = KitCallbacks{};
    SetYDown(true);
    if (size < 4) return 0;
    uint32_t jsonLength;
    std::memcpy(&jsonLength, data, 4);
    const size_t available = size - 4;
    if (jsonLength > available) jsonLength = static_cast<uint32_t>(available);
    const char* json = reinterpret_cast<const char*>(data + 4);
    const char* atlasText = json + jsonLength;
    const int64_t atlasLength = static_cast<int64_t>(available - jsonLength);
    std::string error;
    std::unique_ptr<Atlas> atlas(Atlas::FromText(atlasText, atlasLength, "", &error));
    std::unique_ptr<SkeletonData> skeletonData(ReadSkeletonJson(json, jsonLength, atlas.get(), &error));
    if (skeletonData != nullptr) Pose(*skeletonData);
    return 0;
}
