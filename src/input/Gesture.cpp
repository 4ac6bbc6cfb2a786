/*
 * Turns held pointer devices into taps, double taps, drags, flicks, pinches and rotations, one
 * step per Gesture_Process call. A step samples the touches, updates the active gestures, which
 * queue events and may start successors, and delivers the queue to instances. It then deletes
 * finished gestures and starts new ones for unclaimed devices and matching touch pairs. One-finger
 * gestures hand over to each other (undecided to tap or drag, tap to double tap or drag), while
 * two-touch gestures look their touches up by number. The thresholds sit in one shared settings
 * object that the script built-ins at the end read and write.
 */
#include "input/Gesture.h"

#include <SDL.h>

#include <cmath>
#include <initializer_list>
#include <vector>

#include "input/BuiltinSupport.h"
#include "input/InputEvents.h"
#include "input/InputHooks.h"
#include "input/InputState.h"
#include "input/Input.h"
#include "platform/HookRegistry.h"
#include "platform/Numeric.h"
#include "platform/Timing.h"
#include "value/Instance.h"

// Read afresh at every test, so a script that changes a threshold also affects gestures already
// under way. Times are held in microseconds, distances in inches, angles in degrees.
GestureSettings g_GestureSettings;

namespace {

// Bounds how far back the rotation test can look: with one sample per step, 64 samples cover a
// little over a second at 60 steps per second.
constexpr int kRingSize = 64;
constexpr double kPi = 3.14159265358979323846;
constexpr double kDirectionTolerance = 45.0;  // degrees, the pinch test's fixed tolerance
// A touch that has moved no further than this counts as resting in the pinch test. At 96 dpi it is
// about a tenth of a pixel, so a move of one whole pixel (0.0104 inches) already counts as
// movement.
constexpr double kStillInches = 0.001;

GestureClock g_clock = nullptr;
const HookTable kGestureHooks("Gesture", {HookSlot{"clock", [] { return g_clock != nullptr; }, "tests time gestures on a clock of their own; the real clock by default"}});
// Microseconds. Gesture_Process reads it once and hands the value down, so everything in one step
// shares the same time.
int64_t Now() { return g_clock != nullptr ? g_clock() : Timing_Time(); }

double Seconds(int64_t microseconds) { return static_cast<double>(microseconds) / 1000000.0; }
double DegreesToRadians(double degrees) { return degrees * kPi / 180.0; }

// Pixels per inch on each axis, from the window hook when there is one, else from SDL's first
// display if video is running. An axis that comes back as zero or less falls back to 96, so
// callers can divide by the result.
void ScreenDpi(double* x, double* y)
{
    float dx = 0.0f, dy = 0.0f;
    if (g_InputWindow.displayDpi != nullptr) {
        g_InputWindow.displayDpi(&dx, &dy);
    } else if (SDL_WasInit(SDL_INIT_VIDEO) == 0 || SDL_GetDisplayDPI(0, nullptr, &dx, &dy) != 0) {
        dx = dy = 0.0f;
    }
    *x = dx > 0.0f ? dx : 96.0;
    *y = dy > 0.0f ? dy : 96.0;
}

// A window movement in inches, and its length.
double InchLength(double dx, double dy)
{
    double dpiX = 96.0, dpiY = 96.0;
    ScreenDpi(&dpiX, &dpiY);
    // Each axis is scaled by its own density before the length is taken; at 96 dpi a move of 96
    // pixels across and none down is 1 inch.
    return std::hypot(dx / dpiX, dy / dpiY);
}

// A position or a movement in whole window pixels. The equality test is what lets a drag notice
// that the finger has not moved.
struct Point {
    int32_t x = 0, y = 0;
    bool operator==(const Point&) const = default;
};

Point RawPosition(int device) { return {IO_GetWindowMouseX(device), IO_GetWindowMouseY(device)}; }
// Button 1 of a device stands for "finger down"; touches and gestures both judge press and release
// by this one test.
bool Holding(int device) { return IO_ButtonDown(1, device); }

// Room position of a window position: through a view, or as the mouse conversion gives it.
void ToRoom(int view, Point p, double* x, double* y)
{
    // Starting from the window position means that with neither hook set the point passes through
    // unconverted.
    int rx = p.x, ry = p.y;
    if (view >= 0 && g_InputWindow.windowToRoomInView != nullptr) {
        g_InputWindow.windowToRoomInView(view, p.x, p.y, &rx, &ry);
    } else if (g_InputWindow.windowToRoom != nullptr) {
        g_InputWindow.windowToRoom(p.x, p.y, &rx, &ry);
    }
    *x = rx;
    *y = ry;
}

void ToGui(Point p, double* x, double* y)
{
    float gx = 0.0f, gy = 0.0f;
    IO_WindowToGui(static_cast<float>(p.x), static_cast<float>(p.y), &gx, &gy);
    *x = gx;
    *y = gy;
}

// Minus one means no view, which ToRoom answers with the general window conversion.
int ViewAt(Point p) { return g_InputWindow.viewAtPoint != nullptr ? g_InputWindow.viewAtPoint(p.x, p.y) : -1; }

// ---- touches ----

struct Sample {
    int64_t time = 0;
    Point raw;
    // The position in inches, converted with the density at the time of sampling; the pinch and
    // rotation tests work on these and not on pixels.
    double inchX = 0.0, inchY = 0.0;
    double velocityX = 0.0, velocityY = 0.0;
};

// One press of one device, from button down to release. The number comes from a running counter,
// so a later press on the same device is a different touch, and gestures that remember the number
// cannot mistake one for the other.
struct Touch {
    int device = 0;
    int32_t number = 0;
    Sample start;
    Sample ring[kRingSize];
    int64_t samples = 0;  // taken so far; the ring holds the last 64
    bool ended = false;
    int64_t endTime = 0;

    // k = 0 the newest; k must be below Available().
    const Sample& Back(int64_t k) const { return ring[(samples - 1 - k) % kRingSize]; }
    // Needs at least one sample. Gesture_Process takes one before it puts a touch in the list, so
    // listed touches meet this.
    const Sample& Current() const { return Back(0); }
    int64_t Available() const { return samples < kRingSize ? samples : kRingSize; }

    // Appends a sample at the device's present position. The previous sample must be read before
    // the ring slot is written, and the counter goes up last because Back counts from it: after 65
    // samples the newest is in slot 0 and the oldest kept one, Back(63), in slot 1.
    void Take(int64_t t)
    {
        double dpiX = 96.0, dpiY = 96.0;
        ScreenDpi(&dpiX, &dpiY);
        Sample s;
        s.time = t;
        s.raw = RawPosition(device);
        s.inchX = s.raw.x / dpiX;
        s.inchY = s.raw.y / dpiY;
        if (samples > 0) {
            const Sample& previous = Current();
            const double elapsed = Seconds(t - previous.time);
            // Two samples with the same time would divide by zero; their velocity stays 0.
            if (elapsed > 0.0) {
                s.velocityX = (s.inchX - previous.inchX) / elapsed;
                s.velocityY = (s.inchY - previous.inchY) / elapsed;
            }
        } else {
            // The first sample is kept apart from the ring, so the point of the press survives
            // after the ring has wrapped round.
            start = s;
        }
        ring[samples % kRingSize] = s;
        ++samples;
    }
};

// Owns the touches, in order of their start. Gesture_Process deletes a touch one step after its
// release, Gesture_Shutdown deletes the rest.
std::vector<Touch*> g_touches;
int32_t g_touchCounter = 0;
int32_t g_gestureCounter = 0;

// Null once the touch has been deleted. Gestures look touches up this way each time and do not
// keep pointers, which would dangle after that.
Touch* FindTouch(int32_t number)
{
    for (Touch* t : g_touches)
        if (t->number == number) return t;
    return nullptr;
}

// ---- events ----

struct GestureEventRecord {
    // An event waiting for delivery. The map is an id, below zero when none was made, and
    // DestroyEvents releases it; the hits are instance ids and not pointers, because an instance
    // may vanish before its turn.
    int32_t subType;
    int32_t map;
    std::vector<int32_t> hits;
};
std::vector<GestureEventRecord> g_events;

// Collects the numeric fields of an event. The keys are stored as bare pointers, so they must
// outlive Create; the callers here pass string literals.
class MapBuilder {
public:
    void Add(const char* key, double value)
    {
        m_keys.push_back(key);
        m_values.push_back(value);
    }
    int32_t Create() const
    {
        if (g_InputData.createMap == nullptr) return -1;
        // The map hook takes a string beside each number; the null entries mark every field as
        // having no string.
        std::vector<const char*> strings(m_keys.size(), nullptr);
        return g_InputData.createMap(static_cast<int>(m_keys.size()), m_keys.data(), m_values.data(), strings.data());
    }

private:
    std::vector<const char*> m_keys;
    std::vector<double> m_values;
};

// Gathers the ids of instances that listen for the sub-type and lie under the point. The point is
// converted without a view, even for gestures that report positions through one. With append the
// result joins what the list holds, so one list can serve several sub-types.
void Gesture_HitList(int32_t subType, Point raw, std::vector<int32_t>* list, bool append)
{
    if (!append) list->clear();
    double rx = 0.0, ry = 0.0;
    ToRoom(-1, raw, &rx, &ry);
    struct Context {
        float x, y;
        std::vector<int32_t>* list;
    } context{static_cast<float>(rx), static_cast<float>(ry), list};
    // The callback captures nothing and receives its state through the void pointer.
    IO_ForEachEventInstance(INPUT_EVENT_GESTURE, subType, IO_NextPassNumber(), [](CInstance* instance, void* c) {
        auto* ctx = static_cast<Context*>(c);
        if (g_InputEvents.collidePoint == nullptr || !g_InputEvents.collidePoint(instance, ctx->x, ctx->y, true)) return;
        // An instance listening to several of a gesture's sub-types is found once for each;
        // keeping ids unique stops it from getting the same event twice.
        for (const int32_t id : *ctx->list)
            if (id == instance->i_id) return;
        ctx->list->push_back(instance->i_id);
    }, &context);
}

// Queues an event and makes its map at once, with the positions of this moment. Nothing reaches an
// instance until Gesture_DispatchEvents runs.
void Raise(int32_t subType, const MapBuilder& map, std::vector<int32_t> hits)
{
    g_events.push_back({subType, map.Create(), std::move(hits)});
}

// Releases the maps of the last step's events. It runs at the start of the next step, so the maps
// stay valid throughout delivery and until then.
void DestroyEvents()
{
    for (const GestureEventRecord& e : g_events)
        if (e.map >= 0 && g_InputData.destroyMap != nullptr) g_InputData.destroyMap(e.map);
    g_events.clear();
}

void SetEventData(int32_t map)
{
    if (g_InputEvents.setEventData != nullptr) g_InputEvents.setEventData(map);
}

// Delivers the queue in the order it was raised: for each event first the instances hit, then
// those listening for the global form of the sub-type, wherever they are. The event's map is set
// as current data around both rounds and reset to -1 after them.
void Gesture_DispatchEvents()
{
    for (const GestureEventRecord& e : g_events) {
        // Taken before any handler runs, so that instances created by handlers of this event have
        // a later serial and are passed over.
        const int64_t pass = IO_NextPassNumber();
        SetEventData(e.map);
        for (const int32_t id : e.hits) {
            CInstance* instance = Instance_FindById(id);
            // Looked up again for each delivery because an earlier handler may have destroyed or
            // deactivated the instance.
            if (instance == nullptr || !instance->IsActive() || instance->m_CreationSerial > pass) continue;
            // A drag, pinch or rotation uses one hit list for several sub-types, so an instance in
            // it may not handle this particular one.
            if (g_InputEvents.hasEvent != nullptr && !g_InputEvents.hasEvent(instance, INPUT_EVENT_GESTURE, e.subType)) continue;
            if (g_InputEvents.perform != nullptr) g_InputEvents.perform(instance, instance, INPUT_EVENT_GESTURE, e.subType);
        }
        const int32_t global = GESTURE_GLOBAL + e.subType;
        IO_ForEachEventInstance(INPUT_EVENT_GESTURE, global, pass, [](CInstance* instance, void* sub) {
            // The callback only reads the number, which is why the cast that drops const below is
            // harmless.
            if (g_InputEvents.perform != nullptr) g_InputEvents.perform(instance, instance, INPUT_EVENT_GESTURE, *static_cast<int32_t*>(sub));
        }, const_cast<int32_t*>(&global));
        SetEventData(-1);
    }
}

// ---- gestures ----

enum GestureKind : int32_t { KIND_UNDECIDED = 0, KIND_TAP = 1, KIND_DOUBLE_TAP = 2, KIND_DRAG = 3, KIND_PINCH = 4, KIND_ROTATE = 5 };
// A gesture begins as new (0) and ends as finished (-1); the positive states in between belong to
// each class.
constexpr int32_t kStateNew = 0, kStateFinished = -1;

class CGesture;
// Owns the active gestures. Setting the finished state does not delete a gesture; Gesture_Process
// does that after the events have been delivered.
std::vector<CGesture*> g_gestures;
// Takes ownership. It may be called from inside an Update, where it can make the list reallocate,
// so the update loop goes by index.
void Start(CGesture* gesture) { g_gestures.push_back(gesture); }

// The base of the gesture state machines. Update advances one step; Gesture_Process sets
// m_previousUpdate only after it returns, so during Update that field still holds the time of the
// step before. A gesture started within the same pass sees its own start time there, hence an
// elapsed time of 0 that the speed calculations have to guard against.
class CGesture {
public:
    CGesture(int32_t kind, int64_t t) : m_number(g_gestureCounter++), m_kind(kind), m_startTime(t), m_previousUpdate(t) {}
    virtual ~CGesture() = default;
    virtual void Update(int64_t t) = 0;
    virtual bool UsesDevice(int device) const = 0;
    virtual bool UsesTouchNumber(int32_t number) const = 0;
    virtual int TouchCount() const = 0;
    virtual void Track(int64_t) {}
    virtual void BuildEventMap(Point position, Point previous, int64_t t, MapBuilder* map) const = 0;

    int32_t m_number;
    int32_t m_kind;
    int32_t m_state = kStateNew;
    int64_t m_startTime;
    int64_t m_previousUpdate;
};

// Common part of the gestures that follow one device. A successor is built from its predecessor
// and keeps the original start point and view, but gets a new number and start time, and its
// movement begins at zero.
class CSingleFingerGesture : public CGesture {
public:
    CSingleFingerGesture(int32_t kind, int64_t t, int device, Point start, Point current, Point previous)
        : CGesture(kind, t), m_device(device), m_current(current), m_previous(previous), m_start(start)
    {
    }
    // Takes over the positions and the view of another one-finger gesture.
    CSingleFingerGesture(int32_t kind, int64_t t, const CSingleFingerGesture& from)
        : CSingleFingerGesture(kind, t, from.m_device, from.m_start, from.m_current, from.m_previous)
    {
        m_startView = from.m_startView;
    }

    bool UsesDevice(int device) const override { return device == m_device; }
    // One-finger gestures claim a device and not a touch number, so they do not stop a pinch or
    // rotation from starting with the same finger.
    bool UsesTouchNumber(int32_t) const override { return false; }
    int TouchCount() const override { return 1; }

    // Moves the position one step on. The movement is that of this step alone, not the sum since
    // the press.
    void Track(int64_t t) override
    {
        m_previous = m_current;
        m_current = RawPosition(m_device);
        m_movement = {m_current.x - m_previous.x, m_current.y - m_previous.y};
        // Skipped when no time has passed, as in the first update of a gesture started in the same
        // pass.
        if (t > m_previousUpdate) m_speed = InchLength(m_movement.x, m_movement.y) / Seconds(t - m_previousUpdate);
        // The view is fixed at the first tracked position that lies in one, so a finger crossing
        // into another view keeps its room coordinates in one system.
        if (m_startView < 0) m_startView = ViewAt(m_current);
    }

    // Writes the fields shared by the one-finger events. The positions are parameters because a
    // drag start reports the press point and other events the current one. Room differences are
    // taken after both points went through the same view, so they follow its scaling.
    void BuildEventMap(Point position, Point previous, int64_t, MapBuilder* map) const override
    {
        double x = 0, y = 0, px = 0, py = 0, gx = 0, gy = 0, gpx = 0, gpy = 0, sx = 0, sy = 0, gsx = 0, gsy = 0;
        ToRoom(m_startView, position, &x, &y);
        ToRoom(m_startView, previous, &px, &py);
        ToGui(position, &gx, &gy);
        ToGui(previous, &gpx, &gpy);
        ToRoom(m_startView, m_start, &sx, &sy);
        ToGui(m_start, &gsx, &gsy);
        map->Add("gesture", m_number);
        map->Add("touch", m_device);
        map->Add("posX", x);
        map->Add("posY", y);
        map->Add("rawposX", position.x);
        map->Add("rawposY", position.y);
        map->Add("guiposX", gx);
        map->Add("guiposY", gy);
        map->Add("diffX", x - px);
        map->Add("diffY", y - py);
        map->Add("rawdiffX", position.x - previous.x);
        map->Add("rawdiffY", position.y - previous.y);
        map->Add("guidiffX", gx - gpx);
        map->Add("guidiffY", gy - gpy);
        map->Add("rawstartposX", m_start.x);
        map->Add("rawstartposY", m_start.y);
        map->Add("guistartposX", gsx);
        map->Add("guistartposY", gsy);
        map->Add("viewstartposX", sx);
        map->Add("viewstartposY", sy);
    }

protected:
    // Whether the finger is still down, its position tracked when it is.
    bool TrackWhileHeld(int64_t t)
    {
        // On release nothing is tracked, so position, previous position and movement remain those
        // of the last held step; the drag's flick test and end event rely on that.
        const bool held = Holding(m_device);
        if (held) Track(t);
        return held;
    }
    // M: the last step's movement, in inches, beyond the drag distance; H: held beyond the drag
    // time (from a given moment).
    bool Moved() const { return InchLength(m_movement.x, m_movement.y) > g_GestureSettings.dragDistance; }
    // Strictly longer than the drag time: a hold of exactly that length does not yet count.
    bool HeldSince(int64_t since, int64_t t) const { return t - since > g_GestureSettings.dragTime; }
    // From the very first press, also after handovers, so the second press of a double tap is
    // measured against the first one.
    double DistanceFromStart() const { return InchLength(m_current.x - m_start.x, m_current.y - m_start.y); }

    // An event at the current position with a fresh hit list of its sub-type.
    void RaiseHere(int32_t subType, int64_t t, const char* extraKey = nullptr, double extra = 0.0) const
    {
        MapBuilder map;
        BuildEventMap(m_current, m_previous, t, &map);
        if (extraKey != nullptr) map.Add(extraKey, extra);
        std::vector<int32_t> hits;
        Gesture_HitList(subType, m_current, &hits, false);
        Raise(subType, map, std::move(hits));
    }

public:
    int m_device;
    int m_startView = -1;
    Point m_current, m_previous, m_start;
    Point m_movement;
    double m_speed = 0.0;
};

// Follows a finger until release. The first update only raises the start event, even if the finger
// has already gone; the release is then handled in the next step.
class CGestureDrag final : public CSingleFingerGesture {
public:
    CGestureDrag(int64_t t, const CSingleFingerGesture& from) : CSingleFingerGesture(KIND_DRAG, t, from) {}

    void Update(int64_t t) override
    {
        const bool held = TrackWhileHeld(t);
        if (m_state == kStateNew) {
            Gesture_HitList(GESTURE_DRAG_START, m_start, &m_hits, false);
            // The instances are chosen once, under the point of the press, for all drag sub-types
            // together. An object picked up this way goes on receiving the drag after the finger
            // has left it.
            for (const int32_t sub : {GESTURE_DRAGGING, GESTURE_DRAG_END, GESTURE_FLICK}) Gesture_HitList(sub, m_start, &m_hits, true);
            MapBuilder map;
            BuildEventMap(m_start, m_start, t, &map);
            Raise(GESTURE_DRAG_START, map, m_hits);
            m_state = 1;
            return;
        }
        if (held) {
            // A resting finger raises no dragging events, but the drag stays active.
            if (!(m_current == m_previous)) {
                MapBuilder map;
                BuildEventMap(m_current, m_previous, t, &map);
                Raise(GESTURE_DRAGGING, map, m_hits);
            }
            return;
        }
        // The release: a flick when the last step's speed, in whole pixels per second, is beyond
        // the flick speed.
        double speed = 0.0;
        const double elapsed = Seconds(t - m_previousUpdate);
        // Without elapsed time the speed stays 0, so such a release cannot be a flick unless the
        // threshold is negative.
        if (elapsed > 0.0) {
            double dpiX = 96.0, dpiY = 96.0;
            ScreenDpi(&dpiX, &dpiY);
            const auto vx = static_cast<double>(Numeric_TruncToInt64(m_movement.x / elapsed));
            const auto vy = static_cast<double>(Numeric_TruncToInt64(m_movement.y / elapsed));
            // For example, a last step of 20 pixels across with 0.016 seconds up to the release
            // gives 1250 pixels per second, which at 96 dpi is about 13 inches per second.
            speed = std::hypot(vx / dpiX, vy / dpiY);
        }
        const bool flick = speed > g_GestureSettings.flickSpeed;
        MapBuilder end;
        BuildEventMap(m_current, m_previous, t, &end);
        end.Add("isflick", flick ? 1.0 : 0.0);
        Raise(GESTURE_DRAG_END, end, m_hits);
        if (flick) {
            std::vector<int32_t> hits = m_hits;
            // A flick also reaches the instances under the release point, in addition to those the
            // drag began on.
            Gesture_HitList(GESTURE_FLICK, m_current, &hits, true);
            MapBuilder map;
            BuildEventMap(m_current, m_previous, t, &map);
            Raise(GESTURE_FLICK, map, std::move(hits));
        }
        m_state = kStateFinished;
    }

private:
    std::vector<int32_t> m_hits;
};

// Decides what the second press means, starting while it is down. A quick release raises the
// double tap; holding on or moving turns it into a drag, and the first tap is then reported on its
// own.
class CGestureDoubleTap final : public CSingleFingerGesture {
public:
    CGestureDoubleTap(int64_t t, const CSingleFingerGesture& from) : CSingleFingerGesture(KIND_DOUBLE_TAP, t, from) {}

    void Update(int64_t t) override
    {
        if (TrackWhileHeld(t)) {
            if (!HeldSince(m_startTime, t) && !Moved()) return;
            // When taps are counted, the CGestureTap that started this gesture is still running,
            // has reported the first tap already and starts the drag itself. Doing either here
            // would double it.
            if (!g_GestureSettings.tapCount) {
                // The drag goes to the end of the list and is updated later in this pass, so the
                // tap event below is still queued before the drag start.
                Start(new CGestureDrag(t, *this));
                RaiseHere(GESTURE_TAP, t, "tapcount", 1.0);
            }
        } else {
            RaiseHere(GESTURE_DOUBLE_TAP, t);
        }
        m_state = kStateFinished;
    }
};

// Begins at the release of a short press and waits for a possible second one. While it waits it
// still claims its device, which keeps Gesture_Process from treating the second press as an
// unrelated gesture.
class CGestureTap final : public CSingleFingerGesture {
public:
    CGestureTap(int64_t t, const CSingleFingerGesture& from) : CSingleFingerGesture(KIND_TAP, t, from) {}

    void Update(int64_t t) override
    {
        const bool held = TrackWhileHeld(t);
        if (g_GestureSettings.tapCount) {
            UpdateCounting(t, held);
        } else {
            UpdateSingle(t, held);
        }
    }

private:
    // Reports each tap at once with a running number. State 1 means finger up, waiting for the
    // next press; state 2 means finger down. Three quick taps give tapcount 1, 2 and 3, with a
    // CGestureDoubleTap running beside this gesture from the second press on.
    void UpdateCounting(int64_t t, bool held)
    {
        switch (m_state) {
        case kStateNew:
            m_tapCount = 1;
            RaiseHere(GESTURE_TAP, t, "tapcount", 1.0);
            // Holds the time of the last release in state 1 and of the last press in state 2, so
            // each pause and each hold is timed on its own.
            m_remembered = t;
            m_state = 1;
            return;
        case 1:
            if (t - m_remembered > g_GestureSettings.doubleTapTime) {
                m_state = kStateFinished;
            } else if (held) {
                if (DistanceFromStart() < g_GestureSettings.doubleTapDistance) {
                    m_remembered = t;
                    m_state = 2;
                    // Only the second tap of a series starts one; the third and later ones just
                    // raise the count.
                    if (m_tapCount == 1) Start(new CGestureDoubleTap(t, *this));
                } else {
                    // A press too far away ends the series. Gesture_Process finds the device
                    // unclaimed later in the same step and starts a new undecided gesture for it.
                    m_state = kStateFinished;
                }
            }
            return;
        default:
            if (held) {
                if (HeldSince(m_remembered, t) || Moved()) {
                    Start(new CGestureDrag(t, *this));
                    m_state = kStateFinished;
                }
                return;
            }
            ++m_tapCount;
            RaiseHere(GESTURE_TAP, t, "tapcount", m_tapCount);
            m_remembered = t;
            m_state = 1;
            return;
        }
    }

    // Without counting, a tap is held back until no double tap can follow. With a doubleTapTime of
    // 0.25 seconds, a release at 1.00 is reported in the first step after 1.25. A second press
    // close by hands over to CGestureDoubleTap and raises nothing here; one too far off ends the
    // wait early.
    void UpdateSingle(int64_t t, bool held)
    {
        if (t - m_startTime <= g_GestureSettings.doubleTapTime) {
            if (!held) return;
            if (DistanceFromStart() < g_GestureSettings.doubleTapDistance) {
                Start(new CGestureDoubleTap(t, *this));
                m_state = kStateFinished;
                return;
            }
        }
        RaiseHere(GESTURE_TAP, t, "tapcount", 1.0);
        m_state = kStateFinished;
    }

    int32_t m_tapCount = 0;
    int64_t m_remembered = 0;
};

// The stage right after a press, which raises no events itself. Holding longer than the drag time
// or a large enough step makes it a drag; a release before that makes it a tap.
class CGestureUnknown final : public CSingleFingerGesture {
public:
    CGestureUnknown(int64_t t, int device, Point at) : CSingleFingerGesture(KIND_UNDECIDED, t, device, at, at, at) {}

    void Update(int64_t t) override
    {
        if (TrackWhileHeld(t)) {
            if (!HeldSince(m_startTime, t) && !Moved()) return;
            Start(new CGestureDrag(t, *this));
        } else {
            Start(new CGestureTap(t, *this));
        }
        m_state = kStateFinished;
    }
};

// Common part of pinch and rotation. It keeps touch numbers, and the view and the hit list found
// at its start serve all its events, however far the fingers travel later.
class CTwoTouchGesture : public CGesture {
public:
    CTwoTouchGesture(int32_t kind, int64_t t, int32_t first, int32_t second) : CGesture(kind, t), m_first(first), m_second(second) {}

    // Claims both fingers' devices, so that no new undecided gesture starts on them while the pair
    // is active.
    bool UsesDevice(int device) const override
    {
        const Touch* a = FindTouch(m_first);
        const Touch* b = FindTouch(m_second);
        return (a != nullptr && a->device == device) || (b != nullptr && b->device == device);
    }
    bool UsesTouchNumber(int32_t number) const override { return number == m_first || number == m_second; }
    int TouchCount() const override { return 2; }

    // The touch keys: "gesture", "touch1", "touch2" and each touch's room, window and GUI
    // position.
    void BuildEventMap(Point, Point, int64_t, MapBuilder* map) const override
    {
        const Touch* a = FindTouch(m_first);
        const Touch* b = FindTouch(m_second);
        map->Add("gesture", m_number);
        map->Add("touch1", a != nullptr ? a->device : 0);
        map->Add("touch2", b != nullptr ? b->device : 0);
        static const char* const kKeys[2][6] = {{"posX1", "posY1", "rawposX1", "rawposY1", "guiposX1", "guiposY1"},
                                                {"posX2", "posY2", "rawposX2", "rawposY2", "guiposX2", "guiposY2"}};
        const Touch* touches[2] = {a, b};
        for (int i = 0; i < 2; ++i) {
            // A touch that has been deleted is reported as device 0 at position 0, 0.
            const Point p = touches[i] != nullptr ? touches[i]->Current().raw : Point{};
            double x = 0, y = 0, gx = 0, gy = 0;
            ToRoom(m_view, p, &x, &y);
            ToGui(p, &gx, &gy);
            const double values[6] = {x, y, static_cast<double>(p.x), static_cast<double>(p.y), gx, gy};
            for (int k = 0; k < 6; ++k) map->Add(kKeys[i][k], values[k]);
        }
    }

protected:
    // Both touches, or false when one of them is gone.
    bool Touches(const Touch** a, const Touch** b) const
    {
        *a = FindTouch(m_first);
        *b = FindTouch(m_second);
        return *a != nullptr && *b != nullptr;
    }
    // A released touch stays in the list with its ended flag for the rest of that step, so the
    // closing event can normally still use its last position. A touch that has been deleted counts
    // as ended too.
    bool Ended() const
    {
        const Touch *a = nullptr, *b = nullptr;
        return !Touches(&a, &b) || a->ended || b->ended;
    }
    Point Midpoint() const
    {
        const Touch *a = nullptr, *b = nullptr;
        if (!Touches(&a, &b)) return {};
        const Point pa = a->Current().raw, pb = b->Current().raw;
        // Added in 64 bits so that large coordinates cannot overflow, and halved towards zero: 100
        // and 203 give 151.
        return {static_cast<int32_t>((static_cast<int64_t>(pa.x) + pb.x) / 2), static_cast<int32_t>((static_cast<int64_t>(pa.y) + pb.y) / 2)};
    }
    // The centre keys (midpoint or pivot) in room, window and GUI space.
    void AddCentre(const char* const keys[6], MapBuilder* map) const
    {
        const Point c = Midpoint();
        double x = 0, y = 0, gx = 0, gy = 0;
        ToRoom(m_view, c, &x, &y);
        ToGui(c, &gx, &gy);
        const double values[6] = {x, y, static_cast<double>(c.x), static_cast<double>(c.y), gx, gy};
        for (int k = 0; k < 6; ++k) map->Add(keys[k], values[k]);
    }
    // True when either touch took a sample since the last call.
    bool NewSamples()
    {
        const Touch *a = nullptr, *b = nullptr;
        if (!Touches(&a, &b)) return false;
        // Compares counters instead of positions, and stores both so that the next call starts
        // from here. They begin at -1, so the first call on a live pair reports true.
        const bool fresh = a->samples != m_seenA || b->samples != m_seenB;
        m_seenA = a->samples;
        m_seenB = b->samples;
        return fresh;
    }
    // The touches' distance in inches, and the angle (0 to 360 degrees) of the line between them.
    double Distance() const
    {
        const Touch *a = nullptr, *b = nullptr;
        if (!Touches(&a, &b)) return 0.0;
        return std::hypot(b->Current().inchX - a->Current().inchX, b->Current().inchY - a->Current().inchY);
    }
    double AngleDegrees() const
    {
        const Touch *a = nullptr, *b = nullptr;
        if (!Touches(&a, &b)) return 0.0;
        double degrees = std::atan2(b->Current().inchY - a->Current().inchY, b->Current().inchX - a->Current().inchX) * 180.0 / kPi;
        // atan2 gives -180 to 180; shifting the negative half turns -90 into 270.
        if (degrees < 0.0) degrees += 360.0;
        return degrees;
    }
    // The first update: the view under the centre, and the hit list of the gesture's events
    // there (the first sub-type starts it).
    void Begin(std::initializer_list<int32_t> subTypes)
    {
        const Point centre = Midpoint();
        m_view = ViewAt(centre);
        // Called for its side effect: the samples used for the start values are marked as seen.
        NewSamples();
        bool append = false;
        for (const int32_t sub : subTypes) {
            // The first call clears the list, the later ones add to it.
            Gesture_HitList(sub, centre, &m_hits, append);
            append = true;
        }
        m_state = 1;
    }
    // An event of the gesture with its centre keys and two values.
    void RaiseWith(int32_t subType, int64_t t, const char* const centre[6], const char* key1, double value1, const char* key2, double value2)
    {
        MapBuilder map;
        BuildEventMap({}, {}, t, &map);
        AddCentre(centre, &map);
        map.Add(key1, value1);
        map.Add(key2, value2);
        Raise(subType, map, m_hits);
    }

    int32_t m_first, m_second;
    int m_view = -1;
    int64_t m_seenA = -1, m_seenB = -1;
    std::vector<int32_t> m_hits;
};

constexpr const char* kMidpointKeys[6] = {"midpointX", "midpointY", "rawmidpointX", "rawmidpointY", "guimidpointX", "guimidpointY"};
constexpr const char* kPivotKeys[6] = {"pivotX", "pivotY", "rawpivotX", "rawpivotY", "guipivotX", "guipivotY"};

// Reports the change of the distance between two touches. The relative scale compares with the
// last step, the absolute one with the start: from 2 inches to 3 gives 1.5 and 1.5 as pinch out,
// then down to 2.4 gives 0.8 and 1.2 as pinch in.
class CGesturePinch final : public CTwoTouchGesture {
public:
    CGesturePinch(int64_t t, int32_t first, int32_t second) : CTwoTouchGesture(KIND_PINCH, t, first, second) {}

    void Update(int64_t t) override
    {
        if (m_state == kStateNew) {
            m_startDistance = m_previousDistance = Distance();
            Begin({GESTURE_PINCH_IN, GESTURE_PINCH_OUT, GESTURE_PINCH_START, GESTURE_PINCH_END});
            Scales(GESTURE_PINCH_START, t, 1.0, 1.0);
            return;
        }
        if (Ended()) {
            // Uses the last measured distance, so the end event repeats the final absolute scale
            // with a relative scale of 1.
            Scales(GESTURE_PINCH_END, t, 1.0, Ratio(m_previousDistance, m_startDistance));
            m_state = kStateFinished;
            return;
        }
        if (!NewSamples()) return;
        const double now = Distance();
        const double absolute = Ratio(now, m_startDistance), relative = Ratio(now, m_previousDistance);
        m_previousDistance = now;
        // An unchanged distance gives exactly 1 and raises neither event.
        if (relative > 1.0) Scales(GESTURE_PINCH_OUT, t, relative, absolute);
        if (relative < 1.0) Scales(GESTURE_PINCH_IN, t, relative, absolute);
    }

private:
    // Touches that started on one spot have no distance to scale from.
    static double Ratio(double a, double b) { return b > 0.0 ? a / b : 1.0; }
    void Scales(int32_t subType, int64_t t, double relative, double absolute)
    {
        RaiseWith(subType, t, kMidpointKeys, "relativescale", relative, "absolutescale", absolute);
    }

    double m_startDistance = 0.0, m_previousDistance = 0.0;
};

// Reports the turn of the line between two touches, in degrees.
class CGestureRotate final : public CTwoTouchGesture {
public:
    CGestureRotate(int64_t t, int32_t first, int32_t second) : CTwoTouchGesture(KIND_ROTATE, t, first, second) {}

    void Update(int64_t t) override
    {
        if (m_state == kStateNew) {
            m_startAngle = m_previousAngle = AngleDegrees();
            Begin({GESTURE_ROTATING, GESTURE_ROTATE_START, GESTURE_ROTATE_END});
            Angles(GESTURE_ROTATE_START, t, 0.0, 0.0);
            return;
        }
        if (Ended()) {
            Angles(GESTURE_ROTATE_END, t, 0.0, m_previousAngle - m_startAngle);
            m_state = kStateFinished;
            return;
        }
        const double angle = AngleDegrees();
        if (angle == m_previousAngle) return;
        double relative = angle - m_previousAngle;
        // Takes the short way round when the angle passes 0: from 350 to 10 the raw difference of
        // -340 becomes 20, and from 10 to 350 the 340 becomes -20.
        if (relative > 180.0) relative -= 360.0;
        if (relative < -180.0) relative += 360.0;
        m_previousAngle = angle;
        Angles(GESTURE_ROTATING, t, relative, angle - m_startAngle);
    }

private:
    void Angles(int32_t subType, int64_t t, double relative, double absolute)
    {
        RaiseWith(subType, t, kPivotKeys, "relativeangle", relative, "absoluteangle", absolute);
    }

    double m_startAngle = 0.0, m_previousAngle = 0.0;
};

// ---- the two-touch tests ----

// A pair is left out when an active gesture of that kind uses both touches, or an active
// two-touch gesture uses exactly one of them.
bool PairTaken(const Touch& a, const Touch& b, int32_t kind)
{
    for (const CGesture* g : g_gestures) {
        if (g->m_state == kStateFinished || g->TouchCount() != 2) continue;
        const bool usesA = g->UsesTouchNumber(a.number), usesB = g->UsesTouchNumber(b.number);
        // A finger belongs to one pair at a time: while touches 1 and 2 pinch, the pairs 1-3 and
        // 2-3 are refused for both kinds.
        if (usesA != usesB) return true;
        // Only the same kind blocks the same pair, so two fingers can pinch and rotate at once.
        if (usesA && usesB && g->m_kind == kind) return true;
    }
    return false;
}

// The movement of a touch towards the other (direction within the towards angle of the line to
// it), or away from it.
bool Towards(double mx, double my, double ux, double uy)
{
    const double length = std::hypot(mx, my);
    // The line direction (ux, uy) must have length 1; the quotient is then the cosine of the angle
    // between movement and line. A larger cosine means a smaller angle: with a setting of 45
    // degrees it must exceed 0.707. A touch that has not moved matches nothing.
    return length > 0.0 && (mx * ux + my * uy) / length > std::cos(DegreesToRadians(g_GestureSettings.pinchAngleTowards));
}
bool Away(double mx, double my, double ux, double uy)
{
    const double length = std::hypot(mx, my);
    return length > 0.0 && -(mx * ux + my * uy) / length > std::cos(DegreesToRadians(g_GestureSettings.pinchAngleAway));
}

// Compares each touch's whole way since its press with the line between the touches now. At least
// one must have gone further than the pinch distance, and the movement must run along that line,
// towards or away from the other touch.
bool PinchMatches(const Touch& a, const Touch& b)
{
    const Sample &ca = a.Current(), &cb = b.Current();
    const double d1x = ca.inchX - a.start.inchX, d1y = ca.inchY - a.start.inchY;
    const double d2x = cb.inchX - b.start.inchX, d2y = cb.inchY - b.start.inchY;
    const double l1 = std::hypot(d1x, d1y), l2 = std::hypot(d2x, d2y);
    if (l1 <= g_GestureSettings.pinchDistance && l2 <= g_GestureSettings.pinchDistance) return false;
    double ux = cb.inchX - ca.inchX, uy = cb.inchY - ca.inchY;
    const double lu = std::hypot(ux, uy);
    // Touches on the same spot have no line between them, and dividing by its length would fail.
    if (lu <= 0.0) return false;
    ux /= lu;
    uy /= lu;
    // Touch 1 moves along u to reach touch 2; touch 2 along -u.
    const bool aTowards = Towards(d1x, d1y, ux, uy), aAway = Away(d1x, d1y, ux, uy);
    // The line is reversed for the second touch, so that "towards" means towards the partner for
    // both.
    const bool bTowards = Towards(d2x, d2y, -ux, -uy), bAway = Away(d2x, d2y, -ux, -uy);
    const bool aMoves = l1 > kStillInches, bMoves = l2 > kStillInches;
    if (aMoves && bMoves) {
        const double cosine = (d1x * d2x + d1y * d2y) / (l1 * l2);
        // Two moving touches must go roughly opposite ways, more than 135 degrees apart. Movements
        // (1, 0) and (-1, 0) have cosine -1 and pass; (1, 0) and (0, 1) have 0 and fail, as do two
        // fingers sliding side by side.
        if (!(cosine < -std::cos(DegreesToRadians(kDirectionTolerance)))) return false;
        return aTowards || aAway || bTowards || bAway;
    }
    // With one finger resting, the direction of the moving one decides alone.
    if (aMoves) return aTowards || aAway;
    if (bMoves) return bTowards || bAway;
    return false;
}

// The direction of the line from a to b in radians, from 0 up to a full turn; ok is false when
// both lie on one spot.
double AngleOf(const Sample& a, const Sample& b, bool* ok)
{
    const double vx = b.inchX - a.inchX, vy = b.inchY - a.inchY, length = std::hypot(vx, vy);
    *ok = length > 0.0;
    if (!*ok) return 0.0;
    double c = vx / length;
    // Rounding can push the quotient just past 1 or -1, where acos would return NaN.
    c = c > 1.0 ? 1.0 : c < -1.0 ? -1.0 : c;
    const double angle = std::acos(c);
    // acos covers only half a turn, so a negative y is mirrored into the other half: (0, -1) gives
    // three quarters of a turn.
    return vy < 0.0 ? 2.0 * kPi - angle : angle;
}

// Walks both sample rings back together (newest first) adding up the turn of the line between
// the touches, until it changes direction, the samples are older than the rotate time, or a
// ring runs out.
bool RotateMatches(const Touch& a, const Touch& b, int64_t now)
{
    const int64_t limit = now - g_GestureSettings.rotateTime;
    int64_t ia = 0, ib = 0;
    double total = 0.0, previous = 0.0;
    bool started = false;
    int64_t olderOfLastTwo = INT64_MAX, lastLooked = INT64_MAX;
    while (ia < a.Available() && ib < b.Available()) {
        const Sample &sa = a.Back(ia), &sb = b.Back(ib);
        if (sa.time < limit && sb.time < limit) break;
        const int64_t looked = sa.time < sb.time ? sa.time : sb.time;
        olderOfLastTwo = looked < lastLooked ? looked : lastLooked;
        lastLooked = looked;
        bool ok = false;
        const double angle = AngleOf(sa, sb, &ok);
        // A moment at which the touches coincide has no angle; it is skipped and the next one is
        // compared with the last valid angle.
        if (ok) {
            if (!started) {
                started = true;
            } else {
                double change = angle - previous;
                if (change > kPi) change -= 2.0 * kPi;
                const double next = total + change;
                if ((next > 0.0 && total < 0.0) || (next < 0.0 && total > 0.0)) break;
                total = next;
            }
            previous = angle;
        }
        // Steps back in the ring whose sample is newer, which keeps the two positions close in
        // time; equal times move both.
        if (sa.time > sb.time) {
            ++ia;
        } else if (sb.time > sa.time) {
            ++ib;
        } else {
            ++ia;
            ++ib;
        }
    }
    return olderOfLastTwo != INT64_MAX && olderOfLastTwo <= limit && std::fabs(total) > DegreesToRadians(g_GestureSettings.rotateAngle);
}

void StartTwoTouchGestures(int64_t t)
{
    for (size_t i = 0; i < g_touches.size(); ++i) {
        // Starting after i visits each pair once, with the touch that began earlier as the first.
        for (size_t j = i + 1; j < g_touches.size(); ++j) {
            const Touch &a = *g_touches[i], &b = *g_touches[j];
            if (a.ended || b.ended) continue;
            if (!PairTaken(a, b, KIND_PINCH) && PinchMatches(a, b)) Start(new CGesturePinch(t, a.number, b.number));
            if (!PairTaken(a, b, KIND_ROTATE) && RotateMatches(a, b, t)) Start(new CGestureRotate(t, a.number, b.number));
        }
    }
}

}  // namespace

// One step of recognition. The order matters: touches are brought up to date before the gestures
// that read them, events go out before finished gestures are deleted, and new gestures are looked
// for last, when the finished ones no longer claim their devices.
void Gesture_Process()
{
    const int64_t t = Now();
    DestroyEvents();
    // Touches: ended ones go, held ones take a sample, released ones end; new ones start.
    for (size_t i = 0; i < g_touches.size();) {
        Touch* touch = g_touches[i];
        // Removal waits one step after the release so that two-touch gestures could see the flag
        // and the last samples in between.
        if (touch->ended) {
            delete touch;
            g_touches.erase(g_touches.begin() + static_cast<std::ptrdiff_t>(i));
            // The erase has moved the next touch to this index, so the index must not advance.
            continue;
        }
        if (Holding(touch->device)) {
            touch->Take(t);
        } else {
            // No sample is taken on release, so the newest one remains the last position while
            // held.
            touch->ended = true;
            touch->endTime = t;
        }
        ++i;
    }
    for (int device = 0; device < kMouseDevices; ++device) {
        if (!Holding(device)) continue;
        bool has = false;
        for (const Touch* touch : g_touches) has = has || (touch->device == device && !touch->ended);
        if (has) continue;
        auto* touch = new Touch;
        touch->device = device;
        // A fresh number for every press, also on a device used before.
        touch->number = g_touchCounter++;
        touch->Take(t);
        g_touches.push_back(touch);
    }
    // Gestures started while updating are updated in the same pass.
    for (size_t i = 0; i < g_gestures.size(); ++i) {
        CGesture* g = g_gestures[i];
        g->Update(t);
        // Only after Update, which needs the old value to work out how long the step took.
        g->m_previousUpdate = t;
    }
    Gesture_DispatchEvents();
    for (size_t i = 0; i < g_gestures.size();) {
        if (g_gestures[i]->m_state == kStateFinished) {
            delete g_gestures[i];
            g_gestures.erase(g_gestures.begin() + static_cast<std::ptrdiff_t>(i));
        } else {
            ++i;
        }
    }
    for (int device = 0; device < kMouseDevices; ++device) {
        if (!Holding(device)) continue;
        bool used = false;
        for (const CGesture* g : g_gestures) used = used || g->UsesDevice(device);
        // It has missed this step's update loop, so it is first judged in the next step.
        if (!used) Start(new CGestureUnknown(t, device, RawPosition(device)));
    }
    StartTwoTouchGestures(t);
}

// Frees maps, gestures and touches without raising end events. Settings, clock and number counters
// are left as they are.
void Gesture_Shutdown()
{
    DestroyEvents();
    for (CGesture* g : g_gestures) delete g;
    g_gestures.clear();
    for (Touch* t : g_touches) delete t;
    g_touches.clear();
}

// Null restores the real clock. Times already stored in running gestures are not converted, so a
// switch belongs where none are active.
void Gesture_SetClock(GestureClock clock) { g_clock = clock; }

// ---- the gesture_* built-ins ----

namespace {

// Scripts give seconds, the settings hold whole microseconds: 0.25 becomes 250000, and fractions
// of a microsecond are cut off.
int64_t MicrosecondsArg(int32_t argc, RValue* args) { return Numeric_TruncToInt64(Arg_GetReal(args, argc, 0) * 1000000.0); }

// Defines a setter and getter pair for a time, with the getter converting back to seconds so that
// scripts see the unit they passed in.
#define QV_GESTURE_TIME(setter, getter, field)                                                     \
    QV_INPUT_BUILTIN(setter) { g_GestureSettings.field = MicrosecondsArg(argc, args); }           \
    QV_INPUT_BUILTIN(getter) { Result_Real(result, static_cast<double>(g_GestureSettings.field) / 1000000.0); }
// The same pair for a setting that is stored just as the script gives it.
#define QV_GESTURE_VALUE(setter, getter, field)                                      \
    QV_INPUT_BUILTIN(setter) { g_GestureSettings.field = Arg_GetReal(args, argc, 0); } \
    QV_INPUT_BUILTIN(getter) { Result_Real(result, g_GestureSettings.field); }

// Each line below yields the two functions that the table further down registers under their
// script names.
QV_GESTURE_TIME(SetDragTime, GetDragTime, dragTime)
QV_GESTURE_VALUE(SetDragDistance, GetDragDistance, dragDistance)
QV_GESTURE_VALUE(SetFlickSpeed, GetFlickSpeed, flickSpeed)
QV_GESTURE_TIME(SetDoubleTapTime, GetDoubleTapTime, doubleTapTime)
QV_GESTURE_VALUE(SetDoubleTapDistance, GetDoubleTapDistance, doubleTapDistance)
QV_GESTURE_VALUE(SetPinchDistance, GetPinchDistance, pinchDistance)
QV_GESTURE_VALUE(SetPinchAngleTowards, GetPinchAngleTowards, pinchAngleTowards)
QV_GESTURE_VALUE(SetPinchAngleAway, GetPinchAngleAway, pinchAngleAway)
QV_GESTURE_TIME(SetRotateTime, GetRotateTime, rotateTime)
QV_GESTURE_VALUE(SetRotateAngle, GetRotateAngle, rotateAngle)
QV_INPUT_BUILTIN(SetTapCount) { g_GestureSettings.tapCount = Arg_GetBool(args, argc, 0); }
QV_INPUT_BUILTIN(GetTapCount) { Result_Bool(result, g_GestureSettings.tapCount); }

// Script name, function and number of arguments: setters take one, getters none. A function
// missing here would not be registered by Gesture_RegisterBuiltins.
constexpr InputBuiltinEntry kGestureBuiltins[] = {
    {"gesture_drag_time", SetDragTime, 1},
    {"gesture_get_drag_time", GetDragTime, 0},
    {"gesture_drag_distance", SetDragDistance, 1},
    {"gesture_get_drag_distance", GetDragDistance, 0},
    {"gesture_flick_speed", SetFlickSpeed, 1},
    {"gesture_get_flick_speed", GetFlickSpeed, 0},
    {"gesture_double_tap_time", SetDoubleTapTime, 1},
    {"gesture_get_double_tap_time", GetDoubleTapTime, 0},
    {"gesture_double_tap_distance", SetDoubleTapDistance, 1},
    {"gesture_get_double_tap_distance", GetDoubleTapDistance, 0},
    {"gesture_pinch_distance", SetPinchDistance, 1},
    {"gesture_get_pinch_distance", GetPinchDistance, 0},
    {"gesture_pinch_angle_towards", SetPinchAngleTowards, 1},
    {"gesture_get_pinch_angle_towards", GetPinchAngleTowards, 0},
    {"gesture_pinch_angle_away", SetPinchAngleAway, 1},
    {"gesture_get_pinch_angle_away", GetPinchAngleAway, 0},
    {"gesture_rotate_time", SetRotateTime, 1},
    {"gesture_get_rotate_time", GetRotateTime, 0},
    {"gesture_rotate_angle", SetRotateAngle, 1},
    {"gesture_get_rotate_angle", GetRotateAngle, 0},
    {"gesture_tap_count", SetTapCount, 1},
    {"gesture_get_tap_count", GetTapCount, 0},
};

}  // namespace

void Gesture_RegisterBuiltins() { Input_RegisterBuiltins(kGestureBuiltins); }
