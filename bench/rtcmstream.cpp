#include "bench/rtcmstream.h"

#include <cmath>

#include <QList>
#include <QStringList>

#include "bench/workload.h"
#include "gnss/ephemeris.h"
#include "rtcm3_test_encoder.h"

namespace wbench {

namespace {

constexpr double kPseudorangeUnit = 0.02;    // m
constexpr double kAmbiguityM = 299792.458;   // m, the pseudorange modulus of 1004 / 1012
constexpr double kPhaseUnit = 0.0005;        // m
constexpr int kLeapSeconds = 17;             // s on 2016-06-06
constexpr int kMoscowOffset = 10800;         // s
constexpr int kSecPerDay = 86400;
constexpr double kRangeRate = 450.0;         // m/s, a typical satellite range rate
constexpr int kStation = 1234;

// A satellite's raw observation fields at epoch k: ranges of 20000 to 25000 km
// that change at the range rate, phases a little off the code.
testenc::ObsSat observation(int id, int channel, int k, bool glonass) {
  testenc::ObsSat s;
  s.id = id;
  s.channel = channel;
  const double range = 2.0e7 + 4.0e5 * id + kRangeRate * k * (id % 2 ? 1.0 : -1.0);  // m
  s.l1Pseudorange = uint32_t(std::fmod(range, kAmbiguityM) / kPseudorangeUnit);
  s.ambiguity = int(range / kAmbiguityM) % (glonass ? 128 : 256);
  s.l1PhaseDiff = int32_t((0.37 + 0.01 * id) / kPhaseUnit);
  s.l1Lock = 127;
  s.l1Cnr = 160 + id;  // 0.25 dB-Hz
  s.l2Code = 0;
  s.l2PseudorangeDiff = int32_t(2.1 / kPseudorangeUnit);
  s.l2PhaseDiff = int32_t(-0.21 / kPhaseUnit);
  s.l2Lock = 127;
  s.l2Cnr = 150 + id;
  return s;
}

}  // namespace

std::vector<unsigned char> rtcmStream(int epochs) {
  std::vector<std::vector<unsigned char>> ephFrames;
  for (const QStringList& rec : realRecords()) {
    t_eph* eph = ephemerisOf(rec);
    unsigned char buf[80];
    const int n = eph->RTCM3(buf);
    if (n > 0) ephFrames.emplace_back(buf, buf + n);
    delete eph;
  }

  std::vector<unsigned char> out;
  for (int k = 0; k < epochs; ++k) {
    if (k % kEphemerisPeriod == 0) {
      for (const auto& f : ephFrames) testenc::append(out, f);
    }
    const int sow = int(kFirstEpoch) + k;  // s of GPS week
    testenc::ObsMessage gps;
    gps.type = 1004;
    gps.station = kStation;
    gps.epochTime = uint32_t(sow) * 1000u;
    gps.sync = 1;
    for (int i = 0; i < kStreamGpsSats; ++i) gps.sats.push_back(observation(2 * i + 1, 0, k, false));
    testenc::append(out, testenc::encodeObservations(gps));

    testenc::ObsMessage glo;
    glo.type = 1012;
    glo.station = kStation;
    glo.epochTime = uint32_t(((sow % kSecPerDay) - kLeapSeconds + kMoscowOffset) % kSecPerDay) * 1000u;
    glo.sync = 0;
    for (int i = 0; i < kStreamGloSats; ++i) glo.sats.push_back(observation(3 * i + 1, i - 4, k, true));
    testenc::append(out, testenc::encodeObservations(glo));
  }
  return out;
}

}  // namespace wbench
