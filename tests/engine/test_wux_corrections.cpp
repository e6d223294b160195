// Satellite corrections and the reference-frame transformation: signs, units,
// antenna offset, the second evaluation time, the correction line and which
// stream writes the Clock RINEX and SP3 records.
#include <gtest/gtest.h>

#include <cmath>

#include <QDir>

#include "engine/wux.h"
#include "gnss/ephemeris.h"
#include "gnss/wuxutils.h"
#include "tests/common/testconf.h"
#include "tests/engine/test_wux_support.h"

using wuxtest::t_ephFixed;

namespace {

constexpr double kC = 299792458.0;  // m/s

NEWMAT::ColumnVector vec3(double x, double y, double z) {
  NEWMAT::ColumnVector v(3);
  v << x << y << z;
  return v;
}

// Precise record (m, s) against t_ephFixed: orbit offsets (broadcast minus
// precise, m) at T and T + dT in its R/A/C = X/Y/Z axes, clock correction (m).
NEWMAT::ColumnVector fixedRecord(const NEWMAT::ColumnVector& off1, const NEWMAT::ColumnVector& off2,
                                 double clockM, double rel, const NEWMAT::ColumnVector& antenna,
                                 double dT) {
  NEWMAT::ColumnVector rec(14);
  rec = 0.0;
  const NEWMAT::ColumnVector brdc = vec3(26.0e6, 0.0, 0.0);
  rec.Rows(1, 3) = brdc - off1 - antenna;
  rec(4) = 1.0e-4 + clockM / kC - rel;
  rec(5) = rel;
  rec.Rows(6, 8) = antenna;
  rec(9) = 0.5;
  rec(10) = 1.0;
  rec(11) = dT;
  rec.Rows(12, 14) = brdc - off2 - antenna;
  return rec;
}

}  // namespace

TEST(WuxCorrections, SignsUnitsOffsetAndRates) {
  testconf::useConfig({{"clkPort", "0"}});
  t_wux engine;
  const NEWMAT::ColumnVector antenna = vec3(0.3, -0.2, 1.1);
  const NEWMAT::ColumnVector off1 = vec3(0.25, -1.5, 0.75);
  const NEWMAT::ColumnVector off2 = vec3(0.40, -1.2, 0.60);

  struct Row {
    const char* name;
    bool CoM;
    double dT;
    double expectRates;  // 1: (off2 - off1) / dT, 0: zero rates
    double antennaSeen;  // 1: the antenna offset enters the difference
  };
  const Row rows[] = {
      {"antenna phase centre", false, 30.0, 1.0, 0.0},
      {"centre of mass: the offset is not added", true, 30.0, 1.0, 1.0},
      {"no time increment: rates 0, not a division by zero", false, 0.0, 0.0, 0.0},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    t_ephFixed eph("G05");
    const NEWMAT::ColumnVector rec = fixedRecord(off1, off2, 0.5, 2.0e-9, antenna, r.dT);
    ClockOrbit::SatData sd{};
    QString line;
    t_wuxTestAccess::processSatellite(engine, 1, "IGS05", r.CoM, &eph, 1489, 216000.0, "G05", rec,
                                      &sd, line);
    // With CoM set the precise centre of mass (antenna offset short) is compared.
    const NEWMAT::ColumnVector o1 = off1 + r.antennaSeen * antenna;
    const NEWMAT::ColumnVector o2 = off2 + r.antennaSeen * antenna;
    EXPECT_EQ(sd.Id, 5);
    EXPECT_EQ(sd.Iod, 80);
    EXPECT_NEAR(sd.Clock.C0, 0.5, 1e-6);
    EXPECT_NEAR(sd.Orbit.Radial, o1(1), 1e-6);
    EXPECT_NEAR(sd.Orbit.AlongTrack, o1(2), 1e-6);
    EXPECT_NEAR(sd.Orbit.CrossTrack, o1(3), 1e-6);
    const double dT = r.dT == 0.0 ? 1.0 : r.dT;
    EXPECT_NEAR(sd.Orbit.DotRadial, r.expectRates * (o2(1) - o1(1)) / dT, 1e-9);
    EXPECT_NEAR(sd.Orbit.DotAlongTrack, r.expectRates * (o2(2) - o1(2)) / dT, 1e-9);
    EXPECT_NEAR(sd.Orbit.DotCrossTrack, r.expectRates * (o2(3) - o1(3)) / dT, 1e-9);
    EXPECT_EQ(sd.Ura, 0.0);
    EXPECT_EQ(sd.Clock.C1, 0.0);
    // Evaluated at T, then at T + dT.
    ASSERT_EQ(eph.calls.size(), 2);
    EXPECT_EQ(eph.calls[0], qMakePair(1489, 216000.0));
    EXPECT_EQ(eph.calls[1], qMakePair(1489, 216000.0 + r.dT));
  }
}

TEST(WuxCorrections, SecondEvaluationCarriesIntoNextWeekOnlyPastItsEnd) {
  testconf::useConfig({{"clkPort", "0"}});
  t_wux engine;
  struct Row {
    double sec, dT;
    int week2;
    double sec2;
  };
  // An epoch 30 s before the end of the week.
  const Row rows[] = {{604770.0, 60.0, 1490, 30.0}, {604770.0, 30.0, 1489, 604800.0},
                      {10.0, -30.0, 1489, -20.0}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.dT);
    t_ephFixed eph("G05");
    NEWMAT::ColumnVector rec = fixedRecord(vec3(0, 0, 0), vec3(0, 0, 0), 0, 0, vec3(0, 0, 0), r.dT);
    ClockOrbit::SatData sd{};
    QString line;
    t_wuxTestAccess::processSatellite(engine, 1, "IGS05", true, &eph, 1489, r.sec, "G05", rec, &sd,
                                      line);
    ASSERT_EQ(eph.calls.size(), 2);
    EXPECT_EQ(eph.calls[1].first, r.week2);
    EXPECT_DOUBLE_EQ(eph.calls[1].second, r.sec2);
  }
}

TEST(WuxCorrections, CorrectionLineAndFileRecordsOfTheFirstStreamOnly) {
  const QString dir = testconf::uniqueName("out");
  ASSERT_TRUE(QDir().mkpath(dir));
  testconf::useConfig({{"clkPort", "0"}, {"rnxPath", dir}, {"sp3Path", dir}});
  t_wux engine;
  t_ephFixed eph("G05", 80);
  const NEWMAT::ColumnVector rec =
      fixedRecord(vec3(0.1, 0.2, 0.3), vec3(0.1, 0.2, 0.3), -1.25, 0.0, vec3(0, 0, 0), 30.0);
  ClockOrbit::SatData sd{};
  QString line;

  // A later stream writes no file records.
  t_wuxTestAccess::processSatellite(engine, 1, "IGS05", true, &eph, 1561, 130290.0, "G05", rec, &sd,
                                    line);
  EXPECT_TRUE(QDir(dir).entryList(QDir::Files).isEmpty());
  // Format "%c %d %.1f %s  %3d  %10.3f  %8.3f %8.3f %8.3f\n" with a blank first.
  EXPECT_EQ(line, "  1561 130290.0 G05   80      -1.250     0.100    0.200    0.300\n");

  t_wuxTestAccess::processSatellite(engine, 0, "IGS05", true, &eph, 1561, 130290.0, "G05", rec, &sd,
                                    line);
  const QStringList files = QDir(dir).entryList(QDir::Files);
  ASSERT_EQ(files.size(), 2);
  EXPECT_TRUE(files[0].endsWith(".clk"));
  EXPECT_TRUE(files[1].endsWith(".sp3"));
}

TEST(WuxCorrections, TransformationMovesOnlyThePrecisePosition) {
  testconf::useConfig({{"clkPort", "0"}});
  t_wux engine;
  const NEWMAT::ColumnVector rec =
      fixedRecord(vec3(0.1, 0.2, 0.3), vec3(0.1, 0.2, 0.3), 0.7, 0.0, vec3(0, 0, 0), 30.0);
  ClockOrbit::SatData igs{}, etrf{};
  QString line;
  t_ephFixed eph1("G05"), eph2("G05");
  t_wuxTestAccess::processSatellite(engine, 1, "IGS05", true, &eph1, 1561, 130290.0, "G05", rec, &igs,
                                    line);
  t_wuxTestAccess::processSatellite(engine, 1, "ETRF2000", true, &eph2, 1561, 130290.0, "G05", rec,
                                    &etrf, line);
  NEWMAT::ColumnVector moved = rec.Rows(1, 3);
  t_wuxTestAccess::crdTrafo(engine, 1561, moved, "ETRF2000");
  const NEWMAT::ColumnVector shift = moved - rec.Rows(1, 3);
  EXPECT_GT(std::sqrt(shift.SumSquare()), 0.01);
  // The broadcast position stays: the corrections change by minus the shift.
  EXPECT_NEAR(etrf.Orbit.Radial - igs.Orbit.Radial, -shift(1), 1e-7);
  EXPECT_NEAR(etrf.Orbit.AlongTrack - igs.Orbit.AlongTrack, -shift(2), 1e-7);
  EXPECT_NEAR(etrf.Orbit.CrossTrack - igs.Orbit.CrossTrack, -shift(3), 1e-7);
  EXPECT_DOUBLE_EQ(etrf.Clock.C0, igs.Clock.C0);
}

TEST(WuxTrafo, BuiltInSetsCustomKeysAndUnknownNames) {
  const NEWMAT::ColumnVector p = vec3(-24696089.750, 6422941.604, -6602103.618);
  auto trafo = [](t_wux& engine, int week, const NEWMAT::ColumnVector& x, const QString& sys) {
    NEWMAT::ColumnVector y = x;
    t_wuxTestAccess::crdTrafo(engine, week, y, sys);
    return y;
  };

  {
    testconf::useConfig({{"clkPort", "0"}});
    t_wux engine;
    // ETRF2000 at week 1043, one day after t0: the translation moves by under 0.005 mm.
    const NEWMAT::ColumnVector t = trafo(engine, 1043, vec3(0, 0, 0), "ETRF2000");
    EXPECT_NEAR(t(1), 0.0541, 5e-6);
    EXPECT_NEAR(t(2), 0.0502, 5e-6);
    EXPECT_NEAR(t(3), -0.0538, 5e-6);
    EXPECT_NE(t(3), -0.0538);  // the rate is applied
    // Without rates the week does not matter.
    for (const char* sys : {"SIRGAS2000", "SIRGAS95"}) {
      const NEWMAT::ColumnVector a = trafo(engine, 1043, p, sys);
      const NEWMAT::ColumnVector b = trafo(engine, 1900, p, sys);
      for (int k = 1; k <= 3; ++k) EXPECT_DOUBLE_EQ(a(k), b(k)) << sys;
    }
    // NAD83: constant within a week, different in the next one.
    const NEWMAT::ColumnVector n0 = trafo(engine, 1900, vec3(0, 0, 0), "NAD83");
    EXPECT_NEAR(n0(3), -0.521 - 0.0013 * ((1900 - 1042.857142857143) / 365.2422 * 7.0 + 3.0), 1e-12);
    EXPECT_NE(trafo(engine, 1901, vec3(0, 0, 0), "NAD83")(3), n0(3));
    // Names without a set leave the position exactly as it was.
    for (const char* sys : {"", "ITRF2014", "etrf2000"}) {
      const NEWMAT::ColumnVector same = trafo(engine, 1900, p, sys);
      for (int k = 1; k <= 3; ++k) EXPECT_EQ(same(k), p(k)) << sys;
    }
    // Custom without its keys: identity up to rounding.
    const NEWMAT::ColumnVector c = trafo(engine, 1900, p, "Custom");
    for (int k = 1; k <= 3; ++k) EXPECT_NEAR(c(k), p(k), 1e-8);
  }

  {
    // Custom keys equal to the ETRF2000 set give the built-in result (key order).
    testconf::useConfig({{"clkPort", "0"},
                         {"trafo_dx", "0.0541"}, {"trafo_dy", "0.0502"}, {"trafo_dz", "-0.0538"},
                         {"trafo_dxr", "-0.0002"}, {"trafo_dyr", "0.0001"}, {"trafo_dzr", "-0.0018"},
                         {"trafo_ox", "0.000891"}, {"trafo_oy", "0.00539"}, {"trafo_oz", "-0.008712"},
                         {"trafo_oxr", "0.000081"}, {"trafo_oyr", "0.00049"}, {"trafo_ozr", "-0.000792"},
                         {"trafo_sc", "0.4"}, {"trafo_scr", "0.08"}, {"trafo_t0", "2000.0"}});
    t_wux engine;
    const NEWMAT::ColumnVector a = trafo(engine, 1900, p, "Custom");
    const NEWMAT::ColumnVector b = trafo(engine, 1900, p, "ETRF2000");
    for (int k = 1; k <= 3; ++k) EXPECT_DOUBLE_EQ(a(k), b(k));
  }

  {
    // Rotation signs and scale: oz 1", oy 2" and 1000 ppb on a point on the X axis give
    // (s R, s R rz, -s R ry) with rz, ry in radians.
    testconf::useConfig({{"clkPort", "0"}, {"trafo_oz", "1"}, {"trafo_oy", "2"}, {"trafo_sc", "1000"},
                         {"trafo_t0", "2000"}});
    t_wux engine;
    const double R = 26.0e6;
    const double s = 1.0 + 1.0e-6;
    const NEWMAT::ColumnVector r = trafo(engine, 1900, vec3(R, 0, 0), "Custom");
    EXPECT_NEAR(r(1), s * R, 1e-6);
    EXPECT_NEAR(r(2), s * R * 1.0 / 206264.80624709636, 1e-6);
    EXPECT_NEAR(r(3), -s * R * 2.0 / 206264.80624709636, 1e-6);
  }
}

TEST(WuxTrafo, EverySetAtOnePointAndEpochToATenthOfAMillimetre) {
  // Expected positions computed apart from this code, in exact rational arithmetic
  // (python3 fractions), from the parameter table of the reference systems:
  //   dt = (week - 1042.857142857143) / 365.2422 * 7 + 2000 - t0           (years)
  //   T  = (dxr dt + dx, dyr dt + dy, dzr dt + dz)                          (m)
  //   r  = ((oxr dt + ox), (oyr dt + oy), (ozr dt + oz)) / 206264.80624709636 (rad)
  //   s  = 1 + sc 1e-9 + scr dt 1e-9
  //   x' = s (x - rz y + ry z) + Tx,  y' = s (rz x + y - rx z) + Ty,  z' = s (-ry x + rx y + z) + Tz
  // at GPS week 1900 (2016-06-06) and the point P (a GPS satellite, m) below. Parameters in
  // the order dx dy dz (m), dxr dyr dzr (m/y), ox oy oz ("), oxr oyr ozr ("/y), sc (ppb),
  // scr (ppb/y), t0 (y); intermediate values rounded for the comment only.
  const NEWMAT::ColumnVector P = vec3(-24696089.750, 6422941.604, -6602103.618);
  const int week = 1900;
  // Custom: every key a different value, so that a key read into the wrong parameter shows.
  const QMap<QString, QString> custom = {
      {"trafo_dx", "0.11"},    {"trafo_dy", "-0.22"},    {"trafo_dz", "0.33"},
      {"trafo_dxr", "0.001"},  {"trafo_dyr", "-0.002"},  {"trafo_dzr", "0.003"},
      {"trafo_ox", "0.01"},    {"trafo_oy", "-0.02"},    {"trafo_oz", "0.03"},
      {"trafo_oxr", "0.0004"}, {"trafo_oyr", "-0.0005"}, {"trafo_ozr", "0.0006"},
      {"trafo_sc", "1.5"},     {"trafo_scr", "-0.07"},   {"trafo_t0", "2005.0"}};
  struct Row {
    const char* system;
    double x, y, z;  // m
  };
  const Row rows[] = {
      // 0.0541 0.0502 -0.0538, -0.0002 0.0001 -0.0018, 0.000891 0.00539 -0.008712,
      // 0.000081 0.00049 -0.000792, 0.4, 0.08, 2000.0: dt 16.427455535,
      // T (0.0508145, 0.0518427, -0.0833694), r (1.077074e-08, 6.515631e-08, -1.053139e-07),
      // s - 1 = 1.714196e-09
      {"ETRF2000", -24696089.49526, 6422944.33880, -6602102.03440},
      // 0.9963 -1.9024 -0.521, 0.0005 -0.0006 -0.0013, 0.025915 0.009426 0.011599,
      // 0.000067 -0.000757 -0.000051, 0.78, -0.1, 1997.0: dt 19.427455535,
      // T (1.0060137, -1.9140565, -0.5462557), r (1.319500e-07, -2.560099e-08, 5.143000e-08),
      // s - 1 = -1.162746e-09
      {"NAD83", -24696088.87658, 6422939.28350, -6602103.94132},
      // 0.07167 0.00486 -0.04711, -0.00342 0.00055 0.00136, 0.0091362 0.0093086 0.0091599,
      // 0.0014652 0.0011005 0.001148, -8.239, -0.212, 2000.0: dt 16.427455535,
      // T (0.0154881, 0.0138951, -0.0247687), r (1.609858e-07, 1.327760e-07, 1.358381e-07),
      // s - 1 = -1.172162e-08
      {"GDA94", -24696091.19411, 6422939.25078, -6602099.25233},
      // -0.0051 -0.0065 -0.0099, 0 0 0, 0.00015 0.00002 0.000021, 0 0 0, 0, 0, 0.0:
      // dt 2016.427455535 (no rates), r (7.272205e-10, 9.696274e-11, 1.018109e-10), s - 1 = 0
      {"SIRGAS2000", -24696089.75639, 6422941.59979, -6602103.62083},
      // 0.0077 0.0058 -0.0138, 0 0 0, 0 0 -0.00003, 0 0 0, 1.57, 0, 0.0:
      // dt 2016.427455535 (no rates), r (0, 0, -1.454441e-10), s - 1 = 1.57e-09
      {"SIRGAS95", -24696089.78014, 6422941.62348, -6602103.64217},
      // the keys above: dt 11.427455535, T (0.1214275, -0.2428549, 0.3642824),
      // r (7.064212e-08, -1.246637e-07, 1.786852e-07), s - 1 = 7.000781e-10
      {"Custom", -24696089.97050, 6422937.41920, -6602105.88331},
  };
  QMap<QString, QString> conf = custom;
  conf["clkPort"] = "0";
  testconf::useConfig(conf);
  t_wux engine;
  for (const Row& r : rows) {
    SCOPED_TRACE(r.system);
    NEWMAT::ColumnVector y = P;
    t_wuxTestAccess::crdTrafo(engine, week, y, r.system);
    EXPECT_NEAR(y(1), r.x, 1e-4);
    EXPECT_NEAR(y(2), r.y, 1e-4);
    EXPECT_NEAR(y(3), r.z, 1e-4);
  }
}
