// Soak run of the headless server: hours of stream time in minutes against
// loopback peers, with the memory of the server at start and end and the bytes
// of every stream. Exit code 0 when the server lived through it.
#include <cstdio>

#include <QCommandLineParser>
#include <QCoreApplication>

#include "tests/e2e/faults_support.h"

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  QCommandLineParser parser;
  parser.setApplicationDescription("Soak run of wux -nw (binary: $WUX_BINARY or the build folder's wux).");
  parser.addHelpOption();
  parser.addOption({"seconds", "Wall-clock length of the run.", "s", "600"});
  parser.addOption({"keep", "Keep the server's files in this folder.", "dir"});
  parser.addOption({"lsan", "Preload the leak-check trigger and run a leak check at the end "
                            "(for a server built with -DWUX_SANITIZE=address,undefined)."});
  parser.process(app);

  faults::SoakOptions options;
  options.seconds = parser.value("seconds").toInt();
  options.keepDir = parser.value("keep");
  if (parser.isSet("lsan")) options.lsanTrigger = WUX_LSAN_TRIGGER;
  std::printf("soak: %s for %d s\n", qPrintable(faults::wuxBinary()), options.seconds);
  std::fflush(stdout);

  faults::SoakFigures figures;
  QString error;
  const bool ok = faults::runSoak(options, figures, &error);
  std::printf("%s", qPrintable(faults::soakReport(figures)));
  if (!ok) std::printf("soak failed: %s\n", qPrintable(error));
  return ok && figures.leakedBytes <= 0 ? 0 : 1;
}
