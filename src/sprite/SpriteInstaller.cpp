#include "sprite/SpriteInstaller.h"

#include "gfx/TextureTable.h"
#include "sprite/Sprite.h"
#include "sprite/skeleton/SkeletonSprite.h"

void Sprite_InstallHooks()
{
    Sprite_InstallServices();
    Skeleton_InstallKitCallbacks();
}
