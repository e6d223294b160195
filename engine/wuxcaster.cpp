#include "engine/wuxcaster.h"

#include <QFile>
#include <QTcpSocket>
#include <QTextStream>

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
// fields would end the field or the line early and change the request.
bool loginFieldSafe(const QString& field) {
  for (const QChar c : field) {
    if (c == QLatin1Char(' ') || c.category() == QChar::Other_Control) return false;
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
  delete _socket;
  delete _outStream;
  delete _outFile;
}

void t_wuxcaster::dropSocket() {
  delete _socket;
  _socket = nullptr;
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

// Whether the upload link is still up. The engine thread has no event loop, so
// a link the caster has closed shows only when the socket is polled: poll it
// without waiting, so that a closed link is replaced in this call rather than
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

void t_wuxcaster::open() {
  if (_mountpoint.isEmpty()) {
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

  _socket = new QTcpSocket();
  _socket->setReadBufferSize(kMaxAnswerBytes);
  _socket->connectToHost(host, port, QIODevice::ReadWrite);
  if (!_socket->waitForConnected(kConnectTimeout)) {
    dropSocket();
    emit newMessage("Broadcaster: Connect timeout");
    return;
  }

  _socket->write(loginRequest(password));
  _socket->waitForBytesWritten(kLoginWriteTimeout);
  if (_socket->bytesAvailable() == 0) {  // the answer may have come in with the write wait
    _socket->waitForReadyRead(kAnswerTimeout);
  }

  const QByteArray answer = _socket->readLine(kMaxAnswerBytes);
  if (!answer.contains("OK")) {
    dropSocket();
    emit newMessage("Broadcaster: Connection broken");
    return;
  }
  emit newMessage("Broadcaster: Connection opened");
  _outTimeExponent = 0;
}

void t_wuxcaster::write(char* buffer, unsigned len) {
  if (!_socket) {
    return;
  }
  // Without an event loop in this thread only flush moves pending output to the
  // kernel: give the caster its chance to drain before judging the backlog.
  _socket->flush();
  if (_socket->bytesToWrite() > kMaxPendingBytes) {
    return;
  }
  _socket->write(buffer, len);
  _socket->flush();
}

void t_wuxcaster::printAscii(const QString& line) {
  if (_outStream) {
    *_outStream << line;
    _outStream->flush();
  }
}
