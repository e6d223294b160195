// RTCM 3 state-space (SSR) corrections: the plain records of one epoch, their
// encoding into messages 1057 to 1068 and the matching decoder.
//
// Records are plain aggregates: value-initialise (`ClockOrbit co{};`) or
// memset them to zero to get the empty record. GPS entries use Sat[0..31],
// GLONASS entries Sat[32..55], both without gaps.
#ifndef WUX_RTCM_CLOCK_ORBIT_RTCM_H
#define WUX_RTCM_CLOCK_ORBIT_RTCM_H

#include <cstddef>

namespace ssr {
constexpr int kMaxGpsSats = 32;
constexpr int kMaxGlonassSats = 24;
constexpr int kGlonassFirstSat = 32;  // index of the first GLONASS entry in Sat
constexpr int kMaxSats = kGlonassFirstSat + kMaxGlonassSats;
constexpr int kMaxBiases = 10;        // biases one satellite entry holds
constexpr int kEpochHistorySize = 101;
}  // namespace ssr

struct ClockOrbit {
  struct SatData {
    int Id;                // GPS PRN or GLONASS slot number
    int Iod;               // issue of data of the broadcast ephemeris
    double Ura;            // m
    double HighRateClock;  // m
    struct OrbitData {
      double Radial;         // m
      double AlongTrack;     // m
      double CrossTrack;     // m
      double DotRadial;      // m/s
      double DotAlongTrack;  // m/s
      double DotCrossTrack;  // m/s
    } Orbit;
    struct ClockData {
      double C0;  // m
      double C1;  // m/s
      double C2;  // m/s^2
    } Clock;
  };

  int MessageType;   // last message stored by the decoder; not read by the encoder
  int GpsEpoch;      // s of GPS week
  int GlonassEpoch;  // s of GLONASS day
  int GpsSatCount;
  int GlonassSatCount;
  // Presence flags: the encoder takes any nonzero value; the decoder sets
  // bit 0 for GPS and bit 1 for GLONASS and never clears a bit.
  int HasClock;
  int HasHighRateClock;
  int HasOrbit;
  int HasUra;
  int GpsEpochHistory[ssr::kEpochHistorySize];  // decoder only: GPS epochs in order of arrival
  int GpsEpochHistoryCount;                     // decoder only: stops growing at 100
  int UpdateInterval;                           // SSR update interval code, 0..15
  int ReferenceDatum;                           // 0 or 1
  SatData Sat[ssr::kMaxSats];
};

struct CodeBiasSat {
  int Id;         // GPS PRN or GLONASS slot number
  int BiasCount;  // 0..10
  struct BiasData {
    int Type;     // signal and tracking mode, 0..31
    float Value;  // m
  } Biases[ssr::kMaxBiases];
};

struct CodeBias {
  int MessageType;   // last message stored by the decoder
  int GpsEpoch;      // s of GPS week
  int GlonassEpoch;  // s of GLONASS day
  int GpsSatCount;
  int GlonassSatCount;
  int UpdateInterval;
  CodeBiasSat Sat[ssr::kMaxSats];
};

// Wire layout of the SSR messages. Every width and scale used by the encoder,
// the decoder, SatDataFits and CodeBiasSatFits comes from here.
namespace ssr {
// Signed measurement field: two's complement of `bits` width; the wire integer
// is the record value times `scale`, truncated toward zero.
struct t_field {
  int bits;
  double scale;  // wire units per record unit (the step is 1/scale)
};

// Header fields.
constexpr int kMessageNumberBits = 12;
constexpr int kGpsEpochBits = 20;
constexpr int kGlonassEpochBits = 17;
constexpr int kUpdateIntervalBits = 4;
constexpr int kMultipleMessageBits = 1;
constexpr int kReferenceDatumBits = 1;
constexpr int kOrbitHeaderReservedBits = 4;
constexpr int kPlainHeaderReservedBits = 5;  // plain and URA headers
constexpr int kSatCountBits = 6;

// Satellite block fields.
constexpr int kGpsIdBits = 6;
constexpr int kGlonassIdBits = 5;
constexpr int kIodBits = 8;
constexpr int kUraBits = 6;
constexpr int kBiasCountBits = 5;
constexpr int kBiasTypeBits = 5;

// Scales: wire units per record unit, one per step size.
constexpr double kScale01mm = 1.0e4;    // 0.1 mm
constexpr double kScale04mm = 2.5e3;    // 0.4 mm
constexpr double kScale1ums = 1.0e6;    // 0.001 mm/s
constexpr double kScale4ums = 2.5e5;    // 0.004 mm/s
constexpr double kScale20nms2 = 5.0e7;  // 0.00002 mm/s^2
constexpr double kScale1cm = 1.0e2;     // 0.01 m

constexpr t_field kRadial{22, kScale01mm};
constexpr t_field kAlongTrack{20, kScale04mm};
constexpr t_field kCrossTrack{20, kScale04mm};
constexpr t_field kDotRadial{21, kScale1ums};
constexpr t_field kDotAlongTrack{19, kScale4ums};
constexpr t_field kDotCrossTrack{19, kScale4ums};
constexpr t_field kC0{22, kScale01mm};
constexpr t_field kC1{21, kScale1ums};
constexpr t_field kC2{27, kScale20nms2};
constexpr t_field kHighRateClock{22, kScale01mm};
constexpr t_field kBiasValue{14, kScale1cm};

// Orbit and clock blocks, in wire order.
struct t_orbitField {
  double ClockOrbit::SatData::OrbitData::*value;
  t_field field;
};
constexpr t_orbitField kOrbitBlock[] = {
    {&ClockOrbit::SatData::OrbitData::Radial, kRadial},
    {&ClockOrbit::SatData::OrbitData::AlongTrack, kAlongTrack},
    {&ClockOrbit::SatData::OrbitData::CrossTrack, kCrossTrack},
    {&ClockOrbit::SatData::OrbitData::DotRadial, kDotRadial},
    {&ClockOrbit::SatData::OrbitData::DotAlongTrack, kDotAlongTrack},
    {&ClockOrbit::SatData::OrbitData::DotCrossTrack, kDotCrossTrack},
};

struct t_clockField {
  double ClockOrbit::SatData::ClockData::*value;
  t_field field;
};
constexpr t_clockField kClockBlock[] = {
    {&ClockOrbit::SatData::ClockData::C0, kC0},
    {&ClockOrbit::SatData::ClockData::C1, kC1},
    {&ClockOrbit::SatData::ClockData::C2, kC2},
};
}  // namespace ssr

// User range accuracy: 6-bit code <-> metres.
double URAToValue(int ura);
int ValueToURA(double value);

// Encodes the record into back-to-back RTCM 3 frames at the start of buffer.
// type 0 selects every message that applies, else one message number
// (1057, 1058, 1060..1064, 1066..1068 for MakeClockOrbit; 1059, 1065 for
// MakeBias). moreMessages has no effect on the output. Returns the bytes
// written, or 0 when nothing was selected, the buffer is too small or a
// payload would exceed 1023 bytes (the buffer then holds nothing usable).
int MakeClockOrbit(const ClockOrbit* co, int type, int moreMessages, char* buffer, size_t size);
int MakeBias(const CodeBias* b, int type, int moreMessages, char* buffer, size_t size);

// Decodes the frame at the start of buffer into co (orbit, clock, URA and
// high-rate messages) or b (code biases); either may be null. Returns 0 or 1
// (the message's multiple-message indicator) when stored, or a negative code:
//  -1 not an SSR message (CRC correct)   -2 bad preamble or reserved bits
//  -3 CRC mismatch                        -4 payload ends before a field
//  -5 1060 without co   -10 other orbit/clock message without co
//  -11 code bias without b
//  -20 epoch differs from the record's    -21 more satellites than the record holds
//  -30 6 bytes or fewer                   -31 frame longer than the bytes given
// *bytesUsed (when given) receives the frame length for 0, 1 and -1 only.
int GetClockOrbitBias(ClockOrbit* co, CodeBias* b, const char* buffer, size_t size, int* bytesUsed);

// True when the entry's orbit, orbit-rate and clock values fit their wire
// fields; the encoder would send the low bits of a value that does not.
bool SatDataFits(const ClockOrbit::SatData& sat);
// True when the entry's bias count and each of its bias values fit their wire fields.
bool CodeBiasSatFits(const CodeBiasSat& sat);

#endif
