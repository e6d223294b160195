/*
 * Finds the intact frames in a recorded byte stream and renders them as text. viewStream moves
 * through the buffer, resynchronising byte by byte, and hands each intact frame to viewFrame,
 * which reads the message number and picks the ephemeris or the SSR view. Both views decode into
 * newly zeroed structures, so nothing carries over from one frame to the next.
 */
#include "tools/e2e/streamview.h"

#include <cstring>
#include <memory>

#include "gnss/rtcm3frame.h"
#include "rtcm/clock_orbit_rtcm.h"
#include "rtcm/vestramondel.h"

namespace e2e {

namespace {

constexpr int kMessageNumberBits = 12;

QString satName(bool glonass, int id) {
  return QString("%1%2").arg(glonass ? 'R' : 'G').arg(id, 2, 10, QChar('0'));
}

// Places the whole frame, header and CRC included, in the parser's own buffer as if it had just
// been received, then lets the parser decode it. The copy has no bound of its own, so length must
// fit st->buffer.
QStringList viewEphemeris(const unsigned char* frame, int length) {
  auto st = std::make_unique<StreamParserState>();
  std::memset(st.get(), 0, sizeof *st);
  std::memcpy(st->buffer, frame, size_t(length));
  st->bufferLength = length;
  const int type = RTCM3Parser(st.get());
  if (type == 1019) {
    const GpsEphemerisRecord& e = st->gpsEphemeris;
    return {QString("1019 %1 week %2 toc %3 toe %4 IODE %5 IODC %6 sqrtA %7 e %8 health %9")
                .arg(satName(false, e.satellite))
                .arg(e.week)
                .arg(e.toc)
                .arg(e.toe)
                .arg(e.iode)
                .arg(e.iodc)
                .arg(e.sqrtA, 0, 'f', 6)
                .arg(e.e, 0, 'f', 9)
                .arg(e.health)};
  }
  if (type == 1020) {
    const GlonassEphemerisRecord& e = st->glonassEphemeris;
    // tb = 36900 prints as 10:15: 36900 / 3600 = 10 and (36900 / 60) % 60 = 15.
    const int tb = e.tb;  // s of the Moscow day
    return {QString("1020 %1 tb %2:%3 (Moscow) channel %4 x %5 y %6 z %7 km health %8")
                .arg(satName(true, e.almanacNumber))
                .arg(tb / 3600, 2, 10, QChar('0'))
                .arg((tb / 60) % 60, 2, 10, QChar('0'))
                .arg(e.frequencyNumber)
                .arg(e.x, 0, 'f', 6)
                .arg(e.y, 0, 'f', 6)
                .arg(e.z, 0, 'f', 6)
                .arg((e.flags & kGloEphUnhealthy) ? 1 : 0)};
  }
  // type is what the parser returned here, which need not be the message number viewFrame read.
  return {QString("%1 ephemeris frame, %2 bytes, not decoded").arg(type).arg(length)};
}

QStringList viewSsr(int type, const unsigned char* frame, int length) {
  auto co = std::make_unique<ClockOrbit>();
  auto bias = std::make_unique<CodeBias>();
  // Counts and epochs are read from both structures below, so they must start from zero rather
  // than from heap contents.
  std::memset(co.get(), 0, sizeof *co);
  std::memset(bias.get(), 0, sizeof *bias);
  const int rc = GetClockOrbitBias(co.get(), bias.get(), reinterpret_cast<const char*>(frame), size_t(length),
                                   nullptr);
  if (rc < 0) return {QString("%1 frame, %2 bytes, not decoded (%3)").arg(type).arg(length).arg(rc)};
  // Within the range viewFrame lets through, 1057 to 1062 are GPS and 1063 to 1068 GLONASS.
  const bool glonass = type >= 1063;
  const bool isBias = type == 1059 || type == 1065;
  const int epoch = isBias ? (glonass ? bias->GlonassEpoch : bias->GpsEpoch) : (glonass ? co->GlonassEpoch : co->GpsEpoch);
  // Both systems share one Sat array, with GLONASS starting at its own offset; three GLONASS
  // satellites take first to first + 2.
  const int first = glonass ? ssr::kGlonassFirstSat : 0;
  const int n = isBias ? (glonass ? bias->GlonassSatCount : bias->GpsSatCount)
                       : (glonass ? co->GlonassSatCount : co->GpsSatCount);
  QStringList out;
  out << QString("%1 %2 %3 epoch %4 s of %5, %6 satellites")
             .arg(type)
             .arg(glonass ? "GLONASS" : "GPS")
             .arg(isBias ? "code biases," : "orbit and clock,")
             .arg(epoch)
             .arg(glonass ? "day" : "week")
             .arg(n);
  for (int i = first; i < first + n; ++i) {
    if (isBias) {
      const CodeBiasSat& s = bias->Sat[i];
      QString line = "  " + satName(glonass, s.Id);
      for (int k = 0; k < s.BiasCount && k < ssr::kMaxBiases; ++k) {
        line += QString(" type %1 %2 m").arg(s.Biases[k].Type, 2).arg(double(s.Biases[k].Value), 6, 'f', 2);
      }
      out << line;
    } else {
      // The same columns are printed for each type other than code biases, even when the message
      // carries only part of them, such as the clock-only 1058.
      const ClockOrbit::SatData& s = co->Sat[i];
      out << QString("  %1 IOD %2 radial %3 along %4 cross %5 m  rates %6 %7 %8 m/s  clock %9 m")
                 .arg(satName(glonass, s.Id))
                 .arg(s.Iod, 3)
                 .arg(s.Orbit.Radial, 9, 'f', 4)
                 .arg(s.Orbit.AlongTrack, 9, 'f', 4)
                 .arg(s.Orbit.CrossTrack, 9, 'f', 4)
                 .arg(s.Orbit.DotRadial, 9, 'f', 6)
                 .arg(s.Orbit.DotAlongTrack, 9, 'f', 6)
                 .arg(s.Orbit.DotCrossTrack, 9, 'f', 6)
                 .arg(s.Clock.C0, 9, 'f', 4);
    }
  }
  return out;
}

}  // namespace

QStringList viewFrame(const unsigned char* frame, int length) {
  // The reader covers the payload alone. length must be at least header plus CRC, or the
  // difference turns negative and becomes a huge size_t.
  t_bitReader r(frame + rtcm3::kHeaderBytes, size_t(length - rtcm3::kHeaderBytes - rtcm3::kCrcBytes));
  const int type = int(r.getUnsigned(kMessageNumberBits));
  // A payload shorter than 12 bits has no message number, so this check comes before type is used.
  if (r.overrun()) return {QString("empty frame, %1 bytes").arg(length)};
  if (type == 1019 || type == 1020) return viewEphemeris(frame, length);
  if (type >= 1057 && type <= 1068) return viewSsr(type, frame, length);
  return {QString("%1 frame, %2 bytes, not shown").arg(type).arg(length)};
}

QStringList viewStream(const QByteArray& data, t_viewCounts* counts) {
  QStringList out;
  t_viewCounts c;
  const auto* bytes = reinterpret_cast<const unsigned char*>(data.constData());
  const size_t size = size_t(data.size());
  size_t p = 0;
  while (p < size) {
    const int len = rtcm3FrameLength(bytes + p, size - p);
    // A frame cut off at the end of the data fails the length test, and its bytes are then counted
    // as skipped.
    if (len > 0 && size_t(len) <= size - p && rtcm3FrameIntact(bytes + p, size - p)) {
      out << viewFrame(bytes + p, len);
      ++c.frames;
      p += size_t(len);
    } else {
      ++c.skipped;
      // Advances a single byte, so a stray preamble cannot hide a real frame just behind it. Five
      // stray bytes before a 67-byte frame give skipped = 5, frames = 1 and p = 72.
      ++p;
    }
  }
  if (counts) *counts = c;
  return out;
}

}  // namespace e2e
