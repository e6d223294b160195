#include "gui/wuxentry.h"

#include <cerrno>
#include <csignal>

#include <fcntl.h>
#include <unistd.h>

#include <QByteArray>
#include <QCoreApplication>
#include <QFile>
#include <QSocketNotifier>
#include <QtGlobal>

#include "engine/wux.h"

wuxCommandLine wuxScanCommandLine(int argc, const char* const* argv) {
  wuxCommandLine cmd;
  for (int i = 1; i < argc; ++i) {
    const QByteArray arg(argv[i]);
    if (arg == "-nw") cmd.gui = false;
    // The value is examined again as an argument in the next step ("-conf -nw" is headless).
    if (i + 1 < argc && arg.contains("-conf")) cmd.confFileName = QFile::decodeName(argv[i + 1]);
  }
  if (argc == 2 && cmd.gui) cmd.confFileName = QFile::decodeName(argv[1]);
  return cmd;
}

namespace {
void dropMessage(QtMsgType, const QMessageLogContext&, const QString&) {}
}  // namespace

void wuxSilenceToolkitMessages() { qInstallMessageHandler(dropMessage); }

namespace {
// The handler only writes a byte here (self-pipe); the main thread's event loop
// reads it and stops the engine.
int gStopPipe[2] = {-1, -1};

void onStopSignal(int) {
  const int savedErrno = errno;
  const char byte = 1;
  [[maybe_unused]] const ssize_t n = ::write(gStopPipe[1], &byte, 1);
  errno = savedErrno;
}
}  // namespace

void wuxStopOnSignals(t_wux* wux) {
  if (::pipe2(gStopPipe, O_CLOEXEC | O_NONBLOCK) != 0) return;
  auto* notifier = new QSocketNotifier(gStopPipe[0], QSocketNotifier::Read, QCoreApplication::instance());
  QObject::connect(notifier, &QSocketNotifier::activated, notifier, [notifier, wux]() {
    notifier->setEnabled(false);
    delete wux;  // stops the engine thread and the ephemeris client, closes every file
    QCoreApplication::quit();
  });
  struct sigaction action = {};
  action.sa_handler = onStopSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART | SA_RESETHAND;  // the second signal has its default effect
  sigaction(SIGTERM, &action, nullptr);
  sigaction(SIGINT, &action, nullptr);
}
