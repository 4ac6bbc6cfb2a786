// What room drawing asks of the subsystems above or beside it: the game window (its colour and
// the views drawn this frame, for mouse positions in rooms), the cursor sprite, the header's
// choice of self for layer and camera scripts, the particle systems that stand on layers and the
// sequence instances of sequence elements.
//
// Rooms sit below the game layer, so they reach it through g_RoomHooks, which the start-up
// fills; a member left null keeps the default written here, which does the least.
#pragma once

#include <cstdint>

class CLayer;
class CRoom;
struct CLayerSequenceElement;
struct CLayerSpriteElement;

struct RoomHooks {
    // The window colour (0xBBGGRR) that clears round the views.
    uint32_t (*windowColour)() = nullptr;
    // The window's table of the views drawn this frame.
    void (*setDrawnView)(int slot, const float view[4], const float port[4], float angle, int32_t surface,
                         int32_t camera) = nullptr;
    void (*clearDrawnView)(int slot) = nullptr;
    // cursor_sprite (-1 none) and the frame it shows.
    int32_t (*cursorSprite)() = nullptr;
    int32_t (*cursorFrame)() = nullptr;
    // The mouse in window pixels (device 0).
    void (*mousePosition)(int* x, int* y) = nullptr;
    // True when layer and camera scripts run with the global object as self (the header says so).
    bool (*scriptsOnGlobal)() = nullptr;
    // The frame timer's frames per second (layer animation).
    double (*framesPerSecond)() = nullptr;

    // A particle-system element of a layer drawn (the particle systems fill it).
    void (*drawParticleSystem)(int32_t system) = nullptr;

    // A sequence element's sequence instance made when the element is initialised (true when
    // it was), and released when the element is taken down (the sequences fill them).
    bool (*initSequenceElement)(CRoom* room, CLayerSequenceElement* element) = nullptr;
    void (*deinitSequenceElement)(CRoom* room, CLayerSequenceElement* element) = nullptr;
    // A sequence element of a layer drawn (null: nothing is drawn for it).
    void (*drawSequenceElement)(CLayer* layer, CLayerSequenceElement* element) = nullptr;
    // One animation step of a sprite element whose sprite carries its own sequence, at the game
    // speed; false when it carries none (the element then advances its image index itself).
    bool (*animateSpriteElement)(CLayerSpriteElement* element, double gameSpeed) = nullptr;
};
extern RoomHooks g_RoomHooks;

inline void RoomHooks_Reset() { g_RoomHooks = RoomHooks{}; }

inline uint32_t RoomHook_WindowColour() { return g_RoomHooks.windowColour != nullptr ? g_RoomHooks.windowColour() : 0; }
inline int32_t RoomHook_CursorSprite() { return g_RoomHooks.cursorSprite != nullptr ? g_RoomHooks.cursorSprite() : -1; }
inline int32_t RoomHook_CursorFrame() { return g_RoomHooks.cursorFrame != nullptr ? g_RoomHooks.cursorFrame() : 0; }
inline bool RoomHook_ScriptsOnGlobal() { return g_RoomHooks.scriptsOnGlobal != nullptr && g_RoomHooks.scriptsOnGlobal(); }
inline double RoomHook_FramesPerSecond() { return g_RoomHooks.framesPerSecond != nullptr ? g_RoomHooks.framesPerSecond() : 60.0; }
