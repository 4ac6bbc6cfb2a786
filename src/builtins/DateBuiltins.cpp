// The date built-ins of the Misc group. A date-time value counts days from 30 December 1899 with
// the time of day as its fraction; the program keeps time as whole seconds since 1970 (UTC) and
// breaks them down in local time (the C library's time zone) or UTC by one setting.
#include <cmath>
#include <cstring>
#include <ctime>
#include <locale.h>

#include "builtins/BuiltinSupport.h"
#include "builtins/Builtins.h"
#include "builtins/MiscHandlers.h"
#include "platform/Numeric.h"
#include "vm/RuntimeError.h"

namespace {

// False means local time. It affects how a value is broken down or built from fields, not the
// value itself, which counts from the same UTC moment either way. The date_inc built-ins ignore
// it.
bool g_utc = false;

// The days from 30 December 1899 to 1 January 1970, so second 0 lies on day 25569.
constexpr double kUnixEpochDay = 25569.0;
// The C library this was written against takes no moment before 1970 and none after the year
// 3000; glibc takes far more, so both ends are kept by hand.
constexpr int64_t kLastSecond = 32503680000LL - 1;

constexpr int kMonthDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};

bool Date_IsLeapYear(int64_t year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

int DaysInMonth(int64_t year, int month0)
{
    // A month outside 0 to 11 is given January's 31 days instead of reading past the table. Month
    // 1 is February, the one month that depends on the year.
    return month0 == 1 && Date_IsLeapYear(year) ? 29 : kMonthDays[month0 < 0 || month0 > 11 ? 0 : month0];
}

double SecondsToValue(int64_t t) { return (static_cast<double>(t) + 0.5) / 86400.0 + kUnixEpochDay; }

// A value's seconds; false for values no seconds count can hold (NaN, huge).
bool ValueToSeconds(double x, int64_t* t)
{
    const double s = (x - kUnixEpochDay) * 86400.0;
    // Written as a negated range test so that NaN, which fails both comparisons, is refused too.
    // The limits lie just inside the int64 range, so the conversion after it can't overflow.
    if (!(s > -9.2e18 && s < 9.2e18)) return false;
    *t = Numeric_TruncToInt64(s);
    return true;
}

bool BreakDownSeconds(int64_t t, bool utc, std::tm* out)
{
    // Keeps moments before 1970 and after the year 3000 away from the C library, so the handlers
    // treat them as failures. The reentrant calls below fill the caller's own record and not a
    // shared one.
    if (t < 0 || t > kLastSecond) return false;
    const time_t tt = static_cast<time_t>(t);
    return (utc ? gmtime_r(&tt, out) : localtime_r(&tt, out)) != nullptr;
}

bool BreakDown(double x, bool utc, std::tm* out)
{
    int64_t t = 0;
    // The conversion must succeed before t is used; the && guarantees that order. On failure the
    // caller's record can't be relied on.
    return ValueToSeconds(x, &t) && BreakDownSeconds(t, utc, out);
}

// The record's seconds, -1 for a moment the library can't make or one before 1970.
int64_t MakeSeconds(std::tm* tm, bool utc)
{
    // Both calls normalise the record, carrying fields that are out of range into the larger ones;
    // F_DateInc depends on this. They also write the result back into tm.
    const time_t t = utc ? timegm(tm) : mktime(tm);
    if (t == static_cast<time_t>(-1) || t < 0 || t > kLastSecond) return -1;
    return static_cast<int64_t>(t);
}

// Month and day count from 1. The full months before the given one are added up, then the days
// before the given day: for 1 March 2024 that is 31 + 29 + 0 = 60 days, or 5184000 seconds. A
// negative year gives 0.
int64_t Date_SecondsIntoYear(int64_t year, int64_t month, int64_t day, int64_t hour, int64_t minute, int64_t second)
{
    if (year < 0) return 0;
    int64_t days = 0;
    for (int m = 0; m + 1 < month && m < 12; ++m) days += DaysInMonth(year, m);
    return (days + day - 1) * 86400 + hour * 3600 + minute * 60 + second;
}

int64_t SecondsIntoYear(const std::tm& tm, int dayOffset)
{
    // A dayOffset of 1 makes 1 January count as day 1 when the result is divided into days; with 0
    // the count is the time really elapsed.
    return Date_SecondsIntoYear(tm.tm_year + 1900LL, tm.tm_mon + 1, tm.tm_mday + dayOffset, tm.tm_hour, tm.tm_min, tm.tm_sec);
}

void F_CurrentDateTime(BUILTIN_ARGS) { Result_Real(result, SecondsToValue(static_cast<int64_t>(std::time(nullptr)))); }

void F_CreateDateTime(BUILTIN_ARGS)
{
    std::tm tm{};
    const int32_t year = ARG_INT(0);
    // A year of 1900 or earlier becomes 1900, which keeps tm_year from going negative.
    tm.tm_year = year - 1900 > 0 ? year - 1900 : 0;
    tm.tm_mon = ARG_INT(1) - 1;
    tm.tm_mday = ARG_INT(2);
    tm.tm_hour = ARG_INT(3);
    tm.tm_min = ARG_INT(4);
    tm.tm_sec = ARG_INT(5);
    // Leaves it to mktime to find out whether daylight saving applies at that local time.
    tm.tm_isdst = -1;
    const int64_t t = MakeSeconds(&tm, g_utc);
    // The result is set even on failure: t is then -1 and the value falls just below 25569. The
    // error is raised after that.
    Result_Real(result, SecondsToValue(t));
    if (t == -1) VM_Error("invalid date conversion - dates earlier than 1 Jan 1970 will be incorrect");
}

void F_ValidDateTime(BUILTIN_ARGS)
{
    const int32_t year = ARG_INT(0), month = ARG_INT(1), day = ARG_INT(2);
    // The unsigned casts turn negative numbers into very large ones, so the single upper limits
    // below refuse them as well.
    const uint32_t hour = static_cast<uint32_t>(ARG_INT(3)), minute = static_cast<uint32_t>(ARG_INT(4)),
                   second = static_cast<uint32_t>(ARG_INT(5));
    // The month is tested before DaysInMonth uses it. The day limit follows the year: 29 February
    // passes for 2024 and fails for 2023. No upper limit is set on the year.
    const bool valid = month >= 1 && month <= 12 && year >= 1970 && day >= 1 && day <= DaysInMonth(year, month - 1) && hour <= 23 &&
                       minute <= 59 && second <= 59;
    Result_Real(result, valid ? 1 : 0);
}

enum class Unit { Year, Month, Week, Day, Hour, Minute, Second };

template <Unit U>
void F_DateInc(BUILTIN_ARGS)
{
    const double x = ARG_REAL(0);
    const int64_t amount = ARG_INT(1);
    std::tm tm{};
    // Breaks down and rebuilds in UTC whatever g_utc says, so each day has 86400 seconds and no
    // daylight-saving change can shift the time of day. A value outside the supported range gives
    // -1.
    if (!BreakDown(x, true, &tm)) {
        Result_Real(result, -1);
        return;
    }
    // Adds in 64 bits and clamps to the int range, so a huge amount can't overflow the field. The
    // weeks' amount * 7 fits as well, because amount came from a 32-bit argument.
    auto add = [&](int& field, int64_t by) {
        const int64_t v = field + by;
        field = v > INT32_MAX ? INT32_MAX : v < INT32_MIN ? INT32_MIN : static_cast<int>(v);
    };
    switch (U) {
    case Unit::Year: add(tm.tm_year, amount); break;
    // The day is left as it is and MakeSeconds carries the excess: 31 January 2023 plus one month
    // becomes 31 February, which is 3 March.
    case Unit::Month: add(tm.tm_mon, amount); break;
    case Unit::Week: add(tm.tm_mday, amount * 7); break;
    case Unit::Day: add(tm.tm_mday, amount); break;
    case Unit::Hour: add(tm.tm_hour, amount); break;
    case Unit::Minute: add(tm.tm_min, amount); break;
    case Unit::Second: add(tm.tm_sec, amount); break;
    }
    Result_Real(result, SecondsToValue(MakeSeconds(&tm, true)));
}

enum class Field { Year, Month, Day, Hour, Minute, Second, Weekday, Week };

template <Field F>
void F_DateGet(BUILTIN_ARGS)
{
    std::tm tm{};
    if (!BreakDown(ARG_REAL(0), g_utc, &tm)) {
        Result_Real(result, -1);
        return;
    }
    double v = 0;
    switch (F) {
    case Field::Year: v = tm.tm_year + 1900; break;
    case Field::Month: v = tm.tm_mon + 1; break;
    case Field::Day: v = tm.tm_mday; break;
    case Field::Hour: v = tm.tm_hour; break;
    case Field::Minute: v = tm.tm_min; break;
    case Field::Second: v = tm.tm_sec; break;
    case Field::Weekday: v = tm.tm_wday; break;
    // Whole weeks by day of the year, not calendar weeks: with days counted from 1, 6 January
    // gives 6 / 7 = 0, 7 January gives 1 and 31 December gives 52.
    case Field::Week: v = static_cast<double>(SecondsIntoYear(tm, 1) / 86400 / 7); break;
    }
    Result_Real(result, v);
}

// The time since the start of the year in whole units of this many seconds (days counted from 1).
template <int64_t Divisor, int DayOffset>
void F_DateOfYear(BUILTIN_ARGS)
{
    std::tm tm{};
    // An unsupported value gives 0 here, where F_DateGet gives -1.
    if (!BreakDown(ARG_REAL(0), g_utc, &tm)) {
        Result_Real(result, 0);
        return;
    }
    // The integer division drops the unfinished unit: 2 January 03:30 with a divisor of 3600 is
    // 99000 / 3600 = 27 hours.
    Result_Real(result, static_cast<double>(SecondsIntoYear(tm, DayOffset) / Divisor));
}

template <Unit U>
void F_DateSpan(BUILTIN_ARGS)
{
    // Works on the raw day counts without breaking them down, so the 1970 and 3000 limits and the
    // time zone play no part.
    const double d = ARG_REAL(0) - ARG_REAL(1);
    double k = 1;
    switch (U) {
    // Years and months use average lengths, 1 / 365.25 and 12 / 365.25 per day, so a span of 365
    // days is slightly under one year.
    case Unit::Year: k = 0.0027378507871321013; break;
    case Unit::Month: k = 0.03285420944558522; break;
    case Unit::Week: k = 0.14285714285714285; break;
    case Unit::Day: k = 1; break;
    case Unit::Hour: k = 24; break;
    case Unit::Minute: k = 1440; break;
    case Unit::Second: k = 86400; break;
    }
    // The sign is dropped, so the order of the two dates doesn't matter, and the fraction is kept:
    // 1.5 days are 36 hours.
    Result_Real(result, std::fabs(d * k));
}

double Compare(double a, double b) { return a == b ? 0 : a > b ? 1 : -1; }

void F_CompareDateTime(BUILTIN_ARGS) { Result_Real(result, Compare(ARG_REAL(0), ARG_REAL(1))); }
void F_CompareDate(BUILTIN_ARGS)
{
    // Only the whole day numbers are compared, so two times on the same day are equal. The days
    // are those of the stored UTC count, whatever the timezone setting.
    Result_Real(result, Compare(Numeric_TruncToInt32(ARG_REAL(0)), Numeric_TruncToInt32(ARG_REAL(1))));
}
void F_CompareTime(BUILTIN_ARGS)
{
    const double a = ARG_REAL(0), b = ARG_REAL(1);
    // Only the fractions are compared: 26000.25 and 26001.25 are equal. For a negative value the
    // fraction is negative too, as trunc rounds towards zero.
    Result_Real(result, Compare(a - std::trunc(a), b - std::trunc(b)));
}

void F_DateOf(BUILTIN_ARGS) { Result_Real(result, Numeric_TruncToInt32(ARG_REAL(0))); }
void F_TimeOf(BUILTIN_ARGS)
{
    const double x = ARG_REAL(0);
    Result_Real(result, x - std::trunc(x));
}

// The user's default locale for the texts, used per call so that the process-wide locale (and
// with it the decimal point of number texts on other threads) never changes.
locale_t TimeLocale()
{
    // Made on the first call and kept for the life of the process; a static local is initialised
    // once even when several threads arrive together. If the user's locale can't be made, the C
    // locale's formats are used.
    static locale_t locale = [] {
        locale_t made = newlocale(LC_TIME_MASK, "", static_cast<locale_t>(0));
        return made != static_cast<locale_t>(0) ? made : newlocale(LC_TIME_MASK, "C", static_cast<locale_t>(0));
    }();
    return locale;
}

template <char Conversion>
void F_DateString(BUILTIN_ARGS)
{
    std::tm tm{};
    if (!BreakDown(ARG_REAL(0), g_utc, &tm)) {
        Result_Text(result, "invalid time");
        return;
    }
    // Builds the format from the template argument: 'c' gives date and time, 'x' the date and 'X'
    // the time, each in the locale's own form.
    const char format[3] = {'%', Conversion, '\0'};
    char text[1024];
    const size_t n = strftime_l(text, sizeof text, format, &tm, TimeLocale());
    // strftime_l returns 0 when the text does not fit and leaves the buffer's contents
    // unspecified, so ending the text at n turns that case into an empty string.
    text[n < sizeof text ? n : sizeof text - 1] = '\0';
    Result_Text(result, text);
}

void F_DaysInMonth(BUILTIN_ARGS)
{
    std::tm tm{};
    // An unsupported value gives 0 days, whereas F_DaysInYear below falls back to 365.
    Result_Real(result, BreakDown(ARG_REAL(0), g_utc, &tm) ? DaysInMonth(tm.tm_year + 1900LL, tm.tm_mon) : 0);
}

void F_DaysInYear(BUILTIN_ARGS)
{
    std::tm tm{};
    // The && sends both a common year and a failed breakdown to 365, so the answer alone can't
    // tell them apart.
    Result_Real(result, BreakDown(ARG_REAL(0), g_utc, &tm) && Date_IsLeapYear(tm.tm_year + 1900LL) ? 366 : 365);
}

void F_LeapYear(BUILTIN_ARGS)
{
    std::tm tm{};
    Result_Real(result, BreakDown(ARG_REAL(0), g_utc, &tm) && Date_IsLeapYear(tm.tm_year + 1900LL) ? 1 : 0);
}

void F_IsToday(BUILTIN_ARGS)
{
    std::tm tm{};
    // Now is broken down with the same g_utc as the argument, so both sides name days in the same
    // zone. Near midnight the answer can therefore change with the timezone setting.
    const std::tm now = Date_GetCurrentTime();
    const bool today = BreakDown(ARG_REAL(0), g_utc, &tm) && tm.tm_year == now.tm_year && tm.tm_mon == now.tm_mon && tm.tm_yday == now.tm_yday;
    Result_Real(result, today ? 1 : 0);
}

void F_SetTimezone(BUILTIN_ARGS)
{
    // Any number other than 0 selects UTC. Values a script already holds stay valid; later calls
    // just read them in the other zone.
    g_utc = ARG_INT(0) != 0;
    Result_Real(result, 0);
}

void F_GetTimezone(BUILTIN_ARGS) { Result_Real(result, g_utc ? 1 : 0); }

}  // namespace

std::tm Date_GetCurrentTime()
{
    std::tm tm{};
    const time_t now = std::time(nullptr);
    // Fills the record directly and without the range check of BreakDownSeconds, since it starts
    // from the system clock and not from a script's value.
    if (g_utc) {
        gmtime_r(&now, &tm);
    } else {
        localtime_r(&now, &tm);
    }
    return tm;
}

void Date_RegisterBuiltins()
{
    static const BuiltinEntry kDates[] = {
        {"date_current_datetime", F_CurrentDateTime, 0},
        {"date_create_datetime", F_CreateDateTime, 6},
        {"date_valid_datetime", F_ValidDateTime, 6},
        {"date_inc_year", F_DateInc<Unit::Year>, 2},
        {"date_inc_month", F_DateInc<Unit::Month>, 2},
        {"date_inc_week", F_DateInc<Unit::Week>, 2},
        {"date_inc_day", F_DateInc<Unit::Day>, 2},
        {"date_inc_hour", F_DateInc<Unit::Hour>, 2},
        {"date_inc_minute", F_DateInc<Unit::Minute>, 2},
        {"date_inc_second", F_DateInc<Unit::Second>, 2},
        {"date_get_year", F_DateGet<Field::Year>, 1},
        {"date_get_month", F_DateGet<Field::Month>, 1},
        {"date_get_week", F_DateGet<Field::Week>, 1},
        {"date_get_day", F_DateGet<Field::Day>, 1},
        {"date_get_hour", F_DateGet<Field::Hour>, 1},
        {"date_get_minute", F_DateGet<Field::Minute>, 1},
        {"date_get_second", F_DateGet<Field::Second>, 1},
        {"date_get_weekday", F_DateGet<Field::Weekday>, 1},
        {"date_get_day_of_year", F_DateOfYear<86400, 1>, 1},
        {"date_get_hour_of_year", F_DateOfYear<3600, 0>, 1},
        {"date_get_minute_of_year", F_DateOfYear<60, 0>, 1},
        {"date_get_second_of_year", F_DateOfYear<1, 0>, 1},
        {"date_year_span", F_DateSpan<Unit::Year>, 2},
        {"date_month_span", F_DateSpan<Unit::Month>, 2},
        {"date_week_span", F_DateSpan<Unit::Week>, 2},
        {"date_day_span", F_DateSpan<Unit::Day>, 2},
        {"date_hour_span", F_DateSpan<Unit::Hour>, 2},
        {"date_minute_span", F_DateSpan<Unit::Minute>, 2},
        {"date_second_span", F_DateSpan<Unit::Second>, 2},
        {"date_compare_datetime", F_CompareDateTime, 2},
        {"date_compare_date", F_CompareDate, 2},
        {"date_compare_time", F_CompareTime, 2},
        {"date_date_of", F_DateOf, 1},
        {"date_time_of", F_TimeOf, 1},
        {"date_datetime_string", F_DateString<'c'>, 1},
        {"date_date_string", F_DateString<'x'>, 1},
        {"date_time_string", F_DateString<'X'>, 1},
        {"date_days_in_month", F_DaysInMonth, 1},
        {"date_days_in_year", F_DaysInYear, 1},
        {"date_leap_year", F_LeapYear, 1},
        {"date_is_today", F_IsToday, 1},
        {"date_set_timezone", F_SetTimezone, 1},
        {"date_get_timezone", F_GetTimezone, 0},
    };
    // Stops the build when an entry is added or dropped without the count being changed as well.
    static_assert(sizeof kDates / sizeof kDates[0] == 43);
    Code_Function_AddAll(kDates);
}

// Puts back the starting setting, local time, which a script may have changed through
// date_set_timezone.
void Date_ResetTimezone() { g_utc = false; }
