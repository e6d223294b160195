/*
 * Converts calendar date-times to and from GPS week and seconds, rotates vectors into orbit axes
 * and integrates one Runge-Kutta step. Week arithmetic relies on GPS weeks starting on Sunday, as
 * 1980-01-06 did. The ColumnVector form of XYZ_to_RSW only copies its arguments into plain arrays
 * and calls the array form, so the rotation is defined in one place.
 */
#include "gnss/wuxutils.h"

#include <cmath>
#include <limits>

#include "gnss/timeutils.h"

using NEWMAT::ColumnVector;

namespace {
constexpr int kSecPerDay = 86400;        // s
constexpr double kJdGpsZero = 2444244.5;  // Julian date of 1980-01-06 00:00

// Truncating conversion to int that saturates instead of overflowing.
int truncToInt(double x) {
  if (std::isnan(x)) return 0;
  if (x <= double(std::numeric_limits<int>::min())) return std::numeric_limits<int>::min();
  if (x >= double(std::numeric_limits<int>::max())) return std::numeric_limits<int>::max();
  return int(x);
}

// Qt numbers Monday 1 to Sunday 7; the remainder makes Sunday 0, the first day of a GPS week.
int dayOfWeekFromSunday(const QDate& date) { return date.dayOfWeek() % 7; }

t_vec3 cross(const t_vec3& a, const t_vec3& b) {
  return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}

double dot(const t_vec3& a, const t_vec3& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

// a / |a|, as the product with the reciprocal of the norm.
t_vec3 unit(const t_vec3& a) {
  // Needs a non-zero vector, since the norm is a divisor.
  const double f = 1.0 / std::sqrt(dot(a, a));
  return {a[0] * f, a[1] * f, a[2] * f};
}

t_vec3 vec3(const ColumnVector& v) { return {v(1), v(2), v(3)}; }
}  // namespace

void GPSweekFromYMDhms(int year, int month, int day, int hour, int min, double sec,
                       int& GPSWeek, double& GPSWeeks) {
  const double mjd = djul(year, month, double(day));
  double dayStart = 0.0;
  // dayStart is the midnight of the date in seconds of week. The time of day is added afterwards
  // and does not carry into GPSWeek: Saturday 24:00 gives 604800.
  jdgp(mjd, dayStart, GPSWeek);
  // In double so that no hour count overflows; exact for any valid time.
  GPSWeeks = (3600.0 * hour + 60.0 * min) + sec + dayStart;
}

QDateTime dateAndTimeFromGPSweek(int GPSWeek, double GPSWeeks) {
  static const QDate zeroEpoch(1980, 1, 6);
  const int n = truncToInt(GPSWeeks);
  // Whole days go into the date because QTime wraps at midnight. 100000.5 s gives 1 day and
  // 13600500 ms, which is 03:46:40.500; 604800 s gives the Sunday of the next week.
  const int days = n / kSecPerDay;
  const QDate date = zeroEpoch.addDays(7 * qint64(GPSWeek) + days);
  const int ms = truncToInt((GPSWeeks - double(kSecPerDay) * days) * 1000.0);
  const QTime time = QTime(0, 0, 0, 0).addMSecs(ms);
  return QDateTime(date, time, Qt::UTC);
}

void GPSweekFromDateAndTime(const QDateTime& dateTime, int& GPSWeek, double& GPSWeeks) {
  static const QDateTime zeroEpoch(QDate(1980, 1, 6), QTime(0, 0, 0), Qt::UTC);
  const QDate date = dateTime.date();
  GPSWeek = int(zeroEpoch.date().daysTo(date) / 7);
  GPSWeeks = dayOfWeekFromSunday(date) * double(kSecPerDay) +
             dateTime.time().msecsSinceStartOfDay() / 1000.0;
}

void mjdFromDateAndTime(const QDateTime& dateTime, int& mjd, double& dayfrac) {
  static const QDate zeroDate(1858, 11, 17);
  const QTime t = dateTime.time();
  mjd = int(zeroDate.daysTo(dateTime.date()));
  // Builds up from milliseconds to hours, so 18:00 gives 0.75.
  dayfrac = (((t.msec() / 1000.0 + t.second()) / 60.0 + t.minute()) / 60.0 + t.hour()) / 24.0;
}

void currentGPSWeeks(int& week, double& sec) {
  // The clock is read once, so date and time stay consistent across midnight.
  const QDateTime now = QDateTime::currentDateTime().toUTC();
  const QDate date = now.date();
  const QTime time = now.time();
  // toJulianDay gives 2444245 for 1980-01-06, half a day above the constant. The half does not
  // affect the truncated week: the following Saturday gives 6.5 / 7, still 0, and Sunday 7.5 / 7,
  // so 1.
  week = truncToInt((double(date.toJulianDay()) - kJdGpsZero) / 7.0);
  sec = dayOfWeekFromSunday(date) * 24.0 * 3600.0 + 3600.0 * time.hour() + 60.0 * time.minute() +
        time.second() + time.msec() / 1000.0;
}

t_vec3 XYZ_to_RSW(const t_vec3& rr, const t_vec3& vv, const t_vec3& xyz) {
  const t_vec3 along = unit(vv);
  const t_vec3 crossTrack = unit(cross(rr, vv));
  // Already of unit length, as both factors are perpendicular unit vectors. It coincides with the
  // direction of rr only where the velocity is perpendicular to the position. rr and vv must not
  // be parallel, or no cross-track axis exists.
  const t_vec3 radial = cross(along, crossTrack);
  return {dot(xyz, radial), dot(xyz, along), dot(xyz, crossTrack)};
}

void XYZ_to_RSW(const ColumnVector& rr, const ColumnVector& vv, const ColumnVector& xyz,
                ColumnVector& rsw) {
  // Computed before rsw is resized, so rsw may be the same object as an input.
  const t_vec3 r = XYZ_to_RSW(vec3(rr), vec3(vv), vec3(xyz));
  rsw.ReSize(3);
  rsw(1) = r[0];
  rsw(2) = r[1];
  rsw(3) = r[2];
}

ColumnVector rungeKutta4(double xi, const ColumnVector& yi, double dx,
                         ColumnVector (*der)(double x, const ColumnVector& y)) {
  // Each k is a full-step increment and feeds the next evaluation, so the order is fixed. For y' =
  // y, y = 1, dx = 1 they are 1, 1.5, 1.75 and 2.75, giving about 2.7083.
  const ColumnVector k1 = der(xi, yi) * dx;
  const ColumnVector k2 = der(xi + dx / 2.0, yi + k1 / 2.0) * dx;
  const ColumnVector k3 = der(xi + dx / 2.0, yi + k2 / 2.0) * dx;
  const ColumnVector k4 = der(xi + dx, yi + k3) * dx;
  return yi + k1 / 6.0 + k2 / 3.0 + k3 / 3.0 + k4 / 6.0;
}
