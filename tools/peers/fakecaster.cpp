/*
 * Takes each client's request up to the blank line, answers it by the current mode, then counts an
 * accepted link's bytes and, as set, keeps them or appends them to a file. Control runs from
 * onNewConnection through onReadyRead to onLogin, once per link, then to onData for each chunk.
 * Sockets and _links belong to the peer thread, so setStalled and closeClients go through call();
 * settings and counters are shared with callers under _mutex. That mutex is not recursive and must
 * be released before a step that can re-enter a handler.
 */
#include "tools/peers/fakecaster.h"

#include <QFile>
#include <QHostAddress>
#include <QNetworkProxy>
#include <QMutexLocker>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

namespace peers {

namespace {

QByteArray defaultAnswer(FakeCaster::Mode mode) {
  switch (mode) {
    case FakeCaster::Mode::Accept: return "ICY 200 OK\r\n";
    case FakeCaster::Mode::Reject: return "ERROR - Bad Password\r\n";
    case FakeCaster::Mode::Silent: return QByteArray();
  }
  return QByteArray();
}

// "SOURCE <password> /<mountpoint>" -> mountpoint; empty when the line is not a SOURCE login.
QString mountpointOf(const QByteArray& login) {
  const QList<QByteArray> words = login.left(login.indexOf("\r\n")).split(' ');
  if (words.size() < 3 || words[0] != "SOURCE") {
    return QString();
  }
  // The last word counts, with or without its slash: "SOURCE pw /M1" and "SOURCE pw M1" both give
  // "M1".
  QByteArray mount = words.last();
  if (mount.startsWith('/')) {
    mount.remove(0, 1);
  }
  return QString::fromLatin1(mount);
}

}  // namespace

FakeCaster::FakeCaster(Mode mode) : _mode(mode), _answer(defaultAnswer(mode)) {}

// The sockets must go first, since their handlers use _links and _mutex.
FakeCaster::~FakeCaster() { shutdown(); }

void FakeCaster::setMode(Mode mode) {
  QMutexLocker lock(&_mutex);
  _mode = mode;
  // Overwrites an earlier setAnswer, so a custom answer has to be set after the mode.
  _answer = defaultAnswer(mode);
}

void FakeCaster::setAnswer(const QByteArray& answer) {
  QMutexLocker lock(&_mutex);
  _answer = answer;
}

void FakeCaster::setSilentCloseMs(int ms) {
  QMutexLocker lock(&_mutex);
  _silentCloseMs = ms;
}

void FakeCaster::setAnswerByteMs(int ms) {
  QMutexLocker lock(&_mutex);
  _answerByteMs = ms;
}

void FakeCaster::setDropAfter(qint64 nBytes) {
  QMutexLocker lock(&_mutex);
  _dropAfter = nBytes;
}

void FakeCaster::setRecordDir(const QString& dir) {
  QMutexLocker lock(&_mutex);
  _recordDir = dir;
}

void FakeCaster::setStalled(bool stalled) {
  {
    QMutexLocker lock(&_mutex);
    _stalled = stalled;
  }
  if (!stalled) {
    // Bytes already buffered raise no new readyRead, so each link is read by hand. The keys are
    // copied because onReadyRead can abort a socket, which removes its entry from _links.
    call([this] {
      const QList<QTcpSocket*> sockets = _links.keys();
      for (QTcpSocket* s : sockets) {
        onReadyRead(s);
      }
    });
  }
}

void FakeCaster::closeClients() {
  call([this] {
    const QList<QTcpSocket*> sockets = _links.keys();
    for (QTcpSocket* s : sockets) {
      s->abort();
    }
  });
}

int FakeCaster::connectionCount() const {
  QMutexLocker lock(&_mutex);
  return _connections;
}

int FakeCaster::openCount() const {
  QMutexLocker lock(&_mutex);
  return _open;
}

QList<QByteArray> FakeCaster::logins() const {
  QMutexLocker lock(&_mutex);
  return _logins;
}

QStringList FakeCaster::mountpoints() const {
  QMutexLocker lock(&_mutex);
  return _mountpoints;
}

QByteArray FakeCaster::received(const QString& mountpoint) const {
  QMutexLocker lock(&_mutex);
  return _received.value(mountpoint);
}

qint64 FakeCaster::receivedCount(const QString& mountpoint) const {
  QMutexLocker lock(&_mutex);
  return _receivedCount.value(mountpoint);
}

void FakeCaster::setKeepReceived(bool keep) {
  QMutexLocker lock(&_mutex);
  _keepReceived = keep;
}

void FakeCaster::clearReceived() {
  QMutexLocker lock(&_mutex);
  // Link::received is left alone, so the setDropAfter limit goes on counting from the login.
  _received.clear();
  _receivedCount.clear();
}

void FakeCaster::onNewConnection() {
  while (QTcpSocket* socket = server()->nextPendingConnection()) {
    _links.insert(socket, Link());
    socket->setReadBufferSize(kReadBufferBytes);  // a stalled link lets TCP push back
    {
      QMutexLocker lock(&_mutex);
      ++_connections;
      ++_open;
    }
    QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket] { onReadyRead(socket); });
    QObject::connect(socket, &QTcpSocket::disconnected, socket, [this, socket] {
      if (_links.remove(socket)) {
        QMutexLocker lock(&_mutex);
        --_open;
      }
      socket->deleteLater();
    });
  }
}

void FakeCaster::onReadyRead(QTcpSocket* socket) {
  auto it = _links.find(socket);
  if (it == _links.end()) {
    socket->readAll();
    return;
  }
  Link& link = it.value();
  // Only accepted links stall; logins are still read and answered meanwhile.
  if (link.accepted) {
    QMutexLocker lock(&_mutex);
    if (_stalled) {
      return;
    }
  }
  QByteArray data = socket->readAll();
  if (!link.loggedIn) {
    link.header += data;
    const int end = link.header.indexOf("\r\n\r\n");
    if (end < 0) {
      if (link.header.size() > kMaxLoginBytes) {
        socket->abort();
      }
      return;
    }
    const QByteArray login = link.header.left(end + 4);
    // What follows the blank line in the same read is already stream data and goes on to onData
    // below, or is discarded when the link was not accepted.
    data = link.header.mid(end + 4);
    link.header.clear();
    link.loggedIn = true;
    onLogin(socket, link, login);
    // A rejected socket can disconnect inside onLogin, and its handler then removes the entry that
    // link refers to; link may be used only while the socket is still listed.
    if (!_links.contains(socket)) {
      return;
    }
  }
  if (link.accepted && !data.isEmpty()) {
    onData(socket, link, data);
  }
}

void FakeCaster::onLogin(QTcpSocket* socket, Link& link, const QByteArray& login) {
  link.mountpoint = mountpointOf(login);
  Mode mode;
  QByteArray answer;
  int silentCloseMs;
  int answerByteMs;
  {
    // Settings are copied so that the lock is free before sendAnswer, whose disconnect can run the
    // handler that locks _mutex again.
    QMutexLocker lock(&_mutex);
    _logins << login;
    if (!_mountpoints.contains(link.mountpoint)) {
      _mountpoints << link.mountpoint;
    }
    mode = _mode;
    answer = _answer;
    silentCloseMs = _silentCloseMs;
    answerByteMs = _answerByteMs;
  }
  switch (mode) {
    case Mode::Accept:
      link.accepted = true;
      sendAnswer(socket, answer, answerByteMs, false);
      break;
    case Mode::Reject:
      sendAnswer(socket, answer, answerByteMs, true);
      break;
    case Mode::Silent:
      if (silentCloseMs > 0) {
        QTimer::singleShot(silentCloseMs, socket, [socket] { socket->disconnectFromHost(); });
      }
      break;
  }
}

// The answer at once, or byte by byte on the socket's own timers (they end with it).
void FakeCaster::sendAnswer(QTcpSocket* socket, const QByteArray& answer, int byteMs, bool close) {
  if (byteMs <= 0) {
    socket->write(answer);
    socket->flush();
    if (close) socket->disconnectFromHost();
    return;
  }
  // With byteMs 10 the 22 bytes of the default Reject answer leave at 10, 20 ... 220 ms and the
  // close follows at 230 ms, after the last byte.
  for (int i = 0; i < answer.size(); ++i) {
    QTimer::singleShot(byteMs * (i + 1), socket, [socket, byte = answer.mid(i, 1)] {
      socket->write(byte);
      socket->flush();
    });
  }
  if (close) {
    QTimer::singleShot(byteMs * int(answer.size() + 1), socket, [socket] { socket->disconnectFromHost(); });
  }
}

void FakeCaster::onData(QTcpSocket* socket, Link& link, const QByteArray& data) {
  qint64 dropAfter;
  QString dir;
  {
    QMutexLocker lock(&_mutex);
    dropAfter = _dropAfter;
    dir = _recordDir;
  }
  QByteArray kept = data;
  // With dropAfter 1000, 900 bytes received and a chunk of 300, the first 100 are kept and the
  // link is aborted. Reaching the limit exactly also drops; 0 drops at the first data, keeping
  // none.
  const bool drop = dropAfter >= 0 && link.received + data.size() >= dropAfter;
  if (drop) {
    // qMax covers a limit lowered below what the link has already received.
    kept = data.left(int(qMax<qint64>(0, dropAfter - link.received)));
  }
  link.received += kept.size();
  {
    QMutexLocker lock(&_mutex);
    if (_keepReceived) {
      _received[link.mountpoint] += kept;
    }
    _receivedCount[link.mountpoint] += kept.size();
  }
  if (!dir.isEmpty() && !kept.isEmpty()) {
    QString name = link.mountpoint;
    name.replace(QRegularExpression("[^A-Za-z0-9_.-]"), "_");
    // "a/b" becomes "a_b", an empty name "_" and ".x" "_.x", so the file stays inside dir.
    if (name.isEmpty() || name.startsWith('.')) {
      name.prepend('_');
    }
    QFile file(dir + "/" + name + ".rtcm");
    if (file.open(QIODevice::WriteOnly | QIODevice::Append)) {
      file.write(kept);
    }
  }
  // Comes last: the abort can remove the entry behind link, and the kept bytes are recorded by
  // then.
  if (drop) {
    socket->abort();
  }
}

}  // namespace peers
