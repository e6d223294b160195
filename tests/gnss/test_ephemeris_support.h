// Shared pieces of the ephemeris tests: field access for the models, the
// example records, and reading records of the real RINEX 2 files into the
// RINEX 3 record lines the readers take.
#ifndef WUX_TESTS_GNSS_EPHEMERIS_SUPPORT_H
#define WUX_TESTS_GNSS_EPHEMERIS_SUPPORT_H

#include <QFile>
#include <QList>
#include <QString>
#include <QStringList>

#include "gnss/ephemeris.h"
#include "tests/common/examplerecords.h"

// Opens the models' fields to the tests.
struct t_ephGPSProbe : t_ephGPS {
  using t_ephGPS::_prn;
  using t_ephGPS::_gpsWeek;
  using t_ephGPS::_gpsSeconds;
  using t_ephGPS::_tot;
  using t_ephGPS::_toc;
  using t_ephGPS::_toe;
  using t_ephGPS::_iode;
  using t_ephGPS::_iodc;
  using t_ephGPS::_clockBias;
  using t_ephGPS::_clockDrift;
  using t_ephGPS::_clockDriftRate;
  using t_ephGPS::_crs;
  using t_ephGPS::_deltaN;
  using t_ephGPS::_m0;
  using t_ephGPS::_cuc;
  using t_ephGPS::_e;
  using t_ephGPS::_cus;
  using t_ephGPS::_sqrtA;
  using t_ephGPS::_cic;
  using t_ephGPS::_omega0;
  using t_ephGPS::_cis;
  using t_ephGPS::_i0;
  using t_ephGPS::_crc;
  using t_ephGPS::_omega;
  using t_ephGPS::_omegaDot;
  using t_ephGPS::_idot;
  using t_ephGPS::_tgd;
  using t_ephGPS::_health;
  using t_ephGPS::_ura;
  using t_ephGPS::_l2pFlag;
  using t_ephGPS::_l2Codes;
};

struct t_ephGloProbe : t_ephGlo {
  using t_ephGlo::_prn;
  using t_ephGlo::_gpsWeek;
  using t_ephGlo::_gpsSeconds;
  using t_ephGlo::_stateTime;
  using t_ephGlo::_state;
  using t_ephGlo::_leapSeconds;
  using t_ephGlo::_age;
  using t_ephGlo::_tau;
  using t_ephGlo::_gamma;
  using t_ephGlo::_xPos;
  using t_ephGlo::_xVel;
  using t_ephGlo::_xAcc;
  using t_ephGlo::_yPos;
  using t_ephGlo::_yVel;
  using t_ephGlo::_yAcc;
  using t_ephGlo::_zPos;
  using t_ephGlo::_zVel;
  using t_ephGlo::_zAcc;
  using t_ephGlo::_health;
  using t_ephGlo::_frequencyNumber;
  using t_ephGlo::_frameTime;
};

// The lines after the header of a RINEX navigation file, without line ends and
// with 'E' exponents for 'D' ones (empty when the file cannot be read).
inline QStringList navBodyLines(const QString& path) {
  QStringList lines;
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return lines;
  bool inHeader = true;
  while (!file.atEnd()) {
    QString line = QString::fromLatin1(file.readLine());
    while (line.endsWith('\n') || line.endsWith('\r')) line.chop(1);
    if (inHeader) {
      inHeader = !line.contains("END OF HEADER");
      continue;
    }
    lines << line.replace('D', 'E');
  }
  return lines;
}

// Records of a RINEX 2 navigation file (GPS 'G': 8 lines, GLONASS 'R': 4) in
// the RINEX 3 form: system letter and two-digit number in front, 'E'
// exponents. The two-digit year and the blanks of RINEX 2 stay; the readers
// take both.
inline QList<QStringList> rinex2Records(const QString& path, char system, int maxRecords) {
  QList<QStringList> records;
  const int linesPerRecord = system == 'R' ? 4 : 8;
  QStringList current;
  for (QString line : navBodyLines(path)) {
    if (records.size() >= maxRecords) break;
    if (current.isEmpty()) {
      const int sat = line.left(2).trimmed().toInt();
      line = QString("%1%2 %3").arg(system).arg(sat, 2, 10, QChar('0')).arg(line.mid(2));
    }
    current << line;
    if (current.size() == linesPerRecord) {
      records << current;
      current.clear();
    }
  }
  return records;
}

#endif
