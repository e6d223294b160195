// Engine object: construction, the engine thread's poll loop, the hand-over of
// the clocks-and-orbits client socket, the log and the orderly shutdown.
#include "engine/wux.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QFile>
#include <QHostAddress>
#include <QMutexLocker>
#include <QNetworkProxy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTextStream>

#include <sys/ioctl.h>

#include "engine/wuxcaster.h"
#include "engine/wuxeph.h"
#include "engine/wuxrinex.h"
#include "engine/wuxsettings.h"
#include "engine/wuxsp3.h"

// Called by the stream converter when it cannot open an output file; the text is dropped.
void RTCM3Error(const char*) {}

namespace {
constexpr int kPollMs = 10;                    // idle wait of the engine loop
constexpr qint64 kClkReadBufferBytes = 1 << 20;  // bound of the client socket's buffer

bool checked(const wuxSettings& s, const char* key) { return s.value(key).toInt() == 2; }

// Bytes that have come in on the connection but are not yet in the socket's buffer.
qint64 bytesNotYetBuffered(const QTcpSocket* socket) {
  int n = 0;
  const qintptr fd = socket->socketDescriptor();
  if (fd < 0 || ::ioctl(int(fd), FIONREAD, &n) != 0) return 0;
  return n;
}

// Opens a log or echo file; returns its stream, or null when the file could not be opened.
QTextStream* openTextFile(QFile* file, QIODevice::OpenMode mode) {
  if (!file->open(mode)) return nullptr;
  return new QTextStream(file);
}
}  // namespace

t_wux::t_wux(QObject* parent) : QThread(parent) {
  connect(this, &t_wux::moveSocket, this, &t_wux::slotMoveSocket);

  wuxSettings settings;

  // Process-wide proxy, set before anything connects or listens.
  const QString proxyHost = settings.value("proxyHost").toString();
  if (proxyHost.isEmpty()) {
    QNetworkProxy::setApplicationProxy(QNetworkProxy(QNetworkProxy::NoProxy));
  } else {
    const quint16 proxyPort = quint16(settings.value("proxyPort").toInt());
    QNetworkProxy::setApplicationProxy(
        QNetworkProxy(QNetworkProxy::Socks5Proxy, proxyHost, proxyPort));
  }

  _ephClient = new t_wuxeph(parent);
  connect(_ephClient, &t_wuxeph::newEph, this, &t_wux::slotNewEph);
  connect(_ephClient, &t_wuxeph::newMessage, this, &t_wux::slotMessage);
  connect(_ephClient, &t_wuxeph::error, this, &t_wux::slotError);

  _clkServer = new QTcpServer;
  _clkServer->listen(QHostAddress::AnyIPv4, quint16(settings.value("clkPort").toInt()));
  connect(_clkServer, &QTcpServer::newConnection, this, &t_wux::slotNewConnection);

  for (int ic = 1; ic <= 10; ++ic) {
    const QString mountpoint = settings.value(QString("mountpoint_%1").arg(ic)).toString();
    const QString outFile = settings.value(QString("outFile_%1").arg(ic)).toString();
    if (mountpoint.isEmpty() && outFile.isEmpty()) continue;
    t_wuxcaster* caster = new t_wuxcaster(mountpoint, outFile, ic);
    _casters.append(caster);
    connect(caster, &t_wuxcaster::error, this, &t_wux::slotError);
    connect(caster, &t_wuxcaster::newMessage, this, &t_wux::slotMessage);
    // In the thread that writes, as the messages go out.
    connect(caster, &t_wuxcaster::newOutBytes, this, [this, ic](int n) { emitOutBytes(ic, n); },
            Qt::DirectConnection);
  }

  const QString mountpointEph = settings.value("mountpoint_Eph").toString();
  if (!mountpointEph.isEmpty()) {
    _casterEph = new t_wuxcaster(mountpointEph);
    connect(_casterEph, &t_wuxcaster::error, this, &t_wux::slotError);
    connect(_casterEph, &t_wuxcaster::newMessage, this, &t_wux::slotMessage);
    connect(_casterEph, &t_wuxcaster::newOutBytes, this, &t_wux::newOutEphBytes, Qt::DirectConnection);
  }

  QIODevice::OpenMode mode = QIODevice::WriteOnly | QIODevice::Unbuffered;
  mode |= checked(settings, "fileAppend") ? QIODevice::Append : QIODevice::Truncate;

  const QString logFileName = settings.value("logFile").toString();
  if (!logFileName.isEmpty()) {
    _logFile = new QFile(logFileName);
    _logStream = openTextFile(_logFile, mode);
  }
  const QString echoFileName = settings.value("inpEcho").toString();
  if (!echoFileName.isEmpty()) {
    _echoFile = new QFile(echoFileName);
    _echoStream = openTextFile(_echoFile, mode);
    // The echo holds the stream byte for byte, whatever its encoding.
    if (_echoStream) _echoStream->setEncoding(QStringConverter::Latin1);
  }

  const QString rnxPath = settings.value("rnxPath").toString();
  if (!rnxPath.isEmpty()) {
    _rnx = new wuxRinex("WUX", ".clk", rnxPath, settings.value("rnxIntr").toString(),
                        settings.value("rnxSampl").toInt());
  }
  const QString sp3Path = settings.value("sp3Path").toString();
  if (!sp3Path.isEmpty()) {
    _sp3 = new wuxSP3("WUX", ".sp3", sp3Path, settings.value("sp3Intr").toString(),
                      settings.value("sp3Sampl").toInt());
  }
  // The writers run in the engine thread; their messages go to the log from the main thread.
  const auto logFromEngineThread = [this](const QByteArray& msg) { logQueued(msg); };
  if (_rnx) _rnx->setLog(logFromEngineThread);
  if (_sp3) _sp3->setLog(logFromEngineThread);
}

t_wux::~t_wux() {
  stop();
  deleteWuxEph();
  // What the ended threads still have queued here is taken in: the messages
  // for the log, and the ephemerides, which their queued calls own.
  QCoreApplication::sendPostedEvents(this, QEvent::MetaCall);

  // Taking the lock also orders everything the ended engine thread did before
  // its last unlock ahead of what follows here.
  {
    QMutexLocker lock(&_mutex);
    delete _newClkSocket;
    delete _movedClkSocket;
    delete _clkSocket;
    _newClkSocket = _movedClkSocket = _clkSocket = nullptr;
  }
  delete _clkServer;

  qDeleteAll(_casters);
  delete _casterEph;

  delete _logStream;
  delete _logFile;
  delete _echoStream;
  delete _echoFile;

  qDeleteAll(_ephStore);

  delete _rnx;
  delete _sp3;
}

void t_wux::stop() {
  _stopRequested = true;
  if (isRunning()) wait();
}

void t_wux::deleteWuxEph() {
  // The engine thread starts the client under the lock, so it never starts one being deleted.
  t_wuxeph* client = nullptr;
  {
    QMutexLocker lock(&_mutex);
    client = _ephClient;
    _ephClient = nullptr;
  }
  if (!client) return;
  client->stop();
  delete client;
}

void t_wux::logQueued(const QByteArray& msg) {
  QMetaObject::invokeMethod(this, "slotMessage", Qt::QueuedConnection, Q_ARG(QByteArray, msg));
}

void t_wux::run() {
  logQueued("============ Start WUX ============");
  {
    QMutexLocker lock(&_mutex);
    if (_ephClient) _ephClient->start(QThread::InheritPriority);
  }

  while (!_stopRequested) {
    takeOverSocket();
    // The upload streams' attempts move on with this thread's socket events;
    // nothing there waits.
    QCoreApplication::processEvents();
    // Whole lines are read also after the client has closed: they have come.
    if (_clkSocket && _clkSocket->canReadLine()) {
      readRecords();
    } else if (_clkSocket && _clkSocket->state() == QAbstractSocket::ConnectedState) {
      dropPartialOverlongLine(_clkSocket);
      _clkSocket->waitForReadyRead(kPollMs);
    } else {
      QThread::msleep(kPollMs);
    }
  }
  finishEpoch();

  // Sockets living in this thread are deleted here, while their thread still runs
  // (an upload stream's attempt has timers there).
  for (t_wuxcaster* caster : _casters) caster->close();
  QMutexLocker lock(&_mutex);
  delete _clkSocket;
  _clkSocket = nullptr;
  delete _movedClkSocket;
  _movedClkSocket = nullptr;
}

// Reads the rest of the epoch under way that is waiting: its lines come
// before the next epoch line.
void t_wux::finishEpoch() {
  if (!_clkSocket) return;
  const qint64 until = _clkBytesRead + _clkSocket->bytesAvailable();  // what has come
  while (_firstEpochRead && _clkBytesRead < until && _clkSocket->canReadLine() &&
         !_clkSocket->peek(1).startsWith('*')) {
    readRecords();
  }
}

// Whether the current client's lines that had come when a new client was
// moved in have all been read: until then the current one is read on. Bounded
// by the bytes there were at that moment, so a client that keeps sending
// cannot hold its successor off.
bool t_wux::replacedClientRead() {
  if (!_clkSocket) return true;
  const qint64 notBuffered = bytesNotYetBuffered(_clkSocket);
  if (_replacedUntil < 0) _replacedUntil = _clkBytesRead + _clkSocket->bytesAvailable() + notBuffered;
  const bool read = _clkBytesRead >= _replacedUntil || (!_clkSocket->canReadLine() && notBuffered == 0);
  if (read) _replacedUntil = -1;
  return read;
}

// Takes over a socket the main thread has moved into this thread, closing the
// one it replaces once its lines are read, and asks for a newly accepted one
// to be moved.
void t_wux::takeOverSocket() {
  bool replace = false;
  bool askForMove = false;
  {
    QMutexLocker lock(&_mutex);
    replace = _movedClkSocket != nullptr;
    // Bounded already while it waits for the current client to be read.
    if (replace) _movedClkSocket->setReadBufferSize(kClkReadBufferBytes);
    askForMove = _newClkSocket != nullptr;
  }
  if (replace && replacedClientRead()) {
    QMutexLocker lock(&_mutex);
    if (_clkSocket) _clkSocket->close();
    delete _clkSocket;
    _clkSocket = _movedClkSocket;
    _movedClkSocket = nullptr;
    _dropToLineEnd = false;
  }
  if (askForMove) emit moveSocket(QThread::currentThread());
}

void t_wux::slotNewConnection() {
  slotMessage("Clocks & orbits port: Waiting for client to connect");
  QTcpSocket* socket = _clkServer->nextPendingConnection();
  if (!socket) return;
  QMutexLocker lock(&_mutex);
  delete _newClkSocket;
  _newClkSocket = socket;
}

void t_wux::slotMoveSocket(QThread* tt) {
  {
    QMutexLocker lock(&_mutex);
    // A stopping engine thread would not take the socket over any more.
    if (!_newClkSocket || _movedClkSocket || _stopRequested) return;
    _newClkSocket->setParent(nullptr);
    _newClkSocket->moveToThread(tt);
    _movedClkSocket = _newClkSocket;
    _newClkSocket = nullptr;
  }
  slotMessage("Clocks & orbits port: Socket moved to thread");
}

void t_wux::slotMessage(const QByteArray msg) {
  if (_logStream) {
    *_logStream << QDateTime::currentDateTimeUtc().toString("yy-MM-dd hh:mm:ss ") << msg << "\n";
    _logStream->flush();
  }
  emit newMessage(msg);
}

void t_wux::slotError(const QByteArray msg) {
  if (_logStream) {
    *_logStream << msg << "\n";
    _logStream->flush();
  }
  deleteWuxEph();
  emit error(msg);
}
