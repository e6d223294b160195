#include "engine/wuxrinex.h"

#include <cmath>
#include <iomanip>

#include "gnss/wuxutils.h"

wuxRinex::wuxRinex(const QString& prefix, const QString& extension, const QString& path,
                   const QString& interval, int sampling)
    : wuxoutf(prefix, extension, path, interval, sampling) {}

wuxRinex::~wuxRinex() = default;

void wuxRinex::writeHeader(const QDateTime& epoch) {
  _out << "     3.00           C                                       "
          "RINEX VERSION / TYPE\n";
  // The 15-character time is padded to 20, so the label starts in column 61; right alignment is
  // restored because the setting is sticky.
  _out << "WUX                                     "
       << std::left << std::setw(20) << epoch.toString("yyyyMMdd hhmmss").toStdString()
       << std::right << "PGM / RUN BY / DATE\n";
  _out << "     1    AS                                                "
          "# / TYPES OF DATA\n";
  _out << "                                                            "
          "END OF HEADER\n";
}

int wuxRinex::write(int GPSweek, double GPSweeks, const QString& prn,
                    const NEWMAT::ColumnVector& xx) {
  if (wuxoutf::write(GPSweek, GPSweeks, prn, xx) != 0) {
    return -1;
  }
  const QDateTime epoch = dateAndTimeFromGPSweek(GPSweek, GPSweeks);
  const double secOfMinute = std::fmod(GPSweeks, 60.0);  // s

  _out << "AS " << prn.toStdString()
       << epoch.toString("  yyyy MM dd hh mm").toStdString()
       << std::fixed << std::setprecision(6) << std::setw(10) << secOfMinute
       << "  1   "
       << std::scientific << std::setprecision(12) << std::setw(19) << xx(4)
       << '\n';
  flushLines();
  return 0;
}
