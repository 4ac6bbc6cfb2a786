// The global object's contents: the value properties, isNaN, isFinite, parseInt, parseFloat,
// the URI functions (not implemented), the "qv" object over the engine's built-ins and
// variables, the constructors, and the JSON object.
#include <json-c/json.h>

#include <cerrno>
#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <locale.h>

#include "jsrt/BuiltinObjects.h"
#include "jsrt/Calls.h"
#include "jsrt/Conversions.h"
#include "jsrt/Exceptions.h"
#include "jsrt/GlobalObject.h"
#include "jsrt/Properties.h"
#include "jsrt/ScopedValue.h"
#include "value/BuiltinVariable.h"
#include "value/GC.h"
#include "value/ObjectContainer.h"
#include "vm/VMStack.h"
#include "value/ScriptRef.h"
#include "value/VariableIds.h"
#include "vm/BuiltinTable.h"

// Created and rooted by JS_InitJsonObject; JS_FillGlobalObject publishes it under the name "JSON"
// when it is not null.
KXObjectBase* g_JSJsonObject = nullptr;

namespace {

constexpr uint32_t kMethodAttributes = RVF_WRITABLE | RVF_CONFIGURABLE;

// An exponent of all ones with a nonzero fraction is a NaN, here with the sign bit clear. The bits
// are moved with memcpy because reading the integer through a double pointer would break the
// aliasing rules.
double NaNValue()
{
    const uint64_t bits = 0x7FFFFFFFFFFFFFFFull;
    double d;
    std::memcpy(&d, &bits, sizeof d);
    return d;
}

// A conversion that ends in a kind other than these four counts as NaN, so IsNaN answers true for
// it and IsFinite false.
double NumberOf(const RValue* value)
{
    JSScopedValue n;
    F_JS_ToNumber(&n.v, value, false);
    switch (n.v.Kind()) {
    case VALUE_REAL:
    case VALUE_BOOL: return n.v.val;
    case VALUE_INT32: return n.v.v32;
    case VALUE_INT64: return static_cast<double>(n.v.v64);
    default: return NaNValue();
    }
}

JS_METHOD(IsNaN) { Result_Bool(result, std::isnan(NumberOf(JS_Arg(argc, args, 0)))); }
JS_METHOD(IsFinite) { Result_Bool(result, std::isfinite(NumberOf(JS_Arg(argc, args, 0)))); }

bool IsLeadingSpace(char c) { return c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' '; }

// The digit of a character in the radix, or -1.
int32_t Digit(char c, int32_t radix)
{
    static const char lower[] = "0123456789abcdefghijklmnopqrstuvwxyz";
    static const char upper[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
    // Stopping at the radix makes 'f' 15 in radix 16 but no digit in radix 10. The radix must not
    // exceed 36, the number of characters in each table. The terminating zero matches nothing,
    // which ends the digit loop of ParseInt.
    for (int32_t i = 0; i < radix; ++i)
        if (c == lower[i] || c == upper[i]) return i;
    return -1;
}

// p[1] is read only after p[0] proved to be '0', so an empty rest of the text is not read past its
// terminator.
bool HexPrefix(const char* p) { return p[0] == '0' && (p[1] == 'x' || p[1] == 'X'); }

// Reads spaces, a sign, an optional hex prefix and then digits up to the first character that is
// none, so "12px" gives 12. For "-0x1F" without a radix the sign is -1, the prefix selects radix
// 16, and 1 * 16 + 15 gives -31.
JS_METHOD(ParseInt)
{
    if (argc == 0) {
        Result_Real(result, NaNValue());
        return;
    }
    JSScopedValue text;
    const int32_t status = F_JS_ToString(&text.v, &args[0]);
    // Status 1 is a conversion that failed without throwing, so the TypeError is raised here; with
    // status 2 an exception is pending already and the method just returns.
    if (status == 1) JS_ThrowTypeError("parseInt expects a string as the first argument");
    if (status != 0) return;
    const char* p = RValue_GetStringPtr(&text.v);
    while (IsLeadingSpace(*p)) ++p;
    double sign = 1;
    if (*p == '-') {
        sign = -1;
        ++p;
    } else if (*p == '+') {
        ++p;
    }
    JSScopedValue radixValue;
    F_JS_ToInt32(&radixValue.v, JS_Arg(argc, args, 1));
    // A radix that is NaN or infinite becomes 0, meaning none given; casting such a double to an
    // integer would be undefined.
    int32_t radix = radixValue.v.Kind() == VALUE_REAL && std::isfinite(radixValue.v.val) ? static_cast<int32_t>(radixValue.v.val) : 0;
    if (radix == 0) {
        // A leading zero alone does not select octal: "010" gives 10.
        radix = 10;
        if (HexPrefix(p)) {
            radix = 16;
            p += 2;
        }
    } else if (radix < 2 || radix > 36) {
        Result_Real(result, NaNValue());
        return;
    } else if (radix == 16 && HexPrefix(p)) {
        // The prefix is also skipped when radix 16 is asked for. In radix 10 it is not, so "0x1F"
        // stops at the 'x' and gives 0.
        p += 2;
    }
    // Without this test a text with no digits, such as "-" or "0x", would come out of the loop as
    // 0 instead of NaN.
    if (Digit(*p, radix) < 0) {
        Result_Real(result, NaNValue());
        return;
    }
    // Accumulated in a double: long digit runs neither wrap nor overflow.
    double value = 0;
    for (int32_t d; (d = Digit(*p, radix)) >= 0; ++p) value = value * radix + d;
    Result_Real(result, sign * value);
}

JS_METHOD(ParseFloat)
{
    if (argc == 0) {
        Result_Real(result, NaNValue());
        return;
    }
    JSScopedValue text;
    const int32_t status = F_JS_ToString(&text.v, &args[0]);
    if (status == 1) JS_ThrowTypeError("parseFloat expects a string as the first argument");
    if (status != 0) return;
    const char* p = RValue_GetStringPtr(&text.v);
    while (IsLeadingSpace(*p)) ++p;
    // The classic locale: the decimal point is '.' whatever the process locale says.
    static locale_t classic = newlocale(LC_NUMERIC_MASK, "C", nullptr);
    char* end = nullptr;
    // strtod_l sets errno on a range error but does not clear it on success, so an old ERANGE
    // would be taken for one of this call.
    errno = 0;
    const double value = strtod_l(p, &end, classic);
    // ERANGE can also report underflow, where the tiny result is kept; the infinity test singles
    // out overflow. "1e999" thus gives NaN, while the text "Infinity" sets no error and stays
    // infinite.
    const bool overflow = errno == ERANGE && std::isinf(value);
    Result_Real(result, overflow || end == p ? NaNValue() : value);
}

// ---------------------------------------------------------------------------------------------
// JSON

JS_METHOD(JsonParse)
{
    JSScopedValue text;
    const int32_t status = F_JS_ToString(&text.v, JS_Arg(argc, args, 0));
    if (status == 2) return;
    if (status == 1) {
        JS_ThrowTypeError("Could not convert JSON.parse argument to string before parsing");
        return;
    }
    const char* source = RValue_GetStringPtr(&text.v);
    const int32_t length = static_cast<int32_t>(std::strlen(source));
    json_tokener* tokener = json_tokener_new();
    json_object* tree = json_tokener_parse_ex(tokener, source, length);
    // The error and the stop position belong to the tokener and have to be read before it is
    // freed; the tree is a separate reference that is put on each path below.
    const json_tokener_error error = json_tokener_get_error(tokener);
    const size_t stopped = json_tokener_get_parse_end(tokener);
    json_tokener_free(tokener);
    // The parser stops after the first complete value, so success alone does not mean that the
    // whole text was used: "{}x" has length 3 and stops at position 2.
    if (error == json_tokener_success && stopped < static_cast<size_t>(length)) {
        json_object_put(tree);
        char message[128];
        std::snprintf(message, sizeof message, "JSON.parse - unexpected non-whitespace character at pos %d of input",
                      static_cast<int32_t>(stopped));
        JS_ThrowSyntaxError(message);
        return;
    }
    if (error != json_tokener_success) {
        json_object_put(tree);
        JS_ThrowSyntaxError("JSON.parse - error parsing input data");
        return;
    }
    RValue_Release(result);
    // The conversion releases what the result holds before storing, so it has to start from a
    // valid value.
    RValue_InitUndefined(result);
    JS_JsonToValue(tree, result);
    json_object_put(tree);
}

JS_METHOD(JsonStringify)
{
    json_object* tree = JS_ValueToJson(JS_Arg(argc, args, 0));
    // The string from json-c is owned by the tree, so the result text is made before the tree is
    // put. A null tree, which the default conversion returns for undefined, is written as null.
    Result_Text(result, json_object_to_json_string_ext(tree, JSON_C_TO_STRING_PLAIN));
    json_object_put(tree);
}

// ---------------------------------------------------------------------------------------------
// The qv object

KXObjectBase* MakeQvObject()
{
    KXObjectBase* qv = JS_NewOrdinaryObject();
    GCOwnerScope owner(qv);
    for (int32_t i = 0; i < Code_Function_Count(); ++i) {
        const char* name = nullptr;
        BuiltinHandler handler = nullptr;
        int32_t count = 0;
        Code_Function_GetInfo(i, &name, &handler, &count);
        if (name == nullptr || handler == nullptr) continue;
        qv->AddObject(name, JS_CreateNativeFunction(handler, count, false), RVF_ENUMERABLE);
    }
    for (int32_t i = 0; i < Code_Variable_GameGlobalCount(); ++i) {
        const char* name = Code_Variable_GameGlobalName(i);
        // "global" is left out here because JS_FillGlobalObject defines that name on the global
        // object itself.
        if (name == nullptr || std::strcmp(name, "global") == 0) continue;
        const int32_t id = KXObjectBase::FindVarId(name);
        const RValue* cell = id >= 0 && g_pGlobal != nullptr ? g_pGlobal->FindOwnVar(id) : nullptr;
        RValue value = Value_Undefined();
        // A variable with no id, no cell or an unset cell is still listed, with the value
        // undefined.
        if (cell != nullptr && cell->Kind() != VALUE_UNSET) value = *cell;
        qv->AddRValue(name, &value, RVF_ENUMERABLE);
    }
    for (int32_t i = 0; i < Variable_BuiltIn_Count(); ++i) {
        const BuiltinVariable& variable = g_BuiltinVariables[i];
        if (variable.name == nullptr || !JS_IsBuiltinVariableName(variable.name)) continue;
        // Built-in variables get accessors instead of values, so a read goes to the engine's
        // getter at that moment.
        qv->AddObject(variable.name, JS_CreateNativeAccessor(variable.getter, variable.setter), RVF_ENUMERABLE);
    }
    return qv;
}

}  // namespace

// Needs g_JSObjectPrototype and has to run before JS_FillGlobalObject, which publishes the object.
void JS_InitJsonObject()
{
    KXObjectBase* json = JS_NewObject(g_JSObjectPrototype, "JSON");
    g_JSJsonObject = json;
    GC_AddRoot(json);
    JS_AddMethod(json, "parse", JsonParse, 0, kMethodAttributes);
    JS_AddMethod(json, "stringify", JsonStringify, 0, kMethodAttributes);
}

// Runs from JS_InitPrototypes and again from JS_CreateResourceObject. It does nothing until both
// the global object and the object prototype exist.
void JS_FillGlobalObject()
{
    KXObjectBase* global = g_pGlobal;
    if (global == nullptr || g_JSObjectPrototype == nullptr) return;
    global->m_prototype = g_JSObjectPrototype;
    GC_WriteBarrier(global, g_JSObjectPrototype);
    global->m_class = "Object";
    global->m_flags |= OBJFLAG_EXTENSIBLE;
    JS_SetDefaultHooks(global);
    GCOwnerScope owner(global);
    RValue value = Value_Undefined();
    // Attributes 0 keep undefined, NaN and Infinity from being overwritten, listed or reconfigured
    // by scripts.
    global->AddRValue("undefined", &value, 0);
    global->AddReal("NaN", NaNValue(), 0);
    global->AddReal("Infinity", HUGE_VAL, 0);
    JS_AddMethod(global, "isNaN", IsNaN, 0, kMethodAttributes);
    JS_AddMethod(global, "isFinite", IsFinite, 0, kMethodAttributes);
    JS_AddMethod(global, "parseInt", ParseInt, 0, kMethodAttributes);
    JS_AddMethod(global, "parseFloat", ParseFloat, 0, kMethodAttributes);
    for (const char* name : {"decodeURI", "decodeURIComponent", "encodeURI", "encodeURIComponent"})
        JS_AddMethod(global, name, JS_Unimplemented, 0, kMethodAttributes);
    // The game's own globals come first in qv; a second fill (after the game data) remakes it.
    KXObjectBase* qv = MakeQvObject();
    global->AddObject("qv", qv, RVF_ENUMERABLE);
    global->AddObject("global", global, RVF_ENUMERABLE);
    // The scope link leads from the global object to qv and ends there, since qv's own link is
    // null. The field is assigned directly, hence the write barrier.
    global->m_pScopeLink = qv;
    GC_WriteBarrier(global, qv);
    qv->m_pScopeLink = nullptr;
    struct Entry {
        const char* name;
        KXObjectBase* object;
    };
    // The table is a local, so it takes the pointers as they are at this call; those still null
    // are skipped below.
    const Entry constructors[] = {
        {"Object", g_JSObjectConstructor},     {"Function", g_JSFunctionConstructor}, {"Array", g_JSArrayConstructor},
        {"String", g_JSStringConstructor},     {"Math", g_JSMathObject},              {"Boolean", g_JSBooleanConstructor},
        {"Number", g_JSNumberConstructor},     {"Date", g_JSDateConstructor},         {"RegExp", g_JSRegExpConstructor},
        {"JSON", g_JSJsonObject},
    };
    for (const Entry& e : constructors)
        if (e.object != nullptr) global->AddObject(e.name, e.object, 0);
    for (int32_t kind = 0; kind < JS_ERROR_KIND_COUNT; ++kind)
        if (g_JSErrorConstructors[kind] != nullptr) global->AddObject(JS_ErrorName(kind), g_JSErrorConstructors[kind], 0);
}
