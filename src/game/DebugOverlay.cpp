/*
 * Times each frame as a set of coloured bars and draws them, with an information panel and audio
 * debug text, in window pixels. DebugOverlay_InstallHooks hands the entry points to the device and
 * audio code. A frame runs from DebugOverlay_BeginFrame through nested timing calls to
 * DebugOverlay_Draw, which takes in a mouse press and then draws what DebugOverlay_Switches asks
 * for between DebugOverlay_Begin and DebugOverlay_End. The bars, font, glyph sizes and saved
 * render state are shared through g_overlay. The drawing functions rely on the matrices and states
 * that DebugOverlay_Begin sets.
 */
#include "game/DebugOverlay.h"

#include <cstdarg>
#include <cstdio>

#include "audio/AudioHooks.h"
#include "audio/OggAudio.h"
#include "audio/al/KXOpenAL.h"
#include "game/GameHeader.h"
#include "game/GameOptions.h"
#include "gfx/Primitives.h"
#include "gfx/RenderState.h"
#include "input/Input.h"
#include "object/ObjectResource.h"
#include "platform/EmbeddedImage.h"
#include "platform/Matrix.h"
#include "platform/Timing.h"
#include "render/DeviceHooks.h"
#include "render/RenderBackend.h"
#include "room/Room.h"

// One bit per part of the overlay. At 0 nothing is drawn, but frames are still timed and presses
// still read, so the tap sequence can open the panel.
uint32_t DebugOverlay_Switches = 0;

namespace {

constexpr int kFontFirst = 0;
constexpr int kFontCodes = 256;
constexpr float kFontTextureWidth = 256.0f;
constexpr float kFontTextureHeight = 128.0f;
constexpr uint32_t kTotalColour = 0xFF000080u;
constexpr uint32_t kWhite = 0xFFFFFFFFu;
constexpr uint32_t kBlack = 0xFF000000u;
constexpr int kPrintfBuffer = 2048;

struct OverlayState {
    OverlayBar bars[kOverlayMaxBars];
    int barCount = 0;
    // A stack of indices into bars, innermost last. An index is pushed only together with a new
    // bar, so openCount cannot pass barCount or overrun the array.
    int open[kOverlayMaxBars];
    int openCount = 0;
    int64_t frameStart = 0;
    bool frameBegun = false;
    float timingScale = kOverlayTimingScale;
    float fps_real = 0.0f;
    int64_t frames = 0;
    int32_t drawCalls = 0;
    int32_t textureBinds = 0;
    TextureD3D* font = nullptr;
    // For each byte value the x, y, width and height of its glyph in font texture pixels. With 256
    // rows, an unsigned char index cannot leave the table.
    uint8_t glyphs[kFontCodes][4] = {};
    bool glyphsRead = false;
    float lineHeight = 0.0f;
    // What DebugOverlay_Begin put aside.
    uint32_t savedStates[4] = {};
    Matrix savedView{}, savedProjection{};
    // The tap sequences.
    int tapStep = 0;
};
OverlayState g_overlay;

// g_overlay.savedStates holds its values in this same order. DebugOverlay_Begin sets all four to 0
// and DebugOverlay_End puts them back.
constexpr int kSavedStates[4] = {RS_ZTESTENABLE, RS_CULLMODE, RS_FOGENABLE, RS_LIGHTING};

// The two tap sequences on the window's 10 x 10 grid, and how many cells off a tap may be.
struct TapStep {
    int column, row, tolerance;
};
// The corner cells clockwise from the top left, seven presses in all. The tolerance of 1 lets a
// press in cell (1, 1) count for (0, 0).
constexpr TapStep kPanelSequence[7] = {{0, 0, 1}, {9, 0, 1}, {9, 9, 1}, {0, 9, 1}, {0, 0, 1}, {9, 0, 1}, {9, 9, 1}};
// The four middle cells, twice round. Given the tolerance, eight presses in one of them also pass:
// cell (4, 4) is at most one off from each step.
constexpr TapStep kMenuSequence[8] = {{4, 4, 1}, {5, 4, 1}, {5, 5, 1}, {4, 5, 1}, {4, 4, 1}, {5, 4, 1}, {5, 5, 1}, {4, 5, 1}};

// The batcher's colours are 0xAABBGGRR; the overlay's are ARGB.
uint32_t ToBatch(uint32_t argb) { return (argb & 0xFF00FF00u) | (argb & 0xFFu) << 16 | (argb >> 16 & 0xFFu); }

void ReadGlyphs()
{
    // Read once, on first use. Measuring and drawing both come through here, so text can be
    // measured before DebugOverlay_Init has run.
    if (g_overlay.glyphsRead) return;
    for (int c = kFontFirst; c < kFontCodes; ++c) EmbeddedImage_DebugFontGlyph(c, g_overlay.glyphs[c]);
    g_overlay.glyphsRead = true;
}

int WindowWidth() { return GR_D3D_GetWindowWidth(); }
int WindowHeight() { return GR_D3D_GetWindowHeight(); }

void DrawTimingBars()
{
    const float w = static_cast<float>(WindowWidth());
    const float scale = g_overlay.timingScale;
    const int64_t start = g_overlay.frameStart;
    // Maps a time to a window x: start + scale / 2 falls in the middle. The subtraction is done in
    // 64 bits before the conversion, because a float would round a large time stamp and lose short
    // intervals.
    auto at = [&](int64_t t) { return static_cast<float>(t - start) / scale * w; };
    const OverlayBar& total = g_overlay.bars[0];
    auto bar = [](float x0, float x1, uint32_t colour) {
        auto* v = static_cast<VertexColoured*>(GR_D3D_AllocVerts(kPrimTriangleList, GR_D3D_GetWhiteTexture(), 16, 6));
        if (v == nullptr) return;
        const uint32_t c = ToBatch(colour);
        const float y0 = 10.0f, y1 = 20.0f, z = 0.5f;
        v[0] = {x0, y0, z, c};
        v[1] = {x1, y0, z, c};
        v[2] = {x0, y1, z, c};
        v[3] = {x1, y0, z, c};
        v[4] = {x1, y1, z, c};
        v[5] = {x0, y1, z, c};
    };
    bar(0.0f, at(total.end), kWhite);
    // Z testing is off inside the overlay, so order decides what shows: an inner bar begins later,
    // has a higher index and covers its outer bar.
    for (int i = 0; i < g_overlay.barCount; ++i) {
        const OverlayBar& b = g_overlay.bars[i];
        bar(at(b.start), at(b.end), b.colour);
    }
    // Whole pixels for the inner ticks: a width of 1366 gives 341, 682 and 1023, while the last
    // tick stays at 1366.
    const int quarter = static_cast<int>(w / 4.0f);
    const float ticks[5] = {0.0f, static_cast<float>(quarter), static_cast<float>(2 * quarter), static_cast<float>(3 * quarter), w};
    auto* v = static_cast<VertexColoured*>(GR_D3D_AllocVerts(kPrimLineList, GR_D3D_GetWhiteTexture(), 16, 10));
    if (v == nullptr) return;
    for (int i = 0; i < 5; ++i) {
        v[2 * i] = {ticks[i], 8.0f, 0.4f, ToBatch(kWhite)};
        v[2 * i + 1] = {ticks[i], 20.0f, 0.4f, ToBatch(kWhite)};
    }
}

void DrawPanel()
{
    const float w = static_cast<float>(WindowWidth());
    // The top byte is alpha, so this is black at 192 / 255, about three quarters opaque. It goes
    // first, to lie under the text.
    DebugOverlay_FillRect(0.0f, 0.0f, w, 100.0f, 0xC0000000u);
    DebugOverlay_PrintCentred(40.0f, kBlack, kWhite, "Palvex Games Vantor v%d.%d(%d)[%s]%c", 1, 0, 999, "r32908",
                              g_ObjectSpriteFlagSeen ? '*' : ' ');
    if (g_GameHeader.body != nullptr)
        DebugOverlay_PrintCentred(54.0f, kBlack, kWhite, "Game : %s v%d.%d", g_GameHeader.displayName.c_str(), g_GameOptions.versionMajor,
                                  g_GameOptions.versionMinor);
    DebugOverlay_Printf(w - 80.0f, 80.0f, kBlack, kWhite, "CLOSE");
    if ((DebugOverlay_Switches & kOverlayMenu) != 0) {
        DebugOverlay_Printf(10.0f, 10.0f, kBlack, kWhite, "%s", (DebugOverlay_Switches & kOverlayTimings) != 0 ? "FPS : ON" : "FPS : OFF");
        DebugOverlay_Printf(10.0f, 30.0f, kBlack, kWhite, "%s", (DebugOverlay_Switches & kOverlayAudio) != 0 ? "AUDIO : ON" : "AUDIO : OFF");
    }
}

bool g_buttonWasDown = false;

// A press of mouse button 1 by input device 0, its position scaled by the room's size (or the
// first view's port size) over the window's size.
void DebugOverlay_Input()
{
    const bool down = IO_GetMouseButton(0) == 1;
    const bool press = down && !g_buttonWasDown;
    // Noted before the early return, so a button held down counts as one press, and one that went
    // down while the window had no size does not fire later.
    g_buttonWasDown = down;
    const int w = WindowWidth(), h = WindowHeight();
    if (!press || w <= 0 || h <= 0) return;
    float sx = 1.0f, sy = 1.0f;
    if (const CRoom* room = Run_Room) {
        const CView* view = room->m_pViews[0];
        const bool ports = room->m_viewsEnabled && view->visible;
        sx = static_cast<float>(ports ? view->portWidth : room->m_width) / static_cast<float>(w);
        sy = static_cast<float>(ports ? view->portHeight : room->m_height) / static_cast<float>(h);
    }
    DebugOverlay_Press(static_cast<int>(static_cast<float>(IO_GetWindowMouseX(0)) * sx),
                       static_cast<int>(static_cast<float>(IO_GetWindowMouseY(0)) * sy), w, h);
}

// Advances the tap sequence by the press's cell; a miss starts it again.
void Tap(const TapStep* sequence, int length, uint32_t sets, int x, int y, int windowWidth, int windowHeight)
{
    const bool inside = x >= 0 && y >= 0 && x < windowWidth && y < windowHeight;
    // Integer division gives cells 0 to 9: in a window 1280 wide, x = 1200 is column 9 and x = 127
    // is column 0. The test for inside also keeps the divisor above 0.
    const int column = inside ? x * 10 / windowWidth : -100;
    const int row = inside ? y * 10 / windowHeight : -100;
    const TapStep& expected = sequence[g_overlay.tapStep < length ? g_overlay.tapStep : 0];
    const int dx = column - expected.column, dy = row - expected.row;
    if (!inside || dx > expected.tolerance || dx < -expected.tolerance || dy > expected.tolerance || dy < -expected.tolerance) {
        // The missed press is not tried as a first step, so the sequence needs a fresh press on
        // its first cell.
        g_overlay.tapStep = 0;
        return;
    }
    if (++g_overlay.tapStep == length) {
        DebugOverlay_Switches |= sets;
        g_overlay.tapStep = 0;
    }
}

// The text four times in the outline colour round (x, y), then in its colour; the width plus 2.
float DrawOutlined(float x, float y, uint32_t outline, uint32_t colour, bool outlined, const char* text)
{
    // The four copies sit one pixel off along the diagonals and must come before the text, which
    // is drawn over them.
    if (outlined) {
        DebugOverlay_DrawText(x - 1.0f, y - 1.0f, 1.0f, 1.0f, outline, text, kPrintfBuffer);
        DebugOverlay_DrawText(x + 1.0f, y - 1.0f, 1.0f, 1.0f, outline, text, kPrintfBuffer);
        DebugOverlay_DrawText(x - 1.0f, y + 1.0f, 1.0f, 1.0f, outline, text, kPrintfBuffer);
        DebugOverlay_DrawText(x + 1.0f, y + 1.0f, 1.0f, 1.0f, outline, text, kPrintfBuffer);
    }
    return DebugOverlay_DrawText(x, y, 1.0f, 1.0f, colour, text, kPrintfBuffer) + 2.0f;
}

float FormatAndDraw(float x, float y, uint32_t outline, uint32_t colour, bool outlined, const char* format, va_list args)
{
    char text[kPrintfBuffer];
    // Longer output is cut to 2047 characters and still ends in a null.
    std::vsnprintf(text, sizeof text, format, args);
    return DrawOutlined(x, y, outline, colour, outlined, text);
}

// The audio library's debug view draws its lines through the overlay.
void PrintAudioText(float x, float y, uint32_t outline, uint32_t colour, const char* text)
{
    // Passed as an argument, not as the format, so a percent sign in the text is printed as it is.
    DebugOverlay_Printf(x, y, outline, colour, "%s", text);
}
float AudioTextWidth(const char* text) { return DebugOverlay_TextWidth(text, kPrintfBuffer); }
// audio_debug and audio_sync_group_debug replace the whole switch word.
void SetSwitches(uint32_t flags) { DebugOverlay_Switches = flags; }

// The text at x = (width - its width + 1) / 2.
void PrintCentred(float y, float width, uint32_t outline, uint32_t colour, bool outlined, const char* format, va_list args)
{
    char text[kPrintfBuffer];
    std::vsnprintf(text, sizeof text, format, args);
    // A text 100 wide in a width of 640 starts at (640 - 100 + 1) / 2 = 270.5.
    DrawOutlined((width - DebugOverlay_TextWidth(text, kPrintfBuffer) + 1.0f) / 2.0f, y, outline, colour, outlined, text);
}

}  // namespace

void DebugOverlay_Init()
{
    g_overlay.timingScale = kOverlayTimingScale;
    g_overlay.openCount = 0;
    // Created only when there is none, so a repeated call keeps the texture already held.
    if (g_overlay.font == nullptr) g_overlay.font = static_cast<TextureD3D*>(EmbeddedImage_CreateTexture(15));
    g_overlay.frameBegun = false;
    ReadGlyphs();
    // Needs the glyph sizes, so it follows ReadGlyphs. The height of 'A' plus 2 also becomes the
    // line spacing of the audio debug view.
    g_overlay.lineHeight = static_cast<float>(g_overlay.glyphs['A'][3]) + 2.0f;
    g_KXOpenALDebugDraw.lineHeight = g_overlay.lineHeight;
}

void DebugOverlay_Shutdown()
{
    if (g_overlay.font != nullptr) GR_D3D_FreeTexture(g_overlay.font);
    // Null makes the next DebugOverlay_Init create the font again. The glyph sizes do not depend
    // on the texture and stay loaded.
    g_overlay.font = nullptr;
    g_overlay.frameBegun = false;
    g_overlay.barCount = g_overlay.openCount = 0;
}

void DebugOverlay_InstallHooks()
{
    g_DeviceGameHooks.overlayInit = DebugOverlay_Init;
    g_DeviceGameHooks.overlayStartFrame = DebugOverlay_BeginFrame;
    g_DeviceGameHooks.overlayEndFrame = DebugOverlay_Draw;
    g_DeviceGameHooks.overlayShutdown = DebugOverlay_Shutdown;
    g_KXOpenALDebugDraw.printText = PrintAudioText;
    g_KXOpenALDebugDraw.fillRect = DebugOverlay_FillRect;
    g_KXOpenALDebugDraw.textWidth = AudioTextWidth;
    g_AudioHooks.setDebugFlags = SetSwitches;
}

void DebugOverlay_BeginFrame()
{
    g_overlay.openCount = 0;
    // Must be set before DebugOverlay_BeginTiming is called below: that function starts a frame
    // when the flag is clear, and the two would call each other without end.
    g_overlay.frameBegun = true;
    g_overlay.frameStart = Timing_Time();
    g_overlay.barCount = 0;
    g_overlay.drawCalls = 0;
    g_overlay.textureBinds = 0;
    DebugOverlay_BeginTiming(kTotalColour, "Total");
}

void DebugOverlay_BeginTiming(uint32_t colour, const char* label)
{
    // Timing outside a frame starts one, so index 0 is the "Total" bar and the caller's bar comes
    // after it.
    if (!g_overlay.frameBegun) DebugOverlay_BeginFrame();
    if (g_overlay.barCount >= kOverlayMaxBars) return;
    OverlayBar& bar = g_overlay.bars[g_overlay.barCount];
    bar.start = Timing_Time();
    // A bar that is never closed keeps end equal to start and so has no length.
    bar.end = bar.start;
    bar.colour = colour;
    bar.label = label;
    g_overlay.open[g_overlay.openCount++] = g_overlay.barCount++;
}

void DebugOverlay_EndTiming()
{
    if (g_overlay.openCount == 0) return;
    g_overlay.bars[g_overlay.open[--g_overlay.openCount]].end = Timing_Time();
}

int DebugOverlay_BarCount() { return g_overlay.barCount; }
// Points at the live array: only the first DebugOverlay_BarCount() items belong to the frame, and
// the next DebugOverlay_BeginFrame starts overwriting them.
const OverlayBar* DebugOverlay_Bars() { return g_overlay.bars; }
float DebugOverlay_FpsReal() { return g_overlay.fps_real; }
int64_t DebugOverlay_FrameCount() { return g_overlay.frames; }

void DebugOverlay_Draw()
{
    if (!g_overlay.frameBegun) DebugOverlay_BeginFrame();
    // The innermost open bar (normally "Total") ends with the frame.
    DebugOverlay_EndTiming();
    g_overlay.openCount = 0;
    const OverlayBar& total = g_overlay.bars[0];
    // Taken before the overlay draws, so its own cost is left out. If an inner bar was still open,
    // that one was closed instead and "Total" has a duration of 0, which gives 0 fps.
    const int64_t duration = total.end - total.start;
    // Times count in microseconds: 20000 gives 50 fps.
    const float fps = duration > 0 ? 1000000.0f / static_cast<float>(duration) : 0.0f;
    ++g_overlay.frames;
    DebugOverlay_Input();
    // Copied after the input, so a press that turns a part on or off already shows in this frame.
    const uint32_t switches = DebugOverlay_Switches;
    if ((switches & (kOverlayPanel | kOverlayTimings | kOverlayAudio | kOverlaySyncGroups)) != 0) {
        DebugOverlay_Begin();
        if ((switches & kOverlayTimings) != 0) {
            DrawTimingBars();
            DebugOverlay_Printf(0.0f, 0.0f, kBlack, kWhite, "%dfps\t\t(%d)(%d)", static_cast<int>(g_overlay.fps_real), DebugOverlay_TextureBinds,
                                DebugOverlay_DrawCalls);
        }
        if ((switches & kOverlayPanel) != 0) DrawPanel();
        if ((switches & kOverlayAudio) != 0) KXOpenAL_DrawDebug();
        if ((switches & kOverlaySyncGroups) != 0) Audio_SyncGroupDebugDraw();
        DebugOverlay_End();
    }
    // Stored after drawing, so the number printed above is that of the frame before.
    g_overlay.fps_real = fps;
    g_overlay.frameBegun = false;
}

void DebugOverlay_FillRect(float x, float y, float width, float height, uint32_t colour)
{
    auto* v = static_cast<VertexColoured*>(GR_D3D_AllocVerts(kPrimTriangleStrip, GR_D3D_GetWhiteTexture(), 16, 4));
    // Without room for vertices the rectangle is left out.
    if (v == nullptr) return;
    const uint32_t c = ToBatch(colour);
    v[0] = {x, y, 0.7f, c};
    v[1] = {x + width, y, 0.7f, c};
    v[2] = {x, y + height, 0.7f, c};
    v[3] = {x + width, y + height, 0.7f, c};
}

float DebugOverlay_TextWidth(const char* text, int maxChars)
{
    ReadGlyphs();
    float x = 0.0f;
    for (int i = 0; i < maxChars && text[i] != '\0'; ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c == '\t') {
            // Drops the fraction and goes on to the following stop: 10 gives 64, and 64 gives 128.
            x = static_cast<float>((static_cast<int>(x) / 64 + 1) * 64);
            continue;
        }
        x += g_overlay.glyphs[c][2];
    }
    return x;
}

float DebugOverlay_DrawText(float x, float y, float xscale, float yscale, uint32_t colour, const char* text, int maxChars)
{
    ReadGlyphs();
    const float startX = x;
    const uint32_t c = ToBatch(colour);
    for (int i = 0; i < maxChars && text[i] != '\0'; ++i) {
        // Unsigned, since a plain char above 127 could be negative and index before the table.
        const auto code = static_cast<unsigned char>(text[i]);
        if (code == '\t') {
            // To the next multiple of 64; one already on a multiple stays.
            const float next = static_cast<float>((static_cast<int>(x) + 63) / 64 * 64);
            x = next;
            continue;
        }
        const uint8_t* g = g_overlay.glyphs[code];
        const float w = g[2] * xscale, h = g[3] * yscale;
        // A space, a code past the font's last or a missing texture draws nothing, yet x still
        // moves on below, so the returned width does not depend on what was drawn.
        if (code != ' ' && code <= kDebugFontLast && g_overlay.font != nullptr) {
            auto* v = static_cast<VertexTextured*>(GR_D3D_AllocVerts(kPrimTriangleList, g_overlay.font, 24, 6));
            if (v != nullptr) {
                const float u0 = g[0] / kFontTextureWidth, v0 = g[1] / kFontTextureHeight;
                const float u1 = (g[0] + g[2]) / kFontTextureWidth, v1 = (g[1] + g[3]) / kFontTextureHeight;
                v[0] = {u0, v0, c, x, y, 0.7f};
                v[1] = {u1, v0, c, x + w, y, 0.7f};
                v[2] = {u0, v1, c, x, y + h, 0.7f};
                v[3] = {u1, v0, c, x + w, y, 0.7f};
                v[4] = {u1, v1, c, x + w, y + h, 0.7f};
                v[5] = {u0, v1, c, x, y + h, 0.7f};
            }
        }
        x += w;
    }
    // The distance moved, tabs included, not the end position.
    return x - startX;
}

// Returns the text's width plus 2, so a caller can add it to x to place the next piece.
float DebugOverlay_Printf(float x, float y, uint32_t outline, uint32_t colour, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    const float width = FormatAndDraw(x, y, outline, colour, true, format, args);
    va_end(args);
    return width;
}

void DebugOverlay_PrintCentred(float y, uint32_t outline, uint32_t colour, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    PrintCentred(y, static_cast<float>(WindowWidth()), outline, colour, true, format, args);
    va_end(args);
}

float DebugOverlay_PrintPlain(float x, float y, uint32_t colour, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    const float width = FormatAndDraw(x, y, 0, colour, false, format, args);
    va_end(args);
    return width;
}

// Centres between x = 0 and the given width, where DebugOverlay_PrintCentred takes the window's
// width.
void DebugOverlay_PrintCentredPlain(float y, float width, uint32_t colour, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    PrintCentred(y, width, 0, colour, false, format, args);
    va_end(args);
}

void DebugOverlay_Begin()
{
    RenderStateManager::Push();
    // The current states and matrices are read before any are changed, for DebugOverlay_End to put
    // back. There is one set of saved values, so these calls must pair up and not nest.
    for (int i = 0; i < 4; ++i) g_overlay.savedStates[i] = RenderStateManager::GetRenderState(kSavedStates[i]);
    GR_D3D_GetMatrix(kMatrixView, &g_overlay.savedView);
    GR_D3D_GetMatrix(kMatrixProjection, &g_overlay.savedProjection);
    const float w = static_cast<float>(WindowWidth()), h = static_cast<float>(WindowHeight());
    Matrix view, projection;
    // Moves the origin from the centre to a window corner: for 640 x 480 by about -320 and -240.
    // The depth of 16000 puts the overlay's z values, all below 1, well between the planes at 1
    // and 32000.
    Matrix_InitTranslation(&view, -w / 2.0f - 1.0f / w, -h / 2.0f + 1.0f / h, 16000.0f);
    // The negated height turns the y axis over, so y grows downwards as mouse positions do.
    Matrix_BuildOrtho(&projection, w, -h, 1.0f, 32000.0f);
    GR_D3D_SetMatrix(kMatrixView, &view);
    GR_D3D_SetMatrix(kMatrixProjection, &projection);
    for (int state : kSavedStates) RenderStateManager::SetRenderState(state, 0);
    RenderStateManager::SetRenderState(RS_ALPHABLENDENABLE, 1);
    GR_D3D_SetTexture(0, g_overlay.font);
}

void DebugOverlay_End()
{
    // Vertices still waiting must be drawn under the overlay's matrices and states, so this comes
    // before anything is put back.
    GR_D3D_Flush();
    GR_D3D_SetTexture(0, nullptr);
    for (int i = 0; i < 4; ++i) RenderStateManager::SetRenderState(kSavedStates[i], g_overlay.savedStates[i]);
    RenderStateManager::SetRenderState(RS_ALPHABLENDENABLE, 1);
    GR_D3D_SetMatrix(kMatrixView, &g_overlay.savedView);
    GR_D3D_SetMatrix(kMatrixProjection, &g_overlay.savedProjection);
    RenderStateManager::Pop();
}

void DebugOverlay_Press(int x, int y, int windowWidth, int windowHeight)
{
    if (windowWidth <= 0 || windowHeight <= 0) return;
    uint32_t& s = DebugOverlay_Switches;
    if ((s & kOverlayPanel) != 0) {
        // The area of the "CLOSE" text that DrawPanel prints at (width - 80, 80): in a window 1280
        // wide, x 1200 to 1263 and y 81 to 94. It is tested first, so it works with the menu open
        // or not, and it closes both.
        if (x >= windowWidth - 80 && x < windowWidth - 16 && y >= 81 && y < 95) {
            s &= ~(kOverlayPanel | kOverlayMenu);
            return;
        }
        if ((s & kOverlayMenu) != 0) {
            // These two areas follow the "FPS" and "AUDIO" lines that DrawPanel prints at y 10 and
            // 30; move the text and the areas together.
            if (x >= 11 && x < 73 && y >= 11 && y < 25)
                s ^= kOverlayTimings;
            else if (x > 10 && x < 74 && y > 30 && y < 46)
                s ^= kOverlayAudio;
            // While the menu is open a press ends here, hit or miss, and does not advance a tap
            // sequence.
            return;
        }
        Tap(kMenuSequence, 8, kOverlayMenu, x, y, windowWidth, windowHeight);
        return;
    }
    Tap(kPanelSequence, 7, kOverlayPanel, x, y, windowWidth, windowHeight);
}
