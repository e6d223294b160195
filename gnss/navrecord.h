// Cutting a stream of RINEX 3 navigation lines into records. A record begins
// at a line whose first word is a satellite id (a system letter G, R, E, C,
// J, I or S and two digits) and has the length of its system; its further
// lines begin with a blank (a space, tab or other white space, a line end
// alone included). Only GPS and GLONASS records of real satellite
// numbers are used; the others are cut as well, so that they cannot shift
// the records that follow.
#ifndef WUX_GNSS_NAVRECORD_H
#define WUX_GNSS_NAVRECORD_H

#include <QByteArray>
#include <QString>
#include <QStringList>

// The satellite id that begins a record at this line, or an empty text when
// the line begins none (a header line, a blank line, garbage).
QString recordSatellite(const QByteArray& line);

// Lines of a record of the satellite: 4 for GLONASS (R) and SBAS (S), 8 for
// the other systems.
int recordLines(const QString& prn);

// True for the satellites whose ephemerides are stored and uploaded: G01 to
// G32 and R01 to R24.
bool isUsedSatellite(const QString& prn);

// Takes lines one at a time and says when they complete a record. A line
// that begins no record is dropped; a line without a leading blank while a
// record is read ends that record unfinished (it is dropped) and is taken as
// the first line of the next one.
class t_navRecordCutter {
 public:
  // The next line, line end included; true when it completes a record, which
  // prn(), lines() and bytes() then describe until the next call.
  bool add(const QByteArray& line);
  // Drops a record begun (a new connection starts afresh).
  void clear();

  const QString& prn() const { return _prn; }
  const QStringList& lines() const { return _lines; }  // Latin-1, line ends included
  int bytes() const { return _bytes; }                 // line ends included

 private:
  bool complete() const { return _length > 0 && _lines.size() == _length; }
  void append(const QByteArray& line);

  QString _prn;
  QStringList _lines;
  int _length = 0;  // lines of the record begun; 0: none
  int _bytes = 0;
};

#endif
