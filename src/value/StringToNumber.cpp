/*
 * Turns script text into numbers in two ways. Value_StringToNumber judges the whole text: it skips
 * leading white space, picks the hexadecimal, infinity or decimal branch, then gives NaN if
 * something other than white space follows the number. The String_Parse functions read a prefix
 * and report whether a number was there; the 32-bit parse is built on the 64-bit one, and the
 * boolean parse on the real one. Decimal reading goes through one shared C locale object, so a
 * process locale with a decimal comma doesn't change the results.
 */
#include "value/StringToNumber.h"

#include <clocale>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <locale.h>

#include "platform/HookRegistry.h"

namespace {

// White space above 0xA0 goes by the object runtime's Unicode table, which its start installs.
WhiteSpaceTest g_wideWhiteSpace = nullptr;

const HookTable kStringToNumberHooks("StringToNumber",
                                     {HookSlot{"whiteSpaceTest", [] { return g_wideWhiteSpace != nullptr; }, nullptr}});

// Made on the first call and kept for the life of the process; nothing frees it.
locale_t CLocale()
{
    static const locale_t locale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
    return locale;
}

// The code point at text and its length in bytes (a byte that starts no valid sequence counts
// as one code point of its own value).
uint32_t DecodeAt(const unsigned char* text, int* length)
{
    const unsigned char c = text[0];
    int n = 1;
    uint32_t cp = c;
    // The lead byte gives the length and the top bits. For 0xC2 0xA0, n is 2 and cp starts as
    // 0x02; the loop then makes 0x02 << 6 | 0x20 = 0xA0.
    if (c >= 0xC0 && c < 0xE0) {
        n = 2;
        cp = c & 0x1F;
    } else if (c >= 0xE0 && c < 0xF0) {
        n = 3;
        cp = c & 0x0F;
    } else if (c >= 0xF0 && c < 0xF8) {
        n = 4;
        cp = c & 0x07;
    }
    for (int i = 1; i < n; ++i) {
        // The closing zero byte fails this test too, so a sequence cut short by the end of the
        // text is not read past it.
        if ((text[i] & 0xC0) != 0x80) {
            *length = 1;
            return c;
        }
        cp = cp << 6 | (text[i] & 0x3F);
    }
    *length = n;
    return cp;
}

bool IsWhiteSpace(uint32_t cp)
{
    switch (cp) {
    case 0x20: case 0x09: case 0x0A: case 0x0B: case 0x0C: case 0x0D: case 0xA0: case 0x2028:
        return true;
    default:
        // Four-byte forms can decode to values as high as 0x1FFFFF, so the upper bound keeps
        // numbers that are no code points away from the installed test.
        return cp > 0xA0 && cp <= 0x10FFFF && g_wideWhiteSpace != nullptr && g_wideWhiteSpace(cp);
    }
}

const unsigned char* SkipWhiteSpace(const unsigned char* p)
{
    while (*p != 0) {
        int length = 1;
        if (!IsWhiteSpace(DecodeAt(p, &length))) break;
        p += length;
    }
    return p;
}

int HexDigit(unsigned char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

void Value_SetWhiteSpaceTest(WhiteSpaceTest test) { g_wideWhiteSpace = test; }

void Value_StringToNumber(const char* text, bool wideHex, RValue* result)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    RValue_InitReal(result, 0.0);
    if (text == nullptr || *text == 0) return;
    const unsigned char* p = SkipWhiteSpace(reinterpret_cast<const unsigned char*>(text));
    // A text of white space alone gives 0, the same as an empty one.
    if (*p == 0) return;

    const unsigned char* end = p;
    // A signed text such as "-0x10" does not match here; it reaches strtod, which reads
    // hexadecimal itself and gives the real -16.
    if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) {
        end = p + 2;
        if (HexDigit(*end) < 0) {
            result->val = nan;
            return;
        }
        uint64_t value = 0;
        // Digits beyond the sixteenth push the oldest ones out at the top. "0xFFFFFFFF" is
        // 4294967295, above INT32_MAX, and so becomes an int64 even without wideHex.
        for (int d; (d = HexDigit(*end)) >= 0; ++end) value = value << 4 | static_cast<uint64_t>(d);
        const auto signedValue = static_cast<int64_t>(value);
        if (!wideHex && signedValue >= INT32_MIN && signedValue <= INT32_MAX)
            result->val = static_cast<double>(signedValue);
        else
            RValue_InitInt64(result, signedValue);
    } else if (std::strncmp(reinterpret_cast<const char*>(p), "Infinity", 8) == 0) {
        result->val = std::numeric_limits<double>::infinity();
        end = p + 8;
    } else if (std::strncmp(reinterpret_cast<const char*>(p), "-Infinity", 9) == 0) {
        result->val = -std::numeric_limits<double>::infinity();
        end = p + 9;
    } else if (std::strncmp(reinterpret_cast<const char*>(p), "+Infinity", 9) == 0) {
        result->val = std::numeric_limits<double>::infinity();
        end = p + 9;
    } else if (*p == '-' || *p == '+' || *p == '.' || (*p >= '0' && *p <= '9')) {
        // For a lone "-" or "." strtod consumes nothing and stop equals p, so the check of the
        // rest below finds that character and gives NaN.
        char* stop = nullptr;
        result->val = strtod_l(reinterpret_cast<const char*>(p), &stop, CLocale());
        end = reinterpret_cast<const unsigned char*>(stop);
    } else {
        result->val = nan;
        return;
    }
    // "12 " stays 12, while "12abc" becomes NaN. The result is initialised anew because the
    // hexadecimal branch may have made it an int64.
    if (*SkipWhiteSpace(end) != 0) {
        RValue_InitReal(result, nan);
    }
}

bool String_ParseReal(const char* text, double* out)
{
    // A string slot without a record (a string-table index that names nothing) has no text.
    if (text == nullptr) return false;
    char* end = nullptr;
    *out = strtod_l(text, &end, CLocale());
    return end != text;
}

bool String_ParseInt64(const char* text, int64_t* out)
{
    char* end = nullptr;
    *out = strtoll_l(text, &end, 10, CLocale());
    return end != text;
}

bool String_ParseInt32(const char* text, int32_t* out)
{
    int64_t wide = 0;
    // Out-of-range text is limited twice: strtoll stops at the 64-bit limits, then the line below
    // at the 32-bit ones. "3000000000" gives 2147483647 and still counts as a success.
    const bool ok = String_ParseInt64(text, &wide);
    *out = wide > INT32_MAX ? INT32_MAX : wide < INT32_MIN ? INT32_MIN : static_cast<int32_t>(wide);
    return ok;
}

bool String_ParseBool(const char* text, bool* out)
{
    double d = 0;
    // The number is tried first, so "1" is true, "0.5" is false, and "2abc" is true by its prefix.
    if (String_ParseReal(text, &d)) {
        *out = d > 0.5;
        return true;
    }
    *out = false;
    // ASCII case only: the process locale has no say.
    auto equalsIgnoringCase = [](const char* a, const char* b) {
        // Only a is folded, so b has to be given in lower case.
        for (; *a != '\0' && *b != '\0'; ++a, ++b) {
            const char x = *a >= 'A' && *a <= 'Z' ? static_cast<char>(*a + 32) : *a;
            if (x != *b) return false;
        }
        // Both texts must end together; "tru" and "truest" fail here.
        return *a == *b;
    };
    if (equalsIgnoringCase(text, "true")) {
        *out = true;
        return true;
    }
    return equalsIgnoringCase(text, "false");
}
