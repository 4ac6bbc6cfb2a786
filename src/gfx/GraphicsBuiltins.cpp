// The graphics group: its registration and shared helpers, and the colour and display built-ins.
#include "gfx/GraphicsBuiltins.h"

#include <cstring>

#include "gfx/BuiltinSupport.h"
#include "gfx/Graphics.h"
#include "gfx/TextureBuiltins.h"
#include "platform/Colour.h"
#include "platform/MemoryManager.h"
#include "platform/Timing.h"
#include "render/RenderBackend.h"
#include "render/WindowState.h"
#include "value/Array.h"

// Binds script names to native handlers for colours and the display, and starts the registration
// of the other drawing families. A built-in is a table row of name, handler and argument count,
// and the register functions at the end pass the tables to Graphics_AddBuiltins. Handlers read
// arguments through the ARG_ macros or ColourArg and answer through Result_Real; some pure setters
// leave result untouched. The display setters that change the mode share one path that reports
// success and then resets the display. The helpers turn native arrays, script values and pixel
// blocks into forms that other drawing code can use.
void Graphics_RegisterBuiltins()
{
    Graphics_RegisterDisplayBuiltins();
    Graphics_RegisterScreenBuiltins();
    Graphics_RegisterDrawStateBuiltins();
    Graphics_RegisterColourBuiltins();
    Graphics_RegisterShapeBuiltins();
    Graphics_RegisterPrimitiveBuiltins();
    Graphics_RegisterSurfaceBuiltins();
    GR_Texture_RegisterBuiltins();
}

// ---- helpers ----

namespace {

// The empty array is put in result before the resize, so a caller that gets null can simply
// return. A negative n is treated as 0.
RefDynamicArrayOfRValue* NewArrayIn(RValue* result, int n)
{
    // Null when the storage cannot be had: the result stays an empty array.
    RefDynamicArrayOfRValue* array = Array_MakeEmptyInCell(nullptr, result);
    return Array_Resize(array, n > 0 ? n : 0) ? array : nullptr;
}

}  // namespace

// values must hold at least n reals. With n zero or negative the loop does not run and the script
// receives an empty array.
void Graphics_ReturnRealArray(RValue* result, int n, const double* values)
{
    RefDynamicArrayOfRValue* array = NewArrayIn(result, n);
    if (array == nullptr) return;
    for (int i = 0; i < n; ++i) RValue_InitReal(&array->m_Array[i], values[i]);
}

// The text pointer alone picks the kind of each element, so an empty but non-null text still gives
// a string, and real is then ignored.
void Graphics_ReturnMixedArray(RValue* result, int n, const GraphicsMixedValue* values)
{
    RefDynamicArrayOfRValue* array = NewArrayIn(result, n);
    if (array == nullptr) return;
    for (int i = 0; i < n; ++i) {
        if (values[i].text != nullptr) {
            RValue_InitString(&array->m_Array[i], values[i].text);
        } else {
            RValue_InitReal(&array->m_Array[i], values[i].real);
        }
    }
}

// The text is built in a growing buffer first, because its length is unknown until
// RValue_AppendText has run, and then copied to a block of exact size. For "abc" the length is 3
// and the returned block has 4 bytes.
char* Graphics_ValueToText(const RValue* value, size_t initialSize)
{
    ValueTextBuffer buffer;
    if (initialSize > 0) {
        buffer.start = static_cast<char*>(QV_ALLOC(initialSize, false));
        // Makes the new block a valid empty string before anything is appended to it.
        buffer.start[0] = '\0';
        buffer.capacity = initialSize;
    }
    RValue_AppendText(&buffer, value);
    const size_t length = buffer.Length();
    char* text = static_cast<char*>(QV_ALLOC(length + 1, false));
    if (length > 0) std::memcpy(text, buffer.Text(), length);
    text[length] = '\0';
    return text;
}

// Pixels must be packed without gaps between rows, since the block is walked as one run. A 2 by 2
// image has bytes 3, 7, 11 and 15 set.
void Graphics_SetOpaque(uint8_t* pixels, int width, int height)
{
    if (pixels == nullptr || width <= 0 || height <= 0) return;
    // Widened before multiplying: 50000 by 50000 is 2500000000 pixels, which would overflow an
    // int.
    const size_t count = static_cast<size_t>(width) * static_cast<size_t>(height);
    for (size_t i = 0; i < count; ++i) pixels[i * 4 + 3] = 0xFF;
}

// ---- colours ----

namespace {

// The unsigned form keeps the channel shifts free of sign bits. For 0x112233 the readers below
// give red 0x33, green 0x22 and blue 0x11, so red is the lowest byte.
uint32_t ColourArg(RValue* args, int32_t argc, int i) { return static_cast<uint32_t>(Arg_GetInt32(args, argc, i)); }

// The macro writes two rows per reader, one for each spelling. Its body is pasted into the
// handler, so it can use args and argc from QV_BUILTIN_PARAMS.
const GraphicsBuiltin kColourBuiltins[] = {
#define QV_COLOUR_PAIR(suffix, body)                                                  \
    {"colour_" suffix, [](QV_BUILTIN_PARAMS) { Result_Real(result, body); }, 1}, \
    {"color_" suffix, [](QV_BUILTIN_PARAMS) { Result_Real(result, body); }, 1}
    QV_COLOUR_PAIR("get_red", ColourArg(args, argc, 0) & 0xFFu),
    QV_COLOUR_PAIR("get_green", (ColourArg(args, argc, 0) >> 8) & 0xFFu),
    QV_COLOUR_PAIR("get_blue", (ColourArg(args, argc, 0) >> 16) & 0xFFu),
    QV_COLOUR_PAIR("get_hue", Colour_RGBToHSV(ColourArg(args, argc, 0)).h),
    QV_COLOUR_PAIR("get_saturation", Colour_RGBToHSV(ColourArg(args, argc, 0)).s),
    QV_COLOUR_PAIR("get_value", Colour_RGBToHSV(ColourArg(args, argc, 0)).v),
#undef QV_COLOUR_PAIR
};

// make_colour_rgb does not clamp: the parts are added as given.
void MakeColourRGB(QV_BUILTIN_PARAMS)
{
    // 64-bit parts keep the products from overflowing. A part above 255 carries into the next one:
    // red 256 with green 0 gives 256, the same as red 0 with green 1.
    const int64_t r = ARG_INT(0), g = ARG_INT(1), b = ARG_INT(2);
    Result_Real(result, static_cast<double>(r + g * 256 + b * 65536));
}

void MakeColourHSV(QV_BUILTIN_PARAMS)
{
    const float h = ARG_FLOAT(0), s = ARG_FLOAT(1), v = ARG_FLOAT(2);
    Result_Real(result, Colour_HSVToRGB(ColourHSV_Make(h, s, v)));
}

void MergeColour(QV_BUILTIN_PARAMS)
{
    const uint32_t c1 = ARG_COLOUR(0), c2 = ARG_COLOUR(1);
    Result_Real(result, Colour_Merge(c1, c2, ARG_FLOAT(2)));
}

const GraphicsBuiltin kColourMakers[] = {
    {"make_colour_rgb", MakeColourRGB, 3}, {"make_color_rgb", MakeColourRGB, 3},
    {"make_colour_hsv", MakeColourHSV, 3}, {"make_color_hsv", MakeColourHSV, 3},
    {"merge_colour", MergeColour, 3},      {"merge_color", MergeColour, 3},
};

}  // namespace

// ---- display ----

namespace {

// A display change answers 1 or 0 and is followed by a display reset either way.
void ReturnDisplayChange(RValue* result, bool ok)
{
    Result_Real(result, ok ? 1.0 : 0.0);
    // The outcome of the reset is dropped, so the script's answer tells only whether the mode
    // change worked. The reset also frees all surfaces, even after a refused change.
    Graphics_ResetDisplay();
}

const GraphicsBuiltin kDisplayBuiltins[] = {
    {"display_get_width", [](QV_BUILTIN_PARAMS) { Result_Real(result, GR_D3D_GetDisplayWidth()); }, 0},
    {"display_get_height", [](QV_BUILTIN_PARAMS) { Result_Real(result, GR_D3D_GetDisplayHeight()); }, 0},
    {"display_get_colordepth", [](QV_BUILTIN_PARAMS) { Result_Real(result, GR_D3D_GetDisplayBitDepth()); }, 0},
    {"display_get_frequency", [](QV_BUILTIN_PARAMS) { Result_Real(result, GR_D3D_GetDisplayFrequency()); }, 0},
    {"display_get_orientation", [](QV_BUILTIN_PARAMS) { Result_Real(result, 0.0); }, 0},
    {"display_set_size",
     [](QV_BUILTIN_PARAMS) {
         const int w = ARG_INT(0), h = ARG_INT(1);
         ReturnDisplayChange(result, GR_D3D_SetDisplaySize(w, h));
     },
     2},
    {"display_set_colordepth", [](QV_BUILTIN_PARAMS) { ReturnDisplayChange(result, GR_D3D_SetDisplayBitDepth(ARG_INT(0))); },
     1},
    {"display_set_frequency", [](QV_BUILTIN_PARAMS) { ReturnDisplayChange(result, GR_D3D_SetDisplayFrequency(ARG_INT(0))); },
     1},
    {"display_set_all",
     [](QV_BUILTIN_PARAMS) {
         // The script gives the frequency before the colour depth; GR_D3D_ChangeDisplayMode takes
         // them in the same order.
         const int w = ARG_INT(0), h = ARG_INT(1), frequency = ARG_INT(2), bits = ARG_INT(3);
         ReturnDisplayChange(result, GR_D3D_ChangeDisplayMode(w, h, frequency, bits));
     },
     4},
    {"display_test_all",
     [](QV_BUILTIN_PARAMS) {
         // Takes the same arguments as display_set_all but only asks about the mode, so no display
         // reset follows.
         const int w = ARG_INT(0), h = ARG_INT(1), frequency = ARG_INT(2), bits = ARG_INT(3);
         Result_Real(result, GR_D3D_TestDisplayMode(w, h, frequency, bits) ? 1.0 : 0.0);
     },
     4},
    // Registered with one argument; the vsync flag, when given, is the second. The swap chain
    // is made again at the next frame.
    {"display_reset",
     [](QV_BUILTIN_PARAMS) {
         // Only the low byte is kept, so 260 becomes 4 and -1 becomes 255.
         GR_D3D_SetAntialiasing(ARG_INT(0) & 0xFF);
         // Without a second argument the vsync setting stays as it was.
         if (argc > 1) GR_D3D_SetVSync(ARG_BOOL(1));
         g_FramePacing.displayResetCountdown = 1;
     },
     1},
    {"display_mouse_get_x", [](QV_BUILTIN_PARAMS) { Result_Real(result, GR_D3D_GetMouseScreenX()); }, 0},
    {"display_mouse_get_y", [](QV_BUILTIN_PARAMS) { Result_Real(result, GR_D3D_GetMouseScreenY()); }, 0},
    {"display_mouse_set",
     [](QV_BUILTIN_PARAMS) {
         const int x = ARG_INT(0), y = ARG_INT(1);
         GR_D3D_SetMouseScreenPos(x, y);
     },
     2},
    {"display_set_windows_alternate_sync", [](QV_BUILTIN_PARAMS) { Result_Real(result, 0.0); }, 1},
    {"display_set_ui_visibility", [](QV_BUILTIN_PARAMS) { Result_Real(result, 0.0); }, 1},
    {"display_set_timing_method",
     [](QV_BUILTIN_PARAMS) {
         const int method = ARG_INT(0);
         // Method 0 selects sleep timing and 1 turns it off; another number changes nothing. The
         // getter below maps the flag back to the same numbers.
         if (method == 0) g_FramePacing.sleepTiming = true;
         if (method == 1) g_FramePacing.sleepTiming = false;
     },
     1},
    {"display_get_timing_method",
     [](QV_BUILTIN_PARAMS) { Result_Real(result, g_FramePacing.sleepTiming ? 0.0 : 1.0); }, 0},
    {"display_set_sleep_margin", [](QV_BUILTIN_PARAMS) { Timing_SetSleepMargin(ARG_INT(0)); }, 1},
    {"display_get_sleep_margin",
     [](QV_BUILTIN_PARAMS) { Result_Real(result, static_cast<uint32_t>(Timing_GetSleepMargin())); }, 0},
};

}  // namespace

void Graphics_RegisterDisplayBuiltins() { Graphics_AddBuiltins(kDisplayBuiltins); }

void Graphics_RegisterColourBuiltins()
{
    Graphics_AddBuiltins(kColourBuiltins);
    Graphics_AddBuiltins(kColourMakers);
}
