/*
 * Builds and checks RTCM 3 frames and moves bit fields in and out of payload bytes. An encoder
 * appends fields at buf+3, calls complete() so that the last partial byte is stored, and hands
 * bytes() to rtcm3Frame, which puts the header and CRC around them. rtcm3FrameIntact goes the
 * other way: it takes the length from the header and recomputes the same CRC.
 */
#include "gnss/rtcm3frame.h"

#include <cmath>

namespace {
constexpr uint32_t kCrc24qPoly = 0x1864CFB;  // CRC-24Q generator, x^24 term included

// CRC of each byte value as the leading byte of a message, for a byte-wise CRC.
struct t_crcTable {
  uint32_t v[256];
  constexpr t_crcTable() : v() {
    for (uint32_t b = 0; b < 256; ++b) {
      uint32_t crc = b << 16;
      for (int k = 0; k < 8; ++k) {
        crc <<= 1;
        // The generator's x^24 term clears the bit just shifted out, which keeps crc within 24
        // bits.
        if (crc & 0x1000000) crc ^= kCrc24qPoly;
      }
      v[b] = crc & 0xFFFFFF;
    }
  }
};
constexpr t_crcTable kCrcTable;
}  // namespace

int CRC24(long size, const unsigned char* buf) {
  uint32_t crc = 0;
  // crc stays below 2^24, so the table index stays within 0..255.
  for (long i = 0; i < size; ++i) crc = ((crc << 8) & 0xFFFFFF) ^ kCrcTable.v[(crc >> 16) ^ buf[i]];
  return int(crc);
}

double NearestInt(double x, double* remainder) {
  const bool negative = x < 0.0;
  // Rounding the magnitude treats both signs alike: 2.5 gives 3, and -2.5 gives -3 with remainder
  // 0.5.
  const double r = std::trunc(std::fabs(x) + 0.5);
  const double result = negative ? -r : r;
  if (remainder) *remainder = x - result;
  return result;
}

void t_bitWriter::addSignMag(int nbits, int64_t value) {
  add(1, value < 0 ? 1 : 0);
  add(nbits - 1, value < 0 ? -value : value);
}

void t_bitWriter::complete() {
  if (_pending) add(8 - _pending, 0);
}

uint64_t t_bitReader::getUnsigned(int nbits) {
  if (nbits <= 0) return 0;
  if (nbits > 64 || size_t(nbits) > bitsLeft()) {
    _overrun = true;
    // Moving to the end makes later reads fail too, rather than return bits from a misaligned
    // position.
    _pos = _bits;
    return 0;
  }
  uint64_t v = 0;
  for (int i = 0; i < nbits; ++i, ++_pos) {
    v = (v << 1) | ((_data[_pos >> 3] >> (7 - (_pos & 7))) & 1u);
  }
  return v;
}

int64_t t_bitReader::getSigned(int nbits) {
  const uint64_t u = getUnsigned(nbits);
  if (nbits <= 0 || nbits >= 64) return int64_t(u);
  const uint64_t sign = uint64_t(1) << (nbits - 1);
  // Sets the bits above the field when its sign bit is set: 11110 in 5 bits is 30, and 30 | ~31 is
  // -2.
  return (u & sign) ? int64_t(u | ~(sign * 2 - 1)) : int64_t(u);
}

int64_t t_bitReader::getSignMag(int nbits) {
  const bool negative = getUnsigned(1) != 0;
  const int64_t mag = int64_t(getUnsigned(nbits - 1));
  return negative ? -mag : mag;
}

void t_bitReader::skip(int nbits) {
  if (nbits <= 0) return;
  if (size_t(nbits) > bitsLeft()) {
    _overrun = true;
    _pos = _bits;
    return;
  }
  _pos += size_t(nbits);
}

int rtcm3Frame(unsigned char* buf, int len) {
  buf[0] = rtcm3::kPreamble;
  buf[1] = static_cast<unsigned char>(len >> 8);
  buf[2] = static_cast<unsigned char>(len & 0xFF);
  // The CRC covers the header, so those three bytes must be written first.
  const int crc = CRC24(len + rtcm3::kHeaderBytes, buf);
  buf[3 + len] = static_cast<unsigned char>((crc >> 16) & 0xFF);
  buf[4 + len] = static_cast<unsigned char>((crc >> 8) & 0xFF);
  buf[5 + len] = static_cast<unsigned char>(crc & 0xFF);
  return len + rtcm3::kHeaderBytes + rtcm3::kCrcBytes;
}

int rtcm3FrameLength(const unsigned char* buf, size_t size) {
  if (size < size_t(rtcm3::kHeaderBytes) || buf[0] != rtcm3::kPreamble) return -1;
  const int len = ((buf[1] & 0x03) << 8) | buf[2];
  return len + rtcm3::kHeaderBytes + rtcm3::kCrcBytes;
}

bool rtcm3FrameIntact(const unsigned char* buf, size_t size) {
  const int n = rtcm3FrameLength(buf, size);
  if (n < 0 || size < size_t(n)) return false;
  const int len = n - rtcm3::kHeaderBytes - rtcm3::kCrcBytes;
  const int crc = (buf[3 + len] << 16) | (buf[4 + len] << 8) | buf[5 + len];
  return CRC24(len + rtcm3::kHeaderBytes, buf) == crc;
}
