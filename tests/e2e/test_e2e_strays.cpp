// The wux binary headless on 90 minutes of the real 2016-06-06 data, once as
// converted and once with strays among it: an epoch line in 2099 with one
// satellite line, a copy of an epoch dated a day early, a real G12 record dated
// 2099, a copy dated an hour ahead, and a copy dated a day early into a folder
// that holds an earlier run's file of its interval. Apart from what the stray
// epochs bring themselves (a stray file or a file set aside as ".stray", their
// own corrections), both runs write the same Clock RINEX and SP3 files and
// upload the same corrections; the earlier run's file stays as it was. So does a
// run whose stream pauses for a week while records arrive.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QMap>
#include <QSet>

#include "tests/e2e/e2e_support.h"

using namespace e2e_test;

namespace {

const char* const kFrom = "2016-06-06T10:00:00";
const char* const kTo = "2016-06-06T11:30:00";
// Where the strays go: the G12 record with the records released before 10:10, the
// 2099 epoch before 10:20 and the copy of 10:25, dated 2016-06-05 10:22:30 (a day
// and 150 s earlier: the GLONASS states integrated back to it end up more than a
// day from 10:25), right before 10:25.
constexpr int kFarRecordBefore = 2;
constexpr int kFarEpochBefore = 4;
constexpr int kDayEarlyCopyOf = 5;
const QByteArray kFarEpochLine = "*  2099 12 31 23 59 59.00000000\n";
const QByteArray kDayEarlyLine = "*  2016  6  5 10 22 30.00000000\n";
const QByteArray kFarRecordDate = "2099 12 31 22 00 00";
// The stray epochs' files: Thursday 2099-12-31 is day 4 of GPS week 6260, Sunday
// 2016-06-05 day 0 of week 1900.
const QStringList kStrayFiles = {"WUX19000_K15", "WUX62604_X45"};
const QByteArray kFarMessage = "Ephemeris far from stream epoch: G12 ignored";
// A copy of 10:15 dated 11:17:30 before 10:35: it opens the 11:15 files ahead of
// the stream, which are set aside whole when the real 11:15 reaches them.
constexpr int kNearFutureCopyOf = 3;
constexpr int kNearFutureBefore = 7;
const QByteArray kNearFutureLine = "*  2016  6  6 11 17 30.00000000\n";
const QString kSetAsideFile = "WUX19001_L15";  // plus the extension and ".stray"
// A copy of 10:50 dated 2016-06-05 10:47:30 right before 10:50, whose file an
// earlier run left in the folders.
constexpr int kIntoEarlierRunCopyOf = 10;
const QByteArray kIntoEarlierRunLine = "*  2016  6  5 10 47 30.00000000\n";
const QString kEarlierRunFile = "WUX19000_K45";  // plus the extension
const QByteArray kEarlierRunText = "an earlier run's file\n";

// Wire steps of the GLONASS orbit fields (m, m/s): a GLONASS state that starts
// again from its record after the early epoch takes other integration steps than
// the clean run's, which moves a value by at most one step.
constexpr double kGloOrbitStep = 0.0004;
constexpr double kGloRateStep = 0.000004;
constexpr double kRounding = 1e-9;

// The pause: the stream stops after 10:40 and goes on from 10:45 a week later,
// the records of that week arriving meanwhile. Moved by a whole week (GPS week
// 1901, the same seconds of week and day), the data keep their geometry and
// give the clean run's corrections.
constexpr int kResumeAt = 9;  // the epoch of 10:45
QByteArray aWeekLater(QByteArray text) {
  return text.replace("*  2016  6  6 ", "*  2016  6 13 ").replace(" 2016 06 06 ", " 2016 06 13 ");
}

QByteArray satelliteLine(const QByteArray& epoch, const QByteArray& prn) {
  for (const QByteArray& line : epoch.split('\n')) {
    if (line.startsWith("P" + prn)) return line + '\n';
  }
  return {};
}

// The stray epochs, each as the lines sent before an epoch of the clean input.
QByteArray farEpoch(const QByteArray& orbits) {
  return kFarEpochLine + satelliteLine(epochSlice(orbits, kFarEpochBefore, 1), "G05");
}
// Epoch k of the clean input under another epoch line.
QByteArray copyOf(const QByteArray& orbits, int k, const QByteArray& epochLine) {
  const QByteArray copied = epochSlice(orbits, k, 1);
  return epochLine + copied.mid(copied.indexOf('\n') + 1);
}
QByteArray dayEarlyEpoch(const QByteArray& orbits) { return copyOf(orbits, kDayEarlyCopyOf, kDayEarlyLine); }
QByteArray nearFutureEpoch(const QByteArray& orbits) {
  return copyOf(orbits, kNearFutureCopyOf, kNearFutureLine);
}
QByteArray intoEarlierRunEpoch(const QByteArray& orbits) {
  return copyOf(orbits, kIntoEarlierRunCopyOf, kIntoEarlierRunLine);
}

struct t_strayRun {
  t_run run;
  t_casterProcess caster;
  QByteArray orbits;

  // Runs the server on the inputs to their end; an empty result when it went well.
  QByteArray go(const QString& nav, const QByteArray& orbitText, const QStringList& replayArgs,
               int strayLines = 0) {
    orbits = orbitText;
    if (!writeFile(run.path("orbits.txt"), orbits)) return "cannot write the orbits file";
    if (!caster.start(run.path("caster"))) return "the caster did not start";
    QDir().mkpath(run.path("clk"));
    QDir().mkpath(run.path("sp3"));
    const QString port = QString::number(caster.port);
    const QMap<QString, QString> keys = {
        {"outHost1", "127.0.0.1"},   {"outPort1", port},   {"mountpoint_1", "REAL"},
        {"refSys_1", "IGS05"},       {"outFile_1", run.path("corr_1.txt")},
        {"outHostEph", "127.0.0.1"}, {"outPortEph", port}, {"mountpoint_Eph", "REAL_EPH"},
        {"rnxPath", run.path("clk")}, {"rnxIntr", "15 min"},
        {"sp3Path", run.path("sp3")}, {"sp3Intr", "15 min"}};
    if (!run.start(nav, run.path("orbits.txt"), keys, 100, caster.dir + "/REAL_EPH.rtcm", replayArgs)) {
      return "the replay or the server did not start";
    }
    if (!run.replayDone()) return "the replay failed: " + run.replay.output();
    // Every satellite line has an ephemeris, so each gives a correction line.
    if (!waitForText(run.path("corr_1.txt"), "\n", int(orbits.count("\nP")) + strayLines, kStartMs)) {
      return "not every correction line came";
    }
    run.stopWux();
    caster.stopWhenQuiet();
    return {};
  }
  QStringList files(const QString& dir) const { return QDir(run.path(dir)).entryList(QDir::Files, QDir::Name); }
};

class StrayLines : public ::testing::Test {
 protected:
  static void fail(const QByteArray& why) { setupError = why.isEmpty() ? QByteArray("set-up failed") : why; }
  static void SetUpTestSuite() {
    ensureApp();
    clean = new t_strayRun;
    strays = new t_strayRun;
    const QString nav = clean->run.path("nav.rnx");
    if (!convertNav(clean->run)) return fail("wux-rnx2nav failed");
    QByteArray orbits;
    if (!runTool("wux-sp3orbits", {"--from", kFrom, "--to", kTo, realFile("gbm19001.sp3")}, &orbits)) {
      return fail("wux-sp3orbits failed");
    }
    // A real G12 record with another date.
    QByteArray farRecord;
    for (const t_record& r : readRecords(readFile(nav))) {
      if (r.prn == "G12") farRecord = r.text.left(4) + kFarRecordDate + r.text.mid(4 + kFarRecordDate.size());
    }
    const QString farFile = strays->run.path("far_record.rnx");
    const QString farEpochFile = strays->run.path("far_epoch.txt");
    const QString earlyFile = strays->run.path("early_epoch.txt");
    const QString nearFile = strays->run.path("near_epoch.txt");
    const QString earlierRunFile = strays->run.path("earlier_run_epoch.txt");
    if (farRecord.isEmpty() || !writeFile(farFile, farRecord) || !writeFile(farEpochFile, farEpoch(orbits)) ||
        !writeFile(earlyFile, dayEarlyEpoch(orbits)) || !writeFile(nearFile, nearFutureEpoch(orbits)) ||
        !writeFile(earlierRunFile, intoEarlierRunEpoch(orbits))) {
      return fail("cannot write the strays");
    }
    for (const char* kind : {"clk", "sp3"}) {
      QDir().mkpath(strays->run.path(kind));
      if (!writeFile(strays->run.path(kind) + "/" + kEarlierRunFile + "." + kind, kEarlierRunText)) {
        return fail("cannot write the earlier run's files");
      }
    }
    const auto before = [](int epoch, const QString& file) { return QString::number(epoch) + ":" + file; };

    QByteArray why = clean->go(nav, orbits, {});
    if (why.isEmpty()) {
      why = strays->go(nav, orbits,
                       {"--inject-records", before(kFarRecordBefore, farFile),
                        "--inject-lines", before(kFarEpochBefore, farEpochFile),
                        "--inject-lines", before(kDayEarlyCopyOf, earlyFile),
                        "--inject-lines", before(kNearFutureBefore, nearFile),
                        "--inject-lines", before(kIntoEarlierRunCopyOf, earlierRunFile)},
                       int(farEpoch(orbits).count("\nP") + dayEarlyEpoch(orbits).count("\nP") +
                           nearFutureEpoch(orbits).count("\nP") + intoEarlierRunEpoch(orbits).count("\nP")));
    }
    if (!why.isEmpty()) return fail(why);
    for (const t_preciseEpoch& e : readOrbits(orbits)) {
      cleanGps.insert(int(e.sow));
      cleanGlonass.insert(glonassEpochOf(e.sow));
    }
  }
  static void TearDownTestSuite() {
    delete clean;
    delete strays;
  }
  void SetUp() override { ASSERT_TRUE(setupError.isEmpty()) << setupError.toStdString(); }

  // Decoded entries of the clean input's epochs by message type, satellite and epoch.
  static QMap<QString, t_ssrSat> entries(const t_strayRun& r) {
    QMap<QString, t_ssrSat> out;
    for (const t_ssrSat& e : decodeSsr(r.caster.received("REAL"))) {
      if (!(e.glonass ? cleanGlonass : cleanGps).contains(e.epoch)) continue;
      out.insert(QString("%1 %2 %3").arg(e.type).arg(e.prn).arg(e.epoch), e);
    }
    return out;
  }

  // The entries of the clean input's epochs are the clean run's: GLONASS within a wire step.
  static void expectSameEntries(const QMap<QString, t_ssrSat>& want, const QMap<QString, t_ssrSat>& got) {
    EXPECT_EQ(got.keys(), want.keys());
    for (auto it = want.constBegin(); it != want.constEnd(); ++it) {
      if (!got.contains(it.key())) continue;
      SCOPED_TRACE(it.key().toStdString());
      const t_ssrSat& w = it.value();
      const t_ssrSat& g = got[it.key()];
      const double orbitTol = w.glonass ? kGloOrbitStep + kRounding : 0.0;
      const double rateTol = w.glonass ? kGloRateStep + kRounding : 0.0;
      EXPECT_EQ(g.sat.Iod, w.sat.Iod);
      EXPECT_NEAR(g.sat.Orbit.Radial, w.sat.Orbit.Radial, orbitTol);
      EXPECT_NEAR(g.sat.Orbit.AlongTrack, w.sat.Orbit.AlongTrack, orbitTol);
      EXPECT_NEAR(g.sat.Orbit.CrossTrack, w.sat.Orbit.CrossTrack, orbitTol);
      EXPECT_NEAR(g.sat.Orbit.DotRadial, w.sat.Orbit.DotRadial, rateTol);
      EXPECT_NEAR(g.sat.Orbit.DotAlongTrack, w.sat.Orbit.DotAlongTrack, rateTol);
      EXPECT_NEAR(g.sat.Orbit.DotCrossTrack, w.sat.Orbit.DotCrossTrack, rateTol);
      EXPECT_EQ(g.sat.Clock.C0, w.sat.Clock.C0);
      for (int b = 0; b < w.bias.BiasCount; ++b) EXPECT_EQ(g.bias.Biases[b].Value, w.bias.Biases[b].Value);
    }
  }

  static QByteArray setupError;
  static t_strayRun* clean;
  static t_strayRun* strays;
  static QSet<int> cleanGps;      // GPS epochs (s of week) of the clean input
  static QSet<int> cleanGlonass;  // their GLONASS epochs (s of the GLONASS day)
};
QByteArray StrayLines::setupError;
t_strayRun* StrayLines::clean = nullptr;
t_strayRun* StrayLines::strays = nullptr;
QSet<int> StrayLines::cleanGps;
QSet<int> StrayLines::cleanGlonass;

}  // namespace

TEST_F(StrayLines, ClockRinexAndSp3FilesAreTheCleanRunsPlusOneStrayFileEach) {
  struct Kind {
    const char* dir;
    const char* ext;
    QByteArray record;     // start of a record line
    QByteArray farRecord;  // start of the 2099 epoch's record line
  } const kinds[] = {{"clk", ".clk", "\nAS ", "\nAS G05  2099 12 31 23 59 59"}, {"sp3", ".sp3", "\nP", "\nPG05 "}};
  for (const Kind& k : kinds) {
    SCOPED_TRACE(k.dir);
    const QStringList cleanFiles = clean->files(k.dir);
    ASSERT_GE(cleanFiles.size(), 6);  // 10:00 to 11:30 in quarter hours
    QStringList expected = cleanFiles;
    for (const QString& f : kStrayFiles) expected << f + k.ext;
    expected << kSetAsideFile + k.ext + ".stray" << kEarlierRunFile + k.ext;
    expected.sort();
    EXPECT_EQ(strays->files(k.dir), expected);
    for (const QString& f : cleanFiles) {
      EXPECT_EQ(readFile(strays->run.path(k.dir) + "/" + f), readFile(clean->run.path(k.dir) + "/" + f))
          << f.toStdString();
    }
    // The stray files hold the strays only: G05 of the 2099 epoch, the early copy.
    const QByteArray early = readFile(strays->run.path(k.dir) + "/" + kStrayFiles[0] + k.ext);
    EXPECT_EQ(early.count(k.record), epochSlice(clean->orbits, kDayEarlyCopyOf, 1).count("\nP"));
    const QByteArray far = readFile(strays->run.path(k.dir) + "/" + kStrayFiles[1] + k.ext);
    EXPECT_EQ(far.count(k.record), 1);
    EXPECT_TRUE(far.contains(k.farRecord));
  }
}

TEST_F(StrayLines, UploadedCorrectionsAreTheCleanRuns) {
  const QMap<QString, t_ssrSat> want = entries(*clean);
  expectSameEntries(want, entries(*strays));
  // What the strays would have cost: GLONASS right after the early epoch, G12 after the far record.
  const int at1025 = glonassEpochOf(86400 + 10 * 3600 + 25 * 60);
  int glonassAt1025 = 0, g12Later = 0;
  for (const t_ssrSat& e : want) {
    glonassAt1025 += e.type == 1066 && e.epoch == at1025 ? 1 : 0;
    g12Later += e.type == 1060 && e.prn == "G12" && e.epoch > 86400 + 10 * 3600 + 10 * 60 ? 1 : 0;
  }
  EXPECT_GT(glonassAt1025, 15);
  EXPECT_EQ(g12Later, 16);  // 10:15 to 11:30
}

TEST_F(StrayLines, CorrectionLinesAreTheCleanRunsAndTheFarRecordIsLoggedOnce) {
  // "  week seconds prn IOD clock radial along cross": GLONASS values may move by
  // the last digit (see the wire steps above).
  const auto lines = [](const t_strayRun& r) {
    QList<QList<QByteArray>> out;
    for (const QByteArray& line : readFile(r.run.path("corr_1.txt")).split('\n')) {
      const QList<QByteArray> f = line.simplified().split(' ');
      if (f.size() == 8 && cleanGps.contains(int(f[1].toDouble()))) out << f;
    }
    return out;
  };
  const QList<QList<QByteArray>> want = lines(*clean);
  const QList<QList<QByteArray>> got = lines(*strays);
  ASSERT_EQ(got.size(), want.size());
  EXPECT_EQ(want.size(), int(clean->orbits.count("\nP")));
  for (int i = 0; i < want.size(); ++i) {
    EXPECT_EQ(got[i].mid(0, 4), want[i].mid(0, 4)) << i;
    const double tol = want[i][2].startsWith('R') ? 0.001 + kRounding : 0.0;
    for (int k = 4; k < 8; ++k) EXPECT_NEAR(got[i][k].toDouble(), want[i][k].toDouble(), tol) << i;
  }

  EXPECT_EQ(readFile(strays->run.log).count(kFarMessage), 1);
  EXPECT_EQ(readFile(clean->run.log).count("far from stream"), 0);
  EXPECT_EQ(clean->run.wuxErrors + strays->run.wuxErrors, QByteArray());
}

TEST_F(StrayLines, AfterAPauseOfAWeekWithRecordsDuringItTheCorrectionsAreTheCleanRuns) {
  const QByteArray nav = readFile(clean->run.path("nav.rnx"));
  const int epochs = int(readOrbits(clean->orbits).size());
  t_strayRun paused;
  const QString pausedNav = paused.run.path("nav_paused.rnx");
  ASSERT_TRUE(writeFile(pausedNav, nav + aWeekLater(nav)));
  const QByteArray orbits =
      epochSlice(clean->orbits, 0, kResumeAt) + aWeekLater(epochSlice(clean->orbits, kResumeAt, epochs));
  ASSERT_EQ(int(orbits.count("*  2016  6 13 ")), epochs - kResumeAt);
  const QByteArray why = paused.go(pausedNav, orbits, {});
  ASSERT_TRUE(why.isEmpty()) << why.toStdString();

  expectSameEntries(entries(*clean), entries(paused));
  EXPECT_EQ(countOf(paused.run.log, "far from stream"), 0);
  EXPECT_EQ(paused.run.wuxErrors, QByteArray());
}

TEST_F(StrayLines, StrayAheadIsSetAsideAndAnEarlierRunsFileStaysAsItWas) {
  struct Kind {
    const char* dir;
    const char* ext;
    QByteArray record;    // start of a record line
    QByteArray epoch;     // the hour-ahead copy's epoch as its lines show it
    bool epochPerRecord;  // every record line shows it, or one epoch line
    QByteArray end;       // how a file left behind ends
  } const kinds[] = {{"clk", ".clk", "\nAS ", "  2016 06 06 11 17 30.000000  1 ", true, "\n"},
                     {"sp3", ".sp3", "\nP", "\n*  2016 06 06 11 17 30.00000000\n", false, "\nEOF\n"}};
  const QByteArray log = readFile(strays->run.log);
  for (const Kind& k : kinds) {
    SCOPED_TRACE(k.dir);
    const QString dir = strays->run.path(k.dir) + "/";
    // The file set aside holds the hour-ahead copy alone.
    const QString aside = dir + kSetAsideFile + k.ext + ".stray";
    const QByteArray text = readFile(aside);
    const int records = int(epochSlice(clean->orbits, kNearFutureCopyOf, 1).count("\nP"));
    EXPECT_EQ(text.count(k.record), records);
    EXPECT_EQ(text.count(k.epoch), k.epochPerRecord ? records : 1);
    EXPECT_TRUE(text.endsWith(k.end));
    EXPECT_EQ(log.count("Stray epochs set aside: " + QFile::encodeName(aside) + "\n"), 1);

    const QString earlier = dir + kEarlierRunFile + k.ext;
    EXPECT_EQ(readFile(earlier), kEarlierRunText);
    EXPECT_EQ(log.count("Earlier epoch left out, file not of this run: " + QFile::encodeName(earlier) + "\n"), 1);
  }
  EXPECT_EQ(log.count("Epoch out of order left out"), 0);
  const QByteArray cleanLog = readFile(clean->run.log);
  for (const char* text : {"Epoch out of order left out", "Earlier epoch left out", "Stray epochs set aside"}) {
    EXPECT_EQ(cleanLog.count(text), 0) << text;
  }
}
