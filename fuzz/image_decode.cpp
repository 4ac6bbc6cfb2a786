// libFuzzer target over the image readers of outside data: the JPEG, GIF and PNG decoders
// (chosen by the leading bytes as the sprite loader chooses them) and the BMP
// reader of TBitmap, with every decoded image taken through the bitmap classes.
// Every input must either decode or fail; nothing may read or write outside it or allocate
// beyond the size limits.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "gfx/Bitmap.h"
#include "gfx/ImageDecode.h"
#include "QuietConsoles.h"
#include "platform/MemoryManager.h"
#include "platform/Stream.h"
#include "vm/RuntimeError.h"

namespace {


// Images up to this many pixels also go through the bitmap operations.
constexpr int64_t kBitmapPixels = 64 * 64;

void Exercise(CBitmap32* bitmap)
{
    if (!bitmap->IsValid()) return;
    const int64_t pixels = int64_t{bitmap->GetWidth()} * bitmap->GetHeight();
    if (pixels > kBitmapPixels) return;
    delete bitmap->GetOpaqueBounds();
    std::unique_ptr<CBitmap32> copy(CBitmap32::ConstructCopy(bitmap));
    copy->RemoveBackground();
    copy->SmoothEdges();
    bitmap->SetAlphaFromLuminance(copy.get());
    std::unique_ptr<CBitmap32> part(
        CBitmap32::ConstructSubRect(bitmap, bitmap->GetWidth() / 3, bitmap->GetHeight() / 4, bitmap->GetWidth() / 2,
                                    bitmap->GetHeight() / 2));
    part->Resize(bitmap->GetWidth() / 2 + 3, bitmap->GetHeight() + 1);
    std::unique_ptr<TBitmap> back(part->ToTBitmap32());
    if (back != nullptr) {
        std::unique_ptr<CBitmap32> again(CBitmap32::ConstructFromTBitmap(back.get(), 1, 1));
    }
}

// A decoded RGBA image through the loader into frame bitmaps.
void UseImage(const uint8_t* pixels, int32_t width, int32_t height)
{
    if (pixels == nullptr) return;
    if (width < 1 || height < 1 || !ImageDecode_SizeAllowed(width, height)) std::abort();
    // Every byte of the block must be there (the sanitizer catches a short block).
    volatile uint8_t sum = 0;
    const int64_t bytes = int64_t{width} * height * 4;
    for (int64_t i = 0; i < bytes; i += 509) sum = sum + pixels[i];
    sum = sum + pixels[bytes - 1];
    if (int64_t{width} * height > kBitmapPixels) return;
    std::unique_ptr<BitmapLoader> loader(BitmapLoader_CreateFromRGBA(pixels, width, height));
    std::unique_ptr<TBitmap> bitmap(loader->GetBitmap(0));
    if (bitmap == nullptr) std::abort();
    std::unique_ptr<CBitmap32> frame(CBitmap32::ConstructFromTBitmapEx(bitmap.get(), 1, 1, 1));
    Exercise(frame.get());
}

void Bmp(const uint8_t* data, size_t size)
{
    CStream stream;
    stream.WriteBuffer(data, static_cast<int64_t>(size));
    stream.Seek(0, 0);
    std::unique_ptr<TBitmap> bitmap(TBitmap_Create());
    bitmap->LoadFromStream(&stream);
    if (bitmap->Block() != nullptr && !bitmap->RowsFit()) std::abort();
    std::unique_ptr<CBitmap32> opaque(CBitmap32::ConstructFromTBitmapEx(bitmap.get(), 1, 1, 0));
    Exercise(opaque.get());
    std::unique_ptr<CBitmap32> alpha(CBitmap32::ConstructFromTBitmapEx(bitmap.get(), 1, 0, 1));
    Exercise(alpha.get());
    std::unique_ptr<TBitmap> copy(TBitmap_Create());
    copy->Assign(bitmap.get());
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    QuietConsoles();
    // A JPEG library error is a runtime error: captured, it only sets the flag.
    VM_SetErrorCapture(true);
    // 2048 x 2048 keeps each run quick; the limit logic is the same at any value.
    ImageDecode_SetPixelLimit(int64_t{2048} * 2048);
    Graphics_SetTextureScale(2);
    // Mutated PNG chunks keep their old CRCs: let the library go on reading them.
    ImageDecode_SetPngChecksums(false);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // A block of exactly the input's size: a read one byte past it is caught.
    uint8_t* image = static_cast<uint8_t*>(std::malloc(size > 0 ? size : 1));
    if (size > 0) std::memcpy(image, data, size);
    const int64_t length = static_cast<int64_t>(size);
    int32_t width = 0, height = 0;

    if (size >= 2 && image[0] == 'B' && image[1] == 'M') {
        Bmp(image, size);
    } else {
        // The sprite loader's order: JPEG by FF D8 FF, then GIF by "GIF8", then PNG.
        uint8_t* pixels = nullptr;
        if (size >= 3 && image[0] == 0xFF && image[1] == 0xD8 && image[2] == 0xFF) {
            pixels = ReadJPEG(image, length, &width, &height);
        }
        if (pixels == nullptr && size >= 4 && std::memcmp(image, "GIF8", 4) == 0) {
            pixels = ReadGIF(image, length, &width, &height);
        }
        if (pixels != nullptr) {
            UseImage(pixels, width, height);
            QV_FREE(pixels);
        } else {
            const bool halve = size > 0 && (image[size - 1] & 1) != 0;
            const uint8_t* png = PNG_Decode(image, length, &width, &height, halve);
            if (png != nullptr) {
                UseImage(png, width, height);
            } else if (width != -1 || height != -1 || PNG_CurrentState() != nullptr) {
                std::abort();
            }
            PNG_Release();
            if (PNG_ReadSize(image, length, &width, &height) != (width > 0 && height > 0)) std::abort();
            if (PNG_CurrentState() != nullptr) std::abort();
        }
    }
    VM_ClearErrorFlag();
    std::free(image);
    return 0;
}
