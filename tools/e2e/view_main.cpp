// wux-view: prints the messages of recorded RTCM 3 streams as readable lines.
#include <cstdio>

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFile>

#include "tools/e2e/streamview.h"

// Returns 2 without arguments, 1 when at least one input could not be opened and 0 otherwise.
int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  QCommandLineParser parser;
  parser.setApplicationDescription("Decodes recorded RTCM 3 streams (1019/1020 and SSR 1057-1068).");
  parser.addHelpOption();
  parser.addPositionalArgument("files", "Recorded streams; '-' reads standard input.");
  parser.process(app);
  if (parser.positionalArguments().isEmpty()) {
    std::fprintf(stderr, "usage: wux-view file...\n");
    return 2;
  }
  int rc = 0;
  for (const QString& name : parser.positionalArguments()) {
    QFile file;
    // Standard input is already open, so it is attached through its FILE handle; for a named file
    // the comma expression sets the name first and yields the result of open.
    const bool ok = name == "-" ? file.open(stdin, QIODevice::ReadOnly)
                                : (file.setFileName(name), file.open(QIODevice::ReadOnly));
    if (!ok) {
      std::fprintf(stderr, "cannot read %s\n", qPrintable(name));
      // Remembers the failure but goes on, so the remaining files are still printed.
      rc = 1;
      continue;
    }
    e2e::t_viewCounts counts;
    // Reads the input to its end before decoding, so piped data shows nothing until the writer
    // closes it.
    const QStringList lines = e2e::viewStream(file.readAll(), &counts);
    std::printf("== %s: %d frames, %ld bytes outside frames\n", qPrintable(name), counts.frames, counts.skipped);
    for (const QString& line : lines) std::printf("%s\n", qPrintable(line));
  }
  return rc;
}
