/*
 * Converts between calendar dates, Modified Julian Dates and GPS weeks, and resolves a GLONASS
 * time of day to a full GPS time. The day-number routines are plain arithmetic on doubles.
 * updatetime instead walks a count of seconds through years, months and days, using longyear for
 * unit lengths and gnumleap for the leap seconds the count contains, so both it and gnumleap
 * depend on the leap table being in date order.
 */
#include "gnss/timeutils.h"

#include <cmath>
#include <cstdint>
#include <limits>

namespace {
constexpr double kMjdGpsZero = 44244.0;     // MJD of 1980-01-06
constexpr double kSecPerDay = 86400.0;      // s
constexpr int kSecPerWeek = 604800;         // s
// Five days plus the 3 h Moscow offset: 5 * 86400 + 10800 = 442800.
constexpr int kMoscowFrom1980 = 442800;     // s from 1980-01-01 00:00 Moscow to GPS week 0
constexpr int kGpsMinusTai = -19;           // s
constexpr int kFirstFiveMinutesMs = 299999;
constexpr int kFirstFiveMinutesS = 299;
constexpr int kFrom23hS = 82800;
constexpr int kFrom23hMs = 82800000;

// Truncating conversion that saturates instead of overflowing (NaN gives 0).
template <typename T>
T truncTo(double x) {
  if (std::isnan(x)) return 0;
  const double lo = double(std::numeric_limits<T>::min());
  const double hi = double(std::numeric_limits<T>::max());
  if (x <= lo) return std::numeric_limits<T>::min();
  // The largest 64-bit value rounds up to 2^63 as a double, so equality must saturate as well.
  if (x >= hi) return std::numeric_limits<T>::max();
  return T(x);
}
}  // namespace

// To add a leap second, append a row {last day before it, month, year, new
// TAI-UTC} above the terminator.
const int leap[][4] = {
    {30, 6, 1981, 20},
    {30, 6, 1982, 21},
    {30, 6, 1983, 22},
    {30, 6, 1985, 23},
    {31, 12, 1987, 24},
    {31, 12, 1989, 25},
    {31, 12, 1990, 26},
    {30, 6, 1992, 27},
    {30, 6, 1993, 28},
    {30, 6, 1994, 29},
    {31, 12, 1995, 30},
    {30, 6, 1997, 31},
    {31, 12, 1998, 32},
    {31, 12, 2005, 33},
    {31, 12, 2008, 34},
    {30, 6, 2012, 35},
    {30, 6, 2015, 36},
    {31, 12, 2016, 37},
    {0, 0, 0, 0},
};

const int months[13] = {0, 31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};

double djul(int year, int month, double day) {
  // 64-bit so that no month or year overflows.
  long long jj = year;
  long long mm = month;
  // January and February count as months 13 and 14 of the previous year, which puts the leap day
  // at the end of the counted year. For 1980-01-06: jj = 1979, mm = 13, k = -13, and 428 + 43823 +
  // 6 - 13 = 44244.
  if (mm <= 2) {
    jj = jj - 1;
    mm = mm + 12;
  }
  const long long c = jj / 100;
  const long long k = c / 4 - c + 2;
  const double t = 365.25 * double(jj);
  const double whole = t - std::fmod(t, 1.0);
  return std::floor(30.6001 * double(mm + 1)) + (whole - 679006.0) + day + double(k);
}

void jdgp(double mjd, double& secOfWeek, int& week) {
  const double d = mjd - kMjdGpsZero;
  // floor keeps the seconds non-negative before the GPS epoch: MJD 44243 gives week -1 and 518400
  // s.
  const double w = std::floor(d / 7.0);
  week = truncTo<int>(w);
  secOfWeek = (d - 7.0 * w) * kSecPerDay;
}

double gpjd(double secOfWeek, int week) {
  return (7.0 * double(week) + secOfWeek / kSecPerDay) + kMjdGpsZero;
}

void jmt(double mjd, long& year, long& month, double& day) {
  const double f = std::fmod(mjd, 1.0);
  const double z = (mjd + 1.0) - f + 2400000.0;
  const double a = std::trunc((z - 1867216.25) / 36524.25);
  double b = (z + 1.0 + a) - std::trunc(a / 4.0) - 1720995.0;
  const double c = std::trunc((b - 122.1) / 365.25);
  const double d = 365.25 * c - std::fmod(365.25 * c, 1.0);
  b = b - d;
  // Months are again counted from March, so e of 14 or 15 means January or February and the year
  // moves up by one. MJD 44244 gives c = 1979, b = 434, e = 14, hence day 6, month 1, year 1980.
  const double e = std::trunc(b / 30.6001);
  day = (b - std::trunc(e * 30.6001)) + f;
  const double m = e > 13.0 ? e - 13.0 : e - 1.0;
  month = truncTo<long>(m);
  year = truncTo<long>(m <= 2.0 ? c + 1.0 : c);
}

int longyear(int year, int month) {
  const bool leapYear = year % 4 == 0 && (year % 400 == 0 || year % 100 != 0);
  return leapYear && (month == 0 || month == 2) ? 1 : 0;
}

int gnumleap(int year, int month, int day) {
  int result = 0;
  for (int i = 0; leap[i][3] && leap[i][2] <= year; ++i) {
    const int* row = leap[i];
    // The last row dated before the given day wins: 2016-12-31 gives 36 - 19 = 17, 2017-01-01
    // gives 18. Dates before the first row takes effect give 0.
    if (row[2] < year || row[1] < month || (row[1] == month && row[0] < day)) {
      result = row[3] + kGpsMinusTai;
    }
  }
  return result;
}

void updatetime(int* week, int* secOfWeek, int gloTimeOfDay, int noLeap) {
  // Seconds since 1980-01-01 00:00 Moscow time, including leap seconds.
  const uint32_t count = uint32_t(*week) * uint32_t(kSecPerWeek) + uint32_t(*secOfWeek) +
                         uint32_t(kMoscowFrom1980);
  int64_t t = count;
  const int64_t day = int64_t(kSecPerDay);

  // Each walk subtracts whole calendar units while t lies past the next
  // boundary; t shrinks every step, so the walks end.
  int year = 1980;
  // t includes leap seconds, so each boundary is the calendar length plus the leap seconds in
  // force just after it. Only calendar days are subtracted; the leap seconds remain in t until f
  // is removed below.
  while (t >= (365 + longyear(year, 0)) * day + gnumleap(year + 1, 1, 1)) {
    t -= (365 + longyear(year, 0)) * day;
    ++year;
  }
  int month = 1;
  while (month < 12 &&
         t >= (months[month] + longyear(year, month)) * day + gnumleap(year, month + 1, 1)) {
    t -= (months[month] + longyear(year, month)) * day;
    ++month;
  }
  int dayOfMonth = 1;
  while (t >= day + gnumleap(year, month, dayOfMonth + 1)) {
    t -= day;
    ++dayOfMonth;
  }
  const int f = gnumleap(year, month, dayOfMonth);
  const int64_t tod = t - f;  // s, Moscow time of day of the input time

  int64_t sec = *secOfWeek;
  // The two times may lie on either side of Moscow midnight. With tod = 86390 and gloTimeOfDay =
  // 5000 the shift is 86400 + 5 - 86390 = 15 s forward, not almost a day back.
  if (gloTimeOfDay <= kFirstFiveMinutesMs && tod > kFrom23hS) {
    sec += day;
  } else if (tod <= kFirstFiveMinutesS && gloTimeOfDay > kFrom23hMs) {
    sec -= day;
  }
  sec = sec + gloTimeOfDay / 1000 - tod;
  if (noLeap) sec -= f;

  int64_t w = *week;
  // A single week step is enough while secOfWeek starts within the week and gloTimeOfDay within
  // one day.
  if (sec < 0) {
    sec += kSecPerWeek;
    --w;
  }
  if (sec >= kSecPerWeek) {
    sec -= kSecPerWeek;
    ++w;
  }
  *week = int(w);
  *secOfWeek = int(sec);
}
