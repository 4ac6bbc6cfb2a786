// The window built-ins: each fetches its arguments and calls the window routine behind it.
#include <vector>

#include "game/Window.h"
#include "input/Input.h"
#include "value/Array.h"
#include "value/Arguments.h"
#include "value/BuiltinResult.h"
#include "value/RValue.h"
#include "vm/BuiltinTable.h"

namespace {

// Getters read no arguments and setters give no result.
#define QV_WINDOW_BUILTIN(name) \
    void name([[maybe_unused]] RValue* result, CInstance*, CInstance*, [[maybe_unused]] int32_t argc, [[maybe_unused]] RValue* args)

// A new array of the values as reals.
void ReturnRealArray(RValue* result, const std::vector<double>& values)
{
    // The array is put into the result cell before its length is set, so a resize that fails
    // returns early with no element written.
    RefDynamicArrayOfRValue* array = Array_MakeEmptyInCell(nullptr, result);
    if (!Array_Resize(array, static_cast<int32_t>(values.size()))) return;
    // Elements are written only after the resize, which has to provide the slots 0 to size - 1
    // that this loop indexes.
    for (size_t i = 0; i < values.size(); ++i) RValue_InitReal(&array->m_Array[i], values[i]);
}

QV_WINDOW_BUILTIN(GetCaption)
{
    // The pointer refers to the caption string kept by the window code, so it is good only until
    // the next caption change.
    RValue_SetString(result, Window_GetCaption());
}

// Not forced, unlike the call in Window_Create: a script that sets the same caption every step
// costs one string comparison.
QV_WINDOW_BUILTIN(SetCaption) { Window_SetCaption(Arg_GetString(args, argc, 0), false); }
// Alpha never reaches the script: after setting 0x1FF0000 this answers 0xFF0000.
QV_WINDOW_BUILTIN(GetColour) { Result_Real(result, Window_GetColour()); }
// Read as signed and then reinterpreted, so -1 becomes 0xFFFFFFFF and is stored as opaque white.
QV_WINDOW_BUILTIN(SetColour) { Window_SetColour(static_cast<uint32_t>(Arg_GetInt32(args, argc, 0))); }
// Answers the value, not the table entry: after -12 it gives -12, although entry 10 is shown.
QV_WINDOW_BUILTIN(GetCursor) { Result_Real(result, Window_GetCursor()); }
// A value without an entry, such as -20, is remembered but leaves the shown cursor as it was.
QV_WINDOW_BUILTIN(SetCursor) { Window_SetCursor(Arg_GetInt32(args, argc, 0)); }

QV_WINDOW_BUILTIN(GetFullscreen)
{
    // What the result held is released before the boolean is written; in the other order the new
    // value would be the one released.
    RValue_Release(result);
    // This is the requested state, which changes at once, while the switch itself waits for the
    // countdown.
    RValue_InitBool(result, Window_GetFullscreen());
}

QV_WINDOW_BUILTIN(SetFullscreen) { Window_SetFullscreen(Arg_GetBool(args, argc, 0)); }
// Asks SDL for the present size, so straight after window_set_size it still gives the old one.
QV_WINDOW_BUILTIN(GetWidth) { Result_Real(result, Window_GetClientWidth()); }
QV_WINDOW_BUILTIN(GetHeight) { Result_Real(result, Window_GetClientHeight()); }
QV_WINDOW_BUILTIN(GetX) { Result_Real(result, Window_GetClientX()); }
QV_WINDOW_BUILTIN(GetY) { Result_Real(result, Window_GetClientY()); }
// Takes effect at once, whereas a size waits for the main loop.
QV_WINDOW_BUILTIN(SetPosition) { Window_SetPosition(Arg_GetInt32(args, argc, 0), Arg_GetInt32(args, argc, 1)); }
QV_WINDOW_BUILTIN(SetSize) { Window_SetSize(Arg_GetInt32(args, argc, 0), Arg_GetInt32(args, argc, 1)); }

QV_WINDOW_BUILTIN(SetRectangle)
{
    // Position and size are judged separately: with a width of 0 the size is dropped, but the
    // window still moves.
    Window_SetRectangle(Arg_GetInt32(args, argc, 0), Arg_GetInt32(args, argc, 1), Arg_GetInt32(args, argc, 2),
                        Arg_GetInt32(args, argc, 3));
}

QV_WINDOW_BUILTIN(Center) { Window_Center(); }
// Each limit is stored by itself and all four are applied together: a minimum width of 320 alone
// gives minimum 320 x 1 and maximum 32767 x 32767.
QV_WINDOW_BUILTIN(SetMinWidth) { Window_SetMinWidth(Arg_GetInt32(args, argc, 0)); }
QV_WINDOW_BUILTIN(SetMaxWidth) { Window_SetMaxWidth(Arg_GetInt32(args, argc, 0)); }
QV_WINDOW_BUILTIN(SetMinHeight) { Window_SetMinHeight(Arg_GetInt32(args, argc, 0)); }
QV_WINDOW_BUILTIN(SetMaxHeight) { Window_SetMaxHeight(Arg_GetInt32(args, argc, 0)); }
QV_WINDOW_BUILTIN(MouseGetX) { Result_Real(result, IO_GetWindowMouseX(0)); }
QV_WINDOW_BUILTIN(MouseGetY) { Result_Real(result, IO_GetWindowMouseY(0)); }
QV_WINDOW_BUILTIN(MouseSet) { Window_SetMouse(Arg_GetInt32(args, argc, 0), Arg_GetInt32(args, argc, 1)); }
QV_WINDOW_BUILTIN(ViewMouseGetX) { Result_Real(result, Window_ViewMouseX(Arg_GetInt32(args, argc, 0))); }
QV_WINDOW_BUILTIN(ViewMouseGetY) { Result_Real(result, Window_ViewMouseY(Arg_GetInt32(args, argc, 0))); }
QV_WINDOW_BUILTIN(ViewsMouseGetX) { Result_Real(result, Window_MouseRoomX(0)); }
QV_WINDOW_BUILTIN(ViewsMouseGetY) { Result_Real(result, Window_MouseRoomY(0)); }

QV_WINDOW_BUILTIN(GetVisibleRects)
{
    std::vector<double> values;
    Window_GetVisibleRects(Arg_GetReal(args, argc, 0), Arg_GetReal(args, argc, 1), Arg_GetReal(args, argc, 2),
                           Arg_GetReal(args, argc, 3), &values);
    // Two displays give an array of 16 reals.
    ReturnRealArray(result, values);
}

QV_WINDOW_BUILTIN(GetVisible) { Result_Real(result, Window_GetVisible() ? 1.0 : 0.0); }
// The window's border, icons, stacking and sizing stay as the game data made them.
QV_WINDOW_BUILTIN(Nothing) {}
// Gives a real 0 whatever was passed to the matching setter, which does nothing.
QV_WINDOW_BUILTIN(Zero) { Result_Real(result, 0.0); }

struct Entry {
    const char* name;
    BuiltinHandler handler;
    // Must cover the highest index the handler reads: SetRectangle reads 0 to 3, hence 4.
    int argc;
};

// Both spellings of colour share a handler, and Nothing can stand behind rows of 0 to 3 arguments
// because it reads none.
constexpr Entry kWindowBuiltins[] = {
    {"window_get_caption", GetCaption, 0},
    {"window_set_caption", SetCaption, 1},
    {"window_get_colour", GetColour, 0},
    {"window_get_color", GetColour, 0},
    {"window_set_colour", SetColour, 1},
    {"window_set_color", SetColour, 1},
    {"window_get_cursor", GetCursor, 0},
    {"window_set_cursor", SetCursor, 1},
    {"window_get_fullscreen", GetFullscreen, 0},
    {"window_set_fullscreen", SetFullscreen, 1},
    {"window_get_width", GetWidth, 0},
    {"window_get_height", GetHeight, 0},
    {"window_get_x", GetX, 0},
    {"window_get_y", GetY, 0},
    {"window_set_position", SetPosition, 2},
    {"window_set_size", SetSize, 2},
    {"window_set_rectangle", SetRectangle, 4},
    {"window_center", Center, 0},
    {"window_set_min_width", SetMinWidth, 1},
    {"window_set_max_width", SetMaxWidth, 1},
    {"window_set_min_height", SetMinHeight, 1},
    {"window_set_max_height", SetMaxHeight, 1},
    {"window_mouse_get_x", MouseGetX, 0},
    {"window_mouse_get_y", MouseGetY, 0},
    {"window_mouse_set", MouseSet, 2},
    {"window_view_mouse_get_x", ViewMouseGetX, 1},
    {"window_view_mouse_get_y", ViewMouseGetY, 1},
    {"window_views_mouse_get_x", ViewsMouseGetX, 0},
    {"window_views_mouse_get_y", ViewsMouseGetY, 0},
    {"window_get_visible_rects", GetVisibleRects, 4},
    {"window_get_visible", GetVisible, 0},
    {"window_default", Nothing, 0},
    {"window_view_mouse_set", Nothing, 3},
    {"window_views_mouse_set", Nothing, 2},
    {"window_set_visible", Nothing, 1},
    {"window_set_showborder", Nothing, 1},
    {"window_set_showicons", Nothing, 1},
    {"window_set_stayontop", Nothing, 1},
    {"window_set_sizeable", Nothing, 1},
    {"window_get_showborder", Zero, 0},
    {"window_get_showicons", Zero, 0},
    {"window_get_stayontop", Zero, 0},
    {"window_get_sizeable", Zero, 0},
};

}  // namespace

void Window_RegisterBuiltins()
{
    for (const Entry& entry : kWindowBuiltins) Code_Function_Add(entry.name, entry.handler, entry.argc);
}
