// Parser half of the RTCM 3 to RINEX stream converter: frame search and
// message decoding into StreamParserState.
//
// A message whose fields run past the end of its payload is ignored as a
// whole: nothing of it is stored and RTCM3Parser returns 0. Each decoder
// therefore reads into locals first and commits only after a clean read.
#include "rtcm/vestramondel.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "gnss/rtcm3frame.h"
#include "gnss/timeutils.h"

namespace {

constexpr double kPi = 3.1415926535897932;
constexpr double kLightSpeed = 299792458.0;  // m/s

// Observation messages, common fields.
constexpr int kTypeBits = 12;
constexpr int kStationIdBits = 12;
constexpr int kSyncBits = 1;
constexpr int kNumSatBits = 5;
constexpr int kHeaderTailBits = 4;  // GPS smoothing indicator + interval; GLONASS unused
constexpr int kSatIdBits = 6;
constexpr int kL1CodeBits = 1;
constexpr int kPhaseDiffBits = 20;       // phase range - L1 pseudorange
constexpr int kLockBits = 7;
constexpr int kCnrBits = 8;
constexpr int kL2CodeBits = 2;
constexpr int kL2PseudorangeDiffBits = 14;

constexpr double kPseudorangeLsb = 0.02;  // m
constexpr double kPhaseDiffLsb = 0.0005;  // m
constexpr double kCnrLsb = 0.25;          // dB-Hz
// The most negative number of the field, -2^19, is reserved as the mark for no valid phase; it is
// compared after sign extension.
constexpr int32_t kInvalidPhaseDiff = -524288;          // 0x80000 in 20 bits
constexpr int32_t kInvalidL2PseudorangeDiff = -8192;    // 0x2000 in 14 bits
constexpr int kCnrPerIndicator = 16;  // strength counts per indicator step
constexpr int kMaxSnrIndicator = 9;

// Sizes ObsMessage::sats for the largest count the field can hold, so readObsMessage needs no
// bound check.
constexpr int kMaxAnnouncedSats = 31;  // 5-bit count
// Covers every value of the 6-bit field, so a satellite ID can index the lock arrays directly,
// even one that is dropped later.
constexpr int kIdsPerSystem = 64;      // 6-bit satellite ID or slot
constexpr int kFirstSbasId = 40;       // GPS IDs from here on are SBAS numbers
constexpr int kSecondsPerDay = 86400;

int gpsSatelliteNumber(int id) { return id < kFirstSbasId ? id : id + kSbasSatOffset; }

// What differs between the GPS and the GLONASS observation messages.
struct ObsSystem {
  // The decoding functions are shared by both systems and take their differences from here. A
  // nonzero channelBits also serves as the test for GLONASS.
  int firstType;          // 1001 / 1009
  int epochBits;          // ms of the GPS week / of the Moscow day
  int channelBits;        // 0: no channel field
  int l1PseudorangeBits;
  int ambiguityBits;
  double ambiguityUnit;   // m
  int lockOffsetL1;       // into StreamParserState::lockTime
  int lockOffsetL2;
  bool crossCorrelation;  // L2 code indicator 2 or 3 sets the status bit
};

// The ambiguity unit is the distance light travels in 1 ms for GPS and in 2 ms for GLONASS. The
// lock offsets split lockTime into four runs of 64, one for each system and frequency.
constexpr ObsSystem kGpsObs = {1001, 30, 0, 24, 8, 299792.458, 0, 64, true};
constexpr ObsSystem kGloObs = {1009, 27, 5, 25, 7, 599584.916, 128, 192, false};
constexpr int kGloChannelOffset = 7;
constexpr int kGloMaxSlot = 24;

constexpr double kGpsL1Wavelength = 0.19029367279836487;  // m
constexpr double kGpsL2Wavelength = 0.24421021342456825;  // m
constexpr double kGloL1Base = 1.602e9, kGloL1Step = 5.625e5;  // Hz
constexpr double kGloL2Base = 1.246e9, kGloL2Step = 4.375e5;  // Hz

// One satellite of an observation message, as read.
struct SatFields {
  // Values stay in wire units. Fields the message variant lacks keep their zeros, and storeSat
  // relies on that, above all for the ambiguity.
  int id = 0;
  int l1Code = 0;
  int channel = 0;
  uint32_t l1Pseudorange = 0;
  int32_t l1PhaseDiff = 0;
  int l1Lock = 0;
  int ambiguity = 0;
  int l1Cnr = 0;
  int l2Code = 0;
  int32_t l2PseudorangeDiff = 0;
  int32_t l2PhaseDiff = 0;
  int l2Lock = 0;
  int l2Cnr = 0;
};

struct ObsMessage {
  uint32_t epochTime = 0;  // ms
  int sync = 0;
  int numSats = 0;
  SatFields sats[kMaxAnnouncedSats];
};

// Reads everything before anything is stored, in strict wire order. A satellite takes 58 bits in
// 1001 and 125 in 1004; one wrong width would shift all that follow. Running past the end is
// tested once, at the return.
bool readObsMessage(t_bitReader& r, const ObsSystem& sys, bool extended, bool dual,
                    ObsMessage& m) {
  r.skip(kStationIdBits);
  m.epochTime = uint32_t(r.getUnsigned(sys.epochBits));
  m.sync = int(r.getUnsigned(kSyncBits));
  m.numSats = int(r.getUnsigned(kNumSatBits));
  r.skip(kHeaderTailBits);
  for (int s = 0; s < m.numSats; ++s) {
    SatFields& f = m.sats[s];
    f.id = int(r.getUnsigned(kSatIdBits));
    f.l1Code = int(r.getUnsigned(kL1CodeBits));
    // The field is sent with 7 added, so 0 means channel -7 and 8 means channel 1.
    if (sys.channelBits) f.channel = int(r.getUnsigned(sys.channelBits)) - kGloChannelOffset;
    f.l1Pseudorange = uint32_t(r.getUnsigned(sys.l1PseudorangeBits));
    f.l1PhaseDiff = int32_t(r.getSigned(kPhaseDiffBits));
    f.l1Lock = int(r.getUnsigned(kLockBits));
    if (extended) {
      f.ambiguity = int(r.getUnsigned(sys.ambiguityBits));
      f.l1Cnr = int(r.getUnsigned(kCnrBits));
    }
    if (dual) {
      f.l2Code = int(r.getUnsigned(kL2CodeBits));
      f.l2PseudorangeDiff = int32_t(r.getSigned(kL2PseudorangeDiffBits));
      f.l2PhaseDiff = int32_t(r.getSigned(kPhaseDiffBits));
      f.l2Lock = int(r.getUnsigned(kLockBits));
      if (extended) f.l2Cnr = int(r.getUnsigned(kCnrBits));
    }
  }
  return !r.overrun();
}

// Integer division gives the step: a count of 100 (25 dB-Hz) gives 6, 10 gives 0 and is raised to
// 1, 180 gives 11 and is cut to 9.
int snrIndicator(int cnr) { return std::clamp(cnr / kCnrPerIndicator, 1, kMaxSnrIndicator); }

// Index of a satellite in the epoch, appended when absent.
int epochSlot(ObservationEpoch& ep, int satellite) {
  // Looking the satellite up first lets several messages of one epoch, such as L1 and L2 parts,
  // share an entry. Appending does not check for room; decodeObservations does so before each
  // call.
  for (int i = 0; i < ep.numSats; ++i)
    if (ep.satellites[i] == satellite) return i;
  const int i = ep.numSats++;
  ep.satellites[i] = satellite;
  ep.flags[i] = 0;
  std::fill(ep.values[i], ep.values[i] + obs::kKinds, 0.0);
  ep.channel[i] = ep.snrL1[i] = ep.snrL2[i] = 0;
  return i;
}

// Stores one satellite; returns true when it carried a nonzero ambiguity
// that was applied to its L1 pseudorange.
bool storeSat(StreamParserState* st, const ObsSystem& sys, bool extended, bool dual,
              const SatFields& f, int satellite) {
  ObservationEpoch& ep = st->curEpoch;
  const int i = epochSlot(ep, satellite);
  double l1Wavelength = kGpsL1Wavelength, l2Wavelength = kGpsL2Wavelength;
  // GLONASS satellites send on separate frequencies, so the wavelength depends on the channel:
  // channel 1 has L1 at 1602.5625 MHz.
  if (sys.channelBits) {
    ep.channel[i] = f.channel;
    l1Wavelength = kLightSpeed / (kGloL1Base + kGloL1Step * f.channel);
    l2Wavelength = kLightSpeed / (kGloL2Base + kGloL2Step * f.channel);
  }
  // Each kind is a flag bit, and obs::position turns that bit into its index in the values array.
  const int c1 = f.l1Code ? obs::kP1 : obs::kC1;
  const int l1 = f.l1Code ? obs::kL1P : obs::kL1C;
  const int s1 = f.l1Code ? obs::kS1P : obs::kS1C;
  const double l1Range = kPseudorangeLsb * f.l1Pseudorange;  // m
  const double ambiguity = f.ambiguity * sys.ambiguityUnit;  // m
  bool counted = false;

  // An invalid phase difference drops the L1 pseudorange along with the phase.
  if (f.l1PhaseDiff != kInvalidPhaseDiff) {
    double phase = l1Range + kPhaseDiffLsb * f.l1PhaseDiff;  // m
    double range = l1Range;
    // The wire pseudorange is only the remainder below one ambiguity unit. For GPS, 1000000 counts
    // are 20000 m; with an ambiguity of 70, 20985472.06 m are added. Phase gets the same amount so
    // that both stay consistent.
    if (extended && f.ambiguity != 0) {
      range += ambiguity;
      phase += ambiguity;
      counted = true;
    }
    ep.flags[i] |= c1 | l1;
    ep.values[i][obs::position(c1)] = range;
    // Phase is stored in cycles, while pseudoranges stay in metres.
    ep.values[i][obs::position(l1)] = phase / l1Wavelength;
  }
  // A lock indicator that falls below that of the previous message means tracking was interrupted
  // in between; zero is always treated as a loss.
  if (f.l1Lock == 0 || f.l1Lock < st->lockTime[sys.lockOffsetL1 + f.id])
    ep.flags[i] |= obs::kLockLossL1;
  if (extended && f.l1Cnr != 0) {
    ep.flags[i] |= s1;
    ep.values[i][obs::position(s1)] = kCnrLsb * f.l1Cnr;
    ep.snrL1[i] = snrIndicator(f.l1Cnr);
  }
  if (!dual) return counted;

  const int c2 = f.l2Code ? obs::kP2 : obs::kC2;
  const int l2 = f.l2Code ? obs::kL2P : obs::kL2C;
  const int s2 = f.l2Code ? obs::kS2P : obs::kS2C;
  if (sys.crossCorrelation && f.l2Code >= 2) ep.flags[i] |= obs::kL2CrossCorrelated;
  if (f.l2PseudorangeDiff != kInvalidL2PseudorangeDiff) {
    ep.flags[i] |= c2;
    // L2 values are sent as differences to the L1 pseudorange, so they are built on l1Range even
    // when L1 itself was not stored. In the variants without ambiguity that term is zero.
    ep.values[i][obs::position(c2)] =
        l1Range + kPseudorangeLsb * f.l2PseudorangeDiff + ambiguity;
  }
  if (f.l2PhaseDiff != kInvalidPhaseDiff) {
    ep.flags[i] |= l2;
    ep.values[i][obs::position(l2)] =
        (l1Range + kPhaseDiffLsb * f.l2PhaseDiff + ambiguity) / l2Wavelength;
  }
  if (f.l2Lock == 0 || f.l2Lock < st->lockTime[sys.lockOffsetL2 + f.id])
    ep.flags[i] |= obs::kLockLossL2;
  if (extended && f.l2Cnr != 0) {
    ep.flags[i] |= s2;
    ep.values[i][obs::position(s2)] = kCnrLsb * f.l2Cnr;
    ep.snrL2[i] = snrIndicator(f.l2Cnr);
  }
  return counted;
}

// Moves a collected epoch to outEpoch when a message of another time shows.
bool startEpoch(StreamParserState* st, double epochTime) {
  bool ready = false;
  ObservationEpoch& cur = st->curEpoch;
  // Week 0 marks an empty epoch, which is what clearing the structure leaves behind. The caller
  // must bring gpsWeek up to date first, since it is both compared and stored here.
  if (cur.week != 0 && (cur.timeOfWeek != epochTime || cur.week != st->gpsWeek)) {
    st->outEpoch = cur;
    std::memset(&cur, 0, sizeof cur);
    ready = true;
  }
  cur.timeOfWeek = epochTime;
  cur.week = st->gpsWeek;
  return ready;
}

int decodeObservations(StreamParserState* st, t_bitReader& r, int type, const ObsSystem& sys) {
  // The low bit of the variant adds ambiguity and signal strength, the next one adds L2: 1004 and
  // 1012 give 3, both at once.
  const int variant = type - sys.firstType;  // 0..3
  const bool extended = variant % 2 == 1;
  const bool dual = variant >= 2;
  // GPS observation messages carry only the time in the week, so they are dropped until a week
  // number is known.
  if (!sys.channelBits && st->gpsWeek == 0) return 0;  // GPS time unknown yet
  ObsMessage m;
  // Comes before any change to the time or the epochs, so a damaged message leaves the state as it
  // was.
  if (!readObsMessage(r, sys, extended, dual, m)) return 0;

  double epochTime;  // ms of the GPS week
  if (sys.channelBits) {
    updatetime(&st->gpsWeek, &st->gpsSeconds, int(m.epochTime), 0);
    // Whole seconds from the GPS time, the fraction from the message, so
    // that sub-second GLONASS epochs stay apart and meet their GPS epochs.
    epochTime = st->gpsSeconds * 1000.0 + m.epochTime % 1000;
  } else {
    const int seconds = int(m.epochTime / 1000);
    // A fall of more than a day is taken as a new week: from 604799 to 0 counts, since 0 is below
    // 518399. A late message from a few seconds earlier does not.
    if (seconds < st->gpsSeconds - kSecondsPerDay) ++st->gpsWeek;  // week rollover
    st->gpsSeconds = seconds;
    epochTime = m.epochTime;
  }
  const bool ready = startEpoch(st, epochTime);

  // Collected apart from the state because storeSat still needs the indicators of the previous
  // message. Satellites missing from this message end up as 0.
  int lockL1[kIdsPerSystem] = {0}, lockL2[kIdsPerSystem] = {0};
  int ambiguities = 0;
  for (int s = 0; s < m.numSats && st->curEpoch.numSats < kMaxEpochSats; ++s) {
    const SatFields& f = m.sats[s];
    lockL1[f.id] = f.l1Lock;
    lockL2[f.id] = f.l2Lock;
    int satellite;
    if (sys.channelBits) {
      if (f.id == 0 || f.id > kGloMaxSlot) continue;  // no such slot: dropped
      satellite = f.id + kGlonassSatOffset;
    } else {
      satellite = gpsSatelliteNumber(f.id);
    }
    if (storeSat(st, sys, extended, dual, f, satellite)) ++ambiguities;
  }
  // Must follow the loop: copying earlier would make each satellite compare its lock indicator
  // with itself.
  std::copy(lockL1, lockL1 + kIdsPerSystem, st->lockTime + sys.lockOffsetL1);
  std::copy(lockL2, lockL2 + kIdsPerSystem, st->lockTime + sys.lockOffsetL2);

  // A clear sync bit ends the epoch, so it is handed over at once. If startEpoch has just filled
  // outEpoch, that epoch must not be overwritten; the current one then waits until a message of
  // another time arrives.
  if (!m.sync && !ready) {
    st->outEpoch = st->curEpoch;
    std::memset(&st->curEpoch, 0, sizeof st->curEpoch);
  }
  // Returns 1 when an ambiguity was applied to at least one satellite of this message and 2 when
  // none was. The message number means the epoch is still being collected.
  if (!m.sync || ready) return ambiguities ? 1 : 2;
  return type;
}

int decodeStation(StreamParserState* st, t_bitReader& r, int type) {
  constexpr int kUnusedBits = 22, kCoordinateBits = 38, kGapBits = 2, kHeightBits = 16;
  r.skip(kUnusedBits);
  const int64_t x = r.getSigned(kCoordinateBits);
  r.skip(kGapBits);
  const int64_t y = r.getSigned(kCoordinateBits);
  r.skip(kGapBits);
  const int64_t z = r.getSigned(kCoordinateBits);
  const uint64_t height = type == 1006 ? r.getUnsigned(kHeightBits) : 0;
  if (r.overrun()) return 0;
  // Coordinates are stored as wire counts, 0.1 mm each in RTCM 3, and are not converted to metres.
  st->antennaX = double(x);
  st->antennaY = double(y);
  st->antennaZ = double(z);
  // Message 1005 has no height, so one received earlier with 1006 is kept.
  if (type == 1006) st->antennaHeight = double(height);
  return type;
}

int decodeDescriptor(StreamParserState* st, t_bitReader& r, int type) {
  constexpr int kLengthBits = 8, kCharBits = 8;
  r.skip(kStationIdBits);
  const int n = int(r.getUnsigned(kLengthBits));
  // The length field allows 255 characters, so antennaDescriptor has to hold at least 256 bytes
  // with the terminator.
  char text[sizeof st->antennaDescriptor];
  for (int k = 0; k < n; ++k) text[k] = char(r.getUnsigned(kCharBits));
  // The loop may have run past the payload; checking before the copy keeps the former descriptor
  // intact in that case.
  if (r.overrun()) return 0;
  text[n] = '\0';
  std::memcpy(st->antennaDescriptor, text, size_t(n) + 1);
  return type;
}

// Takes only the date, time of day and leap seconds; whatever follows in the message is not read.
int decodeSystemParameters(StreamParserState* st, t_bitReader& r) {
  constexpr int kMjdBits = 16, kDaySecondsBits = 17, kUnusedBits = 5, kLeapBits = 8;
  r.skip(kStationIdBits);
  const int mjd = int(r.getUnsigned(kMjdBits));
  const int seconds = int(r.getUnsigned(kDaySecondsBits));
  r.skip(kUnusedBits);
  const int leapSeconds = int(r.getUnsigned(kLeapBits));
  if (r.overrun()) return 0;
  st->stationMjd = mjd;
  st->stationDaySeconds = seconds;
  st->stationLeapSeconds = leapSeconds;
  return 1013;
}

// Full GPS week of a 10-bit week field: nearest to the current week when that
// is known, else the 1024..2047 range.
int resolveGpsWeek(int field, int currentWeek) {
  constexpr int kWeekModulus = 1024;
  if (currentWeek <= 0) return field + kWeekModulus;
  // The doubled modulo keeps the distance in 0..1023 even when the field is larger than the week.
  // At week 2300, field 250 is 2 weeks back and gives 2298.
  int week = currentWeek - ((currentWeek - field) % kWeekModulus + kWeekModulus) % kWeekModulus;
  // More than half a cycle back means the next cycle is nearer: at week 2300, field 255 first
  // gives 1279 and then 2303.
  if (currentWeek - week > kWeekModulus / 2) week += kWeekModulus;
  return week;
}

int decodeGpsEphemeris(StreamParserState* st, t_bitReader& r) {
  constexpr double kP2_5 = 1.0 / (1 << 5), kP2_19 = 1.0 / (1 << 19);
  // The unsigned literal matters, as 2^31 does not fit a signed int. Smaller powers are derived by
  // division for the same reason.
  constexpr double kP2_29 = 1.0 / (1 << 29), kP2_31 = 1.0 / (1u << 31);
  constexpr double kP2_33 = kP2_31 / 4, kP2_43 = kP2_33 / 1024, kP2_55 = kP2_43 / 4096;
  // Angles are sent in semicircles, so their scales include pi and the record holds radians.
  constexpr double kPiP2_43 = kPi * kP2_43, kPiP2_31 = kPi * kP2_31;
  constexpr int kTimeUnit = 16;  // s per count of toc and toe
  GpsEphemerisRecord e;
  std::memset(&e, 0, sizeof e);
  // The reads from here on follow the message's field order, so moving or dropping one would
  // misread all later fields.
  e.satellite = gpsSatelliteNumber(int(r.getUnsigned(6)));
  e.week = resolveGpsWeek(int(r.getUnsigned(10)), st->gpsWeek);
  e.uraIndex = int(r.getUnsigned(4));
  const int l2Codes = int(r.getUnsigned(2));
  if (l2Codes & 1) e.flags |= kGpsEphL2Code1;
  if (l2Codes & 2) e.flags |= kGpsEphL2Code2;
  e.idot = r.getSigned(14) * kPiP2_43;
  e.iode = int(r.getUnsigned(8));
  // Counts are 16 s apart, so 28125 stands for 450000 s.
  e.toc = int(r.getUnsigned(16)) * kTimeUnit;
  e.clockDriftRate = r.getSigned(8) * kP2_55;
  e.clockDrift = r.getSigned(16) * kP2_43;
  e.clockBias = r.getSigned(22) * kP2_31;
  e.iodc = int(r.getUnsigned(10));
  e.crs = r.getSigned(16) * kP2_5;
  e.deltaN = r.getSigned(16) * kPiP2_43;
  e.m0 = r.getSigned(32) * kPiP2_31;
  e.cuc = r.getSigned(16) * kP2_29;
  // Eccentricity and the root of the semi-major axis cannot be negative and use the full 32 bits
  // unsigned; most neighbouring fields are signed.
  e.e = r.getUnsigned(32) * kP2_33;
  e.cus = r.getSigned(16) * kP2_29;
  e.sqrtA = r.getUnsigned(32) * kP2_19;
  e.toe = int(r.getUnsigned(16)) * kTimeUnit;
  e.cic = r.getSigned(16) * kP2_29;
  e.omega0 = r.getSigned(32) * kPiP2_31;
  e.cis = r.getSigned(16) * kP2_29;
  e.i0 = r.getSigned(32) * kPiP2_31;
  e.crc = r.getSigned(16) * kP2_5;
  e.omega = r.getSigned(32) * kPiP2_31;
  e.omegaDot = r.getSigned(24) * kPiP2_43;
  e.tgd = r.getSigned(8) * kP2_31;
  e.health = int(r.getUnsigned(6));
  if (r.getUnsigned(1)) e.flags |= kGpsEphL2PData;
  // The record is filled locally and copied only here, so a short message leaves the last good
  // ephemeris in place.
  if (r.overrun()) return 0;
  st->gpsEphemeris = e;
  return 1019;
}

int decodeGlonassEphemeris(StreamParserState* st, t_bitReader& r) {
  constexpr double kP2_11 = 1.0 / (1 << 11), kP2_20 = 1.0 / (1 << 20);
  constexpr double kP2_30 = 1.0 / (1 << 30), kP2_40 = kP2_30 / 1024;
  constexpr int kTbUnit = 900;  // s per count of tb
  GlonassEphemerisRecord e;
  std::memset(&e, 0, sizeof e);
  e.flags = kGloEphPAvailable;
  e.almanacNumber = int(r.getUnsigned(6));
  e.frequencyNumber = int(r.getUnsigned(5)) - kGloChannelOffset;
  if (r.getUnsigned(1)) e.flags |= kGloEphAlmanacHealthy;
  if (r.getUnsigned(1)) e.flags |= kGloEphAlmanacHealthKnown;
  const int p1 = int(r.getUnsigned(2));
  if (p1 & 1) e.flags |= kGloEphP1Bit1;
  if (p1 & 2) e.flags |= kGloEphP1Bit2;
  const int hours = int(r.getUnsigned(5));
  const int minutes = int(r.getUnsigned(6));
  const int halfMinute = int(r.getUnsigned(1));
  // Time within the day, sent as hours, minutes and a half-minute bit: 12:34 with the bit set
  // gives 45270 s.
  e.tk = 3600 * hours + 60 * minutes + 30 * halfMinute;
  if (r.getUnsigned(1)) e.flags |= kGloEphUnhealthy;
  if (r.getUnsigned(1)) e.flags |= kGloEphP2;
  e.tb = int(r.getUnsigned(7)) * kTbUnit;
  // Each axis is sent as velocity, position, acceleration, so the pointers are listed in that
  // order and not position first.
  double* axes[3][3] = {{&e.xVel, &e.x, &e.xAcc}, {&e.yVel, &e.y, &e.yAcc},
                        {&e.zVel, &e.z, &e.zAcc}};
  for (auto& axis : axes) {
    *axis[0] = r.getSignMag(24) * kP2_20;  // km/s
    *axis[1] = r.getSignMag(27) * kP2_11;  // km
    *axis[2] = r.getSignMag(5) * kP2_30;   // km/s^2
  }
  if (r.getUnsigned(1)) e.flags |= kGloEphP3;
  // GLONASS sends its signed values as sign and magnitude; reading them as two's complement would
  // garble the negative ones.
  e.gamma = r.getSignMag(11) * kP2_40;
  r.skip(3);  // P, ln
  e.tau = r.getSignMag(22) * kP2_30;
  r.skip(5);  // delta tau
  e.age = int(r.getUnsigned(5));
  if (r.overrun()) return 0;
  // The message has no GPS time of its own, so the record gets the converter's current one.
  e.gpsWeek = st->gpsWeek;
  e.gpsSeconds = st->gpsSeconds;
  st->glonassEphemeris = e;
  return 1020;
}

}  // namespace

// Looks for the next frame with a correct CRC and moves it to the start of the buffer, where
// RTCM3Parser expects it. Returns 1 when found; otherwise needBytes says how many bytes the buffer
// must hold before another try is useful.
int GetMessage(StreamParserState* st) {
  unsigned char* const buf = st->buffer;
  const int held = std::clamp(st->bufferLength, 0, kParserBufferSize);
  // Resumes behind the start of the frame found by the previous call, which had to stay in the
  // buffer while it was decoded.
  int p = std::clamp(st->skipBytes, 0, held);
  st->needBytes = 0;
  st->skipBytes = 0;
  bool stopped = false;
  // Three bytes are needed to read the length, so a shorter rest is kept for the next call.
  while (held - p > 2) {
    if (buf[p] != rtcm3::kPreamble) {
      ++p;
      continue;
    }
    // The length is 10 bits wide: bytes 0x01 and 0x2C give 300, and header and CRC bring the frame
    // to 306 bytes.
    const int payload = ((buf[p + 1] & 0x03) << 8) | buf[p + 2];
    const int frame = payload + rtcm3::kHeaderBytes + rtcm3::kCrcBytes;
    st->payloadLength = payload;
    if (held - p < frame) {
      st->needBytes = frame;
      stopped = true;
      break;
    }
    if (rtcm3FrameIntact(buf + p, size_t(held - p))) {
      st->skipBytes = payload ? payload : 1;  // never find the same frame twice
      stopped = true;
      break;
    }
    // After a CRC mismatch the search moves on by a single byte, because the preamble may have
    // been ordinary data with a real frame starting close behind.
    ++p;
  }
  if (!stopped) st->needBytes = 3;
  // Source and target overlap, so memcpy would not do.
  std::memmove(buf, buf + p, size_t(held - p));
  st->bufferLength = held - p;
  return st->needBytes == 0 ? 1 : 0;
}

// Handles one frame for each call. A result of 0 covers both waiting for data and an ignored
// message; needBytes is nonzero only in the first case.
int RTCM3Parser(StreamParserState* st) {
  if (!GetMessage(st)) return 0;
  t_bitReader r(st->buffer + rtcm3::kHeaderBytes, size_t(st->payloadLength));
  const int type = int(r.getUnsigned(kTypeBits));
  if (r.overrun()) return 0;  // payload too short for a message number
  // Set before decoding, so it also names a message that is then ignored.
  st->lastMessageType = type;
  switch (type) {
    case 1001: case 1002: case 1003: case 1004:
      return decodeObservations(st, r, type, kGpsObs);
    case 1009: case 1010: case 1011: case 1012:
      return decodeObservations(st, r, type, kGloObs);
    case 1005: case 1006:
      return decodeStation(st, r, type);
    // These three begin alike with station ID, length and antenna descriptor, and nothing after
    // that is read.
    case 1007: case 1008: case 1033:
      return decodeDescriptor(st, r, type);
    case 1013:
      return decodeSystemParameters(st, r);
    case 1019:
      return decodeGpsEphemeris(st, r);
    case 1020:
      return decodeGlonassEphemeris(st, r);
    default:
      return type;  // not decoded
  }
}

// Expects a time not before 1980-01-01. Week 0, second 0 gives 432000 s, which is day 6 of the
// year and so 1980-01-06.
void converttime(CalendarTime* ct, int week, int secOfWeek) {
  // 64 bits are needed because the seconds pass the 32-bit signed range after week 3550.
  constexpr int64_t kDay = kSecondsPerDay;
  constexpr int64_t kFourCenturies = 146097 * kDay;  // every 400 Gregorian years
  // Seconds since 1980-01-01 00:00 (week 0 starts on 1980-01-06).
  int64_t s = int64_t(604800) * week + secOfWeek + 5 * kDay;
  int year = 1980;
  // Taking out whole 400-year cycles first keeps the year-by-year loop below to fewer than 400
  // steps.
  while (s >= kFourCenturies) {
    s -= kFourCenturies;
    year += 400;
  }
  while (s >= (365 + longyear(year, 0)) * kDay) {
    s -= (365 + longyear(year, 0)) * kDay;
    ++year;
  }
  const int dayOfYear = int(s / kDay) + 1;
  s %= kDay;
  ct->hour = int(s / 3600);
  ct->minute = int((s % 3600) / 60);
  ct->second = int(s % 60);
  int month = 1, before = 0;  // days of the months before `month`
  // The table is indexed from 1, and the comparison is strict so that the last day stays in its
  // month: day 60 of a leap year passes January's 31, then stops at 31+29 = 60, giving 29
  // February.
  while (month < 12 && before + months[month] + longyear(year, month) < dayOfYear) {
    before += months[month] + longyear(year, month);
    ++month;
  }
  ct->month = month;
  ct->day = dayOfYear - before;
  ct->year = year;
}
