// Configuration store: defaults, preservation, check states, permissions, threads, file name.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <atomic>
#include <thread>

#include <QDeadlineTimer>
#include <QThread>

#include <sys/stat.h>

#include "engine/wuxapp.h"
#include "engine/wuxsettings.h"
#include "tests/common/testconf.h"

namespace {
// Points the application at a throwaway ini file, builds wuxSettings stores on it and checks what
// they leave behind. testconf::useConfig or app()->setConfFileName chooses the file, and that has
// to happen before a store is constructed. Many stores live in an inner block, so their scope has
// ended before the file is inspected through plain QSettings, the file mode or a later store. The
// chosen name belongs to the one application object, so the tests share it and each sets its own.
int fileMode(const QString& name) {
  struct stat st {};
  return ::stat(QFile::encodeName(name).constData(), &st) == 0 ? int(st.st_mode & 0777) : -1;
}
// The tests use the result without a null check, so the running application object must be a
// wuxApp.
wuxApp* app() { return qobject_cast<wuxApp*>(QCoreApplication::instance()); }
}  // namespace

TEST(WuxSettings, EmptyOrMissingFileReceivesEveryDefault) {
  const auto& defaults = wuxSettingsDefaults();
  // The count and the fixed positions pin the order of the list as well as its content.
  ASSERT_EQ(defaults.size(), 107);
  EXPECT_EQ(defaults.first().first, "proxyHost");
  EXPECT_EQ(defaults[10].first, "outHost1");
  EXPECT_EQ(defaults[16].first, "outFile_1");
  EXPECT_EQ(defaults.last().first, "startTab");

  for (bool createEmpty : {false, true}) {
    const QString name = testconf::useConfig();
    if (createEmpty) {
      QFile f(name);
      ASSERT_TRUE(f.open(QIODevice::WriteOnly));
      // Section headers without a key still count as empty, so the defaults are expected here too.
      f.write("[General]\n\n[Other]\n");
    }
    { wuxSettings s; }
    // Plain QSettings shows what is stored, not what wuxSettings might answer by itself.
    QSettings raw(name, QSettings::IniFormat);
    EXPECT_EQ(raw.allKeys().size(), 107) << createEmpty;
    EXPECT_FALSE(raw.contains("font"));
    EXPECT_EQ(raw.value("refSys_10").toString(), "IGS05");
    EXPECT_EQ(raw.value("trafo_oy").toString(), "0.005390");
    EXPECT_EQ(raw.value("rnxIntr").toString(), "1 min");
    EXPECT_EQ(raw.value("samplEph").toInt(), 5);
    EXPECT_EQ(fileMode(name), 0600);
  }
}

TEST(WuxSettings, FileWithAnyKeyGetsNoDefaults) {
  const QString name = testconf::useConfig({{"font", "Sans,10"}});
  wuxSettings s;
  // One stored key is enough to stop the defaults, even "font", which is not among them. Absent
  // keys then read as "" and 0.
  EXPECT_EQ(s.allKeys().size(), 1);
  EXPECT_EQ(s.value("refSys_1").toString(), "");
  EXPECT_EQ(s.value("clkPort").toInt(), 0);
}

TEST(WuxSettings, OnlyTwoIsAChecked) {
  struct Case { const char* stored; bool checked; } cases[] = {
      {"2", true}, {"0", false}, {"1", false}, {"true", false}, {"", false}, {"2.0", false}};
  for (const auto& c : cases) {
    testconf::useConfig({{"fileAppend", c.stored}});
    wuxSettings s;
    // Qt::Checked is 2. "true", "" and "2.0" do not convert to an integer and give 0, so they
    // count as unchecked.
    EXPECT_EQ(s.value("fileAppend").toInt() == Qt::Checked, c.checked) << c.stored;
  }
}

TEST(WuxSettings, WritesCreateFoldersAndStayOwnerOnly) {
  const QString name = testconf::uniqueName("nested") + "/a/b/WUX.ini";
  app()->setConfFileName(name);
  { wuxSettings s; s.setValue("password1", "secret"); }
  ASSERT_TRUE(QFile::exists(name));
  // Opens the file to group and others, so the next store has to take those rights away again.
  QFile::setPermissions(name, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadOther | QFile::ReadGroup);
  { wuxSettings s; s.setValue("password2", "other"); }
  EXPECT_EQ(fileMode(name), 0600);
  wuxSettings s;
  EXPECT_EQ(s.value("password1").toString(), "secret");
}

TEST(WuxSettings, ValueWrittenIsSeenByLaterStores) {
  testconf::useConfig();
  { wuxSettings s; s.setValue("clkPort", "7777"); }
  wuxSettings s;
  EXPECT_EQ(s.value("clkPort").toInt(), 7777);
}

// The engine thread and the ephemeris client construct stores while the window saves: each
// thread uses its own store objects, and a value saved in one thread is seen by every store
// constructed afterwards in another.
TEST(WuxSettings, StoresInSeveralThreadsAtOnce) {
  testconf::useConfig();
  { wuxSettings s; }  // defaults written
  std::atomic<bool> stop{false};
  std::atomic<int> reads{0};
  auto reader = [&]() {
    while (!stop) {
      wuxSettings s;
      const int port = s.value("clkPort").toInt();
      // 0 stands for the state before the first save; otherwise only 7000 to 7049 are written, so
      // another number would mean a damaged read.
      EXPECT_TRUE(port == 0 || (port >= 7000 && port < 7050)) << port;
      ++reads;
    }
  };
  std::thread a(reader), b(reader);
  for (int i = 0; i < 50; ++i) {
    wuxSettings s;
    s.setValue("clkPort", QString::number(7000 + i));
  }
  // The time limit turns a stalled reader into a failed count below instead of an endless wait.
  QDeadlineTimer deadline(5000);
  while (reads < 20 && !deadline.hasExpired()) QThread::msleep(1);
  // Must come before the joins, because the readers leave their loop only when they see it.
  stop = true;
  a.join();
  b.join();
  EXPECT_GE(reads.load(), 20);

  int seen = -1;
  std::thread later([&seen]() { seen = wuxSettings().value("clkPort").toInt(); });
  later.join();
  // The last pass of the loop stored 7000 + 49.
  EXPECT_EQ(seen, 7049);
}

TEST(WuxApp, ConfFileNameRules) {
  // HOME is process-wide, so it is saved here and put back before the relative name is tried.
  const QByteArray oldHome = qgetenv("HOME");
  qputenv("HOME", "/home/tester");
  app()->setConfFileName("");
  EXPECT_EQ(app()->confFileName(), "/home/tester/.config/UQX/WUX.ini");
  qunsetenv("HOME");
  app()->setConfFileName("");
  EXPECT_EQ(app()->confFileName(), "/.config/UQX/WUX.ini");
  qputenv("HOME", oldHome);
  app()->setConfFileName("my.ini");
  EXPECT_EQ(app()->confFileName(), "my.ini");
  EXPECT_EQ(QFileInfo(app()->confFileName()).absoluteFilePath(), QDir::current().absoluteFilePath("my.ini"));
}

TEST(WuxSettings, PermissionsAreOnlyTakenAwayAndFoldersLeftAlone) {
  // The expected mode is the old one masked with 0600: 0644 loses its read bits for others, while
  // 0400 does not gain owner write.
  struct Case { int before; int after; } cases[] = {{0644, 0600}, {0666, 0600}, {0600, 0600}, {0400, 0400}};
  for (const Case& c : cases) {
    const QString name = testconf::useConfig({{"clkPort", "1"}});
    ::chmod(QFile::encodeName(name).constData(), c.before);
    { wuxSettings s; }
    EXPECT_EQ(fileMode(name), c.after) << std::oct << c.before;
  }

  // A folder where the file should be: no defaults written, the folder keeps its rights.
  const QString folder = testconf::uniqueName("folder.ini");
  QDir().mkpath(folder);
  ::chmod(QFile::encodeName(folder).constData(), 0755);
  app()->setConfFileName(folder);
  {
    wuxSettings s;
    EXPECT_TRUE(s.allKeys().isEmpty());
  }
  EXPECT_TRUE(QFileInfo(folder).isDir());
  EXPECT_EQ(fileMode(folder), 0755);
}
