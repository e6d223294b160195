#include "gui/wuxentry.h"

#include <QByteArray>
#include <QFile>
#include <QtGlobal>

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
