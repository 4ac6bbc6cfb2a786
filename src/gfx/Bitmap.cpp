/*
 * Holds pictures as blocks with a BMP-style header or as bare arrays of 32-bit pixels, and
 * converts between the two. A TBitmap gets its block from a BMP stream, from Lock on first use, or
 * from a BitmapLoader, which wraps raw pixels and hands out copies. The CBitmap32 constructors
 * lock such a bitmap, check its rows and copy them out; background removal, edge smoothing, alpha
 * and resizing then work on the array, and ToTBitmap32 leads back. Header offsets count from just
 * behind the two signature bytes, which are not stored. Failed constructions give an object marked
 * not valid, so callers test that rather than null.
 */
#include "gfx/Bitmap.h"

#include <algorithm>
#include <climits>
#include <cstring>

#include "gfx/ImageDecode.h"
#include "platform/DataReader.h"
#include "platform/MemoryManager.h"
#include "platform/Stream.h"

namespace {

// Put together byte by byte, lowest first, so neither the host's byte order nor the alignment of p
// matters.
uint32_t LoadU32(const uint8_t* p)
{
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[3]) << 24;
}
void StoreU32(uint8_t* p, uint32_t v)
{
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
void StoreU16(uint8_t* p, uint16_t v)
{
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}

// The bits each pixel takes in a BMP file's rows, by depth code (15-bit pixels take 16).
int32_t StorageBits(int32_t depthCode)
{
    switch (depthCode) {
    case 1: return 1;
    case 2: return 4;
    case 3: return 8;
    case 4:
    case 5: return 16;
    case 6: return 24;
    // Code 7 and any unknown code count as 32 bits, the same choice Bitmap_DepthCodeFromBits and
    // Bitmap_StrideFor make.
    default: return 32;
    }
}

// Bitmap_DepthCodeFromBits turns an unknown count into code 7. This test lets LoadFromStream
// refuse such a file instead of reading it as 32 bits.
bool BmpBitCountKnown(int32_t bits)
{
    return bits == 1 || bits == 4 || bits == 8 || bits == 15 || bits == 16 || bits == 24 || bits == 32;
}

// Block sizes are stored in int32_t members, so they are computed in 64 bits and held against this
// first.
constexpr int64_t kMaxBlockBytes = INT32_MAX;

}  // namespace

// ---- depth codes ----

int32_t Bitmap_DepthCodeFromBits(int32_t bitsPerPixel)
{
    switch (bitsPerPixel) {
    case 1: return 1;
    case 4: return 2;
    case 8: return 3;
    case 15: return 4;
    case 16: return 5;
    case 24: return 6;
    default: return 7;
    }
}

// Bytes from one row to the next in memory, without the 4-byte padding of BMP files.
int32_t Bitmap_StrideFor(int32_t depthCode, int32_t width)
{
    switch (depthCode) {
    case 1: return width / 8;
    case 2: return width / 2;
    case 3: return width;
    case 4:
    // Multiplied in 64 bits because signed overflow in int32_t would be undefined.
    case 5: return static_cast<int32_t>(int64_t{width} * 2);
    case 6: return static_cast<int32_t>(int64_t{width} * 3);
    default: return static_cast<int32_t>(int64_t{width} * 4);
    }
}

// ---- TBitmap ----

TBitmap* TBitmap_Create() { return new TBitmap; }

// Expects pixels to hold width * height packed words. With null pixels the block is made but no
// rows are copied in.
TBitmap* TBitmap_Create32(const uint32_t* pixels, int32_t width, int32_t height)
{
    TBitmap* bitmap = TBitmap_Create();
    // Format and size must be set before Lock, which sizes the block and writes its header from
    // them.
    bitmap->SetFormat(7);
    bitmap->SetWidth(width);
    bitmap->SetHeight(height);
    uint8_t* row = nullptr;
    int32_t stride = 0;
    void* token = bitmap->Lock(0, &row, &stride);
    // row is null when the block would be too large; the bitmap is then returned without one.
    if (row != nullptr && pixels != nullptr && width > 0) {
        for (int32_t y = 0; y < height; ++y)
            std::memcpy(row + int64_t{y} * stride, pixels + int64_t{y} * width, static_cast<size_t>(width) * 4);
    }
    bitmap->Unlock(token);
    return bitmap;
}

TBitmap::~TBitmap()
{
    QV_FREE(m_block);
    m_block = nullptr;
    ++m_changes;
}

// Changes the fields and the stride but not a block that already exists, so the claimed rows can
// outgrow it. RowsFit is the test for that; FreeData before the next Lock gives a block of the new
// size.
void TBitmap::SetWidth(int32_t width)
{
    m_width = width;
    ++m_changes;
    m_stride = Bitmap_StrideFor(m_format, m_width);
}

void TBitmap::SetHeight(int32_t height)
{
    m_height = height;
    ++m_changes;
    m_stride = Bitmap_StrideFor(m_format, m_width);
}

void TBitmap::SetFormat(int32_t depthCode)
{
    m_format = depthCode;
    ++m_changes;
    m_stride = Bitmap_StrideFor(m_format, m_width);
}

// Makes the block on first use from the current size and format; later calls just hand out
// pointers into it. The returned token is the start of the rows, or null when the block would be
// too large.
void* TBitmap::Lock(int32_t row, uint8_t** rowPointer, int32_t* stride)
{
    if (m_block == nullptr) {
        // A negative stride or height counts as 0, leaving a block of just the header.
        const int64_t rows = int64_t{std::max(m_stride, 0)} * std::max(m_height, 0);
        // Compared with the limit less the header, so that the sum stored in m_blockSize fits.
        if (rows > kMaxBlockBytes - kBitmapHeaderSize) {
            if (rowPointer != nullptr) *rowPointer = nullptr;
            if (stride != nullptr) *stride = m_stride;
            return nullptr;
        }
        m_blockSize = static_cast<int32_t>(rows + kBitmapHeaderSize);
        m_block = static_cast<uint8_t*>(QV_ALLOC(static_cast<size_t>(m_blockSize), true));
        // The offset word, and a header that says what the rows hold.
        StoreU32(m_block + kBitmapOffsetWord, kBitmapHeaderSize);
        StoreU32(m_block + kBitmapInfoSize, 40);
        StoreU32(m_block + kBitmapWidth, static_cast<uint32_t>(m_width));
        StoreU32(m_block + kBitmapHeight, static_cast<uint32_t>(m_height));
        StoreU16(m_block + kBitmapPlanes, 1);
        StoreU16(m_block + kBitmapBitsPerPixel, static_cast<uint16_t>(StorageBits(m_format)));
        m_rowStart = m_block + kBitmapHeaderSize;
    }
    if (stride != nullptr) *stride = m_stride;
    // The row number is not compared with the height, so the caller must keep it in range.
    if (rowPointer != nullptr) *rowPointer = m_rowStart + static_cast<int64_t>(row) * m_stride;
    return m_rowStart;
}

// Width, height, format and stride stay, so the next Lock makes a new block of the same shape.
void TBitmap::FreeData()
{
    QV_FREE(m_block);
    m_block = nullptr;
    m_rowStart = nullptr;
    m_blockSize = 0;
    ++m_changes;
}

// Takes over the block, which FreeData or the destructor later frees. It frees nothing itself, so
// it expects a bitmap that holds no block yet.
void TBitmap::SetData(uint8_t* block, int32_t size)
{
    m_block = block;
    m_blockSize = size;
    // The rows are taken as 32-bit pixels; the bit count in the header is not consulted.
    m_format = 7;
    m_width = m_height = 0;
    m_rowStart = block;
    if (block != nullptr && size >= kBitmapHeaderSize) {
        // Read as unsigned into 64 bits, so an offset with the top bit set becomes a large number
        // that the test below refuses, not a negative one.
        const int64_t offset = LoadU32(block + kBitmapOffsetWord);
        const int32_t width = static_cast<int32_t>(LoadU32(block + kBitmapWidth));
        const int32_t height = static_cast<int32_t>(LoadU32(block + kBitmapHeight));
        // A picture of 10 by 10 needs 400 bytes behind the offset. When the test fails the bitmap
        // still owns the block but stays 0 by 0, with its rows at the block's start.
        if (width >= 0 && height >= 0 && offset <= size && int64_t{width} * height * 4 <= size - offset) {
            m_rowStart = block + offset;
            m_width = width;
            m_height = height;
        }
    }
    m_stride = Bitmap_StrideFor(7, m_width);
}

void TBitmap::Assign(IBitmap* other)
{
    FreeData();
    // With null the old block is gone, while size and format stay as they were.
    if (other == nullptr) return;
    m_width = other->GetWidth();
    m_height = other->GetHeight();
    auto* source = dynamic_cast<TBitmap*>(other);
    // Pixels are copied from a TBitmap that has a block. Another source gives just its size: this
    // bitmap keeps its own format and has no block until the next Lock.
    if (source != nullptr && source->m_block != nullptr && source != this) {
        // (A block of 0 bytes still gets one, so that the copy has a block as its source does.)
        m_block = static_cast<uint8_t*>(QV_ALLOC(static_cast<size_t>(std::max(source->m_blockSize, 1)), true));
        if (source->m_blockSize > 0) std::memcpy(m_block, source->m_block, static_cast<size_t>(source->m_blockSize));
        m_blockSize = source->m_blockSize;
        // Carried over as a distance, because the rows need not start right behind the header: a
        // colour table can lie between.
        m_rowStart = m_block + (source->m_rowStart - source->m_block);
        m_format = source->m_format;
        m_stride = source->m_stride;
    } else {
        m_stride = Bitmap_StrideFor(m_format, m_width);
    }
    ++m_changes;
}

// Whether the rows the fields claim end within the block. With 100 bytes and rows starting at 52,
// a stride of 12 fits 4 rows (48 bytes) but not 5 (60).
bool TBitmap::RowsFit() const
{
    if (m_block == nullptr || m_width < 0 || m_height < 0 || m_stride < 0) return false;
    const int64_t start = m_rowStart - m_block;
    return start >= 0 && start <= m_blockSize && int64_t{m_stride} * m_height <= m_blockSize - start;
}

// Reads a BMP file into one block, checks its header, and brings the rows to top-down order
// without padding, 8-bit pictures becoming 32-bit ones. The members are replaced at the very end,
// so a refused file leaves the bitmap as it was.
void TBitmap::LoadFromStream(CStream* stream)
{
    if (stream == nullptr) return;
    const int64_t streamSize = stream->GetSize64();
    if (stream->GetPosition64() == streamSize) return;
    uint8_t signature[2] = {0, 0};
    if (stream->ReadBuffer(signature, 2) != 2 || signature[0] != 'B' || signature[1] != 'M') return;
    // The header and the file must be there before anything is taken from them.
    const int64_t fileBytes = streamSize - 2;
    if (fileBytes < kBitmapHeaderSize || streamSize > kMaxBlockBytes) return;

    // Two bytes more than the file data needs, since the signature is read separately and not
    // stored.
    uint8_t* block = static_cast<uint8_t*>(QV_ALLOC(static_cast<size_t>(streamSize), true));
    // Back to the start and past the signature, so that the block begins right behind it.
    stream->Seek(0, 0);
    stream->ReadBuffer(signature, 2);
    stream->ReadBuffer(block, fileBytes);

    // The header through the bounds-checked reader; every offset it gives is checked against
    // the file before it is used.
    DataReader header(block, fileBytes);
    header.Seek(kBitmapOffsetWord);
    const int64_t offsetWord = header.ReadU32();
    const int64_t infoSize = header.ReadU32();
    const int32_t width = header.ReadI32();
    const int32_t height = header.ReadI32();
    header.ReadU16();  // planes
    const int32_t bits = header.ReadU16();
    // The info header starts at file offset 14, which is 12 in the block.
    const uint32_t declaredColours = header.U32At(12 + 32);  // colours used; 0 means all 256
    const int32_t format = Bitmap_DepthCodeFromBits(bits);
    // For width 5 at 24 bits this is 15, while the padded row in the file takes (120 + 31) / 32 *
    // 4 = 16.
    const int32_t stride = Bitmap_StrideFor(format, width);
    // Rows in the file are padded to 4 bytes; in the bitmap they are not.
    const int64_t fileStride = (int64_t{width} * StorageBits(format) + 31) / 32 * 4;
    // File offsets count the signature, the block does not: rows at 54 in the file are at 52 here.
    const int64_t rowOffset = offsetWord - 2;
    // The tests run from left to right, so the extent of the rows is worked out after the header
    // has been read whole and its size and bit count accepted.
    bool valid = header.Ok() && ImageDecode_SizeAllowed(width, height) && BmpBitCountKnown(bits) &&
                 header.Contains(rowOffset, fileStride * height);
    // The colour table of 8-bit images follows the info header.
    const int64_t tableOffset = 12 + infoSize;
    // Confirms where the table starts, not how long it is; the number of entries is cut to what
    // the file holds further down.
    if (valid && format == 3) valid = infoSize >= 40 && header.Contains(tableOffset, 0);
    if (!valid) {
        QV_FREE(block);
        return;
    }

    int64_t blockSize = fileBytes;
    uint8_t* rows = block + rowOffset;
    int32_t newFormat = format;
    int32_t newStride = stride;
    if (format == 3) {
        // 8 bits: a new 32-bit block, each index the colour-table entry it selects (blue,
        // green, red, 0xFF), the rows read from the bottom of the file up. The header and the
        // table are read from the file block as it came.
        const int64_t wanted = declaredColours == 0 ? 256 : std::min<int64_t>(declaredColours, 256);
        // A table start with 100 bytes left in the file gives at most 25 entries, whatever the
        // header declares.
        const int64_t colours = std::min<int64_t>(wanted, (fileBytes - tableOffset) / 4);
        const int64_t expandedSize = int64_t{width} * height * 4 + kBitmapHeaderSize;
        uint8_t* expanded = static_cast<uint8_t*>(QV_ALLOC(static_cast<size_t>(expandedSize), true));
        // The header is taken over first, then its bit count and row offset are corrected to
        // describe the new block.
        std::memcpy(expanded, block, kBitmapHeaderSize);
        StoreU16(expanded + kBitmapBitsPerPixel, 32);
        StoreU32(expanded + kBitmapOffsetWord, kBitmapHeaderSize);
        const uint8_t* table = block + tableOffset;
        uint8_t* out = expanded + kBitmapHeaderSize;
        for (int32_t y = 0; y < height; ++y) {
            // For height 3, y 0 reads file row 2, so out can simply run forward from the top row.
            const uint8_t* in = rows + int64_t{height - 1 - y} * fileStride;
            for (int32_t x = 0; x < width; ++x, out += 4) {
                const uint8_t index = in[x];
                // An index beyond the table has no colour to take, so just its alpha byte is
                // written.
                if (index < colours) {
                    out[0] = table[index * 4];
                    out[1] = table[index * 4 + 1];
                    out[2] = table[index * 4 + 2];
                }
                out[3] = 0xFF;
            }
        }
        // Not before this point: table and rows both lead into the file block.
        QV_FREE(block);
        block = expanded;
        blockSize = expandedSize;
        rows = block + kBitmapHeaderSize;
        newFormat = 7;
        newStride = static_cast<int32_t>(int64_t{width} * 4);
    } else {
        // Without padding the rows are already packed and the file block is kept.
        if (fileStride != stride) {
            // The rows without their padding, behind the header and colour table as they were.
            const int64_t packedSize = rowOffset + int64_t{stride} * height;
            uint8_t* packed = static_cast<uint8_t*>(QV_ALLOC(static_cast<size_t>(std::max<int64_t>(packedSize, 1)), true));
            // Everything in front of the rows moves along unchanged, so rowOffset holds for the
            // new block too.
            std::memcpy(packed, block, static_cast<size_t>(rowOffset));
            for (int32_t r = 0; r < height && stride > 0; ++r)
                std::memcpy(packed + rowOffset + int64_t{r} * stride, block + rowOffset + r * fileStride,
                            static_cast<size_t>(stride));
            QV_FREE(block);
            block = packed;
            blockSize = packedSize;
            rows = block + rowOffset;
        }
        // Bottom row first in the file: turn it so that the first row is the top row.
        for (int32_t i = 0; i < height - 1 - i; ++i) {
            uint8_t* a = rows + int64_t{i} * stride;
            uint8_t* b = rows + int64_t{height - 1 - i} * stride;
            for (int32_t k = 0; k < stride; ++k) std::swap(a[k], b[k]);
        }
    }

    // All checks are behind us, so the old block can go.
    QV_FREE(m_block);
    m_block = block;
    m_blockSize = static_cast<int32_t>(blockSize);
    m_rowStart = rows;
    m_width = width;
    m_height = height;
    m_format = newFormat;
    m_stride = newStride;
}

// ---- BitmapLoader ----

BitmapLoader* BitmapLoader_CreateFromRGBA(const void* pixels, int32_t width, int32_t height)
{
    auto* loader = new BitmapLoader;
    // For null pixels or a size below 1 the loader comes back without a block, and its GetBitmap
    // gives null.
    if (pixels == nullptr || width < 1 || height < 1) return loader;
    const int64_t bytes = int64_t{width} * height * 4;
    if (bytes > kMaxBlockBytes - kBitmapHeaderSize) return loader;
    uint8_t* block = static_cast<uint8_t*>(QV_ALLOC(static_cast<size_t>(bytes + kBitmapHeaderSize), true));
    StoreU32(block + kBitmapOffsetWord, kBitmapHeaderSize);
    StoreU32(block + kBitmapInfoSize, 40);
    StoreU32(block + kBitmapWidth, static_cast<uint32_t>(width));
    StoreU32(block + kBitmapHeight, static_cast<uint32_t>(height));
    StoreU16(block + kBitmapPlanes, 1);
    StoreU16(block + kBitmapBitsPerPixel, 32);
    StoreU32(block + kBitmapCompression, 0);
    // The bytes go in as given, with no channel swapped.
    std::memcpy(block + kBitmapHeaderSize, pixels, static_cast<size_t>(bytes));
    loader->m_block = block;
    loader->m_count = 1;
    loader->m_owns = 1;
    return loader;
}

BitmapLoader::~BitmapLoader() { QV_FREE(m_block); }

// Each successful call gives a new bitmap with its own copy of the block, so the caller may change
// it or outlive the loader.
TBitmap* BitmapLoader::GetBitmap(int32_t index)
{
    if (index >= m_count || m_block == nullptr) return nullptr;
    // The size is worked out again from the header that BitmapLoader_CreateFromRGBA wrote.
    const int64_t width = LoadU32(m_block + kBitmapWidth);
    const int64_t height = LoadU32(m_block + kBitmapHeight);
    const int64_t size = width * height * 4 + kBitmapHeaderSize;
    uint8_t* copy = static_cast<uint8_t*>(QV_ALLOC(static_cast<size_t>(size), false));
    std::memcpy(copy, m_block, static_cast<size_t>(size));
    TBitmap* bitmap = TBitmap_Create();
    // The copy now belongs to the bitmap and must not be freed here.
    bitmap->SetData(copy, static_cast<int32_t>(size));
    return bitmap;
}

// ---- CBitmap32 ----

CBitmap32::~CBitmap32() { QV_FREE(m_pixels); }

// Refuses before it frees, so on false the old pixels stay. On success the old picture is lost,
// and a width or height of 0 still makes a valid one.
bool CBitmap32::Allocate(int32_t width, int32_t height)
{
    if (width < 0 || height < 0) return false;
    const int64_t bytes = int64_t{width} * height * 4;
    if (bytes > kMaxBlockBytes) return false;
    QV_FREE(m_pixels);
    m_pixels = static_cast<uint32_t*>(QV_ALLOC(static_cast<size_t>(bytes), true));
    m_width = width;
    m_height = height;
    m_size = static_cast<int32_t>(bytes);
    m_valid = true;
    return true;
}

void CBitmap32::ApplyOptions(uint8_t removeBackground, uint8_t smoothEdges)
{
    // Smoothing works from the transparent pixels that background removal leaves, so asking for it
    // alone does nothing.
    if (removeBackground != 1) return;
    RemoveBackground();
    if (smoothEdges == 1) SmoothEdges();
}

CBitmap32* CBitmap32::ConstructFilled(int32_t width, int32_t height, uint32_t colour)
{
    auto* bitmap = new CBitmap32;
    // Sizes below 1 are raised to 1.
    if (!bitmap->Allocate(std::max(width, 1), std::max(height, 1))) return bitmap;
    // Swaps the lowest and third bytes, ignores the top one and makes the result opaque: 0x112233
    // becomes 0xFF332211.
    const uint32_t word = 0xFF000000u | (colour & 0xFFu) << 16 | (colour & 0xFF00u) | (colour >> 16 & 0xFFu);
    std::fill(bitmap->m_pixels, bitmap->m_pixels + int64_t{bitmap->m_width} * bitmap->m_height, word);
    return bitmap;
}

namespace {

// The rows of a source bitmap: its first row and stride after Lock(0), when every row it
// claims lies in its block. Null when they cannot be read.
uint8_t* SourceRows(IBitmap* source, int32_t bytesPerPixel, int32_t* stride, void** token)
{
    const int32_t width = source->GetWidth();
    const int32_t height = source->GetHeight();
    if (width < 0 || height < 0) return nullptr;
    uint8_t* row = nullptr;
    *stride = 0;
    *token = source->Lock(0, &row, stride);
    // From here on a null result can still leave a token set, so callers unlock by the token, not
    // by the rows.
    if (*token == nullptr || row == nullptr) return nullptr;
    // With a shorter stride the last row would be read past its end.
    if (int64_t{*stride} < int64_t{width} * bytesPerPixel) return nullptr;
    // A TBitmap can be asked about its block; another kind of source is taken at its word.
    if (auto* bitmap = dynamic_cast<TBitmap*>(source); bitmap != nullptr && !bitmap->RowsFit()) return nullptr;
    return row;
}

}  // namespace

CBitmap32* CBitmap32::ConstructOpaque(IBitmap* source, uint8_t removeBackground, uint8_t smoothEdges)
{
    auto* bitmap = new CBitmap32;
    if (source == nullptr) return bitmap;
    const int32_t format = source->GetFormat();
    // 24 and 32 bits are the formats whose bytes can be read directly as blue, green, red.
    if (format != 6 && format != 7) return bitmap;
    const int32_t bytesPerPixel = format == 6 ? 3 : 4;
    int32_t stride = 0;
    void* token = nullptr;
    const uint8_t* rows = SourceRows(source, bytesPerPixel, &stride, &token);
    if (rows != nullptr && bitmap->Allocate(source->GetWidth(), source->GetHeight())) {
        uint32_t* out = bitmap->m_pixels;
        for (int32_t y = 0; y < bitmap->m_height; ++y) {
            const uint8_t* in = rows + int64_t{y} * stride;
            // The source's fourth byte, if there is one, is skipped: bytes 0x10, 0x20, 0x30 become
            // 0xFF302010.
            for (int32_t x = 0; x < bitmap->m_width; ++x, in += bytesPerPixel)
                *out++ = 0xFF000000u | uint32_t{in[2]} << 16 | uint32_t{in[1]} << 8 | in[0];
        }
    }
    // Runs for refused rows as well, since the lock was taken.
    if (token != nullptr) source->Unlock(token);
    if (bitmap->m_valid) bitmap->ApplyOptions(removeBackground, smoothEdges);
    return bitmap;
}

CBitmap32* CBitmap32::ConstructFromTBitmap(IBitmap* source, uint8_t removeBackground, uint8_t smoothEdges)
{
    if (source == nullptr || (source->GetFormat() != 6 && source->GetFormat() != 7)) return new CBitmap32;
    return ConstructOpaque(source, removeBackground, smoothEdges);
}

// Copies whole words and so keeps the source's alpha, which is why it takes format 7 alone.
CBitmap32* CBitmap32::ConstructFromTBitmap32(IBitmap* source, uint8_t removeBackground, uint8_t smoothEdges)
{
    auto* bitmap = new CBitmap32;
    if (source == nullptr || source->GetFormat() != 7) return bitmap;
    int32_t stride = 0;
    void* token = nullptr;
    const uint8_t* rows = SourceRows(source, 4, &stride, &token);
    if (rows != nullptr && bitmap->Allocate(source->GetWidth(), source->GetHeight())) {
        const size_t rowBytes = static_cast<size_t>(bitmap->m_width) * 4;
        // The rows are copied one by one because the source's stride may be larger than its width
        // in bytes.
        for (int32_t y = 0; y < bitmap->m_height && rowBytes > 0; ++y)
            std::memcpy(bitmap->m_pixels + int64_t{y} * bitmap->m_width, rows + int64_t{y} * stride, rowBytes);
    }
    if (token != nullptr) source->Unlock(token);
    if (bitmap->m_valid) bitmap->ApplyOptions(removeBackground, smoothEdges);
    return bitmap;
}

CBitmap32* CBitmap32::ConstructFromTBitmapEx(IBitmap* source, uint8_t removeBackground, uint8_t smoothEdges,
                                             uint8_t keepAlpha)
{
    // Keeping alpha rules out a 24-bit source: ConstructFromTBitmap32 answers it with a bitmap
    // that is not valid.
    return keepAlpha == 1 ? ConstructFromTBitmap32(source, removeBackground, smoothEdges)
                          : ConstructFromTBitmap(source, removeBackground, smoothEdges);
}

CBitmap32* CBitmap32::ConstructCopy(const CBitmap32* other)
{
    auto* bitmap = new CBitmap32;
    bitmap->Assign(other);
    return bitmap;
}

CBitmap32* CBitmap32::ConstructSubRect(const CBitmap32* source, int32_t x, int32_t y, int32_t width, int32_t height)
{
    auto* bitmap = new CBitmap32;
    if (source == nullptr || !source->m_valid || x < 0 || y < 0 || width < 0 || height < 0) return bitmap;
    // The rectangle is refused, not clipped, when it reaches outside: x 8 with width 3 needs 11
    // columns, too many for a source 10 wide. The sums are in 64 bits so that large values cannot
    // wrap.
    if (int64_t{source->m_width} < int64_t{x} + width || int64_t{source->m_height} < int64_t{y} + height) return bitmap;
    if (!bitmap->Allocate(width, height) || width == 0) return bitmap;
    for (int32_t r = 0; r < height; ++r)
        std::memcpy(bitmap->m_pixels + int64_t{r} * width, source->m_pixels + int64_t{y + r} * source->m_width + x,
                    static_cast<size_t>(width) * 4);
    return bitmap;
}

void CBitmap32::Assign(const CBitmap32* other)
{
    // Assigning to itself would otherwise free the very pixels to be copied.
    if (other == this) return;
    QV_FREE(m_pixels);
    m_pixels = nullptr;
    m_valid = false;
    m_width = m_height = m_size = 0;
    if (other == nullptr) return;
    m_valid = other->m_valid;
    m_width = other->m_width;
    m_height = other->m_height;
    m_size = other->m_size;
    // A valid picture of no size is copied without an array, so m_pixels can be null while m_valid
    // is true.
    if (other->m_pixels != nullptr && m_size > 0) {
        m_pixels = static_cast<uint32_t*>(QV_ALLOC(static_cast<size_t>(m_size), false));
        std::memcpy(m_pixels, other->m_pixels, static_cast<size_t>(m_size));
    }
}

// The smallest rectangle around the pixels whose alpha is not 0, with right and bottom inclusive;
// the caller owns the result. An invalid or empty picture gives four zeros. One of 10 by 8 with
// nothing but transparent pixels gives left 9, top 7, right 0, bottom 0, the values the search
// starts from.
BitmapRect* CBitmap32::GetOpaqueBounds() const
{
    auto* rect = new BitmapRect{0, 0, 0, 0};
    if (!m_valid || m_width == 0 || m_height == 0) return rect;
    *rect = {m_width - 1, m_height - 1, 0, 0};
    const uint32_t* p = m_pixels;
    for (int32_t y = 0; y < m_height; ++y) {
        for (int32_t x = 0; x < m_width; ++x, ++p) {
            if ((*p >> 24) == 0) continue;
            rect->left = std::min(rect->left, x);
            rect->right = std::max(rect->right, x);
            rect->top = std::min(rect->top, y);
            rect->bottom = std::max(rect->bottom, y);
        }
    }
    return rect;
}

// Gives a new bitmap holding a copy, or null when this one is not valid.
TBitmap* CBitmap32::ToTBitmap32() const
{
    if (!m_valid) return nullptr;
    return TBitmap_Create32(m_pixels, m_width, m_height);
}

void CBitmap32::RemoveBackground()
{
    if (!m_valid || m_width == 0 || m_height == 0) return;
    const int64_t count = int64_t{m_width} * m_height;
    // The background colour is that of the first pixel in the last row, its alpha ignored. Any
    // pixel of that colour is cleared, wherever it lies.
    const uint32_t key = m_pixels[int64_t{m_height - 1} * m_width] & 0xFFFFFFu;
    for (int64_t i = 0; i < count; ++i)
        if ((m_pixels[i] & 0xFFFFFFu) == key) m_pixels[i] &= 0xFFFFFFu;
    // Transparent pixels take the colour of their first opaque neighbour (left, right, above,
    // below) and stay transparent.
    for (int32_t y = 0; y < m_height; ++y) {
        uint32_t* row = m_pixels + int64_t{y} * m_width;
        for (int32_t x = 0; x < m_width; ++x) {
            if ((row[x] >> 24) != 0) continue;
            const uint32_t* neighbours[4] = {
                x > 0 ? &row[x - 1] : nullptr,
                x < m_width - 1 ? &row[x + 1] : nullptr,
                y > 0 ? &row[x - m_width] : nullptr,
                y < m_height - 1 ? &row[x + m_width] : nullptr,
            };
            for (const uint32_t* n : neighbours) {
                if (n != nullptr && (*n >> 24) != 0) {
                    // The alpha stays 0, so this pixel does not serve as a source for the next
                    // one: colour spreads a single step out from the opaque area.
                    row[x] = *n & 0xFFFFFFu;
                    break;
                }
            }
        }
    }
}

// Each transparent pixel takes 0x20 off the alpha of the pixels in the 3 by 3 square around it,
// cut at the borders. An opaque pixel with three such neighbours goes from 0xFF through 0xDF and
// 0xBF to 0x9F.
void CBitmap32::SmoothEdges()
{
    if (!m_valid || m_width == 0 || m_height == 0) return;
    for (int32_t y = 0; y < m_height; ++y) {
        for (int32_t x = 0; x < m_width; ++x) {
            // Works in place: a pixel whose alpha falls to 0 before the scan reaches it counts as
            // transparent too.
            if ((Pixel(x, y) >> 24) != 0) continue;
            for (int32_t ny = std::max(y - 1, 0); ny <= std::min(y + 1, m_height - 1); ++ny) {
                for (int32_t nx = std::max(x - 1, 0); nx <= std::min(x + 1, m_width - 1); ++nx) {
                    uint32_t& p = m_pixels[int64_t{ny} * m_width + nx];
                    // The test keeps the subtraction from wrapping round. From 0xFF seven steps
                    // end at 0x1F, where it stops, so an opaque pixel does not vanish even with
                    // eight transparent neighbours.
                    if (p >= 0x20000000u) p -= 0x20000000u;
                }
            }
        }
    }
}

void CBitmap32::SetAlphaFromLuminance(const CBitmap32* other)
{
    if (!m_valid || other == nullptr || !other->m_valid) return;
    // Just the area both pictures cover is changed; pixels beyond it keep their alpha.
    const int32_t width = std::min(m_width, other->m_width);
    const int32_t height = std::min(m_height, other->m_height);
    for (int32_t y = 0; y < height; ++y) {
        for (int32_t x = 0; x < width; ++x) {
            const uint32_t o = other->Pixel(x, y);
            const uint32_t luminance = ((o & 0xFFu) + (o >> 8 & 0xFFu) + (o >> 16 & 0xFFu)) / 3;
            uint32_t& p = m_pixels[int64_t{y} * m_width + x];
            // The smaller value wins, so alpha is never raised. Channels 30, 60 and 90 average 60:
            // an alpha of 255 drops to 60, one of 40 stays.
            const uint32_t alpha = std::min(p >> 24, luminance);
            p = (p & 0xFFFFFFu) | alpha << 24;
        }
    }
}

// Takes one source pixel for each new one, without blending. A size that is refused leaves the
// picture as it is.
void CBitmap32::Resize(int32_t width, int32_t height)
{
    if (!m_valid || (width == m_width && height == m_height)) return;
    if (width < 0 || height < 0 || int64_t{width} * height * 4 > kMaxBlockBytes) return;
    const int64_t bytes = int64_t{width} * height * 4;
    auto* pixels = static_cast<uint32_t*>(QV_ALLOC(static_cast<size_t>(bytes), true));
    for (int32_t y = 0; y < height; ++y) {
        // Rounds down: from 4 rows to 2 it picks rows 0 and 2, from 2 rows to 4 it picks 0, 0, 1,
        // 1.
        const int64_t sy = int64_t{y} * m_height / height;
        for (int32_t x = 0; x < width; ++x) {
            const int64_t sx = int64_t{x} * m_width / width;
            // Fails for a source without width or height, which has no pixel to give.
            if (sx < m_width && sy < m_height) pixels[int64_t{y} * width + x] = m_pixels[sy * m_width + sx];
        }
    }
    // The old array was the source for the loop, so it goes after it.
    QV_FREE(m_pixels);
    m_pixels = pixels;
    m_width = width;
    m_height = height;
    m_size = static_cast<int32_t>(bytes);
}
