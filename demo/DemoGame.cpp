// The bundled demo game, written with the test-game builder and its assembler: a title room
// with a menu, and a level where the player (arrow keys or the left stick) picks up coins
// against the clock, with a score, a sound and a burst of sparks at each coin, a view that
// follows the player over a tiled floor, F12 for a screenshot and Escape to quit.
//
//   demo_game OUT.win     writes the game data file
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include <ft2build.h>
#include FT_FREETYPE_H

#include "DemoLayout.h"
#include "Script.h"
#include "support/BytecodeAssembler.h"
#include "support/GameDataBuilder.h"
#include "support/ImageFixtures.h"
#include "support/WaveFixtures.h"

using namespace demo;

namespace {

// Virtual keys and gamepad inputs as compiled code carries them.
constexpr int kVkEnter = 13, kVkEscape = 27, kVkLeft = 37, kVkUp = 38, kVkRight = 39, kVkDown = 40, kVkF12 = 123;
constexpr int kGpFace1 = 32769, kGpPadU = 32781, kGpPadD = 32782, kGpAxisLH = 32785, kGpAxisLV = 32786;

// A function's place in this list is its number: main registers each name with its index, and
// later asks the builder for the calls to that same index. A script's call needs its function's
// name here. The order is free, since both loops in main walk this list.
const std::vector<std::string> kFunctions = {
    "draw_text", "draw_set_colour", "draw_set_halign", "keyboard_check", "keyboard_check_pressed", "gamepad_axis_value",
    "gamepad_button_check_pressed", "room_goto_next", "room_goto_previous", "game_end", "audio_play_sound", "instance_destroy",
    "screen_save", "file_text_open_write", "file_text_write_real", "file_text_close", "part_system_create",
    "part_type_create", "part_type_shape", "part_type_colour1", "part_type_speed", "part_type_direction", "part_type_life", "part_type_size",
    "part_particles_create", "draw_rectangle", "string", "draw_set_font", "ceil",
};

// The glyphs of the game's font, baked from a TrueType file into the page's lower half.
struct BakedFont {
    // Positions count from the top of the font's own page entry, not from the top of the page.
    std::vector<FontGlyphSpec> glyphs;
    // Stays false until the library and the face have both opened. A single character that fails
    // to load is skipped and does not clear it.
    bool ok = false;
};

// Packs the glyphs left to right in rows of kFontCellHeight, drawing straight into the caller's
// page and recording where each one went. The page must already have its full size, because pixels
// are written by index.
BakedFont BakeFont(std::vector<uint8_t>& rgba, const char* file)
{
    BakedFont font;
    FT_Library library = nullptr;
    FT_Face face = nullptr;
    if (FT_Init_FreeType(&library) != 0) return font;
    // A width of 0 tells FreeType to use the height for both. On failure, closing the library also
    // frees a face that did open.
    if (FT_New_Face(library, file, 0, &face) != 0 || FT_Set_Pixel_Sizes(face, 0, kFontPixels) != 0) {
        std::fprintf(stderr, "demo_game: cannot read the font %s\n", file);
        FT_Done_FreeType(library);
        return font;
    }
    // FreeType's metrics are in 64ths of a pixel, so the shift gives whole pixels: 1216 becomes
    // 19.
    const int ascender = static_cast<int>(face->size->metrics.ascender >> 6);
    int penX = 0, penY = 0;
    // The printable ASCII characters, 32 (space) to 126 (tilde). Text drawn by the scripts has no
    // glyph beyond these.
    for (int code = 32; code < 127; ++code) {
        if (FT_Load_Char(face, static_cast<FT_ULong>(code), FT_LOAD_RENDER) != 0) continue;
        const FT_GlyphSlot g = face->glyph;
        // A space renders to an empty bitmap. It still gets a cell one pixel wide, so no glyph has
        // zero width.
        const int width = static_cast<int>(g->bitmap.width) > 0 ? static_cast<int>(g->bitmap.width) : 1;
        // Starts a new row when the glyph and its gap would pass the right edge. On a page 256
        // wide, a glyph of 12 still fits at 243 (243 + 13 = 256) but wraps at 244.
        if (penX + width + 1 > kPageSize) {
            penX = 0;
            penY += kFontCellHeight + 1;
        }
        for (int row = 0; row < static_cast<int>(g->bitmap.rows); ++row)
            for (int col = 0; col < static_cast<int>(g->bitmap.width); ++col) {
                // bitmap_top is the height of the bitmap's first row above the baseline.
                // Subtracting it from the ascender puts every baseline on the same row of the
                // cell: with an ascender of 19, a glyph whose top is 14 starts at row 5. Rows that
                // fall outside the cell are dropped.
                const int y = ascender - g->bitmap_top + row;
                if (y < 0 || y >= kFontCellHeight) continue;
                uint8_t* p = &rgba[(static_cast<size_t>(kFontTop + penY + y) * kPageSize + penX + col) * 4];
                // The colour is plain white and the glyph's coverage goes into alpha, so the
                // drawing colour set by a script tints the text and the edges stay smooth.
                p[0] = p[1] = p[2] = 0xFF;
                p[3] = g->bitmap.buffer[row * g->bitmap.pitch + col];
            }
        // y leaves out kFontTop because page entry 3 already starts there. The advance is in 64ths
        // of a pixel like the ascender, while bitmap_left is already whole pixels.
        font.glyphs.push_back({.code = static_cast<uint16_t>(code), .x = static_cast<uint16_t>(penX), .y = static_cast<uint16_t>(penY),
                               .width = static_cast<uint16_t>(width), .height = static_cast<uint16_t>(kFontCellHeight),
                               .shift = static_cast<int16_t>(g->advance.x >> 6), .offset = static_cast<int16_t>(g->bitmap_left)});
        // Leaves one empty column between neighbours, so that sampling at a glyph's edge does not
        // pick up the next one.
        penX += width + 1;
    }
    FT_Done_Face(face);
    FT_Done_FreeType(library);
    font.ok = true;
    return font;
}

// One 256 x 256 texture page: the player at (0, 0), a coin at (32, 0), two floor tiles at
// (0, 64) and (32, 64), the font's glyphs from row 128.
std::vector<uint8_t> PagePixels()
{
    // Starts fully transparent, so whatever is not painted below, such as the corners around the
    // coin, stays see-through.
    std::vector<uint8_t> rgba(kPageSize * kPageSize * 4, 0);
    auto put = [&](int x, int y, uint32_t colour) {
        // Takes the colour as 0xRRGGBB and stores it as R, G, B, A bytes, always opaque.
        uint8_t* p = &rgba[(static_cast<size_t>(y) * kPageSize + x) * 4];
        p[0] = colour >> 16 & 0xFF;
        p[1] = colour >> 8 & 0xFF;
        p[2] = colour & 0xFF;
        p[3] = 0xFF;
    };
    for (int y = 0; y < kPlayerSize; ++y)
        for (int x = 0; x < kPlayerSize; ++x) {
            // Two eyes of 4 x 4 pixels, in columns 6 to 9 and 14 to 17 of rows 6 to 9.
            const bool eye = y >= 6 && y < 10 && ((x >= 6 && x < 10) || (x >= 14 && x < 18));
            put(x, y, eye ? 0xFFFFFF : kPlayerColour);
        }
    for (int y = 0; y < kCoinSize; ++y)
        for (int x = 0; x < kCoinSize; ++x) {
            // Measures from the pixel's centre to the coin's centre, which keeps the disc
            // symmetric. With a size of 16, the corner pixel has dx = dy = -7.5, and 112.5 is more
            // than 64, so it is left out.
            const double dx = x + 0.5 - kCoinSize / 2.0, dy = y + 0.5 - kCoinSize / 2.0;
            if (dx * dx + dy * dy <= kCoinSize * kCoinSize / 4.0) put(32 + x, y, kCoinColour);
        }
    // Tile 0 of a tile map is no tile: the sheet's first cell is never drawn.
    for (int tile = 0; tile < 3; ++tile)
        for (int y = 0; y < kTileSize; ++y)
            for (int x = 0; x < kTileSize; ++x) {
                // The top row and left column of each tile are drawn at half brightness, which
                // shows as a grid once the tiles are laid side by side.
                const bool edge = x == 0 || y == 0;
                const uint32_t base = tile == 2 ? kStoneColour : kGrassColour;
                // Clearing the lowest bit of each channel before the shift keeps it from sliding
                // into the channel below: 0x010000 shifted alone would become 0x008000, a green.
                // The step of 32 matches the sheet's cells only while kTileSize is 32.
                put(tile * 32 + x, 64 + y, edge ? (base & 0xFEFEFE) >> 1 : base);
            }
    return rgba;
}

// A rising blip, a tenth of a second.
std::vector<int16_t> Blip()
{
    std::vector<int16_t> samples(4410);
    for (size_t i = 0; i < samples.size(); ++i) {
        const double t = static_cast<double>(i) / 44100.0;
        const double fade = 1.0 - static_cast<double>(i) / static_cast<double>(samples.size());
        // The pitch is the rate of change of (660 + 3000 t) t, which is 660 + 6000 t, so it climbs
        // from 660 Hz to 1260 Hz over the tenth of a second. The fade reaches nearly zero at the
        // end, which avoids a click, and a peak of 9000 fits well inside 16 bits.
        samples[i] = static_cast<int16_t>(std::lround(9000.0 * fade * std::sin(2.0 * M_PI * (660.0 + 3000.0 * t) * t)));
    }
    return samples;
}

// True for as long as the key is held, which suits movement. Pressed is true only in the step the
// key goes down, which suits menus and one-off actions.
Expr Key(int vk) { return Call("keyboard_check", {Num(vk)}); }
Expr Pressed(int vk) { return Call("keyboard_check_pressed", {Num(vk)}); }
Expr PadPressed(int button) { return Call("gamepad_button_check_pressed", {Num(0), Num(button)}); }

// The title: a menu of Play and Quit, chosen with up and down and taken with Enter (or the
// pad's face button); Escape quits.
std::string TitleCreate() { return Script({SetSelf("choice", Num(0))}); }
std::string TitleStep()
{
    // Adding two checks serves as "or", since either one makes the sum non-zero. Up is tested
    // after down, so it wins if both arrive in one step, and Enter comes last so it acts on the
    // choice just made. Play goes to the next room, which relies on the title standing before the
    // level in the room order.
    return Script({
        If(Truth(Call("keyboard_check_pressed", {Num(kVkEscape)})), Do(Call("game_end"))),
        If(Truth(Pressed(kVkDown) + PadPressed(kGpPadD)), SetSelf("choice", Num(1))),
        If(Truth(Pressed(kVkUp) + PadPressed(kGpPadU)), SetSelf("choice", Num(0))),
        If(Truth(Pressed(kVkEnter) + PadPressed(kGpFace1)),
           If(Self("choice") == Num(0), Do(Call("room_goto_next")), Do(Call("game_end")))),
    });
}
std::string TitleDraw()
{
    // The marker's height is worked out from choice, so the entries must stay kMenuStep apart in
    // the order TitleStep numbers them. The alignment goes back to left at the end because
    // ControlDrawGui draws its text without setting one.
    return Script({
        Do(Call("draw_set_font", {Num(0)})),
        Do(Call("draw_set_halign", {Num(1)})),
        Do(Call("draw_set_colour", {Num(0xFFFFFF)})),
        Do(Call("draw_text", {Num(kWindowWidth / 2), Num(80), Str("QUORVANE DEMO")})),
        Do(Call("draw_text", {Num(kWindowWidth / 2), Num(120), Str("Pick up every coin before the time runs out")})),
        Do(Call("draw_set_colour", {Num(0x40E0FF)})),
        Do(Call("draw_text", {Num(kWindowWidth / 2), Num(kMenuTop), Str("Play")})),
        Do(Call("draw_text", {Num(kWindowWidth / 2), Num(kMenuTop + kMenuStep), Str("Quit")})),
        Do(Call("draw_text", {Num(kWindowWidth / 2 - 60), Num(kMenuTop) + Self("choice") * Num(kMenuStep), Str(">")})),
        Do(Call("draw_set_colour", {Num(0xFFFFFF)})),
        Do(Call("draw_text", {Num(kWindowWidth / 2), Num(300), Str("Arrows or left stick to move, F12 screenshot, Escape quits")})),
        Do(Call("draw_set_halign", {Num(0)})),
    });
}

// The player: moved by the arrow keys and the left stick, kept inside the room.
std::string PlayerStep()
{
    // Opposite keys cancel out, and the stick's -1 to 1 is added to the keys: holding right with
    // the stick fully right moves at twice kPlayerSpeed.
    const Expr dx = (Key(kVkRight) - Key(kVkLeft) + Call("gamepad_axis_value", {Num(0), Num(kGpAxisLH)})) * Num(kPlayerSpeed);
    const Expr dy = (Key(kVkDown) - Key(kVkUp) + Call("gamepad_axis_value", {Num(0), Num(kGpAxisLV)})) * Num(kPlayerSpeed);
    // Moves first and clamps afterwards, so the position left at the end of the event lies inside
    // the room whatever the speed. The far limits subtract the player's size because x and y are
    // its top left corner.
    return Script({
        SetSelf("x", Self("x") + dx),
        SetSelf("y", Self("y") + dy),
        If(Self("x") < Num(0), SetSelf("x", Num(0))),
        If(Self("y") < Num(0), SetSelf("y", Num(0))),
        If(Self("x") > Num(kRoomWidth - kPlayerSize), SetSelf("x", Num(kRoomWidth - kPlayerSize))),
        If(Self("y") > Num(kRoomHeight - kPlayerSize), SetSelf("y", Num(kRoomHeight - kPlayerSize))),
    });
}

// A coin met by the player: the score, the blip, a burst of sparks and the coin gone.
std::string CoinCollision()
{
    // Self is the coin here, so instance_destroy removes the coin and the sparks start from its
    // centre. The particle system and type come from globals set by ControlCreate, so a room with
    // coins also needs obj_control. Sound 0 is the only one in the file.
    return Script({
        SetGlobal("score", Global("score") + Num(kCoinScore)),
        Do(Call("audio_play_sound", {Num(0), Num(1), Num(0)})),
        Do(Call("part_particles_create", {Global("sparks_system"), Self("x") + Num(kCoinSize / 2), Self("y") + Num(kCoinSize / 2),
                                          Global("sparks"), Num(kSparksPerCoin)})),
        Do(Call("instance_destroy")),
    });
}

// The level's control: the score and the clock, the sparks, the screenshot, and at the end
// of the clock the score written to the save area and back to the title.
std::string ControlCreate()
{
    // Runs each time the control is created, so every round starts with a fresh score and clock.
    // The clock counts steps, 60 to the second at the room's speed; a spark's life of 15 to 30
    // steps is a quarter to half a second.
    return Script({
        SetGlobal("score", Num(0)),
        SetGlobal("time", Num(kRoundSteps)),
        SetGlobal("sparks_system", Call("part_system_create")),
        SetGlobal("sparks", Call("part_type_create")),
        // Discs about 12 pixels across, big enough to be seen at the window's scale.
        Do(Call("part_type_shape", {Global("sparks"), Num(1)})),
        Do(Call("part_type_colour1", {Global("sparks"), Num(GameColour(kSparkColour))})),
        Do(Call("part_type_speed", {Global("sparks"), Num(1), Num(3), Num(-0.05), Num(0)})),
        Do(Call("part_type_direction", {Global("sparks"), Num(0), Num(359), Num(0), Num(0)})),
        Do(Call("part_type_life", {Global("sparks"), Num(15), Num(30)})),
        Do(Call("part_type_size", {Global("sparks"), Num(0.16), Num(0.24), Num(0), Num(0)})),
    });
}
Stmt SaveScore()
{
    // Returns a statement rather than a whole script, so ControlStep can place it in both of its
    // endings. The handle is kept in a variable of the instance because the write and the close
    // both need it.
    return Block({SetSelf("file", Call("file_text_open_write", {Str(kScoreFileName)})),
                  Do(Call("file_text_write_real", {Self("file"), Global("score")})), Do(Call("file_text_close", {Self("file")}))});
}
std::string ControlStep()
{
    // The clock drops before it is tested, so a round lasts exactly kRoundSteps steps. Both ways
    // out save the score before leaving.
    return Script({
        SetGlobal("time", Global("time") - Num(1)),
        If(Truth(Pressed(kVkF12)), Do(Call("screen_save", {Str(kScreenshotName)}))),
        If(Truth(Pressed(kVkEscape)), Block({SaveScore(), Do(Call("game_end"))})),
        If(Global("time") <= Num(0), Block({SaveScore(), Do(Call("room_goto_previous"))})),
    });
}
// The score and the clock, in the window's corner.
std::string ControlDrawGui()
{
    // Rounding up keeps the display above zero while any time is left: 61 steps show as 2, 60 as 1
    // and a single step still as 1. The numbers go through string before they are joined to the
    // text.
    return Script({
        Do(Call("draw_set_font", {Num(0)})),
        Do(Call("draw_set_colour", {Num(0xFFFFFF)})),
        Do(Call("draw_text", {Num(8), Num(8), Str("Score: ") + Call("string", {Global("score")})})),
        Do(Call("draw_text", {Num(kWindowWidth - 120), Num(8), Str("Time: ") + Call("string", {Call("ceil", {Global("time") / Num(60)})})})),
    });
}

}  // namespace

// Builds the whole game in memory and writes it at the end. The order matters: all the code must
// be assembled before the functions, variables and strings it refers to are gathered. Returns 2
// for wrong arguments and 1 when the font cannot be read.
int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s OUT.win FONT.ttf\n", argv[0]);
        return 2;
    }
    std::vector<uint8_t> page = PagePixels();
    // Draws into the same page as the sprites, so it must run before the page is encoded as a PNG.
    const BakedFont font = BakeFont(page, argv[2]);
    if (!font.ok) return 1;
    AsmNames names;
    for (size_t i = 0; i < kFunctions.size(); ++i) names.Function(kFunctions[i], static_cast<int32_t>(i));
    GameDataBuilder game;
    // The last instance id lies above the ids given to the rooms' instances below. Coins are
    // numbered from 100020, so 80 of them still stay under it.
    game.Header({.displayName = "Quorvane Demo", .lastInstanceId = 100100, .windowWidth = kWindowWidth,
                 .windowHeight = kWindowHeight, .caption = std::string("Quorvane Demo"), .roomOrder = {0, 1}});
    game.Options({.audioGroups = true});
    game.Sounds({{.name = "snd_coin", .fileName = "coin.wav", .volume = 0.8f}});
    game.AudioData({wave::Pcm16(1, 44100, Blip())});

    // Texture page entries: 0 the player, 1 the coin, 2 and 3 the tiles' sheet.
    auto entry = [](uint16_t x, uint16_t y, uint16_t w, uint16_t h) {
        return TexturePageSpec{.x = x, .y = y, .width = w, .height = h, .cropWidth = w, .cropHeight = h,
                               .originalWidth = w, .originalHeight = h, .page = 0};
    };
    // Sprites, tile set and font refer to these entries by position. Entry 2 is the whole sheet of
    // three tiles, and entry 3 is the part of the page from kFontTop down, which holds the glyphs.
    game.TexturePages({entry(0, 0, kPlayerSize, kPlayerSize), entry(32, 0, kCoinSize, kCoinSize), entry(0, 64, 3 * kTileSize, kTileSize),
                       entry(0, kFontTop, kPageSize, kPageSize - kFontTop)});
    game.Fonts({FontSpec{.name = "fnt_demo", .fontName = "DejaVu Sans", .size = static_cast<float>(kFontPixels), .bold = true,
                         .pageEntry = 3, .glyphs = font.glyphs}});
    // The right and bottom of a bounding box are inclusive, hence the size minus one.
    game.Sprites({SpriteSpec{.name = "spr_player", .width = kPlayerSize, .height = kPlayerSize, .bboxRight = kPlayerSize - 1,
                             .bboxBottom = kPlayerSize - 1, .frames = {0}},
                  SpriteSpec{.name = "spr_coin", .width = kCoinSize, .height = kCoinSize, .bboxRight = kCoinSize - 1,
                             .bboxBottom = kCoinSize - 1, .frames = {1}}});
    game.Backgrounds({BackgroundSpec{.name = "bg_floor", .pageEntry = 2, .tileWidth = kTileSize, .tileHeight = kTileSize,
                                     .tileColumns = 3, .framesPerTile = 1, .tileCount = 3, .tiles = {0, 1, 2}}});

    // Assembles one script and returns the index that the object's events use to name it. Every
    // call shares names, which gathers the strings and variables that are written out at the end.
    const auto code = [&](const std::string& name, const std::string& text) {
        return game.Code({.name = name, .bytecode = Asm(text, names)});
    };
    const int32_t titleCreate = code("qvl_Object_obj_title_Create_0", TitleCreate());
    const int32_t titleStep = code("qvl_Object_obj_title_Step_0", TitleStep());
    const int32_t titleDraw = code("qvl_Object_obj_title_Draw_0", TitleDraw());
    const int32_t playerStep = code("qvl_Object_obj_player_Step_0", PlayerStep());
    const int32_t coinHit = code("qvl_Object_obj_coin_Collision_obj_player", CoinCollision());
    const int32_t controlCreate = code("qvl_Object_obj_control_Create_0", ControlCreate());
    const int32_t controlStep = code("qvl_Object_obj_control_Step_0", ControlStep());
    const int32_t controlGui = code("qvl_Object_obj_control_Draw_64", ControlDrawGui());
    // Each event is its kind, its subtype and its code: 0 is Create, 3 Step, 4 a collision with
    // the object given as subtype, and 8 Draw, where subtype 64 is the GUI layer. The objects'
    // order must agree with the kObj constants used by the rooms.
    game.Objects({
        ObjectSpec{.name = "obj_title", .events = {{0, 0, titleCreate}, {3, 0, titleStep}, {8, 0, titleDraw}}},
        ObjectSpec{.name = "obj_player", .sprite = 0, .depth = -10, .events = {{3, 0, playerStep}}},
        ObjectSpec{.name = "obj_coin", .sprite = 1, .events = {{4, kObjPlayer, coinHit}}},
        ObjectSpec{.name = "obj_control", .visible = true, .events = {{0, 0, controlCreate}, {3, 0, controlStep}, {8, 64, controlGui}}},
    });

    RoomSpec title{.name = "rm_title", .width = kWindowWidth, .height = kWindowHeight, .speed = 60, .colour = 0x402010};
    title.instances = {{.object = kObjTitle, .id = 100001}};
    RoomSpec level{.name = "rm_level", .width = kRoomWidth, .height = kRoomHeight, .speed = 60, .colour = 0x204020, .flags = 1};
    // View and port have the same size, so the level is shown unscaled. The view scrolls when the
    // player comes within the border distances of its edge.
    level.views[0] = RoomViewSpec{.visible = true, .viewWidth = kWindowWidth, .viewHeight = kWindowHeight, .portWidth = kWindowWidth,
                                  .portHeight = kWindowHeight, .hborder = kViewBorderX, .vborder = kViewBorderY, .object = kObjPlayer};
    level.instances = {{.x = kPlayerStartX, .y = kPlayerStartY, .object = kObjPlayer, .id = 100010},
                       {.object = kObjControl, .id = 100011}};
    int32_t id = 100020;
    // Coins take consecutive ids from 100020, clear of the player's 100010 and the control's
    // 100011, so ids stay unique across the rooms.
    for (const CoinPlace& c : kCoins) level.instances.push_back({.x = c.x, .y = c.y, .object = kObjCoin, .id = id++});
    // The level's layers: its instances above a tile map of grass with a few stones.
    RoomLayerSpec instancesLayer{.name = "Instances", .id = 1, .kind = 2, .depth = 0};
    // The layer names its instances by id, so this has to come after the coins are added.
    for (const RoomInstanceSpec& i : level.instances) instancesLayer.instances.push_back(i.id);
    // The greater depth draws the floor behind the instances. The division drops any remainder, so
    // the room's sides should be multiples of kTileSize for the floor to cover it.
    RoomLayerSpec floor{.name = "Floor", .id = 2, .kind = 4, .depth = 100, .tileset = 0, .width = kRoomWidth / kTileSize,
                        .height = kRoomHeight / kTileSize};
    // Cells are stored row by row, so the loop over ty must be the outer one.
    for (int32_t ty = 0; ty < floor.height; ++ty)
        for (int32_t tx = 0; tx < floor.width; ++tx) floor.cells.push_back(DemoFloorTile(tx, ty));
    // The braces copy both layers, so their instances and cells must be complete by now.
    level.layers = {instancesLayer, floor};
    game.Rooms({title, level});

    // The chunk of textures, the references and the variables the code makes.
    game.Textures({TextureSpec{.data = fixtures::EncodePNGRGBA(kPageSize, kPageSize, page)}});
    std::vector<FunctionSpec> functions;
    for (size_t i = 0; i < kFunctions.size(); ++i) {
        // Finds the calls by the number the function was registered under. A name that no script
        // calls, such as draw_rectangle, gets no entry in the file.
        std::vector<CodePlace> places = game.CallsTo(static_cast<int32_t>(i));
        if (!places.empty()) functions.push_back({kFunctions[i], places});
    }
    game.Functions(functions);
    std::vector<VariableSpec> variables;
    // Globals and instance variables are numbered separately, each from 0, and the final counts go
    // into the table's header. Built-in variables carry -6 in place of a number and are not
    // counted.
    int32_t globals = 0, instances = 0;
    for (const std::string& n : UsedVariables().global) variables.push_back({n, -5, globals++, game.ReferencesTo(names.FindVariable(n))});
    for (const std::string& n : UsedVariables().instance)
        variables.push_back({n, -1, instances++, game.ReferencesTo(names.FindVariable(n))});
    for (const std::string& n : UsedVariables().builtin) variables.push_back({n, -1, -6, game.ReferencesTo(names.FindVariable(n))});
    game.Variables(variables, {.globals = static_cast<uint32_t>(globals), .instances = static_cast<uint32_t>(instances), .locals = 0});
    // Has to follow the last call to Asm, since assembling is what adds the scripts' strings to
    // names.
    game.SeedStrings(names.Strings());
    game.Write(argv[1]);
    return 0;
}
