// Animations and their timelines, the animation state that plays them on tracks and crossfades
// from one to the next, the bounding-box polygons of a posed skeleton and the triangle clipper.
#include <cmath>
#include <utility>

#include "sprite/skeleton/SkeletonKit.h"

namespace skeleton {

namespace {

// The shortest turn from one angle to another, in -180 .. 180.
float Turn(float degrees)
{
    // fmod keeps the sign and leaves a value strictly between -360 and 360, so one correction
    // either way is enough: 350 becomes -10 and -350 becomes 10.
    degrees = std::fmod(degrees, 360.0f);
    if (degrees > 180.0f) degrees -= 360.0f;
    if (degrees < -180.0f) degrees += 360.0f;
    return degrees;
}

// alpha is not clamped, so a value outside 0 .. 1 runs past the ends.
float Lerp(float from, float to, float alpha) { return from + (to - from) * alpha; }

// The key in force at time: the last whose time is not after it; -1 before the first.
int64_t KeyAt(const std::vector<float>& times, float time)
{
    // A halving search that needs times in ascending order. lo ends on the first key later than
    // time, so the one before it is in force: with times 0, 1, 2 and time 1, lo ends at 2 and the
    // result is 1. Of keys sharing one time the last wins, and an empty list gives -1.
    int64_t lo = 0, hi = static_cast<int64_t>(times.size());
    while (lo < hi) {
        const int64_t mid = (lo + hi) / 2;
        if (times[static_cast<size_t>(mid)] <= time) lo = mid + 1;
        else hi = mid;
    }
    return lo - 1;
}

// t wrapped into 0 .. d.
float Wrap(float t, float d) { return d > 0 ? t - std::floor(t / d) * d : 0.0f; }

}  // namespace

// ---- curves ----

float Curve::Value(float t) const
{
    // Kind 1 holds the key's value until the next key, kind 2 is a cubic Bezier from (0, 0) to (1,
    // 1) with two control points, and the rest run straight.
    if (kind == 1) return 0.0f;
    if (kind != 2) return t;
    // x(s) = t solved by halving (x is monotonic for control x in 0 .. 1), then y(s).
    float lo = 0, hi = 1, s = t;
    // 24 halvings narrow s to about 6e-8, close to what a float can tell apart near 1, at a fixed
    // cost and with no division by a slope that may be 0.
    for (int i = 0; i < 24; ++i) {
        s = (lo + hi) / 2;
        const float u = 1 - s;
        const float x = 3 * u * u * s * cx1 + 3 * u * s * s * cx2 + s * s * s;
        if (x < t) lo = s;
        else hi = s;
    }
    const float u = 1 - s;
    return 3 * u * u * s * cy1 + 3 * u * s * s * cy2 + s * s * s;
}

// Writes valuesPerKey floats to out, so the caller's array must be at least that long. Before the
// first key it returns false and leaves out untouched, and callers then choose their own fallback.
bool CurveTimeline::Sample(float time, float* out) const
{
    const int64_t k = KeyAt(times, time);
    if (k < 0) return false;
    const size_t w = static_cast<size_t>(valuesPerKey), i = static_cast<size_t>(k);
    // The last key has no successor to blend with, so its values are held for all later times.
    if (i + 1 >= times.size()) {
        for (size_t j = 0; j < w; ++j) out[j] = values[i * w + j];
        return true;
    }
    // curves[i] shapes the stretch from key i to key i + 1. A zero span would divide by zero and
    // counts as finished instead.
    const float span = times[i + 1] - times[i];
    const float pct = curves[i].Value(span > 0 ? (time - times[i]) / span : 1.0f);
    for (size_t j = 0; j < w; ++j) {
        const float a = values[i * w + j], b = values[(i + 1) * w + j];
        // Angles take the short way round: from 170 to -170 the turn is 20, so halfway gives 180
        // and not 0. The result may leave -180 .. 180.
        out[j] = type == TimelineType::Rotate ? a + Turn(b - a) * pct : Lerp(a, b, pct);
    }
    return true;
}

// ---- timelines ----

void BoneTimeline::Apply(Skeleton& skeleton, float, float time, std::vector<Event>*, float alpha, MixBlend blend) const
{
    // Keys are relative to the setup pose: rotation, translation and shear are added to it, scale
    // multiplies it. Setup blends from the setup pose, other modes from the bone's present value,
    // which is how a later animation builds on an earlier one.
    Bone& bone = *skeleton.bones[static_cast<size_t>(boneIndex)];
    const BoneData& d = bone.data;
    float v[2];
    const bool keyed = Sample(time, v);
    // Before its first key a timeline leaves the pose alone under Replace. In the other modes the
    // code below puts in neutral values (0 added, or a factor of 1), which lead to the setup pose.
    if (!keyed && blend == MixBlend::Replace) return;
    switch (type) {
    case TimelineType::Rotate: {
        const float base = blend == MixBlend::Setup ? d.rotation : bone.rotation;
        // The difference is turned the short way before it is weighted. With base 170, a setup
        // rotation of 0, a key of -170 and alpha 0.5, the turn is 20 and the bone ends at 180.
        bone.rotation = keyed ? base + Turn(d.rotation + v[0] - base) * alpha : d.rotation;
        break;
    }
    case TimelineType::Translate:
        if (!keyed) v[0] = v[1] = 0;
        bone.x = Lerp(blend == MixBlend::Setup ? d.x : bone.x, d.x + v[0], alpha);
        bone.y = Lerp(blend == MixBlend::Setup ? d.y : bone.y, d.y + v[1], alpha);
        break;
    case TimelineType::Scale:
        if (!keyed) v[0] = v[1] = 1;
        bone.scaleX = Lerp(blend == MixBlend::Setup ? d.scaleX : bone.scaleX, d.scaleX * v[0], alpha);
        bone.scaleY = Lerp(blend == MixBlend::Setup ? d.scaleY : bone.scaleY, d.scaleY * v[1], alpha);
        break;
    default:
        if (!keyed) v[0] = v[1] = 0;
        bone.shearX = Lerp(blend == MixBlend::Setup ? d.shearX : bone.shearX, d.shearX + v[0], alpha);
        bone.shearY = Lerp(blend == MixBlend::Setup ? d.shearY : bone.shearY, d.shearY + v[1], alpha);
        break;
    }
}

void ColourTimeline::Apply(Skeleton& skeleton, float, float time, std::vector<Event>*, float alpha, MixBlend blend) const
{
    Slot& slot = *skeleton.slots[static_cast<size_t>(slotIndex)];
    // Room for the widest case: four values for the light colour and three for the dark one.
    float v[7];
    if (!Sample(time, v)) {
        if (blend == MixBlend::Setup) {
            slot.colour = slot.data.colour;
            slot.dark = slot.data.dark;
        }
        return;
    }
    // Unlike bone keys, colour keys are absolute values and not offsets from the setup colour.
    const Colour base = blend == MixBlend::Setup ? slot.data.colour : slot.colour;
    slot.colour = Colour{Lerp(base.r, v[0], alpha), Lerp(base.g, v[1], alpha), Lerp(base.b, v[2], alpha), Lerp(base.a, v[3], alpha)};
    if (type == TimelineType::TwoColour) {
        const Colour dark = blend == MixBlend::Setup ? slot.data.dark : slot.dark;
        // The dark colour has only three keyed channels, so its fourth is fixed at 1.
        slot.dark = Colour{Lerp(dark.r, v[4], alpha), Lerp(dark.g, v[5], alpha), Lerp(dark.b, v[6], alpha), 1};
    }
}

void DeformTimeline::Apply(Skeleton& skeleton, float, float time, std::vector<Event>*, float alpha, MixBlend blend) const
{
    Slot& slot = *skeleton.slots[static_cast<size_t>(slotIndex)];
    // The keys belong to one attachment's vertices. If the slot shows another, applying them would
    // deform the wrong mesh, so attachment changes have to reach the slot before this runs.
    if (slot.attachment != attachment || frames.empty()) return;
    const int64_t k = KeyAt(times, time);
    if (k < 0) {
        // An empty deform list stands for the undeformed attachment.
        if (blend == MixBlend::Setup) slot.deform.clear();
        return;
    }
    const size_t i = static_cast<size_t>(k), n = frames[i].size();
    std::vector<float> base;
    // The base is copied before slot.deform is resized and overwritten. Without bones the
    // undeformed state is the vertex positions themselves, so keys are full positions; with bones
    // it is all zeros, so keys are offsets. Replace carries on from the present deform only if its
    // length fits this key.
    if (blend == MixBlend::Replace && slot.deform.size() == n) base = slot.deform;
    else if (attachment->bones.empty()) base = attachment->vertices;
    else base.assign(n, 0.0f);
    if (base.size() != n) base.assign(n, 0.0f);
    slot.deform.resize(n);
    float pct = 0;
    if (i + 1 < times.size()) {
        const float span = times[i + 1] - times[i];
        pct = curves[i].Value(span > 0 ? (time - times[i]) / span : 1.0f);
    }
    for (size_t j = 0; j < n; ++j) {
        // The next frame is read up to this frame's length, so neighbouring frames need equally
        // many values.
        const float keyed = i + 1 < times.size() ? Lerp(frames[i][j], frames[i + 1][j], pct) : frames[i][j];
        slot.deform[j] = Lerp(base[j], keyed, alpha);
    }
}

void AttachmentTimeline::Apply(Skeleton& skeleton, float, float time, std::vector<Event>*, float alpha, MixBlend blend) const
{
    Slot& slot = *skeleton.slots[static_cast<size_t>(slotIndex)];
    const int64_t k = KeyAt(times, time);
    // At weight 0 (faded out) the slot shows what the setup pose gives it.
    if (k < 0 || alpha == 0.0f) {
        if (blend == MixBlend::Setup) slot.SetAttachment(skeleton.GetAttachment(slotIndex, slot.data.attachmentName));
        return;
    }
    const std::string& name = names[static_cast<size_t>(k)];
    // Names are switched and not blended: at any weight other than 0 the key's attachment is shown
    // in full. An empty name is a key that hides the slot's attachment.
    slot.SetAttachment(name.empty() ? nullptr : skeleton.GetAttachment(slotIndex, name));
}

void EventTimeline::Apply(Skeleton&, float lastTime, float time, std::vector<Event>* events, float, MixBlend) const
{
    // Fires the keys in the half-open range after lastTime up to and including time, so
    // consecutive calls neither repeat nor skip one. A lastTime of -1 lets a key at time 0 fire.
    if (events == nullptr) return;
    for (const Event& e : keys)
        if (e.time > lastTime && e.time <= time) events->push_back(e);
}

void DrawOrderTimeline::Apply(Skeleton& skeleton, float, float time, std::vector<Event>*, float alpha, MixBlend blend) const
{
    const int64_t k = KeyAt(times, time);
    // Like attachments, an order cannot be blended, so it applies in full at any weight but 0.
    const std::vector<int32_t>* order = k >= 0 && alpha != 0.0f ? &orders[static_cast<size_t>(k)] : nullptr;
    if (order == nullptr && blend != MixBlend::Setup) return;
    // Setup order is the order of skeleton.slots. It is used where no key applies, where a key is
    // stored empty, and where a key's length does not match the slot count, which would otherwise
    // index out of step.
    if (order == nullptr || order->empty() || order->size() != skeleton.slots.size()) {
        skeleton.drawOrder.assign(skeleton.slots.begin(), skeleton.slots.end());
        return;
    }
    // Each entry of the order is a slot index: 2, 0, 1 puts slot 2 first in drawOrder.
    for (size_t i = 0; i < order->size(); ++i) skeleton.drawOrder[i] = skeleton.slots[static_cast<size_t>((*order)[i])];
}

void ConstraintTimeline::Apply(Skeleton& skeleton, float, float time, std::vector<Event>*, float alpha, MixBlend blend) const
{
    // The index is checked against the list its type selects, as each kind of constraint has its
    // own list. An index past the end does nothing.
    const size_t i = static_cast<size_t>(constraintIndex);
    float v[4];
    const bool keyed = Sample(time, v);
    if (!keyed && blend == MixBlend::Replace) return;
    const bool setup = blend == MixBlend::Setup;
    switch (type) {
    case TimelineType::IkConstraint: {
        if (i >= skeleton.ikConstraints.size()) return;
        IkConstraint& c = skeleton.ikConstraints[i];
        if (!keyed) {
            c.SetToSetupPose();
            return;
        }
        c.mix = Lerp(setup ? c.data.mix : c.mix, v[0], alpha);
        // The bend is not blended: it is the key's while the timeline has weight.
        const int64_t k = KeyAt(times, time);
        // Sample succeeded, so KeyAt cannot return -1 here. Keys are pairs of mix and bend, which
        // makes the bend value k * 2 + 1; it is read unblended because a value between -1 and 1
        // would have no direction.
        if (alpha > 0.0f) c.bendDirection = values[static_cast<size_t>(k) * 2 + 1] < 0 ? -1 : 1;
        else if (setup) c.bendDirection = c.data.bendDirection;
        return;
    }
    case TimelineType::TransformConstraint: {
        if (i >= skeleton.transformConstraints.size()) return;
        TransformConstraint& c = skeleton.transformConstraints[i];
        if (!keyed) {
            c.SetToSetupPose();
            return;
        }
        c.rotateMix = Lerp(setup ? c.data.rotateMix : c.rotateMix, v[0], alpha);
        c.translateMix = Lerp(setup ? c.data.translateMix : c.translateMix, v[1], alpha);
        c.scaleMix = Lerp(setup ? c.data.scaleMix : c.scaleMix, v[2], alpha);
        c.shearMix = Lerp(setup ? c.data.shearMix : c.shearMix, v[3], alpha);
        return;
    }
    default: {
        if (i >= skeleton.pathConstraints.size()) return;
        PathConstraint& c = skeleton.pathConstraints[i];
        if (type == TimelineType::PathPosition) {
            c.position = keyed ? Lerp(setup ? c.data.position : c.position, v[0], alpha) : c.data.position;
        } else if (type == TimelineType::PathSpacing) {
            c.spacing = keyed ? Lerp(setup ? c.data.spacing : c.spacing, v[0], alpha) : c.data.spacing;
        } else if (!keyed) {
            c.rotateMix = c.data.rotateMix;
            c.translateMix = c.data.translateMix;
        } else {
            c.rotateMix = Lerp(setup ? c.data.rotateMix : c.rotateMix, v[0], alpha);
            c.translateMix = Lerp(setup ? c.data.translateMix : c.translateMix, v[1], alpha);
        }
        return;
    }
    }
}

Animation::~Animation()
{
    // The animation owns its timelines, so a timeline must not be shared between two animations.
    for (Timeline* t : timelines) delete t;
}

bool Animation::Keys(int64_t target) const
{
    // Target tells what a timeline changes. Apply uses this to sort a crossfade's timelines into
    // shared ones and those that only one side has.
    for (const Timeline* t : timelines)
        if (t->Target() == target) return true;
    return false;
}

void Animation::Apply(Skeleton& skeleton, float lastTime, float time, bool loop, std::vector<Event>* events, float alpha,
                      MixBlend blend, const Animation* other, float aloneAlpha, MixBlend aloneBlend) const
{
    // Timelines see times inside the animation, while the caller's times keep growing over all
    // loops. A negative lastTime means nothing was played yet and is passed on unwrapped.
    float at = time, last = lastTime;
    bool wrapped = false;
    if (loop && duration > 0) {
        at = Wrap(time, duration);
        if (lastTime >= 0) {
            // The loop count went up between the calls. With a duration of 2, going from 1.5 to
            // 2.5 compares 0 with 1, so events fire for 1.5 .. 2 and then from the start to 0.5.
            wrapped = std::floor(lastTime / duration) < std::floor(time / duration);
            last = Wrap(lastTime, duration);
        }
    } else {
        at = std::fmin(time, duration);
        // Clamping both ends makes the range empty once the animation has finished, so its last
        // events do not fire again.
        if (lastTime >= 0) last = std::fmin(lastTime, duration);
    }
    for (const Timeline* t : timelines) {
        if (t->type != TimelineType::Event) {
            // With a partner animation given, timelines whose target the partner lacks use the
            // separate alone weight and blend. Without one, all use alpha and blend.
            if (other != nullptr && !other->Keys(t->Target())) t->Apply(skeleton, last, at, nullptr, aloneAlpha, aloneBlend);
            else t->Apply(skeleton, last, at, nullptr, alpha, blend);
            continue;
        }
        if (events == nullptr) continue;
        if (lastTime < 0) {
            t->Apply(skeleton, -1.0f, at, events, alpha, blend);
        } else if (wrapped) {
            // Through the end of one loop and on from the start of the next.
            t->Apply(skeleton, last, duration, events, alpha, blend);
            // Starting from -1 and not 0 includes events keyed at exactly time 0 of the new loop.
            t->Apply(skeleton, -1.0f, at, events, alpha, blend);
        } else {
            t->Apply(skeleton, last, at, events, alpha, blend);
        }
    }
}

// ---- playback ----

void AnimationStateData::SetMix(const Animation* from, const Animation* to, float duration)
{
    // A pair is directed: a duration from a to b says nothing about b to a. Setting a pair again
    // replaces its duration, so it is stored once.
    for (Mix& m : mixes)
        if (m.from == from && m.to == to) {
            m.duration = duration;
            return;
        }
    mixes.push_back(Mix{from, to, duration});
}

bool AnimationStateData::SetMixByName(const char* from, const char* to, float duration)
{
    const Animation* a = from != nullptr ? data.FindAnimation(from) : nullptr;
    const Animation* b = to != nullptr ? data.FindAnimation(to) : nullptr;
    // An unknown or null name changes nothing and is reported by false.
    if (a == nullptr || b == nullptr) return false;
    SetMix(a, b, duration);
    return true;
}

float AnimationStateData::GetMix(const Animation* from, const Animation* to) const
{
    for (const Mix& m : mixes)
        if (m.from == from && m.to == to) return m.duration;
    return defaultMix;
}

float TrackEntry::AnimationTime(float t) const
{
    // Maps a running track time to a time inside the animation: with duration 2 and time 5,
    // looping gives 1 and not looping gives 2.
    const float d = animation != nullptr ? animation->duration : 0.0f;
    if (loop) return Wrap(t, d);
    return std::fmin(t, d);
}

AnimationState::~AnimationState() { ClearTracks(); }

TrackEntry* AnimationState::GetCurrent(int32_t track) const
{
    return track >= 0 && track < TrackCount() ? tracks[static_cast<size_t>(track)] : nullptr;
}

TrackEntry* AnimationState::SetAnimation(int32_t track, const Animation* animation, bool loop)
{
    // The state owns the returned entry. A later SetAnimation or clear on the track can delete it,
    // so callers should not hold on to it. The track list grows with null entries up to the
    // requested track.
    if (track < 0 || animation == nullptr) return nullptr;
    if (track >= TrackCount()) tracks.resize(static_cast<size_t>(track) + 1, nullptr);
    TrackEntry* current = tracks[static_cast<size_t>(track)];
    auto* entry = new TrackEntry;
    entry->animation = animation;
    entry->trackIndex = track;
    entry->loop = loop;
    if (current != nullptr) {
        entry->mixDuration = data.GetMix(current->animation, animation);
        // Only a pose that was shown is faded out; one mix at a time.
        delete current->mixingFrom;
        current->mixingFrom = nullptr;
        if (entry->mixDuration > 0 && current->trackLast >= 0) entry->mixingFrom = current;
        else delete current;
    }
    tracks[static_cast<size_t>(track)] = entry;
    return entry;
}

void AnimationState::ClearTrack(int32_t track)
{
    if (track < 0 || track >= TrackCount()) return;
    delete tracks[static_cast<size_t>(track)];
    tracks[static_cast<size_t>(track)] = nullptr;
}

void AnimationState::ClearTracks()
{
    for (TrackEntry* e : tracks) delete e;
    tracks.clear();
}

void AnimationState::Update(float delta)
{
    for (TrackEntry* e : tracks) {
        if (e == nullptr) continue;
        // Update only moves times; the pose changes in Apply. The outgoing entry keeps playing
        // during the fade.
        e->trackTime += delta;
        if (e->mixingFrom == nullptr) continue;
        e->mixingFrom->trackTime += delta;
        e->mixTime = std::fmax(0.0f, e->mixTime + delta);
        if (e->mixTime >= e->mixDuration) {
            // The outgoing entry goes before its weight was ever applied as 0. Its animation is
            // remembered so that the next Apply can take the last remains of it off the skeleton.
            e->fadedOut = e->mixingFrom->animation;
            delete e->mixingFrom;
            e->mixingFrom = nullptr;
        }
    }
}

void AnimationState::Apply(Skeleton& skeleton)
{
    // Events not collected by TakeFired since the last call are dropped here.
    m_fired.clear();
    for (size_t i = 0; i < tracks.size(); ++i) {
        TrackEntry* e = tracks[i];
        if (e == nullptr || e->animation == nullptr) continue;
        // Track 0 builds on the setup pose; higher tracks build on what the tracks below have just
        // written, so tracks must be applied in rising order.
        const MixBlend base = i == 0 ? MixBlend::Setup : MixBlend::Replace;
        MixBlend blend = base;
        float alpha = 1;
        const Animation* partner = nullptr;
        if (e->fadedOut != nullptr) {
            // At weight 0 with the Setup blend each value this animation keyed returns to the
            // setup pose, and the incoming animation then writes its own over it. Running this
            // after the incoming one would wipe shared values. It is needed once, hence the reset.
            e->fadedOut->Apply(skeleton, -1, 0, false, nullptr, 0.0f, base, e->animation, 0.0f, base);
            e->fadedOut = nullptr;
        }
        if (TrackEntry* from = e->mixingFrom; from != nullptr && from->animation != nullptr) {
            // A crossfade: values both animations key go from one to the other; those only the
            // outgoing one keys fade back towards the setup pose, those only the incoming one
            // keys rise from it.
            alpha = e->mixDuration > 0 ? std::fmin(1.0f, e->mixTime / e->mixDuration) : 1.0f;
            // Shared values get the outgoing pose at full weight and are then blended over by the
            // incoming one. At 0.1 of a 0.4 fade alpha is 0.25: a shared x of 10 going to 20 ends
            // at 12.5, while a value only the outgoing one keys keeps 0.75 of its offset from
            // setup on track 0. No events are collected from the outgoing animation.
            from->animation->Apply(skeleton, from->trackLast, from->trackTime, from->loop, nullptr, 1.0f, base, e->animation,
                                   1.0f - alpha, base);
            from->trackLast = from->trackTime;
            partner = from->animation;
            blend = MixBlend::Replace;
        } else if (e->mixDuration > 0 && e->mixTime < e->mixDuration && e->trackLast >= 0) {
            alpha = std::fmin(1.0f, e->mixTime / e->mixDuration);
            blend = MixBlend::Replace;
        }
        // Events fire only while time moves forward.
        const bool forward = e->trackLast < 0 || e->trackTime >= e->trackLast;
        m_events.clear();
        e->animation->Apply(skeleton, e->trackLast, e->trackTime, e->loop, forward ? &m_events : nullptr, alpha, blend,
                            partner, alpha, base);
        // Set after posing, since Apply needs both ends of the step to find the events in between.
        e->trackLast = e->trackTime;
        for (Event& ev : m_events) m_fired.push_back(Fired{static_cast<int32_t>(i), std::move(ev)});
    }
    if (listener == nullptr || m_fired.empty()) return;  // kept for TakeFired
    // The listener may run scripts that pose again: it works on its own copy.
    std::vector<Fired> fired;
    fired.swap(m_fired);
    // The listener runs after all tracks are posed, so it sees the finished skeleton, with events
    // in track order.
    for (const Fired& f : fired) listener(this, StateEvent::Event, f.track, &f.event);
}

std::vector<AnimationState::Fired> AnimationState::TakeFired()
{
    // Hands over the events and leaves the list empty, so a second call before the next Apply
    // returns nothing.
    std::vector<Fired> fired;
    fired.swap(m_fired);
    return fired;
}

// ---- bounds ----

void SkeletonBounds::Update(const Skeleton& skeleton, bool box)
{
    // polygons and boxes are filled in step: the same index gives a world polygon and its
    // attachment. They are a snapshot, so Update has to run again after the skeleton moves.
    polygons.clear();
    boxes.clear();
    for (const Slot* slot : skeleton.slots) {
        if (slot->attachment == nullptr || slot->attachment->type != AttachmentType::BoundingBox) continue;
        const auto* bb = static_cast<const BoundingBoxAttachment*>(slot->attachment);
        std::vector<float> polygon(static_cast<size_t>(bb->worldVerticesLength));
        bb->ComputeWorldVertices(*slot, 0, bb->worldVerticesLength, polygon.data());
        polygons.push_back(std::move(polygon));
        boxes.push_back(bb);
    }
    // Without box the old extents stay as they were, so AabbContainsPoint is meaningful only after
    // an Update with box set.
    if (!box) return;
    minX = minY = 1e30f;
    maxX = maxY = -1e30f;
    for (const std::vector<float>& p : polygons)
        for (size_t i = 0; i + 1 < p.size(); i += 2) {
            minX = std::fmin(minX, p[i]);
            minY = std::fmin(minY, p[i + 1]);
            maxX = std::fmax(maxX, p[i]);
            maxY = std::fmax(maxY, p[i + 1]);
        }
    // With no polygon the extents would stay inverted at the start values; they become an empty
    // box at the origin.
    if (polygons.empty()) minX = minY = maxX = maxY = 0;
}

bool SkeletonBounds::AabbContainsPoint(float x, float y) const { return x >= minX && x <= maxX && y >= minY && y <= maxY; }

bool SkeletonBounds::PolygonContainsPoint(const std::vector<float>& p, float x, float y)
{
    // Even-odd: a ray to the left crosses the edges an odd number of times.
    bool inside = false;
    // Rounds down to whole x, y pairs. j starts at the last corner, so the closing edge is tested
    // first.
    const size_t n = p.size() / 2 * 2;
    for (size_t i = 0, j = n >= 2 ? n - 2 : 0; i < n; j = i, i += 2) {
        const float yi = p[i + 1], yj = p[j + 1];
        // One end is tested with < and the other with >=, so a corner exactly at the ray's height
        // is not counted twice where the outline passes through it. It also rules out level edges,
        // so yj - yi is never 0 below.
        if ((yi < y && yj >= y) || (yj < y && yi >= y)) {
            const float xi = p[i], xj = p[j];
            if (xi + (y - yi) / (yj - yi) * (xj - xi) < x) inside = !inside;
        }
    }
    return inside;
}

const BoundingBoxAttachment* SkeletonBounds::ContainsPoint(float x, float y) const
{
    // Polygons are tried in slot order, so where boxes overlap the earliest slot wins.
    for (size_t i = 0; i < polygons.size(); ++i)
        if (PolygonContainsPoint(polygons[i], x, y)) return boxes[i];
    return nullptr;
}

bool SkeletonBounds::PolygonIntersectsSegment(const std::vector<float>& p, float x1, float y1, float x2, float y2)
{
    // Tests edges only: a segment lying wholly inside the polygon crosses none and gives false.
    const size_t n = p.size() / 2 * 2;
    if (n < 4) return false;
    const double dx = double{x2} - x1, dy = double{y2} - y1;
    for (size_t i = 0, j = n - 2; i < n; j = i, i += 2) {
        const double ax = p[j], ay = p[j + 1], bx = p[i], by = p[i + 1];
        const double ex = bx - ax, ey = by - ay;
        // Solves for the point shared by both lines. For the segment (0, 0) to (10, 0) and the
        // edge (4, -2) to (4, 2), denom is 40, s is 0.4 and t is 0.5, so they cross. Touching at
        // an end counts, as the limits are included.
        const double denom = dx * ey - dy * ex;
        if (denom == 0.0) continue;  // parallel edges never count as crossing
        const double s = ((ax - x1) * ey - (ay - y1) * ex) / denom;  // along the segment
        const double t = ((ax - x1) * dy - (ay - y1) * dx) / denom;  // along the edge
        if (s >= 0.0 && s <= 1.0 && t >= 0.0 && t <= 1.0) return true;
    }
    return false;
}

const BoundingBoxAttachment* SkeletonBounds::IntersectsSegment(float x1, float y1, float x2, float y2) const
{
    // Returns the first hit in slot order, which need not be the one nearest to the segment's
    // start.
    for (size_t i = 0; i < polygons.size(); ++i)
        if (PolygonIntersectsSegment(polygons[i], x1, y1, x2, y2)) return boxes[i];
    return nullptr;
}

// ---- clipping ----

namespace {

// Twice the signed area of abc: positive when c lies to the left of the line from a to b, 0 when
// all three are in line.
float Cross(float ax, float ay, float bx, float by, float cx, float cy) { return (bx - ax) * (cy - ay) - (by - ay) * (cx - ax); }

// Whether p lies in the counter-clockwise triangle abc or on its edges.
bool InTriangle(float px, float py, float ax, float ay, float bx, float by, float cx, float cy)
{
    return Cross(ax, ay, bx, by, px, py) >= 0 && Cross(bx, by, cx, cy, px, py) >= 0 && Cross(cx, cy, ax, ay, px, py) >= 0;
}

// Polygons past this many corners are far beyond any drawn clip; cutting them into ears takes
// time that grows with the cube of the count, so they are taken whole as one piece.
constexpr size_t kLargestEarClip = 128;

}  // namespace

std::vector<std::vector<float>> SkeletonClipper::ConvexPieces(const std::vector<float>& polygon)
{
    // Ear clipping of the counter-clockwise polygon: a corner that turns left and holds no other
    // corner is cut off as a triangle.
    std::vector<std::vector<float>> pieces;
    // Holds the offsets of the x values of corners not yet cut off. Corners are erased from here
    // and the polygon itself stays unchanged; x(k) and y(k) read through it.
    std::vector<size_t> left;
    for (size_t i = 0; i + 1 < polygon.size(); i += 2) left.push_back(i);
    if (left.size() < 3) return pieces;
    if (left.size() > kLargestEarClip) {
        pieces.push_back(polygon);
        return pieces;
    }
    auto x = [&](size_t k) { return polygon[left[k]]; };
    auto y = [&](size_t k) { return polygon[left[k] + 1]; };
    while (left.size() > 3) {
        const size_t n = left.size();
        bool cut = false;
        // Cuts one ear and starts over, since its removal changes the neighbours. A square loses
        // its first corner as one triangle and the remaining three corners form the second.
        for (size_t i = 0; i < n && !cut; ++i) {
            const size_t p = (i + n - 1) % n, q = (i + 1) % n;
            const float turn = Cross(x(p), y(p), x(i), y(i), x(q), y(q));
            if (turn < 0) continue;  // a reflex corner
            bool holds = false;
            for (size_t k = 0; k < n && !holds && turn > 0; ++k) {
                if (k == p || k == i || k == q) continue;
                holds = InTriangle(x(k), y(k), x(p), y(p), x(i), y(i), x(q), y(q));
            }
            if (holds) continue;
            // A corner on a straight line adds nothing; it is dropped without a triangle.
            if (turn > 0) pieces.push_back({x(p), y(p), x(i), y(i), x(q), y(q)});
            left.erase(left.begin() + static_cast<std::ptrdiff_t>(i));
            cut = true;
        }
        if (!cut) {
            // No ear (a polygon that crosses itself): what remains is taken as one piece.
            std::vector<float> rest;
            for (size_t k = 0; k < left.size(); ++k) rest.insert(rest.end(), {x(k), y(k)});
            pieces.push_back(std::move(rest));
            return pieces;
        }
    }
    if (Cross(x(0), y(0), x(1), y(1), x(2), y(2)) > 0) pieces.push_back({x(0), y(0), x(1), y(1), x(2), y(2)});
    return pieces;
}

void SkeletonClipper::ClipStart(const Slot& slot, const ClippingAttachment* clip)
{
    // One clip is active at a time: a second start is ignored until ClipEnd. Fewer than 6 floats
    // is fewer than three corners and starts no clip.
    if (m_active || clip == nullptr || clip->worldVerticesLength < 6) return;
    std::vector<float> polygon(static_cast<size_t>(clip->worldVerticesLength));
    clip->ComputeWorldVertices(slot, 0, clip->worldVerticesLength, polygon.data());
    // Made counter-clockwise (positive area) so that "inside" is the left of every edge.
    double area = 0;
    const size_t n = polygon.size();
    // The shoelace sum, twice the signed area; only its sign is used. Reversing the corners
    // pairwise below flips the winding without changing the shape.
    for (size_t i = 0, j = n - 2; i < n; j = i, i += 2) area += double{polygon[j]} * polygon[i + 1] - double{polygon[i]} * polygon[j + 1];
    if (area < 0)
        for (size_t i = 0, k = n - 2; i < k; i += 2, k -= 2) {
            std::swap(polygon[i], polygon[k]);
            std::swap(polygon[i + 1], polygon[k + 1]);
        }
    m_polygons = ConvexPieces(polygon);
    m_endSlot = clip->endSlot;
    m_active = true;
}

void SkeletonClipper::ClipEnd(const Slot& slot)
{
    // Compared by address, so the clip ends at the one slot whose data the attachment named. With
    // no end slot it lasts until ClipEnd is called without a slot.
    if (m_active && m_endSlot == &slot.data) ClipEnd();
}

void SkeletonClipper::ClipEnd()
{
    m_active = false;
    m_endSlot = nullptr;
    // Also empties the clipped output, so it has to be used before the clip ends.
    m_polygons.clear();
    clippedVertices.clear();
    clippedUVs.clear();
    clippedTriangles.clear();
}

void SkeletonClipper::ClipTriangles(const float* vertices, const uint16_t* triangles, int32_t triangleCount, const float* uvs)
{
    clippedVertices.clear();
    clippedUVs.clear();
    clippedTriangles.clear();
    struct V {
        float x, y, u, v;
    };
    std::vector<V> in, out;
    // triangleCount counts indices, not triangles: 6 means two triangles. An incomplete last group
    // is ignored.
    for (int32_t t = 0; t + 2 < triangleCount; t += 3)
        for (const std::vector<float>& poly : m_polygons) {
            // The triangle clipped against each convex piece; the pieces do not overlap, so
            // the parts together are the triangle inside the polygon.
            in.clear();
            for (int k = 0; k < 3; ++k) {
                const size_t i = triangles[t + k];
                in.push_back(V{vertices[i * 2], vertices[i * 2 + 1], uvs[i * 2], uvs[i * 2 + 1]});
            }
            const size_t n = poly.size();
            // Each polygon edge in turn cuts what the previous edges left over. An empty rest ends
            // the loop early, as the triangle lies outside this piece.
            for (size_t e = 0, f = n - 2; e < n && !in.empty(); f = e, e += 2) {
                const float ax = poly[f], ay = poly[f + 1], bx = poly[e], by = poly[e + 1];
                auto side = [&](const V& p) { return (bx - ax) * (p.y - ay) - (by - ay) * (p.x - ax); };
                out.clear();
                for (size_t k = 0; k < in.size(); ++k) {
                    const V& p = in[k];
                    const V& q = in[(k + 1) % in.size()];
                    const float sp = side(p), sq = side(q);
                    if (sp >= 0) out.push_back(p);
                    if ((sp >= 0) != (sq >= 0)) {
                        // The share of the way from p to q where the edge is met: distances 3 and
                        // -1 give 0.75. One side is negative and the other is not, so the divisor
                        // cannot be 0. Texture coordinates move by the same share, which keeps the
                        // image in place.
                        const float r = sp / (sp - sq);
                        out.push_back(V{p.x + (q.x - p.x) * r, p.y + (q.y - p.y) * r, p.u + (q.u - p.u) * r, p.v + (q.v - p.v) * r});
                    }
                }
                in.swap(out);
            }
            // Fewer than three points enclose no area, so nothing is drawn for this piece.
            if (in.size() < 3) continue;
            const size_t first = clippedVertices.size() / 2;
            // Indices are 16 bits wide. Past that limit the output stops here, keeping the whole
            // triangles made so far.
            if (first + in.size() > 65535) return;
            for (const V& p : in) {
                clippedVertices.insert(clippedVertices.end(), {p.x, p.y});
                clippedUVs.insert(clippedUVs.end(), {p.u, p.v});
            }
            // A fan around the first point: five points give the triangles 0 1 2, 0 2 3 and 0 3 4,
            // shifted by first. This relies on the clipped shape being convex.
            for (size_t k = 1; k + 1 < in.size(); ++k)
                clippedTriangles.insert(clippedTriangles.end(), {static_cast<uint16_t>(first), static_cast<uint16_t>(first + k),
                                                                 static_cast<uint16_t>(first + k + 1)});
        }
}

}  // namespace skeleton
