// The debugger's requests: the dispatch of the commands and of the inspection family, and the
// answers that come from the interpreter's own tables (code names, scripts, built-ins, the
// debug-information file, the break state). Every request is read through the bounds-checked
// reader: a request that ends before its own counts say is answered by a closed connection.
#include <malloc.h>

#include <algorithm>
#include <cstring>

#include "data/Buffer.h"
#include "data/Buffers.h"
#include "debug/DebugDataStructures.h"
#include "debug/DebugServices.h"
#include "debug/DebugState.h"
#include "debug/DebugWatches.h"
#include "debug/Debugger.h"
#include "platform/Console.h"
#include "platform/DataReader.h"
#include "platform/MemoryManager.h"
#include "value/Array.h"
#include "value/CellSlab.h"
#include "value/Instance.h"
#include "value/ObjectBase.h"
#include "value/VariableIds.h"
#include "vm/BuiltinTable.h"
#include "vm/CallFrame.h"
#include "vm/Code.h"
#include "vm/DebugHooks.h"
#include "vm/Interpreter.h"
#include "vm/ScriptTable.h"
#include "vm/SourceLines.h"

namespace {

// Tags of the game-data answer's sections: their little-endian bytes spell the names.
constexpr uint32_t kTagVersion = 0x5645525Fu;
constexpr uint32_t kTagCodeNames = 0x434F4445u;
constexpr uint32_t kTagObjects = 0x4F424A5Fu;
constexpr uint32_t kTagScripts = 0x53435254u;
constexpr uint32_t kTagFunctions = 0x46554E43u;
constexpr uint32_t kTagCreationCode = 0x43434F44u;
constexpr uint32_t kTagTimelines = 0x544D4C4Eu;
// Stands where a size or a count would otherwise go: SendBuffers writes it for an unknown buffer,
// WritePausedState for a call stack that was not asked for. It keeps "not there" apart from a real
// zero, such as an empty buffer.
constexpr uint32_t kMissing = 0xFFFFFFFFu;
// Global variable ids start here. The break state sends them less this base (100007 goes out as
// 7), while WriteFunctions sends them with the base still added.
constexpr int32_t kFirstGlobalId = 100000;
// Limits the frames listed for one run of the interpreter, not for the whole stack: WriteCallStack
// starts its frame counter again for each outer run.
constexpr int32_t kMaxCallFrames = 100;
// The largest image sub-command 18 sends: 16 MB of pixels (a 2048 x 2048 surface).
constexpr int64_t kDebugMaxImageBytes = 16 * 1024 * 1024;

// Break-state flag bits.
constexpr int32_t kWantInstanceList = 1 << 0;
constexpr int32_t kWantRenderState = 1 << 1;
constexpr int32_t kWantTextures = 1 << 2;
constexpr int32_t kWantGlobals = 1 << 3;
// Governs the locals of the running code and also those of each entry in the call stack.
constexpr int32_t kWantLocals = 1 << 4;
constexpr int32_t kWantSelf = 1 << 5;
constexpr int32_t kWantCallStack = 1 << 6;

// Starts an answer in the shared writer. Rewinding gives up whatever the writer held, so the
// previous answer must be finished with before this is called. The second word is left zero here,
// between the packet tag and the command.
void BeginAnswer(DebugWriter* out, uint32_t command)
{
    out->Rewind();
    out->U32(kDebugPacketTag);
    out->U32(0);
    out->U32(command);
}

// The variables of an object that hold a value: s32 id and the value (ids) or the name and the
// value (names).
template <typename Write>
void ForEachSetVariable(KXObjectBase* object, Write write)
{
    // A null object has no variables, so callers may pass null locals and get a count of zero.
    if (object == nullptr) return;
    // In the slot array a variable's id is its index; the array may be missing even when the
    // number of variables is not zero.
    for (int32_t id = 0; id < object->m_nvars && object->m_slotArray != nullptr; ++id) {
        const RValue& v = object->m_slotArray[id];
        if (v.Kind() != VALUE_UNSET) write(id, v);
    }
    // Variables kept in the property map come after the slots, in the map's own order, with the
    // map's key as the id.
    if (object->m_propertyMap == nullptr) return;
    for (const auto& entry : *object->m_propertyMap) {
        if (entry.value != nullptr && entry.value->Kind() != VALUE_UNSET) write(entry.key, *entry.value);
    }
}

// Writes a count and then id and value pairs. The count is known only after the walk, since unset
// variables are skipped, so its place is reserved first and patched at the end.
void WriteIdVariables(DebugWriter* out, KXObjectBase* object)
{
    const size_t at = out->Placeholder();
    uint32_t count = 0;
    ForEachSetVariable(object, [&](int32_t id, const RValue& v) {
        out->I32(id);
        out->Value(v);
        ++count;
    });
    out->Patch32(at, count);
}

// Bytes the game itself holds: what the C library reports as allocated, less the memory kept free
// in the pools and the cell slab, and less the debugger's own buffers. With 50 MB allocated, 8 MB
// pooled and 2 MB of debugger buffers the result is 40 MB.
uint64_t MemoryInUse()
{
    const struct mallinfo2 info = mallinfo2();
    // A negative slab figure is taken as zero before the cast; as an unsigned number it would
    // become enormous and swamp the sum.
    const uint64_t pooled = MemoryManager_PooledBytes() + static_cast<uint64_t>(CellSlab_FreeBytes() > 0 ? CellSlab_FreeBytes() : 0);
    const uint64_t own = g_Debug.answer.Capacity() + sizeof g_Debug.receive + g_Debug.stream.Buffered();
    const uint64_t used = static_cast<uint64_t>(info.uordblks);
    // The figures are gathered one after another and need not agree exactly, so the subtraction is
    // guarded: an unsigned result below zero would wrap to a huge number.
    return used > pooled + own ? used - pooled - own : 0;
}

// Sends the memory in use as 32 bits, then the pooled memory as 64 bits. The different widths are
// part of the layout.
void WriteMemory(DebugWriter* out)
{
    out->U32(static_cast<uint32_t>(MemoryInUse()));
    out->U64(MemoryManager_PooledBytes() + static_cast<uint64_t>(CellSlab_FreeBytes() > 0 ? CellSlab_FreeBytes() : 0));
}

// The service's part of the record comes first, then the instance's variables by id. Without the
// service the record is the variables alone.
void WriteInstanceRecord(DebugWriter* out, CInstance* instance)
{
    if (g_DebugServices.writeInstanceRecord != nullptr) g_DebugServices.writeInstanceRecord(out, instance);
    WriteIdVariables(out, instance);
}

// Without the service no instance is found, and SendInstances then answers each id as absent.
CInstance* FindInstance(int32_t id)
{
    return g_DebugServices.findInstance != nullptr ? g_DebugServices.findInstance(id) : nullptr;
}

// Sub-command 1.
void SendStatus(DebugWriter* out, DataReader& in)
{
    // This word is not interpreted, only sent back after the paused flag.
    const uint32_t a = in.ReadU32();
    const int32_t flags = in.ReadI32();
    if (!in.Ok()) return;
    out->U32(Debug_Paused() ? 1u : 0u);
    out->U32(a);
    // The two formats report frame rates differently: the newer one sends each sample gathered,
    // the older one a single average (a sum of 180 over 3 samples gives 60, and no samples give
    // 0). Either way the store is emptied, so the next status covers only what came after this
    // one.
    if (g_DebugServices.newerFormat) {
        out->U32(static_cast<uint32_t>(g_Debug.fpsSampleCount));
        for (int32_t i = 0; i < g_Debug.fpsSampleCount; ++i) out->F32(g_Debug.fpsSamples[i]);
        out->I32(g_DebugServices.fps != nullptr ? g_DebugServices.fps() : 0);
        g_Debug.fpsSampleCount = 0;
    } else {
        out->I32(g_Debug.fpsCount > 0 ? static_cast<int32_t>(g_Debug.fpsSum / static_cast<float>(g_Debug.fpsCount)) : 0);
        g_Debug.fpsSum = 0.0f;
        g_Debug.fpsCount = 0;
    }
    WriteMemory(out);
    if (g_DebugServices.newerFormat) Debug_WriteMessages(out);
    Debug_WriteConsoleText(out);
    // The two flag bits work in opposite senses: bit 0 set turns the profiler on, bit 1 set turns
    // frame pacing off. Flags of 0 therefore mean no profiler and normal pacing, and flags of 3
    // mean profiler on and pacing off.
    Profiler::SetEnabled((flags & 1) != 0);
    if (g_DebugServices.setFramePacing != nullptr) g_DebugServices.setFramePacing((flags & 2) == 0);
    Profiler::WritePacket(out);
}

// Sub-command 7.
void SendInstances(DebugWriter* out, DataReader& in)
{
    // The last argument is the number of bytes one item takes in the request: 4 for an id here, 8
    // for an address or for an id with a word, 12 for an address with a word.
    const uint32_t count = Debug_CopyCount(in, out, 4);
    if (!in.Ok()) return;
    for (uint32_t i = 0; i < count; ++i) {
        const int32_t id = in.ReadI32();
        // The id goes back before the lookup, so an instance that is gone still has its entry: the
        // id and a zero.
        out->I32(id);
        CInstance* instance = FindInstance(id);
        if (instance == nullptr) {
            out->U32(0);
            continue;
        }
        out->U32(1);
        WriteInstanceRecord(out, instance);
    }
}

// Sub-commands 8 and 12: objects and arrays named by the addresses they were sent with. An
// address the game never sent, or one whose object has gone since, gets the encoding of a null
// object or an empty array.
void SendStructs(DebugWriter* out, DataReader& in)
{
    const uint32_t count = Debug_CopyCount(in, out, 8);
    if (!in.Ok()) return;
    for (uint32_t i = 0; i < count; ++i) {
        const uint64_t address = in.ReadU64();
        out->U64(address);
        // Asking with false means that the address of an array is not accepted here, even if it
        // was sent; SendArrays asks with true.
        KXObjectBase* object = Debug_SentObject(address, false);
        if (object == nullptr) {
            out->U32(0);
            continue;
        }
        out->U32(1);
        const size_t at = out->Placeholder();
        uint32_t variables = 0;
        ForEachSetVariable(object, [&](int32_t id, const RValue& v) {
            // Structs are described by variable names, where WriteIdVariables gives ids for
            // instances and locals.
            out->String(Code_Variable_GetName(nullptr, VARKIND_SELF, id));
            out->Value(v);
            ++variables;
        });
        out->Patch32(at, variables);
    }
}

void SendArrays(DebugWriter* out, DataReader& in)
{
    const uint32_t count = Debug_CopyCount(in, out, 12);
    if (!in.Ok()) return;
    for (uint32_t i = 0; i < count; ++i) {
        const uint64_t address = in.ReadU64();
        // Not used, but it has to be read: skipping it would make the next address start four
        // bytes too early.
        in.ReadI32();
        out->U64(address);
        // The cast down to an array is valid because Debug_SentObject, asked with true, returns
        // only objects of the array kind, or null.
        const auto* array = static_cast<const RefDynamicArrayOfRValue*>(Debug_SentObject(address, true));
        // An unknown address, an array without storage and an empty array all come out as length
        // 0, which also keeps the loop below from touching a null pointer.
        const int32_t n = array != nullptr && array->m_Array != nullptr && array->m_length > 0 ? array->m_length : 0;
        // An array of three values is sent as 3, 0, 3 and then the values; a missing one as 0, 0,
        // 0 with nothing after it.
        out->U32(static_cast<uint32_t>(n));
        out->U32(0);
        out->U32(static_cast<uint32_t>(n));
        for (int32_t k = 0; k < n; ++k) out->Value(array->m_Array[k]);
    }
}

// Sub-command 10.
void SendWatches(DebugWriter* out, DataReader& in)
{
    // Four bytes is only the least a watch can take: its id. What Debug_ReadAndEvaluate reads
    // comes after it and varies in length, so the reader is checked again for each watch.
    const uint32_t count = Debug_CopyCount(in, out, 4);
    if (!in.Ok()) return;
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t id = in.ReadU32();
        RValue result;
        bool evaluated = false;
        if (!in.Ok() || !Debug_ReadAndEvaluate(in, false, &result, &evaluated)) return;
        out->U32(id);
        // A watch that fails still needs a value after its id, or the watches after it would be
        // read out of place; this text takes the place of the result.
        if (!evaluated) RValue_InitString(&result, "Unable to evaluate");
        out->Value(result);
        // The result belongs to this loop, whether evaluated or the text above, and is released
        // once it has been written.
        RValue_Release(&result);
    }
}

// Sub-command 16: per buffer its size, type, alignment and position, and the bytes of the
// 1024-byte block asked for (the last block when the one asked for lies beyond the end).
void SendBuffers(DebugWriter* out, DataReader& in)
{
    constexpr int64_t kBlock = 1024;
    const uint32_t count = Debug_CopyCount(in, out, 8);
    if (!in.Ok()) return;
    for (uint32_t i = 0; i < count; ++i) {
        const int32_t id = in.ReadI32();
        const uint32_t block = in.ReadU32();
        out->I32(id);
        const IBuffer* buffer = Buffer_Get(id);
        if (buffer == nullptr) {
            out->U32(kMissing);
            continue;
        }
        const int64_t size = buffer->m_Size > 0 ? buffer->m_Size : 0;
        // Widened before multiplying, because the block number may be any 32-bit value and the
        // product would overflow 32 bits.
        int64_t offset = static_cast<int64_t>(block) * kBlock;
        // Falls back to the block that holds the last byte. For 2500 bytes and block 5, offset
        // 5120 becomes 2499 / 1024 * 1024 = 2048, leaving 452 bytes. The minus one matters when
        // the size is a multiple of 1024: for 2048 bytes the last block starts at 1024, not at an
        // empty 2048.
        if (offset >= size) offset = size > 0 ? (size - 1) / kBlock * kBlock : 0;
        // A buffer without data still reports its size and the other fields, with zero bytes of
        // content.
        const int64_t n = buffer->m_pData != nullptr ? std::min(kBlock, size - offset) : 0;
        out->U32(static_cast<uint32_t>(size));
        out->U32(static_cast<uint32_t>(buffer->m_Type));
        out->U32(static_cast<uint32_t>(buffer->m_Alignment));
        out->U32(static_cast<uint32_t>(buffer->m_Position));
        out->U32(static_cast<uint32_t>(offset));
        out->U32(static_cast<uint32_t>(n));
        if (n > 0) out->Bytes(buffer->m_pData + offset, static_cast<size_t>(n));
    }
}

// Sub-command 18: per image its texture and surface ids, its size and its pixels as the
// texture read-back gives them. An image larger than any answer should carry is refused like
// one that does not exist.
void SendImages(DebugWriter* out, DataReader& in)
{
    const uint32_t count = Debug_CopyCount(in, out, 8);
    if (!in.Ok()) return;
    for (uint32_t i = 0; i < count; ++i) {
        const int32_t id = in.ReadI32();
        const bool texture = in.ReadU32() != 0;
        // For a surface the texture id stays -1 unless the read-back fills it in.
        int32_t textureId = texture ? id : -1, width = 0, height = 0;
        // A negative surface id is refused without asking the service, while a texture id is
        // passed on as it came.
        uint8_t* pixels = g_DebugServices.readImage != nullptr && (texture || id >= 0)
                              ? g_DebugServices.readImage(id, texture, kDebugMaxImageBytes, &textureId, &width, &height)
                              : nullptr;
        if (pixels == nullptr) {
            out->I32(-1);
            continue;
        }
        // Four bytes for each pixel. The limit handed to the read-back keeps the product well
        // inside 32 bits: 2048 x 2048 x 4 is 16777216.
        const uint32_t bytes = static_cast<uint32_t>(width) * static_cast<uint32_t>(height) * 4u;
        out->I32(textureId);
        out->I32(texture ? -1 : id);
        out->U32(static_cast<uint32_t>(width));
        out->U32(static_cast<uint32_t>(height));
        out->U32(bytes);
        out->Bytes(pixels, bytes);
        // The read-back hands its pixel block over to this loop, so it is freed here after the
        // copy into the answer.
        QV_FREE(pixels);
    }
}

// The place for the count is taken before the early return, so the field is in the answer even
// when the globals are not wanted.
void WriteGlobals(DebugWriter* out, bool wanted)
{
    const size_t at = out->Placeholder();
    if (!wanted || g_pGlobal == nullptr) return;
    uint32_t count = 0;
    ForEachSetVariable(g_pGlobal, [&](int32_t id, const RValue& v) {
        // Ids below the base are left out; subtracting the base from them would give negative
        // numbers.
        if (id < kFirstGlobalId) return;
        // Methods and containers are not shown as globals.
        if (v.Kind() == VALUE_OBJECT && v.pObj != nullptr && v.pObj->m_kind == OBJECT_KIND_SCRIPTREF) return;
        out->I32(id - kFirstGlobalId);
        out->Value(v);
        ++count;
    });
    out->Patch32(at, count);
}

void WriteDsCounts(DebugWriter* out) { Debug_WriteDsCounts(out); }

void WriteInstanceList(DebugWriter* out, bool wanted)
{
    if (!wanted || g_DebugServices.writeInstanceList == nullptr) {
        out->U32(0);
        return;
    }
    g_DebugServices.writeInstanceList(out);
}

// The id of an instance, or 0 for null and for a struct. Self and other may point to a struct, so
// the kind is checked before i_id is read, as only an instance has that field.
int32_t InstanceId(const CInstance* instance)
{
    return instance != nullptr && reinterpret_cast<const KXObjectBase*>(instance)->m_kind == OBJECT_KIND_INSTANCE ? instance->i_id : 0;
}

// An unwanted list and an empty one look the same to the debugger: a count of zero.
void WriteLocals(DebugWriter* out, KXObjectBase* locals, bool wanted)
{
    if (!wanted) {
        out->U32(0);
        return;
    }
    WriteIdVariables(out, locals);
}

void WriteArguments(DebugWriter* out, const RValue* args, int32_t count)
{
    const int32_t n = args != nullptr && count > 0 ? count : 0;
    out->U32(static_cast<uint32_t>(n));
    for (int32_t i = 0; i < n; ++i) out->Value(args[i]);
}

// Lists the callers of the running code from the inside out. Runs of the interpreter are linked
// through pOuter, and each has its own chain of call frames. An inner run with two frames inside
// an outer run with one gives 2 + 1 + 1 = 4 entries, the outer run itself being one of them.
void WriteCallStack(DebugWriter* out, const VMExecContext* context, bool locals)
{
    WriteArguments(out, context->pArgs, context->argCount);
    const size_t at = out->Placeholder();
    uint32_t entries = 0;
    for (const VMExecContext* run = context; run != nullptr; run = run->pOuter) {
        // The innermost run gets no entry of its own, because WritePausedState has already sent
        // its code address, position, self and other.
        if (run != context) {
            out->Address(run->pBuffer != nullptr ? run->pBuffer->m_pBuffer : nullptr);
            out->U32(static_cast<uint32_t>(run->currentPc));
            out->U32(static_cast<uint32_t>(InstanceId(run->pSelf)));
            out->U32(static_cast<uint32_t>(InstanceId(run->pOther)));
            WriteArguments(out, run->pArgs, run->argCount);
            WriteLocals(out, run->pLocals, locals);
            ++entries;
        }
        int32_t frames = 0;
        // Three things besides a null frame end the walk: the frame limit, a frame without the
        // expected tag, and one without saved code. The step to the previous frame is made at the
        // end of the body, after the frame has been written.
        for (const VMCallFrame* frame = run->pFrame;
             frame != nullptr && frames < kMaxCallFrames && frame->tag == VM_FRAME_TAG && frame->savedCode != nullptr; ++frames) {
            out->Address(frame->savedCode->m_pCode->m_pBuffer);
            out->U32(static_cast<uint32_t>(frame->savedPc));
            out->U32(static_cast<uint32_t>(InstanceId(frame->savedSelf)));
            out->U32(static_cast<uint32_t>(InstanceId(frame->savedOther)));
            out->U32(static_cast<uint32_t>(frame->savedArgCount));
            out->U32(0);
            WriteLocals(out, frame->savedLocals, locals);
            ++entries;
            frame = frame->previousFrame;
        }
    }
    out->Patch32(at, entries);
}

// Writes the parts of the break state in a fixed order. A part that was not asked for still leaves
// a marker, since the debugger finds each part only by reading past the one before it.
void WritePausedState(DebugWriter* out, int32_t flags)
{
    const VMExecContext* context = VM_CurrentContext;
    if (context != nullptr && context->pBuffer != nullptr) {
        out->Address(context->pBuffer->m_pBuffer);
        out->U32(static_cast<uint32_t>(context->currentPc));
        // Where self can be a struct an id is not enough, so self and other go out as object
        // values. The two values only borrow the pointers from the context and are therefore not
        // released.
        if (g_DebugServices.selfIsStruct) {
            RValue self{}, other{};
            self.kind = other.kind = VALUE_OBJECT;
            self.pObj = reinterpret_cast<KXObjectBase*>(context->pSelf);
            other.pObj = reinterpret_cast<KXObjectBase*>(context->pOther);
            out->Value(self);
            out->Value(other);
        } else {
            out->U32(static_cast<uint32_t>(InstanceId(context->pSelf)));
            out->U32(static_cast<uint32_t>(InstanceId(context->pOther)));
        }
        WriteLocals(out, context->pLocals, (flags & kWantLocals) != 0);
        // InstanceId gives 0 for a struct, so a struct self gets no instance record even when one
        // was asked for.
        if ((flags & kWantSelf) != 0 && InstanceId(context->pSelf) != 0) {
            out->U32(1);
            WriteInstanceRecord(out, context->pSelf);
        } else {
            out->U32(0);
        }
        if ((flags & kWantCallStack) != 0) WriteCallStack(out, context, (flags & kWantLocals) != 0);
        else out->U32(kMissing);
    } else {
        // No code is running. All ones stand in place of the code address, and the fields up to
        // the call stack are left out altogether; the answer goes on with the globals.
        out->U64(~0ull);
    }
    WriteGlobals(out, (flags & kWantGlobals) != 0);
    Debug_WriteConsoleText(out);
    WriteDsCounts(out);
    WriteInstanceList(out, (flags & kWantInstanceList) != 0);
    if ((flags & kWantRenderState) != 0 && g_DebugServices.writeRenderState != nullptr) g_DebugServices.writeRenderState(out);
    else out->U32(0);
    if ((flags & kWantTextures) != 0 && g_DebugServices.writeTexturesAndSurfaces != nullptr) g_DebugServices.writeTexturesAndSurfaces(out);
    else out->U32(0);
    Debug_WritePendingError(out);
}

// Sub-command 11.
void SendBreakState(DebugWriter* out, DataReader& in)
{
    const int32_t flags = in.ReadI32();
    if (!in.Ok()) return;
    const bool paused = Debug_Paused();
    out->U32(paused ? 1u : 0u);
    // While the game runs, only the globals, the data structure counts and the instance list are
    // sent. The interpreter's position and stack are read only when it is paused.
    if (!paused) {
        WriteGlobals(out, (flags & kWantGlobals) != 0);
        WriteDsCounts(out);
        WriteInstanceList(out, (flags & kWantInstanceList) != 0);
        return;
    }
    WriteMemory(out);
    WritePausedState(out, flags);
}

// Handles one command whose body is read from the shared reader. The result tells only whether the
// reader stayed within the packet, so an unknown command is logged and still counts as read. A
// handler that stops early leaves a partial answer, which Answer then does not send.
bool ReadCommand(int32_t command, DebugWriter* out, DataReader& in)
{
    switch (command) {
    case 1: SendStatus(out, in); break;
    case 7: SendInstances(out, in); break;
    case 8: SendStructs(out, in); break;
    case 10: SendWatches(out, in); break;
    case 11: SendBreakState(out, in); break;
    case 12: SendArrays(out, in); break;
    case 13: Debug_SendDsContents(out, in); break;
    case 15: out->I32(g_Debug.pickedInstance); break;
    case 16: SendBuffers(out, in); break;
    case 17: Debug_EditDs(out, in); break;
    case 18: SendImages(out, in); break;
    default: DebugConsole->Output("Debug_ReadCommand: unknown command %d\n", command); break;
    }
    return in.Ok();
}

// Builds one answer for a single command or for a batch (command 19). In a batch the sub-commands
// are read one after another from the same reader, so each must consume exactly its own body, or
// the next command number is read from the wrong place.
void Answer(int32_t command, const uint8_t* packet, uint32_t size)
{
    DebugWriter* out = &g_Debug.answer;
    DataReader in(packet, size);
    in.Skip(kDebugRequestHeaderSize);
    BeginAnswer(out, static_cast<uint32_t>(command));
    // Called once for the whole request, before any sub-command, and not again for each watch list
    // in a batch.
    Debug_StartWatchTime();
    bool ok = true;
    if (command == 19) {
        const int32_t count = in.ReadI32();
        // Each sub-command takes at least the four bytes of its number, so 40 bytes left allow at
        // most 10. This turns down an absurd count before the loop starts.
        ok = in.Ok() && count >= 0 && static_cast<int64_t>(count) <= in.Remaining() / 4;
        if (ok) out->U32(static_cast<uint32_t>(count));
        for (int32_t i = 0; ok && i < count; ++i) {
            const int32_t sub = in.ReadI32();
            out->U32(static_cast<uint32_t>(sub));
            // A batch inside a batch is not followed: ReadCommand has no case for 19, so the
            // nesting cannot recurse.
            ok = in.Ok() && ReadCommand(sub, out, in);
        }
    } else {
        ok = ReadCommand(command, out, in);
    }
    if (!ok) {
        // The request ended before what it announced: nothing sensible can be answered, and
        // the stream after it cannot be trusted either.
        DebugConsole->Output("Debugger request %d is damaged: connection closed\n", command);
        Debug_DropConnection();
        return;
    }
    Debug_SendAnswer(out);
}

// The count is written before the list is walked and is not patched afterwards, so Code_EntryCount
// must agree with the number of code objects in the list.
void WriteCodeNames(DebugWriter* out)
{
    out->U32(static_cast<uint32_t>(Code_EntryCount()));
    int32_t listed = 0;
    for (const CCode* code = g_CodeList.head; code != nullptr; code = code->m_pNext, ++listed) {
        out->U32(static_cast<uint32_t>(code->m_index));
        out->String(code->m_pName);
    }
    DebugConsole->Output("%d code buffers added (%d)\n", listed, static_cast<int32_t>(out->Size()));
}

// Empty places in the script table are skipped, so the count is patched in at the end instead of
// being taken from Script_GetCount.
void WriteScripts(DebugWriter* out)
{
    const size_t at = out->Placeholder();
    uint32_t count = 0;
    for (int32_t i = 0; i < Script_GetCount(); ++i) {
        const CScript* script = Script_Find(i);
        if (script == nullptr) continue;
        out->I32(script->m_codeIndex);
        // The two addresses are present only for a code index of zero or more; the sign of the
        // index just written tells the debugger whether to read them. They are the start of the
        // bytecode buffer and the script's own start within it, both null when there is no
        // bytecode.
        if (script->m_codeIndex >= 0) {
            const CCode* code = script->m_pCode;
            const uint8_t* first = code != nullptr && code->m_pCode != nullptr ? code->m_pCode->m_pBuffer : nullptr;
            out->Address(first);
            out->Address(first != nullptr ? first + code->m_startOffset : nullptr);
        }
        out->String(script->m_pName);
        ++count;
    }
    out->Patch32(at, count);
}

void WriteFunctions(DebugWriter* out)
{
    const int32_t builtins = Code_Function_Count();
    out->U32(static_cast<uint32_t>(builtins));
    for (int32_t i = 0; i < builtins; ++i) out->String(Code_Function_Entry(i)->name);
    const size_t at = out->Placeholder();
    uint32_t globals = 0;
    for (int32_t i = 0; i < Code_Variable_GameGlobalCount(); ++i) {
        out->I32(kFirstGlobalId + i);
        out->String(Code_Variable_GameGlobalName(i));
        ++globals;
    }
    out->Patch32(at, globals);
    if (g_DebugServices.writeFunctionTable != nullptr) g_DebugServices.writeFunctionTable(out);
    else out->U32(0);
}

// Sends the tables the debugger needs to turn numbers into names, as a fixed run of sections, each
// after its tag. A section whose service is not installed is a single zero word, so the next tag
// is still found.
void SendGameData()
{
    DebugWriter* out = &g_Debug.answer;
    BeginAnswer(out, 2);
    out->U32(kTagVersion);
    out->U32(12);
    out->U32(static_cast<uint32_t>(g_DebugServices.platformCode));
    out->U32(kTagCodeNames);
    WriteCodeNames(out);
    out->U32(kTagObjects);
    if (g_DebugServices.writeObjects != nullptr) g_DebugServices.writeObjects(out);
    else out->U32(0);
    out->U32(kTagScripts);
    WriteScripts(out);
    out->U32(kTagFunctions);
    WriteFunctions(out);
    out->U32(kTagCreationCode);
    if (g_DebugServices.writeCreationCodes != nullptr) g_DebugServices.writeCreationCodes(out);
    else out->U32(0);
    out->U32(kTagTimelines);
    if (g_DebugServices.writeTimelines != nullptr) g_DebugServices.writeTimelines(out);
    else out->U32(0);
    Debug_SendAnswer(out);
}

// Does not use BeginAnswer because this packet has no command word: the debug image follows
// directly after the tag and the zero word. Without an image a zero word takes its place.
void SendKXDebug()
{
    DebugWriter* out = &g_Debug.answer;
    out->Rewind();
    out->U32(kDebugPacketTag);
    out->U32(0);
    const uint8_t* image = g_DebugServices.debugImage != nullptr ? g_DebugServices.debugImage() : nullptr;
    const int64_t size = g_DebugServices.debugImageSize != nullptr ? g_DebugServices.debugImageSize() : 0;
    if (image != nullptr && size > 0) out->Bytes(image, static_cast<size_t>(size));
    else out->U32(0);
    DebugConsole->Output("Debug_SendKXDebug: packet size %d\n", static_cast<int32_t>(out->Size()));
    Debug_SendAnswer(out);
}

// Drops a pending step. Mode -1 means that no step is under way, which Step can never set, as it
// keeps its mode within 0 to 2.
void ClearStep()
{
    g_VMDebug.stepMode = -1;
    g_VMDebug.savedLine = -1;
    g_VMDebug.savedSourceText = nullptr;
}

// Records the line, source text and call depth where the game stands, then lets it run on with the
// step mode set. Without running code the line is -1 and the depth 0.
void Step(int32_t mode)
{
    const VMExecContext* context = VM_CurrentContext;
    if (context != nullptr && context->pBuffer != nullptr) {
        const VMBuffer* lines = context->pCode->m_pLineTable;
        const CodeLineEntry* entry = lines != nullptr ? CodeLineTable_Find(lines->m_pBuffer, lines->m_size, context->currentPc) : nullptr;
        g_VMDebug.savedLine = Code_LineNumberFromText(entry, context->pCode->m_pSourceText);
        g_VMDebug.savedSourceText = context->pCode->m_pSourceText;
        int32_t depth = 0;
        // The depth covers all nested runs of the interpreter, each adding one for itself: an
        // inner run at call depth 2 inside an outer one at 1 gives 3 + 2 = 5.
        for (const VMExecContext* c = context; c != nullptr; c = c->pOuter) depth += c->callDepth + 1;
        g_VMDebug.savedDepth = depth;
    } else {
        g_VMDebug.savedLine = -1;
        g_VMDebug.savedSourceText = nullptr;
        g_VMDebug.savedDepth = 0;
    }
    // A mode outside 0 to 2 becomes 0, so 7 is treated as 0. A packet too short to carry a mode
    // also arrives here as 0.
    g_VMDebug.stepMode = mode >= 0 && mode <= 2 ? mode : 0;
    g_Debug.stepRequested = true;
    Debug_SetPaused(false);
}

void SetBreakpoints(const uint8_t* packet, uint32_t size)
{
    DataReader in(packet, size);
    in.Skip(kDebugRequestHeaderSize);
    // An entry takes at least 12 bytes, an address and a word; the newer format adds a condition
    // length and the condition itself.
    const uint32_t count = in.ReadCount(12);
    if (!in.Ok()) {
        Debug_DropConnection();
        return;
    }
    // Noted even when the list is empty, so a debugger without breakpoints also ends the wait.
    g_Debug.breakpointsReceived = true;
    g_VMDebug.waitForDebugger = false;
    for (uint32_t i = 0; i < count; ++i) {
        const uint64_t address = in.ReadU64();
        const uint32_t set = in.ReadU32();
        const uint8_t* condition = nullptr;
        uint32_t conditionSize = 0;
        if (g_DebugServices.newerFormat) {
            conditionSize = in.ReadCount(1);
            // Bytes is given a position and the reader is moved by the Skip that follows. The
            // condition still points into the packet, which is enough here because
            // Debug_SetBreakpoint makes its own copy.
            condition = in.Bytes(in.Position(), conditionSize);
            in.Skip(conditionSize);
        }
        // Breakpoints from the entries before the damaged one stay in place.
        if (!in.Ok()) {
            Debug_DropConnection();
            return;
        }
        // Debug_SetBreakpoint also fails when the address already has a breakpoint or the table is
        // full; those cases pass without a message. A breakpoint sent again keeps its old
        // condition, so changing a condition takes a removal first.
        if (set != 0) {
            // Only instruction starts inside loaded code are written to.
            if (!Debug_SetBreakpoint(address, condition, conditionSize) && !Debug_IsCodeAddress(address))
                DebugConsole->Output("Debugger breakpoint at %llx ignored: not an instruction of loaded code\n",
                                     static_cast<unsigned long long>(address));
        } else {
            Debug_RemoveBreakpoint(address);
        }
    }
}

// Also drops a step that had not finished, so it cannot take effect after the game is resumed.
void Pause()
{
    Profiler::SetSuspended(true);
    Debug_SetPaused(true);
    ClearStep();
}

// Lets the game run freely. Step lifts the pause itself instead of calling this, because ClearStep
// would wipe out the mode it has just set.
void Resume()
{
    Profiler::SetSuspended(false);
    Debug_SetPaused(false);
    ClearStep();
    if (g_DebugServices.bringWindowToFront != nullptr) g_DebugServices.bringWindowToFront();
}

// The flag goes up first, because from then on Debug_PlantBreakpoints refuses to plant. The break
// words are then taken out, so the restart meets the game's own code, and a paused game is resumed
// last so that it can go on.
void Restart()
{
    g_Debug.restartUnderWay = true;
    Debug_TakeOutBreakpoints();
    if (g_DebugServices.restartGame != nullptr) g_DebugServices.restartGame();
    if (Debug_Paused()) Resume();
}

}  // namespace

// Entry point for one packet from the debugger. Commands with a body to be answered go through
// Answer; the rest act at once or build their own packet. A packet shorter than the header is
// dropped without an answer, and the connection stays open.
void ProcessDebugPacket(const uint8_t* packet, uint32_t size)
{
    if (packet == nullptr || size < kDebugRequestHeaderSize) return;
    // A request and its answer: the debugger's round trip.
    const ProfilerScope profile(ProfilerEngineSection::RoundTrip);
    // This reader serves only to find the command, at byte 12, and the word after the header.
    // Answer and SetBreakpoints start again from the beginning of the packet with readers of their
    // own.
    DataReader header(packet, size);
    header.Skip(12);
    const int32_t command = header.ReadI32();
    // Only Step uses this word. It is read only if the packet is long enough, so commands without
    // a body may end at the header.
    const int32_t first = size >= kDebugRequestHeaderSize + 4 ? header.ReadI32() : 0;
    switch (command) {
    case 1:
    case 7:
    case 8:
    case 10:
    case 11:
    case 12:
    case 13:
    case 16:
    case 17:
    case 18:
    case 19: Answer(command, packet, size); break;
    case 2: SendGameData(); break;
    case 3: Pause(); break;
    case 4: Resume(); break;
    case 6: Step(first); break;
    case 9: SetBreakpoints(packet, size); break;
    case 14: Restart(); break;
    // The same number is handled in ReadCommand for use inside a batch; sent alone it has no body
    // to read, so the answer is built here.
    case 15: {
        DebugWriter* out = &g_Debug.answer;
        BeginAnswer(out, 15);
        out->I32(g_Debug.pickedInstance);
        Debug_SendAnswer(out);
        break;
    }
    case 20:
        OutputConsole->Output("Got Debugger quit command\n");
        // Nothing is closed here: the command only leaves this flag set.
        g_Debug.killWhenDisconnected = true;
        break;
    case 21: SendKXDebug(); break;
    default: OutputConsole->Output("ProcessDebugPacket called with unknown command %d\n", command); break;
    }
}
