// SSR encoder: wire bytes, field layout, message selection and order, buffer
// and length limits.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "gnss/rtcm3frame.h"
#include "rtcm/clock_orbit_rtcm.h"

namespace {

// One frame of the encoder's output, reduced to what the tests compare. The indicator starts at
// -1, so a value that was never read cannot pass for 0.
struct Frame {
  int number = 0;
  int multipleMessage = -1;
  std::vector<unsigned char> payload;
};

bool isGlonass(int number) { return number >= 1063; }
// URA messages need their own case because their header has no 4-bit update interval, which moves
// the fields behind the epoch.
bool isUra(int number) { return number == 1061 || number == 1067; }

// Cuts the encoder's output into frames, checking that each is intact. Field
// widths here are literal on purpose: they are the message layout, not the
// encoder's constants.
std::vector<Frame> splitFrames(const char* data, int n) {
  std::vector<Frame> frames;
  const auto* buf = reinterpret_cast<const unsigned char*>(data);
  int pos = 0;
  while (pos < n) {
    const int len = rtcm3FrameLength(buf + pos, size_t(n - pos));
    EXPECT_GT(len, 6);
    EXPECT_LE(pos + len, n);
    // Repeats the two checks above because EXPECT does not stop the test. Without the break a bad
    // length would make the copy below read outside the buffer or keep the loop from advancing.
    if (len <= 6 || pos + len > n) break;
    EXPECT_TRUE(rtcm3FrameIntact(buf + pos, size_t(len)));
    Frame f;
    // Leaves out the 3 header bytes and the 3 CRC bytes, so bit 0 of the payload is the first bit
    // of the message number.
    f.payload.assign(buf + pos + 3, buf + pos + len - 3);
    t_bitReader r(f.payload.data(), f.payload.size());
    f.number = int(r.getUnsigned(12));
    // Steps over the epoch and, where present, the update interval. The indicator is thus bit 36
    // for GPS 1060 but bit 32 for GPS 1061.
    r.skip(isGlonass(f.number) ? 17 : 20);
    if (!isUra(f.number)) r.skip(4);
    f.multipleMessage = int(r.getUnsigned(1));
    frames.push_back(f);
    pos += len;
  }
  // Also catches the early break above, which leaves the position short of the end.
  EXPECT_EQ(pos, n);
  return frames;
}

std::vector<int> numbers(const std::vector<Frame>& frames) {
  std::vector<int> out;
  for (const Frame& f : frames) out.push_back(f.number);
  return out;
}

// A record as the engine fills it plus high-rate clock and URA: two GPS and
// two GLONASS satellites with small nonzero corrections.
ClockOrbit bothSystems() {
  ClockOrbit co{};
  co.GpsEpoch = 345600;
  co.GlonassEpoch = 10800;
  co.HasClock = co.HasOrbit = co.HasHighRateClock = co.HasUra = 1;
  co.GpsSatCount = 2;
  co.GlonassSatCount = 2;
  const int ids[] = {3, 17, 1, 22};
  // Pairs with ids by index: GLONASS satellite 1 goes to entry 32, not to the entry after the last
  // GPS satellite.
  const int slots[] = {0, 1, ssr::kGlonassFirstSat, ssr::kGlonassFirstSat + 1};
  for (int i = 0; i < 4; ++i) {
    ClockOrbit::SatData& s = co.Sat[slots[i]];
    s.Id = ids[i];
    s.Iod = 10 + i;
    // Scaling by i + 1 gives each satellite its own values; the fourth one has a radial of 0.4 m
    // and a clock of 1.2 m.
    s.Ura = 0.01 * (i + 1);
    s.HighRateClock = 0.02 * (i + 1);
    s.Orbit.Radial = 0.1 * (i + 1);
    s.Orbit.AlongTrack = -0.2 * (i + 1);
    s.Clock.C0 = 0.3 * (i + 1);
  }
  return co;
}

CodeBias biasBothSystems() {
  CodeBias b{};
  b.GpsEpoch = 345600;
  b.GlonassEpoch = 10800;
  b.GpsSatCount = 1;
  b.GlonassSatCount = 1;
  b.Sat[0].Id = 3;
  b.Sat[0].BiasCount = 3;
  b.Sat[ssr::kGlonassFirstSat].Id = 1;
  b.Sat[ssr::kGlonassFirstSat].BiasCount = 3;
  for (int k = 0; k < 3; ++k) {
    // The GPS biases are 0.5, 1.0 and 1.5 m and the GLONASS ones negative, so the systems cannot
    // be confused.
    b.Sat[0].Biases[k] = {k, 0.5f * float(k + 1)};
    b.Sat[ssr::kGlonassFirstSat].Biases[k] = {k, -0.25f * float(k + 1)};
  }
  return b;
}

}  // namespace

TEST(SsrEncoder, WorkedExample1058ByteForByte) {
  // Worked example of the message description: 1058, one GPS satellite.
  ClockOrbit co{};
  co.GpsEpoch = 1000;
  co.HasClock = 1;
  co.GpsSatCount = 1;
  co.Sat[0].Id = 5;
  co.Sat[0].Clock.C0 = 0.5;
  co.Sat[0].Clock.C1 = -0.001;
  // The length is 0x10, as 48 header bits and a 76-bit block round up to 16 bytes. Number 1058 is
  // 0x422 and epoch 1000 is 0x003E8, together 42 20 03 E8. C0 is sent as 5000 units and C1 as
  // -1000, and the last three bytes are the CRC.
  const unsigned char expected[] = {0xD3, 0x00, 0x10, 0x42, 0x20, 0x03, 0xE8, 0x00,
                                    0x01, 0x14, 0x01, 0x38, 0x8F, 0xFE, 0x0C, 0x00,
                                    0x00, 0x00, 0x00, 0x30, 0x90, 0x44};
  char buf[64] = {};
  ASSERT_EQ(MakeClockOrbit(&co, 0, 0, buf, sizeof buf), int(sizeof expected));
  for (size_t i = 0; i < sizeof expected; ++i)
    EXPECT_EQ(static_cast<unsigned char>(buf[i]), expected[i]) << "byte " << i;
}

TEST(SsrEncoder, FieldWidthsAddUpToTheMessageLayout) {
  // Block sizes of the message layout: 205 bits per GPS 1060 satellite, 204
  // per GLONASS 1066 satellite; headers 48/45 bits (orbit, plain), 44/41 (URA).
  int orbitBits = 0;
  // Sums the codec's own field tables, so a changed width there fails against the literal totals
  // below.
  for (const auto& f : ssr::kOrbitBlock) orbitBits += f.field.bits;
  int clockBits = 0;
  for (const auto& f : ssr::kClockBlock) clockBits += f.field.bits;
  EXPECT_EQ(orbitBits, 121);
  EXPECT_EQ(clockBits, 70);
  EXPECT_EQ(ssr::kGpsIdBits + ssr::kIodBits + orbitBits + clockBits, 205);
  EXPECT_EQ(ssr::kGlonassIdBits + ssr::kIodBits + orbitBits + clockBits, 204);

  // The encoder's frames, for 1 to 8 satellites per system: the payload is
  // header plus n blocks rounded up to whole bytes.
  const struct {
    int type;
    int headerBits;
    int blockBits;
  } rows[] = {
      {1057, 48, 6 + 8 + 121}, {1058, 48, 6 + 70},     {1060, 48, 205},
      {1061, 44, 6 + 6},       {1062, 48, 6 + 22},     {1063, 45, 5 + 8 + 121},
      {1064, 45, 5 + 70},      {1066, 45, 204},        {1067, 41, 5 + 6},
      {1068, 45, 5 + 22},
  };
  for (const auto& r : rows) {
    for (int n = 1; n <= 8; ++n) {
      // The satellites stay all zero and share number 0. The encoder still writes one block for
      // each, so the length depends on the count alone.
      ClockOrbit co{};
      co.HasClock = co.HasOrbit = co.HasHighRateClock = co.HasUra = 1;
      co.GpsSatCount = co.GlonassSatCount = n;
      char buf[2048];
      const int bytes = MakeClockOrbit(&co, r.type, 0, buf, sizeof buf);
      // Adding 7 before dividing rounds up. Three satellites of 1061 need 44 + 36 = 80 bits and
      // stay at 10 bytes; a single satellite of 1058 needs 124 and takes 16.
      const int payload = (r.headerBits + n * r.blockBits + 7) / 8;
      EXPECT_EQ(bytes, payload + 6) << r.type << " with " << n << " satellites";
    }
  }
  for (int n = 1; n <= 8; ++n) {
    // 1059/1065: satellite number, 5-bit count, 19 bits per bias.
    for (int biases : {0, 1, 3}) {
      CodeBias b{};
      b.GpsSatCount = b.GlonassSatCount = n;
      // Sets the count in every entry, although just the first n of each system are sent.
      for (auto& s : b.Sat) s.BiasCount = biases;
      char buf[2048];
      // Two satellites with three biases each take 48 + 2 * 68 = 184 bits, so 23 payload bytes and
      // a frame of 29.
      const int gps = (48 + n * (6 + 5 + 19 * biases) + 7) / 8 + 6;
      const int glo = (45 + n * (5 + 5 + 19 * biases) + 7) / 8 + 6;
      EXPECT_EQ(MakeBias(&b, 1059, 0, buf, sizeof buf), gps) << n << "x" << biases;
      EXPECT_EQ(MakeBias(&b, 1065, 0, buf, sizeof buf), glo) << n << "x" << biases;
    }
  }
}

TEST(SsrEncoder, CombinedMessageFieldsInLayoutOrderTruncatedTowardZero) {
  ClockOrbit co{};
  co.GpsEpoch = 604799;
  co.GlonassEpoch = 86399;
  co.UpdateInterval = 9;
  co.ReferenceDatum = 3;  // only bit 0 is sent
  co.HasClock = co.HasOrbit = 1;
  co.GpsSatCount = co.GlonassSatCount = 1;
  for (int slot : {0, ssr::kGlonassFirstSat}) {
    ClockOrbit::SatData& s = co.Sat[slot];
    s.Id = slot == 0 ? 40 : 23;
    s.Iod = 300;  // low 8 bits: 44
    s.Orbit = {-1.23456, -0.23475, 0.5, 0.0123456, -0.0123456, 1.0e-6};
    s.Clock = {1.23459, -0.5, 0.001};
  }
  // Expected integers: value times scale, truncated toward zero, by hand
  // (-0.23475 m along-track is -586.875 units, sent as -586).
  const long expectedFields[] = {-12345, -586, 1250, 12345, -3086, 0, 12345, -500000, 50000};
  const int widths[] = {22, 20, 20, 21, 19, 19, 22, 21, 27};

  char buf[256];
  const int n = MakeClockOrbit(&co, 0, 0, buf, sizeof buf);
  const std::vector<Frame> frames = splitFrames(buf, n);
  ASSERT_EQ(numbers(frames), (std::vector<int>{1060, 1066}));
  for (const Frame& f : frames) {
    const bool glo = isGlonass(f.number);
    t_bitReader r(f.payload.data(), f.payload.size());
    EXPECT_EQ(r.getUnsigned(12), unsigned(f.number));
    EXPECT_EQ(r.getUnsigned(glo ? 17 : 20), glo ? 86399u : 604799u);
    EXPECT_EQ(r.getUnsigned(4), 9u);
    EXPECT_EQ(r.getUnsigned(1), 0u);  // multiple-message indicator
    EXPECT_EQ(r.getUnsigned(1), 1u);  // reference datum
    EXPECT_EQ(r.getUnsigned(4), 0u);
    EXPECT_EQ(r.getUnsigned(6), 1u);
    EXPECT_EQ(r.getUnsigned(glo ? 5 : 6), glo ? 23u : 40u);
    EXPECT_EQ(r.getUnsigned(8), 44u);
    for (int i = 0; i < 9; ++i) EXPECT_EQ(r.getSigned(widths[i]), expectedFields[i]) << f.number << " field " << i;
    EXPECT_FALSE(r.overrun());
    // Fewer than 8 bits may remain, or the encoder sent a needless byte. 1060 uses 253 bits and
    // leaves 3; 1066 uses 249 and leaves 7.
    EXPECT_LT(r.bitsLeft(), 8u);
    EXPECT_EQ(r.getUnsigned(int(r.bitsLeft())), 0u);  // zero padding
  }
}

TEST(SsrEncoder, SelectionAndEmissionOrder) {
  // Expected sequences: selection and emission order of the message
  // description.
  const auto withFlags = [](int clock, int orbit, int hr, int ura) {
    // Starts from a record with satellites of both systems, so the flags alone decide which
    // messages appear.
    ClockOrbit co = bothSystems();
    co.HasClock = clock;
    co.HasOrbit = orbit;
    co.HasHighRateClock = hr;
    co.HasUra = ura;
    return co;
  };
  // Flags are not enough: a system without satellites gets no message, even though its blocks are
  // selected.
  ClockOrbit gloOnly = withFlags(1, 1, 0, 0);
  gloOnly.GpsSatCount = 0;
  ClockOrbit none = bothSystems();
  none.GpsSatCount = none.GlonassSatCount = 0;

  const struct {
    const char* what;
    ClockOrbit co;
    int type;
    int more;
    std::vector<int> expected;
  } rows[] = {
      {"all flags", withFlags(1, 1, 1, 1), 0, 0, {1060, 1062, 1061, 1066, 1068, 1067}},
      {"more-messages flag set", withFlags(1, 1, 1, 1), 0, 1, {1060, 1062, 1061, 1066, 1068, 1067}},
      {"no orbit", withFlags(1, 0, 1, 1), 0, 0, {1058, 1062, 1061, 1064, 1068, 1067}},
      {"no clock", withFlags(0, 1, 1, 1), 0, 0, {1057, 1062, 1061, 1063, 1068, 1067}},
      {"flags as the decoder sets them (GLONASS bit only)", withFlags(2, 2, 0, 0), 0, 0, {1060, 1066}},
      {"orbit alone by type", withFlags(1, 1, 1, 1), 1057, 0, {1057}},
      {"clock alone by type", withFlags(1, 1, 1, 1), 1064, 0, {1064}},
      {"high-rate alone by type", withFlags(1, 1, 1, 1), 1068, 0, {1068}},
      {"URA alone by type", withFlags(1, 1, 1, 1), 1061, 0, {1061}},
      {"combined without orbit", withFlags(1, 0, 1, 1), 1060, 0, {}},
      {"code-bias type", withFlags(1, 1, 1, 1), 1059, 0, {}},
      {"unknown type", withFlags(1, 1, 1, 1), 5, 0, {}},
      {"GLONASS only, as the engine fills it", gloOnly, 0, 0, {1066}},
      {"no satellites", none, 0, 0, {}},
      {"empty record", ClockOrbit{}, 0, 0, {}},
  };
  for (const auto& r : rows) {
    char buf[2048];
    const int n = MakeClockOrbit(&r.co, r.type, r.more, buf, sizeof buf);
    // An empty list stands for a selection that matches nothing, which the encoder answers with
    // length 0.
    if (r.expected.empty()) {
      EXPECT_EQ(n, 0) << r.what;
      continue;
    }
    const std::vector<Frame> frames = splitFrames(buf, n);
    EXPECT_EQ(numbers(frames), r.expected) << r.what;
    // The indicator stays 0 in each frame, also in the row that passes a nonzero more argument and
    // although further frames follow in the same buffer.
    for (const Frame& f : frames) EXPECT_EQ(f.multipleMessage, 0) << r.what << " " << f.number;
  }

  const CodeBias b = biasBothSystems();
  const struct {
    int type;
    std::vector<int> expected;
  } biasRows[] = {{0, {1059, 1065}}, {1059, {1059}}, {1065, {1065}}, {1060, {}}, {1, {}}};
  for (const auto& r : biasRows) {
    char buf[2048];
    const int n = MakeBias(&b, r.type, 1, buf, sizeof buf);
    if (r.expected.empty()) {
      // A clock or unknown number given to the bias encoder selects nothing, just as a bias number
      // does in the other encoder.
      EXPECT_EQ(n, 0) << r.type;
      continue;
    }
    const std::vector<Frame> frames = splitFrames(buf, n);
    EXPECT_EQ(numbers(frames), r.expected) << r.type;
    for (const Frame& f : frames) EXPECT_EQ(f.multipleMessage, 0);
  }
  CodeBias emptyBias{};
  char buf[64];
  EXPECT_EQ(MakeBias(&emptyBias, 0, 0, buf, sizeof buf), 0);
  EXPECT_EQ(MakeClockOrbit(nullptr, 0, 0, buf, sizeof buf), 0);
  EXPECT_EQ(MakeBias(nullptr, 0, 0, buf, sizeof buf), 0);
}

TEST(SsrEncoder, BufferMustHoldEverySelectedFrame) {
  const ClockOrbit co = bothSystems();
  const CodeBias b = biasBothSystems();
  char full[2048];
  // Measures the exact size with ample room, so the test needs no fixed lengths of its own.
  const int coBytes = MakeClockOrbit(&co, 0, 0, full, sizeof full);
  const int biasBytes = MakeBias(&b, 0, 0, full, sizeof full);
  ASSERT_GT(coBytes, 0);
  ASSERT_GT(biasBytes, 0);
  // With 0 the buffer fits to the byte; with -1 it is one byte short, and the result must be 0
  // rather than the length of the frames that would fit.
  for (int extra : {0, -1}) {
    std::vector<char> exact(size_t(coBytes + extra));
    EXPECT_EQ(MakeClockOrbit(&co, 0, 0, exact.data(), exact.size()), extra == 0 ? coBytes : 0);
    std::vector<char> exactBias(size_t(biasBytes + extra));
    EXPECT_EQ(MakeBias(&b, 0, 0, exactBias.data(), exactBias.size()), extra == 0 ? biasBytes : 0);
  }
  // Room for the first frame only is no room.
  std::vector<char> firstOnly(size_t(coBytes / 2));
  // This record encodes to 194 bytes and its first frame to 64, so a buffer of 97 could hold that
  // frame but not the whole sequence.
  EXPECT_EQ(MakeClockOrbit(&co, 0, 0, firstOnly.data(), firstOnly.size()), 0);
  EXPECT_EQ(MakeClockOrbit(&co, 0, 0, full, 0), 0);
}

TEST(SsrEncoder, LargestRecordsAndTheLengthFieldLimit) {
  // Largest frames within the record limits: 1060 with 32 GPS satellites is
  // 832 bytes, 1066 with 24 GLONASS satellites 624 (48 + 32*205 and
  // 45 + 24*204 bits).
  ClockOrbit co{};
  co.HasClock = co.HasOrbit = 1;
  co.GpsSatCount = ssr::kMaxGpsSats;
  co.GlonassSatCount = ssr::kMaxGlonassSats;
  char buf[2048];
  EXPECT_EQ(MakeClockOrbit(&co, 1060, 0, buf, sizeof buf), 832);
  EXPECT_EQ(MakeClockOrbit(&co, 1066, 0, buf, sizeof buf), 624);
  // With the type left at 0 both frames stand back to back, so the lengths simply add up.
  EXPECT_EQ(MakeClockOrbit(&co, 0, 0, buf, sizeof buf), 832 + 624);

  // 43 GPS bias satellites with 403 biases: 48 + 43*11 + 403*19 = 8178 bits,
  // a payload of exactly 1023 bytes; one bias more needs 1025 bytes.
  CodeBias b{};
  // More than the 32 GPS entries, so the satellites run on into the GLONASS part of the array. The
  // bias encoder accepts this, and it takes that many to reach the length limit.
  b.GpsSatCount = 43;
  int biases = 0;
  for (int i = 0; i < 43 && biases < 403; ++i) {
    // Fills 40 satellites with ten biases and the 41st with three. The last two stay empty, so one
    // of them has room for the extra bias added later.
    b.Sat[i].BiasCount = std::min(ssr::kMaxBiases, 403 - biases);
    biases += b.Sat[i].BiasCount;
  }
  ASSERT_EQ(biases, 403);
  EXPECT_EQ(MakeBias(&b, 0, 0, buf, sizeof buf), 1023 + 6);
  // The 10-bit length is split over two bytes: 0x03 and 0xFF together are 1023, its largest value.
  EXPECT_EQ(static_cast<unsigned char>(buf[1]), 0x03);
  EXPECT_EQ(static_cast<unsigned char>(buf[2]), 0xFF);
  b.Sat[42].BiasCount += 1;
  // Makes sure that the bias count is still allowed, so the 0 below can come only from the length
  // limit.
  ASSERT_LE(b.Sat[42].BiasCount, ssr::kMaxBiases);
  EXPECT_EQ(MakeBias(&b, 0, 0, buf, sizeof buf), 0);
}

TEST(SsrEncoder, RecordsBeyondTheirEntriesEncodeToNothing) {
  // Counts that would make the encoder read outside the record.
  char buf[4096];
  ClockOrbit co{};
  // A flag has to be set, or the result would be 0 for want of a selected message and prove
  // nothing about the counts.
  co.HasUra = 1;
  co.GpsSatCount = ssr::kMaxSats + 1;
  EXPECT_EQ(MakeClockOrbit(&co, 0, 0, buf, sizeof buf), 0);
  co.GpsSatCount = -1;
  EXPECT_EQ(MakeClockOrbit(&co, 0, 0, buf, sizeof buf), 0);
  // Puts the GPS count back to a valid value, which leaves the GLONASS count as the sole reason
  // for the refusal.
  co.GpsSatCount = 0;
  co.GlonassSatCount = ssr::kMaxGlonassSats + 1;
  EXPECT_EQ(MakeClockOrbit(&co, 0, 0, buf, sizeof buf), 0);

  CodeBias b = biasBothSystems();
  // The satellite counts stay valid here. One bad bias count makes the whole call return 0,
  // including the GLONASS message that would be fine.
  b.Sat[0].BiasCount = ssr::kMaxBiases + 1;
  EXPECT_EQ(MakeBias(&b, 0, 0, buf, sizeof buf), 0);
  b.Sat[0].BiasCount = -1;
  EXPECT_EQ(MakeBias(&b, 0, 0, buf, sizeof buf), 0);
}

TEST(SsrEncoder, LowBitsOfIntegersAndBiasValues) {
  // A bias of -0.567 m is -56.7 units, sent as -56; a satellite with no
  // biases is its number and 5 zero bits.
  CodeBias b{};
  b.GpsEpoch = (1 << 20) + 7;  // low 20 bits: 7
  b.UpdateInterval = 17;       // low 4 bits: 1
  b.GpsSatCount = 2;
  b.Sat[0].Id = 40;
  b.Sat[0].BiasCount = 1;
  b.Sat[0].Biases[0] = {33, -0.567f};  // type low 5 bits: 1
  b.Sat[1].Id = 64 + 9;                // low 6 bits: 9
  char buf[64];
  const int n = MakeBias(&b, 0, 0, buf, sizeof buf);
  const std::vector<Frame> frames = splitFrames(buf, n);
  ASSERT_EQ(frames.size(), 1u);
  t_bitReader r(frames[0].payload.data(), frames[0].payload.size());
  EXPECT_EQ(r.getUnsigned(12), 1059u);
  EXPECT_EQ(r.getUnsigned(20), 7u);
  EXPECT_EQ(r.getUnsigned(4), 1u);
  EXPECT_EQ(r.getUnsigned(6), 0u);  // indicator + 5 reserved
  EXPECT_EQ(r.getUnsigned(6), 2u);
  EXPECT_EQ(r.getUnsigned(6), 40u);
  EXPECT_EQ(r.getUnsigned(5), 1u);
  EXPECT_EQ(r.getUnsigned(5), 1u);
  // Dropping the fraction goes toward zero for negative values too; rounding to nearest would give
  // -57.
  EXPECT_EQ(r.getSigned(14), -56);
  EXPECT_EQ(r.getUnsigned(6), 9u);
  EXPECT_EQ(r.getUnsigned(5), 0u);
  EXPECT_FALSE(r.overrun());
  // The message has 89 bits: 48 of header, 30 for the first satellite and 11 for the second.
  // Padding to 96 leaves 7.
  EXPECT_LT(r.bitsLeft(), 8u);
}

TEST(SsrEncoder, ValuesWithoutAWireIntegerAreSentAsZero) {
  // Not a number, infinite or beyond 64 bits: no defined truncation, so 0.
  for (double bad : {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
                     -1.0e300}) {
    ClockOrbit co{};
    co.HasClock = 1;
    co.GpsSatCount = 1;
    // C1 is a normal value next to the bad C0, to show that the replacement affects a single
    // field.
    co.Sat[0].Clock = {bad, 0.001, 0.0};
    char buf[64];
    const int n = MakeClockOrbit(&co, 0, 0, buf, sizeof buf);
    const std::vector<Frame> frames = splitFrames(buf, n);
    ASSERT_EQ(frames.size(), 1u);
    t_bitReader r(frames[0].payload.data(), frames[0].payload.size());
    // Skips the 48-bit header and the 6-bit satellite number to reach C0.
    r.skip(48 + 6);
    EXPECT_EQ(r.getSigned(22), 0) << bad;
    // Reading 1000 here proves that the zero still took up its full 22 bits; a field left out
    // would shift all that follows.
    EXPECT_EQ(r.getSigned(21), 1000) << bad;
  }
}
