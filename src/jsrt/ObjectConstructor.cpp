// The Object constructor, Object.prototype, the descriptor conversions, and the helpers every
// builder of the built-in objects uses.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "jsrt/BuiltinObjects.h"
#include "jsrt/Calls.h"
#include "jsrt/Conversions.h"
#include "jsrt/Exceptions.h"
#include "jsrt/GlobalObject.h"
#include "jsrt/InternalBuiltins.h"
#include "jsrt/Properties.h"
#include "jsrt/ScopedValue.h"
#include "value/GC.h"
#include "vm/VMStack.h"
#include "value/ScriptRef.h"
#include "vm/RuntimeError.h"

// Implements the Object constructor, its functions and Object.prototype on top of the property
// functions. A property travels as an RValue whose flags hold its attributes and whose value may
// be an accessor object; the two descriptor conversions translate between that form and script
// objects with fields such as "value" and "get". The script functions check their arguments, call
// the property functions and turn refusals into TypeErrors, while a pending exception is passed on
// by returning. The helpers at the top are shared with other builders. JS_InitObjectObjects needs
// g_JSObjectPrototype to exist.
KXObjectBase* g_JSObjectConstructor = nullptr;

// ---------------------------------------------------------------------------------------------
// Helpers

KXObjectBase* JS_AddMethod(KXObjectBase* object, const char* name, BuiltinHandler handler, int32_t length, uint32_t attributes)
{
    KXObjectBase* function = JS_CreateNativeFunction(handler, length, false);
    object->AddObject(name, function, attributes);
    return function;
}

// Makes one function with two entries: call runs for a plain call and construct for new. A null
// construct leaves the entry that JS_CreateNativeFunction set up, and a null prototype adds no
// "prototype" property. The link back from the prototype is not made here, so the init functions
// add "constructor" themselves. The cast relies on JS_CreateNativeFunction making a CScriptRef.
CScriptRef* JS_MakeConstructor(BuiltinHandler call, void (*construct)(RValue*, KXObjectBase*, CInstance*, int32_t, RValue*),
                               int32_t length, KXObjectBase* prototype, uint32_t prototypeAttributes)
{
    auto* function = static_cast<CScriptRef*>(JS_CreateNativeFunction(call, length, true));
    if (construct != nullptr) function->m_construct = construct;
    if (prototype != nullptr) function->AddObject("prototype", prototype, prototypeAttributes);
    return function;
}

// Gives null for a null pointer, for a value of another kind and for an object value without an
// object, so callers need a single test.
KXObjectBase* JS_ObjectOf(const RValue* value)
{
    return value != nullptr && value->Kind() == VALUE_OBJECT ? value->pObj : nullptr;
}

// Hands the value over instead of copying it: whatever it holds belongs to result afterwards, and
// the caller must not release it too. The old content is released first, so value must not depend
// on what result held.
void JS_SetResult(RValue* result, const RValue& value)
{
    RValue_Release(result);
    *result = value;
}
void JS_SetResultObject(RValue* result, KXObjectBase* object) { JS_SetResult(result, JS_ObjectValue(object)); }

void JS_ObjectToStringText(KXObjectBase* object, RValue* result)
{
    const char* name = object != nullptr && object->m_class != nullptr ? object->m_class : "";
    // The 10 extra characters are the 8 of "[object ", the closing bracket and the terminator.
    // "Array" needs 5 + 10 = 15 for "[object Array]". A null object or class name gives "[object
    // ]".
    const size_t size = std::strlen(name) + 10;
    std::vector<char> text(size);
    std::snprintf(text.data(), size, "%s%s%s", "[object ", name, "]");
    Result_Text(result, text.data());
}

KXObjectBase* JS_ChooseThis(const RValue* thisArg)
{
    // An object value with a null pointer fails this test and reaches the default case below,
    // which gives the global scope, as undefined and null do.
    if (thisArg->Kind() == VALUE_OBJECT && thisArg->pObj != nullptr) return thisArg->pObj;
    switch (thisArg->Kind()) {
    case VALUE_REAL:
    case VALUE_STRING:
    case VALUE_INT32:
    case VALUE_INT64:
    case VALUE_BOOL: {
        JSScopedValue wrapper;
        if (F_JS_ToObject(&wrapper.v, thisArg) == 0 && wrapper.v.Kind() == VALUE_OBJECT) return wrapper.v.pObj;
        return JS_GlobalScope();
    }
    default:
        return JS_GlobalScope();
    }
}

// A handler with the ordinary built-in signature that can be put in place of a function; calling
// it throws and leaves the result alone.
void JS_Unimplemented(RValue*, CInstance*, CInstance*, int32_t, RValue*) { JS_ThrowReferenceError("unimplemented function"); }

// ---------------------------------------------------------------------------------------------
// Descriptors

namespace {

constexpr uint32_t kMethodAttributes = RVF_WRITABLE | RVF_CONFIGURABLE;

void DefineOn(KXObjectBase* object, const char* name, const RValue& value)
{
    // Works on a local copy because the flags of a descriptor become the attributes of the
    // property. Without the reset, the attributes of the value's former place would carry over to
    // the new field.
    RValue descriptor = value;
    descriptor.flags = RVF_DEFAULT;
    JS_DefineOwnProperty(object, name, &descriptor, false);
}

void DefineBool(KXObjectBase* object, const char* name, bool b)
{
    RValue v;
    RValue_InitBool(&v, b);
    DefineOn(object, name, v);
}

// Whether the name is found anywhere along the chain.
bool HasProperty(KXObjectBase* object, const char* name)
{
    RValue found;
    JS_GetProperty(object, &found, name);
    // A property that exists but holds undefined still counts as found, which lets
    // JS_ToPropertyDescriptor tell {get: undefined} from an object with no "get".
    return found.Kind() != VALUE_UNSET;
}

// The text of a name argument: 0 done, 1 no text, 2 an exception is pending.
int32_t NameText(const RValue* value, JSScopedValue& text) { return F_JS_ToString(&text.v, value); }

}  // namespace

void JS_FromPropertyDescriptor(RValue* result, const RValue* slot)
{
    // A missing property arrives here as an unset slot, so getOwnPropertyDescriptor answers
    // undefined for it.
    if (slot == nullptr || slot->Kind() == VALUE_UNSET || slot->Kind() == VALUE_UNDEFINED) {
        RValue_Release(result);
        RValue_InitUndefined(result);
        return;
    }
    const RValue held = *slot;  // a borrowed view: copied before anything else is made
    KXObjectBase* made = JS_NewOrdinaryObject();
    JS_SetResultObject(result, made);
    GCOwnerScope owner(made);
    // An accessor property reports "get" and "set" but no "value" or "writable". Slot 0 is the
    // getter and slot 1 the setter, and a missing one is shown as undefined.
    if (KXObjectBase* accessor = JS_AccessorOf(&held)) {
        KXObjectBase* getter = JS_AccessorFunction(accessor, 0);
        KXObjectBase* setter = JS_AccessorFunction(accessor, 1);
        DefineOn(made, "get", getter != nullptr ? JS_ObjectValue(getter) : Value_Undefined());
        DefineOn(made, "set", setter != nullptr ? JS_ObjectValue(setter) : Value_Undefined());
    } else {
        RValue value;
        {
            // The copy goes into a local that no object holds, so the owner scope set above for
            // made is suspended while it is taken. It is released again once DefineOn has run.
            GCOwnerScope noHolder(nullptr);
            RValue_Copy(&value, &held);
        }
        value.flags = 0;
        DefineOn(made, "value", value);
        RValue_Release(&value);
        DefineBool(made, "writable", (held.flags & RVF_WRITABLE) != 0);
    }
    // Both kinds of property have these two fields. A slot holding 5 that is writable and
    // configurable becomes {value: 5, writable: true, enumerable: false, configurable: true}.
    DefineBool(made, "enumerable", (held.flags & RVF_ENUMERABLE) != 0);
    DefineBool(made, "configurable", (held.flags & RVF_CONFIGURABLE) != 0);
}

// Returns 0 with the descriptor filled in, or 1 when object is not an object, a field could not be
// read or the fields contradict each other. It throws nothing for a contradiction; the callers in
// this file throw a TypeError on 1. The descriptor must be initialised beforehand, since its old
// content is released. Inherited fields count as well, because the lookups follow the prototype
// chain.
int32_t JS_ToPropertyDescriptor(RValue* descriptor, const RValue* object)
{
    KXObjectBase* source = JS_ObjectOf(object);
    if (source == nullptr) return 1;
    RValue_Release(descriptor);
    RValue_InitUndefined(descriptor);
    // An absent field leaves its attribute off, so {value: 1} gives flags 0: not writable,
    // enumerable or configurable.
    uint32_t flags = 0;
    JSScopedValue field;
    bool hasValue = false;
    bool hasWritable = false;
    if (HasProperty(source, "value")) {
        // Status 2 means that reading the field raised an exception, for instance in a getter.
        if (JS_GetValue(source, &field.v, "value") == 2) return 1;
        GCOwnerScope noHolder(nullptr);
        RValue_Copy(descriptor, &field.v);
        hasValue = true;
    }
    struct Flag {
        const char* name;
        uint32_t bit;
    };
    for (const Flag& f : {Flag{"enumerable", RVF_ENUMERABLE}, Flag{"configurable", RVF_CONFIGURABLE}, Flag{"writable", RVF_WRITABLE}}) {
        if (!HasProperty(source, f.name)) continue;
        if (JS_GetValue(source, &field.v, f.name) == 2) return 1;
        if (JS_ToBoolean(&field.v)) flags |= f.bit;
        // Notes that the field is present, not that it is true: {writable: false, get: f} is still
        // a mix of data and accessor and is refused below. This is why the flags are read before
        // the accessors.
        if (f.bit == RVF_WRITABLE) hasWritable = true;
    }
    KXObjectBase* accessor = nullptr;
    const char* accessorNames[2] = {"get", "set"};
    for (int32_t slot = 0; slot < 2; ++slot) {
        if (!HasProperty(source, accessorNames[slot])) continue;
        if (JS_GetValue(source, &field.v, accessorNames[slot]) == 2) return 1;
        const bool callable = field.v.Kind() == VALUE_OBJECT ? JS_IsFunctionObject(field.v.pObj) : false;
        // Refuses a getter or setter that is neither a function nor undefined, and one that comes
        // together with "value" or "writable". The descriptor is put back to undefined first.
        if ((!callable && field.v.Kind() != VALUE_UNDEFINED) || hasValue || hasWritable) {
            RValue_Release(descriptor);
            RValue_InitUndefined(descriptor);
            return 1;
        }
        // Made at the first of the two fields found and shared by both. {get: undefined} still
        // makes an accessor, with its slots left empty.
        if (accessor == nullptr) accessor = JS_NewAccessorObject();
        if (callable) JS_SetAccessorFunction(accessor, slot, field.v.pObj);
    }
    if (accessor != nullptr) {
        RValue_Release(descriptor);
        *descriptor = JS_ObjectValue(accessor);
    }
    // The flags are written last, because copying the value or storing the accessor replaces the
    // whole descriptor, flags included. {get: f, enumerable: true} ends as an accessor with just
    // the enumerable flag.
    descriptor->flags = flags;
    return 0;
}

int32_t JS_DefineOwnPropertyByValue(KXObjectBase* object, const RValue* name, RValue* descriptor, bool throwFlag)
{
    // Does no conversion: a name that is not a string is taken as the empty name, so callers
    // convert it first, as DefineProperty does with NameText.
    const char* text = name->Kind() == VALUE_STRING ? RValue_GetStringPtr(name) : "";
    return JS_DefineOwnProperty(object, text != nullptr ? text : "", descriptor, throwFlag);
}

// ---------------------------------------------------------------------------------------------
// The methods

namespace {

// On null the TypeError has been thrown already, so callers simply return.
KXObjectBase* ObjectArgument(int32_t argc, RValue* args)
{
    KXObjectBase* o = JS_ObjectOf(JS_Arg(argc, args, 0));
    if (o == nullptr) JS_ThrowTypeError("NoMessage");
    return o;
}

JS_METHOD(ObjectCall)
{
    const RValue* v = JS_Arg(argc, args, 0);
    // Object(), Object(undefined) and Object(null) give a new empty object; other values are
    // converted.
    if (argc == 0 || v->Kind() == VALUE_UNDEFINED || v->Kind() == VALUE_NULL) {
        JS_SetResultObject(result, JS_NewOrdinaryObject());
        return;
    }
    JSScopedValue made;
    if (F_JS_ToObjectValue(&made.v, v) != 0) return;
    JS_SetResult(result, made.v);
    // The object now belongs to result. Resetting the local keeps its end of scope from releasing
    // the same value.
    RValue_InitUndefined(&made.v);
}

void ObjectConstruct(RValue* result, KXObjectBase*, CInstance*, int32_t argc, RValue* args)
{
    const RValue* v = JS_Arg(argc, args, 0);
    // Without arguments the kind is taken as undefined, which leads to the new empty object at the
    // end.
    switch (argc == 0 ? VALUE_UNDEFINED : v->Kind()) {
    case VALUE_REAL:
    case VALUE_STRING:
    case VALUE_INT32:
    case VALUE_INT64:
    case VALUE_BOOL: {
        JSScopedValue made;
        if (F_JS_ToObject(&made.v, v) != 0 || made.v.Kind() != VALUE_OBJECT) {
            JS_ThrowTypeError("Could not convert argument to new Object");
            return;
        }
        JS_SetResult(result, made.v);
        RValue_InitUndefined(&made.v);
        return;
    }
    case VALUE_OBJECT:
        if (v->pObj != nullptr) {
            // An object is handed back as it is, so new Object(o) is o itself and not a copy.
            JS_SetResultObject(result, v->pObj);
            return;
        }
        break;
    default:
        break;
    }
    JS_SetResultObject(result, JS_NewOrdinaryObject());
}

JS_METHOD(ProtoToString) { JS_ObjectToStringText(JS_SelfObject(self), result); }

JS_METHOD(ProtoToLocaleString)
{
    KXObjectBase* object = JS_SelfObject(self);
    RValue found;
    // The lookup follows the prototype chain, so an object with its own toString has that one
    // called. A missing or non-callable toString is a TypeError.
    JS_GetProperty(object, &found, "toString");
    if (found.Kind() != VALUE_OBJECT || !JS_IsFunctionObject(found.pObj)) {
        JS_ThrowTypeError("NoMessage");
        return;
    }
    JS_CallFunctionObject(self, self, result, found.pObj, 0, nullptr);
}

JS_METHOD(ProtoValueOf) { JS_SetResultObject(result, JS_SelfObject(self)); }

// The own property of the name through the first get-own hook along the chain; false with no hook.
bool OwnProperty(KXObjectBase* object, const RValue* nameArg, RValue* slot, bool* pending)
{
    // The slot is made unset first, so callers can test it even when this returns false.
    RValue_InitUnset(slot);
    JSScopedValue name;
    const int32_t status = NameText(nameArg, name);
    // Only status 2 sets pending, the callers' sign to return without a result. A name with no
    // text (status 1) counts as not found.
    if (status == 2) *pending = true;
    if (status != 0 || object == nullptr) return false;
    if (JS_EffectiveGetHook(object) == nullptr) return false;
    JS_GetOwnProperty(object, slot, RValue_GetStringPtr(&name.v));
    // True says that the lookup was made, not that the property exists; callers still check the
    // slot for unset.
    return true;
}

JS_METHOD(ProtoHasOwnProperty)
{
    RValue slot;
    bool pending = false;
    const bool found = OwnProperty(JS_SelfObject(self), JS_Arg(argc, args, 0), &slot, &pending) && slot.Kind() != VALUE_UNSET;
    if (pending) return;
    Result_Bool(result, found);
}

JS_METHOD(ProtoIsPrototypeOf)
{
    const RValue* v = JS_Arg(argc, args, 0);
    if (v->Kind() != VALUE_OBJECT || v->pObj == nullptr) {
        Result_Real(result, 0);
        return;
    }
    int32_t steps = 0;
    // Starts at the prototype of the argument, so an object is not reported as its own prototype.
    // The step limit ends the walk if the chain is very long or runs in a circle.
    for (KXObjectBase* p = v->pObj->m_prototype; p != nullptr && steps <= kPrototypeChainLimit; p = p->m_prototype, ++steps) {
        if (p == JS_SelfObject(self)) {
            Result_Bool(result, true);
            return;
        }
    }
    Result_Bool(result, false);
}

JS_METHOD(ProtoPropertyIsEnumerable)
{
    RValue slot;
    bool pending = false;
    const bool found = OwnProperty(JS_SelfObject(self), JS_Arg(argc, args, 0), &slot, &pending);
    if (pending) return;
    const bool enumerable = found && slot.Kind() != VALUE_UNSET && slot.Kind() != VALUE_UNDEFINED && (slot.flags & RVF_ENUMERABLE) != 0;
    Result_Real(result, enumerable ? 1 : 0);
}

JS_METHOD(GetPrototypeOf)
{
    KXObjectBase* o = ObjectArgument(argc, args);
    if (o == nullptr) return;
    RValue prototype = JS_ObjectValue(o->m_prototype);
    // An object value made from a null pointer would keep the object kind, so the kind is changed
    // for script to see null.
    if (o->m_prototype == nullptr) prototype.kind = VALUE_NULL;
    JS_SetResult(result, prototype);
}

JS_METHOD(GetOwnPropertyDescriptor)
{
    KXObjectBase* o = ObjectArgument(argc, args);
    if (o == nullptr) return;
    JSScopedValue name;
    const int32_t status = NameText(JS_Arg(argc, args, 1), name);
    // Status 1 has thrown nothing yet, so the error is raised here; status 2 already has an
    // exception pending and just returns.
    if (status == 1) JS_ThrowTypeError("Could not convert property name to a string");
    if (status != 0) return;
    RValue slot;
    JS_GetOwnProperty(o, &slot, RValue_GetStringPtr(&name.v));
    JS_FromPropertyDescriptor(result, &slot);
}

// The own names of the object (enumerable ones only, or all) as a new array object.
void OwnNames(RValue* result, KXObjectBase* o, uint32_t mask)
{
    int32_t count = 0;
    {
        // The first pass only counts, so that the array can be made with its full capacity. The
        // block ends this iterator before the second one starts.
        JS_PropertyIterator names(o, mask);
        JSScopedValue key;
        while (names.Next(&key.v)) ++count;
    }
    KXObjectBase* array = JS_CreateArrayObject(result, count);
    GCOwnerScope owner(array);
    KXObjectBase* store = JS_ElementStoreOf(array);
    JS_PropertyIterator names(o, mask);
    JSScopedValue key;
    // The count also bounds the second pass, so the elements cannot run past the size the array
    // was made for.
    for (int32_t i = 0; i < count && names.Next(&key.v); ++i) {
        // The flags are set to the default on the key and again on the stored element, so the
        // names become ordinary array elements whatever flags the iterator left on the key.
        key.v.flags = RVF_DEFAULT;
        JS_ArrayStore_SetElement(store, i, &key.v);
        store->m_slotArray[i].flags = RVF_DEFAULT;
    }
}

JS_METHOD(GetOwnPropertyNames)
{
    // Mask 0 filters nothing, so non-enumerable names are listed as well; Keys passes the
    // enumerable flag instead.
    if (KXObjectBase* o = ObjectArgument(argc, args)) OwnNames(result, o, 0);
}

JS_METHOD(Keys)
{
    if (KXObjectBase* o = ObjectArgument(argc, args)) OwnNames(result, o, RVF_ENUMERABLE);
}

// Reads every enumerable own property of props as a descriptor, then defines them all on o;
// false (and nothing defined) when one does not convert or a definition is refused.
bool DefineProperties(KXObjectBase* o, const RValue* props)
{
    JSScopedValue source;
    if (F_JS_ToObjectLimited(&source.v, props) != 0 || source.v.Kind() != VALUE_OBJECT) {
        JS_ThrowTypeError("NoMessage");
        return false;
    }
    struct Pair {
        std::string name;
        RValue descriptor;
    };
    std::vector<Pair> pairs;
    // The descriptors sit in a plain struct and are released by hand, so each way out after this
    // point calls freePairs.
    auto freePairs = [&] {
        for (Pair& p : pairs) RValue_Release(&p.descriptor);
        pairs.clear();
    };
    {
        JS_PropertyIterator names(source.v.pObj, RVF_ENUMERABLE);
        JSScopedValue key;
        JSScopedValue value;
        // Everything is read and converted before the first definition, so a bad descriptor, or a
        // getter that throws, leaves o unchanged.
        while (names.Next(&key.v)) {
            const char* name = RValue_GetStringPtr(&key.v);
            if (JS_GetValue(source.v.pObj, &value.v, name) == 2) {
                freePairs();
                return false;
            }
            if (value.v.Kind() == VALUE_UNSET) continue;
            Pair pair{name, Value_Undefined()};
            if (JS_ToPropertyDescriptor(&pair.descriptor, &value.v) != 0) {
                // This pair is not in the vector yet, so freePairs would miss it.
                RValue_Release(&pair.descriptor);
                freePairs();
                JS_ThrowTypeError("NoMessage");
                return false;
            }
            // The vector takes the descriptor over, and the local pair is not released.
            pairs.push_back(pair);
        }
    }
    for (Pair& p : pairs) {
        // A refused definition stops the loop here; properties from earlier pairs stay defined on
        // o.
        if (JS_DefineOwnProperty(o, p.name.c_str(), &p.descriptor, true) == 2) {
            freePairs();
            JS_ThrowTypeError("NoMessage");
            return false;
        }
    }
    freePairs();
    return true;
}

JS_METHOD(Create)
{
    const RValue* proto = JS_Arg(argc, args, 0);
    // null is a valid prototype and makes an object without one. Other values that are not
    // objects, undefined among them, are refused.
    const bool isNull = proto->Kind() == VALUE_NULL;
    if (!isNull && JS_ObjectOf(proto) == nullptr) {
        JS_ThrowTypeError("NoMessage");
        return;
    }
    KXObjectBase* made = JS_NewObject(isNull ? nullptr : proto->pObj, "Object");
    JS_SetResultObject(result, made);
    // The return value is not needed: DefineProperties has thrown by the time it returns false.
    if (argc > 1) DefineProperties(made, &args[1]);
}

JS_METHOD(DefineProperty)
{
    KXObjectBase* o = ObjectArgument(argc, args);
    if (o == nullptr) return;
    JSScopedValue name;
    const int32_t status = NameText(JS_Arg(argc, args, 1), name);
    if (status == 2) return;
    JSScopedValue descriptor;
    // The || skips the descriptor when the name has no text; both cases end in the same TypeError.
    // An exception raised by the name conversion has returned above.
    if (status == 1 || JS_ToPropertyDescriptor(&descriptor.v, JS_Arg(argc, args, 2)) != 0) {
        JS_ThrowTypeError("NoMessage");
        return;
    }
    if (JS_DefineOwnPropertyByValue(o, &name.v, &descriptor.v, true) == 2) {
        JS_ThrowTypeError("NoMessage");
        return;
    }
    JS_SetResultObject(result, o);
}

JS_METHOD(DefinePropertiesMethod)
{
    KXObjectBase* o = ObjectArgument(argc, args);
    if (o == nullptr) return;
    // On success the answer is the object that was passed in, not a copy.
    if (DefineProperties(o, JS_Arg(argc, args, 1))) JS_SetResultObject(result, o);
}

// Seal and freeze: every own property defined again without the cleared attributes.
bool Restrict(KXObjectBase* o, uint32_t cleared)
{
    // The names are collected before anything is redefined, so the iterator does not run over
    // properties while they change.
    std::vector<std::string> names;
    {
        JS_PropertyIterator all(o, 0);
        JSScopedValue key;
        while (all.Next(&key.v)) names.emplace_back(RValue_GetStringPtr(&key.v));
    }
    for (const std::string& name : names) {
        RValue slot;
        JS_GetOwnProperty(o, &slot, name.c_str());
        if (slot.Kind() == VALUE_UNSET) continue;
        if (JS_AccessorOf(&slot) != nullptr) {
            // Defining an accessor over an accessor is refused as an error; only the
            // attributes change here, so they are cleared on the cell itself.
            const int32_t id = KXObjectBase::FindVarId(name.c_str());
            if (RValue* cell = id >= 0 ? o->FindOwnVar(id) : nullptr) cell->flags &= ~cleared;
            continue;
        }
        RValue descriptor = slot;
        // The slot's value and its other attributes are kept. A writable, enumerable and
        // configurable property keeps writable and enumerable when sealed, and just enumerable
        // when frozen.
        descriptor.flags &= ~cleared;
        if (JS_DefaultDefineOwnProperty(o, name.c_str(), &descriptor, true) == 2) {
            JS_ThrowTypeError("NoMessage");
            return false;
        }
    }
    // Cleared after the loop, so a refused definition leaves the object extensible, though
    // properties handled before it keep their reduced attributes.
    o->m_flags &= ~OBJFLAG_EXTENSIBLE;
    return true;
}

JS_METHOD(Seal)
{
    KXObjectBase* o = ObjectArgument(argc, args);
    if (o != nullptr && Restrict(o, RVF_CONFIGURABLE)) JS_SetResultObject(result, o);
}

JS_METHOD(Freeze)
{
    KXObjectBase* o = ObjectArgument(argc, args);
    // Freezing is sealing plus the loss of the writable attribute.
    if (o != nullptr && Restrict(o, RVF_CONFIGURABLE | RVF_WRITABLE)) JS_SetResultObject(result, o);
}

JS_METHOD(PreventExtensions)
{
    KXObjectBase* o = ObjectArgument(argc, args);
    if (o == nullptr) return;
    // Existing properties keep their attributes, so they can still be changed or deleted; sealing
    // and freezing go further.
    o->m_flags &= ~OBJFLAG_EXTENSIBLE;
    JS_SetResultObject(result, o);
}

// Whether an enumerable own property breaks the test (configurable, or writable data when
// frozen is asked).
bool AnyOpen(KXObjectBase* o, bool frozen)
{
    JS_PropertyIterator names(o, RVF_ENUMERABLE);
    JSScopedValue key;
    while (names.Next(&key.v)) {
        RValue slot;
        JS_GetOwnProperty(o, &slot, RValue_GetStringPtr(&key.v));
        if ((slot.flags & RVF_CONFIGURABLE) != 0) return true;
        // Accessors have no writable attribute to judge, so for them just the configurable flag
        // counts.
        if (frozen && JS_AccessorOf(&slot) == nullptr && (slot.flags & RVF_WRITABLE) != 0) return true;
    }
    return false;
}

JS_METHOD(IsSealed)
{
    KXObjectBase* o = ObjectArgument(argc, args);
    // Both conditions are needed: an empty object has no open property but is not sealed while it
    // can grow. After preventExtensions the same empty object counts as both sealed and frozen.
    if (o != nullptr) Result_Bool(result, !AnyOpen(o, false) && !o->IsExtensible());
}

JS_METHOD(IsFrozen)
{
    KXObjectBase* o = ObjectArgument(argc, args);
    if (o != nullptr) Result_Bool(result, !AnyOpen(o, true) && !o->IsExtensible());
}

JS_METHOD(IsExtensible)
{
    KXObjectBase* o = ObjectArgument(argc, args);
    if (o != nullptr) Result_Bool(result, o->IsExtensible());
}

}  // namespace

void JS_InitObjectObjects()
{
    KXObjectBase* prototype = g_JSObjectPrototype;
    CScriptRef* constructor = JS_MakeConstructor(ObjectCall, ObjectConstruct, 1, prototype, kMethodAttributes);
    g_JSObjectConstructor = constructor;
    // Closes the loop between the two objects, since JS_MakeConstructor has set "prototype" on the
    // constructor.
    prototype->AddObject("constructor", constructor, kMethodAttributes);
    // Methods put on the prototype are inherited by objects whose chain reaches it, while those in
    // the table below go on the constructor and are called as Object.keys(o).
    JS_AddMethod(prototype, "toString", ProtoToString, 0, kMethodAttributes);
    JS_AddMethod(prototype, "toLocaleString", ProtoToLocaleString, 0, kMethodAttributes);
    JS_AddMethod(prototype, "valueOf", ProtoValueOf, 0, kMethodAttributes);
    JS_AddMethod(prototype, "hasOwnProperty", ProtoHasOwnProperty, 0, kMethodAttributes);
    JS_AddMethod(prototype, "isPrototypeOf", ProtoIsPrototypeOf, 0, kMethodAttributes);
    JS_AddMethod(prototype, "propertyIsEnumerable", ProtoPropertyIsEnumerable, 0, kMethodAttributes);
    struct Entry {
        const char* name;
        BuiltinHandler handler;
        int32_t length;
    };
    const Entry functions[] = {
        {"getPrototypeOf", GetPrototypeOf, 1},   {"getOwnPropertyDescriptor", GetOwnPropertyDescriptor, 2},
        {"getOwnPropertyNames", GetOwnPropertyNames, 1}, {"create", Create, 2},
        {"defineProperty", DefineProperty, 3},   {"defineProperties", DefinePropertiesMethod, 2},
        {"seal", Seal, 1},                       {"freeze", Freeze, 1},
        {"preventExtensions", PreventExtensions, 1}, {"isSealed", IsSealed, 1},
        {"isFrozen", IsFrozen, 1},               {"isExtensible", IsExtensible, 1},
        {"keys", Keys, 1},
    };
    // The last number of each entry becomes the function's length, the count of arguments it
    // expects.
    for (const Entry& e : functions) JS_AddMethod(constructor, e.name, e.handler, e.length, kMethodAttributes);
}
