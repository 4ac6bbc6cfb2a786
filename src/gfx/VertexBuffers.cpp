// The vertex-buffer table, the checked and unchecked element writers, freezing, drawing and
// the creation from binary buffers. Every write and copy stays inside the buffer's block,
// whichever writer set is installed: the unchecked writers skip what they cannot do safely
// instead of validating it.
#include "gfx/VertexBuffers.h"

#include <cstring>

#include "data/Buffer.h"
#include "data/Buffers.h"
#include "gfx/BuiltinSupport.h"
#include "gfx/Graphics.h"
#include "gfx/Shaders.h"
#include "gfx/VertexFormats.h"
#include "platform/Colour.h"
#include "platform/Console.h"
#include "platform/MemoryManager.h"
#include "render/RenderBackend.h"
#include "vm/RuntimeError.h"

namespace {

// The table maps an id to a heap-allocated buffer by position. A null item is a free slot, and the
// table owns the buffers it points to. It starts empty, with no allocation until the first
// creation.
struct BufferTable {
    VertexBuffer** items = nullptr;
    int32_t capacity = 0;
};
BufferTable g_buffers;

// Blocks never grow past what a binary buffer may hold.
constexpr int64_t kMaxBlock = kBufferMaxSize;

// Answers 0 for an id without a format, so callers must treat 0 as "no layout" and not divide by
// it.
int32_t StrideOf(int32_t formatId)
{
    const VertexFormat* f = VertexFormat_Get(static_cast<uint32_t>(formatId));
    return f != nullptr ? f->stride : 0;
}

// Vertices of the contents that lie inside the block (a buffer begun again in another format
// keeps its old contents format, so the count alone could reach past the block).
int32_t DrawableCount(const VertexBuffer* b, int32_t stride)
{
    // For example, a block of 128 bytes with a stride of 24 fits 5 vertices, so a count of 7 is
    // cut to 5. A zero stride is caught first because the next step divides by it.
    if (stride <= 0 || b->vertexCount <= 0) return 0;
    const int64_t fit = static_cast<int64_t>(b->capacity) / stride;
    return static_cast<int32_t>(b->vertexCount < fit ? b->vertexCount : fit);
}

// Grows the block so that bytes more fit at the write position; false when it cannot.
bool Room(VertexBuffer* b, int64_t bytes)
{
    // A frozen buffer has given up its block, so there is nothing to grow.
    if (b->data == nullptr) return false;
    // The sum is made in 64 bits so that a large write position cannot wrap round and pass the
    // capacity test.
    const int64_t need = static_cast<int64_t>(b->writePosition) + bytes;
    if (need <= b->capacity) return true;
    // Growing by half keeps the number of reallocations low when vertices arrive one at a time.
    // With a capacity of 100, a write position of 90 and 20 bytes asked for, the need is 110 and
    // the new block has 170 bytes.
    int64_t grown = static_cast<int64_t>(b->capacity) + b->capacity / 2 + bytes;
    if (grown < need) grown = need;
    if (grown > kMaxBlock) grown = kMaxBlock;
    // The limit has cut the block below the need: the old block and its contents stay as they were
    // and the caller must not write.
    if (grown < need) return false;
    // The block may move here, so a pointer into it taken before this call must not be used
    // afterwards.
    b->data = static_cast<uint8_t*>(QV_REALLOC(b->data, static_cast<size_t>(grown)));
    // Only the new tail is cleared, which must happen while capacity still holds the old size.
    std::memset(b->data + b->capacity, 0, static_cast<size_t>(grown - b->capacity));
    b->capacity = static_cast<uint32_t>(grown);
    return true;
}

// Frees the block, the device copy and the buffer itself, but leaves the table alone. The caller
// clears the slot or drops the whole table, otherwise the id would lead to freed memory.
void Destroy(VertexBuffer* b)
{
    QV_FREE(b->data);
    if (b->device != nullptr) {
        b->device->Release();
        delete b->device;
    }
    delete b;
}

// The buffer of an id whatever its state, or null.
VertexBuffer* Slot(int64_t id) { return id >= 0 && id < g_buffers.capacity ? g_buffers.items[id] : nullptr; }

// Describes a buffer to the binary-buffer code without handing over ownership. A buffer that never
// finished a build still answers true, with hasFormat false and stride and count 0. A frozen one
// has null data, so the reader has to look at these flags before touching the bytes.
bool SourceOf(int32_t id, BufferVertexSource* out)
{
    const VertexBuffer* b = VertexBuffer_Get(id);
    if (b == nullptr) return false;
    const VertexFormat* f = b->contentsFormatId != -1 ? VertexFormat_Get(static_cast<uint32_t>(b->contentsFormatId)) : nullptr;
    out->data = b->data;
    out->stride = f != nullptr ? f->stride : 0;
    out->vertexCount = DrawableCount(b, out->stride);
    out->frozen = b->frozen;
    out->hasFormat = f != nullptr;
    return true;
}

// Has static lifetime because the installer passes on its address.
const BufferVertexHooks kVertexHooks = {SourceOf};

}  // namespace

// The number of slots, free ones included, so it bounds the ids and does not count the buffers.
int32_t VertexBuffer_TableSize() { return g_buffers.capacity; }

// Takes the lowest free slot, so the id of a deleted buffer is handed out again and an old copy of
// that id then names the new buffer. With no free slot the table doubles, from 32 to 64 for
// instance, and the id is the first of the new slots, here 32.
int32_t VertexBuffer_Create(uint32_t size)
{
    int32_t id = -1;
    for (int32_t i = 0; i < g_buffers.capacity && id < 0; ++i)
        if (g_buffers.items[i] == nullptr) id = i;
    if (id < 0) {
        const int32_t capacity = g_buffers.capacity == 0 ? 32 : g_buffers.capacity * 2;
        g_buffers.items = static_cast<VertexBuffer**>(QV_REALLOC(g_buffers.items, sizeof(VertexBuffer*) * static_cast<size_t>(capacity)));
        // Null marks a slot as free, and both the search above and Slot rely on it, so the new
        // part has to be filled before the capacity is raised.
        for (int32_t i = g_buffers.capacity; i < capacity; ++i) g_buffers.items[i] = nullptr;
        id = g_buffers.capacity;
        g_buffers.capacity = capacity;
    }
    auto* b = new VertexBuffer();
    b->capacity = size;
    // A size of 0 still gets one byte, so that data is not null: a null block is how Room and the
    // freezing code recognise a buffer that has none. The capacity stays 0, so the extra byte is
    // not used.
    b->data = static_cast<uint8_t*>(QV_ALLOC(size > 0 ? size : 1, true));
    g_buffers.items[id] = b;
    return id;
}

VertexBuffer* VertexBuffer_Get(int32_t id) { return Slot(id); }

// Makes room for one whole vertex of the format being built. The outcome is not reported, so a
// caller that writes by itself still has to compare the capacity.
void VertexBuffer_EnsureRoom(VertexBuffer* buffer) { Room(buffer, StrideOf(buffer->buildingFormatId)); }

namespace {

// The element of the building format a write takes (usage 0: any usage), or null after the
// error.
const VertexFormatElement* TakeElement(VertexBuffer* b, const VertexFormat* f, int32_t usage, int32_t type, const char* name)
{
    // Takes the first element in declaration order that matches and is not yet written in this
    // vertex. With two Float2 texcoords in a format, the first vertex_texcoord call fills the
    // first, the second call fills the second, and a third call before the vertex is complete
    // raises the "already written" error.
    const VertexFormatElement* taken = nullptr;
    bool written = false;
    for (int32_t i = 0; i < f->elementCount && taken == nullptr; ++i) {
        const VertexFormatElement& e = f->elements[i];
        if (e.type != type || (usage != 0 && e.usage != usage)) continue;
        // A match that is already filled is only remembered, as a later element of the same kind
        // may still be free. The flag decides which of the two errors is raised.
        if ((b->writtenMask & static_cast<uint32_t>(e.bit)) != 0) {
            written = true;
            continue;
        }
        taken = &e;
    }
    if (taken == nullptr) {
        if (written) {
            VM_Error("VERTEX BUILDER: element already written, must write the whole vertex first\n\n");
        } else {
            VM_Error("VERTEX BUILDER: Vertex format does not contain selected type.\n\n");
        }
        return nullptr;
    }
    b->writtenMask |= static_cast<uint32_t>(taken->bit);
    if (name != nullptr) {
        // Looks for elements declared earlier that are still unwritten. With element bits 1, 2 and
        // 4, writing the one with bit 4 first prints the warning twice, for bits 1 and 2. It is a
        // warning only: the element goes to its own offset, so the order does not change the
        // result.
        for (uint32_t bit = 1; bit < static_cast<uint32_t>(taken->bit); bit <<= 1)
            if ((b->writtenMask & bit) == 0)
                OutputConsole->Output("warning - %s - vertex buffer is being filled out of order, should be filled in same order as format declaration\n", name);
    }
    return taken;
}

// The common path of the checked writers: finds the element, marks it written and answers where
// its bytes go. The vertex is counted as soon as its last element is reserved, before the caller
// has stored the bytes, so a caller must fill the address it gets at once and before another
// reservation can move the block.
uint8_t* Reserve(VertexBuffer* b, int32_t usage, int32_t type, const char* name)
{
    const VertexFormat* f = VertexFormat_Get(static_cast<uint32_t>(b->buildingFormatId));
    if (f == nullptr) {
        VM_Error("VERTEX BUILDER: vertex format invalid\n\n");
        return nullptr;
    }
    // An empty mask means a new vertex starts. Room for the full stride is made here once, so the
    // later elements of the same vertex, in whatever order they come, need no growth.
    if (b->writtenMask == 0 && !Room(b, f->stride)) return nullptr;
    const uint32_t before = b->writtenMask;
    const VertexFormatElement* e = TakeElement(b, f, usage, type, name);
    if (e == nullptr) return nullptr;
    // The block holds the whole vertex (grown when it started): the element fits.
    if (static_cast<int64_t>(b->writePosition) + f->stride > b->capacity) {
        // Puts the mask back, since TakeElement has already marked the element although nothing
        // will be written to it.
        b->writtenMask = before;
        return nullptr;
    }
    // The address has to be worked out before the write position moves on below, or the last
    // element would land in the next vertex.
    uint8_t* at = b->data + b->writePosition + e->offset;
    // The mask equals the format's full mask only when every element is written. With bits 1, 2
    // and 4 that is 7, whatever the order. The position then advances by one stride, so during a
    // vertex it keeps pointing at the vertex's start.
    if (b->writtenMask == f->elementMask) {
        b->writtenMask = 0;
        ++b->vertexCount;
        b->writePosition += static_cast<uint32_t>(f->stride);
    }
    return at;
}

}  // namespace

uint8_t* VertexBuffer_ReserveElement(VertexBuffer* buffer, int32_t usage, int32_t type, const char* name)
{
    return Reserve(buffer, usage, type, name);
}

// Usage 0 matches on type alone, and the null name turns off the out-of-order warning.
uint8_t* VertexBuffer_ReserveByType(VertexBuffer* buffer, int32_t type) { return Reserve(buffer, 0, type, nullptr); }

// Moves the vertices into a device buffer and gives up the block, after which the buffer can no
// longer be written. False means nothing changed: null, already frozen, without a block, or no
// device buffer could be made. The block is freed only after the upload, so a failed attempt
// leaves a buffer that still works.
bool VertexBuffer_Freeze(VertexBuffer* buffer)
{
    if (buffer == nullptr || buffer->frozen || buffer->data == nullptr) return false;
    auto* device = new VertexBufferD3D();
    if (!device->Create(static_cast<uint32_t>(buffer->contentsFormatId), buffer->vertexCount, 0) || device->buffer == 0) {
        device->Release();
        delete device;
        return false;
    }
    device->UpdateData(buffer->data, buffer->writePosition);
    buffer->device = device;
    buffer->frozen = true;
    QV_FREE(buffer->data);
    buffer->data = nullptr;
    return true;
}

// Draws a finished buffer. A frozen one goes to the back end as a device buffer, while the others
// are copied into the dynamic vertex batch. The unchecked built-in comes here without tests of its
// own, so primitive and format are tested again.
void VertexBuffer_Submit(VertexBuffer* b, int32_t primitive, int64_t textureValue)
{
    if (primitive < kPrimPointList || primitive > kPrimTriangleFan) return;
    bool keep = false;
    TextureD3D* texture = Shader_ResolveTexture(textureValue, &keep);
    if (b->frozen) {
        // Fans are not drawn from device buffers; the checked built-in reports this as an error
        // before it gets here. The device pointer is also null after
        // VertexBuffer_ReleaseAllDevice.
        if (primitive == kPrimTriangleFan || b->device == nullptr) return;
        GR_D3D_SubmitVertexBuffer(primitive, b->vertexCount, 0, static_cast<uint32_t>(b->contentsFormatId), texture, b->device);
        return;
    }
    const VertexFormat* f = b->contentsFormatId != -1 ? VertexFormat_Get(static_cast<uint32_t>(b->contentsFormatId)) : nullptr;
    if (f == nullptr) {
        VM_Error("vertex_submit: vertex format invalid");
        return;
    }
    // Without a shader set, the fixed-function path needs both position and colour in the vertex.
    // The mask lists the usages the format contains.
    if (!Shader_HasDeviceShader() && !GR_D3D_FormatHasPositionAndColour(f->usageMask)) {
        VM_Error("vertex_submit: vertex format not supported by fixed function emulation (at a minimum you need position and colour)");
        return;
    }
    const int32_t stride = f->stride;
    const int32_t count = DrawableCount(b, stride);
    if (count <= 0 || b->data == nullptr) return;
    const uint32_t format = static_cast<uint32_t>(f->id);
    const int64_t limitBytes = GR_D3D_GetDynamicBufferSize();
    const int32_t limitVerts = GR_D3D_GetMaxBatchVerts();
    // The request must stay below both limits, bytes and vertices. The product is made in 64 bits
    // because count times stride can exceed 32.
    if (static_cast<int64_t>(count) * stride < limitBytes && count < limitVerts) {
        void* to = GR_D3D_AllocVerts(primitive, texture, format, count);
        if (to != nullptr) std::memcpy(to, b->data, static_cast<size_t>(count) * static_cast<size_t>(stride));
        return;
    }
    // Lists go out in whole primitives; a strip or fan that does not fit one request cannot be cut.
    const int32_t per = primitive == kPrimPointList ? 1 : primitive == kPrimLineList ? 2 : primitive == kPrimTriangleList ? 3 : 0;
    if (per == 0) return;
    int64_t chunk = limitBytes / stride;
    if (chunk > limitVerts) chunk = limitVerts;
    // Rounds down to whole primitives, so no triangle or line is split between two requests. With
    // room for 1000 vertices a triangle list goes out in pieces of 999.
    chunk -= chunk % per;
    if (chunk <= 0) return;
    const uint8_t* from = b->data;
    for (int64_t left = count; left > 0;) {
        const int32_t n = static_cast<int32_t>(left < chunk ? left : chunk);
        void* to = GR_D3D_AllocVerts(primitive, texture, format, n);
        // The pieces already handed over stay in the batch; only the rest is dropped.
        if (to == nullptr) return;
        std::memcpy(to, from, static_cast<size_t>(n) * static_cast<size_t>(stride));
        from += static_cast<size_t>(n) * static_cast<size_t>(stride);
        left -= n;
    }
}

// Releases the device copies but keeps the buffers and their ids. A frozen buffer has no block to
// rebuild from, so from then on submitting it draws nothing.
void VertexBuffer_ReleaseAllDevice()
{
    for (int32_t i = 0; i < g_buffers.capacity; ++i) {
        VertexBuffer* b = g_buffers.items[i];
        if (b == nullptr || b->device == nullptr) continue;
        b->device->Release();
        delete b->device;
        b->device = nullptr;
    }
}

void VertexBuffer_FreeAll()
{
    for (int32_t i = 0; i < g_buffers.capacity; ++i)
        if (g_buffers.items[i] != nullptr) Destroy(g_buffers.items[i]);
    QV_FREE(g_buffers.items);
    // Resetting the table makes every old id invalid and lets a later creation start again from an
    // empty table.
    g_buffers = BufferTable{};
}

// ---- built-ins ----

namespace {

// How a writer turns its arguments (after the buffer) into the element's bytes.
enum class Encoding { Floats, Colour, Argb, UByte4 };

// One row describes one writer built-in, for both the checked and the unchecked variant.
struct Writer {
    const char* name;      // for the out-of-order warning; null: the type-only writers
    int32_t usage;         // 0: any usage
    int32_t type;
    // Counts the buffer argument too: vertex_position takes the buffer, x and y, hence 3.
    int32_t argc;
    Encoding encoding;
};

// The position of a row is the template argument of F_CheckedWrite and F_UncheckedWrite in the two
// tables further down. Inserting or moving a row without changing those numbers would give
// built-ins the wrong element type.
constexpr Writer kWriters[] = {
    {"vertex_position", kUsagePosition, kVertexFloat2, 3, Encoding::Floats},
    {"vertex_position_3d", kUsagePosition, kVertexFloat3, 4, Encoding::Floats},
    {"vertex_colour", kUsageColour, kVertexColour, 3, Encoding::Colour},
    {"vertex_argb", kUsageColour, kVertexColour, 2, Encoding::Argb},
    {"vertex_texcoord", kUsageTexcoord, kVertexFloat2, 3, Encoding::Floats},
    {"vertex_normal", kUsageNormal, kVertexFloat3, 4, Encoding::Floats},
    {nullptr, 0, kVertexFloat1, 2, Encoding::Floats},
    {nullptr, 0, kVertexFloat2, 3, Encoding::Floats},
    {nullptr, 0, kVertexFloat3, 4, Encoding::Floats},
    {nullptr, 0, kVertexFloat4, 5, Encoding::Floats},
    {nullptr, 0, kVertexUByte4, 5, Encoding::UByte4},
};

// The element's bytes (at most 16) from the arguments; their count.
int32_t Encode(const Writer& w, RValue* args, int32_t argc, uint8_t* out)
{
    switch (w.encoding) {
    case Encoding::Floats: {
        // The float types are made of 4-byte components, so a Float3 of 12 bytes reads three
        // arguments. Argument 0 is the buffer, which is why the values start at 1.
        const int32_t n = VertexType_Size(w.type) / 4;
        for (int32_t i = 0; i < n; ++i) {
            const float v = Arg_GetFloat(args, argc, i + 1);
            std::memcpy(out + i * 4, &v, 4);
        }
        return n * 4;
    }
    case Encoding::Colour: {
        // Colour and alpha arrive as two arguments and are packed into one 32-bit word, whereas
        // the Argb form takes the packed word as it is.
        const uint32_t word = Colour_WithAlphaFloat(static_cast<uint32_t>(Arg_GetInt32(args, argc, 1)), Arg_GetFloat(args, argc, 2));
        std::memcpy(out, &word, 4);
        return 4;
    }
    case Encoding::Argb: {
        const uint32_t word = Arg_GetUInt32(args, argc, 1);
        std::memcpy(out, &word, 4);
        return 4;
    }
    case Encoding::UByte4:
        // Keeps the low 8 bits of each value, so 256 becomes 0 and 257 becomes 1 instead of being
        // clamped.
        for (int32_t i = 0; i < 4; ++i) out[i] = static_cast<uint8_t>(Arg_GetUInt32(args, argc, i + 1) & 0xFFu);
        return 4;
    }
    return 0;
}

// The writer that validates: argument count, buffer and an open vertex_begin are tested in that
// order, and each failure has its own message. W picks the row of kWriters.
template <int W>
void F_CheckedWrite(QV_BUILTIN_PARAMS)
{
    const Writer& w = kWriters[W];
    Result_Real(result, 0);
    if (argc != w.argc) {
        VM_Error("VERTEX BUILDER: Illegal argument count");
        return;
    }
    VertexBuffer* b = VertexBuffer_Get(ARG_INT(0));
    if (b == nullptr || b->frozen) {
        VM_Error("VERTEX BUILDER: Illegal vertex buffer specified.");
        return;
    }
    if (b->buildingFormatId == -1) {
        VM_Error("VERTEX BUILDER: Must use vertex_begin() before writing to buffer");
        return;
    }
    // The values are read before the element is taken, so a refused argument writes nothing.
    uint8_t bytes[16];
    const int32_t n = Encode(w, args, argc, bytes);
    uint8_t* at = w.name != nullptr ? VertexBuffer_ReserveElement(b, w.usage, w.type, w.name) : VertexBuffer_ReserveByType(b, w.type);
    if (at != nullptr) std::memcpy(at, bytes, static_cast<size_t>(n));
}

// Appends the bytes at the write position without looking up the element, so the script must write
// in declaration order with the types the format has. Nothing reports a mismatch; a bad buffer is
// skipped silently.
template <int W>
void F_UncheckedWrite(QV_BUILTIN_PARAMS)
{
    VertexBuffer* b = Slot(Arg_GetInt64(args, argc, 0));
    if (b == nullptr || b->frozen || b->buildingFormatId == -1) return;
    uint8_t bytes[16];
    const int32_t n = Encode(kWriters[W], args, argc, bytes);
    const int32_t stride = StrideOf(b->buildingFormatId);
    // Room for a whole vertex is asked for, so growth happens less often; the element's own size
    // is used when it is larger, or when the format is gone and its stride is 0.
    if (!Room(b, stride > n ? stride : n)) return;
    std::memcpy(b->data + b->writePosition, bytes, static_cast<size_t>(n));
    // Here the position advances by element, unlike in the checked writers, where it moves by a
    // whole stride. A vertex is counted after as many writes as the format has elements, and
    // writtenMask is not touched.
    b->writePosition += static_cast<uint32_t>(n);
    if (++b->elementCounter >= b->elementsPerVertex) {
        ++b->vertexCount;
        b->elementCounter = 0;
    }
}

void F_CheckedSubmit(QV_BUILTIN_PARAMS)
{
    Result_Real(result, -1);
    if (argc != 3) {
        VM_Error("vertex_submit: Illegal argument count");
        return;
    }
    VertexBuffer* b = VertexBuffer_Get(ARG_INT(0));
    if (b == nullptr) {
        VM_Error("vertex_submit: Illegal vertex buffer specified.");
        return;
    }
    // A buffer that was finished once keeps its contents format, so this catches only those that
    // have none.
    if (b->contentsFormatId == -1) {
        VM_Error("vertex_submit: Must finish with vertex_end() before submitting.");
        return;
    }
    const int32_t primitive = ARG_INT(1);
    // The upper bound depends on the state: a frozen buffer stops at strips, since fans cannot be
    // drawn from a device buffer.
    if (primitive < kPrimPointList || primitive > (b->frozen ? kPrimTriangleStrip : kPrimTriangleFan)) {
        VM_Error("vertex_submit: Primitive type error.");
        return;
    }
    VertexBuffer_Submit(b, primitive, Arg_GetPtrOrInt(args, argc, 2));
}

void F_UncheckedSubmit(QV_BUILTIN_PARAMS)
{
    Result_Real(result, -1);
    VertexBuffer* b = Slot(Arg_GetInt64(args, argc, 0));
    if (b != nullptr) VertexBuffer_Submit(b, ARG_INT(1), Arg_GetPtrOrInt(args, argc, 2));
}

void F_CheckedFreeze(QV_BUILTIN_PARAMS)
{
    Result_Real(result, -1);
    if (argc != 1) {
        VM_Error("vertex_freeze: Illegal argument count");
        return;
    }
    VertexBuffer* b = VertexBuffer_Get(ARG_INT(0));
    if (b == nullptr || b->frozen) {
        VM_Error("vertex_freeze: Illegal vertex buffer specified.");
        return;
    }
    // Freezing frees the block, so an open build would lose the memory it writes to.
    if (b->buildingFormatId != -1) {
        VM_Error("vertex_freeze: must end the vertex builder first");
        return;
    }
    VertexBuffer_Freeze(b);
}

void F_UncheckedFreeze(QV_BUILTIN_PARAMS)
{
    Result_Real(result, -1);
    // An unknown id gives null, which VertexBuffer_Freeze answers with false.
    VertexBuffer_Freeze(Slot(Arg_GetInt64(args, argc, 0)));
}

void F_CreateBuffer(QV_BUILTIN_PARAMS)
{
    Result_Real(result, -1);
    if (argc != 0) {
        VM_Error("vertex_create_buffer: Illegal argument count");
        return;
    }
    Result_Real(result, VertexBuffer_Create(kVertexBufferDefaultSize));
}

void F_CreateBufferExt(QV_BUILTIN_PARAMS)
{
    uint32_t size = Arg_GetUInt32(args, argc, 0);
    // Tested before the minimum is applied, so an oversized request is refused and a small one, 0
    // included, is raised to the minimum.
    if (size > static_cast<uint32_t>(kMaxBlock)) {
        VM_Error("vertex_create_buffer_ext: size out of range");
        return;
    }
    if (size < kVertexBufferMinimumSize) size = kVertexBufferMinimumSize;
    Result_Real(result, VertexBuffer_Create(size));
}

void F_DeleteBuffer(QV_BUILTIN_PARAMS)
{
    Result_Real(result, -1);
    if (argc != 1) {
        VM_Error("vertex_delete_buffer: Illegal argument count");
        return;
    }
    const uint32_t id = Arg_GetUInt32(args, argc, 0);
    // Slot takes 64 bits, so an id such as 4294967295 stays positive and fails the capacity test
    // instead of turning into -1.
    VertexBuffer* b = Slot(id);
    if (b == nullptr) {
        VM_Error("vertex_delete_buffer: Invalid vertex buffer specified");
        return;
    }
    // The batch may still hold vertices copied from it: they are its own copies.
    g_buffers.items[id] = nullptr;
    Destroy(b);
}

// Starts a build from the beginning of the existing block, which keeps its size, so refilling a
// buffer each frame soon needs no further growth. The contents format is left alone until
// vertex_end.
void F_Begin(QV_BUILTIN_PARAMS)
{
    VertexBuffer* b = VertexBuffer_Get(ARG_INT(0));
    if (b == nullptr || b->frozen) {
        VM_Error("Illegal vertex buffer specified");
        return;
    }
    const int32_t formatId = ARG_INT(1);
    const VertexFormat* f = VertexFormat_Get(static_cast<uint32_t>(formatId));
    if (f == nullptr) {
        VM_Error("Illegal vertex format specified");
        return;
    }
    b->writtenMask = 0;
    b->buildingFormatId = formatId;
    b->buildingFormat = nullptr;  // looked up by id on each use: the format may be deleted meanwhile
    b->writePosition = 0;
    b->vertexCount = 0;
    b->elementCounter = 0;
    // Stored for the unchecked writers, which count elements instead of looking at the format.
    b->elementsPerVertex = f->elementCount;
}

void F_End(QV_BUILTIN_PARAMS)
{
    VertexBuffer* b = VertexBuffer_Get(ARG_INT(0));
    if (b == nullptr || b->frozen) {
        VM_Error("Illegal vertex buffer specified.");
        return;
    }
    // Sees only vertices left incomplete by the checked writers, because the unchecked ones do not
    // set the mask.
    if (b->writtenMask != 0) {
        VM_Error("Must finish writing vertex before end.");
        return;
    }
    // This is what makes the vertices submittable: submitting and freezing read the contents
    // format, writing reads the building format.
    b->contentsFormatId = b->buildingFormatId;
    b->buildingFormatId = -1;
    b->buildingFormat = nullptr;
}

void F_GetNumber(QV_BUILTIN_PARAMS)
{
    Result_Real(result, 0);
    if (argc != 1) {
        VM_Error("vertex_get_number: Illegal argument count");
        return;
    }
    const VertexBuffer* b = VertexBuffer_Get(ARG_INT(0));
    if (b == nullptr) {
        VM_Error("vertex_get_number: specified vertex buffer doesn't exists");
        return;
    }
    // Counts complete vertices, also while a build is still open. Freezing leaves the count as it
    // is.
    Result_Real(result, b->vertexCount);
}

void F_GetBufferSize(QV_BUILTIN_PARAMS)
{
    const VertexBuffer* b = VertexBuffer_Get(ARG_INT(0));
    if (b == nullptr) {
        Result_Real(result, -1);
        VM_Error("Vertex Buffer index is out of range");
        return;
    }
    // The size of the block in bytes, not of the vertices in it. It rises when writing grows the
    // block.
    Result_Real(result, b->capacity);
}

// The creation from a binary buffer; Ext: a source offset and a vertex count of its own.
struct CreationTexts {
    const char* argumentCount;
    const char* noBuffer;
    const char* noFormat;
    // Null in the plain variant, which takes its count from the source and has no such error.
    const char* countRange;
};
const CreationTexts kCreationTexts[2] = {
    {"vertex_create_buffer_from_buffer: Illegal argument count", "vertex_create_buffer_from_buffer: specified buffer doesn't exists",
     "vertex_create_buffer_from_buffer: specified vertex format doesn't exist", nullptr},
    {"vertex_create_buffer_from_buffer_ext: Illegal argument count",
     "vertex_create_buffer_from_buffer_ext: specified buffer doesn't exists",
     "vertex_create_buffer_from_buffer_ext: specified vertex format doesn't exist",
     "vertex_create_buffer_from_buffer_ext: vertex count out of range"},
};

// Makes a buffer that is finished from the start, as if vertex_end had run: it can be submitted at
// once. The source bytes are copied, so the two buffers are independent afterwards.
template <bool Ext>
void F_CreateFromBuffer(QV_BUILTIN_PARAMS)
{
    const CreationTexts& texts = kCreationTexts[Ext ? 1 : 0];
    Result_Real(result, -1);
    if (argc != (Ext ? 4 : 2)) {
        VM_Error("%s", texts.argumentCount);
        return;
    }
    const IBuffer* source = Buffer_Get(ARG_INT(0));
    if (source == nullptr) {
        VM_Error("%s", texts.noBuffer);
        return;
    }
    const int32_t formatId = ARG_INT(1);
    const VertexFormat* f = VertexFormat_Get(static_cast<uint32_t>(formatId));
    if (f == nullptr) {
        VM_Error("%s", texts.noFormat);
        return;
    }
    int64_t length = 0, vertices = 0;
    if (Ext) {
        vertices = ARG_INT(3);
        if (vertices < 0) vertices = 0;
        // The count is widened to 64 bits first, so a huge count gives a true length for the limit
        // test instead of a wrapped one.
        length = vertices * f->stride;
        // A count whose block could not be allocated is refused instead of attempted.
        if (length > kMaxBlock) {
            VM_Error("%s", texts.countRange);
            return;
        }
    } else {
        length = source->m_UsedSize > 0 ? source->m_UsedSize : 0;
        // Only whole vertices count: 110 used bytes at a stride of 20 give 5. A stride of 0 gives
        // none and avoids the division.
        vertices = f->stride > 0 ? length / f->stride : 0;
    }
    const uint32_t size = Ext ? static_cast<uint32_t>(length) : static_cast<uint32_t>(length > kVertexBufferMinimumSize ? length : kVertexBufferMinimumSize);
    const int32_t id = VertexBuffer_Create(size);
    VertexBuffer* b = VertexBuffer_Get(id);
    if (length > 0 && source->m_pData != nullptr && source->m_Size > 0) {
        if (Ext) {
            Buffer_CopyMemory(b->data, static_cast<int32_t>(length), source->m_pData, source->m_Size, ARG_INT(2),
                              static_cast<int32_t>(length), 0, false, source->m_Type == buffer_wrap);
        } else {
            // The copy stops at the source's real size, should its used size be larger.
            std::memcpy(b->data, source->m_pData, static_cast<size_t>(length < source->m_Size ? length : source->m_Size));
        }
    }
    b->writtenMask = 0;
    b->buildingFormatId = -1;
    b->contentsFormatId = formatId;
    b->writePosition = static_cast<uint32_t>(length);
    b->vertexCount = static_cast<int32_t>(vertices);
    b->elementCounter = 0;
    b->elementsPerVertex = f->elementCount;
    b->buildingFormat = nullptr;
    Result_Real(result, id);
}

// The handlers that release mode swaps, by name.
struct Swapped {
    const char* name;
    BuiltinHandler checked;
    BuiltinHandler unchecked;
};
const Swapped kSwapped[] = {
    {"vertex_position", F_CheckedWrite<0>, F_UncheckedWrite<0>},
    {"vertex_position_3d", F_CheckedWrite<1>, F_UncheckedWrite<1>},
    {"vertex_colour", F_CheckedWrite<2>, F_UncheckedWrite<2>},
    {"vertex_color", F_CheckedWrite<2>, F_UncheckedWrite<2>},
    {"vertex_argb", F_CheckedWrite<3>, F_UncheckedWrite<3>},
    {"vertex_texcoord", F_CheckedWrite<4>, F_UncheckedWrite<4>},
    {"vertex_normal", F_CheckedWrite<5>, F_UncheckedWrite<5>},
    {"vertex_float1", F_CheckedWrite<6>, F_UncheckedWrite<6>},
    {"vertex_float2", F_CheckedWrite<7>, F_UncheckedWrite<7>},
    {"vertex_float3", F_CheckedWrite<8>, F_UncheckedWrite<8>},
    {"vertex_float4", F_CheckedWrite<9>, F_UncheckedWrite<9>},
    {"vertex_ubyte4", F_CheckedWrite<10>, F_UncheckedWrite<10>},
    {"vertex_submit", F_CheckedSubmit, F_UncheckedSubmit},
    {"vertex_freeze", F_CheckedFreeze, F_UncheckedFreeze},
};

// Registration starts with the checked variants. The number is the argument count and has to agree
// with the count in kWriters, which the checked writers compare against.
const GraphicsBuiltin kBufferBuiltins[] = {
    {"vertex_create_buffer", F_CreateBuffer, 0},
    {"vertex_create_buffer_ext", F_CreateBufferExt, 1},
    {"vertex_delete_buffer", F_DeleteBuffer, 1},
    {"vertex_begin", F_Begin, 2},
    {"vertex_end", F_End, 1},
    {"vertex_position", F_CheckedWrite<0>, 3},
    {"vertex_position_3d", F_CheckedWrite<1>, 4},
    {"vertex_colour", F_CheckedWrite<2>, 3},
    {"vertex_color", F_CheckedWrite<2>, 3},
    {"vertex_argb", F_CheckedWrite<3>, 2},
    {"vertex_texcoord", F_CheckedWrite<4>, 3},
    {"vertex_normal", F_CheckedWrite<5>, 4},
    {"vertex_float1", F_CheckedWrite<6>, 2},
    {"vertex_float2", F_CheckedWrite<7>, 3},
    {"vertex_float3", F_CheckedWrite<8>, 4},
    {"vertex_float4", F_CheckedWrite<9>, 5},
    {"vertex_ubyte4", F_CheckedWrite<10>, 5},
    {"vertex_submit", F_CheckedSubmit, 3},
    {"vertex_freeze", F_CheckedFreeze, 1},
    {"vertex_get_number", F_GetNumber, 1},
    {"vertex_get_buffer_size", F_GetBufferSize, 1},
    {"vertex_create_buffer_from_buffer", F_CreateFromBuffer<false>, 2},
    {"vertex_create_buffer_from_buffer_ext", F_CreateFromBuffer<true>, 4},
};

}  // namespace

void VertexBuffer_SelectBuiltins(bool checked)
{
    // Replaces by name, so both spellings, vertex_colour and vertex_color, need their own row to
    // stay in step.
    for (const Swapped& s : kSwapped) Code_Function_Replace(s.name, checked ? s.checked : s.unchecked);
}

// Release mode trades error messages for speed: on installs the unchecked variants, off brings the
// checked ones back.
void Graphics_SetReleaseMode(bool on) { VertexBuffer_SelectBuiltins(!on); }

void VertexBuffer_RegisterBuiltins() { Graphics_AddBuiltins(kBufferBuiltins); }

// The binary-buffer transfers read vertex buffers through this look-up.
void VertexBuffer_InstallBufferHooks() { Buffer_SetVertexHooks(&kVertexHooks); }
