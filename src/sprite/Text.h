// Text layout and drawing: the current font and alignments, the line splitter (line breaks and,
// with a wrap width, breaks at spaces), the measures, and the four ways of drawing (plain, with
// corner colours, transformed, transformed with corner colours).
//
// Texts are UTF-8. The text given to the splitter and to the drawing and measuring operations is
// rewritten in place outside layer mode ("#" becomes a line break), so callers pass a copy.
#pragma once

#include <cstdint>

class CFontQV;

// The lines of a text: nodes into one buffer of code points, each line ending at a 0 that the
// splitter wrote there.
struct TextLine {
    TextLine* next;
    int32_t* text;
};

class TextLineList {
public:
    TextLineList() = default;
    ~TextLineList() { Clear(); }
    TextLineList(const TextLineList&) = delete;
    TextLineList& operator=(const TextLineList&) = delete;

    void Clear();
    void Append(int32_t* text);

    TextLine* first = nullptr;
    TextLine* last = nullptr;
    int32_t count = 0;
    int32_t* buffer = nullptr;  // owned
};

bool GR_Text_IsBreakChar(int32_t code);
int32_t UTF32_Length(const int32_t* text);

// An index that names no font selects the built-in default font (-1).
void GR_Text_SetFont(int32_t index);
int32_t GR_Text_GetFontIndex();
// 1 and 2 as given; anything else 0.
void GR_Text_SetHAlign(int32_t value);
void GR_Text_SetVAlign(int32_t value);
int32_t GR_Text_GetHAlign();
int32_t GR_Text_GetVAlign();
// Game end: the default font selected, both alignments 0, the game's draw colour at full alpha.
void GR_Text_Reset();
// Game shut-down: the default font freed, then as GR_Text_Reset.
void GR_Text_Shutdown();
// The font the text operations use: the current one while it exists, else the default font.
CFontQV* GR_Text_ActiveFont();
CFontQV* GR_Text_CreateDefaultFont();

// A negative wrap width does not wrap.
void GR_Text_SplitLines(char* text, int32_t wrapWidth, TextLineList* lines);
int32_t GR_Text_Width(char* text, int32_t wrapWidth);
// A negative separation is the font's line height.
int32_t GR_Text_Height(char* text, int32_t separation, int32_t wrapWidth);
void GR_Text_Draw(float x, float y, char* text, int32_t separation, int32_t wrapWidth);
// Corners: c1 top-left, c2 top-right, c3 bottom-right, c4 bottom-left.
void GR_Text_DrawColor(float x, float y, char* text, int32_t separation, int32_t wrapWidth, uint32_t c1, uint32_t c2,
                       uint32_t c3, uint32_t c4, float alpha);
void GR_Text_DrawTransformed(float x, float y, char* text, int32_t separation, int32_t wrapWidth, float xscale,
                             float yscale, float angle);
void GR_Text_DrawTransformedColor(float x, float y, char* text, int32_t separation, int32_t wrapWidth, float xscale,
                                  float yscale, float angle, uint32_t c1, uint32_t c2, uint32_t c3, uint32_t c4,
                                  float alpha);
