// The graphics group's built-ins called from bytecode on the offscreen device: colours, the
// display, the draw state, shapes and primitives, surfaces and the screen. Pixels are read back
// from the render surface, from surfaces and from the PNG files the save built-ins write.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "BatchPeek.h"
#include "CallCode.h"
#include "SurfaceTestSupport.h"
#include "gfx/GraphicsBuiltins.h"
#include "gfx/GraphicsServices.h"
#include "gfx/ImageDecode.h"
#include "platform/Colour.h"
#include "platform/Timing.h"
#include "render/DeviceHooks.h"
#include "support/OffscreenDevice.h"
#include "support/SavedPng.h"
#include "support/GameFolderScope.h"
#include "support/TempDir.h"
#include "vm/VMTestSupport.h"

namespace {

// The offscreen device is made at this size, so a read-back screen is one row-by-row array and
// pixel (x, y) lies at y * kWidth + x. Pixel (30, 20), for example, is entry 20 * 64 + 30 = 1310.
constexpr int kWidth = 64, kHeight = 48;
// Read-back pixels hold alpha in the top byte, then blue, green and red in the lowest. A draw
// colour of 0x0000FF drawn at full alpha therefore reads back as kRed.
constexpr uint32_t kBlack = 0xFF000000u, kRed = 0xFF0000FFu, kGreen = 0xFF00FF00u, kBlue = 0xFFFF0000u;
// A mask that drops the alpha byte, for probes where only the blended colour matters.
constexpr uint32_t kRGB = 0x00FFFFFFu;

// ---- a display to ask ----

struct FakeDisplay {
    // What the display says to the next change or test request; a test sets it to false to play a
    // display that refuses.
    bool answer = true;
    DisplayModeRequest last{};
    bool lastWasTest = false;
    // -1 means the mouse has not been moved, which is how a test sees that a call was held back.
    int warpedX = -1, warpedY = -1;
};
// The service lambdas capture nothing, so they reach their state through this global. SetUp
// replaces it with a new value before each test, and no request leaks from one test into the next.
FakeDisplay g_display;

// The entries are filled by position: read the current mode, change or test a mode, read the
// mouse, move the mouse. The mode and mouse answers are fixed numbers that the display cases
// expect back.
const DisplayServices kFakeDisplayServices = {
    [](DisplayModeRequest* mode) {
        *mode = {kModeWidth | kModeHeight | kModeFrequency | kModeBitsPerPixel, 1920, 1080, 75, 32};
        return true;
    },
    [](const DisplayModeRequest* request, bool test) {
        // The request is copied rather than its pointer kept, so a test can look at it after the
        // built-in has returned.
        g_display.last = *request;
        g_display.lastWasTest = test;
        return g_display.answer;
    },
    [](int* x, int* y) {
        *x = 123;
        *y = 45;
    },
    [](int x, int y) {
        g_display.warpedX = x;
        g_display.warpedY = y;
    },
};

// A pixel to read back: exactly there, or (for lines that fall on pixel edges) anywhere in
// the 3 x 3 pixels round it.
struct Probe {
    int x, y;
    uint32_t colour;
    // Full by default, so alpha is compared too; kRGB here limits the probe to the three colour
    // bytes.
    uint32_t mask = 0xFFFFFFFFu;
    bool near = false;
};

// Compares through PixelNear rather than by equality. Positions off the screen are skipped, so a
// probe out there fails instead of reading past the array.
bool ProbeHolds(const std::vector<uint32_t>& screen, const Probe& p)
{
    for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx) {
            if (!p.near && (dx != 0 || dy != 0)) continue;
            const int x = p.x + dx, y = p.y + dy;
            if (x < 0 || y < 0 || x >= kWidth || y >= kHeight) continue;
            // The mask goes on both sides, so bits of the expected colour outside it cannot make
            // the probe fail.
            if (PixelNear(screen[static_cast<size_t>(y) * kWidth + x] & p.mask, p.colour & p.mask)) return true;
        }
    return false;
}

// Joins the test framework with the VM harness, so each test can assemble bytecode, run it and
// then look at the same device and globals from C++. The framework makes a new fixture per test,
// so the device is built before SetUp and outlives TearDown.
class GraphicsBuiltins : public ::testing::Test, public VMHarness {
protected:
    void SetUp() override
    {
        // A failure here leaves SetUp at once and the test body is not run, so no drawing is tried
        // without a device.
        ASSERT_TRUE(m_device.Ok());
        Start(false);
        Graphics_RegisterBuiltins();
        // Gives the harness the index of each registered function under its name, so that
        // assembled code can call built-ins by name. It must follow the registration, because the
        // loop runs over what the function table holds by then.
        for (int32_t i = 0; i < Code_Function_Count(); ++i) {
            const char* name = nullptr;
            Code_Function_GetInfo(i, &name, nullptr, nullptr);
            names.Function(name, i);
        }
        // The service hooks and the fake display are globals that tests overwrite. Both are put
        // back to their defaults before the fake table is installed.
        GraphicsServices_Reset();
        g_display = FakeDisplay{};
        GR_D3D_SetDisplayServices(&kFakeDisplayServices);
        Fresh();
        // Drawing needs an open frame. The clear comes after it, so each test begins on opaque
        // black, and TearDown closes the frame again.
        ASSERT_TRUE(Start_Frame());
        GR_Draw_Clear(kBlack);
    }
    void TearDown() override
    {
        Surfaces_PutBack();
        End_Frame(false);
        Fresh();
        // Takes the fake table out again, so later tests in the same process do not reach
        // g_display through it.
        GR_D3D_SetDisplayServices(nullptr);
        // A case sets the sleep margin to -1, and that setting lives outside the VM. It is put
        // back by hand here because stopping the VM is not relied on to do it.
        Timing_SetSleepMargin(10);
        Stop();
    }
    // Draw colour, alpha, circle precision and the corner id switch are renderer state that
    // outlives a piece of bytecode. The table tests call this between cases, and SetUp and
    // TearDown call it round each test.
    static void Fresh()
    {
        GR_InitPrimitiveState();
        GR_Draw_InitCirclePrecision();
        GR_Draw_EnableCornerIds(false);
    }
    // For code made of plain calls, as Do builds it: the added exit ends it without a value, and a
    // normal run then reads as "undefined".
    std::string Run(const std::string& code) { return Outcome(Code(code + "exit.i\n")); }
    // For code that returns a value itself, as Value builds it. Nothing is appended, so the code
    // must end in its own return or stop with an error.
    std::string Result(const std::string& code) { return Outcome(Code(code)); }
    // The real number a code returns.
    double Number(const std::string& code)
    {
        RValue v = VMHarness::Run(Code(code));
        // A result of another kind becomes -12345, a number no test expects. Where the result is a
        // surface id, the check for an id of at least 0 then fails. The number is read before the
        // value is released.
        const double d = v.Kind() == VALUE_REAL ? v.val : -12345.0;
        RValue_Release(&v);
        return d;
    }
    // Drawing is gathered in batches, so they are flushed before the read; otherwise the last
    // shapes could be missing from the pixels.
    static std::vector<uint32_t> Screen()
    {
        GR_D3D_Flush();
        return OffscreenDevice::ReadSurface(kWidth, kHeight);
    }

    OffscreenDevice m_device{kWidth, kHeight};
};

}  // namespace

// Each case starts from a black screen, white draw colour, full alpha; its code either answers
// the result given or draws what its probes read back.
TEST_F(GraphicsBuiltins, ColoursDisplayDrawStateAndShapes)
{
    // One row of the table. Some rows pass 0.4 as the outline flag to pin down how each built-in
    // reads it: draw_rectangle takes it as filled, while draw_triangle and draw_roundrect_ext take
    // it as outline.
    struct Case {
        const char* what;
        std::string code;
        std::string result;  // "" : the code ends without a result
        // Left empty for rows that only check a result; the loop then skips reading the screen.
        // The half alpha row shows the use of a mask: red at 127/255 over black gives 0x7F in the
        // red byte, and the alpha byte is ignored.
        std::vector<Probe> probes;
    };
    // The health bar's expected colour at 50, halfway from its low colour red to its high colour
    // green. The bar spans x 10 to 50, so half of it ends near 30: the probe at 15 sees this
    // colour and the one at 45 sees the blue back.
    const uint32_t mid = Colour_Merge(0x0000FFu, 0x00FF00u, 0.5f) | 0xFF000000u;
    // Hue runs over 0 to 255 here, so 85 is a third of the way round the circle, which is green.
    // The alpha byte is added because the shape is drawn at full alpha.
    const uint32_t hsvGreen = Colour_HSVToRGB(ColourHSV_Make(85, 255, 255)) | 0xFF000000u;
    const uint32_t purple = Colour_Merge(0x0000FFu, 0xFF0000u, 0.5f) | 0xFF000000u;
    // A prefix for the shape rows. Each row starts again from the default white, so the colour has
    // to be set inside the row's own code.
    const std::string green = Do("draw_set_colour", {N(0x00FF00)});
    // Some expected numbers, worked out: 0x123456 splits into blue 0x12 = 18, green 0x34 = 52 and
    // red 0x56 = 86. Setting the colour 0x12345678 keeps 0x345678 = 3430008. An unclamped red of
    // 300 stays 300, since green and blue add nothing. A sleep margin of -1 reads back as 2^32 -
    // 1. Alpha 0.5 is kept as the byte 127, hence 127/255. Precision 30 reads back as 28, the
    // multiple of four below it.
    const Case cases[] = {
        // colours
        {"make_colour_rgb does not clamp", Value("make_colour_rgb", {N(300), N(0), N(0)}), "real 300", {}},
        {"make_color_rgb packs blue high", Value("make_color_rgb", {N(1), N(2), N(3)}), RealText(1 + 2 * 256 + 3 * 65536), {}},
        {"make_colour_hsv clamps each part", Value("make_colour_hsv", {N(-5), N(300), N(255)}),
         RealText(Colour_HSVToRGB(ColourHSV_Make(0, 255, 255))), {}},
        {"colour_get_blue", Value("colour_get_blue", {N(0x123456)}), "real 18", {}},
        {"colour_get_green", Value("color_get_green", {N(0x123456)}), "real 52", {}},
        {"colour_get_red", Value("colour_get_red", {N(0x123456)}), "real 86", {}},
        {"colour_get_hue", Value("colour_get_hue", {N(0x00FF00)}), RealText(Colour_RGBToHSV(0x00FF00).h), {}},
        {"colour_get_saturation", Value("color_get_saturation", {N(0x336699)}),
         RealText(Colour_RGBToHSV(0x336699).s), {}},
        {"colour_get_value", Value("colour_get_value", {N(0x336699)}), RealText(Colour_RGBToHSV(0x336699).v), {}},
        {"merge_colour", Value("merge_colour", {N(0x0000FF), N(0xFF0000), N(0.25)}),
         RealText(Colour_Merge(0x0000FF, 0xFF0000, 0.25f)), {}},
        {"make_colour_rgb draws in its colour",
         Do("draw_set_colour", {C("make_colour_rgb", {N(0), N(255), N(0)})}) +
             Do("draw_rectangle", {N(10), N(10), N(20), N(20), N(0)}),
         "", {{15, 15, kGreen}}},
        {"make_colour_hsv draws in its colour",
         Do("draw_set_colour", {C("make_colour_hsv", {N(85), N(255), N(255)})}) +
             Do("draw_rectangle", {N(10), N(10), N(20), N(20), N(0)}),
         "", {{15, 15, hsvGreen}}},
        {"merge_colour draws in its colour",
         Do("draw_set_color", {C("merge_color", {N(0x0000FF), N(0xFF0000), N(0.5)})}) +
             Do("draw_rectangle", {N(10), N(10), N(20), N(20), N(0)}),
         "", {{15, 15, purple}}},
        // the display, through a display that answers 1920 x 1080 at 75 Hz in 32 bits
        {"display_get_colordepth", Value("display_get_colordepth", {}), "real 32", {}},
        {"display_get_frequency", Value("display_get_frequency", {}), "real 75", {}},
        {"display_get_width", Value("display_get_width", {}), RealText(GR_D3D_GetDisplayWidth()), {}},
        {"display_get_height", Value("display_get_height", {}), RealText(GR_D3D_GetDisplayHeight()), {}},
        {"display_get_orientation", Value("display_get_orientation", {}), "real 0", {}},
        {"display_mouse_get_x", Value("display_mouse_get_x", {}), "real 123", {}},
        {"display_mouse_get_y", Value("display_mouse_get_y", {}), "real 45", {}},
        {"display_test_all", Value("display_test_all", {N(800), N(600), N(60), N(32)}), "real 1", {}},
        {"display_set_windows_alternate_sync", Value("display_set_windows_alternate_sync", {N(1)}), "real 0", {}},
        {"display_set_ui_visibility", Value("display_set_ui_visibility", {N(1)}), "real 0", {}},
        {"the sleep margin reads back unsigned",
         Do("display_set_sleep_margin", {N(-1)}) + Value("display_get_sleep_margin", {}), "real 4294967295", {}},
        {"timing method 0 paces by sleeping",
         Do("display_set_timing_method", {N(0)}) + Value("display_get_timing_method", {}), "real 0", {}},
        {"timing method 2 changes nothing",
         Do("display_set_timing_method", {N(0)}) + Do("display_set_timing_method", {N(2)}) +
             Value("display_get_timing_method", {}),
         "real 0", {}},
        {"timing method 1 paces by the vertical blank",
         Do("display_set_timing_method", {N(0)}) + Do("display_set_timing_method", {N(1)}) +
             Value("display_get_timing_method", {}),
         "real 1", {}},
        // the draw state
        {"draw_get_colour keeps 24 bits", Do("draw_set_colour", {N(0x12345678)}) + Value("draw_get_colour", {}),
         "real 3430008", {}},
        {"draw_get_alpha", Do("draw_set_alpha", {N(0.5)}) + Value("draw_get_alpha", {}),
         RealText(127.0f / 255.0f), {}},
        {"draw_set_circle_precision", Do("draw_set_circle_precision", {N(30)}) + Value("draw_get_circle_precision", {}),
         "real 28", {}},
        {"draw_set_alpha blends over the screen",
         Do("draw_set_colour", {N(0x0000FF)}) + Do("draw_set_alpha", {N(0.5)}) +
             Do("draw_rectangle", {N(0), N(0), N(20), N(20), N(0)}),
         "", {{10, 10, 0x0000007Fu, kRGB}, {30, 30, 0, kRGB}}},
        // clearing and shapes
        {"draw_clear is opaque", Do("draw_clear", {N(0x0000FF)}), "", {{5, 5, kRed}, {60, 40, kRed}}},
        {"draw_clear_alpha keeps its alpha", Do("draw_clear_alpha", {N(0x0000FF), N(0)}), "",
         {{5, 5, 0x000000FFu}, {60, 40, 0x000000FFu}}},
        {"draw_rectangle filled", green + Do("draw_rectangle", {N(10), N(10), N(20), N(20), N(0)}), "",
         {{10, 10, kGreen}, {15, 15, kGreen}, {20, 20, kGreen}, {25, 25, kBlack}}},
        {"draw_rectangle outline", green + Do("draw_rectangle", {N(10), N(10), N(20), N(20), N(1)}), "",
         {{15, 15, kBlack}, {9, 15, kGreen}, {10, 15, kBlack}, {21, 15, kGreen}, {20, 15, kBlack}}},
        {"draw_rectangle takes 0.4 as filled", green + Do("draw_rectangle", {N(10), N(10), N(20), N(20), N(0.4)}), "",
         {{15, 15, kGreen}}},
        {"draw_rectangle_colour corners", Do("draw_rectangle_colour", {N(0), N(0), N(30), N(30), N(0xFF0000FF),
                                                                      N(0x0000FF), N(0x0000FF), N(0x0000FF), N(0)}),
         "", {{0, 0, kRed}, {30, 30, kRed}}},
        {"draw_triangle filled", green + Do("draw_triangle", {N(10), N(10), N(40), N(10), N(10), N(40), N(0)}), "",
         {{15, 15, kGreen}}},
        {"draw_triangle takes 0.4 as outline",
         green + Do("draw_triangle", {N(10), N(10), N(40), N(10), N(10), N(40), N(0.4)}), "", {{15, 15, kBlack}}},
        {"draw_circle filled", green + Do("draw_circle", {N(32), N(24), N(10), N(0)}), "",
         {{32, 24, kGreen}, {32, 17, kGreen}, {45, 24, kBlack}, {2, 2, kBlack}}},
        {"draw_circle outline", green + Do("draw_circle", {N(32), N(24), N(10), N(1)}), "", {{32, 24, kBlack}}},
        {"draw_ellipse filled", green + Do("draw_ellipse", {N(10), N(10), N(50), N(30), N(0)}), "",
         {{30, 20, kGreen}, {30, 12, kGreen}, {11, 11, kBlack}, {49, 29, kBlack}}},
        {"draw_ellipse outline", green + Do("draw_ellipse", {N(10), N(10), N(50), N(30), N(1)}), "", {{30, 20, kBlack}}},
        {"draw_line_width", green + Do("draw_line_width", {N(10), N(24), N(50), N(24), N(6)}), "",
         {{30, 25, kGreen}, {30, 23, kGreen}, {30, 30, kBlack}, {5, 24, kBlack}}},
        {"draw_roundrect cuts its corners", green + Do("draw_roundrect", {N(10), N(10), N(50), N(40), N(0)}), "",
         {{30, 25, kGreen}, {12, 25, kGreen}, {30, 12, kGreen}, {10, 10, kBlack}, {50, 40, kBlack}}},
        {"draw_roundrect_ext takes 0.4 as outline",
         green + Do("draw_roundrect_ext", {N(10), N(10), N(50), N(40), N(10), N(10), N(0.4)}), "", {{30, 25, kBlack}}},
        {"draw_healthbar at 50 is the middle colour",
         Do("draw_healthbar", {N(10), N(10), N(50), N(20), N(50), N(0xFF0000), N(0x0000FF), N(0x00FF00), N(0), N(1),
                               N(0)}),
         "", {{15, 15, mid}, {45, 15, kBlue}, {5, 15, kBlack}}},
        {"draw_healthbar from the right without its back",
         Do("draw_healthbar", {N(10), N(10), N(50), N(20), N(100), N(0xFF0000), N(0x0000FF), N(0x00FF00), N(1), N(0),
                               N(0)}),
         "", {{15, 15, kGreen}, {45, 15, kGreen}}},
        // Along the row edge at 6 (the drawing offset's), the line lights the row above it.
        {"draw_line_colour", Do("draw_line_colour", {N(0), N(5), N(60), N(5), N(0x0000FF), N(0x0000FF)}), "",
         {{30, 5, kRed}, {30, 6, kBlack}}},
        // primitives
        {"a triangle list built vertex by vertex",
         Do("draw_primitive_begin", {N(4)}) + Do("draw_vertex_colour", {N(0), N(0), N(0x0000FF), N(1)}) +
             Do("draw_vertex_colour", {N(40), N(0), N(0x0000FF), N(1)}) +
             Do("draw_vertex_colour", {N(0), N(40), N(0x0000FF), N(1)}) + Do("draw_primitive_end", {}),
         "", {{5, 5, kRed}, {35, 35, kBlack}}},
        {"a forged texture for a primitive", Do("draw_primitive_begin_texture", {N(4), N(5000)}),
         "error: Illegal texture supplied.", {}},
        {"a missing path", Do("draw_path", {N(3), N(0), N(0), N(0)}), "error: Trying to drawn non-existing path.", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Rows run one after another in the same frame, so the colour, alpha and pixels left by
        // the row before are wiped first. Without this a row could pass or fail on its neighbour's
        // drawing.
        Fresh();
        GR_Draw_Clear(kBlack);
        // Rows without a result, and rows that expect an error, may be built from plain calls with
        // no return, so they get the added exit. Rows with a value end in their own return. The
        // rfind from position 0 tests whether the text starts with "error".
        const std::string outcome = c.result.empty() || c.result.rfind("error", 0) == 0 ? Run(c.code) : Result(c.code);
        EXPECT_EQ(outcome, c.result.empty() ? "undefined" : c.result);
        if (c.probes.empty()) continue;
        const std::vector<uint32_t> screen = Screen();
        // Fatal on purpose: the probes below index into this array, so a read-back of another size
        // must stop the test first.
        ASSERT_EQ(screen.size(), static_cast<size_t>(kWidth * kHeight));
        // Probes must lie on the screen, because the failure message indexes the array straight
        // from p.x and p.y without a range check.
        for (const Probe& p : c.probes)
            EXPECT_TRUE(ProbeHolds(screen, p)) << std::hex << "0x" << screen[static_cast<size_t>(p.y) * kWidth + p.x]
                                               << " at " << std::dec << p.x << "," << p.y;
    }
}

TEST_F(GraphicsBuiltins, RoundRectanglesLeftWithoutRadiiOrColoursTakeTenAndTheDrawColour)
{
    // Draws one shape in green on a clean black screen and returns the whole picture. Comparing
    // whole pictures shows that two calls give the same shape down to the last pixel, which a few
    // probes could not.
    const auto picture = [&](const std::string& code) {
        Fresh();
        GR_Draw_Clear(kBlack);
        EXPECT_EQ(Run(Do("draw_set_colour", {N(0x00FF00)}) + code), "undefined");
        return Screen();
    };
    const std::vector<Arg> box = {N(5), N(5), N(58), N(42)};
    // Appends the optional arguments to the shared box, so the calls compared differ only in what
    // comes after the four corners.
    auto with = [&](std::vector<Arg> more) {
        std::vector<Arg> all = box;
        all.insert(all.end(), more.begin(), more.end());
        return all;
    };
    // The reference picture, with both radii, the fill flag and the draw colour spelled out. The
    // shorter calls below must match it.
    const std::vector<uint32_t> tens = picture(Do("draw_roundrect_ext", with({N(10), N(10), N(0)})));
    EXPECT_EQ(picture(Do("draw_roundrect", with({N(0)}))), tens);
    EXPECT_EQ(picture(Do("draw_roundrect_ext", box)), tens) << "radii 10 and a filled shape";
    EXPECT_EQ(picture(Do("draw_roundrect_colour_ext", with({N(10), N(10)}))), tens) << "the draw colour";
    // Both colours are given as green, the same as the draw colour, so here the radii are what is
    // left to default.
    EXPECT_EQ(picture(Do("draw_roundrect_colour", with({N(0x00FF00), N(0x00FF00), N(0)}))), tens);
    // The counter-check: radii of 30 must give another picture. If they did not, the equal
    // pictures above would say nothing about the radii.
    EXPECT_NE(picture(Do("draw_roundrect_ext", with({N(30), N(30), N(0)}))), tens);
}

TEST_F(GraphicsBuiltins, DisplayChangesAnswerAndResetTheDisplay)
{
    struct Case {
        const char* what;
        std::string code;
        bool answer;
        std::string outcome;
        // What the fake display should have been asked. The field flags say which numbers count,
        // and the rest are expected to be 0: a size change carries 800 and 600 but a frequency and
        // depth of 0.
        DisplayModeRequest request;
    };
    // The size request appears twice with different answers. The request must be the same both
    // times, and only the returned 1 or 0 follows the display's answer.
    const Case cases[] = {
        {"size", Value("display_set_size", {N(800), N(600)}), true, "real 1", {kModeWidth | kModeHeight, 800, 600, 0, 0}},
        {"refused size", Value("display_set_size", {N(800), N(600)}), false, "real 0",
         {kModeWidth | kModeHeight, 800, 600, 0, 0}},
        {"depth", Value("display_set_colordepth", {N(16)}), true, "real 1", {kModeBitsPerPixel, 0, 0, 0, 16}},
        {"frequency", Value("display_set_frequency", {N(144)}), true, "real 1", {kModeFrequency, 0, 0, 144, 0}},
        {"all", Value("display_set_all", {N(1024), N(768), N(60), N(32)}), false, "real 0",
         {kModeWidth | kModeHeight | kModeFrequency | kModeBitsPerPixel, 1024, 768, 60, 32}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Made anew for each row, because the display change destroys it. Its disappearance is the
        // sign that the reset took place.
        const int32_t surface = GR_Surface_Create(8, 8, -1);
        g_display.answer = c.answer;
        EXPECT_EQ(Result(c.code), c.outcome);
        // The same service entry serves both testing and changing, so this shows the built-in
        // asked for a real change.
        EXPECT_FALSE(g_display.lastWasTest);
        EXPECT_EQ(g_display.last.fields, c.request.fields);
        EXPECT_EQ(g_display.last.width, c.request.width);
        EXPECT_EQ(g_display.last.height, c.request.height);
        EXPECT_EQ(g_display.last.frequency, c.request.frequency);
        EXPECT_EQ(g_display.last.bitsPerPixel, c.request.bitsPerPixel);
        // The display was reset either way: surfaces are gone.
        EXPECT_FALSE(GR_Surface_Exists(surface));
    }
    // display_test_all goes through the same service entry with the test flag set, and it hands
    // back the display's refusal as 0.
    g_display.answer = false;
    EXPECT_EQ(Result(Value("display_test_all", {N(1), N(1), N(1), N(1)})), "real 0");
    EXPECT_TRUE(g_display.lastWasTest);

    // The mouse is moved only while the window has the focus.
    EXPECT_EQ(Run(Do("display_mouse_set", {N(7), N(8)})), "undefined");
    // Still the starting value from SetUp: without the focus the call succeeds silently and the
    // mouse stays where it is.
    EXPECT_EQ(g_display.warpedX, -1);
    // The same call is repeated with only this flag changed, so the move that follows can be put
    // down to the focus alone.
    g_GameWindowState.hasFocus = true;
    EXPECT_EQ(Run(Do("display_mouse_set", {N(7), N(8)})), "undefined");
    EXPECT_EQ(g_display.warpedX, 7);
    EXPECT_EQ(g_display.warpedY, 8);
}

TEST_F(GraphicsBuiltins, DisplayResetAsksForANewSwapChainAndKeepsVsyncWhenNotGiven)
{
    // Switched on first, so that both outcomes can be seen: a call with one argument must leave it
    // on, and a second argument of 0 must turn it off.
    g_FramePacing.verticalSync = true;
    EXPECT_EQ(Run(Do("display_reset", {N(0)})), "undefined");
    // The built-in only sets a countdown; the reset itself does not happen inside the call.
    EXPECT_EQ(g_FramePacing.displayResetCountdown, 1);
    EXPECT_TRUE(g_FramePacing.verticalSync);
    // Cleared so that the 1 checked next can only come from the second call.
    g_FramePacing.displayResetCountdown = 0;
    EXPECT_EQ(Run(Do("display_reset", {N(0), N(0)})), "undefined");
    EXPECT_EQ(g_FramePacing.displayResetCountdown, 1);
    EXPECT_FALSE(g_FramePacing.verticalSync);
    // Clears the request that is still pending, so the global does not carry a display reset into
    // later tests.
    g_FramePacing.displayResetCountdown = 0;
}

TEST_F(GraphicsBuiltins, SwitchesReachTheirOwners)
{
    // Static, so the hook can use it without a capture. A static's initialiser runs only once, so
    // the start value is assigned separately for repeated runs.
    static bool drawEvent;
    drawEvent = true;
    g_GraphicsServices.setDrawEventEnabled = [](bool on) { drawEvent = on; };
    EXPECT_EQ(Run(Do("draw_enable_drawevent", {N(0)})), "undefined");
    EXPECT_FALSE(drawEvent);
    EXPECT_EQ(Run(Do("shader_enable_corner_id", {N(1)})), "undefined");
    EXPECT_TRUE(GR_Draw_CornerIdsEnabled());

    // A path is drawn where it lies, or moved to start at (x, y).
    static std::string drawn;
    // Stands in for the path drawer: it notes its arguments as text and accepts only path 2. Its
    // false answer for path 5 is what the built-in turns into the error at the end.
    g_GraphicsServices.drawPath = [](int32_t path, float x, float y, bool absolute) {
        drawn = std::to_string(path) + " " + std::to_string(static_cast<int>(x)) + "," +
                std::to_string(static_cast<int>(y)) + (absolute ? " absolute" : "");
        return path == 2;
    };
    EXPECT_EQ(Run(Do("draw_path", {N(2), N(30), N(40), N(0)})), "undefined");
    // With the last argument 0 the given position is passed on, so the path starts at (30, 40).
    EXPECT_EQ(drawn, "2 30,40");
    EXPECT_EQ(Run(Do("draw_path", {N(2), N(30), N(40), N(1)})), "undefined");
    // With the last argument 1 the given 30 and 40 are dropped: the hook gets 0, 0 and the
    // absolute flag.
    EXPECT_EQ(drawn, "2 0,0 absolute");
    EXPECT_EQ(Run(Do("draw_path", {N(5), N(0), N(0), N(0)})), "error: Trying to drawn non-existing path.");
}

// ---- surfaces and the screen ----

TEST_F(GraphicsBuiltins, ASurfaceIsMadeDrawnIntoDrawnAndFreedFromCode)
{
    // One piece of bytecode does the whole round: it keeps the new id in a local, clears the
    // surface to green, draws a red square in its corner, gives the target back and draws the
    // surface at (30, 20). It returns the id so that the later calls can go on using the surface.
    const std::string code = Keep("s", "surface_create", {N(20), N(10)}) + Do("surface_set_target", {Local("s")}) +
                             Do("draw_clear", {N(0x00FF00)}) + Do("draw_set_colour", {N(0x0000FF)}) +
                             Do("draw_rectangle", {N(0), N(0), N(3), N(3), N(0)}) + Do("surface_reset_target", {}) +
                             Do("draw_surface", {Local("s"), N(30), N(20)}) + "push.l.v $s$\nret.v\n";
    const double id = Number(code);
    // The steps below all use this id, so a failed creation ends the test here.
    ASSERT_GE(id, 0);
    const std::vector<uint32_t> screen = Screen();
    // The square covers 0 to 3 on the surface, so on the screen it runs from (30, 20) to (33, 23).
    // This probe and the next one take its two opposite corners.
    EXPECT_TRUE(PixelNear(screen[20 * kWidth + 30], kRed));
    EXPECT_TRUE(PixelNear(screen[23 * kWidth + 33], kRed));
    // Surface pixel (10, 5), outside the square but inside the 20 x 10 surface, so the clear
    // colour shows.
    EXPECT_TRUE(PixelNear(screen[25 * kWidth + 40], kGreen));
    EXPECT_TRUE(PixelNear(screen[31 * kWidth + 50], kBlack)) << "the surface ends at row 29";

    const Arg s = N(id);
    EXPECT_EQ(Result(Value("surface_exists", {s})), "real 1");
    EXPECT_EQ(Result(Value("surface_get_width", {s})), "real 20");
    EXPECT_EQ(Result(Value("surface_get_height", {s})), "real 10");
    // 4278190335 is 0xFF0000FF, opaque red with its alpha byte. The plain form drops the alpha and
    // gives 255 for the same pixel.
    EXPECT_EQ(Result(Value("surface_getpixel_ext", {s, N(1), N(1)})), "real 4278190335");
    EXPECT_EQ(Result(Value("surface_getpixel", {s, N(1), N(1)})), "real 255");
    EXPECT_EQ(Result(Value("surface_getpixel_ext", {s, N(10), N(5)})), RealText(kGreen));
    EXPECT_EQ(Result(Value("surface_getpixel_ext", {s, N(50), N(5)})), "real 0") << "outside the surface";
    // Screen pixel (31, 21) shows the surface's pixel (1, 1), so the screen and surface readers
    // must agree on it.
    EXPECT_EQ(Result(Value("draw_getpixel", {N(31), N(21)})), "real 255");
    EXPECT_EQ(Result(Value("draw_getpixel_ext", {N(31), N(21)})), "real 4278190335");

    RValue texture = VMHarness::Run(Code(Value("surface_get_texture", {s})));
    EXPECT_EQ(texture.Kind(), static_cast<uint32_t>(VALUE_PTR));
    // The texture comes back as a pointer value whose bits are the texture's handle, so it is
    // compared as an integer and not followed.
    EXPECT_EQ(reinterpret_cast<intptr_t>(texture.ptr), GR_Surface_GetTexture(static_cast<int32_t>(id)));
    RValue_Release(&texture);

    // A target is reported while it is set.
    EXPECT_EQ(Result(Do("surface_set_target", {s}) + Value("surface_get_target", {})), RealText(id));
    EXPECT_EQ(Result(Value("surface_get_target_ext", {N(0)})), RealText(id));
    EXPECT_EQ(Result(Value("surface_reset_target", {})), "real 1");
    // -1 is the answer when no target is set.
    EXPECT_EQ(Result(Value("surface_get_target", {})), "real -1");

    EXPECT_EQ(Run(Do("surface_free", {s})), "undefined");
    EXPECT_EQ(Result(Value("surface_exists", {s})), "real 0");
}

TEST_F(GraphicsBuiltins, BadSurfaceArgumentsGetTheirErrorsOrNeutralAnswers)
{
    const double s = Number(Value("surface_create", {N(16), N(16)}));
    // A number 1000 past the only surface made here, so it names none. It reaches the branches for
    // a missing surface with an otherwise ordinary argument.
    const Arg id = N(s), stale = N(s + 1000);
    const std::string inUse =
        "error: Surface in use via surface_set_target(). It can not be freed until it has been removed from the surface stack.";
    const std::string noSurface = "error: Trying to use non-existing surface.";
    struct Case {
        std::string code;
        std::string outcome;
    };
    // A size of 0 is an error, while a negative or huge size quietly gives -1. For resizing the
    // limit lies between 8192 and 8193, and an id that does not exist has its own message. Freeing
    // an unknown id is no error.
    const Case cases[] = {
        {Value("surface_create", {N(0), N(100)}), "error: Can't create a surface with either a width or height of 0"},
        {Value("surface_create", {N(100), N(0)}), "error: Can't create a surface with either a width or height of 0"},
        {Value("surface_create", {N(-5), N(10)}), "real -1"},
        {Value("surface_create", {N(100000), N(10)}), "real -1"},
        {Value("surface_create_ext", {N(8), N(8), N(0)}), "error: surface_create_ext() not supported"},
        {Value("surface_resize", {id, N(8193), N(10)}), "error: Invalid surface dimensions"},
        {Value("surface_resize", {id, N(10), N(0)}), "error: Invalid surface dimensions"},
        {Value("surface_resize", {id, N(-1), N(10)}), "error: Invalid surface dimensions"},
        {Value("surface_resize", {stale, N(10), N(10)}), "error: Surface does not exist"},
        {Do("surface_set_target", {id}) + Do("surface_free", {id}), inUse},
        {Do("surface_set_target", {id}) + Do("surface_resize", {id, N(8), N(8)}),
         "error: Surface in use via surface_set_target(). It can not be resized until it has been removed from the "
         "surface stack."},
        {Value("surface_set_target", {stale}), "error: Trying to set a surface target that does not exist."},
        {Value("surface_reset_target", {}),
         "error: Unbalanced surface stack. you are trying to pop a surface that has not been set."},
        {Value("surface_free", {N(-1)}), "undefined"},
        {Value("surface_free", {stale}), "undefined"},
        {Value("surface_exists", {stale}), "real 0"},
        {Value("surface_get_width", {stale}), "real -1"},
        {Value("surface_get_height", {stale}), "real -1"},
        {Value("surface_get_target_ext", {N(4)}), "real -1"},
        {Value("surface_get_target_ext", {N(-1)}), "real -1"},
        {Value("surface_set_target_ext", {N(4), id}), "real 0"},
        {Value("surface_set_target_ext", {N(-1), id}), "real 0"},
        {Value("draw_surface", {stale, N(0), N(0)}), noSurface},
        {Value("draw_surface_ext", {stale, N(0), N(0), N(1), N(1), N(0), N(0xFFFFFF), N(1)}), noSurface},
        {Value("draw_surface_stretched", {stale, N(0), N(0), N(5), N(5)}), noSurface},
        {Value("draw_surface_stretched_ext", {stale, N(0), N(0), N(5), N(5), N(0), N(1)}), noSurface},
        {Value("draw_surface_part", {stale, N(0), N(0), N(5), N(5), N(0), N(0)}), noSurface},
        {Value("draw_surface_part_ext", {stale, N(0), N(0), N(5), N(5), N(0), N(0), N(1), N(1), N(0), N(1)}), noSurface},
        {Value("draw_surface_general", {stale, N(0), N(0), N(5), N(5), N(0), N(0), N(1), N(1), N(0), N(0), N(0), N(0),
                                        N(0), N(1)}),
         noSurface},
        {Value("surface_getpixel", {stale, N(0), N(0)}), noSurface},
        {Value("surface_copy", {stale, N(0), N(0), id}), noSurface},
        {Value("surface_copy", {id, N(0), N(0), stale}), noSurface},
        // Between rooms the tiled forms do nothing, not even check the surface.
        {Value("draw_surface_tiled", {stale, N(0), N(0)}), "undefined"},
        {Value("draw_surface_tiled_ext", {stale, N(0), N(0), N(1), N(1), N(0), N(1)}), "undefined"},
    };
    // The rows share one surface and one target stack. Rows that set a target and then fail leave
    // it set, so the stack is emptied after each. Otherwise the row that resets without a target
    // would find an entry to pop and give no error.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        // The rows built from plain calls need no exit here, because they stop with an error
        // before their code runs out.
        EXPECT_EQ(Result(c.code), c.outcome);
        while (GR_Surface_StackDepth() > 0) GR_Surface_ResetTarget();
        // No refused call may have harmed the good surface: it must still exist, and still at its
        // first width of 16.
        EXPECT_TRUE(GR_Surface_Exists(static_cast<int32_t>(s)));
        EXPECT_EQ(GR_Surface_GetWidth(static_cast<int32_t>(s)), 16);
    }

    // With errors captured surface_create still makes its surface, and a missing surface's
    // pixel is 0.
    VM_SetErrorCapture(true);
    // Under capture the error only raises the flag and the built-in carries on, so an id comes
    // back where the same call stopped the code in the table above.
    const double empty = Number(Value("surface_create", {N(0), N(100)}));
    EXPECT_TRUE(VM_ErrorFlag());
    EXPECT_TRUE(GR_Surface_Exists(static_cast<int32_t>(empty)));
    EXPECT_EQ(Result(Value("surface_getpixel", {stale, N(0), N(0)})), "real 0");
    // The two readers differ here: for a missing surface the plain form answers 0, while the
    // extended form leaves its result undefined.
    EXPECT_EQ(Result(Value("surface_getpixel_ext", {stale, N(0), N(0)})), "undefined");
    EXPECT_EQ(Result(Value("surface_getpixel", {N(empty), N(0), N(0)})), "real 0");
    TempDir dir;
    // Makes the temporary folder the game's folder while this object lives, so the save built-ins
    // have somewhere to write.
    GameFolderScope gameFolder(dir.path(), dir.path());
    // The captured errors above left the flag up. It is lowered so that the check after the save
    // shows the save's own error.
    VM_ClearErrorFlag();
    EXPECT_EQ(Result(Value("surface_save", {stale, S(dir.file("x.png"))})), "undefined");
    EXPECT_TRUE(VM_ErrorFlag());
    EXPECT_EQ(TempDir::Read(dir.file("x.png")), "");
}

TEST_F(GraphicsBuiltins, SurfacesResizeUpToTheScriptLimitAndTheApplicationSurfaceLater)
{
    const double s = Number(Value("surface_create", {N(16), N(16)}));
    // 8192 on each side is the largest size accepted; the bad-argument test shows 8193 being
    // refused.
    EXPECT_EQ(Result(Value("surface_resize", {N(s), N(8192), N(8192)})), "real 1");
    EXPECT_EQ(Result(Value("surface_get_width", {N(s)})), "real 8192");
    // Back to a small size, which also gives the 30 that the application surface check compares
    // with later.
    EXPECT_EQ(Result(Value("surface_resize", {N(s), N(30), N(20)})), "real 1");
    EXPECT_EQ(Result(Value("surface_get_height", {N(s)})), "real 20");

    static int32_t app, requestedWidth, requestedHeight;
    app = static_cast<int32_t>(s);
    // -1 would show that the size request hook was never called.
    requestedWidth = requestedHeight = -1;
    // From here on the same id counts as the application surface, so the resize and free built-ins
    // treat it differently from a moment ago.
    g_GraphicsServices.appSurfaceId = [] { return app; };
    g_GraphicsServices.requestAppSurfaceSize = [](int32_t w, int32_t h) {
        requestedWidth = w;
        requestedHeight = h;
    };
    // Answers 1 although nothing is resized yet: the call only passes 300 x 200 to the hook.
    EXPECT_EQ(Result(Value("surface_resize", {N(s), N(300), N(200)})), "real 1");
    EXPECT_EQ(requestedWidth, 300);
    EXPECT_EQ(requestedHeight, 200);
    EXPECT_EQ(GR_Surface_Get(app)->width, 30) << "room drawing resizes it later";
    // surface_free leaves the application surface alone.
    EXPECT_EQ(Run(Do("surface_free", {N(s)})), "undefined");
    EXPECT_TRUE(GR_Surface_Exists(app));
}

TEST_F(GraphicsBuiltins, CopyingReplacesTheDestinationsPixelsAlphaIncluded)
{
    // The source is cleared to red at half alpha, so its pixels show whether a copy replaces the
    // destination or blends over it.
    const double source = Number(Keep("s", "surface_create", {N(8), N(8)}) + Do("surface_set_target", {Local("s")}) +
                                 Do("draw_clear_alpha", {N(0x0000FF), N(0.5)}) + Do("surface_reset_target", {}) +
                                 "push.l.v $s$\nret.v\n");
    const double destination = Number(Keep("d", "surface_create", {N(16), N(16)}) +
                                      Do("surface_set_target", {Local("d")}) + Do("draw_clear", {N(0x00FF00)}) +
                                      Do("surface_reset_target", {}) + "push.l.v $d$\nret.v\n");
    // The copy has to draw into the destination, so it changes the render target on its own. The
    // level is noted beforehand to check that the copy puts it back.
    const int base = GR_D3D_GetRenderTargetLevel();
    EXPECT_EQ(Run(Do("surface_copy", {N(destination), N(4), N(4), N(source)})), "undefined");
    EXPECT_EQ(GR_Surface_StackDepth(), 0);
    EXPECT_EQ(GR_D3D_GetRenderTargetLevel(), base);
    // Reads one surface pixel through the built-in. A double holds a 32-bit value exactly, so the
    // cast back loses nothing.
    const auto pixel = [&](double id, int x, int y) {
        return static_cast<uint32_t>(Number(Value("surface_getpixel_ext", {N(id), N(x), N(y)})));
    };
    // The source pixel unchanged, with its alpha byte above red. Blending would have left some of
    // the destination's green in it.
    const uint32_t halfRed = Colour_AlphaToByte(0.5f) << 24 | 0x0000FFu;
    // 8 x 8 pixels placed at (4, 4) cover 4 to 11 in both directions. So (4, 4) and (11, 11) are
    // copied, while (3, 3) and (12, 12) keep the green.
    EXPECT_TRUE(PixelNear(pixel(destination, 4, 4), halfRed));
    EXPECT_TRUE(PixelNear(pixel(destination, 11, 11), halfRed));
    EXPECT_TRUE(PixelNear(pixel(destination, 12, 12), kGreen));
    EXPECT_TRUE(PixelNear(pixel(destination, 3, 3), kGreen));

    // A part: 2 x 3 pixels of the source at (0, 12).
    EXPECT_EQ(Run(Do("surface_copy_part", {N(destination), N(0), N(12), N(source), N(1), N(1), N(2), N(3)})),
              "undefined");
    // The part covers columns 0 to 1 and rows 12 to 14. This is its last pixel, and the next two
    // checks look one step to the right and one step below.
    EXPECT_TRUE(PixelNear(pixel(destination, 1, 14), halfRed));
    EXPECT_TRUE(PixelNear(pixel(destination, 2, 14), kGreen));
    EXPECT_TRUE(PixelNear(pixel(destination, 1, 15), kGreen));
}

TEST_F(GraphicsBuiltins, SaveBuiltinsWritePngsThatDecodeBackToTheDrawnPixels)
{
    TempDir dir;
    GameFolderScope gameFolder(dir.path(), dir.path());
    // The screen: a red column 0-3 on black.
    EXPECT_EQ(Run(Do("draw_set_colour", {N(0x0000FF)}) + Do("draw_rectangle", {N(0), N(0), N(3), N(47), N(0)}) +
                  Do("screen_save", {S(dir.file("screen.png"))}) +
                  Do("screen_save_part", {S(dir.file("part.png")), N(-10), N(0), N(50), N(20)}) +
                  Do("screen_save_part", {S(dir.file("corner.png")), N(60), N(40), N(100), N(100)}) +
                  Do("screen_save_part", {S(dir.file("none.png")), N(70), N(0), N(10), N(10)})),
              "undefined");
    const SavedPng screen = ReadSavedPng(dir.file("screen.png"));
    EXPECT_EQ(screen.width, kWidth);
    EXPECT_EQ(screen.height, kHeight);
    // If the file was missing or did not decode there are no pixels, and At must not be called.
    // The size checks above have then already failed.
    if (!screen.pixels.empty()) {
        EXPECT_TRUE(PixelNear(screen.At(2, 40), kRed));
        EXPECT_TRUE(PixelNear(screen.At(4, 40), kBlack));
    }
    // The part asked for starts at x = -10 and is 50 wide. Ten columns fall off the left, so 40
    // remain and column 0 of the file is column 0 of the screen.
    const SavedPng part = ReadSavedPng(dir.file("part.png"));
    EXPECT_EQ(part.width, 40) << "clipped at the left edge";
    EXPECT_EQ(part.height, 20);
    if (!part.pixels.empty()) {
        EXPECT_TRUE(PixelNear(part.At(0, 0), kRed));
        EXPECT_TRUE(PixelNear(part.At(3, 19), kRed));
        EXPECT_TRUE(PixelNear(part.At(4, 0), kBlack));
    }
    // The screen is saved opaque whatever alpha it holds.
    EXPECT_EQ(Run(Do("draw_clear_alpha", {N(0x0000FF), N(0)}) +
                  Do("screen_save_part", {S(dir.file("opaque.png")), N(0), N(0), N(2), N(2)})),
              "undefined");
    const SavedPng opaque = ReadSavedPng(dir.file("opaque.png"));
    // 2 x 2 pixels. The check is fatal because At is called on them next.
    ASSERT_EQ(opaque.pixels.size(), 4u);
    EXPECT_TRUE(PixelNear(opaque.At(1, 1), kRed));
    const SavedPng corner = ReadSavedPng(dir.file("corner.png"));
    // From (60, 40) only 64 - 60 = 4 columns and 48 - 40 = 8 rows are left of the 100 x 100 asked
    // for.
    EXPECT_EQ(corner.width, 4);
    EXPECT_EQ(corner.height, 8);
    // The part starts at x = 70, past the width of 64, so the call writes nothing and still raises
    // no error.
    EXPECT_EQ(TempDir::Read(dir.file("none.png")), "") << "nothing of the window lies there";

    // A surface keeps the alpha it was drawn with.
    const double s = Number(Keep("s", "surface_create", {N(6), N(4)}) + Do("surface_set_target", {Local("s")}) +
                            Do("draw_clear_alpha", {N(0), N(0)}) + Do("draw_set_colour", {N(0x00FF00)}) +
                            Do("draw_rectangle", {N(1), N(1), N(2), N(2), N(0)}) + Do("surface_reset_target", {}) +
                            Do("surface_save", {Local("s"), S(dir.file("surface.png"))}) +
                            Do("surface_save_part", {Local("s"), S(dir.file("surface_part.png")), N(2), N(2), N(8), N(3)}) +
                            Do("surface_save_part", {Local("s"), S(dir.file("empty.png")), N(0), N(0), N(0), N(3)}) +
                            "push.l.v $s$\nret.v\n");
    ASSERT_GE(s, 0);
    const SavedPng surface = ReadSavedPng(dir.file("surface.png"));
    // 6 x 4 pixels. Those outside the green square were cleared with alpha 0 and must come back as
    // 0, unlike the screen, which is saved opaque.
    ASSERT_EQ(surface.pixels.size(), 24u);
    EXPECT_EQ(surface.At(0, 0), 0u);
    EXPECT_TRUE(PixelNear(surface.At(2, 2), kGreen));
    const SavedPng surfacePart = ReadSavedPng(dir.file("surface_part.png"));
    // A surface part keeps the full size asked for, where a screen part is clipped. It starts at
    // surface pixel (2, 2), the last of the green square, so its own (0, 0) is green. Its (7, 2)
    // would be surface pixel (9, 4), outside 6 x 4, and is filled with 0.
    ASSERT_EQ(surfacePart.width, 8);
    ASSERT_EQ(surfacePart.height, 3);
    EXPECT_TRUE(PixelNear(surfacePart.At(0, 0), kGreen));
    EXPECT_EQ(surfacePart.At(7, 2), 0u) << "beyond the surface";
    // A part of width 0 writes no file content and does not stop the code, which goes on to return
    // the id.
    EXPECT_EQ(TempDir::Read(dir.file("empty.png")), "");
}

TEST_F(GraphicsBuiltins, TiledSurfacesCoverTheRoomAndTheDepthFlagReadsBack)
{
    static int32_t roomWidth = 40, roomHeight = 24;
    // Answering true with a size stands for being in a room. Without it the tiled built-ins do
    // nothing, as the bad-argument test shows.
    g_GraphicsServices.roomSize = [](int32_t* w, int32_t* h) {
        *w = roomWidth;
        *h = roomHeight;
        return true;
    };
    const double s = Number(Keep("s", "surface_create", {N(8), N(8)}) + Do("surface_set_target", {Local("s")}) +
                            Do("draw_clear", {N(0x0000FF)}) + Do("surface_reset_target", {}) + "push.l.v $s$\nret.v\n");
    EXPECT_EQ(Run(Do("draw_surface_tiled", {N(s), N(0), N(0)})), "undefined");
    std::vector<uint32_t> screen = Screen();
    // With 8 x 8 tiles, (36, 20) lies in the fifth column and third row of copies, so this pixel
    // can only be red if the surface was repeated.
    EXPECT_TRUE(PixelNear(screen[20 * kWidth + 36], kRed));
    EXPECT_TRUE(PixelNear(screen[2 * kWidth + 2], kRed));
    // Inside a room the surface is checked, so the id that was silently ignored between rooms now
    // gives the error.
    EXPECT_EQ(Run(Do("draw_surface_tiled", {N(s + 1000), N(0), N(0)})), "error: Trying to use non-existing surface.");

    GR_Draw_Clear(kBlack);
    EXPECT_EQ(Run(Do("draw_surface_tiled_ext", {N(s), N(0), N(0), N(2), N(2), N(0x00FF00), N(1)})), "undefined");
    screen = Screen();
    EXPECT_TRUE(PixelNear(screen[20 * kWidth + 36] & 0xFFFFFFu, 0x000000u, 2)) << "tinted green, red is gone";

    EXPECT_EQ(Result(Do("surface_depth_disable", {N(1)}) + Value("surface_get_depth_disable", {})), "real 1");
    EXPECT_EQ(Result(Do("surface_depth_disable", {N(0)}) + Value("surface_get_depth_disable", {})), "real 0");
}

TEST_F(GraphicsBuiltins, SurfaceChangesAreToldToTheDebuggerInLayerModeOnly)
{
    static std::vector<std::string> messages;
    static bool allowed;
    // The statics outlive the test, so both are set again for a repeated run.
    messages.clear();
    allowed = true;
    g_GraphicsServices.debugMessage = [](int category, const char* text) {
        messages.push_back(std::to_string(category) + " " + text);
    };
    g_GraphicsServices.debuggerMessages = [] { return allowed; };
    const auto id = [](double v) { return std::to_string(static_cast<int>(v)); };

    // Made while layer mode is off, so it must leave no message. It is kept for the last step,
    // where a surface is freed with messages switched off.
    const double plain = Number(Value("surface_create", {N(4), N(4)}));
    EXPECT_TRUE(messages.empty()) << "outside layer mode";
    // Must come after the first surface_create: from here on creating, resizing and freeing are
    // reported.
    GR_D3D_SetLayerMode(true);
    const double s = Number(Value("surface_create", {N(10), N(20)}));
    EXPECT_EQ(Run(Do("surface_resize", {N(s), N(30), N(40)}) + Do("surface_free", {N(s)})), "undefined");
    // Comparing the whole list checks the order as well, and that no further message was sent.
    // Each entry is the category, a space and the text, as the hook joined them.
    EXPECT_EQ(messages, (std::vector<std::string>{"4 Create 10x20 surface (id " + id(s) + ")",
                                                  "4 Resize surface to 30x40 (id " + id(s) + ")",
                                                  "4 Free surface (id " + id(s) + ")"}));
    messages.clear();
    // Layer mode stays on, so the silence that follows can only come from this switch.
    allowed = false;
    EXPECT_EQ(Run(Do("surface_free", {N(plain)})), "undefined");
    EXPECT_TRUE(messages.empty()) << "the header keeps messages from the debugger";
}

TEST_F(GraphicsBuiltins, TheGroupsHelpersMakeArraysAndTexts)
{
    // Arrays go with the collector, which does not run here: each is freed as it would free it.
    const auto drop = [](RValue& array) {
        // The record is fetched before the value is released, because it is still needed
        // afterwards. The elements go first, then the value, then the record itself.
        RefDynamicArrayOfRValue* record = array.pArray;
        for (int32_t i = 0; i < record->m_length; ++i) RValue_Release(&record->m_Array[i]);
        RValue_Release(&array);
        KXObjectBase_Free(record, false);
    };
    RValue result = Undefined();
    // An entry with a text becomes a string and its number is ignored; an entry with a null text
    // becomes its number.
    const GraphicsMixedValue mixed[] = {{1.5, nullptr}, {0.0, "two"}, {3.0, nullptr}};
    Graphics_ReturnMixedArray(&result, 3, mixed);
    EXPECT_EQ(Brief(result), "[1.5,two,3]");
    // Done before result is filled again, since the next call writes a new array into the same
    // value.
    drop(result);
    const double reals[] = {4.0, -5.25};
    Graphics_ReturnRealArray(&result, 2, reals);
    EXPECT_EQ(Brief(result), "[4,-5.25]");
    drop(result);

    RValue number = Real(12);
    // The text belongs to the caller, who frees it with QV_FREE once it has been read. The second
    // argument is the room to start with, not a limit.
    char* text = Graphics_ValueToText(&number, 1024);
    EXPECT_STREQ(text, "12");
    QV_FREE(text);
    RValue words;
    RValue_InitString(&words, "longer than its first room");
    // The text has 26 characters and only 4 are given to start with, so the buffer has to grow; a
    // cut-off text would fail the comparison.
    text = Graphics_ValueToText(&words, 4);
    EXPECT_STREQ(text, "longer than its first room");
    QV_FREE(text);
    // Turning the value into text leaves the value with its owner, so both the text and the string
    // value are released here.
    RValue_Release(&words);
}
