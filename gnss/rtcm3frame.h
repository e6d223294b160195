// RTCM 3 transport frame: preamble 0xD3, 10-bit length, payload, CRC-24Q.
// One CRC routine and one matching pair of bit writer and reader serve every
// message writer and reader of the system.
#ifndef WUX_GNSS_RTCM3FRAME_H
#define WUX_GNSS_RTCM3FRAME_H

#include <cstddef>
#include <cstdint>

namespace rtcm3 {
constexpr unsigned char kPreamble = 0xD3;
constexpr int kHeaderBytes = 3;    // preamble + 6 reserved bits + 10-bit length
constexpr int kCrcBytes = 3;
constexpr int kMaxPayload = 1023;  // the 10-bit length field
}  // namespace rtcm3

// CRC-24Q (polynomial 0x1864CFB, init 0, MSB first, no reflection, no final xor).
int CRC24(long size, const unsigned char* buf);

// Rounds half away from zero; stores x - result in *remainder when given.
double NearestInt(double x, double* remainder = nullptr);

// Appends fields most significant bit first into a caller-owned payload buffer.
// Bits of a value above its width are dropped (two's complement low bits).
// Bytes beyond the capacity are counted but not stored (see overflowed()).
class t_bitWriter {
 public:
  explicit t_bitWriter(unsigned char* payload, size_t capacity = SIZE_MAX)
      : _out(payload), _capacity(capacity) {}
  void add(int nbits, int64_t value) {  // 1..32 bits
    const uint64_t mask = nbits >= 64 ? ~uint64_t(0) : (uint64_t(1) << nbits) - 1;
    _acc = (_acc << nbits) | (uint64_t(value) & mask);
    _pending += nbits;
    while (_pending >= 8) {
      if (size_t(_pos) < _capacity) {
        _out[_pos] = static_cast<unsigned char>((_acc >> (_pending - 8)) & 0xFF);
      }
      ++_pos;
      _pending -= 8;
    }
  }
  bool overflowed() const { return size_t(_pos) > _capacity; }
  void addSignMag(int nbits, int64_t value);   // 1 sign bit + (nbits-1) magnitude bits
  void complete();                             // zero-pad to the next byte boundary
  int bytes() const { return _pos; }           // payload bytes written so far
  int bitsPending() const { return _pending; }
  uint64_t pendingBits() const { return _acc & ((uint64_t(1) << _pending) - 1); }

 private:
  unsigned char* _out;
  size_t _capacity;
  uint64_t _acc = 0;
  int _pending = 0;
  int _pos = 0;
};

// Reads fields most significant bit first; never reads beyond the given size.
// A read past the end returns 0 and sets overrun().
class t_bitReader {
 public:
  t_bitReader(const unsigned char* data, size_t size) : _data(data), _bits(size * 8) {}
  uint64_t getUnsigned(int nbits);  // 0..64 bits
  int64_t getSigned(int nbits);     // two's complement, 1..64 bits
  int64_t getSignMag(int nbits);    // 1 sign bit + magnitude
  void skip(int nbits);
  size_t bitPos() const { return _pos; }
  size_t bitsLeft() const { return _pos < _bits ? _bits - _pos : 0; }
  bool overrun() const { return _overrun; }

 private:
  const unsigned char* _data;
  size_t _bits;
  size_t _pos = 0;
  bool _overrun = false;
};

// Turns a payload of `len` bytes at buf+3 into a frame in place; returns len + 6.
// The caller provides room for the whole frame; len must not exceed 1023.
int rtcm3Frame(unsigned char* buf, int len);

// Length of the frame starting at buf (0xD3 checked), or -1 when the header is
// not a frame start or fewer than 3 bytes are given.
int rtcm3FrameLength(const unsigned char* buf, size_t size);

// True when size covers a whole frame whose CRC matches.
bool rtcm3FrameIntact(const unsigned char* buf, size_t size);

#endif
