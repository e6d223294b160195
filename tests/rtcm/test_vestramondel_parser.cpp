// Frame search and message decoding of the RTCM 3 stream converter.
// Expected values come from the message layouts (raw counts times their
// scales) unless a test names another source.
#include <gtest/gtest.h>

#include <QDate>

#include <cmath>
#include <cstring>
#include <memory>
#include <random>

#include "rtcm/vestramondel.h"
#include "rtcm3_test_encoder.h"

using testenc::Bytes;
using testenc::ObsMessage;
using testenc::ObsSat;

namespace {

constexpr double kC = 299792458.0;
// Expected phases are in cycles, a range in metres divided by these wavelengths. They are the
// speed of light over 1575.42 MHz and over 1227.60 MHz.
constexpr double kGpsL1 = 0.19029367279836487;  // m
constexpr double kGpsL2 = 0.24421021342456825;  // m

// Every byte starts at zero, padding included, because the truncation test compares states with
// memcmp. Week 0 is the state in which the GPS week is not yet known.
std::unique_ptr<StreamParserState> newState(int week = 0, int seconds = 0) {
  auto st = std::make_unique<StreamParserState>();
  std::memset(st.get(), 0, sizeof(StreamParserState));
  st->gpsWeek = week;
  st->gpsSeconds = seconds;
  return st;
}

// Drives the parser as its caller must: one byte at a time, and while enough
// bytes are held, RTCM3Parser until it returns 0. Returns the nonzero results.
std::vector<int> drive(StreamParserState* st, const Bytes& bytes) {
  std::vector<int> results;
  for (unsigned char b : bytes) {
    st->buffer[st->bufferLength++] = b;
    // needBytes is what the last search asked for. The parser is not called again until that many
    // bytes are held. All progress lives in the state, so a stream may be split over several calls
    // of this helper.
    if (st->bufferLength < st->needBytes) continue;
    while (int r = RTCM3Parser(st)) results.push_back(r);
  }
  return results;
}

// Replaces the buffer contents in one step and ignores needBytes, so a test can call GetMessage
// once on a chosen content. There is no bounds check: the bytes must fit in the buffer.
void load(StreamParserState* st, const Bytes& bytes) {
  std::memcpy(st->buffer, bytes.data(), bytes.size());
  st->bufferLength = int(bytes.size());
}

// Reads the column that belongs to one observation flag. It does not look at ep.flags, so a test
// must check the flags separately to know that the value was really delivered.
double value(const ObservationEpoch& ep, int i, int flag) { return ep.values[i][obs::position(flag)]; }

// GPS week 1512 (January 2009) and its seconds for a time of Thursday.
constexpr int kWeek2009 = 1512;
// GPS weeks begin on Sunday, so Thursday is day 4 and starts at second 345600.
constexpr int kThursday = 4 * 86400;

}  // namespace

// ---- Frame search ----

TEST(VestramondelFrameSearch, NoiseBadCrcAndPartialFrames) {
  const Bytes frameA = testenc::frame([](t_bitWriter& w) { w.add(12, 1029); w.add(20, 0xABCDE); });
  Bytes badCrc = frameA;
  // Only the last CRC byte changes. Preamble, length and payload stay valid, so nothing but the
  // CRC comparison can reject this frame.
  badCrc.back() ^= 0x01;

  // Expected return value and buffer bookkeeping after exactly one GetMessage call on the loaded
  // bytes.
  struct Case {
    const char* name;
    Bytes bytes;
    int result, bufferLength, needBytes, skipBytes;
  };
  // None of the three noise bytes is 0xD3, so the search cannot stop before the frame.
  Bytes noisy = {0x00, 0x17, 0xFF};
  testenc::append(noisy, frameA);
  // After the CRC fails, the search has to go on one byte past the false start, not past the
  // announced length, and so reaches the good copy right behind it.
  Bytes badThenGood = badCrc;
  testenc::append(badThenGood, frameA);
  Bytes partial = {0x01, 0x02, 0xD3, 0x00, 100};  // announces 100 payload bytes
  partial.resize(partial.size() + 47, 0x55);     // 50 bytes held from the preamble
  const int lenA = int(frameA.size());
  // A frame is 3 header bytes, the payload and 3 CRC bytes. Here 12 + 20 bits make 4 payload
  // bytes, so the frame has 10 bytes and the expected skip is 4.
  const int payloadA = lenA - 6;
  // The skip covers only the payload length, so the last six bytes of a found frame are searched
  // again. While a frame is incomplete, needBytes is its full size, 3 + 100 + 3 = 106. With no
  // header in sight it is 3, the size of a header, and up to two trailing bytes are kept because
  // they could begin one.
  const Case cases[] = {
      {"noise dropped, frame at 0", noisy, 1, lenA, 0, payloadA},
      {"bad CRC skipped byte by byte", badThenGood, 1, lenA, 0, payloadA},
      {"two bytes held", {0xD3, 0x00}, 0, 2, 3, 0},
      {"100-byte payload with 50 held", partial, 0, 50, 106, 0},
      {"no preamble at all", {0x11, 0x22, 0x33, 0x44}, 0, 2, 3, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto st = newState();
    load(st.get(), c.bytes);
    EXPECT_EQ(GetMessage(st.get()), c.result);
    EXPECT_EQ(st->bufferLength, c.bufferLength);
    EXPECT_EQ(st->needBytes, c.needBytes);
    EXPECT_EQ(st->skipBytes, c.skipBytes);
    // A found frame has been moved to the start of the buffer, where the decoders read it.
    if (c.result) {
      EXPECT_TRUE(std::equal(frameA.begin(), frameA.end(), st->buffer));
    }
    // Only the partial frame asks for 106 bytes. The two noise bytes before it must be gone, so
    // that its preamble is at index 0.
    if (c.needBytes == 106) {
      EXPECT_EQ(st->buffer[0], 0xD3);
    }
  }
}

// With no payload, a skip equal to the payload length would be 0 and the next call would find the
// same frame again. The expected skip is therefore 1, and the second call runs out of bytes.
TEST(VestramondelFrameSearch, EmptyPayloadFoundOnce) {
  const Bytes empty = testenc::framePayload({});
  ASSERT_EQ(empty.size(), 6u);
  auto st = newState();
  load(st.get(), empty);
  EXPECT_EQ(GetMessage(st.get()), 1);
  EXPECT_EQ(st->skipBytes, 1);
  EXPECT_EQ(GetMessage(st.get()), 0);
  EXPECT_EQ(st->needBytes, 3);
  EXPECT_LE(st->bufferLength, 2);
  // A frame with no message number is ignored by the parser.
  auto st2 = newState();
  load(st2.get(), empty);
  EXPECT_EQ(RTCM3Parser(st2.get()), 0);
}

TEST(VestramondelFrameSearch, PreambleInFrameTailWaitsAndLosesNothing) {
  // The last three payload bytes of the first frame look like a frame header
  // asking for 11 bytes; the search must wait for them and then still find
  // the second frame, which starts inside those 11 bytes.
  const Bytes first = testenc::frame([](t_bitWriter& w) {
    // The 12 + 4 bits fill two whole bytes, so the following 0xD3 is byte-aligned, as a real
    // preamble would be. The false header 0xD3 0x00 0x05 announces 3 + 5 + 3 = 11 bytes.
    w.add(12, 1030);
    w.add(4, 0);
    w.add(8, 0xD3);
    w.add(8, 0x00);
    w.add(8, 0x05);
  });
  // This frame has 2 payload bytes and 8 bytes in all. When the first frame ends, 6 bytes of the
  // false one are held, so it takes 5 more from here before its CRC can be checked and rejected.
  const Bytes second = testenc::frame([](t_bitWriter& w) { w.add(12, 1031); w.add(4, 0); });
  Bytes stream = first;
  testenc::append(stream, second);
  auto st = newState();
  std::vector<int> results;
  // One byte per call makes it possible to look at needBytes at the moment the first frame is
  // complete.
  for (size_t k = 0; k < stream.size(); ++k) {
    const auto r = drive(st.get(), Bytes{stream[k]});
    results.insert(results.end(), r.begin(), r.end());
    if (k + 1 == first.size()) {
      EXPECT_EQ(st->needBytes, 11) << "waits for the false frame";
    }
  }
  EXPECT_EQ(results, (std::vector<int>{1030, 1031}));
}

TEST(VestramondelFrameSearch, MessageNumbersNotDecodedAreReturned) {
  auto st = newState(kWeek2009);
  Bytes stream;
  // 4095 is the largest number the 12-bit field can hold, and 999 lies below the RTCM 3 message
  // range. Both come back unchanged, like the known but undecoded numbers.
  for (int type : {1014, 1018, 1021, 1032, 1057, 4095, 999})
    testenc::append(stream, testenc::frame([type](t_bitWriter& w) { w.add(12, type); w.add(36, 0); }));
  EXPECT_EQ(drive(st.get(), stream), (std::vector<int>{1014, 1018, 1021, 1032, 1057, 4095, 999}));
  EXPECT_EQ(st->lastMessageType, 999);
}

// ---- Observations ----

TEST(VestramondelObservations, GpsFieldsKindsAndFlags) {
  // 1004, synchronous 0: one message is one epoch.
  ObsSat a;  // C/A on L1, P on L2 (code 1), ambiguity, strengths
  a.id = 5;
  // Raw counts are 0.02 m for pseudoranges, 0.0005 m for phase differences and 0.25 dB-Hz for
  // signal strengths.
  a.l1Pseudorange = 1000000;  // 20000 m
  a.l1PhaseDiff = -12345;
  // The ambiguity counts light milliseconds of 299792.458 m, which are added to both pseudoranges
  // and both phases. 70 of them are about 20985 km.
  a.ambiguity = 70;
  a.l1Cnr = 180;  // 45 dB-Hz -> indicator 180/16 = 11, clamped to 9
  a.l1Lock = 20;
  a.l2Code = 1;
  a.l2PseudorangeDiff = -321;
  a.l2PhaseDiff = 54321;
  a.l2Lock = 20;
  a.l2Cnr = 20;  // 5 dB-Hz -> indicator 1
  ObsSat b;  // P on L1, L2 code 3 (cross-correlated), invalid L1 phase, lock 0
  b.id = 40;
  b.l1Code = 1;
  b.l1Pseudorange = 1200000;
  // -524288 is -2^19, the lowest value of the 20-bit signed field, and marks the phase as invalid.
  // The same value on L2 below suppresses that phase too.
  b.l1PhaseDiff = -524288;
  // The state holds no earlier lock time for this satellite, yet an indicator of 0 still counts as
  // loss of lock.
  b.l1Lock = 0;
  b.l1Cnr = 3;  // 0.75 dB-Hz -> indicator 0, clamped to 1
  b.l2Code = 3;
  b.l2PseudorangeDiff = 100;
  b.l2PhaseDiff = -524288;
  b.l2Lock = 9;
  auto st = newState(kWeek2009, kThursday);
  ObsMessage m;
  m.type = 1004;
  // Milliseconds of the GPS week. The 500 ms must survive into timeOfWeek, although the state
  // itself keeps whole seconds.
  m.epochTime = kThursday * 1000u + 500;
  m.sats = {a, b};
  EXPECT_EQ(drive(st.get(), testenc::encodeObservations(m)), (std::vector<int>{1}));
  const ObservationEpoch& ep = st->outEpoch;
  EXPECT_EQ(ep.week, kWeek2009);
  EXPECT_EQ(ep.timeOfWeek, kThursday * 1000.0 + 500);
  ASSERT_EQ(ep.numSats, 2);
  EXPECT_EQ(ep.satellites[0], 5);
  EXPECT_EQ(ep.satellites[1], 120) << "GPS ID 40 is an SBAS number";
  EXPECT_EQ(st->curEpoch.week, 0) << "asynchronous message leaves nothing collected";

  const double amb = 70 * 299792.458;
  // The code indicators select the flags: L1 code 0 gives the C/A kinds, L2 code 1 the P kinds. No
  // lock-loss bit may appear, since 20 is not below the stored 0.
  EXPECT_EQ(ep.flags[0], obs::kC1 | obs::kL1C | obs::kS1C | obs::kP2 | obs::kL2P | obs::kS2P);
  EXPECT_DOUBLE_EQ(value(ep, 0, obs::kC1), 20000.0 + amb);
  EXPECT_DOUBLE_EQ(value(ep, 0, obs::kL1C), (20000.0 - 12345 * 0.0005 + amb) / kGpsL1);
  EXPECT_DOUBLE_EQ(value(ep, 0, obs::kS1C), 45.0);
  // The L2 fields are differences against the L1 pseudorange, not absolute ranges: 20000 - 321 *
  // 0.02 = 19993.58 m before the ambiguity is added.
  EXPECT_DOUBLE_EQ(value(ep, 0, obs::kP2), 20000.0 - 321 * 0.02 + amb);
  EXPECT_DOUBLE_EQ(value(ep, 0, obs::kL2P), (20000.0 + 54321 * 0.0005 + amb) / kGpsL2);
  EXPECT_DOUBLE_EQ(value(ep, 0, obs::kS2P), 5.0);
  EXPECT_EQ(ep.snrL1[0], 9);
  EXPECT_EQ(ep.snrL2[0], 1);

  // Invalid L1 phase: neither L1 pseudorange nor phase, but L2 pseudorange.
  EXPECT_EQ(ep.flags[1], obs::kS1P | obs::kP2 | obs::kL2CrossCorrelated | obs::kLockLossL1);
  // The L2 pseudorange is still built from the raw L1 pseudorange, 24000 m + 2 m, although L1
  // itself is not delivered.
  EXPECT_DOUBLE_EQ(value(ep, 1, obs::kP2), 1200000 * 0.02 + 100 * 0.02);
  EXPECT_EQ(ep.snrL1[1], 1);
  EXPECT_EQ(ep.snrL2[1], 0);
}

TEST(VestramondelObservations, LockTimeLossAgainstPreviousMessage) {
  // Second message's indicators against the first's, per ID and signal.
  struct Row { int l1Before, l1Now, l2Before, l2Now, lossFlags; };
  // Loss of lock is flagged when an indicator falls, or when it is 0 whatever it was before, as
  // the last row shows for L1. Equal or rising values raise no flag, and each signal is judged
  // alone.
  const Row rows[] = {
      {10, 10, 10, 10, 0},
      {10, 11, 10, 11, 0},
      {10, 9, 10, 10, obs::kLockLossL1},
      {10, 10, 10, 3, obs::kLockLossL2},
      {0, 0, 5, 0, obs::kLockLossL1 | obs::kLockLossL2},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(testing::Message() << r.l1Before << "->" << r.l1Now << ", " << r.l2Before << "->" << r.l2Now);
    auto st = newState(kWeek2009, kThursday);
    ObsSat s;
    s.id = 7;
    ObsMessage m;
    m.type = 1003;
    // The first message only fills lockTime, the second is judged against it. Both are
    // asynchronous, so each completes its own epoch and outEpoch ends up holding the second.
    for (int k = 0; k < 2; ++k) {
      s.l1Lock = k ? r.l1Now : r.l1Before;
      s.l2Lock = k ? r.l2Now : r.l2Before;
      m.epochTime = kThursday * 1000u + 1000u * k;
      m.sats = {s};
      drive(st.get(), testenc::encodeObservations(m));
    }
    EXPECT_EQ(st->outEpoch.flags[0] & (obs::kLockLossL1 | obs::kLockLossL2), r.lossFlags);
    // L1 and L2 share one array: L1 is indexed by the ID, L2 by the ID plus 64.
    EXPECT_EQ(st->lockTime[7], r.l1Now);
    EXPECT_EQ(st->lockTime[64 + 7], r.l2Now);
  }
}

TEST(VestramondelObservations, GlonassChannelsWavelengthsAndSlots) {
  auto st = newState(kWeek2009, kThursday);
  ObsSat s;
  s.l1Pseudorange = 1000000;
  s.l1PhaseDiff = 2000;
  s.ambiguity = 3;
  s.l2PseudorangeDiff = 50;
  s.l2PhaseDiff = -4000;
  s.l1Cnr = 160;
  s.l2Cnr = 100;
  std::vector<ObsSat> sats;
  // Slots 1 and 24 are the ends of the valid range; 0 and 25 lie just outside and must add no
  // satellite.
  for (int slot : {1, 24, 0, 25}) {
    s.id = slot;
    // -7 and 6 are the outermost channels used here. Each gives its own pair of wavelengths, so a
    // wrong channel offset would show up in the phases.
    s.channel = slot == 1 ? -7 : 6;
    sats.push_back(s);
  }
  ObsMessage m;
  m.type = 1012;
  // 2009-01-01 12:00:00 GPS is 14:59:45 Moscow; the message gives 15:00:00.
  m.epochTime = 15 * 3600 * 1000u + 250;
  m.sats = sats;
  // GLONASS messages carry only a time of day, so the day must come from the state. It is set 15 s
  // before the message's epoch, and the decoder then moves it forward.
  st->gpsSeconds = kThursday + 43200;
  EXPECT_EQ(drive(st.get(), testenc::encodeObservations(m)), (std::vector<int>{1}));
  const ObservationEpoch& ep = st->outEpoch;
  // updatetime: 15:00:00 Moscow on that day is 12:00:15 GPS (GPS-UTC 15 s).
  EXPECT_EQ(st->gpsSeconds, kThursday + 43215);
  EXPECT_EQ(ep.timeOfWeek, (kThursday + 43215) * 1000.0 + 250);
  ASSERT_EQ(ep.numSats, 2) << "slots 0 and 25 leave nothing";
  // GLONASS satellites are numbered slot + 37, so slot 1 becomes 38 and slot 24 becomes 61.
  EXPECT_EQ(ep.satellites[0], 38);
  EXPECT_EQ(ep.satellites[1], 61);
  // The GLONASS ambiguity unit is two light milliseconds, 599584.916 m, twice the GPS unit.
  const double amb = 3 * 599584.916;
  for (int i = 0; i < 2; ++i) {
    const int ch = i == 0 ? -7 : 6;
    SCOPED_TRACE(ch);
    EXPECT_EQ(ep.channel[i], ch);
    const double l1 = kC / (1.602e9 + 5.625e5 * ch), l2 = kC / (1.246e9 + 4.375e5 * ch);
    EXPECT_DOUBLE_EQ(value(ep, i, obs::kC1), 20000.0 + amb);
    EXPECT_DOUBLE_EQ(value(ep, i, obs::kL1C), (20000.0 + 1.0 + amb) / l1);
    EXPECT_DOUBLE_EQ(value(ep, i, obs::kC2), 20001.0 + amb);
    EXPECT_DOUBLE_EQ(value(ep, i, obs::kL2C), (20000.0 - 2.0 + amb) / l2);
    EXPECT_EQ(ep.flags[i] & obs::kL2CrossCorrelated, 0);
    // 160 / 16 = 10 is clamped to 9, while 100 / 16 = 6.25 is cut to 6.
    EXPECT_EQ(ep.snrL1[i], 9);
    EXPECT_EQ(ep.snrL2[i], 6);
  }
}

TEST(VestramondelObservations, EpochCompletionAndResults) {
  ObsSat s;
  s.id = 3;
  s.l1Pseudorange = 1100000;
  ObsSat amb = s;
  amb.ambiguity = 1;

  {  // 1002 (sync 1) and 1010 (sync 0) of one whole-second epoch in 2009.
    // 15:00:00 Moscow time is 12:00:15 GPS on this day, so both messages carry the same epoch. The
    // first announces more to come and returns its own number; the second closes the epoch and
    // returns 1.
    auto st = newState(kWeek2009, kThursday + 43200);
    ObsMessage gps;
    gps.type = 1002;
    gps.sync = 1;
    gps.epochTime = (kThursday + 43215) * 1000u;
    gps.sats = {s};
    ObsMessage glo;
    glo.type = 1010;
    glo.epochTime = 15 * 3600 * 1000u;
    glo.sats = {amb};
    Bytes stream = testenc::encodeObservations(gps);
    testenc::append(stream, testenc::encodeObservations(glo));
    EXPECT_EQ(drive(st.get(), stream), (std::vector<int>{1002, 1}));
    ASSERT_EQ(st->outEpoch.numSats, 2);
    EXPECT_EQ(st->outEpoch.satellites[0], 3);
    EXPECT_EQ(st->outEpoch.satellites[1], 3 + 37);
  }
  {  // A message of a new epoch time completes the previous one.
    // The sync flag is set in both messages, so only the change of time can close the first epoch.
    // The closing message returns 2 instead of its number, and its own satellite already sits in
    // curEpoch.
    auto st = newState(kWeek2009, kThursday);
    ObsMessage m;
    m.type = 1001;
    m.sync = 1;
    m.sats = {s};
    m.epochTime = kThursday * 1000u;
    Bytes stream = testenc::encodeObservations(m);
    m.epochTime += 1000;
    s.id = 4;
    m.sats = {s};
    testenc::append(stream, testenc::encodeObservations(m));
    EXPECT_EQ(drive(st.get(), stream), (std::vector<int>{1001, 2})) << "1001 has no ambiguity";
    EXPECT_EQ(st->outEpoch.satellites[0], 3);
    EXPECT_EQ(st->outEpoch.timeOfWeek, kThursday * 1000.0);
    EXPECT_EQ(st->curEpoch.satellites[0], 4);
    EXPECT_EQ(st->curEpoch.timeOfWeek, kThursday * 1000.0 + 1000);
  }
  {  // GPS before the week is known is ignored; GLONASS is placed anyway.
    // With week 0 the message yields no result and fills no epoch, but its number is still
    // recorded in lastMessageType.
    auto st = newState(0, 0);
    ObsMessage m;
    m.type = 1002;
    m.sats = {amb};
    EXPECT_EQ(drive(st.get(), testenc::encodeObservations(m)), std::vector<int>{});
    EXPECT_EQ(st->outEpoch.numSats, 0);
    EXPECT_EQ(st->lastMessageType, 1002);
  }
}

TEST(VestramondelObservations, WeekRolloverAndSatelliteCap) {
  // The time of week drops from 604799 to 0 between the messages. The decoder must read this as
  // the start of week 1513, not as a jump back by a week.
  auto st = newState(kWeek2009, 604799);
  ObsMessage m;
  m.type = 1001;
  m.sync = 1;
  m.epochTime = 604799500u;  // last second of the week
  Bytes stream = testenc::encodeObservations(m);
  m.epochTime = 500u;  // first second of the next week
  testenc::append(stream, testenc::encodeObservations(m));
  drive(st.get(), stream);
  EXPECT_EQ(st->gpsWeek, kWeek2009 + 1);
  EXPECT_EQ(st->gpsSeconds, 0);
  EXPECT_EQ(st->curEpoch.week, kWeek2009 + 1);

  // An epoch never holds more than 64 satellites: 24 GLONASS and 62 GPS of
  // one epoch announced, the first 64 in order of appearance kept.
  auto full = newState(kWeek2009, kThursday + 43200);
  ObsMessage glo;
  glo.type = 1009;
  glo.sync = 1;
  glo.epochTime = 15 * 3600 * 1000u;  // 12:00:15 GPS on 2009-01-01
  for (int slot = 1; slot <= 24; ++slot) {
    ObsSat s;
    s.id = slot;
    glo.sats.push_back(s);
  }
  stream = testenc::encodeObservations(glo);
  // The satellite count of a message has five bits, so 31 is the most it can announce. IDs 0 to 61
  // therefore need two messages, and the sync flag keeps both in one epoch.
  for (int first : {0, 31}) {
    ObsMessage gps;
    gps.type = 1001;
    gps.sync = 1;
    gps.epochTime = (kThursday + 43215) * 1000u;
    for (int id = first; id < first + 31; ++id) {
      ObsSat s;
      s.id = id;
      gps.sats.push_back(s);
    }
    testenc::append(stream, testenc::encodeObservations(gps));
  }
  EXPECT_EQ(drive(full.get(), stream), (std::vector<int>{1009, 1001, 1001}));
  // The 24 GLONASS rows come first, then GPS IDs 0 to 37 fill rows 24 to 61. IDs 38 and 39 add no
  // row, and IDs 40 and 41 take rows 62 and 63. IDs 42 to 61 find no place.
  ASSERT_EQ(full->curEpoch.numSats, 64);
  EXPECT_EQ(full->curEpoch.satellites[23], 61);
  EXPECT_EQ(full->curEpoch.satellites[24], 0);
  // GPS IDs 38 and 39 share their numbers with GLONASS slots 1 and 2, so
  // they join those rows: the 64th number is GPS ID 41 (SBAS number 121).
  EXPECT_EQ(full->curEpoch.satellites[63], 121);
}

// ---- Station and ephemeris messages ----

TEST(VestramondelStation, CoordinatesDescriptorAndSystemParameters) {
  auto st = newState();
  // Coordinates are signed 38-bit fields. x checks a large negative number, y one that needs more
  // than 32 bits, and z = -1 the sign extension, as all its bits are set.
  const int64_t x = -(int64_t(1) << 36) + 12345, y = 40000000000LL, z = -1;
  Bytes stream = testenc::frame([&](t_bitWriter& w) {
    w.add(12, 1006);
    w.add(22, 0x3FFFFF);  // station ID, year, indicators: not used
    // Each coordinate is written as its upper 32 bits and then its lower 6. The two filler bits
    // after x and y are ones, so reading at a wrong offset would change the next value.
    w.add(32, uint64_t(x) >> 6);
    w.add(6, x);
    w.add(2, 3);
    w.add(32, uint64_t(y) >> 6);
    w.add(6, y);
    w.add(2, 3);
    w.add(32, uint64_t(z) >> 6);
    w.add(6, z);
    w.add(16, 65535);
  });
  testenc::append(stream, testenc::frame([](t_bitWriter& w) {
    w.add(12, 1033);
    w.add(12, 99);
    // The descriptor length. Exactly five characters may be copied, and the string must end there
    // although another character follows.
    w.add(8, 5);
    for (char c : std::string("LEIAX")) w.add(8, c);
    w.add(8, 'Z');  // rest of the message is not read
  }));
  testenc::append(stream, testenc::frame([](t_bitWriter& w) {
    w.add(12, 1013);
    w.add(12, 1);
    w.add(16, 54832);
    w.add(17, 86399);
    w.add(5, 31);
    w.add(8, 15);
  }));
  EXPECT_EQ(drive(st.get(), stream), (std::vector<int>{1006, 1033, 1013}));
  // Coordinates and height are kept as raw counts; no scale is applied when they are stored.
  EXPECT_EQ(st->antennaX, double(x));
  EXPECT_EQ(st->antennaY, double(y));
  EXPECT_EQ(st->antennaZ, -1.0);
  EXPECT_EQ(st->antennaHeight, 65535.0);
  EXPECT_STREQ(st->antennaDescriptor, "LEIAX");
  EXPECT_EQ(st->stationMjd, 54832);
  EXPECT_EQ(st->stationDaySeconds, 86399);
  EXPECT_EQ(st->stationLeapSeconds, 15);
}

TEST(VestramondelEphemeris, GpsFieldsScalesFlagsAndWeek) {
  // Most values sit at or near the ends of their fields to expose wrong widths and signs.
  // Eccentricity and sqrt(A) exceed 2^31, so reading them as signed 32-bit numbers would make them
  // negative.
  const std::map<std::string, int64_t> raw = {
      {"message number", 1019}, {"satellite number", 40}, {"GPS week", 876},
      {"SV accuracy", 7}, {"code on L2", 3}, {"IDOT", -8191}, {"IODE", 255},
      {"toc", 65535}, {"af2", -128}, {"af1", 32767}, {"af0", -2097152}, {"IODC", 1023},
      {"Crs", -1}, {"delta n", 12345}, {"M0", -2147483647}, {"Cuc", 7},
      {"eccentricity", 4294967295LL}, {"Cus", -7}, {"sqrt(A)", 2701131776LL}, {"toe", 5400},
      {"Cic", 1}, {"OMEGA0", 1}, {"Cis", -32768}, {"i0", 660000000}, {"Crc", 32767},
      {"omega", -1}, {"OMEGADOT", -8388608}, {"TGD", -12}, {"SV health", 63},
      {"L2 P data flag", 1}, {"fit interval", 1}};
  // Angles and their rates are sent in semicircles, hence the factor pi below. The scales are
  // exact powers of two and add no rounding of their own.
  const double p2_31 = std::ldexp(1.0, -31), p2_43 = std::ldexp(1.0, -43);
  // The field holds the week modulo 1024. For 2500, week 2924 is 424 weeks away and 1900 is 600
  // away, so 2924 wins. With the week unknown, the result is 1900 and not 876.
  for (int currentWeek : {0, 1900, 2500}) {
    SCOPED_TRACE(currentWeek);
    auto st = newState(currentWeek, 0);
    EXPECT_EQ(drive(st.get(), testenc::encodeLayout(rtcm1019Layout, raw)), (std::vector<int>{1019}));
    const GpsEphemerisRecord& e = st->gpsEphemeris;
    EXPECT_EQ(e.satellite, 120);
    // Week 876 of the field: 1900 in the second 1024-week era, 2924 nearest 2500.
    EXPECT_EQ(e.week, currentWeek == 2500 ? 2924 : 1900);
    EXPECT_EQ(e.uraIndex, 7);
    // The value 3 for the code on L2 sets both code bits. The fit interval, also 1, adds no flag.
    EXPECT_EQ(e.flags, kGpsEphL2Code1 | kGpsEphL2Code2 | kGpsEphL2PData);
    EXPECT_EQ(e.iode, 255);
    EXPECT_EQ(e.iodc, 1023);
    EXPECT_EQ(e.toc, 65535 * 16);
    EXPECT_EQ(e.toe, 5400 * 16);
    EXPECT_EQ(e.health, 63);
    EXPECT_EQ(e.transmissionTime, 0);
    EXPECT_DOUBLE_EQ(e.idot, -8191 * M_PI * p2_43);
    EXPECT_DOUBLE_EQ(e.clockDriftRate, -128 * std::ldexp(1.0, -55));
    EXPECT_DOUBLE_EQ(e.clockDrift, 32767 * p2_43);
    EXPECT_DOUBLE_EQ(e.clockBias, -2097152 * p2_31);
    EXPECT_DOUBLE_EQ(e.crs, -1 / 32.0);
    EXPECT_DOUBLE_EQ(e.deltaN, 12345 * M_PI * p2_43);
    EXPECT_DOUBLE_EQ(e.m0, -2147483647 * M_PI * p2_31);
    EXPECT_DOUBLE_EQ(e.cuc, 7 * std::ldexp(1.0, -29));
    EXPECT_DOUBLE_EQ(e.e, 4294967295.0 * std::ldexp(1.0, -33));
    EXPECT_DOUBLE_EQ(e.cus, -7 * std::ldexp(1.0, -29));
    EXPECT_DOUBLE_EQ(e.sqrtA, 2701131776.0 * std::ldexp(1.0, -19));
    EXPECT_DOUBLE_EQ(e.cis, -32768 * std::ldexp(1.0, -29));
    EXPECT_DOUBLE_EQ(e.i0, 660000000 * M_PI * p2_31);
    EXPECT_DOUBLE_EQ(e.crc, 32767 / 32.0);
    EXPECT_DOUBLE_EQ(e.omega, -M_PI * p2_31);
    EXPECT_DOUBLE_EQ(e.omegaDot, -8388608 * M_PI * p2_43);
    EXPECT_DOUBLE_EQ(e.tgd, -12 * p2_31);
  }
}

TEST(VestramondelEphemeris, GlonassFieldsFlagsAndTimes) {
  // Signed fields of this message are sent as sign and magnitude, so the extremes are symmetric: a
  // 24-bit velocity reaches -8388607, not -8388608.
  const std::map<std::string, int64_t> raw = {
      {"message number", 1020}, {"satellite slot number", 24}, {"frequency channel number", 20},
      {"almanac health", 1}, {"almanac health availability", 1}, {"P1", 3}, {"tk hours", 23},
      {"tk minutes", 59}, {"tk 30-second flag", 1}, {"Bn", 1}, {"P2", 1}, {"tb", 95},
      {"X velocity", -8388607}, {"X position", 67108863}, {"X acceleration", -15},
      {"Y velocity", 1}, {"Y position", -1}, {"Y acceleration", 0}, {"Z velocity", 0},
      {"Z position", -33554432}, {"Z acceleration", 15}, {"P3", 1}, {"gamma n", -1023},
      {"tau n", -2097151}, {"En", 31}};
  auto st = newState(kWeek2009, 123456);
  EXPECT_EQ(drive(st.get(), testenc::encodeLayout(rtcm1020Layout, raw)), (std::vector<int>{1020}));
  const GlonassEphemerisRecord& e = st->glonassEphemeris;
  // The message holds no GPS week or second; both are taken from the state at the time of
  // decoding.
  EXPECT_EQ(e.gpsWeek, kWeek2009);
  EXPECT_EQ(e.gpsSeconds, 123456);
  EXPECT_EQ(e.almanacNumber, 24);
  // The channel is sent with an offset of 7, so 20 means 13.
  EXPECT_EQ(e.frequencyNumber, 13);
  // Health, availability, Bn, P2 and P3 give one bit each and P1 gives two. With the bit that is
  // always set, all eight are on.
  EXPECT_EQ(e.flags, 0xFF);
  EXPECT_EQ(e.tk, 23 * 3600 + 59 * 60 + 30);
  // tb counts quarter hours: 95 * 900 = 85500 s, which is 23:45.
  EXPECT_EQ(e.tb, 95 * 900);
  EXPECT_EQ(e.age, 31);
  const double p2_20 = std::ldexp(1.0, -20), p2_11 = std::ldexp(1.0, -11), p2_30 = std::ldexp(1.0, -30);
  EXPECT_DOUBLE_EQ(e.xVel, -8388607 * p2_20);
  EXPECT_DOUBLE_EQ(e.x, 67108863 * p2_11);
  EXPECT_DOUBLE_EQ(e.xAcc, -15 * p2_30);
  EXPECT_DOUBLE_EQ(e.yVel, p2_20);
  EXPECT_DOUBLE_EQ(e.y, -p2_11);
  EXPECT_DOUBLE_EQ(e.z, -33554432 * p2_11);
  EXPECT_DOUBLE_EQ(e.zAcc, 15 * p2_30);
  EXPECT_DOUBLE_EQ(e.gamma, -1023 * std::ldexp(1.0, -40));
  EXPECT_DOUBLE_EQ(e.tau, -2097151 * p2_30);

  // Flags cleared for the next record: only the always-set bit remains.
  auto st2 = newState(kWeek2009, 0);
  drive(st2.get(), testenc::encodeLayout(rtcm1020Layout, {{"message number", 1020}}));
  EXPECT_EQ(st2->glonassEphemeris.flags, kGloEphPAvailable);
}

TEST(VestramondelTruncated, MessagesShorterThanTheirFieldsAreDropped) {
  // Chosen rule: a message whose fields run past its payload stores nothing
  // and the parser returns 0.
  ObsSat s;
  s.id = 9;
  s.l1Pseudorange = 777;
  std::vector<Bytes> frames;
  for (int type : {1001, 1002, 1003, 1004, 1009, 1010, 1011, 1012}) {
    ObsMessage m;
    m.type = type;
    m.sats = {s, s};
    m.sats[1].id = 10;
    frames.push_back(testenc::encodeObservations(m));
  }
  frames.push_back(testenc::encodeLayout(rtcm1019Layout, {{"message number", 1019}, {"satellite number", 3}}));
  frames.push_back(testenc::encodeLayout(rtcm1020Layout, {{"message number", 1020}, {"En", 5}}));
  // Station messages of exactly their length: 152 and 168 bits.
  auto zeros = [](t_bitWriter& w, int n) { for (; n > 0; n -= 16) w.add(n < 16 ? n : 16, 0); };
  frames.push_back(testenc::frame([&](t_bitWriter& w) { w.add(12, 1005); zeros(w, 140); }));
  frames.push_back(testenc::frame([&](t_bitWriter& w) { w.add(12, 1006); zeros(w, 156); }));
  // 12 + 12 + 8 + 24 bits make exactly 7 bytes, so losing one byte cuts the third descriptor
  // character.
  frames.push_back(testenc::frame([](t_bitWriter& w) { w.add(12, 1008); w.add(12, 0); w.add(8, 3); w.add(24, 0x414243); }));
  // The last field ends at bit 70 and the payload is padded to 9 bytes. With 8 bytes left, only 64
  // bits remain and the field is cut in its middle.
  frames.push_back(testenc::frame([&](t_bitWriter& w) { w.add(12, 1013); zeros(w, 50); w.add(8, 1); }));

  for (const Bytes& whole : frames) {
    const Bytes payload = testenc::payloadOf(whole);
    // The message number is the first 12 bits: for 1019 the bytes 0x3F and 0xB. give 0x3FB.
    const int type = (payload[0] << 4) | (payload[1] >> 4);
    SCOPED_TRACE(type);
    // 1019 carries one unread bit, 1020 unread trailing fields: cut whole bytes
    // until the last field read is affected.
    size_t keep = payload.size() - 1;
    if (type == 1020) keep = 32;  // E, the last field read, ends at bit 263
    // Control run: the uncut message must give a result, otherwise a rejection of the cut one
    // would prove nothing.
    auto ref = newState(kWeek2009, kThursday);
    EXPECT_NE(drive(ref.get(), whole), std::vector<int>{}) << "whole message decodes";

    auto st = newState(kWeek2009, kThursday);
    auto before = newState(kWeek2009, kThursday);
    // The shortened payload gets a matching length and CRC, so it passes the frame search and only
    // the decoder's own length check can drop it.
    const Bytes cut = testenc::framePayload(Bytes(payload.begin(), payload.begin() + long(keep)));
    EXPECT_EQ(drive(st.get(), cut), std::vector<int>{});
    // Everything but the buffer bookkeeping is as before the message.
    const size_t from = offsetof(StreamParserState, gpsWeek);
    // Both comparisons cover ranges between members, so they depend on the member order of
    // StreamParserState. A field moved outside these ranges is no longer checked. lastMessageType
    // is left out.
    const size_t to = offsetof(StreamParserState, payloadLength);
    EXPECT_EQ(std::memcmp(reinterpret_cast<char*>(st.get()) + from,
                          reinterpret_cast<char*>(before.get()) + from, to - from), 0);
    EXPECT_EQ(std::memcmp(&st->lockTime, &before->lockTime,
                          offsetof(StreamParserState, lastMessageType) - offsetof(StreamParserState, lockTime)), 0);
  }
}

// ---- converttime ----

TEST(VestramondelConverttime, CalendarOfGpsWeekAndSeconds) {
  // The source text only labels a failure; the expected date and time are computed in the loop.
  struct Row { int week, seconds; const char* source; };
  const Row rows[] = {
      {1512, 4 * 86400, "2009-01-01 00:00:00"},
      {0, 0, "1980-01-06 00:00:00"},
      {1900, 86400, "2016-06-06, real data README"},
      {1864, 86400 + 3599, "2015-09-28 00:59:59"},
      {1886, 86399 + 86400 * 1, "leap day 2016-02-29 23:59:59"},
      {1877, 6 * 86400 + 86399, "2015-12-31 23:59:59"},
      {2086, 3 * 86400, "2020-01-01"},
      {5221, 0, "2080-02-04, leap year after 2048"},
      {60000, 12345, "far future, four-century steps"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.source);
    CalendarTime ct;
    converttime(&ct, r.week, r.seconds);
    // Oracle: Qt's calendar.
    const QDate d = QDate(1980, 1, 6).addDays(qint64(r.week) * 7 + r.seconds / 86400);
    EXPECT_EQ(ct.year, d.year());
    EXPECT_EQ(ct.month, d.month());
    EXPECT_EQ(ct.day, d.day());
    const int sod = r.seconds % 86400;
    EXPECT_EQ(ct.hour, sod / 3600);
    EXPECT_EQ(ct.minute, sod % 3600 / 60);
    EXPECT_EQ(ct.second, sod % 60);
  }
  // One result is also compared with literals, independent of Qt: 1512 * 7 + 4 = 10588 days after
  // 1980-01-06.
  CalendarTime ct;
  converttime(&ct, 1512, 4 * 86400);
  EXPECT_EQ((std::vector<int>{ct.year, ct.month, ct.day, ct.hour, ct.minute, ct.second}),
            (std::vector<int>{2009, 1, 1, 0, 0, 0}));
}

// ---- Hostile input ----

TEST(VestramondelHostileInput, RandomAndMutatedStreamsStayInBounds) {
  // Frames of every decoded kind, then: the stream with bit flips, cuts and
  // insertions (mostly caught by the CRC); payloads mutated, cut or extended
  // and framed again with a correct CRC (reach the decoders); plain random
  // bytes rich in preambles. Sanitizer builds check the reads; here the
  // state's invariants.
  std::vector<Bytes> frames;
  ObsSat s;
  s.l1Pseudorange = 999999;
  s.ambiguity = 1;
  for (int type : {1001, 1002, 1003, 1004, 1009, 1010, 1011, 1012}) {
    ObsMessage m;
    m.type = type;
    m.sats.assign(6, s);
    // IDs 1, 5, ... 21 are valid both as GPS IDs and as GLONASS slots, so all eight message types
    // store their satellites.
    for (int k = 0; k < 6; ++k) m.sats[k].id = 1 + 4 * k;
    frames.push_back(testenc::encodeObservations(m));
  }
  frames.push_back(testenc::encodeLayout(rtcm1019Layout, {{"message number", 1019}}));
  frames.push_back(testenc::encodeLayout(rtcm1020Layout, {{"message number", 1020}}));
  // Announces 255 descriptor characters but carries none, so a decoder that trusts the length
  // would read past the payload.
  frames.push_back(testenc::frame([](t_bitWriter& w) { w.add(12, 1033); w.add(12, 0); w.add(8, 255); }));
  frames.push_back(testenc::frame([](t_bitWriter& w) { w.add(12, 1006); w.add(16, 0xFFFF); }));
  frames.push_back(testenc::frame([](t_bitWriter& w) { w.add(12, 1013); }));

  // The fixed seed makes a failing round repeatable with the same build.
  std::mt19937 rng(20160606);
  for (int round = 0; round < 600; ++round) {
    Bytes bytes;
    switch (round % 3) {
      case 0:
        for (const Bytes& f : frames) testenc::append(bytes, f);
        for (int k = 0; k < 1 + round % 8; ++k) {
          // Drawn anew for each edit, because an earlier insertion or removal has changed the
          // size.
          const size_t at = rng() % bytes.size();
          switch (rng() % 3) {
            case 0: bytes[at] ^= static_cast<unsigned char>(1u << (rng() % 8)); break;
            case 1: bytes.erase(bytes.begin() + long(at)); break;
            default: bytes.insert(bytes.begin() + long(at), static_cast<unsigned char>(rng())); break;
          }
        }
        break;
      case 1:
        for (const Bytes& f : frames) {
          Bytes payload = testenc::payloadOf(f);
          // The first two bytes hold the 12-bit number, so the changed message still reaches its
          // decoder. The size test also keeps the modulo below from dividing by zero when only the
          // number is there.
          for (int k = 0; k < 1 + int(rng() % 4) && payload.size() > 2; ++k)  // keep the number
            payload[2 + rng() % (payload.size() - 2)] ^= static_cast<unsigned char>(rng());
          // The new length may be anything from 0 to the full size, so this step can cut away the
          // message number as well.
          if (rng() % 2) payload.resize(rng() % (payload.size() + 1));
          if (rng() % 4 == 0) payload.resize(payload.size() + rng() % 40, static_cast<unsigned char>(rng()));
          testenc::append(bytes, testenc::framePayload(payload));
        }
        break;
      default:
        bytes.assign(1500, 0);
        for (auto& b : bytes) b = (rng() % 4 == 0) ? 0xD3 : static_cast<unsigned char>(rng());
    }
    // The weeks include 0, so streams are also run with the GPS week unknown.
    auto st = newState(int(rng() % 3000), int(rng() % 604800));
    for (unsigned char b : bytes) {
      st->buffer[st->bufferLength++] = b;
      if (st->bufferLength < st->needBytes) continue;
      int calls = 0;  // every nonzero result consumed a frame: the loop ends
      while (RTCM3Parser(st.get()) && calls < 2048) ++calls;
      ASSERT_LT(calls, 2048);
      ASSERT_GE(st->bufferLength, 0);
      // 1029 is the longest possible frame: 3 header bytes, 1023 payload bytes from the 10-bit
      // length, and 3 CRC bytes.
      ASSERT_LE(st->bufferLength, 1029);
      ASSERT_LE(st->curEpoch.numSats, kMaxEpochSats);
      ASSERT_LE(st->outEpoch.numSats, kMaxEpochSats);
      // The descriptor must stay terminated within its array even after a message that announces
      // 255 characters.
      ASSERT_NE(std::memchr(st->antennaDescriptor, 0, sizeof st->antennaDescriptor), nullptr);
    }
  }
}
