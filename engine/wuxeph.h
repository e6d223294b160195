// Ephemeris client: a thread that keeps one connection to the ephemeris server,
// cuts the received text into RINEX 3 navigation records (8 lines GPS, 4 lines
// GLONASS), echoes every line and hands each ephemeris to the engine by signal.
#ifndef WUX_ENGINE_WUXEPH_H
#define WUX_ENGINE_WUXEPH_H

#include <atomic>

#include <QByteArray>
#include <QThread>

#include "gnss/ephemeris.h"  // complete type: t_eph* crosses threads in a queued signal

class QFile;
class QTcpSocket;
class QTextStream;

class t_wuxeph : public QThread {
  Q_OBJECT
 public:
  // Reads fileAppend and ephEcho once and opens the echo file.
  explicit t_wuxeph(QObject* parent);
  // Call only after the thread has ended (stop()).
  ~t_wuxeph() override;

  // Asks the thread to end at its next wait and waits until run() has returned.
  // Safe to call from any other thread, also when the thread never started.
  void stop();

 signals:
  // One ephemeris and the bytes of its record, line ends included. The receiver owns eph.
  void newEph(t_eph* eph, int nBytes);
  void newMessage(QByteArray msg);
  void error(QByteArray msg);  // never emitted

 protected:
  void run() override;

 private:
  void reconnect();
  void readEph();
  void echo(const QByteArray& line);
  void sleepUnlessStopped(int msec);  // ms; ends early on a stop request

  QTcpSocket* _socket = nullptr;      // lives in the client thread
  QFile* _echoFile = nullptr;
  QTextStream* _echoStream = nullptr; // null: no echo
  std::atomic<bool> _stopRequested{false};
};

#endif
