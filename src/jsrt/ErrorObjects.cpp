// The seven error constructors over the error prototypes, which the runtime's own throwers use too.
#include <utility>

#include "jsrt/BuiltinObjects.h"
#include "jsrt/Calls.h"
#include "jsrt/Exceptions.h"
#include "jsrt/GlobalObject.h"
#include "jsrt/ScopedValue.h"
#include "value/ScriptRef.h"

KXObjectBase* g_JSErrorConstructors[7] = {};

namespace {

// X (message): a new error object of kind X; the message is read through the string getter,
// which reports an argument that is no string.
template <int32_t Kind>
JS_METHOD(ErrorConstructor)
{
    JSScopedValue message;
    RValue_SetString(&message.v, argc > 0 ? Arg_GetString(args, argc, 0) : "");
    JS_CreateErrorObject(JS_ErrorName(Kind), g_JSErrorPrototypes[Kind], result, 1, &message.v);
}

template <int32_t Kind>
void ErrorConstruct(RValue* result, KXObjectBase*, CInstance* other, int32_t argc, RValue* args)
{
    ErrorConstructor<Kind>(result, nullptr, other, argc, args);
}

template <int32_t... Kinds>
void MakeAll(std::integer_sequence<int32_t, Kinds...>)
{
    ((g_JSErrorConstructors[Kinds] = JS_MakeConstructor(ErrorConstructor<Kinds>, ErrorConstruct<Kinds>, 0, g_JSErrorPrototypes[Kinds],
                                                        RVF_WRITABLE | RVF_CONFIGURABLE)),
     ...);
}

}  // namespace

void JS_InitErrorObjects()
{
    MakeAll(std::make_integer_sequence<int32_t, JS_ERROR_KIND_COUNT>{});
    for (int32_t kind = 0; kind < JS_ERROR_KIND_COUNT; ++kind) g_JSErrorPrototypes[kind]->AddObject("constructor", g_JSErrorConstructors[kind], 0);
}
