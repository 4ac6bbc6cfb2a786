// The time-value arithmetic of Date objects: a time value is a double counting milliseconds
// since 1970-01-01T00:00:00 UTC. Every value is taken as UTC; no time zone or daylight saving
// is applied anywhere.
#pragma once

constexpr double kMsPerDay = 86400000.0;
constexpr double kMsPerHour = 3600000.0;
constexpr double kMsPerMinute = 60000.0;
constexpr double kMsPerSecond = 1000.0;

double Date_DaysInYear(double year);
double Date_DayFromYear(double year);
double Date_TimeFromYear(double year);
// The largest whole year whose start is not after t (NaN for a time that is not finite).
double Date_YearFromTime(double t);
// 0 to 11.
double Date_MonthFromTime(double t);
// 1 to 31.
double Date_DateFromTime(double t);
double Date_MakeTime(double hour, double minute, double second, double millisecond);
double Date_MakeDay(double year, double month, double date);
double Date_MakeDate(double day, double time);
double Date_TimeClip(double t);
