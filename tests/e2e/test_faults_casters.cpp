// Casters that fail in each way beside one that works, through the real binary:
// the server stays up, serves the good caster every epoch, retries the others
// under its back-off and takes them up again once they work.
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QSet>
#include <QThread>

#include "tests/e2e/faults_support.h"
#include "tools/peers/fakeorbitsclient.h"
#include "tools/peers/fullbacklog.h"

using namespace faults;

namespace {

const QList<QByteArray> kSats = {"G05", "G07", "G12", "R04", "R09"};

// Sends epoch k and waits until the good caster (the last stream, so every turn
// of the epoch is over) has its orbit message.
bool feed(Rig& rig, peers::FakeOrbitsClient& orbits, int k) {
  orbits.send(rig.epoch(k));
  return peers::waitUntil([&] { return orbitEpochs(rig.good.received("GOOD")).contains(rig.gpsEpoch(k)); },
                          kWaitMs);
}

}  // namespace

// Epoch 0 at t = 0 s, 1 at t = 1 s, 2 at 4.5 s after epoch 1 was through. The
// back-off (1, 2, 4 s from the last attempt, raised at every call that finds the
// stream unconnected) lets epoch 1 make no new attempt when it comes within 2 s
// and epoch 2 make one in any case; a link that broke after an accepted login is
// tried again at once (more than 1 s after that login). The exact schedule is
// checked on an injected clock in the upload client's tests; here a loaded
// machine may bring epoch 1 late, and then its attempt is allowed.
TEST(FaultsCasters, RefusedRejectedAndDroppedCastersRecover) {
  Rig rig(kSats);
  const quint16 refusedPort = freePort();  // reserved: refused until the late caster listens
  peers::FakeCaster late;
  peers::FakeCaster rejecting(peers::FakeCaster::Mode::Reject);
  peers::FakeCaster dropping;
  ASSERT_NE(rejecting.listen(), 0);
  ASSERT_NE(dropping.listen(), 0);
  rig.addStream(2, refusedPort, "REFUSED");
  rig.addStream(3, rejecting.port(), "REJECTED");
  rig.addStream(4, dropping.port(), "DROPPED");
  rig.keys["outFile_4"] = rig.path("corr_4.txt");
  ASSERT_TRUE(rig.start());
  peers::FakeOrbitsClient orbits;
  ASSERT_TRUE(orbits.connectTo(rig.clkPort));

  QElapsedTimer clock;
  clock.start();
  ASSERT_TRUE(feed(rig, orbits, 0));
  ASSERT_TRUE(peers::waitUntil([&] { return countMessages(dropping.received("DROPPED"), 1059) == 1; }, kWaitMs));
  const qint64 firstEpochBytes = dropping.receivedCount("DROPPED");
  ASSERT_GT(firstEpochBytes, 0);
  dropping.setDropAfter(firstEpochBytes + 10);  // the link breaks inside epoch 1's first frame

  QThread::msleep(ulong(qMax<qint64>(0, 1000 - clock.elapsed())));
  ASSERT_TRUE(feed(rig, orbits, 1));
  const bool epoch1InTime = clock.elapsed() < 1900;  // within 2 s of the first attempts
  QElapsedTimer sinceEpoch1;
  sinceEpoch1.start();
  if (epoch1InTime) {
    EXPECT_EQ(rejecting.connectionCount(), 1) << "no attempt before 2 s after the first";
  }
  const int epoch1Attempts = rejecting.connectionCount() - 1;  // 0, or 1 when epoch 1 came late
  EXPECT_TRUE(peers::waitUntil([&] { return countIn(rig.log, "Broadcaster: Connect timeout") >= 1; }, kWaitMs));
  EXPECT_TRUE(waitForCount(rig.log, "Broadcaster: Connection broken", 1));
  ASSERT_TRUE(peers::waitUntil([&] { return dropping.openCount() == 0; }, kWaitMs));

  // The casters come (back) up.
  dropping.setDropAfter(-1);
  ASSERT_EQ(late.listen(refusedPort), refusedPort);
  rejecting.setMode(peers::FakeCaster::Mode::Accept);

  QThread::msleep(ulong(qMax<qint64>(0, 4500 - sinceEpoch1.elapsed())));
  ASSERT_TRUE(feed(rig, orbits, 2));
  ASSERT_TRUE(feed(rig, orbits, 3));
  EXPECT_TRUE(rig.wux.running());

  // Every caster has the last epoch; what each got before it is checked below.
  for (peers::FakeCaster* c : {&late, &rejecting, &dropping}) {
    const QString mount = c->mountpoints().value(0);
    EXPECT_TRUE(peers::waitUntil([&] { return orbitEpochs(c->received(mount)).contains(rig.gpsEpoch(3)); }, kWaitMs))
        << mount.toStdString();
  }
  const QList<int> all = {rig.gpsEpoch(0), rig.gpsEpoch(1), rig.gpsEpoch(2), rig.gpsEpoch(3)};
  const QList<int> recovered = {rig.gpsEpoch(2), rig.gpsEpoch(3)};
  EXPECT_EQ(orbitEpochs(rig.good.received("GOOD")), all);
  EXPECT_EQ(orbitEpochs(late.received("REFUSED")), recovered);
  EXPECT_EQ(late.connectionCount(), 1);
  EXPECT_EQ(orbitEpochs(rejecting.received("REJECTED")), recovered);
  EXPECT_EQ(rejecting.connectionCount(), 2 + epoch1Attempts);
  // Epoch 1 was cut inside its first frame. The server learns of the break only
  // when it writes epoch 2 into the dead link (writes are not checked), so that
  // epoch is lost too and the link comes back with epoch 3.
  const QList<int> dropped = orbitEpochs(dropping.received("DROPPED"));
  EXPECT_EQ(dropped.value(0), rig.gpsEpoch(0));
  EXPECT_FALSE(dropped.contains(rig.gpsEpoch(1)));
  EXPECT_EQ(dropped.last(), rig.gpsEpoch(3));
  EXPECT_EQ(dropping.connectionCount(), 2);

  // Logins: good, dropped, then dropped again, refused and rejected once each.
  EXPECT_TRUE(waitForCount(rig.log, "Broadcaster: Connection opened", 5));
  // The refused stream's attempts: at epoch 0, and at epoch 1 only when it came late.
  const int refusedAttempts = countIn(rig.log, "Broadcaster: Connect timeout");
  if (epoch1InTime) {
    EXPECT_EQ(refusedAttempts, 1);
  }
  EXPECT_GE(refusedAttempts, 1);
  EXPECT_LE(refusedAttempts, 2);
  EXPECT_EQ(countIn(rig.log, "Broadcaster: Connection broken"), 1);
  // The correction file of the dropped stream has every epoch, link or not.
  EXPECT_EQ(countIn(rig.path("corr_4.txt"), "\n"), 4 * kSats.size());
}

// Casters that hold their stream's connection attempt, served before the good
// one in every epoch: the good caster gets each epoch as it comes, and none of
// them gets a byte of data.
TEST(FaultsCasters, CastersHoldingTheirAttemptHoldNoOtherStream) {
  Rig rig(kSats);
  peers::FakeCaster silent(peers::FakeCaster::Mode::Silent);  // takes the login, never answers
  peers::FullBacklogListener neverAccepts;                    // the connection never completes
  peers::FakeCaster slow;                                     // answers a byte a second
  slow.setAnswerByteMs(1000);
  ASSERT_NE(silent.listen(), 0);
  ASSERT_NE(slow.listen(), 0);
  const quint16 neverPort = neverAccepts.listen();
  ASSERT_NE(neverPort, 0);
  rig.addStream(2, silent.port(), "SILENT");
  rig.addStream(3, neverPort, "NEVER");
  rig.addStream(4, slow.port(), "SLOW");
  ASSERT_TRUE(rig.start());
  peers::FakeOrbitsClient orbits;
  ASSERT_TRUE(orbits.connectTo(rig.clkPort));

  QList<int> sent;
  for (int k = 0; k < 8; ++k) {
    ASSERT_TRUE(feed(rig, orbits, k)) << "epoch " << k;
    sent << rig.gpsEpoch(k);
    QThread::msleep(250);
  }
  EXPECT_EQ(orbitEpochs(rig.good.received("GOOD")), sent);
  EXPECT_TRUE(rig.wux.running());
  EXPECT_TRUE(silent.received("SILENT").isEmpty());
  EXPECT_TRUE(slow.received("SLOW").isEmpty());
  EXPECT_EQ(silent.connectionCount(), 1) << "one attempt, waiting for its answer";
  EXPECT_TRUE(peers::waitUntil([&] { return countIn(rig.log, "Broadcaster: Connection broken") >= 1; }, kWaitMs))
      << "the slow caster's first byte holds no OK";
}

QList<QByteArray> allSatellites() {
  QList<QByteArray> sats;
  for (int i = 1; i <= 32; ++i) sats << QString("G%1").arg(i, 2, 10, QChar('0')).toLatin1();
  for (int i = 1; i <= 24; ++i) sats << QString("R%1").arg(i, 2, 10, QChar('0')).toLatin1();
  return sats;
}

// Epochs 1 .. count-1 in chunks, as fast as the server reads them; true when the
// server has read (echoed) them all.
bool flood(Rig& rig, peers::FakeOrbitsClient& orbits, int count) {
  constexpr int kChunk = 200;
  for (int k = 1; k < count; k += kChunk) {
    QByteArray chunk;
    for (int j = k; j < k + kChunk && j < count; ++j) chunk += rig.epoch(j);
    orbits.send(chunk);
  }
  const int boundMs = kSanitized ? 60000 : 25000;
  return orbits.waitForSent(boundMs) &&
         peers::waitUntil([&] { return countIn(rig.clkEcho, "*") == count; }, boundMs);
}

// Far more than the socket buffers of a link (about 4 MB on loopback) and the
// upload client's bound of pending output (1 MB) hold, at about 2 KB per epoch.
constexpr int kFloodEpochs = 3500;

// A server whose stream 1 goes to a caster that stops reading once the stream
// has logged in with epoch 0; stream 0 goes to the good caster.
struct StalledRig {
  Rig rig{allSatellites()};
  peers::FakeCaster stalled;
  peers::FakeOrbitsClient orbits;

  bool start(bool keepReceived) {
    if (stalled.listen() == 0) return false;
    rig.addStream(1, stalled.port(), "STALLED");
    if (!rig.start() || !orbits.connectTo(rig.clkPort)) return false;
    stalled.setKeepReceived(keepReceived);
    orbits.send(rig.epoch(0));
    if (!peers::waitUntil([&] { return stalled.receivedCount("STALLED") > 0; }, kWaitMs)) return false;
    stalled.setStalled(true);
    return true;
  }
};

// A caster that stops reading after the login while the epochs come as fast as
// the server takes them: the other caster gets every epoch and the memory of the
// server stays bounded.
TEST(FaultsCasters, StalledCasterHoldsNeitherTheOthersNorTheMemory) {
  StalledRig s;
  ASSERT_TRUE(s.start(false));
  Rig& rig = s.rig;
  peers::FakeOrbitsClient& orbits = s.orbits;
  const qint64 rssStart = vmRssKiB(rig.wux.pid());

  ASSERT_TRUE(flood(rig, orbits, kFloodEpochs)) << countIn(rig.clkEcho, "*") << " epochs read";
  ASSERT_TRUE(rig.wux.running());
  const qint64 rssEnd = vmRssKiB(rig.wux.pid());
  if (!kSanitized) {
    EXPECT_LT(rssEnd - rssStart, 32 * 1024) << "KiB grown while the caster stalled, from " << rssStart;
  }

  // Good caster: every epoch (an epoch may come in two batches, so in two messages).
  ASSERT_TRUE(peers::waitUntil(
      [&] {
        const QList<int> epochs = orbitEpochs(rig.good.received("GOOD"));
        return QSet<int>(epochs.begin(), epochs.end()).size() == kFloodEpochs;
      },
      kWaitMs));
}

// Once a stalled caster reads again, the epochs that follow reach it.
TEST(FaultsCasters, StalledCasterThatReadsAgainGetsTheNextEpochs) {
  StalledRig s;
  ASSERT_TRUE(s.start(true));
  Rig& rig = s.rig;
  peers::FakeCaster& stalled = s.stalled;
  peers::FakeOrbitsClient& orbits = s.orbits;
  ASSERT_TRUE(flood(rig, orbits, kFloodEpochs));

  stalled.setStalled(false);
  // The backlog comes in; then a new epoch follows it.
  ASSERT_TRUE(peers::waitUntil(
      [&] {
        const qint64 before = stalled.receivedCount("STALLED");
        QThread::msleep(300);
        return stalled.receivedCount("STALLED") == before;
      },
      kWaitMs));
  stalled.clearReceived();
  for (int k = kFloodEpochs; k < kFloodEpochs + 3; ++k) {
    orbits.send(rig.epoch(k));
    QThread::msleep(100);
  }
  EXPECT_TRUE(peers::waitUntil(
      [&] { return orbitEpochs(stalled.received("STALLED")).contains(rig.gpsEpoch(kFloodEpochs + 2)); }, kWaitMs))
      << stalled.receivedCount("STALLED") << " bytes after the backlog";
}
