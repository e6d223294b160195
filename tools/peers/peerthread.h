// Common ground of the loopback peers: each runs its sockets in a thread of its
// own, so a test can drive the system with blocking calls from any thread.
#ifndef WUX_TOOLS_PEERS_PEERTHREAD_H
#define WUX_TOOLS_PEERS_PEERTHREAD_H

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

#include <QByteArray>
#include <QEventLoop>
#include <QList>
#include <QObject>
#include <QThread>

class QTcpServer;

class QTcpSocket;

namespace peers {

// Polls cond until it holds or timeoutMs has passed, processing the calling
// thread's events meanwhile (like QTRY_*). Returns the last value of cond.
bool waitUntil(const std::function<bool()>& cond, int timeoutMs);

// Cuts data at the given byte offsets (ascending; out-of-range ones ignored).
QList<QByteArray> splitAt(const QByteArray& data, const QList<int>& offsets);

// A thread with one context object in it; the peers create their sockets as its
// children, so everything network-related happens in that thread. Work is handed
// over through a queue under a standard mutex that the thread polls, so the
// hand-over is visible to ThreadSanitizer (Qt's own event queue is not).
class PeerThread {
 public:
  PeerThread();
  virtual ~PeerThread();
  PeerThread(const PeerThread&) = delete;
  PeerThread& operator=(const PeerThread&) = delete;

 protected:
  void post(std::function<void()> f);  // runs f in the peer thread, later
  void call(std::function<void()> f);  // runs f in the peer thread and waits
  // Deletes the context's children in the peer thread and ends it; call from
  // the subclass destructor so that its members outlive the sockets.
  void shutdown();
  QObject* context() const { return _context; }  // valid in the peer thread only

 private:
  void run();      // body of the peer thread: an event loop until shutdown
  void runJobs();  // peer thread: runs the queued jobs

  std::thread _thread;  // a standard thread: its join is visible to ThreadSanitizer
  QObject* _context = nullptr;
  QEventLoop* _loop = nullptr;
  std::mutex _jobsMutex;
  std::condition_variable _jobsDone;
  std::deque<std::function<void()>> _jobs;
  quint64 _queued = 0;    // jobs handed over so far
  quint64 _finished = 0;  // jobs run so far
  bool _ended = false;    // the peer thread has left its loop
};

// A peer thread that serves on 127.0.0.1 (never through the process-wide
// proxy); onNewConnection runs in the peer thread for each new client.
class ServerPeer : public PeerThread {
 public:
  // Listens at the given port (0: the system chooses). Returns the port, 0 on failure.
  quint16 listen(quint16 port = 0);
  quint16 port() const { return _port.load(); }

 protected:
  virtual void onNewConnection() = 0;
  QTcpServer* server() const { return _server; }  // peer thread

 private:
  QTcpServer* _server = nullptr;  // peer thread
  std::atomic<quint16> _port{0};
};

// Writes queued pieces to a socket one after another, each after its own delay;
// lives in the socket's thread as the socket's child.
class SendQueue : public QObject {
  Q_OBJECT
 public:
  // pending counts the pieces queued and not yet written (may be shared).
  SendQueue(QTcpSocket* socket, std::atomic<int>* pending);
  ~SendQueue() override;  // pieces never written leave the pending count
  void push(const QByteArray& bytes, int delayMs);
  void pushClose(int delayMs);  // graceful close once the earlier pieces are out

 private:
  struct Item {
    QByteArray bytes;
    int delayMs;
    bool close;
  };
  void next();
  QTcpSocket* _socket;
  std::atomic<int>* _pending;
  QList<Item> _items;
  bool _busy = false;
};

}  // namespace peers

#endif
