// Clocks-and-orbits stream into the engine's reader: the input is sent over a
// loopback connection and read as the engine thread reads it, batch after
// batch, through the real caster turns (three correction streams written to
// /dev/null: plain, transformed with centre-of-mass corrections, custom
// transformation) and the Clock RINEX and SP3 writers (in a private temporary
// folder). GPS and GLONASS example ephemerides stand in the store for every
// satellite number.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QHostAddress>
#include <QSettings>
#include <QStringList>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>

#include "engine/wux.h"
#include "engine/wuxapp.h"
#include "gnss/ephemeris.h"

// The engine's reader and store, reached as its own threads reach them.
struct t_wuxTestAccess {
  static void newEph(t_wux& w, t_eph* ep) { w.slotNewEph(ep, 0); }
  static void setSocket(t_wux& w, QTcpSocket* s) { w._clkSocket = s; }
  static void resetReader(t_wux& w) {
    w._firstEpochRead = false;
    w._epochValid = false;
    w._dropToLineEnd = false;
    w._clkLine.clear();
  }
  static void readRecords(t_wux& w) { w.readRecords(); }
  static void dropPartialOverlongLine(t_wux& w, QIODevice* d) { w.dropPartialOverlongLine(d); }
};

namespace {

constexpr qint64 kReadBufferBytes = 1 << 20;  // as the engine sets it on its client socket
constexpr size_t kMaxInput = 1 << 18;
constexpr int kWaitMs = 5000;
constexpr int kCleanEvery = 2000;  // inputs between clean-ups of the output folder

QTemporaryDir* gDir = nullptr;
t_wux* gEngine = nullptr;
QTcpSocket* gClient = nullptr;
QTcpSocket* gServerSide = nullptr;

[[noreturn]] void fault(const char* what, long long value) {
  std::fprintf(stderr, "fuzz_clkstream: %s (%lld)\n", what, value);
  std::abort();
}

const QStringList kGpsRecord = {
    "G32 2008 07 22 12 00 00  3.08818183839e-04  2.72848410532e-12  0.00000000000e+00\n",
    "     1.10000000000e+01 -4.00312500000e+01  4.63269297026e-09  9.74027926504e-01\n",
    "    -2.19419598579e-06  1.39143558918e-02  8.25151801109e-06  5.15381674576e+03\n",
    "     2.16000000000e+05 -8.56816768646e-08 -3.26801342873e-02 -2.94297933578e-07\n",
    "     9.68688494953e-01  2.30468750000e+02 -1.30607654294e+00 -8.26105839196e-09\n",
    "    -3.62872257943e-10  1.00000000000e+00  1.48900000000e+03  0.00000000000e+00\n",
    "     2.00000000000e+00  0.00000000000e+00 -2.79396772385e-09  1.10000000000e+01\n",
    "     0.00000000000e+00  0.00000000000e+00\n",
};
const QStringList kGloRecord = {
    "R04 2008 07 22 08 15 14  4.76110726595e-05  0.00000000000e+00  2.88600000000e+04\n",
    "    -1.76267827148e+04 -4.64202880859e-01  1.86264514923e-09  0.00000000000e+00\n",
    "    -1.79631489258e+04 -3.41343879700e-01 -2.79396772385e-09  6.00000000000e+00\n",
    "    -4.20270556641e+03  3.50097942352e+00  0.00000000000e+00  0.00000000000e+00\n",
};

QStringList withId(QStringList rec, const QString& prn) {
  rec[0] = prn + rec[0].mid(3);
  return rec;
}

void writeConfig(const QString& name, const QString& dir) {
  QSettings s(name, QSettings::IniFormat);
  s.setValue("clkPort", "0");  // any free port: the input arrives over the fuzzer's own pair
  s.setValue("inpEcho", "/dev/null");
  s.setValue("fileAppend", "2");
  for (int ic = 1; ic <= 3; ++ic) s.setValue(QString("outFile_%1").arg(ic), "/dev/null");
  s.setValue("refSys_1", "IGS05");
  s.setValue("refSys_2", "ETRF2000");
  s.setValue("CoM_2", "2");
  s.setValue("refSys_3", "Custom");
  s.setValue("rnxPath", dir);
  s.setValue("rnxIntr", "1 day");
  s.setValue("sp3Path", dir);
  s.setValue("sp3Intr", "1 day");
  s.sync();
}

void cleanOutputFolder() {
  QDir d(gDir->path());
  for (const QString& f : d.entryList({"WUX*"}, QDir::Files)) d.remove(f);
}

// Everything the client sent has reached the engine's socket.
void waitForBytes(qint64 n) {
  const QDeadlineTimer deadline(kWaitMs);
  while (gClient->bytesToWrite() > 0 && !deadline.hasExpired()) gClient->waitForBytesWritten(100);
  while (gServerSide->bytesAvailable() < n && !deadline.hasExpired()) gServerSide->waitForReadyRead(100);
  if (gServerSide->bytesAvailable() < n) fault("loopback lost bytes", gServerSide->bytesAvailable());
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  static wuxApp app(*argc, *argv, false);
  app.setApplicationName("WUX");
  app.setOrganizationName("UQX");
  gDir = new QTemporaryDir(QDir::tempPath() + "/wux-fuzz-clk-XXXXXX");
  if (!gDir->isValid()) fault("no temporary folder", 0);
  std::atexit([] { delete gDir; });
  const QString conf = gDir->path() + "/wux.ini";
  writeConfig(conf, gDir->path());
  app.setConfFileName(conf);

  gEngine = new t_wux;
  for (int n = 1; n <= 32; ++n) {
    auto* eph = new t_ephGPS;
    eph->read(withId(kGpsRecord, QString("G%1").arg(n, 2, 10, QChar('0'))));
    t_wuxTestAccess::newEph(*gEngine, eph);
  }
  for (int n = 1; n <= 24; ++n) {
    auto* eph = new t_ephGlo;
    eph->read(withId(kGloRecord, QString("R%1").arg(n, 2, 10, QChar('0'))));
    t_wuxTestAccess::newEph(*gEngine, eph);
  }

  static QTcpServer server;
  if (!server.listen(QHostAddress::LocalHost, 0)) fault("cannot listen", 0);
  gClient = new QTcpSocket;
  gClient->connectToHost(QHostAddress::LocalHost, server.serverPort());
  if (!gClient->waitForConnected(kWaitMs) || !server.waitForNewConnection(kWaitMs))
    fault("no loopback connection", 0);
  gServerSide = server.nextPendingConnection();
  gServerSide->setReadBufferSize(kReadBufferBytes);
  t_wuxTestAccess::setSocket(*gEngine, gServerSide);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static int inputs = 0;
  if (size > kMaxInput) return 0;
  t_wuxTestAccess::resetReader(*gEngine);

  gClient->write(reinterpret_cast<const char*>(data), qint64(size));
  waitForBytes(qint64(size));

  // The engine loop: read while whole lines wait, else drop an overlong tail.
  for (;;) {
    if (!gServerSide->canReadLine()) {
      t_wuxTestAccess::dropPartialOverlongLine(*gEngine, gServerSide);
      break;
    }
    const qint64 before = gServerSide->bytesAvailable();
    t_wuxTestAccess::readRecords(*gEngine);
    if (gServerSide->bytesAvailable() == before) fault("reader makes no progress", before);
  }
  gServerSide->skip(gServerSide->bytesAvailable());  // an unfinished line: not for the next input
  QCoreApplication::processEvents();                 // queued log messages
  if (++inputs % kCleanEvery == 0) cleanOutputFolder();
  return 0;
}
