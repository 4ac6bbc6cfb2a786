/*
 * Builds the struct that a runtime error is thrown as, reads its fields back, and ends the process
 * when no script caught it. The constructor stores the texts, the line and the stack lines as
 * fields of a new struct, and the readers recognise such a struct by its class text before they
 * look up a field. An uncaught exception goes either to the installed handler, whose result
 * becomes the exit code, or into a text report for Code_ShowError. The installed handler is the
 * state kept between calls.
 */
#include "vm/ScriptException.h"

#include <cstdlib>
#include <cstring>

#include "platform/Console.h"
#include "platform/MemoryManager.h"
#include "value/Array.h"
#include "value/GC.h"
#include "value/ObjectBase.h"
#include "value/ObjectContainer.h"
#include "value/ValueHooks.h"
#include "vm/GameServices.h"
#include "vm/InterpreterSupport.h"
#include "vm/ObjectRuntimeHooks.h"
#include "vm/RuntimeError.h"

namespace {

// Compared by its text in KXQVLException_IsErrorStruct. The prototype carries the same word in
// double brackets, so it does not itself pass as an error struct.
constexpr const char* kErrorClass = "KXQVLException";

RValue g_unhandledHandler = {{0.0}, 0, VALUE_REAL};

KXObjectBase* ObjectOf(const RValue* v)
{
    const uint32_t kind = v->kind & KIND_MASK;
    return (kind == VALUE_OBJECT || kind == VALUE_ACCESSOR) ? v->pObj : nullptr;
}

// The prototype each error struct gets: an object of its own, so that a script changing one
// error's prototype changes no other error.
KXObjectBase* NewErrorPrototype()
{
    KXObjectBase* prototype = KXObjectBase_Alloc(0, VALUE_UNSET, OBJECT_KIND_STRUCT, false);
    prototype->m_class = "[[KXQVLException]]";
    prototype->m_prototype = nullptr;
    prototype->m_flags |= OBJFLAG_EXTENSIBLE;
    prototype->m_getOwnProperty = g_ValueHooks.defaultGetOwnProperty;
    // Without a function from the hook the prototype simply has no toString.
    if (KXObjectBase* toString = g_ValueHooks.newToStringFunction())
        prototype->AddObject("toString", toString, RVF_WRITABLE | RVF_CONFIGURABLE);
    return prototype;
}

// A null text is stored as "", so the field still holds a string. The local is released after the
// add because the struct keeps its own share.
void AddString(KXObjectBase* object, const char* name, const char* text)
{
    RValue v;
    RValue_InitString(&v, text != nullptr ? text : "");
    object->AddRValue(name, &v, RVF_DEFAULT);
    RValue_Release(&v);
}

// std::exit also covers an exit hook that returns, so control does not come back in either case.
[[noreturn]] void EndProcess(int code)
{
    if (g_VMGameServices.exitProcess != nullptr) g_VMGameServices.exitProcess(code);
    std::exit(code);
}

// The report of an exception nobody caught, as the unhandled path shows it.
char* UnhandledText(const RValue* value)
{
    TErrStreamConsole text;
    if (KXQVLException_IsErrorStruct(value)) {
        char line[93];
        std::memset(line, '#', 92);
        line[92] = '\0';
        const RValue* longMessage = KXQVLException_Property(value, "longMessage");
        const char* longText = longMessage != nullptr ? RValue_GetStringPtr(longMessage) : nullptr;
        text.Output("%s\n", line);
        // The message is an argument, so a '%' in it stays plain text. No line end is added: the
        // closing line of '#' starts right after its last character.
        text.Output("%s", longText != nullptr ? longText : "");
        text.Output("%s\n", line);
        const RValue* stack = KXQVLException_Property(value, "stacktrace");
        if (stack != nullptr && stack->Kind() == VALUE_ARRAY && stack->pArray != nullptr) {
            const RefDynamicArrayOfRValue* array = stack->pArray;
            for (int32_t i = 0; i < array->m_length; ++i) {
                const char* entry = RValue_GetStringPtr(&array->m_Array[i]);
                text.Output("%s\n", entry != nullptr ? entry : "");
            }
        }
    } else {
        // ToString of the object runtime: 2.5 as "2.5", true as "true", a struct through its
        // own toString.
        RValue shown;
        RValue_InitUnset(&shown);
        // Starts as failed, so a toString that throws is shown as an empty line, like a failed
        // conversion.
        int32_t status = kConvertFailed;
        try {
            status = VM_ToString(&shown, value);
        } catch (KXQVLException& thrown) {
            // A toString that throws leaves no text; the process ends all the same.
            RValue_Release(&thrown.value);
        }
        const char* shownText = status == kConvertOk ? RValue_GetStringPtr(&shown) : nullptr;
        text.Output("%s\n", shownText != nullptr ? shownText : "");
        RValue_Release(&shown);
    }
    return text.TakeText();
}

}  // namespace

KXQVLException::KXQVLException(const char* message, const char* longMessage, const char* script, int32_t line,
                               const char* const* stackTexts, int32_t stackCount)
{
    RValue_InitUndefined(&value);
    KXObjectBase* error = RValue_NewStruct(&value);
    KXObjectBase* prototype = NewErrorPrototype();
    error->m_prototype = prototype;
    GC_WriteBarrier(error, prototype);
    error->m_class = kErrorClass;

    AddString(error, "message", message);
    AddString(error, "longMessage", longMessage);
    AddString(error, "script", script);
    error->AddReal("line", line, RVF_DEFAULT);

    RValue stack;
    RefDynamicArrayOfRValue* array = Array_Create();
    stack.pArray = array;
    stack.flags = 0;
    stack.kind = VALUE_ARRAY;
    // A negative count, a missing list or a failed resize leads to an empty stacktrace array, so
    // the field exists all the same.
    if (stackCount < 0 || stackTexts == nullptr) stackCount = 0;
    if (!Array_Resize(array, stackCount)) stackCount = 0;
    // Filled from the last element to the first: the array reaches its length at once.
    for (int32_t i = stackCount - 1; i >= 0; --i) RValue_InitString(&array->m_Array[i], stackTexts[i] != nullptr ? stackTexts[i] : "");
    error->AddRValue("stacktrace", &stack, RVF_DEFAULT);
    RValue_Release(&stack);
}

bool KXQVLException_IsErrorStruct(const RValue* value)
{
    const KXObjectBase* object = value != nullptr && value->Kind() == VALUE_OBJECT ? value->pObj : nullptr;
    return object != nullptr && object->m_kind == OBJECT_KIND_STRUCT && object->m_class != nullptr &&
           std::strcmp(object->m_class, kErrorClass) == 0;
}

// The answer points into the struct: the caller does not release it and must not use it once the
// struct is gone.
const RValue* KXQVLException_Property(const RValue* value, const char* name)
{
    if (!KXQVLException_IsErrorStruct(value)) return nullptr;
    const int32_t id = KXObjectBase::FindVarId(name);
    return id >= 0 ? value->pObj->FindOwnVar(id) : nullptr;
}

// A thrown string is its own message; any other value has one only as an error struct.
const char* KXQVLException_Message(const RValue* value)
{
    if (value == nullptr) return nullptr;
    if (value->Kind() == VALUE_STRING) return RValue_GetStringPtr(value);
    const RValue* message = KXQVLException_Property(value, "message");
    return message != nullptr ? RValue_GetStringPtr(message) : nullptr;
}

const RValue* VM_GetExceptionUnhandledHandler() { return &g_unhandledHandler; }

void VM_SetExceptionUnhandledHandler(const RValue* handler)
{
    // The new value is copied before the old one is released, so a caller may pass the pointer
    // from VM_GetExceptionUnhandledHandler.
    RValue next;
    RValue_InitReal(&next, 0.0);
    if (handler != nullptr) {
        GCOwnerScope noHolder(nullptr);
        RValue_Copy(&next, handler);
    }
    // The old root goes before the new one is added; when the same object is installed again, the
    // other order could leave it without a root.
    if (KXObjectBase* previous = ObjectOf(&g_unhandledHandler)) GC_RemoveRoot(previous);
    RValue_Release(&g_unhandledHandler);
    // A plain assignment that moves the reference, which is why next is not released.
    g_unhandledHandler = next;
    if (KXObjectBase* object = ObjectOf(&g_unhandledHandler)) GC_AddRoot(object);
}

void VM_HandleUnhandledException(const KXQVLException& exception)
{
    RValue thrown = exception.value;
    if (VM_IsCallable(&g_unhandledHandler)) {
        RValue result;
        RValue_InitUndefined(&result);
        RValue* argument = &thrown;
        auto* global = reinterpret_cast<CInstance*>(g_pGlobal);
        Method_Call(global, global, &result, 1, &g_unhandledHandler, &argument);
        // Whatever goes wrong from here on is not shown: the handler has had its say.
        VM_SetErrorCapture(true);
        // A handler that returns 3 ends the process with exit code 3.
        const int32_t code = RValue_ToInt32(&result);
        EndProcess(code);
    }
    char* text = UnhandledText(&thrown);
    Code_ShowError(text);
    QV_FREE(text);
    EndProcess(1);
}
