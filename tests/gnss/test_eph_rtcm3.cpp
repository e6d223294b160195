// Ephemeris messages 1019 and 1020: layouts, the worked example frames, the
// field rules, and an independent decoder (rtklib's convbin) as oracle.
#include <gtest/gtest.h>

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <cmath>
#include <functional>
#include <limits>
#include <map>
#include <string>
#include <vector>

#include "gnss/ephemeris.h"
#include "gnss/rtcm3frame.h"
#include "test_ephemeris_support.h"

namespace {

// Encodes GPS and GLONASS ephemerides into RTCM 3 frames and checks them from two sides. The first
// tests take a frame apart again with the field layout tables and compare single fields or whole
// frames with known values. The last test sends frames through convbin, reads its RINEX output
// with the same record readers as the sources and compares source and decoded ephemeris. Both ways
// go through encode(), which also guards the output buffer. The layout tables must list the fields
// in transmission order, since the helpers find a field by adding up the widths before it.
template <size_t N>
int layoutBits(const std::array<t_ephMsgField, N>& layout) {
  int bits = 0;
  for (const auto& f : layout) bits += f.bits;
  return bits;
}

// Every field of a frame's payload by name: two's complement fields as
// unsigned raw bits, sign-magnitude fields as their signed value.
template <size_t N>
std::map<std::string, int64_t> fieldsOf(const std::vector<unsigned char>& frame,
                                        const std::array<t_ephMsgField, N>& layout) {
  std::map<std::string, int64_t> out;
  t_bitReader in(frame.data() + rtcm3::kHeaderBytes,
                 frame.size() - rtcm3::kHeaderBytes - rtcm3::kCrcBytes);
  for (const auto& f : layout) {
    out[f.name] = f.signMag() ? in.getSignMag(f.bits) : int64_t(in.getUnsigned(f.bits));
  }
  EXPECT_FALSE(in.overrun());
  return out;
}

// Bit offset of a field in the payload.
template <size_t N>
int offsetOf(const std::array<t_ephMsgField, N>& layout, const std::string& name) {
  int bits = 0;
  for (const auto& f : layout) {
    if (name == f.name) return bits;
    bits += f.bits;
  }
  // An unknown name marks the test as failed but does not stop it; the 0 merely lets the caller go
  // on.
  ADD_FAILURE() << "no field " << name;
  return 0;
}

std::vector<unsigned char> encode(const t_eph& eph) {
  // The filler makes a write past the end visible. Frames take 67 bytes for 1019 and 51 for 1020,
  // so filler remains behind either one.
  std::vector<unsigned char> buf(80, 0xEE);
  const int n = eph.RTCM3(buf.data());
  EXPECT_GE(n, 0);
  EXPECT_LE(n, 80);
  EXPECT_EQ(buf[n], 0xEE) << "wrote past the frame";
  buf.resize(size_t(std::max(n, 0)));
  return buf;
}

std::vector<unsigned char> hex(const char* text) {
  const QByteArray bytes = QByteArray::fromHex(QByteArray(text));
  return std::vector<unsigned char>(bytes.begin(), bytes.end());
}

// Gives a fresh copy of the worked example, which the tests then change field by field.
t_ephGPSProbe gpsExample() {
  t_ephGPSProbe e;
  e.read(gpsExampleRecord());
  return e;
}

t_ephGloProbe gloExample() {
  t_ephGloProbe e;
  e.read(gloExampleRecord());
  return e;
}

}  // namespace

TEST(EphMessageLayout, WidthsAddUpToTheMessageLengths) {
  // Both sums are whole bytes, so the payloads need no padding bits.
  EXPECT_EQ(layoutBits(rtcm1019Layout), 488);  // 61 bytes
  EXPECT_EQ(layoutBits(rtcm1020Layout), 360);  // 45 bytes
}

TEST(EphMessage1019, WorkedExampleFrame) {
  // Frame of the worked example (G32, 2008-07-22 12:00:00), byte for byte.
  const auto expected = hex(
      "D3003D3FB81D107C080B34BC000018287A380BFAFF32AB27AF7AD4FB66071FC84F114EA10E88B234BCFFD2"
      "FEAB2243FF622777C99A1CCFCAC920A4FFA5A6FA005E48A2");
  // 3 header bytes, 61 payload bytes and 3 checksum bytes. The check also catches a damaged hex
  // text before the comparison.
  ASSERT_EQ(expected.size(), 67u);
  const auto frame = encode(gpsExample());
  EXPECT_EQ(frame, expected);
  EXPECT_TRUE(rtcm3FrameIntact(frame.data(), frame.size()));

  const auto f = fieldsOf(frame, rtcm1019Layout);
  EXPECT_EQ(f.at("message number"), 1019);
  EXPECT_EQ(f.at("satellite number"), 32);
  EXPECT_EQ(f.at("GPS week"), 465);  // 1489 modulo 1024
  EXPECT_EQ(f.at("toc"), 13500);     // 216000 s in units of 16 s
  EXPECT_EQ(f.at("toe"), 13500);
  EXPECT_EQ(f.at("IODE"), 11);
  EXPECT_EQ(f.at("IODC"), 11);
}

TEST(EphMessage1020, WorkedExampleFrame) {
  // Frame of the worked example (R04, UTC 2008-07-22 08:15:14), byte for byte.
  const auto expected = hex(
      "D3002D3FC11A0B042D876D60C4DAC862857625C62B2633380403906AB4A0"
      "0001063D90000000000000000000000000003FFA0F");
  // 3 + 45 + 3 bytes.
  ASSERT_EQ(expected.size(), 51u);
  const auto frame = encode(gloExample());
  EXPECT_EQ(frame, expected);

  const auto f = fieldsOf(frame, rtcm1020Layout);
  EXPECT_EQ(f.at("satellite slot number"), 4);
  // The field holds the channel plus 7, which keeps negative channels out of the message.
  EXPECT_EQ(f.at("frequency channel number"), 13);  // channel 6
  EXPECT_EQ(f.at("tk hours"), 11);                   // frame time 08:01:00 UTC
  EXPECT_EQ(f.at("tk minutes"), 1);
  EXPECT_EQ(f.at("tk 30-second flag"), 0);
  // tb counts quarter hours of the Moscow day: 11:15 is 675 minutes, and 675 / 15 = 45.
  EXPECT_EQ(f.at("tb"), 45);  // 11:15:14 Moscow time
  EXPECT_EQ(f.at("tau n"), -51122);
}

TEST(EphMessage1020, IssueOfDataIsTheTbOfItsMessageOnLeapSecondDays) {
  // Records on every quarter hour of two days that end with a leap second and of one
  // ordinary day, and a second before and after each. The expected tb is the quarter
  // hour of the Moscow day (UTC + 3 h) of the record's UTC epoch, worked out here from
  // the epoch alone: from 21:00 UTC on it lies in the next Moscow day, whose leap-second
  // count is already one higher.
  for (const char* day : {"2015 06 30", "2016 12 31", "2016 06 06"}) {
    for (int quarter = 0; quarter < 96; ++quarter) {
      for (int offset : {-1, 0, 1}) {
        const int utc = (quarter * 900 + offset + 86400) % 86400;  // s of the UTC day
        if (quarter == 0 && offset < 0) continue;                  // that second is the day before
        const QString epoch = QString("%1 %2 %3 %4").arg(day).arg(utc / 3600, 2, 10, QChar('0'))
                                  .arg(utc / 60 % 60, 2, 10, QChar('0')).arg(utc % 60, 2, 10, QChar('0'));
        QStringList lines = gloExampleRecord();
        lines[0] = "R04 " + epoch + lines[0].mid(23);
        t_ephGloProbe e;
        e.read(lines);
        const int expected = (utc + 10800) % 86400 / 900;
        EXPECT_EQ(fieldsOf(encode(e), rtcm1020Layout).at("tb"), expected) << epoch.toStdString();
        EXPECT_EQ(e.IOD(), expected) << epoch.toStdString();
      }
    }
  }
}

TEST(EphMessage1019, UraIndex) {
  // The upper limit of a bin belongs to the bin: 2.4 still gives 0 and 2.41 gives 1. Values above
  // 6144 and NaN give 15, negative values give 0.
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct {
    double ura;
    int index;
  } const cases[] = {{-1.0, 0},  {0.0, 0},    {2.4, 0},    {2.41, 1},  {3.4, 1},
                     {10.0, 5},  {13.65, 5},  {13.66, 6},  {6144, 14}, {6144.1, 15},
                     {7000, 15}, {1e300, 15}, {nan, 15}};
  for (const auto& c : cases) {
    t_ephGPSProbe e = gpsExample();
    e._ura = c.ura;
    EXPECT_EQ(fieldsOf(encode(e), rtcm1019Layout).at("SV accuracy"), c.index) << c.ura;
  }
}

TEST(EphMessage1019, RoundingWrapAndSatelliteNumber) {
  // Values are counted in units of the last bit: 2.5 rounds to 3, -2.5 to -3 and -0.4 to plain 0.
  // A value too large for the 22 bits loses its high bits, so 2^22 + 7 leaves 7. Weeks are taken
  // modulo 1024, so 1489 gives 465 and 2048 gives 0. A satellite text without a number gives
  // satellite 0.
  struct {
    const char* name;
    const char* prn;
    double clockBias;  // af0, LSB 2^-31 s, 22 bits two's complement
    int week;
    int64_t sat, af0, weekField;
  } const cases[] = {
      {"half away from zero", "G05", 2.5 * std::ldexp(1.0, -31), 1489, 5, 3, 465},
      {"negative half", "G05", -2.5 * std::ldexp(1.0, -31), 1489, 5, (1 << 22) - 3, 465},
      {"negative zero", "G05", -0.4 * std::ldexp(1.0, -31), 1489, 5, 0, 465},
      {"too large keeps low bits", "G05", (double(1 << 22) + 7) * std::ldexp(1.0, -31), 2048, 5,
       7, 0},
      {"non-numeric satellite", "Gxx", 0.0, 1023, 0, 0, 1023},
      {"no satellite text", "", 0.0, 1024, 0, 0, 0},
  };
  for (const auto& c : cases) {
    t_ephGPSProbe e = gpsExample();
    e._prn = c.prn;
    e._clockBias = c.clockBias;
    e._gpsWeek = c.week;
    const auto f = fieldsOf(encode(e), rtcm1019Layout);
    EXPECT_EQ(f.at("satellite number"), c.sat) << c.name;
    EXPECT_EQ(f.at("af0"), c.af0) << c.name;
    EXPECT_EQ(f.at("GPS week"), c.weekField) << c.name;
  }
}

TEST(EphMessage1019, NonFiniteValuesStillMakeAFrame) {
  // Values that are not numbers are sent as 0 rather than wrapped garbage.
  t_ephGPSProbe e = gpsExample();
  e._m0 = std::numeric_limits<double>::quiet_NaN();
  e._toe = std::numeric_limits<double>::infinity();
  // Finite, but far beyond the range of an integer. No value is expected for this field, just a
  // complete frame.
  e._iode = -1e300;
  const auto frame = encode(e);
  ASSERT_EQ(frame.size(), 67u);
  const auto f = fieldsOf(frame, rtcm1019Layout);
  EXPECT_EQ(f.at("M0"), 0);
  EXPECT_EQ(f.at("toe"), 0);
  EXPECT_TRUE(rtcm3FrameIntact(frame.data(), frame.size()));
}

TEST(EphMessage1020, TkTbAndSignMagnitude) {
  // tk is Moscow time of day, UTC plus 10800 s, brought into one day. 79200 + 10800 = 90000 wraps
  // to 3600, which is 01:00. -34410 + 10800 = -23610 wraps to 62790, which is 17:26:30 and sets
  // the 30-second flag.
  struct {
    const char* name;
    double frameTime;
    int64_t hours, minutes, flag;
  } const tk[] = {
      {"08:01:00 UTC", 28860, 11, 1, 0},
      {"22:00:00 UTC is 01:00 Moscow", 79200, 1, 0, 0},
      {"08:01:30 UTC", 28890, 11, 1, 1},
      {"seconds of week, Tuesday 08:01:00", 201660, 11, 1, 0},
      // Before the day count starts: 14:26:30 UTC of the day before is 17:26:30 Moscow.
      {"negative, the day before", -34410, 17, 26, 1},
  };
  for (const auto& c : tk) {
    t_ephGloProbe e = gloExample();
    e._frameTime = c.frameTime;
    const auto f = fieldsOf(encode(e), rtcm1020Layout);
    EXPECT_EQ(f.at("tk hours"), c.hours) << c.name;
    EXPECT_EQ(f.at("tk minutes"), c.minutes) << c.name;
    EXPECT_EQ(f.at("tk 30-second flag"), c.flag) << c.name;
  }

  t_ephGloProbe e = gloExample();
  // The last bit is worth 2^-20, about 9.5e-7, so this is roughly a ten-thousandth of a unit.
  e._xVel = -1e-10;                 // rounds to 0: no negative zero
  e._yVel = -std::ldexp(1.0, -20);  // one LSB below zero
  e._zAcc = 3.0 * std::ldexp(1.0, -30);
  // 1023 is 2^10 - 1; the sign has a bit of its own.
  e._gamma = -std::ldexp(1.0, -40) * 1023;  // largest magnitude in 10 bits
  // Lowest channel tried: -7 + 7 gives 0.
  e._frequencyNumber = -7;
  e._health = 1;
  e._age = 3;
  const auto frame = encode(e);
  const auto f = fieldsOf(frame, rtcm1020Layout);
  EXPECT_EQ(f.at("X velocity"), 0);
  EXPECT_EQ(f.at("Y velocity"), -1);
  EXPECT_EQ(f.at("Z acceleration"), 3);
  EXPECT_EQ(f.at("gamma n"), -1023);
  EXPECT_EQ(f.at("frequency channel number"), 0);
  EXPECT_EQ(f.at("Bn"), 1);
  EXPECT_EQ(f.at("En"), 3);
  // The sign bit of the X velocity is clear.
  t_bitReader raw(frame.data() + 3, 45);
  // getSignMag would return 0 for a negative zero as well, so the sign bit is read on its own. In
  // a sign-magnitude field it comes first.
  raw.skip(offsetOf(rtcm1020Layout, "X velocity"));
  EXPECT_EQ(raw.getUnsigned(1), 0u);

  // At the upper end, 13 + 7 gives 20.
  e._frequencyNumber = 13;
  EXPECT_EQ(fieldsOf(encode(e), rtcm1020Layout).at("frequency channel number"), 20);
}

// One value of an example record moved, and whether the record then fits its message.
template <class Probe>
struct RangeRow {
  const char* name;
  std::function<void(Probe&)> set;
  bool fits;
};

template <class Probe>
void expectFits(const Probe& example, const std::vector<RangeRow<Probe>>& rows) {
  for (const RangeRow<Probe>& row : rows) {
    Probe e = example;
    row.set(e);
    EXPECT_EQ(e.RTCM3Fits(), row.fits) << row.name;
  }
}

// Every field value against its width: unsigned fields from 0, two's complement
// fields down to -2^(n-1), sign-magnitude fields to 2^(n-1) - 1 either way. The
// example records fit; each row moves one value to just inside or just outside.
TEST(EphMessageRange, ValuesOutsideTheirFieldsDoNotFit) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double af0Lsb = std::ldexp(1.0, -31), xLsb = std::ldexp(1.0, -11);  // s, km
  expectFits<t_ephGPSProbe>(gpsExample(), {
      {"worked example", [](t_ephGPSProbe&) {}, true},
      {"af0 largest (22 bits)", [&](t_ephGPSProbe& e) { e._clockBias = (std::ldexp(1.0, 21) - 1) * af0Lsb; }, true},
      {"af0 most negative", [&](t_ephGPSProbe& e) { e._clockBias = -std::ldexp(1.0, 21) * af0Lsb; }, true},
      {"af0 one step too large", [&](t_ephGPSProbe& e) { e._clockBias = std::ldexp(1.0, 21) * af0Lsb; }, false},
      {"af0 2e-3 s", [](t_ephGPSProbe& e) { e._clockBias = 2e-3; }, false},
      {"IODE 255", [](t_ephGPSProbe& e) { e._iode = 255; }, true},
      {"IODE 256", [](t_ephGPSProbe& e) { e._iode = 256; }, false},
      {"negative eccentricity", [](t_ephGPSProbe& e) { e._e = -1e-9; }, false},
      {"toe before the week", [](t_ephGPSProbe& e) { e._toe = -16; }, false},
      {"week far on: the field holds it modulo 1024", [](t_ephGPSProbe& e) { e._gpsWeek = 3000; }, true},
      {"week before 1980", [](t_ephGPSProbe& e) { e._gpsWeek = -1; }, false},
      {"satellite 63", [](t_ephGPSProbe& e) { e._prn = "G63"; }, true},
      {"satellite 70", [](t_ephGPSProbe& e) { e._prn = "G70"; }, false},
      {"health 64", [](t_ephGPSProbe& e) { e._health = 64; }, false},
      {"M0 not a number", [&](t_ephGPSProbe& e) { e._m0 = nan; }, false},
  });
  expectFits<t_ephGloProbe>(gloExample(), {
      {"worked example", [](t_ephGloProbe&) {}, true},
      {"frequency number -7", [](t_ephGloProbe& e) { e._frequencyNumber = -7; }, true},
      {"frequency number -8", [](t_ephGloProbe& e) { e._frequencyNumber = -8; }, false},
      {"frequency number +24", [](t_ephGloProbe& e) { e._frequencyNumber = 24; }, true},
      {"frequency number +25", [](t_ephGloProbe& e) { e._frequencyNumber = 25; }, false},
      {"x largest (26 magnitude bits)", [&](t_ephGloProbe& e) { e._xPos = -(std::ldexp(1.0, 26) - 1) * xLsb; }, true},
      {"x = 40,000 km", [](t_ephGloProbe& e) { e._xPos = 40000; }, false},
      {"tau 2e-3 s", [](t_ephGloProbe& e) { e._tau = 2e-3; }, false},
      {"age 32 days", [](t_ephGloProbe& e) { e._age = 32; }, false},
      {"slot 70", [](t_ephGloProbe& e) { e._prn = "R70"; }, false},
      {"frame time not a number", [&](t_ephGloProbe& e) { e._frameTime = nan; }, false},
  });
}

// Real records of 2016-06-06 (G01-G32, R01-R24 and R26) all fit their messages.
TEST(EphMessageRange, EveryRealRecordFits) {
  const QString dir = QString(WUX_SHARED_DIR) + "/data/real/";
  constexpr int kAll = 100000;
  const QList<QStringList> gps = rinex2Records(dir + "brdc1580.16n", 'G', kAll);
  const QList<QStringList> glo = rinex2Records(dir + "brdc1580.16g", 'R', kAll);
  ASSERT_EQ(gps.size(), 418);  // the counts of the data's README
  ASSERT_EQ(glo.size(), 1169);
  for (const QStringList& rec : gps) {
    t_ephGPS e;
    e.read(rec);
    EXPECT_TRUE(e.RTCM3Fits()) << rec.first().toStdString();
  }
  for (const QStringList& rec : glo) {
    t_ephGlo e;
    e.read(rec);
    EXPECT_TRUE(e.RTCM3Fits()) << rec.first().toStdString();
  }
}

// ---------------------------------------------------------------------------
// Independent decoding with rtklib's convbin (a black box): every field of the
// RINEX navigation records it writes must match the source within one least
// significant bit of the message field.

namespace {

// Records convbin writes, keyed by satellite id, read back with the system's
// own record readers (convbin prints 'D' exponents).
QMap<QString, QStringList> convbinRecords(const QString& rinexPath) {
  // A line that does not start with a blank opens a record and names the satellite in its first
  // three characters; indented lines belong to the record before. Two records of one satellite
  // would run together under one key, so the sources hold one per satellite.
  QMap<QString, QStringList> records;
  QString current;
  for (const QString& line : navBodyLines(rinexPath)) {
    if (!line.startsWith(' ')) current = line.left(3);
    records[current] << line;
  }
  return records;
}

// Runs convbin on the frames; returns the path of the mixed RINEX nav file.
QString runConvbin(const QTemporaryDir& dir, const QByteArray& frames, const QString& date,
                   const QString& time) {
  QFile in(dir.filePath("eph.rtcm3"));
  if (!in.open(QIODevice::WriteOnly)) return {};
  in.write(frames);
  // Closing writes out buffered bytes before the other process opens the file.
  in.close();
  QProcess p;
  // The messages carry the GPS week modulo 1024 and GLONASS times of day, so convbin needs an
  // approximate date and time to find the full epoch.
  p.start("convbin", {"-r", "rtcm3", "-tr", date, time, "-ro", "-EPHALL", "-n",
                      dir.filePath("eph.nav"), dir.filePath("eph.rtcm3")});
  // After 30 s the process is ended and an empty path returned. No records can then be read from
  // it, and the caller fails at the first satellite.
  if (!p.waitForFinished(30000)) {
    p.kill();
    // Waits for the killed process to end before the QProcess object is destroyed.
    p.waitForFinished(5000);
    return {};
  }
  return dir.filePath("eph.nav");
}

// GPS records to encode: the worked example, real ones of 2016 and one with
// negative and large values in every signed field.
QList<t_ephGPSProbe> gpsSources(bool real) {
  QList<t_ephGPSProbe> out;
  if (!real) {
    out << gpsExample();
    t_ephGPSProbe n = gpsExample();
    // Needs another satellite than the worked example, or both records would share one key in the
    // decoded output.
    n._prn = "G07";
    n._clockBias = -9.5e-4;
    n._clockDrift = -3.1e-12;
    n._clockDriftRate = -1.3e-18;
    n._crs = 812.3;
    n._deltaN = -4.7e-9;
    // About -0.92 half circles, close to the negative end of a field that spans -1 to 1.
    n._m0 = -2.9;
    n._cuc = 5.1e-6;
    n._e = 0.0299;
    n._cus = -6.0e-6;
    n._cic = 1.2e-7;
    // About 0.99 half circles, close to the positive end.
    n._omega0 = 3.1;
    n._cis = 1.0e-7;
    n._i0 = 0.99;
    n._crc = -305.5;
    n._omega = 2.2;
    n._omegaDot = -8.9e-9;
    n._idot = 5.0e-10;
    n._tgd = 1.1e-8;
    n._health = 63;
    // Lies between 9.65 and 13.65, so it travels as index 5.
    n._ura = 10.0;
    n._l2pFlag = 1;
    n._l2Codes = 2;
    // 255 and 1023 are the largest values of 8 and 10 bits, so each bit of these fields is set.
    n._iode = 255;
    n._iodc = 1023;
    out << n;
    return out;
  }
  const QString dir = QString(WUX_SHARED_DIR) + "/data/real/";
  for (const QStringList& rec : rinex2Records(dir + "brdc1580.16n", 'G', 32)) {
    t_ephGPSProbe e;
    e.read(rec);
    // Keeps the first record of each satellite and drops later ones, as convbinRecords needs.
    bool seen = false;
    for (const auto& o : out) seen = seen || o.prn() == e.prn();
    if (!seen) out << e;
  }
  // If no records can be read the list is empty, which the test takes as missing data.
  return out;
}

// GLONASS counterpart of gpsSources, with the worked example alone when no real data is asked for.
QList<t_ephGloProbe> gloSources(bool real) {
  QList<t_ephGloProbe> out;
  if (!real) {
    out << gloExample();
    return out;
  }
  const QString dir = QString(WUX_SHARED_DIR) + "/data/real/";
  for (const QStringList& rec : rinex2Records(dir + "brdc1580.16g", 'R', 30)) {
    t_ephGloProbe e;
    e.read(rec);
    bool seen = false;
    for (const auto& o : out) seen = seen || o.prn() == e.prn();
    if (!seen) out << e;
  }
  return out;
}

constexpr double kPi = 3.1415926535898;  // the encoder's pi, as the receivers use it

// s is the source and d what came back from convbin. Angles are in radians here but in half
// circles in the message, so their units in the table carry the factor kPi.
void compareGPS(const t_ephGPSProbe& s, const t_ephGPSProbe& d) {
  const std::string id = s.prn().toStdString();
  EXPECT_EQ(d._gpsWeek, s._gpsWeek) << id;
  // toc must be the multiple of 16 s at or below the source value, while toe in the table may
  // differ by one unit.
  EXPECT_EQ(d._toc, std::floor(s._toc / 16) * 16) << id;
  struct {
    const char* name;
    double src, dec, lsb;
  } const fields[] = {
      {"af0", s._clockBias, d._clockBias, std::ldexp(1.0, -31)},
      {"af1", s._clockDrift, d._clockDrift, std::ldexp(1.0, -43)},
      {"af2", s._clockDriftRate, d._clockDriftRate, std::ldexp(1.0, -55)},
      {"IODE", s._iode, d._iode, 1},
      {"Crs", s._crs, d._crs, std::ldexp(1.0, -5)},
      {"delta n", s._deltaN, d._deltaN, kPi * std::ldexp(1.0, -43)},
      {"M0", s._m0, d._m0, kPi * std::ldexp(1.0, -31)},
      {"Cuc", s._cuc, d._cuc, std::ldexp(1.0, -29)},
      {"e", s._e, d._e, std::ldexp(1.0, -33)},
      {"Cus", s._cus, d._cus, std::ldexp(1.0, -29)},
      {"sqrt(A)", s._sqrtA, d._sqrtA, std::ldexp(1.0, -19)},
      {"toe", s._toe, d._toe, 16},
      {"Cic", s._cic, d._cic, std::ldexp(1.0, -29)},
      {"OMEGA0", s._omega0, d._omega0, kPi * std::ldexp(1.0, -31)},
      {"Cis", s._cis, d._cis, std::ldexp(1.0, -29)},
      {"i0", s._i0, d._i0, kPi * std::ldexp(1.0, -31)},
      {"Crc", s._crc, d._crc, std::ldexp(1.0, -5)},
      {"omega", s._omega, d._omega, kPi * std::ldexp(1.0, -31)},
      {"OMEGA DOT", s._omegaDot, d._omegaDot, kPi * std::ldexp(1.0, -43)},
      {"IDOT", s._idot, d._idot, kPi * std::ldexp(1.0, -43)},
      {"codes on L2", s._l2Codes, d._l2Codes, 1},
      {"L2 P flag", s._l2pFlag, d._l2pFlag, 1},
      {"health", s._health, d._health, 1},
      {"TGD", s._tgd, d._tgd, std::ldexp(1.0, -31)},
      {"IODC", s._iodc, d._iodc, 1},
  };
  for (const auto& f : fields) {
    // Rounding into the message costs up to half a unit. The full unit leaves room for the decimal
    // text the value passes through on its way back.
    EXPECT_LE(std::fabs(f.src - f.dec), f.lsb) << id << " " << f.name;
  }
  // The accuracy travels as an index: the decoded value lies in the source's
  // URA bin of IS-GPS-200.
  static const double bound[] = {0,    2.4,   3.4,   4.85,  6.85,   9.65,   13.65,  24.0,
                                 48.0, 96.0,  192.0, 384.0, 768.0,  1536.0, 3072.0, 6144.0};
  // Finds the bin whose upper limit is not exceeded: 10.0 is above 9.65 but not above 13.65, so
  // bin is 5 and the decoded value must lie in that range. Values above 6144 end in bin 15, which
  // has no upper limit.
  int bin = 0;
  while (bin < 15 && s._ura > bound[bin + 1]) ++bin;
  // Bin 0 starts at -1 so that a decoded accuracy of exactly 0 passes.
  EXPECT_GT(d._ura, bin == 0 ? -1.0 : bound[bin]) << id;
  if (bin < 15) {
    EXPECT_LE(d._ura, bound[bin + 1]) << id;
  }
}

void compareGlo(const t_ephGloProbe& s, const t_ephGloProbe& d) {
  const std::string id = s.prn().toStdString();
  // The decoded epoch is the quarter hour tb, in UTC.
  EXPECT_EQ(d._gpsWeek, s._gpsWeek) << id;
  // Taking off the leap seconds turns GPS time into UTC. The source is cut down to 900 s, so
  // 08:15:14 must come back as 08:15:00.
  EXPECT_EQ(d._gpsSeconds - d._leapSeconds,
            std::floor((s._gpsSeconds - s._leapSeconds) / 900) * 900)
      << id;
  // The day is taken out of both times, since tk holds the time of day alone, in steps of 30 s.
  EXPECT_EQ(std::fmod(d._frameTime, 86400.0), std::floor(std::fmod(s._frameTime, 86400.0) / 30) * 30)
      << id;
  struct {
    const char* name;
    double src, dec, lsb;
  } const fields[] = {
      {"tau", s._tau, d._tau, std::ldexp(1.0, -30)},
      {"gamma", s._gamma, d._gamma, std::ldexp(1.0, -40)},
      {"x", s._xPos, d._xPos, std::ldexp(1.0, -11)},
      {"vx", s._xVel, d._xVel, std::ldexp(1.0, -20)},
      {"ax", s._xAcc, d._xAcc, std::ldexp(1.0, -30)},
      {"y", s._yPos, d._yPos, std::ldexp(1.0, -11)},
      {"vy", s._yVel, d._yVel, std::ldexp(1.0, -20)},
      {"ay", s._yAcc, d._yAcc, std::ldexp(1.0, -30)},
      {"z", s._zPos, d._zPos, std::ldexp(1.0, -11)},
      {"vz", s._zVel, d._zVel, std::ldexp(1.0, -20)},
      {"az", s._zAcc, d._zAcc, std::ldexp(1.0, -30)},
      {"health", s._health, d._health, 1},
      {"frequency number", s._frequencyNumber, d._frequencyNumber, 0},
      {"age", s._age, d._age, 1},
  };
  // The frequency number has a tolerance of 0 and must match exactly, because it is sent as a
  // whole number with an offset.
  for (const auto& f : fields) {
    EXPECT_LE(std::fabs(f.src - f.dec), f.lsb) << id << " " << f.name;
  }
}

}  // namespace

TEST(EphMessagesConvbin, DecodedRecordsMatchTheSources) {
  // Without the external program there is nothing to compare, so the test is reported as skipped,
  // not as passed.
  if (QStandardPaths::findExecutable("convbin").isEmpty()) GTEST_SKIP() << "convbin not on PATH";
  struct {
    const char* name;
    bool real;
    const char* date;
    const char* time;
  } const runs[] = {
      {"examples 2008", false, "2008/07/22", "12:00:00"},
      {"real data 2016-06-06", true, "2016/06/06", "00:00:00"},
  };
  for (const auto& run : runs) {
    const QList<t_ephGPSProbe> gps = gpsSources(run.real);
    const QList<t_ephGloProbe> glo = gloSources(run.real);
    // Leaves out the real-data run when either file gave no records; the 2008 examples are still
    // checked.
    if (run.real && (gps.isEmpty() || glo.isEmpty())) continue;  // real data missing
    // One stream holds the frames of both systems, so convbin runs once for each set.
    QByteArray frames;
    for (const auto& e : gps) {
      const auto f = encode(e);
      frames.append(reinterpret_cast<const char*>(f.data()), int(f.size()));
    }
    for (const auto& e : glo) {
      const auto f = encode(e);
      frames.append(reinterpret_cast<const char*>(f.data()), int(f.size()));
    }
    // The folder is removed at the end of each round, so the records are read into memory while it
    // still exists.
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QMap<QString, QStringList> decoded =
        convbinRecords(runConvbin(dir, frames, run.date, run.time));
    for (const auto& s : gps) {
      // Stops the test at a missing satellite, because reading an empty record would merely
      // produce a long list of follow-up failures.
      ASSERT_TRUE(decoded.contains(s.prn())) << run.name << " " << s.prn().toStdString();
      t_ephGPSProbe d;
      // The same reader as for the source, so both sides have the same units and can be compared
      // directly.
      d.read(decoded[s.prn()]);
      compareGPS(s, d);
    }
    for (const auto& s : glo) {
      // The GLONASS ids start with "R", so they cannot collide with GPS ids in the shared map.
      ASSERT_TRUE(decoded.contains(s.prn())) << run.name << " " << s.prn().toStdString();
      t_ephGloProbe d;
      d.read(decoded[s.prn()]);
      compareGlo(s, d);
    }
  }
}
