#include "rtcm/clock_orbit_rtcm.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "gnss/rtcm3frame.h"

using namespace ssr;

namespace {

// ---------------------------------------------------------------------------
// Messages

enum class t_content { orbit, clock, bias, combined, ura, highRate };

// The content decides the header form and the satellite block; the system decides the widths of
// epoch and satellite number and which part of Sat is used.
struct t_message {
  int number;
  bool glonass;
  t_content content;
};

constexpr int kFirstMessage = 1057;
constexpr int kLastMessage = 1068;
constexpr int kCombinedGps = 1060;

// Must stay sorted by number without gaps, because findMessage uses the distance from
// kFirstMessage as index: 1063 is entry 6.
constexpr t_message kMessages[] = {
    {1057, false, t_content::orbit}, {1058, false, t_content::clock},
    {1059, false, t_content::bias},  {1060, false, t_content::combined},
    {1061, false, t_content::ura},   {1062, false, t_content::highRate},
    {1063, true, t_content::orbit},  {1064, true, t_content::clock},
    {1065, true, t_content::bias},   {1066, true, t_content::combined},
    {1067, true, t_content::ura},    {1068, true, t_content::highRate},
};

// Returns null for numbers outside the table; the decoder takes that as a message of another kind.
const t_message* findMessage(int number) {
  if (number < kFirstMessage || number > kLastMessage) return nullptr;
  return &kMessages[number - kFirstMessage];
}

// The orbit-and-clock messages of one system, in emission order below.
struct t_systemMessages {
  int orbit;
  int clock;
  int combined;
  int highRate;
  int ura;
};
// Values are given by position. High rate comes before URA, so 1062 stands ahead of 1061 here.
constexpr t_systemMessages kGpsMessages{1057, 1058, 1060, 1062, 1061};
constexpr t_systemMessages kGlonassMessages{1063, 1064, 1066, 1068, 1067};
constexpr int kGpsBias = 1059;
constexpr int kGlonassBias = 1065;

// The combined message counts as both orbit and clock, which drives the header form as well as the
// presence flags.
bool carriesOrbit(t_content c) { return c == t_content::orbit || c == t_content::combined; }
bool carriesClock(t_content c) { return c == t_content::clock || c == t_content::combined; }
int epochBits(bool glonass) { return glonass ? kGlonassEpochBits : kGpsEpochBits; }
int idBits(bool glonass) { return glonass ? kGlonassIdBits : kGpsIdBits; }
int firstSat(bool glonass) { return glonass ? kGlonassFirstSat : 0; }
// The decoder's capacity for each system. It is stricter than entriesAvailable, so decoded GPS
// satellites never reach the GLONASS entries.
int maxSats(bool glonass) { return glonass ? kMaxGlonassSats : kMaxGpsSats; }

// Entries of one system that a record's count lets the encoder read: GPS may
// run on into the GLONASS entries, nothing may run past the array.
int entriesAvailable(bool glonass) { return kMaxSats - firstSat(glonass); }

// ---------------------------------------------------------------------------
// URA codes

constexpr int kUraClassShift = 3;
constexpr int kUraValueMask = 7;
constexpr int kUraUnknown = 63;          // code beyond the largest class value
constexpr int kUraLargestCode = 62;
constexpr double kUraUnknownValue = 5.5;  // m
constexpr double kUraLargestValue = 5.4665;  // m, the value of code 62

// ---------------------------------------------------------------------------
// Encoder

// Wire integer of a measurement: value times scale, truncated toward zero.
// A product that is not a number or beyond 64 bits has no defined
// conversion; it is sent as 0.
int64_t wireUnits(double value, const t_field& f) {
  // With scale 1.0e4, 0.12345 m becomes 1234.5 units and is sent as 1234; the negative value gives
  // -1234.
  const double units = value * f.scale;
  // The limit is 2^63. The comparison is negated so that NaN, which fails every comparison, ends
  // here too.
  if (!(std::fabs(units) < 9223372036854775808.0)) return 0;
  return static_cast<int64_t>(units);
}

// No range check happens here; SatDataFits is the test for orbit and clock values before encoding.
template <class Sink>
void addField(Sink& out, const t_field& f, double value) {
  out.add(f.bits, wireUnits(value, f));
}

// The fields must follow the order decodeHeader reads. A GPS orbit header takes 12+20+4+1+1+4+6 =
// 48 bits, and a GPS clock header also 48, since five reserved bits replace the datum bit and its
// four.
template <class Sink>
void addHeader(Sink& out, const t_message& m, int epoch, int updateInterval, int referenceDatum,
               int satCount) {
  out.add(kMessageNumberBits, m.number);
  out.add(epochBits(m.glonass), epoch);
  // The URA header has no update interval, so for GPS it is 44 bits long; decodeHeader makes the
  // same exception.
  if (m.content != t_content::ura) out.add(kUpdateIntervalBits, updateInterval);
  out.add(kMultipleMessageBits, 0);  // every message stands alone
  if (carriesOrbit(m.content)) {
    out.add(kReferenceDatumBits, referenceDatum);
    out.add(kOrbitHeaderReservedBits, 0);
  } else {
    out.add(kPlainHeaderReservedBits, 0);
  }
  // Six bits hold up to 63, enough for the 56 entries of a full record.
  out.add(kSatCountBits, satCount);
}

// The table gives wire order, member and width together. decodeOrbit and SatDataFits walk the same
// table, so a change there reaches all three.
template <class Sink>
void addOrbit(Sink& out, const ClockOrbit::SatData::OrbitData& orbit) {
  for (const t_orbitField& f : kOrbitBlock) addField(out, f.field, orbit.*f.value);
}

template <class Sink>
void addClock(Sink& out, const ClockOrbit::SatData::ClockData& clock) {
  for (const t_clockField& f : kClockBlock) addField(out, f.field, clock.*f.value);
}

// Block sizes for GPS are 135 bits for orbit, 76 for clock and 205 for combined. At 205 bits, 39
// satellites fit a 1023-byte payload after the 48-bit header and 40 do not.
template <class Sink>
void addSatBlock(Sink& out, const t_message& m, const ClockOrbit::SatData& sat) {
  out.add(idBits(m.glonass), sat.Id);
  switch (m.content) {
    case t_content::orbit:
      out.add(kIodBits, sat.Iod);
      addOrbit(out, sat.Orbit);
      break;
    case t_content::clock:
      addClock(out, sat.Clock);
      break;
    case t_content::combined:
      out.add(kIodBits, sat.Iod);
      addOrbit(out, sat.Orbit);
      addClock(out, sat.Clock);
      break;
    case t_content::ura:
      // Accuracy is sent as a code that rounds up, so decoding usually gives a slightly larger
      // value than the record held.
      out.add(kUraBits, ValueToURA(sat.Ura));
      break;
    case t_content::highRate:
      addField(out, kHighRateClock, sat.HighRateClock);
      break;
    case t_content::bias:
      break;  // code biases come from a CodeBias
  }
}

// Each bias takes 5+14 bits, so a GPS satellite with ten biases needs 6+5+190 = 201 bits.
// BiasCount must have passed biasesReadable, since it bounds the loop over Biases.
template <class Sink>
void addBiasBlock(Sink& out, const t_message& m, const CodeBiasSat& sat) {
  out.add(idBits(m.glonass), sat.Id);
  out.add(kBiasCountBits, sat.BiasCount);
  for (int k = 0; k < sat.BiasCount; ++k) {
    out.add(kBiasTypeBits, sat.Biases[k].Type);
    addField(out, kBiasValue, double(sat.Biases[k].Value));
  }
}

// The count goes into the header and bounds the loop unchecked, so MakeClockOrbit tests it with
// countReadable first.
template <class Sink>
void addClockOrbitMessage(Sink& out, const ClockOrbit& co, const t_message& m) {
  const int count = m.glonass ? co.GlonassSatCount : co.GpsSatCount;
  addHeader(out, m, m.glonass ? co.GlonassEpoch : co.GpsEpoch, co.UpdateInterval,
            co.ReferenceDatum, count);
  const ClockOrbit::SatData* sats = co.Sat + firstSat(m.glonass);
  for (int i = 0; i < count; ++i) addSatBlock(out, m, sats[i]);
}

template <class Sink>
void addBiasMessage(Sink& out, const CodeBias& b, const t_message& m) {
  const int count = m.glonass ? b.GlonassSatCount : b.GpsSatCount;
  // The 0 stands in the reference datum's place and is not written, because a bias header has no
  // such field.
  addHeader(out, m, m.glonass ? b.GlonassEpoch : b.GpsEpoch, b.UpdateInterval, 0, count);
  const CodeBiasSat* sats = b.Sat + firstSat(m.glonass);
  for (int i = 0; i < count; ++i) addBiasBlock(out, m, sats[i]);
}

// A count the encoder can loop over without leaving the record.
bool countReadable(int count, bool glonass) {
  return count >= 0 && count <= entriesAvailable(glonass);
}

// Checks the inner counts as well as the satellite count, and only for the system about to be
// encoded, so a bad count in the other system does not block this one.
bool biasesReadable(const CodeBias& b, bool glonass) {
  const int count = glonass ? b.GlonassSatCount : b.GpsSatCount;
  if (!countReadable(count, glonass)) return false;
  const CodeBiasSat* sats = b.Sat + firstSat(glonass);
  for (int i = 0; i < count; ++i) {
    if (sats[i].BiasCount < 0 || sats[i].BiasCount > kMaxBiases) return false;
  }
  return true;
}

// The caller's buffer, filled frame after frame.
struct t_output {
  char* buffer;
  size_t size;
  // Counts the bytes of finished frames only and never exceeds size, which keeps the subtractions
  // in emitFrame from wrapping.
  size_t used = 0;
};

// Appends one frame whose payload `body(writer)` adds. False when the frame
// does not fit the buffer or its payload exceeds the 10-bit length field.
template <class Body>
bool emitFrame(t_output& out, const Body& body) {
  constexpr size_t kOverhead = rtcm3::kHeaderBytes + rtcm3::kCrcBytes;
  // Must come before the next line: with less room than header and CRC need, the unsigned
  // subtraction there would wrap to a huge size.
  if (out.size - out.used < kOverhead) return false;
  const size_t room = std::min(size_t(rtcm3::kMaxPayload), out.size - out.used - kOverhead);

  auto* start = reinterpret_cast<unsigned char*>(out.buffer) + out.used;
  // The payload is written straight into its final place, leaving space in front for the header
  // that rtcm3Frame puts there once the length is known.
  t_bitWriter writer(start + rtcm3::kHeaderBytes, room);
  body(writer);
  writer.complete();
  // One test after the whole body is enough, so the add functions need not report failure. Since
  // used has not moved yet, a failed frame is not counted.
  if (writer.overflowed()) return false;
  out.used += size_t(rtcm3Frame(start, writer.bytes()));
  return true;
}

// Room for all five messages of both systems, the upper bound of what two selectSystem calls can
// append.
constexpr int kMaxSelected = 10;

// Appends the selected messages of one system, in emission order.
int selectSystem(const ClockOrbit& co, const t_systemMessages& s, int type, int* selected) {
  const auto wanted = [type](int number) { return type == 0 || type == number; };
  // The presence flags are taken as plain yes or no for both systems; which system is sent depends
  // on the satellite counts tested in MakeClockOrbit.
  bool orbit = co.HasOrbit && wanted(s.orbit);
  bool clock = co.HasClock && wanted(s.clock);
  const bool combined = co.HasClock && co.HasOrbit && wanted(s.combined);
  // The combined message replaces the separate pair. With orbit and clock present, type 0 selects
  // 1060 alone for GPS, while type 1057 still yields 1057 because 1060 is then not wanted.
  if (combined) orbit = clock = false;
  int n = 0;
  if (orbit) selected[n++] = s.orbit;
  if (clock) selected[n++] = s.clock;
  if (combined) selected[n++] = s.combined;
  if (co.HasHighRateClock && wanted(s.highRate)) selected[n++] = s.highRate;
  if (co.HasUra && wanted(s.ura)) selected[n++] = s.ura;
  return n;
}

// ---------------------------------------------------------------------------
// Decoder

enum t_result {
  // These values are returned to callers of GetClockOrbitBias. They stay negative so they cannot
  // be mistaken for the 0 or 1 of a stored message.
  kNotSsr = -1,
  kBadHeader = -2,
  kBadCrc = -3,
  kShortPayload = -4,
  kNoRecordForCombined = -5,
  kNoClockOrbit = -10,
  kNoCodeBias = -11,
  kEpochMismatch = -20,
  kRecordFull = -21,
  kTooShort = -30,
  kIncomplete = -31,
};

constexpr size_t kMinFrameBytes = 7;      // a whole frame needs more than 6 bytes
constexpr unsigned char kReservedMask = 0xFC;  // the 6 bits after the preamble
constexpr int kEpochHistoryFull = kEpochHistorySize - 1;

// Bounds-checked fields of one payload. A getter that would run past the
// payload returns false and leaves its output untouched.
class t_fieldReader {
 public:
  t_fieldReader(const unsigned char* payload, size_t size) : _bits(payload, size) {}

  bool get(int nbits, int& out) {
    const uint64_t v = _bits.getUnsigned(nbits);
    // The overrun test stands between the read and the assignment, so bits from beyond the payload
    // never reach the record.
    if (_bits.overrun()) return false;
    out = int(v);
    return true;
  }
  bool get(const t_field& f, double& out) {
    const int64_t v = _bits.getSigned(f.bits);
    if (_bits.overrun()) return false;
    // Undoes the scaling: 1234 units of 0.1 mm give 0.1234 m.
    out = double(v) * (1.0 / f.scale);
    return true;
  }
  bool get(const t_field& f, float& out) {
    double v = 0.0;
    if (!get(f, v)) return false;
    out = float(v);
    return true;
  }
  bool skip(int nbits) {
    _bits.skip(nbits);
    return !_bits.overrun();
  }

 private:
  t_bitReader _bits;
};

struct t_header {
  // Holds what belongs to the message and not to the record. satCount is the number announced
  // here, while the record's own counts grow as new satellites are appended.
  int multipleMessage = 0;
  int satCount = 0;
};

// Adds one entry for each GPS orbit, clock, URA or high-rate header, so an epoch spread over two
// messages appears twice. Once the count stands at 100, entry 100 is overwritten with the latest
// epoch.
void appendEpochHistory(ClockOrbit& co, int epoch) {
  int& count = co.GpsEpochHistoryCount;
  if (count < 0 || count > kEpochHistoryFull) return;  // not a count this decoder keeps
  co.GpsEpochHistory[count] = epoch;
  if (count < kEpochHistoryFull) ++count;
}

// Reads the header into the record field by field, so that a short payload
// leaves what was read. referenceDatum is null for code-bias records.
template <class Record>
int decodeHeader(Record& rec, const t_message& m, t_fieldReader& in, int* referenceDatum,
                 ClockOrbit* history, t_header& h) {
  int epoch = 0;
  if (!in.get(epochBits(m.glonass), epoch)) return kShortPayload;
  int& stored = m.glonass ? rec.GlonassEpoch : rec.GpsEpoch;
  const int count = m.glonass ? rec.GlonassSatCount : rec.GpsSatCount;
  // A system without satellites accepts any epoch; afterwards its messages must match. GPS and
  // GLONASS times are checked separately, as they count from different origins.
  if (count != 0 && stored != epoch) return kEpochMismatch;
  stored = epoch;
  if (history && !m.glonass) appendEpochHistory(*history, epoch);

  if (m.content != t_content::ura && !in.get(kUpdateIntervalBits, rec.UpdateInterval))
    return kShortPayload;
  if (!in.get(kMultipleMessageBits, h.multipleMessage)) return kShortPayload;
  if (carriesOrbit(m.content)) {
    // The pointer is null for bias records, which is harmless only because carriesOrbit is false
    // for bias messages.
    if (!in.get(kReferenceDatumBits, *referenceDatum)) return kShortPayload;
    if (!in.skip(kOrbitHeaderReservedBits)) return kShortPayload;
  } else if (!in.skip(kPlainHeaderReservedBits)) {
    return kShortPayload;
  }
  if (!in.get(kSatCountBits, h.satCount)) return kShortPayload;
  return 0;
}

// The entry of satellite `id` among `count` entries in use, appended when
// new; null when all `capacity` entries are in use.
template <class Sat>
Sat* findOrAppend(Sat* sats, int& count, int capacity, int id) {
  // The count comes from the caller's record, so the search is held within the array even if it is
  // out of range; appending is refused for such a count.
  const int used = std::clamp(count, 0, capacity);
  for (int i = 0; i < used; ++i) {
    // Matching by satellite number lets a clock message complete the entry an earlier orbit
    // message made, whatever the order of satellites in either.
    if (sats[i].Id == id) return &sats[i];
  }
  if (count < 0 || count >= capacity) return nullptr;
  Sat* sat = &sats[count++];
  // Only the number is set. The other fields keep what the record held, which is why it has to
  // start zeroed.
  sat->Id = id;
  return sat;
}

template <class Record>
auto* satEntry(Record& rec, bool glonass, int id) {
  int& count = glonass ? rec.GlonassSatCount : rec.GpsSatCount;
  return findOrAppend(rec.Sat + firstSat(glonass), count, maxSats(glonass), id);
}

bool decodeOrbit(ClockOrbit::SatData::OrbitData& orbit, t_fieldReader& in) {
  for (const t_orbitField& f : kOrbitBlock) {
    if (!in.get(f.field, orbit.*f.value)) return false;
  }
  return true;
}

bool decodeClock(ClockOrbit::SatData::ClockData& clock, t_fieldReader& in) {
  for (const t_clockField& f : kClockBlock) {
    if (!in.get(f.field, clock.*f.value)) return false;
  }
  return true;
}

bool decodeSatFields(ClockOrbit::SatData& sat, const t_message& m, t_fieldReader& in) {
  switch (m.content) {
    case t_content::orbit:
      // The && chain reads in wire order and stops at the first short field; fields read before it
      // stay in the record.
      return in.get(kIodBits, sat.Iod) && decodeOrbit(sat.Orbit, in);
    case t_content::clock:
      return decodeClock(sat.Clock, in);
    case t_content::combined:
      return in.get(kIodBits, sat.Iod) && decodeOrbit(sat.Orbit, in) && decodeClock(sat.Clock, in);
    case t_content::ura: {
      int code = 0;
      if (!in.get(kUraBits, code)) return false;
      sat.Ura = URAToValue(code);
      return true;
    }
    case t_content::highRate:
      return in.get(kHighRateClock, sat.HighRateClock);
    case t_content::bias:
      break;
  }
  return false;
}

// Keeps the announced count (at most kMaxBiases) and the first kMaxBiases
// biases of a block, each field as it is read; further biases are read past.
bool decodeBiases(CodeBiasSat& sat, t_fieldReader& in) {
  int announced = 0;
  if (!in.get(kBiasCountBits, announced)) return false;
  sat.BiasCount = std::min(announced, kMaxBiases);
  for (int k = 0; k < announced; ++k) {
    CodeBiasSat::BiasData skipped{};
    CodeBiasSat::BiasData& bias = k < kMaxBiases ? sat.Biases[k] : skipped;
    if (!in.get(kBiasTypeBits, bias.Type) || !in.get(kBiasValue, bias.Value)) return false;
  }
  return true;
}

void setPresence(ClockOrbit& co, const t_message& m) {
  // Once both systems have delivered a kind of data its flag is 3. The encoder only asks whether
  // it is nonzero.
  const int bit = m.glonass ? 2 : 1;
  if (carriesOrbit(m.content)) co.HasOrbit |= bit;
  if (carriesClock(m.content)) co.HasClock |= bit;
  if (m.content == t_content::ura) co.HasUra |= bit;
  if (m.content == t_content::highRate) co.HasHighRateClock |= bit;
}

// Works directly on the record: after kRecordFull or kShortPayload the satellites already decoded
// remain, as does MessageType, which is set before the header is checked.
int decodeClockOrbit(ClockOrbit& co, const t_message& m, t_fieldReader& in) {
  co.MessageType = m.number;
  t_header h;
  const int header = decodeHeader(co, m, in, &co.ReferenceDatum, &co, h);
  if (header < 0) return header;
  setPresence(co, m);
  for (int i = 0; i < h.satCount; ++i) {
    int id = 0;
    if (!in.get(idBits(m.glonass), id)) return kShortPayload;
    ClockOrbit::SatData* sat = satEntry(co, m.glonass, id);
    if (!sat) return kRecordFull;
    if (!decodeSatFields(*sat, m, in)) return kShortPayload;
  }
  return h.multipleMessage;
}

int decodeCodeBias(CodeBias& b, const t_message& m, t_fieldReader& in) {
  b.MessageType = m.number;
  t_header h;
  // Bias records have neither a reference datum nor an epoch history, hence the two nulls.
  const int header = decodeHeader(b, m, in, nullptr, nullptr, h);
  if (header < 0) return header;
  for (int i = 0; i < h.satCount; ++i) {
    int id = 0;
    if (!in.get(idBits(m.glonass), id)) return kShortPayload;
    CodeBiasSat* sat = satEntry(b, m.glonass, id);
    if (!sat) return kRecordFull;
    if (!decodeBiases(*sat, in)) return kShortPayload;
  }
  return h.multipleMessage;
}

}  // namespace

// The upper three bits are the class, the lower three the value, and 3^class * (1 + value/4) - 1
// gives millimetres. Code 9 is class 1, value 1: 3 * 1.25 - 1 = 2.75 mm, returned as 0.00275 m.
double URAToValue(int ura) {
  if (ura == 0) return 0.0;
  // The formula would give 6.01325 m for code 63, so this case has to be taken out before it.
  if (ura == kUraUnknown) return kUraUnknownValue;
  const int uraClass = ura >> kUraClassShift;
  const int uraValue = ura & kUraValueMask;
  return (std::pow(3.0, uraClass) * (1.0 + uraValue / 4.0) - 1.0) / 1000.0;
}

// Finds the smallest code whose value is not below the input: 0.003 m lies between code 9
// (0.00275) and code 10 (0.0035) and gives 10. The 5.5 m that stands for code 63 maps back to 63.
// A negative input gives code 1.
int ValueToURA(double value) {
  if (value == 0.0) return 0;
  if (value > kUraLargestValue) return kUraUnknown;
  int code = 1;
  while (code <= kUraLargestCode && value > URAToValue(code)) ++code;
  return code;
}

int MakeClockOrbit(const ClockOrbit* co, int type, int /*moreMessages*/, char* buffer,
                   size_t size) {
  if (!co || !buffer) return 0;
  int selected[kMaxSelected];
  int n = 0;
  // A negative count passes this test and is refused later by countReadable, so the call then
  // returns 0.
  if (co->GpsSatCount != 0) n += selectSystem(*co, kGpsMessages, type, selected + n);
  if (co->GlonassSatCount != 0) n += selectSystem(*co, kGlonassMessages, type, selected + n);
  if (n == 0) return 0;

  t_output out{buffer, size};
  for (int i = 0; i < n; ++i) {
    // The result needs no null check, since the selected numbers come from the two system tables
    // and all lie in 1057 to 1068.
    const t_message& m = *findMessage(selected[i]);
    if (!countReadable(m.glonass ? co->GlonassSatCount : co->GpsSatCount, m.glonass)) return 0;
    const auto body = [&](auto& sink) { addClockOrbitMessage(sink, *co, m); };
    if (!emitFrame(out, body)) return 0;
  }
  return int(out.used);
}

int MakeBias(const CodeBias* b, int type, int /*moreMessages*/, char* buffer, size_t size) {
  if (!b || !buffer) return 0;
  int selected[2];
  int n = 0;
  // Code biases have no presence flag; a nonzero satellite count alone decides.
  if (b->GpsSatCount != 0 && (type == 0 || type == kGpsBias)) selected[n++] = kGpsBias;
  if (b->GlonassSatCount != 0 && (type == 0 || type == kGlonassBias)) selected[n++] = kGlonassBias;
  if (n == 0) return 0;

  t_output out{buffer, size};
  for (int i = 0; i < n; ++i) {
    const t_message& m = *findMessage(selected[i]);
    if (!biasesReadable(*b, m.glonass)) return 0;
    const auto body = [&](auto& sink) { addBiasMessage(sink, *b, m); };
    if (!emitFrame(out, body)) return 0;
  }
  return int(out.used);
}

int GetClockOrbitBias(ClockOrbit* co, CodeBias* b, const char* buffer, size_t size,
                      int* bytesUsed) {
  if (!buffer || size < kMinFrameBytes) return kTooShort;
  const auto* buf = reinterpret_cast<const unsigned char*>(buffer);
  if (buf[0] != rtcm3::kPreamble || (buf[1] & kReservedMask) != 0) return kBadHeader;
  const int frame = rtcm3FrameLength(buf, size);
  // The whole frame must be present before the CRC is computed over it. This code means more bytes
  // are wanted, unlike kBadCrc, where the bytes are there but do not match.
  if (size < size_t(frame)) return kIncomplete;
  if (!rtcm3FrameIntact(buf, size_t(frame))) return kBadCrc;

  // Limits the reader to the payload, so a wrong satellite count cannot make it read the CRC as
  // data.
  const size_t payload = size_t(frame) - rtcm3::kHeaderBytes - rtcm3::kCrcBytes;
  t_fieldReader in(buf + rtcm3::kHeaderBytes, payload);
  int number = 0;
  if (!in.get(kMessageNumberBits, number)) return kShortPayload;
  const t_message* m = findMessage(number);
  int result = kNotSsr;
  if (!m) {
    // not ours: the length lets the caller skip the frame
  } else if (m->content == t_content::bias) {
    if (!b) return kNoCodeBias;
    result = decodeCodeBias(*b, *m, in);
  } else {
    if (!co) return number == kCombinedGps ? kNoRecordForCombined : kNoClockOrbit;
    result = decodeClockOrbit(*co, *m, in);
  }
  if ((result >= 0 || result == kNotSsr) && bytesUsed) *bytesUsed = frame;
  return result;
}

namespace {
// The wire integer trunc(value * scale) lies in [-2^(bits-1), 2^(bits-1)).
bool fitsField(double value, const t_field& f) {
  if (!std::isfinite(value)) return false;
  const double units = value * f.scale;
  const double limit = double(int64_t(1) << (f.bits - 1));
  return units > -limit - 1.0 && units < limit;
}
}  // namespace

bool SatDataFits(const ClockOrbit::SatData& sat) {
  for (const t_orbitField& f : kOrbitBlock) {
    if (!fitsField(sat.Orbit.*f.value, f.field)) return false;
  }
  for (const t_clockField& f : kClockBlock) {
    if (!fitsField(sat.Clock.*f.value, f.field)) return false;
  }
  return true;
}

bool CodeBiasSatFits(const CodeBiasSat& sat) {
  if (sat.BiasCount < 0 || sat.BiasCount > kMaxBiases) return false;
  for (int k = 0; k < sat.BiasCount; ++k) {
    if (!fitsField(double(sat.Biases[k].Value), kBiasValue)) return false;
  }
  return true;
}
