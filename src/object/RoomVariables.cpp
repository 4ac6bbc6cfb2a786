// The game-wide variables of the current room: which room runs and its neighbours in the room
// order, its size, caption, speed and persistence, its instances, its eight legacy backgrounds,
// its eight views, the legacy transition and the application surface. With no current room a
// getter answers -1 and a setter does nothing, unless a variable says otherwise; an index
// outside 0 to 7 addresses background or view 0.
#include "gfx/GraphicsFrame.h"
#include "object/ObjectHooks.h"
#include "object/VariableHooks.h"
#include "object/VariableSupport.h"
#include "platform/Console.h"
#include "platform/Timing.h"
#include "value/DepthList.h"
#include "vm/RuntimeError.h"

namespace {

constexpr int32_t kRoomRecords = 8;  // backgrounds and views
constexpr double kNoRoom = -1.0;
constexpr double kNoInstance = -4.0;

// How a setter turns the value into what the field stores.
enum class Store { Rounded, Float, Flag };

double Stored(Store store, const RValue* value)
{
    switch (store) {
    case Store::Rounded: return Var_Rounded(value);
    case Store::Float: return Var_Float(value);
    case Store::Flag: return Var_FlagRounded(value) ? 1.0 : 0.0;
    }
    return 0.0;
}

// ---- room settings ----

double RoomField_Get(CRoom* room, RoomField field)
{
    // Without the room's side a room's fields read 0.
    return g_VariableHooks.roomField != nullptr ? g_VariableHooks.roomField(room, field) : 0.0;
}

template <RoomField Field>
bool GetRoomField(CInstance*, int32_t, RValue* result)
{
    CRoom* room = Object_CurrentRoom();
    return Var_Answer(result, room != nullptr ? RoomField_Get(room, Field) : kNoRoom);
}

template <RoomField Field, Store How>
bool SetRoomField(CInstance*, int32_t, RValue* value)
{
    CRoom* room = Object_CurrentRoom();
    if (room == nullptr) return true;
    const double stored = Stored(How, value);
    if (g_VariableHooks.setRoomField != nullptr) g_VariableHooks.setRoomField(room, Field, stored);
    return true;
}

bool GetRoom(CInstance*, int32_t, RValue* result) { return Var_Answer(result, *g_VariableHooks.room); }

bool SetRoom(CInstance*, int32_t, RValue* value)
{
    const int32_t room = Var_Rounded(value);
    // The switch is carried out between frames; room reads the old index until then.
    if (g_VariableHooks.roomGoto != nullptr) g_VariableHooks.roomGoto(room, *g_VariableHooks.transitionKind);
    return true;
}

template <int32_t (*VariableHooks::*Hook)()>
bool GetRoomOrderEnd(CInstance*, int32_t, RValue* result)
{
    int32_t (*hook)() = g_VariableHooks.*Hook;
    // Without the room table there is no room to name.
    return Var_Answer(result, hook != nullptr ? hook() : kNoRoom);
}

bool GetTransitionKind(CInstance*, int32_t, RValue* result) { return Var_Answer(result, *g_VariableHooks.transitionKind); }

bool SetTransitionKind(CInstance*, int32_t, RValue* value)
{
    *g_VariableHooks.transitionKind = Var_Rounded(value);
    DebugConsole->Output("BUG: Room transitions don't function well - setting to 0 - look at Variable_BuiltIn SV_TransitionKind() .\n");
    *g_VariableHooks.transitionKind = 0;
    return true;
}

bool GetTransitionSteps(CInstance*, int32_t, RValue* result) { return Var_Answer(result, 0.0); }
bool SetTransitionSteps(CInstance*, int32_t, RValue*) { return true; }

bool GetApplicationSurface(CInstance*, int32_t, RValue* result)
{
    return Var_Answer(result, *g_VariableHooks.applicationSurface);
}

bool GetInstanceCount(CInstance*, int32_t, RValue* result)
{
    CRoom* room = Object_CurrentRoom();
    if (room == nullptr) return Var_Answer(result, kNoRoom);
    const InstanceList* list = Object_RoomActiveInstances(room);
    return Var_Answer(result, list != nullptr ? list->m_Count : 0);
}

bool GetInstanceId(CInstance*, int32_t arrayIndex, RValue* result)
{
    CRoom* room = Object_CurrentRoom();
    const InstanceList* list = room != nullptr ? Object_RoomActiveInstances(room) : nullptr;
    if (list == nullptr || arrayIndex < 0 || arrayIndex >= list->m_Count) return Var_Answer(result, kNoInstance);
    const CInstance* instance = list->m_pFirst;
    for (int32_t n = arrayIndex; n > 0 && instance != nullptr; --n) instance = instance->m_pNextDepth;
    return Var_Answer(result, instance != nullptr ? instance->i_id : kNoInstance);
}

bool GetRoomCaption(CInstance*, int32_t, RValue* result)
{
    CRoom* room = Object_CurrentRoom();
    const char* caption = room != nullptr && g_VariableHooks.roomCaption != nullptr ? g_VariableHooks.roomCaption(room) : nullptr;
    return Var_AnswerText(result, caption);
}

bool SetRoomCaption(CInstance*, int32_t, RValue* value)
{
    CRoom* room = Object_CurrentRoom();
    if (room == nullptr || g_VariableHooks.setRoomCaption == nullptr) return true;
    // A value that is not a string leaves the room without a caption.
    g_VariableHooks.setRoomCaption(room, Var_IsString(value) ? RValue_GetStringPtr(value) : nullptr);
    return true;
}

bool GetRoomSpeed(CInstance*, int32_t, RValue* result)
{
    if (Object_NewerFormat()) return Var_Answer(result, g_FrameTimer.GetFPS());
    CRoom* room = Object_CurrentRoom();
    return Var_Answer(result, room != nullptr ? RoomField_Get(room, RoomField::Speed) : kNoRoom);
}

bool SetRoomSpeed(CInstance*, int32_t, RValue* value)
{
    const double speed = Var_Real(value);
    if (Numeric_RoundToInt32OrZero(speed) < 1) {
        VM_Error("Trying to set the room speed to a value <= 0.");
        return false;
    }
    if (Object_NewerFormat()) {
        g_FrameTimer.SetFPS(speed);
        return true;
    }
    // The test rounds; the room keeps the value truncated (30.7 runs at 30).
    CRoom* room = Object_CurrentRoom();
    if (room != nullptr && g_VariableHooks.setRoomField != nullptr)
        g_VariableHooks.setRoomField(room, RoomField::Speed, Numeric_TruncToInt32(speed));
    return true;
}

// The room colour reads as an unsigned number.
bool GetRoomColour(CInstance*, int32_t, RValue* result)
{
    CRoom* room = Object_CurrentRoom();
    if (room == nullptr) return Var_Answer(result, kNoRoom);
    return Var_Answer(result, static_cast<uint32_t>(static_cast<int32_t>(RoomField_Get(room, RoomField::Colour))));
}

bool GetViewCurrent(CInstance*, int32_t, RValue* result)
{
    return Var_Answer(result, Object_CurrentRoom() != nullptr ? *g_VariableHooks.viewCurrent : kNoRoom);
}

// ---- backgrounds and views ----

// One of the eight records of a background or view: the field as the room's side answers it,
// and the field stored; without the room's side the records read 0 and keep nothing.
double RecordField(CRoom* room, int32_t k, BackgroundField field)
{
    return g_VariableHooks.backgroundField != nullptr ? g_VariableHooks.backgroundField(room, k, field) : 0.0;
}
double RecordField(CRoom* room, int32_t k, ViewField field)
{
    return g_VariableHooks.viewField != nullptr ? g_VariableHooks.viewField(room, k, field) : 0.0;
}
void StoreRecordField(CRoom* room, int32_t k, BackgroundField field, double value)
{
    if (g_VariableHooks.setBackgroundField != nullptr) g_VariableHooks.setBackgroundField(room, k, field, value);
}
void StoreRecordField(CRoom* room, int32_t k, ViewField field, double value)
{
    if (g_VariableHooks.setViewField != nullptr) g_VariableHooks.setViewField(room, k, field, value);
}

// The ports, the view rectangles and the angle change what is culled: the cull rectangle is
// made again, whether or not a room is current.
constexpr bool CullsAgain(BackgroundField) { return false; }
constexpr bool CullsAgain(ViewField field)
{
    return field == ViewField::XView || field == ViewField::YView || field == ViewField::WView || field == ViewField::HView ||
           field == ViewField::XPort || field == ViewField::YPort || field == ViewField::WPort || field == ViewField::HPort ||
           field == ViewField::Angle;
}

template <auto Field>
bool GetRecord(CInstance*, int32_t arrayIndex, RValue* result)
{
    CRoom* room = Object_CurrentRoom();
    if (room == nullptr) return Var_Answer(result, kNoRoom);
    return Var_Answer(result, RecordField(room, Var_Element(arrayIndex, kRoomRecords), Field));
}

template <auto Field, Store How>
bool SetRecord(CInstance*, int32_t arrayIndex, RValue* value)
{
    CRoom* room = Object_CurrentRoom();
    const double stored = Stored(How, value);
    if (room != nullptr) StoreRecordField(room, Var_Element(arrayIndex, kRoomRecords), Field, stored);
    if constexpr (CullsAgain(Field)) Graphics_InvalidateCullRect();
    return true;
}

// The width or height of the background resource a record names; 0 when it names none, also
// without a room.
template <bool Width>
bool GetBackgroundSize(CInstance*, int32_t arrayIndex, RValue* result)
{
    CRoom* room = Object_CurrentRoom();
    int32_t width = 0, height = 0;
    if (room == nullptr || g_VariableHooks.backgroundSize == nullptr) return Var_Answer(result, 0.0);
    const int32_t index = Numeric_TruncToInt32(RecordField(room, Var_Element(arrayIndex, kRoomRecords), BackgroundField::Index));
    if (!g_VariableHooks.backgroundSize(index, &width, &height)) return Var_Answer(result, 0.0);
    return Var_Answer(result, Width ? width : height);
}

using RF = RoomField;
using BF = BackgroundField;
using VF = ViewField;

constexpr BuiltinVariableEntry kRoomOrder[] = {
    {"room", GetRoom, SetRoom},
    {"room_first", GetRoomOrderEnd<&VariableHooks::roomFirst>, nullptr},
    {"room_last", GetRoomOrderEnd<&VariableHooks::roomLast>, nullptr},
    {"transition_kind", GetTransitionKind, SetTransitionKind},
    {"transition_steps", GetTransitionSteps, SetTransitionSteps},
};

constexpr BuiltinVariableEntry kRoomSettings[] = {
    {"instance_count", GetInstanceCount, nullptr},
    {"instance_id", GetInstanceId, nullptr},
    {"room_width", GetRoomField<RF::Width>, SetRoomField<RF::Width, Store::Rounded>},
    {"room_height", GetRoomField<RF::Height>, SetRoomField<RF::Height, Store::Rounded>},
    {"room_caption", GetRoomCaption, SetRoomCaption},
    {"room_speed", GetRoomSpeed, SetRoomSpeed},
    {"room_persistent", GetRoomField<RF::Persistent>, SetRoomField<RF::Persistent, Store::Flag>},
    // Each spelling has a slot of its own.
    {"background_color", GetRoomColour, SetRoomField<RF::Colour, Store::Rounded>},
    {"background_showcolor", GetRoomField<RF::ShowColour>, SetRoomField<RF::ShowColour, Store::Flag>},
    {"background_colour", GetRoomColour, SetRoomField<RF::Colour, Store::Rounded>},
    {"background_showcolour", GetRoomField<RF::ShowColour>, SetRoomField<RF::ShowColour, Store::Flag>},
    {"background_visible", GetRecord<BF::Visible>, SetRecord<BF::Visible, Store::Flag>},
    {"background_foreground", GetRecord<BF::Foreground>, SetRecord<BF::Foreground, Store::Flag>},
    {"background_index", GetRecord<BF::Index>, SetRecord<BF::Index, Store::Rounded>},
    {"background_x", GetRecord<BF::X>, SetRecord<BF::X, Store::Float>},
    {"background_y", GetRecord<BF::Y>, SetRecord<BF::Y, Store::Float>},
    {"background_width", GetBackgroundSize<true>, nullptr},
    {"background_height", GetBackgroundSize<false>, nullptr},
    {"background_htiled", GetRecord<BF::HTiled>, SetRecord<BF::HTiled, Store::Flag>},
    {"background_vtiled", GetRecord<BF::VTiled>, SetRecord<BF::VTiled, Store::Flag>},
    {"background_xscale", GetRecord<BF::XScale>, SetRecord<BF::XScale, Store::Float>},
    {"background_yscale", GetRecord<BF::YScale>, SetRecord<BF::YScale, Store::Float>},
    {"background_hspeed", GetRecord<BF::HSpeed>, SetRecord<BF::HSpeed, Store::Float>},
    {"background_vspeed", GetRecord<BF::VSpeed>, SetRecord<BF::VSpeed, Store::Float>},
    {"background_blend", GetRecord<BF::Blend>, SetRecord<BF::Blend, Store::Rounded>},
    {"background_alpha", GetRecord<BF::Alpha>, SetRecord<BF::Alpha, Store::Float>},
    {"view_enabled", GetRoomField<RF::ViewsEnabled>, SetRoomField<RF::ViewsEnabled, Store::Flag>},
    {"view_current", GetViewCurrent, nullptr},
    {"view_visible", GetRecord<VF::Visible>, SetRecord<VF::Visible, Store::Flag>},
    {"view_xview", GetRecord<VF::XView>, SetRecord<VF::XView, Store::Float>},
    {"view_yview", GetRecord<VF::YView>, SetRecord<VF::YView, Store::Float>},
    {"view_wview", GetRecord<VF::WView>, SetRecord<VF::WView, Store::Float>},
    {"view_hview", GetRecord<VF::HView>, SetRecord<VF::HView, Store::Float>},
    {"view_xport", GetRecord<VF::XPort>, SetRecord<VF::XPort, Store::Rounded>},
    {"view_yport", GetRecord<VF::YPort>, SetRecord<VF::YPort, Store::Rounded>},
    {"view_wport", GetRecord<VF::WPort>, SetRecord<VF::WPort, Store::Rounded>},
    {"view_hport", GetRecord<VF::HPort>, SetRecord<VF::HPort, Store::Rounded>},
    {"view_angle", GetRecord<VF::Angle>, SetRecord<VF::Angle, Store::Float>},
    {"view_hborder", GetRecord<VF::HBorder>, SetRecord<VF::HBorder, Store::Rounded>},
    {"view_vborder", GetRecord<VF::VBorder>, SetRecord<VF::VBorder, Store::Rounded>},
    {"view_hspeed", GetRecord<VF::HSpeed>, SetRecord<VF::HSpeed, Store::Rounded>},
    {"view_vspeed", GetRecord<VF::VSpeed>, SetRecord<VF::VSpeed, Store::Rounded>},
    {"view_object", GetRecord<VF::Object>, SetRecord<VF::Object, Store::Rounded>},
    // Without a room these two read -1 and keep nothing, as the other view variables do.
    {"view_surface_id", GetRecord<VF::SurfaceId>, SetRecord<VF::SurfaceId, Store::Rounded>},
    {"view_camera", GetRecord<VF::Camera>, SetRecord<VF::Camera, Store::Rounded>},
};

constexpr BuiltinVariableEntry kAppSurface[] = {
    {"application_surface", GetApplicationSurface, nullptr},
};

}  // namespace

BuiltinVariableRun Variables_RoomOrder() { return Var_Run(kRoomOrder); }
BuiltinVariableRun Variables_RoomSettings() { return Var_Run(kRoomSettings); }
BuiltinVariableRun Variables_AppSurface() { return Var_Run(kAppSurface); }
