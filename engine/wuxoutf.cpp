#include "engine/wuxoutf.h"

#include <QDir>
#include <QFile>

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
  const int hour = epoch.time().hour();
  const int minute = epoch.time().minute();
  QString suffix;
  QDateTime close;

  const int minPos = interval.indexOf(QStringLiteral("min"));
  if (minPos != -1) {
    const int n = minuteCount(interval, minPos);
    suffix = QStringLiteral("_") + hourLetter(hour);
    if (minute >= 60 - n) {
      suffix += twoDigits(60 - n);
      close = nextFullHour(epoch);
    } else {
      // Bounded: n >= 1, so k passes 60 - n within 60 steps.
      int k = n;
      for (; k <= 60 - n; k += n) {
        if (k > minute) {
          suffix += twoDigits(k - n);
          close = QDateTime(epoch.date(), QTime(hour, k, 0), Qt::UTC);
          break;
        }
      }
      // A count that does not divide 60 leaves minutes between the last slot
      // and 60 - n: they form a slot of their own, named by its start, so that
      // the file still closes.
      if (!close.isValid()) {
        suffix += twoDigits(k - n);
        close = QDateTime(epoch.date(), QTime(hour, 60 - n, 0), Qt::UTC);
      }
    }
  } else if (interval == QStringLiteral("1 hour")) {
    suffix = QStringLiteral("_") + hourLetter(hour);
    close = nextFullHour(epoch);
  } else {
    close = QDateTime(epoch.date().addDays(1), QTime(0, 0, 0), Qt::UTC);
  }

  if (closeEpoch) {
    *closeEpoch = close;
  }
  return suffix;
}

void wuxoutf::resolveFileName(int GPSweek, const QDateTime& epoch) {
  const QString suffix = nextEpochStr(epoch, _intr, &_closeEpoch);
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

  if (_closeEpoch.isValid() && epoch >= _closeEpoch) {
    closeFile();
    _fileOpen = false;
  }

  if (!_fileOpen) {
    resolveFileName(GPSweek, epoch);
    // Fixed notation replaces whatever notation the last record left (adding
    // it to scientific would give hexadecimal floating point).
    _out.setf(std::ios::fixed, std::ios::floatfield);
    _out.setf(std::ios::showpoint);

    bool append = false;
    if (QFile::exists(QFile::decodeName(_fName))) {
      wuxSettings settings;
      append = settings.value("fileAppend").toInt() == kAppendChecked;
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
  return 0;
}
