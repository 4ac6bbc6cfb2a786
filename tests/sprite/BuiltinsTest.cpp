// The sprite, text and texture-query built-ins called from assembled bytecode: what they draw,
// the frames and sub-images they take from self, the texture values and coordinates they hand
// out, their settings, and their runtime errors.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "SpriteTestSupport.h"
#include "gfx/GraphicsServices.h"
#include "gfx/ImageDecode.h"
#include "gfx/TextureBuiltins.h"
#include "gfx/TextureTable.h"
#include "sprite/SpriteBuiltins.h"
#include "sprite/SpriteHooks.h"
#include "support/BytecodeAssembler.h"
#include "support/CodeImage.h"
#include "support/ThrownValue.h"
#include "support/VectorData.h"
#include "value/Array.h"
#include "value/Instance.h"
#include "value/ValueError.h"
#include "vm/BuiltinTable.h"
#include "vm/Code.h"
#include "vm/VMInstaller.h"
#include "vm/DebugHooks.h"
#include "vm/GameServices.h"
#include "vm/Interpreter.h"
#include "vm/InterpreterSupport.h"
#include "vm/KXQVLException.h"
#include "vm/RuntimeError.h"

using namespace spritetest;

namespace {

// Pushes the arguments of a call (the last first) as reals, or as strings when quoted.
// Vector data of one frame showing one square.
std::vector<uint8_t> OneSquare()
{
    using namespace vectordata;
    return Build({Shape{.parts = {Square(0, 0, 20)}}}, {Frame{{Object{}}}});
}

// Walks the arguments backwards so that the first one ends on top of the stack, and converts each
// to a variant, the form the call takes. {"0", "-1"} becomes push.d -1, conv.d.v, push.d 0,
// conv.d.v. A leading quote is what selects the string form, so string arguments carry their
// quotes inside the C++ literal.
std::string Push(const std::vector<std::string>& args)
{
    std::string text;
    for (auto it = args.rbegin(); it != args.rend(); ++it) {
        if (!it->empty() && (*it)[0] == '"')
            text += "push.s " + *it + "\nconv.s.v\n";
        else
            text += "push.d " + *it + "\nconv.d.v\n";
    }
    return text;
}

// The argument count comes from the same list as the pushes, so the two agree. The call leaves its
// result on the stack: Run returns it with ret.v, and a call followed by another needs popz.v in
// between to drop it.
std::string Call(const std::string& name, const std::vector<std::string>& args)
{
    return Push(args) + "call.i " + name + " argc=" + std::to_string(args.size()) + "\n";
}

// Sets up a virtual machine with the sprite and texture built-ins registered, and a small game
// whose chunks are loaded from memory. A test builds instructions with Call, runs them through Run
// or Error, then reads the returned value or the drawn surface. Sprite 0 has four plain frames,
// sprite 1 is the vector sprite and sprite 2 the skeleton one; font 0 and tile set 0 are the only
// ones of their kind.
class SpriteBuiltinsTest : public DrawTest {
protected:
    void SetUp() override
    {
        DrawTest::SetUp();
        // StringEntry is handed over as a plain function pointer without an object, so it finds
        // the names of the running test through this pointer.
        s_current = this;
        VM_ResetGameServices();
        VM_ResetDebugHooks();
        Code_Variable_Free();
        Code_Variable_SetBytecodeVersion(17);
        VM_InstallHooks();
        Code_ResetErrorState();
        // These services are filled in after the reset above, which would otherwise undo them.
        g_VMGameServices.localsSlotCount = 16;
        g_VMGameServices.stringTableEntry = StringEntry;
        Code_Function_Free();
        Sprite_RegisterBuiltins();
        GR_Texture_RegisterBuiltins();
        // Gives the assembler the index of each registered function, so that call.i can be written
        // with a name. It has to follow both registrations, or their functions would be unknown to
        // it.
        for (int32_t i = 0; i < Code_Function_Count(); ++i) {
            const char* name = nullptr;
            Code_Function_GetInfo(i, &name, nullptr, nullptr);
            names.Function(name, i);
        }

        // Four 8 x 8 frames (red, green, blue, white) on a 48 x 8 page, and a block font.
        m_page = MakeTexture(48, 8, [](int x, int) {
            const uint32_t colours[6] = {kRed, kGreen, kBlue, kWhite, kWhite, kWhite};
            return colours[x / 8];
        });
        const std::vector<uint32_t> texels = BlockFont::Texels();
        m_fontPage = GR_Texture_CreateFromData(BlockFont::Width(), BlockFont::Height(), texels.data(),
                                               static_cast<int32_t>(texels.size() * 4));
        // The font's page entry takes index 0, which moves the frames to entries 1 to 4. That is
        // why the sprite lists 1 to 4 and tile set 0, with entry 2, shows the same green square as
        // frame 1.
        std::vector<TexturePageSpec> pages = {BlockFont::Page(m_fontPage)};
        for (uint16_t f = 0; f < 4; ++f)
            pages.push_back({.x = static_cast<uint16_t>(8 * f), .width = 8, .height = 8, .cropWidth = 8, .cropHeight = 8,
                             .originalWidth = 8, .originalHeight = 8, .page = static_cast<int16_t>(m_page)});
        GameDataBuilder game = Game(2);
        game.TexturePages(pages);
        game.Sprites({SpriteSpec{.name = "spr_four", .width = 8, .height = 8, .xOrigin = 4, .yOrigin = 4, .frames = {1, 2, 3, 4}},
                      SpriteSpec{.name = "spr_vector", .version = 2, .kind = 1, .vectorFormat = 7, .vectorData = OneSquare()},
                      SpriteSpec{.name = "spr_skeleton", .version = 2, .kind = 2, .pages = {{1, 1, {}}}}});
        game.Fonts({BlockFont::Spec(9)});
        game.Backgrounds({BackgroundSpec{.name = "ts_a", .pageEntry = 2}});
        image = game.Build();
        GR_D3D_SetLayerMode(true);
        int64_t size = 0;
        for (auto [tag, load] : {std::pair<const char*, ChunkLoader>{"SPRT", Sprite_Load}, {"FONT", Font_Load}, {"BGND", Background_Load}}) {
            uint8_t* body = ChunkBody(image, tag, &size);
            ASSERT_TRUE(load(body, size, image.data(), static_cast<int64_t>(image.size()))) << tag;
        }
        GR_Draw_SetColour(0xFFFFFF);
    }
    void TearDown() override
    {
        // Code objects go before the images they index, and the empty chunk then replaces the last
        // one installed. The settings below are global and some tests leave them changed, such as
        // a texture scale of 4 or error capture switched on, so they are put back for the next
        // test.
        m_codes.clear();
        m_images.clear();
        Code_SetCodeChunk(CodeChunkInfo{});
        Code_Function_Free();
        Code_Variable_Free();
        VM_ResetGameServices();
        VM_ResetDebugHooks();
        VM_SetErrorCapture(false);
        VM_ClearErrorFlag();
        Graphics_SetTextureScale(1);
        GR_Text_Reset();
        s_current = nullptr;
        DrawTest::TearDown();
        GR_Texture_Free(m_page);
        GR_Texture_Free(m_fontPage);
    }

    // Runs the instructions (then "ret.v") on self; the result it leaves.
    RValue Run(const std::string& text, CInstance* self = nullptr)
    {
        // This is the code image; it hides the fixture's member of the same name, which holds the
        // game data.
        auto image = std::make_unique<CodeImage>(17);
        CodeImage::Entry entry;
        // The number of earlier runs makes the entry name unique within a test.
        entry.name = "qvl_Script_test" + std::to_string(m_codes.size());
        entry.bytecode = Asm(text + "ret.v\n", names);
        const int32_t index = image->Add(entry);
        image->Install();
        // Image and code object are kept until TearDown, so what a run leaves behind can still
        // refer to them.
        m_images.push_back(std::move(image));
        m_codes.push_back(std::make_unique<CCode>(index));
        RValue result;
        RValue_InitUndefined(&result);
        // The instance stands in for both self and other, and may be null for code that reads
        // neither. The caller releases the result.
        VM_Exec(m_codes.back().get(), self, self, &result, nullptr, 0, nullptr, nullptr);
        return result;
    }
    // The runtime error the instructions raise, or "<no error>".
    std::string Error(const std::string& text, CInstance* self = nullptr)
    {
        try {
            RValue result = Run(text, self);
            RValue_Release(&result);
        } catch (KXQVLException& e) {
            const char* message = KXQVLException_Message(&e.value);
            // The text is copied before the thrown value is released, since the message may point
            // into that value.
            const std::string m = message != nullptr ? message : "";
            ReleaseThrown(e.value);
            return m;
        }
        return "<no error>";
    }
    // Releases the value it reads, so the caller must not use it afterwards. Anything but an array
    // gives an empty list, which then fails the comparison with the expected numbers.
    static std::vector<double> Reals(RValue& v)
    {
        std::vector<double> out;
        if (v.Kind() == VALUE_ARRAY)
            for (int32_t i = 0; i < v.pArray->m_length; ++i) out.push_back(v.pArray->m_Array[i].val);
        RValue_Release(&v);
        return out;
    }

    AsmNames names;
    int32_t m_page = -1, m_fontPage = -1;

private:
    static bool StringEntry(int32_t index, const char** text, int32_t* length)
    {
        const std::vector<std::string>& strings = s_current->names.Strings();
        // An index the assembler did not hand out is refused rather than read past the list.
        if (index < 0 || index >= static_cast<int32_t>(strings.size())) return false;
        *text = strings[static_cast<size_t>(index)].c_str();
        *length = static_cast<int32_t>(strings[static_cast<size_t>(index)].size());
        return true;
    }
    static inline SpriteBuiltinsTest* s_current = nullptr;
    std::vector<std::unique_ptr<CodeImage>> m_images;
    std::vector<std::unique_ptr<CCode>> m_codes;
};

TEST_F(SpriteBuiltinsTest, DrawSpriteOfSubImageMinusOneDrawsSelfsImageIndex)
{
    CInstance self(0, 0, 100001, 0, false);
    self.image_index = 5.7f;  // frame 1 of 4: green
    // The origin of 4, 4 puts the 8 x 8 frame at 16 to 24 both ways.
    RValue r = Run(Call("draw_sprite", {"0", "-1", "20", "20"}), &self);
    RValue_Release(&r);
    std::vector<uint32_t> p = Surface();
    EXPECT_AREA(p, 16, 16, 24, 24, kGreen);
    // draw_sprite_ext with its own sub-image, scale and blend.
    GR_Draw_Clear(kBlack);
    // Scale 2 in x doubles the distance to the origin as well: 20 - 4 * 2 = 12 to 28, while y
    // stays at 16 to 24. The blend 16777215 is white, so blue is unchanged.
    r = Run(Call("draw_sprite_ext", {"0", "2", "20", "20", "2", "1", "0", "16777215", "1"}), &self);
    RValue_Release(&r);
    p = Surface();
    EXPECT_AREA(p, 12, 16, 28, 24, kBlue);
}

TEST_F(SpriteBuiltinsTest, DrawSelfDrawsTheInstancesSpriteAsItStands)
{
    CInstance self(30, 20, 100002, 0, false);
    self.sprite_index = 0;
    self.image_index = 3;
    // With the instance at 30, 20 and a y scale of 2, the sprite spans 20 - 4 * 2 = 12 to 28 in y
    // and 26 to 34 in x. Frame 3 is the white one.
    self.image_yscale = 2;
    RValue r = Run("call.i draw_self argc=0\n", &self);
    RValue_Release(&r);
    const std::vector<uint32_t> p = Surface();
    EXPECT_AREA(p, 26, 12, 34, 28, kWhite);
    EXPECT_AREA(p, 26, 28, 34, 30, kBlack);
    self.sprite_index = 9;
    EXPECT_NE(Error("call.i draw_self argc=0\n", &self).find("Trying to draw non-existing sprite."), std::string::npos);
}

TEST_F(SpriteBuiltinsTest, DrawTextDrawsTheTextFormOfAnyValue)
{
    struct Case {
        std::string value;
        std::vector<uint32_t> codes;
    };
    // A whole number is written without decimals and 1.5 with two, as "1.50"; strings are drawn as
    // they are.
    const Case cases[] = {{"12", {'1', '2'}}, {"1.5", {'1', '.', '5', '0'}}, {"\"Hi\"", {'H', 'i'}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        GR_Draw_Clear(kBlack);
        RValue r = Run(Call("draw_set_font", {"0"}) + "popz.v\n" + Call("draw_text", {"3", "4", c.value}));
        RValue_Release(&r);
        const std::vector<uint32_t> p = Surface();
        // Glyphs advance 9 pixels, so the second is sampled at x 3 + 9 + 4 = 16. Each has its own
        // colour, which tells the characters apart from a single pixel.
        for (size_t i = 0; i < c.codes.size(); ++i)
            EXPECT_TRUE(PixelNear(At(p, 3 + 9 * static_cast<int>(i) + 4, 10), BlockFont::GlyphColour(c.codes[i]))) << i;
        // The cell after the last expected glyph has to stay black, which catches surplus
        // characters such as extra zeros.
        EXPECT_TRUE(PixelNear(At(p, 3 + 9 * static_cast<int>(c.codes.size()) + 4, 10), kBlack));
    }
}

TEST_F(SpriteBuiltinsTest, TheMeasuresAndTheTextStateAnswerScripts)
{
    GR_Text_SetFont(0);
    struct Case {
        std::string code;
        double expected;
    };
    // Three glyphs of 9 make 27. "aaa bbb" would need 63, so a limit of 40 breaks it into two
    // lines of 27; with a separation of 20 their height is 20 + 12 = 32. An unknown horizontal
    // alignment, 5, reads back as 0, and the anti-aliasing level is held between 0 and 1.
    const Case cases[] = {
        {Call("string_width", {"\"abc\""}), 27},
        {Call("string_height", {"\"ab\""}), 12},
        {Call("string_width_ext", {"\"aaa bbb\"", "-1", "40"}), 27},
        {Call("string_height_ext", {"\"aaa bbb\"", "20", "40"}), 32},
        {Call("draw_get_font", {}), 0},
        {Call("draw_set_halign", {"5"}) + "popz.v\n" + Call("draw_get_halign", {}), 0},
        {Call("draw_set_valign", {"2"}) + "popz.v\n" + Call("draw_get_valign", {}), 2},
        {Call("draw_set_swf_aa_level", {"2"}) + "popz.v\n" + Call("draw_get_swf_aa_level", {}), 1},
        {Call("draw_set_swf_aa_level", {"-1"}) + "popz.v\n" + Call("draw_get_swf_aa_level", {}), 0},
    };
    for (const Case& c : cases) {
        RValue r = Run(c.code);
        EXPECT_EQ(r.Kind(), VALUE_REAL) << c.code;
        EXPECT_EQ(r.val, c.expected) << c.code;
        RValue_Release(&r);
    }
}

TEST_F(SpriteBuiltinsTest, SpriteUVsTakeTheFloorOfSelfsImageIndexModuloTheFrames)
{
    CInstance self(0, 0, 100003, 0, false);
    // The 48-pixel page is 64 wide on the device: frame 1 spans u 8 / 64 to 16 / 64.
    const std::vector<double> frame1 = {0.125, 0, 0.25, 1, 0, 0, 1, 1};
    // The floor of 5.7 is 5, and 5 modulo 4 is 1. The floor of -2.5 is -3, which wraps to 1 too;
    // cutting off the fraction would give -2 and so frame 2.
    for (float index : {5.7f, -2.5f}) {
        self.image_index = index;
        RValue r = Run(Call("sprite_get_uvs", {"0", "-1"}), &self);
        EXPECT_EQ(Reals(r), frame1) << index;
    }
    // The texture value is a page-entry handle that the texture queries take back.
    RValue texture = Run(Call("sprite_get_texture", {"0", "1"}));
    ASSERT_EQ(texture.Kind(), VALUE_PTR);
    const auto handle = reinterpret_cast<intptr_t>(texture.ptr);
    EXPECT_GE(handle, kPageEntryHandleBase);
    RValue uvs = Run(Call("texture_get_uvs", {std::to_string(handle)}));
    EXPECT_EQ(Reals(uvs), frame1);
    // A forged handle, a plain texture id and a sprite without frames give the default array.
    const std::vector<double> defaults = {0, 0, 1, 1, 0, 0, 1, 1};
    for (const std::string& code : {Call("texture_get_uvs", {"123456789"}), Call("texture_get_uvs", {std::to_string(m_page)})}) {
        RValue r = Run(code);
        EXPECT_EQ(Reals(r), defaults) << code;
    }
    // With no frames there is no count to take the sub-image modulo of, so the query has to answer
    // without choosing a frame.
    const int32_t empty = Sprite_CreateEmpty();
    RValue none = Run(Call("sprite_get_uvs", {std::to_string(empty), "0"}));
    EXPECT_EQ(Reals(none), defaults);
}

TEST_F(SpriteBuiltinsTest, FontAndTileSetTexturesComeWithTheirCoordinates)
{
    RValue texture = Run(Call("font_get_texture", {"0"}));
    ASSERT_EQ(texture.Kind(), VALUE_PTR);
    EXPECT_EQ(TPE_FromHandle(reinterpret_cast<intptr_t>(texture.ptr)), Font_Data(0)->pageEntry);
    // The 160 x 98 page is 256 x 128 on the device.
    RValue uvs = Run(Call("font_get_uvs", {"0"}));
    // 160 / 256 = 0.625 and 98 / 128 = 0.765625. A font gives four values, where sprites and tile
    // sets give eight.
    EXPECT_EQ(Reals(uvs), (std::vector<double>{0, 0, 0.625, 0.765625}));
    // The tile-map group registers the tile-set queries with these handlers.
    RValue arg;
    RValue_InitReal(&arg, 0);
    RValue tiles;
    RValue_InitUndefined(&tiles);
    F_TilesetGetTexture(&tiles, nullptr, nullptr, 1, &arg);
    ASSERT_EQ(tiles.Kind(), VALUE_PTR);
    EXPECT_EQ(TPE_FromHandle(reinterpret_cast<intptr_t>(tiles.ptr)), Background_Data(0)->entry);
    RValue result;
    RValue_InitUndefined(&result);
    F_TilesetGetUVs(&result, nullptr, nullptr, 1, &arg);
    // Entry 2 covers pixels 8 to 16 of the 64-wide device page, hence 0.125 to 0.25.
    EXPECT_EQ(Reals(result), (std::vector<double>{0.125, 0, 0.25, 1, 0, 0, 1, 1}));
    RValue_InitReal(&arg, 3);
    // The handler is called directly, outside Run and Error, so its error is captured as a flag
    // instead of thrown. Clearing the flag first ties it to this call, for a tile set index of 3
    // that does not exist.
    VM_SetErrorCapture(true);
    VM_ClearErrorFlag();
    F_TilesetGetUVs(&result, nullptr, nullptr, 1, &arg);
    EXPECT_TRUE(VM_ErrorFlag());
}

TEST_F(SpriteBuiltinsTest, BadSpritesFontsAndSettingsRaiseTheirErrors)
{
    struct Case {
        std::string code;
        const char* error;
    };
    const Case cases[] = {
        {Call("draw_sprite", {"9", "0", "0", "0"}), "Trying to draw non-existing sprite."},
        {Call("draw_sprite_pos", {"9", "0", "0", "0", "1", "0", "1", "1", "0", "1", "1"}), "Trying to draw non-existing sprite."},
        {Call("draw_sprite_part", {"1", "0", "0", "0", "1", "1", "0", "0"}), "draw_sprite_part: not supported for vector sprites"},
        {Call("draw_sprite_general", {"2", "0", "0", "0", "1", "1", "0", "0", "1", "1", "0", "0", "0", "0", "0", "1"}),
         "draw_sprite_general: not supported for skeleton based sprites"},
        {Call("sprite_get_texture", {"9", "0"}), "Trying to get texture from non-existing sprite."},
        {Call("sprite_get_texture", {"1", "0"}), "sprite_get_texture: not supported for vector sprites"},
        {Call("sprite_get_uvs", {"2", "0"}), "sprite_get_uvs: not supported for vector sprites"},
        {Call("font_get_texture", {"5"}), "trying to get texture from non-existing font"},
        {Call("font_get_uvs", {"5"}), "trying to get texture from non-existing font"},
        {Call("texture_global_scale", {"3"}), "texture global scale needs to be a positive power of 2 integer (i.e. 1, 2, 4, 8....)"},
        {Call("texture_global_scale", {"0"}), "texture global scale needs to be a positive power of 2 integer"},
    };
    // The message is searched for the expected text, so it may hold more around it. The second
    // call of Error runs only when the check fails, to show what came instead.
    for (const Case& c : cases) EXPECT_NE(Error(c.code).find(c.error), std::string::npos) << c.code << " gave " << Error(c.code);
    // Captured, sprite_get_texture of a vector sprite still answers -1, and the scale is stored.
    VM_SetErrorCapture(true);
    RValue r = Run(Call("sprite_get_texture", {"1", "0"}));
    EXPECT_EQ(r.Kind(), VALUE_REAL);
    EXPECT_EQ(r.val, -1);
    RValue_Release(&r);
    // The scale of 3 is reported as an error and yet kept, as the next check shows. With capture
    // off again, 4 passes as a power of 2 without an exception.
    r = Run(Call("texture_global_scale", {"3"}));
    RValue_Release(&r);
    EXPECT_EQ(Graphics_GetTextureScale(), 3);
    VM_SetErrorCapture(false);
    r = Run(Call("texture_global_scale", {"4"}));
    RValue_Release(&r);
    EXPECT_EQ(Graphics_GetTextureScale(), 4);
}

TEST_F(SpriteBuiltinsTest, TiledDrawingNeedsACurrentRoomAndCoversIt)
{
    // No room: nothing, not even the error of a missing sprite.
    EXPECT_EQ(Error(Call("draw_sprite_tiled", {"9", "0", "0", "0"})), "<no error>");
    EXPECT_EQ(GR_D3D_GetBatchVertexCount(), 0);
    g_GraphicsServices.roomSize = [](int32_t* w, int32_t* h) {
        *w = 40;
        *h = 30;
        return true;
    };
    // The origin puts the tile at 0, 0 on -4 to 4, so red up to the edges needs tiles that start
    // outside the surface.
    RValue r = Run(Call("draw_sprite_tiled", {"0", "0", "0", "0"}));
    RValue_Release(&r);
    // The hook is global and would outlast this test, so it is removed as soon as the drawing is
    // done.
    g_GraphicsServices.roomSize = nullptr;
    const std::vector<uint32_t> p = Surface();
    EXPECT_AREA(p, 0, 0, kWidth, kHeight, kRed);
}

}  // namespace
