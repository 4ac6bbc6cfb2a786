// The skeleton's world transforms with its constraints: every bone from its parent first, then
// each constraint in the data's order (inverse kinematics, transform and path constraints), the
// bones below a constrained bone following it from their applied values.
#include <array>
#include <cmath>
#include <vector>

#include "sprite/skeleton/SkeletonKit.h"

namespace skeleton {

namespace {

constexpr float kPi = 3.1415927f;
constexpr float kDegRad = kPi / 180.0f;
constexpr float kRadDeg = 180.0f / kPi;

// An angle in radians brought into -pi .. pi.
float WrapRadians(float r)
{
    if (!std::isfinite(r)) return 0.0f;
    r = std::fmod(r, 2 * kPi);
    if (r > kPi) r -= 2 * kPi;
    if (r < -kPi) r += 2 * kPi;
    return r;
}

// The shortest turn in degrees, -180 .. 180.
float TurnDegrees(float d) { return WrapRadians(d * kDegRad) * kRadDeg; }

// A 2 x 2 transform and its origin.
struct Frame {
    float a, b, c, d, x, y;
};

// The frame a bone's rotation is measured in: its parent's world transform, or the skeleton's
// for the root and for bones that take only their parent's position.
Frame RotationFrame(const Bone& bone)
{
    const Skeleton& s = bone.skeleton;
    if (bone.parent == nullptr || bone.data.transformMode == 1) {
        const float sy = YDown() ? -s.scaleY : s.scaleY;
        const float ox = bone.parent != nullptr ? bone.parent->worldX : s.x, oy = bone.parent != nullptr ? bone.parent->worldY : s.y;
        return Frame{s.scaleX, 0, 0, sy, ox, oy};
    }
    const Bone& p = *bone.parent;
    return Frame{p.a, p.b, p.c, p.d, p.worldX, p.worldY};
}

// A world vector in the frame's coordinates; false when the frame is degenerate.
bool ToLocal(const Frame& f, float wx, float wy, float* lx, float* ly)
{
    const float det = f.a * f.d - f.b * f.c;
    if (det == 0.0f || !std::isfinite(det)) return false;
    *lx = (wx * f.d - wy * f.b) / det;
    *ly = (wy * f.a - wx * f.c) / det;
    return true;
}

// The local rotation that points the bone's x axis from its world origin at the world point;
// false when no rotation does (the point is on the origin, or the frame is degenerate).
bool AimRotation(const Bone& bone, float tx, float ty, float* rotation)
{
    float lx = 0, ly = 0;
    if (!ToLocal(RotationFrame(bone), tx - bone.worldX, ty - bone.worldY, &lx, &ly) || (lx == 0.0f && ly == 0.0f)) return false;
    // At rotation 0 the x axis points along the shear, turned round by a negative scale.
    const float base = bone.ashearX + (bone.ascaleX < 0 ? 180.0f : 0.0f);
    *rotation = std::atan2(ly, lx) * kRadDeg - base;
    return std::isfinite(*rotation);
}

float Mixed(float from, float to, float mix) { return from + TurnDegrees(to - from) * mix; }

void SetRotation(Bone& bone, float rotation)
{
    bone.UpdateWorldTransformWith(bone.ax, bone.ay, rotation, bone.ascaleX, bone.ascaleY, bone.ashearX, bone.ashearY);
}

// Turns a bone's world transform by r radians.
void TurnWorld(Bone& bone, float r)
{
    const float cs = std::cos(r), sn = std::sin(r);
    const float a = bone.a, b = bone.b, c = bone.c, d = bone.d;
    bone.a = cs * a - sn * c;
    bone.b = cs * b - sn * d;
    bone.c = sn * a + cs * c;
    bone.d = sn * b + cs * d;
}

// Degrees to radians with the handedness of a transform: a turn the data calls positive is
// clockwise on a reflected one (y down).
float Reflected(float a, float b, float c, float d) { return a * d - b * c > 0 ? kDegRad : -kDegRad; }

}  // namespace

void Skeleton::UpdateWorldTransform()
{
    for (Bone* b : bones) b->UpdateWorldTransform();
    for (const auto& [kind, index] : m_constraintOrder) {
        const size_t i = static_cast<size_t>(index);
        if (kind == 0 && i < ikConstraints.size()) ApplyIk(ikConstraints[i]);
        else if (kind == 1 && i < transformConstraints.size()) ApplyTransform(transformConstraints[i]);
        else if (kind == 2 && i < pathConstraints.size()) ApplyPath(pathConstraints[i]);
    }
}

void Skeleton::UpdateBelow(const std::vector<BoneData*>& constrained)
{
    // 2: constrained (its transform is the constraint's), 1: moved with its parent.
    m_moved.assign(bones.size(), 0);
    for (const BoneData* b : constrained) m_moved[static_cast<size_t>(b->index)] = 2;
    // Parents come before their children, so one pass reaches every descendant.
    for (size_t i = 0; i < bones.size(); ++i) {
        Bone* b = bones[i];
        if (m_moved[i] != 0 || b->parent == nullptr || m_moved[static_cast<size_t>(b->parent->data.index)] == 0) continue;
        b->UpdateAppliedTransform();
        m_moved[i] = 1;
    }
}

void Skeleton::ApplyIk(const IkConstraint& c)
{
    const IkConstraintData& data = c.data;
    if (c.mix == 0.0f || data.target == nullptr || data.bones.empty()) return;
    const Bone& target = *bones[static_cast<size_t>(data.target->index)];
    const float tx = target.worldX, ty = target.worldY;
    Bone& first = *bones[static_cast<size_t>(data.bones[0]->index)];
    if (data.bones.size() == 1) {
        float solved = 0;
        if (AimRotation(first, tx, ty, &solved)) SetRotation(first, Mixed(first.appliedRotation, solved, c.mix));
        UpdateBelow(data.bones);
        return;
    }
    // A parent and its child: the law of cosines in the parent's rotation frame, where turning
    // the parent turns the child's origin and tip rigidly about the parent's origin.
    Bone& parent = first;
    Bone& child = *bones[static_cast<size_t>(data.bones[1]->index)];
    const float parentStart = parent.appliedRotation, childStart = child.appliedRotation;
    const Frame frame = RotationFrame(parent);
    float cx = 0, cy = 0, qx = 0, qy = 0, px = 0, py = 0;
    const float len = child.data.length;
    const bool ok = ToLocal(frame, child.worldX - parent.worldX, child.worldY - parent.worldY, &cx, &cy) &&
                    ToLocal(frame, child.a * len, child.c * len, &qx, &qy) &&
                    ToLocal(frame, tx - parent.worldX, ty - parent.worldY, &px, &py);
    const float l1 = std::hypot(cx, cy), l2 = std::hypot(qx, qy), dist = std::hypot(px, py);
    float parentSolved = parentStart;
    if (ok && l1 > 0.0f && dist > 0.0f) {
        const float reach = std::fmin(std::fmax(dist, std::fabs(l1 - l2)), l1 + l2);
        float cosine = reach > 0.0f ? (l1 * l1 + reach * reach - l2 * l2) / (2 * l1 * reach) : 1.0f;
        cosine = std::fmin(std::fmax(cosine, -1.0f), 1.0f);
        // A positive bend turns the child the positive way from its parent: the elbow lies on
        // the negative side of the line to the target.
        const float elbow = std::atan2(py, px) - static_cast<float>(c.bendDirection >= 0 ? 1 : -1) * std::acos(cosine);
        parentSolved = parentStart + TurnDegrees((elbow - std::atan2(cy, cx)) * kRadDeg);
    }
    // The child's solution is the one for the fully solved parent; each bone then mixes
    // between where it was and its solution.
    SetRotation(parent, parentSolved);
    child.UpdateAppliedTransform();
    float childSolved = childStart;
    if (!AimRotation(child, tx, ty, &childSolved)) childSolved = childStart;
    SetRotation(parent, Mixed(parentStart, parentSolved, c.mix));
    SetRotation(child, Mixed(childStart, childSolved, c.mix));
    UpdateBelow(data.bones);
}

void Skeleton::ApplyTransform(const TransformConstraint& c)
{
    const TransformConstraintData& data = c.data;
    if (data.target == nullptr) return;
    const Bone& t = *bones[static_cast<size_t>(data.target->index)];
    const float ta = t.a, tb = t.b, tc = t.c, td = t.d;
    const float reflect = Reflected(ta, tb, tc, td);
    const float offsetRotation = data.offsetRotation * reflect, offsetShearY = data.offsetShearY * reflect;
    const float targetRotation = std::atan2(tc, ta), targetScaleX = std::hypot(ta, tc), targetScaleY = std::hypot(tb, td);
    for (const BoneData* bd : data.bones) {
        Bone& b = *bones[static_cast<size_t>(bd->index)];
        if (c.rotateMix != 0.0f) {
            const float r = data.relative ? targetRotation + offsetRotation
                                          : targetRotation - std::atan2(b.c, b.a) + offsetRotation;
            TurnWorld(b, WrapRadians(r) * c.rotateMix);
        }
        if (c.translateMix != 0.0f) {
            // The offset is a point in the target's space; relative, it moves the bone by the
            // target's own placement of it.
            const float wx = ta * data.offsetX + tb * data.offsetY + t.worldX;
            const float wy = tc * data.offsetX + td * data.offsetY + t.worldY;
            if (data.relative) {
                b.worldX += wx * c.translateMix;
                b.worldY += wy * c.translateMix;
            } else {
                b.worldX += (wx - b.worldX) * c.translateMix;
                b.worldY += (wy - b.worldY) * c.translateMix;
            }
        }
        if (c.scaleMix != 0.0f) {
            float sx = std::hypot(b.a, b.c), sy = std::hypot(b.b, b.d);
            if (data.relative) {
                sx = (targetScaleX - 1 + data.offsetScaleX) * c.scaleMix + 1;
                sy = (targetScaleY - 1 + data.offsetScaleY) * c.scaleMix + 1;
            } else {
                sx = sx > 0.00001f ? (sx + (targetScaleX - sx + data.offsetScaleX) * c.scaleMix) / sx : 1.0f;
                sy = sy > 0.00001f ? (sy + (targetScaleY - sy + data.offsetScaleY) * c.scaleMix) / sy : 1.0f;
            }
            b.a *= sx;
            b.c *= sx;
            b.b *= sy;
            b.d *= sy;
        }
        if (c.shearMix != 0.0f) {
            // The angle between the y axis and the x axis, taken on from the target's.
            const float by = std::atan2(b.d, b.b);
            const float targetShear = std::atan2(td, tb) - targetRotation;
            const float r = data.relative ? WrapRadians(targetShear - kPi / 2 + offsetShearY)
                                          : WrapRadians(targetShear - (by - std::atan2(b.c, b.a)) + offsetShearY);
            const float s = std::hypot(b.b, b.d), angle = by + r * c.shearMix;
            b.b = std::cos(angle) * s;
            b.d = std::sin(angle) * s;
        }
    }
    UpdateBelow(data.bones);
}

namespace {

// A path's curves in world space, measured along their length.
class PathWalk {
public:
    PathWalk(const float* w, int32_t floats, bool closed)
    {
        const int32_t knots = floats / 6;
        const int32_t curves = closed ? knots : knots - 1;
        if (knots < 1 || curves < 1) return;
        // Knot k: handle before at 6k, point at 6k + 2, handle after at 6k + 4.
        for (int32_t k = 0; k < curves; ++k) {
            const int32_t n = (k + 1) % knots;
            m_curves.push_back({w[6 * k + 2], w[6 * k + 3], w[6 * k + 4], w[6 * k + 5], w[6 * n], w[6 * n + 1], w[6 * n + 2], w[6 * n + 3]});
        }
        float total = 0;
        float lx = m_curves[0][0], ly = m_curves[0][1];
        for (size_t k = 0; k < m_curves.size(); ++k)
            for (int s = 1; s <= kSteps; ++s) {
                float x = 0, y = 0;
                Point(k, static_cast<float>(s) / kSteps, &x, &y);
                total += std::hypot(x - lx, y - ly);
                m_lengths.push_back(total);
                lx = x;
                ly = y;
            }
        m_closed = closed;
    }
    float Length() const { return m_lengths.empty() ? 0.0f : m_lengths.back(); }
    // The point at a distance along the path, and the path's direction there (radians). Past
    // the ends of an open path the end tangents go on straight; a closed one wraps.
    bool At(float distance, float* x, float* y, float* angle) const
    {
        const float total = Length();
        if (!(total > 0.0f) || !std::isfinite(distance)) return false;
        float over = 0;
        if (m_closed) {
            distance = std::fmod(distance, total);
            if (distance < 0) distance += total;
        } else if (distance < 0) {
            over = distance;
            distance = 0;
        } else if (distance > total) {
            over = distance - total;
            distance = total;
        }
        // The sample that holds the distance: lengths grow, so halve the range.
        size_t lo = 0, hi = m_lengths.size() - 1;
        while (lo < hi) {
            const size_t mid = (lo + hi) / 2;
            if (m_lengths[mid] < distance) lo = mid + 1;
            else hi = mid;
        }
        const float start = lo > 0 ? m_lengths[lo - 1] : 0.0f, span = m_lengths[lo] - start;
        const float along = span > 0 ? (distance - start) / span : 0.0f;
        const size_t curve = lo / kSteps;
        const float t = (static_cast<float>(lo % kSteps) + along) / kSteps;
        Point(curve, t, x, y);
        float dx = 0, dy = 0;
        Tangent(curve, t, &dx, &dy);
        *angle = std::atan2(dy, dx);
        if (over != 0.0f) {
            *x += std::cos(*angle) * over;
            *y += std::sin(*angle) * over;
        }
        return std::isfinite(*x) && std::isfinite(*y);
    }

private:
    static constexpr int kSteps = 32;
    void Point(size_t k, float t, float* x, float* y) const
    {
        const float* p = m_curves[k].data();
        const float u = 1 - t, w0 = u * u * u, w1 = 3 * u * u * t, w2 = 3 * u * t * t, w3 = t * t * t;
        *x = w0 * p[0] + w1 * p[2] + w2 * p[4] + w3 * p[6];
        *y = w0 * p[1] + w1 * p[3] + w2 * p[5] + w3 * p[7];
    }
    void Tangent(size_t k, float t, float* dx, float* dy) const
    {
        const float* p = m_curves[k].data();
        const float u = 1 - t;
        *dx = 3 * u * u * (p[2] - p[0]) + 6 * u * t * (p[4] - p[2]) + 3 * t * t * (p[6] - p[4]);
        *dy = 3 * u * u * (p[3] - p[1]) + 6 * u * t * (p[5] - p[3]) + 3 * t * t * (p[7] - p[5]);
        // Handles on their knots leave the chord as the direction.
        if (*dx == 0.0f && *dy == 0.0f) {
            *dx = p[6] - p[0];
            *dy = p[7] - p[1];
        }
    }
    std::vector<std::array<float, 8>> m_curves;
    std::vector<float> m_lengths;  // the length walked at each sample's end
    bool m_closed = false;
};

}  // namespace

void Skeleton::ApplyPath(const PathConstraint& c)
{
    const PathConstraintData& data = c.data;
    if (data.target == nullptr || (c.rotateMix == 0.0f && c.translateMix == 0.0f) || data.bones.empty()) return;
    const Slot& slot = *slots[static_cast<size_t>(data.target->index)];
    if (slot.attachment == nullptr || slot.attachment->type != AttachmentType::Path) return;
    const auto* path = static_cast<const PathAttachment*>(slot.attachment);
    std::vector<float> world(static_cast<size_t>(path->worldVerticesLength));
    path->ComputeWorldVertices(slot, 0, path->worldVerticesLength, world.data());
    const PathWalk walk(world.data(), path->worldVerticesLength, path->closed);
    const float total = walk.Length();
    if (!(total > 0.0f)) return;
    // Where each bone starts along the path, and where the next one does.
    const size_t n = data.bones.size();
    std::vector<float> at(n + 1);
    at[0] = data.positionMode == PositionMode::Percent ? c.position * total : c.position;
    for (size_t i = 0; i < n; ++i) {
        const Bone& b = *bones[static_cast<size_t>(data.bones[i]->index)];
        float space = c.spacing;
        if (data.spacingMode == SpacingMode::Percent) space = c.spacing * total;
        else if (data.spacingMode == SpacingMode::Length) space = b.data.length * std::hypot(b.a, b.c) + c.spacing;
        at[i + 1] = at[i] + space;
    }
    const float sy = YDown() ? -scaleY : scaleY;
    const float offset = data.offsetRotation * Reflected(scaleX, 0, 0, sy);
    for (size_t i = 0; i < n; ++i) {
        Bone& b = *bones[static_cast<size_t>(data.bones[i]->index)];
        float x = 0, y = 0, angle = 0, nx = 0, ny = 0, nextAngle = 0;
        if (!walk.At(at[i], &x, &y, &angle)) continue;
        b.worldX += (x - b.worldX) * c.translateMix;
        b.worldY += (y - b.worldY) * c.translateMix;
        if (c.rotateMix == 0.0f) continue;
        if (data.rotateMode != RotateMode::Tangent && walk.At(at[i + 1], &nx, &ny, &nextAngle) && (nx != x || ny != y)) {
            // Chained: each bone points at where the next one starts.
            angle = std::atan2(ny - y, nx - x);
            if (data.rotateMode == RotateMode::ChainScale) {
                const float length = b.data.length * std::hypot(b.a, b.c);
                if (length > 0.00001f) {
                    const float s = 1 + (std::hypot(nx - x, ny - y) / length - 1) * c.rotateMix;
                    b.a *= s;
                    b.c *= s;
                }
            }
        }
        TurnWorld(b, WrapRadians(angle - std::atan2(b.c, b.a) + offset) * c.rotateMix);
    }
    UpdateBelow(data.bones);
}

}  // namespace skeleton
