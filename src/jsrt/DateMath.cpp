/*
 * Converts between time values and calendar fields by closed formulas on doubles, with the
 * Gregorian leap rule applied to every year. Taking a time apart goes from the year to the day
 * within it, then to the month and the date; putting one together goes through Date_MakeDay and
 * Date_MakeTime to Date_MakeDate and Date_TimeClip. No state is kept, and the steps from a time or
 * from components turn input that is not finite into NaN.
 */
#include "jsrt/DateMath.h"

#include <cmath>

namespace {

bool Finite(double d) { return std::isfinite(d); }

double Day(double t) { return std::floor(t / kMsPerDay); }

// Days before each month of a common year.
constexpr double kDaysBeforeMonth[12] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};

// The day within its year (from 0) and whether the year is a leap year.
double DayWithinYear(double t, double* leap)
{
    const double y = Date_YearFromTime(t);
    *leap = Date_DaysInYear(y) == 366.0 ? 1.0 : 0.0;
    return Day(t) - Date_DayFromYear(y);
}

}  // namespace

double Date_DaysInYear(double y)
{
    if (std::fmod(y, 4.0) != 0.0) return 365.0;
    if (std::fmod(y, 100.0) == 0.0 && std::fmod(y, 400.0) != 0.0) return 365.0;
    return 366.0;
}

double Date_DayFromYear(double y)
{
    // Adds to 365 days a year the leap days since 1970: one for every fourth year, less the
    // centuries, plus every fourth century. For 2000 this is 10950 + 7 - 0 + 0 = 10957.
    return 365.0 * (y - 1970.0) + std::floor((y - 1969.0) / 4.0) - std::floor((y - 1901.0) / 100.0) + std::floor((y - 1601.0) / 400.0);
}

double Date_TimeFromYear(double y) { return kMsPerDay * Date_DayFromYear(y); }

double Date_YearFromTime(double t)
{
    if (!Finite(t)) return std::nan("");
    // An estimate from the mean year, then a few steps to the exact year. Far from 1970 a year
    // is no longer one double step, so the steps are bounded instead of counted to the end.
    double y = std::floor(t / (kMsPerDay * 365.2425)) + 1970.0;
    for (int i = 0; i < 8 && Date_TimeFromYear(y) > t; ++i) y -= 1.0;
    for (int i = 0; i < 8 && Date_TimeFromYear(y + 1.0) <= t; ++i) y += 1.0;
    return y;
}

double Date_MonthFromTime(double t)
{
    double l = 0;
    const double d = DayWithinYear(t, &l);
    if (std::isnan(d)) return d;
    if (d < 31) return 0;
    for (int m = 1; m < 12; ++m) {
        // From February on the month ends shift by the leap day: day 59 of a leap year is below 59
        // + 1, so it is still February, and Date_DateFromTime makes it 59 - 30 = 29.
        const double end = (m + 1 < 12 ? kDaysBeforeMonth[m + 1] : 365.0) + l;
        if (d < end) return m;
    }
    return 11;
}

double Date_DateFromTime(double t)
{
    double l = 0;
    const double d = DayWithinYear(t, &l);
    const double m = Date_MonthFromTime(t);
    if (std::isnan(d) || std::isnan(m)) return std::nan("");
    if (m == 0) return d + 1;
    if (m == 1) return d - 30;
    return d - (kDaysBeforeMonth[static_cast<int>(m)] - 1) - l;
}

double Date_MakeTime(double h, double m, double s, double ms)
{
    if (!Finite(h) || !Finite(m) || !Finite(s) || !Finite(ms)) return std::nan("");
    return std::floor(h) * kMsPerHour + std::floor(m) * kMsPerMinute + std::floor(s) * kMsPerSecond + std::floor(ms);
}

double Date_MakeDay(double year, double month, double date)
{
    if (!Finite(year) || !Finite(month) || !Finite(date)) return std::nan("");
    const double y = std::floor(year);
    const double m = std::floor(month);
    // Months outside 0 to 11 carry into the year: month -1 of 2024 becomes month 11 of 2023.
    const double ym = y + std::floor(m / 12.0);
    double mn = std::fmod(m, 12.0);
    if (mn < 0) mn += 12.0;
    const int month0 = static_cast<int>(mn);
    double days = kDaysBeforeMonth[month0 < 0 || month0 > 11 ? 0 : month0];
    if (month0 >= 2 && Date_DaysInYear(ym) == 366.0) days += 1;
    return Date_DayFromYear(ym) + days + std::floor(date) - 1;
}

double Date_MakeDate(double day, double time)
{
    if (!Finite(day) || !Finite(time)) return std::nan("");
    return day * kMsPerDay + time;
}

double Date_TimeClip(double t)
{
    if (!Finite(t) || std::fabs(t) > 8.64e15) return std::nan("");
    return std::floor(t);
}
