// The wux binary headless on the real 2016-06-06 files (converted into the two
// input streams by the tools beside it), over four spans of the day that hold the
// data's mislabelled records: the corrections rebuild the precise orbits, their
// sizes are those of real broadcast errors, and no wrapped value reaches a caster;
// with records of other systems interleaved, uploads and corrections stay the same.
#include <algorithm>
#include <utility>

#include <gtest/gtest.h>

#include <QDir>
#include <QMap>
#include <QSet>

#include "gnss/navrecord.h"
#include "tests/e2e/e2e_support.h"
#include "tools/e2e/navconvert.h"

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

// The clocks-and-orbits epochs of the spans (wux-sp3orbits); false when the tool fails.
bool spanOrbits(QByteArray& orbitText) {
  for (const auto& span : kSpans) {
    QByteArray part;
    if (!runTool("wux-sp3orbits", {"--from", span[0], "--to", span[1], realFile("gbm19001.sp3")}, &part)) return false;
    orbitText += part;
  }
  return true;
}

// One run of the server over the spans on a navigation file: caster streams
// <prefix>_COM (IGS05, centre of mass, correction file corr_1.txt) and <prefix>_ETRF
// (ETRF2000, antenna phase centre) and the ephemeris stream <prefix>_EPH. Empty when
// the run went through, else what failed.
QByteArray runDay(t_run& run, const t_casterProcess& caster, const QString& navFile, const QByteArray& orbitText,
                  const QString& prefix) {
  if (!writeFile(run.path("orbits.txt"), orbitText)) return "cannot write the orbits file";
  const QString port = QString::number(caster.port);
  const QMap<QString, QString> keys = {
      {"outHost1", "127.0.0.1"}, {"outPort1", port}, {"mountpoint_1", prefix + "_COM"},
      {"refSys_1", "IGS05"},     {"CoM_1", "2"},     {"outFile_1", run.path("corr_1.txt")},
      {"outHost2", "127.0.0.1"}, {"outPort2", port}, {"mountpoint_2", prefix + "_ETRF"},
      {"refSys_2", "ETRF2000"},  {"CoM_2", "0"},
      {"outHostEph", "127.0.0.1"}, {"outPortEph", port}, {"mountpoint_Eph", prefix + "_EPH"}};
  if (!run.start(navFile, run.path("orbits.txt"), keys, 100, caster.dir + "/" + prefix + "_EPH.rtcm")) {
    return "the replay or the server did not start";
  }
  if (!run.replayDone()) return "the replay failed: " + run.replay.output();
  if (!waitForText(run.path("corr_1.txt"), "\n", int(orbitText.count("\nP")), kStartMs)) {
    return "not every correction line came";
  }
  run.stopWux();
  return {};
}

class RealDay : public ::testing::Test {
 protected:
  // Suite set-up failures are kept and reported by every test, so that they show as
  // failures and not as skipped tests.
  static void fail(const QByteArray& why) { setupError = why.isEmpty() ? QByteArray("set-up failed") : why; }
  static void SetUpTestSuite() {
    ensureApp();
    run = new t_run;
    if (!convertNav(*run)) return fail("wux-rnx2nav failed");
    if (!spanOrbits(orbitText)) return fail("wux-sp3orbits failed");
    caster = new t_casterProcess;
    if (!caster->start(run->path("caster"))) return fail("the caster did not start");
    const QByteArray why = runDay(*run, *caster, run->path("nav.rnx"), orbitText, "REAL");
    if (!why.isEmpty()) return fail(why);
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

namespace {

QString satId(char system, int number) { return QString("%1%2").arg(system).arg(number, 2, 10, QChar('0')); }

// The day's records with records of other systems interleaved, as servers send
// them today: after each GPS record copies of it as Galileo, BeiDou, QZSS and IRNSS
// records and as a GPS satellite 40 numbers higher; after each GLONASS record
// copies as an SBAS record (4 lines) and as a slot 30 numbers higher.
QByteArray withOtherSystems(const QList<t_record>& records) {
  QByteArray out;
  for (const t_record& r : records) {
    out += r.text;
    const int n = r.prn.mid(1).toInt();
    const QStringList others = r.prn.startsWith('R')
                                   ? QStringList{satId('S', n + 20), satId('R', n + 30)}
                                   : QStringList{satId('E', n), satId('C', n), satId('J', n), satId('I', n),
                                                 satId('G', n + 40)};
    for (const QString& id : others) out += id.toLatin1() + r.text.mid(3);
  }
  return out;
}

// Every decoded entry of a stream with all its values, one text each, sorted.
QStringList entries(const QByteArray& stream) {
  QStringList out;
  for (const t_ssrSat& e : decodeSsr(stream)) {
    const auto& o = e.sat.Orbit;
    const auto& c = e.sat.Clock;
    QString text = QString::asprintf("%d %s %d IOD %d orbit %.17g %.17g %.17g %.17g %.17g %.17g clock %.17g %.17g %.17g",
                                     e.type, qPrintable(e.prn), e.epoch, e.sat.Iod, o.Radial, o.AlongTrack,
                                     o.CrossTrack, o.DotRadial, o.DotAlongTrack, o.DotCrossTrack, c.C0, c.C1, c.C2);
    for (int k = 0; k < e.bias.BiasCount; ++k) {
      text += QString::asprintf(" bias %d %.9g", e.bias.Biases[k].Type, double(e.bias.Biases[k].Value));
    }
    out << text;
  }
  out.sort();
  return out;
}

QList<QByteArray> sortedLines(const QByteArray& text) {
  QList<QByteArray> lines = text.split('\n');
  std::sort(lines.begin(), lines.end());
  return lines;
}

}  // namespace

// The same spans with records of other systems and of impossible satellite numbers
// interleaved: every GPS and GLONASS record released goes out once, byte for byte
// as without them, and the corrections of both caster streams stay as they were.
TEST(RealDayMixed, OtherSystemsChangeNeitherUploadsNorCorrections) {
  ensureApp();
  t_run plain, mixed;
  ASSERT_TRUE(convertNav(plain));
  QByteArray orbitText;
  ASSERT_TRUE(spanOrbits(orbitText));
  const QByteArray mixedNav = withOtherSystems(readRecords(readFile(plain.path("nav.rnx"))));
  ASSERT_TRUE(writeFile(mixed.path("nav.rnx"), mixedNav));
  t_casterProcess caster;
  ASSERT_TRUE(caster.start(plain.path("caster")));
  for (const auto& [run, prefix] : {std::pair<t_run*, QString>{&plain, "PLAIN"}, {&mixed, "MIXED"}}) {
    const QByteArray why = runDay(*run, caster, run->path("nav.rnx"), orbitText, prefix);
    ASSERT_TRUE(why.isEmpty()) << prefix.toStdString() << ": " << why.toStdString();
  }
  caster.stopWhenQuiet();

  // Expected uploads: the GPS and GLONASS records that the replay released by the
  // last epoch, in its order, each encoded once by the system's own encoder.
  QList<e2e::t_navRecord> released = e2e::splitRecords(mixedNav);
  std::stable_sort(released.begin(), released.end(), [](const e2e::t_navRecord& a, const e2e::t_navRecord& b) {
    return e2e::availableAt(a) < e2e::availableAt(b);
  });
  const t_preciseEpoch lastEpoch = readOrbits(orbitText).last();
  const double last = lastEpoch.week * e2e::kSecPerWeek + lastEpoch.sow;
  QList<QByteArray> expected;
  QSet<QString> others;
  for (const e2e::t_navRecord& rec : released) {
    if (e2e::availableAt(rec) > last) break;
    if (!isUsedSatellite(rec.prn)) {
      others.insert(rec.prn);
      continue;
    }
    unsigned char buf[80];
    const int n = readRecords(rec.text).first().make()->RTCM3(buf);
    expected << QByteArray(reinterpret_cast<const char*>(buf), n);
  }
  ASSERT_GT(expected.size(), 1000);
  int skipped = 0;
  EXPECT_TRUE(framesOf(caster.received("MIXED_EPH"), &skipped) == expected);
  EXPECT_EQ(skipped, 0);
  EXPECT_TRUE(caster.received("MIXED_EPH") == caster.received("PLAIN_EPH"));

  for (const char* stream : {"_COM", "_ETRF"}) {
    const QStringList before = entries(caster.received(QString("PLAIN") + stream));
    EXPECT_GT(before.size(), 20 * 45) << stream;
    EXPECT_TRUE(entries(caster.received(QString("MIXED") + stream)) == before) << stream;
  }
  EXPECT_TRUE(sortedLines(readFile(mixed.path("corr_1.txt"))) == sortedLines(readFile(plain.path("corr_1.txt"))));

  // The server names each satellite it does not use once (R26 is in the GLONASS file).
  const QByteArray log = readFile(mixed.log);
  EXPECT_EQ(log.count(" ignored, only G01-G32 and R01-R24 are used"), others.size());
  for (const char* id : {"E05", "C05", "J05", "I05", "G45", "S24", "R34", "R26"}) {
    EXPECT_EQ(log.count("Ephemeris server: " + QByteArray(id) + " ignored"), 1) << id;
  }
  EXPECT_EQ(log.count("out of RTCM range"), 0);
  EXPECT_EQ(plain.wuxErrors + mixed.wuxErrors, QByteArray());
}

// The real day's 10:00 to 11:00 (13 epochs) sent in one write, the link closed at
// once, against the same hour paced: every epoch is echoed and uploaded, and the
// files and corrections are the same. Both runs have only the records released by
// 10:00, so that the two take the same ones.
TEST(RealDayBurst, OneWriteClosedAtOnceGivesWhatAPacedRunGives) {
  ensureApp();
  t_run paced, burst;
  ASSERT_TRUE(convertNav(paced));
  QByteArray hour;
  ASSERT_TRUE(runTool("wux-sp3orbits", {"--from", "2016-06-06T10:00:00", "--to", "2016-06-06T11:00:00",
                                        realFile("gbm19001.sp3")}, &hour));
  const QList<t_preciseEpoch> epochs = readOrbits(hour);
  ASSERT_EQ(epochs.size(), 13);
  const double first = epochs.first().week * e2e::kSecPerWeek + epochs.first().sow;
  QByteArray nav;
  for (const e2e::t_navRecord& r : e2e::splitRecords(readFile(paced.path("nav.rnx")))) {
    if (e2e::availableAt(r) <= first) nav += r.text;
  }
  t_casterProcess caster;
  ASSERT_TRUE(caster.start(paced.path("caster")));
  const QString port = QString::number(caster.port);
  for (const auto& [run, prefix] : {std::pair<t_run*, QString>{&paced, "PACED"}, {&burst, "BURST"}}) {
    SCOPED_TRACE(prefix.toStdString());
    ASSERT_TRUE(writeFile(run->path("nav_10h.rnx"), nav));
    ASSERT_TRUE(writeFile(run->path("orbits.txt"), hour));
    ASSERT_TRUE(QDir().mkpath(run->path("out")));
    const QMap<QString, QString> keys = {
        {"outHost1", "127.0.0.1"}, {"outPort1", port}, {"mountpoint_1", prefix + "_COM"},
        {"outFile_1", run->path("corr_1.txt")}, {"inpEcho", run->path("orbits_echo.txt")},
        {"outHostEph", "127.0.0.1"}, {"outPortEph", port}, {"mountpoint_Eph", prefix + "_EPH"},
        {"rnxPath", run->path("out")}, {"rnxIntr", "15 min"}, {"sp3Path", run->path("out")}, {"sp3Intr", "15 min"}};
    const QStringList args = run == &burst ? QStringList{"--one-write"} : QStringList{};
    ASSERT_TRUE(run->start(run->path("nav_10h.rnx"), run->path("orbits.txt"), keys, 100,
                           caster.dir + "/" + prefix + "_EPH.rtcm", args));
    ASSERT_TRUE(run->replayDone()) << run->replay.output().toStdString();
    ASSERT_TRUE(waitForText(run->path("corr_1.txt"), "\n", int(hour.count("\nP")), kStartMs));
    run->stopWux();
    EXPECT_EQ(readFile(run->path("orbits_echo.txt")), hour);
    EXPECT_EQ(run->wuxErrors, QByteArray());
  }
  caster.stopWhenQuiet();

  EXPECT_TRUE(readFile(burst.path("corr_1.txt")) == readFile(paced.path("corr_1.txt")));
  const QStringList files = QDir(paced.path("out")).entryList(QDir::Files, QDir::Name);
  EXPECT_EQ(files.size(), 2 * 5);  // Clock RINEX and SP3, 10:00 to 11:00 in 15-minute files
  EXPECT_EQ(QDir(burst.path("out")).entryList(QDir::Files, QDir::Name), files);
  for (const QString& f : files) {
    EXPECT_TRUE(readFile(burst.path("out/" + f)) == readFile(paced.path("out/" + f))) << f.toStdString();
  }
  // Every epoch reached the caster, each satellite with the same values.
  const QStringList corrections = entries(caster.received("PACED_COM"));
  QSet<int> uploaded;
  for (const t_ssrSat& e : decodeSsr(caster.received("BURST_COM"))) uploaded.insert(e.glonass ? -e.epoch : e.epoch);
  EXPECT_EQ(uploaded.size(), 2 * int(epochs.size()));  // GPS and GLONASS epochs
  EXPECT_GT(corrections.size(), int(epochs.size()) * 45);
  EXPECT_TRUE(entries(caster.received("BURST_COM")) == corrections);
  EXPECT_TRUE(caster.received("BURST_EPH") == caster.received("PACED_EPH"));
}
