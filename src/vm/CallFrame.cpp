#include "vm/CallFrame.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/Console.h"
#include "value/Array.h"
#include "value/Collector.h"
#include "value/GC.h"
#include "value/ObjectSlotTable.h"
#include "value/ObjectBase.h"
#include "value/VariableIds.h"
#include "vm/BuiltinTable.h"
#include "vm/Code.h"
#include "vm/DebugHooks.h"
#include "vm/FrameSwitch.h"
#include "vm/GameServices.h"
#include "vm/Handlers.h"
#include "vm/Interpreter.h"
#include "vm/PreparedLoop.h"
#include "vm/ScriptTable.h"
#include "vm/StackEffect.h"
#include "vm/VMStack.h"
#include "vm/VMStack.h"

namespace {

// A script that has nothing to run answers undefined in its arguments' place.
uint8_t* ReplaceArgumentsByUndefined(uint8_t* sp, int32_t argc)
{
    for (int32_t i = 0; i < argc; ++i) Stack_ReleaseSlot(sp + 16 * i, VMT_VARIABLE);
    uint8_t* result = sp + 16 * argc - 16;
    Stack_SetValue(result, Value_Undefined());
    return result;
}

// The first call of a code prepares it; preparation that refuses it leaves undefined in the
// arguments' place and raises the error.
[[gnu::noinline]] bool PrepareForCall(CCode* code, VMBuffer* buffer, uint8_t** sp, int32_t argc, VMExecContext* context)
{
    if (buffer->Prepare(code->m_startOffset, code->m_pName)) return true;
    *sp = ReplaceArgumentsByUndefined(*sp, argc);
    VM_RaiseRefusedCode(context, code->m_pName);
    return false;
}

}  // namespace

namespace {

// A variable that code without a locals object may name: an argument of its own call, any
// variable of self or other (their built-in ones are the instance's, read through the registry,
// whose routines never look at the running code's locals), or a variable of global that is no
// built-in one, named in the word, without an index.
bool NamesNoLocal(uint32_t word, const uint8_t* operand, bool push)
{
    if (!VM_HasOperand(word) || VM_Type1(word) != VMT_VARIABLE) return false;
    const VMVariableRef ref{VM_ReadWord(operand)};
    if (!ref.TargetInWord() || (push ? ref.PushTakesIndex() : ref.PopTakesIndex())) return false;
    switch (ref.Target(word)) {
    case TARGET_OUTER_ARGUMENT: return ((ref.Id() >> 8) & 0xFF) == 0;
    case TARGET_ARGUMENT: return true;
    case TARGET_SELF:
    case TARGET_OTHER: return true;
    case TARGET_GLOBAL: return ref.Id() >= VARID_BUILTIN_LIMIT;
    default: return false;
    }
}

// Whether the instruction can reach the running code's locals object, directly or through a
// routine it calls that looks at the current run (built-ins, function values, with-blocks, the
// break operations). Only a short list of kinds is known not to.
// Instructions that take and give stack values only, and leave the code.
constexpr uint32_t kStackOnlySlots =
    1u << SLOT_PUSHIMMEDIATE | 1u << SLOT_DUP | 1u << SLOT_CONV | 1u << SLOT_MUL | 1u << SLOT_DIV | 1u << SLOT_REM |
    1u << SLOT_MOD | 1u << SLOT_ADD | 1u << SLOT_SUB | 1u << SLOT_AND | 1u << SLOT_OR | 1u << SLOT_XOR | 1u << SLOT_NEG |
    1u << SLOT_NOT | 1u << SLOT_SHL | 1u << SLOT_SHR | 1u << SLOT_SET | 1u << SLOT_BRANCH | 1u << SLOT_BRANCHTRUE |
    1u << SLOT_BRANCHFALSE | 1u << SLOT_RET | 1u << SLOT_EXIT | 1u << SLOT_POPNULL;

bool ReachesNoLocals(uint32_t word, const uint8_t* operand)
{
    const uint32_t slot = VM_Slot(word);
    if (VM_Opcode(word) == OP_BREAK) return false;
    if ((kStackOnlySlots >> slot & 1u) != 0) return true;
    switch (slot) {
    case SLOT_PUSH: return VM_Type1(word) == VMT_VARIABLE ? NamesNoLocal(word, operand, true) : VM_Type1(word) != VMT_DEBUGSTRING;
    case SLOT_POP: return NamesNoLocal(word, operand, false);
    case SLOT_CALL: {
        // A script by index: the callee gets locals of its own.
        return VM_Type1(word) == VMT_INT && VM_HasOperand(word) && VM_IsScriptCallIndex(VM_ReadInt32(operand));
    }
    default: return false;
    }
}

}  // namespace

void VM_FindWhetherLocalsFree(VMBuffer* buffer)
{
    bool free = true;
    for (int32_t pc = 0; free && pc < buffer->m_size; pc = VM_NextInstructionOffset(buffer->m_pBuffer, pc))
        free = ReachesNoLocals(VM_ReadWord(buffer->m_pBuffer + pc), buffer->m_pBuffer + pc + 4);
    buffer->m_localsFree = free ? 1 : 0;
}

uint64_t g_VMCalleeEpoch = 1;

void VM_SetServerRunning(bool running)
{
    g_VMDebug.serverRunning = running;
    VM_ForgetCallees();
}
void VM_SetProfilerEnabled(bool enabled)
{
    g_VMDebug.profilerEnabled = enabled;
    VM_ForgetCallees();
}

bool VM_LearnCallSite(VMBuffer* buffer, int32_t index, int32_t pc)
{
    VMCallSite& site = buffer->m_pFused[index].call;
    site.epoch = 0;
    const uint8_t* const at = buffer->m_pBuffer + pc;
    const int32_t argc = static_cast<int32_t>(VM_ImmediateUnsigned(VM_ReadWord(at)));
    CScript* const script = Script_Find(VM_ReadInt32(at + 4) - kCallIndexScriptBase);
    CCode* const code = script != nullptr ? script->GetCode() : nullptr;
    VMBuffer* const callee = code != nullptr ? code->m_pCode : nullptr;
    // The profiler's sections are the plain call's to push.
    if (callee == nullptr || !callee->IsPrepared() || callee->m_damaged || argc < code->m_numArguments || g_VMGameServices.trace ||
        g_VMDebug.profilerEnabled)
        return false;
    site.callee = VM_CalleeOf(code);
    // Whether the callee goes without locals, as the debug server stands now.
    site.callee.localsMode = site.callee.localsMode > static_cast<int32_t>(g_VMDebug.serverRunning) ? kLocalsNever : kLocalsOwn;
    // A multiple of 8, so that the alignment of the stack pointer and its room are tested at once.
    site.callee.room = (site.callee.room + 7) & ~7;
    site.head = VM_FrameHead(buffer->m_pNextPc[index], index + 1, argc, 0);
    site.epoch = g_VMCalleeEpoch;
    return true;
}

bool VM_RemembersCallee(const void* codeOrBuffer)
{
    for (const CCode* code = g_CodeList.head; code != nullptr; code = code->m_pNext) {
        const VMBuffer* const buffer = code->m_pCode;
        if (buffer == nullptr || buffer->m_pFused == nullptr || buffer->m_pLoopOps == nullptr) continue;
        for (int32_t i = 0; i < buffer->m_instructionCount; ++i) {
            const VMCallSite& site = buffer->m_pFused[i].call;
            if (buffer->m_pLoopOps[i] == kLoopCallScript && site.epoch == g_VMCalleeEpoch &&
                (site.callee.code == codeOrBuffer || site.callee.buffer == codeOrBuffer))
                return true;
        }
    }
    return false;
}

uint8_t* VM_CallScript(CScript* script, int32_t argc, uint8_t* sp, VMExecContext* context, KXObjectBase* locals,
                       KXObjectBase* argumentsObject)
{
    if (script == nullptr) {
        VM_FatalError(context, "call to non-existent script\n");
        return sp;
    }
    CCode* code = script->GetCode();
    VMBuffer* buffer = code != nullptr ? code->m_pCode : nullptr;
    if (buffer == nullptr) return ReplaceArgumentsByUndefined(sp, argc);
    if (!buffer->IsPrepared() || buffer->m_damaged) [[unlikely]] {
        if (!PrepareForCall(code, buffer, &sp, argc, context)) return sp;
    }
    if (g_VMGameServices.trace) [[unlikely]]
        DebugConsole->Output("script call = %s\n", script->m_pName != nullptr ? script->m_pName : "");

    // Room for the padding of declared arguments, the alignment of the arguments, the frame and
    // the callee's deepest point.
    const int32_t slots = argc > code->m_numArguments ? argc : code->m_numArguments;
    const int64_t padding = 16 * static_cast<int64_t>(slots - argc);
    const int32_t shift = (reinterpret_cast<uintptr_t>(sp) & 7) != 0 ? 4 : 0;
    const int64_t needed = padding + shift + static_cast<int64_t>(sizeof(VMCallFrame)) + buffer->m_maxStackDepth;
    if (sp - context->pStack < needed + kVMStackHeadroom) [[unlikely]] {
        sp = VM_GrowStack(sp, context, needed);
        // The stack's bound was reached while errors are captured: the code ends, not entered.
        if (context->ending) [[unlikely]] return ReplaceArgumentsByUndefined(sp, argc);
    }

    // The first argument stays first; the missing ones follow it as undefined.
    uint8_t* args = sp;
    if (padding + shift != 0) [[unlikely]] {
        args = sp - padding - shift;
        std::memmove(args, sp, 16 * static_cast<size_t>(argc));
        for (int32_t i = argc; i < slots; ++i) Stack_SetValue(args + 16 * i, Value_Undefined());
    }
    // The caller's index is taken here, once, so that its return need not ask whether it knows it.
    const int32_t callerIndex = context->pCode != nullptr ? context->pBuffer->m_pIndexMap[static_cast<uint32_t>(context->pc) / 4] : -1;
    uint8_t* const entered = VM_PushScriptFrame(code, slots, args, shift, context, locals, callerIndex);
    if (locals != nullptr && VM_DeclarationModel()) VM_StoreArgumentsObject(locals, argumentsObject);
    return entered;
}

uint8_t* VM_ReturnFromScript(VMExecContext* context) { return VM_PopScriptFrame(context); }

void VM_ReleaseArguments(RValue* args, int32_t count)
{
    RValue* const end = args + count;
    do {
        if ((args->kind & KIND_MASK) != VALUE_REAL) RValue_Release(args);
    } while (++args != end);
}

bool VM_CheckStackStep(VMExecContext* context, uint8_t** sp, const uint8_t* at)
{
    const uint32_t word = VM_ReadWord(at);
    const int64_t depth = reinterpret_cast<uint8_t*>(context->pFrame) - *sp;
    // The target that comes off the stack is there to be read now.
    const int32_t position = VM_StackTargetPosition(word, at + 4);
    const int32_t stackTarget = position >= 0 && position + 4 <= depth ? Stack_Int32(*sp + position) : 0;
    const VMStackEffect effect = VM_InstructionStackEffect(word, at + 4, stackTarget);
    if (depth < effect.need) {
        VM_FatalError(context, "Stack underflow: the code takes more off the stack than it put on");
        return false;
    }
    *sp = VM_GrowStack(*sp, context, effect.push);
    return !context->ending;
}

uint8_t* VM_GrowStack(uint8_t* sp, VMExecContext* context, int64_t needed)
{
    uint8_t* old = context->pStack;
    const int64_t room = sp - old;
    if (room >= needed + kVMStackHeadroom) return sp;
    const int64_t missing = needed + kVMStackHeadroom - room;
    const int64_t wanted = std::max<int64_t>({missing, kVMStackGrowStep, context->stackSize / 2});
    int64_t grow = (wanted + kVMStackGrowStep - 1) / kVMStackGrowStep * kVMStackGrowStep;
    if (context->stackSize + grow > kVMStackLimit) {
        const int64_t least = (missing + kVMStackGrowStep - 1) / kVMStackGrowStep * kVMStackGrowStep;
        if (context->stackSize + least > kVMStackLimit) {
            // Thrown, the frames unwind as for any error. While errors are captured the code
            // ends at its next fetch instead; the instruction that asked still gets its room so
            // that it finishes in bounds (at most the preparation's depth limit past the bound).
            VM_FatalError(context, "Stack overflow: script calls are nested too deeply");
        }
        grow = std::max(least, kVMStackLimit - context->stackSize);
    }
    const int64_t size = context->stackSize + grow;
    auto* block = static_cast<uint8_t*>(QV_ALLOC(static_cast<size_t>(size), true));
    std::memcpy(block + grow, old, static_cast<size_t>(context->stackSize));
    const ptrdiff_t delta = (block + grow) - old;
    uint8_t* const oldEnd = old + context->stackSize;
    auto inOldBlock = [&](const void* p) { return p >= old && p <= oldEnd; };
    if (inOldBlock(context->pArgs)) context->pArgs = reinterpret_cast<RValue*>(reinterpret_cast<uint8_t*>(context->pArgs) + delta);
    // The frame chain and the arguments the frames saved move with the block.
    auto moved = [&](auto* p) { return reinterpret_cast<decltype(p)>(reinterpret_cast<uint8_t*>(p) + delta); };
    if (context->pFrame != nullptr) {
        context->pFrame = moved(context->pFrame);
        for (VMCallFrame* frame = context->pFrame; frame != nullptr && frame->tag == VM_FRAME_TAG; frame = frame->previousFrame) {
            if (frame->savedArgs != nullptr && inOldBlock(frame->savedArgs)) frame->savedArgs = moved(frame->savedArgs);
            if (frame->previousFrame == nullptr || !inOldBlock(frame->previousFrame)) break;
            frame->previousFrame = moved(frame->previousFrame);
        }
    }
    context->pStack = block;
    context->stackSize = static_cast<int32_t>(size);
    if (!VMStackPool.Free(old)) QV_FREE(old);
    return sp + delta;
}

namespace {
// Locals objects that ended calls gave back, their slots emptied, still registered with the
// collector (which keeps them alive): a call takes one instead of making and registering one,
// and its end puts it back instead of taking it out of the collector's tables. Chained through
// the pool link, newest first, so that recursion reuses the same few.
KXObjectBase* g_spareLocals = nullptr;
int32_t g_spareLocalsCount = 0;
constexpr int32_t kSpareLocalsLimit = 64;
bool g_spareLocalsHooked = false;

void MarkSpareLocals()
{
    for (KXObjectBase* locals = g_spareLocals; locals != nullptr; locals = locals->m_pNextPool) GC_MarkRoot(locals);
}

// Freeing every object freed the spares as well.
void ForgetSpareLocals()
{
    g_spareLocals = nullptr;
    g_spareLocalsCount = 0;
}

// Only a locals object in the state a new one has, apart from its slot values, may serve again:
// one that a function keeps, that gained a map or weak references, or that something else
// changed is freed as before.
bool Reusable(const KXObjectBase* locals)
{
    return g_spareLocalsCount < kSpareLocalsLimit && locals->m_kind == OBJECT_KIND_STRUCT && locals->m_slotArray != nullptr &&
           (locals->m_flags & ~OBJFLAG_QUEUED) == OBJFLAG_EXTENSIBLE && locals->m_propertyMap == nullptr && locals->m_numWeakRefs == 0 &&
           locals->m_pcre == nullptr && locals->m_getOwnProperty == nullptr && locals->m_deleteProperty == nullptr &&
           locals->m_defineOwnProperty == nullptr && locals->m_slot >= 0;
}

void EmptySlots(KXObjectBase* locals)
{
    RValue* const slots = locals->m_slotArray;
    for (int32_t i = 0; i < locals->m_capacity; ++i) {
        // Most slots of a call's locals were never written.
        if (slots[i].kind == VALUE_UNSET && slots[i].flags == 0) continue;
        RValue_Release(&slots[i]);
        slots[i].flags = 0;
        slots[i].kind = VALUE_UNSET;
    }
}
}  // namespace

KXObjectBase* VM_CreateLocals(int32_t slotCount)
{
    KXObjectBase* spare = g_spareLocals;
    if (spare != nullptr && spare->m_capacity >= slotCount && slotCount > 0) {
        g_spareLocals = spare->m_pNextPool;
        --g_spareLocalsCount;
        spare->m_pNextPool = nullptr;
        spare->m_nvars = slotCount;
        return spare;
    }
    KXObjectBase* locals = KXObjectBase_Alloc(slotCount, VALUE_UNSET, OBJECT_KIND_STRUCT, true);
    locals->m_class = "Locals";
    locals->m_prototype = nullptr;
    return locals;
}

void VM_EndLocals(KXObjectBase* locals)
{
    if (!Reusable(locals)) {
        VM_FreeLocals(locals);
        return;
    }
    if (!g_spareLocalsHooked) {
        GC_RegisterRootMarker(MarkSpareLocals);
        GC_RegisterForgetRoutine(ForgetSpareLocals);
        g_spareLocalsHooked = true;
    }
    EmptySlots(locals);
    locals->m_pScopeLink = nullptr;
    locals->m_prototype = nullptr;
    locals->m_pNextPool = g_spareLocals;
    g_spareLocals = locals;
    ++g_spareLocalsCount;
}

int32_t VM_SpareLocalsCount() { return g_spareLocalsCount; }

void VM_FreeLocals(KXObjectBase* locals)
{
    for (int32_t g = 0; g <= locals->m_GCgen && g < kGCGenerations; ++g) g_GCGenerations[g].RemoveReference(locals);
    // A locals object has no dispose method to look for.
    locals->m_flags |= OBJFLAG_DISPOSED;
    // The pooled object keeps its emptied slot array, so the next call allocates nothing for it.
    RValue* const slots = locals->m_slotArray;
    const int32_t capacity = locals->m_capacity;
    if (slots != nullptr) {
        EmptySlots(locals);
        locals->m_slotArray = nullptr;
    }
    KXObjectBase_Free(locals, true);
    if (slots != nullptr) {
        locals->m_slotArray = slots;
        locals->m_capacity = capacity;
    }
}

bool VM_FindTryHandler()
{
    for (VMExecContext* context = VM_CurrentContext; context != nullptr; context = context->pOuter) {
        VMCallFrame* frame = context->pFrame;
        for (int32_t steps = 0; frame != nullptr; ++steps) {
            if (frame->tag != VM_FRAME_TAG) VM_CorruptFrame(frame);
            if (VM_TryRecordHandles(frame->tryRecord) || steps >= context->callDepth || frame->previousFrame == nullptr) break;
            frame = frame->previousFrame;
        }
        if (frame != nullptr && VM_TryRecordHandles(frame->tryRecord)) return true;
    }
    return false;
}

namespace {
// The live objects' addresses in order, for the stack scan.
std::vector<const void*> LiveObjects()
{
    std::vector<const void*> live;
    const ObjectSlotTable& table = g_ObjectSlotTable;
    live.reserve(static_cast<size_t>(table.m_count));
    for (int32_t i = 0; i < table.m_capacity; ++i)
        if (table.m_slots[i] != nullptr) live.push_back(table.m_slots[i]);
    std::sort(live.begin(), live.end());
    return live;
}

void MarkSelf(CInstance* instance) { GC_MarkRoot(reinterpret_cast<KXObjectBase*>(instance)); }
}  // namespace

void VM_MarkActiveRuns()
{
    if (VM_CurrentContext == nullptr) return;
    const std::vector<const void*> live = LiveObjects();
    for (VMExecContext* context = VM_CurrentContext; context != nullptr; context = context->pOuter) {
        MarkSelf(context->pSelf);
        MarkSelf(context->pOther);
        GC_MarkRoot(context->pLocals);
        for (int32_t i = 0; context->pArgs != nullptr && i < context->argCount; ++i) GC_MarkRootValue(&context->pArgs[i]);
        for (const VMCallFrame* frame = context->pFrame; frame != nullptr && frame->tag == VM_FRAME_TAG;) {
            MarkSelf(frame->savedSelf);
            MarkSelf(frame->savedOther);
            GC_MarkRoot(frame->savedLocals);
            for (const VMTryRecord* r = frame->tryRecord; r != nullptr; r = r->previous) {
                MarkSelf(r->savedSelf);
                MarkSelf(r->savedOther);
            }
            frame = frame->previousFrame;
        }
        const uint8_t* end = context->pStack + context->stackSize;
        for (const uint8_t* at = context->pStack; at + sizeof(RValue) <= end; at += 4) {
            uint32_t kind;
            std::memcpy(&kind, at + 12, 4);
            kind &= KIND_MASK;
            if (kind != VALUE_OBJECT && kind != VALUE_ACCESSOR && kind != VALUE_ARRAY) continue;
            const void* pointer;
            std::memcpy(&pointer, at, sizeof pointer);
            if (pointer == nullptr || !std::binary_search(live.begin(), live.end(), pointer)) continue;
            GC_MarkRoot(const_cast<KXObjectBase*>(static_cast<const KXObjectBase*>(pointer)));
        }
    }
}

void VM_CorruptFrame(const VMCallFrame* frame)
{
    DebugConsole->Output("VM stack corrupted: frame tag %08x at %p\n", frame->tag, static_cast<const void*>(frame));
    std::abort();
}

namespace {
// Ended try records wait here for the next try statement, chained through their previous link;
// a loop around a try takes the same one each time.
VMTryRecord* g_spareTryRecords = nullptr;
int32_t g_spareTryRecordCount = 0;
constexpr int32_t kSpareTryRecordLimit = 64;
}  // namespace

VMTryRecord* VM_NewTryRecord()
{
    VMTryRecord* record = g_spareTryRecords;
    if (record == nullptr) return new VMTryRecord;
    g_spareTryRecords = record->previous;
    --g_spareTryRecordCount;
    *record = VMTryRecord{};
    return record;
}

void VM_FreeTryRecord(VMTryRecord* record)
{
    if (g_spareTryRecordCount >= kSpareTryRecordLimit) {
        delete record;
        return;
    }
    record->previous = g_spareTryRecords;
    g_spareTryRecords = record;
    ++g_spareTryRecordCount;
}

void VM_DeleteTryRecords(VMTryRecord* head)
{
    while (head != nullptr) {
        VMTryRecord* previous = head->previous;
        VM_FreeTryRecord(head);
        head = previous;
    }
}
