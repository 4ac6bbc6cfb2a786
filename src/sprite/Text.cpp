// The text state, the line splitter, the measures and the placement of lines by alignment and
// separation; the glyphs themselves are drawn by the font. The splitter decodes a text once into
// one buffer and cuts it into lines by writing terminators into it.
#include "sprite/Text.h"

#include <cmath>

#include "gfx/Graphics.h"
#include "platform/Console.h"
#include "platform/MemoryManager.h"
#include "platform/TextRoutines.h"
#include "render/RenderBackend.h"
#include "sprite/Font.h"
#include "sprite/SpriteHooks.h"

namespace {

// Stands for "no wrapping": a negative width is turned into it, and passing this very width has
// the same effect.
constexpr int32_t kNoWrap = 10000000;
constexpr int32_t kCR = 13;
constexpr int32_t kLF = 10;
constexpr int32_t kSpace = 32;

// -1 selects the default font.
int32_t g_currentFont = -1;
int32_t g_hAlign = 0;
int32_t g_vAlign = 0;
CFontQV* g_defaultFont = nullptr;

// The debug overlay's "Text" timing bar round a drawing operation.
class TextTiming {
public:
    TextTiming()
    {
        if (g_SpriteHooks.beginTiming != nullptr) g_SpriteHooks.beginTiming(0xFFFF00u, "Text");
    }
    ~TextTiming()
    {
        if (g_SpriteHooks.endTiming != nullptr) g_SpriteHooks.endTiming();
    }
    // Not copyable, so one begin is matched by one end.
    TextTiming(const TextTiming&) = delete;
    TextTiming& operator=(const TextTiming&) = delete;
};

bool IsLineEnd(int32_t c) { return c == kCR || c == kLF; }

void ReportUnfittable(const char* text, int32_t width)
{
    char* stack = g_SpriteHooks.callStackText != nullptr ? g_SpriteHooks.callStackText() : nullptr;
    OutputConsole->Output("string \"%s\" with width %d - unable to fit\ncallstack - %s\n", text, width,
                          stack != nullptr ? stack : "");
    // The text from the hook belongs to this function once returned.
    QV_FREE(stack);
}

// The font, the lines and the separation that every drawing operation starts from.
struct Layout {
    CFontQV* font;
    TextLineList lines;
    int32_t separation;

    Layout(char* text, int32_t sep, int32_t wrapWidth) : font(GR_Text_ActiveFont())
    {
        // Splitting works on the caller's text in place, which is why the drawing calls take a
        // writable char*.
        GR_Text_SplitLines(text, wrapWidth, &lines);
        // A negative separation means the font's line height; 0 is kept and puts the lines on top
        // of each other.
        separation = sep < 0 ? font->LineHeight() : sep;
    }
};

uint32_t DrawColour() { return GR_Draw_GetColour() & 0xFFFFFFu; }

// Lines placed by the alignments in whole pixels (draw_text, draw_text_colour).
template <typename DrawLine>
void PlaceLines(Layout& layout, float x, float y, DrawLine drawLine)
{
    const int32_t lineCount = layout.lines.count;
    // Integer arithmetic keeps whole pixels: 3 lines at separation 15 move up by 45 / 2 = 22.
    if (g_vAlign == 1) y -= static_cast<float>(layout.separation * lineCount / 2);
    if (g_vAlign == 2) y -= static_cast<float>(layout.separation * lineCount);
    int32_t k = 0;
    for (TextLine* line = layout.lines.first; line != nullptr; line = line->next, ++k) {
        // An empty line is not drawn, but k still advances, so it keeps its space.
        if (line->text[0] == 0) continue;
        const int32_t w = g_hAlign == 0 ? 0 : layout.font->LineWidth(line->text);
        // A width of 25 gives -12 when centred and -25 when right-aligned. Left-aligned lines are
        // not measured at all.
        const int32_t offset = g_hAlign == 1 ? -(w / 2) : (g_hAlign == 2 ? -w : 0);
        drawLine(x + static_cast<float>(offset), y + static_cast<float>(k * layout.separation), line->text);
    }
}

// Lines stepped along the rotated vertical (draw_text_transformed and its colour form).
template <typename DrawLine>
void PlaceTransformedLines(Layout& layout, float x, float y, float xscale, float yscale, float angle, DrawLine drawLine)
{
    const float a = angle * 3.1415927f / 180.0f;
    const float s = std::sin(a), c = std::cos(a);
    const float sep = static_cast<float>(layout.separation);
    // The step from one line to the next. At angle 0 it is (0, yscale * sep); at 90 degrees it is
    // about (yscale * sep, 0), so lines follow each other to the right.
    const float dx = s * yscale * sep, dy = c * yscale * sep;
    const float lines = static_cast<float>(layout.lines.count);
    // Moves the whole block back along the step, by half of its lines or by all of them.
    if (g_vAlign == 1) {
        x -= lines * dx * 0.5f;
        y -= lines * dy * 0.5f;
    } else if (g_vAlign == 2) {
        x -= lines * dx;
        y -= lines * dy;
    }
    // The font's own scale is combined here, so the draw callbacks must not apply it again.
    const float gx = layout.font->xScale * xscale, gy = layout.font->yScale * yscale;
    for (TextLine* line = layout.lines.first; line != nullptr; line = line->next) {
        if (line->text[0] != 0) {
            float o = 0.0f;
            if (g_hAlign != 0) {
                const float w = static_cast<float>(layout.font->LineWidth(line->text));
                o = g_hAlign == 1 ? -(w * xscale * 0.5f) : -(w * xscale);
            }
            // The alignment offset runs along the rotated baseline, whose direction is (c, -s)
            // because y grows downwards.
            drawLine(x + o * c, y - o * s, line->text, gx, gy);
        }
        // Outside the test above, so empty lines still take their step.
        x += dx;
        y += dy;
    }
}

}  // namespace

void TextLineList::Clear()
{
    for (TextLine* line = first; line != nullptr;) {
        // Read before the line is freed. The line texts point into buffer, so lines and buffer
        // have to go together.
        TextLine* next = line->next;
        QV_FREE(line);
        line = next;
    }
    first = last = nullptr;
    count = 0;
    QV_FREE(buffer);
    buffer = nullptr;
}

// The text is not copied: it must point into memory that lasts as long as the list, which is the
// list's own buffer here.
void TextLineList::Append(int32_t* text)
{
    auto* line = static_cast<TextLine*>(QV_ALLOC(sizeof(TextLine), false));
    line->next = nullptr;
    line->text = text;
    if (last != nullptr)
        last->next = line;
    else
        first = line;
    last = line;
    ++count;
}

// The terminator 0 counts as a break, and the splitter relies on that to stop its forward scan at
// the end of the text.
bool GR_Text_IsBreakChar(int32_t c)
{
    switch (c) {
    case 0: case 10: case 11: case 12: case 13: case 32: case 0x85: case 0x1680: case 0x180E: case 0x2028:
    case 0x2029: case 0x205F: case 0x3000: return true;
    // 0x2007 is left out because the figure space is a non-breaking one.
    default: return c >= 0x2000 && c <= 0x200D && c != 0x2007;
    }
}

int32_t UTF32_Length(const int32_t* text)
{
    int32_t n = 0;
    while (text[n] != 0) ++n;
    return n;
}

// ---- state ----

CFontQV* GR_Text_CreateDefaultFont()
{
    // Made on first need and kept until GR_Text_Shutdown.
    if (g_defaultFont == nullptr) {
        g_defaultFont = new CFontQV;
        g_defaultFont->CreateDefault(GR_D3D_LayerMode());
    }
    return g_defaultFont;
}

CFontQV* GR_Text_ActiveFont()
{
    // Looked up at each call, so when the selected font no longer exists the default one steps in.
    CFontQV* font = Font_Data(g_currentFont);
    return font != nullptr ? font : GR_Text_CreateDefaultFont();
}

void GR_Text_SetFont(int32_t index)
{
    if (Font_Exists(index)) {
        g_currentFont = index;
        return;
    }
    // An unknown index selects the default font and makes sure that it exists.
    GR_Text_CreateDefaultFont();
    g_currentFont = -1;
}

int32_t GR_Text_GetFontIndex() { return g_currentFont; }
// Values other than 1 and 2 become 0, so the placement code has just three cases to handle.
void GR_Text_SetHAlign(int32_t value) { g_hAlign = value == 1 || value == 2 ? value : 0; }
void GR_Text_SetVAlign(int32_t value) { g_vAlign = value == 1 || value == 2 ? value : 0; }
int32_t GR_Text_GetHAlign() { return g_hAlign; }
int32_t GR_Text_GetVAlign() { return g_vAlign; }

void GR_Text_Reset()
{
    g_currentFont = -1;
    g_hAlign = g_vAlign = 0;
    GR_Draw_SetAlpha(1.0f);
    // White when no hook gives a default colour.
    GR_Draw_SetColour(g_SpriteHooks.defaultDrawColour != nullptr ? g_SpriteHooks.defaultDrawColour() : 0xFFFFFFu);
}

void GR_Text_Shutdown()
{
    delete g_defaultFont;
    g_defaultFont = nullptr;
    GR_Text_Reset();
}

// ---- splitting ----

void GR_Text_SplitLines(char* text, int32_t wrapWidth, TextLineList* lines)
{
    // Cleared first, so a list can be used again; null text leaves it empty.
    lines->Clear();
    if (text == nullptr) return;
    Support_HashToNewline(text);
    // The code points as the lead bytes give them, never past the terminator.
    int32_t n = UTF8_Length(text);
    int32_t* cp = static_cast<int32_t*>(QV_ALLOC(sizeof(int32_t) * static_cast<size_t>(n + 1), false));
    const char* cursor = text;
    for (int32_t k = 0; k < n; ++k) cp[k] = static_cast<int32_t>(UTF8_DecodeChar(&cursor));
    cp[n] = 0;
    // Handed to the list before any line is cut, so an early return still leaves the buffer owned.
    lines->buffer = cp;
    if (n == 0) return;

    const int32_t W = wrapWidth < 0 ? kNoWrap : wrapWidth;
    // Glyph widths matter only when wrapping, and a null font also selects the simpler branch
    // below.
    CFontQV* font = W != kNoWrap ? GR_Text_ActiveFont() : nullptr;
    int32_t start = 0, i = 0;
    int32_t carried = cp[0];
    // Makes CR LF or LF CR one line end. In "a\r\nb" the first line stops at CR, which is carried;
    // the next pass starts on LF, sees the pair and skips it. In "a\n\nb" the two are equal, so an
    // empty line is kept.
    auto secondOfPair = [&]() { return (carried == kLF && cp[i] == kCR) || (carried == kCR && cp[i] == kLF); };
    while (start < n) {
        if (font == nullptr) {
            const int32_t from = i;
            while (i < n && !IsLineEnd(cp[i])) ++i;
            if (i != from) carried = cp[i];
            if (secondOfPair()) {
                ++start;
                ++i;
                continue;
            }
            carried = cp[i];
            cp[i] = 0;
            lines->Append(cp + start);
            // Steps past the terminator just written. For "a\n" this reaches n and ends the loop,
            // so a final line end adds no empty line.
            start = i = i + 1;
            continue;
        }
        // Leading spaces belong to the line but are not measured.
        while (i < n && cp[i] == kSpace) ++i;
        int64_t sum = 0;
        const int32_t measuredFrom = i;
        // Stops at the glyph that reaches or passes the width, so the last one counted may stick
        // out.
        while (i < n && sum < W && !IsLineEnd(cp[i])) {
            sum += font->GlyphShift(static_cast<uint32_t>(cp[i]));
            ++i;
        }
        if (i != measuredFrom) carried = cp[i];
        if (secondOfPair()) {
            ++start;
            ++i;
            continue;
        }
        // With width 100 and glyphs of 30, the sum is 120 after four, and the line goes back to
        // three. Four glyphs of 25 fit exactly and stay.
        if (sum > W) --i;
        if (IsLineEnd(cp[i])) {
            cp[i] = 0;
            lines->Append(cp + start);
            start = i = i + 1;
            continue;
        }
        // Not even the first glyph fits, for example 12 wide in a width of 10. Going on would make
        // no progress, so splitting ends with the lines found so far.
        if (i == start) {
            ReportUnfittable(text, W);
            return;
        }
        if (i < n && !GR_Text_IsBreakChar(cp[i])) {
            // The cut fell inside a word, so it moves back to the last space. In "hello world"
            // with i at 8, j stops at 5: the line is "hello" and the next starts at 6.
            int32_t j = i;
            while (cp[j] != kSpace && j != start) --j;
            if (cp[j] == kSpace && j > start) {
                i = j;
            } else {
                // A run without a space that is wider than the line stays whole.
                while (!GR_Text_IsBreakChar(cp[i])) ++i;
            }
        }
        int32_t e = i;
        while (e > start && GR_Text_IsBreakChar(cp[e - 1])) --e;
        cp[e] = 0;
        cp[i] = 0;
        lines->Append(cp + start);
        // The character at the cut is swallowed, not carried to the next line.
        start = i = i + 1;
    }
}

// ---- measuring ----

int32_t GR_Text_Width(char* text, int32_t wrapWidth)
{
    CFontQV* font = GR_Text_ActiveFont();
    TextLineList lines;
    GR_Text_SplitLines(text, wrapWidth, &lines);
    int32_t widest = 0;
    for (TextLine* line = lines.first; line != nullptr; line = line->next) {
        const int32_t w = font->LineWidth(line->text);
        if (w > widest) widest = w;
    }
    // 0 when the text has no lines.
    return widest;
}

int32_t GR_Text_Height(char* text, int32_t separation, int32_t wrapWidth)
{
    CFontQV* font = GR_Text_ActiveFont();
    TextLineList lines;
    GR_Text_SplitLines(text, wrapWidth, &lines);
    if (separation < 0) separation = font->LineHeight();
    // Without this an empty text would give the line height minus one separation.
    if (lines.count == 0) return 0;
    // The last line counts with its font height, the earlier ones with the separation: height 20,
    // separation 30 and three lines give 20 + 60 = 80.
    return font->LineHeight() + separation * (lines.count - 1);
}

// ---- drawing ----

void GR_Text_Draw(float x, float y, char* text, int32_t separation, int32_t wrapWidth)
{
    // Declared before the layout, so it is destroyed last and the timing also covers the splitting
    // and the clean-up.
    TextTiming timing;
    Layout layout(text, separation, wrapWidth);
    const uint32_t colour = DrawColour();
    const float alpha = GR_Draw_GetAlpha();
    PlaceLines(layout, x, y, [&](float lx, float ly, const int32_t* line) { layout.font->Draw(lx, ly, line, colour, alpha); });
}

// Takes its four colours and alpha from the caller, not from the drawing state.
void GR_Text_DrawColor(float x, float y, char* text, int32_t separation, int32_t wrapWidth, uint32_t c1, uint32_t c2,
                       uint32_t c3, uint32_t c4, float alpha)
{
    Layout layout(text, separation, wrapWidth);
    PlaceLines(layout, x, y,
               [&](float lx, float ly, const int32_t* line) { layout.font->DrawColour(lx, ly, line, c1, c2, c3, c4, alpha); });
}

void GR_Text_DrawTransformed(float x, float y, char* text, int32_t separation, int32_t wrapWidth, float xscale,
                             float yscale, float angle)
{
    TextTiming timing;
    Layout layout(text, separation, wrapWidth);
    const uint32_t colour = DrawColour();
    const float alpha = GR_Draw_GetAlpha();
    // The callback gets scales that already include the font's own, while the angle is passed on
    // in degrees.
    PlaceTransformedLines(layout, x, y, xscale, yscale, angle, [&](float lx, float ly, const int32_t* line, float gx, float gy) {
        layout.font->DrawTransformed(lx, ly, line, gx, gy, angle, colour, alpha);
    });
}

void GR_Text_DrawTransformedColor(float x, float y, char* text, int32_t separation, int32_t wrapWidth, float xscale,
                                  float yscale, float angle, uint32_t c1, uint32_t c2, uint32_t c3, uint32_t c4,
                                  float alpha)
{
    Layout layout(text, separation, wrapWidth);
    PlaceTransformedLines(layout, x, y, xscale, yscale, angle, [&](float lx, float ly, const int32_t* line, float gx, float gy) {
        layout.font->DrawTransformedColour(lx, ly, line, gx, gy, angle, c1, c2, c3, c4, alpha);
    });
}
