// The start-up's, the chunk walk's and the game run's entry points into the extension packages.
#include "ext/Extensions.h"

#include "ext/ExtensionPackages.h"

bool External_Disabled = false;

bool Extension_LoadChunk(const uint8_t* body, int64_t size, const uint8_t* image, int64_t imageSize)
{
    return Extension_Load(body, size, image, imageSize);
}
bool Extension_CallInitFunctions() { return Extension_RunInitFunctions(); }
bool Extension_CallFinalFunctions() { return Extension_RunFinalFunctions(); }
