// What the resource group's files share: each part's registrar, called by
// Resource_RegisterBuiltins in the group's fixed order.
#pragma once

// Sprite getters and setters, creation and copies, the rest of the sprite built-ins and sprite
// speed.
void Resource_RegisterSpriteBuiltins();
// Textures and texture groups (newer mode only), then fonts.
void Resource_RegisterTextureBuiltins();
void Resource_RegisterFontBuiltins();
// Scripts, paths, timelines, objects and rooms.
void Resource_RegisterScriptBuiltins();
void Resource_RegisterPathBuiltins();
void Resource_RegisterTimelineBuiltins();
void Resource_RegisterObjectBuiltins();
void Resource_RegisterRoomBuiltins();
// Assets, then tags.
void Resource_RegisterAssetBuiltins();
void Resource_RegisterTagBuiltins();
// Sequences, their tracks and keyframes, and animation curves (newer mode only).
void Resource_RegisterSequenceBuiltins();
