// wux-replay: plays both inputs of the server in step. It is the ephemeris server
// (listening on 127.0.0.1) and the orbit and clock engine (connecting to the
// clocks-and-orbits port): before each epoch it sends the ephemeris records
// released by then (each record half its usual spacing before its epoch), waits
// until the server has taken them (its echo file holds them, when given, then a
// little more), then sends the epoch. Stray input can be added before a given
// epoch: records sent with its releases and lines sent right before it, whatever
// their dates. With --one-write it sends the records released by the last epoch
// first, then every epoch in a single write, and closes at once.
#include <algorithm>
#include <cstdio>

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QTextStream>
#include <QThread>

#include "gnss/navrecord.h"
#include "tools/e2e/navconvert.h"
#include "tools/peers/fakeephserver.h"
#include "tools/peers/fakeorbitsclient.h"

namespace {

constexpr int kConnectRetryMs = 200;
constexpr int kGpsMessageBytes = 67;      // framed 1019
constexpr int kGlonassMessageBytes = 51;  // framed 1020

QByteArray readAll(const QString& name, bool* ok) {
  QFile f(name);
  *ok = f.open(QIODevice::ReadOnly);
  return *ok ? f.readAll() : QByteArray();
}

// GPS time (s since the origin) of an epoch's "*" line; false when unreadable.
bool epochTime(const QByteArray& epoch, double& t) {
  QTextStream in(epoch.left(epoch.indexOf('\n')));
  QString star;
  int y = 0, mo = 0, d = 0, h = 0, mi = 0;
  double s = 0;
  in >> star >> y >> mo >> d >> h >> mi >> s;
  if (in.status() != QTextStream::Ok) return false;
  t = e2e::gpsTimeOf(y, mo, d, h, mi, s);
  return true;
}

void sleepMs(int ms) { QThread::msleep(ulong(std::max(0, ms))); }

// Texts of "n:file" options by epoch index n; false when one cannot be read.
bool readInjected(const QStringList& values, QMap<int, QByteArray>& out) {
  for (const QString& value : values) {
    const int colon = int(value.indexOf(':'));
    bool okIndex = false, okFile = false;
    const int at = value.left(colon).toInt(&okIndex);
    const QByteArray text = readAll(value.mid(colon + 1), &okFile);
    if (colon < 0 || !okIndex || !okFile) {
      std::fprintf(stderr, "cannot read %s\n", qPrintable(value));
      return false;
    }
    out[at] += text;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  QCommandLineParser parser;
  parser.setApplicationDescription("Plays ephemeris records and clocks-and-orbits epochs to the server in step.");
  parser.addHelpOption();
  parser.addOption({"nav", "RINEX 3 navigation records (wux-rnx2nav).", "file"});
  parser.addOption({"orbits", "Clocks-and-orbits epochs (wux-sp3orbits).", "file"});
  parser.addOption({"eph-port", "Port of the ephemeris server to listen on (0: any).", "port", "0"});
  parser.addOption({"clk-host", "Host of the clocks-and-orbits port.", "host", "127.0.0.1"});
  parser.addOption({"clk-port", "Clocks-and-orbits port of the server.", "port"});
  parser.addOption({"pause", "ms between epochs.", "ms", "1000"});
  parser.addOption({"settle", "ms between released records and the epoch.", "ms", "200"});
  parser.addOption({"wait-client", "ms to wait for the server to connect and listen.", "ms", "30000"});
  parser.addOption({"eph-echo", "The server's ephemeris echo file: before an epoch, wait until it holds "
                                "the records released (then --settle).", "file"});
  parser.addOption({"eph-upload", "Recording of the server's ephemeris upload stream: before an epoch, wait "
                                  "until it holds a message per record released (then --settle).", "file"});
  parser.addOption({"linger", "ms to stay connected after the last epoch.", "ms", "1000"});
  parser.addOption({"inject-records", "RINEX 3 records sent with the records released before epoch n "
                                      "(counted from 0), whatever their dates; may be repeated.", "n:file"});
  parser.addOption({"inject-lines", "Lines sent on the clocks-and-orbits port right before epoch n; they "
                                    "release no records; may be repeated.", "n:file"});
  parser.addOption({"one-write", "Send the records released by the last epoch first, then every epoch in one "
                                 "write, and close at once."});
  parser.process(app);

  bool okNav = false, okOrbits = false;
  const QByteArray navText = readAll(parser.value("nav"), &okNav);
  const QByteArray orbitText = readAll(parser.value("orbits"), &okOrbits);
  const quint16 clkPort = quint16(parser.value("clk-port").toUInt());
  QMap<int, QByteArray> injectedRecords, injectedLines;
  if (!okNav || !okOrbits || clkPort == 0 || !readInjected(parser.values("inject-records"), injectedRecords) ||
      !readInjected(parser.values("inject-lines"), injectedLines)) {
    std::fprintf(stderr, "usage: wux-replay --nav file --orbits file --clk-port port [options]\n");
    return 2;
  }
  QList<e2e::t_navRecord> records = e2e::splitRecords(navText);
  std::stable_sort(records.begin(), records.end(), [](const e2e::t_navRecord& a, const e2e::t_navRecord& b) {
    return e2e::availableAt(a) < e2e::availableAt(b);
  });
  const QList<QByteArray> epochs = peers::FakeOrbitsClient::epochsOf(orbitText);
  const int pause = parser.value("pause").toInt(), settle = parser.value("settle").toInt();
  const int waitClient = parser.value("wait-client").toInt();

  peers::FakeEphServer server;
  const quint16 ephPort = server.listen(quint16(parser.value("eph-port").toUInt()));
  if (ephPort == 0) {
    std::fprintf(stderr, "cannot listen\n");
    return 1;
  }
  std::printf("ephemeris server on 127.0.0.1:%u, %lld records, %lld epochs\n", ephPort,
              static_cast<long long>(records.size()), static_cast<long long>(epochs.size()));
  std::fflush(stdout);

  if (!peers::waitUntil([&] { return server.openCount() > 0; }, waitClient)) {
    std::fprintf(stderr, "no ephemeris client connected\n");
    return 1;
  }
  peers::FakeOrbitsClient client;
  QDeadlineTimer deadline(waitClient);
  while (!client.connectTo(clkPort, parser.value("clk-host"), kConnectRetryMs)) {
    if (deadline.hasExpired()) {
      std::fprintf(stderr, "cannot connect to the clocks-and-orbits port %u\n", clkPort);
      return 1;
    }
    sleepMs(kConnectRetryMs);
  }

  // Bytes of the echo file before this replay (append mode) and bytes released since.
  const QString echo = parser.value("eph-echo");
  const qint64 echoBase = echo.isEmpty() ? 0 : QFileInfo(echo).size();
  qint64 releasedBytes = 0;
  // The same for the ephemeris upload: the server stores a record right after uploading it.
  const QString upload = parser.value("eph-upload");
  const qint64 uploadBase = upload.isEmpty() ? 0 : QFileInfo(upload).size();
  qint64 uploadBytes = 0;

  // --one-write: the releases of every epoch before the first (those by the last
  // epoch), then every epoch in one write.
  const bool oneWrite = parser.isSet("one-write");
  double lastTime = 0;
  for (const QByteArray& epoch : epochs) epochTime(epoch, lastTime);
  QByteArray allEpochs;
  int next = 0;  // first record not yet released
  for (qsizetype i = 0; i < epochs.size(); ++i) {
    const QByteArray& epoch = epochs[i];
    double t = 0;
    if (!epochTime(epoch, t)) continue;
    QList<e2e::t_navRecord> batch;
    if (!oneWrite || i == 0) {
      for (qsizetype j = i; j < (oneWrite ? epochs.size() : i + 1); ++j) {
        batch << e2e::splitRecords(injectedRecords.value(int(j)));
      }
      const double releasedBy = oneWrite ? lastTime : t;
      for (; next < records.size() && e2e::availableAt(records[next]) <= releasedBy; ++next) batch << records[next];
    }
    QByteArray released;
    const int n = int(batch.size());
    for (const e2e::t_navRecord& r : batch) {
      released += r.text;
      if (isUsedSatellite(r.prn)) {  // the others are not uploaded
        uploadBytes += r.glonass ? kGlonassMessageBytes : kGpsMessageBytes;
      }
    }
    if (n > 0) {
      server.send(released);
      releasedBytes += released.size();
      peers::waitUntil([&] { return server.idle(); }, waitClient);
      if (!echo.isEmpty()) {
        peers::waitUntil([&] { return QFileInfo(echo).size() >= echoBase + releasedBytes; }, waitClient);
      }
      if (!upload.isEmpty()) {
        peers::waitUntil([&] { return QFileInfo(upload).size() >= uploadBase + uploadBytes; }, waitClient);
      }
      sleepMs(settle);
    }
    if (oneWrite) {
      allEpochs += injectedLines.value(int(i)) + epoch;
      continue;
    }
    client.send(injectedLines.value(int(i)) + epoch);
    if (!client.waitForSent(waitClient)) {
      std::fprintf(stderr, "epoch not sent\n");
      return 1;
    }
    std::printf("%s: %lld satellites, %d new ephemerides\n", epoch.left(epoch.indexOf('\n')).constData(),
                static_cast<long long>(epoch.count("\nP")), n);
    std::fflush(stdout);
    sleepMs(pause);
  }
  if (oneWrite) {
    client.send(allEpochs);
    std::printf("%lld epochs in one write of %lld bytes\n", static_cast<long long>(epochs.size()),
                static_cast<long long>(allEpochs.size()));
    std::fflush(stdout);
  } else {
    sleepMs(parser.value("linger").toInt() - pause);
  }
  client.disconnectFromHost();
  client.waitForSent(waitClient);
  return 0;
}
