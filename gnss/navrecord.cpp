/*
 * Cuts navigation lines into satellite records. The cutter asks recordSatellite() whether a line
 * begins a record, takes the line count from recordLines() and collects lines until that count is
 * reached. isUsedSatellite() is a separate test that the cutter does not apply.
 */
#include "gnss/navrecord.h"

#include <string_view>

namespace {

constexpr std::string_view kSystems = "GRECJIS";  // RINEX 3 system letters
constexpr int kIdLength = 3;            // letter and two digits
constexpr int kShortRecordLines = 4;    // GLONASS, SBAS
constexpr int kLongRecordLines = 8;     // GPS, Galileo, BeiDou, QZSS, IRNSS
constexpr int kGpsSatellites = 32;
constexpr int kGlonassSatellites = 24;

bool isBlank(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

QString recordSatellite(const QByteArray& line) {
  qsizetype from = 0;
  while (from < line.size() && isBlank(line[from])) ++from;
  qsizetype to = from;
  while (to < line.size() && !isBlank(line[to])) ++to;
  // This check also keeps the index reads below inside the line. "G05" passes; "G5" and "G 5" give
  // an empty id.
  if (to - from != kIdLength) return QString();
  if (kSystems.find(line[from]) == std::string_view::npos) return QString();
  if (!isDigit(line[from + 1]) || !isDigit(line[from + 2])) return QString();
  return QString::fromLatin1(line.mid(from, kIdLength));
}

int recordLines(const QString& prn) {
  return prn.startsWith('R') || prn.startsWith('S') ? kShortRecordLines : kLongRecordLines;
}

bool isUsedSatellite(const QString& prn) {
  if (prn.size() != kIdLength || !prn[1].isDigit() || !prn[2].isDigit()) return false;
  const int number = prn.mid(1).toInt();
  if (prn[0] == 'G') return number >= 1 && number <= kGpsSatellites;
  if (prn[0] == 'R') return number >= 1 && number <= kGlonassSatellites;
  return false;
}

bool t_navRecordCutter::add(const QByteArray& line) {
  // Without this, a further line with a leading blank would make nine of eight, and complete()
  // would stay false.
  if (complete()) clear();
  if (_length > 0) {
    // A line of zero bytes has no leading blank, so it breaks the record off.
    if (!line.isEmpty() && isBlank(line[0])) {
      append(line);
      return complete();
    }
    clear();  // broken off: the line may begin the next record
  }
  const QString prn = recordSatellite(line);
  if (prn.isEmpty()) return false;
  _prn = prn;
  _length = recordLines(prn);
  append(line);
  return complete();
}

void t_navRecordCutter::clear() {
  _prn.clear();
  _lines.clear();
  _length = 0;
  _bytes = 0;
}

void t_navRecordCutter::append(const QByteArray& line) {
  // Latin-1 turns each byte into one character, so the text lengths add up to _bytes.
  _lines << QString::fromLatin1(line);
  _bytes += int(line.size());
}
