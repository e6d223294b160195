/*
 * Connects to a server and sends it text in timed pieces. connectTo blocks until the link is up or
 * the time is over, while the sending methods only post a job that feeds the socket's SendQueue.
 * _pending counts both the posted jobs and the queued pieces, so waitForSent covers work the peer
 * thread has not yet looked at.
 */
#include "tools/peers/fakeorbitsclient.h"

#include <QNetworkProxy>
#include <QTcpSocket>

namespace peers {

FakeOrbitsClient::FakeOrbitsClient() = default;

// The socket's handler writes _connected and its queue lowers _pending, so both must outlive the
// thread.
FakeOrbitsClient::~FakeOrbitsClient() { shutdown(); }

bool FakeOrbitsClient::connectTo(quint16 port, const QString& host, int timeoutMs) {
  call([&] {
    // Takes the old SendQueue with it, whose unsent pieces then leave _pending.
    delete _socket;
    _socket = new QTcpSocket(context());
    _socket->setProxy(QNetworkProxy::NoProxy);  // loopback, whatever the process-wide proxy
    new SendQueue(_socket, &_pending);
    QObject::connect(_socket, &QTcpSocket::readyRead, _socket, [s = _socket] { s->readAll(); });
    QObject::connect(_socket, &QTcpSocket::stateChanged, _socket, [this](QAbstractSocket::SocketState st) {
      _connected = st == QAbstractSocket::ConnectedState;
    });
    _socket->connectToHost(host, port);
    // Blocks the peer thread, so jobs posted meanwhile run only after the attempt has ended.
    _connected = _socket->waitForConnected(timeoutMs);
  });
  return _connected;
}

bool FakeOrbitsClient::isConnected() const { return _connected; }

void FakeOrbitsClient::send(const QByteArray& data, const QList<int>& splitAt, int pauseMs) {
  ++_pending;  // counted at once so that waitForSent never sees a gap
  post([this, data, splitAt, pauseMs] {
    if (_socket) {
      SendQueue* queue = _socket->findChild<SendQueue*>();
      const QList<QByteArray> pieces = peers::splitAt(data, splitAt);
      for (int i = 0; i < pieces.size(); ++i) {
        queue->push(pieces[i], i == 0 ? 0 : pauseMs);
      }
    }
    // Lowered only after the pieces have been counted by push, so the total cannot touch zero in
    // between. Without a socket the data is dropped and the wait still ends.
    --_pending;
  });
}

void FakeOrbitsClient::sendEpochs(const QList<QByteArray>& epochs, int pauseMs) {
  ++_pending;
  post([this, epochs, pauseMs] {
    if (_socket) {
      SendQueue* queue = _socket->findChild<SendQueue*>();
      for (int i = 0; i < epochs.size(); ++i) {
        queue->push(epochs[i], i == 0 ? 0 : pauseMs);
      }
    }
    --_pending;
  });
}

bool FakeOrbitsClient::waitForSent(int timeoutMs) {
  return waitUntil([this] { return _pending.load() == 0; }, timeoutMs);
}

void FakeOrbitsClient::disconnectFromHost() {
  ++_pending;
  post([this] {
    if (_socket) {
      _socket->findChild<SendQueue*>()->pushClose(0);
    }
    --_pending;
  });
}

QList<QByteArray> FakeOrbitsClient::epochsOf(const QByteArray& text) {
  QList<QByteArray> epochs;
  QByteArray current;
  for (const QByteArray& line : text.split('\n')) {
    // "*1\nP1\n\n*2\nP2" gives "*1\nP1\n" and "*2\nP2\n": blank lines vanish and a missing last
    // line end is added. Lines before the first "*" form a piece of their own.
    if (line.startsWith('*') && !current.isEmpty()) {
      epochs << current;
      current.clear();
    }
    if (!line.isEmpty()) {
      current += line + '\n';
    }
  }
  if (!current.isEmpty()) {
    epochs << current;
  }
  return epochs;
}

}  // namespace peers
