// Helpers of the end-to-end tests: the real wux binary and the tools beside it
// as processes, configuration files, and the decoding and checking of what the
// casters received against the inputs that were fed.
#ifndef WUX_TESTS_E2E_E2E_SUPPORT_H
#define WUX_TESTS_E2E_E2E_SUPPORT_H

#include <memory>

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QProcess>
#include <QString>
#include <QStringList>

#include "gnss/ephemeris.h"
#include "rtcm/clock_orbit_rtcm.h"
#include "tools/peers/frames.h"
#include "tools/peers/testfiles.h"

class QTemporaryDir;

namespace e2e_test {

constexpr int kStartMs = 30000;  // bound of every wait for a process or a connection
#if defined(__SANITIZE_THREAD__)
constexpr int kRunMs = 900000;     // bound of a whole replay: the server reads ten times slower
constexpr int kIntakeMs = 180000;  // bound of the replay's wait for the server to take a batch
#else
constexpr int kRunMs = 120000;     // bound of a whole replay
constexpr int kIntakeMs = kStartMs;
#endif
constexpr int kLeapSeconds = 17; // GPS-UTC on 2016-06-06

// Creates the process-wide application object once (the loopback peers need one).
void ensureApp();

QString binary(const QString& name);  // an executable of the build folder
QString sampleFile(const QString& name);  // tools/data/<name>
QString realFile(const QString& name);    // the shared real-data folder

using peers::freePort;
using peers::readFile;
using peers::writeConf;
bool writeFile(const QString& file, const QByteArray& data);
// Waits until the file holds text count times; false once it has not grown
// for timeoutMs, or after kRunMs in all.
bool waitForText(const QString& file, const QByteArray& text, int count, int timeoutMs);
int countOf(const QString& file, const QByteArray& text);

// A child process that is ended (SIGTERM, then SIGKILL) when the object goes.
class Child {
 public:
  Child() = default;
  ~Child();
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;
  bool start(const QString& program, const QStringList& args);
  void stop();  // ends the process and waits for it
  bool waitForExit(int timeoutMs);  // true when it ended by itself with exit code 0
  // Waits for a line "... on 127.0.0.1:<port>" on standard output; 0 when none comes.
  quint16 waitForPort(int timeoutMs);
  QByteArray output();  // standard output read so far
  QProcess& process() { return _proc; }

 private:
  QProcess _proc;
  QByteArray _out;
};

// wux -nw on a configuration file, started with no display.
bool startWux(Child& wux, const QString& conf);

// wux-fake-caster as a process that records each mountpoint's bytes into a folder.
// A process, not a thread here, so that the test process stays single-threaded
// whenever it starts the server (ThreadSanitizer cannot follow a fork of a
// multi-threaded process).
struct t_casterProcess {
  bool start(const QString& recordDir, const QString& mode = "accept");  // false when it does not listen
  QByteArray received(const QString& mountpoint) const;  // recorded bytes
  QStringList mountpoints() const;                       // mountpoints with a recording
  void stopWhenQuiet();  // ends the caster once its recordings stopped growing (bounded)
  QString dir;
  quint16 port = 0;
  Child child;
};

// Runs a converter to completion; false when it fails.
bool runTool(const QString& name, const QStringList& args, QByteArray* out = nullptr);

// One run of the server: a temporary folder, the replay of the inputs (which is
// the ephemeris server and the orbit and clock engine) and wux on a configuration
// that names both.
struct t_run {
  t_run();
  ~t_run();  // ends both processes before the folder goes
  QString path(const QString& name) const;
  // Starts the replay of the two files and wux with the keys (plus ephHost, ephPort,
  // clkPort, and logFile and ephEcho unless given); pauseMs between epochs. The replay
  // sends an epoch once the echo holds the records released before it.
  // With ephUpload (the caster's recording of the ephemeris stream) the replay waits for
  // the upload of each record instead. replayArgs go to the replay as well.
  bool start(const QString& navFile, const QString& orbitFile, QMap<QString, QString> keys, int pauseMs = 100,
             const QString& ephUpload = QString(), const QStringList& replayArgs = {});
  bool replayDone();  // waits for the replay to end (bounded); true when it succeeded
  void stopWux();  // ends wux and keeps what it wrote to standard error
  // Standard error of the ended wux runs (sanitizer reports land here), without the
  // ThreadSanitizer reports on an ephemeris handed from the ephemeris thread to the
  // main thread by a queued signal: Qt's event queue is not instrumented, so that
  // hand-over is invisible to ThreadSanitizer.
  QByteArray wuxErrors;
  QString dirPath;
  QString conf;
  QString log;
  Child replay;
  Child wux;

 private:
  std::unique_ptr<QTemporaryDir> _dir;
};

// The real day's navigation records (wux-rnx2nav) into nav.rnx of the run's
// folder; false when the tool fails.
bool convertNav(const t_run& run);

// --- inputs -----------------------------------------------------------------

// One satellite line of the clocks-and-orbits stream, in its own units.
struct t_preciseLine {
  QString prn;
  double v[14];  // km, us, m, s as in the line
};
struct t_preciseEpoch {
  int week = 0;
  double sow = 0.0;  // s
  QList<t_preciseLine> sats;
  const t_preciseLine* find(const QString& prn) const;
};
QList<t_preciseEpoch> readOrbits(const QByteArray& text);
// The text with fields 6 to 10 (offset dX dY dZ in m, P1-C1, P1-P2 in m) of every satellite line set.
QByteArray withOffsetsAndBiases(const QByteArray& text, const double values[5]);
// The epochs [first, first + count) of a clocks-and-orbits text.
QByteArray epochSlice(const QByteArray& text, int first, int count);

// Navigation records of a RINEX 3 records text.
struct t_record {
  QString prn;
  QStringList lines;
  QByteArray text;
  std::unique_ptr<t_eph> make() const;  // a fresh ephemeris read from the lines
};
QList<t_record> readRecords(const QByteArray& text);

// --- received streams ------------------------------------------------------

using peers::framesOf;
using peers::messageNumber;

// One satellite entry of a decoded SSR message.
struct t_ssrSat {
  int type = 0;  // message number
  bool glonass = false;
  QString prn;
  int epoch = 0;  // GpsEpoch or GlonassEpoch of the message
  ClockOrbit::SatData sat{};
  CodeBiasSat bias{};
};
// Decodes every SSR frame of the stream; *bad counts frames the decoder refused.
QList<t_ssrSat> decodeSsr(const QByteArray& stream, int* bad = nullptr);

// GLONASS message epoch (s of the GLONASS day) of a GPS second of week.
int glonassEpochOf(double sow);

// A Helmert transformation evaluated for one GPS week: x' = (1 + scale) R x + T with
// R the small-angle rotation of the angles r.
struct t_frameShift {
  double T[3];   // m
  double r[3];   // rad, about X, Y, Z
  double scale;  // s - 1
};

// Reconstruction of a decoded entry: the broadcast orbit of an ephemeris with the
// entry's issue of data, moved by the decoded corrections, against the precise
// orbit of the line (plus its centre-of-mass offset unless com, then moved by frame
// when given), at the epoch and dT later. Fills the largest deviations in m; false
// when no record with that issue of data exists.
struct t_deviation {
  double orbit = 0.0;   // m, at the epoch
  double orbit2 = 0.0;  // m, at the epoch + dT, corrections moved on with their rates
  double clock = 0.0;   // m
};
bool deviation(const t_ssrSat& entry, const t_preciseEpoch& epoch, const t_preciseLine& line,
               const QList<t_record>& records, bool com, t_deviation& dev,
               const t_frameShift* frame = nullptr);

}  // namespace e2e_test

#endif
