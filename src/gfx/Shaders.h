// The game's shaders: the shader table read from the game data, which shader scripts (and
// layer drawing) selected and which one draws, the built-in uniforms sent when a shader is
// applied, and the shader built-ins.
#pragma once

#include <cstdint>

#include "render/ShaderD3D.h"

struct GraphicsLayerHooks;
struct TextureD3D;

// Reads the shader chunk (offsets from the start of the game data of imageSize bytes); the old
// table goes first. Always true: a damaged record stays in the table as "Invalid shader".
bool Shader_LoadChunk(const uint8_t* body, int64_t size, const uint8_t* image, int64_t imageSize);
// Frees every shader and the back end's records; nothing is selected or applied afterwards.
void Shader_FreeAll();
Shader* Shader_Get(int32_t index);
bool Shader_Exists(int32_t index);
const char* Shader_Name(int32_t index);  // "<undefined>" for a bad index
int32_t Shader_Find(const char* name);
int32_t Shader_Count();
// Changes the selection only (no flush, nothing applied).
void Shader_Select(Shader* shader);
// Applies the selection now: flushes, then sends the built-in uniforms.
void Shader_Apply();
Shader* Shader_Selected();
Shader* Shader_Applied();
// True while a shader with a device program draws instead of the built-in ones.
bool Shader_HasDeviceShader();

// What shader_set and shader_reset do, for layer drawing (-1: the built-in shaders).
void Shader_Set(int32_t shader);
void Shader_Reset();

// A texture value of the stage and vertex built-ins, by the texture table's size: a live
// texture id, none (-1 or a dead id), or a page-entry handle (its page's texture). *keep is set
// when the value names a page whose texture is not live (a stage keeps what it had).
TextureD3D* Shader_ResolveTexture(int64_t value, bool* keep);

void Shader_InstallBackendHooks(GraphicsLayerHooks* hooks);
void Shader_RegisterBuiltins();
