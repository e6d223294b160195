#include "engine/wuxoutf.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cmath>
#include <cstdio>

#include <sys/stat.h>
#include <unistd.h>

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
// interval offered (1 min). As many file names are kept for the messages given
// once per name; beyond that the list starts again.
const int kRememberedFiles = 2 * 24 * 60;

const char* const kStraySuffix = ".stray";

// Records of an epoch held back: one per GPS and GLONASS satellite.
const int kHeldRecords = 32 + 24;
// Epoch starts kept per file: how many epochs the stream may run ahead into a
// file and still have them set aside when the real epochs come back.
const int kEpochStarts = 8;

// Cuts a file back to length, never lengthening it (which would pad it with
// NUL bytes).
void cutTo(const QByteArray& name, qint64 length) {
  struct stat st;
  if (::stat(name.constData(), &st) == 0 && st.st_size > length) {
    (void)::truncate(name.constData(), length);
  }
}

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

QByteArray wuxoutf::fileNameOf(int GPSweek, const QDateTime& epoch, const QString& suffix) const {
  const int dayOfWeek = epoch.date().dayOfWeek() % 7;  // Sunday 0 to Saturday 6
  return QFile::encodeName(_path + _prefix + QString::number(GPSweek) +
                           QString::number(dayOfWeek) + suffix + _ext);
}

void wuxoutf::resolveFileName(int GPSweek, const QDateTime& epoch) {
  const t_slot slot = slotOf(epoch, _intr);
  _closeEpoch = slot.close;
  _fileStart = slot.start;
  _fName = fileNameOf(GPSweek, epoch, slot.suffix);
}

int wuxoutf::write(int GPSweek, double GPSweeks, const QString& prn,
                   const NEWMAT::ColumnVector& xx) {
  if (_releasing) {  // a held record, placed when its epoch was decided
    readyStream(_heldEpoch);
    return 0;
  }
  if (_sampl != 0 && std::fmod(GPSweeks, double(_sampl)) != 0.0) {
    return -1;
  }

  // All records of an epoch come together: the first one decides for all.
  const QDateTime epoch = dateAndTimeFromGPSweek(GPSweek, GPSweeks);
  if (!_epoch.isValid() || epoch != _epoch) {
    _epoch = epoch;
    _epochFate = placeEpoch(GPSweek, epoch);
  }
  if (_epochFate == t_fate::Held) hold(GPSweek, GPSweeks, prn, xx);
  if (_epochFate != t_fate::Written) {
    return -1;
  }
  readyStream(epoch);
  return 0;
}

// A file just placed is opened here; a failed write or opening is tried again.
void wuxoutf::readyStream(const QDateTime& epoch) {
  if (!_out.is_open() || !_out.good()) {
    startStream(epoch);
  }
  _firstOfEpoch = _epochStarts.isEmpty() || _epochStarts.last().epoch != epoch;
  if (!_firstOfEpoch) return;
  _epochStarts.append({epoch, _goodSize});
  if (_epochStarts.size() > kEpochStarts) {
    _epochBeforeStarts = _epochStarts.takeFirst().epoch;
    _startsFromFirst = false;
  }
}

bool wuxoutf::flushLines() {
  _out.flush();
  if (!_out.good()) return false;
  const std::streamoff end = _out.tellp();
  if (end >= 0) _goodSize = end;
  return true;
}

// An epoch of the open file's interval stays there while it is later than the
// file's last one. Otherwise it goes to the file of its own interval, which is
// continued only when this run left it so and the epoch is later than its
// last; no other existing file is written by an epoch earlier than the open
// file's start. A file of this run left behind when the stream went back
// before its start is suspect: the stream had run ahead into it. When it gets
// an epoch not later than its last, it is set aside whole and started afresh.
wuxoutf::t_fate wuxoutf::placeEpoch(int GPSweek, const QDateTime& epoch) {
  if (_fileOpen && epoch >= _fileStart && epoch < _closeEpoch) {
    return placeInOpenFile(epoch);
  }
  if (_heldEpoch.isValid()) leaveOutHeld();  // no later epoch of its file came
  const t_slot slot = slotOf(epoch, _intr);
  const QByteArray name = fileNameOf(GPSweek, epoch, slot.suffix);
  const bool backwards = _fileOpen && epoch < _fileStart;
  if (backwards) _suspect = true;
  const t_entry entry = entryOf(name, epoch, backwards);
  if (entry == t_entry::LeftOut) return t_fate::LeftOut;

  if (_fileOpen) leaveFile();
  resolveFileName(GPSweek, epoch);
  _fileOpen = true;
  _suspect = false;
  _lastEpoch = epoch;
  _goodSize = 0;
  _headerPending = true;
  _epochStarts.clear();
  _startsFromFirst = false;  // until the file is started afresh
  _epochBeforeStarts = QDateTime();
  if (entry == t_entry::Continue) {
    const t_leftFile left = _written.value(name);
    _goodSize = left.recordsEnd;  // the trailer it got when it was left is cut off
    _headerPending = left.headerPending;
    _epochBeforeStarts = left.lastEpoch;
  } else if (entry == t_entry::SetAside) {
    setAside(name);
  } else if (entry == t_entry::Append) {
    _goodSize = recordsEndOf(name);  // the trailer another run closed it with is cut off
    _headerPending = false;
  }
  return t_fate::Written;
}

// An epoch not later than the open file's last is a stray behind, or the
// stream had run ahead into the file (a stray ahead within its interval). It
// is held back: the next epoch of the file tells which.
wuxoutf::t_fate wuxoutf::placeInOpenFile(const QDateTime& epoch) {
  if (_heldEpoch.isValid()) return decideHeld(epoch);
  if (epoch > _lastEpoch) {
    _lastEpoch = epoch;
    _suspect = false;
    return t_fate::Written;
  }
  if (_suspect) {
    restartAside();
    _lastEpoch = epoch;
    return t_fate::Written;
  }
  _heldEpoch = epoch;
  return t_fate::Held;
}

// Later than the file's last: the held epoch was a stray behind (or a copy)
// and stays out. Later than the held one only: the stream had run ahead into
// the file's tail after the held epoch, which is set aside; the held epoch
// and this one are written. Otherwise this one is held in its place.
wuxoutf::t_fate wuxoutf::decideHeld(const QDateTime& epoch) {
  if (epoch > _lastEpoch) {
    leaveOutHeld();
    _lastEpoch = epoch;
    return t_fate::Written;
  }
  if (epoch > _heldEpoch && setTailAside(_heldEpoch)) {
    // What stays of the file may end with the held epoch itself: a copy.
    if (_lastEpoch.isValid() && _lastEpoch >= _heldEpoch) {
      leaveOutHeld();
    } else {
      releaseHeld();
    }
    _lastEpoch = epoch;
    return t_fate::Written;
  }
  leaveOutHeld();
  _heldEpoch = epoch;
  return t_fate::Held;
}

void wuxoutf::hold(int GPSweek, double GPSweeks, const QString& prn,
                   const NEWMAT::ColumnVector& xx) {
  if (_held.size() < kHeldRecords) _held.append({GPSweek, GPSweeks, prn, xx});
}

void wuxoutf::leaveOutHeld() {
  report("Epoch out of order left out: ", _fName);
  _held.clear();
  _heldEpoch = QDateTime();
}

void wuxoutf::releaseHeld() {
  const QList<t_heldRecord> held = _held;
  _held.clear();
  _releasing = true;
  for (const t_heldRecord& r : held) {
    write(r.GPSweek, r.GPSweeks, r.prn, r.xx);
  }
  _releasing = false;
  _heldEpoch = QDateTime();
}

bool wuxoutf::setTailAside(const QDateTime& epoch) {
  int first = 0;
  while (first < _epochStarts.size() && _epochStarts[first].epoch <= epoch) ++first;
  if (first == _epochStarts.size()) return false;
  if (first == 0 && _startsFromFirst) {
    restartAside();  // the whole file is the tail
    _lastEpoch = QDateTime();
    return true;
  }
  if (first == 0 && _epochBeforeStarts.isValid() && _epochBeforeStarts > epoch) return false;
  _lastEpoch = first > 0 ? _epochStarts[first - 1].epoch : _epochBeforeStarts;
  moveTailAside(_epochStarts[first]);
  _epochStarts.erase(_epochStarts.begin() + first, _epochStarts.end());
  return true;
}

void wuxoutf::moveTailAside(const t_epochStart& start) {
  const QByteArray stray = _fName + kStraySuffix;
  _out.close();
  _out.clear();
  QByteArray tail;
  QFile file(QFile::decodeName(_fName));
  if (file.open(QIODevice::ReadOnly) && file.seek(start.offset)) {
    tail = file.read(_goodSize - start.offset);
  }
  file.close();
  report("Stray epochs set aside: ", stray);
  resetFormat();
  _out.open(stray.constData(), std::ios::out | std::ios::trunc);
  if (_out.is_open()) {
    writeHeader(start.epoch);
    _out.write(tail.constData(), tail.size());
    closeFile();
  }
  _out.clear();
  _goodSize = start.offset;  // the next record cuts the file back there
}

void wuxoutf::restartAside() {
  const QByteArray name = _fName;
  leaveFile();
  setAside(name);
  _fileOpen = true;
  _suspect = false;
  _goodSize = 0;
  _headerPending = true;
  _epochStarts.clear();
}

wuxoutf::t_entry wuxoutf::entryOf(const QByteArray& name, const QDateTime& epoch,
                                  bool backwards) {
  const auto written = _written.constFind(name);
  if (written != _written.constEnd()) {
    if (stillAsLeft(name, written.value())) {
      if (epoch > written.value().lastEpoch) return t_entry::Continue;
      if (written.value().suspect) return t_entry::SetAside;
      report("Epoch out of order left out: ", name);
      return t_entry::LeftOut;
    }
    forgetWritten(name);  // changed since: another run's file from now on
  }
  struct stat st;
  if (backwards && ::lstat(name.constData(), &st) == 0) {
    report("Earlier epoch left out, file not of this run: ", name);
    return t_entry::LeftOut;
  }
  if (QFile::exists(QFile::decodeName(name))) {
    wuxSettings settings;
    if (settings.value("fileAppend").toInt() == kAppendChecked) return t_entry::Append;
  }
  return t_entry::Start;
}

void wuxoutf::resetFormat() {
  // A field width set for an output that then failed is still pending: it
  // would pad the next line's first field.
  _out.width(0);
  // Fixed notation replaces whatever notation the last record left (adding
  // it to scientific would give hexadecimal floating point).
  _out.setf(std::ios::fixed, std::ios::floatfield);
  _out.setf(std::ios::showpoint);
}

void wuxoutf::startStream(const QDateTime& epoch) {
  _out.close();  // drops what a failed write left in the stream's buffer
  _out.clear();
  resetFormat();
  if (_headerPending) {
    _epochStarts.clear();
    _startsFromFirst = true;
    _epochBeforeStarts = QDateTime();
    _out.open(_fName.constData(), std::ios::out | std::ios::trunc);
    if (_out.is_open()) {
      writeHeader(epoch);
      if (flushLines()) _headerPending = false;
    }
  } else {
    cutTo(_fName, _goodSize);
    _out.open(_fName.constData(), std::ios::out | std::ios::app);
  }
}

qint64 wuxoutf::recordsEndOf(const QByteArray& name) const {
  QFile file(QFile::decodeName(name));
  const qint64 size = file.size();
  const QByteArray end = trailer();
  if (end.isEmpty() || size < end.size() || !file.open(QIODevice::ReadOnly) ||
      !file.seek(size - end.size()) || file.read(end.size()) != end) {
    return size;
  }
  return size - end.size();
}

void wuxoutf::finishFile() {
  if (_fileOpen) leaveFile();
}

void wuxoutf::leaveFile() {
  if (_headerPending) {
    wuxoutf::closeFile();  // no trailer in a file without header
  } else {
    if (!_out.is_open() || !_out.good()) startStream(_lastEpoch);  // the trailer is tried again
    closeFile();
  }
  if (_out.fail()) cutTo(_fName, _goodSize);  // the trailer did not reach the file whole
  _out.clear();
  _fileOpen = false;

  struct stat st;
  if (::lstat(_fName.constData(), &st) != 0) {
    forgetWritten(_fName);
    return;
  }
  t_leftFile left;
  left.recordsEnd = _goodSize;
  left.size = st.st_size;
  left.dev = qint64(st.st_dev);
  left.ino = qint64(st.st_ino);
  left.lastEpoch = _lastEpoch;
  left.suspect = _suspect;
  left.headerPending = _headerPending;
  rememberWritten(_fName, left);
}

void wuxoutf::setAside(const QByteArray& name) {
  report("Stray epochs set aside: ", name + kStraySuffix);
  std::rename(name.constData(), (name + kStraySuffix).constData());
  forgetWritten(name);
}

// Still the file this run left: not replaced (by a link or another file) and
// of the length it was left with.
bool wuxoutf::stillAsLeft(const QByteArray& name, const t_leftFile& left) const {
  struct stat st;
  return ::lstat(name.constData(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size == left.size &&
         qint64(st.st_dev) == left.dev && qint64(st.st_ino) == left.ino;
}

void wuxoutf::rememberWritten(const QByteArray& fileName, const t_leftFile& left) {
  if (!_written.contains(fileName)) {
    _writtenOrder.enqueue(fileName);
  }
  _written[fileName] = left;
  while (_writtenOrder.size() > kRememberedFiles) {
    _written.remove(_writtenOrder.dequeue());
  }
}

void wuxoutf::forgetWritten(const QByteArray& fileName) {
  if (_written.remove(fileName) > 0) _writtenOrder.removeOne(fileName);
}

void wuxoutf::report(const QByteArray& text, const QByteArray& fileName) {
  const QByteArray msg = text + fileName;
  if (_reported.contains(msg)) return;
  if (_reported.size() >= kRememberedFiles) _reported.clear();
  _reported.insert(msg);
  if (_log) _log(msg);
}
