// Fake orbit and clock engine: connects to the clocks-and-orbits port and sends
// lines or whole epochs, with optional pauses and split writes.
#ifndef WUX_TOOLS_PEERS_FAKEORBITSCLIENT_H
#define WUX_TOOLS_PEERS_FAKEORBITSCLIENT_H

#include <atomic>

#include <QByteArray>
#include <QList>
#include <QString>

#include "tools/peers/peerthread.h"

class QTcpSocket;

namespace peers {

class FakeOrbitsClient : public PeerThread {
 public:
  FakeOrbitsClient();
  ~FakeOrbitsClient() override;

  // Connects (replacing an earlier link); waits up to timeoutMs. True when connected.
  bool connectTo(quint16 port, const QString& host = "127.0.0.1", int timeoutMs = 5000);
  bool isConnected() const;

  // Queues data: cut at splitAt, each piece after the first written pauseMs later.
  // Pieces follow everything queued before.
  void send(const QByteArray& data, const QList<int>& splitAt = {}, int pauseMs = 0);
  // Queues one write per epoch, pauseMs apart.
  void sendEpochs(const QList<QByteArray>& epochs, int pauseMs);
  bool waitForSent(int timeoutMs);  // every queued piece written (events processed meanwhile)
  void disconnectFromHost();        // graceful close after what is queued

  // Cuts a clocks-and-orbits text into epochs, each from its "*" line up to the next.
  static QList<QByteArray> epochsOf(const QByteArray& text);

 private:
  QTcpSocket* _socket = nullptr;  // peer thread
  std::atomic<int> _pending{0};
  std::atomic<bool> _connected{false};
};

}  // namespace peers

#endif
