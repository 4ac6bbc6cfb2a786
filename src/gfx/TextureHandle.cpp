#include "gfx/TextureTable.h"

// not built yet: the registry of texture page-entry handles belongs to the texture table; until
// it exists no page-entry handle is known, so only texture ids and -1 resolve.
bool GR_Texture_ResolveHandle(int64_t handle, int32_t* textureId, TPageEntry** entry)
{
    *entry = nullptr;
    *textureId = -1;
    if (handle == -1) return true;
    if (handle < 0 || handle > INT32_MAX || !GR_Texture_Exists(static_cast<int32_t>(handle))) return false;
    *textureId = static_cast<int32_t>(handle);
    return true;
}
