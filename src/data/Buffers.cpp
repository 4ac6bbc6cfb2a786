/*
 * Keeps data buffers in a growing table of slots and offers them to scripts as the buffer_*
 * built-ins, with the slot index as the id. A slot is reserved first and gets its pointer in a
 * later store, so look-ups treat a reserved slot as absent. The handlers turn script arguments
 * into a buffer and plain integers, raise an error or leave a default result on bad input, and
 * pass the work to the buffer object. Vertex transfers reach their source through a replaceable
 * look-up hook.
 */
#include "data/Buffers.h"

#include <cstring>

#include "data/BuiltinRows.h"
#include "data/Buffer.h"
#include "platform/Console.h"
#include "platform/MemoryManager.h"
#include "platform/Mutex.h"
#include "value/Arguments.h"
#include "value/BuiltinResult.h"
#include "value/StringToNumber.h"
#include "vm/BuiltinTable.h"
#include "vm/RuntimeError.h"

namespace {

// Two parallel arrays of one capacity, indexed by id. A null slot is empty, kReserved is taken but
// not yet filled, and anything else is a buffer that the table owns and Buffer_Free deletes.
struct BufferIdTable {
    IBuffer** slots = nullptr;
    // The serial each slot took when it was reserved; slots are reused at once, so a holder
    // that must free only the buffer it was given keeps (id, serial).
    uint64_t* serials = nullptr;
    int32_t capacity = 0;
    // Raised before each use, so the first serial given out is 1 and 0 stays free to mean no
    // buffer.
    uint64_t lastSerial = 0;
};
BufferIdTable g_table;

// Holds a slot between its reservation and the store of its buffer.
char g_reservedToken;
// Only the address matters: it differs from null and from every real buffer, and it must not be
// dereferenced or deleted.
IBuffer* const kReserved = reinterpret_cast<IBuffer*>(&g_reservedToken);

// The mutex is local to the function, so it is built on the first call and not during static
// initialisation, whose order across source files is unspecified.
Mutex& TableMutex()
{
    static Mutex mutex("Buffer_Alloc");
    return mutex;
}

// Expects an id from Buffer_AllocSlot and does no range check. It indexes g_table.slots afresh
// because a reservation may replace the array; keep no pointer to a slot across one.
void Store(int32_t id, IBuffer* buffer) { g_table.slots[id] = buffer; }

// Empties the slot without deleting what it pointed to, and ignores an id outside the table. The
// slot's serial stays behind.
void Release(int32_t id)
{
    if (id >= 0 && id < g_table.capacity) g_table.slots[id] = nullptr;
}

bool NoVertexBuffer(int32_t, BufferVertexSource*) { return false; }
// The graphics layer installs the vertex buffers' look-up; without it none exists.
BufferVertexHooks g_vertexHooks = {NoVertexBuffer};

// ---- argument helpers ----

int32_t IntArg(RValue* args, int32_t argc, int32_t i) { return Arg_GetInt32(args, argc, i); }

// The buffer the argument names; null after raising the error (its text takes the id).
IBuffer* BufferArg(RValue* args, int32_t argc, int32_t i, const char* error = "Illegal Buffer Index %d")
{
    const int32_t id = IntArg(args, argc, i);
    IBuffer* buffer = Buffer_Get(id);
    // The text is the format and the id its one argument, so a caller's own text may hold one %d
    // or none.
    if (buffer == nullptr) VM_Error(error, id);
    return buffer;
}

// The id an argument of buffer_exists and the type getters names, without any error: -1 for
// kinds that name no id.
int32_t QuietId(const RValue* v)
{
    switch (v->Kind()) {
    case VALUE_REAL:
    case VALUE_BOOL: return Numeric_TruncToInt32(v->val);
    case VALUE_INT32: return v->v32;
    // A value outside 32 bits must not be cut down to a valid id: 4294967296 would wrap to 0 and
    // name the first slot.
    case VALUE_INT64: return v->v64 >= INT32_MIN && v->v64 <= INT32_MAX ? static_cast<int32_t>(v->v64) : -1;
    case VALUE_STRING: {
        const char* text = RValue_GetStringPtr(v);
        double d = 0;
        // Text is parsed as a real and then truncated, so "2.9" names id 2; text that does not
        // parse names none.
        return text != nullptr && String_ParseReal(text, &d) ? Numeric_TruncToInt32(d) : -1;
    }
    default: return -1;
    }
}

// Without arguments, or with a QuietId of -1, the answer is null and no error is raised, as
// Buffer_Get refuses negative ids.
IBuffer* QuietBuffer(RValue* args, int32_t argc)
{
    return argc > 0 ? Buffer_Get(QuietId(&args[0])) : nullptr;
}

// A new buffer from a block that compression made (owned), of the source's type and alignment.
void ResultFromBlock(RValue* result, uint8_t* block, int32_t length, const IBuffer* source)
{
    // The result is left alone here, so the -1 that the caller stored beforehand stays as the
    // failure answer. The block is released even when only the length is bad.
    if (block == nullptr || length <= 0) {
        QV_FREE(block);
        return;
    }
    // Ownership passes on with true: a standard buffer takes the block over, while for a fast
    // source the bytes are copied and the block is freed. Do not touch the block after this call.
    Result_Real(result, Buffer_CreateFromMemory(block, length, true, source->m_Type, source->m_Alignment));
}

// ---- the built-ins ----

void F_BufferCreate(RValue* result, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    // Set first so that each early return, and an error that leaves the routine, still answers -1.
    // Other handlers below do the same with their own defaults.
    Result_Real(result, -1);
    const int32_t size = IntArg(args, argc, 0);
    const int32_t type = IntArg(args, argc, 1);
    const int32_t alignment = IntArg(args, argc, 2);
    if (size < 0) {
        VM_Error("buffer_create: Illegal size %d", size);
        return;
    }
    if (alignment < 1 || alignment > 1024) {
        VM_Error("buffer_create: Illegal alignment size %d", alignment);
        return;
    }
    // The type is not checked here; Buffer_Create does that, raises the error and answers -1.
    Result_Real(result, Buffer_Create(size, type, alignment));
}

// An id without a buffer is ignored silently. The m_RefCount test is made only here: Buffer_Free
// deletes regardless, so a native caller must know that nobody else holds the buffer.
void F_BufferDelete(RValue*, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    const int32_t id = IntArg(args, argc, 0);
    IBuffer* buffer = Buffer_Get(id);
    if (buffer == nullptr) return;
    if (buffer->m_RefCount > 0) {
        VM_Error("Cannot delete buffer, it's in use by %d others", buffer->m_RefCount);
        return;
    }
    Buffer_Free(id);
}

void F_BufferWrite(RValue* result, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    Result_Real(result, -1);
    IBuffer* buffer = BufferArg(args, argc, 0);
    if (buffer == nullptr) return;
    const int32_t type = IntArg(args, argc, 1);
    // The value is handed over by address, so the third argument must exist before &args[2] is
    // used.
    if (argc < 3) return;
    Result_Real(result, buffer->WriteValue(type, &args[2]));
}

void F_BufferRead(RValue* result, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    Result_Real(result, 0);
    IBuffer* buffer = BufferArg(args, argc, 0);
    if (buffer == nullptr) return;
    buffer->ReadValue(IntArg(args, argc, 1), result);
    if (result->Kind() == VALUE_REAL && result->val == -3) {
        // Stored before raising, because VM_Error may leave this routine and the result must
        // already be the 0 that the text announces.
        result->val = 0;
        VM_Error("Attempting to read from outside the buffer, returning 0");
    }
}

void F_BufferPoke(RValue*, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    IBuffer* buffer = BufferArg(args, argc, 0);
    if (buffer == nullptr || argc < 4) return;
    buffer->Poke(IntArg(args, argc, 1), IntArg(args, argc, 2), &args[3]);
}

void F_BufferPeek(RValue* result, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    IBuffer* buffer = BufferArg(args, argc, 0);
    if (buffer == nullptr) return;
    buffer->Peek(IntArg(args, argc, 1), IntArg(args, argc, 2), result);
}

void F_BufferSeek(RValue* result, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    Result_Real(result, -1);
    IBuffer* buffer = BufferArg(args, argc, 0);
    if (buffer == nullptr) return;
    Result_Real(result, buffer->Seek(IntArg(args, argc, 1), IntArg(args, argc, 2)));
}

void F_BufferSave(RValue* result, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    Result_Real(result, 0);
    IBuffer* buffer = BufferArg(args, argc, 0);
    if (buffer == nullptr) return;
    buffer->SaveToFile(Arg_GetString(args, argc, 1), 0, -1);
}

void F_BufferSaveExt(RValue*, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    IBuffer* buffer = BufferArg(args, argc, 0);
    if (buffer == nullptr) return;
    buffer->SaveToFile(Arg_GetString(args, argc, 1), IntArg(args, argc, 2), IntArg(args, argc, 3));
}

void F_BufferLoad(RValue* result, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    Result_Real(result, -1);
    const char* name = Arg_GetString(args, argc, 0);
    auto* buffer = new Buffer_Standard();
    // Loading comes before the slot is reserved, so a failed load has only the object to delete
    // and the table is unchanged. The failure goes to the console, not to VM_Error, and the script
    // sees -1.
    if (!buffer->LoadFromFile(name, 0, -1, 0)) {
        delete buffer;
        DebugConsole->Output("ERROR!!! :: Failed to open file: %s for buffer_load()\n", name);
        return;
    }
    const int32_t id = Buffer_AllocSlot();
    Store(id, buffer);
    Result_Real(result, id);
}

void F_BufferLoadExt(RValue*, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    IBuffer* buffer = BufferArg(args, argc, 0);
    if (buffer == nullptr) return;
    // The 0 and -1 stand where buffer_load_partial passes its third and fourth arguments; here
    // only the last number comes from the script.
    buffer->LoadFromFile(Arg_GetString(args, argc, 1), 0, -1, IntArg(args, argc, 2));
}

void F_BufferLoadPartial(RValue*, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    IBuffer* buffer = BufferArg(args, argc, 0);
    if (buffer == nullptr) return;
    buffer->LoadFromFile(Arg_GetString(args, argc, 1), IntArg(args, argc, 2), IntArg(args, argc, 3), IntArg(args, argc, 4));
}

void F_BufferCopy(RValue* result, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    Result_Real(result, 0);
    IBuffer* source = BufferArg(args, argc, 0, "Illegal Source Buffer Index %d");
    if (source == nullptr) return;
    IBuffer* destination = BufferArg(args, argc, 3, "Illegal Destination Buffer Index %d");
    if (destination == nullptr) return;
    // Compares the buffers and not the arguments, so it does not matter how the two ids were
    // written.
    if (source == destination) {
        VM_Error("Source and Destination buffers can't be the same");
        return;
    }
    source->CopyTo(IntArg(args, argc, 1), IntArg(args, argc, 2), destination, IntArg(args, argc, 4));
}

void F_BufferExists(RValue* result, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    RValue_Release(result);
    RValue_InitBool(result, QuietBuffer(args, argc) != nullptr);
}

void F_BufferGetType(RValue* result, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    const IBuffer* buffer = QuietBuffer(args, argc);
    Result_Real(result, buffer != nullptr ? buffer->m_Type : -1);
}

void F_BufferGetAlignment(RValue* result, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    const IBuffer* buffer = QuietBuffer(args, argc);
    Result_Real(result, buffer != nullptr ? buffer->m_Alignment : -1);
}

void F_BufferFill(RValue*, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    IBuffer* buffer = BufferArg(args, argc, 0);
    if (buffer == nullptr || argc < 5) return;
    // Fill takes its arguments in another order than the script gives them: args[4], the size,
    // comes second, before the type in args[2] and the value in args[3].
    buffer->Fill(IntArg(args, argc, 1), IntArg(args, argc, 4), IntArg(args, argc, 2), &args[3], -1, true);
}

void F_BufferGetSize(RValue* result, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    Result_Real(result, -1);
    IBuffer* buffer = BufferArg(args, argc, 0);
    if (buffer != nullptr) Result_Real(result, buffer->m_Size);
}

void F_BufferTell(RValue* result, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    Result_Real(result, -1);
    IBuffer* buffer = BufferArg(args, argc, 0);
    if (buffer != nullptr) Result_Real(result, buffer->m_Position);
}

void F_BufferResize(RValue*, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    IBuffer* buffer = BufferArg(args, argc, 0);
    if (buffer != nullptr) buffer->Resize(IntArg(args, argc, 1));
}

// The range built-ins (id, offset, size) whose answer the buffer writes into the result.
template <void (IBuffer::*Operation)(RValue*, int32_t, int32_t)>
void F_BufferRange(RValue* result, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    IBuffer* buffer = BufferArg(args, argc, 0);
    // Operation is a member pointer fixed at compile time, so one body serves the hashes, the
    // checksum and the Base64 encoding; each row of kBufferBuiltins that uses it names its own
    // instance.
    if (buffer != nullptr) (buffer->*Operation)(result, IntArg(args, argc, 1), IntArg(args, argc, 2));
}

void F_BufferBase64Decode(RValue* result, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    Result_Real(result, -1);
    const char* text = Arg_GetString(args, argc, 0);
    auto* buffer = new Buffer_Standard();
    // A return of 0 is taken as failure: the object is deleted before any slot is reserved and the
    // script gets -1.
    if (buffer->Base64Decode(text, 0, -1) == 0) {
        delete buffer;
        return;
    }
    const int32_t id = Buffer_AllocSlot();
    Store(id, buffer);
    Result_Real(result, id);
}

void F_BufferBase64DecodeExt(RValue*, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    IBuffer* buffer = BufferArg(args, argc, 0);
    if (buffer != nullptr) buffer->Base64Decode(Arg_GetString(args, argc, 1), IntArg(args, argc, 2), -1);
}

void F_BufferSizeof(RValue* result, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    Result_Real(result, Buffer_ElementSize(IntArg(args, argc, 0)));
}

void F_BufferGetAddress(RValue* result, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    IBuffer* buffer = BufferArg(args, argc, 0);
    if (buffer == nullptr) return;
    RValue_Release(result);
    // The script gets the address of the buffer's own block, not a copy, so the pointer is of use
    // only while that block exists.
    RValue_InitPtr(result, buffer->m_pData);
}

// The buffer and the surface of the surface transfers; null after raising their errors.
IBuffer* SurfaceTransfer(RValue* args, int32_t argc, int32_t* surface)
{
    // The buffer is checked first, so when both ids are bad only the buffer's error is raised.
    IBuffer* buffer = BufferArg(args, argc, 0);
    if (buffer == nullptr) return nullptr;
    *surface = IntArg(args, argc, 1);
    if (!Buffer_SurfaceHooks().exists(*surface)) {
        VM_Error("surface does not exist %d", *surface);
        return nullptr;
    }
    return buffer;
}

void F_BufferGetSurface(RValue*, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    int32_t surface = 0;
    IBuffer* buffer = SurfaceTransfer(args, argc, &surface);
    if (buffer == nullptr) return;
    // GetSurface takes no offset, so the seek hands it over through the buffer's position, which
    // moves as a side effect. SetSurface gets its offset as an argument.
    buffer->Seek(buffer_seek_start, IntArg(args, argc, 2));
    buffer->GetSurface(surface);
}

void F_BufferSetSurface(RValue*, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    int32_t surface = 0;
    IBuffer* buffer = SurfaceTransfer(args, argc, &surface);
    if (buffer != nullptr) buffer->SetSurface(surface, IntArg(args, argc, 2));
}

// The checks every vertex transfer makes, with the built-in's own texts; false after the
// error. A vertex buffer without a format is refused before its bytes are touched.
bool VertexSource(int32_t id, const char* prefix, const char* missing, const char* frozen, const char* empty,
                  BufferVertexSource* out)
{
    *out = {};
    // The struct was cleared first, so a hook that fills only some fields leaves zeros in the
    // rest, and the last test below turns those down.
    if (!g_vertexHooks.get(id, out)) {
        VM_Error("%s%s", prefix, missing);
        return false;
    }
    if (out->frozen) {
        VM_Error("%s%s", prefix, frozen);
        return false;
    }
    // Past this test the count and the stride are at least 1 and data is not null, which the size
    // arithmetic and the copies rely on. A missing format shares its text with an empty vertex
    // buffer.
    if (out->vertexCount <= 0 || !out->hasFormat || out->stride <= 0 || out->data == nullptr) {
        VM_Error("%s%s", prefix, empty);
        return false;
    }
    return true;
}

// The range [start, start + count) of the vertices, with the range errors; false after one.
bool VertexRange(const char* prefix, const BufferVertexSource& v, int32_t start, int32_t* count)
{
    if (*count <= 0) {
        VM_Error("%sSpecified number of verts invalid.", prefix);
        return false;
    }
    if (start < 0 || start >= v.vertexCount) {
        VM_Error("%sSpecified start vertex out of range.", prefix);
        return false;
    }
    // Too long a count is shortened, not refused: with 10 vertices, start 8 and count 5, the count
    // becomes 2. Comparing with the difference avoids start + count, which could overflow; the
    // difference is at least 1 because start is below vertexCount.
    if (*count > v.vertexCount - start) *count = v.vertexCount - start;
    return true;
}

// A new buffer holding count vertices from start; its id, or -1 after an error.
void VertexBufferCopy(RValue* result, const BufferVertexSource& v, int32_t type, int32_t alignment, int32_t start, int32_t count)
{
    // Worked out in 64 bits because the product may not fit in 32: 100000000 vertices of 40 bytes
    // make 4000000000, above the int32 limit of 2147483647. The size test must therefore come
    // before the narrowing cast.
    const int64_t bytes = static_cast<int64_t>(count) * v.stride;
    if (bytes > kBufferMaxSize) {
        VM_Error("buffer_create_from_vertex_buffer: Error occurred created buffer");
        return;
    }
    const int32_t id = Buffer_Create(static_cast<int32_t>(bytes), type, alignment);
    IBuffer* buffer = Buffer_Get(id);
    // Reached when Buffer_Create refused the type and its error was captured: the id is then -1, a
    // second error follows, and the caller's -1 remains the result.
    if (buffer == nullptr) {
        VM_Error("buffer_create_from_vertex_buffer: Error occurred created buffer");
        return;
    }
    const int64_t total = static_cast<int64_t>(v.vertexCount) * v.stride;
    // The source offset is start times the stride, so start 3 with 24-byte vertices begins at byte
    // 72. The bytes land at offset 0 of the new buffer.
    Buffer_CopyFromMemory(buffer, v.data, static_cast<int32_t>(total), static_cast<int32_t>(static_cast<int64_t>(start) * v.stride),
                          static_cast<int32_t>(bytes), 0, false, false, false);
    Result_Real(result, id);
}

// The two creations from a vertex buffer: all of its vertices, or (ext) a range of them.
template <bool Range>
void F_BufferCreateFromVertexBuffer(RValue* result, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    Result_Real(result, -1);
    const char* prefix = Range ? "buffer_create_from_vertex_buffer_ext: " : "buffer_create_from_vertex_buffer: ";
    BufferVertexSource v;
    if (!VertexSource(IntArg(args, argc, 0), prefix, "Specified vertex buffer doesn't exist.",
                      "Can't create buffer from frozen vertex buffer.", "Can't create buffer from empty vertex buffer.", &v))
        return;
    const int32_t alignment = IntArg(args, argc, 2);
    if (alignment < 1 || alignment > 1024) {
        VM_Error("%sIllegal alignment size", prefix);
        return;
    }
    int32_t start = 0;
    int32_t count = v.vertexCount;
    // Without Range all vertices are taken, and VertexSource has already made sure that their
    // number is positive; only numbers from the script need VertexRange.
    if (Range) {
        start = IntArg(args, argc, 3);
        count = IntArg(args, argc, 4);
        if (!VertexRange(prefix, v, start, &count)) return;
    }
    VertexBufferCopy(result, v, IntArg(args, argc, 1), alignment, start, count);
}

void F_BufferCopyFromVertexBuffer(RValue*, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    constexpr const char* kPrefix = "buffer_copy_from_vertex_buffer: ";
    BufferVertexSource v;
    if (!VertexSource(IntArg(args, argc, 0), kPrefix, "Illegal Vertex Buffer Index", "Can't copy from frozen vertex buffer.",
                      "Can't copy from empty vertex buffer.", &v))
        return;
    const int32_t start = IntArg(args, argc, 1);
    int32_t count = IntArg(args, argc, 2);
    if (!VertexRange(kPrefix, v, start, &count)) return;
    // Looked up with Buffer_Get and not BufferArg, so that the error carries this built-in's
    // prefix. It comes after the vertex checks, so a bad source is reported first.
    IBuffer* destination = Buffer_Get(IntArg(args, argc, 3));
    if (destination == nullptr) {
        VM_Error("%sIllegal Destination Buffer Index", kPrefix);
        return;
    }
    const int64_t total = static_cast<int64_t>(v.vertexCount) * v.stride;
    // This bound also covers the two 32-bit products below: VertexRange keeps start and count
    // within vertexCount, so neither product exceeds total.
    if (total > kBufferMaxSize) return;
    // The first flag is set for a growing destination or one of size 0, the second for a wrapping
    // one.
    Buffer_CopyFromMemory(destination, v.data, static_cast<int32_t>(total), start * v.stride, count * v.stride, IntArg(args, argc, 4),
                          destination->m_Type == buffer_grow || destination->m_Size == 0, destination->m_Type == buffer_wrap,
                          false);
}

void F_BufferCompress(RValue* result, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    Result_Real(result, -1);
    IBuffer* buffer = BufferArg(args, argc, 0, "Error in buffer_compress(): Illegal Buffer Index");
    if (buffer == nullptr) return;
    int32_t length = 0;
    // The block belongs to this handler until ResultFromBlock takes it, which frees it or passes
    // it to a new buffer. The length starts at 0, so a call that leaves it unset counts as a
    // failure.
    uint8_t* block = buffer->Compress(IntArg(args, argc, 1), IntArg(args, argc, 2), &length);
    ResultFromBlock(result, block, length, buffer);
}

void F_BufferDecompress(RValue* result, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    Result_Real(result, -1);
    IBuffer* buffer = BufferArg(args, argc, 0, "Error in buffer_compress(): Illegal Buffer Index");
    if (buffer == nullptr) return;
    int32_t length = 0;
    uint8_t* block = buffer->Decompress(&length);
    ResultFromBlock(result, block, length, buffer);
}

// The number in each row is the argument count given at registration. Handlers that pass an
// argument by address still test argc themselves.
constexpr BuiltinRow kBufferBuiltins[] = {
    {"buffer_create", F_BufferCreate, 3},
    {"buffer_delete", F_BufferDelete, 1},
    {"buffer_write", F_BufferWrite, 3},
    {"buffer_read", F_BufferRead, 2},
    {"buffer_poke", F_BufferPoke, 4},
    {"buffer_peek", F_BufferPeek, 3},
    {"buffer_seek", F_BufferSeek, 3},
    {"buffer_save", F_BufferSave, 2},
    {"buffer_save_ext", F_BufferSaveExt, 4},
    {"buffer_load", F_BufferLoad, 1},
    {"buffer_load_ext", F_BufferLoadExt, 3},
    {"buffer_load_partial", F_BufferLoadPartial, 5},
    {"buffer_copy", F_BufferCopy, 5},
    {"buffer_exists", F_BufferExists, 1},
    {"buffer_get_type", F_BufferGetType, 1},
    {"buffer_get_alignment", F_BufferGetAlignment, 1},
    {"buffer_fill", F_BufferFill, 5},
    {"buffer_get_size", F_BufferGetSize, 1},
    {"buffer_tell", F_BufferTell, 1},
    {"buffer_resize", F_BufferResize, 2},
    {"buffer_md5", F_BufferRange<&IBuffer::Md5>, 3},
    {"buffer_sha1", F_BufferRange<&IBuffer::Sha1>, 3},
    {"buffer_crc32", F_BufferRange<&IBuffer::Crc32>, 3},
    {"buffer_base64_encode", F_BufferRange<&IBuffer::Base64Encode>, 3},
    {"buffer_base64_decode", F_BufferBase64Decode, 1},
    {"buffer_base64_decode_ext", F_BufferBase64DecodeExt, 3},
    {"buffer_sizeof", F_BufferSizeof, 1},
    {"buffer_get_address", F_BufferGetAddress, 1},
    {"buffer_get_surface", F_BufferGetSurface, 3},
    {"buffer_set_surface", F_BufferSetSurface, 3},
    {"buffer_create_from_vertex_buffer", F_BufferCreateFromVertexBuffer<false>, 3},
    {"buffer_create_from_vertex_buffer_ext", F_BufferCreateFromVertexBuffer<true>, 5},
    {"buffer_copy_from_vertex_buffer", F_BufferCopyFromVertexBuffer, 5},
    {"buffer_compress", F_BufferCompress, 3},
    {"buffer_decompress", F_BufferDecompress, 1},
};

}  // namespace

// Finds the first null slot under the lock and marks it before letting go, so two callers cannot
// get the same id. If none is null the table grows and the first new slot is used: with 32 full
// slots the capacity becomes 64 and the id is 32. The caller must follow with a store or a
// release, or the slot stays taken.
int32_t Buffer_AllocSlot()
{
    MutexLock lock(TableMutex());
    for (int32_t i = 0; i < g_table.capacity; ++i) {
        if (g_table.slots[i] == nullptr) {
            g_table.slots[i] = kReserved;
            g_table.serials[i] = ++g_table.lastSerial;
            return i;
        }
    }
    const int32_t first = g_table.capacity;
    const int32_t capacity = first == 0 ? 32 : first * 2;
    // The upper half of the new arrays is not written below, so the code relies on this allocation
    // being zeroed: null is what marks a slot as empty.
    auto* slots = static_cast<IBuffer**>(QV_ALLOC(sizeof(IBuffer*) * static_cast<size_t>(capacity), true));
    auto* serials = static_cast<uint64_t*>(QV_ALLOC(sizeof(uint64_t) * static_cast<size_t>(capacity), true));
    if (first > 0) {
        std::memcpy(slots, g_table.slots, sizeof(IBuffer*) * static_cast<size_t>(first));
        std::memcpy(serials, g_table.serials, sizeof(uint64_t) * static_cast<size_t>(first));
    }
    QV_FREE(g_table.slots);
    QV_FREE(g_table.serials);
    g_table.slots = slots;
    g_table.serials = serials;
    g_table.capacity = capacity;
    g_table.slots[first] = kReserved;
    g_table.serials[first] = ++g_table.lastSerial;
    return first;
}

// The slot is reserved under the lock but the buffer is constructed outside it; until the store at
// the end, Buffer_Get answers null for the id.
int32_t Buffer_Create(int32_t size, int32_t type, int32_t alignment)
{
    const int32_t id = Buffer_AllocSlot();
    if (type < buffer_fixed || type > buffer_vbuffer) {
        // The slot goes back before the error, which may leave this routine.
        Release(id);
        VM_Error("Unknown buffer type, should be one of buffer_fixed, buffer_grow, buffer_wrap, buffer_fast, buffer_vbuffer");
        return -1;
    }
    IBuffer* buffer = type == buffer_fast ? static_cast<IBuffer*>(new Buffer_Fast(size, type, alignment))
                                          : new Buffer_Standard(size, type, alignment);
    Store(id, buffer);
    return id;
}

int32_t Buffer_CreateFromMemory(void* memory, int32_t size, bool owns, int32_t type, int32_t alignment)
{
    const int32_t id = Buffer_AllocSlot();
    IBuffer* buffer;
    if (type == buffer_fast) {
        buffer = new Buffer_Fast(size, type, alignment);
        buffer->WriteBytes(buffer_u8, memory, size);
        if (owns) QV_FREE(memory);
    } else {
        buffer = new Buffer_Standard(memory, size, type, alignment, owns);
    }
    // The content came with the memory, so the whole buffer counts as used from the start.
    buffer->m_UsedSize = buffer->m_Size;
    Store(id, buffer);
    return id;
}

IBuffer* Buffer_Get(int32_t id)
{
    if (id < 0 || id >= g_table.capacity) return nullptr;
    IBuffer* buffer = g_table.slots[id];
    return buffer == kReserved ? nullptr : buffer;
}

// The pointer is fetched before Release clears the slot, and the slot is empty before the
// destructor runs, so the id no longer finds a buffer being destroyed. Without a buffer, delete
// gets null and does nothing.
void Buffer_Free(int32_t id)
{
    IBuffer* buffer = Buffer_Get(id);
    Release(id);
    delete buffer;
}

// Looks for the buffer first, because a serial stays in the array after its buffer is gone.
uint64_t Buffer_Serial(int32_t id) { return Buffer_Get(id) != nullptr ? g_table.serials[id] : 0; }

void Buffer_FreeIfSerial(int32_t id, uint64_t serial)
{
    // If a holder keeps (4, 9) and id 4 has since gone to a buffer with serial 12, nothing is
    // freed. Serial 0 is refused first, since it would match the 0 that an empty or reserved slot
    // answers.
    if (serial != 0 && Buffer_Serial(id) == serial) Buffer_Free(id);
}

// Deletes buffers whatever their m_RefCount. The arrays and lastSerial are kept, so the table can
// be used again and later buffers still get new serials.
void Buffer_FreeAll()
{
    for (int32_t i = 0; i < g_table.capacity; ++i) Buffer_Free(i);
}

int32_t Buffer_CountLive()
{
    int32_t live = 0;
    for (int32_t i = 0; i < g_table.capacity; ++i)
        if (g_table.slots[i] != nullptr) ++live;
    return live;
}

int32_t Buffer_WriteBytesById(int32_t id, const void* bytes, int32_t count)
{
    IBuffer* buffer = Buffer_Get(id);
    if (buffer == nullptr) {
        VM_Error("Illegal Buffer Index %d", id);
        return -1;
    }
    return buffer->WriteBytes(buffer_u8, bytes, count);
}

int32_t Buffer_WriteValueById(int32_t id, int32_t type, const RValue* value)
{
    IBuffer* buffer = Buffer_Get(id);
    if (buffer == nullptr) {
        VM_Error("Illegal Buffer Index %d", id);
        return -1;
    }
    return buffer->WriteValue(type, value);
}

void Buffer_SetVertexHooks(const BufferVertexHooks* hooks)
{
    // The default goes back first, so null hooks or a null get leave it in place. The pointer is
    // thus never null and VertexSource calls it without a test.
    g_vertexHooks = {NoVertexBuffer};
    if (hooks != nullptr && hooks->get != nullptr) g_vertexHooks.get = hooks->get;
}

void Buffer_RegisterBuiltins()
{
    // Called only for its effect: the static mutex is built by the time registration is done.
    TableMutex();
    BuiltinRows_Register(kBufferBuiltins);
}

void Buffer_Shutdown() { Buffer_FreeAll(); }
