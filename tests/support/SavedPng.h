// A PNG file that the program wrote (screen_save, surface_save), decoded for checks of its
// pixels.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "gfx/ImageDecode.h"
#include "support/TempDir.h"

struct SavedPng {
    int32_t width = 0, height = 0;
    std::vector<uint32_t> pixels;  // 0xAABBGGRR, rows from the top; empty when it does not decode
    uint32_t At(int x, int y) const { return pixels[static_cast<size_t>(y) * static_cast<size_t>(width) + x]; }
};

inline SavedPng ReadSavedPng(const std::string& file)
{
    const std::string bytes = TempDir::Read(file);
    SavedPng png;
    const uint8_t* data = PNG_Decode(bytes.data(), static_cast<int64_t>(bytes.size()), &png.width, &png.height, false);
    if (data != nullptr) {
        png.pixels.resize(static_cast<size_t>(png.width) * static_cast<size_t>(png.height));
        std::memcpy(png.pixels.data(), data, png.pixels.size() * 4);
    }
    PNG_Release();
    return png;
}
