// Clocks-and-orbits stream reader: cuts the stream into epoch batches, keeps
// the current epoch, echoes every line and counts the epoch lines.
#include <charconv>
#include <cmath>
#include <limits>

#include <QTcpSocket>
#include <QTextStream>

#include "engine/wux.h"
#include "gnss/wuxutils.h"

namespace clkstream {

namespace {
QList<QByteArray> tokens(const QByteArray& line) { return line.simplified().split(' '); }

bool inRange(int v, int lo, int hi) { return v >= lo && v <= hi; }

// White space as the byte array's simplification takes it.
bool isSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
}  // namespace

bool parseEpochLine(const QByteArray& line, t_epochTime& epoch) {
  const QList<QByteArray> tok = tokens(line);
  int ints[5] = {0, 0, 0, 0, 0};  // year, month, day, hour, minute
  double sec = 0.0;
  bool ok = true;
  for (int k = 0; k < 5 && ok; ++k) {
    if (k + 1 < tok.size()) ints[k] = tok[k + 1].toInt(&ok);
    else ok = false;
    if (!ok) ints[k] = 0;
  }
  if (ok) {
    if (tok.size() > 6) sec = tok[6].toDouble(&ok);
    else ok = false;
    if (!ok || !std::isfinite(sec)) {
      ok = false;
      sec = 0.0;
    }
  }
  epoch.year = ints[0];
  epoch.month = ints[1];
  epoch.day = ints[2];
  epoch.hour = ints[3];
  epoch.min = ints[4];
  epoch.sec = sec;
  return ok && inRange(epoch.year, 1980, 2099) && inRange(epoch.month, 1, 12) &&
         inRange(epoch.day, 1, 31) && inRange(epoch.hour, 0, 23) && inRange(epoch.min, 0, 59) &&
         sec >= 0.0 && sec < 61.0;
}

// Called for every satellite line of a batch: scans for the first token
// instead of splitting the whole line.
QString satelliteId(const QByteArray& text) {
  qsizetype begin = 0;
  while (begin < text.size() && isSpace(text[begin])) ++begin;
  qsizetype end = begin;
  while (end < text.size() && !isSpace(text[end])) ++end;
  return QString::fromLatin1(text.constData() + begin, end - begin);
}

int satelliteNumber(const QString& prn) {
  constexpr qsizetype kMaxDigits = 4;
  int n = 0;
  bool plain = prn.size() >= 2 && prn.size() <= 1 + kMaxDigits;
  for (qsizetype k = 1; plain && k < prn.size(); ++k) {
    const char16_t c = prn[k].unicode();
    plain = c >= u'0' && c <= u'9';
    n = n * 10 + (c - u'0');
  }
  return plain ? n : QStringView(prn).mid(1).toInt();  // the toolkit's reading otherwise
}

namespace {
bool plainNumberChars(const char* b, const char* e) {
  for (const char* c = b; c < e; ++c) {
    if (!((*c >= '0' && *c <= '9') || *c == '.' || *c == '+' || *c == '-' || *c == 'e' ||
          *c == 'E'))
      return false;
  }
  return true;
}

// Whether a zero read from the text is a zero written as such (no digit 1-9
// before the exponent), not the underflow of a tiny number.
bool writtenAsZero(const char* b, const char* e) {
  for (const char* c = b; c < e && *c != 'e' && *c != 'E'; ++c) {
    if (*c >= '1' && *c <= '9') return false;
  }
  return true;
}

// A value token as the byte array's own number conversion reads it. Plain
// decimal tokens with a normal result (nearly all of them) take the faster
// from_chars, which rounds the same; anything else is left to the byte array.
bool tokenValue(const char* b, const char* e, double& v) {
  constexpr ptrdiff_t kPlainMaxChars = 40;
  if (e - b <= kPlainMaxChars && plainNumberChars(b, e)) {
    const char* digits = *b == '+' ? b + 1 : b;  // from_chars takes no '+'
    const bool signOk = digits == b || (digits < e && *digits != '-' && *digits != '+');
    const auto r = std::from_chars(digits, e, v, std::chars_format::general);
    if (signOk && r.ec == std::errc() && r.ptr == e && std::isfinite(v) &&
        (std::fabs(v) >= std::numeric_limits<double>::min() || (v == 0.0 && writtenAsZero(b, e))))
      return true;
  }
  bool ok = false;
  v = QByteArray::fromRawData(b, e - b).toDouble(&ok);
  return ok && std::isfinite(v);
}
}  // namespace

NEWMAT::ColumnVector preciseRecord(const QByteArray& text) {
  NEWMAT::ColumnVector rec(kRecordSize);
  rec = 0.0;
  const char* c = text.constData();
  const char* const end = c + text.size();
  // The first token is the satellite id; values follow.
  for (int k = 0; k <= kRecordSize; ++k) {
    while (c < end && isSpace(*c)) ++c;
    const char* b = c;
    while (c < end && !isSpace(*c)) ++c;
    if (b == c) break;
    if (k == 0) continue;
    double v = 0.0;
    if (!tokenValue(b, c, v)) break;  // this value and all later ones stay 0
    rec(k) = v;
  }
  for (int k : {1, 2, 3, 12, 13, 14}) rec(k) *= kKmToM;
  rec(4) *= kUsToS;
  rec(5) *= kUsToS;
  return rec;
}

}  // namespace clkstream

// Reads the next whole line into _clkLine. Lines longer than the bound are
// dropped whole; false when no acceptable line was waiting.
bool t_wux::readLine(QIODevice* dev) {
  while (dev->canReadLine()) {
    const QByteArray line = dev->readLine(clkstream::kMaxLineBytes + 1);
    if (line.isEmpty()) return false;
    _clkBytesRead += line.size();
    const bool complete = line.endsWith('\n');
    if (_dropToLineEnd || !complete || line.size() > clkstream::kMaxLineBytes) {
      _dropToLineEnd = !complete;
      continue;
    }
    _clkLine = line;
    return true;
  }
  return false;
}

// A line without line end that already exceeds the bound is dropped as it
// arrives, so that a stream without line ends cannot fill the memory.
void t_wux::dropPartialOverlongLine(QIODevice* dev) {
  if (dev->canReadLine() || dev->bytesAvailable() <= clkstream::kMaxLineBytes) return;
  const qint64 skipped = dev->skip(dev->bytesAvailable());
  if (skipped > 0) _clkBytesRead += skipped;
  _dropToLineEnd = true;
}

void t_wux::echo(const QByteArray& line) {
  if (!_echoStream) return;
  *_echoStream << QString::fromLatin1(line);
  _echoStream->flush();
}

void t_wux::readEpoch() {
  t_epochTime e;
  _epochValid = clkstream::parseEpochLine(_clkLine, e);
  _year = e.year;
  _month = e.month;
  _day = e.day;
  _hour = e.hour;
  _min = e.min;
  _sec = e.sec;
  if (_epochValid) {
    GPSweekFromYMDhms(_year, _month, _day, _hour, _min, _sec, _GPSweek, _GPSweeks);
    streamEpoch(_GPSweek, _GPSweeks);
  }
  echo(_clkLine);
  emit newClkBytes(int(_clkLine.size()));
}

void t_wux::readRecords() {
  QIODevice* dev = _clkSocket;

  if (!_firstEpochRead) {
    if (!readLine(dev) || !_clkLine.contains('*')) return;  // dropped, not echoed
    _firstEpochRead = true;
    readEpoch();
  }

  t_epochBatch batch;
  while (dev->canReadLine()) {
    if (!batch.lines.isEmpty() && dev->peek(clkstream::kLookAheadBytes).contains('*')) break;
    if (!readLine(dev)) break;
    if (_clkLine.startsWith('*')) {
      readEpoch();
      continue;
    }
    if (_clkLine.startsWith('P')) batch.lines.append(_clkLine.mid(1));
    echo(_clkLine);
  }

  if (batch.lines.isEmpty() || !_epochValid) return;
  batch.epoch = {_GPSweek, _GPSweeks, _year, _month, _day, _hour, _min, _sec};
  processBatch(batch);
}
