/*
 * Turns raw stack bytes and strings into values, keeps a list of instances linked through the
 * instances themselves, makes and calls method values, reads variables with error reports, and
 * builds texts, string records and structs. Instances enter the list through WithList_Append, and
 * WithList_Drain then moves them out to a caller's array. Method_Call first turns a numeric index
 * into a function object, then picks a native, built-in or script route. VM_CallFunctionObject
 * prefers the installed object runtime and otherwise starts a nested run through VM_Exec. Variable
 * reads take self and other from VM_CurrentContext.
 */
#include "vm/InterpreterSupport.h"

#include <cstddef>
#include <cstring>

#include "platform/MemoryManager.h"
#include "value/Collector.h"
#include "value/GC.h"
#include "value/Instance.h"
#include "value/InstanceServices.h"
#include "value/ObjectBase.h"
#include "value/ScriptRef.h"
#include "value/StringToNumber.h"
#include "value/ValueHooks.h"
#include "value/VariableAccess.h"
#include "value/VariableIds.h"
#include "vm/BuiltinTable.h"
#include "vm/CallFrame.h"
#include "vm/Code.h"
#include "vm/Handlers.h"
#include "vm/Interpreter.h"
#include "vm/ObjectRuntimeHooks.h"
#include "vm/RuntimeError.h"
#include "vm/ScriptTable.h"
#include "vm/VMStack.h"

// ---------------------------------------------------------------------------------------------
// Typed stack entries

const uint8_t* VM_PopTypedValue(RValue* out, uint32_t type, const uint8_t* entry)
{
    // Stacks grow down, so popping returns a higher address: an int at offset 1000 answers 1004, a
    // double 1008. The old content of out is overwritten without a release, so out must hold
    // nothing that needs one.
    switch (type) {
    case VMT_DOUBLE: RValue_InitReal(out, Stack_Double(entry)); return entry + 8;
    case VMT_FLOAT: RValue_InitReal(out, Stack_Float(entry)); return entry + 4;
    case VMT_INT: RValue_InitReal(out, Stack_Int32(entry)); return entry + 4;
    // Above 2^53 a double cannot hold every integer: 9007199254740993 comes out as
    // 9007199254740992.
    case VMT_LONG: RValue_InitReal(out, static_cast<double>(Stack_Int64(entry))); return entry + 8;
    case VMT_BOOL:
        // The int's own value, as compiled code left it.
        out->val = Stack_Int32(entry);
        out->flags = 0;
        out->kind = VALUE_BOOL;
        return entry + 4;
    // The 16 bytes are taken over as they stand, with no reference added, so whatever the entry
    // owned now belongs to out.
    case VMT_VARIABLE: *out = Stack_Value(entry); return entry + 16;
    case VMT_STRING:
        out->pRefString = Stack_String(entry);
        out->flags = 0;
        out->kind = VALUE_STRING;
        return entry + 4;
    // An undefined operand occupies no stack bytes, so the position stays where it was.
    case VMT_UNDEFINED: RValue_InitUndefined(out); return entry;
    // An unknown type leaves out unwritten as well as the position unmoved.
    default: return entry;
    }
}

// ---------------------------------------------------------------------------------------------
// Strings met by arithmetic

bool VM_StringOperandToReal(RValue* operand, const char* handlerError)
{
    const char* text = RValue_GetStringPtr(operand);
    double d = 0;
    if (text != nullptr && String_ParseReal(text, &d)) {
        // The release has to wait until the parse is done, because text points into the string the
        // operand holds. When parsing fails the operand keeps its string and the caller still has
        // to release it.
        RValue_Release(operand);
        RValue_InitReal(operand, d);
        return true;
    }
    VM_Error("unable to convert string \"%s\" to float", text != nullptr ? text : "");
    if (VM_CurrentContext != nullptr) VM_FatalError(VM_CurrentContext, "%s", handlerError);
    return false;
}

// A null text counts as a failure without reaching the parser, and then the answer is false. The
// failed flag is written before any error is raised, so it is already set if the error leaves as
// an exception.
bool VM_StringToBool(const char* text, bool report, bool* failed)
{
    bool b = false;
    *failed = text == nullptr || !String_ParseBool(text, &b);
    if (*failed && report) VM_Error("unable to convert string \"%s\" to bool", text != nullptr ? text : "");
    return b;
}

// Follows the contract of VM_StringToBool, with 0 as the answer for a null text.
double VM_StringToReal(const char* text, bool report, bool* failed)
{
    double d = 0;
    *failed = text == nullptr || !String_ParseReal(text, &d);
    if (*failed && report) VM_Error("unable to convert string \"%s\" to float", text != nullptr ? text : "");
    return d;
}

// Parses straight to an integer here, with no double in between, and answers 0 for a null text.
int64_t VM_StringToInt64(const char* text, bool report, bool* failed)
{
    int64_t i = 0;
    *failed = text == nullptr || !String_ParseInt64(text, &i);
    if (*failed && report) VM_Error("unable to convert string \"%s\" to int64", text != nullptr ? text : "");
    return i;
}

// ---------------------------------------------------------------------------------------------
// The with list

namespace {

// A circular list with this node as its sentinel: it is empty when both neighbours are the head
// itself. A member's list field points here, and that field alone marks membership.
CInstanceLink g_withHead = {&g_withHead, &g_withHead, nullptr};

CInstanceLink* WithLink(CInstance* instance) { return &instance->m_links[kInstanceWithLink]; }

// Steps back from the embedded link to the instance around it. It is valid only for the link at
// kInstanceWithLink; the head lies in no instance and must not be passed.
CInstance* InstanceOfWithLink(CInstanceLink* link)
{
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
    constexpr size_t offset = offsetof(CInstance, m_links) + kInstanceWithLink * sizeof(CInstanceLink);
#pragma GCC diagnostic pop
    return reinterpret_cast<CInstance*>(reinterpret_cast<char*>(link) - offset);
}

void Unlink(CInstanceLink* link)
{
    // Both neighbours are joined before the link is reset, since the reset overwrites the pointers
    // used here.
    link->previous->next = link->next;
    link->next->previous = link->previous;
    *link = CInstanceLink{link, link, nullptr};
}

}  // namespace

void WithList_Reset()
{
    CInstanceLink* node = g_withHead.next;
    while (node != &g_withHead) {
        // Read the successor first: the reset below makes the node point at itself, and the walk
        // would never end.
        CInstanceLink* next = node->next;
        *node = CInstanceLink{node, node, nullptr};
        node = next;
    }
    // The loop leaves the head's own pointers alone, so they would still lead to the old first
    // node without this.
    g_withHead = CInstanceLink{&g_withHead, &g_withHead, nullptr};
}

// An instance appears at most once, and appending it again moves it to the end: A, B, A leaves B,
// A, and the third call answers true.
bool WithList_Append(CInstance* instance)
{
    CInstanceLink* link = WithLink(instance);
    const bool wasIn = link->list == &g_withHead;
    if (wasIn) Unlink(link);
    link->previous = g_withHead.previous;
    link->next = &g_withHead;
    link->list = &g_withHead;
    // The head's previous pointer must still name the old last node here, so it is updated only
    // afterwards. In an empty list that node is the head, which makes the new link the first as
    // well.
    g_withHead.previous->next = link;
    g_withHead.previous = link;
    return wasIn;
}

// Each step stores the instance before the one just reached. For A, B, C the array receives null,
// A, B and iteration->current ends as C, so reading current and then backwards from the returned
// position gives C, B, A and a closing null. The array needs room for WithList_Count() entries. An
// empty list writes nothing and leaves current unchanged.
CInstance** WithList_Drain(CInstance** out, WithListIteration* iteration)
{
    CInstance* previous = nullptr;
    CInstanceLink* node = g_withHead.next;
    while (node != &g_withHead) {
        CInstanceLink* next = node->next;
        *node = CInstanceLink{node, node, nullptr};
        *out++ = previous;
        previous = InstanceOfWithLink(node);
        iteration->current = previous;
        node = next;
    }
    g_withHead = CInstanceLink{&g_withHead, &g_withHead, nullptr};
    return out;
}

// Walks the whole list, so the cost grows with its length; the result is the number of entries a
// drain would write at that moment.
int32_t WithList_Count()
{
    int32_t count = 0;
    for (const CInstanceLink* node = g_withHead.next; node != &g_withHead; node = node->next) ++count;
    return count;
}

// ---------------------------------------------------------------------------------------------
// Method values

bool VM_IsCallable(const RValue* value)
{
    // The function objects are what the object runtime calls (its callable test is the same).
    return value != nullptr && RValue_IsFunctionObject(value);
}

// Indices from 0 up to the function count name built-ins, and those from kCallIndexScriptBase
// upwards name scripts: the base plus 3 looks up script 3. Anything else is refused, and every
// refusal comes before the method object is made, leaving out untouched.
bool Method_FromCallIndex(RValue* out, int32_t index, CInstance* self)
{
    // The part of the method built-in that turns a function index into a method value.
    BuiltinHandler handler = nullptr;
    const char* name = nullptr;
    CScript* script = nullptr;
    if (index >= 0 && index < Code_Function_Count()) {
        Code_Function_GetInfo(index, &name, &handler, nullptr);
    } else if (index >= kCallIndexScriptBase) {
        script = Script_Find(index - kCallIndexScriptBase);
        if (script == nullptr) return false;
        name = script->m_pName;
    } else {
        return false;
    }
    CScriptRef* method = RValue_NewScriptRef(out);
    method->m_callBuiltin = handler;
    method->m_callScript = script;
    // Only the pointer is stored, so the name's text has to outlive the method.
    method->m_tag = name;
    if (script != nullptr) {
        method->m_pStatic = script->m_pStatics;
        if (script->m_isConstructor) method->m_flags |= OBJFLAG_CONSTRUCTOR;
        // The collector must be told of each object reference stored into the method, here as well
        // as for the prototype and the bound self; otherwise it could miss an object reachable
        // only from there.
        if (method->m_pStatic != nullptr) GC_WriteBarrier(method, method->m_pStatic);
    }
    KXObjectBase* prototype = Method_GetPrototype();
    method->m_prototype = prototype;
    GC_WriteBarrier(method, prototype);
    if (self != nullptr) {
        // Self may be any object the code runs on (a struct as well as an instance).
        KXObjectBase* bound = reinterpret_cast<KXObjectBase*>(self);
        method->m_boundThis.pObj = bound;
        method->m_boundThis.flags = 0;
        method->m_boundThis.kind = VALUE_OBJECT;
        GC_WriteBarrier(method, bound);
    }
    return true;
}

// A number is treated as a call index and wrapped in a temporary method bound to self. Both
// rejections return before result is released, so a refused call leaves the old result in place.
void Method_Call(CInstance* self, CInstance* other, RValue* result, int32_t argc, const RValue* method, RValue** args)
{
    RValue made;
    // Starts as undefined so that the release at the end is harmless when the caller passed a
    // function object and nothing was made.
    RValue_InitUndefined(&made);
    const uint32_t kind = method->Kind();
    if (kind == VALUE_REAL || kind == VALUE_INT32 || kind == VALUE_INT64 || kind == VALUE_BOOL) {
        const int32_t index = RValue_ToInt32(method);
        if (!Method_FromCallIndex(&made, index, self)) {
            VM_Error("attempting to call invalid function with script index %d", index);
            return;
        }
        method = &made;
    } else if (!RValue_IsFunctionObject(method)) {
        VM_Error("argument is not a method, unable to call");
        return;
    }
    auto* function = static_cast<CScriptRef*>(method->pObj);
    RValue_Release(result);
    if (argc < 0 || args == nullptr) argc = 0;
    // A bound object takes the place of self for the native and built-in routes. The script route
    // passes the plain self along with the function, which carries its bound object.
    CInstance* callSelf = self;
    if (function->m_boundThis.Kind() == VALUE_OBJECT && function->m_boundThis.pObj != nullptr)
        callSelf = reinterpret_cast<CInstance*>(function->m_boundThis.pObj);

    if (function->m_callNative != nullptr) {
        function->m_callNative(callSelf, other, result, argc, args);
    } else if (function->m_callBuiltin != nullptr) {
        // A built-in reads its arguments as one run of values; they stay the caller's.
        RValue few[8];
        // Up to eight arguments fit in the local array; a ninth moves them all to an allocated
        // block.
        RValue* values = argc <= 8 ? few : static_cast<RValue*>(QV_ALLOC(sizeof(RValue) * static_cast<size_t>(argc), false));
        // Plain assignments without added references, which is why the cleanup frees the block but
        // releases no values.
        for (int32_t i = 0; i < argc; ++i) values[i] = *args[i];
        struct Back {
            RValue* values;
            RValue* few;
            // A destructor does this so that the block is also freed when the built-in leaves by
            // an exception.
            ~Back()
            {
                if (values != few) QV_FREE(values);
            }
        } back{values, few};
        function->m_callBuiltin(result, callSelf, other, argc, values);
    } else {
        RValue few[8];
        RValue* copies = argc <= 8 ? few : static_cast<RValue*>(QV_ALLOC(sizeof(RValue) * static_cast<size_t>(argc), false));
        {
            GCOwnerScope noHolder(nullptr);
            // Script code can assign to its arguments, so it works on copies of its own and the
            // caller's values stay as they were. The enclosing braces end the null owner scope
            // before the call starts.
            for (int32_t i = 0; i < argc; ++i) RValue_Copy(&copies[i], args[i]);
        }
        struct Release {
            RValue* copies;
            RValue* few;
            int32_t argc;
            ~Release()
            {
                // Whatever the call left in the copies is released, including values the script
                // assigned, whether it returned or threw.
                for (int32_t i = 0; i < argc; ++i) RValue_Release(&copies[i]);
                if (copies != few) QV_FREE(copies);
            }
        } release{copies, few, argc};
        g_ValueHooks.callFunction(function, self, argc, copies, result);
    }
    RValue_Release(&made);
}

void VM_CallFunctionObject(KXObjectBase* function, KXObjectBase* self, int32_t argc, RValue* args, RValue* result)
{
    if (g_VMObjectRuntime.callFunction != nullptr) {
        g_VMObjectRuntime.callFunction(function, self, argc, args, result);
        return;
    }
    // The result is initialised without a release, so the caller must pass one that owns nothing.
    // It also means that the early returns below answer undefined.
    RValue_InitUndefined(result);
    // The kind test must precede the cast, which checks nothing itself.
    if (function == nullptr || function->m_kind != OBJECT_KIND_SCRIPTREF) return;
    auto* ref = static_cast<CScriptRef*>(function);
    if (ScriptRef_CallNative(ref, self, argc, args, result)) return;
    // Without the object runtime: script code runs with self and its arguments, without the
    // captured scope and the arguments object.
    CCode* code = ref->m_callScript != nullptr ? ref->m_callScript->GetCode() : nullptr;
    if (code == nullptr) return;
    KXObjectBase* runSelf = self;
    // The bound object becomes self for the run, while the self passed in still reaches the code
    // as other.
    if (ref->m_boundThis.Kind() == VALUE_OBJECT && ref->m_boundThis.pObj != nullptr) runSelf = ref->m_boundThis.pObj;
    VM_Exec(code, reinterpret_cast<CInstance*>(runSelf), reinterpret_cast<CInstance*>(self), result, nullptr, argc, args, nullptr);
}

// ---------------------------------------------------------------------------------------------
// Variable reads

bool Variable_GetOrError(int32_t target, int32_t id, int32_t arrayIndex, RValue* result)
{
    // Cleared before the read, or an index error left by an earlier access would choose the wrong
    // message below.
    ArrayIndexError.occurred = 0;
    CInstance* self = VM_CurrentContext != nullptr ? VM_CurrentContext->pSelf : nullptr;
    bool read = false;
    if (target == -1 || target == -2) {
        // Target -1 is the running code's self and -2 its other; outside any run both are null and
        // the read fails.
        CInstance* instance = target == -1 ? self : (VM_CurrentContext != nullptr ? VM_CurrentContext->pOther : nullptr);
        g_InstanceNotFound = instance == nullptr;
        read = instance != nullptr && Variable_GetFromInstance(instance, id, arrayIndex, result, false, false);
    } else {
        read = Variable_GetByTarget(target, id, arrayIndex, result, false, false);
    }
    if (read) return true;
    // The most specific cause is reported first: a bad array index, then an object without
    // instances, then a general message. Target 5 can get the second message, while 100005 falls
    // through to the last.
    if (ArrayIndexError.occurred != 0) {
        VM_Error("Variable Index [%d] out of range [%d] - %d.%d(%d,%d)", static_cast<int32_t>(ArrayIndexError.index),
                 ArrayIndexError.length, target, id, id, arrayIndex);
    } else if (g_InstanceNotFound && target >= 0 && target < 100000) {
        VM_Error("Unable to find any instance for object index '%d' name '%s'", target, Object_GetName(target));
    } else {
        // For self the message shows the instance's id, which tells more than -1 would.
        const int32_t shown = target == -1 && self != nullptr ? self->i_id : target;
        VM_Error("Variable Get %d (%d, %d)", shown, id, arrayIndex);
    }
    return false;
}

// ---------------------------------------------------------------------------------------------
// Value and text makers

char* Code_IntToText(int64_t value, char* buffer, int radix)
{
    // Digits run from 0 to 9 and a to z, which gives 36 symbols; a radix outside 2 to 36 falls
    // back to 10.
    if (radix < 2 || radix > 36) radix = 10;
    // The longest case is the most negative value in radix 2, with 64 digits. With its sign and
    // terminator the caller's buffer then needs 66 bytes; radix 10 needs at most 21.
    char digits[66];
    int n = 0;
    // Through the unsigned magnitude: the most negative value has no positive counterpart.
    uint64_t magnitude = value < 0 ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
    // Tests at the end so that 0 still yields one digit. Digits come out lowest first and are
    // reversed when copied: -26 in radix 16 collects a, then 1, and becomes "-1a".
    do {
        const int digit = static_cast<int>(magnitude % static_cast<uint64_t>(radix));
        digits[n++] = static_cast<char>(digit < 10 ? '0' + digit : 'a' + digit - 10);
        magnitude /= static_cast<uint64_t>(radix);
    } while (magnitude != 0);
    char* out = buffer;
    if (value < 0) *out++ = '-';
    while (n > 0) *out++ = digits[--n];
    *out = '\0';
    return buffer;
}

void RValue_SetStringRecord(RValue* value, const RefString* record)
{
    // The new record holds its own copy: two records sharing one text block would each free it.
    RefString* own = record != nullptr ? RefString_Create(record->m_thing, record->m_size) : nullptr;
    // Released only after the copy exists, since record may be the very string that value holds. A
    // null record gives a string value with a null pointer.
    RValue_Release(value);
    value->pRefString = own;
    value->flags = 0;
    value->kind = VALUE_STRING;
}

KXObjectBase* RValue_NewStruct(RValue* value)
{
    KXObjectBase* object = KXObjectBase_Alloc(Code_Variable_InstanceCount(), VALUE_UNSET, OBJECT_KIND_STRUCT, false);
    g_ValueHooks.structConstruct(object);
    // The old value goes only once the new struct is complete. The pointer returned is the object
    // value now holds, not a second one to release.
    RValue_Release(value);
    value->pObj = object;
    value->flags = 0;
    value->kind = VALUE_OBJECT;
    return object;
}

// The caller owns the copy and frees it with QV_FREE; a null text gives null rather than an empty
// string.
char* String_Duplicate(const char* text)
{
    if (text == nullptr) return nullptr;
    const size_t length = std::strlen(text);
    auto* copy = static_cast<char*>(QV_ALLOC(length + 1, false));
    // The extra byte carries the terminator: "abc" takes 4 bytes.
    std::memcpy(copy, text, length + 1);
    return copy;
}

// The length leaves out the terminator, so "abc" gives 3; null gives 0 together with a null copy.
char* String_DuplicateCounted(const char* text, int32_t* length)
{
    *length = text != nullptr ? static_cast<int32_t>(std::strlen(text)) : 0;
    return String_Duplicate(text);
}

int32_t String_LengthWithin(const char* text, int32_t limit)
{
    if (text == nullptr || limit <= 0) return 0;
    // The search is bounded, so text without a terminator within limit is fine: "abcdef" with
    // limit 4 gives 4, "ab" gives 2.
    const void* zero = std::memchr(text, 0, static_cast<size_t>(limit));
    return zero != nullptr ? static_cast<int32_t>(static_cast<const char*>(zero) - text) : limit;
}
