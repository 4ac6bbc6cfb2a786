/*
 * Works out what a variable instruction addresses and supports the access that follows. Decoding
 * reads the instruction word, its operand and the top of the stack into a target, an id, an index
 * and the position past everything consumed. Other helpers turn values into objects, target
 * numbers or element indexes, and build the names and errors for a variable that can't be
 * resolved. Reads and writes of a cell run with its holder published in a global, which is put
 * back afterwards.
 */
#include "vm/VariableOperand.h"

#include <cstdarg>
#include <cstdio>

#include "value/Array.h"
#include "value/GC.h"
#include "value/Instance.h"
#include "value/InstanceServices.h"
#include "value/ObjectSlotTable.h"
#include "value/ScriptRef.h"
#include "value/VariableAccess.h"
#include "value/VariableIds.h"
#include "vm/Code.h"
#include "vm/Handlers.h"
#include "vm/Interpreter.h"

bool g_VMBadRefsIgnore = false;

namespace {

// Names the holder of the cell being accessed, as holding object and as GC owner.
class HeldCellScope {
public:
    // The old holder is saved before the body overwrites the global, so nested scopes unwind to
    // the outer holder. A copy would restore it a second time, hence the deleted copies.
    explicit HeldCellScope(KXObjectBase* holder) : m_saved(g_pHoldingObject), m_owner(holder) { g_pHoldingObject = holder; }
    ~HeldCellScope() { g_pHoldingObject = m_saved; }
    HeldCellScope(const HeldCellScope&) = delete;
    HeldCellScope& operator=(const HeldCellScope&) = delete;

private:
    KXObjectBase* m_saved;
    GCOwnerScope m_owner;
};

}  // namespace

// Consumes the stack upwards from at, in a fixed order: index, target, then the values the target
// needs. With an index, a stacked target and TARGET_STACKTOP, the index is at +0, the target at
// +4, the value at +8, and end is at + 24. Fields with no source in the instruction keep what the
// caller put in out, and on failure end is not set.
bool VM_DecodeVariableOperand(uint32_t word, const uint8_t* operand, uint8_t* at, bool push, VMExecContext* context,
                              VMVariableOperand* out)
{
    bool targetFromStack = false;
    if (VM_HasOperand(word)) {
        const VMVariableRef ref{VM_ReadWord(operand)};
        out->id = ref.Id();
        out->writeFlag = ref.WriteFlag();
        out->forWrite = push && ref.WriteFlag();
        out->grow = push && ref.PushGrow();
        if (push ? ref.PushTakesIndex() : ref.PopTakesIndex()) {
            out->arrayIndex = Stack_Int32(at);
            at += 4;
        }
        if (ref.TargetInWord()) {
            out->target = ref.Target(word);
        } else {
            const uint32_t bias = ref.TargetPlus() ? VARREF_TARGET_BIAS : 0;
            // The bias is added unsigned because signed overflow would be undefined.
            out->target = static_cast<int32_t>(static_cast<uint32_t>(Stack_Int32(at)) + bias);
            at += 4;
            targetFromStack = true;
        }
    } else {
        // Without an operand only the target and end are written.
        out->target = VM_Immediate(word);
    }
    // One 16-byte value for TARGET_STACKTOP, two for TARGET_ELEMENT. The frame lies above its
    // stack, so values that end exactly at the frame still fit.
    const int32_t values = out->target == TARGET_STACKTOP ? 16 : out->target == TARGET_ELEMENT ? 32 : 0;
    // Preparation checked what a target in the word takes; one from the stack is known only now.
    if (targetFromStack && values > 0 && at + values > reinterpret_cast<uint8_t*>(context->pFrame)) {
        VM_FatalError(context, "%s :: Execution Error - Instruction malformed", push ? "Push" : "Pop");
        return false;
    }
    out->end = at + values;
    return true;
}

// Accepts only a push or a variable-to-variable pop whose target is in the word and which takes no
// index, so the operand alone identifies the variable. The outputs are written only on success.
bool VM_PlainVariableRef(uint32_t word, const uint8_t* operand, int32_t* target, int32_t* id)
{
    const uint32_t slot = VM_Slot(word);
    if (!VM_HasOperand(word) || VM_Type1(word) != VMT_VARIABLE) return false;
    if (slot != SLOT_PUSH && (slot != SLOT_POP || VM_Type2(word) != VMT_VARIABLE)) return false;
    const VMVariableRef ref{VM_ReadWord(operand)};
    if (!ref.TargetInWord() || (slot == SLOT_PUSH ? ref.PushTakesIndex() : ref.PopTakesIndex())) return false;
    *target = ref.Target(word);
    *id = ref.Id();
    return true;
}

bool VM_IsStackTopBuiltin(uint32_t word, const uint8_t* operand)
{
    int32_t target = 0, id = 0;
    return VM_PlainVariableRef(word, operand, &target, &id) && target == TARGET_STACKTOP && id < VARID_BUILTIN_LIMIT;
}

bool VM_IsOwnBuiltin(uint32_t word, const uint8_t* operand)
{
    int32_t target = 0, id = 0;
    return VM_PlainVariableRef(word, operand, &target, &id) && (target == TARGET_SELF || target == TARGET_OTHER) &&
           id < VARID_BUILTIN_LIMIT;
}

// No count the map has had: nothing is taken from it before the first lookup.
VMInstanceIdLookup g_VMLastInstanceId{0, UINT64_MAX, nullptr};

// The scan compares addresses and never reads through the pointer, so an arbitrary address can be
// tested. Its cost grows with the capacity of the slot table.
KXObjectBase* VM_ObjectOfValue(const RValue* value)
{
    const uint32_t kind = value->kind & KIND_MASK;
    if (kind == VALUE_OBJECT) return value->pObj;
    if (kind != VALUE_PTR || value->ptr == nullptr) return nullptr;
    // A pointer value may hold any address (an element cell, a native handle): only one that
    // names a live object is taken as that object.
    for (int32_t i = 0; i < g_ObjectSlotTable.m_capacity; ++i) {
        if (g_ObjectSlotTable.m_slots[i] == value->ptr) return g_ObjectSlotTable.m_slots[i];
    }
    return nullptr;
}

// Instances already marked destroyed are passed over; null means that none is left.
CInstance* VM_FirstInstanceOf(int32_t target, CInstance* self, CInstance* other)
{
    CInstanceIterator it;
    it.Init(target, self, other, false);
    while (CInstance* instance = it.Next()) {
        if (!instance->IsDestroyed()) return instance;
    }
    return nullptr;
}

int32_t VM_TargetNumberOf(const RValue* value)
{
    switch (value->kind & KIND_MASK) {
    case VALUE_REAL:
    case VALUE_BOOL:
    case VALUE_STRING:
    case VALUE_INT32:
    case VALUE_INT64:
        return RValue_ToInt32(value);
    default:
        // Other kinds are not converted: the low 32 bits of the payload are taken as they are.
        return value->v32;
    }
}

// Kinds that can't be an index give -1, strings included, but a numeric key of -1 gives the same
// result.
int32_t VM_ElementIndexOf(const RValue* key)
{
    switch (key->kind & KIND_MASK) {
    case VALUE_REAL:
    case VALUE_BOOL:
        return Numeric_TruncToInt32(key->val);
    case VALUE_INT32:
        return key->v32;
    case VALUE_INT64:
        // Range-checked rather than cut to 32 bits: 4294967296 would otherwise become element 0.
        return key->v64 >= INT32_MIN && key->v64 <= INT32_MAX ? static_cast<int32_t>(key->v64) : -1;
    default:
        return -1;
    }
}

// Created on first request and kept on the code, so later runs of the same code get the same
// object. Null when the context has no code.
KXObjectBase* VM_CodeStatics(VMExecContext* context)
{
    CCode* code = context->pCode;
    if (code == nullptr) return nullptr;
    if (code->m_pStatics == nullptr) code->m_pStatics = Method_Create();
    return code->m_pStatics;
}

const char* VM_VariableName(const VMExecContext* context, int32_t target, int32_t id)
{
    // Only locals and the scope chain keep their own kind for the lookup; other targets, instance
    // ids included, are looked up as VARKIND_SELF.
    const int32_t kind = target == TARGET_LOCAL || target == TARGET_SCOPE_CHAIN ? target : VARKIND_SELF;
    return Code_Variable_GetName(context->pCode != nullptr ? context->pCode->m_pName : nullptr, kind, id);
}

int32_t VM_TargetShown(const VMExecContext* context, int32_t target)
{
    const CInstance* self = context->pSelf;
    // Self is replaced by its id only when it is a real instance, since other objects can stand in
    // pSelf too.
    if (target == TARGET_SELF && self != nullptr && self->m_kind == OBJECT_KIND_INSTANCE) return self->i_id;
    return target;
}

const char* VM_TargetDisplayName(const VMExecContext* context, int32_t target, KXObjectBase* resolved)
{
    // A resolved object is passed as self with TARGET_SELF, so the name describes that object and
    // not the context's own self.
    if (resolved != nullptr) return Code_Variable_TargetName(reinterpret_cast<CInstance*>(resolved), nullptr, TARGET_SELF);
    return Code_Variable_TargetName(context->pSelf, context->pOther, target);
}

// Messages are cut at 2047 characters. The argument list is closed before the raising call, which
// may not return here.
void VM_RaiseTypeError(const char* format, ...)
{
    char text[2048];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    VM_ThrowTypeError(text);
}

void VM_RaiseReferenceError(const char* format, ...)
{
    char text[2048];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    VM_ThrowReferenceError(text);
}

// Both errors carry the same text; unset makes it a reference error instead of a type error. The
// target is named from the context's self and other, as no resolved object is available.
void VM_RaiseUnresolved(const VMExecContext* context, const VMVariableOperand& op, bool unset)
{
    const char* const format = "Variable %s.%s(%d, %d) cannot be resolved.";
    const char* target = VM_TargetDisplayName(context, op.target, nullptr);
    const char* name = VM_VariableName(context, op.target, op.id);
    if (unset) VM_RaiseReferenceError(format, target, name, op.id, op.arrayIndex);
    else VM_RaiseTypeError(format, target, name, op.id, op.arrayIndex);
}

bool VM_ReadHeldCell(KXObjectBase* holder, RValue* cell, CInstance* self, int32_t index, RValue* result, bool forWrite,
                     bool grow)
{
    // Must stay alive across the access, so that code reached from it sees this holder; the
    // previous one returns when the function exits.
    HeldCellScope held(holder);
    return Variable_GetValue(result, cell, self, index, forWrite, grow);
}

void VM_WriteHeldCell(KXObjectBase* holder, RValue* cell, CInstance* self, int32_t index, const RValue* value)
{
    HeldCellScope held(holder);
    Variable_SetValue(cell, value, self, index);
}
