#include "gnss/xuvtime.h"

#include <cmath>
#include <cstdint>
#include <iomanip>
#include <limits>
#include <sstream>

#include "gnss/timeutils.h"

namespace {
constexpr double kSecPerDay = 86400.0;  // s
constexpr unsigned int kMjdGpsZero = 44244;
constexpr double kTwoPow32 = 4294967296.0;

// Whole days of x reduced modulo 2^32, as the unsigned day count wraps.
uint32_t wrapDays(double wholeDays) {
  if (!std::isfinite(wholeDays)) return 0;
  double r = std::fmod(std::trunc(wholeDays), kTwoPow32);
  if (r < 0) r += kTwoPow32;
  return uint32_t(r);
}

unsigned int truncToUnsigned(double x) {
  if (!(x > 0.0)) return 0;  // also NaN
  if (x >= double(std::numeric_limits<unsigned int>::max()))
    return std::numeric_limits<unsigned int>::max();
  return static_cast<unsigned int>(x);
}

// Moves whole days out of s so that 0 <= s < 86400; returns the days moved.
// Gives the same result as moving one day per step, without the steps.
uint32_t takeWholeDays(double& s) {
  if (!std::isfinite(s)) return 0;  // left as it is; no day count to take
  double r = std::fmod(s, kSecPerDay);  // exact
  double days = std::round((s - r) / kSecPerDay);  // whole, also where s - r rounds
  if (r < 0.0) {
    r += kSecPerDay;
    days -= 1.0;
    if (r >= kSecPerDay) {  // a tiny negative rest rounds up to a whole day
      r = 0.0;
      days += 1.0;
    }
  }
  s = r;
  return wrapDays(days);
}
}  // namespace

xuvTime::xuvTime() { reset(); }

xuvTime::xuvTime(int gpsw, double gpssec) { set(gpsw, gpssec); }

void xuvTime::reset() {
  _mjd = 0;
  _daysec = 0.0;
}

void xuvTime::normalise() { _mjd += takeWholeDays(_daysec); }

xuvTime& xuvTime::set(int gpsw, double gpssec) {
  const uint32_t days = takeWholeDays(gpssec);
  _mjd = kMjdGpsZero + 7u * uint32_t(gpsw) + days;  // wraps like the unsigned day count
  _daysec = gpssec;
  return *this;
}

xuvTime& xuvTime::setmjd(double daysec, int mjd) {
  _daysec = daysec;
  _mjd = uint32_t(mjd);
  normalise();
  return *this;
}

xuvTime& xuvTime::set(int year, int month, int day, int hour, int min, double sec) {
  // Integer part first, in 64 bits so that no hour count overflows.
  return set(year, month, day, double(3600LL * hour + 60LL * min) + sec);
}

xuvTime& xuvTime::set(int year, int month, int day, double daysec) {
  _daysec = daysec;
  _mjd = wrapDays(djul(year, month, double(day)));
  normalise();
  return *this;
}

int xuvTime::gpsw() const {
  double dayStart = 0.0;
  int week = 0;
  jdgp(double(_mjd), dayStart, week);
  return week;
}

double xuvTime::gpssec() const {
  double dayStart = 0.0;
  int week = 0;
  jdgp(double(_mjd), dayStart, week);
  return dayStart + _daysec;
}

double xuvTime::operator-(const xuvTime& other) const {
  const int32_t n = int32_t(_mjd - other._mjd);
  if (n == 0) return _daysec - other._daysec;
  return (double(n) * kSecPerDay + _daysec) - other._daysec;
}

xuvTime xuvTime::operator+(double sec) const {
  xuvTime t;
  t.setmjd(_daysec + sec, int(_mjd));
  return t;
}

xuvTime xuvTime::operator-(double sec) const { return operator+(-sec); }

bool xuvTime::operator!=(const xuvTime& other) const { return (*this - other) != 0.0; }

void xuvTime::civil_time(unsigned int& hour, unsigned int& min, double& sec) const {
  hour = truncToUnsigned(_daysec / 3600.0);
  min = truncToUnsigned((_daysec - 3600.0 * hour) / 60.0);
  sec = (_daysec - 60.0 * min) - 3600.0 * hour;
  if (sec == 60.0) {
    ++min;
    sec = 0.0;
  }
  if (min == 60) {
    ++hour;
    min = 0;
  }
}

std::string xuvTime::timestr(unsigned int numdec, char sep) const {
  unsigned int h = 0;
  unsigned int m = 0;
  double s = 0.0;
  civil_time(h, m, s);

  const int width = numdec > 0 ? int(numdec) + 3 : 2;
  double r = 0.5;  // half of the last shown decimal
  for (unsigned int i = 0; i < numdec && r > 0.0; ++i) r *= 0.1;  // stops at underflow
  if (s > 60.0 - r) {
    s = 0.0;
    ++m;
    if (m == 60) {
      m = 0;
      ++h;
    }
  }

  std::ostringstream out;
  out << std::setfill('0') << std::fixed;
  out << std::setw(2) << h;
  if (sep) out << sep;
  out << std::setw(2) << m;
  if (sep) out << sep;
  out << std::setw(width) << std::setprecision(int(numdec)) << s;
  return out.str();
}
