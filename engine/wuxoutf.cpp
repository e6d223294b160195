#include "engine/wuxoutf.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cmath>

#include "engine/expandenvvar.h"
#include "engine/wuxsettings.h"
#include "gnss/wuxutils.h"

namespace {

const int kAppendChecked = 2;  // check state "checked" of fileAppend

// Hour letter of a file-name suffix: "A" for hour 0 to "X" for hour 23.
QChar hourLetter(int hour) { return QChar('A' + hour); }

QString twoDigits(int value) { return QString("%1").arg(value, 2, 10, QChar('0')); }

QDateTime nextFullHour(const QDateTime& epoch) {
  const int hour = epoch.time().hour();
  if (hour == 23) {
    return QDateTime(epoch.date().addDays(1), QTime(0, 0, 0), Qt::UTC);
  }
  return QDateTime(epoch.date(), QTime(hour + 1, 0, 0), Qt::UTC);
}

// Minute count of a "<n> min" text: the integer before the character that
// precedes "min". A count below 1 (or no number, which reads as 0) would never
// find a slot; it is taken as 1 minute, the shortest interval offered.
int minuteCount(const QString& interval, int minPos) {
  const int n = minPos >= 1 ? interval.left(minPos - 1).toInt() : 0;
  return n < 1 ? 1 : n;
}

// Files of this run remembered for continuing: two days of the shortest
// interval offered (1 min).
const int kRememberedFiles = 2 * 24 * 60;

// The interval of the given text that holds epoch: its file-name suffix, its
// start and its end (the close epoch), in UTC.
struct t_slot {
  QString suffix;
  QDateTime start;
  QDateTime close;
};

t_slot slotOf(const QDateTime& epoch, const QString& interval) {
  const QDate date = epoch.date();
  const int hour = epoch.time().hour();
  const int minute = epoch.time().minute();
  const auto at = [&](int h, int m) { return QDateTime(date, QTime(h, m, 0), Qt::UTC); };
  t_slot slot;

  const int minPos = interval.indexOf(QStringLiteral("min"));
  if (minPos != -1) {
    const int n = minuteCount(interval, minPos);
    int first = 60 - n;  // start minute of the slot
    slot.close = nextFullHour(epoch);
    if (minute < 60 - n) {
      // Bounded: n >= 1, so k passes 60 - n within 60 steps.
      int k = n;
      for (; k <= 60 - n; k += n) {
        if (k > minute) break;
      }
      first = k - n;
      // A count that does not divide 60 leaves minutes between the last slot
      // and 60 - n: they form a slot of their own, named by its start, so that
      // the file still closes.
      slot.close = at(hour, k <= 60 - n ? k : 60 - n);
    }
    slot.suffix = QStringLiteral("_") + hourLetter(hour) + twoDigits(first);
    slot.start = at(hour, first);
  } else if (interval == QStringLiteral("1 hour")) {
    slot.suffix = QStringLiteral("_") + hourLetter(hour);
    slot.start = at(hour, 0);
    slot.close = nextFullHour(epoch);
  } else {
    slot.start = at(0, 0);
    slot.close = QDateTime(date.addDays(1), QTime(0, 0, 0), Qt::UTC);
  }
  return slot;
}

}  // namespace

wuxoutf::wuxoutf(const QString& prefix, const QString& extension, const QString& path,
                 const QString& interval, int sampling)
    : _sampl(sampling),
      _fileOpen(false),
      _path(path),
      _intr(interval),
      _ext(extension),
      _prefix(prefix) {
  expandEnvVar(_path);
  if (!_path.isEmpty() && !_path.endsWith(QDir::separator())) {
    _path += QDir::separator();
  }
}

wuxoutf::~wuxoutf() { wuxoutf::closeFile(); }

void wuxoutf::closeFile() { _out.close(); }

QString wuxoutf::nextEpochStr(const QDateTime& epoch, const QString& interval,
                              QDateTime* closeEpoch) {
  const t_slot slot = slotOf(epoch, interval);
  if (closeEpoch) {
    *closeEpoch = slot.close;
  }
  return slot.suffix;
}

void wuxoutf::resolveFileName(int GPSweek, const QDateTime& epoch) {
  const t_slot slot = slotOf(epoch, _intr);
  const QString& suffix = slot.suffix;
  _closeEpoch = slot.close;
  _fileStart = slot.start;
  const int dayOfWeek = epoch.date().dayOfWeek() % 7;  // Sunday 0 to Saturday 6
  _fName = QFile::encodeName(_path + _prefix + QString::number(GPSweek) +
                             QString::number(dayOfWeek) + suffix + _ext);
}

int wuxoutf::write(int GPSweek, double GPSweeks, const QString& /*prn*/,
                   const NEWMAT::ColumnVector& /*xx*/) {
  if (_sampl != 0 && std::fmod(GPSweeks, double(_sampl)) != 0.0) {
    return -1;
  }

  const QDateTime epoch = dateAndTimeFromGPSweek(GPSweek, GPSweeks);

  // An epoch at or after the close epoch, or before the file's start (a stray
  // epoch, or the stream back after one), goes to the file of its own interval.
  if (_closeEpoch.isValid() && (epoch >= _closeEpoch || epoch < _fileStart)) {
    leaveFile();
  }
  if (!_fileOpen) {
    openFile(GPSweek, epoch);
  }
  return 0;
}

void wuxoutf::leaveFile() {
  if (_out.is_open()) {
    _out.flush();
    rememberWritten(_fName, QFileInfo(QFile::decodeName(_fName)).size());
  }
  closeFile();
  _fileOpen = false;
}

void wuxoutf::rememberWritten(const QByteArray& fileName, qint64 size) {
  if (!_written.contains(fileName)) {
    _writtenOrder.enqueue(fileName);
  }
  _written[fileName] = size;
  while (_writtenOrder.size() > kRememberedFiles) {
    _written.remove(_writtenOrder.dequeue());
  }
}

void wuxoutf::cutTrailer(const QString& name) const {
  const QByteArray end = trailer();
  QFile file(name);
  if (end.isEmpty() || !file.open(QIODevice::ReadOnly) || file.size() < end.size()) return;
  const qint64 at = file.size() - end.size();
  if (!file.seek(at) || file.read(end.size()) != end) return;
  file.close();
  QFile::resize(name, at);
}

void wuxoutf::openFile(int GPSweek, const QDateTime& epoch) {
  resolveFileName(GPSweek, epoch);
  // Fixed notation replaces whatever notation the last record left (adding
  // it to scientific would give hexadecimal floating point).
  _out.setf(std::ios::fixed, std::ios::floatfield);
  _out.setf(std::ios::showpoint);

  // A file this run has written is continued from the end of its records
  // (any trailer it got when it was left is cut off); any other existing file
  // is continued only in append mode, after its trailer when it ends with one.
  const QString name = QFile::decodeName(_fName);
  bool append = false;
  const auto written = _written.constFind(_fName);
  if (written != _written.constEnd() && QFile::exists(name)) {
    QFile::resize(name, written.value());
    append = true;
  } else if (QFile::exists(name)) {
    wuxSettings settings;
    append = settings.value("fileAppend").toInt() == kAppendChecked;
    if (append) cutTrailer(name);
  }

  _out.clear();
  if (append) {
    _out.open(_fName.constData(), std::ios::out | std::ios::app);
  } else {
    _out.open(_fName.constData(), std::ios::out | std::ios::trunc);
    if (_out.is_open()) {
      writeHeader(epoch);
      _out.flush();
    }
  }
  _fileOpen = true;
}
