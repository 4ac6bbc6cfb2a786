// The run state: the process-wide values that describe the game run as a whole.
#pragma once

#include <cstdint>

class CRoom;
struct RefString;

struct RunState {
    bool running = false;            // Run_Start sets it; codes -100 and -400 and the quit message clear it
    bool pausedForDebugger = false;
    bool quitRequested = false;      // set by the message pump on the quit message
    int32_t room = 0;                // current room index (the room itself: Run_Room, room/Room.h)
    int32_t transition_kind = 0;
    int32_t score = 0;
    bool show_score = true;
    bool showScoreSet = false;       // set when a script assigns show_score
    RefString* caption_score = nullptr;   // one reference each; null: no text
    int32_t lives = -1;
    bool show_lives = false;
    RefString* caption_lives = nullptr;
    double health = 100.0;
    bool show_health = false;
    RefString* caption_health = nullptr;
    int32_t view_current = 0;
    int32_t cursor_sprite = -1;
    int32_t cursorFrame = 0;         // the cursor sprite's frame: +1 per frame step, 0 at room start
    int32_t stepCount = 0;           // +1 per frame step
    bool drawingEnabled = true;      // draw_enable_drawevent
    int32_t game_id = 0;
};
extern RunState g_RunState;

// The pending room change: -1 none, a room index, -100 end the game, -200 restart, -400 stop
// after an error.
extern int32_t RoomChangeCode;

// Gives every run value its first value (once per pass, before the start-up), with the
// captions "Score: ", "Lives: " and "Health: " made first; the score and lives captions end
// up with no text and caption_health keeps "Health: ".
void Run_InitGlobals();
// Releases what the run values own after the shut-down: the captions, the game file's path,
// the cached game folder, the header values and the save prefix made from them; game_id 0, the application surface back to its
// start values, the global object forgotten, a full collection and the object pools emptied.
void Run_FreeGlobals();
