// Connections that come and go many times, through the real binary: clocks-and-
// orbits clients that connect, send and leave (some before their socket was
// taken over), and an ephemeris server that closes after every record. The
// server leaves no descriptor or memory behind and serves the last client.
#include <gtest/gtest.h>

#include <QDir>

#include "tests/e2e/faults_support.h"
#include "tools/peers/fakeorbitsclient.h"

using namespace faults;

namespace {

const QList<QByteArray> kSats = {"G05", "G07", "G12", "R04", "R09"};

int openDescriptors(qint64 pid) {
  return int(QDir(QString("/proc/%1/fd").arg(pid)).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).size());
}

}  // namespace

TEST(FaultsChurn, ComingAndGoingConnectionsLeaveNothingBehind) {
  constexpr int kClients = 60;
  constexpr int kEphConnections = 5;  // the back-off calls at 0, 1, 3, 7 and 15 s
  Rig rig(kSats, false);
  // Every connection gets one record and is closed: the client calls again after its back-off.
  rig.eph.addScript({recordsText(rig.records), {}, 20, true});
  rig.eph.addScript({rig.records[0].text(), {}, 20, true});
  rig.eph.setRepeatLast(true);
  ASSERT_TRUE(rig.start());
  ASSERT_TRUE(peers::waitUntil([&] { return readFile(rig.ephEcho).size() >= recordsText(rig.records).size(); },
                               kWaitMs));
  {
    peers::FakeOrbitsClient warmUp;
    ASSERT_TRUE(warmUp.connectTo(rig.clkPort));
    warmUp.send(rig.epoch(0));
    ASSERT_TRUE(peers::waitUntil([&] { return orbitEpochs(rig.good.received("GOOD")).size() == 1; }, kWaitMs));
  }
  const int fdStart = openDescriptors(rig.wux.pid());
  const qint64 rssStart = vmRssKiB(rig.wux.pid());

  // Clients one after another, every other one in pairs that connect at once.
  for (int i = 1; i <= kClients; ++i) {
    peers::FakeOrbitsClient a, b;
    ASSERT_TRUE(a.connectTo(rig.clkPort));
    if (i % 2 == 0) {
      ASSERT_TRUE(b.connectTo(rig.clkPort));
    }
    peers::FakeOrbitsClient& sender = i % 2 == 0 ? b : a;
    sender.send(rig.epoch(i));
    ASSERT_TRUE(sender.waitForSent(kWaitMs));
    ASSERT_TRUE(peers::waitUntil([&] { return orbitEpochs(rig.good.received("GOOD")).contains(rig.gpsEpoch(i)); },
                                 kWaitMs))
        << "client " << i;
  }
  ASSERT_TRUE(peers::waitUntil([&] { return rig.eph.connectionCount() >= kEphConnections; }, 3 * kWaitMs))
      << rig.eph.connectionCount() << " ephemeris connections";
  ASSERT_TRUE(rig.wux.running());

  // The last client's socket is still held; everything before it is gone.
  EXPECT_TRUE(peers::waitUntil([&] { return openDescriptors(rig.wux.pid()) <= fdStart + 1; }, kWaitMs))
      << openDescriptors(rig.wux.pid()) << " descriptors open, " << fdStart << " at the start";
  if (!kSanitized) {
    EXPECT_LT(vmRssKiB(rig.wux.pid()) - rssStart, 8 * 1024) << "KiB grown, from " << rssStart;
  }
  EXPECT_EQ(countIn(rig.log, "Clocks & orbits port: Waiting for client to connect"), 1 + kClients * 3 / 2);
}
