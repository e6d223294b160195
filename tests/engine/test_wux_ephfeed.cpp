// Ephemeris feeds as servers send them, through the client into the engine:
// mixed systems, SBAS records, header and garbage lines, broken records,
// records lacking numbers, tab-led lines, impossible satellite numbers and
// values outside their message fields,
// against what the store keeps, what the ephemeris stream carries, the byte
// counts and the log.
#include <gtest/gtest.h>

#include <QSignalSpy>

#include "engine/wux.h"
#include "tests/common/testconf.h"
#include "tests/engine/test_wux_support.h"
#include "tools/peers/fakecaster.h"
#include "tools/peers/fakeephserver.h"
#include "tools/peers/frames.h"
#include "tools/peers/navrecords.h"

namespace {

using peers::joined;

// Upper limit in milliseconds for one row's wait, which starts anew with each row.
constexpr int kWaitMs = 10000;
constexpr int kGpsBytes = 648;  // 8 lines of 80 characters and a line feed
constexpr int kGloBytes = 324;  // 4 such lines

// With the default arguments of the other helpers in mind: the id is the only thing that changes
// here, so each such record has the same length, kGpsBytes.
QByteArray gps(const QByteArray& prn) { return joined(peers::gpsRecordLines("\n", prn)); }
// GLONASS and SBAS records have the same shape: 4 lines.
QByteArray shortRecord(const QByteArray& prn) { return joined(peers::gloRecordLines("\n", prn)); }

// The record's lines with number `field` (from 0) of line `line` (from 0) replaced.
QList<QByteArray> withValue(QList<QByteArray> lines, int line, int field, const QByteArray& value) {
  const int start = (line == 0 ? 23 : 4) + 19 * field;  // RINEX 3 columns
  // An empty value becomes 19 blanks, so the field goes missing while the line keeps its length
  // and the record still counts 648 bytes. rightJustified does not shorten, so a value of more
  // than 19 characters would lengthen the line.
  lines[line].replace(start, 19, value.rightJustified(19, ' '));
  return lines;
}
// Sets the issue of data together with the clock value, since the range message names both
// satellite and issue. The default 1.1e+01 is the IOD 11 expected in the log; passing 1.2e+01
// makes it a new issue that is logged again.
QByteArray gpsAf0(const QByteArray& prn, const QByteArray& af0, const QByteArray& iode = "1.1e+01") {
  return joined(withValue(withValue(peers::gpsRecordLines("\n", prn), 0, 0, af0), 1, 0, iode));
}
QByteArray glo(const QByteArray& prn, int line, int field, const QByteArray& value) {
  return joined(withValue(peers::gloRecordLines("\n", prn), line, field, value));
}
// Overwrites as many characters as the epoch has. A full epoch such as "2008 07 22 14 00 00" has
// 19 and ends at column 22, just before the first number, so the line length stays the same.
QList<QByteArray> withEpoch(QList<QByteArray> lines, const QByteArray& epoch) {
  lines[0].replace(4, epoch.size(), epoch);  // after the id and its blank
  return lines;
}
QByteArray gpsWith(int line, int field, const QByteArray& value, const QByteArray& prn = "G05") {
  return joined(withValue(peers::gpsRecordLines("\n", prn), line, field, value));
}
// The GPS record with every line cut to `length` characters, or with its
// continuation lines led by `lead` in place of their first blank.
QByteArray gpsCut(int length) {
  // left() also takes off the line's own line feed, so one is added back: a length of 42 gives 43
  // bytes a line and 8 * 43 for the record. Column 42 is a field boundary on both kinds of line
  // (23 + 19 and 4 + 2 * 19), so whole fields are lost and no number is split.
  QByteArray out;
  for (const QByteArray& line : peers::gpsRecordLines("\n", "G05")) out += line.left(length) + '\n';
  return out;
}
QByteArray gpsLedBy(char lead) {
  QList<QByteArray> lines = peers::gpsRecordLines("\n", "G05");
  // Begins at 1 because the first line must keep its satellite id. One character replaces another,
  // so the byte count does not change.
  for (int i = 1; i < lines.size(); ++i) lines[i][0] = lead;
  return joined(lines);
}

// The first line matters beyond the plain header case: it is led by blanks and is 81 bytes long,
// so after three GLONASS lines it is taken as the fourth. That record then counts 3 * 81 + 81 =
// 324 bytes and is dropped as unreadable.
const QByteArray kHeader =
    "     3.04           N: GNSS NAV DATA    M: MIXED            RINEX VERSION / TYPE\n"
    "BCEmerge            montenbruck         20160607 012902 GMT PGM / RUN BY / DATE \n"
    "GPSA   1.1176e-08 -1.4901e-08 -5.9605e-08  1.1921e-07       IONOSPHERIC CORR    \n"
    "GAL    2.5250e+01  2.3438e-01  1.2817e-02  0.0000e+00       IONOSPHERIC CORR    \n"
    "    17                                                      LEAP SECONDS        \n"
    "                                                            END OF HEADER       \n";

// This and the next two helpers spell out the whole log message, which is compared byte for byte,
// so a change of wording in the engine has to be made here too.
QByteArray ignored(const char* prn) {
  return "Ephemeris server: " + QByteArray(prn) + " ignored, only G01-G32 and R01-R24 are used";
}
QByteArray dropped(const char* prn) {
  return "Ephemeris server: " + QByteArray(prn) + " dropped, a field is missing or unreadable";
}
QByteArray outOfRange(const char* prn, int iod) {
  return "Ephemeris out of RTCM range: " + QByteArray(prn) + " IOD " + QByteArray::number(iod) + " not uploaded";
}

// Satellites of the ephemeris stream's frames, "G05" for a 1019 of satellite 5,
// "R04" for a 1020 of slot 4.
QStringList uploaded(const QByteArray& stream) {
  QStringList out;
  for (const QByteArray& f : peers::framesOf(stream)) {
    // After the 3-byte frame header come 12 bits of message number, then 6 bits of satellite
    // number: the low 4 bits of byte 4 and the top 2 of byte 5. Satellite 5 is 000101, giving (1
    // << 2) | 1 = 5.
    const int sat = ((quint8(f[4]) & 0x0F) << 2) | (quint8(f[5]) >> 6);
    // Any other message type shows up as '?', which no row expects, so a stray frame fails the
    // comparison instead of being skipped.
    const char system = peers::messageNumber(f) == 1019 ? 'G' : peers::messageNumber(f) == 1020 ? 'R' : '?';
    out << QString("%1%2").arg(system).arg(sat, 2, 10, QChar('0'));
  }
  return out;
}

// Connection reports are left out so that a row lists only what its records cause to be logged.
// "Connection" is matched anywhere in the text, so a record message containing that word would go
// unnoticed.
bool isConnectionMessage(const QByteArray& msg) {
  return msg.contains("Connection") || msg.startsWith("=") || msg.startsWith("Clocks & orbits");
}

}  // namespace

TEST(WuxEphFeed, StreamsAgainstWhatIsStoredAndUploaded) {
  struct Row {
    const char* name;
    QByteArray stream;
    QStringList stored;      // sorted
    QStringList uploaded;    // in order
    // One entry per record that got all its lines, including those then ignored or dropped; a
    // record broken off early has no entry.
    QList<int> counted;      // newEphBytes
    QList<QByteArray> logged;
  };
  // Repeated messages depend on order. In the row on dropped records, G05 is logged, its repeat is
  // not, G07 is, G05 with a later epoch is, and G05 with the first epoch is logged again because
  // another epoch came between. In the range row, 2.0e-03 exceeds the clock field's limit of about
  // 9.8e-04 while 9.0e-04 fits, so only G07 is uploaded.
  const Row rows[] = {
      {"mixed systems; each other id logged once",
       gps("G05") + gps("E11") + shortRecord("R04") + gps("C05") + gps("J01") + gps("I03") + shortRecord("S20") +
           gps("E11") + gps("G07"),
       {"G05", "G07", "R04"},
       {"G05", "R04", "G07"},
       {kGpsBytes, kGpsBytes, kGloBytes, kGpsBytes, kGpsBytes, kGpsBytes, kGloBytes, kGpsBytes, kGpsBytes},
       {ignored("E11"), ignored("C05"), ignored("J01"), ignored("I03"), ignored("S20")}},
      {"SBAS records between GPS records", gps("G05") + shortRecord("S20") + shortRecord("S33") + gps("G07"),
       {"G05", "G07"},
       {"G05", "G07"},
       {kGpsBytes, kGloBytes, kGloBytes, kGpsBytes},
       {ignored("S20"), ignored("S33")}},
      {"header lines first", kHeader + gps("G05") + shortRecord("R04"), {"G05", "R04"}, {"G05", "R04"},
       {kGpsBytes, kGloBytes}, {}},
      {"garbage lines between records",
       gps("G05") + "garbage\n\n\r\nG5 short id\nG005 long id\ng05 lower case\n    stray continuation\n" +
           shortRecord("R04") + "\xff\xfe\x01\n" + gps("G07"),
       {"G05", "G07", "R04"},
       {"G05", "R04", "G07"},
       {kGpsBytes, kGloBytes, kGpsBytes},
       {}},
      {"GPS record broken off by the next record's first line",
       joined(peers::gpsRecordLines(), 5) + gps("G07"), {"G07"}, {"G07"}, {kGpsBytes}, {}},
      {"GLONASS record broken off by a GPS record",
       joined(peers::gloRecordLines(), 2) + gps("G05"), {"G05"}, {"G05"}, {kGpsBytes}, {}},
      {"record broken off by a garbage line; the rest of its lines are dropped",
       joined(peers::gpsRecordLines("\n", "G05"), 3) + "garbage\n" + peers::gpsRecordLines()[3] +
           peers::gpsRecordLines()[4] + shortRecord("R04"),
       {"R04"}, {"R04"}, {kGloBytes}, {}},
      {"GLONASS record cut after 3 lines: a header line (led by blanks) does not complete it",
       joined(peers::gloRecordLines(), 3) + kHeader + gps("G05"), {"G05"}, {"G05"}, {kGloBytes, kGpsBytes},
       {dropped("R04")}},
      {"GPS record with a field missing on a line", gpsWith(2, 3, "") + gps("G07"), {"G07"}, {"G07"},
       {kGpsBytes, kGpsBytes}, {dropped("G05")}},
      {"GPS record with an unreadable number", gpsWith(4, 1, "2.30468750000D+02") + gps("G07"), {"G07"},
       {"G07"}, {kGpsBytes, kGpsBytes}, {dropped("G05")}},
      {"GPS record of a first line and blank continuation lines",
       peers::gpsRecordLines("\n", "G05")[0] + (QByteArray(80, ' ') + '\n').repeated(7) + gps("G07"), {"G07"},
       {"G07"}, {kGpsBytes, kGpsBytes}, {dropped("G05")}},
      {"GPS record of a first line and empty continuation lines",
       peers::gpsRecordLines("\n", "G05")[0] + QByteArray(7, '\n') + gps("G07"), {"G07"}, {"G07"},
       {kGpsBytes - 7 * 80, kGpsBytes}, {dropped("G05")}},
      {"GPS record with its lines cut short", gpsCut(42) + gps("G07"), {"G07"}, {"G07"}, {8 * 43, kGpsBytes},
       {dropped("G05")}},
      {"continuation lines led by a tab", gpsLedBy('\t') + shortRecord("R04"),
       {"G05", "R04"}, {"G05", "R04"}, {kGpsBytes, kGloBytes}, {}},
      {"a dropped record is logged once per satellite and record epoch",
       gpsWith(2, 3, "") + gpsWith(2, 3, "") + gpsWith(2, 3, "", "G07") +
           joined(withEpoch(withValue(peers::gpsRecordLines("\n", "G05"), 2, 3, ""), "2008 07 22 14 00 00")) +
           gpsWith(2, 3, "") + gps("G05"),
       {"G05"}, {"G05"}, QList<int>(6, kGpsBytes), {dropped("G05"), dropped("G07"), dropped("G05"), dropped("G05")}},
      {"impossible satellite numbers",
       gps("G70") + shortRecord("R99") + gps("G00") + shortRecord("R25") + gps("G33") + gps("G05"),
       {"G05"},
       {"G05"},
       {kGpsBytes, kGloBytes, kGpsBytes, kGloBytes, kGpsBytes, kGpsBytes},
       {ignored("G70"), ignored("R99"), ignored("G00"), ignored("R25"), ignored("G33")}},
      {"values out of range: stored, not uploaded, logged once per issue of data",
       gpsAf0("G05", "2.0e-03") + gpsAf0("G05", "2.0e-03") + glo("R04", 2, 3, "-8.0e+00") +
           glo("R05", 1, 0, "4.0e+04") + gpsAf0("G05", "2.0e-03", "1.2e+01") + gpsAf0("G07", "9.0e-04"),
       {"G05", "G07", "R04", "R05"},
       {"G07"},
       {kGpsBytes, kGpsBytes, kGloBytes, kGloBytes, kGpsBytes, kGpsBytes},
       {outOfRange("G05", 11), outOfRange("R04", 45), outOfRange("R05", 45), outOfRange("G05", 12)}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Server and caster are declared before the engine, so they outlive it at the end of the row.
    // Both must listen before the configuration is written, as it carries their port numbers.
    peers::FakeEphServer server;
    ASSERT_NE(server.listen(), 0);
    server.addScript({row.stream, {}, 10, false});
    peers::FakeCaster caster;
    ASSERT_NE(caster.listen(), 0);
    // A new name for each row keeps the echo comparison below free of bytes from earlier rows.
    const QString echo = testconf::uniqueName("ephecho");
    testconf::useConfig({{"clkPort", "0"}, {"ephHost", "127.0.0.1"}, {"ephPort", QString::number(server.port())},
                         {"ephEcho", echo}, {"mountpoint_Eph", "EPH"}, {"outHostEph", "127.0.0.1"},
                         {"outPortEph", QString::number(caster.port())}});
    t_wux engine;
    // Both spies are attached before start(), so no record count or message from the running
    // engine is missed.
    QSignalSpy counted(&engine, &t_wux::newEphBytes);
    QSignalSpy messages(&engine, &t_wux::newMessage);
    engine.start();
    // Echo, counts and frames arrive by separate paths, so all three must be complete. The sizes
    // are compared for equality: surplus records or frames already there make the wait run out,
    // and the number counted is then printed.
    ASSERT_TRUE(peers::waitUntil([&] {
      return wuxtest::readAll(echo) == row.stream && counted.count() == row.counted.size() &&
             uploaded(caster.received("EPH")).size() == row.uploaded.size();
    }, kWaitMs)) << counted.count() << " records counted";
    // The condition is never true, so this simply lets 100 ms pass and its result is not checked.
    // A surplus record, frame or message arriving in that time is caught by the comparisons below.
    peers::waitUntil([] { return false; }, 100);  // nothing more may follow

    // Lists are joined into one string so that a failure prints both sides in full.
    EXPECT_EQ(t_wuxTestAccess::storedIds(engine).join(' '), row.stored.join(' '));
    EXPECT_EQ(uploaded(caster.received("EPH")).join(' '), row.uploaded.join(' '));
    QList<int> bytes;
    for (const auto& args : counted) bytes << args.at(0).toInt();
    EXPECT_EQ(bytes, row.counted);
    QList<QByteArray> logged;
    // Messages stay in the order they were emitted, so the comparison checks order and repeats as
    // well as wording.
    for (const auto& args : messages) {
      const QByteArray msg = args.at(0).toByteArray();
      if (!isConnectionMessage(msg)) logged << msg;
    }
    EXPECT_EQ(logged.join('\n'), row.logged.join('\n'));
  }
}
