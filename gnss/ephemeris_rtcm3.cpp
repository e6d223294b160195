// RTCM 3 messages 1019 (GPS ephemeris) and 1020 (GLONASS ephemeris).
// Each message first scales and rounds every field into one list of values,
// in the order of its layout table; one packing loop then writes them, and
// one range check tells whether every value fits its field.
#include <cmath>
#include <cstdint>
#include <limits>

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

// Codings of the layout tables.
constexpr auto U = t_ephMsgField::unsignedBits;
constexpr auto S = t_ephMsgField::twosComplement;
constexpr auto M = t_ephMsgField::signMagnitude;

}  // namespace

const std::array<t_ephMsgField, kRtcm1019Fields> rtcm1019Layout = {{
    {"message number", 12, U},
    {"satellite number", 6, U},
    {"GPS week", 10, U},          // modulo 1024
    {"SV accuracy", 4, U},
    {"code on L2", 2, U},
    {"IDOT", 14, S},              // PI_2_43
    {"IODE", 8, U},
    {"toc", 16, U},               // 16 s
    {"af2", 8, S},                // P2_55
    {"af1", 16, S},               // P2_43
    {"af0", 22, S},               // P2_31
    {"IODC", 10, U},
    {"Crs", 16, S},               // P2_5
    {"delta n", 16, S},           // PI_2_43
    {"M0", 32, S},                // PI_2_31
    {"Cuc", 16, S},               // P2_29
    {"eccentricity", 32, U},      // P2_33
    {"Cus", 16, S},               // P2_29
    {"sqrt(A)", 32, U},           // P2_19
    {"toe", 16, U},               // 16 s
    {"Cic", 16, S},               // P2_29
    {"OMEGA0", 32, S},            // PI_2_31
    {"Cis", 16, S},               // P2_29
    {"i0", 32, S},                // PI_2_31
    {"Crc", 16, S},               // P2_5
    {"omega", 32, S},             // PI_2_31
    {"OMEGADOT", 24, S},          // PI_2_43
    {"TGD", 8, S},                // P2_31
    {"SV health", 6, U},
    {"L2 P data flag", 1, U},
    {"fit interval", 1, U},
}};

const std::array<t_ephMsgField, kRtcm1020Fields> rtcm1020Layout = {{
    {"message number", 12, U},
    {"satellite slot number", 6, U},
    {"frequency channel number", 5, U},
    {"almanac health", 1, U},
    {"almanac health availability", 1, U},
    {"P1", 2, U},
    {"tk hours", 5, U},
    {"tk minutes", 6, U},
    {"tk 30-second flag", 1, U},
    {"Bn", 1, U},
    {"P2", 1, U},
    {"tb", 7, U},                 // 15 min
    {"X velocity", 24, M},        // P2_20 km/s
    {"X position", 27, M},        // P2_11 km
    {"X acceleration", 5, M},     // P2_30 km/s^2
    {"Y velocity", 24, M},
    {"Y position", 27, M},
    {"Y acceleration", 5, M},
    {"Z velocity", 24, M},
    {"Z position", 27, M},
    {"Z acceleration", 5, M},
    {"P3", 1, U},
    {"gamma n", 11, M},           // P2_40
    {"P", 2, U},
    {"ln (third string)", 1, U},
    {"tau n", 22, M},             // P2_30 s
    {"delta tau n", 5, U},
    {"En", 5, U},
    {"P4", 1, U},
    {"FT", 4, U},
    {"NT", 11, U},
    {"M", 2, U},
    {"availability of additional data", 1, U},
    {"NA", 11, U},
    {"tau c", 32, U},
    {"N4", 5, U},
    {"tau GPS", 22, U},
    {"ln (fifth string)", 1, U},
    {"reserved", 7, U},
}};

namespace {

constexpr double twoPow32 = 4294967296.0;
constexpr double notANumber = std::numeric_limits<double>::quiet_NaN();

// The low 32 bits of an integral double, as a signed value whose two's
// complement (or, for sign-magnitude fields, sign and magnitude) carries
// them: fields are at most 32 bits wide and keep only their low bits. Not a
// number gives 0.
int64_t lowBits(double integral) {
  if (std::fabs(integral) < twoPow32) return int64_t(integral);  // the usual case, no reduction
  if (!std::isfinite(integral)) return 0;
  return int64_t(std::fmod(integral, twoPow32));
}

// Source value over its least significant bit, rounded half away from zero.
double scaled(double value, double lsb) { return NearestInt(value / lsb); }

// An integer-valued field held as a double.
double whole(double value) { return NearestInt(value); }

// A time of week in units of 16 s, truncated toward zero first.
double sixteenSeconds(double value) { return std::floor(std::trunc(value) / 16.0); }

// Second of the day, 0..86399, of a time truncated toward zero, also for a
// time before the day count's start (a negative frame time is a time of the
// previous day, not a negative hour). Not a number stays one.
double secondOfDay(double t) {
  if (!std::isfinite(t)) return notANumber;
  const int64_t day = int64_t(secPerDay);
  return double(((lowBits(std::trunc(t)) % day) + day) % day);
}

// Satellite number: the id without its system letter ("G05" gives 5).
double satNumber(const QString& prn) {
  bool ok = false;
  const int n = prn.mid(1).toInt(&ok);
  return ok ? n : 0;
}

// URA index of IS-GPS-200: the smallest index whose upper bound (m) is not
// below the accuracy; above the last bound, or not a number, gives 15.
double uraIndex(double ura) {
  static constexpr double upperBound[] = {2.4,   3.4,   4.85,  6.85,   9.65,   13.65,  24.0,  48.0,
                                          96.0,  192.0, 384.0, 768.0,  1536.0, 3072.0, 6144.0};
  for (int i = 0; i < int(std::size(upperBound)); ++i) {
    if (ura <= upperBound[i]) return i;
  }
  return 15;
}

// Packs the values into the layout's fields (each keeps the low bits of its
// value) and frames the payload.
template <size_t N>
int encode(const std::array<t_ephMsgField, N>& layout, const std::array<double, N>& values,
           unsigned char* buffer) {
  t_bitWriter out(buffer + rtcm3::kHeaderBytes);
  for (size_t i = 0; i < N; ++i) {
    if (layout[i].signMag()) {
      out.addSignMag(layout[i].bits, lowBits(values[i]));
    } else {
      out.add(layout[i].bits, lowBits(values[i]));
    }
  }
  out.complete();
  return rtcm3Frame(buffer, out.bytes());
}

// True when the value is a number within its field's range.
bool fitsField(double value, const t_ephMsgField& field) {
  if (!std::isfinite(value)) return false;
  const double half = std::ldexp(1.0, field.bits - 1);
  switch (field.coding) {
    case t_ephMsgField::unsignedBits: return value >= 0.0 && value < 2.0 * half;
    case t_ephMsgField::twosComplement: return value >= -half && value < half;
    case t_ephMsgField::signMagnitude: return std::fabs(value) < half;
  }
  return false;
}

template <size_t N>
bool fits(const std::array<t_ephMsgField, N>& layout, const std::array<double, N>& values) {
  for (size_t i = 0; i < N; ++i) {
    if (!fitsField(values[i], layout[i])) return false;
  }
  return true;
}

}  // namespace

std::array<double, kRtcm1019Fields> t_ephGPS::messageValues() const {
  // In the order of rtcm1019Layout.
  return {
      1019,
      satNumber(_prn),
      double(_gpsWeek % 1024),  // the field holds the week modulo 1024
      uraIndex(_ura),
      whole(_l2Codes),
      scaled(_idot, PI_2_43),
      whole(_iode),
      sixteenSeconds(_toc),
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
      sixteenSeconds(_toe),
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
}

int t_ephGPS::RTCM3(unsigned char* buffer) const {
  return encode(rtcm1019Layout, messageValues(), buffer);
}

bool t_ephGPS::RTCM3Fits() const { return fits(rtcm1019Layout, messageValues()); }

// Quarter hour of the Moscow day, tb, of the record's UTC epoch. The leap seconds
// are those of the record's UTC date, also when the Moscow day has already begun
// (21:00 to 24:00 UTC). Not a number stays one.
double t_ephGlo::tbValue() const {
  return std::floor(secondOfDay(_gpsSeconds + moscowOffset - _leapSeconds) / tbUnit);
}

int t_ephGlo::tb() const { return int(lowBits(tbValue())); }

std::array<double, kRtcm1020Fields> t_ephGlo::messageValues() const {
  // tk: frame time of the Moscow day in hours, minutes and half minutes.
  const double tkDay = secondOfDay(_frameTime + moscowOffset);

  // In the order of rtcm1020Layout; sign-magnitude fields take the signed
  // rounded value, so a value that rounds to 0 is sent without a sign.
  return {
      1020,
      satNumber(_prn),
      whole(_frequencyNumber) + frequencyOffset,
      0,  // almanac health
      0,  // almanac health availability
      0,  // P1
      std::floor(tkDay / 3600),
      std::fmod(std::floor(tkDay / 60), 60),
      std::fmod(std::floor(tkDay / 30), 2),
      whole(_health),
      0,  // P2
      tbValue(),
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
}

int t_ephGlo::RTCM3(unsigned char* buffer) const {
  return encode(rtcm1020Layout, messageValues(), buffer);
}

bool t_ephGlo::RTCM3Fits() const { return fits(rtcm1020Layout, messageValues()); }
