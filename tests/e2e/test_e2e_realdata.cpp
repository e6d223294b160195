// The wux binary headless on the real 2016-06-06 files (converted into the two
// input streams by the tools beside it), over four spans of the day that hold the
// data's mislabelled records: the corrections rebuild the precise orbits, their
// sizes are those of real broadcast errors, and no wrapped value reaches a caster.
#include <gtest/gtest.h>

#include <QMap>
#include <QSet>

#include "tests/e2e/e2e_support.h"

using namespace e2e_test;

namespace {

// Spans (GPS time) that hold the bad records' use: G14's QZSS-like record (released
// 03:30:08), the GLONASS records stamped 12:15:17 (12:00:34), R06 "15:00:00" (14:45:17)
// and R24 "16:30:00" (16:15:17).
const char* kSpans[][2] = {{"2016-06-06T03:30:00", "2016-06-06T03:50:00"},
                           {"2016-06-06T12:00:00", "2016-06-06T12:20:00"},
                           {"2016-06-06T14:40:00", "2016-06-06T15:00:00"},
                           {"2016-06-06T16:10:00", "2016-06-06T16:30:00"}};

// Wire steps: the orbit fields truncate to 0.1 mm (radial) and 0.4 mm (along,
// cross), so the rebuilt orbit is off by less than 0.6 mm; dT = 60 s later the rates
// (0.001 and 0.004 mm/s) add up to 0.3 mm; the clock truncates to 0.1 mm. The same
// bounds hold for GLONASS: the server's RK4 path (its integration state moves on
// from epoch to epoch) and the fresh integration here agree far below them.
constexpr double kOrbitTol = 0.001;    // m
constexpr double kOrbit2Tol = 0.0015;  // m
constexpr double kClockTol = 0.00011;  // m

class RealDay : public ::testing::Test {
 protected:
  // Suite set-up failures are kept and reported by every test, so that they show as
  // failures and not as skipped tests.
  static void fail(const QByteArray& why) { setupError = why.isEmpty() ? QByteArray("set-up failed") : why; }
  static void SetUpTestSuite() {
    ensureApp();
    run = new t_run;
    if (!runTool("wux-rnx2nav", {"-o", run->path("nav.rnx"), realFile("brdc1580.16n"), realFile("brdc1580.16g")})) return fail("wux-rnx2nav failed");
    for (const auto& span : kSpans) {
      QByteArray part;
      if (!runTool("wux-sp3orbits", {"--from", span[0], "--to", span[1], realFile("gbm19001.sp3")}, &part)) return fail("wux-sp3orbits failed");
      orbitText += part;
    }
    if (!writeFile(run->path("orbits.txt"), orbitText)) return fail("cannot write the orbits file");
    caster = new t_casterProcess;
    if (!caster->start(run->path("caster"))) return fail("the caster did not start");
    const quint16 port = caster->port;
    const QMap<QString, QString> keys = {
        {"outHost1", "127.0.0.1"}, {"outPort1", QString::number(port)}, {"mountpoint_1", "REAL_COM"},
        {"refSys_1", "IGS05"},     {"CoM_1", "2"},                     {"outFile_1", run->path("corr_1.txt")},
        {"outHost2", "127.0.0.1"}, {"outPort2", QString::number(port)}, {"mountpoint_2", "REAL_ETRF"},
        {"refSys_2", "ETRF2000"},  {"CoM_2", "0"},
        {"outHostEph", "127.0.0.1"}, {"outPortEph", QString::number(port)}, {"mountpoint_Eph", "REAL_EPH"}};
    if (!run->start(run->path("nav.rnx"), run->path("orbits.txt"), keys, 100, caster->dir + "/REAL_EPH.rtcm")) return fail("the replay or the server did not start");
    if (!run->replayDone()) return fail("the replay failed: " + run->replay.output());
    if (!waitForText(run->path("corr_1.txt"), "\n", int(orbitText.count("\nP")), kStartMs)) return fail("not every correction line came");
    run->stopWux();
    caster->stopWhenQuiet();
    epochs = readOrbits(orbitText);
    records = readRecords(readFile(run->path("nav.rnx")));
  }
  static void TearDownTestSuite() {
    delete run;
    delete caster;
  }
  // The precise epoch of a decoded message; GLONASS epochs count with GPS-UTC = 17 s.
  static const t_preciseEpoch* epochOf(const t_ssrSat& e) {
    for (const t_preciseEpoch& x : epochs) {
      if ((e.glonass ? glonassEpochOf(x.sow) : int(x.sow)) == e.epoch) return &x;
    }
    return nullptr;
  }

  void SetUp() override { ASSERT_TRUE(setupError.isEmpty()) << setupError.toStdString(); }

  static QByteArray setupError;
  static t_run* run;
  static t_casterProcess* caster;
  static QByteArray orbitText;
  static QList<t_preciseEpoch> epochs;
  static QList<t_record> records;
};
QByteArray RealDay::setupError;
t_run* RealDay::run = nullptr;
t_casterProcess* RealDay::caster = nullptr;
QByteArray RealDay::orbitText;
QList<t_preciseEpoch> RealDay::epochs;
QList<t_record> RealDay::records;

}  // namespace

TEST_F(RealDay, ConvertedInputsKeepTheFileValues) {
  // Record counts of the README; first SP3 line of the 03:30 epoch.
  EXPECT_EQ(records.size(), 418 + 1169);
  EXPECT_EQ(epochs.size(), 20);
  EXPECT_EQ(records.first().text.left(23), "G01 2016 06 06 00 00 00");
  EXPECT_TRUE(orbitText.startsWith("*  2016  6  6  3 30  0.00000000\nPG01 "));
}

TEST_F(RealDay, CorrectionsRebuildThePreciseOrbits) {
  // ETRF2000 evaluated for GPS week 1900 apart from the server (python3, exact fractions,
  // from the set's table: dx dy dz 0.0541 0.0502 -0.0538 m, rates -0.0002 0.0001 -0.0018 m/y,
  // ox oy oz 0.000891 0.00539 -0.008712", rates 0.000081 0.00049 -0.000792"/y, sc 0.4 ppb,
  // scr 0.08 ppb/y, t0 2000.0): dt = (1900 - 1042.857142857143) / 365.2422 * 7 = 16.4274555 y,
  // T = (d + rate dt), r = (o + rate dt) / 206264.80624709636, s - 1 = (sc + scr dt) 1e-9.
  // It moves the satellites by centimetres to metres, so a wrong transformation shows far
  // above the millimetre bounds.
  const t_frameShift etrf2000{{0.0508145089, 0.0518427456, -0.0833694200},
                              {1.0770736602e-08, 6.5156307839e-08, -1.0531386900e-07},
                              1.7141964428e-09};
  struct Stream {
    const char* mount;
    bool com;
    const t_frameShift* frame;
  } const streams[] = {{"REAL_COM", true, nullptr}, {"REAL_ETRF", false, &etrf2000}};
  for (const Stream& s : streams) {
    SCOPED_TRACE(s.mount);
    int checked = 0;
    for (const t_ssrSat& e : decodeSsr(caster->received(s.mount))) {
      if (e.type != 1060 && e.type != 1066) continue;
      const t_preciseEpoch* ep = epochOf(e);
      ASSERT_TRUE(ep) << e.prn.toStdString() << " epoch " << e.epoch;
      const t_preciseLine* line = ep->find(e.prn);
      ASSERT_TRUE(line) << e.prn.toStdString();
      t_deviation dev;
      ASSERT_TRUE(deviation(e, *ep, *line, records, s.com, dev, s.frame)) << e.prn.toStdString() << " IOD " << e.sat.Iod;
      EXPECT_LT(dev.orbit, kOrbitTol) << e.prn.toStdString() << " at " << ep->sow;
      EXPECT_LT(dev.orbit2, kOrbit2Tol) << e.prn.toStdString() << " at " << ep->sow;
      EXPECT_LT(dev.clock, kClockTol) << e.prn.toStdString() << " at " << ep->sow;
      ++checked;
    }
    EXPECT_GT(checked, 20 * 45);
  }
}

TEST_F(RealDay, CorrectionsHaveTheSizeOfBroadcastErrors) {
  // Real broadcast errors of the day (README of the data: GPS up to 4.6 m, GLONASS up
  // to 10 m against the SP3, without antenna offsets or frame changes); this run's
  // largest values over both streams: GPS orbit 5.5 m, clock 2.6 m; GLONASS orbit
  // 12 m, clock 5.6 m; rates GPS 0.0008 m/s, GLONASS 0.0075 m/s. About twice those
  // are the bounds: a GLONASS epoch one leap second off would be kilometres away, and
  // a second position off by half a metre would show in the GPS rates.
  struct Bound {
    bool glonass;
    double orbit, rate, clock;  // m, m/s, m
  } const bounds[] = {{false, 11.0, 0.002, 6.0}, {true, 25.0, 0.015, 12.0}};
  for (const char* mount : {"REAL_COM", "REAL_ETRF"}) {
    int n = 0;
    for (const t_ssrSat& e : decodeSsr(caster->received(mount))) {
      if (e.type != 1060 && e.type != 1066) continue;
      const Bound& b = bounds[e.glonass ? 1 : 0];
      const auto& o = e.sat.Orbit;
      const double orbit = std::sqrt(o.Radial * o.Radial + o.AlongTrack * o.AlongTrack + o.CrossTrack * o.CrossTrack);
      EXPECT_LT(orbit, b.orbit) << mount << " " << e.prn.toStdString();
      for (double r : {o.DotRadial, o.DotAlongTrack, o.DotCrossTrack}) EXPECT_LT(std::fabs(r), b.rate) << mount;
      EXPECT_LT(std::fabs(e.sat.Clock.C0), b.clock) << mount << " " << e.prn.toStdString();
      ++n;
    }
    EXPECT_GT(n, 20 * 45) << mount;
  }
}

TEST_F(RealDay, MislabelledRecordsNeverReachTheCasters) {
  // Satellite, the epochs (GPS time of day) at which its newest record is a bad one
  // (GLONASS records are released 15 min before their UTC epoch plus 17 s),
  // and how often the server says that it left it out (once per bad record).
  struct Case {
    const char* prn;
    QList<int> badEpochs;  // s of day
    int logged;
  } const cases[] = {
      {"G14", {3 * 3600 + 35 * 60, 3 * 3600 + 40 * 60, 3 * 3600 + 45 * 60, 3 * 3600 + 50 * 60}, 1},
      {"R04", {12 * 3600 + 5 * 60, 12 * 3600 + 10 * 60, 12 * 3600 + 15 * 60, 12 * 3600 + 20 * 60}, 1},
      {"R06", {12 * 3600 + 5 * 60, 12 * 3600 + 20 * 60, 14 * 3600 + 50 * 60, 14 * 3600 + 55 * 60}, 2},
      {"R09", {12 * 3600 + 5 * 60, 12 * 3600 + 20 * 60}, 1},
      {"R17", {12 * 3600 + 5 * 60, 12 * 3600 + 20 * 60}, 1},
      {"R18", {12 * 3600 + 5 * 60, 12 * 3600 + 20 * 60}, 1},
      {"R24", {16 * 3600 + 20 * 60, 16 * 3600 + 25 * 60}, 1},
  };
  constexpr int kDay = 86400;
  for (const char* mount : {"REAL_COM", "REAL_ETRF"}) {
    QSet<QString> sent;  // "prn@second of day"
    for (const t_ssrSat& e : decodeSsr(caster->received(mount))) {
      const t_preciseEpoch* ep = epochOf(e);
      if (ep) sent.insert(e.prn + "@" + QString::number(int(ep->sow) % kDay));
    }
    for (const Case& c : cases) {
      for (int t : c.badEpochs) EXPECT_FALSE(sent.contains(QString(c.prn) + "@" + QString::number(t))) << c.prn << " " << t;
    }
    // Before the bad records are released the satellites are served.
    EXPECT_TRUE(sent.contains("G14@" + QString::number(3 * 3600 + 30 * 60)));
    EXPECT_TRUE(sent.contains("R04@" + QString::number(12 * 3600)));
    EXPECT_TRUE(sent.contains("R06@" + QString::number(14 * 3600 + 45 * 60)));
    EXPECT_TRUE(sent.contains("R24@" + QString::number(16 * 3600 + 15 * 60)));
  }
  const QByteArray log = readFile(run->log);
  int total = 0;
  for (const Case& c : cases) {
    EXPECT_EQ(log.count("Corrections out of SSR range: " + QByteArray(c.prn) + " left out"), c.logged) << c.prn;
    total += c.logged;
  }
  EXPECT_EQ(log.count("out of SSR range"), total);
  EXPECT_EQ(run->wuxErrors, QByteArray());
}
