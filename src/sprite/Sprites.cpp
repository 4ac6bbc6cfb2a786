/*
 * Resets the sprite and background tables and keeps the number and last text of the Spine errors
 * reported while sprites load.
 */
#include "sprite/Sprites.h"

#include <cstdio>
#include <string>

#include "platform/Console.h"
#include "sprite/skeleton/SkeletonSprite.h"

namespace {

int g_spineErrors = 0;
std::string g_spineLastError;

}  // namespace

void Sprite_Init()
{
    g_spineErrors = 0;
    g_spineLastError.clear();
    Sprite_FreeAll();
}
void Background_Init() { Background_FreeAll(); }

int Spine_ErrorCount() { return g_spineErrors; }
// Points into the stored string, so a later report or Sprite_Init can make it invalid.
const char* Spine_LastError() { return g_spineErrors > 0 ? g_spineLastError.c_str() : nullptr; }

void Spine_ReportError(const char* spriteName, const char* error)
{
    static const char kRule[] = "!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!";
    static_assert(sizeof(kRule) == 78, "77 marks");
    char message[1024];
    // Longer texts are cut to 1023 characters.
    std::snprintf(message, sizeof(message), "Spine Error Detected: %s - %s\n", spriteName != nullptr ? spriteName : "",
                  error != nullptr ? error : "");
    // The formatted message becomes the last error text.
    g_spineLastError = message;
    ++g_spineErrors;
    // An uncut message ends in a newline, so the rule printed after it starts its own line.
    OutputConsole->Output("%s\n%s\n%s%s\n%s\n", kRule, kRule, message, kRule, kRule);
}
