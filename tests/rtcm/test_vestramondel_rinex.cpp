// RINEX output of the RTCM 3 stream converter: observation columns and
// records, navigation files, program line and line helpers. Expected texts
// are built from the record formats; navigation values are checked against
// the real broadcast records of 2016-06-06 they were encoded from and against
// rtklib's convbin run on the same stream.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QStringList>
#include <QTemporaryDir>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <map>
#include <memory>
#include <random>
#include <sstream>
#include <string>

#include "bench/rtcmdriver.h"
#include "gnss/ephemeris.h"
#include "rtcm/vestramondel.h"
#include "rtcm3_test_encoder.h"

using testenc::Bytes;
using testenc::ObsMessage;
using testenc::ObsSat;

// The program's error hook; this binary's version records the texts.
static std::vector<std::string> reportedErrors;
// The vector lives as long as the test binary, so a test that compares it has to clear it first,
// as FilesThatCannotBeOpened does for each of its cases.
void RTCM3Error(const char* text) { reportedErrors.push_back(text); }

namespace {

// Day 0 of a GPS week is Sunday. 1512 weeks after 1980-01-06 is 2008-12-28, and four more days
// give Thursday 2009-01-01.
constexpr int kWeek2009 = 1512;
constexpr int kThursday = 4 * 86400;     // 2009-01-01 00:00:00 GPS
constexpr int kWeek2016 = 1900;          // 2016-06-06 is day 1 of week 1900
constexpr int kMonday = 86400;

// Redirects the observation output into a temporary file while alive.
class TextCapture {
 public:
  // Every record written while the object lives goes to the temporary file, so it has to be
  // created before the first byte is fed.
  TextCapture() : _file(std::tmpfile()) { RTCM3SetTextStream(_file); }
  ~TextCapture() {
    // The stream is detached before it is closed; in the other order the converter would still
    // hold a closed FILE.
    RTCM3SetTextStream(nullptr);
    std::fclose(_file);
  }
  std::string text() {
    std::fflush(_file);
    // Writing leaves the file position at the end, so the position is also the length of the text.
    const long n = std::ftell(_file);
    std::string s(size_t(n), '\0');
    // Going back to the start also satisfies the C rule that an update stream is repositioned
    // between writing and reading. Reading to the end afterwards leaves the position where a
    // second call would expect it.
    std::rewind(_file);
    const size_t got = std::fread(&s[0], 1, s.size(), _file);
    s.resize(got);
    return s;
  }

 private:
  FILE* _file;
};

// The tests build on the zeroed state: typeMask 0 selects the full set of columns, moduloWarned 0
// leaves the modulo warning due, and startCount 0 writes from the first epoch. Only the current
// GPS time and the output format are set here; a test changes other members before it feeds bytes.
std::unique_ptr<StreamParserState> newState(int week, int seconds, int rinex3) {
  auto st = std::make_unique<StreamParserState>();
  std::memset(st.get(), 0, sizeof(StreamParserState));
  st->gpsWeek = week;
  st->gpsSeconds = seconds;
  st->rinex3 = rinex3;
  return st;
}

// Bytes go in singly, so the parser has to keep a partly received frame in the state between
// calls. Successive calls with one state continue the same stream.
void feed(StreamParserState* st, const Bytes& bytes) {
  for (unsigned char b : bytes) HandleByte(st, b);
}

// The converter opens these files but the tests close them, which also flushes buffered records
// before readFile looks at them. Resetting the pointers makes a second call harmless.
void closeNavFiles(StreamParserState* st) {
  if (st->gpsNavFile) std::fclose(st->gpsNavFile);
  if (st->glonassNavFile) std::fclose(st->glonassNavFile);
  st->gpsNavFile = st->glonassNavFile = nullptr;
}

// One observation column is 16 characters: 14 for the value, then the loss-of-lock digit and the
// strength digit. field(45.0) gives eight blanks, "45.000" and two more blanks.
std::string field(double v, char lli = ' ', char snr = ' ') {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%14.3f%c%c", v, lli, snr);
  return buf;
}
// A missing observation keeps its full column width, so the columns after it stay in place.
const std::string kBlank(16, ' ');

// A final newline does not add an empty element, so the size is the number of lines written and
// tests can compare it with a computed count.
std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string l; std::getline(in, l);) out.push_back(l);
  return out;
}

// A file that cannot be opened reads as an empty string. parseNav then finds no records, and the
// caller's check of the record count fails.
std::string readFile(const QString& path) {
  std::ifstream in(path.toStdString());
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Wavelengths: the speed of light divided by 1575.42 MHz and 1227.60 MHz. A range in metres
// divided by one of them is a phase in cycles.
constexpr double kGpsL1 = 0.19029367279836487, kGpsL2 = 0.24421021342456825;  // m

}  // namespace

// ---- Observation columns ----

TEST(VestramondelColumns, HeaderColumnsFromMask) {
  struct Case {
    const char* name;
    int rinex3, mask;
    // In RINEX 2 one column can be fed by two flags, such as 0x10 and 0x20 for the fifth column; 0
    // marks a column without a second source. In RINEX 3 each flag has its own column, so the
    // second list stays empty.
    std::vector<int> first, second;  // RINEX 2: first and second sources; RINEX 3: GPS columns
  };
  // Mask 0 stands for everything and gives 10 columns in RINEX 2 and 16 in RINEX 3. When 0x20 is
  // selected without 0x10, it moves up to be the first source of its column and no second source
  // remains.
  const Case cases[] = {
      {"RINEX 2, full mask", 0, 0,
       {0x1, 0x2, 0x4, 0x8, 0x10, 0x40, 0x100, 0x400, 0x1000, 0x4000},
       {0, 0, 0, 0, 0x20, 0x80, 0x200, 0x800, 0x2000, 0x8000}},
      {"RINEX 2, P1, L1 P phase and L2 P strength", 0, 0x4 | 0x20 | 0x8000, {0x4, 0x20, 0x8000}, {0, 0, 0}},
      {"RINEX 3, full mask", 1, 0,
       {0x1, 0x10, 0x100, 0x1000, 0x4, 0x20, 0x200, 0x2000, 0x8, 0x80, 0x800, 0x8000, 0x2, 0x40,
        0x400, 0x4000},
       {}},
      {"RINEX 3, C1, L2 C/A phase and strength", 1, 0x4000 | 0x40 | 0x1, {0x1, 0x40, 0x4000}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto st = newState(0, 0, c.rinex3);
    // The mask has to be in place before HandleHeader runs, because the columns are derived from
    // it there.
    st->typeMask = c.mask;
    HandleHeader(st.get());
    ASSERT_EQ(st->gpsColumns, int(c.first.size()));
    for (size_t j = 0; j < c.first.size(); ++j) {
      const int flag = c.first[j];
      // The position is the bit number of the flag: 0x40 gives 6. The flags are powers of two, so
      // the logarithm is a whole number.
      const int pos = int(std::log2(flag));
      if (c.rinex3) {
        EXPECT_EQ(st->gpsFlag[j], flag);
        EXPECT_EQ(st->gpsPos[j], pos);
        EXPECT_EQ(st->gloFlag[j], flag);
        EXPECT_EQ(st->gloPos[j], pos);
      } else {
        EXPECT_EQ(st->r2Flag[j], flag);
        EXPECT_EQ(st->r2Pos[j], pos);
        // gpsFlag has two roles: in RINEX 2 it holds the second source of a column, in RINEX 3 the
        // GPS column itself.
        EXPECT_EQ(st->gpsFlag[j], c.second[j]);
        // The logarithm of 0 is minus infinity and has no int value, so columns without a second
        // source skip the position check.
        if (c.second[j]) {
          EXPECT_EQ(st->gpsPos[j], int(std::log2(c.second[j])));
        }
      }
    }
    if (c.rinex3) {
      EXPECT_EQ(st->gloColumns, st->gpsColumns);
    }
  }
}

// ---- Observation records ----

namespace {

// One GPS epoch of 1004 at 2009-01-01 00:00:00.5: satellite 5 with L1 C/A and
// L2 P (code indicator 2, lock lost on L2), satellite 6 with only L1 P.
struct GpsEpochFixture {
  // The satellites are kept beside the encoded stream; the functions below give the decoded values
  // that a correct reader must print, worked out separately from the raw integers.
  ObsSat a, b;
  Bytes stream;
  GpsEpochFixture() {
    a.id = 5;
    // Raw units are 0.02 m for pseudoranges, 0.0005 m for phase differences and 0.25 dB-Hz for
    // signal strength. So 1000000 is 20000 m, 1000 is 0.5 m and 180 is 45.0.
    a.l1Pseudorange = 1000000;
    a.l1PhaseDiff = 1000;
    a.l1Lock = 10;
    a.ambiguity = 70;
    a.l1Cnr = 180;
    a.l2Code = 2;
    a.l2PseudorangeDiff = -50;
    a.l2PhaseDiff = 3000;
    a.l2Lock = 0;
    a.l2Cnr = 100;
    b.id = 6;
    b.l1Code = 1;
    b.l1Pseudorange = 1100000;
    b.l1PhaseDiff = -1000;
    b.l1Lock = 10;
    b.ambiguity = 70;
    // The lowest values of the 14-bit and 20-bit difference fields mean that there is no L2
    // measurement, so the L2 columns of this satellite are expected to be blank.
    b.l2PseudorangeDiff = -8192;
    b.l2PhaseDiff = -524288;
    b.l2Lock = 10;
    ObsMessage m;
    m.type = 1004;
    // GPS epochs count milliseconds of the week: 345600 s times 1000, plus 500, is 345600500.
    m.epochTime = kThursday * 1000u + 500;
    m.sats = {a, b};
    stream = testenc::encodeObservations(m);
  }
  // The pseudorange field holds the range modulo one light millisecond, 299792.458 m; the
  // ambiguity counts the whole ones, here 70 or about 20985 km.
  static constexpr double amb = 70 * 299792.458;
  double c1() const { return 20000.0 + amb; }
  double l1() const { return (20000.0 + 0.5 + amb) / kGpsL1; }
  double p2() const { return 20000.0 - 1.0 + amb; }
  // The L2 phase difference refers to the L1 pseudorange, not the L2 one. The sum therefore starts
  // from 20000.0 again and adds 3000 * 0.0005 = 1.5 m before the division by the L2 wavelength.
  double l2() const { return (20000.0 + 1.5 + amb) / kGpsL2; }
  double p1b() const { return 22000.0 + amb; }
  double l1b() const { return (22000.0 - 0.5 + amb) / kGpsL1; }
};

}  // namespace

TEST(VestramondelObservationRecords, Rinex2FullMask) {
  GpsEpochFixture fx;
  auto st = newState(kWeek2009, kThursday, 0);
  TextCapture out;
  feed(st.get(), fx.stream);
  // Ten columns wrap after five, so each satellite takes two value lines. The second line of
  // satellite 6 is written at full width although it holds nothing but blanks. Its L1 phase
  // carries strength digit 0, while its S1 column stays blank.
  const std::string expected =
      " 09  1  1  0  0  0.5000000  0  2G05G06\n" +
      // C1, C2, P1, P2 ('4': L2 code 2), L1 (strength 9)
      field(fx.c1()) + kBlank + kBlank + field(fx.p2(), '4') + field(fx.l1(), ' ', '9') + "\n" +
      // L2 ('5': lock lost + code 2, strength 6), D1, D2, S1, S2
      field(fx.l2(), '5', '6') + kBlank + kBlank + field(45.0) + field(25.0) + "\n" +
      // Satellite 6: its L1 P phase shows in the L1 column.
      kBlank + kBlank + field(fx.p1b()) + kBlank + field(fx.l1b(), ' ', '0') + "\n" +
      kBlank + kBlank + kBlank + kBlank + kBlank + "\n";
  EXPECT_EQ(out.text(), expected);
  // The columns were set up while the stream was read; the test itself does not call HandleHeader.
  EXPECT_EQ(st->gpsColumns, 10);
}

TEST(VestramondelObservationRecords, Rinex3FullMask) {
  GpsEpochFixture fx;
  ObsSat g;
  g.id = 24;
  g.channel = -3;
  // Decodes to 20000.0 m. No ambiguity is set, so the expected text shows the bare modulo value.
  g.l1Pseudorange = 1000000;
  g.l1Lock = 0;
  // 120 quarter units are the 30.0 in the strength column, which appears as digit 7 behind the
  // phase.
  g.l1Cnr = 120;
  ObsMessage glo;
  glo.type = 1010;
  // 2009-01-01 00:00:00.5 GPS is 02:59:45.5 Moscow (GPS-UTC 15 s).
  glo.epochTime = (2 * 3600 + 59 * 60 + 45) * 1000u + 500;
  glo.sats = {g};
  Bytes stream = fx.stream;  // asynchronous: the GPS message is its own epoch
  testenc::append(stream, testenc::encodeObservations(glo));

  auto st = newState(kWeek2009, kThursday, 1);
  st->moduloWarned = 1;  // the GLONASS message has no ambiguity
  TextCapture out;
  feed(st.get(), stream);
  const std::string d = kBlank;  // Doppler columns are never filled
  // Sixteen columns stand on one line in four groups: L1 C/A, L1 P, L2 P, L2 C/A. Each group is
  // pseudorange, phase, Doppler, strength, and a group without data still takes 64 blanks.
  const std::string gps =
      "> 2009 01 01 00 00  0.5000000  0  2\n"
      "G05" + field(fx.c1()) + field(fx.l1(), ' ', '9') + d + field(45.0) +
      kBlank + kBlank + d + kBlank +
      // L2 P: pseudorange without '4', phase with lock-loss '1' and strength 6
      field(fx.p2()) + field(fx.l2(), '1', '6') + d + field(25.0) +
      kBlank + kBlank + d + kBlank + "\n" +
      "G06" + kBlank + kBlank + d + kBlank + field(fx.p1b()) + field(fx.l1b(), ' ', '0') + d +
      kBlank + kBlank + kBlank + d + kBlank + kBlank + kBlank + d + kBlank + "\n";
  // GLONASS satellites send on separate frequencies, so the wavelength depends on the channel.
  // Channel -3 is 1602 - 3 * 0.5625 = 1600.3125 MHz; a wrong channel would show up in the phase.
  const double l1Glo = 299792458.0 / (1.602e9 + 5.625e5 * -3);
  const std::string gloEpoch =
      "> 2009 01 01 00 00  0.5000000  0  1\n"
      "R24" + field(20000.0) + field(20000.0 / l1Glo, '1', '7') + d + field(30.0) +
      std::string(12 * 16, ' ') + "\n";
  EXPECT_EQ(out.text(), gps + gloEpoch);
}

TEST(VestramondelObservationRecords, Rinex2SatelliteListLines) {
  // 12 codes on the epoch line; further ones in lines of 32 blanks + 12 codes.
  struct Case { int type, count; std::vector<std::string> epochLines; };
  const std::string pad(32, ' ');
  // The counts sit around the wrap: 12 just fills the epoch line, 13 and 14 need a second line,
  // and 25 needs a third line with a single code.
  const Case cases[] = {
      {1001, 12, {" 09  1  1  0  0  0.0000000  0 12G01G02G03G04G05G06G07G08G09G10G11G12"}},
      {1001, 13, {" 09  1  1  0  0  0.0000000  0 13G01G02G03G04G05G06G07G08G09G10G11G12", pad + "G13"}},
      {1001, 25,
       {" 09  1  1  0  0  0.0000000  0 25G01G02G03G04G05G06G07G08G09G10G11G12",
        pad + "G13G14G15G16G17G18G19G20G21G22G23G24", pad + "G25"}},
      {1009, 14, {" 09  1  1  0  0  0.0000000  0 14R01R02R03R04R05R06R07R08R09R10R11R12", pad + "R13R14"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.count);
    ObsMessage m;
    m.type = c.type;
    // Message 1001 counts GPS milliseconds of the week, 1009 Moscow milliseconds of the day. Both
    // values here name the same instant, so the expected epoch text is the same.
    m.epochTime = c.type == 1001 ? kThursday * 1000u : (2 * 3600 + 59 * 60 + 45) * 1000u;
    for (int k = 1; k <= c.count; ++k) {
      ObsSat s;
      s.id = k;
      // Each satellite gets its own range, 0.02 m further per number, so the last value line shows
      // which satellite it belongs to: 20000.50 for number 25.
      s.l1Pseudorange = 1000000u + k;
      m.sats.push_back(s);
    }
    auto st = newState(kWeek2009, kThursday, 0);
    st->typeMask = obs::kC1;  // one column: one value line per satellite
    TextCapture out;
    feed(st.get(), testenc::encodeObservations(m));
    const auto got = lines(out.text());
    // The total is one warning, the epoch lines and one value line per satellite. With 25
    // satellites that is 1 + 3 + 25 = 29.
    ASSERT_EQ(got.size(), c.epochLines.size() + size_t(c.count) + 1) << "modulo warning first";
    EXPECT_EQ(got[0], "No valid RINEX! All values are modulo 299792.458!           COMMENT");
    for (size_t k = 0; k < c.epochLines.size(); ++k) EXPECT_EQ(got[1 + k], c.epochLines[k]);
    EXPECT_EQ(got.back(), field(20000.0 + 0.02 * c.count));
  }
}

TEST(VestramondelObservationRecords, SatelliteCodes) {
  // GPS IDs 0..63 (40 and up in the SBAS range) and GLONASS slots, as codes.
  struct Case { int type, id; const char* code; };
  // The cases lie at the edges of the ID ranges. IDs 40 and 58 print as S and the ID less 20, S20
  // and S38. ID 59 prints as the plain number 59 + 80 = 139, and 33 stays a bare number padded to
  // three places.
  const Case cases[] = {{1001, 5, "G05"},  {1001, 32, "G32"},  {1001, 33, " 33"}, {1001, 40, "S20"},
                        {1001, 58, "S38"}, {1001, 59, "139"}, {1009, 1, "R01"},  {1009, 24, "R24"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    ObsSat s;
    s.id = c.id;
    ObsMessage m;
    m.type = c.type;
    m.epochTime = c.type == 1001 ? kThursday * 1000u : (2 * 3600 + 59 * 60 + 45) * 1000u;
    m.sats = {s};
    auto st = newState(kWeek2009, kThursday, 1);
    st->typeMask = obs::kC1;
    // With the warning marked as already given, the output is just the epoch line and one
    // satellite line, so the code is at a fixed place.
    st->moduloWarned = 1;
    TextCapture out;
    feed(st.get(), testenc::encodeObservations(m));
    const auto got = lines(out.text());
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[1].substr(0, 3), c.code);
  }
}

TEST(VestramondelObservationRecords, StartUpSkipAndModuloWarningOnce) {
  ObsSat s;
  s.id = 3;
  Bytes stream;
  for (int k = 0; k < 4; ++k) {
    ObsMessage m;
    m.type = 1001;
    m.epochTime = kThursday * 1000u + 1000u * k;
    s.l2Lock = k;  // unused by 1001
    s.l1Code = k == 0 ? 1 : 0;  // first epoch only: P1 kinds
    m.sats = {s};
    testenc::append(stream, testenc::encodeObservations(m));
  }
  const std::string warning = "No valid RINEX! All values are modulo 299792.458!           COMMENT";
  {  // startCount -2: the first two epochs are skipped, their flags gathered.
    auto st = newState(kWeek2009, kThursday, 1);
    // A negative count makes the converter read that many epochs without writing them. It can then
    // learn which observation kinds occur before the columns are fixed.
    st->startCount = -2;
    st->typeMask = obs::kC1;
    TextCapture out;
    feed(st.get(), stream);
    const auto got = lines(out.text());
    // One warning and two lines for each of the two remaining epochs make five. The first epoch
    // written is the one at 2.0 s.
    ASSERT_EQ(got.size(), 5u);
    EXPECT_EQ(got[0], warning);
    EXPECT_EQ(got[1], "> 2009 01 01 00 00  2.0000000  0  1");
    EXPECT_EQ(got[3], "> 2009 01 01 00 00  3.0000000  0  1");
    // The P kinds occur in the first epoch alone, which was skipped. Finding them in the mask
    // shows that skipped epochs are still examined.
    EXPECT_EQ(st->collectedMask, obs::kP1 | obs::kL1P | obs::kC1 | obs::kL1C);
    EXPECT_EQ(st->gpsColumns, 1);
  }
  {  // startCount already positive: columns as the caller left them (none).
    auto st = newState(kWeek2009, kThursday, 0);
    // A positive count means that output has already begun, so the columns are not derived from
    // the mask. With zero columns a RINEX 2 epoch has no value lines: one warning and four epoch
    // lines make five.
    st->startCount = 1;
    TextCapture out;
    feed(st.get(), stream);
    const auto got = lines(out.text());
    ASSERT_EQ(got.size(), 5u);
    EXPECT_EQ(got[0], warning);
    EXPECT_EQ(got[1], " 09  1  1  0  0  0.0000000  0  1G03");
    EXPECT_EQ(st->gpsColumns, 0);
  }
  {  // With ambiguity fields set (1002) no warning is written.
    ObsMessage m;
    m.type = 1002;
    // Message 1002 carries the ambiguity field that 1001 lacks. One satellite with a value other
    // than zero is enough to hold the warning back.
    s.ambiguity = 1;
    m.sats = {s};
    m.epochTime = kThursday * 1000u;
    auto st = newState(kWeek2009, kThursday, 1);
    TextCapture out;
    feed(st.get(), testenc::encodeObservations(m));
    EXPECT_EQ(out.text().find("No valid RINEX"), std::string::npos);
    // The flag stays 0 as well, so the warning was not merely counted as given without being
    // written.
    EXPECT_EQ(st->moduloWarned, 0);
  }
}

// ---- Program line and line helpers ----

TEST(VestramondelRunBy, ProgramLineForms) {
  const char* saved = std::getenv("USER");
  // The text is copied because setenv and unsetenv may invalidate the pointer from getenv. After
  // that the pointer serves only to tell an unset variable from an empty one.
  const std::string savedUser = saved ? saved : "";
  struct Case { const char* user; int rinex3; std::string userField; };
  const Case cases[] = {
      {nullptr, 0, std::string(20, ' ')},
      {nullptr, 1, std::string(20, ' ')},
      {"operator", 1, "operator            "},
      {"averyveryverylongusername", 0, "averyveryverylonguse"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.userField);
    if (c.user)
      setenv("USER", c.user, 1);
    else
      unsetenv("USER");
    char buffer[100];
    // A recognisable start value shows that the function sets the pointer in each case, also to an
    // empty string when the variable is missing.
    const char* user = "unset";
    const std::time_t before = std::time(nullptr);
    // The return value is one more than the text length: three fields of 20 characters and a
    // 19-character label make 79, so 80 is expected.
    const int n = HandleRunBy(buffer, sizeof buffer, &user, c.rinex3);
    std::tm utc{};
    gmtime_r(&before, &utc);
    char date[32];
    if (c.rinex3)
      std::strftime(date, sizeof date, "%Y%m%d %H%M", &utc);
    else
      std::strftime(date, sizeof date, "%Y-%m-%d %H:%M", &utc);
    const std::string line = buffer;
    EXPECT_EQ(n, int(line.size()) + 1);
    EXPECT_EQ(line.size(), 79u);
    // Program and user fill 20 characters each. A short user name is padded with blanks and a long
    // one is cut, which keeps the date at column 40.
    EXPECT_EQ(line.substr(0, 40), "VESTRAMONDEL 1.50.25" + c.userField);
    EXPECT_EQ(line.substr(40, std::strlen(date)), date);  // may fail only across a minute
    EXPECT_EQ(line.substr(60), "PGM / RUN BY / DATE") << line;
    if (c.rinex3) {
      EXPECT_EQ(line.substr(56, 4), "UTC ");
    }
    EXPECT_STREQ(user, c.user ? c.user : "");
  }
  // The environment belongs to the whole process, so it is put back for the tests that follow,
  // including the case where the variable did not exist.
  if (saved)
    setenv("USER", savedUser.c_str(), 1);
  else
    unsetenv("USER");
}

TEST(VestramondelLines, ConvLineExponentLetterAndLength) {
  FILE* f = std::tmpfile();
  ASSERT_NE(f, nullptr);
  // The exponent letter changes from e to D without changing the width, so each number still fills
  // its 19 characters.
  ConvLine(f, "   %19.12e%19.12e\n", -1.5e-9, 12345.0);
  // The replacement works on the formatted text, so letters that come from an argument change too.
  // The newline lies beyond the cut and is lost, which is why the expected text ends without one.
  ConvLine(f, "%s\n", std::string(150, 'e').c_str());  // cut to 99 characters
  std::fflush(f);
  std::rewind(f);
  char buf[400] = {0};
  const size_t n = std::fread(buf, 1, sizeof buf - 1, f);
  std::fclose(f);
  EXPECT_EQ(std::string(buf, n), "   -1.500000000000D-09 1.234500000000D+04\n" + std::string(99, 'D'));
}

// ---- Navigation files ----

namespace {

// One navigation record: satellite, epoch and its values in file order.
struct NavRecord {
  char system = 'G';
  int prn = 0;
  int year = 0, month = 0, day = 0, hour = 0, minute = 0;
  double second = 0;
  // Three values stand beside the epoch and four on each full line after it: 15 in four GLONASS
  // lines, and 29 in eight GPS lines, the last of which holds two.
  std::vector<double> values;
};

// Numbers are cut by width, not split at blanks, because a negative value leaves no gap to the one
// before it. A shorter last piece is still read if it has more than one character. Testing at <
// size first keeps the unsigned subtraction from wrapping.
std::vector<double> chunks19(const std::string& text) {
  std::vector<double> out;
  for (size_t at = 0; at + 19 <= text.size() || (at < text.size() && text.size() - at > 1); at += 19) {
    std::string c = text.substr(at, 19);
    // strtod reads the exponent after e but stops at the Fortran D, which would silently drop the
    // power of ten.
    for (char& ch : c)
      if (ch == 'D' || ch == 'd') ch = 'e';
    // A blank field ends the line's values, so unused places at its end do not turn into zeros.
    if (c.find_first_not_of(' ') == std::string::npos) break;
    out.push_back(std::strtod(c.c_str(), nullptr));
  }
  return out;
}

// Records after END OF HEADER; RINEX 2 files name their system, RINEX 3
// records begin with it. Lines per record: GPS 8, GLONASS 4.
std::vector<NavRecord> parseNav(const std::string& text, int rinex3, char system2 = 'G') {
  std::vector<NavRecord> out;
  const auto all = lines(text);
  size_t k = 0;
  while (k < all.size() && all[k].find("END OF HEADER") == std::string::npos) ++k;
  // The first increment steps over the END OF HEADER line. With empty text, or without that line,
  // the index is already past the end and the result is empty.
  for (++k; k < all.size();) {
    NavRecord r;
    const std::string& first = all[k];
    // Fixed columns are needed here because the converter's RINEX 2 form "00000.0" runs minutes
    // and seconds together: columns 15 and 16 are the minute, 17 to 21 the seconds.
    auto num = [&first](size_t at, size_t n) { return std::atoi(first.substr(at, n).c_str()); };
    if (rinex3) {  // "G01 2016 06 06 00 00 00"
      r.system = first[0];
      r.prn = num(1, 2);
      r.year = num(4, 4);
      r.month = num(9, 2);
      r.day = num(12, 2);
      r.hour = num(15, 2);
      r.minute = num(18, 2);
      r.second = num(21, 2);
      r.values = chunks19(first.substr(23));
    } else {  // " 1 16  6  6  0  0  0.0", seconds in columns 17 to 21
      r.system = system2;
      r.prn = num(0, 2);
      r.year = num(3, 2);
      // Two-digit years from 80 belong to the 1900s and lower ones to the 2000s: 16 becomes 2016,
      // 80 becomes 1980.
      r.year += r.year < 80 ? 2000 : 1900;
      r.month = num(6, 2);
      r.day = num(9, 2);
      r.hour = num(12, 2);
      r.minute = num(15, 2);
      r.second = std::atof(first.substr(17, 5).c_str());
      r.values = chunks19(first.substr(22));
    }
    const size_t n = r.system == 'R' ? 4 : 8;
    // The second condition stops at the end of the text, so a record cut short yields fewer values
    // and fails the size check of the caller.
    for (size_t j = 1; j < n && k + j < all.size(); ++j) {
      // Continuation lines are indented by four characters in RINEX 3 and three in RINEX 2. A
      // wrong indent would shift each number by a character.
      const auto more = chunks19(all[k + j].substr(rinex3 ? 4 : 3));
      r.values.insert(r.values.end(), more.begin(), more.end());
    }
    out.push_back(r);
    k += n;
  }
  return out;
}

// The RINEX 3 form of a record, as the ephemeris reader takes it.
QStringList rinex3Lines(const NavRecord& r) {
  QStringList out;
  QString line = QString::asprintf("%c%02d %04d %02d %02d %02d %02d %02d", r.system, r.prn, r.year,
                                   r.month, r.day, r.hour, r.minute, int(r.second));
  for (size_t j = 0; j < r.values.size(); ++j) {
    // A new line starts before values 3, 7, 11 and so on. For 29 values the last break is before
    // value 27, which gives eight lines.
    if (j >= 3 && (j - 3) % 4 == 0) {
      out << line;
      line = "    ";
    }
    line += QString::asprintf(" %19.12e", r.values[j]);
  }
  out << line;
  return out;
}

Bytes encodeRecord(const NavRecord& r) {
  // The frames fit: a 1019 frame is 3 + 61 + 3 = 67 bytes and a 1020 frame 3 + 45 + 3 = 51, as the
  // worked example frames further down show.
  unsigned char buf[80];
  int n;
  if (r.system == 'R') {
    t_ephGlo e;
    e.read(rinex3Lines(r));
    n = e.RTCM3(buf);
  } else {
    t_ephGPS e;
    e.read(rinex3Lines(r));
    n = e.RTCM3(buf);
  }
  return Bytes(buf, buf + n);
}

// Real records of 2016-06-06: the first ones of the day, the unhealthy G04,
// and the unhealthy slot 26 on channel -5 (data README).
std::vector<NavRecord> realRecords() {
  const QString dir = QStringLiteral(WUX_SHARED_DIR) + "/data/real/";
  // Other tests rely on the order: elements 0 to 3 are GPS and 4 to 7 are GLONASS, with the
  // unhealthy satellite last in each group.
  std::vector<NavRecord> picked;
  const auto gps = parseNav(readFile(dir + "brdc1580.16n"), 0, 'G');
  const auto glo = parseNav(readFile(dir + "brdc1580.16g"), 0, 'R');
  // After the first three records the size limit lets in one record of satellite 4 and no later
  // ones. The GLONASS loop does the same with a counter, since the list already holds the GPS
  // records there.
  for (size_t k = 0; k < gps.size(); ++k)
    if (k < 3 || (gps[k].prn == 4 && picked.size() < 4)) picked.push_back(gps[k]);
  for (size_t k = 0, more = 0; k < glo.size(); ++k)
    if (k < 3 || (glo[k].prn == 26 && !more++)) picked.push_back(glo[k]);
  return picked;
}

// Half the least significant bit of each value as the messages carry it, in
// record order; -1: written as a constant or derived, compared elsewhere.
const std::vector<double>& halfLsb(char system) {
  // Angles are sent in semicircles but written in radians, so their steps carry this factor, with
  // pi as the GPS interface defines it. M0 has a step of 2^-31 semicircles, so half a step is pi *
  // 2^-32.
  const double pi = 3.1415926535898;
  static const std::vector<double> gps = {
      0x1p-32, 0x1p-44, 0x1p-56,                    // af0, af1, af2
      0, 0x1p-6, pi * 0x1p-44, pi * 0x1p-32,        // IODE, Crs, delta n, M0
      0x1p-30, 0x1p-34, 0x1p-30, 0x1p-20,           // Cuc, e, Cus, sqrt(A)
      0, 0x1p-30, pi * 0x1p-32, 0x1p-30,            // toe, Cic, OMEGA0, Cis
      pi * 0x1p-32, 0x1p-6, pi * 0x1p-32, pi * 0x1p-44,  // i0, Crc, omega, OMEGADOT
      pi * 0x1p-44, 0, -1, 0,                       // IDOT, codes on L2, week, L2 P flag
      -1, 0, 0x1p-32, 0,                            // URA, health, TGD, IODC
      -1, -1};                                      // transmission time, fit interval
  // Positions are in kilometres with a step of 2^-11, so half a step is 2^-12 km or about 0.24 m.
  // An entry of 0 asks for equality apart from the rounding of the decimal text.
  static const std::vector<double> glo = {
      0x1p-31, 0x1p-41, -1,                         // -tau, gamma, frame time
      0x1p-12, 0x1p-21, 0x1p-31, 0,                 // x, vx, ax, health
      0x1p-12, 0x1p-21, 0x1p-31, 0,                 // y, vy, ay, channel
      0x1p-12, 0x1p-21, 0x1p-31, 0};                // z, vz, az, age
  return system == 'R' ? glo : gps;
}

void expectSameRecord(const NavRecord& got, const NavRecord& src) {
  SCOPED_TRACE(testing::Message() << src.system << src.prn << " " << src.hour << ":" << src.minute);
  EXPECT_EQ(got.system, src.system);
  EXPECT_EQ(got.prn, src.prn);
  EXPECT_EQ((std::vector<int>{got.year, got.month, got.day, got.hour, got.minute, int(got.second)}),
            (std::vector<int>{src.year, src.month, src.day, src.hour, src.minute, int(src.second)}));
  const auto& tol = halfLsb(src.system);
  // The source record may hold more values than the written one but must not hold fewer, because
  // the loop indexes both by the size of the written record.
  ASSERT_EQ(got.values.size(), src.system == 'R' ? 15u : 29u);
  for (size_t j = 0; j < got.values.size(); ++j) {
    if (tol[j] < 0) continue;
    // Encoding rounds to the nearest step, so half a step is the largest error it can cause. The
    // relative term allows for the twelve decimals of the printed mantissa.
    EXPECT_NEAR(got.values[j], src.values[j], tol[j] * (1 + 1e-9) + 1e-12 * std::fabs(src.values[j]))
        << "value " << j;
  }
  if (src.system == 'R') {
    // The two files may count from different starting points, the day or the week, so whole days
    // are removed from both sides.
    EXPECT_EQ(std::fmod(got.values[2], 86400.0), std::fmod(src.values[2], 86400.0)) << "frame time";
  } else {
    EXPECT_EQ(got.values[21], src.values[21]) << "week";
    // URA: the index of the source's metres, written back as that index's value.
    EXPECT_EQ(got.values[23], src.values[23] <= 2.4 ? 2.0 : 2.9) << "URA";
    EXPECT_EQ(got.values[27], 0.0) << "transmission time is never decoded";
    EXPECT_EQ(got.values[28], 0.0);
  }
}

Bytes realStream(const std::vector<NavRecord>& records, bool noise) {
  Bytes stream;
  // The noise has to come before the loop because the assignment replaces the contents. The parser
  // must give up the false start and still find the first real frame, whose record the tests
  // expect.
  if (noise) stream = {0x00, 0xD3, 0x11};  // a false frame start first
  for (const NavRecord& r : records) testenc::append(stream, encodeRecord(r));
  // A stream goes on: a byte 0xD3 in the tail of a frame may announce a long
  // frame, which the search waits for before it moves on.
  stream.resize(stream.size() + 1100, 0);
  return stream;
}

}  // namespace

TEST(VestramondelNavigation, Rinex2FilesMatchTheSourceRecords) {
  const auto records = realRecords();
  ASSERT_EQ(records.size(), 8u);
  QTemporaryDir dir;
  const QString gpsName = dir.filePath("gps.nav"), gloName = dir.filePath("glo.nav");
  // The state holds plain pointers to these names, so the strings have to stay alive until the
  // converter has opened the files.
  const std::string gpsPath = gpsName.toStdString(), gloPath = gloName.toStdString();
  auto st = newState(kWeek2016, kMonday, 0);
  st->gpsNavName = gpsPath.c_str();
  st->glonassNavName = gloPath.c_str();
  feed(st.get(), realStream(records, true));
  // A name is cleared once its file has been opened, so a later record goes to the open file
  // instead of starting it again.
  EXPECT_EQ(st->gpsNavName, nullptr);
  EXPECT_EQ(st->glonassNavName, nullptr);
  // Closing comes before reading; otherwise the last records could still sit in the output buffer.
  closeNavFiles(st.get());

  const std::string gpsText = readFile(gpsName), gloText = readFile(gloName);
  const auto gpsLines = lines(gpsText), gloLines = lines(gloText);
  ASSERT_GE(gpsLines.size(), 3u);
  ASSERT_GE(gloLines.size(), 3u);
  EXPECT_EQ(gpsLines[0], "     2.10           N: GPS NAV DATA                         RINEX VERSION / TYPE");
  EXPECT_EQ(gloLines[0], "     2.10           G: GLONASS NAV DATA                     RINEX VERSION / TYPE");
  for (const auto* l : {&gpsLines, &gloLines}) {
    EXPECT_EQ((*l)[1].substr(0, 20), "VESTRAMONDEL 1.50.25");
    EXPECT_EQ((*l)[1].substr(56), "    PGM / RUN BY / DATE");
    EXPECT_EQ((*l)[2], std::string(60, ' ') + "END OF HEADER");
  }
  // First lines: GPS seconds written "%05.1f", GLONASS "%5.1f".
  EXPECT_EQ(gpsLines[3].substr(0, 22), "01 16 06 06 00 00000.0");
  EXPECT_EQ(gloLines[3].substr(0, 22), "01 16 06 06 00 15  0.0");
  const auto gps = parseNav(gpsText, 0, 'G'), glo = parseNav(gloText, 0, 'R');
  ASSERT_EQ(gps.size(), 4u);
  ASSERT_EQ(glo.size(), 4u);
  for (size_t k = 0; k < 4; ++k) {
    expectSameRecord(gps[k], records[k]);
    expectSameRecord(glo[k], records[4 + k]);
  }
}

TEST(VestramondelNavigation, Rinex3MixedFileAgreesWithConvbin) {
  const QString convbin = QStandardPaths::findExecutable("convbin");
  if (convbin.isEmpty()) GTEST_SKIP() << "rtklib convbin not installed";
  const auto records = realRecords();
  // No noise here: convbin drops the bytes of a false frame start.
  const Bytes stream = realStream(records, false);
  QTemporaryDir dir;
  const QString streamName = dir.filePath("stream.rtcm3");
  {
    std::ofstream out(streamName.toStdString(), std::ios::binary);
    out.write(reinterpret_cast<const char*>(stream.data()), std::streamsize(stream.size()));
  }
  QProcess run;
  // Output files that are not named on the command line also land in the temporary directory.
  run.setWorkingDirectory(dir.path());
  // The messages carry a shortened week or a time of day, so convbin needs the approximate date to
  // settle the full one.
  run.start(convbin, {"-r", "rtcm3", "-tr", "2016/06/06 00:00:00", "-v", "3.03", "-n",
                      dir.filePath("convbin.nav"), "-o", dir.filePath("convbin.obs"), streamName});
  ASSERT_TRUE(run.waitForFinished(30000));
  const auto theirs = parseNav(readFile(dir.filePath("convbin.nav")), 1);

  const std::string mixed = dir.filePath("mixed.nav").toStdString();
  auto st = newState(kWeek2016, kMonday, 1);
  // In RINEX 3 one name is enough: the records of both systems go into this file.
  st->gpsNavName = mixed.c_str();
  feed(st.get(), stream);
  closeNavFiles(st.get());
  const auto ours = parseNav(readFile(QString::fromStdString(mixed)), 1);
  ASSERT_EQ(ours.size(), records.size());
  ASSERT_EQ(theirs.size(), records.size());

  for (const NavRecord& o : ours) {
    SCOPED_TRACE(testing::Message() << o.system << o.prn);
    const NavRecord* t = nullptr;
    // Records are matched by system, number and time, not by position, because the two programs
    // may order their files differently.
    for (const NavRecord& c : theirs)
      if (c.system == o.system && c.prn == o.prn && c.hour == o.hour && c.minute == o.minute) t = &c;
    ASSERT_NE(t, nullptr);
    EXPECT_EQ((std::vector<int>{o.year, o.month, o.day, int(o.second)}),
              (std::vector<int>{t->year, t->month, t->day, int(t->second)}));
    ASSERT_GE(t->values.size(), o.values.size());
    for (size_t j = 0; j < o.values.size(); ++j) {
      // Not compared: GPS URA (each program's metres per index), transmission
      // time and fit interval (not decoded here); GLONASS frame time is of
      // the day here and of the week there.
      if (o.system == 'G' && (j == 23 || j >= 27)) continue;
      if (o.system == 'R' && j == 2) {
        EXPECT_EQ(o.values[j], std::fmod(t->values[j], 86400.0));
        continue;
      }
      // convbin prints 12 significant digits.
      EXPECT_NEAR(o.values[j], t->values[j], 1e-11 * std::fabs(t->values[j])) << "value " << j;
    }
  }
}

TEST(VestramondelNavigation, Rinex3MixedFileUnderTheGlonassName) {
  const auto records = realRecords();
  QTemporaryDir dir;
  const std::string name = dir.filePath("only-glonass-name.nav").toStdString();
  auto st = newState(kWeek2016, kMonday, 1);
  st->glonassNavName = name.c_str();
  // Starting with a GLONASS record makes that system the one that opens the file; the GPS record
  // then has to join the same file.
  Bytes stream = encodeRecord(records[4]);  // a 1020 first
  testenc::append(stream, encodeRecord(records[0]));
  testenc::append(stream, encodeRecord(records[5]));
  stream.resize(stream.size() + 1100, 0);
  feed(st.get(), stream);
  EXPECT_EQ(st->glonassNavFile, nullptr) << "RINEX 3 uses one mixed file";
  closeNavFiles(st.get());
  const auto got = lines(readFile(QString::fromStdString(name)));
  // Three header lines come first, then 4 lines for R01, 8 for G01 and 4 for R02. The indexes
  // below follow from this: 3, 3 + 4 = 7 and 7 + 8 = 15.
  ASSERT_EQ(got.size(), 3u + 4 + 8 + 4);
  EXPECT_EQ(got[0], "     3.00           N: GNSS NAV DATA    M: Mixed            RINEX VERSION / TYPE");
  EXPECT_EQ(got[1].substr(0, 20), "VESTRAMONDEL 1.50.25");
  EXPECT_EQ(got[1].substr(56), "UTC PGM / RUN BY / DATE");
  EXPECT_EQ(got[3].substr(0, 23), "R01 2016 06 06 00 15 00");
  EXPECT_EQ(got[4].substr(0, 5), "    -");
  EXPECT_EQ(got[7].substr(0, 23), "G01 2016 06 06 00 00 00");
  // The last GPS line holds two values, transmission time and fit interval, both written as zero
  // behind the four-character indent.
  EXPECT_EQ(got[14], "     0.000000000000D+00 0.000000000000D+00");
  EXPECT_EQ(got[15].substr(0, 23), "R02 2016 06 06 00 15 00");
}

TEST(VestramondelNavigation, FilesThatCannotBeOpened) {
  struct Case { int rinex3; bool gps; const char* error; };
  const Case cases[] = {
      {0, true, "Could not open GPS ephemeris output file.\n"},
      {0, false, "Could not open GLONASS ephemeris output file.\n"},
      {1, true, "Could not open ephemeris output file.\n"},
  };
  const auto records = realRecords();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.error);
    reportedErrors.clear();
    auto st = newState(kWeek2016, kMonday, c.rinex3);
    const char* missing = "/nonexistent-directory/out.nav";
    (c.gps ? st->gpsNavName : st->glonassNavName) = missing;
    const NavRecord& r = records[c.gps ? 0 : 4];
    Bytes stream = encodeRecord(r);
    // The first failure clears the name, so the second record finds nothing to open and the error
    // is reported once.
    testenc::append(stream, encodeRecord(r));  // tried once only
    stream.resize(stream.size() + 1100, 0);
    feed(st.get(), stream);
    EXPECT_EQ(reportedErrors, std::vector<std::string>{c.error});
    EXPECT_EQ(st->gpsNavName, nullptr);
    EXPECT_EQ(st->glonassNavName, nullptr);
    EXPECT_EQ(st->gpsNavFile, nullptr);
    EXPECT_EQ(st->glonassNavFile, nullptr);
  }
}

TEST(VestramondelNavigation, RecordFieldsWrittenAsDerivedValues) {
  // URA metres per index, flags as numbers, the GLONASS frame time of the
  // UTC day and the epoch tb as UTC; raw fields after the message layouts.
  struct Ura { int index; double metres; };
  const Ura uras[] = {{0, 2.0}, {1, 2.9}, {2, 4.0}, {3, 5.7}, {5, 11.4}, {6, 16.0},
                      {7, 32.0}, {8, 64.0}, {15, 8192.0}};
  QTemporaryDir dir;
  for (const Ura& u : uras) {
    SCOPED_TRACE(u.index);
    // Each round writes to the same path. Expecting a single record therefore also checks that
    // opening replaces the earlier contents.
    const std::string name = dir.filePath("ura.nav").toStdString();
    auto st = newState(kWeek2016, kMonday, 0);
    st->gpsNavName = name.c_str();
    // The week is sent modulo 1024: 1900 - 1024 = 876. The clock time has a step of 16 s, so 5400
    // is 86400 s, the start of Monday 2016-06-06.
    feed(st.get(), testenc::encodeLayout(rtcm1019Layout, {{"message number", 1019},
                                                          {"satellite number", 7},
                                                          {"GPS week", 876},
                                                          {"SV accuracy", u.index},
                                                          {"code on L2", 2},
                                                          {"toc", 5400},
                                                          {"L2 P data flag", 1}}));
    closeNavFiles(st.get());
    const auto recs = parseNav(readFile(QString::fromStdString(name)), 0, 'G');
    ASSERT_EQ(recs.size(), 1u);
    const NavRecord& r = recs[0];
    EXPECT_EQ((std::vector<int>{r.year, r.month, r.day, r.hour, r.minute}),
              (std::vector<int>{2016, 6, 6, 0, 0})) << "toc 86400 s of week 1900";
    EXPECT_EQ(r.values[20], 2.0) << "codes on L2";
    EXPECT_EQ(r.values[22], 1.0) << "L2 P data flag";
    EXPECT_EQ(r.values[23], u.metres);
    EXPECT_EQ(r.values[27], 0.0);
    EXPECT_EQ(r.values[28], 0.0);
  }

  struct Glo { int tkHours, bn; double frameTime, health; };
  // The frame hour is Moscow time, three hours ahead of UTC, and wraps within the day: 2 becomes
  // 23, 3 becomes 0 and 23 becomes 20, each written in seconds.
  const Glo glos[] = {{2, 0, 23 * 3600.0, 0.0}, {3, 1, 0.0, 1.0}, {23, 0, 20 * 3600.0, 0.0}};
  for (const Glo& g : glos) {
    SCOPED_TRACE(g.tkHours);
    const std::string name = dir.filePath("glo.nav").toStdString();
    // The message has no date, so the day comes from this state. Slot 17 of 15 minutes is 04:15
    // Moscow or 01:15 UTC, close to the 01:00 set here.
    auto st = newState(kWeek2016, kMonday + 3600, 1);  // 2016-06-06 01:00 GPS
    st->gpsNavName = name.c_str();
    feed(st.get(), testenc::encodeLayout(rtcm1020Layout, {{"message number", 1020},
                                                          {"satellite slot number", 9},
                                                          {"frequency channel number", 0},
                                                          {"tk hours", g.tkHours},
                                                          {"Bn", g.bn},
                                                          {"tb", 17},  // 04:15 Moscow
                                                          {"En", 3}}));
    closeNavFiles(st.get());
    const auto recs = parseNav(readFile(QString::fromStdString(name)), 1);
    ASSERT_EQ(recs.size(), 1u);
    const NavRecord& r = recs[0];
    EXPECT_EQ(r.prn, 9);
    EXPECT_EQ((std::vector<int>{r.year, r.month, r.day, r.hour, r.minute, int(r.second)}),
              (std::vector<int>{2016, 6, 6, 1, 15, 0})) << "tb as UTC";
    EXPECT_EQ(r.values[2], g.frameTime);
    EXPECT_EQ(r.values[6], g.health);
    // The channel field is offset by 7, so a raw 0 is channel -7, the lower end of the range.
    EXPECT_EQ(r.values[10], -7.0) << "channel";
    EXPECT_EQ(r.values[14], 3.0) << "age";
  }
}

TEST(VestramondelHostileInput, MutatedStreamsThroughTheWriter) {
  // Real ephemerides and observation epochs of both systems, mutated (stream
  // bytes, or payloads framed again with a correct CRC so that the decoded
  // values are hostile), through HandleByte in both RINEX modes with files
  // open: nothing may crash or write outside its buffers (the sanitizer
  // builds check the accesses).
  std::vector<Bytes> frames;
  for (const NavRecord& r : realRecords()) frames.push_back(encodeRecord(r));
  GpsEpochFixture fx;
  frames.push_back(fx.stream);
  ObsSat g;
  g.l1Pseudorange = 1234567;
  ObsMessage glo;
  glo.type = 1012;
  glo.epochTime = 11 * 3600 * 1000u;
  for (int slot = 1; slot <= 20; ++slot) {
    g.id = slot;
    g.channel = slot % 14 - 7;
    glo.sats.push_back(g);
  }
  frames.push_back(testenc::encodeObservations(glo));

  QTemporaryDir dir;
  const std::string gpsName = dir.filePath("g.nav").toStdString();
  const std::string gloName = dir.filePath("r.nav").toStdString();
  std::mt19937 rng(606);
  TextCapture out;
  for (int round = 0; round < 300; ++round) {
    Bytes bytes;
    for (const Bytes& f : frames) {
      if (round % 2) {
        Bytes payload = testenc::payloadOf(f);
        for (int k = 0; k < 1 + int(rng() % 6); ++k)
          payload[2 + rng() % (payload.size() - 2)] = static_cast<unsigned char>(rng());
        testenc::append(bytes, testenc::framePayload(payload));
      } else {
        testenc::append(bytes, f);
      }
    }
    if (round % 2 == 0) {
      for (int k = 0; k < 1 + round % 6; ++k)
        bytes[rng() % bytes.size()] ^= static_cast<unsigned char>(1u << (rng() % 8));
    }
    bytes.resize(bytes.size() + 1100, 0);
    auto st = newState(kWeek2016, kMonday, (round / 2) % 2);
    st->startCount = int(rng() % 3) - 1;
    st->gpsNavName = gpsName.c_str();
    st->glonassNavName = gloName.c_str();
    feed(st.get(), bytes);
    closeNavFiles(st.get());
    ASSERT_LE(st->gpsColumns, 16);
    // The benchmark's driver moves the parser's time from what it decodes.
    auto driven = newState(kWeek2016, kMonday, (round / 2) % 2);
    driven->gpsNavName = gpsName.c_str();
    wbench::ConverterRun run;
    run.state = driven.get();
    wbench::convertBytes(run, bytes.data(), bytes.size() - 1100);
    wbench::finishInput(run);
    closeNavFiles(driven.get());
    ASSERT_EQ(driven->bufferLength, 0);
  }
  EXPECT_FALSE(out.text().empty());
}

TEST(VestramondelObservationRecords, Rinex3ValuesAgreeWithConvbin) {
  const QString convbin = QStandardPaths::findExecutable("convbin");
  if (convbin.isEmpty()) GTEST_SKIP() << "rtklib convbin not installed";
  // Two epochs of 1004 (synchronous) and 1012 at 2016-06-06 12:00:00.5 GPS,
  // 14:59:43.5 Moscow (GPS-UTC 17 s); realistic ranges with ambiguities.
  constexpr int kNoon = kMonday + 43200;
  Bytes stream;
  for (int epoch = 0; epoch < 2; ++epoch) {
    ObsMessage gps;
    gps.type = 1004;
    // The flag announces more messages for the same epoch, so the GPS satellites wait for the
    // GLONASS ones and share one epoch line with them.
    gps.sync = 1;
    gps.epochTime = kNoon * 1000u + 500 + 1000u * epoch;
    for (int k = 0; k < 3; ++k) {
      ObsSat s;
      s.id = 5 + 7 * k;
      s.l1Pseudorange = 1000000u + 123457u * k + 11u * epoch;
      s.l1PhaseDiff = 1000 - 4321 * k + 3 * epoch;
      s.ambiguity = 70 + k;
      s.l1Cnr = 180 - 20 * k;
      s.l1Lock = 30;
      // The third satellite uses L2 C/A and the others L2 P, so both L2 column groups receive
      // values.
      s.l2Code = k == 2 ? 0 : 1;
      s.l2PseudorangeDiff = -50 + 17 * k;
      s.l2PhaseDiff = 3000 + 999 * k;
      s.l2Lock = 30;
      s.l2Cnr = 120;
      gps.sats.push_back(s);
    }
    ObsMessage glo;
    glo.type = 1012;
    glo.epochTime = (14 * 3600 + 59 * 60 + 43) * 1000u + 500 + 1000u * epoch;
    for (int k = 0; k < 2; ++k) {
      ObsSat s;
      s.id = 3 + 10 * k;
      s.channel = k ? 5 : -4;
      s.l1Pseudorange = 1200000u + 99999u * k + 7u * epoch;
      s.l1PhaseDiff = -7000 + 5 * epoch;
      // The GLONASS ambiguity counts two light milliseconds, 599584.916 m, so 35 here is the same
      // distance as 70 in the GPS message.
      s.ambiguity = 35 + k;
      s.l1Cnr = 160;
      s.l1Lock = 30;
      s.l2Code = 1;
      s.l2PseudorangeDiff = 80;
      s.l2PhaseDiff = 9000;
      s.l2Lock = 30;
      s.l2Cnr = 100;
      glo.sats.push_back(s);
    }
    testenc::append(stream, testenc::encodeObservations(gps));
    testenc::append(stream, testenc::encodeObservations(glo));
  }
  QTemporaryDir dir;
  const QString streamName = dir.filePath("obs.rtcm3"), obsName = dir.filePath("convbin.obs");
  {
    std::ofstream out(streamName.toStdString(), std::ios::binary);
    out.write(reinterpret_cast<const char*>(stream.data()), std::streamsize(stream.size()));
  }
  QProcess run;
  run.start(convbin, {"-r", "rtcm3", "-tr", "2016/06/06 12:00:00", "-v", "3.03", "-o", obsName,
                      "-n", dir.filePath("convbin.nav"), streamName});
  ASSERT_TRUE(run.waitForFinished(30000));
  const auto theirs = lines(readFile(obsName));

  auto st = newState(kWeek2016, kNoon, 1);
  st->moduloWarned = 1;
  TextCapture out;
  feed(st.get(), stream);
  const auto ours = lines(out.text());

  // convbin's observation types per system, mapped to our RINEX 3 columns
  // (L1 C/A, L1 P, L2 P, L2 C/A; each pseudorange, phase, Doppler, strength).
  std::map<char, std::vector<int>> columnOf;
  size_t k = 0;
  for (; k < theirs.size() && theirs[k].find("END OF HEADER") == std::string::npos; ++k) {
    if (theirs[k].find("SYS / # / OBS TYPES") == std::string::npos) continue;
    std::istringstream in(theirs[k].substr(0, 60));
    char sys;
    // The count is read to get past it; the type names that follow are taken until the 60
    // characters end.
    int n;
    in >> sys >> n;
    for (std::string t; in >> t;) {
      const int kind = t[0] == 'C' ? 0 : t[0] == 'L' ? 1 : t[0] == 'D' ? 2 : 3;
      const bool ca = t[2] == 'C' || t[2] == 'X';
      const int group = t[1] == '1' ? (ca ? 0 : 1) : (ca ? 3 : 2);
      // Type L2W, for example, is kind 1 in group 2, which is our column 4 * 2 + 1 = 9.
      columnOf[sys].push_back(4 * group + kind);
    }
  }
  ASSERT_EQ(columnOf.size(), 2u);
  // Same epochs, satellites and values (convbin prints 3 decimals too).
  std::vector<std::string> theirRecords(theirs.begin() + long(k) + 1, theirs.end());
  ASSERT_EQ(theirRecords.size(), ours.size());
  size_t compared = 0;
  for (size_t r = 0; r < ours.size(); ++r) {
    SCOPED_TRACE(ours[r]);
    if (ours[r][0] == '>') {
      EXPECT_EQ(theirRecords[r].substr(0, 19), ours[r].substr(0, 19));
      // Seconds are compared as numbers, so a different padding or number of decimals does not
      // matter.
      EXPECT_EQ(std::stod(theirRecords[r].substr(19, 11)), std::stod(ours[r].substr(19, 11)));
      continue;
    }
    ASSERT_EQ(theirRecords[r].substr(0, 3), ours[r].substr(0, 3));
    const auto& cols = columnOf[ours[r][0]];
    for (size_t j = 0; j < cols.size(); ++j) {
      const std::string t = theirRecords[r].substr(3 + 16 * j, 14);
      // Fourteen characters take the value alone; the loss-of-lock and strength digits behind it
      // are left out of the comparison.
      const std::string o = ours[r].substr(3 + 16 * size_t(cols[j]), 14);
      // Columns that convbin leaves blank are passed over, so the count of compared values at the
      // end is needed to show that enough of them were present.
      if (t.find_first_not_of(' ') == std::string::npos) continue;
      // Both texts are rounded to 0.001, so equal values may differ by one in the last digit;
      // 0.0015 allows that and no more. stod throws on a blank, so a value missing on our side
      // fails the test.
      EXPECT_NEAR(std::stod(o), std::stod(t), 0.0015) << "column " << j;
      ++compared;
    }
  }
  // Pseudorange and phase on both frequencies of 5 satellites in 2 epochs.
  EXPECT_EQ(compared, 2 * 5 * 4u);
}

TEST(VestramondelNavigation, WorkedExampleFramesGiveTheirRecords) {
  // The worked example frames of messages 1019 and 1020 and the records they
  // were encoded from (G32 2008-07-22 12:00:00; R04 2008-07-22 08:15:14 UTC,
  // whose tb quarter hour is 08:15:00).
  auto hex = [](const char* text) {
    Bytes out;
    for (std::istringstream in(text); in;) {
      unsigned v;
      // The read after the last byte fails and ends the loop; without this check it would add a
      // byte that is not in the text.
      if (in >> std::hex >> v) out.push_back(static_cast<unsigned char>(v));
    }
    return out;
  };
  Bytes stream = hex(
      "D3 00 3D 3F B8 1D 10 7C 08 0B 34 BC 00 00 18 28 7A 38 0B FA FF 32 AB 27 AF 7A D4 FB 66 07 1F "
      "C8 4F 11 4E A1 0E 88 B2 34 BC FF D2 FE AB 22 43 FF 62 27 77 C9 9A 1C CF CA C9 20 A4 FF A5 A6 "
      "FA 00 5E 48 A2");
  testenc::append(stream, hex("D3 00 2D 3F C1 1A 0B 04 2D 87 6D 60 C4 DA C8 62 85 76 25 C6 2B 26 33 "
                              "38 04 03 90 6A B4 A0 00 01 06 3D 90 00 00 00 00 00 00 00 00 00 00 00 "
                              "00 00 3F FA 0F"));
  stream.resize(stream.size() + 1100, 0);
  NavRecord gps;
  gps.system = 'G';
  gps.prn = 32;
  gps.year = 2008, gps.month = 7, gps.day = 22, gps.hour = 12;
  gps.values = {3.08818183839e-04,  2.72848410532e-12,  0.0,
                1.10000000000e+01,  -4.00312500000e+01, 4.63269297026e-09,  9.74027926504e-01,
                -2.19419598579e-06, 1.39143558918e-02,  8.25151801109e-06,  5.15381674576e+03,
                2.16000000000e+05,  -8.56816768646e-08, -3.26801342873e-02, -2.94297933578e-07,
                9.68688494953e-01,  2.30468750000e+02,  -1.30607654294e+00, -8.26105839196e-09,
                -3.62872257943e-10, 1.0,                1489.0,             0.0,
                2.0,                0.0,                -2.79396772385e-09, 1.10000000000e+01,
                0.0,                0.0};
  NavRecord glo;
  glo.system = 'R';
  glo.prn = 4;
  glo.year = 2008, glo.month = 7, glo.day = 22, glo.hour = 8, glo.minute = 15;
  // The frame time 28860 s is 08:01:00 of the UTC day, while the epoch above is the quarter hour
  // 08:15.
  glo.values = {4.76110726595e-05,  0.0,                28860.0,
                -1.76267827148e+04, -4.64202880859e-01, 1.86264514923e-09,  0.0,
                -1.79631489258e+04, -3.41343879700e-01, -2.79396772385e-09, 6.0,
                -4.20270556641e+03, 3.50097942352e+00,  0.0,                0.0};
  // Both starts must give week 1489, which is sent as 1489 - 1024 = 465: once with no current week
  // to go by and once with the right one.
  for (int currentWeek : {0, 1489}) {
    SCOPED_TRACE(currentWeek);
    QTemporaryDir dir;
    const std::string name = dir.filePath("example.nav").toStdString();
    // GPS time of the GLONASS record: Tuesday 08:15:14 UTC + 14 s.
    // With the week unknown the 10-bit week field alone decides for 1019;
    // the 1020 record takes the parser's GPS time, set after the 1019.
    auto st = newState(currentWeek, 2 * 86400 + 8 * 3600 + 15 * 60 + 28, 1);
    st->gpsNavName = name.c_str();
    for (size_t k = 0; k < stream.size(); ++k) {
      HandleByte(st.get(), stream[k]);
      // Index 66 is the last byte of the 67-byte first frame. The week is supplied between the two
      // records, so the 1019 is decoded without it and the 1020 gets its date from it.
      if (k == 66) st->gpsWeek = 1489;
    }
    closeNavFiles(st.get());
    const auto recs = parseNav(readFile(QString::fromStdString(name)), 1);
    ASSERT_EQ(recs.size(), 2u);
    expectSameRecord(recs[0], gps);
    expectSameRecord(recs[1], glo);
  }
}

// ---- The benchmark's driver of the converter ----

namespace {

// Every record of the real day (418 GPS, 1169 GLONASS) in the order of its
// epoch in GPS time (GLONASS epochs are UTC; GPS - UTC = 17 s that day), as a
// broadcast-ephemeris stream that ends with its last frame. strayPreambles
// puts a byte 0xD3 before every frame, which announces a frame of 774 bytes.
Bytes realDayStream(std::vector<NavRecord>& records, bool strayPreambles) {
  const QString dir = QStringLiteral(WUX_SHARED_DIR) + "/data/real/";
  records = parseNav(readFile(dir + "brdc1580.16n"), 0, 'G');
  const auto glo = parseNav(readFile(dir + "brdc1580.16g"), 0, 'R');
  records.insert(records.end(), glo.begin(), glo.end());
  auto gpsTime = [](const NavRecord& r) {
    return (r.day * 24 + r.hour) * 3600.0 + r.minute * 60 + r.second + (r.system == 'R' ? 17 : 0);
  };
  std::stable_sort(records.begin(), records.end(),
                   [&](const NavRecord& a, const NavRecord& b) { return gpsTime(a) < gpsTime(b); });
  Bytes stream;
  for (const NavRecord& r : records) {
    if (strayPreambles) stream.push_back(0xD3);
    testenc::append(stream, encodeRecord(r));
  }
  return stream;
}

// "G24 2016-06-06 23:59:44" for each record, sorted; GLONASS records by their
// tb quarter hour ("R24 2016-06-06 23:45", a few source epochs carry seconds).
std::vector<std::string> recordKeys(const std::vector<NavRecord>& records) {
  std::vector<std::string> keys;
  for (const NavRecord& r : records) {
    char key[40];
    std::snprintf(key, sizeof key, "%c%02d %04d-%02d-%02d %02d:%02d", r.system, r.prn, r.year,
                  r.month, r.day, r.hour, r.minute);
    if (r.system != 'R') std::snprintf(key + std::strlen(key), 4, ":%02d", int(r.second));
    keys.push_back(key);
  }
  std::sort(keys.begin(), keys.end());
  return keys;
}

// Records of the RINEX 3 mixed file that a stream gives, fed byte by byte
// (HandleByte alone) or through the driver, both starting at 2016-06-06 12:00 GPS.
std::vector<NavRecord> convertedRecords(const Bytes& stream, bool driver, long* counted) {
  QTemporaryDir dir;
  const std::string name = dir.filePath("mixed.nav").toStdString();
  auto st = newState(kWeek2016, kMonday + 12 * 3600, 1);
  st->gpsNavName = name.c_str();
  if (driver) {
    wbench::ConverterRun run;
    run.state = st.get();
    wbench::convertBytes(run, stream.data(), stream.size());
    wbench::finishInput(run);
    EXPECT_EQ(st->bufferLength, 0) << "every held byte searched";
    if (counted) *counted = run.navRecords;
  } else {
    feed(st.get(), stream);
  }
  closeNavFiles(st.get());
  return parseNav(readFile(QString::fromStdString(name)), 1);
}

// The records missing from got and those it has beyond want, by key.
void expectSameKeys(const std::vector<NavRecord>& got, const std::vector<NavRecord>& want) {
  const auto g = recordKeys(got), w = recordKeys(want);
  std::vector<std::string> missing, extra;
  std::set_difference(w.begin(), w.end(), g.begin(), g.end(), std::back_inserter(missing));
  std::set_difference(g.begin(), g.end(), w.begin(), w.end(), std::back_inserter(extra));
  EXPECT_TRUE(missing.empty()) << missing.size() << " missing, first " << missing.front();
  EXPECT_TRUE(extra.empty()) << extra.size() << " extra, first " << extra.front();
}

}  // namespace

TEST(ConverterDriver, RealDayGivesEveryRecordOnItsOwnDay) {
  // Byte by byte, the last frames stay in the parser when a preamble byte
  // among the last ones announces a frame beyond the end, and a GLONASS tb
  // after Moscow midnight (21:00 UTC) falls on the Moscow day of the time the
  // caller set, a day early. The driver finds every frame and dates each
  // record from the data. Expected: the source records, dates as they stand.
  for (bool stray : {false, true}) {
    SCOPED_TRACE(stray ? "stray 0xD3 before every frame" : "frames back to back");
    std::vector<NavRecord> source;
    const Bytes stream = realDayStream(source, stray);
    ASSERT_EQ(source.size(), 418u + 1169u);
    long counted = 0;
    const auto driven = convertedRecords(stream, true, &counted);
    EXPECT_EQ(counted, long(source.size()));
    expectSameKeys(driven, source);

    const auto byteByByte = convertedRecords(stream, false, nullptr);
    EXPECT_LT(byteByByte.size(), source.size()) << "the fixture shows the lost records";
    EXPECT_TRUE(std::any_of(byteByByte.begin(), byteByByte.end(),
                            [](const NavRecord& r) { return r.system == 'R' && r.day == 5; }))
        << "the fixture shows the early days";
  }
}
