// Colour conversions. Packed colours are 0x00BBGGRR (red in the low byte). HSV triples hold
// hue, saturation and value as single-precision reals on a 0..255 scale (hue 255 = 360 degrees).
#pragma once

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

// Colour bytes are blue, green, red in that order.
void ColourBytes_Set(uint8_t* bytes, int r, int g, int b);
// (byte 0 << 16) | (byte 1 << 8) | byte 2: the packed 0x00BBGGRR colour.
uint32_t ColourBytes_ToInt(const uint8_t* bytes);
