// Time point class: construction, normalisation, arithmetic, text.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "gnss/timeutils.h"
#include "gnss/xuvtime.h"

namespace {
constexpr double kDay = 86400.0;  // s
}

TEST(XuvTime, FromGpsWeekAndBack) {
  struct Case {
    int week;
    double sec;       // s
    unsigned mjd;
    double daysec;    // s
    int gpsw;
    double gpssec;    // s
  } cases[] = {
      {1512, 4 * kDay + 0.5, 54832, 0.5, 1512, 4 * kDay + 0.5},  // worked example, 2009-01-01
      {1512, -1.0, 54827, 86399.0, 1511, 7 * kDay - 1.0},        // worked example
      {1900, kDay, 57545, 0.0, 1900, kDay},                      // real data 2016-06-06
      {1512, 7 * kDay, 54835, 0.0, 1513, 0.0},                   // week end moves to the next week
      {1512, 20 * kDay + 3.25, 54848, 3.25, 1514, 6 * kDay + 3.25},
      {0, 0.0, 44244, 0.0, 0, 0.0},
  };
  for (const Case& c : cases) {
    const xuvTime t(c.week, c.sec);
    EXPECT_EQ(t.mjd(), c.mjd) << c.week << " " << c.sec;
    EXPECT_EQ(t.daysec(), c.daysec) << c.week << " " << c.sec;
    EXPECT_EQ(t.gpsw(), c.gpsw) << c.week << " " << c.sec;
    EXPECT_EQ(t.gpssec(), c.gpssec) << c.week << " " << c.sec;
  }
  EXPECT_EQ(unsigned(djul(2009, 1, 1)), xuvTime(1512, 4 * kDay + 0.5).mjd());
  const xuvTime zero;
  EXPECT_EQ(zero.mjd(), 0u);
  EXPECT_EQ(zero.daysec(), 0.0);
}

TEST(XuvTime, FromCalendar) {
  xuvTime t;
  t.set(2009, 1, 1, 23, 59, 60.0);  // worked example: carries into the next day
  EXPECT_EQ(t.mjd(), unsigned(djul(2009, 1, 2)));
  EXPECT_EQ(t.daysec(), 0.0);
  t.set(2016, 6, 6, 0, 15, 17.5);  // real data: a GLONASS tb plus 17 s
  EXPECT_EQ(t.gpsw(), 1900);
  EXPECT_EQ(t.gpssec(), kDay + 917.5);
  t.set(2009, 1, 1, -30.0);  // negative seconds of day fall into the day before
  EXPECT_EQ(t.mjd(), unsigned(djul(2008, 12, 31)));
  EXPECT_EQ(t.daysec(), kDay - 30.0);
  t.setmjd(3 * kDay + 7.0, 57545);
  EXPECT_EQ(t.mjd(), 57548u);
  EXPECT_EQ(t.daysec(), 7.0);
}

TEST(XuvTime, DifferenceSumAndInequality) {
  const xuvTime a(1512, 4 * kDay + 43210.125);
  const xuvTime b = a + 90000.0;  // worked example
  EXPECT_EQ(b - a, 90000.0);
  EXPECT_EQ(a - b, -90000.0);
  EXPECT_TRUE(b != a);
  EXPECT_FALSE(a + 0.0 != a);
  EXPECT_EQ(a.daysec(), 43210.125);  // operator+ leaves its operand alone
  EXPECT_EQ(b.mjd(), a.mjd() + 1);
  EXPECT_EQ(b.daysec(), 43210.125 + 90000.0 - kDay);
  EXPECT_EQ((b - 90000.0) - a, 0.0);
  EXPECT_EQ(xuvTime(1513, 0.0) - xuvTime(1512, 0.0), 7 * kDay);
  EXPECT_EQ((a - 50000.0).daysec(), 43210.125 - 50000.0 + kDay);
}

TEST(XuvTime, TimestrAndCivilTime) {
  struct Case {
    double daysec;  // s
    unsigned numdec;
    char sep;
    const char* expected;
  } cases[] = {
      {5 * 3600 + 7 * 60 + 9.5, 1, ':', "05:07:09.5"},  // worked example
      {5 * 3600 + 7 * 60 + 9.5, 0, '\0', "050710"},     // worked example: rounded by the formatting
      {kDay - 0.0004, 3, ':', "24:00:00.000"},          // worked example: carry not wrapped
      {kDay - 0.0006, 3, ':', "23:59:59.999"},
      {3599.9996, 3, ' ', "01 00 00.000"},
      {0.0, 3, ':', "00:00:00.000"},
      {45296.789, 2, '-', "12-34-56.79"},
  };
  for (const Case& c : cases) {
    xuvTime t;
    t.setmjd(c.daysec, 57545);
    EXPECT_EQ(t.timestr(c.numdec, c.sep), c.expected) << c.daysec;
  }
  unsigned h = 0, m = 0;
  double s = 0.0;
  xuvTime t;
  t.setmjd(45296.75, 57545);
  t.civil_time(h, m, s);
  EXPECT_EQ(h, 12u);
  EXPECT_EQ(m, 34u);
  EXPECT_EQ(s, 56.75);
}

TEST(XuvTime, NormalisationEndsAndKeepsTheInvariant) {
  const double inf = std::numeric_limits<double>::infinity();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  for (double sec : {1e300, -1e300, 1e18, -1e-12, -0.0, 1e-300, 7 * kDay * 1e6}) {
    const xuvTime t(1512, sec);
    EXPECT_GE(t.daysec(), 0.0) << sec;
    EXPECT_LT(t.daysec(), kDay) << sec;
    (void)t.timestr(3, ':');
  }
  // Non-finite seconds leave the day count alone and never hang.
  for (double sec : {inf, -inf, nan}) {
    xuvTime t(1512, sec);
    EXPECT_EQ(t.mjd(), 44244u + 7 * 1512) << sec;
    (void)t.timestr(3, ':');
    (void)(t + 1.0);
    t.set(2009, 1, 1, 0, 0, sec);
    EXPECT_EQ(t.mjd(), unsigned(djul(2009, 1, 1)));
  }
  // A million days are moved at once, not one per step.
  const xuvTime far(1512, 1e6 * kDay + 1.5);
  EXPECT_EQ(far.mjd(), 44244u + 7 * 1512 + 1000000u);
  EXPECT_EQ(far.daysec(), 1.5);
}
