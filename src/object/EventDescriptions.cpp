// The readable names of events that the runtime error report shows.
#include <cstdio>
#include <iterator>

#include "object/Events.h"
#include "value/InstanceServices.h"

namespace {

constexpr size_t kDescriptionSize = 512;
// Longer names are cut to 63 characters and the terminator, as snprintf never writes past the size
// it is given.
constexpr size_t kKeyNameSize = 64;  // also the other names within descriptions

struct NamedCode {
    int32_t code;
    const char* name;
};

// Only keys whose names do not follow from their code; letters, digits, keypad digits and function
// keys are worked out in Event_GetKeyName.
constexpr NamedCode kKeyNames[] = {
    {0, "<no key>"},     {1, "<any key>"},    {8, "<Backspace>"},  {9, "<Tab>"},       {13, "<Enter>"},
    {16, "<Shift>"},     {17, "<Ctrl>"},      {18, "<Alt>"},       {27, "<Escape>"},   {32, "<Space>"},
    {33, "<Page Up>"},   {34, "<Page Down>"}, {35, "<End>"},       {36, "<Home>"},     {37, "<Left>"},
    {38, "<Up>"},        {39, "<Right>"},     {40, "<Down>"},      {45, "<Insert>"},   {46, "<Delete>"},
    {106, "Keypad *"},   {107, "Keypad +"},   {109, "Keypad -"},   {110, "Keypad ."},  {111, "Keypad /"},
};

// Indexed directly by sub type 0 to 11, so the order of the entries matters and the range check in
// Event_GetMouseName must match their number.
constexpr const char* kMouseButtons[] = {
    "Left Button",   "Right Button",   "Middle Button",   "No Button",      "Left Pressed",  "Right Pressed",
    "Middle Pressed", "Left Released", "Right Released", "Middle Released", "Mouse Enter",   "Mouse Leave",
};
constexpr const char* kJoystickDirections[] = {"Left", "Right", "Up", "Down"};
// Entry 0 belongs to sub type 50 and the last one to 58.
constexpr const char* kGlobalMouse[] = {
    "Glob Left Button",   "Glob Right Button",   "Glob Middle Button",   "Glob Left Pressed",   "Glob Right Pressed",
    "Glob Middle Pressed", "Glob Left Released", "Glob Right Released", "Glob Middle Released",
};

// Indexed by sub type 0 to 9; the order must stay as it is.
constexpr const char* kOtherNames[] = {
    "Outside Room", "Intersect Boundary", "Game Start",  "Game End",    "Room Start",
    "Room End",     "No More Lives",      "Animation End", "End Of Path", "No More Health",
};

// Searched by code because the numbers have gaps: 64 and 65, for example, have no entry and come
// out as unknown.
constexpr NamedCode kAsyncNames[] = {
    {60, "Image Loaded"}, {61, "Sound Loaded"},    {62, "HTTP"},            {63, "Dialog"},           {66, "IAP"},
    {67, "Cloud"},        {68, "Networking"},      {69, "Steam"},           {70, "Social"},           {71, "Push"},
    {72, "Save-Load"},    {73, "Audio Recording"}, {74, "Audio Playback"}, {75, "System Event"},
};

// A linear search that gives null when the code is not listed; each caller picks its own fallback.
const char* Find(const NamedCode* table, size_t count, int32_t code)
{
    for (size_t i = 0; i < count; ++i)
        if (table[i].code == code) return table[i].name;
    return nullptr;
}

}  // namespace

// The text sits in a static buffer that the next call overwrites, so a caller that needs it longer
// must copy it. The table is tried first, then the ranges.
const char* Event_GetKeyName(int32_t key)
{
    static char text[kKeyNameSize];
    if (const char* name = Find(kKeyNames, std::size(kKeyNames), key)) {
        std::snprintf(text, sizeof text, "%s", name);
    } else if ((key >= 48 && key <= 57) || (key >= 65 && key <= 90)) {
        // These codes equal the ASCII characters, so 65 gives "A-key" and 48 gives "0-key".
        std::snprintf(text, sizeof text, "%c-key", static_cast<char>(key));
    } else if (key >= 96 && key <= 105) {
        // 96 gives "Keypad-0" and 105 gives "Keypad-9".
        std::snprintf(text, sizeof text, "Keypad-%d", key - 96);
    } else if (key >= 112 && key <= 123) {
        // 112 gives "F1" and 123 gives "F12".
        std::snprintf(text, sizeof text, "F%d", key - 111);
    } else {
        std::snprintf(text, sizeof text, "<unknown>");
    }
    return text;
}

// Sorts the sub type into a range and notes a name, a joystick number and a button number, then
// builds the text from whichever were set. Codes between the ranges, such as 12 or 20, keep the
// name "<unknown>".
const char* Event_GetMouseName(int32_t subType)
{
    static char text[kKeyNameSize];
    const char* name = "<unknown>";
    int32_t button = 0;
    int32_t joystick = 0;
    if (subType >= 0 && subType <= 11) {
        name = kMouseButtons[subType];
    } else if (subType >= 16 && subType <= 19) {
        joystick = 1;
        name = kJoystickDirections[subType - 16];
    } else if (subType >= 21 && subType <= 28) {
        joystick = 1;
        // 21 to 28 become buttons 1 to 8; the second joystick does the same with 36 to 43.
        button = subType - 20;
    } else if (subType >= 31 && subType <= 34) {
        joystick = 2;
        name = kJoystickDirections[subType - 31];
    } else if (subType >= 36 && subType <= 43) {
        joystick = 2;
        button = subType - 35;
    } else if (subType >= 50 && subType <= 58) {
        name = kGlobalMouse[subType - 50];
    } else if (subType == 60) {
        name = "Mouse Wheel Up";
    } else if (subType == 61) {
        name = "Mouse Wheel Down";
    }
    // Buttons are tested before directions, because a button code sets the joystick number too and
    // leaves name at "<unknown>". So 23 reads "Joystick 1 Button 3", and 32 reads "Joystick 2
    // Right".
    if (button > 0)
        std::snprintf(text, sizeof text, "Joystick %d Button %d", joystick, button);
    else if (joystick > 0)
        std::snprintf(text, sizeof text, "Joystick %d %s", joystick, name);
    else
        std::snprintf(text, sizeof text, "%s", name);
    return text;
}

const char* Event_GetOtherName(int32_t subType)
{
    static char text[kKeyNameSize];
    // The range check guards the array index. The user and view ranges print their offset from the
    // first code, so OTHER_USER0 + 3 reads "User Defined 3".
    if (subType >= 0 && subType <= 9)
        std::snprintf(text, sizeof text, "%s", kOtherNames[subType]);
    else if (subType >= OTHER_USER0 && subType <= OTHER_USER0 + 15)
        std::snprintf(text, sizeof text, "User Defined %d", subType - OTHER_USER0);
    else if (subType == OTHER_CLOSE_BUTTON)
        std::snprintf(text, sizeof text, "Close Button");
    else if (subType >= OTHER_OUTSIDE_VIEW0 && subType <= OTHER_OUTSIDE_VIEW0 + 7)
        std::snprintf(text, sizeof text, "Outside View %d", subType - OTHER_OUTSIDE_VIEW0);
    else if (subType >= OTHER_BOUNDARY_VIEW0 && subType <= OTHER_BOUNDARY_VIEW0 + 7)
        std::snprintf(text, sizeof text, "Boundary View %d", subType - OTHER_BOUNDARY_VIEW0);
    else if (subType == OTHER_ANIMATION_UPDATE)
        std::snprintf(text, sizeof text, "Animation Update");
    else
        std::snprintf(text, sizeof text, "<unknown>");
    return text;
}

const char* Event_GetAsyncName(int32_t subType)
{
    static char text[kKeyNameSize];
    const char* name = Find(kAsyncNames, std::size(kAsyncNames), subType);
    // Copied through "%s" so that the name is treated as plain text and not as a format.
    std::snprintf(text, sizeof text, "%s", name != nullptr ? name : "<unknown>");
    return text;
}

const char* Event_GetDescription(int32_t type, int32_t subType)
{
    // Separate from the buffers of the name functions, whose text is formatted into this one;
    // sharing a buffer would make snprintf read and write the same memory. It too is overwritten
    // by the next call.
    static char text[kDescriptionSize];
    switch (type) {
    case EVENT_CREATE: std::snprintf(text, sizeof text, "Create Event"); break;
    case EVENT_DESTROY: std::snprintf(text, sizeof text, "Destroy Event"); break;
    case EVENT_ALARM: std::snprintf(text, sizeof text, "Alarm Event for alarm %d", subType); break;
    case EVENT_STEP: std::snprintf(text, sizeof text, " Step Event%d", subType); break;
    // For a collision the sub type is an object index, so the object's name is looked up.
    case EVENT_COLLISION: std::snprintf(text, sizeof text, " Step Event%s", Object_GetName(subType)); break;
    case EVENT_KEYBOARD: std::snprintf(text, sizeof text, "Keyboard Event for %s Key", Event_GetKeyName(subType)); break;
    case EVENT_MOUSE: std::snprintf(text, sizeof text, "Mouse Event for %s", Event_GetMouseName(subType)); break;
    case EVENT_OTHER:
        // One event type covers both groups, and the first asynchronous code divides them. Each
        // group has its own name lookup, and both fall back to "<unknown>".
        if (subType < ASYNC_IMAGE_LOADED)
            std::snprintf(text, sizeof text, "Other Event: %s", Event_GetOtherName(subType));
        else
            std::snprintf(text, sizeof text, "Async Event: %s", Event_GetAsyncName(subType));
        break;
    case EVENT_DRAW: std::snprintf(text, sizeof text, "Draw Event"); break;
    case EVENT_KEYPRESS: std::snprintf(text, sizeof text, "Key Press Event for %s Key", Event_GetKeyName(subType)); break;
    case EVENT_KEYRELEASE: std::snprintf(text, sizeof text, "Key Release Event for %s Key", Event_GetKeyName(subType)); break;
    case EVENT_PRECREATE: std::snprintf(text, sizeof text, "PreCreate Event"); break;
    // A type without a case still gives a printable text and never null, so the error report can
    // use the result directly.
    default: std::snprintf(text, sizeof text, "<Unknown Event>"); break;
    }
    return text;
}
