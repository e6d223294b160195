#include "engine/wuxcaster.h"

#include <utility>

#include <QFile>
#include <QTcpSocket>
#include <QTextStream>
#include <QTimer>

#include "engine/wuxsettings.h"

namespace {

constexpr int kMaxTimeExponent = 4;         // back-off ceiling: 2^4 = 16 s
constexpr int kConnectTimeout = 5000;       // ms
constexpr int kLoginWriteTimeout = 30000;   // ms
constexpr int kAnswerTimeout = 30000;       // ms
// Caster answers are never read past the first line; this also caps what the
// socket buffers of them for the life of the link (bytes).
constexpr qint64 kMaxAnswerBytes = 4096;
// A caster that stops reading would let unsent output pile up without end; above
// this many pending bytes a write is dropped whole, which keeps the stream
// aligned on message boundaries (bytes).
constexpr qint64 kMaxPendingBytes = 1 << 20;

// A blank, line break or other control character in the request line's
// fields would end the field or the line early and change the request; a
// character outside Latin-1 would go out as '?', another field.
bool loginFieldSafe(const QString& field) {
  for (const QChar c : field) {
    if (c == QLatin1Char(' ') || c.category() == QChar::Other_Control || c.unicode() > 0xFF) {
      return false;
    }
  }
  return true;
}

QIODevice::OpenMode outFileMode(int fileAppend) {
  QIODevice::OpenMode mode = QIODevice::WriteOnly | QIODevice::Unbuffered;
  return fileAppend == 2 ? mode | QIODevice::Append : mode | QIODevice::Truncate;
}

}  // namespace

t_wuxcaster::t_wuxcaster(const QString& mountpoint, const QString& outFileName, int ic)
    : _mountpoint(mountpoint), _ic(ic), _now([] { return QDateTime::currentDateTime(); }) {
  wuxSettings settings;
  if (!outFileName.isEmpty()) {
    _outFile = new QFile(outFileName);
    if (_outFile->open(outFileMode(settings.value("fileAppend").toInt()))) {
      _outStream = new QTextStream(_outFile);
    }
  }
  _crdTrafo = settings.value(QString("refSys_%1").arg(_ic)).toString();
  _CoM = settings.value(QString("CoM_%1").arg(_ic)).toInt() == 2;
}

t_wuxcaster::t_wuxcaster(const QString& mountpoint)
    : _mountpoint(mountpoint), _ic(0), _now([] { return QDateTime::currentDateTime(); }) {}

t_wuxcaster::~t_wuxcaster() {
  delete _stepTimer;
  delete _socket;
  delete _outStream;
  delete _outFile;
}

void t_wuxcaster::dropSocket() {
  delete _socket;
  _socket = nullptr;
  _held.clear();
  _heldBytes = 0;
}

bool t_wuxcaster::loginFieldsSafe(const QString& password) {
  const bool safe = loginFieldSafe(_mountpoint) && loginFieldSafe(password);
  if (!safe && !_loginRefusedLogged) {
    emit newMessage("Broadcaster: Mountpoint or password holds a blank or control character, not connected");
  }
  _loginRefusedLogged = !safe;
  return safe;
}

QByteArray t_wuxcaster::loginRequest(const QString& password) const {
  return "SOURCE " + password.toLatin1() + " /" + _mountpoint.toLatin1() + "\r\n" +
         "Source-Agent: NTRIP WUX/1.2\r\n\r\n";
}

// Whether the upload link is still up. The engine thread takes in socket events
// only between batches, so a link the caster has closed may not show yet: poll
// it without waiting, so that a closed link is replaced in this call rather than
// after the next write has failed. What the caster sent after its answer line
// is never read and is discarded here, which keeps the poll bounded.
bool t_wuxcaster::linkUp() {
  if (!_socket || _socket->state() != QAbstractSocket::ConnectedState) {
    return false;
  }
  _socket->skip(_socket->bytesAvailable());
  _socket->waitForReadyRead(0);
  return _socket->state() == QAbstractSocket::ConnectedState;
}

void t_wuxcaster::openNoWait() {
  if (_mountpoint.isEmpty()) {
    return;
  }
  if (attemptUnderWay()) {
    advance();
    return;
  }
  if (linkUp()) {
    return;
  }
  dropSocket();

  // The exponent counts calls that found the stream unconnected, not attempts.
  const int minWait = 1 << _outTimeExponent;  // s
  _outTimeExponent = qMin(_outTimeExponent + 1, kMaxTimeExponent);
  const QDateTime now = _now();
  // A clock set back (negative elapsed time) ends the wait rather than
  // postponing every attempt until the clock has caught up.
  const qint64 elapsed = _outSocketOpenTime.isValid() ? _outSocketOpenTime.secsTo(now) : -1;  // s
  if (elapsed >= 0 && elapsed < minWait) {
    return;
  }
  _outSocketOpenTime = now;
  startAttempt();
  advance();
}

// Starts the connection; the login waits until it is established.
void t_wuxcaster::startAttempt() {
  QString host, password;
  quint16 port = 0;
  {
    wuxSettings settings;
    const QString n = _ic == 0 ? QString("Eph") : QString::number(_ic);
    port = quint16(settings.value("outPort" + n).toInt());
    host = settings.value("outHost" + n).toString();
    password = settings.value("password" + n).toString();
  }
  if (!loginFieldsSafe(password)) {
    return;
  }
  _login = loginRequest(password);

  // Each step ends on a socket event or at its time; both come through the
  // calling thread's events. Queued, so that advance() never runs inside a
  // socket call and may delete the socket.
  if (!_stepTimer) {
    _stepTimer = new QTimer();
    _stepTimer->setSingleShot(true);
    connect(_stepTimer, &QTimer::timeout, _stepTimer, [this] { advance(); });
  }
  _socket = new QTcpSocket();
  _socket->setReadBufferSize(kMaxAnswerBytes);
  const auto wake = [this] { advance(); };
  connect(_socket, &QAbstractSocket::stateChanged, _stepTimer, wake, Qt::QueuedConnection);
  connect(_socket, &QIODevice::bytesWritten, _stepTimer, wake, Qt::QueuedConnection);
  connect(_socket, &QIODevice::readyRead, _stepTimer, wake, Qt::QueuedConnection);
  _attempt = t_attempt::Connecting;
  _stepDeadline = QDeadlineTimer(kConnectTimeout);
  if (host.isEmpty()) {  // no address to look up: the attempt fails at once
    endAttempt("Broadcaster: Connect timeout");
    return;
  }
  _socket->connectToHost(host, port, QIODevice::ReadWrite);
}

// Each step ends when its socket event has come or its time is up; the
// results of the login write and of the answer wait are not checked.
void t_wuxcaster::advance() {
  step();
  if (attemptUnderWay()) {
    _stepTimer->start(int(qMax<qint64>(0, _stepDeadline.remainingTime())));
  } else if (_stepTimer) {
    _stepTimer->stop();
  }
}

void t_wuxcaster::step() {
  switch (_attempt) {
    case t_attempt::None:
      return;
    case t_attempt::Connecting:
      if (_socket->state() != QAbstractSocket::ConnectedState) {
        if (_socket->state() == QAbstractSocket::UnconnectedState || _stepDeadline.hasExpired()) {
          endAttempt("Broadcaster: Connect timeout");
        }
        return;
      }
      _socket->write(_login);
      _login.clear();
      _attempt = t_attempt::LoginSent;
      _stepDeadline = QDeadlineTimer(kLoginWriteTimeout);
      [[fallthrough]];
    case t_attempt::LoginSent:
      _socket->flush();  // now, not at the thread's next round of events
      if (_socket->bytesToWrite() > 0 && _socket->state() == QAbstractSocket::ConnectedState &&
          !_stepDeadline.hasExpired()) {
        return;
      }
      _attempt = t_attempt::Answer;
      _stepDeadline = QDeadlineTimer(kAnswerTimeout);
      [[fallthrough]];
    case t_attempt::Answer:
      if (_socket->bytesAvailable() == 0 && _socket->state() == QAbstractSocket::ConnectedState) {
        _socket->waitForReadyRead(0);  // a poll: takes in what has arrived
      }
      if (_socket->bytesAvailable() == 0 && _socket->state() == QAbstractSocket::ConnectedState &&
          !_stepDeadline.hasExpired()) {
        return;
      }
      judgeAnswer();
      return;
  }
}

// The first line of the answer, or what has arrived of it, must hold "OK".
void t_wuxcaster::judgeAnswer() {
  const QByteArray answer = _socket->readLine(kMaxAnswerBytes);
  if (!answer.contains("OK")) {
    endAttempt("Broadcaster: Connection broken");
    return;
  }
  _attempt = t_attempt::None;
  emit newMessage("Broadcaster: Connection opened");
  _outTimeExponent = 0;
  const QList<t_heldWrite> held = std::exchange(_held, {});
  _heldBytes = 0;
  for (const t_heldWrite& w : held) {
    send(w.bytes.constData(), w.bytes.size(), w.counted);
  }
}

// A failed attempt: no socket, and what waited for its login is dropped.
void t_wuxcaster::endAttempt(const QByteArray& msg) {
  _attempt = t_attempt::None;
  dropSocket();
  emit newMessage(msg);
}

void t_wuxcaster::close() {
  _attempt = t_attempt::None;
  dropSocket();
  delete _stepTimer;
  _stepTimer = nullptr;
}

void t_wuxcaster::write(char* buffer, unsigned len, bool counted) {
  if (!_socket) {
    return;
  }
  if (attemptUnderWay()) {
    if (_heldBytes + len <= kMaxPendingBytes) {
      _held.append({QByteArray(buffer, qsizetype(len)), counted});
      _heldBytes += len;
    }
    return;
  }
  send(buffer, len, counted);
}

void t_wuxcaster::send(const char* buffer, qint64 len, bool counted) {
  // The engine thread takes in socket events only between batches: flush moves
  // pending output to the kernel now, so the caster has had its chance to drain
  // before the backlog is judged.
  _socket->flush();
  if (_socket->bytesToWrite() > kMaxPendingBytes) {
    return;
  }
  _socket->write(buffer, len);
  _socket->flush();
  // Counted only once handed to the link: a dropped write was never sent.
  if (counted) {
    emit newOutBytes(int(len));
  }
}

void t_wuxcaster::printAscii(const QString& line) {
  if (!_outStream) return;
  const qint64 whole = _outFile->size();  // bytes, up to the last whole line
  *_outStream << line;
  _outStream->flush();
  // A failed write (a full disk) costs this line only: what reached the file
  // of it is cut off, and the stream takes the next line again.
  if (_outStream->status() != QTextStream::Ok) {
    _outStream->resetStatus();
    _outFile->resize(whole);
  }
}
