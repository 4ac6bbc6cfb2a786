/*
 * Formats and parses number text under one C locale, created on first use: formatting switches the
 * calling thread's locale around vsnprintf and then restores it, while parsing passes the locale
 * straight to strtod_l.
 */
#include "data/CText.h"

#include <clocale>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <locale.h>

namespace {

locale_t CLocale()
{
    static const locale_t locale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
    return locale;
}

}  // namespace

int CText_Format(char* out, size_t size, const char* format, ...)
{
    const locale_t previous = uselocale(CLocale());
    va_list args;
    va_start(args, format);
    const int n = std::vsnprintf(out, size, format, args);
    va_end(args);
    uselocale(previous);
    return n;
}

double CText_ToReal(const char* text, char** end) { return strtod_l(text, end, CLocale()); }
