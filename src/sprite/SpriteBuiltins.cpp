// The sprite, text and texture-query built-ins of the graphics group that need the sprite
// library: they check their arguments and call the sprite drawing operations, the text
// operations and the texture tables. Registered from the start-up's graphics step, after the
// graphics layer's own group.
#include "sprite/SpriteBuiltins.h"

#include <cmath>

#include "gfx/BuiltinSupport.h"
#include "gfx/Graphics.h"
#include "gfx/GraphicsBuiltins.h"
#include "gfx/GraphicsServices.h"
#include "gfx/TextureBuiltins.h"
#include "platform/MemoryManager.h"
#include "platform/Numeric.h"
#include "sprite/Background.h"
#include "sprite/Font.h"
#include "sprite/Sprite.h"
#include "sprite/SpriteHooks.h"
#include "sprite/skeleton/SkeletonSprite.h"
#include "sprite/SpriteTextures.h"
#include "sprite/Sprites.h"
#include "sprite/Text.h"
#include "value/Arguments.h"
#include "value/Instance.h"
#include "vm/BuiltinTable.h"
#include "vm/InterpreterSupport.h"
#include "vm/RuntimeError.h"

namespace {

// Turns script calls into operations on sprites, text layout and texture lookups. A handler reads
// its arguments from the args array by position, resolves a resource index to an object, raises a
// runtime error and leaves when that fails, and otherwise forwards the values or writes an answer
// into result. Small helpers carry the parts that handlers share: sub-image choice, kind checks,
// owned text copies and the common head of the text calls. The state kept here is the pair of
// vector antialiasing settings, written by script calls and read elsewhere through two accessors.
// Sprite_RegisterBuiltins binds the script names to the handlers and has to run before scripts can
// use them.
bool g_vectorAntialias = true;
// Stays within 0 to 1, because the one handler that writes it clamps first; it starts at the upper
// end. It is independent of the on/off flag, so switching antialiasing off and on again keeps the
// level.
float g_vectorAntialiasLevel = 1.0f;

// Without an instance the answer is 0, so a negative sub-image in a call made with no self selects
// the first frame. The fraction is kept; callers that need a whole frame pass the result through
// FrameOf.
float SelfImageIndex(CInstance* self) { return self != nullptr ? self->image_index : 0.0f; }

// The sprite and sub-image of the first two arguments; a negative sub-image is self's image
// index. Null, after the runtime error, when there is no such sprite.
CSprite* Graphics_GetSpriteArgs(CInstance* self, int32_t argc, RValue* args, float* sub)
{
    // Both arguments are read before the sprite is looked up, so *sub is set even when null is
    // returned. Callers still have to test the pointer before they draw.
    const int32_t index = Arg_GetInt32(args, argc, 0);
    float s = Arg_GetFloat(args, argc, 1);
    // Any value below zero triggers the replacement, not just -1: with an image index of 2.75,
    // both -1 and -0.25 become 2.75. The replacement is not tested again, so a negative image
    // index goes through to the draw as it is.
    if (s < 0.0f) s = SelfImageIndex(self);
    *sub = s;
    CSprite* sprite = Sprite_Data(index);
    if (sprite == nullptr) VM_Error("Trying to draw non-existing sprite.");
    return sprite;
}

// Rounds down before converting, so 2.9 gives frame 2 and -0.5 gives -1. Truncation alone would
// turn -0.5 into 0 and make frame 0 cover twice the range of the others.
int32_t FrameOf(float sub) { return Numeric_TruncToInt32(std::floor(static_cast<double>(sub))); }

// The errors of built-ins that draw only bitmap sprites; false after one.
bool BitmapSpriteOnly(const CSprite* sprite, const char* vectorError, const char* skeletonError)
{
    // The caller must have ruled out null already, as the kind is read straight away. A kind that
    // is neither bitmap nor vector is reported with the skeleton text.
    if (sprite->kind == kSpriteKindBitmap) return true;
    // The message goes in as data for "%s", so a percent sign in it would not be taken as a format
    // directive.
    VM_Error("%s", sprite->kind == kSpriteKindVector ? vectorError : skeletonError);
    return false;
}

// Short names keep the long argument lists below readable; i is the zero-based position in the
// script call.
float F(RValue* args, int32_t argc, int32_t i) { return Arg_GetFloat(args, argc, i); }
// Read as a signed integer and reinterpreted, which keeps the bit pattern: -1 becomes 0xFFFFFFFF.
uint32_t Colour(RValue* args, int32_t argc, int32_t i) { return static_cast<uint32_t>(Arg_GetInt32(args, argc, i)); }

// ---- sprites ----

void F_DrawSelf(RValue*, CInstance* self, CInstance*, int32_t, RValue*)
{
    // A null self and a sprite index with no sprite behind it end in the same error, so self can
    // be used freely after the test.
    CSprite* sprite = self != nullptr ? Sprite_Data(self->sprite_index) : nullptr;
    if (sprite == nullptr) {
        VM_Error("Trying to draw non-existing sprite.");
        return;
    }
    // Self is the instance being drawn: a skeleton poses with it.
    const SkeletonInstanceScope drawn(self);
    // The image index comes from GetImageIndex() and is passed on with its fraction, since Draw
    // takes a float sub-image. Position, scale, angle, blend and alpha are the instance's own
    // fields, so the script passes no arguments.
    sprite->Draw(self->GetImageIndex(), self->x, self->y, self->image_xscale, self->image_yscale, self->image_angle,
                 self->image_blend, self->image_alpha);
}

void F_DrawSprite(RValue*, CInstance* self, CInstance*, int32_t argc, RValue* args)
{
    float sub;
    CSprite* sprite = Graphics_GetSpriteArgs(self, argc, args, &sub);
    // DrawSimple takes a whole frame, hence the floor here, where draw_sprite_ext hands its float
    // to Draw. There is no kind check, so vector and skeletal sprites reach DrawSimple as well.
    if (sprite != nullptr) sprite->DrawSimple(FrameOf(sub), F(args, argc, 2), F(args, argc, 3));
}

void F_DrawSpriteExt(RValue*, CInstance* self, CInstance*, int32_t argc, RValue* args)
{
    float sub;
    CSprite* sprite = Graphics_GetSpriteArgs(self, argc, args, &sub);
    if (sprite == nullptr) return;
    // The sub-image is not floored: 1.5 reaches Draw as 1.5. Arguments 4 and 5 are the scales, 6
    // the angle, 7 the colour and 8 the alpha.
    sprite->Draw(sub, F(args, argc, 2), F(args, argc, 3), F(args, argc, 4), F(args, argc, 5), F(args, argc, 6),
                 Colour(args, argc, 7), F(args, argc, 8));
}

void F_DrawSpriteGeneral(RValue*, CInstance* self, CInstance*, int32_t argc, RValue* args)
{
    float sub;
    CSprite* sprite = Graphics_GetSpriteArgs(self, argc, args, &sub);
    // The null test has to come first, because BitmapSpriteOnly dereferences the sprite. Whichever
    // test fails has already raised its error, so a plain return is enough; the part variants
    // below use the same pattern.
    if (sprite == nullptr || !BitmapSpriteOnly(sprite, "draw_sprite_general: not supported for vector sprites",
                                               "draw_sprite_general: not supported for skeleton based sprites"))
        return;
    // Arguments 2 to 5 give the source rectangle within the frame (left, top, width, height), 6
    // and 7 the position, 8 and 9 the scales, 10 the angle, 11 to 14 the four corner colours and
    // 15 the alpha.
    sprite->DrawGeneral(FrameOf(sub), F(args, argc, 2), F(args, argc, 3), F(args, argc, 4), F(args, argc, 5),
                        F(args, argc, 6), F(args, argc, 7), F(args, argc, 8), F(args, argc, 9), F(args, argc, 10),
                        Colour(args, argc, 11), Colour(args, argc, 12), Colour(args, argc, 13), Colour(args, argc, 14),
                        F(args, argc, 15));
}

void F_DrawSpritePart(RValue*, CInstance* self, CInstance*, int32_t argc, RValue* args)
{
    float sub;
    CSprite* sprite = Graphics_GetSpriteArgs(self, argc, args, &sub);
    if (sprite == nullptr || !BitmapSpriteOnly(sprite, "draw_sprite_part: not supported for vector sprites",
                                               "draw_sprite_part: not supported for skeleton based sprites"))
        return;
    // The short form fills in what the extended one takes from the script: scale 1 on both axes, a
    // white tint that leaves the colours unchanged, and the current global draw alpha.
    sprite->DrawPart(FrameOf(sub), F(args, argc, 2), F(args, argc, 3), F(args, argc, 4), F(args, argc, 5),
                     F(args, argc, 6), F(args, argc, 7), 1.0f, 1.0f, 0xFFFFFFu, GR_Draw_GetAlpha());
}

void F_DrawSpritePartExt(RValue*, CInstance* self, CInstance*, int32_t argc, RValue* args)
{
    float sub;
    CSprite* sprite = Graphics_GetSpriteArgs(self, argc, args, &sub);
    if (sprite == nullptr || !BitmapSpriteOnly(sprite, "draw_sprite_part_ext: not supported for vector sprites",
                                               "draw_sprite_part_ext: not supported for skeleton based sprites"))
        return;
    // The first eight arguments match draw_sprite_part; scales, colour and alpha follow at 8 to 11
    // and replace the defaults, so the global draw alpha is not read here.
    sprite->DrawPart(FrameOf(sub), F(args, argc, 2), F(args, argc, 3), F(args, argc, 4), F(args, argc, 5),
                     F(args, argc, 6), F(args, argc, 7), F(args, argc, 8), F(args, argc, 9), Colour(args, argc, 10),
                     F(args, argc, 11));
}

// Does not go through Graphics_GetSpriteArgs: the sub-image is read as an integer, and a negative
// one is handed on unchanged instead of being replaced by self's image index.
void F_DrawSpritePos(RValue*, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    CSprite* sprite = Sprite_Data(Arg_GetInt32(args, argc, 0));
    const int32_t sub = Arg_GetInt32(args, argc, 1);
    if (sprite == nullptr) {
        VM_Error("Trying to draw non-existing sprite.");
        return;
    }
    if (!BitmapSpriteOnly(sprite, "draw_sprite_pos: not supported for vector sprites",
                          "draw_sprite_pos: not supported for skeleton based sprites"))
        return;
    // Arguments 2 to 9 are four x, y pairs, one for each corner of the quad, and 10 is the alpha.
    sprite->DrawPos(sub, F(args, argc, 2), F(args, argc, 3), F(args, argc, 4), F(args, argc, 5), F(args, argc, 6),
                    F(args, argc, 7), F(args, argc, 8), F(args, argc, 9), 0xFFFFFFFFu, F(args, argc, 10));
}

void F_DrawSpriteStretched(RValue*, CInstance* self, CInstance*, int32_t argc, RValue* args)
{
    float sub;
    CSprite* sprite = Graphics_GetSpriteArgs(self, argc, args, &sub);
    if (sprite == nullptr) return;
    // Arguments 4 and 5 are the target width and height in place of scale factors. Tint and alpha
    // take the same defaults as in draw_sprite_part: white and the global draw alpha.
    sprite->DrawStretched(FrameOf(sub), F(args, argc, 2), F(args, argc, 3), F(args, argc, 4), F(args, argc, 5),
                          0xFFFFFFu, GR_Draw_GetAlpha());
}

void F_DrawSpriteStretchedExt(RValue*, CInstance* self, CInstance*, int32_t argc, RValue* args)
{
    float sub;
    CSprite* sprite = Graphics_GetSpriteArgs(self, argc, args, &sub);
    if (sprite == nullptr) return;
    // Same layout as the short form up to argument 5, then the colour at 6 and the alpha at 7.
    sprite->DrawStretched(FrameOf(sub), F(args, argc, 2), F(args, argc, 3), F(args, argc, 4), F(args, argc, 5),
                          Colour(args, argc, 6), F(args, argc, 7));
}

// Tiled over the whole current room; nothing between rooms, not even the sprite's check.
void DrawTiled(CInstance* self, int32_t argc, RValue* args, bool extended)
{
    int32_t roomWidth = 0, roomHeight = 0;
    // Leaving here comes before any argument is read, so a call outside a room raises no error
    // even for a sprite that does not exist.
    if (!Graphics_CurrentRoomSize(&roomWidth, &roomHeight)) return;
    float sub;
    CSprite* sprite = Graphics_GetSpriteArgs(self, argc, args, &sub);
    if (sprite == nullptr) return;
    // Positions 4 to 7 exist in the extended call alone. The plain one is registered with 4
    // arguments, so these reads must stay behind the flag.
    const float xscale = extended ? F(args, argc, 4) : 1.0f, yscale = extended ? F(args, argc, 5) : 1.0f;
    const uint32_t colour = extended ? Colour(args, argc, 6) : 0xFFFFFFu;
    const float alpha = extended ? F(args, argc, 7) : GR_Draw_GetAlpha();
    // Repeats on both axes over an area from (0, 0) to the room size. The x and y arguments place
    // the pattern and do not limit the area: with x = 10 the tiles are still meant to cover the
    // room from its left edge.
    sprite->DrawTiled(FrameOf(sub), F(args, argc, 2), F(args, argc, 3), xscale, yscale, true, true, 0.0f, 0.0f,
                      static_cast<float>(roomWidth), static_cast<float>(roomHeight), colour, alpha);
}

// Both tiled built-ins share one body; the flag decides whether scales, colour and alpha come from
// the script or from defaults.
void F_DrawSpriteTiled(RValue*, CInstance* self, CInstance*, int32_t argc, RValue* args) { DrawTiled(self, argc, args, false); }
void F_DrawSpriteTiledExt(RValue*, CInstance* self, CInstance*, int32_t argc, RValue* args) { DrawTiled(self, argc, args, true); }

// Only stores the flag. It takes effect when other code asks Sprite_VectorAntialiasing(), so
// nothing already drawn changes.
void F_DrawEnableSwfAA(RValue*, CInstance*, CInstance*, int32_t argc, RValue* args) { g_vectorAntialias = Arg_GetBool(args, argc, 0); }

void F_DrawSetSwfAALevel(RValue*, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    const float level = Arg_GetFloat(args, argc, 0);
    // Clamps to 0 to 1: 2.5 is stored as 1, -3 as 0 and 0.4 unchanged. A NaN fails both
    // comparisons and ends up as 0, so it never gets into the setting.
    g_vectorAntialiasLevel = level > 1.0f ? 1.0f : (level > 0.0f ? level : 0.0f);
}

void F_DrawGetSwfAALevel(RValue* result, CInstance*, CInstance*, int32_t, RValue*)
{
    // Returns the clamped level, which may differ from what the script set: after setting 2.5 it
    // answers 1.
    RValue_InitReal(result, g_vectorAntialiasLevel);
}

// ---- text ----

// The text form of any value, built in a 1024-byte text that grows as needed, as a text of its
// own that the layout may rewrite.
class ValueText {
public:
    // A missing argument becomes an allocated empty text instead of a null pointer, so the drawing
    // code gets a valid string and the destructor can free either case the same way.
    explicit ValueText(const RValue* value)
        : m_text(value != nullptr ? Graphics_ValueToText(value, 1024) : String_Duplicate(""))
    {
    }
    ~ValueText() { QV_FREE(m_text); }
    // Copying is disabled because two objects holding the same pointer would both free it.
    ValueText(const ValueText&) = delete;
    ValueText& operator=(const ValueText&) = delete;
    char* Text() { return m_text; }

private:
    // Owned, and valid only as long as this object lives; a pointer taken from Text() must not be
    // kept after the call.
    char* m_text;
};

// Answers null past the end of the arguments, so ValueText can treat an absent value as empty text
// instead of reading outside the array.
const RValue* ArgValue(RValue* args, int32_t argc, int32_t index) { return index < argc ? &args[index] : nullptr; }

// A copy of a text argument for the measures.
class TextCopy {
public:
    // Goes through Arg_GetString, so the measuring calls expect a string, whereas ValueText
    // converts any kind of value for drawing. The copy keeps the script's own string untouched if
    // the layout writes into its buffer.
    TextCopy(RValue* args, int32_t argc, int32_t index) : m_text(String_Duplicate(Arg_GetString(args, argc, index))) {}
    ~TextCopy() { QV_FREE(m_text); }
    TextCopy(const TextCopy&) = delete;
    TextCopy& operator=(const TextCopy&) = delete;
    char* Text() { return m_text; }

private:
    char* m_text;
};

// The font and alignment setters change state kept by the text layer, which later draws and
// measures use; nothing is stored here.
void F_DrawSetFont(RValue*, CInstance*, CInstance*, int32_t argc, RValue* args) { GR_Text_SetFont(Arg_GetInt32(args, argc, 0)); }
void F_DrawGetFont(RValue* result, CInstance*, CInstance*, int32_t, RValue*) { RValue_InitReal(result, GR_Text_GetFontIndex()); }
void F_DrawSetHAlign(RValue*, CInstance*, CInstance*, int32_t argc, RValue* args) { GR_Text_SetHAlign(Arg_GetInt32(args, argc, 0)); }
void F_DrawSetVAlign(RValue*, CInstance*, CInstance*, int32_t argc, RValue* args) { GR_Text_SetVAlign(Arg_GetInt32(args, argc, 0)); }
void F_DrawGetHAlign(RValue* result, CInstance*, CInstance*, int32_t, RValue*) { RValue_InitReal(result, GR_Text_GetHAlign()); }
void F_DrawGetVAlign(RValue* result, CInstance*, CInstance*, int32_t, RValue*) { RValue_InitReal(result, GR_Text_GetVAlign()); }

void F_StringWidth(RValue* result, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    TextCopy text(args, argc, 0);
    // The -1 is the wrap width and means none was given, the same default TextCall uses for the
    // calls without ext.
    RValue_InitReal(result, GR_Text_Width(text.Text(), -1));
}

void F_StringHeight(RValue* result, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    TextCopy text(args, argc, 0);
    // Separation and wrap width are both left at -1, so a height measured here matches a draw_text
    // call with the same string and font.
    RValue_InitReal(result, GR_Text_Height(text.Text(), -1, -1));
}

void F_StringWidthExt(RValue* result, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    TextCopy text(args, argc, 0);
    // The value is dropped; the call only puts argument 1 through the same reading as the others.
    // The wrap width follows at 2.
    Arg_GetInt32(args, argc, 1);  // the separation does not change a width
    RValue_InitReal(result, GR_Text_Width(text.Text(), Arg_GetInt32(args, argc, 2)));
}

void F_StringHeightExt(RValue* result, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    TextCopy text(args, argc, 0);
    // Here both settings count: the wrap width decides how many lines there are and the separation
    // how far apart they lie.
    RValue_InitReal(result, GR_Text_Height(text.Text(), Arg_GetInt32(args, argc, 1), Arg_GetInt32(args, argc, 2)));
}

// The arguments the draw_text family shares: x, y, the value, and with ext the separation and
// the wrap width (-1, -1 without); next is the index of the arguments that follow.
struct TextCall {
    // Members are initialised in the order they are declared, so x, y and the text are read in the
    // order of the script's arguments.
    float x, y;
    ValueText text;
    // These defaults describe the calls without ext: no separation, no wrap width, and further
    // arguments starting right after the value at index 3.
    int32_t separation = -1, width = -1, next = 3;

    TextCall(RValue* args, int32_t argc, bool ext)
        : x(F(args, argc, 0)), y(F(args, argc, 1)), text(ArgValue(args, argc, 2))
    {
        if (!ext) return;
        // The two extra arguments sit between the value and the rest, which moves everything after
        // them by two; next goes from 3 to 5 to match.
        separation = Arg_GetInt32(args, argc, 3);
        width = Arg_GetInt32(args, argc, 4);
        next = 5;
    }
};

// Ext is a template parameter so that each form becomes a function of its own with the plain
// built-in signature, which the registration table can point to.
template <bool Ext>
void F_DrawText(RValue*, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    // The object owns the converted text, so it has to stay alive until the draw call returns.
    TextCall c(args, argc, Ext);
    GR_Text_Draw(c.x, c.y, c.text.Text(), c.separation, c.width);
}

template <bool Ext>
void F_DrawTextTransformed(RValue*, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    TextCall c(args, argc, Ext);
    const int32_t n = c.next;
    // The three values from next on are the x scale, y scale and angle: indices 3 to 5 without
    // ext, 5 to 7 with it.
    GR_Text_DrawTransformed(c.x, c.y, c.text.Text(), c.separation, c.width, F(args, argc, n), F(args, argc, n + 1),
                            F(args, argc, n + 2));
}

template <bool Ext>
void F_DrawTextColour(RValue*, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    TextCall c(args, argc, Ext);
    const int32_t n = c.next;
    // Four corner colours and then the alpha, counted from next: without ext the colours are at 3
    // to 6 and the alpha at 7, with ext at 5 to 8 and 9.
    GR_Text_DrawColor(c.x, c.y, c.text.Text(), c.separation, c.width, Colour(args, argc, n), Colour(args, argc, n + 1),
                      Colour(args, argc, n + 2), Colour(args, argc, n + 3), F(args, argc, n + 4));
}

template <bool Ext>
void F_DrawTextTransformedColour(RValue*, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    TextCall c(args, argc, Ext);
    const int32_t n = c.next;
    // Combines both groups, transform first and colours after. With ext next is 5, so scales and
    // angle are at 5 to 7, colours at 8 to 11 and alpha at 12, which makes the 13 arguments
    // registered for it.
    GR_Text_DrawTransformedColor(c.x, c.y, c.text.Text(), c.separation, c.width, F(args, argc, n), F(args, argc, n + 1),
                                 F(args, argc, n + 2), Colour(args, argc, n + 3), Colour(args, argc, n + 4),
                                 Colour(args, argc, n + 5), Colour(args, argc, n + 6), F(args, argc, n + 7));
}

// ---- texture queries ----

// The first n texture coordinates of a texture's page entry (the default ones without).
void ReturnUVs(RValue* result, const SpriteTextureRef& texture, int n)
{
    // The buffer holds eight values, so n must not exceed 8; the callers pass 8 for sprites and
    // tilesets and 4 for fonts.
    double uvs[8];
    GR_TPE_GetUVs(texture.entry, uvs);
    Graphics_ReturnRealArray(result, n, uvs);
}

// The sprite and frame of sprite_get_texture and sprite_get_uvs: a negative frame is the floor
// of self's image index. Null, after the runtime error, when there is no such sprite.
CSprite* TextureSpriteArgs(CInstance* self, int32_t argc, RValue* args, int32_t* frame)
{
    CSprite* sprite = Sprite_Data(Arg_GetInt32(args, argc, 0));
    int32_t sub = Arg_GetInt32(args, argc, 1);
    // The frame is an integer here, so self's index is floored before use: -1 with an image index
    // of 3.7 asks for frame 3, and without self for frame 0.
    if (sub < 0) sub = FrameOf(SelfImageIndex(self));
    *frame = sub;
    // The frame has been written by now, but the callers test the sprite first and leave result
    // untouched when it is null.
    if (sprite == nullptr) VM_Error("Trying to get texture from non-existing sprite.");
    return sprite;
}

void F_SpriteGetTexture(RValue* result, CInstance* self, CInstance*, int32_t argc, RValue* args)
{
    int32_t frame;
    CSprite* sprite = TextureSpriteArgs(self, argc, args, &frame);
    if (sprite == nullptr) return;
    if (sprite->kind != kSpriteKindBitmap) {
        // The result is set before the error is raised, so a script that carries on afterwards
        // sees -1 as the texture.
        RValue_InitReal(result, -1.0);
        VM_Error(sprite->kind == kSpriteKindVector ? "sprite_get_texture: not supported for vector sprites"
                                                   : "sprite_get_texture: not supported for skeleton based sprites");
        return;
    }
    // The frame is not checked against the count, as GetTexture takes it modulo the count: frame 5
    // of a 4-frame sprite gives the texture of frame 1.
    Graphics_ReturnTexture(result, SpriteTexture_Handle(sprite->GetTexture(frame)));
}

void F_SpriteGetUVs(RValue* result, CInstance* self, CInstance*, int32_t argc, RValue* args)
{
    int32_t frame;
    CSprite* sprite = TextureSpriteArgs(self, argc, args, &frame);
    if (sprite == nullptr) return;
    if (sprite->kind != kSpriteKindBitmap) {
        VM_Error("sprite_get_uvs: not supported for vector sprites");
        return;
    }
    // A sprite without frames has no frame to take the remainder by: the default array.
    ReturnUVs(result, sprite->frameCount > 0 ? sprite->GetTexture(frame) : SpriteTextureRef{nullptr, -1}, 8);
}

// The font of the first argument; null after the runtime error when there is none.
const CFontQV* FontArg(int32_t argc, RValue* args)
{
    // Existence is tested before the lookup, so the error is raised here and callers only have to
    // check for null.
    const int32_t index = Arg_GetInt32(args, argc, 0);
    if (Font_Exists(index)) return Font_Data(index);
    VM_Error("trying to get texture from non-existing font");
    return nullptr;
}

// Works like FontArg for tilesets, which are stored as backgrounds; that is why the error text
// speaks of a background.
const CBackground* TilesetArg(int32_t argc, RValue* args)
{
    const int32_t index = Arg_GetInt32(args, argc, 0);
    if (Background_Exists(index)) return Background_Data(index);
    VM_Error("Trying to get texture from non-existing background.");
    return nullptr;
}

void F_FontGetTexture(RValue* result, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    // On a bad index the error has been raised inside FontArg and result is left as it came in.
    if (const CFontQV* font = FontArg(argc, args)) Graphics_ReturnTexture(result, SpriteTexture_Handle(font->GetTexture()));
}

void F_FontGetUVs(RValue* result, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    // Asks for the first four of the eight coordinate values, so a script gets a shorter array
    // than from sprites and tilesets.
    if (const CFontQV* font = FontArg(argc, args)) ReturnUVs(result, font->GetTexture(), 4);
}

}  // namespace

// Stands outside the unnamed namespace, as does the function after it, so both can be named from
// other source files; neither is in the table registered below.
void F_TilesetGetTexture(RValue* result, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    if (const CBackground* background = TilesetArg(argc, args))
        Graphics_ReturnTexture(result, SpriteTexture_Handle(background->GetTexture()));
}

void F_TilesetGetUVs(RValue* result, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    if (const CBackground* background = TilesetArg(argc, args)) ReturnUVs(result, background->GetTexture(), 8);
}

// The two accessors are the way for other source files to read the settings, as the variables
// themselves have internal linkage. They are read at the time of the call, so a script's change
// shows up at the next query.
bool Sprite_VectorAntialiasing() { return g_vectorAntialias; }
float Sprite_VectorAntialiasLevel() { return g_vectorAntialiasLevel; }

void Sprite_RegisterBuiltins()
{
    // An entry holds the script name, the handler and the argument count. The count has to agree
    // with the highest index the handler reads: draw_sprite_general reads up to index 15 and is
    // registered with 16. The colour and color spellings point to the same function, so a change
    // to one applies to both. Static storage keeps the table alive after the function returns.
    static constexpr GraphicsBuiltin kBuiltins[] = {
        {"draw_self", F_DrawSelf, 0},
        {"draw_sprite", F_DrawSprite, 4},
        {"draw_sprite_ext", F_DrawSpriteExt, 9},
        {"draw_sprite_general", F_DrawSpriteGeneral, 16},
        {"draw_sprite_part", F_DrawSpritePart, 8},
        {"draw_sprite_part_ext", F_DrawSpritePartExt, 12},
        {"draw_sprite_pos", F_DrawSpritePos, 11},
        {"draw_sprite_stretched", F_DrawSpriteStretched, 6},
        {"draw_sprite_stretched_ext", F_DrawSpriteStretchedExt, 8},
        {"draw_sprite_tiled", F_DrawSpriteTiled, 4},
        {"draw_sprite_tiled_ext", F_DrawSpriteTiledExt, 8},
        {"draw_enable_swf_aa", F_DrawEnableSwfAA, 1},
        {"draw_set_swf_aa_level", F_DrawSetSwfAALevel, 1},
        {"draw_get_swf_aa_level", F_DrawGetSwfAALevel, 0},
        {"draw_set_font", F_DrawSetFont, 1},
        {"draw_get_font", F_DrawGetFont, 0},
        {"draw_set_halign", F_DrawSetHAlign, 1},
        {"draw_set_valign", F_DrawSetVAlign, 1},
        {"draw_get_halign", F_DrawGetHAlign, 0},
        {"draw_get_valign", F_DrawGetVAlign, 0},
        {"string_width", F_StringWidth, 1},
        {"string_height", F_StringHeight, 1},
        {"string_width_ext", F_StringWidthExt, 3},
        {"string_height_ext", F_StringHeightExt, 3},
        {"draw_text", F_DrawText<false>, 3},
        {"draw_text_ext", F_DrawText<true>, 5},
        {"draw_text_transformed", F_DrawTextTransformed<false>, 6},
        {"draw_text_ext_transformed", F_DrawTextTransformed<true>, 8},
        {"draw_text_colour", F_DrawTextColour<false>, 8},
        {"draw_text_color", F_DrawTextColour<false>, 8},
        {"draw_text_ext_colour", F_DrawTextColour<true>, 10},
        {"draw_text_ext_color", F_DrawTextColour<true>, 10},
        {"draw_text_transformed_colour", F_DrawTextTransformedColour<false>, 11},
        {"draw_text_transformed_color", F_DrawTextTransformedColour<false>, 11},
        {"draw_text_ext_transformed_colour", F_DrawTextTransformedColour<true>, 13},
        {"draw_text_ext_transformed_color", F_DrawTextTransformedColour<true>, 13},
        {"sprite_get_texture", F_SpriteGetTexture, 2},
        {"sprite_get_uvs", F_SpriteGetUVs, 2},
        {"font_get_texture", F_FontGetTexture, 1},
        {"font_get_uvs", F_FontGetUVs, 2},
    };
    Graphics_AddBuiltins(kBuiltins);
    // The skeleton built-ins are registered by their own module, right after these, so one call to
    // this function brings in both groups.
    Skeleton_RegisterBuiltins();
}
