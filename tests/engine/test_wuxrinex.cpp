// Clock RINEX writer: header and AS records byte for byte, rotation, sampling,
// numbers in their notation whatever the stream held.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

#include "engine/wuxrinex.h"
#include "tests/common/testconf.h"
#include "tests/engine/test_outf_support.h"

namespace {

QString freshDir() {
  const QString dir = testconf::uniqueName("rnx");
  QDir().mkpath(dir);
  return dir;
}

std::string contents(const QString& name) {
  QFile f(name);
  return f.open(QIODevice::ReadOnly) ? f.readAll().toStdString() : std::string("<missing>");
}

// Precise record with the clock given as the input has it, in microseconds.
NEWMAT::ColumnVector record(double clockMicroseconds) {
  NEWMAT::ColumnVector xx(14);
  xx = 0.0;
  xx(1) = 22354.452213 * 1000.0;
  xx(4) = clockMicroseconds * 1e-06;
  xx(5) = 0.123 * 1e-06;  // relativistic term: never written
  return xx;
}

// The four header lines; date is the first record's epoch as "yyyyMMdd hhmmss".
std::string header(const char* date) {
  return std::string("     3.00           C                                       RINEX VERSION / TYPE\n") +
         "WUX                                     " + date + "     PGM / RUN BY / DATE\n" +
         "     1    AS                                                # / TYPES OF DATA\n"
         "                                                            END OF HEADER\n";
}

}  // namespace

// 2009-12-07 13:11:30 is GPS week 1561, 133890 s of week.
TEST(WuxRinex, HeaderAndRecordsOfTheWorkedExample) {
  testconf::useConfig();
  const QString dir = freshDir();
  wuxRinex rnx("WUX", ".clk", dir, "1 day", 0);
  EXPECT_EQ(rnx.write(1561, 133890.0, "G02", record(228.750524)), 0);
  EXPECT_EQ(rnx.write(1561, 133890.0, "R12", record(-12.5)), 0);
  EXPECT_EQ(rnx.write(1561, 133890.5, "G05", record(0.0)), 0);

  // Read while the writer is alive: every line is on disk at once.
  const std::string expected =
      header("20091207 131130") +
      // worked example
      "AS G02  2009 12 07 13 11 30.000000  1    2.287505240000e-04\n"
      // a negative clock fills column 41 with its sign
      "AS R12  2009 12 07 13 11 30.000000  1   -1.250000000000e-05\n"
      // fractional seconds and a zero clock
      "AS G05  2009 12 07 13 11 30.500000  1    0.000000000000e+00\n";
  EXPECT_EQ(contents(dir + "/WUX15611.clk"), expected);
}

// Also whatever notation the stream was left in before each write: every number
// sets its own.
TEST(WuxRinex, NewFileHeaderCarriesItsFirstEpochAndOldFileNoTrailer) {
  testconf::useConfig();
  for (std::ios::fmtflags notation : kNotations) {
    SCOPED_TRACE(int(notation));
    const QString dir = freshDir();
    t_leftInNotation<wuxRinex> rnx(notation, "WUX", ".clk", dir, "1 min", 0);
    rnx.write(1561, 133890.0, "G02", record(228.750524));
    rnx.write(1561, 133920.0, "G02", record(228.750600));  // 13:12:00, next file

    EXPECT_EQ(contents(dir + "/WUX15611_N11.clk"),
              header("20091207 131130") +
                  "AS G02  2009 12 07 13 11 30.000000  1    2.287505240000e-04\n");
    EXPECT_EQ(contents(dir + "/WUX15611_N12.clk"),
              header("20091207 131200") +
                  "AS G02  2009 12 07 13 12  0.000000  1    2.287506000000e-04\n");
  }
}

TEST(WuxRinex, SampledOutRecordWritesNothing) {
  testconf::useConfig();
  const QString dir = freshDir();
  wuxRinex rnx("WUX", ".clk", dir, "1 day", 30);
  EXPECT_EQ(rnx.write(1561, 133890.5, "G02", record(1.0)), -1);
  EXPECT_TRUE(QDir(dir).entryList(QDir::Files).isEmpty());
  EXPECT_EQ(rnx.write(1561, 133890.0, "G02", record(1.0)), 0);
  EXPECT_EQ(rnx.write(1561, 133905.0, "G02", record(1.0)), -1);
  EXPECT_EQ(QByteArray::fromStdString(contents(dir + "/WUX15611.clk")).count("AS G02"), 1);
}
