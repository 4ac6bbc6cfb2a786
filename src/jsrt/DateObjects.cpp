// Date objects: construction from a time value, components or a text (all UTC), Date.now,
// Date.UTC, Date.parse and toISOString; every other method is the unimplemented native.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "jsrt/BuiltinObjects.h"
#include "jsrt/Calls.h"
#include "jsrt/Conversions.h"
#include "jsrt/DateMath.h"
#include "jsrt/Exceptions.h"
#include "jsrt/GlobalObject.h"
#include "jsrt/Properties.h"
#include "jsrt/ScopedValue.h"
#include "platform/Numeric.h"
#include "value/GC.h"
#include "value/ObjectContainer.h"
#include "value/ScriptRef.h"

KXObjectBase* g_JSDateConstructor = nullptr;

namespace {

// Prototype of the dates NewDate makes; JS_InitDateObjects sets it and has to run before a date is
// made.
KXObjectBase* g_datePrototype = nullptr;

double NaNValue()
{
    const uint64_t bits = 0x7FFFFFFFFFFFFFFFull;
    double d;
    std::memcpy(&d, &bits, sizeof d);
    return d;
}

// The clock is read in whole seconds, so the milliseconds of a current time are 0.
double Now() { return static_cast<double>(std::time(nullptr)) * 1000.0; }

// Keeps the time as a real in the object's own property [[PrimitiveValue]], which is where and how
// ToISOString looks for it.
KXObjectBase* NewDate(double t)
{
    KXObjectBase* date = JS_NewObject(g_datePrototype, "Date");
    date->AddReal("[[PrimitiveValue]]", t, 0);
    return date;
}

// The components of the constructor and of Date.UTC (date 1, the rest 0 by default).
void Components(int32_t argc, RValue* args, double* c)
{
    const double defaults[7] = {0, 0, 1, 0, 0, 0, 0};
    for (int32_t i = 0; i < 7; ++i) c[i] = i < argc ? Arg_GetReal(args, argc, i) : defaults[i];
    // Years 0 to 99 count from 1900, so 99 means 1999 while 100 stays 100.
    if (!std::isnan(c[0]) && c[0] >= 0 && c[0] <= 99) c[0] += 1900;
}

// Reads n decimal digits; false when they are not there.
bool Digits(const char*& p, int32_t n, double* value)
{
    double v = 0;
    for (int32_t i = 0; i < n; ++i) {
        // The terminating zero is no digit either, so a short text ends the loop before anything
        // behind it is read. Until all n digits are there, p and value stay as they were.
        if (p[i] < '0' || p[i] > '9') return false;
        v = v * 10 + (p[i] - '0');
    }
    p += n;
    *value = v;
    return true;
}

bool Literal(const char*& p, char c)
{
    if (*p != c) return false;
    ++p;
    return true;
}

// Reads as much of YYYY-MM-DDTHH:MM:SS.mmm and an offset as matches; fields not reached keep their
// defaults. "2020-05" is thus midnight UTC of 1 May 2020.
double Parse(const char* text)
{
    double year = 1970, month = 1, day = 1, hours = 0, minutes = 0, seconds = 0, ms = 0;
    double sign = 0, offsetHours = 0, offsetMinutes = 0;
    const char* p = text != nullptr ? text : "";
    // Inside the lambda a return ends only the reading; the fields read so far still go into the
    // time below.
    [&] {
        if (!Digits(p, 4, &year)) return;
        if (!Literal(p, '-') || !Digits(p, 2, &month)) return;
        if (!Literal(p, '-') || !Digits(p, 2, &day)) return;
        if (!Literal(p, 'T') || !Digits(p, 2, &hours)) return;
        if (!Literal(p, ':') || !Digits(p, 2, &minutes)) return;
        if (!Literal(p, ':') || !Digits(p, 2, &seconds)) return;
        const char* before = p;
        if (!Literal(p, '.') || !Digits(p, 3, &ms)) {
            ms = 0;
            p = before;
            return;
        }
        if (*p != '+' && *p != '-') return;
        const double s = *p == '+' ? 1 : -1;
        ++p;
        if (!Digits(p, 2, &offsetHours)) return;
        // The sign is set only once the offset's hours are read. Until then it is 0 and cancels
        // the offset, so a time ending in Z counts as UTC.
        sign = s;
        if (Literal(p, ':')) Digits(p, 2, &offsetMinutes);
    }();
    const double dayValue = Date_MakeDay(year, month - 1, day);
    const double timeValue = Date_MakeTime(hours, minutes, seconds, ms);
    if (!std::isfinite(dayValue) || !std::isfinite(timeValue)) return NaNValue();
    // Local time minus its offset is UTC: 12:00 at +02:00 becomes 10:00.
    return dayValue * 86400000.0 + timeValue - sign * Date_MakeTime(offsetHours, offsetMinutes, 0, 0);
}

double Construct(int32_t argc, RValue* args)
{
    if (argc == 0) return Now();
    if (argc == 1) {
        if (args[0].Kind() == VALUE_STRING) return Parse(RValue_GetStringPtr(&args[0]));
        return Arg_GetReal(args, argc, 0);
    }
    double c[7];
    Components(argc, args, c);
    const double t = Date_TimeClip(Date_MakeDate(Date_MakeDay(c[0], c[1], c[2]), Date_MakeTime(c[3], c[4], c[5], c[6])));
    // If reading the arguments left a script exception pending, the time has no meaning and 0
    // stands in for it.
    return JS_ExceptionPending() ? 0 : t;
}

void DateConstruct(RValue* result, KXObjectBase*, CInstance*, int32_t argc, RValue* args)
{
    JS_SetResultObject(result, NewDate(Construct(argc, args)));
}

JS_METHOD(DateCall)
{
    // The text of a new Date, which toString (not implemented) cannot give.
    const RValue date = JS_ObjectValue(NewDate(Construct(argc, args)));
    JSScopedValue text;
    // After the handover text.v is set to undefined, so the scoped value has nothing left to
    // release and the string keeps one owner. On a status other than 0 the result is left
    // untouched.
    if (F_JS_ToString(&text.v, &date) == 0) JS_SetResult(result, text.v), RValue_InitUndefined(&text.v);
}

JS_METHOD(DateNow) { Result_Real(result, Now()); }

JS_METHOD(DateUTC)
{
    double c[7];
    Components(argc, args, c);
    const double day = Date_MakeDay(c[0], c[1], c[2]);
    const double time = Date_MakeTime(c[3], c[4], c[5], c[6]);
    if (!std::isfinite(day) || !std::isfinite(time)) {
        Result_Real(result, NaNValue());
        return;
    }
    const double t = day * 86400000.0 + time;
    // Both parts can be finite and the time still overflow, since a huge day number is multiplied
    // by 86400000; hence the second test, along with the limit of 100,000,000 days on either side
    // of 1970.
    Result_Real(result, std::isfinite(t) && std::fabs(t) <= 8.64e15 ? std::floor(t) : NaNValue());
}

JS_METHOD(DateParse) { Result_Real(result, Parse(Arg_GetString(args, argc, 0))); }

// fmod keeps the sign of a, so a negative remainder is raised by b. For t = -1 the hour count is
// floor(-1 / 3600000) = -1, which becomes 23, and the milliseconds become 999: the last
// millisecond of 1969.
double Modulo(double a, double b)
{
    const double m = std::fmod(a, b);
    return m < 0 ? m + b : m;
}

JS_METHOD(ToISOString)
{
    KXObjectBase* o = JS_SelfObject(self);
    const int32_t id = KXObjectBase::FindVarId("[[PrimitiveValue]]");
    // Only an own property counts; an inherited one does not make the object a date.
    const RValue* cell = o != nullptr && id >= 0 ? o->FindOwnVar(id) : nullptr;
    if (cell == nullptr || cell->Kind() != VALUE_REAL) {
        JS_ThrowRangeError("NoMessage");
        return;
    }
    const double t = cell->val;
    // A time that is not a date (NaN, or past the range of dates) has no text.
    if (!std::isfinite(t) || std::fabs(t) > 8.64e15) {
        JS_ThrowRangeError("NoMessage");
        return;
    }
    char text[1024];
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", Numeric_TruncToInt32(Date_YearFromTime(t)),
                  Numeric_TruncToInt32(Date_MonthFromTime(t) + 1), Numeric_TruncToInt32(Date_DateFromTime(t)),
                  Numeric_TruncToInt32(Modulo(std::floor(t / 3600000.0), 24)), Numeric_TruncToInt32(Modulo(std::floor(t / 60000.0), 60)),
                  Numeric_TruncToInt32(Modulo(std::floor(t / 1000.0), 60)), Numeric_TruncToInt32(Modulo(t, 1000)));
    Result_Text(result, text);
}

}  // namespace

void JS_InitDateObjects()
{
    KXObjectBase* prototype = JS_NewObject(g_JSObjectPrototype, "Date");
    g_datePrototype = prototype;
    // The root keeps the prototype alive even while nothing but g_datePrototype points to it.
    GC_AddRoot(prototype);
    const char* const unimplemented[] = {
        "toString", "toDateString", "toTimeString", "toLocaleString", "toLocaleDateString", "toLocaleTimeString", "valueOf", "getTime",
        "getFullYear", "getUTCFullYear", "getMonth", "getUTCMonth", "getDate", "getUTCDate", "getDay", "getUTCDay", "getHours",
        "getUTCHours", "getMinutes", "getUTCMinutes", "getSeconds", "getUTCSeconds", "getMilliseconds", "getUTCMilliseconds",
        "getTimezoneOffset", "setTime", "setMilliseconds", "setUTCMilliseconds", "setSeconds", "setUTCSeconds", "setMinutes",
        "setUTCMinutes", "setHours", "setUTCHours", "setDate", "setUTCDate", "setMonth", "setUTCMonth", "setFullYear",
        "setUTCFullYear", "toUTCString"};
    for (const char* name : unimplemented) JS_AddMethod(prototype, name, JS_Unimplemented, 0, RVF_WRITABLE | RVF_CONFIGURABLE);
    JS_AddMethod(prototype, "toISOString", ToISOString, 0, RVF_WRITABLE | RVF_CONFIGURABLE);
    JS_AddMethod(prototype, "toJSON", JS_Unimplemented, 0, RVF_WRITABLE | RVF_CONFIGURABLE);
    CScriptRef* constructor = JS_MakeConstructor(DateCall, DateConstruct, 7, prototype, RVF_WRITABLE | RVF_CONFIGURABLE);
    g_JSDateConstructor = constructor;
    JS_AddMethod(constructor, "now", DateNow, 0, 0);
    JS_AddMethod(constructor, "UTC", DateUTC, 7, 0);
    JS_AddMethod(constructor, "parse", DateParse, 0, 0);
    prototype->AddObject("constructor", constructor, 0);
}
