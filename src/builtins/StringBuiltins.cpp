// The string handlers of the Math group. Positions count characters from 1 and are clamped,
// never errors; every result is a new string built in a temporary text.
#include <clocale>
#include <cstdio>
#include <cstring>
#include <cwctype>
#include <langinfo.h>
#include <locale.h>
#include <vector>

#include "builtins/BuiltinSupport.h"
#include "platform/Utf8.h"
#include "vm/RuntimeError.h"

namespace {

// The encoder moves the cursor past the bytes it wrote, so the distance from the start of the
// array is the encoded length.
void AppendChar(ValueTextBuffer* out, uint32_t cp)
{
    char bytes[4];
    char* cursor = bytes;
    UTF8_EncodeChar(&cursor, cp);
    out->Append(bytes, static_cast<size_t>(cursor - bytes));
}

// The text of the buffer as the result.
void ResultFrom(RValue* result, const ValueTextBuffer& text) { Result_TextN(result, text.Text(), text.Length()); }

// Byte offsets of every character start of the text, and the end.
std::vector<size_t> CharStarts(const char* text)
{
    // For "aé" the table is 0, 1, 3: the last entry is the end of the text, so the table is never
    // empty and its size less one is the character count.
    std::vector<size_t> starts;
    const char* p = text;
    while (*p != '\0') {
        starts.push_back(static_cast<size_t>(p - text));
        UTF8_DecodeChar(&p);
    }
    starts.push_back(static_cast<size_t>(p - text));
    return starts;
}

// From a 1-based position to an offset: 5 gives 4, while 1, 0 and -3 give 0, so positions before
// the text mean its first character.
int32_t Position(int32_t n) { return n - 1 > 0 ? n - 1 : 0; }

// Characters here, bytes in the next handler: "é" has length 1 and byte length 2.
void F_StringLength(BUILTIN_ARGS) { Result_Real(result, UTF8_Length(ARG_TEXT(0))); }
void F_StringByteLength(BUILTIN_ARGS) { Result_Real(result, static_cast<double>(std::strlen(ARG_TEXT(0)))); }

void F_StringCharAt(BUILTIN_ARGS)
{
    const char* s = ARG_TEXT(0);
    const char* at = UTF8_Skip(s, Position(ARG_INT(1)));
    ValueTextBuffer out;
    // Past the end there is nothing to decode; the buffer stays empty and the result is an empty
    // text.
    if (*at != '\0') AppendChar(&out, UTF8_DecodeChar(&at));
    ResultFrom(result, out);
}

void F_StringOrdAt(BUILTIN_ARGS)
{
    const char* s = ARG_TEXT(0);
    const char* at = UTF8_Skip(s, Position(ARG_INT(1)));
    // -1 stands for "no character there", since 0 and up are possible code points.
    Result_Real(result, *at != '\0' ? static_cast<double>(UTF8_DecodeChar(&at)) : -1.0);
}

void F_StringByteAt(BUILTIN_ARGS)
{
    const char* s = ARG_TEXT(0);
    const size_t length = std::strlen(s);
    size_t i = static_cast<size_t>(Position(ARG_INT(1)));
    // Positions past the end read the last byte: position 9 in "abc" gives i = 8, cut to 2, the
    // byte of "c". An empty text has no last byte and gives 0.
    if (i >= length) i = length > 0 ? length - 1 : 0;
    // Without the unsigned cast, bytes from 0x80 up could come out negative.
    Result_Real(result, length > 0 ? static_cast<unsigned char>(s[i]) : 0);
}

void F_StringSetByteAt(BUILTIN_ARGS)
{
    const char* s = ARG_TEXT(0);
    const int32_t n = ARG_INT(1);
    const int32_t b = ARG_INT(2);
    const size_t length = std::strlen(s);
    ValueTextBuffer out;
    out.Append(s, length);
    // Worked out in 64 bits, so that the lowest 32-bit position does not overflow when 1 is taken
    // off.
    const int64_t i = static_cast<int64_t>(n) - 1;
    if (i >= 0 && static_cast<size_t>(i) < length) {
        // The write goes to the copy, not to the argument. Only the low eight bits count: 321
        // stores 65.
        out.start[i] = static_cast<char>(b & 0xFF);
    } else {
        // The error first: the unchanged copy is the result only when the error returns.
        VM_Error("string_set_byte_at : index beyond end of string");
        ResultFrom(result, out);
        return;
    }
    // A zero byte ends the text there.
    Result_Text(result, out.Text());
}

void F_StringCopy(BUILTIN_ARGS)
{
    const char* s = ARG_TEXT(0);
    const int32_t index = ARG_INT(1);
    const int32_t count = ARG_INT(2);
    // An index below 1 starts at the first character without shortening the count: index -2 and
    // count 3 on "abcdef" give "abc".
    const char* from = UTF8_Skip(s, static_cast<int64_t>(index > 1 ? index : 1) - 1);
    // The end is found by skipping on from the start, so both pointers lie in the source and the
    // bytes between them are the result.
    const char* to = UTF8_Skip(from, count > 0 ? count : 0);
    Result_TextN(result, from, static_cast<size_t>(to - from));
}

void F_StringDelete(BUILTIN_ARGS)
{
    const char* s = ARG_TEXT(0);
    const int32_t index = ARG_INT(1);
    const int32_t count = ARG_INT(2);
    const int32_t length = UTF8_Length(s);
    // An index outside the text deletes nothing here; it is not moved to the nearest character as
    // in F_StringCopy.
    if (count <= 0 || index < 1 || index > length) {
        Result_Text(result, s);
        return;
    }
    // No more than what is left from index on: length 5, index 4 and count 10 remove 2. Comparing
    // count with the remainder avoids the sum index + count, which could overflow.
    const int32_t removed = count < length - index + 1 ? count : length - index + 1;
    const char* cut = UTF8_Skip(s, index - 1);
    const char* rest = UTF8_Skip(cut, removed);
    ValueTextBuffer out;
    out.Append(s, static_cast<size_t>(cut - s));
    while (*rest != '\0') AppendChar(&out, UTF8_DecodeChar(&rest));
    ResultFrom(result, out);
}

void F_StringInsert(BUILTIN_ARGS)
{
    const char* sub = ARG_TEXT(0);
    const char* s = ARG_TEXT(1);
    const int32_t index = ARG_INT(2);
    const int32_t length = UTF8_Length(s);
    // The offset is held between 0 and the length, so index 0 inserts in front of "abc" and index
    // 9 appends after it.
    int32_t k = index - 1 > 0 ? index - 1 : 0;
    if (k > length) k = length;
    const char* at = UTF8_Skip(s, k);
    ValueTextBuffer out;
    out.Append(s, static_cast<size_t>(at - s));
    out.Append(sub);
    out.Append(at);
    ResultFrom(result, out);
}

// ---- searching ----

void F_StringPos(BUILTIN_ARGS)
{
    const char* sub = ARG_TEXT(0);
    const char* s = ARG_TEXT(1);
    if (*sub == '\0' || *s == '\0') {
        Result_Real(result, 0);
        return;
    }
    // UTF8_CompareN takes its limit in characters, so the length of sub must be counted the same
    // way and not in bytes.
    const int32_t n = UTF8_Length(sub);
    int32_t position = 0;
    // The counter moves with each decoded character: "l" in "hello" is met at offset 2 and
    // reported as 3.
    for (const char* p = s; *p != '\0'; UTF8_DecodeChar(&p), ++position) {
        if (UTF8_CompareN(p, sub, n) == 0) {
            Result_Real(result, position + 1);
            return;
        }
    }
    Result_Real(result, 0);
}

void F_StringPosExt(BUILTIN_ARGS)
{
    const char* sub = ARG_TEXT(0);
    const char* s = ARG_TEXT(1);
    const int32_t start = ARG_INT(2);
    // Set first, so that the early return and a search without a match both leave 0.
    Result_Real(result, 0);
    if (*s == '\0' || start < 0) return;
    const int32_t n = UTF8_Length(sub);
    // start is used as an offset, so the search begins one character after the 1-based position of
    // that number. With "abcabc", sub "a" and start 1, it begins at "b" and reports 4.
    int32_t position = start;
    for (const char* p = UTF8_Skip(s, start); *p != '\0'; UTF8_DecodeChar(&p), ++position) {
        if (UTF8_CompareN(p, sub, n) == 0) {
            Result_Real(result, position + 1);
            return;
        }
    }
}

// The search from character offset k backwards: the 1-based position of the first match met.
int32_t LastMatchFrom(const char* s, const char* sub, int64_t k)
{
    // UTF-8 characters differ in width, so the backward walk steps through a table of offsets
    // instead of moving a pointer.
    const std::vector<size_t> starts = CharStarts(s);
    const int32_t n = UTF8_Length(sub);
    // The highest index allowed is that of the end entry, so a larger k cannot read outside the
    // table. A negative k skips the loop and gives 0.
    if (k > static_cast<int64_t>(starts.size()) - 1) k = static_cast<int64_t>(starts.size()) - 1;
    for (int64_t i = k; i >= 0; --i)
        if (UTF8_CompareN(s + starts[static_cast<size_t>(i)], sub, n) == 0) return static_cast<int32_t>(i + 1);
    return 0;
}

void F_StringLastPos(BUILTIN_ARGS)
{
    const char* sub = ARG_TEXT(0);
    const char* s = ARG_TEXT(1);
    if (*s == '\0') {
        Result_Real(result, 0);
        return;
    }
    // An empty sub matches at once, at the last character.
    const int32_t length = UTF8_Length(s);
    Result_Real(result, *sub == '\0' ? length : LastMatchFrom(s, sub, length - 1));
}

void F_StringLastPosExt(BUILTIN_ARGS)
{
    const char* sub = ARG_TEXT(0);
    const char* s = ARG_TEXT(1);
    const int64_t start = ARG_INT(2);
    // The last offset at which sub still fits, lowered to start if that comes earlier. For
    // "abcabc", "bc" and start 3, k is min(4, 3) = 3, and walking back finds the match at offset
    // 1, reported as 2.
    int64_t k = static_cast<int64_t>(UTF8_Length(s)) - UTF8_Length(sub);
    if (start < k) k = start;
    // With a sub longer than the text, or a negative start, offset 0 is still tried.
    if (k < 0) k = 0;
    Result_Real(result, LastMatchFrom(s, sub, k));
}

void F_StringCount(BUILTIN_ARGS)
{
    const char* sub = ARG_TEXT(0);
    const char* s = ARG_TEXT(1);
    int32_t count = 0;
    if (*s != '\0') {
        for (const char* p = UTF8_FindSubstring(s, sub); p != nullptr;) {
            ++count;
            // One character on, not one match on, so overlapping matches count: "aa" occurs twice
            // in "aaa".
            UTF8_DecodeChar(&p);
            p = *p != '\0' ? UTF8_FindSubstring(p, sub) : nullptr;
        }
    }
    Result_Real(result, count);
}

// ---- replacing ----

template <bool All>
void F_StringReplace(BUILTIN_ARGS)
{
    const char* s = ARG_TEXT(0);
    const char* find = ARG_TEXT(1);
    const char* replacement = ARG_TEXT(2);
    const size_t findLength = std::strlen(find);
    // An empty find would match everywhere without moving p, and the loop would not end.
    if (findLength == 0) {
        Result_Text(result, s);
        return;
    }
    ValueTextBuffer out;
    const char* p = s;
    while (*p != '\0') {
        if (std::strncmp(p, find, findLength) != 0) {
            // Steps by whole characters, so a comparison does not begin in the middle of one.
            AppendChar(&out, UTF8_DecodeChar(&p));
            continue;
        }
        out.Append(replacement);
        // Goes on behind the match in the source. The replacement is not searched again: replacing
        // every "aa" in "aaa" by "a" gives "aa".
        p += findLength;
        if (!All) {
            out.Append(p);
            break;
        }
    }
    ResultFrom(result, out);
}

// ---- case and filters ----

// The user's default locale for the case tables (per call, not the process-wide setting, so
// that number texts formatted on other threads keep their decimal point). Texts here are UTF-8
// whatever the locale's code set; without a usable user locale, C.UTF-8 gives the tables.
locale_t CaseLocale()
{
    // Made at the first call and kept for later ones; the initialization of a local static runs
    // once even when several threads arrive together.
    static locale_t locale = [] {
        locale_t made = newlocale(LC_CTYPE_MASK, "", static_cast<locale_t>(0));
        const char* name = made != static_cast<locale_t>(0) ? nl_langinfo_l(CODESET, made) : nullptr;
        if (made == static_cast<locale_t>(0) || name == nullptr || std::strcmp(name, "UTF-8") != 0) {
            if (made != static_cast<locale_t>(0)) freelocale(made);
            // This can fail too; the null locale then makes F_StringCase return the characters
            // unconverted.
            made = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
        }
        return made;
    }();
    return locale;
}

template <bool Upper>
void F_StringCase(BUILTIN_ARGS)
{
    const char* s = ARG_TEXT(0);
    const locale_t locale = CaseLocale();
    ValueTextBuffer out;
    for (const char* p = s; *p != '\0';) {
        uint32_t cp = UTF8_DecodeChar(&p);
        // Values beyond the Unicode range bypass the tables and are encoded again as they were
        // decoded.
        if (locale != static_cast<locale_t>(0) && cp <= 0x10FFFF) {
            const wint_t w = static_cast<wint_t>(cp);
            // The mapping is one code point to one code point, so the character count stays the
            // same, though the byte length may change.
            if (Upper && iswlower_l(w, locale)) cp = static_cast<uint32_t>(towupper_l(w, locale));
            if (!Upper && iswupper_l(w, locale)) cp = static_cast<uint32_t>(towlower_l(w, locale));
        }
        AppendChar(&out, cp);
    }
    ResultFrom(result, out);
}

// Bits that can be joined: 1 | 2 selects both groups for string_lettersdigits.
constexpr int kKeepLetters = 1;
constexpr int kKeepDigits = 2;

template <int Keep>
void F_StringFilter(BUILTIN_ARGS)
{
    const char* s = ARG_TEXT(0);
    ValueTextBuffer out;
    for (const char* p = s; *p != '\0';) {
        const uint32_t cp = UTF8_DecodeChar(&p);
        // Only the ASCII ranges count as letters, so "é" is dropped even by the filter that keeps
        // letters.
        const bool letter = (cp >= 'A' && cp <= 'Z') || (cp >= 'a' && cp <= 'z');
        const bool digit = cp >= '0' && cp <= '9';
        if (((Keep & kKeepLetters) != 0 && letter) || ((Keep & kKeepDigits) != 0 && digit)) AppendChar(&out, cp);
    }
    ResultFrom(result, out);
}

void F_StringRepeat(BUILTIN_ARGS)
{
    const int32_t n = ARG_INT(1);
    if (n <= 0) {
        // The text argument is still fetched, though unused, so whatever its conversion does also
        // happens for a count of 0.
        ARG_TEXT(0);
        Result_Text(result, "");
        return;
    }
    // A string argument is repeated from its own record; only other kinds need a temporary one.
    RefString* source = args[0].Kind() == VALUE_STRING && args[0].pRefString != nullptr ? args[0].pRefString : nullptr;
    // The text of another kind, held for the call (also when the repeat raises its error).
    struct Held {
        RefString* record;
        ~Held() { RefString_Release(record); }
    } made{source != nullptr ? nullptr : RefString_Create(ARG_TEXT(0))};
    // Worked out in 64 bits: a size no record can hold raises the allocation error.
    RefString* repeated = RefString_Repeat(source != nullptr ? source : made.record, n);
    // Released after the repeat is done, so the old result is still intact while the source is
    // being read.
    RValue_Release(result);
    if (repeated == nullptr) {
        RValue_SetString(result, "");
        return;
    }
    // The new record passes straight to the result, which now owns it; it must not be released
    // here.
    result->pRefString = repeated;
    result->flags = 0;
    result->kind = VALUE_STRING;
}

void F_StringHashToNewline(BUILTIN_ARGS)
{
    ValueTextBuffer source;
    if (argc > 0 && args[0].Kind() == VALUE_STRING) {
        source.Append(ARG_TEXT(0));
    } else if (argc > 0) {
        RValue_AppendText(&source, &args[0]);
    }
    const char* s = source.Text();
    ValueTextBuffer out;
    for (size_t i = 0; s[i] != '\0'; ++i) {
        // A backslash before the sign keeps it, and the backslash is copied as well: "a\#b" stays
        // as it is. Looking at single bytes works because neither sign occurs inside a multi-byte
        // UTF-8 character.
        if (s[i] == '#' && (i == 0 || s[i - 1] != '\\')) {
            out.Append("\r\n", 2);
        } else {
            out.Append(&s[i], 1);
        }
    }
    ResultFrom(result, out);
}

void F_StringFormat(BUILTIN_ARGS)
{
    // Strings pass through unchanged; the width and the decimals apply to numbers only.
    if (argc > 0 && args[0].Kind() == VALUE_STRING) {
        Result_Copy(result, &args[0]);
        return;
    }
    const double x = ARG_REAL(0);
    int32_t total = ARG_INT(1), decimals = ARG_INT(2);
    // The text is cut to 255 bytes, so wider fields than that change nothing but the time taken.
    total = total < 0 ? 0 : total > 255 ? 255 : total;
    decimals = decimals < 0 ? 0 : decimals > 255 ? 255 : decimals;
    // total covers the part before the point, and the decimals and the point are added to it. With
    // total 5 and decimals 2 the width is 8, so 3.14159 becomes "3.14" behind four spaces.
    const int width = total + decimals + (decimals > 0 ? 1 : 0);
    char text[256];
    std::snprintf(text, sizeof text, "%*.*f", width, decimals, x);
    Result_Text(result, text);
}

void F_Chr(BUILTIN_ARGS)
{
    const int32_t cp = ARG_INT(0);
    ValueTextBuffer out;
    if (cp < 0) {
        // A negative code keeps its low seven bits as one byte: -63 gives 65. For -128 the byte is
        // zero, and the result, taken as a zero-ended text, is empty.
        const char byte = static_cast<char>(cp & 0x7F);
        out.Append(&byte, 1);
        Result_Text(result, out.Text());
        return;
    }
    if (cp != 0) AppendChar(&out, static_cast<uint32_t>(cp));
    ResultFrom(result, out);
}

void F_AnsiChar(BUILTIN_ARGS)
{
    // The byte is stored raw, not encoded: 233 gives one byte here and two from chr. 256 leaves a
    // zero byte and so an empty text.
    const char text[2] = {static_cast<char>(ARG_INT(0) & 0xFF), '\0'};
    Result_Text(result, text);
}

void F_Ord(BUILTIN_ARGS)
{
    const char* s = ARG_TEXT(0);
    Result_Real(result, UTF8_DecodeChar(&s));
}

}  // namespace

// The number in each row is one more than the highest argument index its handler reads, so a
// handler that reads a further argument needs its row changed too. Variants of one handler are
// told apart by the template argument.
const BuiltinEntry kMathStringBuiltins[] = {
    {"string_format", F_StringFormat, 3},
    {"chr", F_Chr, 1},
    {"ansi_char", F_AnsiChar, 1},
    {"ord", F_Ord, 1},
    {"string_length", F_StringLength, 1},
    {"string_pos", F_StringPos, 2},
    {"string_pos_ext", F_StringPosExt, 3},
    {"string_last_pos", F_StringLastPos, 2},
    {"string_last_pos_ext", F_StringLastPosExt, 3},
    {"string_copy", F_StringCopy, 3},
    {"string_char_at", F_StringCharAt, 2},
    {"string_ord_at", F_StringOrdAt, 2},
    {"string_byte_length", F_StringByteLength, 1},
    {"string_byte_at", F_StringByteAt, 2},
    {"string_set_byte_at", F_StringSetByteAt, 3},
    {"string_delete", F_StringDelete, 3},
    {"string_insert", F_StringInsert, 3},
    {"string_lower", F_StringCase<false>, 1},
    {"string_upper", F_StringCase<true>, 1},
    {"string_repeat", F_StringRepeat, 2},
    {"string_letters", F_StringFilter<kKeepLetters>, 1},
    {"string_digits", F_StringFilter<kKeepDigits>, 1},
    {"string_lettersdigits", F_StringFilter<kKeepLetters | kKeepDigits>, 1},
    {"string_replace", F_StringReplace<false>, 3},
    {"string_replace_all", F_StringReplace<true>, 3},
    {"string_count", F_StringCount, 2},
    {"string_hash_to_newline", F_StringHashToNewline, 1},
};
const size_t kMathStringBuiltinCount = sizeof kMathStringBuiltins / sizeof kMathStringBuiltins[0];
