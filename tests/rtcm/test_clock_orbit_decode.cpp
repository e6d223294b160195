// SSR decoder: round trips with the encoder, result codes, record rules and
// hostile bytes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <random>
#include <set>
#include <vector>

#include "gnss/rtcm3frame.h"
#include "rtcm/clock_orbit_rtcm.h"
#include "tests/rtcm/ssr_fields.h"

namespace {

using Bytes = std::vector<char>;
// Negative and different from every length a call can report. decodeAll relies on the sign too: a
// length left unwritten counts as "no progress" and ends its loop.
constexpr int kUnset = -999;  // bytes-used value before a call

// ---------------------------------------------------------------------------
// Crafted frames. Widths are literal: they are the message layout, kept apart
// from the codec's own constants.

Bytes frameOf(const std::function<void(t_bitWriter&)>& payload) {
  // The writer starts at offset 3 to leave room for the frame header, and the zeroed buffer
  // exceeds the longest RTCM 3 frame: 3 header bytes, 1023 payload bytes and 3 CRC bytes make
  // 1029. complete() has to come before bytes(), because the payload length passed to rtcm3Frame
  // counts whole bytes.
  std::vector<unsigned char> buf(1100, 0);
  t_bitWriter w(buf.data() + 3);
  payload(w);
  w.complete();
  const int n = rtcm3Frame(buf.data(), w.bytes());
  return Bytes(buf.begin(), buf.begin() + n);
}

// A plain threshold, so it is meaningful for SSR numbers 1057..1068, where the GLONASS half starts
// at 1063. Both helpers and tests use it to choose field widths and which count or flag bit to
// expect.
bool isGlonass(int number) { return number >= 1063; }

// Plain-header clock (1058/1064) or code-bias (1059/1065) header.
void plainHeader(t_bitWriter& w, int number, int epoch, int count, int multiple = 0) {
  // The order and widths are the wire layout, 48 bits for GPS and 45 for GLONASS. The GLONASS
  // epoch is a second of the day, so 17 bits are enough (86399 < 131072), while a GPS second of
  // the week needs 20 (604799 < 1048576). The satellite count is written as given, which lets a
  // test announce more satellites than it sends.
  w.add(12, number);
  w.add(isGlonass(number) ? 17 : 20, epoch);
  w.add(4, 0);
  w.add(1, multiple);
  w.add(5, 0);
  w.add(6, count);
}

// Clock message whose satellite i carries C0 = 10 * Id units (1 mm).
Bytes clockMessage(int number, int epoch, const std::vector<int>& ids, int multiple = 0) {
  return frameOf([&](t_bitWriter& w) {
    plainHeader(w, number, epoch, int(ids.size()), multiple);
    for (int id : ids) {
      // Satellite numbers take 5 bits for GLONASS and 6 for GPS, so GLONASS ids must stay within
      // 0..31. With the three clock terms of 22, 21 and 27 bits, a GPS block is 76 bits long.
      w.add(isGlonass(number) ? 5 : 6, id);
      w.add(22, 10 * id);
      w.add(21, 0);
      w.add(27, 0);
    }
  });
}

// One code bias as raw message fields: the type is 5 bits (0..31) and the units are 14 bits signed
// (-8192..8191, so -81.92 m to 81.91 m).
struct Bias {
  int type;
  int units;  // 0.01 m
};

// Each pair is a satellite number and its biases. The bias count goes out in 5 bits, so a list may
// hold up to 31 entries, more than the ten a record keeps. An empty list is valid and still sends
// the satellite.
Bytes biasMessage(int number, int epoch, const std::vector<std::pair<int, std::vector<Bias>>>& sats) {
  return frameOf([&](t_bitWriter& w) {
    plainHeader(w, number, epoch, int(sats.size()));
    for (const auto& s : sats) {
      w.add(isGlonass(number) ? 5 : 6, s.first);
      w.add(5, int(s.second.size()));
      for (const Bias& b : s.second) {
        w.add(5, b.type);
        w.add(14, b.units);
      }
    }
  });
}

// Either record may be null, which the result-code tests use on purpose. A null `used` means the
// caller does not want the frame length.
int decode(ClockOrbit* co, CodeBias* b, const Bytes& bytes, int* used = nullptr) {
  return GetClockOrbitBias(co, b, bytes.data(), bytes.size(), used);
}

// Both ends are included, so range(0, 32) yields 33 numbers; the capacity test depends on that
// extra one.
std::vector<int> range(int from, int to) {
  std::vector<int> v;
  for (int i = from; i <= to; ++i) v.push_back(i);
  return v;
}

// ---------------------------------------------------------------------------
// Round-trip record: five satellites per system whose fields run through the
// maximum, the minimum, +1 LSB, -1 LSB and distinct values per field (so
// that two fields of one width trading places shows).

constexpr int kRows = 5;

// Rows 0 to 3 give the limits and the two smallest steps of a signed field; for 22 bits the limits
// are 2097151 and -2097152. Other rows give a value that depends on the field index: field 0 with
// 22 bits gives 131072 + 37 = 131109, and field 1 with 20 bits gives -(2 * 32768 + 37) = -65573.
// The index must stay below 15 for the result to fit; the callers stay at 9 or less.
int64_t unitsFor(int row, int field, int bits) {
  const int64_t top = int64_t(1) << (bits - 1);
  switch (row) {
    case 0: return top - 1;
    case 1: return -top;
    case 2: return 1;
    case 3: return -1;
    default: return (field % 2 ? -1 : 1) * ((field + 1) * (top / 16) + 37);
  }
}

// A value half an LSB beyond the units, so that truncation toward zero
// gives exactly those units.
double valueFor(int64_t units, double step) { return (double(units) + (units < 0 ? -0.5 : 0.5)) * step; }

// The first two rows hold the largest and smallest number that fits, 6 bits for GPS and 5 for
// GLONASS. Number 0 is also what an empty entry holds, so the satellite counts have to be checked
// as well as the ids.
const int kGpsIds[kRows] = {63, 0, 1, 40, 17};
const int kGlonassIds[kRows] = {31, 0, 1, 24, 9};
const int kIods[kRows] = {255, 0, 1, 128, 77};
// These are codes, not metres. fillRoundTrip turns them into values with URAToValue, so the
// encoder has to find the same code again for the comparison to hold.
const int kUraCodes[kRows] = {63, 1, 62, 8, 20};
// Runs from a full list of ten to an empty one, so that a satellite without biases sits between
// others that have some.
const int kBiasCounts[kRows] = {10, 0, 1, 3, 5};

// Both systems share one Sat array: GPS entries start at 0 and GLONASS entries at
// kGlonassFirstSat. The row is also the order of arrival, since the decoder fills entries in the
// order it meets new numbers.
int slotOf(bool glonass, int row) { return (glonass ? ssr::kGlonassFirstSat : 0) + row; }

// source: what the encoder gets; expected: what the decoder must give back.
void fillRoundTrip(ClockOrbit& source, ClockOrbit& expected) {
  source = ClockOrbit{};
  // All bits set in the 20-bit and 17-bit epoch fields, 1048575 and 131071. These exceed any real
  // second of the week or day, so the test covers the full width of the fields.
  source.GpsEpoch = (1 << 20) - 1;
  source.GlonassEpoch = (1 << 17) - 1;
  source.UpdateInterval = 15;
  source.ReferenceDatum = 1;
  source.HasClock = source.HasOrbit = source.HasHighRateClock = source.HasUra = 1;
  source.GpsSatCount = source.GlonassSatCount = kRows;
  // Copied before any satellite is filled, so both records share the header values and differ
  // later just in the signed fields. The Has flags of `expected` are the encoder's 1, not the
  // decoder's per-system bits, so the tests compare those with literals.
  expected = source;
  for (bool glo : {false, true}) {
    for (int row = 0; row < kRows; ++row) {
      ClockOrbit::SatData& s = source.Sat[slotOf(glo, row)];
      ClockOrbit::SatData& e = expected.Sat[slotOf(glo, row)];
      s.Id = e.Id = glo ? kGlonassIds[row] : kGpsIds[row];
      s.Iod = e.Iod = kIods[row];
      s.Ura = e.Ura = URAToValue(kUraCodes[row]);
      for (int f = 0; f < int(std::size(kSignedFields)); ++f) {
        const SignedField& field = kSignedFields[f];
        // GLONASS runs one row ahead: its first satellite holds the minimum where the first GPS
        // satellite holds the maximum, so data landing in the other system's entries shows. Its
        // last two rows both use the per-field values.
        const int64_t units = unitsFor(row + (glo ? 1 : 0), f, field.bits);
        *field.at(s) = valueFor(units, field.step);
        *field.at(e) = double(units) * field.step;
      }
    }
  }
}

// Bit flags for the parts of a satellite entry that a message transports. All six together make
// 63, the mask used when a whole set of messages fills one record.
enum Carried { kId = 1, kIod = 2, kOrbit = 4, kClock = 8, kUra = 16, kHighRate = 32 };

// 1057 and 1063 both leave remainder 1, 1062 and 1068 both leave 0, so one case serves both
// systems.
int carriedBy(int number) {
  switch (number % 6) {  // 1057..1062 and 1063..1068 share the pattern
    case 1057 % 6: return kId | kIod | kOrbit;
    case 1058 % 6: return kId | kClock;
    case 1060 % 6: return kId | kIod | kOrbit | kClock;
    case 1061 % 6: return kId | kUra;
    case 1062 % 6: return kId | kHighRate;
  }
  // Remainder 3 lands here: 1059 and 1065 hold code biases and none of these parts.
  return 0;
}

// Checks both directions: parts the message carries must match, and parts it does not carry must
// still be zero. The entries are taken by value because the field accessors need a non-const
// reference.
void expectSat(ClockOrbit::SatData got, ClockOrbit::SatData want, int carried,
               const std::string& where) {
  EXPECT_EQ(got.Id, carried & kId ? want.Id : 0) << where;
  EXPECT_EQ(got.Iod, carried & kIod ? want.Iod : 0) << where;
  EXPECT_DOUBLE_EQ(got.Ura, carried & kUra ? want.Ura : 0.0) << where;
  for (int f = 0; f < int(std::size(kSignedFields)); ++f) {
    const SignedField& field = kSignedFields[f];
    // The block is chosen by index, so this depends on the order of kSignedFields: 0..5 orbit,
    // 6..8 clock, 9 high-rate clock. Inserting a field there means changing these limits too.
    const bool isCarried = f < kOrbitFields ? (carried & kOrbit)
                           : f < 9          ? (carried & kClock)
                                            : (carried & kHighRate);
    EXPECT_DOUBLE_EQ(*field.at(got), isCarried ? *field.at(want) : 0.0) << where << " " << field.name;
  }
}

// Feeds the encoder's output frame by frame; returns the results.
std::vector<int> decodeAll(ClockOrbit* co, CodeBias* b, const char* buf, int n) {
  // Each call is given everything that remains, not just one frame, so the decoder must find the
  // end of the first frame itself and report it in `used`.
  std::vector<int> results;
  int pos = 0;
  while (pos < n) {
    int used = kUnset;
    results.push_back(GetClockOrbitBias(co, b, buf + pos, size_t(n - pos), &used));
    // On an error `used` is still kUnset; adding it would move the position backwards. Stopping
    // here leaves pos short of n, so the check below fails as well.
    if (used <= 0) break;
    pos += used;
  }
  EXPECT_EQ(pos, n) << "frame lengths add up to the encoder's result";
  return results;
}

}  // namespace

TEST(SsrRoundTrip, EveryOrbitClockUraAndHighRateMessageBothSystems) {
  ClockOrbit source, expected;
  fillRoundTrip(source, expected);

  // Type 0 sends 1060, 1062, 1061, 1066, 1068, 1067 into one record.
  {
    char buf[4096];
    const int n = MakeClockOrbit(&source, 0, 0, buf, sizeof buf);
    ASSERT_GT(n, 0);
    ClockOrbit got{};
    // Six zeros also mean that no frame had the multiple-message indicator set, as that would give
    // 1.
    EXPECT_EQ(decodeAll(&got, nullptr, buf, n), std::vector<int>(6, 0));
    // The Has fields collect one bit per system, 1 for GPS and 2 for GLONASS, so 3 means both have
    // arrived.
    EXPECT_EQ(got.HasClock, 3);
    EXPECT_EQ(got.HasOrbit, 3);
    EXPECT_EQ(got.HasUra, 3);
    EXPECT_EQ(got.HasHighRateClock, 3);
    EXPECT_EQ(got.MessageType, 1067);
    EXPECT_EQ(got.GpsEpoch, source.GpsEpoch);
    EXPECT_EQ(got.GlonassEpoch, source.GlonassEpoch);
    EXPECT_EQ(got.UpdateInterval, 15);
    EXPECT_EQ(got.ReferenceDatum, 1);
    EXPECT_EQ(got.GpsSatCount, kRows);
    EXPECT_EQ(got.GlonassSatCount, kRows);
    // One entry per GPS message, although all three have the same epoch: the history does not
    // merge equal times.
    EXPECT_EQ(got.GpsEpochHistoryCount, 3);  // 1060, 1062, 1061
    for (bool glo : {false, true})
      for (int row = 0; row < kRows; ++row)
        expectSat(got.Sat[slotOf(glo, row)], expected.Sat[slotOf(glo, row)], 63,
                  (glo ? "R row " : "G row ") + std::to_string(row));
  }

  // Each message alone into an empty record: the fields it carries come back,
  // every other field stays zero.
  for (int type : range(1057, 1068)) {
    // Code biases live in a CodeBias record and come from MakeBias; they have their own round trip
    // below.
    if (type == 1059 || type == 1065) continue;
    char buf[4096];
    const int n = MakeClockOrbit(&source, type, 0, buf, sizeof buf);
    ASSERT_GT(n, 0) << type;
    ClockOrbit got{};
    int used = kUnset;
    EXPECT_EQ(GetClockOrbitBias(&got, nullptr, buf, size_t(n), &used), 0) << type;
    EXPECT_EQ(used, n) << type;
    EXPECT_EQ(got.MessageType, type);
    const bool glo = isGlonass(type);
    EXPECT_EQ(glo ? got.GlonassSatCount : got.GpsSatCount, kRows) << type;
    EXPECT_EQ(glo ? got.GpsSatCount : got.GlonassSatCount, 0) << type;
    const int carried = carriedBy(type);
    const int bit = glo ? 2 : 1;
    EXPECT_EQ(got.HasOrbit, carried & kOrbit ? bit : 0) << type;
    EXPECT_EQ(got.HasClock, carried & kClock ? bit : 0) << type;
    EXPECT_EQ(got.HasUra, carried & kUra ? bit : 0) << type;
    EXPECT_EQ(got.HasHighRateClock, carried & kHighRate ? bit : 0) << type;
    // A message alone shows which header fields it sets: URA messages leave the interval at 0. In
    // the combined record above, the 15 stored by earlier messages survives the URA message that
    // comes last.
    EXPECT_EQ(got.UpdateInterval, carried & kUra ? 0 : 15) << type;
    // The datum arrives with the orbit messages, so after the others it must still be 0.
    EXPECT_EQ(got.ReferenceDatum, carried & kOrbit ? 1 : 0) << type;
    for (int row = 0; row < kRows; ++row)
      expectSat(got.Sat[slotOf(glo, row)], expected.Sat[slotOf(glo, row)], carried,
                std::to_string(type) + " row " + std::to_string(row));
  }
}

TEST(SsrRoundTrip, CodeBiasesBothSystems) {
  CodeBias source{};
  // The last second of the GPS week, and below it the last second of the day.
  source.GpsEpoch = 604799;
  source.GlonassEpoch = 86399;
  source.UpdateInterval = 7;
  source.GpsSatCount = source.GlonassSatCount = kRows;
  CodeBias expected = source;
  for (bool glo : {false, true}) {
    for (int row = 0; row < kRows; ++row) {
      CodeBiasSat& s = source.Sat[slotOf(glo, row)];
      CodeBiasSat& e = expected.Sat[slotOf(glo, row)];
      s.Id = e.Id = glo ? kGlonassIds[row] : kGpsIds[row];
      s.BiasCount = e.BiasCount = kBiasCounts[row];
      for (int k = 0; k < s.BiasCount; ++k) {
        // Adding k rotates the extremes through the list. The first satellite's biases start with
        // 8191, -8192, 1, -1 and then 5 * 512 + 37 = 2597 units.
        const int units = int(unitsFor((row + k) % kRows, k, 14));  // +-8191/8192 = +-81.9x m
        // Types count down from 31, so they differ within a satellite and do not follow the list
        // position; a decoder storing the index in place of the type would fail.
        s.Biases[k].Type = e.Biases[k].Type = (31 - k - row) & 31;
        // The extra half unit also absorbs the rounding to float, which could otherwise push a
        // value just below its unit and lose one in the truncation.
        s.Biases[k].Value = float(valueFor(units, 0.01));
        e.Biases[k].Value = float(units * 0.01);
      }
    }
  }
  char buf[2048];
  const int n = MakeBias(&source, 0, 0, buf, sizeof buf);
  ASSERT_GT(n, 0);
  CodeBias got{};
  EXPECT_EQ(decodeAll(nullptr, &got, buf, n), (std::vector<int>{0, 0}));
  EXPECT_EQ(got.MessageType, 1065);
  EXPECT_EQ(got.GpsEpoch, 604799);
  EXPECT_EQ(got.GlonassEpoch, 86399);
  EXPECT_EQ(got.UpdateInterval, 7);
  EXPECT_EQ(got.GpsSatCount, kRows);
  EXPECT_EQ(got.GlonassSatCount, kRows);
  // Runs over the whole array, unused entries included, so a write outside the ten expected
  // entries is noticed.
  for (int i = 0; i < ssr::kMaxSats; ++i) {
    EXPECT_EQ(got.Sat[i].Id, expected.Sat[i].Id) << i;
    // Fatal on a mismatch, because the inner loop uses the decoded count as its bound.
    ASSERT_EQ(got.Sat[i].BiasCount, expected.Sat[i].BiasCount) << i;
    for (int k = 0; k < got.Sat[i].BiasCount; ++k) {
      EXPECT_EQ(got.Sat[i].Biases[k].Type, expected.Sat[i].Biases[k].Type) << i << "/" << k;
      EXPECT_FLOAT_EQ(got.Sat[i].Biases[k].Value, expected.Sat[i].Biases[k].Value) << i << "/" << k;
    }
  }
}

TEST(SsrRoundTrip, AlongTrackComesBackAsTheTruncatedUnits) {
  // Example of the decoder description: -0.2347 m is sent as -586 units of
  // 0.4 mm and comes back as -0.2344 m. An out-of-range radial (300 m) is
  // sent wrapped in 22 bits: 3000000 - 2^22 units.
  ClockOrbit co{};
  co.HasOrbit = 1;
  co.GpsSatCount = 1;
  co.Sat[0].Id = 7;
  // -0.2347 / 0.0004 = -586.75, which truncates toward zero to -586; rounding to nearest would
  // give -587 and -0.2348 m.
  co.Sat[0].Orbit.AlongTrack = -0.2347;
  co.Sat[0].Orbit.Radial = 300.0;
  char buf[64];
  const int n = MakeClockOrbit(&co, 0, 0, buf, sizeof buf);
  ClockOrbit got{};
  ASSERT_EQ(GetClockOrbitBias(&got, nullptr, buf, size_t(n), nullptr), 0);
  EXPECT_DOUBLE_EQ(got.Sat[0].Orbit.AlongTrack, -0.2344);
  // 3000000 - 4194304 = -1194304 units, or -119.4304 m. The decoder cannot recognise the wrap.
  EXPECT_DOUBLE_EQ(got.Sat[0].Orbit.Radial, (3000000 - (1 << 22)) * 0.0001);
  // The encoder sends such a value without an error, so a caller that wants to know beforehand has
  // to ask SatDataFits. The largest radial that fits is 209.7151 m.
  EXPECT_FALSE(SatDataFits(co.Sat[0]));
}

TEST(SsrDecoder, ResultCodesAndWhenTheFrameLengthIsReported) {
  const Bytes clock1058 = clockMessage(1058, 100, {5});
  const Bytes shortBy1(clock1058.begin(), clock1058.end() - 1);
  Bytes badPreamble = clock1058;
  // An RTCM 3 frame starts with 0xD3.
  badPreamble[0] = char(0xD2);
  Bytes reservedHigh = clock1058;
  // The upper six bits of byte 1 are reserved and the lower two belong to the payload length. 0x80
  // and 0x04 are the two ends of the reserved group.
  reservedHigh[1] = char(reservedHigh[1] | 0x80);
  Bytes reservedLow = clock1058;
  reservedLow[1] = char(reservedLow[1] | 0x04);
  Bytes badCrc = clock1058;
  // Byte 8 lies in the payload, so the header stays valid and just the CRC check can object.
  badCrc[8] = char(badCrc[8] ^ 0x10);
  Bytes followed = clock1058;
  // The start of a second frame that is itself incomplete. It must not affect the result or the
  // length reported for the first one.
  followed.insert(followed.end(), {char(0xD3), 0, 0, 1, 2});
  // A payload of 12 bits padded to two bytes: enough to read the message number and nothing after
  // it.
  const auto numberOnly = [](int number) { return frameOf([=](t_bitWriter& w) { w.add(12, number); }); };
  const Bytes emptyFrame = frameOf([](t_bitWriter&) {});  // 6 bytes in all
  const Bytes oneByte = frameOf([](t_bitWriter& w) { w.add(8, 0x42); });
  const Bytes headerCut = frameOf([](t_bitWriter& w) {  // ends inside the reserved bits
    w.add(12, 1058);
    w.add(20, 100);
    w.add(4, 0);
    w.add(4, 0);
  });
  const Bytes combined1060 = numberOnly(1060);
  const Bytes bias1059 = biasMessage(1059, 100, {{5, {{1, 2}}}});

  // A marker for the expected length, distinct from kUnset and from any real size, so each row can
  // ask for its own frame size.
  constexpr int kFrameLength = -1000;  // the row's whole frame
  enum Records { kNone, kCo, kBias, kBoth };
  // The length is reported for 0, 1 and -1, where the caller can step over the frame, and stays
  // unwritten for the other results. The rows also pin the order of checks: 1066 with no
  // ClockOrbit gives -10 although its header is missing too, so the record is checked before the
  // header is read. A missing ClockOrbit gives -5 for 1060 but -10 for 1057, 1061 and 1066.
  const struct {
    const char* what;
    Bytes bytes;
    Records records;
    int result;
    int used;  // kUnset: must stay unwritten
  } rows[] = {
      {"clock message", clock1058, kCo, 0, kFrameLength},
      {"followed by more bytes", followed, kCo, 0, int(clock1058.size())},
      {"exactly 6 bytes", emptyFrame, kBoth, -30, kUnset},
      {"nothing", Bytes{}, kBoth, -30, kUnset},
      {"whole frame less its last byte", shortBy1, kCo, -31, kUnset},
      {"wrong first byte", badPreamble, kCo, -2, kUnset},
      {"highest reserved bit set", reservedHigh, kCo, -2, kUnset},
      {"lowest reserved bit set", reservedLow, kCo, -2, kUnset},
      {"CRC mismatch", badCrc, kCo, -3, kUnset},
      {"message 1019", numberOnly(1019), kBoth, -1, kFrameLength},
      {"message 1056", numberOnly(1056), kBoth, -1, kFrameLength},
      {"message 1069", numberOnly(1069), kBoth, -1, kFrameLength},
      {"payload of one byte", oneByte, kBoth, -4, kUnset},
      {"header cut short", headerCut, kCo, -4, kUnset},
      {"1060 without ClockOrbit", combined1060, kBias, -5, kUnset},
      {"1066 without ClockOrbit", numberOnly(1066), kBias, -10, kUnset},
      {"1057 without ClockOrbit", numberOnly(1057), kNone, -10, kUnset},
      {"1061 without ClockOrbit", numberOnly(1061), kBias, -10, kUnset},
      {"1059 with only a ClockOrbit", bias1059, kCo, -11, kUnset},
      {"1065 with no records", numberOnly(1065), kNone, -11, kUnset},
      {"1059 with only a CodeBias", bias1059, kBias, 0, kFrameLength},
      {"multiple-message indicator 1", clockMessage(1064, 100, {5}, 1), kCo, 1, kFrameLength},
  };
  for (const auto& r : rows) {
    // Fresh records for each row, so an epoch left by one row cannot turn the next result into
    // -20.
    ClockOrbit co{};
    CodeBias b{};
    int used = kUnset;
    ClockOrbit* pco = (r.records == kCo || r.records == kBoth) ? &co : nullptr;
    CodeBias* pb = (r.records == kBias || r.records == kBoth) ? &b : nullptr;
    EXPECT_EQ(decode(pco, pb, r.bytes, &used), r.result) << r.what;
    EXPECT_EQ(used, r.used == kFrameLength ? int(r.bytes.size()) : r.used) << r.what;
    // This second call reuses the records just filled. The epoch is the same, so it is accepted
    // again and the result must not change.
    EXPECT_EQ(decode(pco, pb, r.bytes, nullptr), r.result) << r.what << " (no place for the length)";
  }
}

TEST(SsrDecoder, EpochTimeMustMatchWhileTheSystemHasSatellites) {
  ClockOrbit co{};
  ASSERT_EQ(decode(&co, nullptr, clockMessage(1058, 100, {})), 0);
  ASSERT_EQ(decode(&co, nullptr, clockMessage(1058, 200, {5})), 0);  // no satellites yet: replaced
  EXPECT_EQ(co.GpsEpoch, 200);
  int used = kUnset;
  // A rejected frame leaves no trace: its length is not reported, and the stored epoch and
  // satellite count stay as they were.
  EXPECT_EQ(decode(&co, nullptr, clockMessage(1058, 201, {6}), &used), -20);
  EXPECT_EQ(used, kUnset);
  EXPECT_EQ(co.GpsEpoch, 200);
  EXPECT_EQ(co.GpsSatCount, 1);
  // GLONASS has its own epoch and count.
  EXPECT_EQ(decode(&co, nullptr, clockMessage(1064, 3000, {2})), 0);
  EXPECT_EQ(decode(&co, nullptr, clockMessage(1064, 3001, {3})), -20);
  EXPECT_EQ(co.MessageType, 1064);
  EXPECT_EQ(co.GlonassEpoch, 3000);

  CodeBias b{};
  // A satellite with no biases still counts as present, which is enough to lock the epoch for
  // GLONASS.
  ASSERT_EQ(decode(nullptr, &b, biasMessage(1065, 50, {{1, {}}})), 0);
  EXPECT_EQ(decode(nullptr, &b, biasMessage(1065, 51, {{1, {}}})), -20);
  // Epoch 51 is accepted here because this record has no GPS satellites yet.
  EXPECT_EQ(decode(nullptr, &b, biasMessage(1059, 51, {{1, {}}})), 0);
}

TEST(SsrDecoder, SatellitesAreMatchedByNumberAndNeverOverflowTheRecord) {
  // Same number twice: one entry holding the later values.
  ClockOrbit co{};
  ASSERT_EQ(decode(&co, nullptr, clockMessage(1058, 9, {5, 5})), 0);
  EXPECT_EQ(co.GpsSatCount, 1);
  // Number 6 is new and takes the next free entry, while 5 finds its old one, so the order of the
  // message does not reorder the record.
  ASSERT_EQ(decode(&co, nullptr, clockMessage(1058, 9, {6, 5})), 0);
  EXPECT_EQ(co.GpsSatCount, 2);
  EXPECT_EQ(co.Sat[1].Id, 6);

  // GPS has room for 32 satellites and GLONASS for 24, both fewer than the satellite numbers the
  // fields can express.
  const struct {
    int number;
    int capacity;
    int first;
  } rows[] = {{1058, 32, 0}, {1064, 24, ssr::kGlonassFirstSat}};
  for (const auto& r : rows) {
    ClockOrbit full{};
    const std::vector<int> ids = range(0, r.capacity);  // one more than fits
    int used = kUnset;
    // The last satellite finds no entry and gives -21. Those before it stay in the record, as the
    // count and the last entry below show.
    EXPECT_EQ(decode(&full, nullptr, clockMessage(r.number, 9, ids), &used), -21) << r.number;
    EXPECT_EQ(used, kUnset);
    EXPECT_EQ(isGlonass(r.number) ? full.GlonassSatCount : full.GpsSatCount, r.capacity);
    EXPECT_EQ(full.Sat[r.first + r.capacity - 1].Id, r.capacity - 1);
    // Satellite number n carries 10 * n units of 0.1 mm, so the last entry kept must read n mm:
    // 0.031 m for number 31.
    EXPECT_DOUBLE_EQ(full.Sat[r.first + r.capacity - 1].Clock.C0, (r.capacity - 1) * 0.001);
    if (!isGlonass(r.number)) {
      EXPECT_EQ(full.Sat[32].Id, 0);  // GLONASS entries untouched
    }
    // The presence bit is set although the message ended in an error, so HasClock does not prove
    // that a whole message was read.
    EXPECT_EQ(full.HasClock, isGlonass(r.number) ? 2 : 1);
  }

  CodeBias b{};
  std::vector<std::pair<int, std::vector<Bias>>> sats;
  for (int id = 0; id <= 32; ++id) sats.push_back({id, {}});
  EXPECT_EQ(decode(nullptr, &b, biasMessage(1059, 1, sats)), -21);
  EXPECT_EQ(b.GpsSatCount, 32);
  EXPECT_EQ(b.GlonassSatCount, 0);

  // GLONASS code biases go to Sat 32 upwards.
  CodeBias glo{};
  ASSERT_EQ(decode(nullptr, &glo, biasMessage(1065, 1, {{7, {{2, -5}}}, {8, {}}})), 0);
  EXPECT_EQ(glo.GlonassSatCount, 2);
  EXPECT_EQ(glo.GpsSatCount, 0);
  EXPECT_EQ(glo.Sat[32].Id, 7);
  EXPECT_EQ(glo.Sat[33].Id, 8);
  EXPECT_FLOAT_EQ(glo.Sat[32].Biases[0].Value, -0.05f);
  EXPECT_EQ(glo.Sat[0].Id, 0);
}

TEST(SsrDecoder, ShortSatelliteBlockKeepsWhatWasRead) {
  // Header announces two satellites; the second block ends after its number
  // and a few clock bits.
  const Bytes frame = frameOf([](t_bitWriter& w) {
    plainHeader(w, 1058, 77, 2);
    w.add(6, 12);
    w.add(22, -2500);
    w.add(21, 40);
    w.add(27, 0);
    // The second block has its number, then ten bits and four of padding: 14 bits where C0 needs
    // 22.
    w.add(6, 13);
    w.add(10, 0);
  });
  ClockOrbit co{};
  int used = kUnset;
  EXPECT_EQ(decode(&co, nullptr, frame, &used), -4);
  EXPECT_EQ(used, kUnset);
  // Header values and the epoch history are stored before the satellites are read, so they remain
  // after the -4.
  EXPECT_EQ(co.MessageType, 1058);
  EXPECT_EQ(co.GpsEpoch, 77);
  EXPECT_EQ(co.HasClock, 1);
  // The second satellite is counted as soon as its number is known, even though its clock never
  // arrived. A caller that gets -4 must expect such partly filled entries.
  EXPECT_EQ(co.GpsSatCount, 2);
  EXPECT_EQ(co.Sat[0].Id, 12);
  EXPECT_DOUBLE_EQ(co.Sat[0].Clock.C0, -0.25);
  EXPECT_DOUBLE_EQ(co.Sat[0].Clock.C1, 0.00004);
  EXPECT_EQ(co.Sat[1].Id, 13);
  EXPECT_EQ(co.GpsEpochHistoryCount, 1);
}

TEST(SsrDecoder, BiasBlocksKeepAtMostTenBiases) {
  // A block announcing 12 biases: the first 10 are kept, the other 2 read
  // past, and the next satellite still decodes.
  std::vector<Bias> twelve;
  // Bias k has type k and 100 * (k + 1) units, that is k + 1 metres.
  for (int k = 0; k < 12; ++k) twelve.push_back({k, 100 * (k + 1)});
  CodeBias b{};
  ASSERT_EQ(decode(nullptr, &b, biasMessage(1059, 3, {{4, twelve}, {9, {{31, -8192}}}})), 0);
  EXPECT_EQ(b.GpsSatCount, 2);
  EXPECT_EQ(b.Sat[0].BiasCount, ssr::kMaxBiases);
  for (int k = 0; k < ssr::kMaxBiases; ++k) {
    EXPECT_EQ(b.Sat[0].Biases[k].Type, k);
    EXPECT_FLOAT_EQ(b.Sat[0].Biases[k].Value, float(k + 1));
  }
  // Finding number 9 here proves that the two surplus biases, 2 * 19 = 38 bits, were consumed;
  // otherwise this block would be read from the wrong position.
  EXPECT_EQ(b.Sat[1].Id, 9);
  EXPECT_EQ(b.Sat[1].BiasCount, 1);
  EXPECT_EQ(b.Sat[1].Biases[0].Type, 31);
  EXPECT_FLOAT_EQ(b.Sat[1].Biases[0].Value, -81.92f);

  // Short payloads: the announced count stays (at most 10), with the fields read
  // before the payload ended. 31 announced and 12 present; 5 announced and two and
  // a half present (the third bias's type, not its value).
  const struct {
    int announced;
    int fields;  // 5-bit type and 14-bit value, alternating
    int count;   // BiasCount kept
  } cuts[] = {{31, 24, ssr::kMaxBiases}, {5, 5, 5}};
  for (const auto& cut : cuts) {
    SCOPED_TRACE(cut.announced);
    const Bytes frame = frameOf([&](t_bitWriter& w) {
      plainHeader(w, 1065, 3, 1);
      w.add(5, 2);
      w.add(5, cut.announced);
      // Even f writes a type, 20 + f / 2, and odd f a value of f / 2 + 1 metres. With 24 fields
      // the last type is 31, the largest that fits in 5 bits.
      for (int f = 0; f < cut.fields; ++f) w.add(f % 2 ? 14 : 5, f % 2 ? 100 * (f / 2 + 1) : 20 + f / 2);
    });
    CodeBias c{};
    EXPECT_EQ(decode(nullptr, &c, frame), -4);
    EXPECT_EQ(c.GlonassSatCount, 1);
    EXPECT_EQ(c.Sat[32].Id, 2);
    // The count comes from the announcement, capped at ten, and not from what was read: with 5
    // announced, it stays 5 although two biases are complete.
    EXPECT_EQ(c.Sat[32].BiasCount, cut.count);
    // The record holds ten biases, so at most 20 of the 24 fields sent can be compared.
    for (int f = 0; f < std::min(cut.fields, 2 * ssr::kMaxBiases); ++f) {
      const CodeBiasSat::BiasData& b = c.Sat[32].Biases[f / 2];
      if (f % 2) {
        EXPECT_FLOAT_EQ(b.Value, float(f / 2 + 1)) << f;
      } else {
        EXPECT_EQ(b.Type, 20 + f / 2) << f;
      }
    }
    // Five fields end with the type of the third bias. The six padding bits after it are too few
    // for a 14-bit value, so the value must still be zero.
    if (cut.fields % 2) {
      EXPECT_EQ(c.Sat[32].Biases[cut.fields / 2].Value, 0.0f);  // never read
    }
  }
}

TEST(SsrDecoder, GpsEpochHistory) {
  // Epochs 1..105 of GPS clock messages without satellites: the first 100
  // are kept in order, the latest overwrites entry 100.
  ClockOrbit co{};
  CodeBias b{};
  // The messages carry no satellites, which is what allows the epoch to change on each pass
  // without a -20.
  for (int epoch = 1; epoch <= 105; ++epoch) {
    ASSERT_EQ(decode(&co, nullptr, clockMessage(1058, epoch, {})), 0);
    ASSERT_EQ(decode(&co, nullptr, clockMessage(1064, epoch + 1000, {})), 0);  // GLONASS: not kept
    ASSERT_EQ(decode(&co, &b, biasMessage(1059, epoch + 2000, {})), 0);       // code bias: not kept
  }
  EXPECT_EQ(co.GpsEpochHistoryCount, 100);
  for (int i = 0; i < 100; ++i) EXPECT_EQ(co.GpsEpochHistory[i], i + 1) << i;
  // The array has a slot beyond the counted 100. Epochs 101 to 105 are written there in turn and
  // the count does not grow.
  EXPECT_EQ(co.GpsEpochHistory[100], 105);
  EXPECT_EQ(co.HasClock, 3);  // presence bits set with no satellites too
}

TEST(SsrDecoder, HostileBytesStayInsideBufferAndRecord) {
  // Valid frames of every message type, then mutated, truncated and
  // re-framed with a correct CRC so that the decoder goes deep. Each call
  // gets a heap copy of exactly the size it is told, so a sanitizer build
  // catches any read beyond it.
  ClockOrbit source, expected;
  fillRoundTrip(source, expected);
  std::vector<Bytes> seeds;
  for (int type : range(1057, 1068)) {
    char buf[4096];
    int n = MakeClockOrbit(&source, type, 0, buf, sizeof buf);
    if (type == 1059 || type == 1065) {
      CodeBias b{};
      b.GpsSatCount = b.GlonassSatCount = 3;
      for (auto& s : b.Sat) s.BiasCount = 10;
      n = MakeBias(&b, type, 0, buf, sizeof buf);
    }
    ASSERT_GT(n, 0) << type;
    seeds.emplace_back(buf, buf + n);
  }

  // The numbers are taken directly from the generator, whose sequence the C++ standard fixes, so a
  // failing iteration can be repeated on another platform.
  std::mt19937 rng(20261221);  // fixed seed: reproducible
  const std::set<int> results = {0, 1, -1, -2, -3, -4, -5, -10, -11, -20, -21, -30, -31};
  ClockOrbit co{};
  CodeBias b{};
  for (int iter = 0; iter < 20000; ++iter) {
    // The records are kept for 50 calls, so frames also meet records with older epochs and
    // satellites in them, and are then cleared so that fresh ones are covered as well.
    if (iter % 50 == 0) {
      co = ClockOrbit{};
      b = CodeBias{};
    }
    Bytes bytes = seeds[rng() % seeds.size()];
    std::vector<unsigned char> frame(bytes.begin(), bytes.end());
    const int mutations = 1 + int(rng() % 4);
    // Flips single bits between the 3-byte header and the 3-byte CRC. Unless the frame is built
    // again below, the CRC check normally stops it.
    for (int m = 0; m < mutations; ++m) frame[3 + rng() % (frame.size() - 6)] ^= 1u << (rng() % 8);
    if (rng() % 4 != 0) {  // mostly re-frame: a correct CRC over a possibly shorter payload
      // Gives 0 up to the current payload length, both included, so re-framing can shorten a
      // payload or leave its size alone, but not lengthen it.
      const int payload = int(rng() % (frame.size() - 5));
      frame.resize(size_t(payload) + 6);
      rtcm3Frame(frame.data(), payload);
    }
    size_t size = frame.size();
    if (rng() % 8 == 0) size = rng() % (frame.size() + 1);  // cut anywhere
    // The copy has no spare bytes after the given size, unlike `frame`, whose storage may be
    // larger than the cut.
    std::vector<char> exact(frame.begin(), frame.begin() + long(size));
    int used = kUnset;
    const int r = GetClockOrbitBias(&co, &b, exact.data(), exact.size(), &used);
    ASSERT_TRUE(results.count(r)) << r;
    if (r >= 0 || r == -1) {
      // Six bytes in all give -30, so seven is the shortest frame whose length can be reported.
      EXPECT_GE(used, 7);
      EXPECT_LE(size_t(used), size);
    } else {
      EXPECT_EQ(used, kUnset);
    }
    ASSERT_GE(co.GpsSatCount, 0);
    // The counts serve as array bounds for users of the records, so they are checked after each
    // call, whatever it returned.
    ASSERT_LE(co.GpsSatCount, ssr::kMaxGpsSats);
    ASSERT_LE(co.GlonassSatCount, ssr::kMaxGlonassSats);
    ASSERT_LE(b.GpsSatCount, ssr::kMaxGpsSats);
    ASSERT_LE(b.GlonassSatCount, ssr::kMaxGlonassSats);
    ASSERT_LE(co.GpsEpochHistoryCount, 100);
    for (const CodeBiasSat& s : b.Sat) ASSERT_LE(s.BiasCount, ssr::kMaxBiases);
  }

  // Plain random bytes, most starting like a frame.
  for (int iter = 0; iter < 5000; ++iter) {
    // 0 to 63 bytes; the size 0 case passes a pointer that may be null along with a zero length.
    std::vector<char> junk(rng() % 64);
    for (char& c : junk) c = char(rng());
    if (!junk.empty() && rng() % 2) junk[0] = char(0xD3);
    // Clears the reserved bits and the upper two length bits, so more of the inputs get past the
    // header check and reach the length and CRC checks.
    if (junk.size() > 1 && rng() % 2) junk[1] = 0;
    EXPECT_TRUE(results.count(GetClockOrbitBias(&co, &b, junk.data(), junk.size(), nullptr)));
  }
}
