#include <algorithm>
#include <cmath>

#include "value/SpriteServices.h"
#include "value/Instance.h"

namespace {
// Degrees to radians as the box routines do it.
constexpr double kPi = 3.1415927;
}  // namespace

bool Collision_PointInEllipse(int32_t left, int32_t top, int32_t right, int32_t bottom, int32_t px, int32_t py)
{
    const int64_t cx = (static_cast<int64_t>(left) + right) / 2;
    const int64_t cy = (static_cast<int64_t>(top) + bottom) / 2;
    const int64_t ax = (static_cast<int64_t>(right) - left) / 2;
    const int64_t ay = (static_cast<int64_t>(bottom) - top) / 2;
    // Without width or height the quotient below is never a number at most 1.
    if (ax == 0 || ay == 0) return false;
    const double dx = static_cast<double>(px - cx) / static_cast<double>(ax);
    const double dy = static_cast<double>(py - cy) / static_cast<double>(ay);
    return dx * dx + dy * dy <= 1.0;
}

bool CInstance::GetOrientedBox(OrientedBox* box) const
{
    const int32_t sprite = mask_index >= 0 ? mask_index : sprite_index;
    SpriteCollisionBox b;
    if (!Sprite_GetCollisionBox(sprite, &b)) return false;
    const double sx = image_xscale;
    const double sy = image_yscale;
    const double l = (std::min(b.left, b.right) - static_cast<double>(b.xorigin)) * sx;
    const double r = (std::max(b.left, b.right) - static_cast<double>(b.xorigin) + 1.0) * sx;
    const double t = (std::min(b.top, b.bottom) - static_cast<double>(b.yorigin)) * sy;
    const double bo = (std::max(b.top, b.bottom) - static_cast<double>(b.yorigin) + 1.0) * sy;
    const double m = -static_cast<double>(image_angle) * kPi / 180.0;
    const double c = std::cos(m);
    const double s = std::sin(m);
    const double cx = x - 0.5;
    const double cy = y - 0.5;
    const double u[4] = {l, r, r, l};
    const double v[4] = {t, t, bo, bo};
    for (int i = 0; i < 4; ++i) {
        box->x[i] = c * u[i] - s * v[i] + cx;
        box->y[i] = c * v[i] + s * u[i] + cy;
    }
    return true;
}

namespace {
struct Axis {
    float x;
    float y;
};
struct Interval {
    float min;
    float max;
};

// The unit normal of the edge from corner a to corner b; false for an edge without length.
bool EdgeNormal(const OrientedBox& box, int a, int b, Axis* axis)
{
    const double dx = box.x[b] - box.x[a];
    const double dy = box.y[b] - box.y[a];
    const double length = std::sqrt(dx * dx + dy * dy);
    if (!(length > 0.0)) return false;
    *axis = Axis{static_cast<float>(-dy / length), static_cast<float>(dx / length)};
    return true;
}

// The normals of the box's first two edges; false for a box without area.
bool BoxAxes(const OrientedBox& box, Axis axes[2]) { return EdgeNormal(box, 0, 1, &axes[0]) && EdgeNormal(box, 1, 2, &axes[1]); }

float Project(double px, double py, Axis axis) { return static_cast<float>(px) * axis.x + static_cast<float>(py) * axis.y; }

Interval ProjectBox(const OrientedBox& box, Axis axis)
{
    Interval in{Project(box.x[0], box.y[0], axis), 0.0f};
    in.max = in.min;
    for (int i = 1; i < 4; ++i) {
        const float p = Project(box.x[i], box.y[i], axis);
        in.min = std::min(in.min, p);
        in.max = std::max(in.max, p);
    }
    return in;
}

bool Apart(Interval a, Interval b) { return a.max <= b.min || a.min >= b.max; }

// Separating-axis test of two boxes over the given axes.
bool BoxesMeet(const OrientedBox& a, const OrientedBox& b, const Axis* axes, int count)
{
    for (int i = 0; i < count; ++i) {
        if (Apart(ProjectBox(a, axes[i]), ProjectBox(b, axes[i]))) return false;
    }
    return true;
}

OrientedBox RectangleBox(float x1, float y1, float x2, float y2)
{
    return OrientedBox{{x1, x2, x2, x1}, {y1, y1, y2, y2}};
}
}  // namespace

bool CInstance::BoxIntersectsInstance(const CInstance* other) const
{
    OrientedBox a;
    OrientedBox b;
    Axis axes[4];
    if (other == nullptr || !GetOrientedBox(&a) || !other->GetOrientedBox(&b)) return false;
    if (!BoxAxes(a, axes) || !BoxAxes(b, axes + 2)) return false;
    return BoxesMeet(a, b, axes, 4);
}

bool CInstance::BoxIntersectsRectangle(float x1, float y1, float x2, float y2) const
{
    OrientedBox a;
    Axis axes[4];
    if (!GetOrientedBox(&a) || !BoxAxes(a, axes)) return false;
    // The rectangle's edge normals are the two coordinate axes, also when it has no width or
    // height (it is then tested as the segment it is).
    axes[2] = Axis{0.0f, 1.0f};
    axes[3] = Axis{-1.0f, 0.0f};
    return BoxesMeet(a, RectangleBox(x1, y1, x2, y2), axes, 4);
}

bool CInstance::BoxIntersectsLine(float x1, float y1, float x2, float y2) const
{
    OrientedBox a;
    Axis axes[3];
    if (!GetOrientedBox(&a) || !BoxAxes(a, axes)) return false;
    // The segment as a box whose corners are its two ends.
    const OrientedBox segment{{x1, x2, x2, x1}, {y1, y2, y2, y1}};
    const int count = EdgeNormal(segment, 0, 1, &axes[2]) ? 3 : 2;
    return BoxesMeet(a, segment, axes, count);
}

bool CInstance::BoxIntersectsEllipse(float x1, float y1, float x2, float y2) const
{
    OrientedBox a;
    if (!GetOrientedBox(&a)) return false;
    const double rx = std::fabs(static_cast<double>(x1) - x2) / 2.0;
    const double ry = std::fabs(static_cast<double>(y2) - y1) / 2.0;
    if (!(rx > 0.0) || !(ry > 0.0)) return false;  // an ellipse without area holds nothing
    // Squeezed along x, the ellipse becomes a circle of radius ry.
    const double k = std::fabs(ry / rx);
    for (double& cornerX : a.x) cornerX *= k;
    const double cx = (static_cast<double>(x1) + x2) / 2.0 * k;
    const double cy = (static_cast<double>(y1) + y2) / 2.0;
    Axis axes[2];
    if (!BoxAxes(a, axes)) return false;
    const float radius = static_cast<float>(ry);
    for (const Axis& axis : axes) {
        const Interval box = ProjectBox(a, axis);
        const float centre = Project(cx, cy, axis);
        if (centre - radius >= box.max || centre + radius <= box.min) return false;
    }
    return true;
}

bool CInstance::BoxContainsPoint(float px, float py) const
{
    OrientedBox a;
    Axis axes[2];
    if (!GetOrientedBox(&a) || !BoxAxes(a, axes)) return false;
    for (const Axis& axis : axes) {
        const Interval box = ProjectBox(a, axis);
        const float p = Project(px, py, axis);
        if (!(p > box.min && p < box.max)) return false;
    }
    return true;
}
