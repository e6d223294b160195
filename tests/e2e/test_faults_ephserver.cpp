// An ephemeris server that drops the connection inside a record or sends
// garbage, through the real binary: the server reconnects, keeps no partial
// record, and uses the good records that follow.
#include <random>

#include <gtest/gtest.h>

#include "tests/e2e/faults_support.h"
#include "tools/peers/fakeorbitsclient.h"
#include "tools/peers/navrecords.h"

using namespace faults;

namespace {

const QList<QByteArray> kSats = {"G05", "G07", "G12", "R04", "R09"};

// Garbage of a broken server: binary bytes, a run without line end far longer
// than a line, and lines that start like records.
QByteArray garbage() {
  std::mt19937 rng(7);  // fixed seed: the same garbage every run
  QByteArray out;
  for (int i = 0; i < 100000; ++i) out += char(rng() & 0xff);
  out += QByteArray(300000, 'G') + '\n';
  std::uniform_int_distribution<int> printable(32, 126);
  for (int i = 0; i < 400; ++i) {
    QByteArray line = i % 3 == 0 ? "R" : (i % 3 == 1 ? "G99 2008" : "");
    for (int n = 0; n < 79; ++n) line += char(printable(rng));
    out += line + '\n';
  }
  return out;
}

}  // namespace

// Connection 1 ends inside a record (after 5 of its 8 lines) or carries only
// garbage; connection 2 brings every record. The ephemeris stream gets one 1019
// or 1020 per whole record, the partial one gets none, and the epochs that follow
// are corrected for every satellite.
TEST(FaultsEphServer, DropInsideARecordAndGarbageThenGoodRecords) {
  enum class First { Partial, Garbage, HighBytes };
  struct Case {
    const char* name;
    First first;  // what connection 1 carries
  } cases[] = {{"drop inside a record", First::Partial},  // G05 whole, then 5 lines of G07
               {"garbage", First::Garbage},
               {"bytes above 127", First::HighBytes}};  // one "record" of such lines
  QByteArray high;
  for (int b = 128; b < 256; ++b) high += char(b);
  high = "G99 " + high + " \xc3\x28\n";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Rig rig(kSats, false);
    peers::FakeCaster ephCaster;
    ASSERT_NE(ephCaster.listen(), 0);
    rig.keys["mountpoint_Eph"] = "EPH";
    rig.keys["outHostEph"] = "127.0.0.1";
    rig.keys["outPortEph"] = QString::number(ephCaster.port());
    rig.keys["passwordEph"] = "pwEph";
    const QByteArray first = c.first == First::Garbage  ? garbage()
                             : c.first == First::Partial ? rig.records[0].text() + peers::joined(rig.records[1].lines, 5)
                                                         : high.repeated(8);
    rig.eph.addScript({first, {4096}, 20, true});
    rig.eph.addScript({recordsText(rig.records), {}, 20, false});
    ASSERT_TRUE(rig.start());
    ASSERT_TRUE(peers::waitUntil([&] { return rig.eph.connectionCount() == 2 && rig.eph.idle(); }, kWaitMs));
    ASSERT_TRUE(peers::waitUntil([&] { return readFile(rig.ephEcho).endsWith(recordsText(rig.records)); }, kWaitMs));
    EXPECT_TRUE(waitForCount(rig.log, "Ephemeris server: Connection opened", 2));

    peers::FakeOrbitsClient orbits;
    ASSERT_TRUE(orbits.connectTo(rig.clkPort));
    orbits.send(rig.epoch(0));
    ASSERT_TRUE(peers::waitUntil([&] { return orbitMessages(rig.good.received("GOOD")).size() >= 2; }, kWaitMs));
    const QList<OrbitMessage> msgs = orbitMessages(rig.good.received("GOOD"));
    ASSERT_EQ(msgs.size(), 2);
    EXPECT_EQ(msgs[0].sats, 3) << "GPS satellites corrected";
    EXPECT_EQ(msgs[1].sats, 2) << "GLONASS satellites corrected";
    EXPECT_TRUE(rig.wux.running());

    if (c.first == First::Partial) {
      // G05 of connection 1 and the five records of connection 2; not the partial G07.
      const QByteArray up = ephCaster.received("EPH");
      EXPECT_EQ(countMessages(up, 1019), 1 + 3);
      EXPECT_EQ(countMessages(up, 1020), 2);
    }
    if (c.first != First::Garbage) {
      // Every line is echoed as received, byte for byte, the partial record too.
      EXPECT_EQ(readFile(rig.ephEcho), first + recordsText(rig.records));
    }
  }
}
