// Long run of the real headless server with ten caster streams: feeds it
// epochs of 32 GPS + 24 GLONASS satellites at a high rate and samples its
// resident size, to show that memory stays flat.
//   wux-bench-soak --wux PATH [--minutes M] [--rate EPOCHS_PER_S] [--sample S]
#include <cstdio>

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>

#include "bench/workload.h"
#include "tools/peers/fakecaster.h"
#include "tools/peers/fakeephserver.h"
#include "tools/peers/fakeorbitsclient.h"
#include "tools/peers/peerthread.h"
#include "tools/peers/testfiles.h"

namespace {

constexpr int kCycleEpochs = 600;     // epochs generated once and sent again and again
constexpr int kStartWaitMs = 10000;
constexpr int kQuietMs = 300;       // no byte at the caster for this long: the epoch is through

using peers::freePort;

qint64 receivedTotal(const peers::FakeCaster& caster) {
  qint64 n = 0;
  for (int k = 1; k <= wbench::kStreams; ++k) n += caster.receivedCount("WUX" + QString::number(k));
  return n;
}

struct t_sample {
  double seconds;
  long rssKiB;
  qint64 casterBytes;
  double cpuSeconds;  // used by the server so far
};

// Least-squares slope of the resident size in KiB per minute.
double slopeKiBPerMin(const QList<t_sample>& s) {
  if (s.size() < 2) return 0.0;
  double mt = 0, mr = 0;
  for (const t_sample& x : s) {
    mt += x.seconds;
    mr += double(x.rssKiB);
  }
  mt /= s.size();
  mr /= s.size();
  double num = 0, den = 0;
  for (const t_sample& x : s) {
    num += (x.seconds - mt) * (double(x.rssKiB) - mr);
    den += (x.seconds - mt) * (x.seconds - mt);
  }
  return den > 0 ? num / den * 60.0 : 0.0;
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  QCommandLineParser parser;
  parser.setApplicationDescription("Resident size of wux -nw over a long run");
  parser.addHelpOption();
  parser.addOption({"wux", "The wux binary.", "path"});
  parser.addOption({"minutes", "Length of the run.", "minutes", "3"});
  parser.addOption({"rate", "Epochs per second sent.", "rate", "100"});
  parser.addOption({"sample", "Seconds between samples.", "seconds", "10"});
  parser.process(app);
  const double minutes = parser.value("minutes").toDouble();
  const int rate = qBound(1, parser.value("rate").toInt(), 1000);
  const int sampleMs = qMax(1, parser.value("sample").toInt()) * 1000;
  if (parser.value("wux").isEmpty() || minutes <= 0) {
    std::fprintf(stderr, "give --wux PATH and a positive --minutes\n");
    return 2;
  }

  QTemporaryDir dir(QDir::tempPath() + "/wux-soak-XXXXXX");
  const QList<QStringList> records = wbench::realRecords();
  if (records.isEmpty()) {
    std::fprintf(stderr, "no real ephemerides (data/real missing)\n");
    return 1;
  }

  peers::FakeCaster caster;
  caster.setKeepReceived(false);
  peers::FakeEphServer ephServer;
  ephServer.addScript({wbench::navText(records), {}, 0, false});
  ephServer.setRepeatLast(true);
  if (caster.listen() == 0 || ephServer.listen() == 0) {
    std::fprintf(stderr, "cannot listen on 127.0.0.1\n");
    return 1;
  }
  const quint16 clkPort = freePort();

  QMap<QString, QString> options = wbench::serverOptions(caster.port());
  options["clkPort"] = QString::number(clkPort);
  options["ephHost"] = "127.0.0.1";
  options["ephPort"] = QString::number(ephServer.port());
  options["logFile"] = dir.path() + "/wux.log";
  const QString ini = dir.path() + "/wux.ini";
  wbench::writeIni(ini, options);

  QProcess wux;
  wux.setProcessChannelMode(QProcess::ForwardedChannels);
  wux.start(parser.value("wux"), {"-nw", "--conf", ini});
  if (!wux.waitForStarted(kStartWaitMs)) {
    std::fprintf(stderr, "cannot start %s\n", qPrintable(parser.value("wux")));
    return 1;
  }
  const long pid = long(wux.processId());

  peers::FakeOrbitsClient orbits;
  const bool connected = peers::waitUntil([&] { return orbits.connectTo(clkPort, "127.0.0.1", 500); },
                                          kStartWaitMs);
  const bool ephemeridesIn = peers::waitUntil([&] { return ephServer.connectionCount() > 0 && ephServer.idle(); },
                                              kStartWaitMs);
  if (!connected || !ephemeridesIn) {
    std::fprintf(stderr, "server did not come up (clocks-and-orbits port or ephemerides)\n");
    wux.kill();
    wux.waitForFinished(kStartWaitMs);
    return 1;
  }
  peers::waitUntil([] { return false; }, 1000);  // let the store take every ephemeris

  const QList<QByteArray> cycle = wbench::preciseEpochs(records, 0, kCycleEpochs);
  // Bytes of one epoch at the caster: a first epoch connects the streams, a
  // second one alone is counted once the caster has been quiet for a while.
  auto sendAndSettle = [&](const QByteArray& epoch) {
    orbits.send(epoch);
    qint64 lastCount = -1;
    QElapsedTimer quiet;
    quiet.start();
    peers::waitUntil([&] {
      const qint64 n = receivedTotal(caster);
      if (n != lastCount) {
        lastCount = n;
        quiet.restart();
      }
      return n > 0 && quiet.elapsed() >= kQuietMs;
    }, kStartWaitMs);
    return receivedTotal(caster);
  };
  const qint64 afterFirst = sendAndSettle(cycle.first());
  const qint64 perEpochBytes = sendAndSettle(cycle.first()) - afterFirst;
  const int pauseMs = 1000 / rate;
  std::printf("wux pid %ld, %d streams, %lld satellites per epoch, %d epochs/s for %.1f min\n", pid,
              wbench::kStreams, static_cast<long long>(records.size()), 1000 / qMax(1, pauseMs), minutes);
  // cpu_ms_per_epoch: the server's CPU time per epoch it processed since the
  // previous sample; a rise would show work that grows with the run.
  std::printf("%8s %10s %14s %17s\n", "t_s", "rss_kib", "caster_bytes", "cpu_ms_per_epoch");

  QList<t_sample> samples;
  QElapsedTimer clock;
  clock.start();
  qint64 nextSample = 0;
  qint64 epochsSent = 0;
  const qint64 endMs = qint64(minutes * 60000.0);
  while (clock.elapsed() < endMs && wux.state() == QProcess::Running) {
    orbits.sendEpochs(cycle, pauseMs);
    epochsSent += cycle.size();
    while (!orbits.waitForSent(200)) {
      if (clock.elapsed() >= nextSample) {
        const t_sample s{clock.elapsed() / 1000.0, wbench::residentKiB(pid), receivedTotal(caster),
                         wbench::cpuSeconds(pid)};
        const t_sample prev = samples.isEmpty() ? s : samples.last();
        const double epochs = perEpochBytes > 0 ? double(s.casterBytes - prev.casterBytes) / perEpochBytes : 0.0;
        samples << s;
        std::printf("%8.1f %10ld %14lld %17.2f\n", s.seconds, s.rssKiB, static_cast<long long>(s.casterBytes),
                    epochs > 0 ? (s.cpuSeconds - prev.cpuSeconds) * 1000.0 / epochs : 0.0);
        std::fflush(stdout);
        nextSample += sampleMs;
      }
      if (clock.elapsed() >= endMs + 60000 || wux.state() != QProcess::Running) break;
    }
  }
  const bool survived = wux.state() == QProcess::Running;
  const t_sample last{clock.elapsed() / 1000.0, wbench::residentKiB(pid), receivedTotal(caster),
                      wbench::cpuSeconds(pid)};
  samples << last;
  wux.terminate();
  if (!wux.waitForFinished(kStartWaitMs)) {
    wux.kill();
    wux.waitForFinished(kStartWaitMs);
  }

  // The second half of the run shows whether the size still grows once the
  // buffers and caches of start-up are in place.
  QList<t_sample> secondHalf;
  long maxRss = 0;
  for (const t_sample& s : samples) {
    if (s.seconds >= last.seconds / 2) secondHalf << s;
    maxRss = qMax(maxRss, s.rssKiB);
  }
  std::printf("epochs sent %lld, caster bytes %lld, server %s\n", static_cast<long long>(epochsSent),
              static_cast<long long>(last.casterBytes), survived ? "running to the end" : "ENDED EARLY");
  if (!secondHalf.isEmpty()) {
    std::printf("rss at half time %ld KiB, at end %ld KiB, max %ld KiB, second-half slope %.1f KiB/min, "
                "epochs processed about %lld\n",
                secondHalf.first().rssKiB, last.rssKiB, maxRss, slopeKiBPerMin(secondHalf),
                static_cast<long long>(perEpochBytes > 0 ? last.casterBytes / perEpochBytes : 0));
  }
  return survived ? 0 : 1;
}
