// Output files through writes that fail for a while, as on a full disk: the
// correction file, Clock RINEX and SP3 lose the lines written while the fault
// lasts and nothing else. Every file begins with its header, no line is cut,
// and writing goes on once the fault is over.
//
// The fault is a file size limit (RLIMIT_FSIZE) on this process: a write that
// would grow a file past it is cut short there or fails (EFBIG), as on a full
// disk, and unlike permissions it binds root too. It holds for every file of
// the process, so it is set only around the writes of the step under test.
#include <csignal>
#include <functional>
#include <memory>

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

#include <sys/resource.h>

#include "engine/wuxcaster.h"
#include "engine/wuxrinex.h"
#include "engine/wuxsp3.h"
#include "gnss/wuxutils.h"
#include "tests/common/testconf.h"

namespace {

// No file of this process grows past the limit while the object lives.
// SIGXFSZ, which would end the process at such a write, is ignored meanwhile.
class t_fileSizeLimit {
 public:
  explicit t_fileSizeLimit(qint64 bytes) {
    ::getrlimit(RLIMIT_FSIZE, &_saved);
    _handler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit limit = _saved;
    limit.rlim_cur = rlim_t(bytes);
    _set = ::setrlimit(RLIMIT_FSIZE, &limit) == 0;
  }
  ~t_fileSizeLimit() {
    ::setrlimit(RLIMIT_FSIZE, &_saved);
    std::signal(SIGXFSZ, _handler);
  }
  t_fileSizeLimit(const t_fileSizeLimit&) = delete;
  t_fileSizeLimit& operator=(const t_fileSizeLimit&) = delete;
  bool set() const { return _set; }

 private:
  rlimit _saved{};
  void (*_handler)(int) = SIG_DFL;
  bool _set = false;
};

QString freshDir() {
  const QString dir = testconf::uniqueName("faults");
  QDir().mkpath(dir);
  return dir;
}

QMap<QString, QByteArray> filesOf(const QString& dir) {
  QMap<QString, QByteArray> out;
  for (const QString& name : QDir(dir).entryList(QDir::Files, QDir::Name)) {
    QFile f(dir + "/" + name);
    out[name] = f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<unreadable>");
  }
  return out;
}

// Size of the file written last: the files' names grow with their epochs.
qint64 sizeOfNewestFile(const QString& dir) {
  const QFileInfoList files = QDir(dir).entryInfoList(QDir::Files, QDir::Name);
  return files.isEmpty() ? 0 : files.last().size();
}

// Writes one satellite record into the writer under test.
using t_write = std::function<void(int week, double sec, const QString& prn)>;

NEWMAT::ColumnVector preciseRecord(double sec) {
  NEWMAT::ColumnVector xx(14);
  xx = 0.0;
  xx(1) = 22354452.213;  // m
  xx(2) = -13767325.289;
  xx(3) = 1772434.231;
  xx(4) = sec * 1e-9;    // s, a clock that tells the epochs apart
  return xx;
}

template <class Writer>
t_write rotating(const QString& dir, const char* ext) {
  auto writer = std::make_shared<Writer>("WUX", ext, dir, "1 min", 0);
  return [writer](int week, double sec, const QString& prn) {
    writer->write(week, sec, prn, preciseRecord(sec));
  };
}

t_write correctionFile(const QString& dir) {
  auto caster = std::make_shared<t_wuxcaster>("", dir + "/corr_1.txt", 1);
  return [caster](int week, double sec, const QString& prn) {
    caster->printAscii(QString::asprintf("  %d %.1f %s  11    1.234  0.5 -0.25 0.125\n", week, sec,
                                         prn.toLatin1().constData()));
  };
}

}  // namespace

TEST(WuxFileFaults, WritesFailingThenWorkingAgainLoseOnlyTheirOwnLines) {
  struct step {
    int minute;
    double second;
    // Per satellite: '.' written, 'p' under a fault that lets the file grow a
    // few bytes (a write cut short), 'f' under one that leaves 16 bytes to
    // every file (a new file gets a piece of its header).
    const char* faults;
  };
  // 1-minute files: faults within a file, a file started right after one, a
  // change of file while one lasts, an epoch whose first or last record is
  // lost, and the files after them.
  const step steps[] = {{11, 30, ".."}, {11, 45, "pp"}, {12, 0, ".."}, {12, 15, ".f"},
                        {12, 30, "ff"}, {13, 0, "ff"},  {13, 30, ".."}, {13, 45, "f."},
                        {14, 0, ".."}};
  const char* const prns[] = {"G02", "G05"};

  struct row {
    const char* name;
    std::function<t_write(const QString& dir)> make;
    QByteArray trailer;  // of a file left when the epochs move on
  };
  const row rows[] = {
      {"correction file", correctionFile, ""},
      {"Clock RINEX", [](const QString& d) { return rotating<wuxRinex>(d, ".clk"); }, ""},
      {"SP3", [](const QString& d) { return rotating<wuxSP3>(d, ".sp3"); }, "EOF\n"},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    testconf::useConfig({{"fileAppend", "0"}});
    // The same writer without faults, given only the records written while
    // there was none: what the faulty run's files must hold.
    const QString dir = freshDir();
    const QString refDir = freshDir();
    const t_write write = r.make(dir);
    const t_write reference = r.make(refDir);
    QString leftInFault;  // the rotating file that was left while a fault lasted
    for (const step& s : steps) {
      int week = 0;
      double sec = 0.0;
      GPSweekFromYMDhms(2009, 12, 7, 13, s.minute, s.second, week, sec);
      for (int i = 0; i < 2; ++i) {
        const char fault = s.faults[i];
        if (fault == '.') {
          write(week, sec, prns[i]);
          reference(week, sec, prns[i]);
          continue;
        }
        const QStringList before = QDir(dir).entryList(QDir::Files, QDir::Name);
        {
          t_fileSizeLimit limit(fault == 'p' ? sizeOfNewestFile(dir) + 10 : 16);
          ASSERT_TRUE(limit.set());
          write(week, sec, prns[i]);
        }
        if (QDir(dir).entryList(QDir::Files, QDir::Name) != before) leftInFault = before.last();
      }
    }
    // Both writers are still alive: the last files are open, without trailer.
    QMap<QString, QByteArray> want = filesOf(refDir);
    if (!leftInFault.isEmpty()) want[leftInFault].chop(r.trailer.size());
    const QMap<QString, QByteArray> got = filesOf(dir);
    EXPECT_EQ(got.keys(), want.keys());
    for (auto it = want.constBegin(); it != want.constEnd(); ++it) {
      EXPECT_EQ(got.value(it.key()).toStdString(), it.value().toStdString()) << it.key().toStdString();
    }
  }
}

// A change of file while the disk takes 2 more bytes: the SP3 file left then
// ends with its last whole record, not with a piece of "EOF".
TEST(WuxFileFaults, TrailerCutShortIsTakenOffAgain) {
  testconf::useConfig({{"fileAppend", "0"}});
  const QString dir = freshDir();
  wuxSP3 sp3("WUX", ".sp3", dir, "1 min", 0);
  sp3.write(1561, 133890.0, "G02", preciseRecord(0.0));  // 13:11:30
  const QByteArray records = filesOf(dir).value("WUX15611_N11.sp3");
  {
    t_fileSizeLimit limit(records.size() + 2);
    ASSERT_TRUE(limit.set());
    sp3.write(1561, 133920.0, "G02", preciseRecord(0.0));  // 13:12:00, the next file
  }
  sp3.write(1561, 133950.0, "G02", preciseRecord(0.0));
  EXPECT_EQ(filesOf(dir).value("WUX15611_N11.sp3").toStdString(), records.toStdString());
  EXPECT_TRUE(filesOf(dir).value("WUX15611_N12.sp3").startsWith("#aP2009 12 07 13 12  0.00000000"));
}
