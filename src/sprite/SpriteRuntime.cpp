// Sprites whose frames are built at run time: loaded from image files and downloads, made from
// surfaces, extended by frames, merged, assigned, given alpha from another sprite, and read back
// from the texture pages of the game data. After every change of the frame bitmaps come the
// textures, the frame entries, the bounds and the default masks, in that order.
#include <cstring>
#include <strings.h>
#include <memory>

#include "data/Files.h"
#include "gfx/Bitmap.h"
#include "gfx/ImageDecode.h"
#include "gfx/TextureTable.h"
#include "platform/Console.h"
#include "platform/DataReader.h"
#include "platform/MemoryManager.h"
#include "render/RenderBackend.h"
#include "sprite/Sprite.h"
#include "sprite/skeleton/SkeletonSprite.h"
#include "vm/RuntimeError.h"

namespace {

// The frame bitmap of an image as frames are made: its own alpha kept, or the background
// colour removed (when transparent) and the edges smoothed (when smooth).
CBitmap32* FrameImage(TBitmap* image, bool transparent, bool smooth, bool keepAlpha)
{
    // The image remains the caller's, and each caller deletes it after this call.
    return CBitmap32::ConstructFromTBitmapEx(image, transparent ? 1 : 0, smooth ? 1 : 0, keepAlpha ? 1 : 0);
}

bool StartsWith(const uint8_t* data, int64_t size, const char* signature, int64_t n)
{
    // The size is compared first so that memcmp cannot read past the end of a short buffer.
    return size >= n && std::memcmp(data, signature, static_cast<size_t>(n)) == 0;
}

// A whole file from the save area, else from the game folder; null when neither has it.
uint8_t* ReadImageFile(const char* path, int64_t* size)
{
    // A file in the save area hides one of the same name in the game folder. Either way the caller
    // frees the buffer with QV_FREE.
    if (LoadSave_SaveFileExists(path)) return LoadSave_ReadSaveFile(path, size);
    if (File_ExistsInSandbox(path)) return LoadSave_ReadBundleFile(path, size);
    return nullptr;
}

}  // namespace

// Picks the decoder by the leading bytes, not by a file name, and hands the pixels to
// LoadFromRGBA. When nothing can be decoded it returns false before the sprite is touched, so the
// old contents survive.
bool CSprite::LoadFromImageData(const uint8_t* data, int64_t size, bool pngFallback, int32_t frames, bool precise,
                                bool transparent, bool smooth, int32_t xOrigin, int32_t yOrigin, bool keepAlpha)
{
    if (data == nullptr || size <= 0) return false;
    int32_t w = 0, h = 0;
    uint8_t* pixels = nullptr;
    const bool jpeg = StartsWith(data, size, "\xFF\xD8\xFF", 3);
    const bool gif = StartsWith(data, size, "GIF8", 4);
    if (jpeg) pixels = ReadJPEG(data, size, &w, &h);
    if (gif) pixels = ReadGIF(data, size, &w, &h);
    if (pixels != nullptr) {
        LoadFromRGBA(pixels, w, h, frames, precise, transparent, smooth, xOrigin, yOrigin, keepAlpha);
        QV_FREE(pixels);
        return true;
    }
    // Without the fallback only data with the PNG signature goes on, and a JPEG or GIF that failed
    // to decode stops here. With it, as LoadFromFile asks, whatever is left is tried as PNG.
    if ((jpeg || gif || !StartsWith(data, size, "\x89PNG", 4)) && !pngFallback) return false;
    const uint8_t* png = PNG_Decode(data, size, &w, &h, false);
    const bool decoded = png != nullptr;
    if (decoded) LoadFromRGBA(png, w, h, frames, precise, transparent, smooth, xOrigin, yOrigin, keepAlpha);
    // The decoded pixels are not freed here but released through the decoder, so this has to
    // follow LoadFromRGBA, which still reads them. It runs after a failed decode too.
    PNG_Release();
    return decoded;
}

bool CSprite::LoadFromFile(const char* path, int32_t frames, bool precise, bool transparent, bool smooth, bool,
                           int32_t xOrigin, int32_t yOrigin, bool keepAlpha)
{
    if (path == nullptr) return false;
    // A ".json" file (any letter case) is a skeleton beside its ".atlas".
    const size_t length = std::strlen(path);
    // The length test keeps the pointer from starting before the path when the name is shorter
    // than the extension.
    if (length >= 5 && strcasecmp(path + length - 5, ".json") == 0) {
        // Reset comes first because it sets the kind back to bitmap and clears the origin and
        // frame count assigned next. A nonzero frame count matters even for a skeleton, since the
        // draw methods return when it is below 1.
        Reset();
        kind = kSpriteKindSkeleton;
        frameCount = kSkeletonFrameCount;
        this->xOrigin = xOrigin;
        this->yOrigin = yOrigin;
        skeleton = new CSkeletonSprite;
        return skeleton->LoadFromFile(path);
    }
    int64_t size = 0;
    // Freed also when a decoder's runtime error passes through.
    const std::unique_ptr<uint8_t, void (*)(uint8_t*)> data(ReadImageFile(path, &size), [](uint8_t* p) { QV_FREE(p); });
    if (data == nullptr) return false;
    // Image sprites are always preloaded, whatever was asked.
    return LoadFromImageData(data.get(), size, true, frames, precise, transparent, smooth, xOrigin, yOrigin, keepAlpha);
}

bool CSprite::LoadFromRGBA(const uint8_t* pixels, int32_t w, int32_t h, int32_t frames, bool precise, bool transparent,
                           bool smooth, int32_t xOrigin, int32_t yOrigin, bool keepAlpha)
{
    BitmapLoader* loader = BitmapLoader_CreateFromRGBA(pixels, w, h);
    // LoadStrip begins with Reset, so the precise flag and the origin can only be set after it.
    // Set earlier, they would be lost.
    LoadStrip(loader, transparent, smooth, frames, keepAlpha);
    delete loader;
    this->precise = precise;
    this->xOrigin = xOrigin;
    this->yOrigin = yOrigin;
    bboxMode = 0;
    // CreateTextures reads this flag, so it is set before the rebuild.
    preload = true;
    RebuildFromBitmaps();
    return true;
}

// Cuts one image into frames lying side by side, leaving only bitmaps; textures, entries, bounds
// and masks are up to the caller.
void CSprite::LoadStrip(IBitmapLoader* loader, bool transparent, bool smooth, int32_t frames, bool keepAlpha)
{
    Reset();
    this->transparent = transparent;
    this->smooth = smooth;
    // A request of zero or fewer frames counts as one, which also keeps the width division below
    // valid.
    frameCount = frames > 1 ? frames : 1;
    TBitmap* image = loader != nullptr && loader->GetCount() > 0 ? loader->GetBitmap(0) : nullptr;
    if (image == nullptr) {
        DebugConsole->Output("CSprite::LoadStrip :: Unable to load sprite data\n");
        // With the count back at 0 the draw methods pass over the sprite.
        frameCount = 0;
        return;
    }
    // The columns left over by the integer division are dropped.
    width = image->GetWidth() / frameCount;
    height = image->GetHeight();
    // Background removal and smoothing work on the strip as a whole, before the cut, not on each
    // frame.
    CBitmap32* whole = FrameImage(image, transparent, smooth, keepAlpha);
    delete image;
    // An image 100 wide asked for 3 frames gives a width of 33 and cuts at 0, 33 and 66; column 99
    // is left out.
    for (int32_t i = 0; i < frameCount; ++i) AppendBitmap(CBitmap32::ConstructSubRect(whole, i * width, 0, width, height));
    delete whole;
}

bool CSprite::LoadVectorFile(const char* path, int32_t x, int32_t y)
{
    int64_t size = 0;
    uint8_t* bytes = LoadSave_ReadWholeFile(path, &size);
    if (bytes == nullptr) return false;
    DataReader reader(bytes, size);
    const bool fromGameData = vectorFromGameData;
    // The flag is down while the data loads and is put back if loading fails, so a failed load
    // does not change it.
    vectorFromGameData = false;
    const bool ok = LoadVectorData(reader, x, y);
    if (!ok) vectorFromGameData = fromGameData;
    // The file buffer goes away here, so nothing that LoadVectorData keeps may point into it.
    QV_FREE(bytes);
    return ok;
}

void CSprite::CreateFromImage(IBitmapLoader* image, bool precise, bool transparent, bool smooth, bool preload,
                              int32_t xOrigin, int32_t yOrigin, bool keepAlpha)
{
    // Reset clears name and index, so both are carried across it; the sprite keeps its identity
    // while its contents are replaced, even when the image turns out to hold no bitmap and the
    // sprite stays empty.
    const char* keptName = name;
    const int32_t keptIndex = index;
    Reset();
    name = keptName;
    index = keptIndex;
    TBitmap* frame = image != nullptr && image->GetCount() > 0 ? image->GetBitmap(0) : nullptr;
    if (frame == nullptr) return;
    frameCount = 1;
    width = frame->GetWidth();
    height = frame->GetHeight();
    this->precise = precise;
    this->transparent = transparent;
    this->smooth = smooth;
    this->preload = preload;
    this->xOrigin = xOrigin;
    this->yOrigin = yOrigin;
    bboxMode = 0;
    AppendBitmap(FrameImage(frame, transparent, smooth, keepAlpha));
    delete frame;
    RebuildFromBitmaps();
}

void CSprite::AddFrame(IBitmapLoader* image, bool transparent, bool smooth, bool keepAlpha)
{
    TBitmap* frame = image != nullptr && image->GetCount() > 0 ? image->GetBitmap(0) : nullptr;
    if (frame == nullptr) return;
    // The first frame fixes the sprite's size and later ones are resized to it: a 64 by 16 image
    // added to a 32 by 32 sprite becomes 32 by 32.
    if (frameCount == 0) {
        width = frame->GetWidth();
        height = frame->GetHeight();
    }
    CBitmap32* bitmap = FrameImage(frame, transparent, smooth, keepAlpha);
    delete frame;
    bitmap->Resize(width, height);
    AppendBitmap(bitmap);
    frameCount = bitmapCount;
    // Everything is rebuilt from all the bitmaps for each added frame, so the cost of adding grows
    // with the frames already there.
    RebuildFromBitmaps();
}

// Appends resized copies of the source's bitmaps, leaving the source as it was unless it is this
// same sprite. Both sides need bitmaps, because the rebuild makes textures and entries from them.
void CSprite::Merge(const CSprite* source)
{
    if (source == nullptr) return;
    if (frameCount == 0) {
        width = source->width;
        height = source->height;
    }
    if (bitmapCount == 0) {
        VM_Error("sprite_merge() requires the destination sprite to have been duplicated");
        return;
    }
    if (source->bitmapCount == 0) {
        VM_Error("sprite_merge() requires the source sprite to have been duplicated");
        return;
    }
    // The count is taken before the loop because a sprite may be merged with itself; bitmapCount
    // then grows with every append, and a loop testing it would never end.
    const int32_t added = source->bitmapCount;
    for (int32_t i = 0; i < added; ++i) {
        CBitmap32* copy = CBitmap32::ConstructCopy(source->bitmaps[i]);
        copy->Resize(width, height);
        AppendBitmap(copy);
    }
    frameCount += added;
    RebuildFromBitmaps();
}

void CSprite::Assign(const CSprite* source)
{
    // Assigning a sprite to itself must stop here, as Reset would destroy the very data to be
    // copied. A refused source leaves this sprite unchanged.
    if (source == nullptr || source == this || source->kind != kSpriteKindBitmap) return;
    Reset();
    width = source->width;
    height = source->height;
    bboxLeft = source->bboxLeft;
    bboxTop = source->bboxTop;
    bboxRight = source->bboxRight;
    bboxBottom = source->bboxBottom;
    transparent = source->transparent;
    smooth = source->smooth;
    preload = source->preload;
    bboxMode = source->bboxMode;
    precise = source->precise;
    xOrigin = source->xOrigin;
    yOrigin = source->yOrigin;
    frameCount = source->frameCount;
    // The box and radius are copied, not computed again, which is why ComputeBounds is not called
    // below. Name and index stay as Reset left them, for the caller to set.
    boundingRadius = source->boundingRadius;
    // Game-data entries are shared: this sprite gets its own slots pointing at them.
    const bool sharedEntries = source->frames != nullptr && !source->ownsFrames;
    if (sharedEntries) {
        AllocFrameSlots(frameCount);
        // Only the pointers are copied. ownsFrames is still false after Reset, so freeing this
        // sprite later releases its slot array and leaves the entries alone.
        std::memcpy(frames, source->frames, sizeof(TPageEntry*) * static_cast<size_t>(frameCount));
    }
    for (int32_t i = 0; i < source->bitmapCount; ++i) AppendBitmap(CBitmap32::ConstructCopy(source->bitmaps[i]));
    // With shared entries this returns without making textures, as the entries already name
    // theirs.
    CreateTextures();
    if (!sharedEntries) BuildFrameEntries();
    BuildDefaultMasks();
}

void CSprite::SetAlphaFromSprite(const CSprite* source)
{
    if (source == nullptr || source->frameCount <= 0) return;
    // A sprite drawing from shared entries would not show the change: CreateTextures and
    // BuildFrameEntries both leave such a sprite's entries in place.
    if (frames != nullptr && !ownsFrames) {
        VM_Error("sprite_set_alpha_from_sprite() requires the destination sprite to have been duplicated");
        return;
    }
    if (source->frames != nullptr && !source->ownsFrames) {
        VM_Error("sprite_set_alpha_from_sprite() requires the source sprite to have been duplicated");
        return;
    }
    for (int32_t i = 0; i < bitmapCount; ++i) {
        // Source frames repeat when there are fewer of them: 5 frames here and 2 there use 0, 1,
        // 0, 1, 0. Those without a bitmap are skipped, and that frame keeps its alpha.
        const int32_t from = i % source->frameCount;
        if (from < source->bitmapCount) bitmaps[i]->SetAlphaFromLuminance(source->bitmaps[from]);
    }
    CreateTextures();
    BuildFrameEntries();
}

// Rebuilds the bitmaps from the texture pages, all or none: new ones collect in a separate array
// and replace the old only when every frame was read. Textures, entries and masks are not touched.
bool CSprite::ReadBackFrames()
{
    if (kind != kSpriteKindBitmap) return false;
    CBitmap32** read = frameCount > 0 ? static_cast<CBitmap32**>(
                                            QV_ALLOC(sizeof(CBitmap32*) * static_cast<size_t>(frameCount), true))
                                      : nullptr;
    bool ok = frames != nullptr;
    for (int32_t i = 0; ok && i < frameCount; ++i) {
        const TPageEntry* e = frames[i];
        TextureD3D* page = e != nullptr ? GR_Texture_GetGRTexture(e->texture) : nullptr;
        // The size tests also protect the division by e->width further down.
        uint32_t* rows = page != nullptr && e->width > 0 && e->height > 0
                             ? GR_D3D_ReadTextureRegion(page, e->x, e->y, e->width, e->height)
                             : nullptr;
        if (rows == nullptr) {
            ok = false;
            break;
        }
        // The scale at which the page holds the frame; a page never holds it larger.
        int32_t s = e->cropWidth / e->width;
        if (s < 1) s = 1;
        const int32_t w = e->originalWidth / s, h = e->originalHeight / s;
        const int32_t left = e->xOffset / s, top = e->yOffset / s;
        // Each side counts as at least 1, so an empty frame still gets a buffer of one pixel.
        const size_t pixels = static_cast<size_t>(w > 0 ? w : 1) * static_cast<size_t>(h > 0 ? h : 1);
        auto* image = static_cast<uint32_t*>(QV_ALLOC(pixels * 4, true));
        for (int32_t y = 0; y < e->height; ++y)
            for (int32_t x = 0; x < e->width; ++x) {
                const int32_t tx = left + x, ty = top + y;
                // Offsets and sizes are rounded down separately, so an edge pixel can land outside
                // the image and must not be written.
                if (tx < 0 || ty < 0 || tx >= w || ty >= h) continue;
                image[static_cast<size_t>(ty) * static_cast<size_t>(w) + static_cast<size_t>(tx)] =
                    rows[static_cast<size_t>(y) * static_cast<size_t>(e->width) + static_cast<size_t>(x)];
            }
        QV_FREE(rows);
        BitmapLoader* loader = BitmapLoader_CreateFromRGBA(image, w, h);
        TBitmap* bitmap = loader->GetBitmap(0);
        read[i] = bitmap != nullptr ? CBitmap32::ConstructFromTBitmap32(bitmap, 0, 0) : CBitmap32::ConstructFilled(1, 1, 0);
        delete bitmap;
        delete loader;
        QV_FREE(image);
    }
    if (ok) {
        FreeBitmaps();
        // Ownership of each bitmap passes to the sprite, so afterwards only the array is freed.
        for (int32_t i = 0; i < frameCount; ++i) AppendBitmap(read[i]);
    } else {
        // Slots from the failed frame onward were never written, so deleting them relies on the
        // array starting out as nulls.
        for (int32_t i = 0; i < frameCount && read != nullptr; ++i) delete read[i];
    }
    QV_FREE(read);
    return ok;
}
