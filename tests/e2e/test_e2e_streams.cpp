// The wux binary headless on one hour of real 2016-06-06 data (tools/data): the
// ephemeris upload, three caster streams with different reference systems and
// centre-of-mass flags, a stream with a correction file only, the Clock RINEX,
// SP3, echo and log files.
#include <gtest/gtest.h>

#include <QDir>
#include <QRegularExpression>
#include <QSet>

#include "tests/e2e/e2e_support.h"

using namespace e2e_test;

namespace {

const char* kNav = "nav_2016-06-06_10h.rnx";
const char* kOrbits = "orbits_2016-06-06_10h.txt";
constexpr int kEpochs = 13;          // 10:00 to 11:00 every 5 min
constexpr int kSatsPerEpoch = 53;    // 31 GPS + 22 GLONASS in the SP3
// Offset dX dY dZ (m), P1-C1 and P1-P2 (m) written into every satellite line.
constexpr double kOffsetsAndBiases[5] = {0.3, -0.4, 1.2, 0.5, 1.0};

// Wire steps: orbit fields truncate to 0.1 mm (radial) and 0.4 mm (along, cross),
// so the rebuilt orbit is off by less than 0.6 mm; dT = 60 s later the rates (0.001
// and 0.004 mm/s) add up to 0.3 mm more; the clock truncates to 0.1 mm.
constexpr double kOrbitTol = 0.001;    // m
constexpr double kOrbit2Tol = 0.0015;  // m
constexpr double kClockTol = 0.00011;  // m

struct Stream {
  int n;             // stream number
  const char* mount; // empty: correction file only
  const char* refSys;
  bool com;
};
const Stream kStreams[] = {
    {1, "A_IGS05_COM", "IGS05", true},
    {3, "B_IGS05_APC", "IGS05", false},
    {5, "C_ETRF2000_COM", "ETRF2000", true},
    {7, "", "IGS05", true},
};

class SampleHour : public ::testing::Test {
 protected:
  // Suite set-up failures are kept and reported by every test, so that they show as
  // failures and not as skipped tests.
  static void fail(const QByteArray& why) { setupError = why.isEmpty() ? QByteArray("set-up failed") : why; }
  static void SetUpTestSuite() {
    ensureApp();
    run = new t_run;
    caster = new t_casterProcess;
    if (!caster->start(run->path("caster"))) return fail("the caster did not start");
    const quint16 port = caster->port;
    orbitText = withOffsetsAndBiases(readFile(sampleFile(kOrbits)), kOffsetsAndBiases);
    if (!writeFile(run->path("orbits.txt"), orbitText)) return fail("cannot write the orbits file");
    QDir().mkpath(run->path("clk"));
    QDir().mkpath(run->path("sp3"));
    QMap<QString, QString> keys = {
        {"ephEcho", run->path("eph_echo.txt")}, {"inpEcho", run->path("orbits_echo.txt")},
        {"outHostEph", "127.0.0.1"}, {"outPortEph", QString::number(port)}, {"mountpoint_Eph", "EPH"},
        {"passwordEph", "secret"}, {"rnxPath", run->path("clk")}, {"rnxIntr", "15 min"},
        {"sp3Path", run->path("sp3")}, {"sp3Intr", "15 min"}};
    for (const Stream& s : kStreams) {
      const QString n = QString::number(s.n);
      keys["outHost" + n] = "127.0.0.1";
      keys["outPort" + n] = QString::number(port);
      keys["password" + n] = "secret";
      keys["mountpoint_" + n] = s.mount;
      keys["refSys_" + n] = s.refSys;
      keys["CoM_" + n] = s.com ? "2" : "0";
      keys["outFile_" + n] = run->path("corr_" + n + ".txt");
    }
    if (!run->start(sampleFile(kNav), run->path("orbits.txt"), keys, 100, caster->dir + "/EPH.rtcm")) return fail("the replay or the server did not start");
    if (!run->replayDone()) return fail("the replay failed: " + run->replay.output());
    if (!waitForText(run->path("corr_7.txt"), "\n", kEpochs * kSatsPerEpoch, kStartMs)) return fail("not every correction line came");
    run->stopWux();
    caster->stopWhenQuiet();
  }
  static void TearDownTestSuite() {
    delete run;
    delete caster;
  }
  static QList<t_ssrSat> decoded(const char* mount) { return decodeSsr(caster->received(mount)); }

  void SetUp() override { ASSERT_TRUE(setupError.isEmpty()) << setupError.toStdString(); }

  static QByteArray setupError;
  static t_run* run;
  static t_casterProcess* caster;
  static QByteArray orbitText;
};
QByteArray SampleHour::setupError;
t_run* SampleHour::run = nullptr;
t_casterProcess* SampleHour::caster = nullptr;
QByteArray SampleHour::orbitText;

}  // namespace

TEST_F(SampleHour, EveryEphemerisIsUploadedAsItsOwnMessage) {
  // Expected frames: the system's own 1019/1020 encoder on each record fed, but
  // for the hour's record of R26, a slot number no GLONASS satellite has.
  QList<QByteArray> expected;
  for (const t_record& r : readRecords(readFile(sampleFile(kNav)))) {
    if (r.prn == "R26") continue;
    unsigned char buf[80];
    const int n = r.make()->RTCM3(buf);
    expected << QByteArray(reinterpret_cast<const char*>(buf), n);
  }
  int skipped = 0;
  QList<QByteArray> received = framesOf(caster->received("EPH"), &skipped);
  EXPECT_EQ(skipped, 0);
  std::sort(expected.begin(), expected.end());
  std::sort(received.begin(), received.end());
  EXPECT_EQ(received, expected);
  EXPECT_EQ(readFile(run->path("eph_echo.txt")), readFile(sampleFile(kNav)));
}

TEST_F(SampleHour, CorrectionsGiveBackThePreciseOrbits) {
  const QList<t_preciseEpoch> epochs = readOrbits(orbitText);
  const QList<t_record> records = readRecords(readFile(sampleFile(kNav)));
  ASSERT_EQ(epochs.size(), kEpochs);
  for (const Stream& s : kStreams) {
    if (!*s.mount || QByteArray(s.refSys) != "IGS05") continue;
    int checked = 0;
    for (const t_ssrSat& e : decoded(s.mount)) {
      if (e.type != 1060 && e.type != 1066) continue;
      const t_preciseEpoch* ep = nullptr;
      for (const t_preciseEpoch& x : epochs) {
        if ((e.glonass ? glonassEpochOf(x.sow) : int(x.sow)) == e.epoch) ep = &x;
      }
      ASSERT_TRUE(ep) << s.mount << " " << e.prn.toStdString() << " epoch " << e.epoch;
      const t_preciseLine* line = ep->find(e.prn);
      ASSERT_TRUE(line);
      t_deviation dev;
      ASSERT_TRUE(deviation(e, *ep, *line, records, s.com, dev)) << e.prn.toStdString();
      EXPECT_LT(dev.orbit, kOrbitTol) << s.mount << " " << e.prn.toStdString();
      EXPECT_LT(dev.orbit2, kOrbit2Tol) << s.mount << " " << e.prn.toStdString();
      EXPECT_LT(dev.clock, kClockTol) << s.mount << " " << e.prn.toStdString();
      ++checked;
    }
    EXPECT_EQ(checked, kEpochs * kSatsPerEpoch) << s.mount;
  }
}

TEST_F(SampleHour, StreamsCarryTheSameSatellitesAndClocks) {
  const QList<t_ssrSat> a = decoded("A_IGS05_COM");
  const QList<t_ssrSat> b = decoded("B_IGS05_APC");
  const QList<t_ssrSat> c = decoded("C_ETRF2000_COM");
  ASSERT_EQ(a.size(), b.size());
  ASSERT_EQ(a.size(), c.size());
  // Per epoch one 1060, 1066, 1059 and 1065 message.
  EXPECT_EQ(a.size(), 2 * kEpochs * kSatsPerEpoch);
  const double offset[3] = {kOffsetsAndBiases[0], kOffsetsAndBiases[1], kOffsetsAndBiases[2]};
  const double offsetNorm = std::sqrt(offset[0] * offset[0] + offset[1] * offset[1] + offset[2] * offset[2]);
  int compared = 0, orbits = 0;
  for (int i = 0; i < a.size(); ++i) {
    ASSERT_EQ(a[i].prn, b[i].prn);
    ASSERT_EQ(a[i].prn, c[i].prn);
    ASSERT_EQ(a[i].type, c[i].type);
    if (a[i].type == 1059 || a[i].type == 1065) continue;
    ++orbits;
    // An ephemeris that arrives between two streams' turns serves the later ones.
    if (a[i].sat.Iod != b[i].sat.Iod || a[i].sat.Iod != c[i].sat.Iod) continue;
    ++compared;
    // Neither the offset nor the frame changes the clock.
    EXPECT_EQ(a[i].sat.Clock.C0, b[i].sat.Clock.C0);
    EXPECT_EQ(a[i].sat.Clock.C0, c[i].sat.Clock.C0);
    const auto& oa = a[i].sat.Orbit;
    const auto& ob = b[i].sat.Orbit;
    const auto& oc = c[i].sat.Orbit;
    // The antenna offset moves the precise orbit by its length.
    const double dab = std::sqrt(std::pow(oa.Radial - ob.Radial, 2) + std::pow(oa.AlongTrack - ob.AlongTrack, 2) +
                                 std::pow(oa.CrossTrack - ob.CrossTrack, 2));
    EXPECT_NEAR(dab, offsetNorm, kOrbitTol) << a[i].prn.toStdString();
    // ETRF2000 differs from IGS05 by centimetres to metres at the satellites.
    const double dac = std::sqrt(std::pow(oa.Radial - oc.Radial, 2) + std::pow(oa.AlongTrack - oc.AlongTrack, 2) +
                                 std::pow(oa.CrossTrack - oc.CrossTrack, 2));
    EXPECT_GT(dac, 0.01) << a[i].prn.toStdString();
    EXPECT_LT(dac, 10.0) << a[i].prn.toStdString();
  }
  // The replay hands the ephemerides over before each epoch, so that is rare.
  EXPECT_GT(compared, orbits * 9 / 10);
}

TEST_F(SampleHour, CodeBiasesFollowFromTheLineBiases) {
  // P1-C1 0.5 m and P1-P2 1.0 m; the wire keeps whole centimetres, truncated.
  const QMap<int, double> gps = {{2, 1.54}, {0, 2.04}, {11, 2.54}};
  const QMap<int, double> glo = {{1, 1.53}, {0, 2.03}, {3, 2.53}};
  int n = 0;
  for (const t_ssrSat& e : decoded("A_IGS05_COM")) {
    if (e.type != 1059 && e.type != 1065) continue;
    ASSERT_EQ(e.bias.BiasCount, 3);
    for (int k = 0; k < 3; ++k) {
      const QMap<int, double>& want = e.glonass ? glo : gps;
      ASSERT_TRUE(want.contains(e.bias.Biases[k].Type)) << e.bias.Biases[k].Type;
      EXPECT_NEAR(e.bias.Biases[k].Value, want[e.bias.Biases[k].Type], 1e-6);
    }
    ++n;
  }
  EXPECT_EQ(n, kEpochs * kSatsPerEpoch);
}

TEST_F(SampleHour, CorrectionFilesHoldOneLinePerSatelliteAndEpoch) {
  const QRegularExpression form("^  (\\d+) (\\d+\\.\\d) ([GR]\\d\\d)  ([ \\d]{3})  ([ -]*\\d+\\.\\d{3})  "
                                "([ -]*\\d+\\.\\d{3}) ([ -]*\\d+\\.\\d{3}) ([ -]*\\d+\\.\\d{3})$");
  const QList<t_ssrSat> a = decoded("A_IGS05_COM");
  QMap<QString, const t_ssrSat*> last;  // the file's last epoch against the messages of that epoch
  for (const t_ssrSat& e : a) {
    if (e.type == 1060 || e.type == 1066) last[e.prn] = &e;
  }
  const QList<QByteArray> lines = readFile(run->path("corr_1.txt")).split('\n');
  ASSERT_EQ(lines.size(), kEpochs * kSatsPerEpoch + 1);
  for (int i = 0; i + 1 < lines.size(); ++i) {
    const auto m = form.match(QString::fromLatin1(lines[i]));
    ASSERT_TRUE(m.hasMatch()) << lines[i].toStdString();
    EXPECT_EQ(m.captured(1), "1900");
    if (i >= (kEpochs - 1) * kSatsPerEpoch) {
      const t_ssrSat* e = last.value(m.captured(3));
      ASSERT_TRUE(e);
      EXPECT_EQ(m.captured(4).trimmed().toInt(), e->sat.Iod);
      // Lines are rounded to the mm, the wire truncates to 0.1 or 0.4 mm.
      EXPECT_NEAR(m.captured(5).toDouble(), e->sat.Clock.C0, 0.0006);
      EXPECT_NEAR(m.captured(6).toDouble(), e->sat.Orbit.Radial, 0.0006);
      EXPECT_NEAR(m.captured(7).toDouble(), e->sat.Orbit.AlongTrack, 0.0009);
      EXPECT_NEAR(m.captured(8).toDouble(), e->sat.Orbit.CrossTrack, 0.0009);
    }
  }
  // The stream with a file only computes like stream 1, whose settings it shares.
  EXPECT_EQ(readFile(run->path("corr_7.txt")), readFile(run->path("corr_1.txt")));
  // Only the streams with a mountpoint reach the caster.
  EXPECT_EQ(caster->mountpoints(), QStringList({"A_IGS05_COM", "B_IGS05_APC", "C_ETRF2000_COM", "EPH"}));
}

TEST_F(SampleHour, ClockRinexAndSp3FilesHoldThePreciseInput) {
  // 15-minute files named by GPS week 1900, day 1, hour letter K (10 h) and start minute.
  const QStringList names = {"WUX19001_K00", "WUX19001_K15", "WUX19001_K30", "WUX19001_K45", "WUX19001_L00"};
  QByteArray clk, sp3;
  for (const QString& n : names) {
    const QByteArray c = readFile(run->path("clk/" + n + ".clk"));
    const QByteArray s = readFile(run->path("sp3/" + n + ".sp3"));
    EXPECT_EQ(c.count("END OF HEADER"), 1) << n.toStdString();
    EXPECT_EQ(s.count("#aP"), 1) << n.toStdString();
    EXPECT_TRUE(s.endsWith("\nEOF\n")) << n.toStdString();
    clk += c;
    sp3 += s;
  }
  EXPECT_EQ(QDir(run->path("clk")).entryList(QDir::Files).size(), names.size());
  EXPECT_EQ(int(clk.count("\nAS ")), kEpochs * kSatsPerEpoch);
  EXPECT_EQ(int(sp3.count("\nP")), kEpochs * kSatsPerEpoch);
  EXPECT_EQ(sp3.count("EOF"), names.size());  // the last file's when the server stopped
  // First satellite of the sample (tools/data, from the SP3): G01 at 10:00.
  EXPECT_TRUE(clk.contains("AS G01  2016 06 06 10 00  0.000000  1    2.274541600000e-05\n"));
  EXPECT_TRUE(sp3.contains("*  2016 06 06 10 00  0.00000000\n"
                           "PG01 -15963.538540  -1167.184325  21153.479893     22.745416\n"));
  EXPECT_TRUE(sp3.contains("\nPR01 "));
}

TEST_F(SampleHour, EchoAndLogRecordTheRun) {
  EXPECT_EQ(readFile(run->path("orbits_echo.txt")), orbitText);
  const QByteArray log = readFile(run->log);
  const QRegularExpression stamp("^\\d\\d-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d .+$");
  for (const QByteArray& line : log.split('\n')) {
    if (!line.isEmpty()) {
      EXPECT_TRUE(stamp.match(QString::fromLatin1(line)).hasMatch()) << line.toStdString();
    }
  }
  EXPECT_EQ(log.count("============ Start WUX ============"), 1);
  EXPECT_EQ(log.count("Ephemeris server: Connection opened"), 1);
  EXPECT_EQ(log.count("Clocks & orbits port: Waiting for client to connect"), 1);
  EXPECT_EQ(log.count("Clocks & orbits port: Socket moved to thread"), 1);
  EXPECT_EQ(log.count("Broadcaster: Connection opened"), 4);  // ephemeris stream and three caster streams
  EXPECT_EQ(log.count("out of SSR range"), 0);
  EXPECT_EQ(log.count("Ephemeris server: R26 ignored, only G01-G32 and R01-R24 are used"), 1);
  EXPECT_EQ(log.count(" ignored, "), 1);
  EXPECT_EQ(log.count("out of RTCM range"), 0);
  EXPECT_FALSE(log.contains("secret"));
  EXPECT_EQ(run->wuxErrors, QByteArray());
}
