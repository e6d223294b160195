/*
 * Runs the peers' sockets in a thread with its own event loop. Other threads hand in jobs with
 * post or call, and a timer in the peer thread takes them off the queue in order. _jobsMutex
 * guards the queue, its counters and _ended, and _jobsDone wakes those waiting for a job or for
 * the thread's start or end. ServerPeer and SendQueue build on this and touch their sockets in
 * that thread only.
 */
#include "tools/peers/peerthread.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QHostAddress>
#include <QNetworkProxy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

namespace peers {

bool waitUntil(const std::function<bool()>& cond, int timeoutMs) {
  QDeadlineTimer deadline(timeoutMs);
  while (!cond()) {
    if (deadline.hasExpired()) {
      // Looks once more, as cond may have come true since the last check.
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
    // Ten bytes with offsets 3, 3, 7, 12 give pieces of 3, 4 and 3 bytes; the repeated 3 and the
    // 12 are skipped. Empty data still gives one empty piece.
    if (at <= from || at >= data.size()) {
      continue;
    }
    pieces << data.mid(from, at - from);
    from = at;
  }
  pieces << data.mid(from);
  return pieces;
}

quint16 ServerPeer::listen(quint16 port) {
  quint16 bound = 0;
  call([&] {
    // Frees the old port first. Sockets accepted by the old server are its children and are closed
    // with it.
    delete _server;
    _server = new QTcpServer(context());
    _server->setProxy(QNetworkProxy::NoProxy);
    QObject::connect(_server, &QTcpServer::newConnection, _server, [this] { onNewConnection(); });
    _server->listen(QHostAddress::LocalHost, port);
    bound = _server->serverPort();
  });
  _port = bound;
  return bound;
}

namespace {
constexpr int kJobPoll = 1;  // ms between looks at the job queue
}

PeerThread::PeerThread() {
  // Started in the body, when all members that run() uses have been constructed.
  _thread = std::thread([this] { run(); });
  std::unique_lock<std::mutex> lock(_jobsMutex);
  // Until run() has set _context and _loop, neither call nor shutdown could work.
  _jobsDone.wait(lock, [this] { return _context != nullptr; });
}

PeerThread::~PeerThread() { shutdown(); }

void PeerThread::run() {
  QEventLoop loop;  // also gives this thread its event dispatcher
  QObject context;
  QTimer poll;
  QObject::connect(&poll, &QTimer::timeout, &context, [this] { runJobs(); });
  {
    std::lock_guard<std::mutex> lock(_jobsMutex);
    _context = &context;
    _loop = &loop;
  }
  _jobsDone.notify_all();
  poll.start(kJobPoll);
  loop.exec();
  poll.stop();
  // Runs jobs that were still queued when the loop ended, while the sockets exist.
  runJobs();
  // Sockets must be deleted in the thread they live in, so this cannot wait for the join.
  qDeleteAll(context.children());
  std::lock_guard<std::mutex> lock(_jobsMutex);
  _context = nullptr;
  _loop = nullptr;
  _ended = true;
  _jobsDone.notify_all();
}

void PeerThread::runJobs() {
  for (;;) {
    std::function<void()> job;
    {
      std::lock_guard<std::mutex> lock(_jobsMutex);
      if (_jobs.empty()) {
        return;
      }
      job = std::move(_jobs.front());
      _jobs.pop_front();
    }
    // Runs without the lock, so a job may post further jobs; this same loop picks them up.
    job();
    {
      std::lock_guard<std::mutex> lock(_jobsMutex);
      ++_finished;
    }
    _jobsDone.notify_all();
  }
}

void PeerThread::post(std::function<void()> f) {
  std::lock_guard<std::mutex> lock(_jobsMutex);
  if (!_ended) {
    _jobs.push_back(std::move(f));
    ++_queued;
  }
}

void PeerThread::call(std::function<void()> f) {
  if (std::this_thread::get_id() == _thread.get_id()) {
    // Waiting here would block the very thread that has to run the job.
    f();
    return;
  }
  std::unique_lock<std::mutex> lock(_jobsMutex);
  if (_ended) {
    return;
  }
  _jobs.push_back(std::move(f));
  // Jobs run in order, so the third one handed over is done once _finished reaches 3.
  const quint64 ticket = ++_queued;
  _jobsDone.wait(lock, [&] { return _finished >= ticket || _ended; });
}

// May be called again, as the base destructor does after a subclass: the second call finds _ended
// set and nothing to join. It must not run in the peer thread, which cannot join itself.
void PeerThread::shutdown() {
  bool running = false;
  {
    std::lock_guard<std::mutex> lock(_jobsMutex);
    running = !_ended;
  }
  if (running) {
    call([this] { _loop->quit(); });
  }
  if (_thread.joinable()) {
    _thread.join();
  }
}

SendQueue::SendQueue(QTcpSocket* socket, std::atomic<int>* pending)
    : QObject(socket), _socket(socket), _pending(pending) {}

SendQueue::~SendQueue() { *_pending -= int(_items.size()); }

void SendQueue::push(const QByteArray& bytes, int delayMs) {
  ++*_pending;
  _items.append({bytes, delayMs, false});
  // While busy, the running chain reaches the new item by itself; a second start would break the
  // order and the delays.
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
  // The delay starts when the item before it is done. Deleting the queue cancels the timer, since
  // it is the context.
  QTimer::singleShot(_items.first().delayMs, this, [this] {
    const Item item = _items.takeFirst();
    if (item.close) {
      _socket->disconnectFromHost();
    } else if (_socket->state() == QAbstractSocket::ConnectedState) {
      _socket->write(item.bytes);
      _socket->flush();
    }
    // Counts down even if the socket was no longer connected and the bytes were dropped, so
    // waiters do not hang.
    --*_pending;
    next();
  });
}

}  // namespace peers
