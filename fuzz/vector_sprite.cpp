// libFuzzer target over the vector sprite reader: the input is the vector data of a vector
// sprite (the block after a kind-1 record's frame entries, or a whole ".kxs" file), read whole
// with its bitmaps decoded (JPEG with shared tables, PNG, GIF, colour-mapped and direct images
// and their alpha planes). What reads is walked as drawing walks it: shapes, fill styles and the
// bitmap items they name, parts, frames and the shapes their objects name, masks. Every input
// either reads or is refused; nothing may read or write outside what it was given.
#include <bit>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "gfx/ImageDecode.h"
#include "QuietConsoles.h"
#include "platform/DataReader.h"
#include "sprite/VectorSprite.h"
#include "vm/RuntimeError.h"

namespace {


void Walk(const VectorSpriteData& d)
{
    volatile uint32_t sum = 0;
    for (const VectorItem& item : d.items) {
        if (!item.pixels.empty() && item.pixels.size() != static_cast<size_t>(item.width) * static_cast<size_t>(item.height) * 4) std::abort();
        for (const VectorSubShape& s : item.subShapes) {
            for (const VectorFillStyle& f : s.fills) {
                if (f.bitmapItem >= 0 && (static_cast<size_t>(f.bitmapItem) >= d.items.size() || d.items[static_cast<size_t>(f.bitmapItem)].type != 2))
                    std::abort();
                if (f.type == 2)
                    for (int32_t r = 0; r < 256; r += 51) sum = sum + VectorSprite_RampColour(f.stops, r);
            }
            for (const VectorPart& p : s.parts)
                // A vertex is any float the data holds: its bits are read, not converted.
                for (uint16_t i : p.triangles) sum = sum + (i < p.vertices.size() / 2 ? std::bit_cast<uint32_t>(p.vertices[2 * i]) : 0u);
        }
    }
    for (const VectorFrame& f : d.frames)
        for (const VectorObject& o : f.objects)
            if (o.shapeId != 0 && (o.shapeIndex < 0 || static_cast<size_t>(o.shapeIndex) >= d.items.size())) std::abort();
    for (const std::vector<uint8_t>& m : d.masks)
        if (m.size() != static_cast<size_t>(d.width) * static_cast<size_t>(d.height)) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    QuietConsoles();
    // A JPEG library error is a runtime error: captured, it only sets the flag.
    VM_SetErrorCapture(true);
    ImageDecode_SetPixelLimit(int64_t{1024} * 1024);
    ImageDecode_SetPngChecksums(false);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // A block of exactly the input's size: a read one byte past it is caught.
    uint8_t* copy = static_cast<uint8_t*>(std::malloc(size > 0 ? size : 1));
    if (size > 0) std::memcpy(copy, data, size);
    DataReader reader(copy, static_cast<int64_t>(size));
    VectorSpriteData vector;
    if (VectorSprite_Read(reader, &vector)) Walk(vector);
    VM_ClearErrorFlag();
    std::free(copy);
    return 0;
}
