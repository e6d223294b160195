#include "tools/peers/peerthread.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QTcpSocket>
#include <QTimer>

namespace peers {

bool waitUntil(const std::function<bool()>& cond, int timeoutMs) {
  QDeadlineTimer deadline(timeoutMs);
  while (!cond()) {
    if (deadline.hasExpired()) {
      return cond();
    }
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    QThread::msleep(5);
  }
  return true;
}

QList<QByteArray> splitAt(const QByteArray& data, const QList<int>& offsets) {
  QList<QByteArray> pieces;
  int from = 0;
  for (int at : offsets) {
    if (at <= from || at >= data.size()) {
      continue;
    }
    pieces << data.mid(from, at - from);
    from = at;
  }
  pieces << data.mid(from);
  return pieces;
}

PeerThread::PeerThread() : _context(new QObject) {
  _context->moveToThread(&_thread);
  _thread.start();
}

PeerThread::~PeerThread() { shutdown(); }

void PeerThread::post(std::function<void()> f) {
  QMetaObject::invokeMethod(_context, std::move(f), Qt::QueuedConnection);
}

void PeerThread::call(std::function<void()> f) {
  if (QThread::currentThread() == &_thread) {
    f();
    return;
  }
  QMetaObject::invokeMethod(_context, std::move(f), Qt::BlockingQueuedConnection);
}

void PeerThread::shutdown() {
  if (!_thread.isRunning()) {
    return;
  }
  QObject* ctx = _context;
  call([ctx] { delete ctx; });
  _thread.quit();
  _thread.wait();
}

SendQueue::SendQueue(QTcpSocket* socket, std::atomic<int>* pending)
    : QObject(socket), _socket(socket), _pending(pending) {}

SendQueue::~SendQueue() { *_pending -= int(_items.size()); }

void SendQueue::push(const QByteArray& bytes, int delayMs) {
  ++*_pending;
  _items.append({bytes, delayMs, false});
  if (!_busy) {
    next();
  }
}

void SendQueue::pushClose(int delayMs) {
  ++*_pending;
  _items.append({QByteArray(), delayMs, true});
  if (!_busy) {
    next();
  }
}

void SendQueue::next() {
  if (_items.isEmpty()) {
    _busy = false;
    return;
  }
  _busy = true;
  QTimer::singleShot(_items.first().delayMs, this, [this] {
    const Item item = _items.takeFirst();
    if (item.close) {
      _socket->disconnectFromHost();
    } else if (_socket->state() == QAbstractSocket::ConnectedState) {
      _socket->write(item.bytes);
      _socket->flush();
    }
    --*_pending;
    next();
  });
}

}  // namespace peers
