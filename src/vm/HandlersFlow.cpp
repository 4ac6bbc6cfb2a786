// Conversion, branches, with-blocks and returns.
#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <string>

#include "platform/MemoryManager.h"
#include "platform/Numeric.h"
#include "value/Arguments.h"
#include "value/Instance.h"
#include "value/InstanceServices.h"
#include "value/ValueError.h"
#include "value/VariableAccess.h"
#include "vm/CallFrame.h"
#include "vm/Code.h"
#include "vm/GameServices.h"
#include "vm/Handlers.h"
#include "vm/Interpreter.h"
#include "vm/InterpreterSupport.h"
#include "vm/ScriptOperators.h"
#include "vm/StackLayout.h"
#include "vm/VMStack.h"

namespace {

// ---------------------------------------------------------------------------------------------
// Conversion

// The source of a typed conversion: its type among d, f, i, l, b and s and its value.
struct Source {
    uint32_t type;
    double d;       // d and f
    int64_t l;      // i, l and b
    RefString* s;   // s: the record the slot owns
};

// A variable source takes the type of its value's kind. False when the kind converts to
// nothing (its error raised; it returned only while errors are captured).
bool VariableSource(const RValue& v, uint32_t destination, Source* src, VMExecContext* context)
{
    switch (v.Kind()) {
    case VALUE_REAL:
    case VALUE_BOOL: src->type = VMT_DOUBLE; src->d = v.val; return true;
    case VALUE_INT32: src->type = VMT_INT; src->l = v.v32; return true;
    // The whole 8-byte payload.
    case VALUE_INT64:
    case VALUE_OBJECT: src->type = VMT_LONG; src->l = v.v64; return true;
    case VALUE_STRING: src->type = VMT_STRING; src->s = v.pRefString; return true;
    case VALUE_UNDEFINED:
    case VALUE_NULL:
        // Only towards bool, where they are false.
        if (destination == VMT_BOOL) {
            src->type = VMT_BOOL;
            src->l = 0;
            return true;
        }
        VM_FatalError(context, "DoConv :1: illegal undefined/null use");
        return false;
    case VALUE_ARRAY: VM_FatalError(context, "DoConv :1: illegal array use"); return false;
    case VALUE_PTR: VM_FatalError(context, "DoConv :1: illegal pointer use"); return false;
    case VALUE_UNSET: VM_FatalError(context, "DoConv :1: Could not find variable"); return false;
    default: VM_FatalError(context, "DoConv :1: Malformed variable"); return false;
    }
}

double RealOf(const Source& s) { return s.type == VMT_DOUBLE || s.type == VMT_FLOAT ? s.d : s.type == VMT_BOOL ? (s.l != 0 ? 1.0 : 0.0) : static_cast<double>(s.l); }

int64_t Int64Of(const Source& s)
{
    switch (s.type) {
    case VMT_DOUBLE:
    case VMT_FLOAT: return Numeric_TruncToInt64(s.d);
    case VMT_BOOL: return s.l != 0 ? 1 : 0;
    default: return s.l;
    }
}

int32_t Int32Of(const Source& s)
{
    if (s.type == VMT_DOUBLE || s.type == VMT_FLOAT) return Numeric_TruncToInt32(s.d);
    return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(Int64Of(s))));
}

bool BoolOf(const Source& s)
{
    switch (s.type) {
    case VMT_DOUBLE:
    case VMT_FLOAT: return s.d > 0.5;
    case VMT_BOOL: return s.l != 0;
    default: return s.l > 0;
    }
}

float FloatOf(const Source& s)
{
    // An int64 goes through a double.
    return static_cast<float>(RealOf(s));
}

// The text of a number or bool source, formatted into 64 bytes.
RefString* TextOf(const Source& s)
{
    char text[64];
    size_t length = 0;
    switch (s.type) {
    case VMT_DOUBLE:
    case VMT_FLOAT:
        // printf's %g in the C locale, whatever the process locale.
        length = static_cast<size_t>(std::to_chars(text, text + sizeof text, s.d, std::chars_format::general, 6).ptr - text);
        break;
    case VMT_BOOL: return RefString_Create(s.l != 0 ? "true" : "false");
    default: length = static_cast<size_t>(std::to_chars(text, text + sizeof text, s.l).ptr - text); break;
    }
    return RefString_Create(text, static_cast<int64_t>(length));
}

// A string source read as the destination's number or bool: its record is released, then a
// text that does not parse raises the conversion's runtime error; the parser's value stands.
Source ParseStringSource(RefString* record, uint32_t destination)
{
    const char* text = record != nullptr ? record->m_thing : nullptr;
    Source r{destination == VMT_DOUBLE || destination == VMT_FLOAT ? uint32_t{VMT_DOUBLE} : destination, 0.0, 0, nullptr};
    bool failed = false;
    const char* format = nullptr;
    if (r.type == VMT_DOUBLE) {
        r.d = VM_StringToReal(text, false, &failed);
        format = "unable to convert string \"%s\" to float";
    } else if (r.type == VMT_BOOL) {
        r.l = VM_StringToBool(text, false, &failed) ? 1 : 0;
        format = "unable to convert string \"%s\" to bool";
    } else {
        r.type = VMT_LONG;
        r.l = VM_StringToInt64(text, false, &failed);
        format = "unable to convert string \"%s\" to int64";
    }
    const std::string quoted = failed && text != nullptr ? text : "";
    RefString_Release(record);
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
    if (failed) Value_RaiseError(format, quoted.c_str());
#pragma GCC diagnostic pop
    return r;
}

// A variable whose kind converts to nothing, after its error returned (the code is ending):
// converted through the argument getters and released.
uint8_t* ConvertThroughGetters(uint8_t* sp, uint32_t destination, VMExecContext* context)
{
    RValue v = Stack_Value(sp);
    uint8_t* const end = sp + 16;
    switch (destination) {
    case VMT_DOUBLE: Stack_SetDouble(end - 8, Arg_GetRealFull(&v, 1, 0)); RValue_Release(&v); return end - 8;
    case VMT_FLOAT: Stack_SetFloat(end - 4, Arg_GetFloatFull(&v, 1, 0)); RValue_Release(&v); return end - 4;
    case VMT_INT: Stack_SetInt32(end - 4, Arg_GetInt32Full(&v, 1, 0)); RValue_Release(&v); return end - 4;
    case VMT_LONG: Stack_SetInt64(end - 8, Arg_GetInt64Full(&v, 1, 0)); RValue_Release(&v); return end - 8;
    case VMT_BOOL: Stack_SetInt32(end - 4, Arg_GetBool(&v, 1, 0) ? 1 : 0); RValue_Release(&v); return end - 4;
    case VMT_STRING:
        // The code ends before anything reads the slot, and a record left there would never
        // be released: the slot stays empty.
        RValue_Release(&v);
        Stack_SetString(end - 4, nullptr);
        return end - 4;
    case VMT_VARIABLE: return sp;
    default:
        RValue_Release(&v);
        VM_FatalError(context, "DoConv :: Execution Error");
        return end;
    }
}

// ---------------------------------------------------------------------------------------------
// Branches


int32_t BranchTarget(uint32_t word, const uint8_t* operand, const VMExecContext* context)
{
    // The word's own offset: the operand pointer lies just after it.
    return static_cast<int32_t>(VM_BranchTarget(word, static_cast<int32_t>(operand - 4 - context->pBuffer->m_pBuffer)));
}

// ---------------------------------------------------------------------------------------------
// With-blocks. The frame on the stack is made of 8-byte words, top first:
//   single form: the further instance still to run (or 0), 0, saved other, saved self
//   array form:  -1, pointer past the last element still to run, the array, saved other, saved self
// The third word from the bottom (0 or the array) tells the two forms apart from below too, so
// an unwinding that knows only where a frame ends can step over it.
// The array holds a null and then the instances still to run; iteration takes them from the
// end. Arrays are listed with their run so that an exception that unwinds past their frames
// frees them (VM_WithUnwind).

constexpr intptr_t kArrayFrameMark = -1;

struct WithArray {
    WithArray* next;
    VMExecContext* context;
    int64_t distance;  // of its frame from the end of the run's stack block
    CInstance* items[1];
};
WithArray* g_withArrays = nullptr;
int32_t g_withArrayCount = 0;

int64_t DistanceFromEnd(const VMExecContext* context, const uint8_t* at)
{
    return static_cast<int64_t>(context->pStack + context->stackSize - at);
}

WithArray* NewWithArray(int32_t n)
{
    const size_t bytes = sizeof(WithArray) + sizeof(CInstance*) * static_cast<size_t>(n > 1 ? n - 1 : 0);
    auto* a = static_cast<WithArray*>(QV_ALLOC(bytes, true));
    a->next = g_withArrays;
    g_withArrays = a;
    ++g_withArrayCount;
    return a;
}

void FreeWithArray(WithArray* a)
{
    for (WithArray** link = &g_withArrays; *link != nullptr; link = &(*link)->next) {
        if (*link == a) {
            *link = a->next;
            break;
        }
    }
    --g_withArrayCount;
    QV_FREE(a);
}

inline intptr_t Word(const uint8_t* at, int k)
{
    intptr_t w;
    std::memcpy(&w, at + 8 * k, sizeof w);
    return w;
}
inline void SetWord(uint8_t* at, int k, intptr_t w) { std::memcpy(at + 8 * k, &w, sizeof w); }
inline intptr_t WordOf(const void* p) { return reinterpret_cast<intptr_t>(p); }
inline CInstance* InstanceAt(const uint8_t* at, int k) { return reinterpret_cast<CInstance*>(Word(at, k)); }

constexpr int32_t kSingleFrameBytes = 32;  // further or 0, 0, other, self
constexpr int32_t kArrayFrameBytes = 40;

// The size of the frame whose top word lies at at, by its first word.
int32_t FrameSize(const uint8_t* at) { return Word(at, 0) == kArrayFrameMark ? kArrayFrameBytes : kSingleFrameBytes; }

// Pushes the frame [further, 0, other, self] (further: null or the one instance to run next).
uint8_t* PushSingleFrame(uint8_t* sp, VMExecContext* context, CInstance* further)
{
    sp -= kSingleFrameBytes;
    SetWord(sp, 0, WordOf(further));
    SetWord(sp, 1, 0);
    SetWord(sp, 2, WordOf(context->pOther));
    SetWord(sp, 3, WordOf(context->pSelf));
    return sp;
}

// The empty frame and a jump to the block's popenv, which ends the block at once.
uint8_t* SkipBlock(uint8_t* sp, int32_t popenv, VMExecContext* context)
{
    sp = PushSingleFrame(sp, context, nullptr);
    VM_JumpTo(context, popenv);
    return sp;
}

// The with list gathered, as frames: none skips the block, one or two take the single form,
// more the array form running from the last one gathered back to the first.
uint8_t* EnterGathered(uint8_t* sp, int32_t popenv, VMExecContext* context)
{
    const int32_t n = WithList_Count();
    if (n == 0) return SkipBlock(sp, popenv, context);
    WithListIteration iteration;
    if (n <= 2) {
        CInstance* items[3] = {};
        WithList_Drain(items, &iteration);
        CInstance* const current = iteration.current;
        // items: null, the first (when two)
        CInstance* first = n == 2 ? items[1] : current;
        CInstance* second = n == 2 ? current : nullptr;
        sp = PushSingleFrame(sp, context, second);
        context->pOther = context->pSelf;
        context->pSelf = first;
        return sp;
    }
    WithArray* array = NewWithArray(n);
    CInstance** end = WithList_Drain(array->items, &iteration);
    sp -= kArrayFrameBytes;
    array->context = context;
    array->distance = DistanceFromEnd(context, sp);
    SetWord(sp, 0, kArrayFrameMark);
    SetWord(sp, 1, WordOf(end));
    SetWord(sp, 2, WordOf(array));
    SetWord(sp, 3, WordOf(context->pOther));
    SetWord(sp, 4, WordOf(context->pSelf));
    context->pOther = context->pSelf;
    context->pSelf = iteration.current;
    return sp;
}

void GatherOne(CInstance* instance, void*)
{
    // The pending lists may hold an instance of the object's own list again; the with link
    // names a list only while the instance is in the with list.
    if (instance->m_links[kInstanceWithLink].list == nullptr) WithList_Append(instance);
}

// The instance a value stands for as a with target: an object makes itself the instance.
KXObjectBase* ObjectOf(const RValue& v) { return v.Kind() == VALUE_OBJECT ? v.pObj : nullptr; }

uint8_t* EnterObject(uint8_t* sp, KXObjectBase* object, VMExecContext* context)
{
    sp = PushSingleFrame(sp, context, nullptr);
    context->pOther = context->pSelf;
    context->pSelf = reinterpret_cast<CInstance*>(object);
    return sp;
}

// Leaves the frame at sp (first word 0 of the single form, or the array form's), restoring
// other and self; answers the stack pointer past it.
uint8_t* LeaveFrame(uint8_t* sp, VMExecContext* context)
{
    if (Word(sp, 0) == kArrayFrameMark) FreeWithArray(reinterpret_cast<WithArray*>(Word(sp, 2)));
    // Both forms end with the saved other and self; an instance still to run is skipped.
    uint8_t* const end = sp + FrameSize(sp);
    context->pOther = InstanceAt(end, -2);
    context->pSelf = InstanceAt(end, -1);
    return end;
}

}  // namespace

int32_t VM_WithFrameSize(const uint8_t* at, const uint8_t* base)
{
    if (base - at < kSingleFrameBytes) return -1;
    const int32_t size = FrameSize(at);
    if (base - at < size) return -1;
    if (size == kSingleFrameBytes && Word(at, 1) != 0) return -1;
    return size;
}

int32_t VM_WithFrameSizeBelow(const uint8_t* end, const uint8_t* limit)
{
    if (end - limit < kSingleFrameBytes) return -1;
    const int32_t size = Word(end - 24, 0) == 0 ? kSingleFrameBytes : kArrayFrameBytes;
    if (end - limit < size || VM_WithFrameSize(end - size, end) != size) return -1;
    return size;
}

void VM_WithUnwind(VMExecContext* context, const uint8_t* sp)
{
    const int64_t limit = sp != nullptr ? DistanceFromEnd(context, sp) : INT64_MIN;
    for (WithArray** link = &g_withArrays; *link != nullptr;) {
        WithArray* a = *link;
        if (a->context == context && a->distance > limit) {
            *link = a->next;
            --g_withArrayCount;
            QV_FREE(a);
        } else {
            link = &a->next;
        }
    }
}

int32_t VM_WithArrayCount() { return g_withArrayCount; }

int32_t VM_ConvResultWidth(uint32_t word)
{
    const uint32_t mode = VM_Mode(word);
    if ((mode & 1) != 0) return 4;
    if ((mode & 2) != 0) return 16;
    const uint32_t destination = VM_Type2(word);
    // The execution error: the wider of the two, the way code that uses it would take it.
    if (destination >= VMT_DEBUGSTRING || VM_Type1(word) >= VMT_DEBUGSTRING)
        return std::max(VM_StackEntrySize(VM_Type1(word)), VM_StackEntrySize(destination));
    return VM_StackEntrySize(destination);
}

QV_HANDLER(DoConv)
{
    const uint32_t mode = VM_Mode(word);
    if ((mode & 1) != 0) [[unlikely]] return vmops::ScriptUnary(word, sp, context, vmops::ScriptUnaryForm::ToBoolean);
    if ((mode & 2) != 0) [[unlikely]] return vmops::ScriptUnary(word, sp, context, vmops::ScriptUnaryForm::ToNumber);
    const uint32_t source = VM_Type1(word);
    const uint32_t destination = VM_Type2(word);
    if (source == VMT_VARIABLE) [[likely]] {
        // A variable holding a real (or bool) made a number: the form compiled code uses for
        // array indices and conditions.
        uint32_t kind;
        std::memcpy(&kind, sp + 12, 4);
        kind &= KIND_MASK;
        if (kind == VALUE_REAL || kind == VALUE_BOOL) {
            const double d = Stack_Double(sp);
            switch (destination) {
            case VMT_INT: Stack_SetInt32(sp + 12, Numeric_TruncToInt32(d)); return sp + 12;
            case VMT_BOOL: Stack_SetInt32(sp + 12, d > 0.5 ? 1 : 0); return sp + 12;
            case VMT_DOUBLE: Stack_SetDouble(sp + 8, d); return sp + 8;
            default: break;
            }
        }
    }
    const int32_t width = VM_StackEntrySize(source);
    uint8_t* const end = sp + width;
    if (destination >= VMT_DEBUGSTRING || source >= VMT_DEBUGSTRING) {
        Stack_ReleaseSlot(sp, source);
        VM_FatalError(context, "DoConv :: Execution Error");
        return end;
    }
    Source src{source, 0.0, 0, nullptr};
    switch (source) {
    case VMT_DOUBLE: src.d = Stack_Double(sp); break;
    case VMT_FLOAT: src.d = Stack_Float(sp); break;
    case VMT_INT:
    case VMT_BOOL: src.l = Stack_Int32(sp); break;
    case VMT_LONG: src.l = Stack_Int64(sp); break;
    case VMT_STRING: src.s = Stack_String(sp); break;
    default:
        if (!VariableSource(Stack_Value(sp), destination, &src, context)) return ConvertThroughGetters(sp, destination, context);
        break;
    }
    if (src.type == VMT_STRING) {
        // Strings move into a variable and are copied to a string; every other destination
        // parses them.
        if (destination == VMT_VARIABLE) {
            Stack_SetValueParts(end - 16, static_cast<int64_t>(reinterpret_cast<intptr_t>(src.s)), 0, VALUE_STRING);
            return end - 16;
        }
        if (destination == VMT_STRING) {
            Stack_SetString(end - 4, src.s);
            return end - 4;
        }
        src = ParseStringSource(src.s, destination);
    }
    switch (destination) {
    case VMT_DOUBLE: Stack_SetDouble(end - 8, RealOf(src)); return end - 8;
    case VMT_FLOAT: Stack_SetFloat(end - 4, FloatOf(src)); return end - 4;
    case VMT_INT: Stack_SetInt32(end - 4, Int32Of(src)); return end - 4;
    case VMT_LONG: Stack_SetInt64(end - 8, Int64Of(src)); return end - 8;
    case VMT_BOOL: Stack_SetInt32(end - 4, BoolOf(src) ? 1 : 0); return end - 4;
    case VMT_STRING: Stack_SetString(end - 4, TextOf(src)); return end - 4;
    default: {
        // A variable: an int32 becomes a real, an int64 stays one, a bool takes the bool kind.
        int64_t payload = src.l;
        uint32_t kind = VALUE_INT64;
        if (src.type != VMT_LONG) {
            const double d = RealOf(src);
            std::memcpy(&payload, &d, 8);
            kind = src.type == VMT_BOOL ? VALUE_BOOL : VALUE_REAL;
        }
        Stack_SetValueParts(end - 16, payload, 0, kind);
        return end - 16;
    }
    }
}

QV_HANDLER(DoBranch)
{
    VM_CountBranch();
    VM_JumpTo(context, BranchTarget(word, operand, context));
    return sp;
}

QV_HANDLER(DoBranchTrue)
{
    VM_CountBranch();
    const int32_t value = Stack_Int32(sp);
    if (value != 0) VM_JumpTo(context, BranchTarget(word, operand, context));
    return sp + 4;
}

QV_HANDLER(DoBranchFalse)
{
    VM_CountBranch();
    const int32_t value = Stack_Int32(sp);
    if (value == 0) VM_JumpTo(context, BranchTarget(word, operand, context));
    return sp + 4;
}

QV_HANDLER(DoPushEnv)
{
    const int32_t popenv = BranchTarget(word, operand, context);
    if ((word & WORD_STRUCT_FLAG) != 0) {
        RValue v = Stack_Value(sp);
        sp += 16;
        KXObjectBase* object = ObjectOf(v);
        RValue_Release(&v);
        if (object == nullptr) {
            VM_FatalError(context, "FOo");
            return sp;
        }
        return EnterObject(sp, object, context);
    }
    int32_t target = Stack_Int32(sp);
    sp += 4;
    if (target == TARGET_STACKTOP) {
        RValue v = Stack_Value(sp);
        sp += 16;
        switch (v.Kind()) {
        case VALUE_REAL:
        case VALUE_STRING:
        case VALUE_INT32:
        case VALUE_INT64:
        case VALUE_BOOL: target = RValue_ToInt32(&v); RValue_Release(&v); break;
        case VALUE_OBJECT: return EnterObject(sp, v.pObj, context);
        default:
            RValue_Release(&v);
            Value_RaiseError("invalid with reference");
            return SkipBlock(sp, popenv, context);
        }
    }
    CInstance* const self = context->pSelf;
    switch (target) {
    case TARGET_SELF:
    case TARGET_BUILTIN:
        sp = PushSingleFrame(sp, context, nullptr);
        context->pOther = self;
        return sp;
    case TARGET_OTHER:
        sp = PushSingleFrame(sp, context, nullptr);
        context->pSelf = context->pOther;
        context->pOther = self;
        return sp;
    case TARGET_ALL: {
        CInstanceIterator it;
        it.Init(TARGET_ALL, self, context->pOther, false);
        WithList_Reset();
        while (CInstance* instance = it.Next()) {
            if (instance->IsActive()) GatherOne(instance, nullptr);
        }
        sp = EnterGathered(sp, popenv, context);
        WithList_Reset();
        return sp;
    }
    case TARGET_GLOBAL: VM_FatalError(context, "Cannot use global in with statement"); return SkipBlock(sp, popenv, context);
    case TARGET_LOCAL: VM_FatalError(context, "Cannot use local in with statement"); return SkipBlock(sp, popenv, context);
    default: break;
    }
    if (target >= TARGET_FIRST_INSTANCE_ID) {
        CInstance* instance = Instance_FindById(target);
        if (instance == nullptr || !instance->IsActive()) return SkipBlock(sp, popenv, context);
        return EnterObject(sp, instance, context);
    }
    if (target < 0) return SkipBlock(sp, popenv, context);
    CObjectResource* object = Object_FindByIndex(target);
    if (object == nullptr) return SkipBlock(sp, popenv, context);
    WithList_Reset();
    Instance_GatherForWith(object, GatherOne, nullptr);
    sp = EnterGathered(sp, popenv, context);
    WithList_Reset();
    return sp;
}

QV_HANDLER(DoPopEnv)
{
    // The break form leaves the block without running the body again.
    if (VM_TypeByte(word) == POPENV_DROP_TYPES) return LeaveFrame(sp, context);
    const intptr_t top = Word(sp, 0);
    if (top == kArrayFrameMark) {
        auto** end = reinterpret_cast<CInstance**>(Word(sp, 1));
        CInstance* next = *--end;
        if (next == nullptr) return LeaveFrame(sp, context);
        SetWord(sp, 1, WordOf(end));
        context->pSelf = next;
        VM_JumpTo(context, BranchTarget(word, operand, context));
        return sp;
    }
    if (top == 0) return LeaveFrame(sp, context);
    context->pSelf = reinterpret_cast<CInstance*>(top);
    SetWord(sp, 0, 0);
    VM_JumpTo(context, BranchTarget(word, operand, context));
    return sp;
}

QV_HANDLER(DoRet)
{
    const uint32_t type = VM_Type1(word);
    // Whatever the type, the result is a whole value: a caller's call takes 16 bytes.
    const int32_t width = type == VMT_IMMEDIATE ? 0 : VM_StackEntrySize(type);
    if (sp + width != reinterpret_cast<uint8_t*>(context->pFrame)) [[unlikely]] VM_ReleaseFrameStack(context, sp, width);
    const RValue value = type == VMT_IMMEDIATE ? Value_Undefined() : Stack_ToVariable(sp, type);
    if (context->callDepth > 0) {
        uint8_t* at = VM_ReturnFromScript(context) - 16;
        Stack_SetValue(at, value);
        return at;
    }
    uint8_t* const at = sp + width - 16;
    Stack_SetValue(at, value);
    context->pResultSlot = at;
    context->pc = context->pBuffer->m_size;
    return at;
}

QV_HANDLER(DoExit)
{
    // An exit inside an expression, a switch or a with-block leaves values beneath it.
    if (sp != reinterpret_cast<uint8_t*>(context->pFrame)) [[unlikely]] VM_ReleaseFrameStack(context, sp, 0);
    if (context->callDepth > 0) {
        uint8_t* at = VM_ReturnFromScript(context) - 16;
        Stack_SetValue(at, Value_Undefined());
        return at;
    }
    context->pc = context->pBuffer->m_size;
    return sp;
}
