// wux-rnx2nav: RINEX 2 GPS and GLONASS navigation files to the RINEX 3 records
// that the ephemeris server sends, in the order in which they are released
// (each record half its usual spacing before its epoch).
#include <cstdio>

#include <QCommandLineParser>
#include <QCoreApplication>

#include "tools/e2e/navconvert.h"
#include "tools/e2e/converteroptions.h"

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  QCommandLineParser parser;
  parser.setApplicationDescription(
      "RINEX 2 navigation files to RINEX 3 records. With a span, only the records needed for it: "
      "those released up to its end, and of those released by its start only the newest per satellite.");
  parser.addHelpOption();
  e2e::addOutputOption(parser);
  e2e::addSpanOptions(parser);
  parser.addPositionalArgument("files", "RINEX 2 navigation files (GPS and/or GLONASS).");
  parser.process(app);

  double from = 0, to = 0;
  if (!e2e::spanOf(parser, from, to) || parser.positionalArguments().isEmpty()) {
    std::fprintf(stderr, "usage: wux-rnx2nav [--from t] [--to t] [-o out] files...\n");
    return 2;
  }
  QList<e2e::t_navRecord> records;
  for (const QString& name : parser.positionalArguments()) {
    QString error;
    if (!e2e::readRinex2Nav(name, records, &error)) {
      std::fprintf(stderr, "%s\n", qPrintable(error));
      return 1;
    }
  }
  QByteArray out;
  for (const e2e::t_navRecord& r : e2e::recordsForSpan(records, from, to)) out += r.text;

  return e2e::writeOutput(parser, out);
}
