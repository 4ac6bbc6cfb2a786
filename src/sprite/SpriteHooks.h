// What sprites, fonts and text ask of the subsystems above them (instances and rooms, the main
// loop's debug overlay, HTTP requests, the debugger's call stack). The sprite library sits below
// them, so they fill g_SpriteHooks when they start; a member left null keeps the default that the
// sprite library gives it.
#pragma once

#include <cstdint>

#include "vm/DebugHooks.h"

class CSequence;
class DataReader;
struct SpriteDownload;

struct SpriteHooks {
    // Marks out of date the bounding box of every instance of the current room whose sprite is
    // the index, and updates its collision entry. Default: every live instance of that sprite
    // gets its box marked out of date.
    void (*invalidateInstanceBBoxes)(int32_t sprite) = nullptr;
    // The debug overlay's frame counter (the glyph cache stamps its cells with it). Default: the
    // back end's batch frame.
    int32_t (*frameNumber)() = nullptr;
    // The debug overlay's timing bars (text drawing opens "Text"). Default: none.
    void (*beginTiming)(uint32_t colour, const char* label) = nullptr;
    void (*endTiming)() = nullptr;
    // A new text (memory manager) with the script call stack, or null. Default: none.
    char* (*callStackText)() = nullptr;
    // The game's default draw colour (0xBBGGRR). Default: white.
    uint32_t (*defaultDrawColour)() = nullptr;
    // Starts an HTTP GET of the request's URL that ends in Sprite_AsyncLoaded; takes the request
    // (freed with Sprite_FreeDownload) and answers false when no request could start. Default:
    // none starts.
    bool (*startDownload)(SpriteDownload* request) = nullptr;
    // The sequence a sprite record carries (its record starts 4 bytes after the offset in the
    // file) with its origin, or null when that record is damaged; and its release when the
    // sprite lets it go. Default: the sequence is not read, only checked to lie in the file.
    CSequence* (*loadSequence)(const DataReader& file, uint32_t offset, int32_t* xOrigin, int32_t* yOrigin) = nullptr;
    void (*releaseSequence)(CSequence* sequence) = nullptr;
};

extern SpriteHooks g_SpriteHooks;

// Sprites open the profiler's engine sections round their drawing and precise collisions.
using SpriteProfileSection = VMProfilerSection;

// Frees a download request and its URL.
void Sprite_FreeDownload(SpriteDownload* request);
