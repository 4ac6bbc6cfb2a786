/*
 * Pins down the colour helpers with tables of worked values. A packed colour is 0x00BBGGRR, red in
 * the low byte, and hue, saturation and value each run from 0 to 255, so a hue of 255 stands for
 * 360 degrees. The first tests check each conversion alone and the next one checks both in a row;
 * the rest cover clamping, blending and the three-byte form. The tests share no state, so their
 * order does not matter.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "platform/Colour.h"

TEST(Colour, RGBToHSV)
{
    struct Case {
        uint32_t colour;
        float h, s, v;
    };
    // A hue is degrees * 255 / 360: green's 120 gives 85 and magenta's 300 gives 212.5. Greys have
    // no hue of their own and must answer 0.
    const Case cases[] = {
        {0x0000FF, 0.0f, 255.0f, 255.0f},    // red
        {0xFFFFFF, 0.0f, 0.0f, 255.0f},      // white
        {0x000000, 0.0f, 0.0f, 0.0f},        // black: no saturation without a value
        {0x00FF00, 85.0f, 255.0f, 255.0f},   // green: 120 degrees
        {0xFF0000, 170.0f, 255.0f, 255.0f},  // blue: 240 degrees
        {0xFF00FF, 212.5f, 255.0f, 255.0f},  // magenta: -60 degrees wraps to 300
        {0x808080, 0.0f, 0.0f, 128.0f},
        {0xFF000000, 0.0f, 0.0f, 0.0f},      // the top byte is not a channel
    };
    for (const Case& c : cases) {
        const ColourHSV hsv = Colour_RGBToHSV(c.colour);
        EXPECT_FLOAT_EQ(hsv.h, c.h) << std::hex << c.colour;
        EXPECT_FLOAT_EQ(hsv.s, c.s) << std::hex << c.colour;
        EXPECT_FLOAT_EQ(hsv.v, c.v) << std::hex << c.colour;
    }
}

TEST(Colour, HSVToRGB)
{
    struct Case {
        float h, s, v;
        uint32_t colour;
    };
    // Halving the saturation of red lifts the other two channels to 255 * 0.5 = 127.5, which is
    // stored as 128, hence 0x8080FF in the last row.
    const Case cases[] = {
        {0, 255, 255, 0x0000FF},    {85, 255, 255, 0x00FF00},   {170, 255, 255, 0xFF0000},
        {42.5f, 255, 255, 0x00FFFF}, {255, 255, 255, 0x0000FF},  // 360 degrees is taken as 0
        {123, 0, 128, 0x808080},    // no saturation: grey of the value
        {0, 255, 0, 0x000000},      {212.5f, 255, 255, 0xFF00FF},
        {0, 127.5f, 255, 0x8080FF},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Colour_HSVToRGB(ColourHSV{c.h, c.s, c.v}), c.colour) << c.h << ' ' << c.s << ' ' << c.v;
    }
}

TEST(Colour, HSVRoundTripOfPrimariesAndMixes)
{
    for (uint32_t colour : {0x0000FFu, 0x00FF00u, 0xFF0000u, 0x00FFFFu, 0xFFFF00u, 0xFF00FFu, 0xFFFFFFu, 0x000000u,
                            0x404040u, 0x102030u, 0x7F3FC0u}) {
        // The comparison is exact, so the fractions in between must not cost a step. For 0x102030
        // the red 48, green 32 and blue 16 give hue 21.25, saturation 170 and value 48.
        EXPECT_EQ(Colour_HSVToRGB(Colour_RGBToHSV(colour)), colour) << std::hex << colour;
    }
}

TEST(Colour, HSVMakeClamps)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // NaN compares false with everything, so the clamp has to send it to the lower bound
    // explicitly or by the order of its comparisons.
    const ColourHSV hsv = ColourHSV_Make(-5.0f, 300.0f, nan);
    EXPECT_EQ(hsv.h, 0.0f);
    EXPECT_EQ(hsv.s, 255.0f);
    EXPECT_EQ(hsv.v, 0.0f);
    const ColourHSV kept = ColourHSV_Make(10.5f, 0.0f, 255.0f);
    EXPECT_EQ(kept.h, 10.5f);
    EXPECT_EQ(kept.s, 0.0f);
    EXPECT_EQ(kept.v, 255.0f);
    // Unclamped garbage still gives a defined colour.
    EXPECT_EQ(Colour_HSVToRGB(ColourHSV{nan, nan, nan}), 0u);
    // Only the top byte is checked: which colour so large a hue gives is left open.
    EXPECT_EQ(Colour_HSVToRGB(ColourHSV{1e30f, 255, 255}) & 0xFF000000u, 0u);
}

TEST(Colour, Merge)
{
    struct Case {
        uint32_t a, b;
        float t;
        uint32_t result;
    };
    // Each channel is a + (b - a) * t, and t itself is not clamped.
    const Case cases[] = {
        {0x000000, 0xFFFFFF, 0.5f, 0x808080},  // 127.5 rounds to the even 128
        {0x000000, 0x010101, 0.5f, 0x000000},  // 0.5 rounds to the even 0
        {0x000000, 0x030303, 0.5f, 0x020202},  // 1.5 rounds to 2
        {0x0000FF, 0xFF0000, 0.5f, 0x800080},  // channels blend separately
        {0x123456, 0xABCDEF, 0.0f, 0x123456},
        {0x123456, 0xABCDEF, 1.0f, 0xABCDEF},
        {0x000000, 0x0000FF, 2.0f, 0x0000FE},  // 510: the low byte is kept
        {0xFF000000, 0xFF000000, 0.5f, 0x000000},
        {0x0000FF, 0x000000, 0.25f, 0x0000BF},  // 191.25
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Colour_Merge(c.a, c.b, c.t), c.result) << std::hex << c.a << ' ' << c.b << ' ' << c.t;
    }
    EXPECT_EQ(Colour_Merge(0x0000FF, 0x00FF00, std::numeric_limits<float>::quiet_NaN()), 0u);
}

TEST(Colour, ColourBytesAreBlueGreenRed)
{
    uint8_t bytes[3] = {};
    // Three different values make any swap of channels show.
    ColourBytes_Set(bytes, 0x11, 0x22, 0x33);
    EXPECT_EQ(bytes[0], 0x33);
    EXPECT_EQ(bytes[1], 0x22);
    EXPECT_EQ(bytes[2], 0x11);
    EXPECT_EQ(ColourBytes_ToInt(bytes), 0x332211u);  // 0x00BBGGRR
}
