// GPS broadcast ephemeris: record reading, orbit and clock, issue of data.
#include <gtest/gtest.h>

#include <QFile>
#include <QMap>

#include <cmath>
#include <limits>
#include <memory>

#include "gnss/ephemeris.h"
#include "test_ephemeris_support.h"

using NEWMAT::ColumnVector;

namespace {

t_ephGPSProbe readGPS(const QStringList& lines) {
  t_ephGPSProbe eph;
  eph.read(lines);
  return eph;
}

}  // namespace

TEST(EphGPSRead, ExampleRecordFillsEveryField) {
  // Worked example record; the epoch 2008-07-22 12:00:00 is week 1489, 216000 s.
  const t_ephGPSProbe e = readGPS(gpsExampleRecord());
  EXPECT_EQ(e.prn(), "G32");
  EXPECT_EQ(e._gpsWeek, 1489);
  EXPECT_EQ(e._gpsSeconds, 216000.0);
  EXPECT_EQ(e._toc, 216000.0);
  EXPECT_EQ(e._clockBias, 3.08818183839e-04);
  EXPECT_EQ(e._clockDrift, 2.72848410532e-12);
  EXPECT_EQ(e._clockDriftRate, 0.0);
  EXPECT_EQ(e._iode, 11.0);
  EXPECT_EQ(e._crs, -4.00312500000e+01);
  EXPECT_EQ(e._deltaN, 4.63269297026e-09);
  EXPECT_EQ(e._m0, 9.74027926504e-01);
  EXPECT_EQ(e._cuc, -2.19419598579e-06);
  EXPECT_EQ(e._e, 1.39143558918e-02);
  EXPECT_EQ(e._cus, 8.25151801109e-06);
  EXPECT_EQ(e._sqrtA, 5.15381674576e+03);
  EXPECT_EQ(e._toe, 216000.0);
  EXPECT_EQ(e._cic, -8.56816768646e-08);
  EXPECT_EQ(e._omega0, -3.26801342873e-02);
  EXPECT_EQ(e._cis, -2.94297933578e-07);
  EXPECT_EQ(e._i0, 9.68688494953e-01);
  EXPECT_EQ(e._crc, 2.30468750000e+02);
  EXPECT_EQ(e._omega, -1.30607654294e+00);
  EXPECT_EQ(e._omegaDot, -8.26105839196e-09);
  EXPECT_EQ(e._idot, -3.62872257943e-10);
  EXPECT_EQ(e._l2Codes, 1.0);
  EXPECT_EQ(e._l2pFlag, 0.0);
  EXPECT_EQ(e._ura, 2.0);
  EXPECT_EQ(e._health, 0.0);
  EXPECT_EQ(e._tgd, -2.79396772385e-09);
  EXPECT_EQ(e._iodc, 11.0);
  EXPECT_EQ(e._tot, 0.0);
  EXPECT_EQ(e.IOD(), 11);
}

// Line 2 carries IODE, Crs, delta n, M0: the text of that line against the
// four values read.
struct t_lineCase {
  const char* name;
  const char* line;
  double v[4];
};

TEST(EphGPSRead, LineSyntax) {
  const t_lineCase cases[] = {
      {"blank separated", " 1.5 -2.5 3e2 4E-1", {1.5, -2.5, 300, 0.4}},
      {"run together on a sign", "1.5-2.5e+01+3.0-4", {1.5, -25, 3, -4}},
      {"missing values read 0", "  7.0", {7, 0, 0, 0}},
      {"empty line", "", {0, 0, 0, 0}},
      {"a word zeroes the rest", "1.0 abc 2.0 3.0", {1, 0, 0, 0}},
      {"word first", "x1 2 3 4", {0, 0, 0, 0}},
      {"fifth value unread", "1 2 3 4 5", {1, 2, 3, 4}},
      {"second dot starts a value", "1.2.3 4 5", {1.2, 0.3, 4, 5}},
      {"incomplete exponent ends the value", "1e 2", {1, 0, 0, 0}},
      {"D exponent is not a number", "1.0D+01 2", {1, 0, 0, 0}},
      {"lone sign", "- 1 2", {0, 0, 0, 0}},
      {"not-a-number text", "nan 1 inf 2", {0, 0, 0, 0}},
      {"overflow is unreadable", "1 1e999 3", {1, 0, 0, 0}},
      {"underflow reads 0", "1e-999 2 3 4", {0, 2, 3, 4}},
      {"leading dot and trailing dot", ".5 5. -.25 +7", {0.5, 5, -0.25, 7}},
      {"tabs and control bytes", "\t1\t2\x01 3", {1, 2, 0, 0}},
  };
  for (const auto& c : cases) {
    QStringList lines = gpsExampleRecord();
    lines[1] = QString::fromLatin1(c.line);
    const t_ephGPSProbe e = readGPS(lines);
    EXPECT_EQ(e._iode, c.v[0]) << c.name;
    EXPECT_EQ(e._crs, c.v[1]) << c.name;
    EXPECT_EQ(e._deltaN, c.v[2]) << c.name;
    EXPECT_EQ(e._m0, c.v[3]) << c.name;
    EXPECT_EQ(e._cuc, -2.19419598579e-06) << c.name << ": the next line is read on its own";
  }
}

// A record is complete when every number its lines must hold reads as one:
// line 1's epoch and three clock terms, four numbers on each further line but
// the GPS line 8, whose transmission time is the only one read. The rule is
// the base class's, so GLONASS records stand in the same table.
TEST(EphRead, CompleteOnlyWhenEveryNumberReads) {
  const QStringList gps = gpsExampleRecord();
  const QStringList glo = gloExampleRecord();
  const auto with = [](QStringList lines, int line, const QString& text) {
    lines[line] = text;
    return lines;
  };
  const auto cut = [](QStringList lines, int length) {
    for (QString& line : lines) line.truncate(length);
    return lines;
  };
  const QString blank(80, ' ');
  struct Row {
    const char* name;
    QStringList lines;
    bool glonass;
    bool complete;
  };
  const QList<Row> rows = {
      {"GPS example", gps, false, true},
      {"GLONASS example", glo, true, true},
      {"line ends kept, as the client passes the lines", [&] {
         QStringList l = gps;
         for (QString& line : l) line += "\r\n";
         return l;
       }(), false, true},
      {"GPS line 8 with its transmission time only", with(gps, 7, "     1.0e+03"), false, true},
      {"a fifth number and values run together on a sign", with(gps, 1, " 1.5-2.5e+01+3.0-4 5"), false, true},
      {"tabs between the values", with(gps, 4, "\t1\t2\t3\t4"), false, true},
      {"a number too small for a double reads 0", with(gps, 2, " 1e-999 2 3 4"), false, true},
      {"a field missing at the end of a line", with(gps, 2, gps[2].left(61)), false, false},
      {"a clock term missing", with(gps, 0, "G32 2008 07 22 12 00 00  3.0e-04  2.7e-12"), false, false},
      {"an epoch value missing", with(gps, 0, "G32 2008 07 22 12 00  3.0e-04  2.7e-12  0.0"), false, false},
      {"a D exponent", with(gps, 4, QString(gps[4]).replace("e+02", "D+02")), false, false},
      {"a word in place of a number", with(gps, 5, " 1.0 abc 2.0 3.0"), false, false},
      {"a number too large for a double", with(gps, 6, " 1 1e999 3 4"), false, false},
      {"GPS line 8 empty", with(gps, 7, ""), false, false},
      {"first line and blank lines", QStringList{gps[0]} + QStringList(7, blank), false, false},
      {"lines cut short", cut(gps, 42), false, false},
      {"7 of 8 lines", gps.mid(0, 7), false, false},
      {"GLONASS line 4 a RINEX header line",
       with(glo, 3, "     3.04           N: GNSS NAV DATA    M: MIXED            RINEX VERSION / TYPE"), true,
       false},
      {"GLONASS age of information missing", with(glo, 3, glo[3].left(61)), true, false},
      {"3 of 4 GLONASS lines", glo.mid(0, 3), true, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    std::unique_ptr<t_eph> eph(row.glonass ? static_cast<t_eph*>(new t_ephGlo) : new t_ephGPS);
    EXPECT_FALSE(eph->complete());  // nothing read yet
    eph->read(row.lines);
    EXPECT_EQ(eph->complete(), row.complete);
  }
}

TEST(EphGPSRead, EpochOfTheFirstLine) {
  struct {
    const char* epoch;
    int week;
    double seconds;
  } const cases[] = {
      {"2008 07 22 12 00 00", 1489, 216000},  // worked example
      {"08 07 22 12 00 00", 1489, 216000},    // two-digit year
      {"8 7 22 12 0 30.9", 1489, 216030},     // the fraction of the second is dropped
      {"2009 01 04 00 00 00", 1513, 0},       // a Sunday starts a week
      {"2016 06 06 00 00 00", 1900, 86400},   // real data day: week 1900 day 1
      // impossible dates and times count as the GPS time origin
      {"2008 13 01 00 00 00", 0, 0},
      {"2008 02 30 00 00 00", 0, 0},
      {"2008 07 22 24 00 00", 0, 0},
      {"2008 07 22 12 60 00", 0, 0},
      {"2008 07 22 12 00 60", 0, 0},
      {"1e300 -1e300 7 1 2 3", 0, 0},
      {"1979 12 31 00 00 00", 0, 0},
      {"2101 01 01 00 00 00", 0, 0},
      {"2100 12 31 00 00 00", 6312, 432000},  // the last year taken as possible, a Friday
  };
  for (const auto& c : cases) {
    QStringList lines = gpsExampleRecord();
    lines[0] = QString("G05 %1  1.0e-04 0 0").arg(c.epoch);
    const t_ephGPSProbe e = readGPS(lines);
    EXPECT_EQ(e._gpsWeek, c.week) << c.epoch;
    EXPECT_EQ(e._gpsSeconds, c.seconds) << c.epoch;
    EXPECT_EQ(e._toc, e._gpsSeconds) << c.epoch;
    EXPECT_EQ(e._clockBias, 1.0e-04) << c.epoch;
  }
}

TEST(EphGPSRead, ShortAndLongRecordsAndHostileBytes) {
  // Lines after the 8th are ignored.
  QStringList longer = gpsExampleRecord();
  longer << "G01 2020 01 01 00 00 00 9 9 9";
  EXPECT_EQ(readGPS(longer).prn(), "G32");
  EXPECT_EQ(readGPS(longer)._gpsWeek, 1489);

  // Fewer lines leave the rest at 0.
  const t_ephGPSProbe shorter = readGPS(gpsExampleRecord().mid(0, 3));
  EXPECT_EQ(shorter._sqrtA, 5.15381674576e+03);
  EXPECT_EQ(shorter._toe, 0.0);
  EXPECT_EQ(readGPS({}).prn(), "");

  // Arbitrary bytes, embedded NULs and very long lines never crash.
  QStringList hostile;
  QString junk;
  for (int i = 0; i < 4096; ++i) junk += QChar(ushort((i * 7919) % 65536));
  hostile << junk << QString(100000, '9') << QString("1") + QString(5000, '0') + "e-5000"
          << QString(3, QChar(0)) + "1 2" << "-" << "+" << "." << "e5";
  const t_ephGPSProbe h = readGPS(hostile);
  ColumnVector xc(4), vv(3);
  h.position(1489, 216000.0, xc, vv);
  SUCCEED();
}

TEST(EphGPS, IsNewerThan) {
  struct {
    int w1;
    double s1;
    int w2;
    double s2;
    bool newer;
  } const cases[] = {
      {1489, 216000, 1489, 216000, false}, {1489, 216001, 1489, 216000, true},
      {1489, 215999, 1489, 216000, false}, {1490, 0, 1489, 604799, true},
      {1488, 604799, 1489, 0, false},
  };
  for (const auto& c : cases) {
    t_ephGPSProbe a, b;
    a._gpsWeek = c.w1;
    a._gpsSeconds = c.s1;
    b._gpsWeek = c.w2;
    b._gpsSeconds = c.s2;
    EXPECT_EQ(a.isNewerThan(&b), c.newer) << c.w1 << " " << c.s1;
    if (c.w1 == c.w2 && c.s1 == c.s2) {
      EXPECT_FALSE(b.isNewerThan(&a));
    }
  }
}

TEST(EphGPSPosition, WorkedExample) {
  // Expected values: worked example of the example record, printed to the
  // millimetre (and mm/s) and to 11 significant digits of the clock.
  const t_ephGPSProbe e = readGPS(gpsExampleRecord());
  struct {
    int week;
    double sec;
    double x[3], clk, v[3];
  } const cases[] = {
      {1489, 216000, {-24696089.750, 6422941.604, -6602103.618}, 3.0879160594e-04,
       {-916.329, -198.507, 3053.632}},
      {1489, 216300, {-24953939.551, 6364417.517, -5679848.793}, 3.0879167810e-04,
       {-802.456, -192.425, 3093.720}},
  };
  for (const auto& c : cases) {
    ColumnVector xc(4), vv(3);
    e.position(c.week, c.sec, xc, vv);
    for (int k = 0; k < 3; ++k) {
      EXPECT_NEAR(xc(k + 1), c.x[k], 0.0005) << c.sec << " axis " << k;
      EXPECT_NEAR(vv(k + 1), c.v[k], 0.0005) << c.sec << " axis " << k;
    }
    EXPECT_NEAR(xc(4), c.clk, 0.5e-14) << c.sec;
  }
}

TEST(EphGPSPosition, WeekCarryAndClockAtToc) {
  const t_ephGPSProbe e = readGPS(gpsExampleRecord());
  ColumnVector a(4), va(3), b(4), vb(3);
  e.position(1489, 223200.0, a, va);
  e.position(1490, -381600.0, b, vb);  // the same instant, counted from the next week
  for (int k = 1; k <= 4; ++k) EXPECT_NEAR(a(k), b(k), std::fabs(a(k)) * 1e-15) << k;
  for (int k = 1; k <= 3; ++k) EXPECT_NEAR(va(k), vb(k), std::fabs(va(k)) * 1e-12) << k;

  // At toc the clock is af0 less the relativistic term -2 r.v / c^2.
  ColumnVector x(4), v(3);
  e.position(1489, 216000.0, x, v);
  const double c = 299792458.0;
  const double rel = -2.0 * (x(1) * v(1) + x(2) * v(2) + x(3) * v(3)) / c / c;
  EXPECT_NEAR(x(4), 3.08818183839e-04 + rel, 1e-19);
  EXPECT_GT(std::fabs(rel), 1e-9);  // the term matters at this epoch
}

TEST(EphGPSPosition, OutputVectorsAreSizedAndCleared) {
  const t_ephGPSProbe e = readGPS(gpsExampleRecord());
  ColumnVector xc(2), vv(1);
  xc = 7.0;
  vv = 7.0;
  e.position(1489, 216000.0, xc, vv);
  ASSERT_EQ(xc.Nrows(), 4);
  ASSERT_EQ(vv.Nrows(), 3);
  EXPECT_NEAR(xc(1), -24696089.750, 0.0005);

  ColumnVector big(6);
  big = 7.0;
  ColumnVector bigV(5);
  bigV = 7.0;
  e.position(1489, 216000.0, big, bigV);
  EXPECT_EQ(big.Nrows(), 6);
  EXPECT_EQ(big(5), 0.0);
  EXPECT_EQ(big(6), 0.0);
  EXPECT_EQ(bigV(4), 0.0);
}

TEST(EphGPSPosition, OrbitsWithoutSolutionGiveZeros) {
  // A zero semi-major axis gives zeros by definition; eccentricities of 1 or
  // more and non-numbers have no elliptic solution and give zeros as well,
  // promptly (the Kepler iteration must not run on).
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  struct {
    const char* name;
    double sqrtA, e;
  } const cases[] = {
      {"zero sqrt(A)", 0.0, 0.0139}, {"e = 1", 5153.8, 1.0},      {"e = 1.5", 5153.8, 1.5},
      {"e = -1", 5153.8, -1.0},      {"e NaN", 5153.8, nan},      {"sqrt(A) NaN", nan, 0.01},
      {"sqrt(A) inf", inf, 0.01},
  };
  for (const auto& c : cases) {
    t_ephGPSProbe e = readGPS(gpsExampleRecord());
    e._sqrtA = c.sqrtA;
    e._e = c.e;
    ColumnVector xc(4), vv(3);
    xc = 1.0;
    vv = 1.0;
    e.position(1489, 216300.0, xc, vv);
    for (int k = 1; k <= 4; ++k) EXPECT_EQ(xc(k), 0.0) << c.name << " " << k;
    for (int k = 1; k <= 3; ++k) EXPECT_EQ(vv(k), 0.0) << c.name << " " << k;
  }
}

TEST(EphGPSPosition, HighEccentricityStillConverges) {
  // e = 0.99 converges slowly, slowest near apogee (230500 s: M close to pi,
  // some 2000 replacements); the iteration bound must leave room for it.
  // With every perturbation off, the orbit is a plain ellipse: the eccentric
  // anomaly recovered from the radius (and the sign of the radial velocity)
  // must satisfy Kepler's equation E - e sin E = M0 + n tk.
  t_ephGPSProbe e = readGPS(gpsExampleRecord());
  e._e = 0.99;
  e._crs = e._crc = e._cuc = e._cus = e._cic = e._cis = 0.0;
  e._deltaN = e._idot = e._omegaDot = 0.0;
  const double A = e._sqrtA * e._sqrtA;
  const double n = std::sqrt(3.986005e14 / (A * A * A));
  for (double t : {216000.0, 222000.0, 230500.0}) {
    ColumnVector xc(4), vv(3);
    e.position(1489, t, xc, vv);
    const double r = std::sqrt(xc(1) * xc(1) + xc(2) * xc(2) + xc(3) * xc(3));
    const double rDotV = xc(1) * vv(1) + xc(2) * vv(2) + xc(3) * vv(3);
    const double cosE = (1.0 - r / A) / 0.99;
    const double E = std::atan2(std::copysign(std::sqrt(1.0 - cosE * cosE), rDotV), cosE);
    const double residual = std::remainder(E - 0.99 * std::sin(E) - (e._m0 + n * (t - e._toe)),
                                           2.0 * M_PI);
    EXPECT_NEAR(residual, 0.0, 1e-7) << t;
  }
}

TEST(EphGPSRealData, BroadcastAgreesWithPreciseOrbit) {
  // Real data 2016-06-06: first records of brdc1580.16n against the GFZ SP3
  // positions (satellite centre of mass, km). Broadcast orbits refer to the
  // antenna phase centre and are good to a few metres (the data README finds
  // at most 4.6 m within 2 h of toe), so 6 m is the bound here.
  const QString dir = QString(WUX_SHARED_DIR) + "/data/real/";
  const QList<QStringList> records = rinex2Records(dir + "brdc1580.16n", 'G', 12);
  QFile sp3(dir + "gbm19001.sp3");
  if (records.isEmpty() || !sp3.open(QIODevice::ReadOnly)) GTEST_SKIP() << "real data missing";

  // SP3 epochs 00:00 (86400 s of week 1900) and 01:00 (90000 s).
  QMap<QString, QMap<double, ColumnVector>> precise;
  double epoch = -1;
  while (!sp3.atEnd()) {
    const QString line = QString::fromLatin1(sp3.readLine());
    if (line.startsWith("*")) {
      const QStringList f = line.mid(1).split(' ', Qt::SkipEmptyParts);
      epoch = 86400.0 + f[3].toInt() * 3600 + f[4].toInt() * 60;
      if (epoch > 90000.0) break;
    } else if (line.startsWith("PG") && (epoch == 86400.0 || epoch == 90000.0)) {
      const QStringList f = line.mid(4).split(' ', Qt::SkipEmptyParts);
      ColumnVector x(3);
      for (int k = 0; k < 3; ++k) x(k + 1) = f[k].toDouble() * 1000.0;
      precise["G" + line.mid(2, 2)][epoch] = x;
    }
  }

  int compared = 0;
  for (const QStringList& rec : records) {
    t_ephGPSProbe e;
    e.read(rec);
    ASSERT_EQ(e._gpsWeek, 1900) << rec[0].toStdString();
    for (double t : {86400.0, 90000.0}) {
      if (!precise[e.prn()].contains(t) || std::fabs(t - e._toe) > 7200.0) continue;
      ColumnVector xc(4), vv(3);
      e.position(1900, t, xc, vv);
      const ColumnVector d = xc.Rows(1, 3) - precise[e.prn()][t];
      EXPECT_LT(d.NormFrobenius(), 6.0) << e.prn().toStdString() << " at " << t;
      ++compared;
    }
  }
  EXPECT_GT(compared, 5);
}
