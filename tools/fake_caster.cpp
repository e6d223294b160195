// Fake NTRIP v1 caster for manual runs: prints what each mountpoint receives and
// optionally records it to <dir>/<mountpoint>.rtcm.
#include <cstdio>

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QHash>
#include <QTimer>

#include "tools/peers/fakecaster.h"

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  QCommandLineParser parser;
  parser.setApplicationDescription("Fake NTRIP v1 caster on 127.0.0.1");
  parser.addHelpOption();
  parser.addOption({"port", "Port to listen on (0: any).", "port", "0"});
  parser.addOption({"mode", "accept, reject or silent.", "mode", "accept"});
  parser.addOption({"dir", "Folder for <mountpoint>.rtcm files.", "dir"});
  parser.process(app);

  // The mode is settled before the caster exists, because its constructor takes it; a misspelt
  // name ends the program rather than falling back to accept.
  const QString modeName = parser.value("mode");
  peers::FakeCaster::Mode mode = peers::FakeCaster::Mode::Accept;
  if (modeName == "reject") {
    mode = peers::FakeCaster::Mode::Reject;
  } else if (modeName == "silent") {
    mode = peers::FakeCaster::Mode::Silent;
  } else if (modeName != "accept") {
    std::fprintf(stderr, "unknown mode %s\n", qPrintable(modeName));
    return 2;
  }
  peers::FakeCaster caster(mode);
  caster.setRecordDir(parser.value("dir"));
  caster.setKeepReceived(false);  // runs for days: count in memory, keep bytes in files only
  // Follows the recording settings, so they already hold for the first connection. The result is
  // the port in use, which matters when 0 was requested, and 0 here means failure.
  const quint16 port = caster.listen(quint16(parser.value("port").toUInt()));
  if (port == 0) {
    std::fprintf(stderr, "cannot listen\n");
    return 1;
  }
  std::printf("listening on 127.0.0.1:%u\n", port);
  // Output to a pipe is block-buffered, so without the flush a script waiting for the port would
  // not see it.
  std::fflush(stdout);

  QHash<QString, qint64> shown;  // bytes already reported per mountpoint
  QTimer report;
  QObject::connect(&report, &QTimer::timeout, [&] {
    for (const QString& mount : caster.mountpoints()) {
      const qint64 n = caster.receivedCount(mount);
      // The default of -1 differs from a count of 0, so a mountpoint is reported once before it
      // has received data. Counts of 0, 0 and 500 print two lines.
      if (n != shown.value(mount, -1)) {
        shown[mount] = n;
        std::printf("%s: %lld bytes\n", qPrintable(mount), static_cast<long long>(n));
        std::fflush(stdout);
      }
    }
  });
  report.start(1000);
  // The timer fires only while this loop runs, and the locals its lambda captures by reference
  // live until it returns.
  return app.exec();
}
