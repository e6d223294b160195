// Fake ephemeris server for manual runs: replays the RINEX 3 navigation records
// of a file to every client, one record per pause.
#include <cstdio>

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFile>

#include "tools/peers/fakeephserver.h"

namespace {

// Byte offsets where records start: a first word with "R" starts 4 lines (GLONASS),
// any other 8 (GPS). A header ending in "END OF HEADER" is skipped.
QByteArray recordsOf(const QByteArray& text, QList<int>& starts) {
  QList<QByteArray> lines = text.split('\n');
  if (!lines.isEmpty() && lines.last().isEmpty()) {
    lines.removeLast();
  }
  int first = 0;
  for (int i = 0; i < lines.size(); ++i) {
    if (lines[i].contains("END OF HEADER")) {
      first = i + 1;
    }
  }
  QByteArray out;
  for (int i = first; i < lines.size();) {
    const QByteArray word = lines[i].simplified().split(' ').value(0);
    const int n = word.contains('R') ? 4 : 8;
    starts << int(out.size());
    for (int k = 0; k < n && i < lines.size(); ++k, ++i) {
      out += lines[i] + '\n';
    }
  }
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  QCommandLineParser parser;
  parser.setApplicationDescription("Fake ephemeris server on 127.0.0.1");
  parser.addHelpOption();
  parser.addOption({"port", "Port to listen on (0: any).", "port", "0"});
  parser.addOption({"file", "File of RINEX 3 navigation records.", "file"});
  parser.addOption({"pause", "Milliseconds between records.", "ms", "1000"});
  parser.process(app);

  QFile file(parser.value("file"));
  if (!file.open(QIODevice::ReadOnly)) {
    std::fprintf(stderr, "cannot read %s\n", qPrintable(parser.value("file")));
    return 1;
  }
  QList<int> starts;
  peers::FakeEphServer::Script script;
  script.data = recordsOf(file.readAll(), starts);
  script.splitAt = starts;
  script.pauseMs = parser.value("pause").toInt();

  peers::FakeEphServer server;
  server.addScript(script);
  server.setRepeatLast(true);
  const quint16 port = server.listen(quint16(parser.value("port").toUInt()));
  if (port == 0) {
    std::fprintf(stderr, "cannot listen\n");
    return 1;
  }
  std::printf("listening on 127.0.0.1:%u, %lld records\n", port, static_cast<long long>(starts.size()));
  std::fflush(stdout);
  return app.exec();
}
