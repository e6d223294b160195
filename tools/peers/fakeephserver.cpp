/*
 * Serves scripted bytes to whoever connects. onNewConnection picks a script by connection number,
 * and play cuts it into pieces for the socket's own SendQueue, which makes the timed writes. A
 * script has to be added before its connection arrives, because the choice is made only once. All
 * queues share _pending, from which idle() tells whether anything is still waiting.
 */
#include "tools/peers/fakeephserver.h"

#include <QHostAddress>
#include <QNetworkProxy>
#include <QMutexLocker>
#include <QTcpServer>
#include <QTcpSocket>

namespace peers {

FakeEphServer::FakeEphServer() = default;

FakeEphServer::~FakeEphServer() { shutdown(); }

void FakeEphServer::addScript(const Script& script) {
  QMutexLocker lock(&_mutex);
  _scripts << script;
}

void FakeEphServer::setRepeatLast(bool repeatLast) {
  QMutexLocker lock(&_mutex);
  _repeatLast = repeatLast;
}

void FakeEphServer::send(const QByteArray& data) {
  call([this, data] {
    for (QTcpSocket* s : _clients) {
      play(s, Script{data, {}, 0, false});
    }
  });
}

void FakeEphServer::closeClients() {
  call([this] {
    for (QTcpSocket* s : _clients) {
      // The close is queued behind pieces still waiting and runs from a timer, so _clients does
      // not change during this loop.
      s->findChild<SendQueue*>()->pushClose(0);
    }
  });
}

int FakeEphServer::connectionCount() const {
  QMutexLocker lock(&_mutex);
  return _connections;
}

int FakeEphServer::openCount() const {
  QMutexLocker lock(&_mutex);
  return _open;
}

bool FakeEphServer::idle() const { return _pending.load() == 0; }

void FakeEphServer::onNewConnection() {
  while (QTcpSocket* socket = server()->nextPendingConnection()) {
    // Owned by the socket and found again with findChild, so it must exist before play is called.
    new SendQueue(socket, &_pending);
    _clients << socket;
    Script script;
    bool play = false;
    {
      QMutexLocker lock(&_mutex);
      // With two scripts and _repeatLast set, connections 0 and 1 play their own and connection 2
      // plays the second again.
      const int k = _connections++;
      ++_open;
      if (k < _scripts.size()) {
        script = _scripts[k];
        play = true;
      } else if (_repeatLast && !_scripts.isEmpty()) {
        script = _scripts.last();
        play = true;
      }
    }
    // The client never sends; whatever arrives is dropped.
    QObject::connect(socket, &QTcpSocket::readyRead, socket, [socket] { socket->readAll(); });
    QObject::connect(socket, &QTcpSocket::disconnected, socket, [this, socket] {
      if (_clients.removeOne(socket)) {
        QMutexLocker lock(&_mutex);
        --_open;
      }
      socket->deleteLater();
    });
    if (play) {
      this->play(socket, script);
    }
  }
}

void FakeEphServer::play(QTcpSocket* socket, const Script& script) {
  SendQueue* queue = socket->findChild<SendQueue*>();
  const QList<QByteArray> pieces = splitAt(script.data, script.splitAt);
  for (int i = 0; i < pieces.size(); ++i) {
    // Ten bytes split at 4 with a pause of 20 go out as 4 bytes without delay and 6 bytes 20 ms
    // later.
    queue->push(pieces[i], i == 0 ? 0 : script.pauseMs);
  }
  if (script.closeAfter) {
    queue->pushClose(script.pauseMs);
  }
}

}  // namespace peers
