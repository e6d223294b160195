// Test-side RTCM 3 encoders for the stream converter's tests: observation
// messages 1001-1004 / 1009-1012 from raw field counts, ephemeris frames from
// a layout table with named raw values, and frame helpers.
#ifndef WUX_TESTS_RTCM3_TEST_ENCODER_H
#define WUX_TESTS_RTCM3_TEST_ENCODER_H

#include <cstdint>
#include <functional>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "gnss/ephemeris.h"
#include "gnss/rtcm3frame.h"

namespace testenc {

using Bytes = std::vector<unsigned char>;

// Frames the payload written by `fill` (completed to a whole byte).
Bytes frame(const std::function<void(t_bitWriter&)>& fill);
// Frames the given payload bytes.
Bytes framePayload(const Bytes& payload);
// Payload bytes of a frame.
Bytes payloadOf(const Bytes& frame);
void append(Bytes& stream, const Bytes& more);

// One satellite of an observation message, as raw field counts.
struct ObsSat {
  int id = 1;                      // GPS satellite ID or GLONASS slot
  int l1Code = 0;                  // 0 C/A, 1 P
  int channel = 0;                 // GLONASS frequency channel (-7..24), sent + 7
  uint32_t l1Pseudorange = 0;      // 0.02 m
  int32_t l1PhaseDiff = 0;         // 0.0005 m; -524288 invalid
  int l1Lock = 1;
  int ambiguity = 0;               // extended messages
  int l1Cnr = 0;                   // 0.25 dB-Hz, extended messages
  int l2Code = 0;
  int32_t l2PseudorangeDiff = 0;   // 0.02 m; -8192 invalid
  int32_t l2PhaseDiff = 0;         // 0.0005 m; -524288 invalid
  int l2Lock = 1;
  int l2Cnr = 0;                   // 1004, 1012
};

struct ObsMessage {
  int type = 1004;        // 1001-1004 GPS, 1009-1012 GLONASS
  int station = 0;
  uint32_t epochTime = 0; // ms of the GPS week (GPS) or of the Moscow day (GLONASS)
  int sync = 0;
  std::vector<ObsSat> sats;
  int announced = -1;     // satellite count sent; -1: sats.size()
};

Bytes encodeObservations(const ObsMessage& m);

// Frame of an ephemeris layout (message number included) with the named raw
// values; fields not named are 0. Sign-magnitude fields take a signed value.
template <size_t N>
Bytes encodeLayout(const std::array<t_ephMsgField, N>& layout,
                   const std::map<std::string, int64_t>& values) {
  for (const auto& named : values) {
    bool known = false;
    for (const t_ephMsgField& f : layout) known = known || named.first == f.name;
    if (!known) throw std::invalid_argument("no field " + named.first);
  }
  return frame([&](t_bitWriter& w) {
    for (const t_ephMsgField& f : layout) {
      auto it = values.find(f.name);
      const int64_t v = it == values.end() ? 0 : it->second;
      if (f.signMag())
        w.addSignMag(f.bits, v);
      else
        w.add(f.bits, v);
    }
  });
}

}  // namespace testenc

#endif
