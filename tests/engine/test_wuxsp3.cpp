// SP3 writer: header, epoch and position lines byte for byte, epoch lines only
// for new epochs, sampling, "EOF" at a change of file and at deletion (cut off
// when a later run continues the file), and numbers in their notation whatever
// the stream held.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

#include "engine/wuxsp3.h"
#include "tests/common/testconf.h"
#include "tests/engine/test_outf_support.h"

namespace {

// Feeds single satellite records to wuxSP3 and compares the resulting files with complete expected
// texts. The expected text is put together from a header that depends on the first epoch and the
// sampling, the constant header tail, epoch lines and position lines. Each test works in its own
// new folder, and file names follow from week, day and interval, such as WUX15611_N11.sp3. A
// writer remembers its last epoch and its current file, so the order of the write calls decides
// which lines appear.
QString freshDir() {
  const QString dir = testconf::uniqueName("sp3");
  QDir().mkpath(dir);
  return dir;
}

std::string contents(const QString& name) {
  QFile f(name);
  // A file that cannot be opened yields a marker text, so it cannot pass for an empty file.
  return f.open(QIODevice::ReadOnly) ? f.readAll().toStdString() : std::string("<missing>");
}

// Precise record from the input's units: km and microseconds.
NEWMAT::ColumnVector record(double xKm, double yKm, double zKm, double clockMicroseconds) {
  // NEWMAT vectors count from 1. Elements that are not set below stay 0.
  NEWMAT::ColumnVector xx(14);
  xx = 0.0;
  // The record holds metres and seconds, while the expected lines show km and microseconds again,
  // so the writer has to scale both back.
  xx(1) = xKm * 1000.0;
  xx(2) = yKm * 1000.0;
  xx(3) = zKm * 1000.0;
  xx(4) = clockMicroseconds * 1e-06;
  xx(5) = 0.5 * 1e-06;  // relativistic term: never written
  return xx;
}

const NEWMAT::ColumnVector kG02 = record(22354.452213, -13767.325289, 1772.434231, 228.750524);

// Header lines 3 to 22, constant.
const std::string kHeaderTail =
    "+   32   G01G02G03G04G05G06G07G08G09G10G11G12G13G14G15G16G17\n"
    "+        G18G19G20G21G22G23G24G25G26G27G28G29G30G31G32  0  0\n"
    "+          0  0  0  0  0  0  0  0  0  0  0  0  0  0  0  0  0\n"
    "+          0  0  0  0  0  0  0  0  0  0  0  0  0  0  0  0  0\n"
    "+          0  0  0  0  0  0  0  0  0  0  0  0  0  0  0  0  0\n"
    "++         0  0  0  0  0  0  0  0  0  0  0  0  0  0  0  0  0\n"
    "++         0  0  0  0  0  0  0  0  0  0  0  0  0  0  0  0  0\n"
    "++         0  0  0  0  0  0  0  0  0  0  0  0  0  0  0  0  0\n"
    "++         0  0  0  0  0  0  0  0  0  0  0  0  0  0  0  0  0\n"
    "++         0  0  0  0  0  0  0  0  0  0  0  0  0  0  0  0  0\n"
    "%c cc cc ccc ccc cccc cccc cccc cccc ccccc ccccc ccccc ccccc\n"
    "%c cc cc ccc ccc cccc cccc cccc cccc ccccc ccccc ccccc ccccc\n"
    "%f  0.0000000  0.000000000  0.00000000000  0.000000000000000\n"
    "%f  0.0000000  0.000000000  0.00000000000  0.000000000000000\n"
    "%i    0    0    0    0      0      0      0      0         0\n"
    "%i    0    0    0    0      0      0      0      0         0\n"
    "/*                                                          \n"
    "/*                                                          \n"
    "/*                                                          \n"
    "/*                                                          \n";

// First two header lines of the worked example (2009-12-07 13:11:30, sampling 0).
const std::string kExampleHeader =
    "#aP2009 12 07 13 11 30.00000000      96 ORBIT IGS05 HLM  IGS\n"
    "## 1561 133890.00000000     0.00000000 55172 0.5496527777778\n" +
    kHeaderTail;

// Seconds take a fixed width with eight decimals, so a full minute appears as " 0.00000000" with a
// leading blank.
const std::string kExampleEpoch = "*  2009 12 07 13 11 30.00000000\n";
const std::string kExampleG02 = "PG02  22354.452213 -13767.325289   1772.434231    228.750524\n";

}  // namespace

// 2009-12-07 13:11:30 is GPS week 1561, 133890 s of week.
TEST(WuxSP3, WorkedExampleWithOneEpochLinePerEpoch) {
  testconf::useConfig();
  const QString dir = freshDir();
  wuxSP3 sp3("WUX", ".sp3", dir, "1 day", 0);
  // The first record fixes the header: 133890 s is 47490 s into day 1 of the week, and 47490 /
  // 86400 gives the day fraction 0.5496527777778.
  EXPECT_EQ(sp3.write(1561, 133890.0, "G02", kG02), 0);
  // Same epoch as before, so this adds a position line but no epoch line.
  EXPECT_EQ(sp3.write(1561, 133890.0, "R12", record(10000.0, -20000.5, 0.25, -12.5)), 0);
  // 30 s later is 13:12:00, a new epoch that needs its own line.
  EXPECT_EQ(sp3.write(1561, 133920.0, "G02", kG02), 0);

  // Read while the writer is alive: every line is on disk at once.
  EXPECT_EQ(contents(dir + "/WUX15611.sp3"),
            kExampleHeader + kExampleEpoch + kExampleG02 +
                // GLONASS satellites are written although the header lists GPS only
                "PR12  10000.000000 -20000.500000      0.250000    -12.500000\n"
                "*  2009 12 07 13 12  0.00000000\n" + kExampleG02);
}

TEST(WuxSP3, SamplingShowsInHeaderAndSkippedRecordLeavesLastEpoch) {
  testconf::useConfig();
  const QString dir = freshDir();
  wuxSP3 sp3("WUX", ".sp3", dir, "1 day", 30);
  EXPECT_EQ(sp3.write(1561, 133890.0, "G02", kG02), 0);
  // 133905 leaves a remainder of 15 at a sampling of 30 s, so the record is refused with -1. Had
  // it changed the remembered epoch, the next write would print a second epoch line.
  EXPECT_EQ(sp3.write(1561, 133905.0, "G03", kG02), -1);
  EXPECT_EQ(sp3.write(1561, 133890.0, "G02", kG02), 0);  // same epoch: no second epoch line
  EXPECT_EQ(contents(dir + "/WUX15611.sp3"),
            "#aP2009 12 07 13 11 30.00000000      96 ORBIT IGS05 HLM  IGS\n"
            "## 1561 133890.00000000    30.00000000 55172 0.5496527777778\n" +
                kHeaderTail + kExampleEpoch + kExampleG02 + kExampleG02);
}

// Also whatever notation the stream was left in before each write: every number
// sets its own.
TEST(WuxSP3, EofAtEveryCloseAndAppendContinuesBeforeIt) {
  testconf::useConfig({{"fileAppend", "2"}});
  const std::string k1145 = "*  2009 12 07 13 11 45.00000000\n" + kExampleG02;
  const std::string kN12 = "#aP2009 12 07 13 12  0.00000000      96 ORBIT IGS05 HLM  IGS\n"
                           "## 1561 133920.00000000     0.00000000 55172 0.5500000000000\n" +
                           kHeaderTail + "*  2009 12 07 13 12  0.00000000\n" + kExampleG02 + "EOF\n";
  for (std::ios::fmtflags notation : kNotations) {
    SCOPED_TRACE(int(notation));
    const QString dir = freshDir();
    {
      t_leftInNotation<wuxSP3> first(notation, "WUX", ".sp3", dir, "1 min", 0);
      first.write(1561, 133890.0, "G02", kG02);
    }
    EXPECT_EQ(contents(dir + "/WUX15611_N11.sp3"), kExampleHeader + kExampleEpoch + kExampleG02 + "EOF\n");
    {
      t_leftInNotation<wuxSP3> restarted(notation, "WUX", ".sp3", dir, "1 min", 0);
      restarted.write(1561, 133905.0, "G02", kG02);  // 13:11:45, same interval
      restarted.write(1561, 133920.0, "G02", kG02);  // 13:12:00, next file
    }
    EXPECT_EQ(contents(dir + "/WUX15611_N11.sp3"), kExampleHeader + kExampleEpoch + kExampleG02 + k1145 + "EOF\n");
    EXPECT_EQ(contents(dir + "/WUX15611_N12.sp3"), kN12);
  }
  // A file that a killed run left without "EOF" is continued after its last line.
  const QString dir = freshDir();
  {
    QFile killed(dir + "/WUX15611_N11.sp3");
    ASSERT_TRUE(killed.open(QIODevice::WriteOnly));
    killed.write(QByteArray::fromStdString(kExampleHeader + kExampleEpoch + kExampleG02));
  }
  {
    wuxSP3 restarted("WUX", ".sp3", dir, "1 min", 0);
    restarted.write(1561, 133905.0, "G02", kG02);
  }
  EXPECT_EQ(contents(dir + "/WUX15611_N11.sp3"), kExampleHeader + kExampleEpoch + kExampleG02 + k1145 + "EOF\n");
}

TEST(WuxSP3, FileContinuedAfterAStrayEpochReadsAsOne) {
  // 13:11:30, a stray epoch in 2099, then 13:11:45: the stray file ends with
  // "EOF"; the day's file goes on with a new epoch line and no "EOF" between,
  // and gets its own when the writer goes.
  testconf::useConfig();
  const QString dir = freshDir();
  {
    wuxSP3 sp3("WUX", ".sp3", dir, "1 day", 0);
    sp3.write(1561, 133890.0, "G02", kG02);
    sp3.write(6260, 4 * 86400.0 + 86399.0, "G02", kG02);  // 2099-12-31 23:59:59
    sp3.write(1561, 133905.0, "G02", kG02);
  }
  EXPECT_EQ(contents(dir + "/WUX15611.sp3"), kExampleHeader + kExampleEpoch + kExampleG02 +
                                                 "*  2009 12 07 13 11 45.00000000\n" + kExampleG02 + "EOF\n");
  const std::string stray = contents(dir + "/WUX62604.sp3");
  const std::string strayEnd = "*  2099 12 31 23 59 59.00000000\n" + kExampleG02 + "EOF\n";
  EXPECT_EQ(stray.substr(0, 16), "#aP2099 12 31 23");
  ASSERT_GE(stray.size(), strayEnd.size());
  EXPECT_EQ(stray.substr(stray.size() - strayEnd.size()), strayEnd);
}
