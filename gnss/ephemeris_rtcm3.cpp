// RTCM 3 messages 1019 (GPS ephemeris) and 1020 (GLONASS ephemeris).
// Each encoder first scales and rounds every field into one list of values,
// in the order of its layout table; one packing loop then writes them.
#include <cmath>
#include <cstdint>

#include "gnss/ephemeris.h"
#include "gnss/rtcm3frame.h"

namespace {

// Scales (least significant bits). The pi scales use pi to 14 digits
// (3.1415926535898, the value of the GPS interface document for semicircle
// conversions): angles held in rad go out in semicircles.
constexpr double pow2neg(int n) { return 1.0 / double(uint64_t(1) << n); }  // 2^-n, exact
constexpr double P2_5 = pow2neg(5);
constexpr double P2_11 = pow2neg(11);
constexpr double P2_19 = pow2neg(19);
constexpr double P2_20 = pow2neg(20);
constexpr double P2_29 = pow2neg(29);
constexpr double P2_30 = pow2neg(30);
constexpr double P2_31 = pow2neg(31);
constexpr double P2_33 = pow2neg(33);
constexpr double P2_40 = pow2neg(40);
constexpr double P2_43 = pow2neg(43);
constexpr double P2_55 = pow2neg(55);
constexpr double PI_2_31 = 1.462918079267163e-9;   // pi * 2^-31
constexpr double PI_2_43 = 3.571577341960847e-13;  // pi * 2^-43
constexpr double kmToM = 1000.0;

constexpr double secPerDay = 86400.0;  // s
constexpr int moscowOffset = 10800;    // s, Moscow time = UTC + 3 h
constexpr int tbUnit = 900;            // s, tb counts quarter hours
constexpr int frequencyOffset = 7;     // channel -7..+13 is sent as 0..20

}  // namespace

const std::array<t_ephMsgField, 31> rtcm1019Layout = {{
    {"message number", 12, false},
    {"satellite number", 6, false},
    {"GPS week", 10, false},
    {"SV accuracy", 4, false},
    {"code on L2", 2, false},
    {"IDOT", 14, false},        // PI_2_43
    {"IODE", 8, false},
    {"toc", 16, false},         // 16 s
    {"af2", 8, false},          // P2_55
    {"af1", 16, false},         // P2_43
    {"af0", 22, false},         // P2_31
    {"IODC", 10, false},
    {"Crs", 16, false},         // P2_5
    {"delta n", 16, false},     // PI_2_43
    {"M0", 32, false},          // PI_2_31
    {"Cuc", 16, false},         // P2_29
    {"eccentricity", 32, false},  // P2_33
    {"Cus", 16, false},         // P2_29
    {"sqrt(A)", 32, false},     // P2_19
    {"toe", 16, false},         // 16 s
    {"Cic", 16, false},         // P2_29
    {"OMEGA0", 32, false},      // PI_2_31
    {"Cis", 16, false},         // P2_29
    {"i0", 32, false},          // PI_2_31
    {"Crc", 16, false},         // P2_5
    {"omega", 32, false},       // PI_2_31
    {"OMEGADOT", 24, false},    // PI_2_43
    {"TGD", 8, false},          // P2_31
    {"SV health", 6, false},
    {"L2 P data flag", 1, false},
    {"fit interval", 1, false},
}};

const std::array<t_ephMsgField, 39> rtcm1020Layout = {{
    {"message number", 12, false},
    {"satellite slot number", 6, false},
    {"frequency channel number", 5, false},
    {"almanac health", 1, false},
    {"almanac health availability", 1, false},
    {"P1", 2, false},
    {"tk hours", 5, false},
    {"tk minutes", 6, false},
    {"tk 30-second flag", 1, false},
    {"Bn", 1, false},
    {"P2", 1, false},
    {"tb", 7, false},                // 15 min
    {"X velocity", 24, true},        // P2_20 km/s
    {"X position", 27, true},        // P2_11 km
    {"X acceleration", 5, true},     // P2_30 km/s^2
    {"Y velocity", 24, true},
    {"Y position", 27, true},
    {"Y acceleration", 5, true},
    {"Z velocity", 24, true},
    {"Z position", 27, true},
    {"Z acceleration", 5, true},
    {"P3", 1, false},
    {"gamma n", 11, true},           // P2_40
    {"P", 2, false},
    {"ln (third string)", 1, false},
    {"tau n", 22, true},             // P2_30 s
    {"delta tau n", 5, false},
    {"En", 5, false},
    {"P4", 1, false},
    {"FT", 4, false},
    {"NT", 11, false},
    {"M", 2, false},
    {"availability of additional data", 1, false},
    {"NA", 11, false},
    {"tau c", 32, false},
    {"N4", 5, false},
    {"tau GPS", 22, false},
    {"ln (fifth string)", 1, false},
    {"reserved", 7, false},
}};

namespace {

constexpr double twoPow32 = 4294967296.0;

// The low 32 bits of an integral double, as a signed value whose two's
// complement (or, for sign-magnitude fields, sign and magnitude) carries
// them: fields are at most 32 bits wide and keep only their low bits. Not a
// number gives 0.
int64_t lowBits(double integral) {
  if (!std::isfinite(integral)) return 0;
  return int64_t(std::fmod(integral, twoPow32));
}

// Source value over its least significant bit, rounded half away from zero.
int64_t scaled(double value, double lsb) { return lowBits(NearestInt(value / lsb)); }

// An integer-valued field held as a double.
int64_t whole(double value) { return lowBits(NearestInt(value)); }

// Truncated toward zero.
int64_t truncated(double value) { return lowBits(std::trunc(value)); }

// Second of the day, 0..86399, also for a time before the day count's start
// (a negative frame time is a time of the previous day, not a negative hour).
int64_t secondOfDay(int64_t t) {
  const int64_t day = int64_t(secPerDay);
  return ((t % day) + day) % day;
}

// Satellite number: the id without its system letter ("G05" gives 5).
int64_t satNumber(const QString& prn) {
  bool ok = false;
  const int n = prn.mid(1).toInt(&ok);
  return ok ? n : 0;
}

// URA index of IS-GPS-200: the smallest index whose upper bound (m) is not
// below the accuracy; above the last bound, or not a number, gives 15.
int64_t uraIndex(double ura) {
  static constexpr double upperBound[] = {2.4,   3.4,   4.85,  6.85,   9.65,   13.65,  24.0,  48.0,
                                          96.0,  192.0, 384.0, 768.0,  1536.0, 3072.0, 6144.0};
  for (int i = 0; i < int(std::size(upperBound)); ++i) {
    if (ura <= upperBound[i]) return i;
  }
  return 15;
}

// Packs the values into the layout's fields and frames the payload.
template <size_t N>
int encode(const std::array<t_ephMsgField, N>& layout, const int64_t (&values)[N],
           unsigned char* buffer) {
  t_bitWriter out(buffer + rtcm3::kHeaderBytes);
  for (size_t i = 0; i < N; ++i) {
    if (layout[i].signMag) {
      out.addSignMag(layout[i].bits, values[i]);
    } else {
      out.add(layout[i].bits, values[i]);
    }
  }
  out.complete();
  return rtcm3Frame(buffer, out.bytes());
}

}  // namespace

int t_ephGPS::RTCM3(unsigned char* buffer) const {
  // In the order of rtcm1019Layout.
  const int64_t values[] = {
      1019,
      satNumber(_prn),
      _gpsWeek,  // the field keeps the week modulo 1024
      uraIndex(_ura),
      whole(_l2Codes),
      scaled(_idot, PI_2_43),
      whole(_iode),
      truncated(_toc) >> 4,
      scaled(_clockDriftRate, P2_55),
      scaled(_clockDrift, P2_43),
      scaled(_clockBias, P2_31),
      whole(_iodc),
      scaled(_crs, P2_5),
      scaled(_deltaN, PI_2_43),
      scaled(_m0, PI_2_31),
      scaled(_cuc, P2_29),
      scaled(_e, P2_33),
      scaled(_cus, P2_29),
      scaled(_sqrtA, P2_19),
      truncated(_toe) >> 4,
      scaled(_cic, P2_29),
      scaled(_omega0, PI_2_31),
      scaled(_cis, P2_29),
      scaled(_i0, PI_2_31),
      scaled(_crc, P2_5),
      scaled(_omega, PI_2_31),
      scaled(_omegaDot, PI_2_43),
      scaled(_tgd, P2_31),
      whole(_health),
      whole(_l2pFlag),
      0,  // fit interval
  };
  return encode(rtcm1019Layout, values, buffer);
}

// The leap seconds are those of the record's UTC date, also when the Moscow day
// has already begun (21:00 to 24:00 UTC).
int t_ephGlo::tb() const {
  return int(secondOfDay(truncated(_gpsSeconds + moscowOffset - _leapSeconds)) / tbUnit);
}

int t_ephGlo::RTCM3(unsigned char* buffer) const {
  // tk: frame time of the Moscow day in hours, minutes and half minutes.
  const int64_t tkDay = secondOfDay(truncated(_frameTime + moscowOffset));

  // In the order of rtcm1020Layout; sign-magnitude fields take the signed
  // rounded value, so a value that rounds to 0 is sent without a sign.
  const int64_t values[] = {
      1020,
      satNumber(_prn),
      whole(_frequencyNumber) + frequencyOffset,
      0,  // almanac health
      0,  // almanac health availability
      0,  // P1
      tkDay / 3600,
      (tkDay / 60) % 60,
      (tkDay / 30) % 2,
      whole(_health),
      0,  // P2
      tb(),
      scaled(_xVel * kmToM, P2_20 * kmToM),
      scaled(_xPos * kmToM, P2_11 * kmToM),
      scaled(_xAcc * kmToM, P2_30 * kmToM),
      scaled(_yVel * kmToM, P2_20 * kmToM),
      scaled(_yPos * kmToM, P2_11 * kmToM),
      scaled(_yAcc * kmToM, P2_30 * kmToM),
      scaled(_zVel * kmToM, P2_20 * kmToM),
      scaled(_zPos * kmToM, P2_11 * kmToM),
      scaled(_zAcc * kmToM, P2_30 * kmToM),
      0,  // P3
      scaled(_gamma, P2_40),
      0,  // P
      0,  // ln (third string)
      scaled(_tau, P2_30),
      0,  // delta tau n
      whole(_age),
      0,  // P4
      0,  // FT
      0,  // NT
      0,  // M
      0,  // availability of additional data
      0,  // NA
      0,  // tau c
      0,  // N4
      0,  // tau GPS
      0,  // ln (fifth string)
      0,  // reserved
  };
  return encode(rtcm1020Layout, values, buffer);
}
