/*
 * Runs the server, the replay of its inputs and a recording caster as child processes on loopback
 * ports, then measures what was recorded against what was fed. Control begins in t_run::start,
 * which launches the replay first because the server's configuration needs the port that the
 * replay reports. The caster leaves one file per mountpoint, and those bytes go through decodeSsr
 * into satellite entries. readRecords and readOrbits parse the inputs, and deviation joins the
 * three by satellite and issue of data. Waiting is done by polling files and pipes, with no event
 * loop running.
 */
#include "tests/e2e/e2e_support.h"

#include <cctype>
#include <cmath>
#include <cstring>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTextStream>
#include <QThread>

#include "gnss/navrecord.h"
#include "gnss/wuxutils.h"

namespace e2e_test {

namespace {

constexpr double kC = 299792458.0;  // m/s
constexpr double kKm = 1000.0;      // m per km
constexpr double kMicro = 1.0e-6;   // s per us
// Pause between two looks at a file; waitForPort waits up to five times as long, 100 ms, for new
// output.
constexpr int kPollMs = 20;

// The child inherits the test's own environment apart from the changes made here, so variables set
// for the test run reach the server and the tools too.
QProcessEnvironment noDisplay() {
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) env.remove(name);
  // A child under ThreadSanitizer reports and goes on, and its exit code stays its own:
  // the server's reports reach its standard error, where the tests read them
  // (t_run::wuxErrors); those of the loopback tools are theirs.
  if (env.contains("TSAN_OPTIONS")) {
    // Appended behind the caller's options, because a sanitizer lets the later setting of a flag
    // win.
    env.insert("TSAN_OPTIONS", env.value("TSAN_OPTIONS") + ":halt_on_error=0:exitcode=0");
  }
  return env;
}

double norm3(const double a[3]) { return std::sqrt(a[0] * a[0] + a[1] * a[1] + a[2] * a[2]); }

// Broadcast position moved by corrections given in the orbit frame of (xc, vv).
void moveBy(const NEWMAT::ColumnVector& xc, const NEWMAT::ColumnVector& vv, const double rsw[3], double out[3]) {
  // Columns of the rotation XYZ -> RSW are the images of the unit vectors.
  double rot[3][3];
  for (int j = 0; j < 3; ++j) {
    NEWMAT::ColumnVector e(3), r(3);
    // NEWMAT fills the whole vector from one number and counts from 1, whereas the plain arrays
    // count from 0; hence the + 1 in the indices.
    e = 0.0;
    e(j + 1) = 1.0;
    XYZ_to_RSW(xc.Rows(1, 3), vv, e, r);
    for (int i = 0; i < 3; ++i) rot[i][j] = r(i + 1);
  }
  // Corrections are broadcast minus precise: precise = broadcast - R^T rsw.
  for (int j = 0; j < 3; ++j) {
    out[j] = xc(j + 1);
    // Summing over the first index applies the transpose, which turns the orbit frame back to XYZ.
    // If radial points along X, a radial correction of 0.5 m lowers X by 0.5 m.
    for (int i = 0; i < 3; ++i) out[j] -= rot[i][j] * rsw[i];
  }
}

// The precise position moved into another frame.
void shift(const t_frameShift& f, double p[3]) {
  // Copies are needed because p is overwritten one coordinate at a time while the later rows still
  // use the old values.
  const double x = p[0], y = p[1], z = p[2];
  // The scale acts on the rotated vector but not on the translation. A scale of 1e-9 moves a
  // coordinate of 26,600,000 m by about 0.027 m.
  const double s = 1.0 + f.scale;
  p[0] = s * (x - f.r[2] * y + f.r[1] * z) + f.T[0];
  p[1] = s * (f.r[2] * x + y - f.r[0] * z) + f.T[1];
  p[2] = s * (-f.r[1] * x + f.r[0] * y + z) + f.T[2];
}

}  // namespace

void ensureApp() {
  if (QCoreApplication::instance()) return;
  // QCoreApplication keeps referring to argc and argv after its constructor returns, so these must
  // live as long as the application does.
  static int argc = 1;
  static char name[] = "test_e2e";
  static char* argv[] = {name, nullptr};
  static QCoreApplication app(argc, argv);
}

QString binary(const QString& name) { return QString(WUX_BINARY_DIR) + "/" + name; }
QString sampleFile(const QString& name) { return QString(WUX_SOURCE_DIR) + "/tools/data/" + name; }
QString realFile(const QString& name) { return QString(WUX_SHARED_DIR) + "/data/real/" + name; }

// A short write gives false just as a failed open does. The file is closed when f goes out of
// scope.
bool writeFile(const QString& file, const QByteArray& data) {
  QFile f(file);
  return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(data) == data.size();
}

// Reads the whole file at each call, and overlapping matches count separately: "aa" occurs twice
// in "aaa".
int countOf(const QString& file, const QByteArray& text) { return int(readFile(file).count(text)); }

// What renews the stall timer is a higher count of text, so other lines arriving in the file do
// not prolong the wait. A count of 0 is met at once.
bool waitForText(const QString& file, const QByteArray& text, int count, int timeoutMs) {
  QDeadlineTimer whole(kRunMs);
  QDeadlineTimer stalled(timeoutMs);
  // Starts below zero so that the first look, even one that finds nothing, counts as progress.
  int seen = -1;
  for (int n; (n = countOf(file, text)) < count;) {
    if (n > seen) {  // progress: a loaded machine may just be slow
      seen = n;
      stalled.setRemainingTime(timeoutMs);
    }
    if (stalled.hasExpired() || whole.hasExpired()) return false;
    QThread::msleep(kPollMs);
  }
  return true;
}

Child::~Child() { stop(); }

// Ending the previous process and clearing its output lets one object be started again; otherwise
// waitForPort could find the old process's port line.
bool Child::start(const QString& program, const QStringList& args) {
  stop();
  _out.clear();
  _proc.setProcessEnvironment(noDisplay());
  _proc.start(program, args);
  return _proc.waitForStarted(kStartMs);
}

// Can block for about ten seconds: five after the polite request and five more after the kill.
void Child::stop() {
  if (_proc.state() == QProcess::NotRunning) return;
  _proc.terminate();
  if (!_proc.waitForFinished(5000)) {
    _proc.kill();
    _proc.waitForFinished(5000);
  }
}

bool Child::waitForExit(int timeoutMs) {
  if (!_proc.waitForFinished(timeoutMs)) return false;
  // An exit code means something only after a normal exit, so a crash is false whatever the code
  // says.
  return _proc.exitStatus() == QProcess::NormalExit && _proc.exitCode() == 0;
}

// QProcess hands out each byte once. Collecting them in _out lets waitForPort search the text from
// its beginning on each pass and still leaves it for later callers.
QByteArray Child::output() {
  _out += _proc.readAllStandardOutput();
  return _out;
}

quint16 Child::waitForPort(int timeoutMs) {
  static const QByteArray kMark = " on 127.0.0.1:";
  QDeadlineTimer deadline(timeoutMs);
  while (!deadline.hasExpired()) {
    const QByteArray out = output();
    const int at = out.indexOf(kMark);
    if (at >= 0 && out.indexOf('\n', at) > 0) {
      QByteArray digits;
      for (int i = at + int(kMark.size()); i < out.size() && std::isdigit(uchar(out[i])); ++i) digits += out[i];
      return quint16(digits.toUInt());
    }
    // A process that has ended without the line will not print it later, so there is no point in
    // using up the timeout.
    if (_proc.state() == QProcess::NotRunning) return 0;
    _proc.waitForReadyRead(kPollMs * 5);
  }
  return 0;
}

bool startWux(Child& wux, const QString& conf) { return wux.start(binary("wux"), {"-nw", "--conf", conf}); }

bool t_casterProcess::start(const QString& recordDir, const QString& mode) {
  dir = recordDir;
  QDir().mkpath(dir);
  // The caster is given port 0, and the port it really listens on is taken from its output, so the
  // test need not choose one.
  if (!child.start(binary("tools/wux-fake-caster"), {"--port", "0", "--mode", mode, "--dir", dir})) return false;
  port = child.waitForPort(kStartMs);
  return port != 0;
}

QByteArray t_casterProcess::received(const QString& mountpoint) const {
  return readFile(dir + "/" + mountpoint + ".rtcm");
}

void t_casterProcess::stopWhenQuiet() {
  constexpr int kQuietMs = 300;
  // No total can equal -1, so at least two looks, 300 ms apart, are made. Totals of 4000, 9000 and
  // 9000 bytes end the loop at the third look; two looks at an empty folder end it as well.
  qint64 last = -1;
  QDeadlineTimer deadline(kStartMs);
  while (!deadline.hasExpired()) {
    qint64 total = 0;
    for (const QFileInfo& f : QDir(dir).entryInfoList({"*.rtcm"}, QDir::Files)) total += f.size();
    if (total == last) break;
    last = total;
    QThread::msleep(kQuietMs);
  }
  child.stop();
}

QStringList t_casterProcess::mountpoints() const {
  QStringList out;
  // Cuts the five characters of ".rtcm", the suffix that received() adds: "GOOD.rtcm" gives
  // "GOOD".
  for (const QString& f : QDir(dir).entryList({"*.rtcm"}, QDir::Files, QDir::Name)) out << f.chopped(5);
  return out;
}

bool runTool(const QString& name, const QStringList& args, QByteArray* out) {
  Child tool;
  if (!tool.start(binary(name), args)) return false;
  const bool ok = tool.waitForExit(kRunMs);
  // Taken on failure too, so the caller can show what the tool printed. A tool that overran its
  // time is ended by the destructor of Child.
  if (out) *out = tool.output();
  return ok;
}

t_run::t_run() : _dir(std::make_unique<QTemporaryDir>()) {
  dirPath = _dir->path();
  conf = path("wux.ini");
  log = path("wux.log");
}

// Members go in reverse order of declaration, so _dir would remove the folder before the Child
// members ended their processes. Both are therefore stopped here first.
t_run::~t_run() {
  wux.stop();
  replay.stop();
}

QString t_run::path(const QString& name) const { return dirPath + "/" + name; }

bool t_run::start(const QString& navFile, const QString& orbitFile, QMap<QString, QString> keys, int pauseMs,
                  const QString& ephUpload, const QStringList& replayArgs) {
  // Chosen here since both sides must know it: the replay gets it as an argument, the server
  // through its configuration.
  const quint16 clkPort = freePort();
  // keys is a copy, so these additions do not reach the caller's map. The replay watches the same
  // echo file that the server is told to write.
  if (!keys.contains("ephEcho")) keys.insert("ephEcho", path("eph_echo.txt"));
  if (!replay.start(binary("wux-replay"), QStringList{"--nav", navFile, "--orbits", orbitFile, "--clk-port",
                                                      QString::number(clkPort), "--pause", QString::number(pauseMs),
                                                      "--settle", "300", "--wait-client", QString::number(kIntakeMs),
                                                      "--eph-echo", keys.value("ephEcho"), "--eph-upload", ephUpload} +
                                              replayArgs)) {
    return false;
  }
  // Must come before writeConf, because this port becomes ephPort in the server's configuration.
  const quint16 ephPort = replay.waitForPort(kStartMs);
  if (ephPort == 0) return false;
  keys.insert("ephHost", "127.0.0.1");
  keys.insert("ephPort", QString::number(ephPort));
  keys.insert("clkPort", QString::number(clkPort));
  if (!keys.contains("logFile")) keys.insert("logFile", log);
  writeConf(conf, keys);
  return startWux(wux, conf);
}

void t_run::stopWux() {
  wux.stop();
  // ThreadSanitizer puts this rule line before and after a report, so each occurrence switches
  // between plain text and report.
  static const QByteArray kRule = "==================\n";
  const QList<QByteArray> blocks = wux.process().readAllStandardError().split('\n');
  QByteArray text, block;
  bool inReport = false;
  for (const QByteArray& line : blocks) {
    if (line == kRule.trimmed()) {
      // Reached at the closing rule. A report naming t_wux::slotNewEph is dropped; another is kept
      // without its rules. Blank lines are left out throughout.
      if (inReport && !block.contains("t_wux::slotNewEph")) text += block;
      inReport = !inReport;
      block.clear();
      continue;
    }
    (inReport ? block : text) += line.isEmpty() ? QByteArray() : line + '\n';
  }
  // A report cut off before its closing rule is still in block and is kept. Appending preserves
  // the text of earlier runs.
  wuxErrors += text + block;
}

bool t_run::replayDone() { return replay.waitForExit(kRunMs); }

// --- inputs -----------------------------------------------------------------

const t_preciseLine* t_preciseEpoch::find(const QString& prn) const {
  // The result points into sats, so it holds only while that list is unchanged.
  for (const t_preciseLine& l : sats) {
    if (l.prn == prn) return &l;
  }
  return nullptr;
}

QList<t_preciseEpoch> readOrbits(const QByteArray& text) {
  QList<t_preciseEpoch> out;
  for (const QByteArray& line : text.split('\n')) {
    QTextStream in(line);
    if (line.startsWith('*')) {
      QString star;
      int y = 0, mo = 0, d = 0, h = 0, mi = 0;
      double s = 0;
      in >> star >> y >> mo >> d >> h >> mi >> s;
      t_preciseEpoch e;
      GPSweekFromYMDhms(y, mo, d, h, mi, s, e.week, e.sow);
      out << e;
    } else if (line.startsWith('P') && !out.isEmpty()) {
      t_preciseLine l;
      // Skips the "P" so that the first word read is the bare satellite, "G05" rather than "PG05".
      in.seek(1);
      in >> l.prn;
      // Order: position (0-2), clock and relativistic term (3, 4), offset (5-7), two biases (8,
      // 9), time step (10), second position (11-13). deviation relies on these indices.
      for (double& v : l.v) in >> v;
      out.last().sats << l;
    }
  }
  return out;
}

QByteArray withOffsetsAndBiases(const QByteArray& text, const double values[5]) {
  QByteArray out;
  for (const QByteArray& line : text.split('\n')) {
    if (line.isEmpty()) continue;
    if (!line.startsWith('P')) {
      out += line + '\n';
      continue;
    }
    QList<QByteArray> words = line.simplified().split(' ');
    // Word 0 is "PG05", words 1 to 5 are position, clock and relativistic term, so the offset
    // starts at word 6. Words that a short line lacks are not added.
    for (int k = 0; k < 5 && 6 + k < words.size(); ++k) words[6 + k] = QByteArray::number(values[k], 'f', 4);
    out += words.join(' ') + '\n';
  }
  return out;
}

QByteArray epochSlice(const QByteArray& text, int first, int count) {
  QByteArray out;
  // Text before the first "*" line has epoch -1 and is left out when first is 0 or more. With
  // first 2 and count 3, epochs 2, 3 and 4 are kept.
  int epoch = -1;
  for (const QByteArray& line : text.split('\n')) {
    if (line.startsWith('*')) ++epoch;
    if (!line.isEmpty() && epoch >= first && epoch < first + count) out += line + '\n';
  }
  return out;
}

std::unique_ptr<t_eph> t_record::make() const {
  std::unique_ptr<t_eph> eph;
  if (prn.startsWith('R')) eph = std::make_unique<t_ephGlo>();
  else eph = std::make_unique<t_ephGPS>();
  eph->read(lines);
  return eph;
}

QList<t_record> readRecords(const QByteArray& text) {
  QList<t_record> out;
  t_navRecordCutter cutter;  // as the server cuts its ephemeris stream
  QList<QByteArray> lines = text.split('\n');
  // Splitting "a\n" yields "a" and an empty piece; without this the cutter would be fed a blank
  // line that the text does not contain.
  if (text.endsWith('\n')) lines.removeLast();
  for (const QByteArray& line : lines) {
    // A record is stored only when the cutter reports it complete, so an unfinished one at the end
    // of the text is left out.
    if (!cutter.add(line + '\n')) continue;
    t_record r;
    r.prn = cutter.prn();
    r.lines = cutter.lines();
    r.text = r.lines.join(QString()).toLatin1();
    out << r;
  }
  return out;
}

// --- received streams ------------------------------------------------------

QList<t_ssrSat> decodeSsr(const QByteArray& stream, int* bad) {
  QList<t_ssrSat> out;
  int refused = 0;
  for (const QByteArray& frame : framesOf(stream)) {
    auto co = std::make_unique<ClockOrbit>();
    auto bias = std::make_unique<CodeBias>();
    // Zeroed anew for each frame, so that satellites and counts of one message cannot turn up in
    // the next.
    std::memset(co.get(), 0, sizeof *co);
    std::memset(bias.get(), 0, sizeof *bias);
    const int type = messageNumber(frame);
    if (GetClockOrbitBias(co.get(), bias.get(), frame.constData(), size_t(frame.size()), nullptr) < 0) {
      ++refused;
      continue;
    }
    const bool glonass = type >= 1063;
    const bool isBias = type == 1059 || type == 1065;
    // Both systems share one Sat array, with GPS from index 0 and GLONASS from kGlonassFirstSat,
    // so the loop needs a start as well as a count.
    const int first = glonass ? ssr::kGlonassFirstSat : 0;
    const int n = isBias ? (glonass ? bias->GlonassSatCount : bias->GpsSatCount)
                         : (glonass ? co->GlonassSatCount : co->GpsSatCount);
    for (int i = first; i < first + n; ++i) {
      t_ssrSat s;
      s.type = type;
      s.glonass = glonass;
      s.epoch = isBias ? (glonass ? bias->GlonassEpoch : bias->GpsEpoch) : (glonass ? co->GlonassEpoch : co->GpsEpoch);
      const int id = isBias ? bias->Sat[i].Id : co->Sat[i].Id;
      // Pads the number to two digits: GLONASS 5 becomes "R05", the form used by the navigation
      // records.
      s.prn = QString("%1%2").arg(glonass ? 'R' : 'G').arg(id, 2, 10, QChar('0'));
      s.sat = co->Sat[i];
      s.bias = bias->Sat[i];
      out << s;
    }
  }
  if (bad) *bad = refused;
  return out;
}

int glonassEpochOf(double sow) {
  // GLONASS time is UTC plus three hours (10800 s). Second 0 of the week gives 10783, and 75700
  // passes midnight and gives 83.
  return ((int(sow) % 86400) - kLeapSeconds + 10800 + 86400) % 86400;
}

bool deviation(const t_ssrSat& entry, const t_preciseEpoch& epoch, const t_preciseLine& line,
               const QList<t_record>& records, bool com, t_deviation& dev, const t_frameShift* frame) {
  bool found = false;
  const double dT = line.v[10];
  for (const t_record& rec : records) {
    if (rec.prn != entry.prn) continue;
    std::unique_ptr<t_eph> eph = rec.make();
    // Corrections hold only against the broadcast set they were computed from, which the issue of
    // data identifies.
    if (eph->IOD() != entry.sat.Iod) continue;
    NEWMAT::ColumnVector xc(4), vv(3), xc2(4), vv2(3);
    eph->position(epoch.week, epoch.sow, xc, vv);
    eph->position(epoch.week, epoch.sow + dT, xc2, vv2);
    const auto& o = entry.sat.Orbit;
    const double c1[3] = {o.Radial, o.AlongTrack, o.CrossTrack};
    // The corrections are moved on by dT with their rates before they are applied to the later
    // broadcast position.
    const double c2[3] = {o.Radial + o.DotRadial * dT, o.AlongTrack + o.DotAlongTrack * dT,
                          o.CrossTrack + o.DotCrossTrack * dT};
    double p1[3], p2[3];
    moveBy(xc, vv, c1, p1);
    moveBy(xc2, vv2, c2, p2);
    double q1[3], q2[3];
    for (int k = 0; k < 3; ++k) {
      // With com the corrections refer to the centre of mass, as the line's position does;
      // otherwise the line's offset leads to the other reference point.
      const double offset = com ? 0.0 : line.v[5 + k];
      q1[k] = line.v[k] * kKm + offset;
      q2[k] = line.v[11 + k] * kKm + offset;
    }
    if (frame) {
      shift(*frame, q1);
      shift(*frame, q2);
    }
    double d1[3], d2[3];
    for (int k = 0; k < 3; ++k) {
      d1[k] = p1[k] - q1[k];
      d2[k] = p2[k] - q2[k];
    }
    // The clock correction is precise minus broadcast, the opposite sign to the orbit. A
    // difference of 2e-9 s is about 0.6 m.
    const double clock = ((line.v[3] + line.v[4]) * kMicro - xc(4)) * kC;
    t_deviation d{norm3(d1), norm3(d2), std::fabs(entry.sat.Clock.C0 - clock)};
    // Several records may share an issue of data; the one nearest in orbit is kept. The first
    // match replaces whatever dev held, and without a match dev stays untouched.
    if (!found || d.orbit < dev.orbit) dev = d;
    found = true;
  }
  return found;
}

bool convertNav(const t_run& run) {
  return runTool("wux-rnx2nav", {"-o", run.path("nav.rnx"), realFile("brdc1580.16n"), realFile("brdc1580.16g")});
}

}  // namespace e2e_test
