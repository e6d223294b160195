// Clocks-and-orbits clients that misbehave, through the real binary: garbage on
// the stream, a client that goes silent inside a line, and a client replaced in
// the middle of an epoch. The server stays up and serves the next good epoch.
#include <random>

#include <gtest/gtest.h>

#include <QThread>

#include "tests/e2e/faults_support.h"
#include "tools/peers/fakeorbitsclient.h"

using namespace faults;

namespace {

const QList<QByteArray> kSats = {"G05", "G07", "G12", "R04", "R09"};
constexpr int kGps = 3;      // GPS satellites of kSats
constexpr int kGlonass = 2;  // GLONASS satellites of kSats

bool hasMessage(const Rig& rig, const OrbitMessage& m) {
  return orbitMessages(rig.good.received("GOOD")).contains(m);
}

// GLONASS epoch of a GPS second of week in 2008 (14 leap seconds): s of the Moscow day.
int glonassEpoch(int gpsSow) { return ((gpsSow % 86400) - 14 + 10800) % 86400; }

// Epoch k complete: the GPS and the GLONASS message with every satellite.
bool hasWholeEpoch(const Rig& rig, int k) {
  return hasMessage(rig, {1060, rig.gpsEpoch(k), kGps}) &&
         hasMessage(rig, {1066, glonassEpoch(rig.gpsEpoch(k)), kGlonass});
}

QByteArray firstLines(const QByteArray& text, int n) {
  int at = 0;
  for (int i = 0; i < n; ++i) at = int(text.indexOf('\n', at)) + 1;
  return text.left(at);
}

}  // namespace

// The first client stops inside an epoch; a second client connects and sends
// that epoch again and the next one. The server reads what the first sent in
// whole lines, then takes the second and closes the first.
TEST(FaultsOrbits, ClientReplacedInTheMiddleOfAnEpoch) {
  struct Case {
    const char* name;
    int satLines;   // whole satellite lines of epoch 1 the first client sends
    bool halfLine;  // then half of the next line, and silence
  } cases[] = {
      {"after whole lines", 2, false},
      {"inside a line, then silent", 1, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Rig rig(kSats);
    ASSERT_TRUE(rig.start());
    peers::FakeOrbitsClient first;
    ASSERT_TRUE(first.connectTo(rig.clkPort));
    const QByteArray e1 = rig.epoch(1);
    const QByteArray whole = firstLines(e1, 1 + c.satLines);
    QByteArray sent = rig.epoch(0) + whole;
    if (c.halfLine) sent += e1.mid(whole.size(), 40);
    first.send(sent);
    ASSERT_TRUE(peers::waitUntil([&] { return hasMessage(rig, {1060, rig.gpsEpoch(1), c.satLines}); }, kWaitMs));
    if (c.halfLine) QThread::msleep(500);  // the partial line waits, the server does not
    ASSERT_TRUE(rig.wux.running());

    peers::FakeOrbitsClient second;
    ASSERT_TRUE(second.connectTo(rig.clkPort));
    second.send(e1 + rig.epoch(2));
    ASSERT_TRUE(peers::waitUntil([&] { return hasWholeEpoch(rig, 2); }, kWaitMs));
    EXPECT_TRUE(hasWholeEpoch(rig, 0));
    EXPECT_TRUE(hasWholeEpoch(rig, 1));
    EXPECT_TRUE(peers::waitUntil([&] { return !first.isConnected(); }, kWaitMs)) << "first client not closed";
    EXPECT_EQ(countIn(rig.log, "Clocks & orbits port: Waiting for client to connect"), 2);
    EXPECT_EQ(countIn(rig.log, "Clocks & orbits port: Socket moved to thread"), 2);
    // Every whole line once, in order; the half line went with its socket.
    EXPECT_EQ(readFile(rig.clkEcho), rig.epoch(0) + whole + e1 + rig.epoch(2));
  }
}

// Binary garbage (a long run without line end among it) and junk lines, then
// good epochs on the same connection: the good epochs come out whole and the
// memory of the server stays bounded.
TEST(FaultsOrbits, GarbageNeitherEndsNorBlocksTheStream) {
  Rig rig(kSats);
  ASSERT_TRUE(rig.start());
  peers::FakeOrbitsClient orbits;
  ASSERT_TRUE(orbits.connectTo(rig.clkPort));
  const qint64 rssStart = vmRssKiB(rig.wux.pid());

  std::mt19937 rng(20261221);  // fixed seed: the same garbage every run
  QByteArray garbage(3 << 20, '\0');  // 3 MB without line end
  for (char& ch : garbage) {
    ch = char(rng() & 0xff);
    if (ch == '\n') ch = '*';
  }
  garbage += '\n';
  std::uniform_int_distribution<int> printable(32, 126), length(0, 200);
  const char* starts[] = {"*", "P", "PG05", "* 2008", ""};
  for (int i = 0; i < 20000; ++i) {
    QByteArray line = starts[i % 5];
    for (int n = length(rng); n > 0; --n) line += char(printable(rng));
    garbage += line + '\n';
  }
  orbits.send(garbage, {1 << 16, 1 << 20, 2 << 20});
  orbits.send(rig.epoch(0) + rig.epoch(1));
  ASSERT_TRUE(orbits.waitForSent(kWaitMs));
  EXPECT_TRUE(peers::waitUntil([&] { return hasWholeEpoch(rig, 1); }, kWaitMs));
  EXPECT_TRUE(hasWholeEpoch(rig, 0));
  ASSERT_TRUE(rig.wux.running());
  if (!kSanitized) {
    EXPECT_LT(vmRssKiB(rig.wux.pid()) - rssStart, 16 * 1024) << "KiB grown on garbage, from " << rssStart;
  }
}

// Lines with bytes above 127 (a broken or foreign client) reach the echo file
// as received, byte for byte, like every other line.
TEST(FaultsOrbits, EchoKeepsEveryByteAsReceived) {
  Rig rig(kSats);
  ASSERT_TRUE(rig.start());
  peers::FakeOrbitsClient orbits;
  ASSERT_TRUE(orbits.connectTo(rig.clkPort));
  QByteArray odd = "P";
  for (int b = 128; b < 256; ++b) odd += char(b);
  odd += " \xc3\x28 \xff\xfe\n";  // and a broken UTF-8 sequence
  const QByteArray sent = rig.epoch(0) + odd + rig.epoch(1);
  orbits.send(sent);
  ASSERT_TRUE(peers::waitUntil([&] { return hasWholeEpoch(rig, 1); }, kWaitMs));
  EXPECT_EQ(readFile(rig.clkEcho), sent);
}
