#include "engine/wuxeph.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QStringList>
#include <QTcpSocket>
#include <QTextStream>
#include <QTimer>

#include "engine/firstreport.h"
#include "engine/waitforline.h"
#include "engine/wuxsettings.h"
#include "gnss/ephemeris.h"

namespace {

constexpr int kConnectTimeout = 30000;  // ms
constexpr int kRetryPause = 1000;       // ms after a failed attempt
constexpr qint64 kShortConnection = 10000;  // ms: a connection that ends sooner is backed off
constexpr int kMaxPauseExponent = 4;        // back-off ceiling: 2^4 = 16 s
constexpr int kIdleSleep = 10;          // ms
constexpr int kStopPoll = 10;           // ms between checks of the stop request
// Bytes the socket buffers ahead of the line reader.
constexpr qint64 kReadBufferSize = 64 * 1024;

bool isConnecting(const QTcpSocket* socket) {
  return socket->state() == QAbstractSocket::HostLookupState ||
         socket->state() == QAbstractSocket::ConnectingState;
}

}  // namespace

t_wuxeph::t_wuxeph(QObject* parent) : QThread(parent) {
  wuxSettings settings;
  const bool append = settings.value("fileAppend").toInt() == 2;
  const QString echoName = settings.value("ephEcho").toString();
  if (echoName.isEmpty()) {
    return;
  }
  _echoFile = new QFile(echoName);
  QIODevice::OpenMode mode = QIODevice::WriteOnly | QIODevice::Unbuffered;
  mode |= append ? QIODevice::Append : QIODevice::Truncate;
  if (_echoFile->open(mode)) {
    _echoStream = new QTextStream(_echoFile);
    _echoStream->setEncoding(QStringConverter::Latin1);  // lines go out byte for byte
  }
}

t_wuxeph::~t_wuxeph() {
  delete _socket;
  delete _echoStream;
  delete _echoFile;
}

void t_wuxeph::stop() {
  _stopRequested = true;
  wait();
}

void t_wuxeph::run() {
  while (!_stopRequested) {
    if (!_socket || (!isConnecting(_socket) &&
                     _socket->state() != QAbstractSocket::ConnectedState)) {
      reconnect();
    }
    if (_socket && _socket->state() == QAbstractSocket::ConnectedState) {
      readEph();
    } else {
      msleep(kIdleSleep);
    }
  }
  // The socket belongs to this thread: delete it here, not in the destructor.
  delete _socket;
  _socket = nullptr;
}

void t_wuxeph::sleepUnlessStopped(int msec) {
  QElapsedTimer clock;
  clock.start();
  while (!_stopRequested && clock.elapsed() < msec) {
    msleep(qMin<qint64>(kStopPoll, msec - clock.elapsed()));
  }
}

int t_ephBackoff::pauseAfter(qint64 connectionMs) {
  if (connectionMs >= kShortConnection) {
    _exponent = 0;
    return 0;
  }
  const int pause = kRetryPause << _exponent;
  _exponent = qMin(_exponent + 1, kMaxPauseExponent);
  return pause;
}

void t_wuxeph::reconnect() {
  // A server that closes soon after it opens (one that sends its records and
  // closes, a port forward whose back end is down) would otherwise be called
  // again at once, without end.
  if (_connected.isValid()) {
    sleepUnlessStopped(_backoff.pauseAfter(_connected.elapsed()));
    _connected.invalidate();
  }
  _cutter.clear();  // a record cut by the disconnect stays dropped
  delete _socket;
  _socket = nullptr;
  if (_stopRequested) {
    return;
  }

  QString host;
  quint16 port = 0;
  {
    wuxSettings settings;
    host = settings.value("ephHost").toString();
    if (host.isEmpty()) {
      host = "localhost";
    }
    port = quint16(settings.value("ephPort").toInt());
  }

  _socket = new QTcpSocket();
  _socket->setReadBufferSize(kReadBufferSize);
  _socket->connectToHost(host, port, QIODevice::ReadWrite);

  // Wait in short steps of a local event loop so that a stop request is seen
  // within kStopPoll instead of after the whole time-out.
  QElapsedTimer clock;
  clock.start();
  while (!_stopRequested && clock.elapsed() < kConnectTimeout && isConnecting(_socket)) {
    QEventLoop loop;
    QTimer::singleShot(kStopPoll, &loop, &QEventLoop::quit);
    connect(_socket, &QAbstractSocket::stateChanged, &loop, &QEventLoop::quit);
    loop.exec();
  }
  if (_stopRequested) {
    return;
  }
  if (_socket->state() == QAbstractSocket::ConnectedState) {
    emit newMessage("Ephemeris server: Connection opened");
    _connected.start();
    return;
  }
  _socket->abort();  // a time-out leaves the attempt running; end it
  emit newMessage("Ephemeris server: Connection timeout");
  sleepUnlessStopped(kRetryPause);
}

void t_wuxeph::echo(const QByteArray& line) {
  if (_echoStream) {
    *_echoStream << QString::fromLatin1(line);
    _echoStream->flush();
  }
}

void t_wuxeph::readEph() {
  const QByteArray line = waitForLine(_socket, &_stopRequested);
  if (line.isEmpty()) {
    return;
  }
  echo(line);
  if (_cutter.add(line)) {
    deliverRecord();
  }
}

void t_wuxeph::deliverRecord() {
  const QString& prn = _cutter.prn();
  if (!isUsedSatellite(prn)) {
    if (!_unusedReported.contains(prn)) {
      _unusedReported.insert(prn);
      emit newMessage("Ephemeris server: " + prn.toLatin1() +
                      " ignored, only G01-G32 and R01-R24 are used");
    }
    emit newEph(nullptr, _cutter.bytes());
    return;
  }
  t_eph* eph = prn.startsWith('R') ? static_cast<t_eph*>(new t_ephGlo()) : new t_ephGPS();
  eph->read(_cutter.lines());
  if (!eph->complete()) {  // zeros in place of its numbers: neither stored nor uploaded
    reportIncomplete(*eph);
    delete eph;
    eph = nullptr;
  }
  emit newEph(eph, _cutter.bytes());
}

// One message per satellite until the dropped record's epoch changes. Only
// used satellites get here, so the map stays small.
void t_wuxeph::reportIncomplete(const t_eph& eph) {
  if (!firstReport(_incompleteReported, _cutter.prn(), QPair<int, double>(eph.gpsWeek(), eph.gpsSeconds()))) {
    return;
  }
  emit newMessage("Ephemeris server: " + _cutter.prn().toLatin1() +
                  " dropped, a field is missing or unreadable");
}
