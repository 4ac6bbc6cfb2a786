// Touch gestures: every held left button of the ten mouse devices is a touch; per step a small
// state machine per gesture (tap, double tap, drag and flick for one finger, pinch and rotate
// for two) raises gesture events with a ds_map of details in event_data, first on the
// instances that were under the touch, then as global gesture events.
#pragma once

#include <cstdint>

// Gesture event sub-types; the global ones are 64 + these.
enum GestureEvent : int32_t {
    GESTURE_TAP = 0,
    GESTURE_DOUBLE_TAP = 1,
    GESTURE_DRAG_START = 2,
    GESTURE_DRAGGING = 3,
    GESTURE_DRAG_END = 4,
    GESTURE_FLICK = 5,
    GESTURE_PINCH_START = 6,
    GESTURE_PINCH_IN = 7,
    GESTURE_PINCH_OUT = 8,
    GESTURE_PINCH_END = 9,
    GESTURE_ROTATE_START = 10,
    GESTURE_ROTATING = 11,
    GESTURE_ROTATE_END = 12,
    GESTURE_GLOBAL = 64,
};

// The settings the gesture_* built-ins read and write (times in microseconds, distances in
// inches, speeds in inches per second, angles in degrees).
struct GestureSettings {
    int64_t dragTime = 160000;
    double dragDistance = 0.1;
    double flickSpeed = 2.0;
    int64_t doubleTapTime = 100000;
    double doubleTapDistance = 0.1;
    double pinchDistance = 0.1;
    double pinchAngleTowards = 45.0;
    double pinchAngleAway = 45.0;
    int64_t rotateTime = 160000;
    double rotateAngle = 5.0;
    bool tapCount = true;
};
extern GestureSettings g_GestureSettings;

// The per-step driver (the start of the mouse phase, newer-format games only).
void Gesture_Process();
// Ends every touch, gesture and event (the maps destroyed).
void Gesture_Shutdown();
// The clock the gestures measure time with (microseconds); null puts back the program clock.
using GestureClock = int64_t (*)();
void Gesture_SetClock(GestureClock clock);
// The gesture_* built-ins.
void Gesture_RegisterBuiltins();
