/*
 * Converts packed colours to and from HSV and blends them, working on single-precision channels.
 * The HSV conversions scale to 0..1, compute there and scale back, with hue handled in degrees and
 * 60-degree sectors in between. The two byte functions store and load the same colours as three
 * separate bytes.
 */
#include "platform/Colour.h"

#include <cmath>

#include "platform/Numeric.h"

namespace {

float Clamp255(float x)
{
    if (!(x >= 0.0f)) return 0.0f;  // NaN too
    if (x > 255.0f) return 255.0f;
    return x;
}

int ChannelFromUnit(float channel)
{
    // Adding a half before truncation rounds to nearest: 0.5 gives 127.5 + 0.5 = 128.
    const int value = Numeric_TruncToInt32(static_cast<double>(channel) * 255.0 + 0.5);
    if (value > 254) return 255;
    if (value < 0) return 0;
    return value;
}

}  // namespace

ColourHSV Colour_RGBToHSV(uint32_t colour)
{
    const float r = static_cast<float>(colour & 0xFFu) / 255.0f;
    const float g = static_cast<float>((colour >> 8) & 0xFFu) / 255.0f;
    const float b = static_cast<float>((colour >> 16) & 0xFFu) / 255.0f;

    float max = r;
    if (g > max) max = g;
    if (b > max) max = b;
    float min = r;
    if (g < min) min = g;
    if (b < min) min = b;

    const float v = max;
    const float delta = max - min;
    // Black would divide by zero here. Greys have a delta of 0 and so a saturation of 0, which
    // also keeps the divisions by delta below from running.
    const float s = (v == 0.0f) ? 0.0f : delta / v;
    float h = 0.0f;
    if (s != 0.0f) {
        if (r == max)
            h = (g - b) * 60.0f / delta;
        else if (g == max)
            h = (b - r) * 60.0f / delta + 120.0f;
        else
            h = (r - g) * 60.0f / delta + 240.0f;
        // Magenta, with r = b = 1 and g = 0, gives -60 in the red branch and becomes 300 degrees,
        // stored as 212.5.
        if (h < 0.0f) h += 360.0f;
    }
    return ColourHSV{Clamp255(h * 255.0f / 360.0f), Clamp255(s * 255.0f), Clamp255(v * 255.0f)};
}

ColourHSV ColourHSV_Make(float h, float s, float v) { return ColourHSV{Clamp255(h), Clamp255(s), Clamp255(v)}; }

uint32_t Colour_HSVToRGB(const ColourHSV& hsv)
{
    const float s = hsv.s / 255.0f;
    const float v = hsv.v / 255.0f;
    float red, green, blue;
    if (s == 0.0f) {
        red = green = blue = v;
    } else {
        float hue = hsv.h * 360.0f / 255.0f;
        // Hue 255 is the full circle and must equal hue 0; left at 360 it would reach the default
        // case and turn red into magenta.
        if (hue == 360.0f) hue = 0.0f;
        hue /= 60.0f;
        // k is the sector and f the position within it. Hue 85 is 120 degrees, so k = 2 and f = 0;
        // at full saturation and value p and t are 0, which leaves pure green.
        const int k = Numeric_TruncToInt32(static_cast<double>(hue));
        const float f = hue - static_cast<float>(k);
        const float p = (1.0f - s) * v;
        const float q = (1.0f - f * s) * v;
        const float t = (1.0f - (1.0f - f) * s) * v;
        switch (k) {
            case 0: red = v; green = t; blue = p; break;
            case 1: red = q; green = v; blue = p; break;
            case 2: red = p; green = v; blue = t; break;
            case 3: red = p; green = q; blue = v; break;
            case 4: red = t; green = p; blue = v; break;
            default: red = v; green = p; blue = q; break;
        }
    }
    const uint32_t r8 = static_cast<uint32_t>(ChannelFromUnit(red));
    const uint32_t g8 = static_cast<uint32_t>(ChannelFromUnit(green));
    const uint32_t b8 = static_cast<uint32_t>(ChannelFromUnit(blue));
    return r8 | g8 << 8 | b8 << 16;
}

uint32_t Colour_Merge(uint32_t colour1, uint32_t colour2, float t)
{
    uint32_t result = 0;
    for (int shift = 0; shift <= 16; shift += 8) {
        const float a = static_cast<float>((colour1 >> shift) & 0xFFu);
        const float b = static_cast<float>((colour2 >> shift) & 0xFFu);
        // t is not clamped, so a value outside 0..1 can leave the byte range and wrap in the mask
        // below: from 0 to 200 with t = 2 gives 400, stored as 144.
        const float mixed = a * (1.0f - t) + b * t;
        // nearbyint rounds ties to even in the default rounding mode.
        const int32_t rounded = Numeric_TruncToInt32(static_cast<double>(std::nearbyint(mixed)));
        result |= (static_cast<uint32_t>(rounded) & 0xFFu) << shift;
    }
    return result;
}

// Each part keeps just its low byte, so 256 is stored as 0.
void ColourBytes_Set(uint8_t* bytes, int r, int g, int b)
{
    if (bytes == nullptr) return;
    bytes[0] = static_cast<uint8_t>(b);
    bytes[1] = static_cast<uint8_t>(g);
    bytes[2] = static_cast<uint8_t>(r);
}

// After ColourBytes_Set with r = 1, g = 2, b = 3 this answers 0x030201.
uint32_t ColourBytes_ToInt(const uint8_t* bytes)
{
    if (bytes == nullptr) return 0;
    return uint32_t(bytes[0]) << 16 | uint32_t(bytes[1]) << 8 | uint32_t(bytes[2]);
}
