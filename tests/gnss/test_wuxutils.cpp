// GPS week conversions of date-times, RSW rotation and the Runge-Kutta step.
#include <gtest/gtest.h>

#include <QDateTime>

#include <atomic>
#include <cmath>
#include <thread>
#include <vector>

#include "gnss/timeutils.h"
#include "gnss/wuxutils.h"

using NEWMAT::ColumnVector;

namespace {
constexpr double kDay = 86400.0;  // s

QDateTime utc(int y, int mo, int d, int h, int mi, int s, int ms = 0) {
  return QDateTime(QDate(y, mo, d), QTime(h, mi, s, ms), Qt::UTC);
}

ColumnVector vec(double a, double b, double c) {
  ColumnVector v(3);
  v(1) = a;
  v(2) = b;
  v(3) = c;
  return v;
}
}  // namespace

TEST(GpsWeek, ReferenceDatesAreSafeToBuildFromSeveralThreads) {
  // Run alone (and under ThreadSanitizer) this is the first use of the reference dates.
  std::vector<std::thread> threads;
  std::atomic<int> wrong{0};
  for (int i = 0; i < 4; ++i) {
    threads.emplace_back([&wrong] {
      int week = 0, mjd = 0;
      double sec = 0.0, frac = 0.0;
      const QDateTime dt = dateAndTimeFromGPSweek(1900, kDay);  // real data 2016-06-06
      GPSweekFromDateAndTime(dt, week, sec);
      mjdFromDateAndTime(dt, mjd, frac);
      if (week != 1900 || sec != kDay || mjd != 57545 || frac != 0.0) ++wrong;
    });
  }
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(wrong, 0);
}

TEST(GpsWeek, FromCalendarFields) {
  int week = 0;
  double sec = 0.0;
  GPSweekFromYMDhms(2009, 1, 1, 0, 0, 0.0, week, sec);  // worked example: a Thursday
  EXPECT_EQ(week, 1512);
  EXPECT_EQ(sec, 4 * kDay);
  GPSweekFromYMDhms(2009, 1, 1, 0, 0, 59.5, week, sec);  // the second is added exactly
  EXPECT_EQ(sec, 4 * kDay + 59.5);
  GPSweekFromYMDhms(2016, 6, 6, 23, 55, 0.0, week, sec);  // real data: last SP3 epoch
  EXPECT_EQ(week, 1900);
  EXPECT_EQ(sec, kDay + 86100.0);
  // Not reduced into the week: Saturday 24:00 is 604800 s of the same week.
  GPSweekFromYMDhms(2009, 1, 3, 24, 0, 0.0, week, sec);
  EXPECT_EQ(week, 1512);
  EXPECT_EQ(sec, 7 * kDay);
}

TEST(GpsWeek, DateAndTimeFromWeekTruncatesToMilliseconds) {
  struct Case {
    int week;
    double sec;  // s
    QDateTime expected;
  } cases[] = {
      {1512, 4 * kDay + 0.5, utc(2009, 1, 1, 0, 0, 0, 500)},      // worked example
      {1512, 4 * kDay + 0.5007, utc(2009, 1, 1, 0, 0, 0, 500)},   // 0.7 ms dropped
      {1900, kDay, utc(2016, 6, 6, 0, 0, 0)},                     // real data, first SP3 epoch
      {1512, 7 * kDay - 0.0004, utc(2009, 1, 3, 23, 59, 59, 999)},
      {1512, 7 * kDay, utc(2009, 1, 4, 0, 0, 0)},                 // 604800 s: next Sunday
      {0, 0.0, utc(1980, 1, 6, 0, 0, 0)},
  };
  for (const Case& c : cases) {
    const QDateTime dt = dateAndTimeFromGPSweek(c.week, c.sec);
    EXPECT_EQ(dt, c.expected) << c.week << " " << c.sec;
    EXPECT_EQ(dt.timeSpec(), Qt::UTC);
  }
}

TEST(GpsWeek, FromDateAndTimeAndBackOnTheMillisecondGrid) {
  struct Case {
    QDateTime dt;
    int week;
    double sec;  // s
  } cases[] = {
      {utc(2009, 1, 4, 0, 0, 0), 1513, 0.0},                       // worked example: Sunday
      {utc(2009, 1, 3, 23, 59, 59, 500), 1512, 7 * kDay - 0.5},    // worked example: Saturday
      {utc(2016, 6, 6, 0, 0, 0), 1900, kDay},                      // real data SP3 header
      {utc(1980, 1, 6, 0, 0, 0), 0, 0.0},
      {utc(2026, 12, 21, 13, 14, 15, 16), 2450, kDay + 47655.016},
  };
  for (const Case& c : cases) {
    int week = -1;
    double sec = -1.0;
    GPSweekFromDateAndTime(c.dt, week, sec);
    EXPECT_EQ(week, c.week) << c.dt.toString(Qt::ISODateWithMs).toStdString();
    EXPECT_DOUBLE_EQ(sec, c.sec) << c.dt.toString(Qt::ISODateWithMs).toStdString();
    EXPECT_EQ(dateAndTimeFromGPSweek(week, sec), c.dt);
  }
  // The date-time's own fields are used as they are: no conversion from UTC+3 to UTC.
  int wl = 0, wu = 0;
  double sl = 0.0, su = 0.0;
  GPSweekFromDateAndTime(QDateTime(QDate(2009, 1, 4), QTime(1, 0), Qt::OffsetFromUTC, 3 * 3600), wl, sl);
  GPSweekFromDateAndTime(utc(2009, 1, 4, 1, 0, 0), wu, su);
  EXPECT_EQ(wl, wu);
  EXPECT_EQ(sl, su);
}

TEST(GpsWeek, MjdAndFractionOfDay) {
  int mjd = 0;
  double frac = -1.0;
  mjdFromDateAndTime(utc(2009, 1, 1, 18, 0, 0), mjd, frac);  // worked example
  EXPECT_EQ(mjd, int(djul(2009, 1, 1)));
  EXPECT_DOUBLE_EQ(frac, 0.75);
  mjdFromDateAndTime(utc(2016, 6, 6, 0, 0, 0), mjd, frac);  // real data SP3 header: 57545 0.0
  EXPECT_EQ(mjd, 57545);
  EXPECT_EQ(frac, 0.0);
  mjdFromDateAndTime(utc(2016, 6, 6, 12, 30, 45, 250), mjd, frac);
  EXPECT_DOUBLE_EQ(frac, 45045.25 / kDay);
}

TEST(GpsWeek, CurrentWeeksLiesBetweenTwoReadingsOfTheClock) {
  int w0 = 0, w1 = 0, w = 0;
  double s0 = 0.0, s1 = 0.0, s = 0.0;
  GPSweekFromDateAndTime(QDateTime::currentDateTimeUtc(), w0, s0);
  currentGPSWeeks(w, s);
  GPSweekFromDateAndTime(QDateTime::currentDateTimeUtc(), w1, s1);
  const double before = w0 * 7 * kDay + s0;
  const double after = w1 * 7 * kDay + s1;
  const double now = w * 7 * kDay + s;
  EXPECT_LE(before, now);
  EXPECT_LE(now, after);
  EXPECT_GE(s, 0.0);
  EXPECT_LT(s, 7 * kDay);
}

TEST(OrbitFrame, XyzToRswTable) {
  const double h = 1.0 / std::sqrt(2.0);
  struct Case {
    const char* what;
    ColumnVector r, v, d, expected;
  } cases[] = {
      // Worked examples: circular orbit prograde and retrograde (radial still outward).
      {"circular", vec(7000, 0, 0), vec(0, 7, 0), vec(1, 2, 3), vec(1, 2, 3)},
      {"retrograde", vec(7000, 0, 0), vec(0, -7, 0), vec(1, 2, 3), vec(1, -2, -3)},
      // Eccentric orbit: along follows v, so radial is not the direction of r.
      {"eccentric", vec(1, 0, 0), vec(1, 1, 0), vec(1, 0, 0), vec(h, h, 0)},
      {"eccentric cross", vec(1, 0, 0), vec(1, 1, 0), vec(0, 0, -2), vec(0, 0, -2)},
      {"eccentric along", vec(1, 0, 0), vec(1, 1, 0), vec(1, 1, 0), vec(0, 2 * h, 0)},
  };
  for (const Case& c : cases) {
    ColumnVector out(7);  // resized by the call
    XYZ_to_RSW(c.r, c.v, c.d, out);
    ASSERT_EQ(out.Nrows(), 3) << c.what;
    for (int i = 1; i <= 3; ++i) EXPECT_NEAR(out(i), c.expected(i), 1e-15) << c.what << " " << i;
  }
}

TEST(OrbitFrame, XyzToRswKeepsLengthForAGeneralOrbit) {
  // A GPS-like state, metres and m/s: the rotation is orthonormal.
  const ColumnVector r = vec(15600e3, 7540e3, 20140e3);
  const ColumnVector v = vec(-1200.0, 3100.0, -200.0);
  const ColumnVector d = vec(1.5, -0.25, 0.75);
  ColumnVector out;
  XYZ_to_RSW(r, v, d, out);
  EXPECT_NEAR(out.NormFrobenius(), d.NormFrobenius(), 1e-14);
  EXPECT_NEAR(out(2), NEWMAT::DotProduct(d, v) / v.NormFrobenius(), 1e-14);
}

namespace {
std::vector<double> g_calls;  // x of each derivative call

ColumnVector constantRate(double x, const ColumnVector& y) {
  g_calls.push_back(x);
  ColumnVector c(y.Nrows());
  c(1) = 2.0;
  c(2) = -0.5;
  return c;
}
ColumnVector itself(double, const ColumnVector& y) { return y; }
ColumnVector cubicInX(double x, const ColumnVector&) {
  ColumnVector c(1);
  c(1) = x * x * x;
  return c;
}
}  // namespace

TEST(RungeKutta, StepOfKnownEquations) {
  ColumnVector y(2);
  y(1) = 1.0;
  y(2) = 3.0;
  const ColumnVector y0 = y;

  g_calls.clear();
  ColumnVector out = rungeKutta4(10.0, y, 0.5, constantRate);
  EXPECT_DOUBLE_EQ(out(1), 1.0 + 2.0 * 0.5);
  EXPECT_DOUBLE_EQ(out(2), 3.0 - 0.5 * 0.5);
  EXPECT_EQ(g_calls, (std::vector<double>{10.0, 10.25, 10.25, 10.5}));  // four calls, in order
  EXPECT_EQ(y(1), y0(1));  // the start state is not changed
  EXPECT_EQ(y(2), y0(2));

  // y' = y: the Taylor polynomial of exp to the fourth order.
  const double h = 0.1;
  out = rungeKutta4(0.0, y, h, itself);
  const double growth = 1 + h + h * h / 2 + h * h * h / 6 + h * h * h * h / 24;
  EXPECT_DOUBLE_EQ(out(1), 1.0 * growth);
  EXPECT_DOUBLE_EQ(out(2), 3.0 * growth);

  // y' = x^3 is integrated exactly (Simpson weights): ((x+h)^4 - x^4) / 4.
  ColumnVector z(1);
  z(1) = 0.0;
  out = rungeKutta4(1.0, z, 2.0, cubicInX);
  EXPECT_DOUBLE_EQ(out(1), (81.0 - 1.0) / 4.0);
}
