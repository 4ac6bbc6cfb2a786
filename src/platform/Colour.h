// Colour conversions. Packed colours are 0x00BBGGRR (red in the low byte). HSV triples hold
// hue, saturation and value as single-precision reals on a 0..255 scale (hue 255 = 360 degrees).
#pragma once

#include <cmath>
#include <cstdint>

struct ColourHSV {
    float h;
    float s;
    float v;
};

ColourHSV Colour_RGBToHSV(uint32_t colour);
// Each part clamped to 0..255 (NaN becomes 0).
ColourHSV ColourHSV_Make(float h, float s, float v);
uint32_t Colour_HSVToRGB(const ColourHSV& hsv);
// Per channel c1 x (1 - t) + c2 x t in single precision, rounded to nearest (ties to even),
// the low byte kept.
uint32_t Colour_Merge(uint32_t colour1, uint32_t colour2, float t);
// The same blend as the rooms and the health bar name it.
inline uint32_t Colour_Lerp(uint32_t colour1, uint32_t colour2, float t) { return Colour_Merge(colour1, colour2, t); }

// Colour words with alpha: 0xAABBGGRR, the alpha byte in the top byte.
inline uint32_t Colour_MakeRGB(int r, int g, int b)
{
    return (static_cast<uint32_t>(b) & 0xFFu) << 16 | (static_cast<uint32_t>(g) & 0xFFu) << 8 | (static_cast<uint32_t>(r) & 0xFFu);
}
inline uint32_t Colour_WithAlpha(uint32_t colour, uint32_t alphaByte) { return alphaByte << 24 | (colour & 0xFFFFFFu); }
// Alpha 0..1 (clamped; NaN counts as 0) times 255, truncated.
inline uint32_t Colour_AlphaToByte(float alpha)
{
    if (!(alpha > 0.0f)) return 0;
    if (alpha > 1.0f) alpha = 1.0f;
    return static_cast<uint32_t>(alpha * 255.0f);
}
// The alpha byte of alpha * 255 truncated: 0 below 0 (and for NaN), 255 from 256 on.
inline uint32_t Colour_AlphaByteTruncated(float alpha)
{
    const float a = alpha * 255.0f;
    if (!(a >= 0.0f)) return 0;
    if (a >= 255.0f) return 255;
    return static_cast<uint32_t>(a);
}
// The alpha byte of alpha * 255 clamped to 0..255 and rounded to the nearest (NaN gives 0).
inline uint32_t Colour_AlphaByteRounded(float alpha)
{
    const float a = alpha * 255.0f;
    if (!(a > 0.0f)) return 0;
    if (a >= 255.0f) return 255;
    return static_cast<uint32_t>(std::nearbyint(a));
}
inline uint32_t Colour_WithAlphaFloat(uint32_t colour, float alpha)
{
    return (colour & 0xFFFFFFu) | Colour_AlphaByteTruncated(alpha) << 24;
}

// Colour bytes are blue, green, red in that order.
void ColourBytes_Set(uint8_t* bytes, int r, int g, int b);
// (byte 0 << 16) | (byte 1 << 8) | byte 2: the packed 0x00BBGGRR colour.
uint32_t ColourBytes_ToInt(const uint8_t* bytes);
