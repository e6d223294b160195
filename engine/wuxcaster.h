// Upload client of one stream: an NTRIP version 1 source connection to a caster
// under one mountpoint, made on demand with back-off, plus the stream's optional
// correction file and its per-stream options.
#ifndef WUX_ENGINE_WUXCASTER_H
#define WUX_ENGINE_WUXCASTER_H

#include <functional>

#include <QByteArray>
#include <QList>
#include <QDateTime>
#include <QDeadlineTimer>
#include <QObject>
#include <QString>

class QFile;
class QTcpSocket;
class QTextStream;
class QTimer;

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
  // Never waits: it starts the attempt and returns, and the attempt moves on with
  // the calling thread's events (its event loop, or processEvents in a loop) to
  // its outcome within 5 s (connect) + 30 s (login write) + 30 s (answer).
  // Calls while it is under way count for no back-off.
  void openNoWait();
  bool attemptUnderWay() const { return _attempt != t_attempt::None; }
  // Drops the link and any attempt, in the thread that used the stream.
  void close();
  // Sends the bytes when a socket exists; errors show only at the next openNoWait().
  // While the login is under way the bytes wait, within the bound of pending
  // output, and go out once it is accepted. Counted: newOutBytes reports the
  // length just before the bytes go to the socket.
  void write(char* buffer, unsigned len, bool counted = false);
  // Appends one line (with its own line end) to the correction file, if open.
  void printAscii(const QString& line);

  int ic() const { return _ic; }
  // True from the start of an attempt until it fails, or after an accepted login
  // until openNoWait() finds the link no longer connected.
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
  void newOutBytes(int nBytes);  // length of a counted write

 private:
  // Steps of an attempt: connection, login write, answer.
  enum class t_attempt { None, Connecting, LoginSent, Answer };

  void dropSocket();
  bool linkUp();
  QByteArray loginRequest(const QString& password) const;
  void startAttempt();
  void advance();
  void step();
  void endAttempt(const QByteArray& msg);
  void judgeAnswer();
  void send(const char* buffer, qint64 len, bool counted);
  // False (logged once until the fields change to safe ones) when the
  // mountpoint or password would change the login request.
  bool loginFieldsSafe(const QString& password);

  QString _mountpoint;              // empty: not uploaded (correction file only)
  QTcpSocket* _socket = nullptr;    // lives in the thread that calls openNoWait()
  int _outTimeExponent = 0;         // minimum wait between attempts: 2^exp s, 0..4
  QDateTime _outSocketOpenTime;     // start of the last attempt; invalid before the first
  t_attempt _attempt = t_attempt::None;
  QDeadlineTimer _stepDeadline;     // end of the current step's wait
  QTimer* _stepTimer = nullptr;     // wakes advance() at that end; lives beside the socket
  QByteArray _login;                // login request of the attempt under way
  struct t_heldWrite {
    QByteArray bytes;
    bool counted;
  };
  QList<t_heldWrite> _held;         // writes waiting for the login under way
  qint64 _heldBytes = 0;
  QFile* _outFile = nullptr;
  QTextStream* _outStream = nullptr;  // null: no correction file output
  QString _crdTrafo;                // reference system name; empty for the ephemeris stream
  bool _CoM = false;                // corrections refer to the centre of mass
  int _ic = 0;                      // 1..10 correction streams, 0 ephemeris stream
  bool _loginRefusedLogged = false; // the refusal of unsafe login fields is in the log
  std::function<QDateTime()> _now;
};

#endif
