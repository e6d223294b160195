#include "engine/wuxsp3.h"

#include <cmath>
#include <iomanip>

#include "gnss/wuxutils.h"

namespace {

const char* const kTrailer = "EOF\n";

const double kKmPerM = 1.0e-3;   // m -> km
const double kUsPerS = 1.0e6;    // s -> microseconds
const int kNoWeek = -1;          // last epoch line: none in the file

// Constant lines 3 to 22 of the header: satellites G01 to G32, accuracies,
// and the unused %c, %f, %i and comment records.
const char* const kHeaderTail[] = {
    "+   32   G01G02G03G04G05G06G07G08G09G10G11G12G13G14G15G16G17",
    "+        G18G19G20G21G22G23G24G25G26G27G28G29G30G31G32  0  0",
    "+          0  0  0  0  0  0  0  0  0  0  0  0  0  0  0  0  0",
    "+          0  0  0  0  0  0  0  0  0  0  0  0  0  0  0  0  0",
    "+          0  0  0  0  0  0  0  0  0  0  0  0  0  0  0  0  0",
    "++         0  0  0  0  0  0  0  0  0  0  0  0  0  0  0  0  0",
    "++         0  0  0  0  0  0  0  0  0  0  0  0  0  0  0  0  0",
    "++         0  0  0  0  0  0  0  0  0  0  0  0  0  0  0  0  0",
    "++         0  0  0  0  0  0  0  0  0  0  0  0  0  0  0  0  0",
    "++         0  0  0  0  0  0  0  0  0  0  0  0  0  0  0  0  0",
    "%c cc cc ccc ccc cccc cccc cccc cccc ccccc ccccc ccccc ccccc",
    "%c cc cc ccc ccc cccc cccc cccc cccc ccccc ccccc ccccc ccccc",
    "%f  0.0000000  0.000000000  0.00000000000  0.000000000000000",
    "%f  0.0000000  0.000000000  0.00000000000  0.000000000000000",
    "%i    0    0    0    0      0      0      0      0         0",
    "%i    0    0    0    0      0      0      0      0         0",
    "/*                                                          ",
    "/*                                                          ",
    "/*                                                          ",
    "/*                                                          ",
};

}  // namespace

wuxSP3::wuxSP3(const QString& prefix, const QString& extension, const QString& path,
               const QString& interval, int sampling)
    : wuxoutf(prefix, extension, path, interval, sampling), _lastGPSweek(0), _lastGPSweeks(0.0) {}

// A file still open when the writer goes (the server stops) ends as at a change of file.
wuxSP3::~wuxSP3() { finishFile(); }

QByteArray wuxSP3::trailer() const { return kTrailer; }

void wuxSP3::writeHeader(const QDateTime& epoch) {
  const double secOfMinute = epoch.time().second() + epoch.time().msec() / 1000.0;  // s
  _out << "#aP" << epoch.toString("yyyy MM dd hh mm").toStdString()
       << std::fixed << std::setprecision(8) << std::setw(12) << secOfMinute
       << "      96 ORBIT IGS05 HLM  IGS\n";

  int GPSweek = 0;
  double GPSweeks = 0.0;
  GPSweekFromDateAndTime(epoch, GPSweek, GPSweeks);
  int mjd = 0;
  double dayfrac = 0.0;
  mjdFromDateAndTime(epoch, mjd, dayfrac);
  _out << "## " << std::setw(4) << GPSweek
       << std::fixed << std::setprecision(8) << std::setw(16) << GPSweeks
       << std::setw(15) << double(_sampl)
       << std::setw(6) << mjd
       << std::setprecision(13) << std::setw(16) << dayfrac << '\n';

  for (const char* line : kHeaderTail) {
    _out << line << '\n';
  }
}

void wuxSP3::closeFile() {
  _out << kTrailer;
  wuxoutf::closeFile();
}

int wuxSP3::write(int GPSweek, double GPSweeks, const QString& prn,
                  const NEWMAT::ColumnVector& xx) {
  if (wuxoutf::write(GPSweek, GPSweeks, prn, xx) != 0) {
    return -1;
  }

  // The last epoch line may have been written into a file set aside since.
  const bool newEpoch = GPSweek != _lastGPSweek || GPSweeks != _lastGPSweeks || firstOfEpoch();
  if (newEpoch) {
    _lastGPSweek = GPSweek;
    _lastGPSweeks = GPSweeks;
    const QDateTime epoch = dateAndTimeFromGPSweek(GPSweek, GPSweeks);
    _out << epoch.toString("*  yyyy MM dd hh mm").toStdString()
         << std::fixed << std::setprecision(8) << std::setw(12) << std::fmod(GPSweeks, 60.0) << '\n';
  }

  _out << "P" << prn.toStdString() << std::fixed << std::setprecision(6)
       << std::setw(14) << xx(1) * kKmPerM
       << std::setw(14) << xx(2) * kKmPerM
       << std::setw(14) << xx(3) * kKmPerM
       << std::setw(14) << xx(4) * kUsPerS << '\n';
  // An epoch line that did not reach the file is written again with the next record.
  if (!flushLines() && newEpoch) _lastGPSweek = kNoWeek;
  return 0;
}
