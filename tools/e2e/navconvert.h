// RINEX 2 navigation files (GPS "N", GLONASS "G") to the RINEX 3 navigation
// records that the ephemeris server sends: 8 lines for GPS, 4 for GLONASS,
// each 80 characters before its line feed.
#ifndef WUX_TOOLS_E2E_NAVCONVERT_H
#define WUX_TOOLS_E2E_NAVCONVERT_H

#include <QByteArray>
#include <QList>
#include <QString>

namespace e2e {

constexpr double kSecPerWeek = 604800.0;  // s

// Lead of a record before its epoch, so that the newest record released at any
// time is the nearest one: half the usual spacing of the records.
constexpr double kGpsLead = 3600.0;      // s (GPS records every 2 h)
constexpr double kGlonassLead = 900.0;   // s (GLONASS records every 30 min)

struct t_navRecord {
  QByteArray text;       // the RINEX 3 record, line feeds included
  QString prn;           // "G05", "R12" (records of other systems: "E11", "S20")
  bool glonass = false;
  double gpsTime = 0.0;  // s since the GPS origin (week 0): the record's epoch in GPS time
};

// Reads the records of a RINEX 2 navigation file. False (with a message) when the
// file cannot be read or is no GPS or GLONASS navigation file; records that end
// early are dropped.
bool readRinex2Nav(const QString& fileName, QList<t_navRecord>& records, QString* error);

// Epoch of a RINEX 3 record in GPS time (GLONASS: UTC plus the leap seconds of
// the date), from its first line; false when the line holds no epoch.
bool recordEpoch(const QByteArray& firstLine, QString& prn, double& gpsTime);

// Splits a text of RINEX 3 records into records, cut as the server cuts its
// ephemeris stream (lines that begin no record are dropped).
QList<t_navRecord> splitRecords(const QByteArray& text);

// GPS time (s since the GPS origin) from which the record is handed out.
double availableAt(const t_navRecord& record);

// Records needed for the span [from, to] (GPS time, s since the origin): every
// record released up to `to`, but of those released by `from` only the newest
// per satellite. Sorted by release time, stable.
QList<t_navRecord> recordsForSpan(QList<t_navRecord> records, double from, double to);

// GPS time in s since the origin of a calendar date-time taken as GPS time.
double gpsTimeOf(int year, int month, int day, int hour, int min, double sec);

}  // namespace e2e

#endif
