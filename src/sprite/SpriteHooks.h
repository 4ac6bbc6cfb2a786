// What sprites, fonts and text ask of the subsystems above them (instances and rooms, the main
// loop's debug overlay, HTTP requests, the debugger's call stack). The sprite library sits below
// them, so they fill g_SpriteHooks when they start; a member left null keeps the default that the
// sprite library gives it.
#pragma once

#include <cstdint>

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
    // The profiler's sections while profiling is on: opened with the category and the section,
    // closed innermost first. Default: not profiled.
    void (*profilePush)(int32_t category, int32_t section) = nullptr;
    void (*profilePop)() = nullptr;
    // The sequence a sprite record carries (its record starts 4 bytes after the offset in the
    // file) with its origin, or null when that record is damaged; and its release when the
    // sprite lets it go. Default: the sequence is not read, only checked to lie in the file.
    CSequence* (*loadSequence)(const DataReader& file, uint32_t offset, int32_t* xOrigin, int32_t* yOrigin) = nullptr;
    void (*releaseSequence)(CSequence* sequence) = nullptr;
};

extern SpriteHooks g_SpriteHooks;

// The profiler's engine sections of sprites: category 6, "PreciseCollision" (3), "SpriteDraw"
// (15) and "SpriteDrawSimple" (16).
constexpr int32_t kProfileEngine = 6;
constexpr int32_t kProfilePreciseCollision = 3;
constexpr int32_t kProfileSpriteDraw = 15;
constexpr int32_t kProfileSpriteDrawSimple = 16;

// A profiler section round a scope, when a profiler takes them.
class SpriteProfileSection {
public:
    explicit SpriteProfileSection(int32_t section) : m_open(g_SpriteHooks.profilePush != nullptr)
    {
        if (m_open) g_SpriteHooks.profilePush(kProfileEngine, section);
    }
    ~SpriteProfileSection()
    {
        if (m_open && g_SpriteHooks.profilePop != nullptr) g_SpriteHooks.profilePop();
    }
    SpriteProfileSection(const SpriteProfileSection&) = delete;
    SpriteProfileSection& operator=(const SpriteProfileSection&) = delete;

private:
    bool m_open;
};

// Frees a download request and its URL.
void Sprite_FreeDownload(SpriteDownload* request);
