// Rotating output files: interval naming and close epochs, sampling, rotation,
// stray epochs and other runs' files, append mode, paths and unwritable
// directories.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <functional>
#include <iomanip>
#include <memory>

#include <unistd.h>

#include "engine/wuxoutf.h"
#include "engine/wuxrinex.h"
#include "engine/wuxsp3.h"
#include "gnss/wuxutils.h"
#include "tests/common/testconf.h"

namespace {

// Writes "H" as header, the satellite id as record and "T" as trailer, so that
// the base's decisions show in the file contents.
class recordingOutf : public wuxoutf {
 public:
  using wuxoutf::wuxoutf;
  int write(int week, double sec, const QString& prn, const NEWMAT::ColumnVector& xx) override {
    const int rc = wuxoutf::write(week, sec, prn, xx);
    if (rc == 0) {
      _out << prn.toStdString() << '\n';
      flushLines();
    }
    return rc;
  }
  QByteArray fileName() const { return _fName; }
  QDateTime closeEpoch() const { return _closeEpoch; }

 protected:
  // The base calls this when it starts a file, but not when it continues an existing one, so the
  // number of "H" lines shows which happened.
  void writeHeader(const QDateTime&) override { _out << "H\n"; }
  // The trailer has to be written before the base closes the stream. At destruction the base
  // destructor cannot reach this override, since the derived part is already gone by then; only
  // rotation leaves a "T".
  void closeFile() override {
    _out << "T\n";
    wuxoutf::closeFile();
  }
};

// The returned path has no trailing separator, so tests that pass it unchanged also check that the
// writer inserts one.
QString freshDir() {
  const QString dir = testconf::uniqueName("outf");
  QDir().mkpath(dir);
  return dir;
}

// A file that cannot be opened gives the marker, so it is never mistaken for an empty file.
std::string contents(const QString& name) {
  QFile f(name);
  return f.open(QIODevice::ReadOnly) ? f.readAll().toStdString() : std::string("<missing>");
}

// Sorting by name gives a fixed order, which the comparisons with literal lists rely on.
QStringList filesIn(const QString& dir) { return QDir(dir).entryList(QDir::Files, QDir::Name); }

struct gpsTime {
  int week;
  double sec;  // s of week
};

// The conversion fills week and second through references. For example, 2009-12-07 13:11:30 gives
// week 1561 and second 133890.
gpsTime at(int y, int mo, int d, int h, int mi, double s) {
  gpsTime t{};
  GPSweekFromYMDhms(y, mo, d, h, mi, s, t.week, t.sec);
  return t;
}

// recordingOutf writes only the satellite id, so the element values have no influence on the
// expected contents.
const NEWMAT::ColumnVector kRecord(14);

// The time specification is given explicitly so that expected epochs do not depend on the time
// zone of the machine.
QDateTime utc(int y, int mo, int d, int h, int mi) {
  return QDateTime(QDate(y, mo, d), QTime(h, mi, 0), Qt::UTC);
}

// A precise record whose values tell the epochs apart.
NEWMAT::ColumnVector recordAt(const gpsTime& t) {
  NEWMAT::ColumnVector xx(14);
  xx = 0.0;
  xx(1) = 22354452.213;  // m
  xx(2) = -13767325.289;
  xx(3) = 1772434.231;
  xx(4) = t.sec * 1e-9;  // s
  return xx;
}

// A rotating writer in dir with the given interval, every epoch sampled.
using t_makeWriter = std::function<std::unique_ptr<wuxoutf>(const QString& dir, const char* interval)>;

template <class Writer>
t_makeWriter writerOf(const char* extension) {
  return [extension](const QString& dir, const char* interval) {
    return std::make_unique<Writer>("WUX", extension, dir, interval, 0);
  };
}

}  // namespace

// Naming example: first record at 2009-12-07 13:11:30, a Monday of GPS week 1561
// (86400 s + 13:11:30 = 133890 s of week).
TEST(WuxOutf, NamingExampleForEveryOfferedInterval) {
  // The digit after the week is the day of week, the letter is the hour counted from A (N is 13),
  // and the number is the minute at which the slot starts. At 13:11 with 5 minutes, the slot
  // starts at 10 and closes at 13:15.
  testconf::useConfig();
  struct row {
    const char* interval;
    const char* file;
    QDateTime close;
  };
  const row rows[] = {
      {"1 min", "WUX15611_N11.clk", utc(2009, 12, 7, 13, 12)},
      {"2 min", "WUX15611_N10.clk", utc(2009, 12, 7, 13, 12)},
      {"5 min", "WUX15611_N10.clk", utc(2009, 12, 7, 13, 15)},
      {"10 min", "WUX15611_N10.clk", utc(2009, 12, 7, 13, 20)},
      {"15 min", "WUX15611_N00.clk", utc(2009, 12, 7, 13, 15)},
      {"30 min", "WUX15611_N00.clk", utc(2009, 12, 7, 13, 30)},
      {"1 hour", "WUX15611_N.clk", utc(2009, 12, 7, 14, 0)},
      {"1 day", "WUX15611.clk", utc(2009, 12, 8, 0, 0)},
  };
  for (const row& r : rows) {
    const QString dir = freshDir();
    // Here the path already ends in a separator, and the expected name shows that no second one is
    // added.
    recordingOutf out("WUX", ".clk", dir + "/", r.interval, 0);
    ASSERT_EQ(out.write(1561, 133890.0, "G02", kRecord), 0);
    EXPECT_EQ(out.fileName(), QFile::encodeName(dir + "/" + r.file)) << r.interval;
    EXPECT_EQ(out.closeEpoch(), r.close) << r.interval;
    // QDateTime compares instants, so the equality above could hold for a different time
    // specification; this checks the specification itself.
    EXPECT_EQ(out.closeEpoch().timeSpec(), Qt::UTC) << r.interval;
    EXPECT_EQ(filesIn(dir), QStringList{r.file}) << r.interval;
    // No "T" yet, because the file is still open when it is read.
    EXPECT_EQ(contents(dir + "/" + r.file), "H\nG02\n") << r.interval;
  }
}

// The static naming function is called directly, without a writer or files. At 23:50 with 15
// minutes, the slot starts at 45 and its close carries over to midnight of the next day, which at
// a year's end also changes the year.
TEST(WuxOutf, SlotSuffixAndCloseEpochAtHourAndDayEnds) {
  struct row {
    const char* interval;
    QDateTime epoch;
    const char* suffix;
    QDateTime close;
  };
  const row rows[] = {
      {"1 min", utc(2009, 12, 7, 0, 0), "_A00", utc(2009, 12, 7, 0, 1)},
      {"1 min", utc(2009, 12, 7, 13, 59), "_N59", utc(2009, 12, 7, 14, 0)},
      {"15 min", utc(2009, 12, 7, 23, 50), "_X45", utc(2009, 12, 8, 0, 0)},
      {"15 min", utc(2009, 12, 7, 13, 15), "_N15", utc(2009, 12, 7, 13, 30)},
      {"1 hour", utc(2009, 12, 31, 23, 5), "_X", utc(2010, 1, 1, 0, 0)},
      {"1 day", utc(2009, 12, 31, 0, 0), "", utc(2010, 1, 1, 0, 0)},
      // A count that does not divide 60: slots of 7 minutes, the last one runs to the hour.
      {"7 min", utc(2009, 12, 7, 13, 6), "_N00", utc(2009, 12, 7, 13, 7)},
      {"7 min", utc(2009, 12, 7, 13, 55), "_N53", utc(2009, 12, 7, 14, 0)},
      // Minutes 49 to 52 lie past the last whole slot and before 60 - 7: a slot of their own.
      {"7 min", utc(2009, 12, 7, 13, 50), "_N49", utc(2009, 12, 7, 13, 53)},
      // Other texts without "min" take the daily rule.
      {"2 hours", utc(2009, 12, 7, 13, 11), "", utc(2009, 12, 8, 0, 0)},
      // A minute count below 1 or no number is taken as 1 minute (must not loop).
      {"0 min", utc(2009, 12, 7, 13, 11), "_N11", utc(2009, 12, 7, 13, 12)},
      {"-5 min", utc(2009, 12, 7, 13, 11), "_N11", utc(2009, 12, 7, 13, 12)},
      {"x min", utc(2009, 12, 7, 13, 11), "_N11", utc(2009, 12, 7, 13, 12)},
      {"min", utc(2009, 12, 7, 13, 11), "_N11", utc(2009, 12, 7, 13, 12)},
  };
  for (const row& r : rows) {
    QDateTime close;
    // One call returns the suffix and stores the close epoch through the pointer, so both always
    // describe the same slot.
    EXPECT_EQ(wuxoutf::nextEpochStr(r.epoch, r.interval, &close), r.suffix)
        << r.interval << " " << r.epoch.toString().toStdString();
    EXPECT_EQ(close, r.close) << r.interval << " " << r.epoch.toString().toStdString();
  }
  // The close epoch is optional: a null pointer asks for the suffix alone.
  EXPECT_EQ(wuxoutf::nextEpochStr(utc(2009, 12, 7, 13, 11), "15 min", nullptr), "_N00");
}

// GPS weeks start on Sunday, so 2009-12-13 belongs to week 1562 with day digit 0, although the
// Saturday before it is still day 6 of week 1561.
TEST(WuxOutf, SundayIsDayZeroOfTheNextWeek) {
  testconf::useConfig();
  const QString dir = freshDir();
  recordingOutf out("WUX", ".sp3", dir, "1 day", 0);
  const gpsTime t = at(2009, 12, 13, 0, 0, 0);  // a Sunday
  ASSERT_EQ(t.week, 1562);
  out.write(t.week, t.sec, "G01", kRecord);
  EXPECT_EQ(filesIn(dir), QStringList{"WUX15620.sp3"});
}

// With a sampling of 30 s, only seconds of week that are multiples of 30 are accepted: 86430 is
// 2881 x 30, while 86445.5 lies halfway to the next multiple and gives -1.
TEST(WuxOutf, SamplingSkipsWithoutOpeningAnything) {
  testconf::useConfig();
  const QString dir = freshDir();
  recordingOutf out("WUX", ".clk", dir, "1 day", 30);
  const int week = 1561;
  EXPECT_EQ(out.write(week, 86445.5, "G01", kRecord), -1);
  EXPECT_TRUE(filesIn(dir).isEmpty());
  // An invalid close epoch shows that the skipped record did not start an interval either.
  EXPECT_FALSE(out.closeEpoch().isValid());
  for (double sec : {86430.0, 86460.0, 86490.0}) {
    EXPECT_EQ(out.write(week, sec, "G02", kRecord), 0) << sec;
  }
  // Skipping works the same with a file already open: G03 must not appear in it.
  EXPECT_EQ(out.write(week, 86445.5, "G03", kRecord), -1);
  EXPECT_EQ(contents(dir + "/WUX15611.clk"), "H\nG02\nG02\nG02\n");

  const QString dirAll = freshDir();
  // A sampling of 0 turns the filter off, so even epochs one millisecond apart are all written.
  recordingOutf every("WUX", ".clk", dirAll, "1 day", 0);
  for (double sec : {86430.0, 86445.5, 86445.501}) {
    EXPECT_EQ(every.write(week, sec, "G04", kRecord), 0) << sec;
  }
  EXPECT_EQ(contents(dirAll + "/WUX15611.clk"), "H\nG04\nG04\nG04\n");
}

TEST(WuxOutf, RotatesAtCloseEpochAndSkipsEmptyIntervalsAfterPause) {
  testconf::useConfig();
  const QString dir = freshDir();
  {
    recordingOutf out("WUX", ".clk", dir, "15 min", 0);
    const gpsTime t1 = at(2009, 12, 7, 13, 11, 30);
    const gpsTime t2 = at(2009, 12, 7, 13, 14, 59.5);
    const gpsTime t3 = at(2009, 12, 7, 13, 15, 0);
    const gpsTime late = at(2009, 12, 7, 14, 47, 10);  // after a pause of 1.5 hours
    out.write(t1.week, t1.sec, "A", kRecord);
    out.write(t2.week, t2.sec, "B", kRecord);
    out.write(t3.week, t3.sec, "C", kRecord);
    out.write(late.week, late.sec, "E", kRecord);
    EXPECT_EQ(out.closeEpoch(), utc(2009, 12, 7, 15, 0));
  }
  EXPECT_EQ(filesIn(dir), (QStringList{"WUX15611_N00.clk", "WUX15611_N15.clk", "WUX15611_O45.clk"}));
  EXPECT_EQ(contents(dir + "/WUX15611_N00.clk"), "H\nA\nB\nT\n");
  EXPECT_EQ(contents(dir + "/WUX15611_N15.clk"), "H\nC\nT\n");
  // Deleting the writer closes the last file without the subclass's trailer.
  EXPECT_EQ(contents(dir + "/WUX15611_O45.clk"), "H\nE\n");
}

// A record in scientific notation, as a Clock RINEX record leaves the stream, then a
// new file: the base's fixed notation must replace scientific, not join it (both
// together print hexadecimal floating point).
TEST(WuxOutf, EachFileStartsInFixedNotationWhateverTheLastRecordLeft) {
  class scientificRecords : public wuxoutf {
   public:
    using wuxoutf::wuxoutf;
    int write(int week, double sec, const QString& prn, const NEWMAT::ColumnVector& xx) override {
      const int rc = wuxoutf::write(week, sec, prn, xx);
      if (rc == 0) _out << std::scientific << 1.5 << '\n';
      return rc;
    }

   protected:
    void writeHeader(const QDateTime&) override { _out << std::setprecision(2) << 1.5 << '\n'; }
  };
  testconf::useConfig();
  const QString dir = freshDir();
  {
    scientificRecords out("WUX", ".clk", dir, "1 min", 0);
    const gpsTime t1 = at(2009, 12, 7, 13, 11, 30);
    const gpsTime t2 = at(2009, 12, 7, 13, 12, 0);
    out.write(t1.week, t1.sec, "A", kRecord);
    out.write(t2.week, t2.sec, "B", kRecord);
  }
  EXPECT_EQ(contents(dir + "/WUX15611_N11.clk"), "1.50\n1.50e+00\n");
  EXPECT_EQ(contents(dir + "/WUX15611_N12.clk"), "1.50\n1.50e+00\n");
}

// What a writer of make's kind writes into a file of its own from the records
// that text names, one a line: "H" is the file's header, "T" its trailer, any
// other line the record of steps with that satellite id (one each). A text
// that does not begin with "H" is another run's file, as it stands.
template <class t_step>
std::string rendered(const t_makeWriter& make, const char* interval, const QList<t_step>& steps,
                     const std::string& text) {
  if (text.rfind("H\n", 0) != 0) return text;
  const QString dir = freshDir();
  {
    const std::unique_ptr<wuxoutf> out = make(dir, interval);
    gpsTime last{};
    for (const QString& line : QString::fromStdString(text).split('\n', Qt::SkipEmptyParts)) {
      if (line == "H") continue;
      if (line == "T") {  // a record two days on closes the file
        out->write(last.week, last.sec + 2 * 86400.0, "G01", recordAt(last));
        continue;
      }
      for (const t_step& x : steps) {
        if (line == x.prn) last = x.t;
      }
      out->write(last.week, last.sec, line, recordAt(last));
    }
  }
  return contents(dir + "/" + filesIn(dir).value(0));
}

// Streams with stray epochs among the real ones, and files of other runs or
// changed behind the writer's back. A stray costs at most its own file (or a
// file set aside as ".stray"); no other run's file is touched by an earlier
// epoch; no file holds an epoch twice or out of order; every real epoch stays
// in its proper file. Monday 2009-12-07 is day 1 of GPS week 1561, the Sunday
// before it day 0.
TEST(WuxOutf, StrayEpochsCostNoRealFileAndNoFileHoldsAnEpochTwice) {
  using t_action = std::function<void(const QString& dir)>;
  struct step {
    gpsTime t;
    const char* prn;
    t_action before = {};  // done to the folder before the record comes
  };
  struct row {
    const char* name;
    const char* interval;
    const char* fileAppend;
    QMap<QString, std::string> earlier;  // an earlier run's files in the folder at the start
    QList<step> steps;
    QMap<QString, std::string> files;    // every file of the folder afterwards
    QStringList log;                     // the writer's messages, with "%1" for the folder
    // A Clock RINEX or SP3 writer instead of the recording one: each file is
    // then what that writer makes of the records its text names (see rendered).
    t_makeWriter writer = {};
  };
  const auto on = [](int d, int h, int mi, double s = 0.0) { return at(2009, 12, d, h, mi, s); };
  const gpsTime n11 = on(7, 13, 11, 30);
  const gpsTime future = at(2099, 12, 31, 23, 59, 59);  // GPS week 6260, Thursday
  const t_action appendToN11 = [](const QString& dir) {
    QFile f(dir + "/WUX15611_N11.clk");
    ASSERT_TRUE(f.open(QIODevice::Append));
    f.write("x\n");
  };
  const t_action linkN11 = [](const QString& dir) {  // the same bytes, behind a link
    ASSERT_TRUE(QFile::rename(dir + "/WUX15611_N11.clk", dir + "/elsewhere"));
    ASSERT_TRUE(QFile::link(dir + "/elsewhere", dir + "/WUX15611_N11.clk"));
  };
  const char* const outOfOrder = "Epoch out of order left out: %1/";
  const char* const notOurs = "Earlier epoch left out, file not of this run: %1/";
  const char* const setAside = "Stray epochs set aside: %1/";
  const auto msg = [](const char* text, const char* file) { return QString(text) + file; };
  // A stray ahead within the open hour's file, then real epochs, one with two satellites.
  const QList<step> aheadWithinTheFile = {
      {on(7, 13, 40), "A"}, {on(7, 13, 58), "S"}, {on(7, 13, 45), "B"}, {on(7, 13, 45), "B2"},
      {on(7, 13, 50), "C"},  {on(7, 14, 0), "D"}};
  const row rows[] = {
      {"far-future epoch, then back", "1 hour", "0", {},
       {{n11, "A"}, {future, "B"}, {on(7, 13, 12), "C"}},
       {{"WUX15611_N.clk", "H\nA\nC\n"}, {"WUX62604_X.clk", "H\nB\nT\n"}}, {}},
      {"an earlier interval of this run is continued", "1 min", "0", {},
       {{n11, "A"}, {on(7, 13, 12), "B"}, {on(7, 13, 11, 45), "C"}, {on(7, 13, 13), "D"}},
       {{"WUX15611_N11.clk", "H\nA\nC\nT\n"}, {"WUX15611_N12.clk", "H\nB\nT\n"},
        {"WUX15611_N13.clk", "H\nD\n"}}, {}},
      {"an epoch of this run's earlier file, not later than its last", "1 min", "0", {},
       {{n11, "A"}, {on(7, 13, 12), "B"}, {n11, "C"}, {on(7, 13, 11), "C"}, {on(7, 13, 13), "D"}},
       {{"WUX15611_N11.clk", "H\nA\nT\n"}, {"WUX15611_N12.clk", "H\nB\nT\n"},
        {"WUX15611_N13.clk", "H\nD\n"}},
       {msg(outOfOrder, "WUX15611_N11.clk")}},
      {"earlier epochs of the open file, each followed by a later one", "1 hour", "0", {},
       {{on(7, 13, 12), "A"}, {on(7, 13, 0), "B"}, {on(7, 13, 13), "C"}, {on(7, 13, 5), "B"},
        {on(7, 13, 14), "D"}},
       {{"WUX15611_N.clk", "H\nA\nC\nD\n"}}, {msg(outOfOrder, "WUX15611_N.clk")}},
      {"a day-early epoch into an earlier run's file, append off", "1 hour", "0",
       {{"WUX15610_N.clk", "earlier run\n"}},
       {{n11, "A"}, {on(6, 13, 30), "B"}, {on(6, 13, 40), "B"}, {on(7, 13, 12), "C"}},
       {{"WUX15610_N.clk", "earlier run\n"}, {"WUX15611_N.clk", "H\nA\nC\n"}},
       {msg(notOurs, "WUX15610_N.clk")}},
      {"a day-early epoch into an earlier run's file, append on", "1 hour", "2",
       {{"WUX15610_N.clk", "earlier run\n"}},
       {{n11, "A"}, {on(6, 13, 30), "B"}, {on(7, 13, 12), "C"}},
       {{"WUX15610_N.clk", "earlier run\n"}, {"WUX15611_N.clk", "H\nA\nC\n"}},
       {msg(notOurs, "WUX15610_N.clk")}},
      {"this run's file changed since", "1 min", "0", {},
       {{n11, "A"}, {on(7, 13, 12), "B"}, {on(7, 13, 11, 45), "C", appendToN11}, {on(7, 13, 13), "D"}},
       {{"WUX15611_N11.clk", "H\nA\nT\nx\n"}, {"WUX15611_N12.clk", "H\nB\nT\n"},
        {"WUX15611_N13.clk", "H\nD\n"}},
       {msg(notOurs, "WUX15611_N11.clk")}},
      {"this run's file replaced by a link", "1 min", "0", {},
       {{n11, "A"}, {on(7, 13, 12), "B"}, {on(7, 13, 11, 45), "C", linkN11}, {on(7, 13, 13), "D"}},
       {{"elsewhere", "H\nA\nT\n"}, {"WUX15611_N11.clk", "H\nA\nT\n"},
        {"WUX15611_N12.clk", "H\nB\nT\n"}, {"WUX15611_N13.clk", "H\nD\n"}},
       {msg(notOurs, "WUX15611_N11.clk")}},
      {"a stray ahead within the day", "1 hour", "0", {},
       {{on(7, 13, 50), "A"}, {on(7, 14, 15), "S"}, {on(7, 13, 55), "B"}, {on(7, 14, 0), "C"},
        {on(7, 14, 15), "D"}},
       {{"WUX15611_N.clk", "H\nA\nB\nT\n"}, {"WUX15611_O.clk.stray", "H\nS\nT\n"},
        {"WUX15611_O.clk", "H\nC\nD\n"}},
       {msg(setAside, "WUX15611_O.clk.stray")}},
      {"a stray far ahead twice", "1 day", "0", {},
       {{n11, "A"}, {future, "S"}, {on(7, 13, 12), "B"}, {future, "S"}, {on(7, 13, 13), "C"}},
       {{"WUX15611.clk", "H\nA\nB\nC\n"}, {"WUX62604.clk.stray", "H\nS\nT\n"},
        {"WUX62604.clk", "H\nS\nT\n"}},
       {msg(setAside, "WUX62604.clk.stray")}},
      {"a stray ahead first, then back into an earlier run's file", "1 hour", "0",
       {{"WUX15611_N.clk", "earlier run\n"}},
       {{on(7, 14, 15), "S"}, {on(7, 13, 55), "A"}, {on(7, 14, 0), "B"}},
       {{"WUX15611_N.clk", "earlier run\n"}, {"WUX15611_O.clk.stray", "H\nS\nT\n"},
        {"WUX15611_O.clk", "H\nB\n"}},
       {msg(notOurs, "WUX15611_N.clk"), msg(setAside, "WUX15611_O.clk.stray")}},
      {"a suspect file started afresh at its last epoch, SP3", "1 hour", "0",
       {{"WUX15611_N.sp3", "earlier run\n"}},
       {{on(7, 14, 0), "S"}, {on(7, 13, 55), "A"}, {on(7, 14, 0), "B"}},
       {{"WUX15611_N.sp3", "earlier run\n"}, {"WUX15611_O.sp3.stray", "H\nS\nT\n"},
        {"WUX15611_O.sp3", "H\nB\n"}},
       {msg(notOurs, "WUX15611_N.sp3"), msg(setAside, "WUX15611_O.sp3.stray")},
       writerOf<wuxSP3>(".sp3")},
      {"a stray behind, a day early", "1 hour", "0", {},
       {{on(7, 13, 50), "A"}, {on(6, 13, 52), "S"}, {on(7, 13, 55), "B"}, {on(7, 14, 0), "C"}},
       {{"WUX15611_N.clk", "H\nA\nB\nT\n"}, {"WUX15610_N.clk", "H\nS\nT\n"},
        {"WUX15611_O.clk", "H\nC\n"}}, {}},
      {"a real epoch, then a stray behind into the file before", "1 hour", "0", {},
       {{on(7, 13, 50), "A"}, {on(7, 13, 55), "B"}, {on(7, 14, 0), "C"}, {on(7, 13, 55), "S"},
        {on(7, 14, 5), "D"}},
       {{"WUX15611_N.clk", "H\nA\nB\nT\n"}, {"WUX15611_O.clk", "H\nC\nD\n"}},
       {msg(outOfOrder, "WUX15611_N.clk")}},
      {"a real epoch, then a stray behind later than the file before", "1 hour", "0", {},
       {{on(7, 13, 50), "A"}, {on(7, 14, 0), "B"}, {on(7, 13, 57), "S"}, {on(7, 14, 5), "C"}},
       {{"WUX15611_N.clk", "H\nA\nS\nT\n"}, {"WUX15611_O.clk", "H\nB\nC\n"}}, {}},
      // Strays within the open file's interval: an epoch not later than the
      // file's last waits for the next one, which tells whether it was a stray
      // behind or the stream had run ahead into the file's tail.
      {"a stray ahead within the open file, Clock RINEX", "1 hour", "0", {},
       aheadWithinTheFile,
       {{"WUX15611_N.clk", "H\nA\nB\nB2\nC\nT\n"}, {"WUX15611_N.clk.stray", "H\nS\nT\n"},
        {"WUX15611_O.clk", "H\nD\n"}},
       {msg(setAside, "WUX15611_N.clk.stray")}, writerOf<wuxRinex>(".clk")},
      {"a stray ahead within the open file, SP3", "1 hour", "0", {},
       aheadWithinTheFile,
       {{"WUX15611_N.sp3", "H\nA\nB\nB2\nC\nT\n"}, {"WUX15611_N.sp3.stray", "H\nS\nT\n"},
        {"WUX15611_O.sp3", "H\nD\n"}},
       {msg(setAside, "WUX15611_N.sp3.stray")}, writerOf<wuxSP3>(".sp3")},
      {"two strays ahead in a row within the open file", "1 day", "0", {},
       {{on(7, 13, 40), "A"}, {on(7, 18, 0), "S"}, {on(7, 18, 5), "R"}, {on(7, 13, 45), "B"},
        {on(7, 13, 50), "C"}},
       {{"WUX15611.clk", "H\nA\nB\nC\n"}, {"WUX15611.clk.stray", "H\nS\nR\nT\n"}},
       {msg(setAside, "WUX15611.clk.stray")}},
      {"a second stray ahead into the same file", "1 hour", "0", {},
       {{on(7, 13, 40), "A"}, {on(7, 13, 58), "S"}, {on(7, 13, 45), "B"}, {on(7, 13, 50), "C"},
        {on(7, 13, 59), "R"}, {on(7, 13, 52), "D"}, {on(7, 13, 54), "E"}},
       {{"WUX15611_N.clk", "H\nA\nB\nC\nD\nE\n"}, {"WUX15611_N.clk.stray", "H\nR\nT\n"}},
       {msg(setAside, "WUX15611_N.clk.stray")}},
      {"the file's first epoch a stray ahead, SP3", "1 hour", "0", {},
       {{on(7, 13, 58), "S"}, {on(7, 13, 40), "A"}, {on(7, 13, 45), "B"}, {on(7, 14, 0), "D"}},
       {{"WUX15611_N.sp3", "H\nA\nB\nT\n"}, {"WUX15611_N.sp3.stray", "H\nS\nT\n"},
        {"WUX15611_O.sp3", "H\nD\n"}},
       {msg(setAside, "WUX15611_N.sp3.stray")}, writerOf<wuxSP3>(".sp3")},
      {"a stray ahead first into an earlier run's file, append on", "1 hour", "2",
       {{"WUX15611_N.clk", "earlier run\n"}},
       {{on(7, 13, 58), "S"}, {on(7, 13, 40), "A"}, {on(7, 13, 45), "B"}},
       {{"WUX15611_N.clk", "earlier run\nA\nB\n"}, {"WUX15611_N.clk.stray", "H\nS\nT\n"}},
       {msg(setAside, "WUX15611_N.clk.stray")}},
      {"a stray behind within the open file, after a stray ahead", "1 hour", "0", {},
       {{on(7, 13, 40), "A"}, {on(7, 13, 58), "S"}, {on(7, 13, 45), "B"}, {on(7, 13, 50), "C"},
        {on(7, 13, 42), "X"}, {on(7, 13, 55), "D"}, {on(7, 13, 56), "E"}},
       {{"WUX15611_N.clk", "H\nA\nB\nC\nD\nE\n"}, {"WUX15611_N.clk.stray", "H\nS\nT\n"}},
       {msg(setAside, "WUX15611_N.clk.stray"), msg(outOfOrder, "WUX15611_N.clk")}},
      {"a real epoch, then a stray behind it, in a file started afresh", "1 hour", "0", {},
       {{on(7, 13, 58), "S"}, {on(7, 13, 40), "A"}, {on(7, 13, 45), "B"}, {on(7, 13, 35), "X"},
        {on(7, 13, 50), "C"}},
       {{"WUX15611_N.clk", "H\nA\nB\nC\n"}, {"WUX15611_N.clk.stray", "H\nS\nT\n"}},
       {msg(setAside, "WUX15611_N.clk.stray"), msg(outOfOrder, "WUX15611_N.clk")}},
      {"a stray ahead, then a copy of the epoch before it", "1 hour", "0", {},
       {{on(7, 13, 40), "A"}, {on(7, 13, 45), "B"}, {on(7, 13, 58), "S"}, {on(7, 13, 45), "B"},
        {on(7, 13, 50), "C"}},
       {{"WUX15611_N.clk", "H\nA\nB\nC\n"}, {"WUX15611_N.clk.stray", "H\nS\nT\n"}},
       {msg(setAside, "WUX15611_N.clk.stray"), msg(outOfOrder, "WUX15611_N.clk")}},
      {"a held epoch at the change of file", "1 hour", "0", {},
       {{on(7, 13, 40), "A"}, {on(7, 13, 58), "S"}, {on(7, 13, 45), "B"}, {on(7, 13, 50), "C"},
        {on(7, 13, 47), "X"}, {on(7, 14, 0), "D"}},
       {{"WUX15611_N.clk", "H\nA\nB\nC\nT\n"}, {"WUX15611_N.clk.stray", "H\nS\nT\n"},
        {"WUX15611_O.clk", "H\nD\n"}},
       {msg(setAside, "WUX15611_N.clk.stray"), msg(outOfOrder, "WUX15611_N.clk")}},
      {"a held epoch at the close, SP3", "1 hour", "0", {},
       {{on(7, 13, 40), "A"}, {on(7, 13, 58), "S"}, {on(7, 13, 45), "B"}, {on(7, 13, 50), "C"},
        {on(7, 13, 47), "X"}},
       {{"WUX15611_N.sp3", "H\nA\nB\nC\n"}, {"WUX15611_N.sp3.stray", "H\nS\nT\n"}},
       {msg(setAside, "WUX15611_N.sp3.stray")}, writerOf<wuxSP3>(".sp3")},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    testconf::useConfig({{"fileAppend", r.fileAppend}});
    const QString dir = freshDir();
    for (auto it = r.earlier.constBegin(); it != r.earlier.constEnd(); ++it) {
      QFile f(dir + "/" + it.key());
      ASSERT_TRUE(f.open(QIODevice::WriteOnly));
      f.write(it.value().c_str());
    }
    QStringList log;
    {
      std::unique_ptr<wuxoutf> out = r.writer ? r.writer(dir, r.interval)
                                              : writerOf<recordingOutf>(".clk")(dir, r.interval);
      out->setLog([&log](const QByteArray& m) { log << QString::fromUtf8(m); });
      for (const step& x : r.steps) {
        if (x.before) x.before(dir);
        out->write(x.t.week, x.t.sec, x.prn, recordAt(x.t));
      }
    }
    EXPECT_EQ(filesIn(dir), QStringList(r.files.keys()));
    for (auto it = r.files.constBegin(); it != r.files.constEnd(); ++it) {
      const std::string want = r.writer ? rendered(r.writer, r.interval, r.steps, it.value()) : it.value();
      EXPECT_EQ(contents(dir + "/" + it.key()), want) << it.key().toStdString();
    }
    QStringList want;
    for (const QString& m : r.log) want << m.arg(dir);
    EXPECT_EQ(log, want);
  }
}

TEST(WuxOutf, ExistingFileIsContinuedOnlyWhenAppendIsChecked) {
  struct row {
    const char* fileAppend;
    const char* expected;
  };
  const row rows[] = {
      {"2", "H\nG01\nG02\n"},  // continued, no second header
      {"0", "H\nG02\n"},
      {"1", "H\nG02\n"},       // only 2 counts as checked
      {"true", "H\nG02\n"},
  };
  for (const row& r : rows) {
    const QString dir = freshDir();
    // The setting is replaced before either writer is built, so both work with the same append
    // mode.
    testconf::useConfig({{"fileAppend", r.fileAppend}});
    const gpsTime t = at(2009, 12, 7, 13, 11, 30);
    {
      // The inner scope destroys the first writer and so closes its file, as a program restart
      // would.
      recordingOutf first("WUX", ".clk", dir, "1 hour", 0);
      first.write(t.week, t.sec, "G01", kRecord);
    }
    recordingOutf restarted("WUX", ".clk", dir, "1 hour", 0);
    // Thirty seconds later is still the same hour, so the second writer arrives at the same file
    // name.
    restarted.write(t.week, t.sec + 30.0, "G02", kRecord);
    EXPECT_EQ(contents(dir + "/WUX15611_N.clk"), r.expected) << r.fileAppend;
  }
  // A new file is started with its header even in append mode.
  const QString dir = freshDir();
  testconf::useConfig({{"fileAppend", "2"}});
  recordingOutf out("WUX", ".clk", dir, "1 hour", 0);
  const gpsTime t = at(2009, 12, 7, 13, 11, 30);
  out.write(t.week, t.sec, "G03", kRecord);
  EXPECT_EQ(contents(dir + "/WUX15611_N.clk"), "H\nG03\n");
}

TEST(WuxOutf, PathFromEnvironmentEmptyOrWithoutSeparator) {
  testconf::useConfig();
  const gpsTime t = at(2009, 12, 7, 13, 11, 30);

  const QString home = freshDir();
  QDir(home).mkdir("clk");
  // The variable is set before the writer is built, and the path refers to it in the ${NAME} form.
  qputenv("WUX_OUTF_TEST_HOME", QFile::encodeName(home));
  {
    recordingOutf out("WUX", ".clk", "${WUX_OUTF_TEST_HOME}/clk", "1 day", 0);
    out.write(t.week, t.sec, "G01", kRecord);
    // The expanded directory and the file name are joined by a separator that the configured path
    // lacks.
    EXPECT_EQ(out.fileName(), QFile::encodeName(home + "/clk/WUX15611.clk"));
  }
  EXPECT_EQ(filesIn(home + "/clk"), QStringList{"WUX15611.clk"});
  qunsetenv("WUX_OUTF_TEST_HOME");

  // An empty path writes into the current working directory.
  const QString cwd = freshDir();
  const QString previous = QDir::currentPath();
  // The working directory is process-wide, so the previous one is saved above and restored once
  // the writer is gone.
  ASSERT_TRUE(QDir::setCurrent(cwd));
  {
    recordingOutf out("WUX", ".sp3", "", "1 day", 0);
    out.write(t.week, t.sec, "G01", kRecord);
    // No separator may be put in front here, or the file would go to the root directory.
    EXPECT_EQ(out.fileName(), QByteArray("WUX15611.sp3"));
  }
  QDir::setCurrent(previous);
  EXPECT_EQ(filesIn(cwd), QStringList{"WUX15611.sp3"});
}

// A file that cannot be opened is not an error for the caller: write() still returns 0 and the
// close epoch moves on, so each new interval is a fresh chance to open a file.
TEST(WuxOutf, MissingOrVanishingDirectoryWritesNothingAndKeepsRotating) {
  testconf::useConfig({{"fileAppend", "2"}});
  const QString base = freshDir();
  const gpsTime t1 = at(2009, 12, 7, 13, 11, 30);
  const gpsTime t2 = at(2009, 12, 7, 13, 12, 0);
  const gpsTime t3 = at(2009, 12, 7, 13, 13, 0);

  recordingOutf missing("WUX", ".clk", base + "/absent", "1 min", 0);
  EXPECT_EQ(missing.write(t1.week, t1.sec, "G01", kRecord), 0);
  EXPECT_EQ(missing.closeEpoch(), utc(2009, 12, 7, 13, 12));
  // 13:12:00 is the close epoch of the first interval, so this record rotates even though no file
  // was ever open.
  EXPECT_EQ(missing.write(t2.week, t2.sec, "G01", kRecord), 0);
  EXPECT_EQ(missing.closeEpoch(), utc(2009, 12, 7, 13, 13));
  // The writer does not create a missing output directory.
  EXPECT_FALSE(QFileInfo::exists(base + "/absent"));

  // The directory disappears while a file is open, then comes back.
  const QString dir = base + "/vanishing";
  QDir().mkpath(dir);
  recordingOutf out("WUX", ".clk", dir, "1 min", 0);
  out.write(t1.week, t1.sec, "G01", kRecord);
  ASSERT_TRUE(QDir(dir).removeRecursively());
  // At 13:11:40 the first interval still runs, so no new open is tried and the loss of the
  // directory goes unnoticed.
  EXPECT_EQ(out.write(t1.week, t1.sec + 10.0, "G02", kRecord), 0);
  // This record rotates into an interval whose file cannot be opened; its text is lost.
  EXPECT_EQ(out.write(t2.week, t2.sec, "G03", kRecord), 0);
  QDir().mkpath(dir);
  // The directory exists again when the 13:13 interval starts, so the open succeeds. The file is
  // new, hence the header in spite of append mode.
  EXPECT_EQ(out.write(t3.week, t3.sec, "G04", kRecord), 0);
  EXPECT_EQ(filesIn(dir), QStringList{"WUX15611_N13.clk"});
  EXPECT_EQ(contents(dir + "/WUX15611_N13.clk"), "H\nG04\n");

  if (::geteuid() != 0) {  // root ignores directory permissions
    const QString readOnly = base + "/readonly";
    QDir().mkpath(readOnly);
    // Without write permission no file can be created, while read and execute still allow the
    // directory to be listed for the check.
    QFile::setPermissions(readOnly, QFile::ReadOwner | QFile::ExeOwner);
    recordingOutf denied("WUX", ".clk", readOnly, "1 min", 0);
    EXPECT_EQ(denied.write(t1.week, t1.sec, "G01", kRecord), 0);
    EXPECT_TRUE(filesIn(readOnly).isEmpty());
    // Write permission is given back so that the directory's contents can be changed again after
    // the test.
    QFile::setPermissions(readOnly, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  }
}
