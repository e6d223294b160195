// Fake ephemeris server on 127.0.0.1: plays a script of bytes to each client
// that connects (whole or split at byte offsets, optionally closing after it)
// and counts connections.
#ifndef WUX_TOOLS_PEERS_FAKEEPHSERVER_H
#define WUX_TOOLS_PEERS_FAKEEPHSERVER_H

#include <atomic>

#include <QByteArray>
#include <QList>
#include <QMutex>

#include "tools/peers/peerthread.h"

class QTcpServer;
class QTcpSocket;

namespace peers {

class FakeEphServer : public ServerPeer {
 public:
  // What one connection receives.
  struct Script {
    QByteArray data;
    QList<int> splitAt;       // byte offsets where data is cut into separate writes
    int pauseMs = 20;         // ms before each write after the first
    bool closeAfter = false;  // close the connection once data is sent (a drop mid-record
                              // when data ends inside a record)
  };

  FakeEphServer();
  ~FakeEphServer() override;


  // The k-th connection (counted from 0) plays the k-th script added; connections
  // beyond the list play the last one when repeatLast is set, else nothing.
  void addScript(const Script& script);
  void setRepeatLast(bool repeatLast);

  void send(const QByteArray& data);  // to every open connection, now
  void closeClients();                // graceful close of every open connection

  int connectionCount() const;  // connections accepted so far
  int openCount() const;        // connections open now
  bool idle() const;            // every queued write has been made

 private:
  void onNewConnection() override;
  void play(QTcpSocket* socket, const Script& script);

  QList<QTcpSocket*> _clients;    // peer thread
  std::atomic<int> _pending{0};   // writes queued, not yet made

  mutable QMutex _mutex;  // guards everything below
  QList<Script> _scripts;
  bool _repeatLast = false;
  int _connections = 0;
  int _open = 0;
};

}  // namespace peers

#endif
