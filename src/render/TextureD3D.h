// The back end's texture record: the picture's pixels in memory or its still-encoded source
// data, and a device copy that is built on first use and can be dropped and rebuilt at any
// time. Texture pages, fonts, surfaces and the render surface are all such records.
#pragma once

#include <cstdint>

// The device objects of a texture (GL texture, framebuffer, depth and multisample buffers);
// defined by the back end.
struct TextureDeviceCopy;

// Flags of a texture record.
constexpr uint32_t kTextureDepthWanted = 0x1;
constexpr uint32_t kTextureNoScale = 0x2;
constexpr uint32_t kTextureDepthWanted2 = 0x8;
constexpr uint32_t kTextureWantsMips = 0x10;
constexpr uint32_t kTextureHasDeviceCopy = 0x80;
constexpr uint32_t kTextureKeepResident = 0x100;

// Flags of GR_D3D_CreateTexture.
constexpr uint32_t kCreateRenderTarget = 0x2;
constexpr uint32_t kCreateWithDepth = 0x4;
constexpr uint32_t kCreateMips = 0x20;
constexpr uint32_t kCreateKeepResident = 0x40;

// Format codes.
constexpr int32_t kTextureFormatBC1 = 1;
constexpr int32_t kTextureFormatBC1b = 2;
constexpr int32_t kTextureFormatBC2 = 3;
constexpr int32_t kTextureFormatBC2b = 4;
constexpr int32_t kTextureFormatBC3 = 5;
constexpr int32_t kTextureFormatRGBA8 = 6;
constexpr int32_t kTextureFormatR16F = 9;
constexpr int32_t kTextureFormatR32F = 10;
constexpr int32_t kTextureFormatRGB565 = 11;

struct TextureD3D {
    int32_t format = 0;
    int32_t width = 0;   // rounded up to powers of two unless a render target
    int32_t height = 0;
    int32_t mipLimit = 0;
    int32_t id = -1;     // the texture table's id, for debug messages
    uint32_t flags = 0;
    TextureDeviceCopy* device = nullptr;
    uint32_t* memory = nullptr;        // width x height pixels 0xAABBGGRR (+16 spare bytes)
    const uint8_t* source = nullptr;   // 'RAW ' or PNG data the device copy is made from
    uint32_t sourceSize = 0;
    bool ownsSource = false;           // the source was handed over: freed with the record
    TextureD3D* next = nullptr;        // the list of all textures, newest first

    bool IsRenderTarget() const { return memory == nullptr && source == nullptr; }
};

// What texture creation from data reports: the texture's size, bits per pixel and format.
struct TextureInfo {
    int32_t width = 0;
    int32_t height = 0;
    int32_t bitsPerPixel = 0;
    int32_t format = 0;
};
