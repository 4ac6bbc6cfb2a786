/*
 * Gives the built-in variables their access to the game's state. Game_InstallVariableServices
 * fills the hook tables in two ways: plain values such as score are bound by address and are read
 * and written directly, while whatever needs a conversion, a device number or a side effect goes
 * through a function. Room, background and view records are reached by a reader and a writer for
 * each kind, which switch on a field name and carry every value as a double. The writers do no
 * rounding of their own, so they depend on the variable layer having prepared the value.
 */
#include "game/VariableServices.h"

#include <ctime>

#include "builtins/Builtins.h"
#include "ext/Extensions.h"
#include "ext/Steam.h"
#include "game/Commands.h"
#include "game/DebugOverlay.h"
#include "game/FrameStep.h"
#include "game/GameHeader.h"
#include "game/MainLoop.h"
#include "game/ProcessServices.h"
#include "game/RunState.h"
#include "game/Window.h"
#include "input/Input.h"
#include "object/VariableHooks.h"
#include "render/WindowState.h"
#include "room/Layers.h"
#include "room/RoomDrawing.h"
#include "room/Room.h"
#include "room/RoomTable.h"
#include "room/Rooms.h"
#include "sprite/Background.h"
#include "sprite/Font.h"

namespace {

// The pointer belongs to the header's string and holds only until that string is changed, so a
// caller that needs the text longer must copy it.
const char* WindowCaption() { return g_GameHeader.windowCaption.c_str(); }
const char* DisplayName() { return g_GameHeader.displayName.c_str(); }

// Device 0 of the mouse.
int MouseButton() { return IO_GetMouseButton(0); }
// The IO setter takes the button first and the device second; with two whole numbers, a swap would
// compile unnoticed.
void SetMouseButton(int button) { IO_SetMouseButton(button, 0); }
int MouseLastButton() { return IO_GetMouseLastButton(0); }
void SetMouseLastButton(int button) { IO_SetMouseLastButton(button, 0); }
int MouseRoomX() { return Window_MouseRoomX(0); }
int MouseRoomY() { return Window_MouseRoomY(0); }
const char* ConfigName() { return g_GameHeader.configName.c_str(); }
uint32_t SteamAppId() { return g_GameHeader.steamAppId; }
// Cuts the executable path at its last slash: "/opt/game/run" gives "/opt/game", and a bare "run"
// gives ".".
const char* ProgramFolder()
{
    // Static so that the returned pointer outlives the call; the next call rewrites the text and
    // may move it.
    static std::string folder;
    folder = Win32_GetExePath();
    const size_t slash = folder.find_last_of('/');
    folder = slash == std::string::npos ? "." : folder.substr(0, slash);
    return folder.c_str();
}

// Passes the std::tm fields on unadjusted, so the month runs from 0 to 11 and the year counts from
// 1900. The values are positional and must stay in the order of VariableDate's members.
void CurrentDate(VariableDate* date)
{
    const std::tm now = Date_GetCurrentTime();
    *date = VariableDate{now.tm_sec, now.tm_min, now.tm_hour, now.tm_mday, now.tm_mon, now.tm_year, now.tm_wday};
}

// ---- the current room's records: each field as the variable reads it, and stored as given
// (the variable has rounded it, taken it to single precision or made a flag of it already) ----

double ReadRoomField(CRoom* room, ::RoomField field)
{
    switch (field) {
    case RoomField::Width: return room->m_width;
    case RoomField::Height: return room->m_height;
    case RoomField::Speed: return room->m_speed;
    case RoomField::Persistent: return room->m_persistent ? 1.0 : 0.0;
    case RoomField::Colour: return room->m_colour;
    case RoomField::ShowColour: return room->m_showColour ? 1.0 : 0.0;
    case RoomField::ViewsEnabled: return room->m_viewsEnabled ? 1.0 : 0.0;
    }
    // Reached only for a value outside the listed fields, as each case returns.
    return 0.0;
}

// The stored values are whole numbers, single-precision reals or flags already, so the casts
// below lose nothing.
int32_t Whole(double value) { return static_cast<int32_t>(value); }

// The counterpart of ReadRoomField: a field added to one needs its case in the other, or it will
// read as 0 or ignore what is stored. Flags take any value but 0 as true.
void StoreRoomField(CRoom* room, RoomField field, double value)
{
    switch (field) {
    case RoomField::Width: room->m_width = Whole(value); return;
    case RoomField::Height: room->m_height = Whole(value); return;
    case RoomField::Speed: room->m_speed = Whole(value); return;
    case RoomField::Persistent: room->m_persistent = value != 0.0; return;
    case RoomField::Colour: room->m_colour = Whole(value); return;
    case RoomField::ShowColour: room->m_showColour = value != 0.0; return;
    case RoomField::ViewsEnabled: room->m_viewsEnabled = value != 0.0; return;
    }
}

const char* RoomCaption(CRoom* room) { return room->m_pCaption; }

// RoomCaption hands out the room's own pointer, so the text given here may be the current caption.
// It is therefore copied before the old one is freed; the other order would read freed memory.
void SetRoomCaption(CRoom* room, const char* text)
{
    char* copy = Room_CopyText(text);
    QV_FREE(room->m_pCaption);
    room->m_pCaption = copy;
}

// Uses k as it comes, with no range check, so the caller must pass the index of an entry that
// exists in the room's array.
double ReadBackgroundField(CRoom* room, int32_t k, BackgroundField field)
{
    const CRoomBackground& b = *room->m_pBackgrounds[k];
    switch (field) {
    case BackgroundField::Visible: return b.visible ? 1.0 : 0.0;
    case BackgroundField::Foreground: return b.foreground ? 1.0 : 0.0;
    case BackgroundField::Index: return b.index;
    case BackgroundField::X: return b.x;
    case BackgroundField::Y: return b.y;
    case BackgroundField::HTiled: return b.tileHorizontally ? 1.0 : 0.0;
    case BackgroundField::VTiled: return b.tileVertically ? 1.0 : 0.0;
    case BackgroundField::HSpeed: return b.hspeed;
    case BackgroundField::VSpeed: return b.vspeed;
    case BackgroundField::XScale: return b.xscale;
    case BackgroundField::YScale: return b.yscale;
    case BackgroundField::Blend: return b.blend;
    case BackgroundField::Alpha: return b.alpha;
    }
    return 0.0;
}

// The index rule of ReadBackgroundField holds here too: k is not checked.
void StoreBackgroundField(CRoom* room, int32_t k, BackgroundField field, double value)
{
    CRoomBackground& b = *room->m_pBackgrounds[k];
    // Used for the single-precision fields alone. The whole-number fields convert from the double
    // itself, since a float cannot hold every whole number above 16777216: 16777217 would turn
    // into 16777216.
    const float f = static_cast<float>(value);
    switch (field) {
    case BackgroundField::Visible: b.visible = value != 0.0; return;
    case BackgroundField::Foreground: b.foreground = value != 0.0; return;
    case BackgroundField::Index: b.index = Whole(value); return;
    case BackgroundField::X: b.x = f; return;
    case BackgroundField::Y: b.y = f; return;
    case BackgroundField::HTiled: b.tileHorizontally = value != 0.0; return;
    case BackgroundField::VTiled: b.tileVertically = value != 0.0; return;
    case BackgroundField::HSpeed: b.hspeed = f; return;
    case BackgroundField::VSpeed: b.vspeed = f; return;
    case BackgroundField::XScale: b.xscale = f; return;
    case BackgroundField::YScale: b.yscale = f; return;
    case BackgroundField::Blend: b.blend = Whole(value); return;
    case BackgroundField::Alpha: b.alpha = f; return;
    }
}

// Mixes two kinds of storage: position, size and angle of the view are reals, while port, border,
// speed, object, surface and camera are whole numbers. As for backgrounds, k must name an existing
// view.
double ReadViewField(CRoom* room, int32_t k, ViewField field)
{
    const CView& v = *room->m_pViews[k];
    switch (field) {
    case ViewField::Visible: return v.visible ? 1.0 : 0.0;
    case ViewField::XView: return v.viewX;
    case ViewField::YView: return v.viewY;
    case ViewField::WView: return v.viewWidth;
    case ViewField::HView: return v.viewHeight;
    case ViewField::XPort: return v.portX;
    case ViewField::YPort: return v.portY;
    case ViewField::WPort: return v.portWidth;
    case ViewField::HPort: return v.portHeight;
    case ViewField::Angle: return v.angle;
    case ViewField::HBorder: return v.hborder;
    case ViewField::VBorder: return v.vborder;
    case ViewField::HSpeed: return v.hspeed;
    case ViewField::VSpeed: return v.vspeed;
    case ViewField::Object: return v.object;
    case ViewField::SurfaceId: return v.surface;
    case ViewField::Camera: return v.camera;
    }
    return 0.0;
}

// The split between f and Whole must follow the member types of CView: a view keeps hspeed and
// vspeed as whole numbers, whereas a background keeps its own as floats.
void StoreViewField(CRoom* room, int32_t k, ViewField field, double value)
{
    CView& v = *room->m_pViews[k];
    const float f = static_cast<float>(value);
    switch (field) {
    case ViewField::Visible: v.visible = value != 0.0; return;
    case ViewField::XView: v.viewX = f; return;
    case ViewField::YView: v.viewY = f; return;
    case ViewField::WView: v.viewWidth = f; return;
    case ViewField::HView: v.viewHeight = f; return;
    case ViewField::XPort: v.portX = Whole(value); return;
    case ViewField::YPort: v.portY = Whole(value); return;
    case ViewField::WPort: v.portWidth = Whole(value); return;
    case ViewField::HPort: v.portHeight = Whole(value); return;
    case ViewField::Angle: v.angle = f; return;
    case ViewField::HBorder: v.hborder = Whole(value); return;
    case ViewField::VBorder: v.vborder = Whole(value); return;
    case ViewField::HSpeed: v.hspeed = Whole(value); return;
    case ViewField::VSpeed: v.vspeed = Whole(value); return;
    case ViewField::Object: v.object = Whole(value); return;
    case ViewField::SurfaceId: v.surface = Whole(value); return;
    case ViewField::Camera: v.camera = Whole(value); return;
    }
}

// The switch is carried out between frames. The legacy transition is not passed on: its kind
// is always 0 by the time a script can set room.
void RoomGoto(int32_t room, int32_t) { Command_RoomGoto(room); }

// On false, width and height are left as they were, so the caller must test the answer before
// using them. An index can exist and still have no data, hence the second check.
bool BackgroundSize(int32_t index, int32_t* width, int32_t* height)
{
    if (!Background_Exists(index)) return false;
    const CBackground* background = Background_Data(index);
    if (background == nullptr) return false;
    *width = background->GetWidth();
    *height = background->GetHeight();
    return true;
}

void LayerRemoveInstance(CRoom* room, CInstance* instance) { Layer_RemoveInstance(room, instance); }

// A layer made for a depth is no layer the scripts name.
int32_t StaticLayerId(CRoom* room, int32_t layerId)
{
    const CLayer* layer = Layer_GetFromId(room, layerId);
    // Gives -1 both for an unknown layer and for one made for a depth, so the caller cannot tell
    // the two apart.
    return layer != nullptr && !layer->dynamic ? layer->id : -1;
}

// Accepts any layer the room has, including one made for a depth, which StaticLayerId hides. With
// no such layer the answer is false and the instance is not touched.
bool LayerAddInstance(CRoom* room, int32_t layerId, CInstance* instance)
{
    CLayer* layer = Layer_GetFromId(room, layerId);
    if (layer == nullptr) return false;
    Layer_AddInstanceToLayer(room, layer, instance);
    return true;
}

void WindowSize(int32_t* width, int32_t* height)
{
    *width = g_GameWindowState.clientWidth;
    *height = g_GameWindowState.clientHeight;
}

}  // namespace

// The hooks keep addresses inside g_RunState, g_GameHeader and g_ApplicationSurface, so those
// objects may change their contents but must stay where they are. No value is read during
// installation.
void Game_InstallVariableServices()
{
    VariableHooks& v = g_VariableHooks;
    RunState& run = g_RunState;
    v.score = &run.score;
    v.lives = &run.lives;
    v.health = &run.health;
    v.showScore = &run.show_score;
    v.showLives = &run.show_lives;
    v.showHealth = &run.show_health;
    v.showScoreSet = &run.showScoreSet;
    v.captionScore = &run.caption_score;
    v.captionLives = &run.caption_lives;
    v.captionHealth = &run.caption_health;
    v.cursorSprite = &run.cursor_sprite;
    v.gameId = &run.game_id;
    // Gives the number of the current room for reading; a change of room goes through roomGoto
    // below, which queues a command instead of switching in the middle of a frame.
    v.room = &run.room;
    v.transitionKind = &run.transition_kind;
    // Room drawing keeps the view it is drawing.
    v.viewCurrent = &view_current;
    // Bound to the id member, so a new surface number is seen at once without installing again.
    v.applicationSurface = &g_ApplicationSurface.id;
    v.debuggerDisabled = &g_GameHeader.debuggerDisabled;

    v.windowCaption = WindowCaption;
    v.displayName = DisplayName;
    v.savePrefix = Win32_GetSavePrefix;
    v.exePath = Win32_GetExePath;

    v.fps = MainLoop_GetFPS;
    v.fpsReal = DebugOverlay_FpsReal;
    // Wrapped in a function, unlike the values above, so each read fetches delta_time anew.
    v.deltaTime = [] { return delta_time; };

    v.getKey = IO_GetKey;
    v.setKey = IO_SetKey;
    v.getLastKey = IO_GetLastKey;
    v.setLastKey = IO_SetLastKey;
    v.getLastChar = IO_GetLastChar;
    v.setLastChar = IO_SetLastChar;
    v.getKeyboardString = IO_GetKeyboardString;
    v.setKeyboardString = IO_SetKeyboardString;
    v.getMouseButton = MouseButton;
    v.setMouseButton = SetMouseButton;
    v.getMouseLastButton = MouseLastButton;
    v.setMouseLastButton = SetMouseLastButton;
    // These two are fixed to device 0, whereas the platform services further down get the Window
    // functions themselves and choose the device by argument.
    v.mouseRoomX = MouseRoomX;
    v.mouseRoomY = MouseRoomY;

    v.currentDate = CurrentDate;
    v.fontTexturePageSize = Font_GetTexturePageSize;
    v.setFontTexturePageSize = Font_SetTexturePageSize;
    // Only stored here; the variable layer decides when the platform's variables are registered.
    v.registerPlatformVariables = OS_RegisterVariables;
    g_PlatformVariableServices.windowSize = WindowSize;
    g_PlatformVariableServices.configName = ConfigName;
    g_PlatformVariableServices.mouseRoomX = Window_MouseRoomX;
    g_PlatformVariableServices.mouseRoomY = Window_MouseRoomY;
    g_SteamServices.appId = SteamAppId;
    g_SteamServices.programFolder = ProgramFolder;

    v.roomFirst = Room_First;
    v.roomLast = Room_Last;
    v.roomGoto = RoomGoto;
    // Each reader and its writer are installed as a pair and must agree on which fields they know.
    v.roomField = ReadRoomField;
    v.setRoomField = StoreRoomField;
    v.roomCaption = RoomCaption;
    v.setRoomCaption = SetRoomCaption;
    v.backgroundField = ReadBackgroundField;
    v.setBackgroundField = StoreBackgroundField;
    v.viewField = ReadViewField;
    v.setViewField = StoreViewField;
    v.backgroundSize = BackgroundSize;
    v.layerRemoveInstance = LayerRemoveInstance;
    v.staticLayerId = StaticLayerId;
    v.layerAddInstance = LayerAddInstance;
}
