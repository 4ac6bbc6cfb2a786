// A menu game clicked with the mouse: buttons are instances whose left-press events hand their
// labels to a menu state machine, a struct made by a constructor with a bound method, which
// keeps its transitions as an array of structs made by another constructor. Moves the machine
// refuses are thrown and caught in the button's event, and so is a runtime error. The labels are
// drawn centred on the buttons, the state as wrapped text, and a panel through a surface.
#include "play/PlayedGame.h"

#include "support/ImageFixtures.h"

namespace {

using namespace demo;

constexpr int kW = 320, kH = 240, kButtonW = 64, kButtonH = 24;
constexpr int kStatusX = 8, kStatusY = 180, kStatusWidth = 50, kLineStep = 10, kNameY = 160;
constexpr int kPanelX = 200, kPanelY = 150, kCornerGap = 4, kBadgeX = 280, kBadgeY = 100;
constexpr uint32_t kBack = 0x303030, kButtonColour = 0x606060;
enum { kObjButton, kObjMenu };
enum { kScriptMenu, kScriptHandle, kScriptTransition };

struct Button {
    const char* label;
    int x, y;
};
constexpr Button kButtons[] = {{"Start", 40, 40}, {"Options", 40, 80}, {"Back", 40, 120}, {"Broken", 200, 40}};

std::string Throw(const Expr& value) { return value.code + "call.i @@throw@@ argc=1\npopz.v\n"; }
// new of a constructor script with its arguments.
Expr New(int32_t script, std::vector<Expr> args)
{
    args.insert(args.begin(), Num(100000 + script));
    return Call("@@NewQVLObject@@", args);
}
// A constructor's prologue: its statics are set up once.
const std::string kConstructorStart = "isstaticok\nbt statics_ready\nsetstatic\nstatics_ready:\n";

// The string built-ins a menu's texts are made with, and what each gives.
struct StringCase {
    Expr call;
    const char* text;
};
std::vector<StringCase> StringCases()
{
    return {
        {Call("string_format", {Num(3.14159), Num(0), Num(2)}), "3.14"},
        {Call("string_format", {Num(7), Num(3), Num(0)}), "  7"},
        {Call("string_char_at", {Str("h\xC3\xA9llo"), Num(2)}), "\xC3\xA9"},
        {Call("string", {Call("string_length", {Str("h\xC3\xA9llo")})}), "5"},
        {Call("string_delete", {Str("playing"), Num(1), Num(4)}), "ing"},
        {Call("string_insert", {Str("-"), Str("ab"), Num(2)}), "a-b"},
        {Call("string", {Call("string_count", {Str("l"), Str("hello world")})}), "3"},
        {Call("string_digits", {Str("a1b22")}), "122"},
        {Call("string_letters", {Str("a1b22")}), "ab"},
        {Call("string_repeat", {Str("ab"), Num(3)}), "ababab"},
        {Call("chr", {Num(65)}) + Call("string", {Call("ord", {Str("a")})}), "A97"},
        {Call("string", {Num(12.5)}), "12.50"},
        {Call("string", {Num(1) / Num(3)}), "0.33"},
        {Call("string", {Num(100)}), "100"},
        {Call("string", {Call("real", {Str("12.5")}) * Num(2)}), "25"},
        {Call("string_lower", {Str("MiXeD")}), "mixed"},
        {Call("string", {Call("string_pos", {Str("x"), Str("abc")})}), "0"},
    };
}
std::vector<Expr> StringCalls()
{
    std::vector<Expr> calls;
    for (const StringCase& c : StringCases()) calls.push_back(c.call);
    return calls;
}

class Menu : public PlayedGame {
protected:
    void Build()
    {
        game.Header({.debuggerDisabled = true, .displayName = "Menu Game", .lastInstanceId = 100100, .windowWidth = kW, .windowHeight = kH, .roomOrder = {0}});
        game.Options({});
        PagePicture page(64);
        page.Fill(0, 0, kButtonW, kButtonH, kButtonColour);
        PaintBlockFont(page, 0, 32);
        game.TexturePages({PageEntry(0, 0, kButtonW, kButtonH), PageEntry(0, 32, kBlockFontWidth, kBlockFontHeight)});
        game.Textures({TextureSpec{.data = fixtures::EncodePNGRGBA(page.size, page.size, page.rgba)}});
        game.Sprites({SpriteSpec{.name = "spr_button", .width = kButtonW, .height = kButtonH, .bboxRight = kButtonW - 1,
                                 .bboxBottom = kButtonH - 1, .frames = {0}}});
        game.Fonts({FontSpec{.name = "fnt_ui", .pageEntry = 1, .glyphs = BlockGlyphs()}});

        // The state machine: title -> options -> title -> playing; any other move is refused.
        ScriptCode("Menu", kConstructorStart + Script({
            SetSelf("state", Str("title")),
            SetSelf("history", Call("@@NewQVLArray@@")),
            SetSelf("handle", Call("method", {Call("@@This@@"), Num(100000 + kScriptHandle)})),
        }), 0, true);
        ScriptCode("Menu_handle", Block({
            SetSelf("next", Str("")),
            If(Self("state") == Str("title"),
               Block({If(Arg(0) == Str("Start"), SetSelf("next", Str("playing"))),
                      If(Arg(0) == Str("Options"), SetSelf("next", Str("options")))})),
            If(Self("state") == Str("options"), If(Arg(0) == Str("Back"), SetSelf("next", Str("title")))),
            If(Self("next") == Str(""), Throw(Str("no way from ") + Self("state") + Str(" by ") + Arg(0))),
            Do(Call("array_push", {Self("history"), New(kScriptTransition, {Self("state"), Self("next")})})),
            SetSelf("state", Self("next")),
        }) + "push.v $next$ self\nret.v\n", 1);
        ScriptCode("Transition", kConstructorStart + Script({
            SetSelf("from", Arg(0)),
            SetSelf("to", Arg(1)),
            SetSelf("text", Arg(0) + Str(">") + Arg(1)),
        }), 2, true);

        // A button: its label handed to the machine in a try block.
        const Expr menu = Global("menu");
        const std::string handOver = menu.code + menu.code + "push.v $handle$ stacktop\ncall.v argc=1\n";
        const int32_t press = Code("qvl_Object_obj_button_Mouse_4",
            "push.i -1\nconv.i.v\npush.i {caught}\nconv.i.v\ncall.i @@try_hook@@ argc=2\npopz.v\n" +
            If(Self("label") == Str("Broken"), SetGlobal("broken", Self("not_there"))) +
            Self("label").code + handOver + "pop.v.v " + GlobalOperand("answer") + "\n" +
            SetGlobal("clicks", Global("clicks") + Num(1)) +
            "call.i @@try_unhook@@ argc=0\npopz.v\nb done\n"
            "caught: pop.v.v " + GlobalOperand("caught") + "\ncall.i @@try_unhook@@ argc=0\npopz.v\n"
            "call.i @@finish_catch@@ argc=0\npopz.v\n" +
            SetGlobal("errors", Global("errors") + Num(1)) + "done: exit.i\n");
        // Hovered buttons light up in yellow.
        const int32_t enter = Code("qvl_Object_obj_button_Mouse_10", Script({SetSelf("image_blend", Num(0x00FFFF))}));
        const int32_t leave = Code("qvl_Object_obj_button_Mouse_11", Script({SetSelf("image_blend", Num(0xFFFFFF))}));
        const int32_t buttonDraw = Code("qvl_Object_obj_button_Draw_0", Script({
            Do(Call("draw_self")),
            Do(Call("draw_set_font", {Num(0)})),
            Do(Call("draw_set_colour", {Num(0xFFFFFF)})),
            Do(Call("draw_set_halign", {Num(1)})),
            Do(Call("draw_set_valign", {Num(1)})),
            Do(Call("draw_text", {Self("x") + Num(kButtonW / 2), Self("y") + Num(kButtonH / 2), Self("label")})),
            Do(Call("draw_set_halign", {Num(0)})),
            Do(Call("draw_set_valign", {Num(0)})),
        }));
        const int32_t menuCreate = Code("qvl_Object_obj_menu_Create_0", Script({
            SetGlobal("menu", New(kScriptMenu, {})),
            SetGlobal("clicks", Num(0)),
            SetGlobal("errors", Num(0)),
            SetGlobal("surf", Num(-1)),
            SetGlobal("surfaces_made", Num(0)),
            SetGlobal("title", Call("string_upper", {Str("main menu")})),
            SetGlobal("title_length", Call("string_length", {Global("title")})),
            SetGlobal("menu_at", Call("string_pos", {Str("MENU"), Global("title")})),
            SetGlobal("code", Call("string_replace_all", {Call("string_copy", {Global("title"), Num(1), Num(4)}), Str("A"), Str("4")})),
            SetGlobal("strings", Call("@@NewQVLArray@@", StringCalls())),
            Do(Call("draw_set_font", {Num(0)})),
            SetGlobal("start_width", Call("string_width", {Str("Start")})),
            SetGlobal("lines_height", Call("string_height_ext", {Str("STATE TITLE"), Num(kLineStep), Num(kStatusWidth)})),
        }));
        const int32_t menuStep = Code("qvl_Object_obj_menu_Step_0", Script({SetGlobal("typed", Self("keyboard_string"))}));
        const int32_t menuDraw = Code("qvl_Object_obj_menu_Draw_0", Script({
            Do(Call("draw_set_font", {Num(0)})),
            Do(Call("draw_set_colour", {Num(0xFFFFFF)})),
            Do(Call("draw_text", {Num(kStatusX), Num(kNameY), Str("NAME ") + Self("keyboard_string")})),
            Do(Call("draw_set_font", {Num(0)})),
            Do(Call("draw_set_colour", {Num(0xFFFFFF)})),
            Do(Call("draw_text_ext", {Num(kStatusX), Num(kStatusY), Str("STATE ") + Call("string_upper", {Member(Global("menu"), "state")}),
                                      Num(kLineStep), Num(kStatusWidth)})),
            // A half-transparent white badge, and two lines parted by a line break.
            Do(Call("draw_set_alpha", {Num(0.5)})),
            Do(Call("draw_rectangle", {Num(kBadgeX), Num(kBadgeY), Num(kBadgeX + 15), Num(kBadgeY + 7), Num(0)})),
            Do(Call("draw_set_alpha", {Num(1)})),
            // (the assembler's text form keeps a string on its line: this one goes into the string
            // table and is pushed by its index)
            Do(Call("draw_text", {Num(kBadgeX), Num(kBadgeY + 20), Expr{"push.s " + std::to_string(names.String("AB\nCD")) + "\nconv.s.v\n"}})),
            // The title in the bottom right corner, aligned to it.
            Do(Call("draw_set_halign", {Num(2)})),
            Do(Call("draw_set_valign", {Num(2)})),
            Do(Call("draw_text", {Num(kW - kCornerGap), Num(kH - kCornerGap), Global("title")})),
            Do(Call("draw_set_halign", {Num(0)})),
            Do(Call("draw_set_valign", {Num(0)})),
            // The panel: drawn into its surface each frame (made again if it was lost), then shown.
            If(Call("surface_exists", {Global("surf")}) == Num(0),
               Block({SetGlobal("surf", Call("surface_create", {Num(64), Num(32)})),
                      SetGlobal("surfaces_made", Global("surfaces_made") + Num(1))})),
            Do(Call("surface_set_target", {Global("surf")})),
            Do(Call("draw_clear", {Num(0x0000FF)})),
            Do(Call("draw_set_colour", {Num(0xFF0000)})),
            Do(Call("draw_rectangle", {Num(0), Num(0), Num(31), Num(31), Num(0)})),
            Do(Call("surface_reset_target")),
            Do(Call("draw_surface", {Global("surf"), Num(kPanelX), Num(kPanelY)})),
        }));
        game.Objects({
            ObjectSpec{.name = "obj_button", .sprite = 0, .events = {{6, 4, press}, {6, 10, enter}, {6, 11, leave}, {8, 0, buttonDraw}}},
            ObjectSpec{.name = "obj_menu", .events = {{0, 0, menuCreate}, {3, 0, menuStep}, {8, 0, menuDraw}}},
        });
        RoomSpec room{.name = "rm_menu", .width = kW, .height = kH, .speed = 60, .colour = kBack};
        room.instances.push_back({.object = kObjMenu, .id = 100001});
        RoomLayerSpec layer{.name = "Instances", .id = 1, .kind = 2, .depth = 0, .instances = {100001}};
        int32_t id = 100010;
        for (const Button& b : kButtons) {
            const int32_t creation = Code("qvl_Room_rm_menu_" + std::string(b.label), Script({SetSelf("label", Str(b.label))}));
            room.instances.push_back({.x = b.x, .y = b.y, .object = kObjButton, .id = id, .creationCode = creation});
            layer.instances.push_back(id++);
        }
        room.layers = {layer};
        game.Rooms({room});
        Start("Menu Game");
    }
    void ClickButton(const char* label)
    {
        for (const Button& b : kButtons)
            if (std::string(b.label) == label) Click(b.x + kButtonW / 2, b.y + kButtonH / 2);
    }
    static std::string GlobalText(const char* name) { return TextOf(Builtin("variable_global_get", {Text(name)})); }
    static std::string StateText() { return TextOf(Builtin("variable_struct_get", {Builtin("variable_global_get", {Text("menu")}), Text("state")})); }
    // The text member of the transition the menu recorded at i.
    static std::string History(int i)
    {
        RValue history = Builtin("variable_struct_get", {Builtin("variable_global_get", {Text("menu")}), Text("history")});
        RValue length = Builtin("array_length", {history});
        if (RealOf(length) <= i) return "none";
        RValue history2 = Builtin("variable_struct_get", {Builtin("variable_global_get", {Text("menu")}), Text("history")});
        return TextOf(Builtin("variable_struct_get", {Builtin("array_get", {history2, Real(i)}), Text("text")}));
    }
};

TEST_F(Menu, ClicksDriveTheStateMachineAndRefusedMovesAndErrorsAreCaught)
{
    Build();
    ASSERT_FALSE(HasFatalFailure());
    Frames(2);
    EXPECT_EQ(StateText(), "title");
    struct Case {
        const char* button;
        const char* state;   // after the click
        double clicks, errors;
    };
    const Case cases[] = {
        {"Options", "options", 1, 0},
        {"Start", "options", 1, 1},  // refused in the options
        {"Back", "title", 2, 1},
        {"Start", "playing", 3, 1},
        {"Back", "playing", 3, 2},  // refused while playing
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.button) + " to " + c.state);
        ClickButton(c.button);
        EXPECT_EQ(StateText(), c.state);
        EXPECT_EQ(GlobalReal("clicks"), c.clicks);
        EXPECT_EQ(GlobalReal("errors"), c.errors);
    }
    EXPECT_EQ(GlobalText("answer"), "playing");
    EXPECT_EQ(GlobalText("caught"), "no way from playing by Back") << "the thrown text reached the catch";
    // The transitions, an array of structs made by their constructor.
    EXPECT_EQ(History(0), "title>options");
    EXPECT_EQ(History(1), "options>title");
    EXPECT_EQ(History(2), "title>playing");
    EXPECT_EQ(History(3), "none");

    // A runtime error in the event is caught like a throw, as an error struct with its message.
    ClickButton("Broken");
    EXPECT_EQ(GlobalReal("errors"), 3);
    const std::string message = TextOf(Builtin("variable_struct_get", {Builtin("variable_global_get", {Text("caught")}), Text("message")}));
    EXPECT_NE(message.find("not_there"), std::string::npos) << message;
    // A click outside every button reaches none.
    Click(10, 10);
    EXPECT_EQ(GlobalReal("errors"), 3);
    EXPECT_EQ(GlobalReal("clicks"), 3);
    EXPECT_TRUE(NoErrors());
}

TEST_F(Menu, LabelsAreCentredTheStateWrapsAndThePanelComesThroughItsSurface)
{
    Build();
    ASSERT_FALSE(HasFatalFailure());
    Frames(3);
    ReadFrame();
    // Each label centred on its button, over the button's grey.
    for (const Button& b : kButtons) {
        const int width = BlockTextWidth(b.label);
        const int x0 = b.x + kButtonW / 2 - width / 2;
        const int top = b.y + kButtonH / 2 - kBlockGlyphHeight / 2;
        EXPECT_TRUE(TextRow(b.label, x0, top + kBlockGlyphHeight / 2, Opaque(kButtonColour))) << b.label;
        EXPECT_TRUE(PixelNear(At(x0, top - 1), Opaque(kButtonColour))) << b.label << " above its line";
        EXPECT_TRUE(PixelNear(At(b.x + 1, b.y + 1), Opaque(kButtonColour)));
    }
    // "STATE TITLE" wrapped at its width: one word a line.
    EXPECT_TRUE(TextRow("STATE", kStatusX, kStatusY + 4, Gml(kBack)));
    EXPECT_TRUE(TextRow("TITLE", kStatusX, kStatusY + kLineStep + 4, Gml(kBack)));
    // The title right- and bottom-aligned to the corner (a space in it leaves a gap).
    const int titleLeft = kW - kCornerGap - BlockTextWidth("MAIN MENU");
    EXPECT_TRUE(TextRow("MAIN MENU", titleLeft, kH - kCornerGap - kBlockGlyphHeight / 2, Gml(kBack)));
    EXPECT_TRUE(PixelNear(At(titleLeft + 2, kH - kCornerGap - kBlockGlyphHeight - 1), Gml(kBack)));
    EXPECT_TRUE(PixelNear(At(titleLeft + 2, kH - kCornerGap - kBlockGlyphHeight), 0xFFFFFFFFu));
    // Half of the white over the background (the colour: the window's alpha is not shown), and
    // the second line one line below the first.
    EXPECT_TRUE(PixelNear(At(kBadgeX + 4, kBadgeY + 4) | 0xFF000000u, Gml(0x989898), 3));
    EXPECT_TRUE(TextRow("AB", kBadgeX, kBadgeY + 20 + 4, Gml(kBack)));
    EXPECT_TRUE(TextRow("CD", kBadgeX, kBadgeY + 20 + kBlockGlyphHeight + 4, Gml(kBack)));
    // The panel: the surface's red with its blue square, drawn where the room asked.
    EXPECT_TRUE(PixelNear(At(kPanelX + 8, kPanelY + 8), Gml(0xFF0000)));
    EXPECT_TRUE(PixelNear(At(kPanelX + 48, kPanelY + 8), Gml(0x0000FF)));
    EXPECT_TRUE(PixelNear(At(kPanelX + 70, kPanelY + 8), Gml(kBack)));
    EXPECT_EQ(GlobalReal("surfaces_made"), 1) << "the surface was kept from frame to frame";

    // The string built-ins the menu used.
    EXPECT_EQ(GlobalText("title"), "MAIN MENU");
    EXPECT_EQ(GlobalReal("title_length"), 9);
    EXPECT_EQ(GlobalReal("menu_at"), 6);
    EXPECT_EQ(GlobalText("code"), "M4IN");
    EXPECT_EQ(GlobalReal("start_width"), BlockTextWidth("Start"));
    EXPECT_EQ(GlobalReal("lines_height"), kBlockGlyphHeight + kLineStep) << "two lines";
    const std::vector<StringCase> cases = StringCases();
    for (size_t i = 0; i < cases.size(); ++i)
        EXPECT_EQ(TextOf(Builtin("string", {Builtin("array_get", {Builtin("variable_global_get", {Text("strings")}), Real(static_cast<double>(i))})})),
                  cases[i].text) << "string case " << i;

    // After the clicks the state line shows the new state.
    ClickButton("Start");
    Frames(1);
    ReadFrame();
    EXPECT_TRUE(TextRow("PLAYING", kStatusX, kStatusY + kLineStep + 4, Gml(kBack)));
    EXPECT_TRUE(NoErrors());
}

TEST_F(Menu, TheButtonUnderTheMouseLightsUpUntilTheMouseLeaves)
{
    Build();
    ASSERT_FALSE(HasFatalFailure());
    const Button& options = kButtons[1];
    const auto shade = [&](const Button& b) {
        ReadFrame();
        return At(b.x + 2, b.y + 2);
    };
    Frames(2);
    EXPECT_TRUE(PixelNear(shade(options), Opaque(kButtonColour)));
    MouseTo(options.x + 5, options.y + 5);
    Frames(2);
    // The sprite's grey multiplied by yellow: no blue left.
    EXPECT_TRUE(PixelNear(shade(options), Opaque(kButtonColour & 0xFFFF00)));
    EXPECT_TRUE(PixelNear(shade(kButtons[0]), Opaque(kButtonColour)));
    MouseTo(options.x + 5, options.y + kButtonH + 4);
    Frames(2);
    EXPECT_TRUE(PixelNear(shade(options), Opaque(kButtonColour)));
    EXPECT_TRUE(NoErrors());
}

TEST_F(Menu, TypedTextBecomesTheNameShownWithBackspaceTakingBack)
{
    Build();
    ASSERT_FALSE(HasFatalFailure());
    Frames(1);
    Type("Ann");
    Frames(1);
    EXPECT_EQ(GlobalText("typed"), "Ann");
    Type("e");
    Key(SDL_SCANCODE_BACKSPACE, true);
    Key(SDL_SCANCODE_BACKSPACE, false);
    Type("a");
    Frames(1);
    EXPECT_EQ(GlobalText("typed"), "Anna");
    Frames(1);
    ReadFrame();
    EXPECT_TRUE(TextRow("NAME Anna", kStatusX, kNameY + 4, Gml(kBack)));
    EXPECT_TRUE(NoErrors());
}

TEST_F(Menu, AGameStartedAfterAnotherInTheSameProcessPlaysAsTheFirstDid)
{
    // As a hand-over to the next game runs it: the first game ends and shuts down, the second
    // comes up in the same process with its own structs, methods and surfaces.
    for (int pass = 1; pass <= 3; ++pass) {
        SCOPED_TRACE("pass " + std::to_string(pass));
        Build();
        ASSERT_FALSE(HasFatalFailure());
        Frames(2);
        ClickButton("Options");
        ClickButton("Back");
        ClickButton("Start");
        EXPECT_EQ(StateText(), "playing");
        EXPECT_EQ(History(2), "title>playing");
        EXPECT_EQ(GlobalReal("surfaces_made"), 1);
        EXPECT_TRUE(NoErrors());
        Stop();
    }
}

}  // namespace
