// Frame, CRC-24Q, bit accumulator and rounding.
#include <gtest/gtest.h>

#include <vector>

#include "gnss/rtcm3frame.h"

TEST(Crc24, EmptyIsZeroAndWholeFrameChecksToZero) {
  EXPECT_EQ(CRC24(0, nullptr), 0);
  unsigned char buf[16] = {};
  const unsigned char payload[] = {0x3F, 0xB1, 0x40, 0x12, 0x34};
  for (int i = 0; i < 5; ++i) buf[3 + i] = payload[i];
  // The payload already sits at offset 3, so the call fills the 3 bytes before it and the 3 CRC
  // bytes after it: 3 + 5 + 3 = 11.
  const int n = rtcm3Frame(buf, 5);
  ASSERT_EQ(n, 11);
  EXPECT_EQ(buf[0], 0xD3);
  EXPECT_EQ(buf[1], 0);
  EXPECT_EQ(buf[2], 5);
  // Running the CRC over data followed by its own CRC leaves remainder 0, so a receiver needs no
  // separate comparison.
  EXPECT_EQ(CRC24(n, buf), 0);
  EXPECT_TRUE(rtcm3FrameIntact(buf, n));
  EXPECT_FALSE(rtcm3FrameIntact(buf, n - 1));
  buf[4] ^= 0x01;
  EXPECT_FALSE(rtcm3FrameIntact(buf, n));
}

TEST(Crc24, KnownValue) {
  // CRC-24Q of ASCII "123456789" is 0xCDE703.
  const unsigned char s[] = "123456789";
  // Length 9 leaves out the string's terminating NUL.
  EXPECT_EQ(CRC24(9, s), 0xCDE703);
}

TEST(BitWriter, FieldsPackMsbFirstAcrossBytes) {
  unsigned char out[8] = {};
  t_bitWriter w(out);
  // 1019 is 001111111011 and 5 is 000101; joined they give 00111111 10110001 and a pending 01,
  // which complete() pads with zeros to 01000000.
  w.add(12, 1019);
  w.add(6, 5);
  EXPECT_EQ(w.bytes(), 2);
  EXPECT_EQ(out[0], 0x3F);
  EXPECT_EQ(out[1], 0xB1);
  EXPECT_EQ(w.bitsPending(), 2);
  EXPECT_EQ(w.pendingBits(), 1u);
  w.complete();
  EXPECT_EQ(w.bytes(), 3);
  EXPECT_EQ(out[2], 0x40);
}

TEST(BitWriter, NegativeTakesLowBitsAndHighBitsAreDropped) {
  unsigned char out[2] = {};
  t_bitWriter w(out);
  w.add(4, -1);
  // 17 is 10001, of which four bits keep 0001.
  w.add(4, 17);
  EXPECT_EQ(out[0], 0xF1);
}

TEST(BitWriter, StoresNothingBeyondItsCapacity) {
  unsigned char out[4] = {0xAA, 0xAA, 0xAA, 0xAA};
  // The buffer is larger than the stated capacity, so the 0xAA bytes behind it reveal a stray
  // write.
  t_bitWriter w(out, 2);
  w.add(16, 0x1234);
  EXPECT_FALSE(w.overflowed());
  w.add(12, 0xFFF);
  w.complete();
  EXPECT_TRUE(w.overflowed());
  EXPECT_EQ(w.bytes(), 4);  // counted, not stored
  EXPECT_EQ(out[0], 0x12);
  EXPECT_EQ(out[1], 0x34);
  EXPECT_EQ(out[2], 0xAA);
  EXPECT_EQ(out[3], 0xAA);
}

TEST(BitReader, RoundTripWithSignsAndBounds) {
  unsigned char out[16] = {};
  t_bitWriter w(out);
  w.add(12, 1060);
  w.add(22, -123456);
  w.addSignMag(27, -4567);
  w.addSignMag(5, 0);
  w.add(32, 0xFFFFFFFFll);
  w.complete();
  // The fields take 98 bits, hence 13 bytes with 6 padding bits left after the last read.
  t_bitReader r(out, size_t(w.bytes()));
  EXPECT_EQ(r.getUnsigned(12), 1060u);
  EXPECT_EQ(r.getSigned(22), -123456);
  EXPECT_EQ(r.getSignMag(27), -4567);
  EXPECT_EQ(r.getSignMag(5), 0);
  EXPECT_EQ(r.getUnsigned(32), 0xFFFFFFFFu);
  EXPECT_FALSE(r.overrun());
  // One bit too many yields 0 and sets the overrun flag.
  EXPECT_EQ(r.getUnsigned(r.bitsLeft() + 1), 0u);
  EXPECT_TRUE(r.overrun());
}

TEST(NearestInt, HalvesAwayFromZero) {
  struct Case { double x, want; } cases[] = {
      {2.5, 3}, {-2.5, -3}, {0.49, 0}, {-0.5, -1}, {-0.4, 0}, {1e9 + 0.5, 1e9 + 1}};
  for (const auto& c : cases) {
    // 99 is no valid remainder, so a call that leaves rem unwritten fails; 2.5 gives 3 and -0.5.
    double rem = 99;
    EXPECT_EQ(NearestInt(c.x, &rem), c.want) << c.x;
    EXPECT_DOUBLE_EQ(rem, c.x - c.want);
  }
  // A negative zero appends as 0.
  unsigned char out[1] = {};
  t_bitWriter w(out);
  w.add(8, static_cast<int64_t>(NearestInt(-0.4)));
  EXPECT_EQ(out[0], 0);
}
