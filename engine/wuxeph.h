// Ephemeris client: a thread that keeps one connection to the ephemeris server,
// cuts the received text into RINEX 3 navigation records (t_navRecordCutter),
// echoes every line and hands each GPS and GLONASS ephemeris to the engine by
// signal.
#ifndef WUX_ENGINE_WUXEPH_H
#define WUX_ENGINE_WUXEPH_H

#include <atomic>

#include <QByteArray>
#include <QElapsedTimer>
#include <QMap>
#include <QPair>
#include <QSet>
#include <QString>
#include <QThread>

#include "gnss/ephemeris.h"  // complete type: t_eph* crosses threads in a queued signal
#include "gnss/navrecord.h"

class QFile;
class QTcpSocket;
class QTextStream;

// Pause before the ephemeris server is called again after a connection ended:
// none after a lasting one; after one that ended soon after it opened, 1 s,
// doubling with each such connection up to 16 s.
class t_ephBackoff {
 public:
  // ms to wait, given how long the connection lasted (ms).
  int pauseAfter(qint64 connectionMs);

 private:
  int _exponent = 0;  // the next pause is 1 s * 2^_exponent
};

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
  // eph is null for a whole record of a satellite that is not used (another
  // system, an impossible number) or that lacks numbers: only its bytes count.
  void newEph(t_eph* eph, int nBytes);
  void newMessage(QByteArray msg);
  void error(QByteArray msg);  // never emitted

 protected:
  void run() override;

 private:
  void reconnect();
  void readEph();  // one line
  void deliverRecord();
  void reportIncomplete(const t_eph& eph);
  void echo(const QByteArray& line);
  void sleepUnlessStopped(int msec);  // ms; ends early on a stop request

  QTcpSocket* _socket = nullptr;      // lives in the client thread
  QFile* _echoFile = nullptr;
  QTextStream* _echoStream = nullptr; // null: no echo
  std::atomic<bool> _stopRequested{false};
  t_navRecordCutter _cutter;          // the record being read
  QElapsedTimer _connected;           // since the open connection was opened; invalid: none
  t_ephBackoff _backoff;
  QSet<QString> _unusedReported;      // ids of records not used, logged once each
  QMap<QString, QPair<int, double>> _incompleteReported;  // last dropped epoch per satellite
};

#endif
