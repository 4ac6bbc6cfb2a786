// The layer built-ins, run from bytecode against a room written by the builder: one table of
// {call, result, log line or runtime error}, worked down in order on the same room, so that the
// later rows read what the earlier ones changed.
#include "RoomTestSupport.h"

#include <cctype>
#include <map>
#include <memory>
#include <string>

#include "render/RenderBackend.h"
#include "room/Layers.h"
#include "sprite/Background.h"
#include "support/CodeImage.h"
#include "support/ConsoleCapture.h"
#include "value/Array.h"
#include "vm/CodeExecution.h"
#include "vm/Interpreter.h"
#include "vm/KXQVLException.h"

namespace {

// Calls written as a script would write them, turned into the assembler's text: numbers
// (decimal or 0x...), "texts", true and false, and calls of registered built-ins.
class CallCompiler {
public:
    explicit CallCompiler(const std::string& text) : m_text(text) {}
    // Compiles exactly one expression. Anything left behind it, even a trailing space, yields
    // "bad" instead of code, so leftover text is not silently dropped. The position is not
    // rewound, so an object compiles its text once.
    std::string Compile()
    {
        std::string code = Expression();
        return m_pos == m_text.size() ? code : "bad";
    }

private:
    void Space()
    {
        while (m_pos < m_text.size() && m_text[m_pos] == ' ') ++m_pos;
    }
    // Recursive descent, choosing by the first character: a quote starts a text, a digit or minus
    // a number, anything else a name. Each branch returns code that leaves one variable-typed
    // value on the stack, so an argument may itself be a call.
    std::string Expression()
    {
        Space();
        const char c = m_text[m_pos];
        if (c == '"') {
            // The text runs to the next quote; there are no escapes, so a text cannot contain a
            // quote itself.
            const size_t end = m_text.find('"', m_pos + 1);
            const std::string text = m_text.substr(m_pos + 1, end - m_pos - 1);
            m_pos = end + 1;
            return "push.s \"" + text + "\"\nconv.s.v\n";
        }
        if (c == '-' || std::isdigit(static_cast<unsigned char>(c))) {
            size_t used = 0;
            // std::stod also reads the 0x form, so 0x10000002 becomes 268435458, and it reports
            // how many characters it used. A minus belongs to the number here; it cannot stand
            // before a call or a name.
            const double v = std::stod(m_text.substr(m_pos), &used);
            m_pos += used;
            char number[64];
            // Seventeen significant digits bring a double back unchanged from its decimal text, so
            // the assembler gets the very value that was parsed.
            std::snprintf(number, sizeof number, "push.d %.17g\nconv.d.v\n", v);
            return number;
        }
        size_t end = m_pos;
        while (end < m_text.size() && (std::isalnum(static_cast<unsigned char>(m_text[end])) || m_text[end] == '_')) ++end;
        const std::string name = m_text.substr(m_pos, end - m_pos);
        m_pos = end;
        // Both words are pushed as the reals 1 and 0, not as booleans. They return before the code
        // below that expects a parenthesis.
        if (name == "true" || name == "false") return "push.d " + std::string(name == "true" ? "1" : "0") + "\nconv.d.v\n";
        std::vector<std::string> args;
        Space();
        ++m_pos;  // (
        Space();
        // An empty list skips the loop at once and gives argc=0, which the rows on wrong argument
        // counts depend on.
        while (m_text[m_pos] != ')') {
            args.push_back(Expression());
            Space();
            if (m_text[m_pos] == ',') ++m_pos;
            Space();
        }
        ++m_pos;
        std::string code;
        // Arguments are pushed last to first, which leaves the first one on top of the stack for
        // the call. For layer_depth("Assets", 250) the 250 is pushed before "Assets". Calls nested
        // in the arguments therefore run from right to left too.
        for (auto a = args.rbegin(); a != args.rend(); ++a) code += *a;
        return code + "call.i " + name + " argc=" + std::to_string(args.size()) + "\n";
    }

    std::string m_text;
    size_t m_pos = 0;
};

// Writes a value so that its kind shows: a real 1 gives 1, a boolean gives true, and a string
// keeps its quotes. The table can thus tell layer_exists, which returns a real, from tilemap_set,
// which returns a boolean.
std::string Describe(const RValue& v)
{
    char number[64];
    switch (v.Kind()) {
    // Twelve significant digits print tile values and masks such as 4294967295 in full, without an
    // exponent.
    case VALUE_REAL: std::snprintf(number, sizeof number, "%.12g", v.val); return number;
    case VALUE_BOOL: return v.val != 0.0 ? "true" : "false";
    case VALUE_STRING: return "\"" + std::string(v.pRefString != nullptr ? v.pRefString->Get() : "") + "\"";
    case VALUE_ARRAY: {
        std::string text = "[";
        // Elements are described by the same function, so nested arrays come out in nested
        // brackets.
        for (int32_t k = 0; k < v.pArray->m_length; ++k) text += (k > 0 ? ", " : "") + Describe(v.pArray->m_Array[k]);
        return text + "]";
    }
    case VALUE_UNDEFINED: return "undefined";
    // A kind not listed above, an integer one for instance, becomes "?" and so cannot pass for the
    // real a row expects.
    default: return "?";
    }
}

// Fixture that runs calls through the interpreter rather than calling handlers directly. Run
// compiles the text, assembles it against the table of built-in names, installs it as a script and
// executes it on the current room, so the argument order and the return value pass through real
// bytecode.
class LayerBuiltinsTest : public RoomTest {
protected:
    void SetUp() override
    {
        RoomTest::SetUp();
        Layer_RegisterBuiltins();
        // Done after the layer built-ins are registered, so that their names are in the table too.
        // The assembler needs each name's function index to resolve a call.
        for (int32_t i = 0; i < Code_Function_Count(); ++i) {
            const char* name = nullptr;
            Code_Function_GetInfo(i, &name, nullptr, nullptr);
            names.Function(name, i);
        }
        GR_D3D_SetLayerMode(true);
    }
    void TearDown() override
    {
        // The target room, the global tile mask and the forced depth are globals that rows of the
        // table change. They are put back here so that a later test does not start with them, even
        // when a failed test stopped halfway.
        LayerTargetRoom = -1;
        TilemapGlobalMask = kTileDefaultMask;
        LayerForceDepth = false;
        LayerForcedDepth = 0;
        Background_FreeAll();
        GR_D3D_SetLayerMode(false);
        RoomTest::TearDown();
    }

    // Runs the call; its result described, or "error: " and the runtime error's text.
    std::string Run(const std::string& call)
    {
        const std::string text = CallCompiler(call).Compile() + "ret.v\n";
        auto image = std::make_unique<CodeImage>(17);
        // The number of images run so far makes the script's name different for each call within a
        // test.
        const int32_t index = image->Add({.name = "qvl_Script_case" + std::to_string(m_images.size()), .bytecode = Asm(text, names)});
        image->Install();
        // The image is handed to the fixture before the script runs, so it outlives this function
        // even when the call raises.
        m_images.push_back(std::move(image));
        CCode code(index);
        RValue result;
        RValue_InitUndefined(&result);
        try {
            VM_Exec(&code, nullptr, nullptr, &result, nullptr, 0, nullptr, nullptr);
        } catch (KXQVLException& exception) {
            const char* message = KXQVLException_Message(&exception.value);
            // Copied before the release on the next line, since the message may point into the
            // exception's value.
            std::string error = "error: " + std::string(message != nullptr ? message : "");
            RValue_Release(&exception.value);
            return error;
        }
        const std::string described = Describe(result);
        RValue_Release(&result);
        return described;
    }

    std::vector<std::unique_ptr<CodeImage>> m_images;
};

// Every $name of the text replaced by its value.
std::string Substitute(std::string text, const std::map<std::string, std::string>& values)
{
    // Backwards through the sorted map, a longer name comes before a shorter one that it begins
    // with, so a $L10 would be replaced before $L1 could eat its start. The search resumes at the
    // replaced spot; the values hold no dollar names, so it comes to an end.
    for (auto it = values.rbegin(); it != values.rend(); ++it)
        for (size_t at = text.find(it->first); at != std::string::npos; at = text.find(it->first, at)) text.replace(at, it->first.size(), it->second);
    return text;
}

}  // namespace

// Drives one room with four layers, one for each kind of content, through a single ordered table.
// Ids given out at run time are looked up or predicted before the first row and written in the
// rows as $ names.
TEST_F(LayerBuiltinsTest, TheLayerBuiltinsReadAndChangeTheRoomsLayers)
{
    // Object 1 descends from object 0; the tile set has four 16 x 16 tiles.
    game.Header({.bytecodeVersion = 17, .majorVersion = 2});
    // Four tiles make 0 to 3 the valid indices, which is why a row that sets tile 4 is refused
    // while 3 is accepted.
    game.Backgrounds({BackgroundSpec{.name = "ts", .tileWidth = 16, .tileHeight = 16, .tileColumns = 2, .framesPerTile = 1, .tileCount = 4,
                                     .tiles = {0, 1, 2, 3}}});
    RoomSpec room{.name = "rm"};
    // Instance 100001 is of the child object and 100002 of its parent, so the rows can ask for an
    // instance by id as well as by object index.
    room.instances = {{.object = 1, .id = 100001}, {.object = 0, .id = 100002}};
    room.layers = {
        {.name = "Background", .id = 1, .kind = 1, .depth = 300, .sprite = 3},
        {.name = "Tiles", .id = 2, .kind = 4, .depth = 200, .tileset = 0, .width = 4, .height = 3, .cells = {1, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
        {.name = "Assets", .id = 3, .kind = 3, .depth = 100, .tiles = {{.x = 1, .y = 2, .background = 4}},
         .sprites = {{.name = "spr_tree", .index = 2, .x = 5, .y = 6}}},
        {.name = "Instances", .id = 4, .kind = 2, .depth = 0, .instances = {100001, 100002}},
    };
    // Loaded but never entered. The target-room rows reach its layer "Far" by index 1 and add a
    // layer to it, while the current room stays rm.
    RoomSpec other{.name = "rm_other"};
    other.layers = {{.name = "Far", .id = 5, .kind = 3, .depth = 0}};
    ASSERT_TRUE(Load({ObjectSpec{.name = "parent"}, ObjectSpec{.name = "child", .parent = 0}}, {room, other}));
    ASSERT_TRUE(Background_Load(image.data() + BodyOf("BGND"), static_cast<int64_t>(SizeOf("BGND")), image.data(),
                                static_cast<int64_t>(image.size())));
    CRoom* live = Enter(0);
    // Must come before the look-ups below, which read the live layers and the element ids they
    // were given.
    Layer_InitRoomLayers(live);

    // The ids the rows refer to.
    std::map<std::string, std::string> ids;
    // Takes the layer's first element, which is enough for the background and tile layers. The
    // assets layer holds both a tile and a sprite, so those two are found by type and by name
    // instead.
    auto elementOf = [&](int32_t layer) { return std::to_string(Layer_GetFromId(live, layer)->first->id); };
    ids["$BG"] = elementOf(1);
    ids["$MAP"] = elementOf(2);
    ids["$SPR"] = std::to_string(Layer_FindElementByName(Layer_GetFromId(live, 3), "spr_tree")->id);
    for (const CLayerElement* e = Layer_GetFromId(live, 3)->first; e != nullptr; e = e->next)
        if (e->type == LAYER_ELEMENT_TILE) ids["$TILE"] = std::to_string(e->id);
    ids["$INST"] = std::to_string(live->m_instanceElementMap.Find(100001)[0]->id);
    // Predicts the id of the next layer created: one above the larger of the last id given out and
    // the highest id loaded. The loaded layers reach 5, so without a higher last id the three
    // names stand for 6, 7 and 8.
    const int32_t layer = 1 + std::max(LayerIdLast, LayerIdHighestLoaded);
    for (int k = 0; k < 3; ++k) {
        char hex[16];
        // A layer created without a name is called "_layer_" followed by its id in hexadecimal, so
        // the rows need the id in both notations.
        std::snprintf(hex, sizeof hex, "%x", static_cast<unsigned>(layer + k));
        ids["$L" + std::to_string(k)] = std::to_string(layer + k);
        ids["$H" + std::to_string(k)] = hex;
    }
    // Six consecutive element ids, read before any row runs. A created element uses one up, so a
    // new row that creates an element shifts the $E names of the rows after it. $E4 appears in no
    // row, because layer_add_instance takes it.
    for (int k = 0; k < 6; ++k) ids["$E" + std::to_string(k)] = std::to_string(LayerElementIdNext + k);

    struct Case {
        const char* call;
        // What Run returns, after the $ names are filled in. Tile results are sums of an index and
        // flag bits: flipping tile 5 adds 536870912 and gives 536870917, and clearing the index
        // leaves 536870912. The refusal of too high an index ignores the flags, so 0x10000002
        // passes as tile 2 of four.
        const char* result;
        // The default is a demand too: a row without a log text requires that the call writes
        // nothing to the console.
        const char* log = "";
    };
    // Layers are listed by ascending depth, so moving "Assets" from 100 to 250 puts it between
    // "Tiles" at 200 and "Background" at 300; a new layer at an equal depth follows the older one.
    // Forced depths are held within -16000 to 16000. For the pixel rows, the four columns of 16
    // start at 12.5 and end at 76.5, so that position is already outside and reads -1. Narrowing
    // the map keeps cells by their column and row, so (1, 0) still holds 2.
    const Case cases[] = {
        // ---- layers ----
        {"layer_get_id(\"tiles\")", "2"},
        {"layer_get_id(\"nope\")", "-1"},
        {"layer_get_id()", "error: layer_get_id() - wrong number of arguments"},
        {"layer_exists(\"ASSETS\")", "1"},
        {"layer_exists(99)", "0"},
        {"layer_get_depth(\"Tiles\")", "200"},
        {"layer_get_depth(\"nope\")", "-1", "layer_get_depth() - layer not found in current room\n"},
        {"layer_get_name(4)", "\"Instances\""},
        {"layer_get_name(77)", "-1", "layer_get_name() - layer not found in current room\n"},
        {"layer_get_name()", "error: layer_get_name() - takes a layer name or ID"},
        {"layer_get_all()", "[4, 3, 2, 1]"},
        {"layer_get_all(1)", "error: layer_get_all() - doesn't take any arguments"},
        {"layer_get_id_at_depth(100)", "[3]"},
        {"layer_get_id_at_depth(55)", "[-1]"},
        {"layer_get_id_at_depth()", "error: layer_get_id_at_depth() - takes a single argument"},
        {"layer_create(100)", "$L0"},
        {"layer_get_name($L0)", "\"_layer_$H0\""},
        {"layer_get_id(\"_LAYER_$H0\")", "$L0"},
        {"layer_get_id_at_depth(100)", "[3, $L0]"},
        {"layer_create(5, \"Extra\")", "$L1"},
        {"layer_create()", "error: layer_create() - must have at least 1 argument"},
        {"layer_destroy(\"extra\")", "-1"},
        {"layer_exists($L1)", "0"},
        {"layer_destroy(\"extra\")", "-1", "layer_destroy() - layer not found in current room\n"},
        {"layer_x(\"Tiles\", 12.5)", "-1"},
        {"layer_get_x(\"Tiles\")", "12.5"},
        {"layer_hspeed(2, -3)", "-1"},
        {"layer_get_hspeed(2)", "-3"},
        {"layer_get_vspeed(\"nope\")", "0"},
        {"layer_get_y()", "error: layer_get_y() - wrong number of arguments"},
        {"layer_set_visible(\"Assets\", false)", "-1"},
        {"layer_get_visible(\"Assets\")", "0"},
        {"layer_set_visible(\"Assets\", true)", "-1"},
        {"layer_set_visible(\"nope\", 1)", "-1", "layer_set_visible() - could not find specified layer in current room\n"},
        {"layer_depth(\"Assets\", 250)", "-1"},
        {"layer_get_all()", "[4, $L0, 2, 3, 1]"},
        {"layer_depth(\"Assets\", 100)", "-1"},
        {"layer_depth(\"nope\", 1)", "-1", "layer_depth() - can't find specified layer\n"},
        {"layer_depth(1)", "error: layer_depth() - wrong number of parameters"},
        {"layer_shader(2, 7)", "-1"},
        {"layer_get_shader(2)", "7"},
        {"layer_shader(2, -1)", "-1"},
        {"layer_script_begin(2, \"scr\")", "error: layer_script_begin :: invalid script reference"},
        {"layer_script_begin(2, -1)", "-1"},
        {"layer_get_script_begin(2)", "-1"},
        {"layer_get_script_end(2)", "-1"},
        {"layer_force_draw_depth(true, 20000)", "undefined"},
        {"layer_get_forced_depth()", "16000"},
        {"layer_is_draw_depth_forced()", "1"},
        {"layer_force_draw_depth(false, -20000)", "undefined"},
        {"layer_get_forced_depth()", "-16000"},
        {"layer_is_draw_depth_forced()", "0"},
        {"layer_force_draw_depth(1)", "error: layer_force_draw_depth() - takes two parameters"},
        // ---- the target room ----
        {"layer_get_target_room()", "-1"},
        {"layer_set_target_room(-5)", "undefined"},
        {"layer_get_target_room()", "-5"},
        {"layer_exists(\"Tiles\")", "1"},
        {"layer_set_target_room(1)", "undefined"},
        {"layer_exists(\"Tiles\")", "0"},
        {"layer_exists(\"Far\")", "1"},
        {"layer_create(0, \"Made\")", "$L2"},
        {"layer_reset_target_room()", "undefined"},
        {"layer_exists(\"Made\")", "0"},
        // ---- backgrounds ----
        {"layer_background_get_id(\"Background\")", "$BG"},
        {"layer_background_get_visible($BG)", "1"},
        {"layer_background_visible($BG, 0)", "-1"},
        {"layer_background_get_visible($BG)", "0"},
        {"layer_background_get_visible(999999)", "1"},
        {"layer_background_get_xscale(999999)", "1"},
        {"layer_background_get_sprite($BG)", "3"},
        {"layer_background_change($BG, 5)", "-1"},
        {"layer_background_get_sprite($BG)", "5"},
        {"layer_background_blend($BG, 255)", "-1"},
        {"layer_background_get_blend($BG)", "255"},
        {"layer_background_exists(\"Background\", $BG)", "1"},
        {"layer_background_exists(\"Tiles\", $BG)", "0"},
        {"layer_background_create(\"Tiles\", 2)", "$E0"},
        {"layer_background_get_blend($E0)", "-1"},
        {"layer_background_get_id(\"Tiles\")", "-1"},
        {"layer_background_create(\"nope\", 1)", "error: layer_background_create() - could not find specified layer in current room"},
        {"layer_sprite_destroy($E0)", "-1"},
        {"layer_background_exists(\"Tiles\", $E0)", "0"},
        {"layer_background_alpha(1)", "error: layer_background_alpha() - wrong number of arguments"},
        // ---- sprites ----
        {"layer_sprite_get_id(\"Assets\", \"SPR_TREE\")", "$SPR"},
        {"layer_sprite_get_x($SPR)", "5"},
        {"layer_sprite_x($SPR, 40)", "-1"},
        {"layer_sprite_get_x($SPR)", "40"},
        {"layer_sprite_index($SPR, 2.5)", "0"},
        {"layer_sprite_get_index($SPR)", "2.5"},
        {"layer_sprite_get_xscale(999999)", "1"},
        {"layer_sprite_create(\"Assets\", 10, 20, 4)", "$E1"},
        {"layer_sprite_get_sprite($E1)", "4"},
        {"layer_sprite_get_y($E1)", "20"},
        {"layer_sprite_exists(\"Assets\", $E1)", "1"},
        {"layer_sprite_exists(\"Assets\", $BG)", "0"},
        {"layer_sprite_create(\"nope\", 0, 0, 0)", "error: layer_sprite_create() - could not find specified layer in current room\n"},
        // ---- tile maps ----
        {"layer_tilemap_get_id(\"Tiles\")", "$MAP"},
        {"layer_tilemap_exists(\"Tiles\", $MAP)", "1"},
        {"layer_tilemap_exists(\"nope\", 1)", "0", "layer_tilemap_exists() - specified tilemap not found\n"},
        {"tilemap_get_width($MAP)", "4"},
        {"tilemap_get($MAP, 1, 0)", "2"},
        {"tilemap_get($MAP, 4, 0)", "-1"},
        {"tilemap_get($BG, 0, 0)", "-1", "tilemap_get() - couldn't find specified tilemap\n"},
        {"tilemap_set($MAP, 3, 2, 1)", "true"},
        {"tilemap_get($MAP, 2, 1)", "3"},
        {"tilemap_set($MAP, 4, 0, 0)", "false", "tilemap_set() - tile index outside tile set size\n"},
        {"tilemap_set($MAP, 0x10000002, 0, 0)", "true"},
        {"tilemap_get($MAP, 0, 0)", "268435458"},
        {"tilemap_get_mask($MAP)", "2147483647"},
        {"tilemap_get_global_mask()", "2147483647"},
        {"tilemap_set_global_mask(-1)", "-1"},
        {"tilemap_get_global_mask()", "4294967295"},
        {"tilemap_set_global_mask(2147483647)", "-1"},
        {"tilemap_get_tile_width($MAP)", "16"},
        // The layer stands at x 12.5: cell (1, 0) starts at 28.5.
        {"tilemap_get_at_pixel($MAP, 28.5, 0)", "2"},
        {"tilemap_get_cell_x_at_pixel($MAP, 28.5, 17)", "1"},
        {"tilemap_get_cell_y_at_pixel($MAP, 28.5, 17)", "1"},
        {"tilemap_get_at_pixel($MAP, 12.5, 0)", "268435458"},
        {"tilemap_get_at_pixel($MAP, 76.5, 0)", "-1"},
        {"tilemap_set_at_pixel($MAP, 1, 12.5, 0)", "true"},
        {"tilemap_get($MAP, 0, 0)", "1"},
        {"tilemap_set_width($MAP, 2)", "-1"},
        {"tilemap_get_width($MAP)", "2"},
        {"tilemap_get($MAP, 1, 0)", "2"},
        {"tilemap_clear($MAP, 3)", "-1"},
        {"tilemap_get($MAP, 1, 2)", "3"},
        {"layer_tilemap_create(\"Tiles\", 0, 0, 0, 0, 0)", "$E2"},
        {"tilemap_set($E2, 1, 0, 0)", "false", "tilemap_set() - tilemap is 0 by 0, not setting anything\n"},
        {"tilemap_get($E2, 0, 0)", "error: tilemap_get() - tilemap element corrupted"},
        {"layer_tilemap_create(\"Tiles\", 0, 0, 0, -5, 3)", "$E3"},
        {"tilemap_get_width($E3)", "0"},
        {"tilemap_get_frame(999999)", "-1", "tilemap_get_frame() - couldn't find specified tilemap\n"},
        {"layer_tilemap_create(\"nope\", 0, 0, 0, 1, 1)", "error: layer_tilemap_create() - could not find specified layer in current room\n"},
        // ---- tile data ----
        {"tile_set_index(0, 5)", "5"},
        {"tile_set_flip(5, true)", "536870917"},
        {"tile_get_flip(536870917)", "1"},
        {"tile_get_index(536870917)", "5"},
        {"tile_set_empty(536870917)", "536870912"},
        {"tile_get_empty(536870912)", "1"},
        {"tile_set_rotate(-2147483648, 1)", "-1073741824"},
        {"tile_get_index()", "error: tilemap_tile_get_index() - wrong number of arguments"},
        {"tile_set_mirror(1)", "error: tile_set_mirror() - wrong number of arguments"},
        // ---- elements and instances ----
        {"layer_get_element_type($MAP)", "5"},
        {"layer_get_element_type($INST)", "2"},
        {"layer_get_element_type(999999)", "-1", "layer_get_element_type() - can't find specified element\n"},
        {"layer_get_element_layer($SPR)", "3"},
        {"layer_get_all_elements(\"Background\")", "[$BG]"},
        {"layer_get_all_elements(\"nope\")", "-1", "layer_get_all_elements() - can't find specified layer\n"},
        {"layer_instance_get_instance($INST)", "100001"},
        {"layer_instance_get_instance($SPR)", "-4"},
        {"layer_has_instance(\"Instances\", 100001)", "1"},
        {"layer_has_instance(\"Assets\", 100001)", "-1"},
        {"layer_has_instance(\"Instances\", 0)", "1"},
        {"layer_has_instance(\"Instances\", 999999)", "-1", "layer_has_instance() - could not find specified instance\n"},
        {"layer_element_move($SPR, 2)", "-1"},
        {"layer_get_element_layer($SPR)", "2"},
        {"layer_element_move($SPR, 77)", "-1", "layer_element_move() - can't find target layer\n"},
        {"layer_add_instance(\"Assets\", 100002)", "-1"},
        {"layer_has_instance(\"Assets\", 100002)", "1"},
        {"layer_add_instance(\"Assets\", 555555)", "error: layer_add_instance() - could not find specified instance"},
        // ---- tile elements ----
        {"layer_tile_exists($TILE)", "1"},
        {"layer_tile_exists($SPR)", "1"},
        {"layer_tile_exists(\"Assets\", $SPR)", "0"},
        {"layer_tile_exists(\"Assets\", $TILE)", "1"},
        {"layer_tile_exists(1, 2, 3)", "error: layer_tile_exists() - takes one or two parameters"},
        {"layer_tile_create(\"Assets\", 0, 0, 1, 16, 32, 8, 8)", "$E5"},
        {"layer_tile_get_region($E5)", "[16, 32, 8, 8]"},
        {"layer_tile_get_blend($E5)", "-1"},
        {"layer_tile_blend($E5, 16777215)", "-1"},
        {"layer_tile_get_blend($E5)", "16777215"},
        {"layer_tile_visible($E5, 0.25)", "-1"},
        {"layer_tile_get_visible($E5)", "1"},
        {"layer_tile_create(\"nope\", 0, 0, 1, 0, 0, 8, 8)", "-1", "layer_tile_create() - could not find specified layer in current room\n"},
        {"layer_tile_alpha(1)", "error: \"layer_tile_alpha\"() - wrong number of arguments"},
        {"layer_tile_get_xscale(999999)", "1"},
    };
    for (const Case& c : cases) {
        const std::string call = Substitute(c.call, ids);
        // A fresh capture for each row, so the text compared belongs to that call alone.
        DebugConsoleCapture console;
        // A mismatch does not stop the loop, though later rows read what this one changed. When
        // several rows fail, the first is the one to look at.
        EXPECT_EQ(Run(call), Substitute(c.result, ids)) << call;
        EXPECT_EQ(console.Text(), c.log) << call;
    }
    // layer_add_instance took an element id between the sprite and the tile.
    ASSERT_NE(live->m_instanceElementMap.Find(100002), nullptr);
    // The tile element created afterwards took the id after this one, so the next free id lies two
    // above it.
    EXPECT_EQ(live->m_instanceElementMap.Find(100002)[0]->id, LayerElementIdNext - 2);
}

TEST_F(LayerBuiltinsTest, InstancesOfALayerAreDeactivatedAndActivatedTogether)
{
    game.Header({.bytecodeVersion = 17, .majorVersion = 2});
    RoomSpec room{.name = "rm"};
    room.instances = {{.object = 0, .id = 100001}, {.object = 0, .id = 100002}};
    room.layers = {{.name = "Instances", .id = 1, .kind = 2, .depth = 0, .instances = {100001, 100002}}};
    ASSERT_TRUE(Load({ObjectSpec{.name = "o"}}, {room}));
    CRoom* live = Enter(0);
    Layer_InitRoomLayers(live);
    // The call queues the two instances and returns 0, not their number. They leave the active
    // list when UpdateActivation runs.
    EXPECT_EQ(Run("instance_deactivate_layer(\"Instances\")"), "0");
    EXPECT_EQ(PendingActivationList.count, 2);
    live->UpdateActivation();
    // The test empties the queue by hand, so that the next count shows just what the next call
    // adds.
    PendingActivationList.count = 0;
    EXPECT_TRUE(live->m_Active.m_pFirst == nullptr);
    // A second call stops at the first deactivated instance.
    EXPECT_EQ(Run("instance_deactivate_layer(\"Instances\")"), "0");
    EXPECT_EQ(PendingActivationList.count, 0);
    EXPECT_EQ(Run("instance_activate_layer(\"Instances\")"), "0");
    EXPECT_EQ(PendingActivationList.count, 2);
    live->UpdateActivation();
    PendingActivationList.count = 0;
    // Both instances are back in the room's active list, which was empty after the deactivation.
    EXPECT_EQ(Ids(live->m_Active).size(), 2u);
}

TEST_F(LayerBuiltinsTest, AnInstanceDeactivatedAloneGoesBehindTheActiveOnesOfItsLayerAndBackToTheFront)
{
    game.Header({.bytecodeVersion = 17, .majorVersion = 2});
    RoomSpec room{.name = "rm"};
    room.instances = {{.object = 0, .id = 100001}, {.object = 0, .id = 100002}, {.object = 0, .id = 100003}};
    room.layers = {{.name = "Instances", .id = 1, .kind = 2, .depth = 0, .instances = {100001, 100002, 100003}}};
    ASSERT_TRUE(Load({ObjectSpec{.name = "o"}}, {room}));
    CRoom* live = Enter(0);
    Layer_InitRoomLayers(live);
    // Spells the layer's element list from front to back by the last digit of each instance id, so
    // the untouched layer would read "123". The cast holds because the layer contains instance
    // elements alone.
    auto order = [&] {
        std::string ids;
        for (const CLayerElement* e = Layer_GetFromId(live, 1)->first; e != nullptr; e = e->next)
            ids += std::to_string(static_cast<const CLayerInstanceElement*>(e)->instanceId % 10);
        return ids;
    };
    CInstance* middle = Instance_FindById(100002);
    ASSERT_NE(middle, nullptr);
    middle->SetDeactivated(true);
    // SetDeactivated alone does not finish the move; the order is checked after the room has
    // carried out the pending change.
    live->UpdateActivation();
    // Instance 2 has gone behind 1 and 3, which keep their order. Were it still in the middle, a
    // walk that stops at a deactivated instance would never reach 3.
    EXPECT_EQ(order(), "132");
    // So the layer's walk, which stops at its first deactivated instance, reaches all the others.
    EXPECT_EQ(Run("instance_deactivate_layer(\"Instances\")"), "0");
    live->UpdateActivation();
    PendingActivationList.count = 0;
    EXPECT_TRUE(live->m_Active.m_pFirst == nullptr);
    middle->SetDeactivated(false);
    live->UpdateActivation();
    // The other two are still deactivated at this point, so an instance coming back must be put
    // before them, not returned to its old place in the middle.
    EXPECT_EQ(order().front(), '2') << "an activated instance leads its layer again";
}

TEST_F(LayerBuiltinsTest, ALayersInstancesAreDestroyedAsInstanceDestroyDestroysThem)
{
    game.Header({.bytecodeVersion = 17, .majorVersion = 2});
    RoomSpec room{.name = "rm"};
    room.instances = {{.object = 0, .id = 100001}, {.object = 0, .id = 100002}, {.object = 0, .id = 100003}};
    room.layers = {{.name = "Doomed", .id = 1, .kind = 2, .depth = 0, .instances = {100001, 100002, 100003}}};
    // The object records its events 1 and 12, both with subtype 0; the trace writes each as
    // object, event and subtype, then the instance id.
    ASSERT_TRUE(Load({TracingObject("o", {{1, 0}, {12, 0}})}, {room}));
    CRoom* live = Enter(0);
    Layer_InitRoomLayers(live);
    CInstance* asleep = Instance_FindById(100003);
    asleep->SetDeactivated(true);
    live->UpdateActivation();
    // Throws away whatever was traced so far, so that the comparison below sees the events of the
    // one call.
    TakeTrace();
    EXPECT_EQ(Run("layer_destroy_instances(\"Doomed\")"), "-1");
    // Destroy and clean-up events, once each; a deactivated instance is only taken off the layer.
    EXPECT_EQ(TakeTrace(), "o.1.0@100001 o.12.0@100001 o.1.0@100002 o.12.0@100002");
    // The destroyed instance can still be found by its id: at this point it is marked as
    // destroyed, not yet removed, and the count of two covers those marked.
    EXPECT_TRUE(Instance_FindById(100001)->IsDestroyed());
    EXPECT_FALSE(asleep->IsDestroyed());
    EXPECT_EQ(CRoom::s_DestroyedCount, 2);
    // The layer's list is empty although one of its three instances lives on; that one merely lost
    // its element here.
    EXPECT_EQ(Layer_GetFromId(live, 1)->first, nullptr);
}
