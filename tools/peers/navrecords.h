// RINEX 3 navigation records as the ephemeris server sends them, for tests: the
// GPS record of satellite G32 (2008-07-22 12:00:00) and the GLONASS record of
// R04 (2008-07-22 08:15:14 UTC), every line 80 characters before its line end.
#ifndef WUX_TOOLS_PEERS_NAVRECORDS_H
#define WUX_TOOLS_PEERS_NAVRECORDS_H

#include <QByteArray>
#include <QList>

namespace peers {

// The 8 lines of the GPS record; prn replaces "G32" (3 characters, e.g. "G05").
QList<QByteArray> gpsRecordLines(const QByteArray& eol = "\n", const QByteArray& prn = "G32");
// The 4 lines of the GLONASS record; prn replaces "R04".
QList<QByteArray> gloRecordLines(const QByteArray& eol = "\n", const QByteArray& prn = "R04");

inline QByteArray joined(const QList<QByteArray>& lines, int count = -1) {
  QByteArray out;
  for (int i = 0; i < lines.size() && (count < 0 || i < count); ++i) {
    out += lines[i];
  }
  return out;
}

}  // namespace peers

#endif
