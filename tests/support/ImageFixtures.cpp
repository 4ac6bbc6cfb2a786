/*
 * Builds small PNG, JPEG, GIF and BMP files in memory as byte vectors, for tests that need image
 * input. The full encoders hand pixels to libpng, libjpeg and giflib, whose output is gathered
 * into a Bytes value; BMP files, single PNG chunks and the header-only files are put together byte
 * by byte. The helpers in the unnamed namespace write integers in a given byte order, adapt the
 * libraries' write callbacks and set up compression. SeedImages sits on top and runs the encoders
 * over a fixed set of tiny images. No state is kept between calls, so the same input gives the
 * same layout and pixels.
 */
#include "support/ImageFixtures.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

#include <gif_lib.h>
#include <jpeglib.h>
#include <png.h>
#include <zlib.h>

namespace fixtures {

namespace {

// Most significant byte first, the order PNG uses: 0x01020304 is appended as 01 02 03 04.
void PutU32BE(Bytes& out, uint32_t v)
{
    for (int i = 3; i >= 0; --i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
// Least significant byte first, the order BMP uses: 0x01020304 is appended as 04 03 02 01.
void PutU32LE(Bytes& out, uint32_t v)
{
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
void PutU16LE(Bytes& out, uint16_t v)
{
    out.push_back(static_cast<uint8_t>(v));
    out.push_back(static_cast<uint8_t>(v >> 8));
}

// ---- PNG ----

void PngWrite(png_structp png, png_bytep data, size_t count)
{
    // EncodePNG registered the address of its output vector as the io pointer, so the vector must
    // outlive the write struct.
    auto* out = static_cast<Bytes*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + count);
}
// Nothing to flush, as PngWrite has already appended the bytes to the vector.
void PngFlush(png_structp) {}

// Samples per pixel for a PNG colour type. The default covers grey (0) and palette (3), which
// store one value per pixel; EncodePNG needs the count to work out its row stride.
int PngChannels(int colourType)
{
    switch (colourType) {
    case 2: return 3;
    case 4: return 2;
    case 6: return 4;
    default: return 1;
    }
}

// ---- JPEG ----

void JpegSetUp(jpeg_compress_struct& cinfo, const JpegImage& image)
{
    cinfo.image_width = static_cast<JDIMENSION>(image.width);
    cinfo.image_height = static_cast<JDIMENSION>(image.height);
    cinfo.input_components = image.components;
    cinfo.in_color_space = image.components == 1 ? JCS_GRAYSCALE : image.components == 4 ? JCS_CMYK : JCS_RGB;
    // jpeg_set_defaults picks the file's colour space from in_color_space, so that must be set
    // first. It also resets the quality tables and scan script, so quality and progression have to
    // follow it.
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, image.quality, TRUE);
    if (image.progressive) jpeg_simple_progression(&cinfo);
}

// Feeds the rows one at a time; jpeg_write_scanlines advances next_scanline, which ends the loop.
// The samples are packed without padding and must hold width * height * components bytes, which is
// not checked here.
void JpegWriteRows(jpeg_compress_struct& cinfo, const JpegImage& image)
{
    const size_t stride = static_cast<size_t>(image.width) * static_cast<size_t>(image.components);
    while (cinfo.next_scanline < cinfo.image_height) {
        JSAMPROW row = const_cast<JSAMPROW>(image.samples.data() + cinfo.next_scanline * stride);
        jpeg_write_scanlines(&cinfo, &row, 1);
    }
}

// Copies a buffer made by jpeg_mem_dest and releases it. The library allocates it with malloc,
// hence std::free. Pointer and size are final only once the stream is ended, by
// jpeg_finish_compress or jpeg_write_tables.
Bytes TakeJpegBuffer(unsigned char* buffer, unsigned long size)
{
    Bytes out(buffer, buffer + size);
    std::free(buffer);
    return out;
}

// ---- GIF ----

int GifWrite(GifFileType* gif, const GifByteType* data, int count)
{
    auto* out = static_cast<Bytes*>(gif->UserData);
    out->insert(out->end(), data, data + count);
    // giflib takes a count other than the one it asked for as a write error.
    return count;
}

// An empty list gives nullptr, which giflib reads as "no colour table". GifMakeMapObject refuses
// sizes that are not a power of two, so three colours throw. The caller owns the map and frees it
// with GifFreeMapObject.
ColorMapObject* MakeMap(const std::vector<GifColour>& colours)
{
    if (colours.empty()) return nullptr;
    std::vector<GifColorType> entries;
    for (const GifColour& c : colours) entries.push_back({c.r, c.g, c.b});
    ColorMapObject* map = GifMakeMapObject(static_cast<int>(entries.size()), entries.data());
    if (map == nullptr) throw std::runtime_error("GIF colour tables take a power of two entries");
    return map;
}

void GifCheck(int result, const char* what)
{
    if (result == GIF_ERROR) throw std::runtime_error(std::string("giflib: ") + what);
}

}  // namespace

Bytes PNGChunk(const char type[4], const Bytes& data)
{
    Bytes out;
    // The length counts the data alone, without type or checksum, while the CRC below covers type
    // and data. That is why the two are joined in body first.
    PutU32BE(out, static_cast<uint32_t>(data.size()));
    Bytes body(type, type + 4);
    body.insert(body.end(), data.begin(), data.end());
    out.insert(out.end(), body.begin(), body.end());
    PutU32BE(out, static_cast<uint32_t>(crc32(0, body.data(), static_cast<uInt>(body.size()))));
    return out;
}

// Gives a file with signature, IHDR, an empty IDAT and IEND, but no pixels. The values go in
// unchecked and nothing is allocated for them, so huge or odd sizes can be declared at no cost.
Bytes PNGHeaderOnly(uint32_t width, uint32_t height, int bitDepth, int colourType)
{
    Bytes out = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    Bytes ihdr;
    PutU32BE(ihdr, width);
    PutU32BE(ihdr, height);
    ihdr.push_back(static_cast<uint8_t>(bitDepth));
    ihdr.push_back(static_cast<uint8_t>(colourType));
    // Compression method, filter method and interlace method, all zero.
    ihdr.push_back(0);
    ihdr.push_back(0);
    ihdr.push_back(0);
    Bytes chunk = PNGChunk("IHDR", ihdr);
    out.insert(out.end(), chunk.begin(), chunk.end());
    chunk = PNGChunk("IDAT", {});
    out.insert(out.end(), chunk.begin(), chunk.end());
    chunk = PNGChunk("IEND", {});
    out.insert(out.end(), chunk.begin(), chunk.end());
    return out;
}

Bytes EncodePNG(const PngImage& image)
{
    Bytes out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // Has to come before the calls that write, since libpng's default error handler jumps to the
    // point saved here.
    if (setjmp(png_jmpbuf(png)) != 0) {
        png_destroy_write_struct(&png, &info);
        throw std::runtime_error("libpng could not write the fixture");
    }
    png_set_write_fn(png, &out, PngWrite, PngFlush);
    png_set_IHDR(png, info, static_cast<png_uint_32>(image.width), static_cast<png_uint_32>(image.height),
                 image.bitDepth, image.colourType, image.interlace ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    std::vector<png_color> palette;
    // Three bytes make one entry; the bound i + 2 drops an incomplete entry at the end.
    for (size_t i = 0; i + 2 < image.palette.size(); i += 3)
        palette.push_back({image.palette[i], image.palette[i + 1], image.palette[i + 2]});
    if (!palette.empty()) png_set_PLTE(png, info, palette.data(), static_cast<int>(palette.size()));
    // One alpha per palette entry, from entry 0 on. The list may be shorter than the palette, and
    // entries beyond it are opaque.
    if (!image.alphas.empty())
        png_set_tRNS(png, info, const_cast<png_bytep>(image.alphas.data()), static_cast<int>(image.alphas.size()), nullptr);
    png_write_info(png, info);
    // Bits per row rounded up to whole bytes: 10 pixels of 1-bit grey take (10 + 7) / 8 = 2 bytes.
    // 16-bit samples must already be big-endian, as no byte swap is asked for.
    const size_t stride =
        (static_cast<size_t>(image.width) * PngChannels(image.colourType) * static_cast<size_t>(image.bitDepth) + 7) / 8;
    std::vector<png_bytep> rows;
    for (int32_t r = 0; r < image.height; ++r) rows.push_back(const_cast<png_bytep>(image.rows.data() + r * stride));
    // The rows are given in plain top to bottom order even for an interlaced image;
    // png_write_image makes the Adam7 passes itself.
    png_write_image(png, rows.data());
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return out;
}

Bytes EncodePNGRGBA(int32_t width, int32_t height, const Bytes& rgba)
{
    PngImage image;
    image.width = width;
    image.height = height;
    image.colourType = 6;
    image.rows = rgba;
    return EncodePNG(image);
}

// Every channel is a function of the position, wrapped to a byte: x = 2, y = 1 gives 15, 8, 3,
// 252. Red moves by 7 per column but 1 per row, so swapped axes change the picture.
Bytes PatternRGBA(int32_t width, int32_t height)
{
    Bytes out;
    for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < width; ++x) {
            out.push_back(static_cast<uint8_t>(x * 7 + y));
            out.push_back(static_cast<uint8_t>(y * 5 + 3));
            out.push_back(static_cast<uint8_t>(x ^ y));
            out.push_back(static_cast<uint8_t>(255 - x - y));
        }
    return out;
}

Bytes EncodeJPEG(const JpegImage& image)
{
    jpeg_compress_struct cinfo;
    jpeg_error_mgr error;
    // The error manager must be in place before jpeg_create_compress, which may already report
    // through it. The standard one prints a message and exits the process, so a libjpeg failure
    // does not surface as an exception.
    cinfo.err = jpeg_std_error(&error);
    jpeg_create_compress(&cinfo);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    // With a null buffer and size 0 the library allocates and grows the memory itself.
    jpeg_mem_dest(&cinfo, &buffer, &size);
    JpegSetUp(cinfo, image);
    jpeg_start_compress(&cinfo, TRUE);
    JpegWriteRows(cinfo, image);
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    return TakeJpegBuffer(buffer, size);
}

// Gives two streams back to back: one with only the quantisation and Huffman tables, then the
// image without them. A decoder has to keep the tables from the first to read the second.
Bytes EncodeJPEGTablesFirst(const JpegImage& image)
{
    jpeg_compress_struct cinfo;
    jpeg_error_mgr error;
    cinfo.err = jpeg_std_error(&error);
    jpeg_create_compress(&cinfo);
    unsigned char* tables = nullptr;
    unsigned long tablesSize = 0;
    jpeg_mem_dest(&cinfo, &tables, &tablesSize);
    JpegSetUp(cinfo, image);
    // Ends the first stream and marks the tables as sent. JpegSetUp must not run again after this,
    // as setting the quality would mark the quantisation tables unsent.
    jpeg_write_tables(&cinfo);
    Bytes out = TakeJpegBuffer(tables, tablesSize);
    unsigned char* body = nullptr;
    unsigned long bodySize = 0;
    jpeg_mem_dest(&cinfo, &body, &bodySize);
    // FALSE keeps the tables' sent marks, so they are left out of this stream; TRUE would write
    // them again.
    jpeg_start_compress(&cinfo, FALSE);
    JpegWriteRows(cinfo, image);
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    Bytes rest = TakeJpegBuffer(body, bodySize);
    out.insert(out.end(), rest.begin(), rest.end());
    return out;
}

// Splits an 8 x 8 grey image into 694 progressive scans: one for the DC coefficient and 11 for
// each of the 63 AC coefficients. The file stays tiny while a decoder has to make many passes.
Bytes EncodeJPEGManyScans()
{
    JpegImage image;
    image.width = image.height = 8;
    image.components = 1;
    for (int i = 0; i < 64; ++i) image.samples.push_back(static_cast<uint8_t>(i * 4));
    std::vector<jpeg_scan_info> scans;
    scans.push_back({1, {0}, 0, 0, 0, 0});
    for (int k = 1; k < 64; ++k) {
        // Coefficient k is first sent without its 10 lowest bits, then each refinement scan adds
        // one bit, from 10 to 9 down to 1 to 0.
        scans.push_back({1, {0}, k, k, 0, 10});
        for (int a = 10; a >= 1; --a) scans.push_back({1, {0}, k, k, a, a - 1});
    }
    jpeg_compress_struct cinfo;
    jpeg_error_mgr error;
    cinfo.err = jpeg_std_error(&error);
    jpeg_create_compress(&cinfo);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&cinfo, &buffer, &size);
    JpegSetUp(cinfo, image);
    // Set after JpegSetUp, because jpeg_set_defaults clears the script. Only the pointer is
    // stored, so scans must live until compression ends.
    cinfo.scan_info = scans.data();
    cinfo.num_scans = static_cast<int>(scans.size());
    jpeg_start_compress(&cinfo, TRUE);
    JpegWriteRows(cinfo, image);
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    return TakeJpegBuffer(buffer, size);
}

// Overwrites the size in the first frame header found and leaves the compressed data as it was, so
// the declared size need not match it. Works on its own copy; input without a frame header, or too
// short for one, throws.
Bytes PatchJPEGSize(Bytes jpeg, uint16_t width, uint16_t height)
{
    // Starts behind the two-byte start marker; i + 9 < size keeps the last write, at i + 8, in
    // range.
    for (size_t i = 2; i + 9 < jpeg.size(); ++i) {
        const uint8_t m = jpeg[i + 1];
        // C0 to CF are frame headers except C4 (Huffman tables), C8 (reserved) and CC (arithmetic
        // conditioning).
        if (jpeg[i] == 0xFF && m >= 0xC0 && m <= 0xCF && m != 0xC4 && m != 0xC8 && m != 0xCC) {
            // FF Cn, length (2), precision (1), height (2), width (2)
            jpeg[i + 5] = static_cast<uint8_t>(height >> 8);
            // Height comes before width, high byte first: a height of 300 is stored as 01 2C.
            jpeg[i + 6] = static_cast<uint8_t>(height);
            jpeg[i + 7] = static_cast<uint8_t>(width >> 8);
            jpeg[i + 8] = static_cast<uint8_t>(width);
            return jpeg;
        }
    }
    throw std::runtime_error("no frame header in the JPEG");
}

Bytes EncodeGIF(const GifImage& image)
{
    Bytes out;
    int error = 0;
    GifFileType* gif = EGifOpen(&out, GifWrite, &error);
    if (gif == nullptr) throw std::runtime_error("giflib could not open an encoder");
    // Selects GIF89a, which control blocks need. It must precede the screen descriptor, as that
    // call writes the signature.
    EGifSetGifVersion(gif, true);
    ColorMapObject* global = MakeMap(image.globalColours);
    GifCheck(EGifPutScreenDesc(gif, image.screenWidth, image.screenHeight, 8, 0, global), "screen");
    for (const GifFrame& frame : image.frames) {
        // A negative controlFlags leaves the control block out. The block applies to the image
        // after it, so it goes before the image descriptor. Its bytes are the flags, a two-byte
        // delay of 0 and the transparent index, which counts only when flag bit 0 is set.
        if (frame.controlFlags >= 0) {
            const uint8_t control[4] = {static_cast<uint8_t>(frame.controlFlags), 0, 0, frame.transparentIndex};
            GifCheck(EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, 4, control), "control block");
        }
        ColorMapObject* local = MakeMap(frame.localColours);
        GifCheck(EGifPutImageDesc(gif, frame.left, frame.top, frame.width, frame.height, frame.interlace, local), "image");
        // giflib has taken its own copy of the table, so ours can go at once; a null map is
        // accepted.
        GifFreeMapObject(local);
        // Lines in the order the file stores them.
        std::vector<int32_t> order;
        // giflib sets the interlace flag but writes lines in the order it gets them, so the four
        // passes are made here. Ten rows go out as 0, 8, then 4, then 2, 6, then 1, 3, 5, 7, 9.
        if (frame.interlace) {
            const int32_t offsets[] = {0, 4, 2, 1}, jumps[] = {8, 8, 4, 2};
            for (int pass = 0; pass < 4; ++pass)
                for (int32_t r = offsets[pass]; r < frame.height; r += jumps[pass]) order.push_back(r);
        } else {
            for (int32_t r = 0; r < frame.height; ++r) order.push_back(r);
        }
        for (int32_t r : order) {
            // EGifPutLine wants a writable line, so each row is copied out of the const frame. The
            // indices must hold width * height entries.
            Bytes line(frame.indices.begin() + r * frame.width, frame.indices.begin() + (r + 1) * frame.width);
            GifCheck(EGifPutLine(gif, line.data(), frame.width), "line");
        }
    }
    GifFreeMapObject(global);
    // Writes the trailer and frees the encoder, so out is complete only after this call.
    GifCheck(EGifCloseFile(gif, &error), "close");
    return out;
}

// Fourteen bytes: signature, screen size, three descriptor bytes and the trailer 0x3B, with no
// image in between.
Bytes GIFHeaderOnly(uint16_t width, uint16_t height)
{
    Bytes out = {'G', 'I', 'F', '8', '9', 'a'};
    PutU16LE(out, width);
    PutU16LE(out, height);
    out.push_back(0x70);  // no global table
    out.push_back(0);
    out.push_back(0);
    out.push_back(0x3B);
    return out;
}

Bytes EncodeBMP(const BmpImage& image)
{
    // Rows are padded to a multiple of 4 bytes: 3 pixels of 24 bits take 9 bytes, stored as 12.
    // The division drops a remainder, so width * bits must be a multiple of 8.
    const uint32_t rowBytes = static_cast<uint32_t>(image.width) * static_cast<uint32_t>(image.bits) / 8;
    const uint32_t padded = (rowBytes + 3) / 4 * 4;
    const uint32_t tableBytes = static_cast<uint32_t>(image.palette.size());
    // File header, info header and colour table come before the pixels. A 3 x 2 image of 24 bits
    // has offset 54 and file size 54 + 2 * 12 = 78.
    const uint32_t offset = 14 + 40 + tableBytes;
    const uint32_t fileSize = offset + padded * static_cast<uint32_t>(image.height);
    Bytes out = {'B', 'M'};
    PutU32LE(out, fileSize);
    PutU32LE(out, 0);
    PutU32LE(out, offset);
    PutU32LE(out, 40);
    PutU32LE(out, static_cast<uint32_t>(image.width));
    // A positive height means the bottom row is stored first, which the loop at the end follows.
    PutU32LE(out, static_cast<uint32_t>(image.height));
    PutU16LE(out, 1);
    PutU16LE(out, static_cast<uint16_t>(image.bits));
    PutU32LE(out, 0);                     // compression
    PutU32LE(out, padded * static_cast<uint32_t>(image.height));
    PutU32LE(out, 2835);                  // 72 dpi
    PutU32LE(out, 2835);
    PutU32LE(out, image.coloursUsed);
    PutU32LE(out, 0);
    out.insert(out.end(), image.palette.begin(), image.palette.end());
    // image.pixels holds the top row first and has no padding, so rows are taken in reverse and
    // filled up with zeros. Pixel bytes are copied unswapped and so must already be in BMP's blue,
    // green, red order.
    for (int32_t r = image.height - 1; r >= 0; --r) {
        const auto first = image.pixels.begin() + static_cast<ptrdiff_t>(r) * rowBytes;
        out.insert(out.end(), first, first + rowBytes);
        for (uint32_t k = rowBytes; k < padded; ++k) out.push_back(0);
    }
    return out;
}

std::vector<NamedImage> SeedImages()
{
    std::vector<NamedImage> seeds;

    // PNG: every colour type, low-bit grey, 16 bits, palette with and without tRNS, interlace.
    seeds.push_back({"rgba.png", EncodePNGRGBA(4, 3, PatternRGBA(4, 3))});
    {
        PngImage rgb{.width = 3, .height = 2, .colourType = 2, .bitDepth = 8};
        for (int i = 0; i < 18; ++i) rgb.rows.push_back(static_cast<uint8_t>(i * 13));
        seeds.push_back({"rgb.png", EncodePNG(rgb)});
    }
    {
        // Ten 1-bit pixels fill two bytes per row; the low six bits of the second byte are
        // padding.
        PngImage grey{.width = 10, .height = 2, .colourType = 0, .bitDepth = 1, .rows = {0xA5, 0x40, 0x0F, 0xC0}};
        seeds.push_back({"grey1.png", EncodePNG(grey)});
    }
    {
        // Two pixels of two 16-bit samples make 8 bytes per row. High and low bytes differ in each
        // sample, such as 0x0011 and 0x2233, so a wrong byte order shows.
        PngImage grey16{.width = 2, .height = 2, .colourType = 4, .bitDepth = 16};
        for (int i = 0; i < 16; ++i) grey16.rows.push_back(static_cast<uint8_t>(0x11 * i));
        seeds.push_back({"greyalpha16.png", EncodePNG(grey16)});
    }
    {
        // Two indices per byte: the rows read 0 1 2 3 and 3 2 1 0. Entry 0 is transparent, entry 1
        // half so, and entries 2 and 3 have no alpha listed.
        PngImage palette{.width = 4, .height = 2, .colourType = 3, .bitDepth = 4, .rows = {0x01, 0x23, 0x32, 0x10},
                         .palette = {255, 0, 0, 0, 255, 0, 0, 0, 255, 9, 9, 9}, .alphas = {0, 128}};
        seeds.push_back({"palette-trns.png", EncodePNG(palette)});
    }
    {
        // Nine by nine is large enough for all seven Adam7 passes to hold pixels.
        PngImage interlaced{.width = 9, .height = 9, .colourType = 6, .bitDepth = 8, .interlace = true,
                            .rows = PatternRGBA(9, 9)};
        seeds.push_back({"interlaced.png", EncodePNG(interlaced)});
    }
    seeds.push_back({"scaled.png", EncodePNGRGBA(8, 4, PatternRGBA(8, 4))});

    // JPEG: colour, grey, CMYK, progressive, tables first.
    {
        JpegImage colour{.width = 16, .height = 8, .components = 3, .quality = 90};
        for (int i = 0; i < 16 * 8 * 3; ++i) colour.samples.push_back(static_cast<uint8_t>(i * 3));
        seeds.push_back({"colour.jpg", EncodeJPEG(colour)});
        colour.progressive = true;
        seeds.push_back({"progressive.jpg", EncodeJPEG(colour)});
        // Put back so that the tables-first file is a baseline one.
        colour.progressive = false;
        seeds.push_back({"tables-first.jpg", EncodeJPEGTablesFirst(colour)});
    }
    {
        JpegImage grey{.width = 8, .height = 8, .components = 1, .quality = 75, .samples = Bytes(64, 0x80)};
        seeds.push_back({"grey.jpg", EncodeJPEG(grey)});
        JpegImage cmyk{.width = 8, .height = 8, .components = 4, .quality = 75, .samples = Bytes(256, 0x40)};
        seeds.push_back({"cmyk.jpg", EncodeJPEG(cmyk)});
    }

    // GIF: global table, local table with transparency, interlaced, two frames.
    const std::vector<GifColour> four = {{0, 0, 0}, {255, 0, 0}, {0, 255, 0}, {0, 0, 255}};
    {
        GifImage gif{.screenWidth = 4, .screenHeight = 2, .globalColours = four};
        gif.frames.push_back({.width = 4, .height = 2, .indices = {0, 1, 2, 3, 3, 2, 1, 0}});
        seeds.push_back({"global.gif", EncodeGIF(gif)});
    }
    {
        GifImage gif{.screenWidth = 3, .screenHeight = 3, .globalColours = four};
        // The local table replaces the global one for this frame. Index 1 is transparent, which
        // leaves the five pixels with index 0 visible.
        gif.frames.push_back({.width = 3, .height = 3, .localColours = {{10, 20, 30}, {40, 50, 60}},
                              .indices = {0, 1, 0, 1, 0, 1, 0, 1, 0}, .controlFlags = 1, .transparentIndex = 1});
        seeds.push_back({"local-transparent.gif", EncodeGIF(gif)});
    }
    {
        GifImage gif{.screenWidth = 2, .screenHeight = 10, .globalColours = four};
        GifFrame frame{.width = 2, .height = 10, .interlace = true};
        // With two pixels per row, i / 2 is the row number, so row 5 gets index 1. Neighbouring
        // rows differ, which makes a wrong interlace order visible.
        for (int i = 0; i < 20; ++i) frame.indices.push_back(static_cast<uint8_t>(i / 2 % 4));
        // push_back stores a copy, so the changes below affect the second frame only.
        gif.frames.push_back(frame);
        frame.interlace = false;
        frame.controlFlags = 1;
        gif.frames.push_back(frame);
        seeds.push_back({"interlaced-two-frames.gif", EncodeGIF(gif)});
    }

    // BMP: 24 bits with padded rows, 32 bits, 8 bits with a colour table.
    {
        BmpImage bmp{.width = 3, .height = 2, .bits = 24};
        for (int i = 0; i < 18; ++i) bmp.pixels.push_back(static_cast<uint8_t>(i * 11));
        seeds.push_back({"rgb24.bmp", EncodeBMP(bmp)});
    }
    {
        BmpImage bmp{.width = 2, .height = 2, .bits = 32, .pixels = PatternRGBA(2, 2)};
        seeds.push_back({"rgb32.bmp", EncodeBMP(bmp)});
    }
    {
        // Table entries are blue, green, red and a zero byte, so the four colours are red, green,
        // blue and a dark grey.
        BmpImage bmp{.width = 4, .height = 2, .bits = 8, .pixels = {0, 1, 2, 3, 3, 2, 1, 0},
                     .palette = {0, 0, 255, 0, 0, 255, 0, 0, 255, 0, 0, 0, 7, 7, 7, 0}, .coloursUsed = 4};
        seeds.push_back({"palette8.bmp", EncodeBMP(bmp)});
    }
    return seeds;
}

}  // namespace fixtures
