// The main road through the running engine: broadcast ephemerides from a
// loopback ephemeris server, a precise stream built from the broadcast orbits
// with known offsets, and the SSR messages a loopback caster receives,
// decoded with the system's decoder.
#include <gtest/gtest.h>

#include <QDir>

#include "engine/wux.h"
#include "gnss/ephemeris.h"
#include "gnss/wuxutils.h"
#include "rtcm/clock_orbit_rtcm.h"
#include "tests/common/testconf.h"
#include "tests/engine/test_wux_support.h"
#include "tools/peers/fakecaster.h"
#include "tools/peers/fakeephserver.h"
#include "tools/peers/fakeorbitsclient.h"

namespace {

constexpr int kWaitMs = 10000;
constexpr double kC = 299792458.0;  // m/s

struct Offsets {
  double r, a, c;  // broadcast minus precise, m: radial, along-track, cross-track
};

// Earth-fixed vector of RSW components in the axes of the orbit (rr, vv).
NEWMAT::ColumnVector rswToXyz(const NEWMAT::ColumnVector& rr, const NEWMAT::ColumnVector& vv,
                              const Offsets& o) {
  NEWMAT::ColumnVector out(3);
  out = 0.0;
  for (int i = 1; i <= 3; ++i) {
    NEWMAT::ColumnVector e(3), rsw;
    e = 0.0;
    e(i) = 1.0;
    XYZ_to_RSW(rr, vv, e, rsw);  // row i of the transposed rotation
    out(i) = rsw(1) * o.r + rsw(2) * o.a + rsw(3) * o.c;
  }
  return out;
}

struct SatTruth {
  const char* prn;
  Offsets at1, at2;  // at T and at T + dT
  double clockM;     // clock correction, m
  int iod;
};

// One satellite line: precise centre of mass = broadcast - offsets - antenna offset.
QByteArray satLine(const t_eph& brdc, const SatTruth& s, int week, double sow, double dT) {
  const NEWMAT::ColumnVector antenna = [] {
    NEWMAT::ColumnVector v(3);
    v << 0.25 << -0.5 << 1.5;
    return v;
  }();
  const double rel = 0.0123;  // microseconds
  NEWMAT::ColumnVector xc1(4), vv1(3), xc2(4), vv2(3);
  brdc.position(week, sow, xc1, vv1);
  brdc.position(week, sow + dT, xc2, vv2);
  const NEWMAT::ColumnVector p1 = xc1.Rows(1, 3) - rswToXyz(xc1.Rows(1, 3), vv1, s.at1) - antenna;
  const NEWMAT::ColumnVector p2 = xc2.Rows(1, 3) - rswToXyz(xc2.Rows(1, 3), vv2, s.at2) - antenna;
  const double clk = (xc1(4) + s.clockM / kC) * 1.0e6 - rel;
  return QString::asprintf(
             "P%s %.9f %.9f %.9f %.12f %.6f %.4f %.4f %.4f 0.1000 0.2000 %.1f %.9f %.9f %.9f\n", s.prn,
             p1(1) / 1000.0, p1(2) / 1000.0, p1(3) / 1000.0, clk, rel, antenna(1), antenna(2), antenna(3),
             dT, p2(1) / 1000.0, p2(2) / 1000.0, p2(3) / 1000.0)
      .toLatin1();
}

// Splits the received bytes into epochs of decoded records.
QList<std::pair<ClockOrbit, CodeBias>> decodeEpochs(const QByteArray& bytes, QList<int>* types) {
  QList<std::pair<ClockOrbit, CodeBias>> epochs;
  epochs.append({ClockOrbit{}, CodeBias{}});
  int off = 0;
  while (off < bytes.size()) {
    int used = 0;
    int r = GetClockOrbitBias(&epochs.last().first, &epochs.last().second, bytes.constData() + off,
                              size_t(bytes.size() - off), &used);
    if (r == -20) {  // a new epoch
      epochs.append({ClockOrbit{}, CodeBias{}});
      continue;
    }
    if (r < 0 || used <= 0) break;
    if (types) *types << ((quint8(bytes[off + 3]) << 4) | (quint8(bytes[off + 4]) >> 4));
    off += used;
  }
  return epochs;
}

QByteArray navRecord(const QStringList& lines) { return (lines.join('\n') + '\n').toLatin1(); }

}  // namespace

TEST(WuxEndToEnd, InjectedOffsetsComeBackFromTheCaster) {
  peers::FakeEphServer ephServer;
  ASSERT_NE(ephServer.listen(), 0);
  ephServer.addScript({navRecord(wuxtest::gpsExampleRecord()) + navRecord(wuxtest::gloExampleRecord()), {}});
  peers::FakeCaster caster;
  ASSERT_NE(caster.listen(), 0);

  const QString dir = testconf::uniqueName("e2e");
  ASSERT_TRUE(QDir().mkpath(dir));
  testconf::useConfig({{"clkPort", "0"},
                       {"ephHost", "127.0.0.1"}, {"ephPort", QString::number(ephServer.port())},
                       {"mountpoint_1", "E2E"}, {"outHost1", "127.0.0.1"},
                       {"outPort1", QString::number(caster.port())}, {"password1", "pw"},
                       {"outFile_1", dir + "/cor1"}, {"refSys_1", "IGS05"}, {"CoM_1", "0"},
                       {"logFile", dir + "/log"}, {"inpEcho", dir + "/echo"}});
  t_wux engine;
  engine.start();
  ASSERT_TRUE(peers::waitUntil([&] {
    return t_wuxTestAccess::entry(engine, "G32").present && t_wuxTestAccess::entry(engine, "R04").present;
  }, kWaitMs));

  // The broadcast orbits as the engine sees them (fresh objects: the GLONASS
  // integration runs through the same times in the same order).
  t_ephGPS* gps = wuxtest::ephemeris<t_ephGPS>(wuxtest::gpsExampleRecord());
  t_ephGlo* glo = wuxtest::ephemeris<t_ephGlo>(wuxtest::gloExampleRecord());
  const SatTruth truthG = {"G32", {0.4321, -1.234, 0.567}, {0.4621, -1.174, 0.537}, 1.2346, 11};
  const SatTruth truthR = {"R04", {-0.789, 2.345, -0.321}, {-0.759, 2.405, -0.351}, -0.8764, 45};
  const double dT = 30.0;

  // Two epochs, 2008-07-22 08:20:00 and 08:20:30 GPS time (week 1489).
  QList<QByteArray> epochs;
  QList<double> sows;
  for (int k = 0; k < 2; ++k) {
    int week = 0;
    double sow = 0.0;
    GPSweekFromYMDhms(2008, 7, 22, 8, 20, 30.0 * k, week, sow);
    ASSERT_EQ(week, 1489);
    sows << sow;
    epochs << QString::asprintf("*  2008  7 22  8 20 %5.2f\n", 30.0 * k).toLatin1() +
                  satLine(*gps, truthG, week, sow, dT) + satLine(*glo, truthR, week, sow, dT);
  }
  delete gps;
  delete glo;

  peers::FakeOrbitsClient orbits;
  ASSERT_TRUE(orbits.connectTo(t_wuxTestAccess::clkPort(engine)));
  orbits.sendEpochs(epochs, 200);
  ASSERT_TRUE(orbits.waitForSent(kWaitMs));

  QList<int> types;
  ASSERT_TRUE(peers::waitUntil([&] {
    types.clear();
    const auto e = decodeEpochs(caster.received("E2E"), &types);
    return types.size() >= 8;
  }, kWaitMs)) << types.size();
  EXPECT_EQ(types, QList<int>({1060, 1066, 1059, 1065, 1060, 1066, 1059, 1065}));
  const auto decoded = decodeEpochs(caster.received("E2E"), nullptr);
  ASSERT_EQ(decoded.size(), 2);

  for (int k = 0; k < 2; ++k) {
    SCOPED_TRACE(k);
    const ClockOrbit& co = decoded[k].first;
    const CodeBias& cb = decoded[k].second;
    EXPECT_EQ(co.GpsEpoch, int(sows[k]));
    ASSERT_EQ(co.GpsSatCount, 1);
    ASSERT_EQ(co.GlonassSatCount, 1);
    for (const auto& [sat, t] : {std::pair{co.Sat[0], truthG}, std::pair{co.Sat[32], truthR}}) {
      SCOPED_TRACE(t.prn);
      EXPECT_EQ(sat.Id, QString(t.prn).mid(1).toInt());
      EXPECT_EQ(sat.Iod, t.iod);
      // Wire steps: 0.1 mm radial and clock, 0.4 mm along and cross track,
      // 0.001 mm/s radial rate and 0.004 mm/s along and cross rates.
      EXPECT_NEAR(sat.Orbit.Radial, t.at1.r, 1.0e-4);
      EXPECT_NEAR(sat.Orbit.AlongTrack, t.at1.a, 4.0e-4);
      EXPECT_NEAR(sat.Orbit.CrossTrack, t.at1.c, 4.0e-4);
      EXPECT_NEAR(sat.Clock.C0, t.clockM, 1.0e-4);
      EXPECT_NEAR(sat.Orbit.DotRadial, (t.at2.r - t.at1.r) / dT, 1.0e-6 + 1e-7);
      EXPECT_NEAR(sat.Orbit.DotAlongTrack, (t.at2.a - t.at1.a) / dT, 4.0e-6 + 1e-7);
      EXPECT_NEAR(sat.Orbit.DotCrossTrack, (t.at2.c - t.at1.c) / dT, 4.0e-6 + 1e-7);
    }
    // Code biases from P1-C1 0.1 m and P1-P2 0.2 m, in 0.01 m steps.
    ASSERT_EQ(cb.GpsSatCount, 1);
    EXPECT_EQ(cb.Sat[0].Id, 32);
    EXPECT_NEAR(cb.Sat[0].Biases[1].Value, 1.54572778 * 0.2 + 0.1, 0.01);
  }

  // One correction line per satellite and epoch, with the values sent.
  const QStringList cor = QString::fromLatin1(wuxtest::readAll(dir + "/cor1")).split('\n', Qt::SkipEmptyParts);
  ASSERT_EQ(cor.size(), 4);
  EXPECT_EQ(cor[0], QString::asprintf("  1489 %.1f G32   11  %10.3f  %8.3f %8.3f %8.3f", sows[0], truthG.clockM,
                                      truthG.at1.r, truthG.at1.a, truthG.at1.c));
  EXPECT_EQ(cor[3], QString::asprintf("  1489 %.1f R04   45  %10.3f  %8.3f %8.3f %8.3f", sows[1], truthR.clockM,
                                      truthR.at1.r, truthR.at1.a, truthR.at1.c));
  // The echo holds the stream as sent.
  EXPECT_EQ(wuxtest::readAll(dir + "/echo"), epochs[0] + epochs[1]);
  engine.stop();
}

TEST(WuxEndToEnd, NewEphemerisIsStoredWhileTheEngineThreadWaitsForACaster) {
  // A caster that takes the login and never answers: the stream's attempt
  // waits for the answer until the caster closes the link.
  peers::FakeCaster caster(peers::FakeCaster::Mode::Silent);
  caster.setSilentCloseMs(3000);
  ASSERT_NE(caster.listen(), 0);
  testconf::useConfig({{"clkPort", "0"}, {"mountpoint_1", "SLOW"}, {"outHost1", "127.0.0.1"},
                       {"outPort1", QString::number(caster.port())}, {"password1", "pw"}});
  t_wux engine;
  engine.start();
  peers::FakeOrbitsClient orbits;
  ASSERT_TRUE(orbits.connectTo(t_wuxTestAccess::clkPort(engine)));
  orbits.send("*  2008  7 22  8 20  0.00\nPG32 1 2 3 4 5 0 0 0 0 0 30 1 2 3\n");
  ASSERT_TRUE(peers::waitUntil([&] { return caster.logins().size() == 1; }, kWaitMs));

  // The store's lock is not held across the attempt: the slot completes while
  // the link is still waiting for its answer.
  t_wuxTestAccess::newEph(engine, wuxtest::ephemeris<t_ephGPS>(wuxtest::gpsExampleRecord()), 640);
  EXPECT_EQ(caster.openCount(), 1);
  EXPECT_TRUE(t_wuxTestAccess::entry(engine, "G32").present);
  engine.stop();
}

TEST(WuxEndToEnd, EphemerisArrivingBetweenTwoTurnsWaitsForTheNextBatch) {
  peers::FakeCaster first;
  ASSERT_NE(first.listen(), 0);
  peers::FakeCaster slow(peers::FakeCaster::Mode::Silent);  // holds the second stream's attempt
  slow.setSilentCloseMs(1500);
  ASSERT_NE(slow.listen(), 0);
  const QString dir = testconf::uniqueName("between");
  ASSERT_TRUE(QDir().mkpath(dir));
  testconf::useConfig({{"clkPort", "0"},
                       {"mountpoint_1", "A"}, {"outHost1", "127.0.0.1"}, {"outPort1", QString::number(first.port())},
                       {"outFile_1", dir + "/cor1"}, {"refSys_1", "IGS05"},
                       {"mountpoint_2", "B"}, {"outHost2", "127.0.0.1"}, {"outPort2", QString::number(slow.port())},
                       {"outFile_2", dir + "/cor2"}, {"refSys_2", "IGS05"}});
  t_wux engine;
  engine.start();
  peers::FakeOrbitsClient orbits;
  ASSERT_TRUE(orbits.connectTo(t_wuxTestAccess::clkPort(engine)));
  const QByteArray sat = "PG32 -24696.0897 6422.9416 -6602.1036 308.79 0 0 0 0 0 0 30 -24721.4 6417.0 -6510.1\n";

  // Epoch 1 is served without an ephemeris for G32; it arrives while stream 2
  // still waits for its caster.
  orbits.send("*  2008  7 22 12  0  0.00\n" + sat);
  ASSERT_TRUE(peers::waitUntil([&] { return slow.logins().size() == 1; }, kWaitMs));
  t_wuxTestAccess::newEph(engine, wuxtest::ephemeris<t_ephGPS>(wuxtest::gpsExampleRecord()), 640);
  ASSERT_TRUE(peers::waitUntil([&] { return slow.openCount() == 0; }, kWaitMs));

  // Epoch 2: both streams carry G32.
  orbits.send("*  2008  7 22 12  0 30.00\n" + sat);
  auto lines = [&](const char* f) {
    return QString::fromLatin1(wuxtest::readAll(dir + f)).split('\n', Qt::SkipEmptyParts);
  };
  ASSERT_TRUE(peers::waitUntil([&] { return lines("/cor2").size() >= 1; }, 3 * kWaitMs));
  engine.stop();
  ASSERT_EQ(lines("/cor1").size(), 1);
  ASSERT_EQ(lines("/cor2").size(), 1);
  EXPECT_TRUE(lines("/cor1")[0].startsWith("  1489 216030.0 G32   11"));
  EXPECT_TRUE(lines("/cor2")[0].startsWith("  1489 216030.0 G32   11"));
}
