// The engine's unit of work: one epoch batch of 32 GPS + 24 GLONASS satellites
// for ten caster streams connected to a loopback caster, as a whole and split
// into its parts (broadcast orbits, transformations with their configuration
// reads, encoding, socket writes), and the latency from the orbit client's
// write of an epoch to the last byte of its messages at the caster.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
#include <memory>
#include <thread>
#include <vector>

#include <QCoreApplication>
#include <QDir>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>

#include <newmat.h>

#include "bench/workload.h"
#include "engine/wux.h"
#include "engine/wuxapp.h"
#include "engine/wuxcaster.h"
#include "engine/wuxsettings.h"
#include "gnss/ephemeris.h"
#include "rtcm/clock_orbit_rtcm.h"
#include "tools/peers/fakecaster.h"
#include "tools/peers/fakeephserver.h"
#include "tools/peers/fullbacklog.h"
#include "tools/peers/peerthread.h"

// The engine's private operations, called as the engine thread would.
struct t_wuxTestAccess {
  static void newEph(t_wux& w, t_eph* ep) { w.slotNewEph(ep, 0); }
  static void processBatch(t_wux& w, const t_epochBatch& b) { w.processBatch(b); }
  static void crdTrafo(t_wux& w, int week, NEWMAT::ColumnVector& xyz, const QString& sys) {
    w.crdTrafo(week, xyz, sys);
  }
  // The parameter look-ups of one caster turn.
  struct Turn {
    explicit Turn(t_wux& w) : turn(w) {}
    t_wux::t_customTurn turn;
  };
  static QList<t_wuxcaster*> casters(const t_wux& w) { return w._casters; }
  static quint16 clkPort(const t_wux& w) {
    return w._clkServer->isListening() ? w._clkServer->serverPort() : 0;
  }
};

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kConnectWaitMs = 10000;
constexpr size_t kBufferBytes = 2048;
constexpr auto kQuiet = std::chrono::milliseconds(300);  // no byte this long: an epoch is through

QString scratch() {
  static QTemporaryDir dir(QDir::tempPath() + "/wux-bench-XXXXXX");
  return dir.path();
}

// One loopback caster and the engines of this process, ended before the
// application object.
struct t_engineSetup;
struct t_shared {
  std::unique_ptr<peers::FakeCaster> caster;
  std::map<QString, std::unique_ptr<t_engineSetup>> engines;
};
t_shared* g_shared = nullptr;

peers::FakeCaster& caster() {
  if (!g_shared->caster) {
    g_shared->caster = std::make_unique<peers::FakeCaster>(peers::FakeCaster::Mode::Accept);
    g_shared->caster->setKeepReceived(false);
    g_shared->caster->listen();
  }
  return *g_shared->caster;
}

const QList<QStringList>& records() {
  static const QList<QStringList> r = wbench::realRecords();
  return r;
}

t_epochBatch batchOf(const QByteArray& text) {
  const wbench::t_batchText b = wbench::batchOf(text);
  t_epochBatch batch;
  batch.lines = b.lines;
  const double sow = wbench::kFirstEpoch + ((b.hour - 12) * 60 + b.min) * 60 + b.sec;
  batch.epoch = {wbench::kWeek, sow, b.year, b.month, b.day, b.hour, b.min, b.sec};
  return batch;
}

// An engine built from the ten-stream options with every ephemeris in its
// store; its streams are connected by a first batch. Not started. The batches
// are consecutive epochs of a 1 Hz stream, as the engine meets them.
constexpr int kBatches = 600;
struct t_engineSetup {
  std::unique_ptr<t_wux> wux;
  QList<t_epochBatch> batches;
  const t_epochBatch& batch() const { return batches[0]; }
  int next = 1;  // batch of the next iteration
  bool ok = false;
};

std::unique_ptr<t_engineSetup> makeEngine(const QString& customAs) {
  auto s = std::make_unique<t_engineSetup>();
  const QString ini = scratch() + "/" + customAs + ".ini";
  wbench::writeIni(ini, wbench::serverOptions(caster().port(), customAs));
  qobject_cast<wuxApp*>(QCoreApplication::instance())->setConfFileName(ini);
  s->wux = std::make_unique<t_wux>(nullptr);
  for (const QStringList& rec : records()) t_wuxTestAccess::newEph(*s->wux, wbench::ephemerisOf(rec));
  for (const QByteArray& text : wbench::preciseEpochs(records(), 0, kBatches))
    s->batches << batchOf(text);
  const int openBefore = caster().openCount();
  t_wuxTestAccess::processBatch(*s->wux, s->batch());  // connects every stream
  s->ok = peers::waitUntil([&] { return caster().openCount() >= openBefore + wbench::kStreams; },
                           kConnectWaitMs);
  return s;
}

t_engineSetup& engine(const QString& customAs) {
  auto& e = g_shared->engines[customAs];
  if (!e) e = makeEngine(customAs);
  return *e;
}

qint64 receivedTotal() {
  qint64 n = 0;
  for (int k = 1; k <= wbench::kStreams; ++k) n += caster().receivedCount("WUX" + QString::number(k));
  return n;
}

// The whole batch: corrections of every satellite for ten streams, encoding
// and the two writes per stream.
void BM_EpochBatch(benchmark::State& state, const char* customAs) {
  t_engineSetup& e = engine(customAs);
  if (!e.ok || records().isEmpty()) {
    state.SkipWithError("engine or caster not ready (data/real missing?)");
    return;
  }
  const qint64 before = receivedTotal();
  for (auto _ : state) {
    t_wuxTestAccess::processBatch(*e.wux, e.batches[e.next]);
    e.next = (e.next + 1) % kBatches;
  }
  peers::waitUntil([&] { return receivedTotal() > before; }, 1000);
  state.counters["satellites"] = double(e.batch().lines.size());
  state.counters["streams"] = wbench::kStreams;
}
BENCHMARK_CAPTURE(BM_EpochBatch, TenStreams, "Custom")->Unit(benchmark::kMicrosecond)->UseRealTime();
// The same with the custom stream on a built-in set: the difference is the
// configuration reads of the custom parameters.
BENCHMARK_CAPTURE(BM_EpochBatch, TenStreams_CustomAsETRF2000, "ETRF2000")
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime();

// Part: the broadcast evaluations of one batch, two per satellite (at T and
// T + dT), which the ten streams share; and what one evaluation pair per
// satellite and stream would cost.
void BM_Part_BroadcastOrbits(benchmark::State& state, int evaluatingStreams) {
  std::vector<std::unique_ptr<t_eph>> ephs;
  for (const QStringList& rec : records()) ephs.emplace_back(wbench::ephemerisOf(rec));
  NEWMAT::ColumnVector xc(4), vv(3);
  for (auto _ : state) {
    for (int stream = 0; stream < evaluatingStreams; ++stream) {
      for (auto& eph : ephs) {
        eph->position(wbench::kWeek, wbench::kFirstEpoch, xc, vv);
        eph->position(wbench::kWeek, wbench::kFirstEpoch + wbench::kDt, xc, vv);
      }
    }
    benchmark::DoNotOptimize(xc.Store());
  }
  state.counters["calls"] = double(2 * evaluatingStreams * ephs.size());
}
BENCHMARK_CAPTURE(BM_Part_BroadcastOrbits, Shared, 1)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_Part_BroadcastOrbits, PerStream, wbench::kStreams)
    ->Unit(benchmark::kMicrosecond);

// Part: the transformations of one batch (two per satellite for each of the six
// transformed streams), with the configuration look-up of the custom one (once
// per turn).
void BM_Part_Transformations(benchmark::State& state) {
  t_engineSetup& e = engine("Custom");
  NEWMAT::ColumnVector xyz(3);
  const int sats = int(e.batch().lines.size());
  int calls = 0;
  for (auto _ : state) {
    calls = 0;
    for (int stream = 1; stream <= wbench::kStreams; ++stream) {
      const QString sys = wbench::refSysOf(stream);
      if (sys == "IGS05") continue;
      const t_wuxTestAccess::Turn turn(*e.wux);
      for (int i = 0; i < 2 * sats; ++i) {
        xyz << 15.0e6 << -12.0e6 << 18.0e6;
        t_wuxTestAccess::crdTrafo(*e.wux, wbench::kWeek, xyz, sys);
        ++calls;
      }
    }
    benchmark::DoNotOptimize(xyz.Store());
  }
  state.counters["calls"] = calls;
}
BENCHMARK(BM_Part_Transformations)->Unit(benchmark::kMicrosecond);

// One transformation call: a built-in set, and the custom set read from the configuration.
void BM_CrdTrafoCall(benchmark::State& state, const char* system) {
  t_engineSetup& e = engine("Custom");
  NEWMAT::ColumnVector xyz(3);
  for (auto _ : state) {
    xyz << 15.0e6 << -12.0e6 << 18.0e6;
    t_wuxTestAccess::crdTrafo(*e.wux, wbench::kWeek, xyz, system);
    benchmark::DoNotOptimize(xyz.Store());
  }
}
BENCHMARK_CAPTURE(BM_CrdTrafoCall, ETRF2000, "ETRF2000");
BENCHMARK_CAPTURE(BM_CrdTrafoCall, Custom, "Custom");

// The configuration store as the custom transformation uses it: one object per
// call, and the fifteen reads.
void BM_SettingsObject(benchmark::State& state) {
  engine("Custom");  // the configuration of the ten streams is in use
  for (auto _ : state) {
    wuxSettings settings;
    benchmark::DoNotOptimize(&settings);
  }
}
BENCHMARK(BM_SettingsObject);

// What the store's object costs is made of: the toolkit's settings object on
// the same file, then its list of every key and the write-back at its end.
void BM_SettingsParts(benchmark::State& state, int part) {
  engine("Custom");
  const QString file = qobject_cast<wuxApp*>(QCoreApplication::instance())->confFileName();
  for (auto _ : state) {
    QSettings s(file, QSettings::IniFormat);
    if (part >= 1) benchmark::DoNotOptimize(s.allKeys().size());
    if (part >= 2) s.sync();
  }
}
BENCHMARK_CAPTURE(BM_SettingsParts, Object, 0);
BENCHMARK_CAPTURE(BM_SettingsParts, ObjectAllKeys, 1);
BENCHMARK_CAPTURE(BM_SettingsParts, ObjectAllKeysSync, 2);

void BM_SettingsRead15Values(benchmark::State& state) {
  engine("Custom");
  wuxSettings settings;
  double sum = 0.0;
  for (auto _ : state) {
    for (int k = 0; k < 15; ++k) sum += settings.value(k % 2 ? "trafo_dx" : "trafo_sc").toString().toDouble();
  }
  benchmark::DoNotOptimize(sum);
}
BENCHMARK(BM_SettingsRead15Values);

// The correction line of one satellite, formatted as each turn does whether or
// not the stream has a correction file: the toolkit's formatter, and the C
// library's into a stack buffer.
void BM_CorrectionLine(benchmark::State& state, bool toolkit) {
  const QString prn = "G05";
  QString line;
  for (auto _ : state) {
    if (toolkit) {
      line = QString::asprintf("%c %d %.1f %s  %3d  %10.3f  %8.3f %8.3f %8.3f\n", ' ', 1900, 129600.0,
                               prn.toLatin1().constData(), 80, 1.234, -0.567, 0.891, -0.123);
    } else {
      char buf[128];
      const int n = std::snprintf(buf, sizeof(buf), "%c %d %.1f %s  %3d  %10.3f  %8.3f %8.3f %8.3f\n", ' ',
                                  1900, 129600.0, prn.toLatin1().constData(), 80, 1.234, -0.567, 0.891, -0.123);
      line = QString::fromLatin1(buf, n);
    }
    benchmark::DoNotOptimize(line.constData());
  }
}
BENCHMARK_CAPTURE(BM_CorrectionLine, QStringAsprintf, true);
BENCHMARK_CAPTURE(BM_CorrectionLine, Snprintf, false);

// A full record of the batch's satellites, as one stream's turn fills it.
void fillRecords(int nGps, int nGlo, ClockOrbit& co, CodeBias& b) {
  co = ClockOrbit{};
  b = CodeBias{};
  co.HasClock = co.HasOrbit = 1;
  co.GpsSatCount = b.GpsSatCount = nGps;
  co.GlonassSatCount = b.GlonassSatCount = nGlo;
  for (int i = 0; i < ssr::kMaxSats; ++i) {
    co.Sat[i].Id = b.Sat[i].Id = i % 32 + 1;
    co.Sat[i].Orbit.Radial = 0.1 + 0.01 * i;
    co.Sat[i].Orbit.AlongTrack = -0.2;
    co.Sat[i].Clock.C0 = 0.7;
    b.Sat[i].BiasCount = 3;
  }
}

int countOf(const t_epochBatch& batch, char system) {
  int n = 0;
  for (const QByteArray& l : batch.lines) n += l.startsWith(system) ? 1 : 0;
  return n;
}

// Part: encoding of the ten streams' messages (1060 + 1066, 1059 + 1065 each).
void BM_Part_Encoding(benchmark::State& state) {
  t_engineSetup& e = engine("Custom");
  ClockOrbit co;
  CodeBias b;
  fillRecords(countOf(e.batch(), 'G'), countOf(e.batch(), 'R'), co, b);
  char buffer[kBufferBytes];
  for (auto _ : state) {
    for (int stream = 0; stream < wbench::kStreams; ++stream) {
      benchmark::DoNotOptimize(MakeClockOrbit(&co, 0, 0, buffer, sizeof(buffer)));
      benchmark::DoNotOptimize(MakeBias(&b, 0, 0, buffer, sizeof(buffer)));
    }
  }
}
BENCHMARK(BM_Part_Encoding)->Unit(benchmark::kMicrosecond);

// Part: the two socket writes of each of the ten streams, of the batch's sizes.
void BM_Part_SocketWrites(benchmark::State& state) {
  t_engineSetup& e = engine("Custom");
  ClockOrbit co;
  CodeBias b;
  fillRecords(countOf(e.batch(), 'G'), countOf(e.batch(), 'R'), co, b);
  char coBuf[kBufferBytes], bBuf[kBufferBytes];
  const int nCo = MakeClockOrbit(&co, 0, 0, coBuf, sizeof(coBuf));
  const int nB = MakeBias(&b, 0, 0, bBuf, sizeof(bBuf));
  const QList<t_wuxcaster*> casters = t_wuxTestAccess::casters(*e.wux);
  for (auto _ : state) {
    for (t_wuxcaster* c : casters) {
      c->write(coBuf, unsigned(nCo));
      c->write(bBuf, unsigned(nB));
    }
  }
  state.counters["bytes_per_batch"] = double(casters.size() * (nCo + nB));
}
BENCHMARK(BM_Part_SocketWrites)->Unit(benchmark::kMicrosecond)->UseRealTime();

// Latency over loopback with the engine thread running: the orbit client writes
// one whole epoch; the time runs until every stream's messages of that epoch
// have arrived at the caster. Percentiles over the measured epochs.
// With holding: streams 1 and 2, served first in every batch, go to a caster
// that takes the login and never answers and to one whose backlog is full, so
// their attempts are under way while the eight others are timed.
void BM_EpochLatency(benchmark::State& state) {
  const int warmup = 10;
  const int measured = int(state.range(0));
  const bool holding = state.range(1) != 0;
  // An ephemeris server that sends nothing keeps the engine's ephemeris client
  // connected and quiet; the ephemerides go straight into the store.
  peers::FakeEphServer ephServer;
  QMap<QString, QString> options = wbench::serverOptions(caster().port());
  options["ephHost"] = "127.0.0.1";
  options["ephPort"] = QString::number(ephServer.listen());
  peers::FakeCaster silent(peers::FakeCaster::Mode::Silent);
  peers::FullBacklogListener neverAccepts;
  if (holding) {
    options["outPort1"] = QString::number(silent.listen());
    options["outPort2"] = QString::number(neverAccepts.listen());
    if (options["outPort1"] == "0" || options["outPort2"] == "0") {
      state.SkipWithError("no holding caster");
      return;
    }
  }
  const QString ini = scratch() + "/latency.ini";
  wbench::writeIni(ini, options);
  qobject_cast<wuxApp*>(QCoreApplication::instance())->setConfFileName(ini);
  const QList<QByteArray> epochs = wbench::preciseEpochs(records(), 0, warmup + measured);

  for (auto _ : state) {
    t_wux wux(nullptr);
    for (const QStringList& rec : records()) t_wuxTestAccess::newEph(wux, wbench::ephemerisOf(rec));
    wux.start();

    QTcpSocket orbits;
    orbits.connectToHost("127.0.0.1", t_wuxTestAccess::clkPort(wux));
    if (!orbits.waitForConnected(kConnectWaitMs)) {
      state.SkipWithError("no connection to the clocks-and-orbits port");
      break;
    }
    orbits.setSocketOption(QAbstractSocket::LowDelayOption, 1);
    // The hand-over of the socket needs the main thread's events.
    peers::waitUntil([] { return false; }, 200);

    std::vector<double> lat;  // us
    qint64 perEpoch = 0;      // bytes all streams receive per epoch
    int misses = 0;
    for (int k = 0; k < warmup + measured; ++k) {
      const qint64 before = receivedTotal();
      const Clock::time_point t0 = Clock::now();
      orbits.write(epochs[k]);
      orbits.flush();
      if (k < warmup) {
        // Learn the byte count of one epoch: wait until the caster has been quiet a while.
        qint64 last = -1;
        Clock::time_point changed = Clock::now();
        peers::waitUntil([&] {
          const qint64 now = receivedTotal();
          if (now != last) {
            last = now;
            changed = Clock::now();
          }
          return now > before && Clock::now() - changed >= kQuiet;
        }, 10000);
        perEpoch = receivedTotal() - before;
        continue;
      }
      const Clock::time_point deadline = t0 + std::chrono::seconds(1);
      bool arrived = false;
      while (Clock::now() < deadline) {
        if (receivedTotal() >= before + perEpoch) {
          arrived = true;
          break;
        }
        std::this_thread::yield();
      }
      const double us = std::chrono::duration<double, std::micro>(Clock::now() - t0).count();
      if (arrived) lat.push_back(us);
      else ++misses;
    }
    wux.stop();
    if (lat.empty()) {
      state.SkipWithError("no epoch arrived");
      break;
    }
    std::sort(lat.begin(), lat.end());
    auto pct = [&](double p) { return lat[std::min(lat.size() - 1, size_t(p * double(lat.size())))]; };
    state.counters["p50_us"] = pct(0.50);
    state.counters["p99_us"] = pct(0.99);
    state.counters["max_us"] = lat.back();
    state.counters["epochs"] = double(lat.size());
    state.counters["misses"] = misses;
    state.counters["bytes_per_epoch"] = double(perEpoch);
    state.SetIterationTime(pct(0.50) * 1e-6);
  }
}
BENCHMARK(BM_EpochLatency)
    ->ArgNames({"epochs", "holding"})
    ->Args({1000, 0})
    ->Args({1000, 1})
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  wuxApp app(argc, argv, false);
  app.setApplicationName("WUX");
  app.setOrganizationName("UQX");
  t_shared shared;
  g_shared = &shared;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  shared.engines.clear();  // engines first: their streams are the caster's clients
  shared.caster.reset();
  g_shared = nullptr;
  return 0;
}
