// Fake orbit and clock engine for manual runs: replays a clocks-and-orbits file
// to the server epoch by epoch, then disconnects.
#include <cstdio>

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFile>

#include "tools/peers/fakeorbitsclient.h"

// Returns 1 when the file cannot be read, the connection fails or the epochs are not all sent in
// time.
int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  QCommandLineParser parser;
  parser.setApplicationDescription("Fake orbit and clock engine");
  parser.addHelpOption();
  parser.addOption({"host", "Server host.", "host", "127.0.0.1"});
  parser.addOption({"port", "Clocks-and-orbits port.", "port"});
  parser.addOption({"file", "Clocks-and-orbits text, epochs starting with '*'.", "file"});
  parser.addOption({"pause", "Milliseconds between epochs.", "ms", "1000"});
  parser.process(app);

  QFile file(parser.value("file"));
  if (!file.open(QIODevice::ReadOnly)) {
    std::fprintf(stderr, "cannot read %s\n", qPrintable(parser.value("file")));
    return 1;
  }
  const QList<QByteArray> epochs = peers::FakeOrbitsClient::epochsOf(file.readAll());
  // A negative pause becomes 0, as does text that is not a number, since toInt then gives 0.
  const int pause = qMax(0, parser.value("pause").toInt());

  peers::FakeOrbitsClient client;
  if (!client.connectTo(quint16(parser.value("port").toUInt()), parser.value("host"))) {
    std::fprintf(stderr, "cannot connect\n");
    return 1;
  }
  client.sendEpochs(epochs, pause);
  // The pauses plus a minute of slack: 100 epochs at 1000 ms give 160000 ms. The product is formed
  // in 64 bits and capped at INT_MAX before the cast to int.
  const qint64 budget = qint64(epochs.size()) * pause + 60000;  // ms
  const bool sent = client.waitForSent(int(qMin<qint64>(budget, INT_MAX)));
  client.disconnectFromHost();
  // Gives the closing connection up to 5 s; the exit code rests on sent, taken before the
  // disconnect.
  client.waitForSent(5000);
  std::printf("%lld epochs %s\n", static_cast<long long>(epochs.size()), sent ? "sent" : "not all sent");
  return sent ? 0 : 1;
}
