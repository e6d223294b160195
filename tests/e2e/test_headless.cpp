// The real wux binary headless: starts with no display, logs its start line, writes nothing
// to standard output or standard error, and survives bad configurations.
#include <gtest/gtest.h>

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QSettings>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QThread>

#include <csignal>

namespace {

constexpr int kStartMs = 10000;   // bound of the wait for the start line
constexpr int kSurviveMs = 1500;  // how long a bad configuration must not end the process

const QString kWux = WUX_BINARY_DIR "/wux";

// Environment of a machine without any display.
QProcessEnvironment noDisplay() {
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "XDG_RUNTIME_DIR"}) env.remove(name);
  return env;
}

void writeConf(const QString& file, const QMap<QString, QString>& keys) {
  QSettings s(file, QSettings::IniFormat);
  for (auto it = keys.begin(); it != keys.end(); ++it) s.setValue(it.key(), it.value());
}

// A headless wux on the given configuration; ended (SIGTERM) when the object goes.
struct Headless {
  explicit Headless(const QString& conf, const QMap<QString, QString>& extraEnv = {}) {
    QProcessEnvironment env = noDisplay();
    for (auto it = extraEnv.begin(); it != extraEnv.end(); ++it) env.insert(it.key(), it.value());
    proc.setProcessEnvironment(env);
    proc.start(kWux, {"-nw", "-conf", conf});
  }
  ~Headless() {
    if (proc.state() != QProcess::NotRunning) {
      proc.terminate();
      if (!proc.waitForFinished(5000)) {
        proc.kill();
        proc.waitForFinished(5000);
      }
    }
  }
  bool runsFor(int ms) { return proc.waitForStarted(5000) && !proc.waitForFinished(ms); }
  QProcess proc;
};

bool waitForFile(const QString& file, const QString& text, int timeoutMs) {
  QDeadlineTimer deadline(timeoutMs);
  while (!deadline.hasExpired()) {
    QFile f(file);
    if (f.open(QIODevice::ReadOnly) && f.readAll().contains(text.toLatin1())) return true;
    QThread::msleep(20);
  }
  return false;
}

}  // namespace

TEST(Headless, StartsWithoutDisplayAndLogsOnly) {
  ASSERT_TRUE(QFile::exists(kWux)) << "build the wux target first";
  QTemporaryDir dir;
  const QString conf = dir.filePath("wux.ini");
  const QString log = dir.filePath("wux.log");
  writeConf(conf, {{"logFile", log}, {"clkPort", "0"}, {"ephHost", "127.0.0.1"}, {"ephPort", "1"}});

  Headless wux(conf, {{"QT_DEBUG_PLUGINS", "1"}});  // makes the toolkit talk
  ASSERT_TRUE(wux.proc.waitForStarted(5000));
  ASSERT_TRUE(waitForFile(log, "============ Start WUX ============", kStartMs));
  EXPECT_EQ(wux.proc.state(), QProcess::Running);

  QFile f(log);
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  const QString first = QString::fromLatin1(f.readLine());
  EXPECT_TRUE(QRegularExpression("^\\d\\d-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d ============ Start WUX ============\\n$")
                  .match(first)
                  .hasMatch())
      << first.toStdString();

  wux.proc.terminate();
  ASSERT_TRUE(wux.proc.waitForFinished(5000));
  EXPECT_EQ(wux.proc.readAllStandardOutput(), QByteArray());
  EXPECT_EQ(wux.proc.readAllStandardError(), QByteArray());
}

TEST(Headless, BadConfigurationsDoNotEndIt) {
  ASSERT_TRUE(QFile::exists(kWux)) << "build the wux target first";
  QTemporaryDir dir;
  QTcpServer taken;  // holds a port that the configuration asks for
  ASSERT_TRUE(taken.listen(QHostAddress::LocalHost, 0));
  QFile plain(dir.filePath("plain"));
  ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
  plain.close();
  QDir().mkpath(dir.filePath("folder.ini"));

  struct Case {
    const char* name;
    QString conf;                 // configuration file given on the command line
    QMap<QString, QString> keys;  // written to it first when not empty
    bool logs;                    // the start line reaches the log
  } cases[] = {
      {"a folder in place of the file", dir.filePath("folder.ini"), {}, false},
      {"a file that cannot be created", dir.filePath("plain/wux.ini"), {}, false},
      {"listening port in use", dir.filePath("port.ini"),
       {{"clkPort", QString::number(taken.serverPort())}, {"logFile", dir.filePath("port.log")}}, true},
      {"proxy host without port", dir.filePath("proxy.ini"),
       {{"proxyHost", "127.0.0.1"}, {"ephHost", "127.0.0.1"}, {"ephPort", "1"},
        {"logFile", dir.filePath("proxy.log")}}, true},
      {"log file that cannot be opened", dir.filePath("nolog.ini"),
       {{"logFile", dir.filePath("plain/wux.log")}, {"clkPort", "0"}}, false},
  };
  for (const Case& c : cases) {
    if (!c.keys.isEmpty()) writeConf(c.conf, c.keys);
    Headless wux(c.conf);
    if (c.logs) {
      EXPECT_TRUE(waitForFile(c.keys.value("logFile"), "============ Start WUX ============", kStartMs)) << c.name;
    }
    EXPECT_TRUE(wux.runsFor(kSurviveMs)) << c.name;
    wux.proc.terminate();
    EXPECT_TRUE(wux.proc.waitForFinished(5000)) << c.name;
    EXPECT_EQ(wux.proc.readAllStandardOutput(), QByteArray()) << c.name;
    EXPECT_EQ(wux.proc.readAllStandardError(), QByteArray()) << c.name;
  }
  EXPECT_TRUE(QFileInfo(dir.filePath("folder.ini")).isDir());
}

// Window mode of the same binary (offscreen): the window reads the configuration and,
// with auto start stored, builds and starts the engine itself.
TEST(WindowMode, AutoStartRunsTheEngine) {
  ASSERT_TRUE(QFile::exists(kWux)) << "build the wux target first";
  QTemporaryDir dir;
  const QString conf = dir.filePath("window.ini");
  const QString log = dir.filePath("window.log");
  writeConf(conf, {{"logFile", log}, {"clkPort", "0"}, {"autoStart", "2"}});

  QProcess wux;
  QProcessEnvironment env = noDisplay();
  env.insert("QT_QPA_PLATFORM", "offscreen");
  wux.setProcessEnvironment(env);
  wux.start(kWux, {conf});  // the single-argument rule
  ASSERT_TRUE(wux.waitForStarted(5000));
  EXPECT_TRUE(waitForFile(log, "============ Start WUX ============", kStartMs));
  EXPECT_EQ(wux.state(), QProcess::Running);
  wux.terminate();
  if (!wux.waitForFinished(5000)) {
    wux.kill();
    wux.waitForFinished(5000);
  }
  // Auto start saved the options first.
  EXPECT_EQ(QSettings(conf, QSettings::IniFormat).value("startTab").toString(), "0");
}
