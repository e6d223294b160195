// The wux binary headless across restarts and trouble with its peers: a restart
// with and without fileAppend, a caster that rejects the login and one that drops
// the link, and a new orbit client that replaces the old one.
#include <gtest/gtest.h>

#include <QDir>

#include "tests/e2e/e2e_support.h"
#include "tools/peers/fakecaster.h"
#include "tools/peers/fakeephserver.h"
#include "tools/peers/fakeorbitsclient.h"

using namespace e2e_test;

namespace {

const char* kNav = "nav_2016-06-06_10h.rnx";
const char* kOrbits = "orbits_2016-06-06_10h.txt";
constexpr int kSatsPerEpoch = 53;  // sample hour (tools/data): 31 GPS + 22 GLONASS

}  // namespace

TEST(Restart, FileAppendContinuesEveryFile) {
  ensureApp();
  struct Case {
    const char* name;
    const char* fileAppend;
    int runsKept;  // runs whose lines the files hold after the second run
  } const cases[] = {{"append", "2", 2}, {"replace", "0", 1}};
  const QByteArray orbits = readFile(sampleFile(kOrbits));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    t_run run;
    t_casterProcess caster;
    ASSERT_TRUE(caster.start(run.path("caster")));
    const quint16 port = caster.port;
    QDir().mkpath(run.path("out"));
    const QMap<QString, QString> keys = {
        {"fileAppend", c.fileAppend}, {"outHost1", "127.0.0.1"}, {"outPort1", QString::number(port)},
        {"mountpoint_1", "R1"}, {"outFile_1", run.path("corr.txt")}, {"inpEcho", run.path("echo.txt")},
        {"rnxPath", run.path("out")}, {"rnxIntr", "1 hour"}, {"sp3Path", run.path("out")}, {"sp3Intr", "1 hour"}};
    for (int r = 0; r < 2; ++r) {
      // Three epochs per run, the second run's after the first's, in the same hour.
      const QString part = run.path(QString("orbits_%1.txt").arg(r));
      ASSERT_TRUE(writeFile(part, epochSlice(orbits, 3 * r, 3)));
      ASSERT_TRUE(run.start(sampleFile(kNav), part, keys));
      ASSERT_TRUE(run.replayDone()) << run.replay.output().toStdString();
      ASSERT_TRUE(waitForText(run.path("corr.txt"), "\n", (r + 1 == 2 ? c.runsKept : 1) * 3 * kSatsPerEpoch, kStartMs));
      run.stopWux();
    }
    const int kept = c.runsKept;
    EXPECT_EQ(countOf(run.log, "============ Start WUX ============"), kept);
    EXPECT_EQ(countOf(run.path("corr.txt"), "\n"), kept * 3 * kSatsPerEpoch);
    EXPECT_EQ(countOf(run.path("echo.txt"), "*  2016"), kept * 3);
    // One file per hour, continued without a second header; "EOF" only at its end,
    // written at each stop and cut off when the next run continues the file.
    const QString sp3 = run.path("out/WUX19001_K.sp3"), clk = run.path("out/WUX19001_K.clk");
    EXPECT_EQ(countOf(sp3, "#aP"), 1);
    EXPECT_EQ(countOf(sp3, "\n*  2016"), kept * 3);
    EXPECT_EQ(countOf(sp3, "EOF"), 1);
    EXPECT_TRUE(readFile(sp3).endsWith("\nEOF\n"));
    EXPECT_EQ(countOf(clk, "END OF HEADER"), 1);
    EXPECT_EQ(countOf(clk, "\nAS "), kept * 3 * kSatsPerEpoch);
    // The last epoch of the second run (10:25) is in every file.
    EXPECT_EQ(countOf(sp3, "*  2016 06 06 10 25"), 1);
    EXPECT_EQ(run.wuxErrors, QByteArray());
  }
}

TEST(Casters, RejectedAndDroppedStreamsKeepTheirFiles) {
  ensureApp();
  constexpr qint64 kDropAfter = 4000;  // bytes: a link carries about two epochs
  t_run run;
  t_casterProcess rejecting;
  ASSERT_TRUE(rejecting.start(run.path("rejecting"), "reject"));
  // The dropping caster runs in this process; it starts once the server has been
  // started (on a port chosen before), as the server reads the port at each attempt.
  const quint16 dropPort = freePort();
  const QMap<QString, QString> keys = {
      {"outHost1", "127.0.0.1"}, {"outPort1", QString::number(rejecting.port)}, {"mountpoint_1", "REJ"},
      {"outFile_1", run.path("corr_1.txt")},
      {"outHost2", "127.0.0.1"}, {"outPort2", QString::number(dropPort)}, {"mountpoint_2", "DROP"},
      {"outFile_2", run.path("corr_2.txt")}};
  ASSERT_TRUE(run.start(sampleFile(kNav), sampleFile(kOrbits), keys, 400));
  peers::FakeCaster dropping;
  dropping.setDropAfter(kDropAfter);
  ASSERT_EQ(dropping.listen(dropPort), dropPort);
  ASSERT_TRUE(run.replayDone()) << run.replay.output().toStdString();
  for (const char* f : {"corr_1.txt", "corr_2.txt"}) {
    EXPECT_TRUE(waitForText(run.path(f), "\n", 13 * kSatsPerEpoch, kStartMs)) << f;
  }
  run.stopWux();
  rejecting.stopWhenQuiet();
  // Rejected logins keep raising the back-off: the next attempt would come 16 s
  // after the first, beyond this run. The dropped link is tried again at once.
  const QByteArray log = readFile(run.log);
  EXPECT_GE(log.count("Broadcaster: Connection broken"), 1);
  EXPECT_TRUE(rejecting.mountpoints().isEmpty());
  EXPECT_GE(dropping.connectionCount(), 2);
  EXPECT_GT(dropping.receivedCount("DROP"), kDropAfter);  // data came on a later link
  int bad = 0;
  EXPECT_FALSE(decodeSsr(dropping.received("DROP"), &bad).isEmpty());
  EXPECT_EQ(bad, 0);
  EXPECT_EQ(log.count("Broadcaster: Connection opened"), dropping.connectionCount());
  EXPECT_EQ(run.wuxErrors, QByteArray());
}

TEST(OrbitClients, ANewClientReplacesTheOld) {
  ensureApp();
  const QByteArray nav = readFile(sampleFile(kNav));
  const QList<QByteArray> epochs = peers::FakeOrbitsClient::epochsOf(readFile(sampleFile(kOrbits)));
  ASSERT_GE(epochs.size(), 3);
  // The server starts first, so that this process is single-threaded when it forks;
  // its ephemeris client retries every second until the server below listens.
  t_run run;
  const quint16 ephPort = freePort(), clkPort = freePort();
  writeConf(run.conf, {{"ephHost", "127.0.0.1"}, {"ephPort", QString::number(ephPort)},
                       {"clkPort", QString::number(clkPort)}, {"logFile", run.log},
                       {"ephEcho", run.path("eph.txt")}, {"outFile_1", run.path("corr.txt")}});
  ASSERT_TRUE(startWux(run.wux, run.conf));
  peers::FakeEphServer eph;
  eph.addScript({nav, {}, 0, false});
  ASSERT_EQ(eph.listen(ephPort), ephPort);
  ASSERT_TRUE(waitForText(run.path("eph.txt"), "\n", int(nav.count('\n')), kStartMs));

  peers::FakeOrbitsClient first, second;
  ASSERT_TRUE(peers::waitUntil([&] { return first.connectTo(clkPort); }, kStartMs));
  ASSERT_TRUE(waitForText(run.log, "Clocks & orbits port: Socket moved to thread", 1, kStartMs));
  first.send(epochs[0]);
  ASSERT_TRUE(waitForText(run.path("corr.txt"), "\n", kSatsPerEpoch, kStartMs));

  ASSERT_TRUE(second.connectTo(clkPort));
  ASSERT_TRUE(waitForText(run.log, "Clocks & orbits port: Socket moved to thread", 2, kStartMs));
  // The server closes the replaced link once it reads the new one.
  EXPECT_TRUE(peers::waitUntil([&] { return !first.isConnected(); }, kStartMs));
  second.send(epochs[2]);
  ASSERT_TRUE(waitForText(run.path("corr.txt"), "\n", 2 * kSatsPerEpoch, kStartMs));
  run.stopWux();

  // 10:00 from the first client, then 10:10 from the second (GPS week 1900, s of week).
  const QByteArray corr = readFile(run.path("corr.txt"));
  EXPECT_EQ(corr.count("  1900 122400.0 "), kSatsPerEpoch);
  EXPECT_EQ(corr.count("  1900 123000.0 "), kSatsPerEpoch);
  EXPECT_EQ(countOf(run.log, "Clocks & orbits port: Waiting for client to connect"), 2);
  EXPECT_EQ(run.wuxErrors, QByteArray());
}
