// A lights puzzle played with the arrow keys and the space bar: the board is a ds_grid of five by
// five lights, a press at the cursor flips the light and its four neighbours through a script,
// the moves are kept in a ds_list, counted in a ds_map and appended to a text file line by
// line. The S key saves the board as a binary buffer file, the moves as JSON text (with the
// grid's own text form in it) and the cursor in an INI file; the R key restarts the game, whose
// persistent room and persistent score keeper must not outlive the restart, and the restarted
// game takes the board back from the files. A board with no light left is solved.
#include "play/PlayedGame.h"

#include "support/ImageFixtures.h"

namespace {

using namespace demo;

// A cell is 24 pixels wide and its light 20, which leaves the gap of 4 that Shows() samples. Light
// x starts at 40 + 24 * x, so the last column covers pixels 136 to 155.
constexpr int kW = 240, kH = 200, kSide = 5, kCell = 24, kBoardX = 40, kBoardY = 40, kLight = 20;
constexpr int kMovesX = 8, kMovesY = 8, kSolvedX = 8, kSolvedY = 180;
// The game hands these numbers to draw_set_colour as they stand, so a check against the screen
// passes them through Gml() first.
constexpr uint32_t kBack = 0x202020, kLit = 0x00FFFF, kDark = 0x600000, kCursor = 0xFFFFFF;
// Indices into the list given to game.Objects() in Build(). The room's instances and Count() use
// them, so the two orders must stay the same.
enum { kObjBoard, kObjKeeper };
// Key codes as keyboard_check_pressed takes them. Press() turns each into the SDL scancode, so a
// key added here needs a branch there, or it is sent as the space bar.
constexpr int kVkLeft = 37, kVkUp = 38, kVkRight = 39, kVkDown = 40, kVkSpace = 32, kKeyS = 83, kKeyR = 82;
// The lights the new game starts with: the presses that solve it, made on the empty board.
constexpr int kOpening[][2] = {{1, 1}, {3, 2}};

// The board as the test keeps it: lights[y][x].
struct Lights {
    // The empty braces make every light dark at first, the same start that the game's new grid
    // has.
    bool at[kSide][kSide]{};
    // Does in C++ what the scripts press and flip do in the game, so a change to the rule belongs
    // in both. A neighbour off the board is skipped: a press at 0,0 flips only 0,0 and 1,0 and
    // 0,1.
    void Press(int x, int y)
    {
        // Read in pairs: the light itself, then left, right, up and down.
        const int dx[] = {0, -1, 1, 0, 0}, dy[] = {0, 0, 0, -1, 1};
        for (int k = 0; k < 5; ++k) {
            const int cx = x + dx[k], cy = y + dy[k];
            if (cx >= 0 && cx < kSide && cy >= 0 && cy < kSide) at[cy][cx] = !at[cy][cx];
        }
    }
    // The two crosses of kOpening share no light, so ten lights are lit. The game reaches the same
    // board by running the same presses through its own script.
    static Lights Opening()
    {
        Lights l;
        for (const auto& p : kOpening) l.Press(p[0], p[1]);
        return l;
    }
};

// i counts from 0 up to n (exclusive) in the global the loop names.
Stmt For(const std::string& i, const Expr& n, const Stmt& body)
{
    // The end is tested before each pass, so nothing runs when n is 0, and n is worked out anew
    // each time. The counter is a global: a body must not change it, and a nested loop would need
    // another name.
    return SetGlobal(i, Num(0)) + While(Global(i) < n, body + SetGlobal(i, Global(i) + Num(1)));
}
// CellX and CellY split one running index into a column and a row, the reverse of cy * kSide + cx.
// Index 17 gives column 17 % 5 = 2 and row floor(3.4) = 3. The floor is needed because the
// division keeps its fraction.
Expr CellX(const std::string& i) { return Global(i) % Num(kSide); }
Expr CellY(const std::string& i) { return Call("floor", {Global(i) / Num(kSide)}); }

// Builds the game, plays it with real key events and compares it with a Lights model that the test
// moves along by hand. The game is read back in three ways: pixels of the frame, globals and data
// structures through builtins, and the files in the save area.
class Puzzle : public PlayedGame {
protected:
    // Puts the whole game together before Start() runs it. Each test calls this first and then
    // checks HasFatalFailure(), because a fatal assertion in a helper ends only the helper and not
    // the test.
    void Build()
    {
        game.Header({.debuggerDisabled = true, .displayName = "Lights", .lastInstanceId = 100100, .windowWidth = kW, .windowHeight = kH, .roomOrder = {0}});
        game.Options({});
        PagePicture page(64);
        PaintBlockFont(page, 0, 0);
        game.TexturePages({PageEntry(0, 0, kBlockFontWidth, kBlockFontHeight)});
        game.Textures({TextureSpec{.data = fixtures::EncodePNGRGBA(page.size, page.size, page.rgba)}});
        // The only font, hence index 0, which the keeper's GUI event selects by number.
        game.Fonts({FontSpec{.name = "fnt_board", .pageEntry = 0, .glyphs = BlockGlyphs()}});

        // A light flipped, when it lies on the board.
        const Expr board = Global("board");
        // The four nested conditions keep the grid calls from being reached with a cell outside 0
        // to 4, so press can pass neighbours unchecked. One minus the value swaps 0 and 1, which
        // only works while the grid holds nothing else.
        ScriptCode("flip", Script({If(Arg(0) >= Num(0), If(Arg(0) < Num(kSide), If(Arg(1) >= Num(0), If(Arg(1) < Num(kSide),
            Do(Call("ds_grid_set", {board, Arg(0), Arg(1), Num(1) - Call("ds_grid_get", {board, Arg(0), Arg(1)})}))))))}), 2);
        // A press: the light and its four neighbours.
        ScriptCode("press", Script({
            Do(Call("flip", {Arg(0), Arg(1)})),
            Do(Call("flip", {Arg(0) - Num(1), Arg(1)})),
            Do(Call("flip", {Arg(0) + Num(1), Arg(1)})),
            Do(Call("flip", {Arg(0), Arg(1) - Num(1)})),
            Do(Call("flip", {Arg(0), Arg(1) + Num(1)})),
        }), 2);

        // Collects the calls that make the opening, run by the board's create event when there is
        // no saved file. They need the grid in the global board, so they come after its creation.
        Stmt opening;
        for (const auto& p : kOpening) opening += Do(Call("press", {Num(p[0]), Num(p[1])}));
        const Expr saved = Global("saved");
        // Runs at the first start and again after a restart. The guard on starts sets it to 0 only
        // once, so it counts both runs. Buffer reads must follow the types and order of the S
        // step: text, 25 bytes, then the moves. The grid check starts at one cell and takes its
        // size from the text read into it. The global same is -1 with nothing loaded, 1 when both
        // forms agree and 0 when they differ. A missing cursor key gives -1, which is off the
        // board and so fails the cursor check.
        const int32_t boardCreate = Code("qvl_Object_obj_board_Create_0", Script({
            If(Call("variable_global_exists", {Str("starts")}) == Num(0), SetGlobal("starts", Num(0))),
            SetGlobal("starts", Global("starts") + Num(1)),
            SetGlobal("board", Call("ds_grid_create", {Num(kSide), Num(kSide)})),
            SetGlobal("trail", Call("ds_list_create")),
            SetGlobal("stats", Call("ds_map_create")),
            Do(Call("ds_map_add", {Global("stats"), Str("moves"), Num(0)})),
            SetGlobal("solved", Num(0)),
            SetGlobal("same", Num(-1)),
            SetSelf("cx", Num(0)),
            SetSelf("cy", Num(0)),
            // A saved board: the lights from the buffer file, the moves from the JSON file and
            // the cursor from the INI file; else the opening.
            If(Truth(Call("file_exists", {Str("board.bin")})),
               Block({SetGlobal("buf", Call("buffer_load", {Str("board.bin")})),
                      SetGlobal("magic", Call("buffer_read", {Global("buf"), Num(11)})),
                      For("i", Num(kSide * kSide),
                          Do(Call("ds_grid_set", {board, CellX("i"), CellY("i"), Call("buffer_read", {Global("buf"), Num(1)})}))),
                      Do(Call("ds_map_replace", {Global("stats"), Str("moves"), Call("buffer_read", {Global("buf"), Num(6)})})),
                      Do(Call("buffer_delete", {Global("buf")})),
                      SetGlobal("file", Call("file_text_open_read", {Str("board.json")})),
                      SetGlobal("saved", Call("json_parse", {Call("file_text_read_string", {Global("file")})})),
                      Do(Call("file_text_close", {Global("file")})),
                      For("i", Call("array_length", {Member(saved, "history")}),
                          Do(Call("ds_list_add", {Global("trail"), Call("array_get", {Member(saved, "history"), Global("i")})}))),
                      // The grid's text form kept in the JSON agrees with the buffer's lights.
                      SetGlobal("check", Call("ds_grid_create", {Num(1), Num(1)})),
                      Do(Call("ds_grid_read", {Global("check"), Member(saved, "grid")})),
                      SetGlobal("same", Num(1)),
                      For("i", Num(kSide * kSide),
                          If(Call("ds_grid_get", {Global("check"), CellX("i"), CellY("i")}) != Call("ds_grid_get", {board, CellX("i"), CellY("i")}),
                             SetGlobal("same", Num(0)))),
                      Do(Call("ds_grid_destroy", {Global("check")})),
                      Do(Call("ini_open", {Str("board.ini")})),
                      SetSelf("cx", Call("ini_read_real", {Str("cursor"), Str("x"), Num(-1)})),
                      SetSelf("cy", Call("ini_read_real", {Str("cursor"), Str("y"), Num(-1)})),
                      Do(Call("ini_close"))}),
               opening),
            // The moves so far, one line each in the log.
            SetGlobal("logged", Num(0)),
            If(Truth(Call("file_exists", {Str("moves.txt")})),
               Block({SetGlobal("file", Call("file_text_open_read", {Str("moves.txt")})),
                      While(Call("file_text_eof", {Global("file")}) == Num(0),
                            Block({SetGlobal("last_logged", Call("file_text_read_string", {Global("file")})),
                                   Do(Call("file_text_readln", {Global("file")})),
                                   SetGlobal("logged", Global("logged") + Num(1))})),
                      Do(Call("file_text_close", {Global("file")}))})),
        }));
        // Builds a condition for the game's code and tests nothing here. It holds only in the step
        // where the key goes down, so a held key acts once.
        const auto pressed = [](int key) { return Truth(Call("keyboard_check_pressed", {Num(key)})); };
        const int32_t boardStep = Code("qvl_Object_obj_board_Step_0", Script({
            If(pressed(kVkRight), SetSelf("cx", Call("min", {Self("cx") + Num(1), Num(kSide - 1)}))),
            If(pressed(kVkLeft), SetSelf("cx", Call("max", {Self("cx") - Num(1), Num(0)}))),
            If(pressed(kVkDown), SetSelf("cy", Call("min", {Self("cy") + Num(1), Num(kSide - 1)}))),
            If(pressed(kVkUp), SetSelf("cy", Call("max", {Self("cy") - Num(1), Num(0)}))),
            If(pressed(kVkSpace),
               Block({Do(Call("press", {Self("cx"), Self("cy")})),
                      Do(Call("ds_list_add", {Global("trail"), Self("cy") * Num(kSide) + Self("cx")})),
                      Do(Call("ds_map_replace", {Global("stats"), Str("moves"), Call("ds_map_find_value", {Global("stats"), Str("moves")}) + Num(1)})),
                      SetGlobal("file", Call("file_text_open_append", {Str("moves.txt")})),
                      Do(Call("file_text_write_string", {Global("file"), Call("string", {Self("cx")}) + Str(",") + Call("string", {Self("cy")})})),
                      Do(Call("file_text_writeln", {Global("file")})),
                      Do(Call("file_text_close", {Global("file")}))})),
            If(Call("ds_grid_get_sum", {board, Num(0), Num(0), Num(kSide - 1), Num(kSide - 1)}) == Num(0), SetGlobal("solved", Num(1)),
               SetGlobal("solved", Num(0))),
            If(pressed(kKeyS),
               Block({SetGlobal("buf", Call("buffer_create", {Num(8), Num(1), Num(1)})),
                      Do(Call("buffer_write", {Global("buf"), Num(11), Str("LIGHTS")})),
                      For("i", Num(kSide * kSide), Do(Call("buffer_write", {Global("buf"), Num(1), Call("ds_grid_get", {board, CellX("i"), CellY("i")})}))),
                      Do(Call("buffer_write", {Global("buf"), Num(6), Call("ds_map_find_value", {Global("stats"), Str("moves")})})),
                      Do(Call("buffer_save", {Global("buf"), Str("board.bin")})),
                      Do(Call("buffer_delete", {Global("buf")})),
                      SetGlobal("moves_list", Call("@@NewQVLArray@@")),
                      For("i", Call("ds_list_size", {Global("trail")}),
                          Do(Call("array_push", {Global("moves_list"), Call("ds_list_find_value", {Global("trail"), Global("i")})}))),
                      SetGlobal("file", Call("file_text_open_write", {Str("board.json")})),
                      Do(Call("file_text_write_string", {Global("file"), Call("json_stringify", {Call("@@NewObject@@", {
                          Str("history"), Global("moves_list"), Str("grid"), Call("ds_grid_write", {board})})})})),
                      Do(Call("file_text_close", {Global("file")})),
                      Do(Call("ini_open", {Str("board.ini")})),
                      Do(Call("ini_write_real", {Str("cursor"), Str("x"), Self("cx")})),
                      Do(Call("ini_write_real", {Str("cursor"), Str("y"), Self("cy")})),
                      Do(Call("ini_close"))})),
            If(pressed(kKeyR), Do(Call("game_restart"))),
        }));
        // The lights, and the cursor as a white square in the middle of its light.
        const int32_t boardDraw = Code("qvl_Object_obj_board_Draw_0", Script({
            For("d", Num(kSide * kSide),
                Block({If(Call("ds_grid_get", {board, CellX("d"), CellY("d")}) == Num(1), Do(Call("draw_set_colour", {Num(kLit)})),
                          Do(Call("draw_set_colour", {Num(kDark)}))),
                       Do(Call("draw_rectangle", {Num(kBoardX) + CellX("d") * Num(kCell), Num(kBoardY) + CellY("d") * Num(kCell),
                                                  Num(kBoardX + kLight - 1) + CellX("d") * Num(kCell),
                                                  Num(kBoardY + kLight - 1) + CellY("d") * Num(kCell), Num(0)}))})),
            Do(Call("draw_set_colour", {Num(kCursor)})),
            Do(Call("draw_rectangle", {Num(kBoardX + 8) + Self("cx") * Num(kCell), Num(kBoardY + 8) + Self("cy") * Num(kCell),
                                       Num(kBoardX + 11) + Self("cx") * Num(kCell), Num(kBoardY + 11) + Self("cy") * Num(kCell), Num(0)})),
        }));
        // Counts the keepers ever created, while Count() gives those alive. After a restart, two
        // made and one alive means that the old one is gone.
        const int32_t keeperCreate = Code("qvl_Object_obj_keeper_Create_0", Script({SetGlobal("keepers_made", Global("keepers_made") + Num(1))}));
        // Reads stats and solved, which the board's create event sets, so the keeper depends on a
        // board having been created before anything is drawn.
        const int32_t keeperGui = Code("qvl_Object_obj_keeper_Draw_64", Script({
            Do(Call("draw_set_font", {Num(0)})),
            Do(Call("draw_set_colour", {Num(0xFFFFFF)})),
            Do(Call("draw_text", {Num(kMovesX), Num(kMovesY), Str("MOVES ") + Call("string", {Call("ds_map_find_value", {Global("stats"), Str("moves")})})})),
            If(Global("solved") == Num(1), Do(Call("draw_text", {Num(kSolvedX), Num(kSolvedY), Str("SOLVED")}))),
        }));
        // Each event is a type, a subtype and its code: 0 is create, 3 is step and 8 is draw,
        // where subtype 64 is the GUI layer. Only the keeper is persistent.
        game.Objects({
            ObjectSpec{.name = "obj_board", .events = {{0, 0, boardCreate}, {3, 0, boardStep}, {8, 0, boardDraw}}},
            ObjectSpec{.name = "obj_keeper", .persistent = true, .events = {{0, 0, keeperCreate}, {8, 64, keeperGui}}},
        });
        // Counts the runs of the room's creation code. A second run after the restart shows that
        // the room was entered anew and not taken up from its kept state.
        const int32_t roomStart = Code("qvl_RoomCC_rm_board", Script({SetGlobal("room_starts", Global("room_starts") + Num(1))}));
        RoomSpec room{.name = "rm_board", .width = kW, .height = kH, .speed = 60, .persistent = true, .colour = kBack, .creationCode = roomStart};
        // Neither instance has a position, since both draw at fixed places. The ids must match
        // those listed in the layer below.
        room.instances = {{.object = kObjBoard, .id = 100001}, {.object = kObjKeeper, .id = 100002}};
        room.layers = {RoomLayerSpec{.name = "Instances", .id = 1, .kind = 2, .depth = 0, .instances = {100001, 100002}}};
        game.Rooms({room});
        // The counters the events add to start at 0.
        game.GlobalInitScripts({static_cast<uint32_t>(Code("qvl_GlobalScript_init", Script({
            SetGlobal("keepers_made", Num(0)), SetGlobal("room_starts", Num(0))})))});
        Start("Lights");
    }

    // One whole key stroke in two frames. The game sees the key go down in the first, and the
    // release in the second makes the next stroke of the same key count as a new press.
    void Press(int key)
    {
        const SDL_Scancode code = key == kVkLeft    ? SDL_SCANCODE_LEFT
                                  : key == kVkRight ? SDL_SCANCODE_RIGHT
                                  : key == kVkUp    ? SDL_SCANCODE_UP
                                  : key == kVkDown  ? SDL_SCANCODE_DOWN
                                  : key == kKeyS    ? SDL_SCANCODE_S
                                  : key == kKeyR    ? SDL_SCANCODE_R
                                                    : SDL_SCANCODE_SPACE;
        Key(code, true);
        Frames(1);
        Key(code, false);
        Frames(1);
    }
    // The cursor taken from where it is to the cell, and pressed there.
    void PressAt(int& cx, int& cy, int x, int y)
    {
        // In each pair of loops at most one runs. The caller's cx and cy follow the game's cursor,
        // so they must agree with it on entry, and the target must lie on the board because the
        // game stops at the edge. From 1,1 to 4,4 this takes three strokes right, three down and
        // the space bar.
        for (; cx < x; ++cx) Press(kVkRight);
        for (; cx > x; --cx) Press(kVkLeft);
        for (; cy < y; ++cy) Press(kVkDown);
        for (; cy > y; --cy) Press(kVkUp);
        Press(kVkSpace);
    }

    // Every light on the screen as the board has it, the cursor's square on its light.
    ::testing::AssertionResult Shows(const Lights& lights, int cx, int cy)
    {
        // At() reads the frame fetched here, so this has to come before the samples.
        ReadFrame();
        for (int y = 0; y < kSide; ++y)
            for (int x = 0; x < kSide; ++x) {
                const int px = kBoardX + x * kCell, py = kBoardY + y * kCell;
                const uint32_t light = Gml(lights.at[y][x] ? kLit : kDark);
                // Two samples near opposite corners, at offsets 3 and 18. Both lie outside the
                // cursor's square, which covers offsets 8 to 11, so they show the light's own
                // colour even under the cursor.
                if (!PixelNear(At(px + 3, py + 3), light) || !PixelNear(At(px + kLight - 2, py + kLight - 2), light))
                    return ::testing::AssertionFailure() << "light " << x << "," << y << std::hex << " is " << At(px + 3, py + 3);
                // Offset 21 lies in the gap of 20 to 23, so a light drawn too wide is caught here.
                if (!PixelNear(At(px + kLight + 1, py + 3), Gml(kBack))) return ::testing::AssertionFailure() << "gap right of " << x << "," << y;
                const bool cursor = x == cx && y == cy;
                // Offset 9 is inside the cursor's square. On every other light it must have the
                // light's colour, which catches a cursor drawn in the wrong place as well as a
                // missing one.
                if (!PixelNear(At(px + 9, py + 9), cursor ? Gml(kCursor) : light))
                    return ::testing::AssertionFailure() << "cursor " << (cursor ? "missing" : "stray") << " at " << x << "," << y;
            }
        return ::testing::AssertionSuccess();
    }
    // Looks up the map's id on every call, so after a restart it reads the new map and not the
    // first one.
    double Moves() { return RealOf(Builtin("ds_map_find_value", {Real(GlobalReal("stats")), Text("moves")})); }
    double Count(int object) { return RealOf(Builtin("instance_number", {Real(object)})); }
};

// A press undoes itself when made twice, and the order of presses does not matter. The pairs at
// 0,0 and 4,4 therefore cancel out, and 1,1 and 3,2 take back the two presses of the opening.
TEST_F(Puzzle, PressesFlipTheLightsAroundTheCursorAndTheLastOneSolvesTheBoard)
{
    Build();
    ASSERT_FALSE(HasFatalFailure());
    Frames(2);
    Lights lights = Lights::Opening();
    // The same corner where the create event puts the cursor. From here on PressAt() keeps the two
    // in step.
    int cx = 0, cy = 0;
    EXPECT_TRUE(Shows(lights, cx, cy));
    EXPECT_EQ(GlobalReal("solved"), 0);

    // A press on the edge flips only the lights on the board; then the opening's own presses
    // put every light out.
    const int presses[][2] = {{0, 0}, {0, 0}, {1, 1}, {4, 4}, {4, 4}, {3, 2}};
    for (const auto& p : presses) {
        SCOPED_TRACE("press at " + std::to_string(p[0]) + "," + std::to_string(p[1]));
        PressAt(cx, cy, p[0], p[1]);
        lights.Press(p[0], p[1]);
        // The whole board is compared after each press, so a wrong flip is reported at the press
        // that made it and not hidden by a later one.
        EXPECT_TRUE(Shows(lights, cx, cy));
    }
    // Only the space bar counts as a move; the arrow strokes in between do not.
    EXPECT_EQ(Moves(), 6);
    EXPECT_EQ(GlobalReal("solved"), 1);
    EXPECT_EQ(RealOf(Builtin("ds_list_size", {Real(GlobalReal("trail"))})), 6);
    // Entry 2 is the third press, at 1,1, kept as 1 * 5 + 1 = 6.
    EXPECT_EQ(RealOf(Builtin("ds_list_find_value", {Real(GlobalReal("trail")), Real(2)})), 1 * kSide + 1);
    // The log has one line for each press as column,row, with a line end after the last one too.
    EXPECT_EQ(TempDir::Read(saveArea + "moves.txt"), "0,0\r\n0,0\r\n1,1\r\n4,4\r\n4,4\r\n3,2\r\n");
    ReadFrame();
    EXPECT_TRUE(TextRow("MOVES 6", kMovesX, kMovesY + 4, Gml(kBack)));
    EXPECT_TRUE(TextRow("SOLVED", kSolvedX, kSolvedY + 4, Gml(kBack)));
    EXPECT_TRUE(NoErrors());
}

// Saves after two moves, makes a third that is not saved, and restarts. The board, trail and
// cursor must return to the save, while the log keeps all three moves.
TEST_F(Puzzle, ASavedBoardComesBackFromItsFilesAfterARestartThatKeepsNoOldInstance)
{
    Build();
    ASSERT_FALSE(HasFatalFailure());
    Frames(2);
    Lights lights = Lights::Opening();
    int cx = 0, cy = 0;
    for (const auto& p : {std::pair{2, 0}, std::pair{2, 3}}) {
        PressAt(cx, cy, p.first, p.second);
        lights.Press(p.first, p.second);
    }
    // Moves the cursor to 3,3 without a press. The saved cursor then differs from the last move at
    // 2,3, so a cursor taken from the trail would be noticed.
    Press(kVkRight);
    ++cx;
    Press(kKeyS);
    ASSERT_TRUE(Shows(lights, cx, cy));

    // The buffer file: the tag with its terminator, a byte a light row by row, the moves.
    std::string expected = std::string("LIGHTS") + '\0';
    // Columns run inside rows, the order in which CellX and CellY walk the board when the game
    // writes it.
    for (int y = 0; y < kSide; ++y)
        for (int x = 0; x < kSide; ++x) expected += static_cast<char>(lights.at[y][x] ? 1 : 0);
    // Two moves as four bytes, lowest first. The length is given because the text would otherwise
    // end at its first zero byte.
    expected += std::string("\x02\0\0\0", 4);
    EXPECT_EQ(TempDir::Read(saveArea + "board.bin"), expected);
    const std::string json = TempDir::Read(saveArea + "board.json");
    // The trail as numbers: 2,0 is 0 * 5 + 2 = 2 and 2,3 is 3 * 5 + 2 = 17.
    EXPECT_NE(json.find("\"history\": [ 2.0, 17.0 ]"), std::string::npos) << json;
    // Only the start of the grid's text is compared here. The game checks its content when it
    // loads, and the result is read from the global same further down.
    EXPECT_NE(json.find("\"grid\": \"5B02"), std::string::npos) << json;
    const std::string ini = TempDir::Read(saveArea + "board.ini");
    EXPECT_NE(ini.find("[cursor]"), std::string::npos) << ini;

    // A light flipped after the save is not kept; the restart runs the room afresh.
    Press(kVkSpace);
    // Shows that the third press did reach the game, so finding 2 moves after the restart means
    // that it was dropped.
    EXPECT_EQ(Moves(), 3);
    // Kept to tell the first grid from the one the second create event makes. Without this, a
    // board that was never rebuilt could pass for a restored one.
    const double firstBoard = GlobalReal("board");
    Press(kKeyR);
    Frames(1);
    EXPECT_EQ(GlobalReal("starts"), 2);
    EXPECT_EQ(GlobalReal("room_starts"), 2);
    EXPECT_EQ(Count(kObjBoard), 1) << "the persistent room was not kept over the restart";
    EXPECT_EQ(Count(kObjKeeper), 1) << "the persistent keeper did not outlive the restart";
    // Together with the count of 1 above, this shows a new keeper in place of the old one.
    EXPECT_EQ(GlobalReal("keepers_made"), 2);
    EXPECT_NE(GlobalReal("board"), firstBoard);

    // The model was left alone for the unsaved press, so it still holds the board as it was saved,
    // and cx and cy are still 3,3.
    EXPECT_TRUE(Shows(lights, cx, cy)) << "the board and the cursor as they were saved";
    EXPECT_EQ(Moves(), 2);
    EXPECT_EQ(TextOf(Builtin("variable_global_get", {Text("magic")})), "LIGHTS");
    EXPECT_EQ(GlobalReal("same"), 1) << "the grid's text form agrees with the buffer";
    EXPECT_EQ(RealOf(Builtin("ds_list_size", {Real(GlobalReal("trail"))})), 2);
    // The second entry is the press at 2,3, now read from the JSON file: 3 * 5 + 2 = 17.
    EXPECT_EQ(RealOf(Builtin("ds_list_find_value", {Real(GlobalReal("trail")), Real(1)})), 3 * kSide + 2);
    // The log is only ever appended to, and neither the save nor the restart shortens it. It
    // therefore has one line more than the restored count of moves.
    EXPECT_EQ(GlobalReal("logged"), 3) << "every move is in the log, the one after the save too";
    EXPECT_EQ(TextOf(Builtin("variable_global_get", {Text("last_logged")})), "3,3");

    // The restored game plays on.
    Press(kVkSpace);
    // Plays the press at 3,3 that the restart dropped, this time in the model too, so the count
    // goes from the restored 2 to 3.
    lights.Press(cx, cy);
    EXPECT_TRUE(Shows(lights, cx, cy));
    EXPECT_EQ(Moves(), 3);
    ReadFrame();
    EXPECT_TRUE(TextRow("MOVES 3", kMovesX, kMovesY + 4, Gml(kBack)));
    EXPECT_TRUE(NoErrors());
}

}  // namespace
