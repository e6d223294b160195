// The --from/--to options shared by the converters: calendar date-times in GPS
// time, written as 2016-06-06T10:00:00.
#ifndef WUX_TOOLS_E2E_SPANOPTION_H
#define WUX_TOOLS_E2E_SPANOPTION_H

#include <limits>

#include <QCommandLineParser>
#include <QDateTime>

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

}  // namespace e2e

#endif
