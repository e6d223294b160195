// wux-sp3orbits: an SP3 file to the clocks-and-orbits stream of the orbit and
// clock engine (GPS and GLONASS satellites, every SP3 epoch of the span).
#include <cstdio>

#include <QCommandLineParser>
#include <QCoreApplication>

#include "tools/e2e/sp3convert.h"
#include "tools/e2e/converteroptions.h"

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  QCommandLineParser parser;
  parser.setApplicationDescription(
      "SP3 orbits and clocks to clocks-and-orbits lines: positions in km, clocks and the relativistic "
      "term in microseconds, centre-of-mass offsets and code biases 0, the second position 60 s later "
      "interpolated from the SP3 samples.");
  parser.addHelpOption();
  e2e::addOutputOption(parser);
  e2e::addSpanOptions(parser);
  parser.addPositionalArgument("file", "SP3 file.");
  parser.process(app);

  double from = 0, to = 0;
  if (!e2e::spanOf(parser, from, to) || parser.positionalArguments().size() != 1) {
    std::fprintf(stderr, "usage: wux-sp3orbits [--from t] [--to t] [-o out] file.sp3\n");
    return 2;
  }
  e2e::t_sp3 sp3;
  QString error;
  if (!e2e::readSp3(parser.positionalArguments().first(), sp3, &error)) {
    std::fprintf(stderr, "%s\n", qPrintable(error));
    return 1;
  }
  const QByteArray out = e2e::clocksAndOrbits(sp3, from, to);
  return e2e::writeOutput(parser, out);
}
