// Bitmaps: images held in main memory. TBitmap is a BMP-style pixel block behind
// IBitmap, the exchange format between image sources and their users; BitmapLoader holds one
// decoded image and hands it out as TBitmap copies; CBitmap32 is the working form of a frame
// image (32-bit pixels with alpha in the top byte) with background removal, edge smoothing,
// alpha masking, cropping and resizing. Each object owns its pixel memory (memory manager).
#pragma once

#include <cstdint>

class CStream;

// ---- depth codes ----
// 1: 1 bit, 2: 4 bits, 3: 8 bits, 4: 15 bits, 5: 16 bits, 6: 24 bits, 7: 32 bits (and any
// other count).
int32_t Bitmap_DepthCodeFromBits(int32_t bitsPerPixel);
// The unpadded row stride in bytes of a width at a depth code (a code outside 1-6: 4 x width).
int32_t Bitmap_StrideFor(int32_t depthCode, int32_t width);

// The pixel block: a BMP file without its two signature bytes "BM". Offsets in the block.
constexpr int32_t kBitmapOffsetWord = 8;     // u32: offset of the pixel rows (file convention)
constexpr int32_t kBitmapInfoSize = 12;      // u32: info header size, 40
constexpr int32_t kBitmapWidth = 16;         // s32
constexpr int32_t kBitmapHeight = 20;        // s32
constexpr int32_t kBitmapPlanes = 24;        // u16: 1
constexpr int32_t kBitmapBitsPerPixel = 26;  // u16
constexpr int32_t kBitmapCompression = 28;   // u32: 0
constexpr int32_t kBitmapHeaderSize = 52;    // blocks built in memory keep their rows here

class IBitmap {
public:
    virtual ~IBitmap() = default;
    virtual void LoadFromStream(CStream* stream) = 0;
    virtual void SetWidth(int32_t width) = 0;
    virtual int32_t GetWidth() = 0;
    virtual void SetHeight(int32_t height) = 0;
    virtual int32_t GetHeight() = 0;
    virtual void SetFormat(int32_t depthCode) = 0;
    virtual int32_t GetFormat() = 0;
    virtual void* Lock(int32_t row, uint8_t** rowPointer, int32_t* stride) = 0;
    virtual void Unlock(void* token) = 0;
    virtual void Assign(IBitmap* other) = 0;
    virtual void FreeData() = 0;
    virtual void* GetPalette() = 0;
    virtual void SetData(uint8_t* block, int32_t size) = 0;
};

class TBitmap final : public IBitmap {
public:
    TBitmap() = default;
    ~TBitmap() override;
    TBitmap(const TBitmap&) = delete;
    TBitmap& operator=(const TBitmap&) = delete;

    // Reads a BMP file from the stream. The header is checked first: the file must hold the
    // 52-byte header, a width and height in 1..kImageMaxDimension within the pixel limit, a
    // bit count of 1, 4, 8, 15, 16, 24 or 32, rows (padded to 4 bytes as BMP files store
    // them) that lie inside the file, and for 8 bits an info header of at least 40 bytes and
    // a colour table inside the file. Anything else leaves the bitmap unchanged. Rows are
    // turned top row first and stored unpadded; 8-bit images become 32 bits (blue, green,
    // red, 0xFF; an index beyond the colour table gives opaque black).
    void LoadFromStream(CStream* stream) override;
    // Store the value, bump the change counter and recompute the stride; an existing block
    // is not touched.
    void SetWidth(int32_t width) override;
    int32_t GetWidth() override { return m_width; }
    void SetHeight(int32_t height) override;
    int32_t GetHeight() override { return m_height; }
    void SetFormat(int32_t depthCode) override;
    int32_t GetFormat() override { return m_format; }
    // Allocates the block (stride x height + 52 bytes, zero, rows at 52) when there is none;
    // stores the stride and the row's address (each when given); answers the row start.
    void* Lock(int32_t row, uint8_t** rowPointer, int32_t* stride) override;
    void Unlock(void*) override {}
    // A copy of the other's block (when it has one) with its width, height, depth code and
    // row start; the other's width and height otherwise.
    void Assign(IBitmap* other) override;
    void FreeData() override;
    void* GetPalette() override { return m_palette; }
    // Takes a block built in memory (32 bits per pixel, offset word 52). A header whose rows
    // do not fit the size gives a 0 x 0 bitmap.
    void SetData(uint8_t* block, int32_t size) override;

    // The fields as they stand (tests and the texture code).
    const uint8_t* Block() const { return m_block; }
    int32_t BlockSize() const { return m_blockSize; }
    const uint8_t* RowStart() const { return m_rowStart; }
    int32_t Stride() const { return m_stride; }
    int32_t ChangeCount() const { return m_changes; }
    // True when the block holds height rows of the stride from the row start.
    bool RowsFit() const;

private:
    void ReadHeader();

    uint8_t* m_block = nullptr;
    void* m_palette = nullptr;
    uint8_t* m_rowStart = nullptr;
    int32_t m_blockSize = 0;
    int32_t m_format = 7;
    int32_t m_width = 0;
    int32_t m_height = 0;
    int32_t m_stride = 0;
    int32_t m_changes = -1;
};

// A new empty TBitmap (depth code 7, 0 x 0); the caller owns it.
TBitmap* TBitmap_Create();
// A new 32-bit TBitmap of width x height pixel words, row after row (all 0 for null pixels).
TBitmap* TBitmap_Create32(const uint32_t* pixels, int32_t width, int32_t height);

class IBitmapLoader {
public:
    virtual ~IBitmapLoader() = default;
    virtual bool IsFrameSequence() = 0;
    virtual int32_t GetCount() = 0;
    virtual TBitmap* GetBitmap(int32_t index) = 0;
};

class BitmapLoader final : public IBitmapLoader {
public:
    BitmapLoader() = default;
    ~BitmapLoader() override;
    BitmapLoader(const BitmapLoader&) = delete;
    BitmapLoader& operator=(const BitmapLoader&) = delete;

    bool IsFrameSequence() override { return false; }
    int32_t GetCount() override { return m_count; }
    // Null when index is not below the count; else a new TBitmap owning a copy of the image.
    TBitmap* GetBitmap(int32_t index) override;

    const uint8_t* Block() const { return m_block; }

private:
    friend BitmapLoader* BitmapLoader_CreateFromRGBA(const void* pixels, int32_t width, int32_t height);
    uint8_t* m_block = nullptr;
    int32_t m_count = 0;
    uint8_t m_owns = 0;
};

// A loader holding one image: a copy of width x height x 4 bytes of pixels (taken as they
// are) behind a 32-bit header. Null pixels, or a width or height below 1, give a loader
// without an image (count 0).
BitmapLoader* BitmapLoader_CreateFromRGBA(const void* pixels, int32_t width, int32_t height);

// {left, top, right, bottom}
struct BitmapRect {
    int32_t left;
    int32_t top;
    int32_t right;
    int32_t bottom;
};

// A frame image: width x height pixel words, top row first, alpha in bits 24-31. The option
// bytes count as set only when exactly 1. An invalid bitmap ignores every operation.
class CBitmap32 {
public:
    virtual ~CBitmap32();
    CBitmap32(const CBitmap32&) = delete;
    CBitmap32& operator=(const CBitmap32&) = delete;

    struct Data {
        int32_t size;  // bytes
        uint32_t* pixels;
    };

    // Each answers a new bitmap the caller owns (valid or not).
    // Sizes raised to at least 1; every pixel the 0xBBGGRR colour at full alpha with red and
    // blue exchanged. A size of more than 2^31 - 1 bytes gives an invalid bitmap.
    static CBitmap32* ConstructFilled(int32_t width, int32_t height, uint32_t colour);
    // Depth codes 6 and 7, every pixel opaque (the fourth byte of 32-bit sources dropped).
    static CBitmap32* ConstructOpaque(IBitmap* source, uint8_t removeBackground, uint8_t smoothEdges);
    static CBitmap32* ConstructFromTBitmap(IBitmap* source, uint8_t removeBackground, uint8_t smoothEdges);
    // Depth code 7 only, alpha kept.
    static CBitmap32* ConstructFromTBitmap32(IBitmap* source, uint8_t removeBackground, uint8_t smoothEdges);
    static CBitmap32* ConstructFromTBitmapEx(IBitmap* source, uint8_t removeBackground, uint8_t smoothEdges,
                                             uint8_t keepAlpha);
    static CBitmap32* ConstructCopy(const CBitmap32* other);
    // Valid when the source is and the rectangle (x, y >= 0) lies inside it.
    static CBitmap32* ConstructSubRect(const CBitmap32* source, int32_t x, int32_t y, int32_t width, int32_t height);

    void Assign(const CBitmap32* other);
    bool IsValid() const { return m_valid; }
    int32_t GetWidth() const { return m_width; }
    int32_t GetHeight() const { return m_height; }
    Data GetData() const { return {m_size, m_pixels}; }
    uint32_t Pixel(int32_t x, int32_t y) const { return m_pixels[static_cast<int64_t>(y) * m_width + x]; }
    void SetPixel(int32_t x, int32_t y, uint32_t value) { m_pixels[static_cast<int64_t>(y) * m_width + x] = value; }

    // A new rectangle the caller owns (delete).
    BitmapRect* GetOpaqueBounds() const;
    // A new 32-bit TBitmap of the pixel words' bytes in memory order; null when invalid.
    TBitmap* ToTBitmap32() const;
    void RemoveBackground();
    void SmoothEdges();
    void SetAlphaFromLuminance(const CBitmap32* other);
    // Nearest neighbour, rounding down. Sizes below 0 or of more than 2^31 - 1 bytes are
    // ignored.
    void Resize(int32_t width, int32_t height);

private:
    CBitmap32() = default;
    // Makes the bitmap valid with zero-filled pixels; false (left invalid) when the size
    // cannot be held.
    bool Allocate(int32_t width, int32_t height);
    void ApplyOptions(uint8_t removeBackground, uint8_t smoothEdges);

    bool m_valid = false;
    int32_t m_width = 0;
    int32_t m_height = 0;
    int32_t m_size = 0;
    uint32_t* m_pixels = nullptr;
};
