/*
 * Builds RTCM 3 frames in memory for the tests. A callback writes payload bits behind the space
 * kept for the header, and rtcm3Frame then completes the buffer in place and gives the length it
 * is cut to. The observation encoder hands its field writer to this same path, while the small
 * helpers wrap ready payload bytes, strip a frame back to its payload or join frames into a
 * stream.
 */
#include "rtcm3_test_encoder.h"

namespace testenc {

Bytes frame(const std::function<void(t_bitWriter&)>& fill) {
  // Room for the largest payload and the 6 framing bytes, plus 64 spare; the writer gets a bare
  // pointer, so fill must stay inside this.
  Bytes buf(rtcm3::kMaxPayload + 6 + 64, 0);
  t_bitWriter w(buf.data() + rtcm3::kHeaderBytes);
  fill(w);
  w.complete();
  const int n = rtcm3Frame(buf.data(), w.bytes());
  buf.resize(size_t(n));
  return buf;
}

Bytes framePayload(const Bytes& payload) {
  Bytes buf(payload.size() + 6, 0);
  std::copy(payload.begin(), payload.end(), buf.begin() + rtcm3::kHeaderBytes);
  rtcm3Frame(buf.data(), int(payload.size()));
  return buf;
}

Bytes payloadOf(const Bytes& f) {
  return Bytes(f.begin() + rtcm3::kHeaderBytes, f.end() - rtcm3::kCrcBytes);
}

void append(Bytes& stream, const Bytes& more) { stream.insert(stream.end(), more.begin(), more.end()); }

// Field widths of the observation messages, from their layouts.
Bytes encodeObservations(const ObsMessage& m) {
  const bool glonass = m.type >= 1009;
  // 1011 gives variant 2, dual but not extended; 1004 gives 3, which is both.
  const int variant = m.type - (glonass ? 1009 : 1001);
  const bool extended = variant % 2 == 1, dual = variant >= 2;
  return frame([&](t_bitWriter& w) {
    w.add(12, m.type);
    w.add(12, m.station);
    w.add(glonass ? 27 : 30, m.epochTime);
    w.add(1, m.sync);
    w.add(5, m.announced >= 0 ? m.announced : int(m.sats.size()));
    w.add(4, 0);  // GPS smoothing indicator and interval; GLONASS unused
    for (const ObsSat& s : m.sats) {
      w.add(6, s.id);
      w.add(1, s.l1Code);
      if (glonass) w.add(5, s.channel + 7);
      w.add(glonass ? 25 : 24, s.l1Pseudorange);
      w.add(20, s.l1PhaseDiff);
      w.add(7, s.l1Lock);
      if (extended) {
        w.add(glonass ? 7 : 8, s.ambiguity);
        w.add(8, s.l1Cnr);
      }
      if (dual) {
        w.add(2, s.l2Code);
        w.add(14, s.l2PseudorangeDiff);
        w.add(20, s.l2PhaseDiff);
        w.add(7, s.l2Lock);
        if (extended) w.add(8, s.l2Cnr);
      }
    }
  });
}

}  // namespace testenc
