// Caster turns of one batch on loopback casters: the records' headers and
// entries, code biases, the two writes, byte counts, the entry limits and the
// satellites left out for values outside their wire fields.
#include <gtest/gtest.h>

#include <QDir>
#include <QRegularExpression>
#include <QSignalSpy>

#include "engine/wux.h"
#include "rtcm/clock_orbit_rtcm.h"
#include "tests/common/testconf.h"
#include "tests/engine/test_wux_support.h"
#include "tools/peers/fakecaster.h"

using wuxtest::t_ephFixed;

namespace {

constexpr int kWaitMs = 5000;
constexpr double kC = 299792458.0;  // m/s

// Satellite-line text against t_ephFixed (broadcast at (26000 km, 0, 0), clock
// 1e-4 s, R/A/C = X/Y/Z): orbit offsets broadcast minus precise (m), clock
// correction (m), the same offsets at T + dT, P1-C1 and P1-P2 (m).
QByteArray satText(const QString& prn, double r, double a, double c, double clockM,
                   double dT = 30.0, double p1c1 = 0.5, double p1p2 = 1.0) {
  const double x = (26.0e6 - r) / 1000.0, y = -a / 1000.0, z = -c / 1000.0;  // km
  const double clk = (1.0e-4 + clockM / kC) * 1.0e6;                       // microseconds
  return QString::asprintf("%s %.9f %.9f %.9f %.12f 0.0 0 0 0 %.4f %.4f %.1f %.9f %.9f %.9f\n",
                           qPrintable(prn), x, y, z, clk, p1c1, p1p2, dT, x, y, z)
      .toLatin1();
}

// 2009-12-07 22:00:00 GPS time (GPS week 1561; 15 leap seconds that day).
t_epochBatch batchAt2200(const QList<QByteArray>& lines) {
  t_epochBatch b;
  b.lines = lines;
  b.epoch = {1561, 86400.0 + 79200.0, 2009, 12, 7, 22, 0, 0.0};
  return b;
}

struct Decoded {
  ClockOrbit co{};
  CodeBias bias{};
  QList<int> types;    // message numbers in order
  QList<int> lengths;  // frame lengths
};

Decoded decode(const QByteArray& bytes) {
  Decoded d;
  int off = 0;
  while (off < bytes.size()) {
    int used = 0;
    const int r = GetClockOrbitBias(&d.co, &d.bias, bytes.constData() + off, size_t(bytes.size() - off), &used);
    if (r < 0 || used <= 0) break;
    d.types << ((quint8(bytes[off + 3]) << 4) | (quint8(bytes[off + 4]) >> 4));
    d.lengths << used;
    off += used;
  }
  return d;
}

QList<int> ids(const Decoded& d, bool glonass) {
  QList<int> out;
  const int n = glonass ? d.co.GlonassSatCount : d.co.GpsSatCount;
  for (int k = 0; k < n; ++k) out << d.co.Sat[(glonass ? ssr::kGlonassFirstSat : 0) + k].Id;
  return out;
}

QStringList fileLines(const QString& name) {
  QStringList l = QString::fromLatin1(wuxtest::readAll(name)).split('\n');
  if (!l.isEmpty() && l.last().isEmpty()) l.removeLast();
  return l;
}

QMap<QString, QString> casterConf(quint16 port, const QString& corDir, const QString& outDir) {
  QMap<QString, QString> conf{{"clkPort", "0"}, {"rnxPath", outDir}};
  for (int ic : {2, 5}) {
    const QString n = QString::number(ic);
    conf["mountpoint_" + n] = "M" + n;
    conf["outHost" + n] = "127.0.0.1";
    conf["outPort" + n] = QString::number(port);
    conf["password" + n] = "pw";
    conf["outFile_" + n] = corDir + "/cor" + n;
    conf["refSys_" + n] = "IGS05";
    conf["CoM_" + n] = "2";
  }
  return conf;
}

// The two streams with correction files in a new folder `dir`, without Clock RINEX.
QMap<QString, QString> confWithoutRinex(quint16 port, const QString& dir) {
  QDir().mkpath(dir);
  QMap<QString, QString> conf = casterConf(port, dir, "");
  conf.remove("rnxPath");
  return conf;
}

}  // namespace

TEST(WuxCasterTurn, TwoStreamsCarryTheSameSatellitesAndOutOfRangeOnesAreLeftOut) {
  peers::FakeCaster caster;
  const quint16 port = caster.listen();
  ASSERT_NE(port, 0);
  const QString dir = testconf::uniqueName("turn");
  ASSERT_TRUE(QDir().mkpath(dir + "/rnx"));
  testconf::useConfig(casterConf(port, dir, dir + "/rnx"));
  t_wux engine;
  for (const char* prn : {"G05", "G07", "G09", "G11", "R12", "R14"}) {
    t_wuxTestAccess::newEph(engine, new t_ephFixed(prn, 80), 0);
  }
  QSignalSpy out2(&engine, &t_wux::newOutBytes2);
  QSignalSpy out5(&engine, &t_wux::newOutBytes5);
  QSignalSpy messages(&engine, &t_wux::newMessage);

  // G07's radial correction of 300 m exceeds its 22-bit field of 0.1 mm steps;
  // G20 has no ephemeris and E11 is of another system. A code bias is 14 bits of
  // 0.01 m (about +-81.9 m): P1-P2 of 40 m gives G11 a third bias of 2.54572778 * 40
  // = 101.83 m, and -33 m gives R14 2.53125 * -33 = -83.53 m; they leave the
  // code-bias messages only. G05's 32 m (81.46 m) fits.
  const t_epochBatch batch = batchAt2200({satText("G05", 0.1234, -0.5, 0.25, 1.5, 30.0, 0.5, 32.0),
                                          satText("G07", 300.0, 0, 0, 0), satText("G20", 0, 0, 0, 0),
                                          satText("E11", 0, 0, 0, 0), satText("R12", -0.75, 0.2, 0.4, -2.0),
                                          satText("G09", 0, 0, 0, 0, 30.0, 0.0, 0.0),
                                          satText("G11", 0.3, 0, 0, 0.5, 30.0, 0.5, 40.0),
                                          satText("R14", 0.4, 0, 0, 0.5, 30.0, 0.5, -33.0)});
  t_wuxTestAccess::processBatch(engine, batch);

  for (const char* mp : {"M2", "M5"}) {
    SCOPED_TRACE(mp);
    ASSERT_TRUE(peers::waitUntil([&] { return decode(caster.received(mp)).types.size() == 4; }, kWaitMs));
    const Decoded d = decode(caster.received(mp));
    EXPECT_EQ(d.types, QList<int>({1060, 1066, 1059, 1065}));
    EXPECT_EQ(ids(d, false), QList<int>({5, 9, 11}));
    EXPECT_EQ(ids(d, true), QList<int>({12, 14}));
    EXPECT_EQ(d.co.GpsEpoch, 165600);
    EXPECT_EQ(d.co.GlonassEpoch, 3585);  // 79200 - 15 + 10800 - 86400
    EXPECT_EQ(d.bias.GpsSatCount, 2);
    EXPECT_EQ(d.bias.GlonassSatCount, 1);
    EXPECT_EQ(d.bias.Sat[0].Id, 5);
    EXPECT_NEAR(d.bias.Sat[0].Biases[2].Value, 81.46, 0.01);
    EXPECT_EQ(d.bias.Sat[1].Id, 9);
    EXPECT_EQ(d.bias.Sat[ssr::kGlonassFirstSat].Id, 12);
    // Values recovered within the wire steps (0.1 mm radial and clock, 0.4 mm along and cross).
    EXPECT_NEAR(d.co.Sat[0].Orbit.Radial, 0.1234, 1e-4);
    EXPECT_NEAR(d.co.Sat[0].Orbit.AlongTrack, -0.5, 4e-4);
    EXPECT_NEAR(d.co.Sat[0].Orbit.CrossTrack, 0.25, 4e-4);
    EXPECT_NEAR(d.co.Sat[0].Clock.C0, 1.5, 1e-4);
    EXPECT_NEAR(d.co.Sat[32].Orbit.Radial, -0.75, 1e-4);
    EXPECT_NEAR(d.co.Sat[32].Clock.C0, -2.0, 1e-4);
    EXPECT_EQ(d.co.Sat[0].Iod, 80);
  }
  // The byte count is that of the orbit-and-clock frames of the first write.
  const Decoded d2 = decode(caster.received("M2"));
  ASSERT_EQ(out2.count(), 1);
  EXPECT_EQ(out2.at(0).at(0).toInt(), d2.lengths[0] + d2.lengths[1]);
  EXPECT_EQ(out5.count(), 1);

  // The correction files keep every satellite with an ephemeris, G07 too.
  for (const char* f : {"/cor2", "/cor5"}) {
    const QStringList lines = fileLines(dir + f);
    ASSERT_EQ(lines.size(), 6) << f;
    EXPECT_TRUE(lines[0].startsWith("  1561 165600.0 G05   80"));
    EXPECT_TRUE(lines[1].startsWith("  1561 165600.0 G07   80     "));
    EXPECT_TRUE(lines[2].startsWith("  1561 165600.0 R12   80"));
    EXPECT_TRUE(lines[3].startsWith("  1561 165600.0 G09   80"));
  }
  // Clock RINEX records come from the first stream only: one per satellite.
  const QStringList rnx = QDir(dir + "/rnx").entryList(QDir::Files);
  ASSERT_EQ(rnx.size(), 1);
  const QStringList clk = fileLines(dir + "/rnx/" + rnx[0]).filter(QRegularExpression("^AS "));
  EXPECT_EQ(clk.size(), 6);

  // One message for each satellite left out however many streams and batches, until
  // its ephemeris changes.
  t_wuxTestAccess::processBatch(engine, batch);
  QCoreApplication::processEvents();
  auto count = [&](const QByteArray& text) {
    int n = 0;
    for (const auto& args : messages) n += args.at(0).toByteArray().contains(text);
    return n;
  };
  EXPECT_EQ(count("Corrections out of SSR range: G07 left out"), 1);
  EXPECT_EQ(count("Code biases out of SSR range: G11 left out"), 1);
  EXPECT_EQ(count("Code biases out of SSR range: R14 left out"), 1);
  EXPECT_EQ(count("out of SSR range"), 3);
  t_wuxTestAccess::newEph(engine, new t_ephFixed("G07", 81, 1), 0);
  t_wuxTestAccess::newEph(engine, new t_ephFixed("G11", 81, 1), 0);
  t_wuxTestAccess::processBatch(engine, batch);
  QCoreApplication::processEvents();
  EXPECT_EQ(count("Corrections out of SSR range: G07 left out"), 2);
  EXPECT_EQ(count("Code biases out of SSR range: G11 left out"), 2);
  EXPECT_EQ(count("Code biases out of SSR range: R14 left out"), 1);
}

// Every turn of a batch asks for the same two evaluations of an ephemeris:
// they are made once, by the first turn, and again for an ephemeris that
// replaces it.
TEST(WuxCasterTurn, BroadcastEvaluationsAreSharedByTheTurnsOfABatch) {
  peers::FakeCaster caster;
  const quint16 port = caster.listen();
  const QString dir = testconf::uniqueName("shared");
  QMap<QString, QString> conf = confWithoutRinex(port, dir);
  conf["refSys_5"] = "ETRF2000";
  testconf::useConfig(conf);
  t_wux engine;
  auto* first = new t_ephFixed("G05", 80);
  t_wuxTestAccess::newEph(engine, first, 0);

  t_epochBatch batch = batchAt2200({satText("G05", 0.1, 0, 0, 0)});
  t_wuxTestAccess::processBatch(engine, batch);
  using Calls = QList<QPair<int, double>>;
  EXPECT_EQ(first->calls, Calls({{1561, 165600.0}, {1561, 165630.0}}));

  batch.epoch.GPSweeks += 10.0;
  t_wuxTestAccess::processBatch(engine, batch);
  EXPECT_EQ(first->calls.size(), 4);

  auto* second = new t_ephFixed("G05", 81, 1);
  t_wuxTestAccess::newEph(engine, second, 0);
  t_wuxTestAccess::processBatch(engine, batch);
  EXPECT_EQ(first->calls.size(), 4);
  EXPECT_EQ(second->calls, Calls({{1561, 165610.0}, {1561, 165640.0}}));
  // Both streams carry a line per batch.
  for (const char* f : {"/cor2", "/cor5"}) EXPECT_EQ(fileLines(dir + f).size(), 3) << f;
}

TEST(WuxCasterTurn, EntryLimitsAndStreamsWithoutConnection) {
  peers::FakeCaster caster;
  const quint16 port = caster.listen();
  const QString dir = testconf::uniqueName("limits");
  QMap<QString, QString> conf = confWithoutRinex(port, dir);
  conf.remove("mountpoint_5");  // stream 5: correction file only
  testconf::useConfig(conf);
  t_wux engine;
  QSignalSpy out5(&engine, &t_wux::newOutBytes5);

  QList<QByteArray> lines;
  for (int k = 1; k <= 33; ++k) {
    const QString prn = QString::asprintf("G%02d", k);
    t_wuxTestAccess::newEph(engine, new t_ephFixed(prn), 0);
    lines << satText(prn, 0.01 * k, 0, 0, 0);
  }
  for (int k = 1; k <= 25; ++k) {
    const QString prn = QString::asprintf("R%02d", k);
    t_wuxTestAccess::newEph(engine, new t_ephFixed(prn), 0);
    lines << satText(prn, 0, 0, 0, 0.01 * k);
  }
  t_wuxTestAccess::processBatch(engine, batchAt2200(lines));

  ASSERT_TRUE(peers::waitUntil([&] { return decode(caster.received("M2")).types.size() == 4; }, kWaitMs));
  const Decoded d = decode(caster.received("M2"));
  EXPECT_EQ(d.co.GpsSatCount, 32);
  EXPECT_EQ(d.co.GlonassSatCount, 24);
  EXPECT_EQ(d.co.Sat[31].Id, 32);
  EXPECT_EQ(d.co.Sat[ssr::kGlonassFirstSat + 23].Id, 24);
  // Satellites beyond the entries get no correction line either.
  for (const char* f : {"/cor2", "/cor5"}) {
    const QStringList cor = fileLines(dir + f);
    EXPECT_EQ(cor.size(), 56) << f;
    EXPECT_TRUE(cor.filter(" G33 ").isEmpty());
    EXPECT_TRUE(cor.filter(" R25 ").isEmpty());
  }
  // Nothing sent and no byte count for the stream without a mountpoint.
  EXPECT_EQ(out5.count(), 0);
  EXPECT_EQ(caster.mountpoints(), QStringList({"M2"}));
}

TEST(WuxCasterTurn, EpochFieldsAndCodeBiases) {
  // 22:00:00 on a day with 15 leap seconds; the fraction of a second is cut.
  EXPECT_EQ(casterturn::glonassEpoch(86400.0 + 79200.0, 2009, 12, 7), 3585);
  EXPECT_EQ(casterturn::glonassEpoch(30.5, 2009, 12, 6), 10815);  // 30 - 15 + 10800
  EXPECT_EQ(casterturn::gpsEpoch(30.5), 30);
  // 2017 onwards: 18 leap seconds.
  EXPECT_EQ(casterturn::glonassEpoch(0.0, 2017, 1, 1), 10782);

  NEWMAT::ColumnVector rec(14);
  rec = 0.0;
  rec(9) = 0.5;   // P1-C1
  rec(10) = 1.0;  // P1-P2
  struct Row {
    bool glonass;
    int types[3];
    double values[3];
  };
  const Row rows[] = {{false, {2, 0, 11}, {1.54572778, 2.04572778, 2.54572778}},
                      {true, {1, 0, 3}, {1.53125, 2.03125, 2.53125}}};
  for (const Row& r : rows) {
    CodeBiasSat sat{};
    casterturn::fillCodeBias(sat, r.glonass, 7, rec);
    EXPECT_EQ(sat.Id, 7);
    ASSERT_EQ(sat.BiasCount, 3);
    for (int k = 0; k < 3; ++k) {
      EXPECT_EQ(sat.Biases[k].Type, r.types[k]);
      EXPECT_EQ(sat.Biases[k].Value, float(r.values[k]));
    }
  }
}
