// Files of the real binary under faults: killed without warning it has every
// line it accepted in its log, echo and correction files; stopped by SIGTERM or
// SIGINT it ends every file whole and exits with status 0; output places that
// cannot be written, or vanish while it runs, stop neither the uploads nor the
// files that can be written later.
#include <csignal>

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QThread>

#include "tests/e2e/faults_support.h"
#include "tools/peers/fakeorbitsclient.h"

using namespace faults;

namespace {

const QList<QByteArray> kSats = {"G05", "G07", "G12", "R04", "R09"};

// Epoch k has reached the good caster (the last stream: every turn of it is over).
bool served(const Rig& rig, int k) { return orbitEpochs(rig.good.received("GOOD")).contains(rig.gpsEpoch(k)); }

bool feed(Rig& rig, peers::FakeOrbitsClient& orbits, int k) {
  orbits.send(rig.epoch(k));
  return peers::waitUntil([&] { return served(rig, k); }, kWaitMs);
}

QStringList filesIn(const QString& dir, const QString& pattern) {
  return QDir(dir).entryList({pattern}, QDir::Files, QDir::Name);
}

}  // namespace

// SIGKILL right after the last epoch went out: nothing the server accepted is
// missing from its files, and no line is cut.
TEST(FaultsFiles, KilledServerKeepsEveryAcceptedLine) {
  constexpr int kEpochs = 20;
  Rig rig(kSats);
  rig.keys["outFile_9"] = rig.path("corr_9.txt");
  rig.keys["outFile_2"] = rig.path("corr_2.txt");  // a stream with a correction file only
  ASSERT_TRUE(rig.start());
  peers::FakeOrbitsClient orbits;
  ASSERT_TRUE(orbits.connectTo(rig.clkPort));
  QByteArray sent;
  for (int k = 0; k < kEpochs; ++k) sent += rig.epoch(k);
  orbits.send(sent);
  ASSERT_TRUE(peers::waitUntil([&] { return served(rig, kEpochs - 1); }, kWaitMs));
  // Messages of other threads are written once the main thread has them.
  const char* messages[] = {"============ Start WUX ============", "Ephemeris server: Connection opened",
                            "Clocks & orbits port: Waiting for client to connect",
                            "Clocks & orbits port: Socket moved to thread", "Broadcaster: Connection opened"};
  for (const char* m : messages) ASSERT_TRUE(waitForCount(rig.log, m, 1)) << m;
  ASSERT_TRUE(rig.wux.signal(SIGKILL, kWaitMs));

  EXPECT_EQ(readFile(rig.clkEcho), sent);
  EXPECT_EQ(readFile(rig.ephEcho), recordsText(rig.records));
  for (const char* corr : {"corr_9.txt", "corr_2.txt"}) {
    const QByteArray text = readFile(rig.path(corr));
    EXPECT_EQ(text.count('\n'), kEpochs * kSats.size()) << corr;
    EXPECT_TRUE(text.endsWith('\n')) << corr;
  }
  const QByteArray log = readFile(rig.log);
  EXPECT_TRUE(log.endsWith('\n'));
  for (const char* m : messages) EXPECT_EQ(log.count(QByteArray(m) + '\n'), 1) << m;
}

// SIGTERM (a service manager's stop) or SIGINT while epochs stream in: the server
// stops as the window's Stop does and exits with status 0. Every file ends whole:
// each epoch in the correction, Clock RINEX and SP3 files has every satellite,
// and the SP3 file ends with "EOF".
TEST(FaultsFiles, StopSignalEndsEveryFileWhole) {
  constexpr int kEpochs = 400;
  constexpr int kPauseMs = 20;  // between epochs: the feed outlasts the signal
  const struct {
    const char* name;
    int sig;
  } cases[] = {{"SIGTERM", SIGTERM}, {"SIGINT", SIGINT}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Rig rig(kSats);
    const QString out = rig.path("out");
    ASSERT_TRUE(QDir().mkpath(out));
    for (const char* key : {"rnxPath", "sp3Path"}) rig.keys[key] = out;
    rig.keys["outFile_9"] = rig.path("corr_9.txt");
    ASSERT_TRUE(rig.start());
    peers::FakeOrbitsClient orbits;
    ASSERT_TRUE(orbits.connectTo(rig.clkPort));
    QList<QByteArray> epochs;
    for (int k = 0; k < kEpochs; ++k) epochs << rig.epoch(k);
    orbits.sendEpochs(epochs, kPauseMs);
    ASSERT_TRUE(peers::waitUntil([&] { return served(rig, 10); }, kWaitMs));
    ASSERT_TRUE(rig.wux.signal(c.sig, kWaitMs)) << "still running";
    EXPECT_TRUE(rig.wux.exitedWithZero());
    EXPECT_FALSE(served(rig, kEpochs - 1)) << "the signal came after the feed";

    const int sats = int(kSats.size());
    const QByteArray corr = readFile(rig.path("corr_9.txt"));
    const QStringList sp3Files = filesIn(out, "*.sp3"), clkFiles = filesIn(out, "*.clk");
    ASSERT_EQ(sp3Files.size(), 1);
    ASSERT_EQ(clkFiles.size(), 1);
    const QByteArray sp3 = readFile(out + "/" + sp3Files[0]);
    const QByteArray clk = readFile(out + "/" + clkFiles[0]);
    const int n = int(sp3.count("\n*  "));  // epochs written
    EXPECT_GT(n, 10);
    EXPECT_EQ(sp3.count("\nP"), n * sats);
    EXPECT_TRUE(sp3.endsWith("\nEOF\n"));
    EXPECT_EQ(sp3.count("EOF"), 1);
    EXPECT_EQ(clk.count("\nAS "), n * sats);
    EXPECT_TRUE(clk.endsWith('\n'));
    EXPECT_EQ(corr.count('\n'), n * sats);
    EXPECT_TRUE(corr.endsWith('\n'));
    EXPECT_TRUE(readFile(rig.log).endsWith('\n'));
  }
}

// Every file below a regular file (so not even root can create it): the server
// runs and uploads as if no file were configured.
TEST(FaultsFiles, OutputBelowARegularFile) {
  Rig rig(kSats);
  QFile plain(rig.path("plain"));
  ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
  plain.close();
  const QString bad = rig.path("plain/x");
  for (const char* key : {"logFile", "inpEcho", "ephEcho", "outFile_9", "rnxPath", "sp3Path"}) rig.keys[key] = bad;
  // No log to wait for: start by hand, then leave the records time to come in.
  writeConf(rig.path("wux.ini"), rig.keys);
  ASSERT_TRUE(rig.wux.start(rig.path("wux.ini")));
  ASSERT_TRUE(peers::waitUntil([&] { return rig.eph.connectionCount() == 1 && rig.eph.idle(); }, kWaitMs));
  QThread::msleep(300);
  peers::FakeOrbitsClient orbits;
  ASSERT_TRUE(orbits.connectTo(rig.clkPort));
  for (int k = 0; k < 3; ++k) ASSERT_TRUE(feed(rig, orbits, k)) << "epoch " << k;
  EXPECT_TRUE(rig.wux.running());
  EXPECT_EQ(QFileInfo(rig.path("plain")).size(), 0);
}

// The Clock RINEX and SP3 folder is removed while files are written into it
// (1-minute files): the next minute's files cannot be opened and are skipped
// silently; once the folder is back, the minute after that is written again.
TEST(FaultsFiles, OutputFolderVanishesAndComesBack) {
  Rig rig(kSats);
  const QString out = rig.path("out");
  ASSERT_TRUE(QDir().mkpath(out));
  rig.keys["rnxPath"] = out;
  rig.keys["sp3Path"] = out;
  rig.keys["rnxIntr"] = "1 min";
  rig.keys["sp3Intr"] = "1 min";
  ASSERT_TRUE(rig.start());
  peers::FakeOrbitsClient orbits;
  ASSERT_TRUE(orbits.connectTo(rig.clkPort));

  // Epochs are 5 s apart from 10:00:00 (hour letter K): k = 12 is 10:01, k = 24 10:02.
  ASSERT_TRUE(feed(rig, orbits, 0));
  EXPECT_EQ(filesIn(out, "*_K00.*").size(), 2);
  ASSERT_TRUE(QDir(out).removeRecursively());
  ASSERT_TRUE(feed(rig, orbits, 12));
  ASSERT_TRUE(feed(rig, orbits, 13));
  EXPECT_FALSE(QDir(out).exists());
  ASSERT_TRUE(QDir().mkpath(out));
  ASSERT_TRUE(feed(rig, orbits, 24));
  EXPECT_TRUE(rig.wux.running());

  const QStringList files = filesIn(out, "*");
  ASSERT_EQ(files.size(), 2) << files.join(' ').toStdString();
  for (const QString& f : files) {
    EXPECT_TRUE(f.contains("_K02.")) << f.toStdString();
    EXPECT_GT(QFileInfo(out + "/" + f).size(), 0) << f.toStdString();
  }
}
