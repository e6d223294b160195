// Casters that hold a stream's connection attempt (silent after the login, never
// accepting the connection, answering a byte a second) in the running engine:
// the other streams get every epoch, the main thread keeps answering while the
// ephemeris stream's caster holds its attempt, and stopping waits for no caster.
#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTimer>

#include "engine/wux.h"
#include "tests/common/testconf.h"
#include "tests/engine/test_wux_support.h"
#include "tools/peers/fakecaster.h"
#include "tools/peers/fakeorbitsclient.h"
#include "tools/peers/frames.h"
#include "tools/peers/fullbacklog.h"

namespace {

constexpr int kWaitMs = 10000;
// Sanitized builds run several times slower; the bounds of the timings stretch with them.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr int kSlowdown = 5;
#else
constexpr int kSlowdown = 1;
#endif
constexpr qint64 kStopMs = 1000 * kSlowdown;     // a stop returns within 1 s
constexpr qint64 kAnswerMs = 100 * kSlowdown;    // the main thread answers within 100 ms
constexpr int kEpochs = 20;
constexpr int kEpochGapMs = 50;

// The casters that hold an attempt; a row listens with one of them.
struct HoldingCasters {
  peers::FakeCaster silent{peers::FakeCaster::Mode::Silent};  // takes the login, never answers
  peers::FullBacklogListener neverAccepts;                    // the connection never completes
  peers::FakeCaster slow;                                     // "ICY 200 OK" a byte a second
  quint16 port = 0;
  explicit HoldingCasters(const std::function<quint16(HoldingCasters&)>& listen) {
    slow.setAnswerByteMs(1000);
    port = listen(*this);
  }
};

struct Row {
  const char* name;
  std::function<quint16(HoldingCasters&)> listen;
};
const QList<Row> kRows = {
    {"silent after the login", [](HoldingCasters& c) { return c.silent.listen(); }},
    {"never accepts the connection", [](HoldingCasters& c) { return c.neverAccepts.listen(); }},
    {"answers a byte a second", [](HoldingCasters& c) { return c.slow.listen(); }},
};

// Epoch k: one GPS satellite on the fixed broadcast orbit of t_ephFixed, k s apart.
QByteArray epoch(int k) {
  return QString::asprintf("*  2009 12  7 22  0 %5.2f\n", double(k)).toLatin1() +
         "PG05 26000.0 0.0 0.0 100.0 0.0 0 0 0 0.5 1.0 30.0 26000.0 0.0 0.0\n";
}

int orbitMessages(const QByteArray& stream) {
  int n = 0;
  for (const QByteArray& frame : peers::framesOf(stream)) n += peers::messageNumber(frame) == 1060;
  return n;
}

qint64 msToStop(t_wux& engine) {
  QElapsedTimer t;
  t.start();
  engine.stop();
  return t.elapsed();
}

}  // namespace

// Stream 1's caster holds its attempt; stream 2, served after it in every
// batch, gets each epoch, and the engine stops at once.
TEST(WuxSlowCasters, TheOtherStreamGetsEveryEpochAndStopDoesNotWait) {
  for (const Row& row : kRows) {
    SCOPED_TRACE(row.name);
    HoldingCasters holding(row.listen);
    ASSERT_NE(holding.port, 0);
    peers::FakeCaster good;
    ASSERT_NE(good.listen(), 0);
    testconf::useConfig({{"clkPort", "0"},
                         {"mountpoint_1", "HELD"}, {"outHost1", "127.0.0.1"},
                         {"outPort1", QString::number(holding.port)}, {"password1", "pw"},
                         {"mountpoint_2", "GOOD"}, {"outHost2", "127.0.0.1"},
                         {"outPort2", QString::number(good.port())}, {"password2", "pw"}});
    t_wux engine;
    t_wuxTestAccess::newEph(engine, new wuxtest::t_ephFixed("G05"), 0);
    engine.start();
    peers::FakeOrbitsClient orbits;
    ASSERT_TRUE(orbits.connectTo(t_wuxTestAccess::clkPort(engine)));

    QList<QByteArray> epochs;
    for (int k = 0; k < kEpochs; ++k) epochs << epoch(k);
    orbits.sendEpochs(epochs, kEpochGapMs);
    EXPECT_TRUE(peers::waitUntil([&] { return orbitMessages(good.received("GOOD")) == kEpochs; }, kWaitMs))
        << orbitMessages(good.received("GOOD")) << " epochs at the good caster";
    EXPECT_TRUE(holding.silent.received("HELD").isEmpty());
    EXPECT_TRUE(holding.slow.received("HELD").isEmpty());
    EXPECT_LT(msToStop(engine), kStopMs);
  }
}

// New ephemerides keep coming while the ephemeris stream's caster holds its
// attempt: each is handed over at once and the event loop keeps its pace.
TEST(WuxSlowCasters, MainThreadAnswersWhileTheEphemerisCasterHoldsItsAttempt) {
  for (const Row& row : kRows) {
    SCOPED_TRACE(row.name);
    HoldingCasters holding(row.listen);
    ASSERT_NE(holding.port, 0);
    testconf::useConfig({{"clkPort", "0"}, {"mountpoint_Eph", "EPH"}, {"outHostEph", "127.0.0.1"},
                         {"outPortEph", QString::number(holding.port)}, {"passwordEph", "pw"}});
    auto engine = std::make_unique<t_wux>();
    engine->start();

    // A record every 20 ms, as the ephemeris client hands them over; a probe
    // every 10 ms measures the longest time the event loop gave no answer.
    int fed = 0;
    QTimer feed;
    QObject::connect(&feed, &QTimer::timeout, [&] {
      t_wuxTestAccess::newEph(*engine, wuxtest::ephemeris<t_ephGPS>(wuxtest::gpsExampleRecord()), 640);
      ++fed;
    });
    feed.start(20);
    QElapsedTimer sinceLast;
    qint64 longestGap = 0;
    QTimer probe;
    QObject::connect(&probe, &QTimer::timeout, [&] {
      longestGap = qMax(longestGap, sinceLast.restart());
    });
    sinceLast.start();
    probe.start(10);
    EXPECT_TRUE(peers::waitUntil([&] { return fed >= 50; }, kWaitMs));
    probe.stop();
    feed.stop();
    EXPECT_LT(longestGap, kAnswerMs);
    EXPECT_TRUE(t_wuxTestAccess::entry(*engine, "G32").present);
    EXPECT_TRUE(holding.silent.received("EPH").isEmpty());
    EXPECT_TRUE(holding.slow.received("EPH").isEmpty());

    QElapsedTimer t;
    t.start();
    engine.reset();
    EXPECT_LT(t.elapsed(), kStopMs);
  }
}
