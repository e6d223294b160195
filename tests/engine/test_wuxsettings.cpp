// Configuration store: defaults, preservation, check states, permissions, file name.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>

#include "engine/wuxapp.h"
#include "engine/wuxsettings.h"
#include "tests/common/testconf.h"

namespace {
int fileMode(const QString& name) {
  struct stat st {};
  return ::stat(QFile::encodeName(name).constData(), &st) == 0 ? int(st.st_mode & 0777) : -1;
}
wuxApp* app() { return qobject_cast<wuxApp*>(QCoreApplication::instance()); }
}  // namespace

TEST(WuxSettings, EmptyOrMissingFileReceivesEveryDefault) {
  const auto& defaults = wuxSettingsDefaults();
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
      f.write("[General]\n\n[Other]\n");
    }
    { wuxSettings s; }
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
    EXPECT_EQ(s.value("fileAppend").toInt() == Qt::Checked, c.checked) << c.stored;
  }
}

TEST(WuxSettings, WritesCreateFoldersAndStayOwnerOnly) {
  const QString name = testconf::uniqueName("nested") + "/a/b/WUX.ini";
  app()->setConfFileName(name);
  { wuxSettings s; s.setValue("password1", "secret"); }
  ASSERT_TRUE(QFile::exists(name));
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

TEST(WuxApp, ConfFileNameRules) {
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
