/*
 * Runs the sprite and skeleton installers, then points the atlas hooks at the functions answering
 * for pages.
 */
#include "sprite/SpriteInstaller.h"

#include "gfx/TextureTable.h"
#include "sprite/Sprite.h"
#include "sprite/skeleton/SkeletonSprite.h"

void Sprite_InstallHooks()
{
    Sprite_InstallServices();
    Skeleton_InstallKitCallbacks();
    g_SkeletonAtlasHooks.pageCount = Sprite_AtlasPageCount;
    g_SkeletonAtlasHooks.pageTexture = Sprite_AtlasPageTexture;
}
