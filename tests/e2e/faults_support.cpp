/*
 * Feeds a server process with synthetic navigation records and precise epochs over loopback, and
 * measures what it sends back. The precise positions are computed from the same ephemerides as the
 * records, moved by a fixed small offset, so the expected corrections are known in advance. Rig
 * sets up peers, ports and configuration for a short test, while runSoak does the same for ten
 * streams over a long run and gathers memory, byte and leak figures. In both, the records must
 * have reached the server before the first epoch is sent. The echo files that the server writes
 * show how far it has read.
 */
#include "tests/e2e/faults_support.h"

#include <csignal>
#include <cstdio>
#include <cstring>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStringList>
#include <QThread>

#include <newmat.h>

#include "gnss/ephemeris.h"
#include "gnss/timeutils.h"
#include "gnss/wuxutils.h"
#include "rtcm/clock_orbit_rtcm.h"
#include "tools/peers/fakeorbitsclient.h"
#include "tools/peers/navrecords.h"

namespace faults {

namespace {

constexpr double kMPerKm = 1000.0;
constexpr double kUsPerS = 1.0e6;
constexpr double kDt = 30.0;  // s, time increment to the second precise position
// Precise minus broadcast, Earth-fixed (m) and clock (s): small, so that every
// correction fits its wire field.
constexpr double kOffset[3] = {0.35, -0.25, 0.15};
// About 0.6 m when multiplied by the speed of light.
constexpr double kClockOffset = 2.0e-9;
// Offset to the antenna phase centre (m) and the two code biases P1-C1, P1-P2 (m).
constexpr double kApc[3] = {0.1, -0.2, 1.5};
constexpr double kP1C1 = 0.4;
constexpr double kP1P2 = -1.1;
constexpr int kFieldWidth = 19;  // numbers of a navigation record line
constexpr int kHeadWidth = 4;    // blanks before the first number of lines 2 to 8
constexpr int kFirstHeadWidth = 23;  // satellite id and epoch before the first number of line 1

// The number of a record line's field k (0-based) replaced by v.
void setField(QByteArray& line, int k, double v, int head = kHeadWidth) {
  // Field 2 of a first line starts at 23 + 2 * 19 = 61; the same field of a later line starts at 4
  // + 38 = 42.
  const int at = head + k * kFieldWidth;
  // Eleven decimals with sign and two-digit exponent make at most 18 characters, so at least one
  // blank separates neighbouring fields and the columns after this one do not move.
  const QByteArray num = QByteArray::number(v, 'e', 11).rightJustified(kFieldWidth, ' ');
  line.replace(at, kFieldWidth, num);
}

// The first line's satellite id and epoch, "G05 2008 07 22 12 00 00".
void setHead(QByteArray& line, const QDateTime& t) {
  // These 20 characters follow the three of the satellite id and end at column 23, where the first
  // number begins (kFirstHeadWidth).
  const QByteArray head = t.toString(" yyyy MM dd hh mm ss").toLatin1();
  line.replace(3, head.size(), head);
}

}  // namespace

bool ensureApplication() {
  if (QCoreApplication::instance()) return true;
  static int argc = 1;
  static char name[] = "test_faults";
  static char* argv[] = {name, nullptr};
  // Created on the heap and not deleted, so the application lasts until the process ends. argc and
  // argv are static because Qt goes on referring to them.
  static QCoreApplication* app = new QCoreApplication(argc, argv);
  return app != nullptr;
}

// The environment variable WUX_BINARY selects another server binary; set but empty, it counts as
// unset.
QString wuxBinary() {
  const QByteArray env = qgetenv("WUX_BINARY");
  return env.isEmpty() ? QString(WUX_BINARY_DIR) + "/wux" : QString::fromLocal8Bit(env);
}

int countIn(const QString& file, const QByteArray& text) { return int(readFile(file).count(text)); }

bool waitForCount(const QString& file, const QByteArray& text, int n) {
  QDeadlineTimer deadline(kWaitMs);
  while (countIn(file, text) < n && !deadline.hasExpired()) QThread::msleep(20);
  // Waiting ends at n or more, but the result demands exactly n, so a surplus gives false. With n
  // = 0 there is no wait at all: the call just checks that the text is absent now.
  return countIn(file, text) == n;
}

qint64 vmRssKiB(qint64 pid) {
  QFile f(QString("/proc/%1/status").arg(pid));
  if (!f.open(QIODevice::ReadOnly)) return -1;
  for (const QByteArray& line : f.readAll().split('\n')) {
    // Takes the number out of a line like "VmRSS:   12345 kB": cut the label, trim, take the first
    // word. The result is -1 when the process is gone or has no such line.
    if (line.startsWith("VmRSS:")) return line.mid(6).trimmed().split(' ').value(0).toLongLong();
  }
  return -1;
}

// --- the process -------------------------------------------------------------

WuxProcess::~WuxProcess() { kill(); }

bool WuxProcess::start(const QString& conf, const QString& errFile, const QMap<QString, QString>& env) {
  kill();
  // A new QProcess for each start, so that no output redirection or exit status of the previous
  // run carries over.
  _proc = std::make_unique<QProcess>();
  QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) e.remove(name);
  // Inserted after the removals, so a caller can put a display variable back or override an
  // inherited one.
  for (auto it = env.begin(); it != env.end(); ++it) e.insert(it.key(), it.value());
  _proc->setProcessEnvironment(e);
  if (errFile.isEmpty()) {
    _proc->setStandardOutputFile(QProcess::nullDevice());
    _proc->setStandardErrorFile(QProcess::nullDevice());
  } else {
    // Output goes straight to the file, so the test has no pipe to empty. Appending keeps the text
    // of earlier starts and lets both channels share the file.
    _proc->setStandardOutputFile(errFile, QIODevice::Append);
    _proc->setStandardErrorFile(errFile, QIODevice::Append);
  }
  _proc->start(wuxBinary(), {"-nw", "--conf", conf});
  return _proc->waitForStarted(kWaitMs);
}

bool WuxProcess::running() const { return _proc && _proc->state() == QProcess::Running; }

qint64 WuxProcess::pid() const { return _proc ? _proc->processId() : 0; }

// Ends the server without a chance to finish its work; start() and the destructor use it too. Does
// nothing when no process runs.
void WuxProcess::kill() {
  if (!_proc || _proc->state() == QProcess::NotRunning) return;
  _proc->kill();
  _proc->waitForFinished(kWaitMs);
}

// True only if the process ends within waitMs. For a signal that the server survives, false is the
// normal result, and runSoak passes 0 so as not to wait.
bool WuxProcess::signal(int sig, int waitMs) {
  if (!running()) return false;
  ::kill(pid_t(_proc->processId()), sig);
  return _proc->waitForFinished(waitMs);
}

bool WuxProcess::exitedWithZero() const {
  return _proc && _proc->state() == QProcess::NotRunning && _proc->exitStatus() == QProcess::NormalExit &&
         _proc->exitCode() == 0;
}

// --- inputs -------------------------------------------------------------------

QByteArray SatRecord::text() const { return peers::joined(lines); }

// Takes template lines, overwrites the fields that depend on time, and reads the ephemeris back
// from those same lines. The text sent to the server and the ephemeris used by epochText therefore
// describe the same orbit.
SatRecord makeRecord(const QByteArray& prn, const QDateTime& t) {
  SatRecord r;
  r.prn = prn;
  int week = 0;
  double sow = 0.0;
  GPSweekFromDateAndTime(t, week, sow);
  if (prn.startsWith('R')) {
    // The record's epoch is UTC; its message frame time is s of the UTC day.
    const QDate d = t.date();
    // With the 14 leap seconds of July 2008, 10:00:00 GPS time becomes 09:59:46 UTC.
    const QDateTime utc = t.addSecs(-gnumleap(d.year(), d.month(), d.day()));
    r.lines = peers::gloRecordLines("\n", prn);
    setHead(r.lines[0], utc);
    // Whole seconds of the UTC day; 09:59:46 is written as 35986.
    setField(r.lines[0], 2, utc.time().msecsSinceStartOfDay() / 1000, kFirstHeadWidth);
    r.eph = std::make_shared<t_ephGlo>();
  } else {
    r.lines = peers::gpsRecordLines("\n", prn);
    setHead(r.lines[0], t);
    // The reference time must move with the head of the record, because positions are computed
    // from toe and week. For baseEpoch() these are 208800 s and week 1489.
    setField(r.lines[3], 0, sow);   // toe
    setField(r.lines[5], 2, week);  // GPS week
    r.eph = std::make_shared<t_ephGPS>();
  }
  QStringList lines;
  for (const QByteArray& l : r.lines) lines << QString::fromLatin1(l);
  r.eph->read(lines);
  return r;
}

QByteArray recordsText(const QList<SatRecord>& records) {
  QByteArray out;
  for (const SatRecord& r : records) out += r.text();
  return out;
}

// A fixed time instead of the current one, so that runs feed the same data: a Tuesday, two days
// and ten hours (208800 s) into GPS week 1489.
QDateTime baseEpoch() { return QDateTime(QDate(2008, 7, 22), QTime(10, 0, 0), Qt::UTC); }

QByteArray epochText(const QList<SatRecord>& records, const QDateTime& t) {
  int week = 0;
  double sow = 0.0;
  GPSweekFromDateAndTime(t, week, sow);
  // The zeros after the seconds are literal text, so epochs are written in whole seconds.
  QByteArray out = t.toString("*  yyyy MM dd hh mm ss.00000000\n").toLatin1();
  NEWMAT::ColumnVector xc(4), vv(3), xc2(4), vv2(3);
  for (const SatRecord& r : records) {
    r.eph->position(week, sow, xc, vv);
    // The line also carries the position kDt later, from which rates of the corrections can be
    // derived.
    r.eph->position(week, sow + kDt, xc2, vv2);
    QByteArray line = "P" + r.prn;
    auto add = [&line](double v, int decimals) { line += ' ' + QByteArray::number(v, 'f', decimals); };
    // Broadcast plus offset, turned from m to km; six decimals keep the position to the
    // millimetre.
    for (int k = 0; k < 3; ++k) add((xc(k + 1) + kOffset[k]) / kMPerKm, 6);
    add((xc(4) + kClockOffset) * kUsPerS, 6);
    // The reader adds this term to the clock, so zero leaves the clock offset at exactly
    // kClockOffset, up to rounding.
    add(0.0, 6);  // relativistic effect, us
    for (double a : kApc) add(a, 4);
    add(kP1C1, 4);
    add(kP1P2, 4);
    add(kDt, 1);
    // The offset is the same as at the first time, so the difference between precise and broadcast
    // stays constant in Earth-fixed axes over the 30 s.
    for (int k = 0; k < 3; ++k) add((xc2(k + 1) + kOffset[k]) / kMPerKm, 6);
    out += line + '\n';
  }
  return out;
}

// --- received streams -----------------------------------------------------------

QList<int> orbitEpochs(const QByteArray& stream) {
  QList<int> out;
  for (const QByteArray& frame : framesOf(stream)) {
    // 1060 is the combined orbit and clock message for GPS; the GLONASS one, 1066, is covered by
    // orbitMessages.
    if (messageNumber(frame) != 1060) continue;
    auto co = std::make_unique<ClockOrbit>();
    std::memset(co.get(), 0, sizeof *co);
    // These messages carry no code biases, hence the null pointer. A frame that the decoder
    // refuses adds nothing to the list.
    if (GetClockOrbitBias(co.get(), nullptr, frame.constData(), size_t(frame.size()), nullptr) >= 0) {
      out << co->GpsEpoch;
    }
  }
  return out;
}

QList<OrbitMessage> orbitMessages(const QByteArray& stream) {
  QList<OrbitMessage> out;
  for (const QByteArray& frame : framesOf(stream)) {
    const int type = messageNumber(frame);
    if (type != 1060 && type != 1066) continue;
    auto co = std::make_unique<ClockOrbit>();
    std::memset(co.get(), 0, sizeof *co);
    if (GetClockOrbitBias(co.get(), nullptr, frame.constData(), size_t(frame.size()), nullptr) < 0) continue;
    // The epochs of the two systems are on different scales: second of the week for GPS, second of
    // the GLONASS day for GLONASS. They cannot be compared directly.
    if (type == 1060) out << OrbitMessage{type, co->GpsEpoch, co->GpsSatCount};
    else out << OrbitMessage{type, co->GlonassEpoch, co->GlonassSatCount};
  }
  return out;
}

int countMessages(const QByteArray& stream, int number) {
  int n = 0;
  // Goes by the message number alone without decoding, so a frame that the decoder would refuse is
  // counted as well.
  for (const QByteArray& frame : framesOf(stream)) n += messageNumber(frame) == number ? 1 : 0;
  return n;
}

}  // namespace faults

namespace faults {

namespace {
constexpr int kEpochStep = 5;  // s between precise epochs
constexpr int kSettleMs = 300;  // lets the last record reach the store after its echo
}  // namespace

// The peers listen before the keys are filled in, because their ports go into the configuration.
// Nothing is written or started yet, so a test can still change keys or add streams before
// start().
Rig::Rig(const QList<QByteArray>& prns, bool serve) : serveRecords(serve) {
  for (const QByteArray& prn : prns) records << makeRecord(prn, baseEpoch());
  eph.listen();
  // Without serve the ephemeris peer still listens but has no script to send, and start() then
  // does not wait for echoed records.
  if (serveRecords) {
    eph.addScript({recordsText(records), {}, 20, false});
    eph.setRepeatLast(true);
  }
  good.listen();
  clkPort = freePort();
  log = path("wux.log");
  clkEcho = path("orbits_echo.txt");
  ephEcho = path("eph_echo.txt");
  keys = {{"ephHost", "127.0.0.1"}, {"ephPort", QString::number(eph.port())},
          {"clkPort", QString::number(clkPort)}, {"logFile", log},
          {"inpEcho", clkEcho}, {"ephEcho", ephEcho}};
  addStream(9, good.port(), "GOOD");
}

Rig::~Rig() {
  // The server must be gone before its output is read, so that the last lines are in the file.
  wux.kill();
  const QByteArray err = readFile(path("wux.err"));
  if (!err.isEmpty()) std::fprintf(stderr, "server output:\n%s\n", err.constData());
}

// Calling it again with the same number redirects that stream: mountpoint, host, port and password
// are replaced.
void Rig::addStream(int n, quint16 port, const QString& mountpoint) {
  const QString s = QString::number(n);
  keys["mountpoint_" + s] = mountpoint;
  keys["outHost" + s] = "127.0.0.1";
  keys["outPort" + s] = QString::number(port);
  keys["password" + s] = "pw" + s;
  // Leaves a reference system that the test chose beforehand.
  if (!keys.contains("refSys_" + s)) keys["refSys_" + s] = "IGS05";
}

bool Rig::start() {
  writeConf(path("wux.ini"), keys);
  if (!wux.start(path("wux.ini"), path("wux.err"))) return false;
  const QByteArray all = recordsText(records);
  QDeadlineTimer deadline(kWaitMs);
  // The echo is compared by size with the complete text of the records. With nothing served the
  // target is 0, and the start line in the log is enough.
  const qsizetype echoed = serveRecords ? all.size() : 0;
  while (countIn(log, "============ Start WUX ============") < 1 || readFile(ephEcho).size() < echoed) {
    // A server that ended early fails the start at once instead of after the full wait.
    if (deadline.hasExpired() || !wux.running()) return false;
    QThread::msleep(20);
  }
  QThread::msleep(kSettleMs);
  return true;
}

// Epoch k lies 5 * k seconds after baseEpoch(); k = 12 is one minute later. The positions come
// from the records as they are now.
QByteArray Rig::epoch(int k) const { return epochText(records, baseEpoch().addSecs(qint64(k) * kEpochStep)); }

// The epoch a GPS message for epoch(k) should carry, for comparison with orbitEpochs: k = 1 gives
// 208805.
int Rig::gpsEpoch(int k) const {
  int week = 0;
  double sow = 0.0;
  GPSweekFromDateAndTime(baseEpoch().addSecs(qint64(k) * kEpochStep), week, sow);
  return int(sow);
}

}  // namespace faults

// --- soak run -------------------------------------------------------------------

namespace faults {

namespace {

constexpr int kSoakStep = 5;                // s of stream time between epochs
constexpr int kGpsRecordEvery = 2 * 3600;   // s of stream time between new GPS records
constexpr int kGloRecordEvery = 30 * 60;    // s of stream time between new GLONASS records
constexpr qint64 kInFlightBytes = 1 << 20;  // sent but not yet read by the server
constexpr int kChunkEpochs = 20;            // epochs per write
constexpr int kDrainMs = 30000;             // bound of the wait for the last epochs
constexpr int kLeakCheckMs = 120000;        // bound of the leak check

// The mountpoint name is also the key under which runSoak files the byte counts of the stream.
struct SoakStream {
  const char* mount;
  const char* refSys;
  bool com;
};
const SoakStream kSoakStreams[10] = {
    {"S01_IGS05_COM", "IGS05", true},   {"S02_IGS05", "IGS05", false},
    {"S03_ETRF2000_COM", "ETRF2000", true}, {"S04_NAD83", "NAD83", false},
    {"S05_GDA94_COM", "GDA94", true},   {"S06_SIRGAS2000", "SIRGAS2000", false},
    {"S07_SIRGAS95", "SIRGAS95", false}, {"S08_CUSTOM_COM", "Custom", true},
    {"S09_IGS05", "IGS05", false},      {"S10_ETRF2000", "ETRF2000", false},
};

// G01 to G32 and R01 to R24, 56 satellites in total.
QList<QByteArray> soakSatellites() {
  QList<QByteArray> sats;
  for (int i = 1; i <= 32; ++i) sats << QString("G%1").arg(i, 2, 10, QChar('0')).toLatin1();
  for (int i = 1; i <= 24; ++i) sats << QString("R%1").arg(i, 2, 10, QChar('0')).toLatin1();
  return sats;
}

// Parses "SUMMARY: AddressSanitizer: N byte(s) leaked" (0 when the check found none).
qint64 leakedBytesOf(const QByteArray& err) {
  // The wildcard accepts the summary line whichever sanitizer's name it carries.
  const QRegularExpression re("SUMMARY: \\w+Sanitizer: (\\d+) byte\\(s\\) leaked");
  const QRegularExpressionMatch m = re.match(QString::fromLatin1(err));
  return m.hasMatch() ? m.captured(1).toLongLong() : 0;
}

}  // namespace

bool runSoak(const SoakOptions& options, SoakFigures& fig, QString* error) {
  // The peers live in this process and need an application object for their events.
  ensureApplication();
  auto fail = [error](const QString& why) {
    if (error) *error = why;
    return false;
  };
  QTemporaryDir tmp;
  // The temporary folder goes when the function returns; a folder given in keepDir stays, with
  // logs and output files.
  const QString dir = options.keepDir.isEmpty() ? tmp.path() : options.keepDir;
  QDir().mkpath(dir + "/out");
  auto path = [&dir](const QString& name) { return dir + "/" + name; };

  const QDateTime t0 = baseEpoch();
  QList<SatRecord> records;
  for (const QByteArray& prn : soakSatellites()) records << makeRecord(prn, t0);
  auto countRecords = [&fig](const QList<SatRecord>& list) {
    // The conditional yields the counter itself, not a copy, so the increment reaches fig.
    for (const SatRecord& r : list) ++(r.prn.startsWith('G') ? fig.gpsRecords : fig.gloRecords);
  };
  countRecords(records);

  peers::FakeEphServer eph;
  peers::FakeCaster caster;
  // The run uses just the byte counts, and keeping hours of received data would make the test
  // process itself grow.
  caster.setKeepReceived(false);
  if (eph.listen() == 0 || caster.listen() == 0) return fail("loopback peers could not listen");
  eph.addScript({recordsText(records), {}, 20, false});
  const quint16 clkPort = freePort();

  QMap<QString, QString> keys = {
      {"ephHost", "127.0.0.1"}, {"ephPort", QString::number(eph.port())}, {"clkPort", QString::number(clkPort)},
      {"logFile", path("wux.log")}, {"inpEcho", path("orbits_echo.txt")}, {"ephEcho", path("eph_echo.txt")},
      {"mountpoint_Eph", "EPH"}, {"outHostEph", "127.0.0.1"}, {"outPortEph", QString::number(caster.port())},
      {"passwordEph", "pwEph"}, {"outFile_1", path("corr_1.txt")},
      {"rnxPath", path("out")}, {"rnxIntr", "1 hour"}, {"sp3Path", path("out")}, {"sp3Intr", "1 hour"},
      // Custom transformation: the ETRF2000 set.
      {"trafo_dx", "0.0541"}, {"trafo_dy", "0.0502"}, {"trafo_dz", "-0.0538"}, {"trafo_dxr", "-0.0002"},
      {"trafo_dyr", "0.0001"}, {"trafo_dzr", "-0.0018"}, {"trafo_ox", "0.000891"}, {"trafo_oy", "0.005390"},
      {"trafo_oz", "-0.008712"}, {"trafo_oxr", "0.000081"}, {"trafo_oyr", "0.000490"},
      {"trafo_ozr", "-0.000792"}, {"trafo_sc", "0.40"}, {"trafo_scr", "0.08"}, {"trafo_t0", "2000.0"}};
  for (int n = 1; n <= 10; ++n) {
    const SoakStream& s = kSoakStreams[n - 1];
    const QString i = QString::number(n);
    keys["mountpoint_" + i] = s.mount;
    keys["outHost" + i] = "127.0.0.1";
    keys["outPort" + i] = QString::number(caster.port());
    keys["password" + i] = "pw" + i;
    keys["refSys_" + i] = s.refSys;
    keys["CoM_" + i] = s.com ? "2" : "0";
  }
  writeConf(path("wux.ini"), keys);

  QMap<QString, QString> env;
  if (!options.lsanTrigger.isEmpty()) {
    env["LD_PRELOAD"] = options.lsanTrigger;
    // The trigger library is loaded ahead of the sanitizer's runtime, which AddressSanitizer
    // refuses at startup unless the link order check is off.
    env["ASAN_OPTIONS"] = "detect_leaks=1:verify_asan_link_order=0";
  }
  WuxProcess wux;
  const QString errFile = path("wux.err");
  if (!wux.start(path("wux.ini"), errFile, env)) return fail("wux did not start");
  const QString echo = path("orbits_echo.txt");
  // Epochs sent before the server has the ephemerides would have no broadcast orbit to be compared
  // with.
  if (!peers::waitUntil([&] { return readFile(path("eph_echo.txt")).size() >= recordsText(records).size(); },
                        kWaitMs)) {
    return fail("the first records did not reach the server");
  }
  QThread::msleep(300);  // the last record reaches the store after its echo
  peers::FakeOrbitsClient orbits;
  // Tried repeatedly, because the process may be running before its port accepts connections.
  if (!peers::waitUntil([&] { return orbits.connectTo(clkPort, "127.0.0.1", 1000); }, kWaitMs)) {
    return fail("clocks-and-orbits port not reachable");
  }

  const qint64 runMs = qint64(options.seconds) * 1000;
  QElapsedTimer clock;
  clock.start();
  qint64 sent = 0;
  qint64 nextSample = 0;
  int nextGps = kGpsRecordEvery, nextGlo = kGloRecordEvery;
  bool late = false;
  while (clock.elapsed() < runMs && wux.running()) {
    // The server writes the orbit text it reads to the echo file, so sent minus the file's size is
    // what is still under way. Above 1 MiB the loop pauses and lets the peers work; otherwise
    // sending would outrun the server and backlog would be measured as memory growth.
    if (sent - QFileInfo(echo).size() > kInFlightBytes) {
      QCoreApplication::processEvents(QEventLoop::AllEvents, 2);
      QThread::msleep(2);
    } else {
      QByteArray chunk;
      // One chunk covers 20 * 5 = 100 s of stream time, however quickly it is sent.
      for (int j = 0; j < kChunkEpochs; ++j, ++fig.epochs) {
        const int st = fig.epochs * kSoakStep;  // s of stream time
        const QDateTime t = t0.addSecs(st);
        QList<SatRecord> fresh;
        for (SatRecord& r : records) {
          const bool gps = r.prn.startsWith('G');
          // At 1800 s of stream time the GLONASS records are renewed; at 7200 s both systems are
          // due.
          if ((gps && st >= nextGps) || (!gps && st >= nextGlo)) {
            // r refers to the element in records, so this epoch and the following ones are
            // computed from the new ephemeris.
            r = makeRecord(r.prn, t);
            fresh << r;
          }
        }
        // Moved on after the loop over the satellites; doing it inside would renew just the first
        // satellite of the system.
        if (st >= nextGps) nextGps += kGpsRecordEvery;
        if (st >= nextGlo) nextGlo += kGloRecordEvery;
        if (!fresh.isEmpty()) {
          // Sent at once, while the epochs computed from these records go out later with the
          // chunk.
          eph.send(recordsText(fresh));
          countRecords(fresh);
        }
        chunk += epochText(records, t);
      }
      orbits.send(chunk);
      sent += chunk.size();
    }
    if (clock.elapsed() >= nextSample) {
      const qint64 rss = vmRssKiB(wux.pid());
      if (fig.rssFirstKiB < 0) fig.rssFirstKiB = rss;
      // The first tenth of the run is warm-up: in a run of 600 s, start and maximum are taken from
      // 60 s on. The very first sample is kept apart in rssFirstKiB.
      if (clock.elapsed() >= runMs / 10) {
        if (fig.rssStartKiB < 0) fig.rssStartKiB = rss;
        fig.rssMaxKiB = qMax(fig.rssMaxKiB, rss);
      }
      nextSample += 1000;
    }
    if (!late && clock.elapsed() >= runMs * 9 / 10) {
      late = true;
      // Stores the count so far with a minus sign; adding the final count later leaves the bytes
      // of the last tenth. With 900 now and 1000 at the end, the result is 100.
      for (const SoakStream& s : kSoakStreams) fig.bytesLate[s.mount] = -caster.receivedCount(s.mount);
    }
  }
  orbits.waitForSent(kDrainMs);
  // Waits for the server to read what was sent, and gives up early if it has ended.
  peers::waitUntil([&] { return QFileInfo(echo).size() >= sent || !wux.running(); }, kDrainMs);
  QThread::msleep(500);  // the last turns reach the caster
  // Must be noted before the kill below, after which the process is gone in either case.
  fig.alive = wux.running();
  fig.rssEndKiB = vmRssKiB(wux.pid());
  // A run too short for a sample after the warm-up uses the end figure as its start figure.
  if (fig.rssStartKiB < 0) fig.rssStartKiB = fig.rssEndKiB;
  fig.rssMaxKiB = qMax(fig.rssMaxKiB, fig.rssEndKiB);
  // 720 epochs of 5 s make one hour of stream time.
  fig.streamHours = fig.epochs * double(kSoakStep) / 3600.0;
  for (const SoakStream& s : kSoakStreams) {
    fig.bytes[s.mount] = caster.receivedCount(s.mount);
    fig.bytesLate[s.mount] += fig.bytes[s.mount];
  }
  fig.bytes["EPH"] = caster.receivedCount("EPH");

  if (fig.alive && !options.lsanTrigger.isEmpty()) {
    // Remembers where the error file ends now, so that earlier output is not taken for part of the
    // leak report.
    const qint64 before = readFile(errFile).size();
    wux.signal(SIGUSR2, 0);
    peers::waitUntil([&] { return readFile(errFile).mid(before).contains("leak check done"); }, kLeakCheckMs);
    const QByteArray report = readFile(errFile).mid(before);
    fig.leakSummary = QString::fromLatin1(report.trimmed());
    // -1 means that the check did not finish in time, and 0 that it finished without reporting a
    // leak; soakReport prints no figure for -1.
    fig.leakedBytes = report.contains("leak check done") ? leakedBytesOf(report) : -1;
  }
  wux.kill();
  // The figures are filled in by now, so a caller can print them for a failed run too.
  if (!fig.alive) return fail("the server ended during the run; see " + errFile);
  return true;
}

QString soakReport(const SoakFigures& f) {
  QString out;
  out += QString("epochs %1 (%2 h of stream time), records sent: %3 GPS, %4 GLONASS\n")
             .arg(f.epochs)
             .arg(f.streamHours, 0, 'f', 1)
             .arg(f.gpsRecords)
             .arg(f.gloRecords);
  out += QString("VmRSS KiB: first %1, after warm-up %2, end %3, max %4\n")
             .arg(f.rssFirstKiB).arg(f.rssStartKiB).arg(f.rssEndKiB).arg(f.rssMaxKiB);
  for (auto it = f.bytes.begin(); it != f.bytes.end(); ++it) {
    out += QString("bytes %1: %2").arg(it.key()).arg(it.value());
    // The ephemeris stream has a total but no late figure, so its line ends after the byte count.
    if (f.bytesLate.contains(it.key())) out += QString(" (last tenth of the run %1)").arg(f.bytesLate.value(it.key()));
    out += "\n";
  }
  out += QString("server alive at the end: %1\n").arg(f.alive ? "yes" : "no");
  if (f.leakedBytes >= 0) out += QString("leak check: %1 bytes leaked\n").arg(f.leakedBytes);
  if (!f.leakSummary.isEmpty()) out += f.leakSummary + "\n";
  return out;
}

}  // namespace faults
