// Window coordinates and the game's picture: where the application surface is shown in the
// window, the views room drawing drew this frame, the mouse in room coordinates through them,
// and the displays' rectangles.
#include <SDL.h>

#include <cmath>
#include <cstdint>

#include "game/GameHeader.h"
#include "game/Window.h"
#include "input/Input.h"
#include "platform/Matrix.h"
#include "platform/Numeric.h"
#include "render/WindowState.h"
#include "value/RoomServices.h"
#include "room/Rooms.h"

namespace {

// Window_SetDrawnView fills a slot and Window_ClearDrawnView merely drops its active flag, so a
// cleared slot still holds its old rectangles. Test active before using the rest of an entry.
DrawnView g_views[kDrawnViewSlots];
// Equals the number of active entries in g_views. It changes when a slot's flag flips, so setting
// the same slot twice in a row counts it once.
int g_activeViews = 0;

constexpr double kDegreesToRadians = 3.14159265358979323846 / 180.0;

// Surface positions are subtracted in 64 bits; this brings the difference back into range at the
// limits instead of letting it wrap.
int32_t Saturate(int64_t v)
{
    if (v > INT32_MAX) return INT32_MAX;
    if (v < INT32_MIN) return INT32_MIN;
    return static_cast<int32_t>(v);
}

// To the nearest whole number, halves upwards. (Truncating v + 0.5 would move every negative
// position one towards zero: -5 would become -4.)
int32_t Round(double v) { return Numeric_TruncToInt32(std::floor(v + 0.5)); }

// A window coordinate on the application surface: the shown part of the client area, offset
// on both sides by the letterbox, spans the base size. A window with no area shown maps
// everything to 0.
int64_t WindowToSurface(int base, int client, int offset, float scale, int position)
{
    // With a client width of 1000 and an offset of 100 the span is 800. For a base of 400 and
    // scale 1, position 500 gives 400 / 800 * 400 = 200, and position 60, inside the left bar,
    // gives -20.
    const double span = static_cast<double>(client) - 2.0 * offset;
    if (!(span > 0.0) || scale == 0.0f) return 0;
    return Numeric_TruncToInt32(static_cast<double>(base) / span / scale * (static_cast<double>(position) - offset));
}

// The letterbox offset and port scale that both axes of one conversion share.
struct SurfaceMapping {
    int left = 0, top = 0;
    float scaleX = 1.0f, scaleY = 1.0f;
};

SurfaceMapping CurrentMapping()
{
    SurfaceMapping m;
    int right = 0, bottom = 0;
    // The far edges are asked for because the call writes them, but they are not kept:
    // WindowToSurface takes the same offset off both ends of the client size instead.
    Window_GetAppSurfaceRect(&m.left, &m.top, &right, &bottom);
    Room_GetPortScale(&m.scaleX, &m.scaleY);
    return m;
}

int64_t SurfaceX(const SurfaceMapping& m, int windowX)
{
    return WindowToSurface(Window_GetBaseWidth(), g_GameWindowState.clientWidth, m.left, m.scaleX, windowX);
}

int64_t SurfaceY(const SurfaceMapping& m, int windowY)
{
    return WindowToSurface(Window_GetBaseHeight(), g_GameWindowState.clientHeight, m.top, m.scaleY, windowY);
}

// The range is half open: start 0 with length 100 holds 0 and 99 but not 100, so two ports side by
// side do not both claim the shared edge.
bool Inside(double value, float start, float length) { return value >= start && value < static_cast<double>(start) + length; }

bool ViewsToScreen(const RoomViewsInfo& info)
{
    if (!info.viewsEnabled) return false;
    // A surface of -1 marks a view drawn to the screen; a visible view with another target does
    // not count.
    for (const RoomViewsInfo::View& view : info.views)
        if (view.visible && view.surface == -1) return true;
    return false;
}

// The search through the drawn views from the top slot down. False when there is no room or
// it draws no view to the screen (info then holds the room's size when there is a room);
// otherwise the slot of the view that holds the point (-1 when none) and the position through
// the last view tried.
bool SearchViews(int windowX, int windowY, int* roomX, int* roomY, int* slot, RoomViewsInfo* info, bool* haveRoom)
{
    CRoom* room = Room_Current();
    *haveRoom = room != nullptr && Room_GetViews(room, info);
    // Nothing has been written to the position here, so the caller has to work it out in its own
    // way.
    if (!*haveRoom || !ViewsToScreen(*info)) return false;
    const SurfaceMapping m = CurrentMapping();
    *slot = -1;
    // Going down from the top means that, where views overlap, the highest slot holding the point
    // wins.
    for (int s = kDrawnViewSlots - 1; s >= 0; --s) {
        const DrawnView& d = g_views[s];
        // Only the room's own views are drawn to the screen; the other slots have none.
        if (!d.active || s >= kRoomViews || !info->views[s].visible || info->views[s].surface != -1) continue;
        // The position is written before the point is tested. A point in no view therefore ends
        // with the position through the last slot tried.
        Window_MouseToRoomInView(s, windowX, windowY, roomX, roomY);
        bool holds;
        // The newer format compares the surface position with the port. Otherwise the converted
        // room position is compared with the view's rectangle, so the call above must come first.
        if (g_GameHeader.newerFormat) {
            holds = Inside(static_cast<double>(SurfaceX(m, windowX)), d.portX, d.portWidth) &&
                    Inside(static_cast<double>(SurfaceY(m, windowY)), d.portY, d.portHeight);
        } else {
            holds = Inside(*roomX, d.viewX, d.viewWidth) && Inside(*roomY, d.viewY, d.viewHeight);
        }
        if (holds) {
            *slot = s;
            break;
        }
    }
    // True even with slot still -1. If no slot qualified at all, roomX and roomY keep what the
    // caller put in them.
    return true;
}

}  // namespace

void Window_GetAppSurfaceRect(int* left, int* top, int* right, int* bottom)
{
    const int w = g_GameWindowState.clientWidth, h = g_GameWindowState.clientHeight;
    const int bw = Window_GetBaseWidth(), bh = Window_GetBaseHeight();
    *left = 0;
    *top = 0;
    *right = w;
    *bottom = h;
    // Without the application surface, without keepAspect, or with a size that is not positive,
    // the whole client area set above stands; this also keeps zero out of the divisions below.
    if (!g_ApplicationSurface.enabled || !g_GameWindowState.keepAspect || w <= 0 || h <= 0 || bw <= 0 || bh <= 0) return;
    // Taller than the base aspect: bars above and below; else bars left and right. The
    // products are exact, so a window of exactly the base aspect takes no bars.
    if (static_cast<int64_t>(h) * bw > static_cast<int64_t>(w) * bh) {
        // Base 800 by 400 in a window of 800 by 800: shown is 400 * 800 / 800 = 400, so top is 200
        // and bottom 600.
        const double shown = static_cast<double>(bh) * w / bw;
        *top = Numeric_TruncToInt32((h - shown) / 2.0);
        *bottom = Numeric_TruncToInt32(*top + shown);
    } else {
        // The same base in a window of 1000 by 400: shown is 800, so left is 100 and right 900.
        const double shown = static_cast<double>(h) * bw / bh;
        *left = Numeric_TruncToInt32((w - shown) / 2.0);
        *right = Numeric_TruncToInt32(*left + shown);
    }
}

// Both arrays are x, y, width, height. A slot out of range is ignored.
void Window_SetDrawnView(int slot, const float view[4], const float port[4], float angle, int32_t surface, int32_t camera)
{
    if (slot < 0 || slot >= kDrawnViewSlots) return;
    DrawnView& d = g_views[slot];
    if (!d.active) ++g_activeViews;
    d.active = true;
    d.viewX = view[0];
    d.viewY = view[1];
    d.viewWidth = view[2];
    d.viewHeight = view[3];
    d.portX = port[0];
    d.portY = port[1];
    d.portWidth = port[2];
    d.portHeight = port[3];
    d.angle = angle;
    d.surface = surface;
    d.camera = camera;
}

void Window_ClearDrawnView(int slot)
{
    if (slot < 0 || slot >= kDrawnViewSlots) return;
    // Clearing a slot that is already clear must leave the count alone.
    if (g_views[slot].active) --g_activeViews;
    g_views[slot].active = false;
}

// The pointer leads into g_views itself, so later calls for the slot change what it shows.
// Inactive slots are returned too; null means a slot out of range.
const DrawnView* Window_GetDrawnView(int slot) { return slot >= 0 && slot < kDrawnViewSlots ? &g_views[slot] : nullptr; }
int Window_GetDrawnViewCount() { return g_activeViews; }

// Goes from window to surface, to a position within the port, and then into the room. For an
// unusable slot or a port without area it writes nothing, so callers put a fallback in roomX and
// roomY first.
void Window_MouseToRoomInView(int view, int windowX, int windowY, int* roomX, int* roomY)
{
    if (view < 0 || view >= kDrawnViewSlots) return;
    const DrawnView& d = g_views[view];
    if (!d.active || d.portWidth == 0.0f || d.portHeight == 0.0f) return;
    const SurfaceMapping m = CurrentMapping();
    // Distance from the port's corner, with the corner cut to a whole pixel. It may be negative or
    // beyond the port, since the point need not lie in this view.
    const int32_t px = Saturate(SurfaceX(m, windowX) - Numeric_TruncToInt32(d.portX));
    const int32_t py = Saturate(SurfaceY(m, windowY) - Numeric_TruncToInt32(d.portY));
    if (g_GameHeader.newerFormat) {
        *roomX = px;
        *roomY = py;
        Matrix inverse;
        // The port position written above is the result when there is no camera or its matrix has
        // no inverse. The matrix is fetched into inverse and then inverted in place.
        if (d.camera < 0 || !Camera_GetViewProjection(d.camera, &inverse) || !Matrix_Invert(&inverse)) return;
        // Port pixels become the range -1 to 1: 50 in a port 200 wide gives 50 / 200 * 2 - 1 =
        // -0.5.
        const double nx = px / static_cast<double>(d.portWidth) * 2.0 - 1.0;
        const double ny = py / static_cast<double>(d.portHeight) * 2.0 - 1.0;
        // The point is a row vector with z 0, so the third row drops out and the fourth adds the
        // translation.
        const auto& e = inverse.m;
        *roomX = Round(nx * e[0][0] + ny * e[1][0] + e[3][0]);
        *roomY = Round(nx * e[0][1] + ny * e[1][1] + e[3][1]);
        return;
    }
    // Port pixels become room units: a view 320 wide in a port 640 wide turns 100 into 50.
    const double dx = d.viewWidth * static_cast<double>(px) / d.portWidth;
    const double dy = d.viewHeight * static_cast<double>(py) / d.portHeight;
    if (std::fabs(d.angle) < 0.0001f) {
        *roomX = Round(d.viewX + dx);
        *roomY = Round(d.viewY + dy);
        return;
    }
    // The view turns about its centre, so the offset is measured from there, turned, and added
    // back. At angle 90, an offset of 10 to the right (u 10, v 0) lands 10 below the centre.
    const double cx = d.viewX + d.viewWidth / 2.0, cy = d.viewY + d.viewHeight / 2.0;
    const double a = d.angle * -kDegreesToRadians;
    const double u = dx - d.viewWidth / 2.0, v = dy - d.viewHeight / 2.0;
    *roomX = Round(cx + u * std::cos(a) + v * std::sin(a));
    *roomY = Round(cy - u * std::sin(a) + v * std::cos(a));
}

void Window_MouseToRoom(int windowX, int windowY, int* roomX, int* roomY)
{
    int slot = -1;
    bool haveRoom = false;
    RoomViewsInfo info;
    // A true result means the views decided the position, even if none held the point.
    if (SearchViews(windowX, windowY, roomX, roomY, &slot, &info, &haveRoom)) return;
    int left = 0, top = 0, right = 0, bottom = 0;
    Window_GetAppSurfaceRect(&left, &top, &right, &bottom);
    // No room, or no view data for it: the letterbox offset is taken off and nothing is scaled.
    if (!haveRoom) {
        *roomX = Saturate(static_cast<int64_t>(windowX) - left);
        *roomY = Saturate(static_cast<int64_t>(windowY) - top);
        return;
    }
    // A room that draws no view to the screen is stretched over the shown area: position 500,
    // offset 100, client 1000 and room width 1600 give 400 * 1600 / 800 = 800.
    const auto scale = [](int position, int offset, int size, int client) {
        const double span = static_cast<double>(client) - 2.0 * offset;
        return span > 0.0 ? Numeric_TruncToInt32((static_cast<double>(position) - offset) * size / span) : 0;
    };
    *roomX = scale(windowX, left, info.width, g_GameWindowState.clientWidth);
    *roomY = scale(windowY, top, info.height, g_GameWindowState.clientHeight);
}

int Window_ViewAtPoint(int windowX, int windowY)
{
    int slot = -1, x = 0, y = 0;
    bool haveRoom = false;
    RoomViewsInfo info;
    if (!SearchViews(windowX, windowY, &x, &y, &slot, &info, &haveRoom)) return -1;
    return slot;
}

// The way back from Window_MouseToRoomInView. On false the pixel outputs are untouched.
bool Window_RoomToWindowInView(int view, float roomX, float roomY, int* pixelX, int* pixelY)
{
    if (view < 0 || view >= kDrawnViewSlots || !g_views[view].active) return false;
    const DrawnView& d = g_views[view];
    Matrix vp;
    // Uses the matrix as it is, not inverted. If the camera gives none, the view rectangle below
    // is used.
    if (g_GameHeader.newerFormat && d.camera >= 0 && Camera_GetViewProjection(d.camera, &vp)) {
        const auto& e = vp.m;
        const double nx = roomX * static_cast<double>(e[0][0]) + roomY * static_cast<double>(e[1][0]) + e[3][0];
        const double ny = roomX * static_cast<double>(e[0][1]) + roomY * static_cast<double>(e[1][1]) + e[3][1];
        *pixelX = Round(d.portX + (nx * 0.5 + 0.5) * d.portWidth);
        *pixelY = Round(d.portY + (ny * 0.5 + 0.5) * d.portHeight);
        return true;
    }
    // Both sizes are divisors below.
    if (d.viewWidth == 0.0f || d.viewHeight == 0.0f) return false;
    double dx = roomX - static_cast<double>(d.viewX), dy = roomY - static_cast<double>(d.viewY);
    if (std::fabs(d.angle) >= 0.01f) {
        // The turn of the mouse conversion, undone.
        const double a = d.angle * -kDegreesToRadians;
        // Follows the example at the mouse conversion backwards: angle 90 and a point 10 below the
        // centre give x 0, y 10, which turns into 10 to the right.
        const double x = roomX - (d.viewX + d.viewWidth / 2.0), y = roomY - (d.viewY + d.viewHeight / 2.0);
        dx = x * std::cos(a) - y * std::sin(a) + d.viewWidth / 2.0;
        dy = x * std::sin(a) + y * std::cos(a) + d.viewHeight / 2.0;
    }
    *pixelX = Round(d.portX + dx * d.portWidth / d.viewWidth);
    *pixelY = Round(d.portY + dy * d.portHeight / d.viewHeight);
    return true;
}

int Window_MouseRoomX(int device)
{
    if (device < 0 || device > 9) return 0;
    int x = IO_GetWindowMouseX(device), y = IO_GetWindowMouseY(device);
    // Both coordinates go in although one is returned, because in a turned view room x also
    // depends on window y. With no room the window coordinate is returned.
    if (Room_Current() != nullptr) Window_MouseToRoom(x, y, &x, &y);
    return x;
}

int Window_MouseRoomY(int device)
{
    if (device < 0 || device > 9) return 0;
    int x = IO_GetWindowMouseX(device), y = IO_GetWindowMouseY(device);
    if (Room_Current() != nullptr) Window_MouseToRoom(x, y, &x, &y);
    return y;
}

int Window_ViewMouseX(int view)
{
    int x = IO_GetWindowMouseX(0), y = IO_GetWindowMouseY(0);
    // For an unusable view nothing is written, and the window position of device 0 comes back.
    Window_MouseToRoomInView(view, x, y, &x, &y);
    return x;
}

int Window_ViewMouseY(int view)
{
    int x = IO_GetWindowMouseX(0), y = IO_GetWindowMouseY(0);
    Window_MouseToRoomInView(view, x, y, &x, &y);
    return y;
}

// Fills eight values per display: the part of the given rectangle on it (left, top, right,
// bottom), then the display's own bounds. The result counts displays, whether or not the rectangle
// touches them.
int Window_GetVisibleRects(double x1, double y1, double x2, double y2, std::vector<double>* values)
{
    values->clear();
    if (SDL_WasInit(SDL_INIT_VIDEO) == 0) return 0;
    const int count = SDL_GetNumVideoDisplays();
    if (count < 1) return 0;
    values->assign(static_cast<size_t>(count) * 8, 0.0);
    for (int i = 0; i < count; ++i) {
        SDL_Rect bounds;
        // A display whose bounds cannot be had keeps its eight zeros and still counts.
        if (SDL_GetDisplayBounds(i, &bounds) != 0) continue;
        double* out = values->data() + static_cast<size_t>(i) * 8;
        const double left = bounds.x, top = bounds.y, right = static_cast<double>(bounds.x) + bounds.w,
                     bottom = static_cast<double>(bounds.y) + bounds.h;
        out[4] = left;
        out[5] = top;
        out[6] = right;
        out[7] = bottom;
        // Strict comparisons, so merely touching an edge is no overlap and leaves four zeros. On a
        // display from 0 to 1920, a rectangle from 1900 to 2000 gives 1900 to 1920.
        if (x2 > left && x1 < right && y2 > top && y1 < bottom) {
            out[0] = x1 > left ? x1 : left;
            out[1] = y1 > top ? y1 : top;
            out[2] = x2 < right ? x2 : right;
            out[3] = y2 < bottom ? y2 : bottom;
        }
    }
    return count;
}
