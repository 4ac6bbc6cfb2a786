// Bitmaps: TBitmap's block, strides and BMP reading (with the header checks
// that keep damaged files out), BitmapLoader, and CBitmap32's conversions, background
// removal, edge smoothing, bounds, luminance alpha and resizing.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "gfx/Bitmap.h"
#include "gfx/ImageDecode.h"
#include "platform/MemoryManager.h"
#include "platform/Stream.h"
#include "support/ImageFixtures.h"

using fixtures::Bytes;

namespace {

// Puts the bytes in a stream, rewinds it and loads a bitmap from it. The bitmap is returned
// whether or not the load worked, so callers tell success by Block() being non-null. An empty
// vector skips the write and leaves an empty stream, which lets the prefix test start at length 0.
std::unique_ptr<TBitmap> LoadBmp(const Bytes& bytes)
{
    CStream stream;
    if (!bytes.empty()) stream.WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
    // Writing leaves the position behind the last byte. Without this rewind the load would find
    // nothing to read, which is the case StreamsThatAreNotBmpLeaveTheBitmapUnchanged makes on
    // purpose.
    stream.Seek(0, 0);
    std::unique_ptr<TBitmap> bitmap(TBitmap_Create());
    bitmap->LoadFromStream(&stream);
    return bitmap;
}

// A 32-bit TBitmap of the given pixel words (row after row).
std::unique_ptr<TBitmap> Bitmap32(int32_t width, int32_t height, const std::vector<uint32_t>& words)
{
    std::unique_ptr<TBitmap> bitmap(TBitmap_Create());
    // Format and size have to be set before Lock, because Lock makes the block from the values it
    // finds then.
    bitmap->SetFormat(7);
    bitmap->SetWidth(width);
    bitmap->SetHeight(height);
    uint8_t* row = nullptr;
    int32_t stride = 0;
    bitmap->Lock(0, &row, &stride);
    // One copy fills every row, since 32-bit rows have no gaps: the stride is width * 4. The
    // caller must pass width * height words. The check covers 0 x 0 bitmaps, whose vector may have
    // a null data().
    if (!words.empty()) std::memcpy(row, words.data(), words.size() * 4);
    return bitmap;
}

// A CBitmap32 of the given pixel words through the alpha-keeping constructor.
std::unique_ptr<CBitmap32> Words(int32_t width, int32_t height, const std::vector<uint32_t>& words)
{
    // The source is destroyed when this function returns, so the result has to own its pixels.
    // Both options are 0, so the words arrive unchanged. A 0 x 0 bitmap counts as valid here too.
    auto source = Bitmap32(width, height, words);
    std::unique_ptr<CBitmap32> bitmap(CBitmap32::ConstructFromTBitmap32(source.get(), 0, 0));
    EXPECT_TRUE(bitmap->IsValid());
    return bitmap;
}

// Copies the pixels out as words for whole-image comparisons. Data::size is in bytes, hence the
// division: a 3 x 2 bitmap has size 24 and gives 6 words.
std::vector<uint32_t> PixelsOf(const CBitmap32& bitmap)
{
    const CBitmap32::Data data = bitmap.GetData();
    return std::vector<uint32_t>(data.pixels, data.pixels + data.size / 4);
}

// ---- TBitmap ----

TEST(Bitmap, DepthCodesAndStridesFollowTheTable)
{
    // The last three bit counts are not in the table and fall back to code 7, the 32-bit one.
    const int32_t bits[] = {1, 4, 8, 15, 16, 24, 32, 2, 0, 64};
    const int32_t codes[] = {1, 2, 3, 4, 5, 6, 7, 7, 7, 7};
    for (size_t i = 0; i < 10; ++i) EXPECT_EQ(Bitmap_DepthCodeFromBits(bits[i]), codes[i]) << bits[i];
    // Strides are not padded to 4 bytes, and below 8 bits they round down: 17 pixels at 1 bit give
    // 17 / 8 = 2 bytes, at 4 bits 17 / 2 = 8. Codes 4 and 5 both take 2 bytes a pixel.
    EXPECT_EQ(Bitmap_StrideFor(1, 17), 2);
    EXPECT_EQ(Bitmap_StrideFor(2, 17), 8);
    EXPECT_EQ(Bitmap_StrideFor(3, 17), 17);
    EXPECT_EQ(Bitmap_StrideFor(4, 17), 34);
    EXPECT_EQ(Bitmap_StrideFor(5, 17), 34);
    EXPECT_EQ(Bitmap_StrideFor(6, 17), 51);
    EXPECT_EQ(Bitmap_StrideFor(7, 17), 68);
    // Codes outside 1 to 7 are measured like code 7, so 17 * 4 = 68.
    EXPECT_EQ(Bitmap_StrideFor(0, 17), 68);
    EXPECT_EQ(Bitmap_StrideFor(9, 17), 68);
}

// Follows one bitmap from creation to FreeData. The setters make no block; the first Lock does,
// with zeroed pixels behind a 52-byte header.
TEST(Bitmap, FreshTBitmapAndItsSettersAndLock)
{
    std::unique_ptr<TBitmap> bitmap(TBitmap_Create());
    EXPECT_EQ(bitmap->GetFormat(), 7);
    EXPECT_EQ(bitmap->GetWidth(), 0);
    EXPECT_EQ(bitmap->GetHeight(), 0);
    EXPECT_EQ(bitmap->ChangeCount(), -1);
    EXPECT_EQ(bitmap->Block(), nullptr);
    EXPECT_EQ(bitmap->GetPalette(), nullptr);
    bitmap->SetFormat(6);
    bitmap->SetWidth(5);
    bitmap->SetHeight(3);
    // The count starts at -1 and each of the three setters adds one: -1 + 3 = 2. The locks and the
    // unlock below add nothing, and FreeData takes it to 3.
    EXPECT_EQ(bitmap->ChangeCount(), 2);
    EXPECT_EQ(bitmap->Stride(), 15);
    uint8_t* row = nullptr;
    int32_t stride = 0;
    void* token = bitmap->Lock(2, &row, &stride);
    ASSERT_NE(bitmap->Block(), nullptr);
    // The block is a BMP file without its two signature bytes, so the 54 header bytes of a file
    // become 52 here. With 3 rows of 15 bytes that makes 97.
    EXPECT_EQ(bitmap->BlockSize(), 15 * 3 + 52);
    // The token is the start of the pixels whichever row was asked for; the row pointer is the one
    // that moves, here by 2 * 15 = 30 bytes.
    EXPECT_EQ(token, bitmap->Block() + 52);
    EXPECT_EQ(row, bitmap->Block() + 52 + 30);
    EXPECT_EQ(stride, 15);
    uint32_t offset = 0;
    // Block offset 8 is file offset 10, the BMP field for where the rows start. Its value counts
    // from the start of the block, so it is 52 and not 54.
    std::memcpy(&offset, bitmap->Block() + 8, 4);
    EXPECT_EQ(offset, 52u);
    for (int i = 52; i < bitmap->BlockSize(); ++i) EXPECT_EQ(bitmap->Block()[i], 0);
    // A second lock keeps the block; neither out-parameter is needed.
    EXPECT_EQ(bitmap->Lock(0, nullptr, nullptr), token);
    bitmap->Unlock(token);
    bitmap->FreeData();
    EXPECT_EQ(bitmap->Block(), nullptr);
    EXPECT_EQ(bitmap->ChangeCount(), 3);
}

TEST(Bitmap, AssignCopiesTheBlock)
{
    auto source = Bitmap32(2, 1, {0x11223344u, 0x55667788u});
    std::unique_ptr<TBitmap> copy(TBitmap_Create());
    copy->Assign(source.get());
    ASSERT_NE(copy->Block(), nullptr);
    // The copy has a block of its own; sharing one would tie the two bitmaps' lifetimes together.
    EXPECT_NE(copy->Block(), source->Block());
    EXPECT_EQ(copy->GetWidth(), 2);
    EXPECT_EQ(copy->GetHeight(), 1);
    EXPECT_EQ(copy->GetFormat(), 7);
    EXPECT_EQ(std::memcmp(copy->RowStart(), source->RowStart(), 8), 0);
    std::unique_ptr<CBitmap32> bitmap(CBitmap32::ConstructFromTBitmap32(copy.get(), 0, 0));
    EXPECT_EQ(PixelsOf(*bitmap), (std::vector<uint32_t>{0x11223344u, 0x55667788u}));
    // From a bitmap without a block: its size only.
    std::unique_ptr<TBitmap> empty(TBitmap_Create());
    // Setting a width makes no block, so this source has a size and nothing else. Assigning it
    // must also drop the block the copy got above, or the old pixels would stay behind a new
    // width.
    empty->SetWidth(9);
    copy->Assign(empty.get());
    EXPECT_EQ(copy->Block(), nullptr);
    EXPECT_EQ(copy->GetWidth(), 9);
}

// A BMP file stores the bottom row first and pads rows to 4 bytes. Loading turns the rows round
// and packs them, so the stride is 9 and the 18 bytes from RowStart() equal the fixture's pixels.
TEST(Bitmap, Bmp24WithPaddedRowsLoadsTopRowFirst)
{
    // 3 pixels a row: 9 bytes, padded to 12 in the file.
    fixtures::BmpImage image{.width = 3, .height = 2, .bits = 24,
                             .pixels = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18}};
    auto bitmap = LoadBmp(fixtures::EncodeBMP(image));
    ASSERT_NE(bitmap->Block(), nullptr);
    EXPECT_EQ(bitmap->GetWidth(), 3);
    EXPECT_EQ(bitmap->GetHeight(), 2);
    EXPECT_EQ(bitmap->GetFormat(), 6);
    EXPECT_EQ(bitmap->Stride(), 9);
    EXPECT_EQ(Bytes(bitmap->RowStart(), bitmap->RowStart() + 18), image.pixels);
    std::unique_ptr<CBitmap32> opaque(CBitmap32::ConstructFromTBitmap(bitmap.get(), 0, 0));
    ASSERT_TRUE(opaque->IsValid());
    // The file's byte order is kept: the first byte lands in the low byte.
    EXPECT_EQ(opaque->Pixel(0, 0), 0xFF030201u);
    // The last pixel has the bytes 16, 17, 18, which are 0x10, 0x11, 0x12. With the first in the
    // low byte and an opaque alpha on top they make 0xFF121110.
    EXPECT_EQ(opaque->Pixel(2, 1), 0xFF121110u);
}

// 4 pixels of 3 bytes are 12, already a multiple of 4, so there is no padding to take out and the
// block keeps the file's size less the two signature bytes. The rows still come out top row first.
TEST(Bitmap, Bmp24WhoseRowsNeedNoPaddingKeepsTheFileBlock)
{
    fixtures::BmpImage image{.width = 4, .height = 3, .bits = 24};
    for (int i = 0; i < 36; ++i) image.pixels.push_back(static_cast<uint8_t>(i));
    const Bytes file = fixtures::EncodeBMP(image);
    auto bitmap = LoadBmp(file);
    ASSERT_NE(bitmap->Block(), nullptr);
    EXPECT_EQ(bitmap->BlockSize(), static_cast<int32_t>(file.size()) - 2);
    EXPECT_EQ(bitmap->RowStart(), bitmap->Block() + 52);
    EXPECT_EQ(Bytes(bitmap->RowStart(), bitmap->RowStart() + 36), image.pixels);
}

TEST(Bitmap, Bmp32KeepsOrDropsAlphaByTheConstructor)
{
    fixtures::BmpImage image{.width = 2, .height = 1, .bits = 32, .pixels = {1, 2, 3, 0x40, 4, 5, 6, 0x80}};
    auto bitmap = LoadBmp(fixtures::EncodeBMP(image));
    ASSERT_EQ(bitmap->GetFormat(), 7);
    // The same pixels go through the constructors with and without alpha. ConstructFromTBitmap
    // replaces the stored alpha with 0xFF, while ConstructFromTBitmap32 keeps 0x40 and 0x80.
    std::unique_ptr<CBitmap32> opaque(CBitmap32::ConstructFromTBitmap(bitmap.get(), 0, 0));
    EXPECT_EQ(PixelsOf(*opaque), (std::vector<uint32_t>{0xFF030201u, 0xFF060504u}));
    std::unique_ptr<CBitmap32> alpha(CBitmap32::ConstructFromTBitmap32(bitmap.get(), 0, 0));
    EXPECT_EQ(PixelsOf(*alpha), (std::vector<uint32_t>{0x40030201u, 0x80060504u}));
    // The last argument of ConstructFromTBitmapEx picks the behaviour: 1 keeps the alpha like
    // ConstructFromTBitmap32, and 2 gives opaque pixels like ConstructFromTBitmap.
    std::unique_ptr<CBitmap32> ex(CBitmap32::ConstructFromTBitmapEx(bitmap.get(), 0, 0, 1));
    EXPECT_EQ(PixelsOf(*ex), PixelsOf(*alpha));
    std::unique_ptr<CBitmap32> exOpaque(CBitmap32::ConstructFromTBitmapEx(bitmap.get(), 0, 0, 2));
    EXPECT_EQ(PixelsOf(*exOpaque), PixelsOf(*opaque));
}

TEST(Bitmap, Bmp8IsExpandedThroughItsColourTable)
{
    fixtures::BmpImage image{.width = 4, .height = 2, .bits = 8, .pixels = {0, 1, 2, 3, 3, 2, 1, 0},
                             .palette = {10, 20, 30, 0, 40, 50, 60, 0, 70, 80, 90, 0}, .coloursUsed = 3};
    auto bitmap = LoadBmp(fixtures::EncodeBMP(image));
    ASSERT_NE(bitmap->Block(), nullptr);
    // The palette is resolved while loading, so what was an 8-bit file is a 32-bit bitmap from
    // here on: 4 pixels a row make a stride of 16, and 2 rows behind the header make 32 + 52 = 84
    // bytes.
    EXPECT_EQ(bitmap->GetFormat(), 7);
    EXPECT_EQ(bitmap->Stride(), 16);
    EXPECT_EQ(bitmap->BlockSize(), 4 * 2 * 4 + 52);
    EXPECT_EQ(bitmap->RowStart(), bitmap->Block() + 52);
    uint16_t bits = 0;
    // Block offset 26 is file offset 28, the bit count. It has to be rewritten from 8 to 32, or
    // the header would no longer describe the expanded rows behind it.
    std::memcpy(&bits, bitmap->Block() + 26, 2);
    EXPECT_EQ(bits, 32);
    // Blue, green, red, 0xFF; index 3 is beyond the 3 colours used: opaque black.
    EXPECT_EQ(Bytes(bitmap->RowStart(), bitmap->RowStart() + 16),
              (Bytes{10, 20, 30, 255, 40, 50, 60, 255, 70, 80, 90, 255, 0, 0, 0, 255}));
    std::unique_ptr<CBitmap32> opaque(CBitmap32::ConstructFromTBitmap(bitmap.get(), 0, 0));
    EXPECT_EQ(opaque->Pixel(0, 1), 0xFF000000u);
    // The second row ends in index 0, whose entry is 10, 20, 30, or 0x0A, 0x14, 0x1E. Read from
    // the low byte up, with 0xFF as alpha, that is 0xFF1E140A.
    EXPECT_EQ(opaque->Pixel(3, 1), 0xFF1E140Au);
}

TEST(Bitmap, LowBitBmpsLoadButNoCBitmap32TakesThem)
{
    fixtures::BmpImage image{.width = 8, .height = 2, .bits = 8, .pixels = Bytes(16, 0), .palette = {1, 2, 3, 0}};
    Bytes file = fixtures::EncodeBMP(image);
    file[28] = 4;  // 4 bits per pixel: rows of 4 bytes, which the 16-byte rows hold
    auto bitmap = LoadBmp(file);
    ASSERT_NE(bitmap->Block(), nullptr);
    EXPECT_EQ(bitmap->GetFormat(), 2);
    // The 4-bit rows were kept as they are, not expanded like 8-bit ones. A constructor that can't
    // use the depth still returns an object, and IsValid() tells that it holds no pixels.
    std::unique_ptr<CBitmap32> opaque(CBitmap32::ConstructFromTBitmap(bitmap.get(), 0, 0));
    EXPECT_FALSE(opaque->IsValid());
    std::unique_ptr<CBitmap32> alpha(CBitmap32::ConstructFromTBitmap32(bitmap.get(), 0, 0));
    EXPECT_FALSE(alpha->IsValid());
}

TEST(Bitmap, StreamsThatAreNotBmpLeaveTheBitmapUnchanged)
{
    auto empty = LoadBmp({});
    EXPECT_EQ(empty->Block(), nullptr);
    auto other = LoadBmp({'P', 'K', 3, 4, 0, 0});
    EXPECT_EQ(other->Block(), nullptr);
    // A stream read to its end.
    const Bytes file = fixtures::EncodeBMP({.width = 1, .height = 1, .bits = 24, .pixels = {1, 2, 3}});
    CStream stream;
    stream.WriteBuffer(file.data(), static_cast<int64_t>(file.size()));
    std::unique_ptr<TBitmap> bitmap(TBitmap_Create());
    // LoadBmp is not used here because it rewinds. The file itself is good, so the load fails only
    // because the position is behind its last byte.
    bitmap->LoadFromStream(&stream);
    EXPECT_EQ(bitmap->Block(), nullptr);
}

// BMP reading never trusts the header: its row offset, size, bit count and colour
// table are checked against the file before they are used.
TEST(Bitmap, DamagedBmpHeadersLeaveTheBitmapUnchanged)
{
    fixtures::BmpImage image{.width = 2, .height = 2, .bits = 24, .pixels = Bytes(12, 7)};
    const Bytes good = fixtures::EncodeBMP(image);
    // Returns a copy of the good file with the low bytes of value written at a file offset, lowest
    // byte first: 100000 is 0x186A0 and becomes A0 86 01 00. Working on a copy keeps the cases
    // apart.
    auto patched = [&](size_t at, uint32_t value, int bytes) {
        Bytes b = good;
        for (int i = 0; i < bytes; ++i) b[at + i] = static_cast<uint8_t>(value >> (8 * i));
        return b;
    };
    // Offset 10 holds the row offset, 18 the width, 22 the height and 28 the bit count. A row has
    // 6 bytes padded to 8, so the two rows take 16 bytes and a height of 3 would need 24. Row
    // offset 1 is refused because the block starts at file offset 2, and height 0xFFFFFFFE is -2
    // when read as signed.
    const std::vector<std::pair<const char*, Bytes>> cases = {
        {"rows past the end", patched(10, 0x100, 4)},
        {"offset before the block", patched(10, 1, 4)},
        {"offset far away", patched(10, 0xFFFFFFF0u, 4)},
        {"width 100000", patched(18, 100000, 4)},
        {"height 100000", patched(22, 100000, 4)},
        {"width 16385", patched(18, 16385, 4)},
        {"negative height", patched(22, 0xFFFFFFFEu, 4)},
        {"zero width", patched(18, 0, 4)},
        {"bit count 7", patched(28, 7, 2)},
        {"bit count 64", patched(28, 64, 2)},
        {"too many rows", patched(22, 3, 4)},
        {"header cut", Bytes(good.begin(), good.begin() + 40)},
    };
    for (const auto& [what, bytes] : cases) {
        auto bitmap = LoadBmp(bytes);
        EXPECT_EQ(bitmap->Block(), nullptr) << what;
        // The width is checked as well as the block: a header refused for its height or bit count
        // must not leave its width behind in the bitmap.
        EXPECT_EQ(bitmap->GetWidth(), 0) << what;
    }
    // An 8-bit image with an info header of less than 40 bytes or a table beyond the file.
    fixtures::BmpImage indexed{.width = 4, .height = 1, .bits = 8, .pixels = {0, 0, 0, 0}, .palette = {1, 2, 3, 0}};
    Bytes small = fixtures::EncodeBMP(indexed);
    // Offset 14 holds the size of the info header, and the colour table follows that header.
    // Below, 0xFFFF puts the table at 14 + 65535 = 65549, far beyond this small file.
    small[14] = 12;
    EXPECT_EQ(LoadBmp(small)->Block(), nullptr);
    Bytes far = fixtures::EncodeBMP(indexed);
    far[14] = 0xFF;
    far[15] = 0xFF;
    EXPECT_EQ(LoadBmp(far)->Block(), nullptr);
    // A colour count beyond the table reads only the entries there are.
    Bytes many = fixtures::EncodeBMP(indexed);
    // Offset 46 holds the number of colours used, here raised to 65535 for a table of one entry.
    // The pixels use index 0, whose colour must still come out right.
    many[46] = 0xFF;
    many[47] = 0xFF;
    auto bitmap = LoadBmp(many);
    ASSERT_NE(bitmap->Block(), nullptr);
    EXPECT_EQ(Bytes(bitmap->RowStart(), bitmap->RowStart() + 4), (Bytes{1, 2, 3, 255}));
}

// Found by the fuzz target: rows whose offset puts them inside the header, in an image whose
// rows are padded. The header and colour table are read from the file as it came.
TEST(Bitmap, BmpWhoseRowsOverlapTheHeaderReadsOnlyItsOwnBytes)
{
    fixtures::BmpImage image{.width = 1, .height = 2, .bits = 8, .pixels = {0, 1},
                             .palette = {1, 2, 3, 0, 4, 5, 6, 0}, .coloursUsed = 2};
    Bytes file = fixtures::EncodeBMP(image);
    // A row is 1 byte padded to 4, so the two rows take the file bytes 39 to 46, inside the info
    // header that ends at 53. Their contents serve as palette indices.
    file[10] = 39;  // the rows start at file offset 39
    auto bitmap = LoadBmp(file);
    ASSERT_NE(bitmap->Block(), nullptr);
    EXPECT_EQ(bitmap->GetWidth(), 1);
    EXPECT_EQ(bitmap->GetHeight(), 2);
    EXPECT_EQ(bitmap->GetFormat(), 7);
    EXPECT_TRUE(bitmap->RowsFit());
    // Row bytes at file offsets 39 (bottom row) and 43 (top row): bytes of the info header.
    const uint8_t top = file[43], bottom = file[39];
    // Works out the expected pixel from the file bytes: the table starts at 54, has 4 bytes an
    // entry, and the fourth byte is replaced by 255. An index of 2 or more lies beyond the two
    // colours used and gives opaque black.
    auto entry = [&](uint8_t index) -> Bytes {
        if (index >= 2) return {0, 0, 0, 255};
        return {file[54 + index * 4], file[55 + index * 4], file[56 + index * 4], 255};
    };
    // The top row comes first in memory although it is the later one in the file.
    Bytes expected = entry(top);
    const Bytes second = entry(bottom);
    expected.insert(expected.end(), second.begin(), second.end());
    EXPECT_EQ(Bytes(bitmap->RowStart(), bitmap->RowStart() + 8), expected);

    // The same for 24 bits, whose padded rows are packed behind the bytes before them.
    fixtures::BmpImage rgb{.width = 1, .height = 2, .bits = 24, .pixels = {1, 2, 3, 4, 5, 6}};
    Bytes rgbFile = fixtures::EncodeBMP(rgb);
    rgbFile[10] = 20;
    auto packed = LoadBmp(rgbFile);
    ASSERT_NE(packed->Block(), nullptr);
    EXPECT_TRUE(packed->RowsFit());
    // File offset 20 is block offset 18, and the two rows are packed from 4 to 3 bytes each, so
    // the block ends at 18 + 6 = 24. The top row is read from file offset 24, the bottom one from
    // 20.
    EXPECT_EQ(packed->BlockSize(), 18 + 6);
    EXPECT_EQ(Bytes(packed->RowStart(), packed->RowStart() + 6),
              (Bytes{rgbFile[24], rgbFile[25], rgbFile[26], rgbFile[20], rgbFile[21], rgbFile[22]}));
}

// Found by the fuzz target: a 1-bit image 2 pixels wide has rows of 0 bytes, and with its rows
// at offset 0 its block holds nothing; a copy of it must still work.
TEST(Bitmap, AssignOfAnEmptyBlockCopiesNothing)
{
    fixtures::BmpImage image{.width = 2, .height = 5, .bits = 8, .pixels = Bytes(10, 0)};
    Bytes file = fixtures::EncodeBMP(image);
    file[28] = 1;   // 1 bit per pixel
    file[10] = 2;   // rows at the start of the block
    // The row offset spans several bytes, so its second one is cleared too. With a full table of
    // 256 colours the rows would start at 54 + 1024 = 1078, or 0x436, and changing the low byte
    // alone would give 0x402.
    file[11] = 0;
    auto bitmap = LoadBmp(file);
    ASSERT_NE(bitmap->Block(), nullptr);
    EXPECT_EQ(bitmap->GetFormat(), 1);
    EXPECT_EQ(bitmap->Stride(), 0);
    // Offset 2 in the file is offset 0 in the block, and 5 rows of 2 / 8 = 0 bytes add nothing.
    // The block pointer is still non-null, so a loaded bitmap can't be told from an empty one by
    // BlockSize().
    EXPECT_EQ(bitmap->BlockSize(), 0);
    std::unique_ptr<TBitmap> copy(TBitmap_Create());
    copy->Assign(bitmap.get());
    EXPECT_NE(copy->Block(), nullptr);
    EXPECT_EQ(copy->BlockSize(), 0);
    EXPECT_EQ(copy->GetHeight(), 5);
}

// The junk has the right signature but ends inside the header. Comparing the block's address, not
// just its contents, shows that the old block was neither freed nor replaced.
TEST(Bitmap, AFailedLoadKeepsWhatTheBitmapHeld)
{
    auto bitmap = Bitmap32(1, 1, {0x12345678u});
    const uint8_t* block = bitmap->Block();
    CStream stream;
    const Bytes junk = {'B', 'M', 1, 2, 3};
    stream.WriteBuffer(junk.data(), 5);
    stream.Seek(0, 0);
    bitmap->LoadFromStream(&stream);
    EXPECT_EQ(bitmap->Block(), block);
    EXPECT_EQ(bitmap->GetWidth(), 1);
}

TEST(Bitmap, EveryPrefixAndFlippedByteOfABmpIsSafe)
{
    for (const fixtures::NamedImage& seed : fixtures::SeedImages()) {
        // The seed images come in several formats; the first byte of the BMP signature picks out
        // the ones this test is for.
        if (seed.bytes[0] != 'B') continue;
        for (size_t n = 0; n <= seed.bytes.size(); ++n) {
            auto bitmap = LoadBmp(Bytes(seed.bytes.begin(), seed.bytes.begin() + static_cast<ptrdiff_t>(n)));
            // The loop includes the full length, so this asks for two things at once: each shorter
            // prefix is refused and the whole file loads.
            EXPECT_EQ(bitmap->Block() != nullptr, n == seed.bytes.size()) << seed.name << " " << n;
            // These results are not looked at: the constructors just have to get through whatever
            // was loaded, a bitmap without a block included. Both options are on, so background
            // removal and smoothing run on the pixels as well.
            std::unique_ptr<CBitmap32> b(CBitmap32::ConstructFromTBitmapEx(bitmap.get(), 1, 1, 0));
            std::unique_ptr<CBitmap32> c(CBitmap32::ConstructFromTBitmapEx(bitmap.get(), 1, 1, 1));
        }
        for (size_t i = 0; i < seed.bytes.size(); ++i) {
            // Flips the lowest bit, the highest bit and then the whole byte. A changed byte may
            // leave a readable file, for example when it belongs to a pixel, so the test does not
            // ask for a refusal, only that a block, if there is one, holds its rows.
            for (uint8_t flip : {0x01, 0x80, 0xFF}) {
                Bytes damaged = seed.bytes;
                damaged[i] ^= flip;
                auto bitmap = LoadBmp(damaged);
                std::unique_ptr<CBitmap32> b(CBitmap32::ConstructFromTBitmapEx(bitmap.get(), 1, 1, 0));
                std::unique_ptr<CBitmap32> c(CBitmap32::ConstructFromTBitmapEx(bitmap.get(), 1, 1, 1));
                if (bitmap->Block() != nullptr) {
                    EXPECT_TRUE(bitmap->RowsFit()) << seed.name << " " << i;
                }
            }
        }
    }
}

TEST(Bitmap, SetDataTakesABlockBuiltInMemory)
{
    // The pattern is a temporary that is gone after this statement, so the loader has to copy the
    // pixels while it is being created.
    std::unique_ptr<BitmapLoader> loader(BitmapLoader_CreateFromRGBA(fixtures::PatternRGBA(3, 2).data(), 3, 2));
    std::unique_ptr<TBitmap> bitmap(loader->GetBitmap(0));
    ASSERT_NE(bitmap, nullptr);
    EXPECT_TRUE(bitmap->RowsFit());
    // A header that claims more rows than the block holds gives an empty bitmap.
    auto* block = static_cast<uint8_t*>(QV_ALLOC(52 + 8, true));
    // The four words go to block offset 8: row offset 52, info header size 40, width 2, height 2.
    // As 32-bit pixels the rows need 2 * 2 * 4 = 16 bytes, and only 8 follow the header.
    const uint32_t header[] = {52, 40, 2, 2};
    std::memcpy(block + 8, header, sizeof header);
    std::unique_ptr<TBitmap> bad(TBitmap_Create());
    // The block is handed over here; the test does not free it itself.
    bad->SetData(block, 60);
    EXPECT_EQ(bad->GetWidth(), 0);
    EXPECT_EQ(bad->GetHeight(), 0);
}

// ---- BitmapLoader ----

TEST(Bitmap, LoaderHoldsOneImageAndHandsOutCopies)
{
    const Bytes rgba = fixtures::PatternRGBA(3, 2);
    std::unique_ptr<BitmapLoader> loader(BitmapLoader_CreateFromRGBA(rgba.data(), 3, 2));
    EXPECT_FALSE(loader->IsFrameSequence());
    EXPECT_EQ(loader->GetCount(), 1);
    const uint8_t* block = loader->Block();
    ASSERT_NE(block, nullptr);
    uint32_t header[5];
    // The loader's block has the same layout as a TBitmap's. Five words from offset 8 cover the
    // row offset, info header size, width and height, and then planes and bit count, which share
    // the last word.
    std::memcpy(header, block + 8, sizeof header);
    EXPECT_EQ(header[0], 52u);
    EXPECT_EQ(header[1], 40u);
    EXPECT_EQ(header[2], 3u);
    EXPECT_EQ(header[3], 2u);
    EXPECT_EQ(header[4], 1u | 32u << 16);  // planes 1, 32 bits per pixel
    EXPECT_EQ(Bytes(block + 52, block + 52 + 24), rgba);

    std::unique_ptr<TBitmap> a(loader->GetBitmap(0));
    std::unique_ptr<TBitmap> b(loader->GetBitmap(0));
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    // Each call gives the caller a new bitmap with a block of its own to delete, so changing one
    // leaves the other and the loader alone.
    EXPECT_NE(a->Block(), b->Block());
    EXPECT_EQ(a->GetWidth(), 3);
    EXPECT_EQ(a->GetHeight(), 2);
    EXPECT_EQ(a->GetFormat(), 7);
    EXPECT_EQ(a->Stride(), 12);
    EXPECT_EQ(a->BlockSize(), 24 + 52);
    EXPECT_EQ(Bytes(a->RowStart(), a->RowStart() + 24), rgba);
    EXPECT_EQ(loader->GetBitmap(1), nullptr);

    // Without pixels there is still a loader object, but it counts no images and hands out null,
    // as for an index past the end.
    std::unique_ptr<BitmapLoader> none(BitmapLoader_CreateFromRGBA(nullptr, 3, 2));
    EXPECT_EQ(none->GetCount(), 0);
    EXPECT_EQ(none->GetBitmap(0), nullptr);
}

TEST(Bitmap, DecodedImageThroughTheLoaderBecomesACBitmap32)
{
    const Bytes rgba = fixtures::PatternRGBA(4, 3);
    const Bytes png = fixtures::EncodePNGRGBA(4, 3, rgba);
    int32_t w = 0, h = 0;
    const uint8_t* pixels = PNG_Decode(png.data(), static_cast<int64_t>(png.size()), &w, &h, false);
    ASSERT_NE(pixels, nullptr);
    std::unique_ptr<BitmapLoader> loader(BitmapLoader_CreateFromRGBA(pixels, w, h));
    // The decoder's buffer can be released this early because the loader has copied it. The
    // comparison at the end relies on that copy.
    PNG_Release();
    std::unique_ptr<TBitmap> bitmap(loader->GetBitmap(0));
    std::unique_ptr<CBitmap32> frame(CBitmap32::ConstructFromTBitmap32(bitmap.get(), 0, 0));
    ASSERT_TRUE(frame->IsValid());
    const CBitmap32::Data data = frame->GetData();
    EXPECT_EQ(data.size, 48);
    // 4 * 3 pixels of 4 bytes are 48. The bytes pass through decoder, loader and both bitmap types
    // in the same order, so red stays in the low byte of each word.
    EXPECT_EQ(std::memcmp(data.pixels, rgba.data(), 48), 0);
}

// ---- CBitmap32 ----

TEST(Bitmap, ConstructFilledRaisesTheSizeAndExchangesRedAndBlue)
{
    // Sizes below 1 are raised to 1. The colour 0x123456 has its outer bytes exchanged to
    // 0x563412, and the pixel is opaque although the argument's top byte is 0.
    std::unique_ptr<CBitmap32> one(CBitmap32::ConstructFilled(0, -5, 0x123456));
    ASSERT_TRUE(one->IsValid());
    EXPECT_EQ(one->GetWidth(), 1);
    EXPECT_EQ(one->GetHeight(), 1);
    EXPECT_EQ(one->GetData().size, 4);
    EXPECT_EQ(one->Pixel(0, 0), 0xFF563412u);
    std::unique_ptr<CBitmap32> filled(CBitmap32::ConstructFilled(3, 2, 0xFFAABBCCu));
    EXPECT_EQ(PixelsOf(*filled), std::vector<uint32_t>(6, 0xFFCCBBAAu));
    // This would take 100000 * 100000 * 4 = 40,000,000,000 bytes, more than a 32-bit size can
    // express. The answer is an invalid bitmap, not null.
    std::unique_ptr<CBitmap32> huge(CBitmap32::ConstructFilled(100000, 100000, 0));
    EXPECT_FALSE(huge->IsValid());
}

TEST(Bitmap, OpaqueConstructionRefusesOtherDepths)
{
    // A refused construction still returns an object, so each result is put in a temporary
    // unique_ptr that deletes it at the end of the statement.
    EXPECT_FALSE(std::unique_ptr<CBitmap32>(CBitmap32::ConstructOpaque(nullptr, 0, 0))->IsValid());
    EXPECT_FALSE(std::unique_ptr<CBitmap32>(CBitmap32::ConstructFromTBitmap(nullptr, 0, 0))->IsValid());
    EXPECT_FALSE(std::unique_ptr<CBitmap32>(CBitmap32::ConstructFromTBitmap32(nullptr, 0, 0))->IsValid());
    std::unique_ptr<TBitmap> sixteen(TBitmap_Create());
    sixteen->SetFormat(5);
    sixteen->SetWidth(2);
    sixteen->SetHeight(2);
    // Locking gives the bitmap a block, so the refusal below comes from its 16-bit depth and not
    // from missing pixels.
    sixteen->Lock(0, nullptr, nullptr);
    EXPECT_FALSE(std::unique_ptr<CBitmap32>(CBitmap32::ConstructOpaque(sixteen.get(), 0, 0))->IsValid());
    // 24 bits: opaque, but not for the alpha-keeping constructor.
    std::unique_ptr<TBitmap> rgb(TBitmap_Create());
    rgb->SetFormat(6);
    rgb->SetWidth(1);
    rgb->SetHeight(1);
    uint8_t* row = nullptr;
    rgb->Lock(0, &row, nullptr);
    row[0] = 1;
    row[1] = 2;
    row[2] = 3;
    std::unique_ptr<CBitmap32> opaque(CBitmap32::ConstructOpaque(rgb.get(), 0, 0));
    EXPECT_EQ(opaque->Pixel(0, 0), 0xFF030201u);
    EXPECT_FALSE(std::unique_ptr<CBitmap32>(CBitmap32::ConstructFromTBitmap32(rgb.get(), 0, 0))->IsValid());
    // A size changed after the block was made no longer fits it: refused, not over-read.
    rgb->SetWidth(100);
    // One row of 100 pixels at 3 bytes needs 300 bytes, and the block was made for 3.
    EXPECT_FALSE(std::unique_ptr<CBitmap32>(CBitmap32::ConstructOpaque(rgb.get(), 0, 0))->IsValid());
}

TEST(Bitmap, RemoveBackgroundClearsTheKeyColourAndBleedsFromTheLeft)
{
    // Bottom-left is the key 0x00FF00; the top-right pixel has it too (alpha 0x80).
    const uint32_t key = 0xFF00FF00u;
    // The bottom-left pixel gives the key, which is compared without alpha, so 0x8000FF00 matches
    // as well. Matching pixels get alpha 0 and the colour of the first opaque neighbour in the
    // order left, right, above, below: (0,1) takes 0xBB from its right although the pixel above it
    // is opaque too.
    auto bitmap = Words(3, 2, {0xFF0000AAu, key, 0x8000FF00u, key, 0xFF0000BBu, 0xFF0000CCu});
    bitmap->RemoveBackground();
    // (1,0): transparent, left neighbour opaque: its colour. (2,0): left is transparent, right
    // none, above none, below (2,1) opaque. (0,1): left none, right (1,1) opaque.
    EXPECT_EQ(PixelsOf(*bitmap), (std::vector<uint32_t>{0xFF0000AAu, 0x000000AAu, 0x000000CCu, 0x000000BBu,
                                                        0xFF0000BBu, 0xFF0000CCu}));
}

TEST(Bitmap, RemoveBackgroundLeavesPixelsWithNoOpaqueNeighbour)
{
    // Both pixels match the key, so neither finds an opaque neighbour. Their alpha goes to 0 and
    // their colour stays.
    auto bitmap = Words(2, 1, {0xFF123456u, 0xFF123456u});
    bitmap->RemoveBackground();
    EXPECT_EQ(PixelsOf(*bitmap), (std::vector<uint32_t>{0x00123456u, 0x00123456u}));
}

TEST(Bitmap, SmoothEdgesTakesAlphaFortyDownToEight)
{
    // The middle pixel (alpha 40) sits between two transparent pixels.
    auto bitmap = Words(3, 1, {0x00000000u, 0x28FFFFFFu, 0x00000000u});
    // Each transparent neighbour takes 32 off the alpha, but not below 0. The left one makes 40
    // into 8; the right one finds less than 32 and leaves it.
    bitmap->SmoothEdges();
    EXPECT_EQ(bitmap->Pixel(1, 0), 0x08FFFFFFu);
    // A pixel lowered to 0 counts as transparent when the scan reaches it.
    auto chain = Words(3, 1, {0x00000000u, 0x20000001u, 0xFF000002u});
    // The scan changes the pixels in place. The first pixel takes the second from 32 to 0, and the
    // second, now transparent itself, takes the third from 0xFF to 0xDF. Working from an untouched
    // copy would give another result.
    chain->SmoothEdges();
    EXPECT_EQ(PixelsOf(*chain), (std::vector<uint32_t>{0x00000000u, 0x00000001u, 0xDF000002u}));
    // Diagonal neighbours are lowered too, once per transparent pixel round them.
    auto block = Words(2, 2, {0x00000000u, 0xFF000000u, 0x00000000u, 0xFF000000u});
    // Each right-hand pixel touches two transparent ones, one beside it and one diagonally: 255 -
    // 2 * 32 = 191, or 0xBF.
    block->SmoothEdges();
    EXPECT_EQ(PixelsOf(*block), (std::vector<uint32_t>{0x00000000u, 0xBF000000u, 0x00000000u, 0xBF000000u}));
}

TEST(Bitmap, ConstructorsApplyTheOptionsOnlyWhenExactlyOne)
{
    const std::vector<uint32_t> words = {0xFF0000AAu, 0x28FFFFFFu, 0xFF00FF00u, 0xFF00FF00u};
    auto source = Bitmap32(2, 2, words);
    // The third argument asks for background removal, the fourth for smoothing. A 2 is not taken
    // as a yes, and with removal off the 1 for smoothing has no effect either.
    auto plain = std::unique_ptr<CBitmap32>(CBitmap32::ConstructFromTBitmap32(source.get(), 2, 1));
    EXPECT_EQ(PixelsOf(*plain), words);
    // Smoothing without background removal is never applied.
    auto smoothOnly = std::unique_ptr<CBitmap32>(CBitmap32::ConstructFromTBitmap32(source.get(), 0, 1));
    EXPECT_EQ(PixelsOf(*smoothOnly), words);
    // (0,1) has a transparent pixel on its right, so it takes 0xAA from above. (1,1) takes white
    // from (1,0), whose alpha of 0x28 is enough to count as opaque.
    auto removed = std::unique_ptr<CBitmap32>(CBitmap32::ConstructFromTBitmap32(source.get(), 1, 0));
    EXPECT_EQ(PixelsOf(*removed), (std::vector<uint32_t>{0xFF0000AAu, 0x28FFFFFFu, 0x000000AAu, 0x00FFFFFFu}));
    // Removal has to come first: the source has no transparent pixel, so smoothing would find no
    // edge before it. Afterwards each upper pixel touches two cleared ones: 0xFF drops to 0xBF,
    // and 0x28 drops to 8 and stays there.
    auto smoothed = std::unique_ptr<CBitmap32>(CBitmap32::ConstructFromTBitmap32(source.get(), 1, 1));
    EXPECT_EQ(PixelsOf(*smoothed), (std::vector<uint32_t>{0xBF0000AAu, 0x08FFFFFFu, 0x000000AAu, 0x00FFFFFFu}));
}

TEST(Bitmap, ResizeTakesTheNearestColumnRoundingDown)
{
    auto three = Words(3, 1, {1, 2, 3});
    // The source column is x * old width / new width, rounded down: 0 * 3 / 2 = 0 and 1 * 3 / 2 =
    // 1, so the third pixel is never read.
    three->Resize(2, 1);
    EXPECT_EQ(PixelsOf(*three), (std::vector<uint32_t>{1, 2}));
    auto two = Words(2, 1, {1, 2});
    two->Resize(4, 1);
    EXPECT_EQ(PixelsOf(*two), (std::vector<uint32_t>{1, 1, 2, 2}));
    EXPECT_EQ(two->GetWidth(), 4);
    EXPECT_EQ(two->GetData().size, 16);
    auto tall = Words(1, 2, {5, 6});
    // Rows follow the same rule: 0 * 2 / 3 = 0, 1 * 2 / 3 = 0 and 2 * 2 / 3 = 1, so the first row
    // appears twice.
    tall->Resize(2, 3);
    EXPECT_EQ(PixelsOf(*tall), (std::vector<uint32_t>{5, 5, 5, 5, 6, 6}));
    // A negative size is ignored and the bitmap keeps its pixels, whereas 0 x 0 is carried out and
    // empties it.
    tall->Resize(-1, 2);
    EXPECT_EQ(tall->GetWidth(), 2);
    tall->Resize(0, 0);
    EXPECT_EQ(tall->GetWidth(), 0);
    EXPECT_EQ(tall->GetData().size, 0);
}

TEST(Bitmap, OpaqueBoundsOfATransparentBitmapStayInverted)
{
    auto clear = Words(10, 5, std::vector<uint32_t>(50, 0x00FFFFFFu));
    // The bounds start inverted, left and top at the last column and row and right and bottom at
    // 0, and just pixels with alpha move them. With none, left stays greater than right, which
    // tells the caller that nothing was found. The caller owns the returned rectangle.
    std::unique_ptr<BitmapRect> bounds(clear->GetOpaqueBounds());
    EXPECT_EQ(bounds->left, 9);
    EXPECT_EQ(bounds->top, 4);
    EXPECT_EQ(bounds->right, 0);
    EXPECT_EQ(bounds->bottom, 0);

    std::vector<uint32_t> words(50, 0);
    // Marks (3,2) and (6,3) through y * 10 + x. An alpha of 1 is enough to count, and right and
    // bottom are the last such column and row, not one past them.
    words[2 * 10 + 3] = 0x01000000u;
    words[3 * 10 + 6] = 0xFF000000u;
    auto some = Words(10, 5, words);
    std::unique_ptr<BitmapRect> found(some->GetOpaqueBounds());
    EXPECT_EQ(found->left, 3);
    EXPECT_EQ(found->top, 2);
    EXPECT_EQ(found->right, 6);
    EXPECT_EQ(found->bottom, 3);

    // Without pixels, left and top are 0 and not -1.
    auto empty = Words(0, 0, {});
    std::unique_ptr<BitmapRect> zero(empty->GetOpaqueBounds());
    EXPECT_EQ(zero->left, 0);
    EXPECT_EQ(zero->top, 0);
}

TEST(Bitmap, AlphaFromLuminanceCoversOnlyTheOverlap)
{
    auto bitmap = Words(3, 2, std::vector<uint32_t>(6, 0xC0102030u));
    auto mask = Words(2, 1, {0x00030303u, 0x00FFFFFFu});  // luminance 3 and 255
    // The new alpha is the lower of the old one and the mask's luminance: 3 replaces 0xC0, while
    // 255 leaves it. The mask's own alpha of 0 plays no part, and the four pixels outside the 2 x
    // 1 mask keep theirs.
    bitmap->SetAlphaFromLuminance(mask.get());
    EXPECT_EQ(PixelsOf(*bitmap), (std::vector<uint32_t>{0x03102030u, 0xC0102030u, 0xC0102030u, 0xC0102030u,
                                                        0xC0102030u, 0xC0102030u}));
    auto odd = Words(1, 1, {0x00010200u});  // (0 + 2 + 1) / 3 = 1
    bitmap->SetAlphaFromLuminance(odd.get());
    EXPECT_EQ(bitmap->Pixel(0, 0), 0x01102030u);
    // Without a mask the call does nothing.
    bitmap->SetAlphaFromLuminance(nullptr);
    EXPECT_EQ(bitmap->Pixel(0, 0), 0x01102030u);
}

TEST(Bitmap, SubRectCopyAssignAndToTBitmap32)
{
    auto bitmap = Words(3, 2, {1, 2, 3, 4, 5, 6});
    // The arguments are x, y, width and height. A rectangle that reaches past the edge is refused,
    // not clipped: below, 2 + 2 passes the width of 3 and 1 + 2 the height of 2.
    std::unique_ptr<CBitmap32> sub(CBitmap32::ConstructSubRect(bitmap.get(), 1, 0, 2, 2));
    ASSERT_TRUE(sub->IsValid());
    EXPECT_EQ(PixelsOf(*sub), (std::vector<uint32_t>{2, 3, 5, 6}));
    EXPECT_FALSE(std::unique_ptr<CBitmap32>(CBitmap32::ConstructSubRect(bitmap.get(), 2, 0, 2, 1))->IsValid());
    EXPECT_FALSE(std::unique_ptr<CBitmap32>(CBitmap32::ConstructSubRect(bitmap.get(), 0, 1, 1, 2))->IsValid());
    EXPECT_FALSE(std::unique_ptr<CBitmap32>(CBitmap32::ConstructSubRect(nullptr, 0, 0, 1, 1))->IsValid());

    std::unique_ptr<CBitmap32> copy(CBitmap32::ConstructCopy(bitmap.get()));
    EXPECT_EQ(PixelsOf(*copy), PixelsOf(*bitmap));
    EXPECT_NE(copy->GetData().pixels, bitmap->GetData().pixels);
    // Assign takes over the size together with the pixels, so the 3 x 2 copy becomes 2 x 2.
    copy->Assign(sub.get());
    EXPECT_EQ(copy->GetWidth(), 2);
    EXPECT_EQ(PixelsOf(*copy), PixelsOf(*sub));

    auto colours = Words(2, 1, {0x44332211u, 0x88776655u});
    // The new bitmap belongs to the caller. Its bytes are the words with the low byte first, so
    // 0x44332211 is stored as 11 22 33 44.
    std::unique_ptr<TBitmap> out(colours->ToTBitmap32());
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(out->GetFormat(), 7);
    EXPECT_EQ(out->GetWidth(), 2);
    EXPECT_EQ(out->GetHeight(), 1);
    EXPECT_EQ(Bytes(out->RowStart(), out->RowStart() + 8), (Bytes{0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88}));
}

TEST(Bitmap, InvalidBitmapsIgnoreEveryOperation)
{
    // Construction from null gives an object without pixels, on which the calls below must do
    // nothing, also when it serves as its own mask.
    std::unique_ptr<CBitmap32> invalid(CBitmap32::ConstructOpaque(nullptr, 1, 1));
    ASSERT_FALSE(invalid->IsValid());
    invalid->RemoveBackground();
    invalid->SmoothEdges();
    invalid->Resize(4, 4);
    invalid->SetAlphaFromLuminance(invalid.get());
    EXPECT_EQ(invalid->GetWidth(), 0);
    EXPECT_EQ(invalid->ToTBitmap32(), nullptr);
    // An invalid bitmap still returns a rectangle for the caller to delete, while ToTBitmap32
    // above gives null.
    std::unique_ptr<BitmapRect> bounds(invalid->GetOpaqueBounds());
    EXPECT_EQ(bounds->left, 0);
    EXPECT_EQ(bounds->right, 0);
    std::unique_ptr<CBitmap32> copy(CBitmap32::ConstructCopy(invalid.get()));
    EXPECT_FALSE(copy->IsValid());
    auto valid = Words(1, 1, {7});
    // Invalidity is copied like any other state: the target gives up its pixel and becomes invalid
    // too.
    valid->Assign(invalid.get());
    EXPECT_FALSE(valid->IsValid());
}

}  // namespace
