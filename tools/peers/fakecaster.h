// Fake NTRIP version 1 caster on 127.0.0.1: answers SOURCE logins as told and
// records each login request and every byte each mountpoint receives after it.
#ifndef WUX_TOOLS_PEERS_FAKECASTER_H
#define WUX_TOOLS_PEERS_FAKECASTER_H

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QMutex>
#include <QString>
#include <QStringList>

#include "tools/peers/peerthread.h"

class QTcpServer;
class QTcpSocket;

namespace peers {

class FakeCaster : public ServerPeer {
 public:
  enum class Mode {
    Accept,  // answers "ICY 200 OK" and keeps the link
    Reject,  // answers "ERROR - Bad Password" and closes
    Silent,  // never answers (closes after silentCloseMs when that is above 0)
  };
  static constexpr int kMaxLoginBytes = 8192;  // a longer login is cut off
  static constexpr qint64 kReadBufferBytes = 64 * 1024;  // held per link before reading stops

  explicit FakeCaster(Mode mode = Mode::Accept);
  ~FakeCaster() override;


  // Settings for the connections that log in from now on.
  void setMode(Mode mode);
  void setAnswer(const QByteArray& answer);  // replaces the answer of Accept and Reject
  void setSilentCloseMs(int ms);             // Silent: close this long after the login
  void setAnswerByteMs(int ms);              // Accept, Reject: the answer a byte every ms from ms on; 0 at once
  void setDropAfter(qint64 nBytes);          // Accept: abort once a link has received nBytes; -1 never
  // Appends what each mountpoint receives to <dir>/<mountpoint>.rtcm (name reduced to [A-Za-z0-9_.-]).
  void setRecordDir(const QString& dir);

  // Stalled: accepted links are no longer read, so the sender's buffers fill up
  // (a caster that hangs); unstalling reads on.
  void setStalled(bool stalled);
  void closeClients();  // aborts every open link, as a caster restart would

  int connectionCount() const;  // connections accepted so far
  int openCount() const;        // links open now
  QList<QByteArray> logins() const;  // every login request as received, in order
  QStringList mountpoints() const;   // mountpoints that logged in, in order of first login
  QByteArray received(const QString& mountpoint) const;  // bytes after the login, all links
  qint64 receivedCount(const QString& mountpoint) const;  // their number, also when not kept
  void setKeepReceived(bool keep);  // false: count only (long runs that record to files)
  void clearReceived();

 private:
  struct Link {
    QByteArray header;  // login bytes until the blank line
    bool loggedIn = false;
    bool accepted = false;
    QString mountpoint;
    qint64 received = 0;  // bytes after the login
  };
  void onNewConnection() override;
  void onReadyRead(QTcpSocket* socket);
  void onLogin(QTcpSocket* socket, Link& link, const QByteArray& login);
  void onData(QTcpSocket* socket, Link& link, const QByteArray& data);
  void sendAnswer(QTcpSocket* socket, const QByteArray& answer, int byteMs, bool close);

  QHash<QTcpSocket*, Link> _links;   // peer thread

  mutable QMutex _mutex;             // guards everything below
  Mode _mode;
  QByteArray _answer;
  int _silentCloseMs = 0;
  int _answerByteMs = 0;
  qint64 _dropAfter = -1;
  bool _stalled = false;
  QString _recordDir;
  int _connections = 0;
  int _open = 0;
  QList<QByteArray> _logins;
  QStringList _mountpoints;
  bool _keepReceived = true;
  QHash<QString, QByteArray> _received;
  QHash<QString, qint64> _receivedCount;
};

}  // namespace peers

#endif
