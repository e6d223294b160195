// Day numbers, GPS weeks, leap seconds and the GLONASS time of day.
#include <gtest/gtest.h>

#include <QDate>

#include <climits>
#include <cmath>

#include "gnss/timeutils.h"

namespace {
constexpr double kDay = 86400.0;  // s
constexpr int kWeek = 604800;     // s

// MJD of a date from Qt's own Julian day count (an independent calendar).
double qtMjd(const QDate& d) { return double(d.toJulianDay() - 2400001); }
}  // namespace

TEST(DayNumbers, DjulAgreesWithQtCalendarOverTwoCenturies) {
  // Every day from 1900 to 2100 crosses the non-leap 1900 and 2100 and leap 2000.
  for (QDate d(1900, 1, 1); d <= QDate(2100, 12, 31); d = d.addDays(1)) {
    ASSERT_EQ(djul(d.year(), d.month(), d.day()), qtMjd(d)) << d.toString(Qt::ISODate).toStdString();
  }
  // Worked example; the fraction of the day is carried; month 13 is January of the next year.
  EXPECT_EQ(djul(1980, 1, 6), 44244.0);
  EXPECT_EQ(djul(2009, 1, 1.75), 54832.75);
  EXPECT_EQ(djul(2008, 13, 1), djul(2009, 1, 1));
}

TEST(DayNumbers, JdgpGivesWeekAndSecondsAndGpjdInvertsIt) {
  struct Case {
    double mjd;
    int week;
    double sec;  // s
  } cases[] = {
      {44244.0, 0, 0.0},                // worked example: GPS week 0 starts
      {44243.5, -1, 6.5 * kDay},        // noon of the day before
      {54832.0, 1512, 4 * kDay},        // 2009-01-01, a Thursday
      {57545.0, 1900, kDay},            // real data 2016-06-06: week 1900, 86400 s
      {57545.25, 1900, 1.25 * kDay},
      {54835.0, 1513, 0.0},             // 2009-01-04, a Sunday
  };
  for (const Case& c : cases) {
    double sec = -1.0;
    int week = -99;
    jdgp(c.mjd, sec, week);
    EXPECT_EQ(week, c.week) << c.mjd;
    EXPECT_DOUBLE_EQ(sec, c.sec) << c.mjd;
    EXPECT_DOUBLE_EQ(gpjd(sec, week), c.mjd) << c.mjd;
  }
}

TEST(DayNumbers, JmtGivesTheCalendarDateOfAnMjd) {
  long y = 0, m = 0;
  double d = 0.0;
  jmt(44244.0, y, m, d);  // worked example
  EXPECT_EQ(y, 1980);
  EXPECT_EQ(m, 1);
  EXPECT_EQ(d, 6.0);
  jmt(djul(2000, 1, 1) + 0.25, y, m, d);
  EXPECT_EQ(y, 2000);
  EXPECT_EQ(m, 1);
  EXPECT_DOUBLE_EQ(d, 1.25);
  // Month ends, leap days and year ends against Qt's calendar.
  for (QDate q(1899, 12, 1); q <= QDate(2101, 3, 31); q = q.addDays(1)) {
    jmt(qtMjd(q), y, m, d);
    ASSERT_EQ(y, q.year()) << q.toString(Qt::ISODate).toStdString();
    ASSERT_EQ(m, q.month()) << q.toString(Qt::ISODate).toStdString();
    ASSERT_EQ(d, double(q.day())) << q.toString(Qt::ISODate).toStdString();
  }
}

TEST(LeapSeconds, LongyearAndMonthLengths) {
  struct Case {
    int year, month, expected;
  } cases[] = {
      {2000, 2, 1}, {2008, 0, 1}, {1900, 2, 0}, {2008, 3, 0}, {2009, 2, 0}, {2100, 0, 0}, {2400, 2, 1},
  };
  for (const Case& c : cases) EXPECT_EQ(longyear(c.year, c.month), c.expected) << c.year << "-" << c.month;
  int days = 0;
  for (int m = 1; m <= 12; ++m) days += months[m];
  EXPECT_EQ(months[0], 0);
  EXPECT_EQ(days, 365);
}

TEST(LeapSeconds, GnumleapAtEveryBoundaryThatMatters) {
  // Expected GPS-UTC: worked examples, the IERS bulletins for 2012/2015/2016,
  // and real data (2016-06-06 headers give 17 s).
  struct Case {
    int year, month, day, expected;
  } cases[] = {
      {1980, 1, 6, 0},   {1981, 6, 30, 0},  {1981, 7, 1, 1},    {1990, 12, 31, 6},
      {1991, 1, 1, 7},   {2008, 12, 31, 14}, {2009, 1, 1, 15},  {2012, 6, 30, 15},
      {2012, 7, 1, 16},  {2015, 6, 30, 16},  {2015, 7, 1, 17},  {2016, 6, 6, 17},
      {2016, 12, 31, 17}, {2017, 1, 1, 18},  {2026, 12, 21, 18}, {2100, 1, 1, 18},
      {1970, 1, 1, 0},
      // Dates compare as numbers: month 13 counts the leap second at the end of December,
      // day 31 of June counts the one at the end of June 30.
      {2016, 13, 1, 18}, {2012, 6, 31, 16},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(gnumleap(c.year, c.month, c.day), c.expected) << c.year << "-" << c.month << "-" << c.day;
  }
}

TEST(LeapSeconds, TableIsOrderedAndEndsWithItsTerminator) {
  int rows = 0;
  while (leap[rows][3] != 0) ++rows;
  ASSERT_GT(rows, 1);
  EXPECT_EQ(leap[rows][0], 0);
  EXPECT_EQ(leap[rows][1], 0);
  EXPECT_EQ(leap[rows][2], 0);
  for (int i = 1; i < rows; ++i) {
    const int prev = leap[i - 1][2] * 10000 + leap[i - 1][1] * 100 + leap[i - 1][0];
    const int cur = leap[i][2] * 10000 + leap[i][1] * 100 + leap[i][0];
    EXPECT_LT(prev, cur) << "row " << i;
    EXPECT_EQ(leap[i][3], leap[i - 1][3] + 1) << "row " << i;
  }
}

namespace {
struct GloCase {
  const char* what;
  int week, sec;  // input GPS time close to the wanted one
  int gloMs;      // Moscow time of day, ms
  int noLeap;
  int wantWeek, wantSec;
};

// Moscow time of day in ms of h:m:s.
constexpr int moscowMs(int h, int m, int s) { return ((h * 60 + m) * 60 + s) * 1000; }
}  // namespace

TEST(GlonassTimeOfDay, UpdatetimePlacesTheTimeOfDayNextToTheGivenTime) {
  const int thu = 4 * 86400;  // 2009-01-01 in week 1512
  const int mon = 86400;      // Monday in week 1513 (January 2009)
  const GloCase cases[] = {
      // Worked example: 2009-01-01 12:00:00 GPS is 14:59:45 Moscow; 15:00:00 Moscow lies 15 s later.
      {"worked example", 1512, thu + 43200, moscowMs(15, 0, 0), 0, 1512, thu + 43215},
      {"worked example, no leap", 1512, thu + 43200, moscowMs(15, 0, 0), 1, 1512, thu + 43200},
      // Worked examples of the Moscow day change.
      {"to next day", 1513, mon + 75590, moscowMs(0, 1, 0), 0, 1513, mon + 75675},
      {"to previous day", 1513, mon + 75630, moscowMs(23, 59, 0), 0, 1513, mon + 75555},
      // Day-change thresholds, Monday of week 1513 (GPS = Moscow - 3 h + 15 s): a time of day
      // up to 00:04:59.999 after an input later than 23:00:00, and one after 23:00:00.000
      // with an input up to 00:04:59 of the next day.
      {"23:00:01 with 00:04:59.999", 1513, mon + 72016, 299999, 0, 1513, mon + 75914},
      {"23:00:01 with 00:05:00", 1513, mon + 72016, 300000, 0, 1513, mon - 86400 + 75915},
      {"23:00:00 with 00:00:00", 1513, mon + 72015, 0, 0, 1513, mon - 86400 + 75615},
      {"00:04:59 with 23:00:00.001", 1513, mon + 75914, 82800001, 0, 1513, mon + 72015},
      {"00:05:00 with 23:00:00.001", 1513, mon + 75915, 82800001, 0, 1513, mon + 86400 + 72015},
      {"00:04:59 with 23:00:00", 1513, mon + 75914, moscowMs(23, 0, 0), 0, 1513, mon + 86400 + 72015},
      // Real data 2016-06-06: tb 00:15:00 UTC (03:15 Moscow) is 00:15:17 GPS; input 17 s early.
      {"real data tb", 1900, 86400 + 900, moscowMs(3, 15, 0), 0, 1900, 86400 + 917},
      {"real data tb, no leap", 1900, 86400 + 900, moscowMs(3, 15, 0), 1, 1900, 86400 + 900},
      // Noon GPS on the first days of the newer leap seconds, time of day exact:
      // the result is the input itself, or the input minus GPS-UTC without leap.
      {"2012-07-01", 1695, 43200, moscowMs(14, 59, 44), 0, 1695, 43200},
      {"2012-07-01 no leap", 1695, 43200, moscowMs(14, 59, 44), 1, 1695, 43200 - 16},
      {"2015-07-01", 1851, 3 * 86400 + 43200, moscowMs(14, 59, 43), 0, 1851, 3 * 86400 + 43200},
      {"2015-07-01 no leap", 1851, 3 * 86400 + 43200, moscowMs(14, 59, 43), 1, 1851, 3 * 86400 + 43200 - 17},
      {"2016-12-31", 1929, 6 * 86400 + 43200, moscowMs(14, 59, 43), 1, 1929, 6 * 86400 + 43200 - 17},
      {"2017-01-01", 1930, 43200, moscowMs(14, 59, 42), 0, 1930, 43200},
      {"2017-01-01 no leap", 1930, 43200, moscowMs(14, 59, 42), 1, 1930, 43200 - 18},
      // Calendar boundaries are compared at 00:00 Moscow while the leap second falls at
      // 03:00 Moscow: 01:00 Moscow on 2017-01-01 (22:00:17 GPS on 2016-12-31) is taken
      // with 18 s already and comes out one second late.
      {"between midnight and leap", 1929, 6 * 86400 + 79217, moscowMs(1, 0, 0), 0, 1929, 6 * 86400 + 79218},
      // Results outside the week move once into the neighbouring week.
      {"before week start", 1513, 100, moscowMs(2, 0, 0), 0, 1512, kWeek - 3585},
      {"after week end", 1512, kWeek - 100, moscowMs(4, 0, 0), 0, 1513, 3615},
  };
  for (const GloCase& c : cases) {
    int week = c.week;
    int sec = c.sec;
    updatetime(&week, &sec, c.gloMs, c.noLeap);
    EXPECT_EQ(week, c.wantWeek) << c.what;
    EXPECT_EQ(sec, c.wantSec) << c.what;
  }
}

TEST(GlonassTimeOfDay, UpdatetimeEndsOnAnyInput) {
  // Hostile values must finish without overflow (checked by the sanitizer builds).
  const int values[] = {INT_MIN, -604801, -1, 0, 1, 604800, INT_MAX};
  for (int w : values)
    for (int s : values)
      for (int ms : {INT_MIN, -1, 0, 299999, 82800001, INT_MAX})
        for (int flag : {0, 1}) {
          int week = w, sec = s;
          updatetime(&week, &sec, ms, flag);
        }
  SUCCEED();
}
