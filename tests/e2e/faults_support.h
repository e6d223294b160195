// Helpers of the fault and soak runs of the real wux binary: the process with a
// guard that always ends it, synthetic ephemerides and precise epochs that fit
// them, and a look into what a caster received.
#ifndef WUX_TESTS_E2E_FAULTS_SUPPORT_H
#define WUX_TESTS_E2E_FAULTS_SUPPORT_H

#include <memory>

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QMap>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include "tools/peers/fakecaster.h"
#include "tools/peers/fakeephserver.h"
#include "tools/peers/frames.h"
#include "tools/peers/testfiles.h"

class t_eph;

namespace faults {

constexpr int kWaitMs = 10000;  // bound of every wait for the server to react

// Built with a sanitizer (the server of the same build folder then is too): it
// runs several times slower, and AddressSanitizer's quarantine of freed memory
// makes the resident size no measure of growth.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif
#else
constexpr bool kSanitized = false;
#endif

bool ensureApplication();  // a QCoreApplication, made in the calling thread when there is none
QString wuxBinary();  // WUX_BINARY_DIR/wux, or the path in $WUX_BINARY when set
using peers::freePort;
using peers::readFile;
using peers::writeConf;
int countIn(const QString& file, const QByteArray& text);
// Waits (bounded) until file holds text n times; true when it then holds it exactly n times.
// Log lines of other threads reach the log through the main thread's queue, a little later.
bool waitForCount(const QString& file, const QByteArray& text, int n);
qint64 vmRssKiB(qint64 pid);  // VmRSS of a process (KiB), -1 when unreadable

// wux -nw on a configuration file, with no display. The guard kills the process
// (SIGKILL) and reaps it when it goes, whatever the test did.
class WuxProcess {
 public:
  WuxProcess() = default;
  ~WuxProcess();
  WuxProcess(const WuxProcess&) = delete;
  WuxProcess& operator=(const WuxProcess&) = delete;

  // stdout and stderr go to errFile when given, else they are dropped.
  bool start(const QString& conf, const QString& errFile = QString(),
             const QMap<QString, QString>& env = {});
  bool running() const;
  qint64 pid() const;
  void kill();                     // SIGKILL, then wait for the end
  bool signal(int sig, int waitMs);  // sends sig; true when the process ended within waitMs
  bool exitedWithZero() const;       // it has ended by itself with exit status 0

 private:
  std::unique_ptr<QProcess> _proc;
};

// One satellite's broadcast record as the ephemeris server sends it and the
// ephemeris read from it, used to make precise lines that fit it.
struct SatRecord {
  QByteArray prn;             // "G05", "R12"
  QList<QByteArray> lines;    // record lines, line ends included
  std::shared_ptr<t_eph> eph;
  QByteArray text() const;
};

// Record of a GPS satellite (prn "Gnn") or a GLONASS one ("Rnn") with its
// epoch moved to t (GPS time for GPS, UTC for GLONASS as in the record).
SatRecord makeRecord(const QByteArray& prn, const QDateTime& t);
QByteArray recordsText(const QList<SatRecord>& records);

// One epoch of the clocks-and-orbits stream at GPS time t: every satellite at its
// broadcast position moved by a small fixed offset (a few decimetres, a few ns).
QByteArray epochText(const QList<SatRecord>& records, const QDateTime& t);

// The epoch used by the fault runs, near the records' own epochs (GPS time).
QDateTime baseEpoch();

using peers::framesOf;
using peers::messageNumber;
// GPS epoch (s of week) of every orbit-and-clock message 1060 of a stream, in order.
QList<int> orbitEpochs(const QByteArray& stream);
int countMessages(const QByteArray& stream, int number);
// Orbit-and-clock messages (1060, 1066) of a stream: epoch and satellite count of each.
struct OrbitMessage {
  int type = 0;
  int epoch = 0;  // GPS s of week (1060) or GLONASS s of day (1066)
  int sats = 0;
  bool operator==(const OrbitMessage& o) const { return type == o.type && epoch == o.epoch && sats == o.sats; }
};
QList<OrbitMessage> orbitMessages(const QByteArray& stream);

// One server run: a temporary folder, an ephemeris server that sends the records
// to every client, a caster stream "GOOD" that accepts, and the keys of the
// configuration (log, both echo files, ports). Tests add streams and keys, then
// start; the server is killed first when the rig goes.
class Rig {
 public:
  // serveRecords false: the test gives the ephemeris server its own scripts.
  explicit Rig(const QList<QByteArray>& prns, bool serveRecords = true);
  ~Rig();  // ends the server and passes on what it wrote to stdout or stderr (sanitizer reports)
  QString path(const QString& name) const { return dir.filePath(name); }
  // Caster stream n on a caster at 127.0.0.1:port under mountpoint (with a password).
  void addStream(int n, quint16 port, const QString& mountpoint);
  // Writes the configuration, starts the server and waits for its start line and,
  // when the rig serves the records, for all of them in the echo file.
  bool start();
  // Precise epoch k (5 s apart from baseEpoch).
  QByteArray epoch(int k) const;
  int gpsEpoch(int k) const;  // its GPS s of week, as the orbit messages carry it

  // The peers' threads need an application object: made here when the test
  // binary has none (it lives until the process ends).
  bool hasApplication = ensureApplication();
  QTemporaryDir dir;  // declared first: it goes last
  QList<SatRecord> records;
  QMap<QString, QString> keys;
  quint16 clkPort = 0;
  peers::FakeEphServer eph;
  peers::FakeCaster good;
  QString log, clkEcho, ephEcho;
  bool serveRecords;
  WuxProcess wux;  // declared last: ended before the peers and the folder go
};

// --- soak run ---------------------------------------------------------------

// A long run at high rate: precise epochs 5 s apart sent as fast as the server
// reads them, 32 GPS and 24 GLONASS satellites with new records every 2 h (GPS)
// and 30 min (GLONASS) of stream time, ten caster streams (several reference
// systems, "Custom" among them, centre of mass on some), the ephemeris stream,
// a correction file, hourly Clock RINEX and SP3 files, log and both echo files.
struct SoakOptions {
  int seconds = 60;          // wall-clock length of the feeding
  QString keepDir;           // files stay there when set; else a temporary folder
  QString lsanTrigger;       // preloaded into the server: SIGUSR2 runs a leak check
};
struct SoakFigures {
  int epochs = 0;
  double streamHours = 0.0;
  int gpsRecords = 0;             // records sent, first set included
  int gloRecords = 0;
  qint64 rssFirstKiB = -1;        // after the first epoch
  qint64 rssStartKiB = -1;        // after the warm-up (a tenth of the run)
  qint64 rssEndKiB = -1;          // after the last epoch
  qint64 rssMaxKiB = -1;          // over the run after the warm-up
  QMap<QString, qint64> bytes;    // per mountpoint, received by the caster
  QMap<QString, qint64> bytesLate;  // per mountpoint, received in the last tenth of the run
  bool alive = false;             // server still running at the end
  QString leakSummary;            // from the leak check; empty when none was made
  qint64 leakedBytes = -1;        // -1: no leak check
};
// False (and *error) when the run could not be set up or the server ended.
bool runSoak(const SoakOptions& options, SoakFigures& figures, QString* error);
QString soakReport(const SoakFigures& figures);  // the figures as text, one per line

}  // namespace faults

#endif
