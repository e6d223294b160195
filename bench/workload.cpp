/*
 * Builds the benchmark's input from two RINEX 2 navigation files and measures the processes under
 * test. The records chosen by realRecords go through ephemerisOf into preciseEpochs, whose texts
 * batchOf takes apart again; navText joins the same records into one text. The option map of
 * serverOptions reaches disk through writeIni. No state is kept between calls, and unreadable
 * input gives an empty list or zero instead of an error.
 */
#include "bench/workload.h"

#include <cmath>
#include <cstdio>
#include <unistd.h>

#include <QFile>
#include <QSettings>

#include <newmat.h>

#include "gnss/ephemeris.h"

namespace wbench {

namespace {

constexpr int kValueWidth = 19;       // D19.12 fields of a navigation record
// Three values fit on the first line, at columns 22, 41 and 60; the other lines hold four, at 3,
// 22, 41 and 60.
constexpr int kFirstValueCol = 22;    // first line: after "PRN yy mm dd hh mm ss.s"
constexpr int kOtherValueCol = 3;     // other lines: after three blanks
constexpr int kGpsLines = 8;
constexpr int kGloLines = 4;
constexpr int kMaxGloSlot = 24;
constexpr double kSecPerDay = 86400.0;

// Moves of the precise orbit and clock against the broadcast ones.
constexpr double kOrbitShift[3] = {0.15, -0.10, 0.08};  // m
// Used twice: subtracted from the broadcast position and printed in the satellite line, so the two
// must stay the same numbers.
constexpr double kAntennaOffset[3] = {0.21, -0.12, 0.64};  // m, centre of mass to phase centre
constexpr double kClockShift = 2.5e-9;                  // s
constexpr double kRelativistic = -0.004;                // us
constexpr double kP1C1 = 0.35;                          // m
constexpr double kP1P2 = -1.1;                          // m

QString dataDir() { return QStringLiteral(WUX_SHARED_DIR) + "/data/real/"; }

// One RINEX 2 navigation record: satellite number, epoch and values.
struct t_rnx2Record {
  int sat = 0;
  int epoch[5] = {0, 0, 0, 0, 0};  // yy mm dd hh mm
  double sec = 0.0;
  QList<double> values;
};

double fieldAt(const QByteArray& line, int col) {
  const QByteArray f = line.mid(col, kValueWidth).trimmed().replace('D', 'E');
  return f.isEmpty() ? 0.0 : f.toDouble();
}

// Records are delimited by line count alone, so linesPerRecord must match the file's system. A
// record cut short by the end of the file is dropped.
QList<t_rnx2Record> readRinex2(const QString& path, int linesPerRecord) {
  QList<t_rnx2Record> out;
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return out;
  bool header = true;
  t_rnx2Record rec;
  int lineNo = 0;
  while (!file.atEnd()) {
    QByteArray line = file.readLine();
    while (line.endsWith('\n') || line.endsWith('\r')) line.chop(1);
    // The "END OF HEADER" line clears the flag but is itself skipped, so the next line starts the
    // first record.
    if (header) {
      header = !line.contains("END OF HEADER");
      continue;
    }
    if (lineNo == 0) {
      // Values are appended below, so each record has to start from an empty list.
      rec = t_rnx2Record();
      rec.sat = line.left(2).trimmed().toInt();
      const QList<QByteArray> tok = line.mid(2, kFirstValueCol - 2).simplified().split(' ');
      for (int k = 0; k < 5 && k < tok.size(); ++k) rec.epoch[k] = tok[k].toInt();
      if (tok.size() > 5) rec.sec = tok[5].toDouble();
      for (int k = 0; k < 3; ++k) rec.values << fieldAt(line, kFirstValueCol + k * kValueWidth);
    } else {
      for (int k = 0; k < 4; ++k) {
        const int col = kOtherValueCol + k * kValueWidth;
        // Columns past the line's end add no value, whereas a blank field inside the line adds 0.0
        // and so keeps its successors in place.
        if (col < line.size()) rec.values << fieldAt(line, col);
      }
    }
    if (++lineNo == linesPerRecord) {
      out << rec;
      lineNo = 0;
    }
  }
  return out;
}

// The record in RINEX 3 form with system letter and four-digit year.
QStringList rinex3Lines(char system, const t_rnx2Record& r) {
  QStringList lines;
  // The two-digit year is taken as 20yy, so 16 gives 2016. Seconds are truncated, which loses
  // nothing here since realRecords passes on whole-minute records.
  QString first = QString::asprintf("%c%02d %04d %02d %02d %02d %02d %02d", system, r.sat,
                                    2000 + r.epoch[0], r.epoch[1], r.epoch[2], r.epoch[3],
                                    r.epoch[4], int(r.sec));
  for (int k = 0; k < 3 && k < r.values.size(); ++k) first += QString::asprintf("%19.12e", r.values[k]);
  lines << first;
  // Three values stand on the epoch line and up to four on each further one: 31 values give 1 + 7
  // = 8 lines.
  for (int k = 3; k < r.values.size(); k += 4) {
    QString line = "    ";
    for (int j = k; j < k + 4 && j < r.values.size(); ++j) line += QString::asprintf("%19.12e", r.values[j]);
    lines << line;
  }
  return lines;
}

int minutesOfDay(const t_rnx2Record& r) { return r.epoch[3] * 60 + r.epoch[4]; }

}  // namespace

QList<QStringList> realRecords(int maxGps, int maxGlo) {
  QList<QStringList> out;

  // GPS: whole-minute record nearest 12:00 per satellite.
  QMap<int, t_rnx2Record> gps;
  for (const t_rnx2Record& r : readRinex2(dataDir() + "brdc1580.16n", kGpsLines)) {
    if (r.sec != 0.0) continue;  // odd stamps belong to broken records
    const auto it = gps.constFind(r.sat);
    // The strict comparison keeps the earlier record of the file on a tie: 11:00 and 13:00 are
    // both 60 minutes from 720, so whichever came first stays.
    if (it == gps.constEnd() ||
        std::abs(minutesOfDay(r) - 720) < std::abs(minutesOfDay(it.value()) - 720)) {
      gps[r.sat] = r;
    }
  }
  // QMap iterates in ascending key order, so the limit keeps the lowest satellite numbers.
  for (const t_rnx2Record& r : gps) {
    if (out.size() >= maxGps) break;
    out << rinex3Lines('G', r);
  }

  // GLONASS: the 12:15:00 UTC record of each slot.
  QMap<int, t_rnx2Record> glo;
  for (const t_rnx2Record& r : readRinex2(dataDir() + "brdc1580.16g", kGloLines)) {
    if (r.sat < 1 || r.sat > kMaxGloSlot || r.sec != 0.0 || minutesOfDay(r) != 12 * 60 + 15) continue;
    if (!glo.contains(r.sat)) glo[r.sat] = r;
  }
  int nGlo = 0;
  for (const t_rnx2Record& r : glo) {
    // Counted separately because out already holds the GPS records.
    if (nGlo++ >= maxGlo) break;
    out << rinex3Lines('R', r);
  }
  return out;
}

// The first letter of the first line selects the class; whatever does not start with R, an empty
// record included, is read as GPS.
t_eph* ephemerisOf(const QStringList& record) {
  t_eph* eph = record.value(0).startsWith('R') ? static_cast<t_eph*>(new t_ephGlo)
                                              : static_cast<t_eph*>(new t_ephGPS);
  eph->read(record);
  return eph;
}

QByteArray navText(const QList<QStringList>& records) {
  QByteArray out;
  for (const QStringList& rec : records) {
    for (const QString& line : rec) out += line.toLatin1() + "\n";
  }
  return out;
}

QList<QByteArray> preciseEpochs(const QList<QStringList>& records, int firstOffset, int count) {
  // The ephemerides are built once, evaluated for every epoch and deleted at the end.
  QList<t_eph*> ephs;
  for (const QStringList& rec : records) ephs << ephemerisOf(rec);

  QList<QByteArray> epochs;
  NEWMAT::ColumnVector xc(4), xc2(4), vv(3);
  for (int e = 0; e < count; ++e) {
    const double sow = kFirstEpoch + firstOffset + e;  // s of week
    // For sow = 129661, sod is 43261, which splits into 12 h, 1 min and 1 s; the day is 5 +
    // int(1.5) = 6.
    const double sod = std::fmod(sow, kSecPerDay);
    const int hour = int(sod / 3600.0);
    const int min = int((sod - hour * 3600.0) / 60.0);
    const double sec = sod - hour * 3600.0 - min * 60.0;
    const int day = 5 + int(sow / kSecPerDay);  // week 1900 began on 2016-06-05
    QByteArray text = QString::asprintf("*  2016  6 %2d %2d %2d %11.8f\n", day, hour, min, sec).toLatin1();

    for (int s = 0; s < ephs.size(); ++s) {
      ephs[s]->position(kWeek, sow, xc, vv);
      // The second position is taken kDt later; its clock and both velocities are not used.
      ephs[s]->position(kWeek, sow + kDt, xc2, vv);
      double p1[3], p2[3];
      for (int k = 0; k < 3; ++k) {
        // Precise centre of mass: broadcast phase centre less the antenna offset, shifted.
        const double shift = kOrbitShift[k] * (1.0 + 0.01 * s);
        // NEWMAT vectors count from 1, the arrays here from 0.
        p1[k] = (xc(k + 1) - kAntennaOffset[k] - shift) / 1000.0;   // km
        p2[k] = (xc2(k + 1) - kAntennaOffset[k] - shift) / 1000.0;  // km
      }
      text += QString::asprintf(
          "P%s %14.6f %14.6f %14.6f %14.6f %10.6f %8.4f %8.4f %8.4f %7.3f %7.3f %5.1f %14.6f "
          "%14.6f %14.6f\n",
          ephs[s]->prn().toLatin1().constData(), p1[0], p1[1], p1[2],
          (xc(4) + kClockShift) * 1.0e6, kRelativistic, kAntennaOffset[0], kAntennaOffset[1],
          kAntennaOffset[2], kP1C1, kP1P2, kDt, p2[0], p2[1], p2[2]).toLatin1();
    }
    epochs << text;
  }
  qDeleteAll(ephs);
  return epochs;
}

t_batchText batchOf(const QByteArray& epochText) {
  t_batchText b{{}, 0, 0, 0, 0, 0, 0.0};
  for (const QByteArray& line : epochText.split('\n')) {
    if (line.startsWith('*')) {
      const QList<QByteArray> tok = line.simplified().split(' ');
      // An epoch line splits into "*" and six numbers; with fewer tokens it is ignored and the
      // earlier epoch values stay.
      if (tok.size() < 7) continue;
      b.year = tok[1].toInt();
      b.month = tok[2].toInt();
      b.day = tok[3].toInt();
      b.hour = tok[4].toInt();
      b.min = tok[5].toInt();
      b.sec = tok[6].toDouble();
    } else if (line.startsWith('P')) {
      // split() removed the line feed, so it is put back after the leading P is cut off.
      b.lines << line.mid(1) + "\n";
    }
  }
  return b;
}

QString refSysOf(int stream) {
  static const char* const kSystems[kStreams] = {"IGS05",      "IGS05",    "ETRF2000", "NAD83",
                                                 "GDA94",      "SIRGAS2000", "SIRGAS95", "Custom",
                                                 "IGS05",      "ETRF2000"};
  return stream >= 1 && stream <= kStreams ? kSystems[stream - 1] : QString("IGS05");
}

bool comOf(int stream) { return stream >= 9; }

QMap<QString, QString> serverOptions(quint16 casterPort, const QString& customAs) {
  QMap<QString, QString> o;
  // Port 0 lets the system choose a free port for listening.
  o["clkPort"] = "0";
  o["fileAppend"] = "0";
  for (int n = 1; n <= kStreams; ++n) {
    const QString N = QString::number(n);
    o["mountpoint_" + N] = "WUX" + N;
    o["outHost" + N] = "127.0.0.1";
    o["outPort" + N] = QString::number(casterPort);
    o["password" + N] = "bench";
    const QString sys = refSysOf(n);
    o["refSys_" + N] = sys == "Custom" ? customAs : sys;
    // The engine treats a check option as set when its value is 2.
    o["CoM_" + N] = comOf(n) ? "2" : "0";
  }
  // The custom parameters: the ETRF2000 set, as the defaults give it.
  const char* const keys[15] = {"trafo_dx",  "trafo_dy",  "trafo_dz",  "trafo_dxr", "trafo_dyr",
                                "trafo_dzr", "trafo_ox",  "trafo_oy",  "trafo_oz",  "trafo_oxr",
                                "trafo_oyr", "trafo_ozr", "trafo_sc",  "trafo_scr", "trafo_t0"};
  const char* const values[15] = {"0.0541",   "0.0502",   "-0.0538",   "-0.0002", "0.0001",
                                  "-0.0018",  "0.000891", "0.005390",  "-0.008712", "0.000081",
                                  "0.000490", "-0.000792", "0.40",     "0.08",    "2000.0"};
  for (int k = 0; k < 15; ++k) o[keys[k]] = values[k];
  return o;
}

bool writeIni(const QString& fileName, const QMap<QString, QString>& options) {
  QSettings ini(fileName, QSettings::IniFormat);
  for (auto it = options.begin(); it != options.end(); ++it) ini.setValue(it.key(), it.value());
  // Forces the write now, so that status() reports a failure of it.
  ini.sync();
  return ini.status() == QSettings::NoError;
}

long residentKiB(long pid) {
  const QString path = pid == 0 ? QString("/proc/self/status") : QString("/proc/%1/status").arg(pid);
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) return 0;
  for (const QByteArray& line : f.readAll().split('\n')) {
    // "VmRSS:   1234 kB" gives 1234.
    if (line.startsWith("VmRSS:")) return line.mid(6).simplified().split(' ').value(0).toLong();
  }
  return 0;
}

double cpuSeconds(long pid) {
  QFile f(QString("/proc/%1/stat").arg(pid));
  if (!f.open(QIODevice::ReadOnly)) return 0.0;
  // The last closing parenthesis is sought because the command name may contain one itself; the
  // offset of 2 also skips the blank, leaving the state as field 0.
  const QByteArray stat = f.readAll();
  // Fields after the command name, which is in parentheses and may hold blanks.
  const QList<QByteArray> fields = stat.mid(stat.lastIndexOf(')') + 2).split(' ');
  constexpr int kUtime = 11, kStime = 12;  // positions after the name (state is 0)
  if (fields.size() <= kStime) return 0.0;
  // Both times are in clock ticks: at 100 ticks per second, 250 ticks are 2.5 s.
  const double ticks = double(sysconf(_SC_CLK_TCK));
  return (fields[kUtime].toDouble() + fields[kStime].toDouble()) / ticks;
}

}  // namespace wbench
