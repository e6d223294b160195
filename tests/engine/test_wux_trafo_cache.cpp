// The "Custom" transformation keeps its parameters between calls only while
// the configuration file stays as it was: a value saved meanwhile, by any
// means, must be used by the very next call.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <QFile>
#include <QSettings>
#include <QThread>

#include <functional>

#include "engine/wuxapp.h"
#include "engine/wuxsettings.h"
#include "test_wux_support.h"
#include "tests/common/testconf.h"

namespace {

NEWMAT::ColumnVector origin() {
  NEWMAT::ColumnVector v(3);
  v = 0.0;
  return v;
}

// With only trafo_dx set (scale and rotations 0) the origin moves to (dx, 0, 0).
double customShift(t_wux& engine) {
  NEWMAT::ColumnVector x = origin();
  t_wuxTestAccess::crdTrafo(engine, 1900, x, "Custom");
  EXPECT_EQ(x(2), 0.0);
  EXPECT_EQ(x(3), 0.0);
  return x(1);
}

// Sets a file's modification time `secondsAgo` into the past (its change time
// stays the present, as for any change).
void ageFile(const QString& name, int secondsAgo) {
  struct stat st;
  ASSERT_EQ(::stat(QFile::encodeName(name).constData(), &st), 0);
  struct timespec times[2] = {st.st_atim, st.st_mtim};
  times[0].tv_sec -= secondsAgo;
  times[1].tv_sec -= secondsAgo;
  ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(name).constData(), times, 0), 0);
}

struct Case {
  const char* name;
  // Changes the configuration after the first call; returns the dx expected next (m).
  std::function<double(const QString& conf)> change;
};

}  // namespace

TEST(WuxTrafoCache, SavedCustomValuesApplyAtTheNextCall) {
  const Case cases[] = {
      {"saved by a store, same text length",
       [](const QString&) {
         wuxSettings s;
         s.setValue("trafo_dx", "0.75");
         return 0.75;
       }},
      {"saved by a store, longer text",
       [](const QString&) {
         wuxSettings s;
         s.setValue("trafo_dx", "1.125");
         return 1.125;
       }},
      {"key removed by a store",
       [](const QString&) {
         wuxSettings s;
         s.remove("trafo_dx");
         return 0.0;
       }},
      {"rewritten outside, modification time put back",
       [](const QString& conf) {
         struct stat st;
         ::stat(QFile::encodeName(conf).constData(), &st);
         {
           QSettings other(conf, QSettings::IniFormat);
           other.setValue("trafo_dx", "0.50");
         }
         const struct timespec times[2] = {st.st_atim, st.st_mtim};
         ::utimensat(AT_FDCWD, QFile::encodeName(conf).constData(), times, 0);
         return 0.5;
       }},
      {"another configuration file",
       [](const QString&) {
         testconf::useConfig({{"clkPort", "0"}, {"trafo_dx", "2.5"}});
         return 2.5;
       }},
  };
  for (const Case& c : cases) {
    const QString conf = testconf::useConfig({{"clkPort", "0"}, {"trafo_dx", "0.25"}});
    t_wux engine;
    // An old file whose last change lies well before the read: its values are kept.
    ageFile(conf, 10);
    QThread::msleep(100);
    EXPECT_EQ(customShift(engine), 0.25) << c.name;
    EXPECT_EQ(customShift(engine), 0.25) << c.name;
    const double expected = c.change(conf);
    EXPECT_EQ(customShift(engine), expected) << c.name;
    EXPECT_EQ(customShift(engine), expected) << c.name;
  }
}

TEST(WuxTrafoCache, FileWrittenJustBeforeAReadIsReadAgain) {
  // Two saves within one tick of the file-time clock can leave equal stamps:
  // values read right after a change must not be trusted for the next call.
  const QString conf = testconf::useConfig({{"clkPort", "0"}, {"trafo_dx", "0.25"}});
  t_wux engine;
  for (const char* v : {"0.50", "0.75", "0.25"}) {
    {
      wuxSettings s;
      s.setValue("trafo_dx", v);
    }
    EXPECT_EQ(customShift(engine), QString(v).toDouble()) << v;
  }
}
