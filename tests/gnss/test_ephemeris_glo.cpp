// GLONASS broadcast ephemeris: record reading with the UTC epoch moved to GPS
// time, the force model, the resumed integration, issue of data.
#include <gtest/gtest.h>

#include <QFile>
#include <QMap>

#include <cmath>

#include "gnss/ephemeris.h"
#include "gnss/wuxutils.h"
#include "test_ephemeris_support.h"

using NEWMAT::ColumnVector;

namespace {

t_ephGloProbe readGlo(const QStringList& lines) {
  t_ephGloProbe eph;
  eph.read(lines);
  return eph;
}

// n Runge-Kutta steps of the force model from a state at t0 to t1,
// independent of the class's own loop.
ColumnVector integrate(ColumnVector y, double t0, double t1, int n) {
  const double h = (t1 - t0) / n;
  for (int k = 0; k < n; ++k) {
    y = rungeKutta4(t0, y, h, t_ephGlo::glo_deriv);
    t0 += h;
  }
  return y;
}

}  // namespace

TEST(EphGloRead, ExampleRecordFillsEveryField) {
  // Worked example record R04, UTC 2008-07-22 08:15:14 with 14 leap seconds:
  // GPS week 1489, 202528 s.
  const t_ephGloProbe e = readGlo(gloExampleRecord());
  EXPECT_EQ(e.prn(), "R04");
  EXPECT_EQ(e._gpsWeek, 1489);
  EXPECT_EQ(e._gpsSeconds, 202528.0);
  EXPECT_EQ(e._leapSeconds, 14.0);
  EXPECT_EQ(e._tau, -4.76110726595e-05);  // the record's -TauN, negated
  EXPECT_EQ(e._gamma, 0.0);
  EXPECT_EQ(e._frameTime, 28860.0);
  EXPECT_EQ(e._xPos, -1.76267827148e+04);
  EXPECT_EQ(e._xVel, -4.64202880859e-01);
  EXPECT_EQ(e._xAcc, 1.86264514923e-09);
  EXPECT_EQ(e._health, 0.0);
  EXPECT_EQ(e._yPos, -1.79631489258e+04);
  EXPECT_EQ(e._yVel, -3.41343879700e-01);
  EXPECT_EQ(e._yAcc, -2.79396772385e-09);
  EXPECT_EQ(e._frequencyNumber, 6.0);
  EXPECT_EQ(e._zPos, -4.20270556641e+03);
  EXPECT_EQ(e._zVel, 3.50097942352e+00);
  EXPECT_EQ(e._zAcc, 0.0);
  EXPECT_EQ(e._age, 0.0);
  // The integration starts at the epoch, in metres.
  EXPECT_EQ(e._stateTime, 202528.0);
  ASSERT_EQ(e._state.Nrows(), 6);
  const double state[] = {-1.76267827148e+07, -1.79631489258e+07, -4.20270556641e+06,
                          -4.64202880859e+02, -3.41343879700e+02, 3.50097942352e+03};
  for (int k = 0; k < 6; ++k) EXPECT_DOUBLE_EQ(e._state(k + 1), state[k]) << k;
  EXPECT_EQ(e.IOD(), 45);  // 11:15:14 Moscow time is quarter hour 45
}

TEST(EphGloRead, EpochToGpsTime) {
  struct {
    const char* name;
    const char* epoch;
    int week;
    double seconds;
    double leap;
  } const cases[] = {
      {"worked example", "2008 07 22 08 15 14", 1489, 202528, 14},
      {"two-digit year", "08 07 22 08 15 14", 1489, 202528, 14},
      {"fraction of the second kept", "2008 07 22 08 15 14.5", 1489, 202528.5, 14},
      // Saturday 23:59:50 UTC with 15 leap seconds is 5 s into the next GPS week.
      {"week carry", "2009 01 03 23 59 50", 1513, 5, 15},
      // Leap-second table rows beyond 2009 (GPS-UTC 16 from 2012-07-01, 17
      // from 2015-07-01, 18 from 2017-01-01).
      {"2012 after the leap", "2012 07 01 00 00 00", 1695, 16, 16},
      {"2015 before the leap", "2015 06 30 00 00 00", 1851, 172816, 16},
      {"2016", "2016 06 06 00 15 00", 1900, 87317, 17},
      {"2017 after the leap", "2017 01 01 00 00 00", 1930, 18, 18},
      {"impossible date", "2008 02 30 00 00 00", 0, 0, 0},
  };
  for (const auto& c : cases) {
    QStringList lines = gloExampleRecord();
    lines[0] = QString("R04 %1  4.76110726595e-05  0.0  2.886e+04").arg(c.epoch);
    const t_ephGloProbe e = readGlo(lines);
    EXPECT_EQ(e._gpsWeek, c.week) << c.name;
    EXPECT_DOUBLE_EQ(e._gpsSeconds, c.seconds) << c.name;
    EXPECT_EQ(e._leapSeconds, c.leap) << c.name;
    EXPECT_EQ(e._stateTime, e._gpsSeconds) << c.name;
  }
}

TEST(EphGloRead, RealRecordsOf2016) {
  // Real data 2016-06-06 (brdc1580.16g, UTC epochs, GPS-UTC 17 s): the
  // records at 00:15:00 UTC are at 00:15:17 GPS time, week 1900 day 1.
  const QString dir = QString(WUX_SHARED_DIR) + "/data/real/";
  const QList<QStringList> records = rinex2Records(dir + "brdc1580.16g", 'R', 3);
  if (records.isEmpty()) GTEST_SKIP() << "real data missing";
  for (const QStringList& rec : records) {
    const t_ephGloProbe e = readGlo(rec);
    EXPECT_EQ(e._gpsWeek, 1900) << rec[0].toStdString();
    EXPECT_EQ(e._gpsSeconds, 86400.0 + 900.0 + 17.0) << rec[0].toStdString();
    EXPECT_EQ(e._leapSeconds, 17.0);
    EXPECT_EQ(e.IOD(), 13) << rec[0].toStdString();  // 03:15 Moscow time
  }
  // R01's first record: values run together on signs in RINEX 2.
  const t_ephGloProbe r01 = readGlo(records[0]);
  EXPECT_EQ(r01.prn(), "R01");
  EXPECT_EQ(r01._tau, 0.142809003591e-03);
  EXPECT_EQ(r01._frameTime, 30.0);
  EXPECT_EQ(r01._xPos, -0.655342626953e+04);
  EXPECT_EQ(r01._xVel, -0.518354415894e+00);
  EXPECT_EQ(r01._frequencyNumber, 1.0);
}

TEST(EphGloRead, HostileBytes) {
  QStringList hostile;
  QString junk;
  for (int i = 0; i < 4096; ++i) junk += QChar(ushort((i * 104729) % 65536));
  hostile << junk << QString(100000, '-') << "R" << QString(2, QChar(0));
  t_ephGloProbe e = readGlo(hostile);
  ColumnVector xc(4), vv(3);
  e.position(e._gpsWeek, e._gpsSeconds + 60.0, xc, vv);
  e.IOD();
  SUCCEED();
}

TEST(EphGloDeriv, ForceModelTerms) {
  // At (7000 km, 0, 0), at rest: central gravity, J2 in the equator plane and
  // the centrifugal term; nothing depends on the time argument.
  ColumnVector s(6);
  s << 7.0e6 << 0.0 << 0.0 << 0.0 << 0.0 << 0.0;
  const ColumnVector d = t_ephGlo::glo_deriv(0.0, s);
  const double r = 7.0e6;
  const double central = -3.9860044e14 / (r * r);
  const double j2 = 1.5 * -1.08263e-3 * 3.9860044e14 * 6378136.0 * 6378136.0 / std::pow(r, 4);
  const double centrifugal = 7.292115e-5 * 7.292115e-5 * r;
  EXPECT_NEAR(d(4), central + j2 + centrifugal, 1e-12);
  EXPECT_EQ(d(5), 0.0);
  EXPECT_EQ(d(6), 0.0);

  // Coriolis and the z terms, and the time argument's irrelevance.
  ColumnVector m(6);
  m << -1.76e7 << -1.79e7 << -4.2e6 << -464.0 << -341.0 << 3501.0;
  const ColumnVector d1 = t_ephGlo::glo_deriv(0.0, m);
  const ColumnVector d2 = t_ephGlo::glo_deriv(1.0e6, m);
  for (int k = 1; k <= 6; ++k) EXPECT_EQ(d1(k), d2(k)) << k;
  for (int k = 1; k <= 3; ++k) EXPECT_EQ(d1(k), m(k + 3)) << k;
  const double rr = std::sqrt(m(1) * m(1) + m(2) * m(2) + m(3) * m(3));
  const double t1 = -3.9860044e14 / (rr * rr * rr);
  const double t2 = -2.633277576645831e25 / std::pow(rr, 5);
  const double q = 5.0 * m(3) * m(3) / (rr * rr);
  EXPECT_NEAR(d1(5), ((1 - q) * t2 + t1 + 5.3174941173225e-9) * m(2) - 1.458423e-4 * m(4),
              1e-12);
  EXPECT_NEAR(d1(6), ((3 - q) * t2 + t1) * m(3), 1e-12);
}

TEST(EphGloPosition, WorkedExampleWithResumedState) {
  // Worked example: 300 s after the epoch in 31 steps of 300/31 s, then 5 s
  // further in one step from the state left by the first call.
  t_ephGloProbe e = readGlo(gloExampleRecord());
  const ColumnVector start = e._state;
  ColumnVector xc(4), vv(3);
  e.position(1489, 202828.0, xc, vv);
  const double x1[] = {-17753163.080, -18047562.820, -3148250.573};
  const double v1[] = {-377.332, -221.958, 3527.457};
  for (int k = 0; k < 3; ++k) {
    EXPECT_NEAR(xc(k + 1), x1[k], 0.0005) << k;
    EXPECT_NEAR(vv(k + 1), v1[k], 0.0005) << k;
  }
  EXPECT_EQ(xc(4), 4.76110726595e-05);  // -tau, gamma is 0
  EXPECT_NEAR(e._stateTime, 202828.0, 1e-6);
  const double resumedFrom = e._stateTime;
  const ColumnVector ref31 = integrate(start, 202528.0, 202828.0, 31);
  for (int k = 1; k <= 6; ++k) EXPECT_EQ(e._state(k), ref31(k)) << k;

  e.position(1489, 202833.0, xc, vv);
  const double x2[] = {-17755045.996, -18048667.705, -3130612.344};
  for (int k = 0; k < 3; ++k) EXPECT_NEAR(xc(k + 1), x2[k], 0.0005) << k;
  const ColumnVector ref1 = integrate(ref31, resumedFrom, 202833.0, 1);
  for (int k = 1; k <= 6; ++k) EXPECT_EQ(e._state(k), ref1(k)) << k;
}

TEST(EphGloPosition, StepCountFollowsTheDistance) {
  struct {
    double dt;
    int steps;
  } const cases[] = {{9.99, 1}, {10.0, 2}, {25.0, 3}, {-25.0, 3}, {60.0, 7}, {0.0, 1}};
  for (const auto& c : cases) {
    t_ephGloProbe e = readGlo(gloExampleRecord());
    const ColumnVector start = e._state;
    ColumnVector xc(4), vv(3);
    e.position(1489, 202528.0 + c.dt, xc, vv);
    const ColumnVector ref = integrate(start, 202528.0, 202528.0 + c.dt, c.steps);
    for (int k = 1; k <= 6; ++k) EXPECT_EQ(e._state(k), ref(k)) << c.dt << " " << k;
    EXPECT_NEAR(e._stateTime, 202528.0 + c.dt, 1e-9) << c.dt;
  }
}

TEST(EphGloPosition, AtTheStateTimeGivesTheRecord) {
  t_ephGloProbe e = readGlo(gloExampleRecord());
  e._gamma = 1e-12;
  ColumnVector xc(4), vv(3);
  e.position(1489, 202528.0, xc, vv);
  EXPECT_EQ(xc(1), e._xPos * 1000.0);
  EXPECT_EQ(xc(2), e._yPos * 1000.0);
  EXPECT_EQ(xc(3), e._zPos * 1000.0);
  EXPECT_EQ(vv(1), e._xVel * 1000.0);
  EXPECT_EQ(vv(3), e._zVel * 1000.0);
  EXPECT_EQ(e._stateTime, 202528.0);
  EXPECT_EQ(xc(4), 4.76110726595e-05);
  // The clock follows gamma from the record's epoch, not from the state time.
  e.position(1489, 202588.0, xc, vv);
  EXPECT_DOUBLE_EQ(xc(4), 1e-12 * 60.0 + 4.76110726595e-05);
}

TEST(EphGloPosition, ForwardsAndBackAsTheEngineAsks) {
  // Epoch T, then T + 60 s, then T again: the state returns to the first
  // result within the integration error (well below a millimetre).
  t_ephGloProbe e = readGlo(gloExampleRecord());
  ColumnVector a(4), va(3), b(4), vb(3);
  e.position(1489, 203000.0, a, va);
  e.position(1489, 203060.0, b, vb);
  e.position(1489, 203000.0, b, vb);
  for (int k = 1; k <= 3; ++k) {
    EXPECT_NEAR(a(k), b(k), 1e-4) << k;
    EXPECT_NEAR(va(k), vb(k), 1e-7) << k;
  }
  // Across a week end: the same instant from the next week.
  t_ephGloProbe f = readGlo(gloExampleRecord());
  f.position(1490, 203000.0 - 604800.0, b, vb);
  for (int k = 1; k <= 3; ++k) EXPECT_NEAR(a(k), b(k), 1e-6) << k;
}

TEST(EphGloPosition, RestartsFromTheRecordWhenItsEpochIsNearer) {
  // A first call moves the state (a stray epoch a day early, say); the second
  // call starts from whichever of the record's epoch and the moved state is
  // nearer, the state when both are equally near. Offsets from the epoch, s.
  struct {
    const char* name;
    double first, second;
    bool fromRecord;
  } const cases[] = {
      {"back near the epoch after a day early", -86000.0, 300.0, true},
      {"beyond a day from the state, near the epoch", -86000.0, 600.0, true},
      {"a day later, then back", 86400.0, -60.0, true},
      {"state nearer", 600.0, 660.0, false},
      {"state nearer going back", 600.0, 420.0, false},
      {"record nearer going back", 600.0, 240.0, true},
      {"equally near", 8.0, 4.0, false},
  };
  for (const auto& c : cases) {
    t_ephGloProbe e = readGlo(gloExampleRecord());
    const ColumnVector start = e._state;
    ColumnVector xc(4), vv(3);
    e.position(1489, 202528.0 + c.first, xc, vv);
    const ColumnVector moved = e._state;
    const double movedTime = e._stateTime;
    e.position(1489, 202528.0 + c.second, xc, vv);

    const double from = c.fromRecord ? 202528.0 : movedTime;
    const double to = 202528.0 + c.second;
    const ColumnVector ref =
        integrate(c.fromRecord ? start : moved, from, to, int(std::fabs(to - from) / 10.0) + 1);
    for (int k = 1; k <= 6; ++k) EXPECT_EQ(e._state(k), ref(k)) << c.name << " " << k;
    for (int k = 1; k <= 3; ++k) EXPECT_EQ(xc(k), ref(k)) << c.name << " " << k;
    EXPECT_NEAR(e._stateTime, to, 1e-6) << c.name;
  }
}

TEST(EphGloPosition, FarRequestsAreNotIntegrated) {
  // A record years away from the requested time (a wrong year, say) must not
  // cost millions of steps: beyond one day nothing is integrated, the orbit
  // is given as zeros, the clock as usual, and the state stays for later
  // calls at normal distances.
  t_ephGloProbe e = readGlo(gloExampleRecord());
  const ColumnVector start = e._state;
  ColumnVector xc(4), vv(3);
  e.position(1489 + 520, 202528.0, xc, vv);  // ten years later
  for (int k = 1; k <= 3; ++k) {
    EXPECT_EQ(xc(k), 0.0);
    EXPECT_EQ(vv(k), 0.0);
  }
  EXPECT_EQ(xc(4), 4.76110726595e-05);
  EXPECT_EQ(e._stateTime, 202528.0);
  for (int k = 1; k <= 6; ++k) EXPECT_EQ(e._state(k), start(k));

  e.position(1489, std::nan(""), xc, vv);
  EXPECT_EQ(e._stateTime, 202528.0);

  // One day is still integrated.
  e.position(1489, 202528.0 + 86400.0, xc, vv);
  EXPECT_NEAR(e._stateTime, 202528.0 + 86400.0, 1e-6);
  EXPECT_GT(std::sqrt(xc(1) * xc(1) + xc(2) * xc(2) + xc(3) * xc(3)), 2.0e7);

  // Output vectors shorter than needed are grown, never written past.
  ColumnVector small(1), smallV(1);
  e.position(1489, 202528.0 + 86410.0, small, smallV);
  EXPECT_EQ(small.Nrows(), 4);
  EXPECT_EQ(smallV.Nrows(), 3);
}

TEST(EphGloIOD, QuarterHourOfTheMoscowDay) {
  struct {
    const char* epoch;
    int iod;
  } const cases[] = {
      {"2008 07 22 08 15 14", 45},  // worked example
      {"2008 07 22 08 14 59", 44},
      {"2008 07 22 20 45 00", 95},  // 23:45 Moscow time
      {"2008 07 22 21 00 00", 0},   // midnight Moscow time
      {"2016 06 06 00 15 00", 13},  // real data day, 17 leap seconds
  };
  for (const auto& c : cases) {
    QStringList lines = gloExampleRecord();
    lines[0] = QString("R04 %1 0 0 0").arg(c.epoch);
    EXPECT_EQ(readGlo(lines).IOD(), c.iod) << c.epoch;
  }
}

TEST(EphGloRealData, BroadcastAgreesWithPreciseOrbit) {
  // Real data 2016-06-06: records of 00:15:00 UTC (00:15:17 GPS) against the
  // GFZ SP3 at 00:15:00 GPS, 17 s earlier (km, centre of mass). The data
  // README finds the broadcast state within 10 m for all but a few bad
  // records; none of those is at this epoch.
  const QString dir = QString(WUX_SHARED_DIR) + "/data/real/";
  const QList<QStringList> records = rinex2Records(dir + "brdc1580.16g", 'R', 30);
  QFile sp3(dir + "gbm19001.sp3");
  if (records.isEmpty() || !sp3.open(QIODevice::ReadOnly)) GTEST_SKIP() << "real data missing";
  QMap<QString, ColumnVector> precise;
  bool atEpoch = false;
  while (!sp3.atEnd()) {
    const QString line = QString::fromLatin1(sp3.readLine());
    if (line.startsWith("*")) {
      if (atEpoch) break;
      atEpoch = line.startsWith("*  2016  6  6  0 15  0.0");
    } else if (atEpoch && line.startsWith("PR")) {
      const QStringList f = line.mid(4).split(' ', Qt::SkipEmptyParts);
      ColumnVector x(3);
      for (int k = 0; k < 3; ++k) x(k + 1) = f[k].toDouble() * 1000.0;
      precise["R" + line.mid(2, 2)] = x;
    }
  }
  int compared = 0;
  for (const QStringList& rec : records) {
    t_ephGloProbe e = readGlo(rec);
    if (e._gpsSeconds != 87317.0 || !precise.contains(e.prn())) continue;
    ColumnVector xc(4), vv(3);
    e.position(1900, 87300.0, xc, vv);
    const ColumnVector d = xc.Rows(1, 3) - precise[e.prn()];
    EXPECT_LT(d.NormFrobenius(), 10.0) << e.prn().toStdString();
    ++compared;
  }
  EXPECT_GT(compared, 10);
}
