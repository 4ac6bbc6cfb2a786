// Spatialisation: a source's gain for each output channel and its doppler ratio, and the speaker
// layouts with their panning tables.
#include <cmath>
#include <cstring>

#include "audio/al/ALInternal.h"
#include "platform/Numeric.h"

namespace {

constexpr float kPi = 3.14159265f;

float Dot(const float* a, const float* b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

// A zero vector is left as it is rather than divided by zero.
void Normalise(float* v)
{
    const float length = std::sqrt(Dot(v, v));
    if (length > 0.0f) {
        v[0] /= length;
        v[1] /= length;
        v[2] /= length;
    }
}

// With at = (0, 0, -1) and up = (0, 1, 0), at x up is (1, 0, 0), the listener's right. Swapping
// the arguments would mirror left and right.
void Cross(const float* a, const float* b, float* out)
{
    out[0] = a[1] * b[2] - a[2] * b[1];
    out[1] = a[2] * b[0] - a[0] * b[2];
    out[2] = a[0] * b[1] - a[1] * b[0];
}

// The vector in listener space: (right . v, up . v, -at . v).
void ToListener(const float* right, const float* up, const float* at, const float* v, float* out)
{
    out[0] = Dot(right, v);
    out[1] = Dot(up, v);
    out[2] = -Dot(at, v);
}

float Clamp(float v, float low, float high) { return v < low ? low : v > high ? high : v; }

// Gain for distance d with reference distance r, maximum m and rolloff f. For r = 1, the inverse
// model with f = 1 gives 0.25 at d = 4, the linear one with m = 11 and f = 1 gives 0.5 at d = 6,
// and the exponent one with f = 2 gives 1/16 at d = 4. The result may leave the range 0 to 1;
// CalcSourceParams limits it afterwards.
float Attenuation(ALenum model, float d, float r, float m, float f)
{
    switch (model) {
    case AL_INVERSE_DISTANCE_CLAMPED:
        if (r > m) return 1.0f;
        d = Clamp(d, r, m);
        [[fallthrough]];
    case AL_INVERSE_DISTANCE: {
        if (!(r > 0)) return 1.0f;
        const float denominator = r + f * (d - r);
        return denominator > 0 ? r / denominator : 1.0f;
    }
    case AL_LINEAR_DISTANCE_CLAMPED:
        if (r > m) return 1.0f;
        d = Clamp(d, r, m);
        [[fallthrough]];
    case AL_LINEAR_DISTANCE:
        // Equal distances would divide by zero below.
        if (m == r) return 1.0f;
        if (d > m) d = m;
        return 1.0f - f * (d - r) / (m - r);
    case AL_EXPONENT_DISTANCE_CLAMPED:
        if (r > m) return 1.0f;
        d = Clamp(d, r, m);
        [[fallthrough]];
    case AL_EXPONENT_DISTANCE: return d > 0 && r > 0 ? std::pow(d / r, -f) : 1.0f;
    default: return 1.0f;
    }
}

// map gives the speaker of each output channel in stream order. position and angle list the
// directional speakers, without low frequency, going round from left to right; InitPanning needs
// that ascending order to find neighbours.
struct Layout {
    int channels;
    int map[8];
    int speakers;
    int position[7];
    float angle[7];  // degrees, ascending
};

const Layout* LayoutOf(ALenum format)
{
    static const Layout kMono = {1, {kFrontCentre}, 1, {kFrontCentre}, {0}};
    static const Layout kStereo = {2, {kFrontLeft, kFrontRight}, 2, {kFrontLeft, kFrontRight}, {-90, 90}};
    static const Layout kQuad = {4,
                                 {kFrontLeft, kFrontRight, kBackLeft, kBackRight},
                                 4,
                                 {kBackLeft, kFrontLeft, kFrontRight, kBackRight},
                                 {-135, -45, 45, 135}};
    static const Layout k51 = {6,
                               {kFrontLeft, kFrontRight, kFrontCentre, kLowFrequency, kBackLeft, kBackRight},
                               5,
                               {kBackLeft, kFrontLeft, kFrontCentre, kFrontRight, kBackRight},
                               {-110, -30, 0, 30, 110}};
    static const Layout k61 = {7,
                               {kFrontLeft, kFrontRight, kFrontCentre, kLowFrequency, kSideLeft, kSideRight, kBackCentre},
                               6,
                               {kSideLeft, kFrontLeft, kFrontCentre, kFrontRight, kSideRight, kBackCentre},
                               {-90, -30, 0, 30, 90, 180}};
    static const Layout k71 = {
        8,
        {kFrontLeft, kFrontRight, kFrontCentre, kLowFrequency, kSideLeft, kSideRight, kBackLeft, kBackRight},
        7,
        {kBackLeft, kSideLeft, kFrontLeft, kFrontCentre, kFrontRight, kSideRight, kBackRight},
        {-150, -90, -30, 0, 30, 90, 150}};
    switch (format) {
    case AL_FORMAT_MONO8: case AL_FORMAT_MONO16: case AL_FORMAT_MONO_FLOAT32: return &kMono;
    case AL_FORMAT_STEREO8: case AL_FORMAT_STEREO16: case AL_FORMAT_STEREO_FLOAT32: return &kStereo;
    case AL_FORMAT_QUAD8: case AL_FORMAT_QUAD16: case AL_FORMAT_QUAD32: return &kQuad;
    case AL_FORMAT_51CHN8: case AL_FORMAT_51CHN16: case AL_FORMAT_51CHN32: return &k51;
    case AL_FORMAT_61CHN8: case AL_FORMAT_61CHN16: case AL_FORMAT_61CHN32: return &k61;
    case AL_FORMAT_71CHN8: case AL_FORMAT_71CHN16: case AL_FORMAT_71CHN32: return &k71;
    default: return nullptr;
    }
}

// The direction of table row k in radians: 0 ahead, 128 right, 256 behind, 384 left.
double RowAngle(int k)
{
    // Rows divide a quarter turn evenly by |x| / (|x| + |z|), not by angle, hence the arctangent.
    // Row 64 is 45 degrees, 192 is 135, 320 is -135 and 448 is -45. Behind the listener the angle
    // jumps to -180, so results run from -180 up to 180 degrees.
    const double halfPi = 1.5707963267948966;
    if (k < 128) return std::atan(k / double(128 - k));
    if (k < 256) return std::atan((k - 128) / double(256 - k)) + halfPi;
    if (k < 384) return std::atan((k - 256) / double(384 - k)) - 2 * halfPi;
    return std::atan((k - 384) / double(512 - k)) - halfPi;
}

}  // namespace

// Fills the table that CalcSourceParams reads, so it has to run again whenever the device's format
// changes. Columns are SpeakerPosition values, not output channels. An unknown format leaves the
// table zero and channels as they were.
void InitPanning(ALCdevice_struct* device)
{
    std::memset(device->speakerMap, 0, sizeof device->speakerMap);
    std::memset(device->panning, 0, sizeof device->panning);
    const Layout* layout = LayoutOf(device->format);
    if (layout == nullptr) return;
    device->channels = layout->channels;
    for (int i = 0; i < layout->channels; ++i) device->speakerMap[i] = layout->map[i];
    const double pi = 3.141592653589793;
    const int n = layout->speakers;
    double angle[7];
    for (int j = 0; j < n; ++j) angle[j] = layout->angle[j] * pi / 180.0;
    for (int k = 0; k < kPanningRows; ++k) {
        float* row = device->panning[k];
        if (n == 1) {
            row[layout->position[0]] = 1.0f;
            continue;
        }
        double theta = RowAngle(k);
        int j = 0;
        while (j < n - 1 && !(angle[j] <= theta && theta < angle[j + 1])) ++j;
        if (j < n - 1) {
            // Sine and cosine keep the summed power of the pair at 1. Straight ahead in stereo
            // lies midway between -90 and 90 degrees, so alpha is 45 degrees and both speakers get
            // 0.7071.
            const double alpha = (pi / 2) * (theta - angle[j]) / (angle[j + 1] - angle[j]);
            row[layout->position[j]] = static_cast<float>(std::cos(alpha));
            row[layout->position[j + 1]] = static_cast<float>(std::sin(alpha));
        } else {
            // Between the last speaker and the first, round the back.
            if (theta < angle[0]) theta += 2 * pi;
            // One turn is added so that the gap across the back is measured forwards: in stereo,
            // row 256 is -180 degrees, becomes 180, and lies midway from 90 to 270, again 0.7071
            // for both.
            const double alpha = (pi / 2) * (theta - angle[n - 1]) / (angle[0] + 2 * pi - angle[n - 1]);
            row[layout->position[n - 1]] = static_cast<float>(std::cos(alpha));
            row[layout->position[0]] = static_cast<float>(std::sin(alpha));
        }
    }
}

// Brings the source into listener space, then works out distance and cone gain, the doppler ratio
// and the share of each channel. It changes neither source nor context, so MixSources can call it
// twice for a new source and get equal gains.
void CalcSourceParams(const ALsource* s, const ALCcontext* c, const ALCdevice_struct* device, float gain,
                      float gains[kPositions], float* dopplerRatio)
{
    const ALlistener& l = c->listener;
    float position[3], direction[3], velocity[3], listenerVelocity[3];
    if (!s->relative) {
        float at[3] = {l.at[0], l.at[1], l.at[2]};
        float up[3] = {l.up[0], l.up[1], l.up[2]};
        Normalise(at);
        Normalise(up);
        float right[3];
        Cross(at, up, right);
        Normalise(right);
        const float p[3] = {s->position[0] - l.position[0], s->position[1] - l.position[1], s->position[2] - l.position[2]};
        ToListener(right, up, at, p, position);
        ToListener(right, up, at, s->direction, direction);
        ToListener(right, up, at, s->velocity, velocity);
        ToListener(right, up, at, l.velocity, listenerVelocity);
    } else {
        // A relative source is already given in listener space, so the listener's position,
        // orientation and velocity are left out.
        for (int i = 0; i < 3; ++i) {
            position[i] = s->position[i];
            direction[i] = s->direction[i];
            velocity[i] = s->velocity[i];
            listenerVelocity[i] = 0.0f;
        }
    }

    const float distance = std::sqrt(Dot(position, position));
    float toListener[3] = {-position[0], -position[1], -position[2]};
    if (distance > 0.0f) {
        for (float& v : toListener) v /= distance;
    }
    Normalise(direction);

    const float attenuation =
        Attenuation(s->distanceModel, distance, s->referenceDistance, s->maxDistance, s->rolloffFactor);

    float cone = 1.0f;
    // The angle between the source's direction and the line to the listener, 0 to 180 degrees.
    // Default cone angles of 360 lie above it, so the cone then has no effect. With inner 60,
    // outer 120 and outer gain 0.2, an angle of 90 gives 0.6.
    const float angle = std::acos(Dot(toListener, direction)) * 180.0f / kPi;
    const float inner = s->coneInnerAngle, outer = s->coneOuterAngle;
    if (inner <= angle && angle <= outer) {
        // Equal angles leave no width to fade across: the gain is the inner one.
        if (outer > inner) cone = 1.0f + (angle - inner) / (outer - inner) * (s->coneOuterGain - 1.0f);
    } else if (angle > outer) {
        cone = s->coneOuterGain;
    }

    // The minimum is applied last and wins over a smaller maximum. Listener gain comes after both
    // limits, so it can take the volume outside them.
    float volume = cone * attenuation * gain;
    if (volume > s->maxGain) volume = s->maxGain;
    if (volume < s->minGain) volume = s->minGain;
    volume *= l.gain;

    for (int i = 0; i < kPositions; ++i) gains[i] = 0.0f;
    if (s->unspatialised) {
        for (int i = 0; i < device->channels && i < kPositions; ++i) gains[i] = volume;
        *dopplerRatio = 1.0f;
        return;
    }

    const float factor = s->dopplerFactor * c->dopplerFactor;
    if (factor == 0.0f) {
        *dopplerRatio = 1.0f;
    } else {
        const float speed = c->speedOfSound * c->dopplerVelocity;
        // At this speed the divisor below would reach zero. Speeds at or beyond it are held one
        // unit short: with 343.3 and factor 1, vs stops at 342.3. A source approaching at 34.33
        // gives 1 / 0.9, about 1.11, and so a larger step in SourceStep.
        const float vmax = speed / factor;
        float vs = Dot(toListener, velocity);
        float vl = Dot(toListener, listenerVelocity);
        if (vs >= vmax) vs = vmax - 1.0f;
        else if (vs <= -vmax) vs = 1.0f - vmax;
        if (vl >= vmax) vl = vmax - 1.0f;
        else if (vl <= -vmax) vl = 1.0f - vmax;
        *dopplerRatio = (speed - factor * vl) / (speed - factor * vs);
    }

    // Dividing by no less than the reference distance keeps w below 1 for a source nearer than
    // that, which blends it towards all channels instead of letting it snap from side to side.
    const float n = distance > s->referenceDistance ? distance : s->referenceDistance;
    float x = position[0], z = position[2];
    if (n > 0.0f) {
        x /= n;
        z /= n;
    }
    const float sum = std::fabs(x) + std::fabs(z);
    // The inverse of RowAngle: x = 1, z = -1 gives row 64, the same to the rear 192, rear left 320
    // and front left 448. A slightly negative x straight ahead gives 512, which the modulo brings
    // back to 0.
    int k = sum > 0.0f ? Numeric_TruncToInt32(std::fabs(x) * 128.0f / sum + 0.5f) : 0;
    if (z > 0.0f) k = 256 - k;
    if (x < 0.0f) k = 512 - k;
    k = ((k % kPanningRows) + kPanningRows) % kPanningRows;
    const float w = std::sqrt(x * x + z * z);
    const float ambient = 1.0f / std::sqrt(static_cast<float>(device->channels > 0 ? device->channels : 1));
    for (int i = 0; i < device->channels && i < kPositions; ++i) {
        const int speaker = device->speakerMap[i];
        // Panned and even shares are blended by w. At half the reference distance to the right in
        // stereo, w is 0.5: the right gets 0.5 + 0.354 = 0.854 and the left 0.354. Height is
        // missing from w, so a source straight overhead reaches all directional speakers equally.
        gains[i] = speaker == kLowFrequency ? volume : (device->panning[k][speaker] * w + ambient * (1.0f - w)) * volume;
    }
}
