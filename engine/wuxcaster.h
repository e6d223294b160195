// Upload client of one stream: an NTRIP version 1 source connection to a caster
// under one mountpoint, made on demand with back-off, plus the stream's optional
// correction file and its per-stream options.
#ifndef WUX_ENGINE_WUXCASTER_H
#define WUX_ENGINE_WUXCASTER_H

#include <functional>

#include <QByteArray>
#include <QDateTime>
#include <QObject>
#include <QString>

class QFile;
class QTcpSocket;
class QTextStream;

class t_wuxcaster : public QObject {
  Q_OBJECT
 public:
  // Correction stream ic (1 to 10): reads fileAppend, refSys_<ic> and CoM_<ic> once
  // and opens the correction file unless its name is empty.
  t_wuxcaster(const QString& mountpoint, const QString& outFileName, int ic);
  // Ephemeris stream: caster number 0, no correction file, reads no setting.
  explicit t_wuxcaster(const QString& mountpoint);
  ~t_wuxcaster() override;

  // At most one connection attempt, when not connected and the back-off allows.
  // Blocks the calling thread up to 5 s (connect) + 30 s (login write) + 30 s (answer).
  void open();
  // Sends the bytes when a socket exists; errors show only at the next open().
  void write(char* buffer, unsigned len);
  // Appends one line (with its own line end) to the correction file, if open.
  void printAscii(const QString& line);

  int ic() const { return _ic; }
  bool usedSocket() const { return _socket != nullptr; }
  QString crdTrafo() const { return _crdTrafo; }
  bool CoM() const { return _CoM; }
  // True when correction lines reach a file (printAscii writes).
  bool hasOutFile() const { return _outStream != nullptr; }

  // Replaces the clock that times the attempts (tests); default: local time now.
  void setClock(std::function<QDateTime()> now) { _now = std::move(now); }

 signals:
  void newMessage(QByteArray msg);
  void error(QByteArray msg);  // never emitted

 private:
  void dropSocket();
  bool linkUp();
  QByteArray loginRequest(const QString& password) const;
  // False (logged once until the fields change to safe ones) when the
  // mountpoint or password would change the login request.
  bool loginFieldsSafe(const QString& password);

  QString _mountpoint;              // empty: not uploaded (correction file only)
  QTcpSocket* _socket = nullptr;    // lives in the thread that calls open()
  int _outTimeExponent = 0;         // minimum wait between attempts: 2^exp s, 0..4
  QDateTime _outSocketOpenTime;     // start of the last attempt; invalid before the first
  QFile* _outFile = nullptr;
  QTextStream* _outStream = nullptr;  // null: no correction file output
  QString _crdTrafo;                // reference system name; empty for the ephemeris stream
  bool _CoM = false;                // corrections refer to the centre of mass
  int _ic = 0;                      // 1..10 correction streams, 0 ephemeris stream
  bool _loginRefusedLogged = false; // the refusal of unsafe login fields is in the log
  std::function<QDateTime()> _now;
};

#endif
