// SSR correction stream as a receiver decodes it: frame after frame into one
// pair of records, cleared after the last message of an epoch set; a refused
// frame is skipped byte by byte up to the next frame start. The first input
// byte chooses which records the receiver passes (bits 0-1 = 0: both, 1: orbit
// and clock only, 2: code biases only, 3: none) and, with bit 2, that the rest
// is length-prefixed payloads to be framed with a correct CRC.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "fuzz/reframe.h"
#include "rtcm/clock_orbit_rtcm.h"

namespace {

constexpr int kHeaderAndCrc = 6;
constexpr int kMaxFrameBytes = 1023 + kHeaderAndCrc;

[[noreturn]] void fault(const char* what, long value) {
  std::fprintf(stderr, "fuzz_ssr_decoder: %s (%ld)\n", what, value);
  std::abort();
}

// What the records may hold whatever the bytes.
void checkRecords(const ClockOrbit& co, const CodeBias& b) {
  if (co.GpsSatCount < 0 || co.GpsSatCount > ssr::kMaxGpsSats) fault("GPS count", co.GpsSatCount);
  if (co.GlonassSatCount < 0 || co.GlonassSatCount > ssr::kMaxGlonassSats)
    fault("GLONASS count", co.GlonassSatCount);
  if (co.GpsEpochHistoryCount < 0 || co.GpsEpochHistoryCount > ssr::kEpochHistorySize - 1)
    fault("epoch history count", co.GpsEpochHistoryCount);
  if (b.GpsSatCount < 0 || b.GpsSatCount > ssr::kMaxGpsSats) fault("bias GPS count", b.GpsSatCount);
  if (b.GlonassSatCount < 0 || b.GlonassSatCount > ssr::kMaxGlonassSats)
    fault("bias GLONASS count", b.GlonassSatCount);
  for (const CodeBiasSat& s : b.Sat)
    if (s.BiasCount < 0 || s.BiasCount > ssr::kMaxBiases) fault("bias count", s.BiasCount);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const int mode = data[0] & 3;
  std::vector<unsigned char> framed;
  if (data[0] & 4) framed = fuzzframes::frameChunks(data + 1, size - 1);
  const char* bytes = reinterpret_cast<const char*>((data[0] & 4) ? framed.data() : data + 1);
  const size_t n = (data[0] & 4) ? framed.size() : size - 1;

  ClockOrbit co;
  CodeBias b;
  std::memset(&co, 0, sizeof co);
  std::memset(&b, 0, sizeof b);
  ClockOrbit* pco = (mode == 0 || mode == 1) ? &co : nullptr;
  CodeBias* pb = (mode == 0 || mode == 2) ? &b : nullptr;

  size_t at = 0;
  bool retried = false;
  while (at < n) {
    int used = -12345;
    const size_t left = n - at;
    const int r = GetClockOrbitBias(pco, pb, bytes + at, left, &used);
    checkRecords(co, b);

    if (r == 0 || r == 1 || r == -1) {
      if (used <= kHeaderAndCrc || used > kMaxFrameBytes || size_t(used) > left)
        fault("frame length out of range", used);
      at += size_t(used);
      if (r == 0) {  // last message of the epoch's set
        std::memset(&co, 0, sizeof co);
        std::memset(&b, 0, sizeof b);
      }
      retried = false;
      continue;
    }
    if (used != -12345) fault("frame length written with a refusal", r);
    if (r == -30 || r == -31) break;  // the rest is no whole frame yet
    if (r == -20 && !retried) {       // next epoch: start from empty records
      std::memset(&co, 0, sizeof co);
      std::memset(&b, 0, sizeof b);
      retried = true;
      continue;
    }
    if (r > 1 || r < -31) fault("result code", r);
    std::memset(&co, 0, sizeof co);
    std::memset(&b, 0, sizeof b);
    retried = false;
    ++at;
  }
  return 0;
}
