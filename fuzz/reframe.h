// Structure-aware input of the frame fuzzers: the bytes are read as payloads,
// each announced by a 2-byte length (10 bits used), and framed with a correct
// CRC-24Q, so that mutations reach the message decoders instead of ending at
// the CRC check.
#ifndef WUX_FUZZ_REFRAME_H
#define WUX_FUZZ_REFRAME_H

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "gnss/rtcm3frame.h"

namespace fuzzframes {

inline std::vector<unsigned char> frameChunks(const uint8_t* data, size_t size) {
  std::vector<unsigned char> out;
  size_t at = 0;
  while (at + 2 <= size) {
    size_t len = ((size_t(data[at]) << 8) | data[at + 1]) & size_t(rtcm3::kMaxPayload);
    at += 2;
    if (len > size - at) len = size - at;
    const size_t start = out.size();
    out.resize(start + len + rtcm3::kHeaderBytes + rtcm3::kCrcBytes);
    if (len > 0) std::memcpy(&out[start + rtcm3::kHeaderBytes], data + at, len);
    rtcm3Frame(&out[start], int(len));
    at += len;
  }
  return out;
}

}  // namespace fuzzframes

#endif
