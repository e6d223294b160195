// Configuration file content: the input is written as the INI file in use, then
// every key is read through the configuration store as the engine and the
// window read it (text, integer, real number), and the values that are
// interpreted further go the way the engine takes them: paths through the
// environment expansion, intervals and samplings into the rotating writers
// (in a private folder, not the configured one), reference systems and the
// custom transformation parameters into the transformation, check boxes and
// reference systems into an upload client without connection or file.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QSettings>
#include <QStringList>
#include <QTemporaryDir>

#include <newmat.h>

#include "engine/expandenvvar.h"
#include "engine/wux.h"
#include "engine/wuxapp.h"
#include "engine/wuxcaster.h"
#include "engine/wuxoutf.h"
#include "engine/wuxrinex.h"
#include "engine/wuxsettings.h"
#include "engine/wuxsp3.h"

struct t_wuxTestAccess {
  static void crdTrafo(t_wux& w, int week, NEWMAT::ColumnVector& xyz, const QString& sys) {
    w.crdTrafo(week, xyz, sys);
  }
};

namespace {

constexpr size_t kMaxInput = 1 << 16;
constexpr int kWeek = 1900;            // GPS week of 2016-06-06
constexpr double kSeconds = 86400.0;   // s of week, 2016-06-06 00:00
constexpr int kCleanEvery = 500;       // inputs between clean-ups of the private folder
const QDateTime kFirstFileTime(QDate(2020, 1, 1), QTime(0, 0), Qt::UTC);

QTemporaryDir* gDir = nullptr;
t_wux* gEngine = nullptr;

[[noreturn]] void fault(const char* what) {
  std::fprintf(stderr, "fuzz_settings: %s\n", what);
  std::abort();
}

const char* const kPathKeys[] = {"logFile", "ephEcho", "inpEcho", "rnxPath", "sp3Path"};

void readAsTheProgramDoes(const wuxSettings& s, const QString& key) {
  const QVariant v = s.value(key);
  (void)v.toString();
  (void)v.toInt();
  (void)v.toString().toDouble();
}

void interpret(wuxSettings& s) {
  for (const auto& kv : wuxSettingsDefaults()) readAsTheProgramDoes(s, kv.first);
  for (const QString& key : s.allKeys()) readAsTheProgramDoes(s, key);
  readAsTheProgramDoes(s, "font");

  QStringList paths;
  for (const char* k : kPathKeys) paths << s.value(k).toString();
  for (int ic = 1; ic <= 10; ++ic) paths << s.value(QString("outFile_%1").arg(ic)).toString();
  for (QString& p : paths) expandEnvVar(p);

  // Writers with the configured interval and sampling, one record each at two epochs.
  NEWMAT::ColumnVector rec(14);
  rec = 1.0;
  wuxRinex rnx("WUX", ".clk", gDir->path(), s.value("rnxIntr").toString(), s.value("rnxSampl").toInt());
  wuxSP3 sp3("WUX", ".sp3", gDir->path(), s.value("sp3Intr").toString(), s.value("sp3Sampl").toInt());
  for (double sec : {kSeconds, kSeconds + 3599.0}) {
    rnx.write(kWeek, sec, "G05", rec);
    sp3.write(kWeek, sec, "G05", rec);
  }
  const QDateTime epoch(QDate(2016, 6, 6), QTime(13, 11, 0), Qt::UTC);
  QDateTime close;
  (void)wuxoutf::nextEpochStr(epoch, s.value("rnxIntr").toString(), &close);
  (void)wuxoutf::nextEpochStr(epoch, s.value("sp3Intr").toString(), &close);

  for (int ic = 1; ic <= 10; ++ic) {
    t_wuxcaster caster(QString(), QString(), ic);  // no mountpoint, no file
    NEWMAT::ColumnVector xyz(3);
    xyz << 4.0e6 << 3.0e6 << 5.0e6;
    t_wuxTestAccess::crdTrafo(*gEngine, kWeek, xyz, caster.crdTrafo());
  }
  NEWMAT::ColumnVector xyz(3);
  xyz << 4.0e6 << 3.0e6 << 5.0e6;
  t_wuxTestAccess::crdTrafo(*gEngine, kWeek, xyz, "Custom");
}

void cleanFolder() {
  QDir d(gDir->path());
  for (const QString& f : d.entryList({"WUX*"}, QDir::Files)) d.remove(f);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  static wuxApp app(*argc, *argv, false);
  app.setApplicationName("WUX");
  app.setOrganizationName("UQX");
  gDir = new QTemporaryDir(QDir::tempPath() + "/wux-fuzz-settings-XXXXXX");
  if (!gDir->isValid()) fault("no temporary folder");
  std::atexit([] { delete gDir; });

  // The engine that applies the transformations is built from a harmless file.
  const QString conf = gDir->path() + "/engine.ini";
  {
    QSettings s(conf, QSettings::IniFormat);
    s.setValue("clkPort", "0");
    s.sync();
  }
  app.setConfFileName(conf);
  gEngine = new t_wux;
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static int inputs = 0;
  if (size > kMaxInput) return 0;
  // One name, a new modification time each input: the settings library keeps
  // parsed files by name and reads a file again only when its time or size changed.
  const QString name = gDir->path() + "/conf.ini";
  {
    QFile f(name);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) fault("cannot write the configuration");
    f.write(reinterpret_cast<const char*>(data), qint64(size));
    f.setFileTime(kFirstFileTime.addSecs(inputs), QFileDevice::FileModificationTime);
  }
  qobject_cast<wuxApp*>(QCoreApplication::instance())->setConfFileName(name);
  {
    wuxSettings s;
    interpret(s);
  }
  if (++inputs % kCleanEvery == 0) cleanFolder();
  return 0;
}
