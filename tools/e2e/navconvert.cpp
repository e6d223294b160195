/*
 * Parses RINEX 2 navigation files by fixed columns and rewrites each record as RINEX 3 text,
 * tagged with satellite and epoch. A second path cuts text already in RINEX 3 into the same record
 * type. Both put epochs on one scale of GPS seconds, so GPS and GLONASS records compare directly.
 * The release time, an epoch minus its lead, then orders the records and decides which of them a
 * span gets.
 */
#include "tools/e2e/navconvert.h"

#include <algorithm>
#include <cmath>

#include <QFile>
#include <QHash>
#include <QStringList>
#include <QTextStream>

#include "gnss/navrecord.h"
#include "gnss/timeutils.h"
#include "gnss/wuxutils.h"

namespace e2e {

namespace {

constexpr int kFieldWidth = 19;      // characters per number, both versions
constexpr int kFirstField2 = 22;     // RINEX 2: first number of line 1 starts here
constexpr int kOrbitField2 = 3;      // RINEX 2: first number of lines 2.. starts here
constexpr int kGpsLines = 8;
constexpr int kGlonassLines = 4;

// One number of a RINEX 2 line ("D" exponents); blank or cut-off fields read as 0.
double field(const QByteArray& line, int start) {
  QByteArray f = line.mid(start, kFieldWidth).trimmed();
  f.replace('D', 'E').replace('d', 'e');
  return f.isEmpty() ? 0.0 : f.toDouble();
}

QByteArray number(double v) {
  char buf[40];
  // With a two-digit exponent a value takes at most 18 characters, as in -1.23456789012e-05, so a
  // blank still parts it from the number before.
  std::snprintf(buf, sizeof buf, "%19.11e", v);
  return QByteArray(buf);
}

// Line 1 of a RINEX 3 record: id, epoch, three numbers.
QByteArray firstLine3(const QString& prn, int y, int mo, int d, int h, int mi, int s,
                      const double v[3]) {
  char head[32];
  std::snprintf(head, sizeof head, "%s %04d %02d %02d %02d %02d %02d", qPrintable(prn), y, mo, d, h,
                mi, s);
  return QByteArray(head) + number(v[0]) + number(v[1]) + number(v[2]) + '\n';
}

QByteArray orbitLine3(const double v[4]) {
  return "    " + number(v[0]) + number(v[1]) + number(v[2]) + number(v[3]) + '\n';
}

}  // namespace

double gpsTimeOf(int year, int month, int day, int hour, int min, double sec) {
  int week = 0;
  double sow = 0.0;
  // 2016-06-06 10:00:00 is week 1900 and 122400 s, which gives 1149242400.
  GPSweekFromYMDhms(year, month, day, hour, min, sec, week, sow);
  return week * kSecPerWeek + sow;
}

bool recordEpoch(const QByteArray& firstLine, QString& prn, double& gpsTime) {
  QTextStream in(firstLine);
  // Doubles, because QTextStream detects the base of integers and would take the leading zero of
  // 08 as octal.
  double y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0;
  in >> prn >> y >> mo >> d >> h >> mi >> s;
  // On false, prn may already be overwritten, but gpsTime is untouched.
  if (in.status() != QTextStream::Ok || prn.size() != 3 || mo < 1 || mo > 12 || d < 1 || d > 31) {
    return false;
  }
  const int year = int(y) < 100 ? int(y) + 2000 : int(y);
  gpsTime = gpsTimeOf(year, int(mo), int(d), int(h), int(mi), s);
  if (prn.startsWith('R')) gpsTime += gnumleap(year, int(mo), int(d));  // UTC epoch
  return true;
}

bool readRinex2Nav(const QString& fileName, QList<t_navRecord>& records, QString* error) {
  QFile file(fileName);
  if (!file.open(QIODevice::ReadOnly)) {
    if (error) *error = "cannot read " + fileName;
    return false;
  }
  QList<QByteArray> lines = file.readAll().split('\n');
  int body = -1;
  char type = 0;
  for (int i = 0; i < lines.size(); ++i) {
    lines[i].replace('\r', "");
    // The label starts at column 60, so a line that matches is long enough for at(20).
    if (lines[i].mid(60).startsWith("RINEX VERSION / TYPE")) type = lines[i].at(20);
    if (lines[i].mid(60).startsWith("END OF HEADER")) {
      body = i + 1;
      break;
    }
  }
  if (body < 0 || (type != 'N' && type != 'G')) {
    if (error) *error = fileName + " is no RINEX 2 GPS or GLONASS navigation file";
    return false;
  }
  const bool glonass = type == 'G';
  const int count = glonass ? kGlonassLines : kGpsLines;
  for (int i = body; i + count <= lines.size(); i += count) {
    const QByteArray& l1 = lines[i];
    if (l1.trimmed().isEmpty()) break;
    bool ok = false;
    const int sat = l1.left(2).trimmed().toInt(&ok);
    // Skips the whole block of count lines, not just this one.
    if (!ok) continue;
    const int yy = l1.mid(3, 2).trimmed().toInt();
    const int year = yy < 80 ? 2000 + yy : 1900 + yy;
    const int mo = l1.mid(6, 2).trimmed().toInt(), d = l1.mid(9, 2).trimmed().toInt();
    const int h = l1.mid(12, 2).trimmed().toInt(), mi = l1.mid(15, 2).trimmed().toInt();
    // Rounded because firstLine3 prints whole seconds; gpsTime below uses the same s, so text and
    // epoch agree.
    const int s = int(std::lround(l1.mid(17, 5).trimmed().toDouble()));
    t_navRecord rec;
    rec.glonass = glonass;
    rec.prn = QString("%1%2").arg(glonass ? 'R' : 'G').arg(sat, 2, 10, QChar('0'));
    const double v1[3] = {field(l1, kFirstField2), field(l1, kFirstField2 + kFieldWidth),
                          field(l1, kFirstField2 + 2 * kFieldWidth)};
    rec.text = firstLine3(rec.prn, year, mo, d, h, mi, s, v1);
    for (int k = 1; k < count; ++k) {
      const QByteArray& l = lines[i + k];
      const double v[4] = {field(l, kOrbitField2), field(l, kOrbitField2 + kFieldWidth),
                           field(l, kOrbitField2 + 2 * kFieldWidth), field(l, kOrbitField2 + 3 * kFieldWidth)};
      rec.text += orbitLine3(v);
    }
    rec.gpsTime = gpsTimeOf(year, mo, d, h, mi, s) + (glonass ? gnumleap(year, mo, d) : 0);
    // Appends without clearing, so a caller can gather several files in one list; the failure
    // returns above leave it unchanged.
    records << rec;
  }
  return true;
}

QList<t_navRecord> splitRecords(const QByteArray& text) {
  QList<t_navRecord> out;
  t_navRecordCutter cutter;  // as the server cuts its ephemeris stream
  QList<QByteArray> lines = text.split('\n');
  // The split leaves an empty piece after a final line feed, which would reach the cutter as an
  // extra blank line.
  if (text.endsWith('\n')) lines.removeLast();
  for (const QByteArray& line : lines) {
    if (!cutter.add(line + '\n')) continue;
    t_navRecord rec;
    if (!recordEpoch(cutter.lines().first().toLatin1(), rec.prn, rec.gpsTime)) continue;
    rec.glonass = rec.prn.startsWith('R');
    rec.text = cutter.lines().join(QString()).toLatin1();
    out << rec;
  }
  return out;
}

double availableAt(const t_navRecord& record) {
  // A GPS record for 12:00 is out from 11:00 and the one for 14:00 from 13:00, so at 12:50 the
  // newest is still the nearest.
  return record.gpsTime - (record.glonass ? kGlonassLead : kGpsLead);
}

QList<t_navRecord> recordsForSpan(QList<t_navRecord> records, double from, double to) {
  // Both loops below stop at the first record past their limit, so they need this order.
  std::stable_sort(records.begin(), records.end(), [](const t_navRecord& a, const t_navRecord& b) {
    return availableAt(a) < availableAt(b);
  });
  QHash<QString, int> newestBefore;  // satellite -> index of its newest record released by `from`
  for (int i = 0; i < records.size(); ++i) {
    if (availableAt(records[i]) > from) break;
    const auto it = newestBefore.constFind(records[i].prn);
    // Of records with equal epochs the first in sorted order stays.
    if (it == newestBefore.constEnd() || records[i].gpsTime > records[it.value()].gpsTime) {
      newestBefore[records[i].prn] = i;
    }
  }
  QList<t_navRecord> out;
  for (int i = 0; i < records.size(); ++i) {
    const double t = availableAt(records[i]);
    if (t > to) break;
    // With GPS epochs 10:00, 12:00 and 14:00 and from at 12:30, the first is dropped, the second
    // kept as newest, and the third follows if to reaches 13:00. An infinite from of -inf drops
    // nothing here.
    if (t <= from && newestBefore.value(records[i].prn) != i) continue;
    out << records[i];
  }
  return out;
}

}  // namespace e2e
