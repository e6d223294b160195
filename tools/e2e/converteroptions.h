// Options shared by the converters: --from/--to (calendar date-times in GPS
// time, written as 2016-06-06T10:00:00) and -o/--output.
#ifndef WUX_TOOLS_E2E_CONVERTEROPTIONS_H
#define WUX_TOOLS_E2E_CONVERTEROPTIONS_H

#include <cstdio>
#include <limits>

#include <QCommandLineParser>
#include <QDateTime>
#include <QFile>

#include "tools/e2e/navconvert.h"

namespace e2e {

inline void addSpanOptions(QCommandLineParser& parser) {
  parser.addOption({"from", "Start of the span, GPS time (2016-06-06T10:00:00).", "datetime"});
  parser.addOption({"to", "End of the span, GPS time, inclusive.", "datetime"});
}

// False when a given value is not a date-time.
inline bool spanOf(const QCommandLineParser& parser, double& from, double& to) {
  from = -std::numeric_limits<double>::infinity();
  to = std::numeric_limits<double>::infinity();
  for (const char* name : {"from", "to"}) {
    if (!parser.isSet(name)) continue;
    const QDateTime dt = QDateTime::fromString(parser.value(name), Qt::ISODate);
    if (!dt.isValid()) return false;
    const QTime tm = dt.time();
    const double t = gpsTimeOf(dt.date().year(), dt.date().month(), dt.date().day(), tm.hour(), tm.minute(),
                               tm.second() + tm.msec() / 1000.0);
    (QByteArray(name) == "from" ? from : to) = t;
  }
  return true;
}

inline void addOutputOption(QCommandLineParser& parser) {
  parser.addOption({{"o", "output"}, "Output file (default: standard output).", "file"});
}

// Writes out to the --output file or standard output; the exit status (0 when all is written).
inline int writeOutput(const QCommandLineParser& parser, const QByteArray& out) {
  QFile file;
  if (parser.isSet("output")) {
    file.setFileName(parser.value("output"));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
      std::fprintf(stderr, "cannot write %s\n", qPrintable(parser.value("output")));
      return 1;
    }
  } else if (!file.open(stdout, QIODevice::WriteOnly)) {
    return 1;
  }
  return file.write(out) == out.size() ? 0 : 1;
}

}  // namespace e2e

#endif
