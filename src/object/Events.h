// Events and their dispatch: the compiled code an object attaches to an (event type, sub-type)
// pair, run on one instance as self with another as other. Every event of the program runs
// through PerformEvent, which keeps the current-event state and the nesting depth; the gate in
// front of it holds events back while a room change is pending.
#pragma once

#include <cstdint>

class CCode;
class CInstance;
class DataReader;
struct RValue;

// The event type numbers (the script constants carry the same values).
enum EventType : int32_t {
    EVENT_CREATE = 0,
    EVENT_DESTROY = 1,
    EVENT_ALARM = 2,
    EVENT_STEP = 3,
    EVENT_COLLISION = 4,
    EVENT_KEYBOARD = 5,
    EVENT_MOUSE = 6,
    EVENT_OTHER = 7,
    EVENT_DRAW = 8,
    EVENT_KEYPRESS = 9,
    EVENT_KEYRELEASE = 10,
    EVENT_TRIGGER = 11,
    EVENT_CLEANUP = 12,
    EVENT_GESTURE = 13,
    EVENT_PRECREATE = 14,
    EVENT_TIMELINE_MOMENT = 100000,  // only as the current event type while a moment runs
};

// Sub-types of the step event.
enum StepEvent : int32_t { STEP_NORMAL = 0, STEP_BEGIN = 1, STEP_END = 2 };

// Sub-types of the draw event.
enum DrawEvent : int32_t {
    DRAW_NORMAL = 0,
    DRAW_GUI = 64,
    DRAW_RESIZE = 65,
    DRAW_BEGIN = 72,
    DRAW_END = 73,
    DRAW_GUI_BEGIN = 74,
    DRAW_GUI_END = 75,
    DRAW_PRE = 76,
    DRAW_POST = 77,
};

// Sub-types of the mouse event.
enum MouseEvent : int32_t {
    MOUSE_LEFT_BUTTON = 0,
    MOUSE_RIGHT_BUTTON = 1,
    MOUSE_MIDDLE_BUTTON = 2,
    MOUSE_NO_BUTTON = 3,
    MOUSE_LEFT_PRESSED = 4,
    MOUSE_RIGHT_PRESSED = 5,
    MOUSE_MIDDLE_PRESSED = 6,
    MOUSE_LEFT_RELEASED = 7,
    MOUSE_RIGHT_RELEASED = 8,
    MOUSE_MIDDLE_RELEASED = 9,
    MOUSE_ENTER = 10,
    MOUSE_LEAVE = 11,
    MOUSE_GLOBAL_PRESS = 12,
    MOUSE_GLOBAL_RELEASE = 13,
    MOUSE_JOYSTICK1_LEFT = 16,
    MOUSE_JOYSTICK1_BUTTON1 = 21,
    MOUSE_JOYSTICK2_LEFT = 31,
    MOUSE_JOYSTICK2_BUTTON1 = 36,
    MOUSE_GLOBAL_LEFT_BUTTON = 50,
    MOUSE_GLOBAL_RIGHT_BUTTON = 51,
    MOUSE_GLOBAL_MIDDLE_BUTTON = 52,
    MOUSE_GLOBAL_LEFT_PRESSED = 53,
    MOUSE_GLOBAL_RIGHT_PRESSED = 54,
    MOUSE_GLOBAL_MIDDLE_PRESSED = 55,
    MOUSE_GLOBAL_LEFT_RELEASED = 56,
    MOUSE_GLOBAL_RIGHT_RELEASED = 57,
    MOUSE_GLOBAL_MIDDLE_RELEASED = 58,
    MOUSE_WHEEL_UP = 60,
    MOUSE_WHEEL_DOWN = 61,
};

// Sub-types of the other event.
enum OtherEvent : int32_t {
    OTHER_OUTSIDE_ROOM = 0,
    OTHER_INTERSECT_BOUNDARY = 1,
    OTHER_GAME_START = 2,
    OTHER_GAME_END = 3,
    OTHER_ROOM_START = 4,
    OTHER_ROOM_END = 5,
    OTHER_NO_MORE_LIVES = 6,
    OTHER_ANIMATION_END = 7,
    OTHER_END_OF_PATH = 8,
    OTHER_NO_MORE_HEALTH = 9,
    OTHER_USER0 = 10,  // user events 0 to 15: 10 to 25
    OTHER_CLOSE_BUTTON = 30,
    OTHER_OUTSIDE_VIEW0 = 40,
    OTHER_BOUNDARY_VIEW0 = 50,
    OTHER_ANIMATION_UPDATE = 58,
    OTHER_ANIMATION_EVENT = 59,
};

// The asynchronous events: sub-types of the other event from 60 on.
enum AsyncEventNumber : int32_t {
    ASYNC_IMAGE_LOADED = 60,
    ASYNC_SOUND_LOADED = 61,
    ASYNC_HTTP = 62,
    ASYNC_DIALOG = 63,
    ASYNC_IAP = 66,
    ASYNC_CLOUD = 67,
    ASYNC_NETWORKING = 68,
    ASYNC_STEAM = 69,
    ASYNC_SOCIAL = 70,
    ASYNC_PUSH = 71,
    ASYNC_SAVE_LOAD = 72,
    ASYNC_AUDIO_RECORDING = 73,
    ASYNC_AUDIO_PLAYBACK = 74,
    ASYNC_SYSTEM_EVENT = 75,
    ASYNC_BROADCAST_MESSAGE = 76,
};

// At most this many events nest; the next one is refused with a runtime error.
constexpr int32_t kEventNestingLimit = 32;

class CEvent {
public:
    CEvent() = default;
    // Deletes the code object it made.
    ~CEvent();
    CEvent(const CEvent&) = delete;
    CEvent& operator=(const CEvent&) = delete;

    // Reads the part of an event record that follows its sub-type: a word not used here, then
    // the file offset of the action record, whose word at +32 is the code entry index. With a
    // code chunk the event gets a code object of that entry. False when the record or the action
    // does not lie inside the data.
    bool Load(DataReader& file, int64_t recordOffset);
    // Runs the code on self and other with argument_relative cleared; the interpreter's success.
    bool Execute(CInstance* self, CInstance* other);
    // object_event_clear on an own event changes no event.
    void Clear() {}
    // Timeline preparation.
    bool Prepare() { return true; }

    CCode* m_pCode = nullptr;  // null when the game data carries no code chunk
    int32_t m_definer = -1;    // the object that defines it; inherited and linked entries keep it
};

// The flag behind the built-in variable argument_relative; cleared while an event's code runs.
extern bool g_ArgumentRelative;

// The current event (read by event_type, event_number and event_object): a dispatch sets it for
// the length of the event and puts the previous one back. During an event the object is the
// one that defines the running event; during a timeline moment the type is 100000, the number
// the moment's time and the object the timeline's index.
int32_t Event_CurrentType();
int32_t Event_CurrentNumber();
int32_t Event_CurrentObject();
// Events running inside PerformEvent now.
int32_t Event_Depth();

// The core: the event of the object's map (inherited and linked ones included) on self, the
// 33rd nested one refused. Nothing for an object or event that does not exist.
void PerformEvent(CInstance* self, CInstance* other, int32_t objectIndex, int32_t type, int32_t subType);
// The gate in front of PerformEvent: nothing without a current room; clean-up events unless an
// error is pending; while a room change is pending only create, destroy, alarm, other and
// pre-create events, and only for a persistent instance or in a persistent room.
void Event_PerformChecked(CInstance* self, CInstance* other, int32_t objectIndex, int32_t type, int32_t subType);
// The event of self's own object on self; a script exception that escapes it goes to the
// unhandled-exception report. Nothing for a null self.
void Event_Perform(CInstance* self, CInstance* other, int32_t type, int32_t subType);
// The event on every active instance of the current room, with other = self; nothing while a
// room change is pending or without a room. The next instance is taken before the event runs.
void Event_PerformAll(int32_t type, int32_t subType);
// One moment of a timeline on self (not counted in the nesting depth); nothing while a room
// change is pending or for a timeline or moment that does not exist.
void Event_PerformMoment(CInstance* self, CInstance* other, int32_t timelineIndex, int32_t momentIndex);

// Readable names for the runtime error report. Each answers text in a buffer of its own that
// its next call overwrites: descriptions are cut to 511 characters, key names to 63.
const char* Event_GetDescription(int32_t type, int32_t subType);
const char* Event_GetKeyName(int32_t key);
const char* Event_GetMouseName(int32_t subType);
const char* Event_GetOtherName(int32_t subType);
const char* Event_GetAsyncName(int32_t subType);

// The event built-ins; none sets a result.
// event_inherited (): the running event of the parent of the object that defines it.
void F_EventInherited(RValue* result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
// event_perform (type, number): that event of self's own object.
void F_EventPerform(RValue* result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
// event_user (n): the user event n (other event 10 + n).
void F_EventUser(RValue* result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
// event_perform_object (object, type, number): that object's event on self.
void F_EventPerformObject(RValue* result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
