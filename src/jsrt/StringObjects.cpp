// String objects, the String constructor and String.prototype (positions in UTF-16 units), and
// RegExp objects over PCRE2 with the pattern methods of strings (positions in UTF-8 bytes).
#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <cmath>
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
#include "jsrt/RuntimeText.h"
#include "jsrt/ScopedValue.h"
#include "jsrt/UnicodeTable.h"
#include "platform/Console.h"
#include "value/GC.h"
#include "value/ObjectContainer.h"
#include "value/ScriptRef.h"
#include "value/ValueHooks.h"
#include "vm/VMStack.h"

// Builds the script language's String and RegExp support on two init functions that fill the
// prototypes and constructors. String methods first turn self into text through SelfText; those
// working on positions widen it to UTF-16 units, while the pattern methods stay in UTF-8 bytes.
// RegExp objects carry a compiled PCRE2 pattern and its match context, made in MakeRegExp, matched
// in MatchAt and freed by JS_FreeRegExp. MatchAt returns a flat list of offset pairs that exec,
// match, search, replace and split each read in their own way. The "lastIndex" property is the
// state that exec, match and replace carry from one match to the next. g_JSStringPrototype and
// g_JSObjectPrototype must exist before the init functions run.
KXObjectBase* g_JSStringConstructor = nullptr;
// Set by JS_InitRegExpObjects and read by MakeRegExp for each new object, so no pattern can be
// made before that init has run.
KXObjectBase* g_JSRegExpPrototype = nullptr;
KXObjectBase* g_JSRegExpConstructor = nullptr;

namespace {

// RVF_ENUMERABLE is left out, so the built-in methods are not marked enumerable.
constexpr uint32_t kMethodAttributes = RVF_WRITABLE | RVF_CONFIGURABLE;
// A match gives up after this many steps of the matcher (catastrophic backtracking), counting
// as no match.
constexpr uint32_t kMatchLimit = 1000000;
// Bounds how deeply the interpreting matcher may nest its backtracking; the JIT matcher of PCRE2
// does not consult it, so kMatchLimit is still needed beside it.
constexpr uint32_t kDepthLimit = 100000;

// ---------------------------------------------------------------------------------------------
// Texts

void AppendCodePoint(std::string& out, uint32_t c)
{
    // The ranges pick one to four bytes: 0xE9 becomes C3 A9 and 0x20AC becomes E2 82 AC.
    // Surrogates are not filtered out, so a lone 0xD800 is written as the three bytes ED A0 80.
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// The next code point of UTF-8 text (stopping at the terminator); a bad byte stands for itself.
uint32_t NextCodePoint(const char*& p)
{
    const auto b = static_cast<unsigned char>(*p);
    // The lead byte tells how many continuation bytes should follow. A stray continuation byte
    // (0x80 to 0xBF) falls to 0 and is returned unchanged.
    int extra = b >= 0xF0 ? 3 : b >= 0xE0 ? 2 : b >= 0xC0 ? 1 : 0;
    uint32_t c = extra == 3 ? b & 0x07 : extra == 2 ? b & 0x0F : extra == 1 ? b & 0x1F : b;
    // The lead byte is consumed whatever follows, so a caller's loop advances even on malformed
    // text. Callers test for the terminator before calling, since a call on it would step past it.
    ++p;
    for (; extra > 0; --extra) {
        const auto n = static_cast<unsigned char>(*p);
        // A sequence cut short ends here without consuming the byte that broke it. The terminator
        // is not a continuation byte either, so a truncated tail cannot run past the end of the
        // text.
        if ((n & 0xC0) != 0x80) break;
        c = (c << 6) | (n & 0x3F);
        ++p;
    }
    return c;
}

// ToInteger cut to an int: out of range (infinities too) gives INT32_MIN.
int32_t IntegerOf(const RValue* value)
{
    const double d = JS_ToInteger(value);
    // The range test has to come before the cast, because converting an out-of-range double to an
    // int is undefined in C++.
    return d >= INT32_MIN && d <= INT32_MAX ? static_cast<int32_t>(d) : INT32_MIN;
}

// The text of self: 0 done, otherwise the method returns (status 1 has thrown TypeError).
int32_t SelfText(CInstance* self, JSScopedValue& text)
{
    KXObjectBase* o = JS_SelfObject(self);
    const RValue value = JS_ObjectValue(o);
    if (o == nullptr) {
        JS_ThrowTypeError("NoMessage");
        return 1;
    }
    // Status 0 leaves the text in the caller's holder. Only status 1 is turned into a TypeError
    // here; other nonzero values are handed on without a throw, and callers return on any of them.
    const int32_t status = F_JS_ToString(&text.v, &value);
    if (status == 1) JS_ThrowTypeError("NoMessage");
    return status;
}

// The pointer belongs to the value held in v, so it must not be used after v is released or
// overwritten. A value without string text reads as empty, which lets callers skip a null check.
const char* TextOf(const JSScopedValue& v) { return RValue_GetStringPtr(&v.v) != nullptr ? RValue_GetStringPtr(&v.v) : ""; }

// The one-unit string of a UTF-16 unit (0 gives the empty string).
void UnitString(RValue* result, uint32_t unit)
{
    std::string text;
    // A surrogate unit is encoded on its own, so taking one half of a pair gives a three-byte
    // sequence rather than the whole character.
    if (unit != 0) AppendCodePoint(text, unit);
    Result_Text(result, text.c_str());
}

// ---------------------------------------------------------------------------------------------
// String objects

// The String get-own hook: own properties first, then the characters by index name.
void StringGetOwnProperty(KXObjectBase* object, RValue* result, const char* name)
{
    // Unset is the answer for a name that is neither an own property nor an index; every early
    // return below that finds nothing relies on it.
    RValue_InitUnset(result);
    const int32_t id = KXObjectBase::FindVarId(name);
    // A cell that is unset or undefined does not count as found, and the lookup goes on to the
    // index test.
    if (const RValue* cell = id >= 0 ? object->FindOwnVar(id) : nullptr;
        cell != nullptr && cell->Kind() != VALUE_UNSET && cell->Kind() != VALUE_UNDEFINED) {
        *result = *cell;
        return;
    }
    RValue key;
    RValue_InitString(&key, name);
    const double i = JS_ToInteger(&key);
    RValue_Release(&key);
    char digits[32];
    // Only the plain decimal spelling of an index passes: "01" converts to 1, prints as "1" and is
    // refused. The fabs makes "-1" print as "1", so negative names (and "-0") are refused too and
    // i cannot be negative further down.
    std::snprintf(digits, sizeof digits, "%.0f", std::fabs(i));
    if (std::strcmp(digits, name) != 0) return;
    const int32_t primitiveId = KXObjectBase::FindVarId("[[PrimitiveValue]]");
    const RValue* primitive = primitiveId >= 0 ? object->FindOwnVar(primitiveId) : nullptr;
    // An object without a string primitive is treated as having no characters, so every index name
    // then ends in undefined.
    const C_UTF16String units(primitive != nullptr && primitive->Kind() == VALUE_STRING ? RValue_GetStringPtr(primitive) : "");
    if (i < units.length) {
        // A borrowed view must not hold a new string; the character is kept on the object.
        RValue character;
        RValue_InitUndefined(&character);
        UnitString(&character, units.units[static_cast<int32_t>(i)]);
        char slot[48];
        std::snprintf(slot, sizeof slot, "[[Char%d]]", static_cast<int32_t>(i));
        // One hidden slot per index, such as "[[Char3]]", owns the character. The local value can
        // then be released, and the slot is looked up again for the view that is returned.
        object->AddRValueRaw(slot, &character, 0);
        RValue_Release(&character);
        const int32_t charId = KXObjectBase::FindVarId(slot);
        if (const RValue* kept = charId >= 0 ? object->FindOwnVar(charId) : nullptr) {
            *result = *kept;
            // The flags are changed on the returned view only: the character is reported as
            // enumerable but neither writable nor configurable, while the slot keeps the flags 0
            // it was added with.
            result->flags = RVF_ENUMERABLE;
        }
        return;
    }
    // An index name at or past the length is answered with undefined, which differs from the unset
    // answer for other names.
    RValue_InitUndefined(result);
}

// String called as a plain function: it converts and returns text without making an object. No
// argument, or an unset one, gives the empty string, while an explicit undefined goes through the
// conversion.
JS_METHOD(StringCall)
{
    if (argc == 0 || args[0].Kind() == VALUE_UNSET) {
        Result_Text(result, "");
        return;
    }
    JSScopedValue text;
    const int32_t status = F_JS_ToString(&text.v, &args[0]);
    if (status == 1) JS_ThrowTypeError("NoMessage");
    if (status != 0) return;
    JS_SetResult(result, text.v);
    // The string now belongs to the result. Clearing the local value keeps its destructor from
    // releasing the same string.
    RValue_InitUndefined(&text.v);
}

// String called with new: the converted text is wrapped in an object. Status 2 returns silently,
// while status 1 is turned into a TypeError here.
void StringConstruct(RValue* result, KXObjectBase*, CInstance*, int32_t argc, RValue* args)
{
    JSScopedValue text;
    if (argc == 0) {
        RValue_SetString(&text.v, "");
    } else {
        const int32_t status = F_JS_ToString(&text.v, &args[0]);
        if (status == 2) return;
        if (status == 1) {
            JS_ThrowTypeError("Could not convert argument to a string in new String");
            return;
        }
    }
    JS_SetResultObject(result, JS_NewWrapperObject(&text.v));
}

JS_METHOD(FromCharCode)
{
    std::string text;
    // Reduces an argument to a 16-bit unit by truncating and wrapping modulo 65536: 65601 gives
    // 65, and -1 gives 65535. NaN, infinities and results that are not numbers give 0.
    auto unitAt = [&](int32_t i) -> uint32_t {
        JSScopedValue n;
        F_JS_ToNumber(&n.v, &args[i], false);
        const double d = n.v.Kind() == VALUE_INT64 ? static_cast<double>(n.v.v64) : n.v.val;
        if (n.v.Kind() != VALUE_REAL && n.v.Kind() != VALUE_INT64) return 0;
        if (d == 0 || !std::isfinite(d)) return 0;
        const double m = std::fmod(std::trunc(d), 65536.0);
        // std::fmod keeps the sign of its first operand, so a negative remainder is moved up by
        // 65536 before the cast to unsigned.
        return static_cast<uint32_t>(m < 0 ? m + 65536.0 : m);
    };
    for (int32_t i = 0; i < argc; ++i) {
        uint32_t unit = unitAt(i);
        // A high surrogate takes the next argument with it, so both become one four-byte
        // character: 0xD83D and 0xDE00 give 0x10000 + 0x3D * 0x400 + 0x200 = 0x1F600. A high
        // surrogate as the last argument has no partner and is encoded alone.
        if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < argc) {
            const uint32_t next = unitAt(i + 1);
            ++i;
            if (next >= 0xDC00 && next <= 0xDFFF) unit = 0x10000 + (unit - 0xD800) * 0x400 + (next - 0xDC00);
            else unit = next;  // the high surrogate is dropped
        }
        if (unit == 0) break;  // a zero unit ends the text it is written into
        AppendCodePoint(text, unit);
    }
    Result_Text(result, text.c_str());
}

// Serves as both toString and valueOf. It insists on an object of class String with a string
// primitive instead of converting self, so borrowing it for another object throws TypeError.
JS_METHOD(StringToString)
{
    KXObjectBase* o = JS_SelfObject(self);
    const int32_t id = KXObjectBase::FindVarId("[[PrimitiveValue]]");
    const RValue* cell = o != nullptr && id >= 0 ? o->FindOwnVar(id) : nullptr;
    if (!JS_HasClass(o, "String") || cell == nullptr || cell->Kind() != VALUE_STRING) {
        JS_ThrowTypeError("NoMessage");
        return;
    }
    Result_Text(result, RValue_GetStringPtr(cell));
}

JS_METHOD(CharAt)
{
    JSScopedValue text;
    if (SelfText(self, text) != 0) return;
    // The position counts UTF-16 units, so a character beyond 0xFFFF takes two positions.
    // UnitString turns a unit of 0 into the empty string.
    UnitString(result, static_cast<uint32_t>(JS_UTF16UnitAt(&text.v, IntegerOf(JS_Arg(argc, args, 0)))));
}

JS_METHOD(CharCodeAt)
{
    JSScopedValue text;
    if (SelfText(self, text) != 0) return;
    Result_Real(result, JS_UTF16UnitAt(&text.v, IntegerOf(JS_Arg(argc, args, 0))));
}

JS_METHOD(Concat)
{
    JSScopedValue text;
    if (SelfText(self, text) != 0) return;
    StringBuffer all;
    all.Append(TextOf(text));
    for (int32_t i = 0; i < argc; ++i) {
        JSScopedValue part;
        // The arguments are converted in order, and the first failure ends the method with no
        // result set.
        if (F_JS_ToString(&part.v, &args[i]) != 0) return;
        all.Append(TextOf(part));
    }
    Result_Text(result, all.Text());
}

// Both texts as UTF-16 for the searches; false when a conversion failed.
bool SearchTexts(CInstance* self, int32_t argc, RValue* args, std::vector<uint16_t>& text, std::vector<uint16_t>& search)
{
    JSScopedValue own;
    if (SelfText(self, own) != 0) return false;
    JSScopedValue wanted;
    if (F_JS_ToString(&wanted.v, JS_Arg(argc, args, 0)) != 0) return false;
    const C_UTF16String a(TextOf(own));
    const C_UTF16String b(TextOf(wanted));
    // The units are copied out because a and b, which own the converted buffers, end with this
    // function.
    text.assign(a.units, a.units + a.length);
    search.assign(b.units, b.units + b.length);
    return true;
}

// The caller must keep at between 0 and text.size() - search.size(), since the compare itself
// checks no bounds. The size is scaled to bytes because memcmp does not count units.
bool MatchesAt(const std::vector<uint16_t>& text, const std::vector<uint16_t>& search, int64_t at)
{
    return std::memcmp(text.data() + at, search.data(), search.size() * sizeof(uint16_t)) == 0;
}

JS_METHOD(IndexOf)
{
    std::vector<uint16_t> text;
    std::vector<uint16_t> search;
    if (!SearchTexts(self, argc, args, text, search)) return;
    const int64_t n = static_cast<int64_t>(text.size());
    int64_t start = argc > 1 ? IntegerOf(&args[1]) : 0;
    // Start is brought into 0..n, so an empty search text answers with the clamped start:
    // searching "" in "abc" from 9 gives 3.
    start = start < 0 ? 0 : start > n ? n : start;
    if (search.empty()) {
        Result_Real(result, static_cast<double>(start));
        return;
    }
    // Stops where the rest is shorter than the search text, which keeps MatchesAt inside the
    // buffer. The 64-bit sum cannot overflow.
    for (int64_t at = start; at + static_cast<int64_t>(search.size()) <= n; ++at) {
        if (MatchesAt(text, search, at)) {
            Result_Real(result, static_cast<double>(at));
            return;
        }
    }
    Result_Real(result, -1);
}

JS_METHOD(LastIndexOf)
{
    std::vector<uint16_t> text;
    std::vector<uint16_t> search;
    if (!SearchTexts(self, argc, args, text, search)) return;
    const int64_t n = static_cast<int64_t>(text.size());
    const int64_t m = static_cast<int64_t>(search.size());
    // An absent or undefined position means searching back from the end.
    int64_t start = argc > 1 && args[1].Kind() != VALUE_UNDEFINED ? IntegerOf(&args[1]) : n;
    // The last place a match can start is n - m. With a search text longer than the text this is
    // negative, so the loop does not run and the answer is -1.
    if (start > n - m) start = n - m;
    for (int64_t at = start; at >= 0; --at) {
        if (MatchesAt(text, search, at)) {
            Result_Real(result, static_cast<double>(at));
            return;
        }
    }
    Result_Real(result, -1);
}

JS_METHOD(LocaleCompare)
{
    JSScopedValue own;
    if (SelfText(self, own) != 0) return;
    JSScopedValue that;
    if (F_JS_ToString(&that.v, JS_Arg(argc, args, 0)) != 0) return;
    // The order is that of the UTF-8 bytes and no locale is consulted. The result is reduced to
    // -1, 0 or 1 because strcmp promises only a sign.
    const int c = std::strcmp(TextOf(own), TextOf(that));
    Result_Real(result, c < 0 ? -1 : c > 0 ? 1 : 0);
}

JS_METHOD(Slice)
{
    JSScopedValue own;
    if (SelfText(self, own) != 0) return;
    const C_UTF16String units(TextOf(own));
    const int64_t n = units.length;
    // Negative positions count from the end: with n = 5, -2 becomes 3, -9 becomes 0, and 8 becomes
    // 5.
    auto clamp = [&](int64_t v) { return v < 0 ? (n + v < 0 ? 0 : n + v) : v > n ? n : v; };
    const int64_t start = clamp(IntegerOf(JS_Arg(argc, args, 0)));
    const int64_t end = argc > 1 && args[1].Kind() != VALUE_UNDEFINED ? clamp(IntegerOf(&args[1])) : n;
    // When the end lies before the start the length is 0, which gives an empty string; the two are
    // not swapped as in Substring.
    C_UTF16String_RangeToValue(&units, result, static_cast<int32_t>(start), static_cast<int32_t>(end > start ? end - start : 0));
}

JS_METHOD(Substring)
{
    JSScopedValue own;
    if (SelfText(self, own) != 0) return;
    const C_UTF16String units(TextOf(own));
    const int64_t n = units.length;
    // Negative positions become 0 here instead of counting from the end as in Slice.
    auto clamp = [&](int64_t v) { return v < 0 ? 0 : v > n ? n : v; };
    int64_t a = clamp(IntegerOf(JS_Arg(argc, args, 0)));
    int64_t b = argc > 1 && args[1].Kind() != VALUE_UNDEFINED ? clamp(IntegerOf(&args[1])) : n;
    // The bounds may come in either order: on "hello", 4 and 1 become 1 and 4 and give "ell".
    // After the swap the length b - a cannot be negative.
    if (a > b) std::swap(a, b);
    C_UTF16String_RangeToValue(&units, result, static_cast<int32_t>(a), static_cast<int32_t>(b - a));
}

// The simple case mappings of the Unicode table, whatever locales the machine has.
void MapCase(CInstance* self, RValue* result, bool upper)
{
    JSScopedValue own;
    if (SelfText(self, own) != 0) return;
    // The text is rebuilt instead of changed in place because a mapped code point may need a
    // different number of UTF-8 bytes. One code point goes in and one comes out, so no mapping
    // expands to several characters.
    std::string out;
    for (const char* p = TextOf(own); *p != '\0';) {
        const uint32_t c = NextCodePoint(p);
        AppendCodePoint(out, upper ? Unicode_ToUpper(c) : Unicode_ToLower(c));
    }
    Result_Text(result, out.c_str());
}

JS_METHOD(ToLowerCase) { MapCase(self, result, false); }
JS_METHOD(ToUpperCase) { MapCase(self, result, true); }

// Takes decoded code points, not bytes: 0xA0, 0x2028 and 0x2029 are several bytes long in UTF-8,
// which is why Trim walks with NextCodePoint.
bool IsTrimmed(uint32_t c)
{
    return c == 0x09 || c == 0x0A || c == 0x0C || c == 0x0D || c == 0x20 || c == 0xA0 || c == 0x2028 || c == 0x2029;
}

JS_METHOD(Trim)
{
    JSScopedValue own;
    if (SelfText(self, own) != 0) return;
    const char* text = TextOf(own);
    const char* start = text;
    const char* end = text;
    bool seen = false;
    for (const char* p = text; *p != '\0';) {
        // The position before decoding is kept, since NextCodePoint moves p past the character.
        const char* at = p;
        const uint32_t c = NextCodePoint(p);
        if (IsTrimmed(c)) continue;
        if (!seen) start = at;
        seen = true;
        // End moves past each kept character, so inner spaces survive and trailing ones do not: "
        // a b " ends with start at 1 and end at 4, giving "a b".
        end = p;
    }
    Result_Text(result, seen ? std::string(start, end).c_str() : "");
}

// ---------------------------------------------------------------------------------------------
// RegExp objects

struct CompiledPattern {
    pcre2_code* code = nullptr;
    pcre2_match_context* context = nullptr;
};

// The pattern pointer is tested besides the class because an object can have class "RegExp" and no
// compiled pattern, and callers go on to use m_pcre unchecked.
bool IsRegExp(const RValue* v) { return v->Kind() == VALUE_OBJECT && v->pObj != nullptr && JS_HasClass(v->pObj, "RegExp") && v->pObj->m_pcre != nullptr; }

bool BoolProperty(KXObjectBase* o, const char* name)
{
    JSScopedValue v;
    JS_GetValue(o, &v.v, name);
    return JS_ToBoolean(&v.v);
}

int32_t IntProperty(KXObjectBase* o, const char* name)
{
    JSScopedValue v;
    JS_GetValue(o, &v.v, name);
    JSScopedValue n;
    F_JS_ToInt32(&n.v, &v.v);
    // Whatever does not convert to a finite real counts as 0, so a strange lastIndex means a
    // search from the start.
    return n.v.Kind() == VALUE_REAL && std::isfinite(n.v.val) ? static_cast<int32_t>(n.v.val) : 0;
}

void SetLastIndex(KXObjectBase* o, double value)
{
    RValue v;
    RValue_InitReal(&v, value);
    JS_PutValue(o, &v, "lastIndex", true);
}

// Makes a RegExp object of the source and flags texts; null (with the error thrown) when they
// do not make one.
KXObjectBase* MakeRegExp(const char* source, const char* flags)
{
    bool global = false;
    bool ignoreCase = false;
    bool multiline = false;
    for (const char* f = flags; *f != '\0'; ++f) {
        bool* flag = *f == 'g' ? &global : *f == 'i' ? &ignoreCase : *f == 'm' ? &multiline : nullptr;
        // Refuses both an unknown letter and a repeated one: "gg" finds global already set on the
        // second pass.
        if (flag == nullptr || *flag) {
            JS_ThrowSyntaxError("malformed flags in RegExp");
            return nullptr;
        }
        *flag = true;
    }
    // The options of the script language's patterns.
    uint32_t options = PCRE2_ALT_BSUX | PCRE2_ALLOW_EMPTY_CLASS | PCRE2_MATCH_UNSET_BACKREF;
    // Only i and m reach the matcher. The g flag is kept as a property and changes just how the
    // methods loop and where they start.
    if (ignoreCase) options |= PCRE2_CASELESS;
    if (multiline) options |= PCRE2_MULTILINE;
    int error = 0;
    PCRE2_SIZE offset = 0;
    // PCRE2_UTF is not among the options, so pattern and subject are matched as bytes and the
    // offsets that come back are byte offsets. The source is read up to its terminator.
    pcre2_code* code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(source), PCRE2_ZERO_TERMINATED, options, &error, &offset, nullptr);
    if (code == nullptr) {
        PCRE2_UCHAR message[256];
        pcre2_get_error_message(error, message, sizeof message);
        JS_ThrowSyntaxError(reinterpret_cast<const char*>(message));
        return nullptr;
    }
    // The result is ignored because JIT is only a speed-up: when it is not available, pcre2_match
    // interprets the pattern instead.
    pcre2_jit_compile(code, PCRE2_JIT_COMPLETE);
    pcre2_match_context* context = pcre2_match_context_create(nullptr);
    // The limits live in the match context, so each pcre2_match call must be given this context
    // for them to apply.
    pcre2_set_match_limit(context, kMatchLimit);
    pcre2_set_depth_limit(context, kDepthLimit);
    KXObjectBase* regexp = JS_NewObject(g_JSRegExpPrototype, "RegExp");
    // From here the object holds the compiled code and the context. JS_FreeRegExp takes the same
    // two pointers, in this order, to free them.
    regexp->m_pcre = code;
    regexp->m_pcreExtra = context;
    RValue text;
    RValue_InitString(&text, source);
    // Added with flags 0, like the three flag properties: the compiled code was built from these
    // values and would not follow a later change. Only lastIndex is writable.
    regexp->AddRValue("source", &text, 0);
    RValue_Release(&text);
    regexp->AddBool("global", global, 0);
    regexp->AddBool("ignoreCase", ignoreCase, 0);
    regexp->AddBool("multiline", multiline, 0);
    regexp->AddInt("lastIndex", 0, RVF_WRITABLE);
    return regexp;
}

// The search argument changes nothing but the wording of the fallback line. Without a debug
// console nothing is written.
void LogMatchError(int status, bool search)
{
    const char* line = nullptr;
    switch (status) {
    case PCRE2_ERROR_NULL: line = "PCRE_ERROR_NULL error\n"; break;
    case PCRE2_ERROR_BADOPTION: line = "PCRE_ERROR_BADOPTION error\n"; break;
    case PCRE2_ERROR_BADMAGIC: line = "PCRE_ERROR_BADMAGIC error\n"; break;
    case PCRE2_ERROR_INTERNAL: line = "PCRE_ERROR_UNKNOWN_NODE error\n"; break;
    case PCRE2_ERROR_NOMEMORY: line = "PCRE_ERROR_NOMEMORY error\n"; break;
    // The match and depth limits land here.
    default: line = search ? "unknown error\n" : "unkown error\n"; break;
    }
    if (DebugConsole != nullptr) DebugConsole->Output("%s", line);
}

// One match of the pattern in the subject from the byte offset: the matched pairs (start, end;
// -1 for a group that did not take part), empty for no match. Matcher errors are logged and
// count as no match.
std::vector<int64_t> MatchAt(KXObjectBase* regexp, const char* subject, int64_t length, int64_t start, bool search = false)
{
    std::vector<int64_t> pairs;
    // A start outside the subject is no match and not an error. The global loops rely on this to
    // end once they have stepped one past the length.
    if (start < 0 || start > length) return pairs;
    auto* code = static_cast<pcre2_code*>(regexp->m_pcre);
    // Sized from the pattern, the match data has room for every group, so pcre2_match does not
    // return 0 for an offset vector that is too small.
    pcre2_match_data* data = pcre2_match_data_create_from_pattern(code, nullptr);
    const int status = pcre2_match(code, reinterpret_cast<PCRE2_SPTR>(subject), static_cast<PCRE2_SIZE>(length), static_cast<PCRE2_SIZE>(start), 0,
                                   data, static_cast<pcre2_match_context*>(regexp->m_pcreExtra));
    // A positive status is the highest group that took part plus one, so trailing unused groups
    // are missing from the list: (a)|(b) on "a" gives status 2 and four offsets. Readers must
    // check the size as well as look for -1.
    if (status > 0) {
        const PCRE2_SIZE* vector = pcre2_get_ovector_pointer(data);
        for (int i = 0; i < status; ++i) {
            const bool unset = vector[2 * i] == PCRE2_UNSET;
            pairs.push_back(unset ? -1 : static_cast<int64_t>(vector[2 * i]));
            pairs.push_back(unset ? -1 : static_cast<int64_t>(vector[2 * i + 1]));
        }
    } else if (status != PCRE2_ERROR_NOMATCH) {
        LogMatchError(status, search);
    }
    pcre2_match_data_free(data);
    return pairs;
}

uint32_t CaptureCount(KXObjectBase* regexp)
{
    uint32_t count = 0;
    pcre2_pattern_info(static_cast<pcre2_code*>(regexp->m_pcre), PCRE2_INFO_CAPTURECOUNT, &count);
    return count;
}

// The text of pair i of a match, or undefined for a group that did not take part.
RValue GroupValue(const char* subject, const std::vector<int64_t>& pairs, size_t i)
{
    RValue v;
    // Covers both forms of an unused group: one past the end of the list, and one inside it marked
    // -1.
    if (2 * i + 1 >= pairs.size() || pairs[2 * i] < 0) {
        RValue_InitUndefined(&v);
        return v;
    }
    RValue_InitString(&v, std::string(subject + pairs[2 * i], subject + pairs[2 * i + 1]).c_str());
    return v;
}

// The subject text of an argument: 0 done, otherwise the method returns.
int32_t SubjectText(const RValue* value, JSScopedValue& text)
{
    const int32_t status = F_JS_ToString(&text.v, value);
    if (status == 1) JS_ThrowTypeError("Could not convert pattern argument to a string in new RegExp");
    return status;
}

JS_METHOD(RegExpConstructor)
{
    const RValue* pattern = JS_Arg(argc, args, 0);
    const RValue* flags = JS_Arg(argc, args, 1);
    std::string source;
    std::string flagText;
    // Copying a RegExp object reads its source and flags back from the properties and compiles
    // them again, so the new object has its own code and its own lastIndex of 0. A separate flags
    // argument is refused in this case.
    if (IsRegExp(pattern)) {
        if (flags->Kind() != VALUE_UNDEFINED) {
            JS_ThrowTypeError("flags is not undefined at RegExp construction");
            return;
        }
        KXObjectBase* from = pattern->pObj;
        JSScopedValue s;
        JS_GetValue(from, &s.v, "source");
        source = TextOf(s);
        if (BoolProperty(from, "global")) flagText += 'g';
        if (BoolProperty(from, "ignoreCase")) flagText += 'i';
        if (BoolProperty(from, "multiline")) flagText += 'm';
    } else {
        // An undefined pattern leaves the source empty, and an empty pattern matches at every
        // position.
        if (pattern->Kind() != VALUE_UNDEFINED) {
            JSScopedValue s;
            const int32_t status = F_JS_ToString(&s.v, pattern);
            if (status == 1) JS_ThrowTypeError("Could not convert pattern argument to a string in new RegExp");
            if (status != 0) return;
            source = TextOf(s);
        }
        if (flags->Kind() != VALUE_UNDEFINED) {
            JSScopedValue f;
            const int32_t status = F_JS_ToString(&f.v, flags);
            if (status == 1) JS_ThrowTypeError("Could not convert flags argument to a string in new RegExp");
            if (status != 0) return;
            flagText = TextOf(f);
        }
    }
    // When MakeRegExp returns null it has already thrown, and the result is left as it was.
    if (KXObjectBase* made = MakeRegExp(source.c_str(), flagText.c_str())) JS_SetResultObject(result, made);
}

// With or without new the work is the same, so this only passes the call on.
void RegExpConstruct(RValue* result, KXObjectBase*, CInstance* other, int32_t argc, RValue* args)
{
    RegExpConstructor(result, nullptr, other, argc, args);
}

// The gate for methods that run the matcher: it returns an object with a compiled pattern, or null
// with a TypeError thrown.
KXObjectBase* SelfRegExp(CInstance* self)
{
    KXObjectBase* o = JS_SelfObject(self);
    if (o == nullptr || !JS_HasClass(o, "RegExp") || o->m_pcre == nullptr) {
        JS_ThrowTypeError("NoMessage");
        return nullptr;
    }
    return o;
}

JS_METHOD(RegExpToString)
{
    KXObjectBase* o = JS_SelfObject(self);
    // Does not ask for a compiled pattern as SelfRegExp does, because only properties are read
    // here.
    if (o == nullptr || !JS_HasClass(o, "RegExp")) {
        JS_ThrowTypeError("NoMessage");
        return;
    }
    JSScopedValue s;
    JS_GetValue(o, &s.v, "source");
    // The flags are always written in the order g, i, m, whatever order they were given in.
    std::string text = "/" + std::string(TextOf(s)) + "/";
    if (BoolProperty(o, "global")) text += 'g';
    if (BoolProperty(o, "ignoreCase")) text += 'i';
    if (BoolProperty(o, "multiline")) text += 'm';
    Result_Text(result, text.c_str());
}

// exec's result for a match: an array of the groups with "index" and "input".
void ExecResult(RValue* result, KXObjectBase* regexp, const char* subject, const std::vector<int64_t>& pairs)
{
    // The array is sized by the pattern and not by the match, so unused trailing groups still get
    // an undefined element. For (a)|(b) on "xa" the elements are "a", "a" and undefined, with
    // index 1. The pairs must not be empty.
    const uint32_t groups = CaptureCount(regexp);
    KXObjectBase* array = JS_CreateArrayObject(result, static_cast<int32_t>(groups + 1));
    GCOwnerScope owner(array);
    KXObjectBase* store = JS_ElementStoreOf(array);
    for (uint32_t i = 0; i <= groups; ++i) {
        RValue v = GroupValue(subject, pairs, i);
        JS_ArrayStore_SetElement(store, i, &v);
        store->m_slotArray[i].flags = RVF_DEFAULT;
        RValue_Release(&v);
    }
    array->AddReal("index", static_cast<double>(pairs[0]), RVF_DEFAULT);
    RValue input;
    RValue_InitString(&input, subject);
    array->AddRValue("input", &input, RVF_DEFAULT);
    RValue_Release(&input);
}

// exec on a subject: the match's pairs (empty for none), with lastIndex updated.
std::vector<int64_t> Exec(KXObjectBase* regexp, const char* subject)
{
    const int64_t length = static_cast<int64_t>(std::strlen(subject));
    // Only a global pattern resumes from lastIndex; others start at byte 0 each time.
    const int64_t start = BoolProperty(regexp, "global") ? IntProperty(regexp, "lastIndex") : 0;
    std::vector<int64_t> pairs = MatchAt(regexp, subject, length, start);
    // After a match lastIndex is the byte just past it, and after a failure it goes back to 0, so
    // a repeated exec starts over once the matches run out. It is written for patterns that are
    // not global too.
    SetLastIndex(regexp, pairs.empty() ? 0 : static_cast<double>(pairs[1]));
    return pairs;
}

JS_METHOD(RegExpExec)
{
    KXObjectBase* regexp = SelfRegExp(self);
    if (regexp == nullptr) return;
    JSScopedValue subject;
    if (SubjectText(JS_Arg(argc, args, 0), subject) != 0) return;
    const std::vector<int64_t> pairs = Exec(regexp, TextOf(subject));
    // Reading or writing lastIndex may have raised a script exception; the pairs are then dropped
    // and no result is set.
    if (JS_ExceptionPending()) return;
    if (pairs.empty()) {
        RValue null;
        null.v64 = 0;
        null.flags = 0;
        null.kind = VALUE_NULL;
        JS_SetResult(result, null);
        return;
    }
    ExecResult(result, regexp, TextOf(subject), pairs);
}

JS_METHOD(RegExpTest)
{
    KXObjectBase* regexp = SelfRegExp(self);
    if (regexp == nullptr) return;
    JSScopedValue subject;
    if (SubjectText(JS_Arg(argc, args, 0), subject) != 0) return;
    const char* text = TextOf(subject);
    const int64_t start = BoolProperty(regexp, "global") ? IntProperty(regexp, "lastIndex") : 0;
    // A global pattern whose lastIndex lies outside the text gives false, since MatchAt reports no
    // match there.
    Result_Bool(result, !MatchAt(regexp, text, static_cast<int64_t>(std::strlen(text)), start).empty());
}

// ---------------------------------------------------------------------------------------------
// The pattern methods of strings

// The pattern argument as a RegExp object (a new one made from anything else); null when none
// came of it.
KXObjectBase* PatternOf(const RValue* value, JSScopedValue& holder)
{
    if (IsRegExp(value)) return value->pObj;
    // The constructor takes a non-const argument array, so it gets a plain struct copy. The copy
    // is not released here, as the value still belongs to the caller.
    RValue argument = *value;
    RegExpConstructor(&holder.v, nullptr, nullptr, 1, &argument);
    // The holder owns a newly made object, so the returned pointer is good only while the holder
    // lives. If the constructor threw, the holder has no RegExp and null comes back.
    return IsRegExp(&holder.v) ? holder.v.pObj : nullptr;
}

JS_METHOD(Match)
{
    JSScopedValue text;
    if (SelfText(self, text) != 0) return;
    JSScopedValue holder;
    KXObjectBase* regexp = PatternOf(JS_Arg(argc, args, 0), holder);
    if (regexp == nullptr) return;
    const char* subject = TextOf(text);
    // Without the g flag the result is the same as exec gives: the groups with index and input, or
    // null.
    if (!BoolProperty(regexp, "global")) {
        const std::vector<int64_t> pairs = Exec(regexp, subject);
        if (pairs.empty()) {
            RValue null;
            null.v64 = 0;
            null.flags = 0;
            null.kind = VALUE_NULL;
            JS_SetResult(result, null);
        } else {
            ExecResult(result, regexp, subject, pairs);
        }
        return;
    }
    // Every global run starts at the beginning, whatever lastIndex an earlier call left behind.
    SetLastIndex(regexp, 0);
    std::vector<std::string> found;
    int32_t previous = 0;
    for (;;) {
        const std::vector<int64_t> pairs = Exec(regexp, subject);
        if (pairs.empty() || JS_ExceptionPending()) break;
        int32_t last = IntProperty(regexp, "lastIndex");
        // An empty match can leave lastIndex where it was, and without this step the loop would
        // find it forever. An empty pattern on "ab" matches at 0, 1 and 2; then lastIndex is 3,
        // MatchAt refuses it, and Exec sets it back to 0.
        if (last == previous) SetLastIndex(regexp, ++last);
        previous = last;
        // Only the whole match is kept, as text: a global match returns no groups and no
        // positions.
        found.emplace_back(subject + pairs[0], subject + pairs[1]);
    }
    if (found.empty()) {
        RValue null;
        null.v64 = 0;
        null.flags = 0;
        null.kind = VALUE_NULL;
        JS_SetResult(result, null);
        return;
    }
    KXObjectBase* array = JS_CreateArrayObject(result, static_cast<int32_t>(found.size()));
    GCOwnerScope owner(array);
    KXObjectBase* store = JS_ElementStoreOf(array);
    for (size_t i = 0; i < found.size(); ++i) {
        RValue v;
        RValue_InitString(&v, found[i].c_str());
        JS_ArrayStore_SetElement(store, static_cast<int64_t>(i), &v);
        store->m_slotArray[i].flags = RVF_DEFAULT;
        RValue_Release(&v);
    }
}

JS_METHOD(Search)
{
    JSScopedValue text;
    if (SelfText(self, text) != 0) return;
    JSScopedValue holder;
    KXObjectBase* regexp = PatternOf(JS_Arg(argc, args, 0), holder);
    if (regexp == nullptr) return;
    const char* subject = TextOf(text);
    // Starts at 0 and neither reads nor writes lastIndex, so the g flag makes no difference. The
    // answer is a byte offset.
    const std::vector<int64_t> pairs = MatchAt(regexp, subject, static_cast<int64_t>(std::strlen(subject)), 0, true);
    Result_Real(result, pairs.empty() ? -1 : static_cast<double>(pairs[0]));
}

// Expands a replacement text for one match (pairs empty: no group references).
void Expand(std::string& out, const char* replacement, const char* subject, int64_t length, const std::vector<int64_t>& pairs,
            int64_t matchStart, int64_t matchEnd, uint32_t groups, bool groupsAllowed)
{
    for (const char* r = replacement; *r != '\0'; ++r) {
        // A dollar sign as the last character has nothing to introduce and is copied as it is.
        if (*r != '$' || r[1] == '\0') {
            out += *r;
            continue;
        }
        const char next = r[1];
        if (next == '$') {
            out += '$';
            ++r;
        } else if (next == '&') {
            out.append(subject + matchStart, subject + matchEnd);
            ++r;
        } else if (next == '`') {
            out.append(subject, subject + matchStart);
            ++r;
        } else if (next == '\'') {
            out.append(subject + matchEnd, subject + length);
            // Each handled form skips one extra character here, and the loop's own step skips the
            // other.
            ++r;
        } else if (next >= '0' && next <= '9' && groupsAllowed) {
            uint32_t group = static_cast<uint32_t>(next - '0');
            ++r;
            // A second digit is read only when the pattern has at least ten groups: "$12" means
            // group 12 then, and otherwise group 1 followed by the text "2".
            if (groups >= 10 && r[1] >= '0' && r[1] <= '9') {
                group = group * 10 + static_cast<uint32_t>(r[1] - '0');
                ++r;
            }
            // A group that does not exist or took no part adds nothing, though its digits are
            // still consumed. "$0" gives the whole match, because pair 0 is the match itself.
            if (2 * group + 1 < pairs.size() && pairs[2 * group] >= 0) out.append(subject + pairs[2 * group], subject + pairs[2 * group + 1]);
        } else {
            // Only the dollar sign is written and the next character is left to the next round, so
            // unknown forms pass through unchanged. With a plain-text search "$1" ends up here and
            // stays "$1".
            out += '$';
        }
    }
}

// The replacement a function gives for one match: false when an exception is pending.
bool CallReplacer(std::string& out, KXObjectBase* function, const char* subject, const std::vector<int64_t>& pairs)
{
    std::vector<RValue> values;
    // The arguments are the match, its groups, its byte offset and the whole subject: for the
    // single pair {1, 3} in "abcd" they are "bc", 1 and "abcd".
    for (size_t i = 0; 2 * i + 1 < pairs.size(); ++i) {
        RValue v = GroupValue(subject, pairs, i);
        // A function gets the empty string for a group that took no part, where exec stores
        // undefined.
        if (v.Kind() == VALUE_UNDEFINED) RValue_InitString(&v, "");
        values.push_back(v);
    }
    RValue position;
    RValue_InitReal(&position, static_cast<double>(pairs[0]));
    values.push_back(position);
    RValue whole;
    RValue_InitString(&whole, subject);
    values.push_back(whole);
    JSScopedValue answer;
    auto* scope = reinterpret_cast<CInstance*>(JS_GlobalScope());
    const int32_t status =
        JS_CallFunctionObject(scope, scope, &answer.v, function, static_cast<int32_t>(values.size()), values.data());
    // The values were made here, so they are released as soon as the call is over and before its
    // outcome is looked at, which covers the failing path too.
    for (RValue& v : values) RValue_Release(&v);
    if (status == 2 || JS_ExceptionPending()) return false;
    StringBuffer text;
    text.AppendValue(&answer.v);
    out += text.Text();
    return true;
}

JS_METHOD(Replace)
{
    JSScopedValue own;
    if (SelfText(self, own) != 0) return;
    const char* subject = TextOf(own);
    const int64_t length = static_cast<int64_t>(std::strlen(subject));
    const RValue* searchValue = JS_Arg(argc, args, 0);
    const RValue* replaceValue = JS_Arg(argc, args, 1);
    KXObjectBase* function = replaceValue->Kind() == VALUE_OBJECT && JS_IsFunctionObject(replaceValue->pObj) ? replaceValue->pObj : nullptr;
    JSScopedValue replacement;
    // The replacement text is converted once up front, so a failing conversion ends the method
    // even when nothing would have matched.
    if (function == nullptr) {
        const int32_t status = F_JS_ToString(&replacement.v, replaceValue);
        if (status == 1) JS_ThrowTypeError("NoMessage");
        if (status != 0) return;
    }
    std::string out;
    if (!IsRegExp(searchValue)) {
        // A plain text: its first occurrence, byte by byte; the result grows as needed.
        JSScopedValue pattern;
        const int32_t status = F_JS_ToString(&pattern.v, searchValue);
        if (status == 1) JS_ThrowTypeError("NoMessage");
        if (status != 0) return;
        const char* found = std::strstr(subject, TextOf(pattern));
        if (found == nullptr) {
            Result_Text(result, subject);
            return;
        }
        const int64_t start = found - subject;
        const int64_t end = start + static_cast<int64_t>(std::strlen(TextOf(pattern)));
        out.append(subject, subject + start);
        // A single pair stands for the match itself. CallReplacer then passes no groups, and
        // Expand is told not to look for any.
        const std::vector<int64_t> pairs = {start, end};
        if (function != nullptr) {
            if (!CallReplacer(out, function, subject, pairs)) return;
        } else {
            Expand(out, TextOf(replacement), subject, length, pairs, start, end, 0, false);
        }
        out.append(subject + end, subject + length);
        Result_Text(result, out.c_str());
        return;
    }
    KXObjectBase* regexp = searchValue->pObj;
    const uint32_t groups = CaptureCount(regexp);
    // All matches are gathered before the first replacement is made, so a replacer function that
    // changes lastIndex cannot disturb the search.
    std::vector<std::vector<int64_t>> matches;
    if (!BoolProperty(regexp, "global")) {
        std::vector<int64_t> pairs = MatchAt(regexp, subject, length, 0);
        SetLastIndex(regexp, pairs.empty() ? 0 : static_cast<double>(pairs[1]));
        if (!pairs.empty()) matches.push_back(pairs);
    } else {
        SetLastIndex(regexp, 0);
        int64_t from = 0;
        int64_t previousEnd = -1;
        for (;;) {
            std::vector<int64_t> pairs = MatchAt(regexp, subject, length, from);
            if (pairs.empty()) break;
            // Matches past the hundredth are found but left as they are.
            if (matches.size() < 100) matches.push_back(pairs);
            // Steps one byte further after an empty match or one ending where the previous one
            // did, so the loop must come to an end. With x* on "ax" the matches are (0,0), (1,2)
            // and (2,2), after which from is 3 and past the length.
            from = pairs[1] == previousEnd || pairs[1] == pairs[0] ? pairs[1] + 1 : pairs[1];
            previousEnd = pairs[1];
            if (from > length) break;
        }
    }
    if (matches.empty()) {
        Result_Text(result, subject);
        return;
    }
    // Text before the first match is copied once; the loop then adds each replacement followed by
    // the text up to the next match. Replacing - by + in "a-b-c" builds "a", "+b" and "+c".
    out.append(subject, subject + matches[0][0]);
    for (size_t m = 0; m < matches.size(); ++m) {
        const std::vector<int64_t>& pairs = matches[m];
        if (function != nullptr) {
            if (!CallReplacer(out, function, subject, pairs)) return;
        } else {
            Expand(out, TextOf(replacement), subject, length, pairs, pairs[0], pairs[1], groups, true);
        }
        // The last kept match is followed by everything up to the end of the subject, so matches
        // that were not kept are copied as plain text.
        const int64_t next = m + 1 < matches.size() ? matches[m + 1][0] : length;
        if (next > pairs[1]) out.append(subject + pairs[1], subject + next);
    }
    Result_Text(result, out.c_str());
}

// Collects the pieces of a split. A limit of -1 means none; otherwise the element count of the
// store is checked around each append, and a false answer tells the caller to stop at once.
struct SplitResult {
    KXObjectBase* array;
    KXObjectBase* store;
    int64_t limit;
    bool Full() const { return limit >= 0 && JS_ElementCount(store) >= limit; }
    // Appends a value; false once the limit is reached.
    bool Add(const RValue& v)
    {
        if (Full()) return false;
        GCOwnerScope owner(array);
        JS_ArrayStore_SetElement(store, JS_ElementCount(store), &v);
        return !Full();
    }
    bool AddText(const std::string& text)
    {
        RValue v;
        RValue_InitString(&v, text.c_str());
        // The temporary string is released here whether or not it was added.
        const bool more = Add(v);
        RValue_Release(&v);
        return more;
    }
};

JS_METHOD(Split)
{
    JSScopedValue own;
    if (SelfText(self, own) != 0) return;
    const std::string subject = TextOf(own);
    const int64_t length = static_cast<int64_t>(subject.size());
    int64_t limit = -1;
    if (argc > 1 && args[1].Kind() != VALUE_UNDEFINED) {
        JSScopedValue n;
        if (F_JS_ToInteger(&n.v, &args[1]) != 0) return;
        const double d = n.v.val;
        // The double is bounded before the cast, so the limit fits in 0 to 4294967295 and cannot
        // be mistaken for the -1 that means no limit.
        limit = d < 0 ? 0 : d > 4294967295.0 ? 4294967295LL : static_cast<int64_t>(d);
    }
    // The array goes into the result before any piece is found, so every later return leaves a
    // valid, perhaps empty, array.
    KXObjectBase* array = JS_CreateArrayObject(result, 0);
    SplitResult out{array, JS_ElementStoreOf(array), limit};
    if (limit == 0) return;
    const RValue* separator = JS_Arg(argc, args, 0);
    if (argc == 0 || separator->Kind() == VALUE_UNDEFINED) {
        out.AddText(subject);
        return;
    }
    if (IsRegExp(separator)) {
        KXObjectBase* regexp = separator->pObj;
        if (length == 0) {
            // An empty subject gives an empty array if the pattern can match nothing, and
            // otherwise an array holding one empty string.
            if (MatchAt(regexp, "", 0, 0).empty()) out.AddText("");
            return;
        }
        const uint32_t groups = CaptureCount(regexp);
        // p is where the current piece starts and q is where the next search begins; q may run
        // ahead of p when matches are passed over.
        int64_t p = 0;
        int64_t q = 0;
        while (q != length) {
            const std::vector<int64_t> pairs = MatchAt(regexp, subject.c_str(), length, q);
            if (pairs.empty()) break;
            // The next match may start beyond q: the search continues from there.
            const int64_t e = pairs[1];
            // A match ending where the piece starts would split off nothing, and one starting at
            // the end has no text after it, so both are passed over. With an empty pattern on "ab"
            // the match at 0 is skipped and the one at 1 cuts off "a", leaving "b" as the last
            // piece.
            if (e == p || pairs[0] >= length) {
                // q can become length + 1 here, which the loop condition does not catch; MatchAt
                // then reports no match and the loop ends through the break.
                q = (pairs[0] > q ? pairs[0] : q) + 1;
                continue;
            }
            if (!out.AddText(subject.substr(static_cast<size_t>(p), static_cast<size_t>(pairs[0] - p)))) return;
            // The groups of the separator go between the pieces, with undefined for unused ones.
            // They count toward the limit, so it can be reached in the middle of them.
            for (uint32_t g = 1; g <= groups; ++g) {
                RValue v = GroupValue(subject.c_str(), pairs, g);
                const bool more = out.Add(v);
                RValue_Release(&v);
                if (!more) return;
            }
            p = q = e;
        }
        out.AddText(subject.substr(static_cast<size_t>(p)));
        return;
    }
    JSScopedValue text;
    const int32_t status = F_JS_ToString(&text.v, separator);
    if (status == 1) JS_ThrowTypeError("NoMessage");
    if (status != 0) return;
    const std::string sep = TextOf(text);
    if (length == 0) {
        // Only a separator with some text leaves the empty subject as a single piece; an empty one
        // gives an empty array.
        if (!sep.empty()) out.AddText("");
        return;
    }
    // A piece ends where the separator occurs, unless that would repeat the piece's start (an
    // empty separator thus splits into single bytes).
    size_t p = 0;
    for (size_t i = 0; i < subject.size();) {
        if (subject.compare(i, sep.size(), sep) == 0 && i + sep.size() != p) {
            // For "a,b" the separator at 1 adds "a" and moves both positions to 2. A separator at
            // the very start adds an empty piece, and one at the very end leaves p at the size,
            // where substr gives the empty last piece.
            if (!out.AddText(subject.substr(p, i - p))) return;
            p = i = i + sep.size();
        } else {
            ++i;
        }
    }
    out.AddText(subject.substr(p));
}

}  // namespace

void JS_InitStringObjects()
{
    KXObjectBase* prototype = g_JSStringPrototype;
    struct Entry {
        const char* name;
        BuiltinHandler handler;
        int32_t length;
    };
    const Entry methods[] = {
        {"toString", StringToString, 0},  {"valueOf", StringToString, 0},     {"charAt", CharAt, 1},
        {"charCodeAt", CharCodeAt, 1},    {"concat", Concat, 1},              {"indexOf", IndexOf, 1},
        {"lastIndexOf", LastIndexOf, 1},  {"localeCompare", LocaleCompare, 1}, {"match", Match, 1},
        {"replace", Replace, 2},          {"search", Search, 1},              {"slice", Slice, 2},
        {"split", Split, 2},              {"substring", Substring, 2},        {"toLowerCase", ToLowerCase, 0},
        {"toLocaleLowerCase", JS_Unimplemented, 0}, {"toUpperCase", ToUpperCase, 0}, {"toLocaleUpperCase", JS_Unimplemented, 0},
        {"trim", Trim, 0},
    };
    // The third table column is passed on as the method's length. toString and valueOf share one
    // handler, and the two locale case methods are bound to JS_Unimplemented.
    for (const Entry& e : methods) JS_AddMethod(prototype, e.name, e.handler, e.length, kMethodAttributes);
    CScriptRef* constructor = JS_MakeConstructor(StringCall, StringConstruct, 1, prototype, 0);
    g_JSStringConstructor = constructor;
    JS_AddMethod(constructor, "fromCharCode", FromCharCode, 1, 0);
    prototype->AddObject("constructor", constructor, 0);
}

// Takes the two pointers MakeRegExp stored, the code first and the match context second. Both
// PCRE2 functions accept null, and freeing the code frees its JIT data as well.
void JS_FreeRegExp(void* pattern, void* data)
{
    pcre2_code_free(static_cast<pcre2_code*>(pattern));
    pcre2_match_context_free(static_cast<pcre2_match_context*>(data));
}

void JS_InitRegExpObjects()
{
    KXObjectBase* prototype = JS_NewObject(g_JSObjectPrototype, "RegExp");
    g_JSRegExpPrototype = prototype;
    // The root keeps the prototype alive even while no RegExp object refers to it.
    GC_AddRoot(prototype);
    JS_AddMethod(prototype, "toString", RegExpToString, 0, kMethodAttributes);
    JS_AddMethod(prototype, "exec", RegExpExec, 1, kMethodAttributes);
    JS_AddMethod(prototype, "test", RegExpTest, 1, kMethodAttributes);
    CScriptRef* constructor = JS_MakeConstructor(RegExpConstructor, RegExpConstruct, 2, prototype, kMethodAttributes);
    g_JSRegExpConstructor = constructor;
    prototype->AddObject("constructor", constructor, 0);
}

// Installs the hook through which the object answers index names with its characters. The object
// should carry a string in "[[PrimitiveValue]]", since without one there are no characters to
// return.
void JS_StringObjectHooks(KXObjectBase* object) { object->m_getOwnProperty = StringGetOwnProperty; }
