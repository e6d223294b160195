// Writer half of the RTCM 3 to RINEX stream converter: byte handler,
// observation columns, navigation files and observation records.
#include <atomic>
#include <cmath>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>

#include "gnss/timeutils.h"
#include "rtcm/vestramondel.h"

namespace {

// Mutable on purpose: fixrevision replaces the keyword text with a dotted number on first use. The
// array size also sets the size of its work buffer, so both change together.
char revisionText[32] = "$Revision: 2507 $";
std::atomic<FILE*> textStream{nullptr};  // nullptr: standard output

constexpr int kRunByBufferSize = 100;
constexpr int kLineBufferSize = 100;   // ConvLine cuts longer output to 99 characters
constexpr int kRinex2Columns = 10;
constexpr int kRinex3Columns = 16;

constexpr int kLastGpsSat = 32;
constexpr int kSbasWrittenOffset = 100;  // "S20" is satellite number 120

constexpr int kSecondsPerDay = 86400;
constexpr int kMoscowOffset = 10800;  // s, Moscow time = UTC + 3 h

// RINEX 3 column order: L1 C/A, L1 P, L2 P, L2 C/A, each as pseudorange,
// phase, Doppler, strength.
constexpr int kRinex3Order[obs::kKinds] = {
    obs::kC1, obs::kL1C, obs::kD1C, obs::kS1C, obs::kP1, obs::kL1P, obs::kD1P, obs::kS1P,
    obs::kP2, obs::kL2P, obs::kD2P, obs::kS2P, obs::kC2, obs::kL2C, obs::kD2C, obs::kS2C};

// RINEX 2 column set of each kind, by position: C1, C2, P1, P2, L1, L2, D1, D2, S1, S2.
constexpr int kRinex2Set[obs::kKinds] = {0, 1, 2, 3, 4, 4, 5, 5, 6, 6, 7, 7, 8, 8, 9, 9};

// ---- Navigation records ----

bool isSet(const char* name) { return name && *name; }

void writeNavHeader(FILE* f, const char* versionLine, double version, int rinex3) {
  char runBy[kRunByBufferSize];
  HandleRunBy(runBy, sizeof runBy, nullptr, rinex3);
  std::fprintf(f, versionLine, version, "", "");
  std::fprintf(f, "%s\n%60sEND OF HEADER\n", runBy, "");
}

// Opens a navigation file by name and writes its header; nullptr on failure.
FILE* openNavFile(const char* name, const char* error, const char* versionLine,
                  double version, int rinex3) {
  // Mode "w" discards the previous content of a file with the same name.
  FILE* f = std::fopen(name, "w");
  if (!f) {
    RTCM3Error(error);
    return nullptr;
  }
  writeNavHeader(f, versionLine, version, rinex3);
  return f;
}

// The file that takes a record of the given message, opened on first need.
FILE* navFileFor(StreamParserState* st, int type) {
  // In RINEX 3 both message types share gpsNavFile, so whichever of 1019 or 1020 arrives first
  // opens it. glonassNavName is used only when gpsNavName is null or empty.
  if (st->rinex3) {
    if (!st->gpsNavFile) {
      const char* name = isSet(st->gpsNavName) ? st->gpsNavName : st->glonassNavName;
      if (isSet(name))
        st->gpsNavFile = openNavFile(name, "Could not open ephemeris output file.\n",
                                     "%9.2f%11sN: GNSS NAV DATA    M: Mixed%12sRINEX VERSION / TYPE\n",
                                     3.0, 1);
      // Both names are cleared even when the open failed. Later records then find no name and get
      // nullptr, so the error is reported once and not for each record.
      st->gpsNavName = nullptr;
      st->glonassNavName = nullptr;
    }
    return st->gpsNavFile;
  }
  // In RINEX 2 the two systems open independently: a 1020 never touches the GPS name or file, and
  // a failure of one leaves the other working.
  if (type == 1020) {
    if (isSet(st->glonassNavName) && !st->glonassNavFile)
      st->glonassNavFile =
          openNavFile(st->glonassNavName, "Could not open GLONASS ephemeris output file.\n",
                      "%9.2f%11sG: GLONASS NAV DATA%21sRINEX VERSION / TYPE\n", 2.1, 0);
    st->glonassNavName = nullptr;
    return st->glonassNavFile;
  }
  if (isSet(st->gpsNavName) && !st->gpsNavFile)
    st->gpsNavFile = openNavFile(st->gpsNavName, "Could not open GPS ephemeris output file.\n",
                                 "%9.2f%11sN: GPS NAV DATA%25sRINEX VERSION / TYPE\n", 2.1, 0);
  st->gpsNavName = nullptr;
  return st->gpsNavFile;
}

// Line of four values after a record's first line.
void writeOrbitLine(FILE* f, int rinex3, double a, double b, double c, double d) {
  // The RINEX 3 indent is one character wider because its first line starts with a system letter
  // and a four-digit year.
  ConvLine(f, rinex3 ? "    %19.12e%19.12e%19.12e%19.12e\n" : "   %19.12e%19.12e%19.12e%19.12e\n",
           a, b, c, d);
}

void writeGlonassRecord(FILE* f, const GlonassEphemerisRecord& e, int rinex3) {
  // tb is only a time of day, so the GPS time of arrival supplies the date. The call works on
  // these local copies and leaves the record unchanged.
  int week = e.gpsWeek, seconds = e.gpsSeconds;
  updatetime(&week, &seconds, e.tb * 1000, 1);  // epoch tb as UTC
  CalendarTime ct;
  converttime(&ct, week, seconds);
  // tk counts from Moscow midnight, so the first three hours of the Moscow day belong to the
  // previous UTC day. For example, tk = 3600 gives -7200 and wraps to 79200, which is 22:00 UTC.
  int frameTime = e.tk - kMoscowOffset;  // s of the UTC day
  if (frameTime < 0) frameTime += kSecondsPerDay;
  if (rinex3)
    ConvLine(f, "R%02d %04d %02d %02d %02d %02d %02d%19.12e%19.12e%19.12e\n", e.almanacNumber,
             ct.year, ct.month, ct.day, ct.hour, ct.minute, ct.second, -e.tau, e.gamma,
             double(frameTime));
  else
    ConvLine(f, "%02d %02d %02d %02d %02d %02d%5.1f%19.12e%19.12e%19.12e\n", e.almanacNumber,
             ct.year % 100, ct.month, ct.day, ct.hour, ct.minute, double(ct.second), -e.tau,
             e.gamma, double(frameTime));
  // Each coordinate line ends with an unrelated fourth value: health after x, frequency channel
  // after y and age after z. The health value is 0 for a usable satellite and 1 when the unhealthy
  // bit is set.
  writeOrbitLine(f, rinex3, e.x, e.xVel, e.xAcc, (e.flags & kGloEphUnhealthy) ? 1.0 : 0.0);
  writeOrbitLine(f, rinex3, e.y, e.yVel, e.yAcc, double(e.frequencyNumber));
  writeOrbitLine(f, rinex3, e.z, e.zVel, e.zAcc, double(e.age));
}

// User range accuracy in metres of a URA index.
double uraMetres(int index) {
  if (index <= 6) return std::ceil(10.0 * std::pow(2.0, index / 2.0 + 1.0)) / 10.0;
  // From index 7 on the value doubles with each step: index 6 gives 16 m above, index 7 gives 32 m
  // here and index 8 gives 64 m.
  return std::pow(2.0, index - 2);
}

void writeGpsRecord(FILE* f, const GpsEphemerisRecord& e, int rinex3) {
  CalendarTime ct;
  converttime(&ct, e.week, e.toc);
  if (rinex3)
    ConvLine(f, "G%02d %04d %02d %02d %02d %02d %02d%19.12e%19.12e%19.12e\n", e.satellite,
             ct.year, ct.month, ct.day, ct.hour, ct.minute, ct.second, e.clockBias,
             e.clockDrift, e.clockDriftRate);
  else
    ConvLine(f, "%02d %02d %02d %02d %02d %02d%05.1f%19.12e%19.12e%19.12e\n", e.satellite,
             ct.year % 100, ct.month, ct.day, ct.hour, ct.minute, double(ct.second),
             e.clockBias, e.clockDrift, e.clockDriftRate);
  // Rebuilds the two-bit L2 code number from its separate flags; both set gives 3.
  const double l2Codes =
      ((e.flags & kGpsEphL2Code2) ? 2.0 : 0.0) + ((e.flags & kGpsEphL2Code1) ? 1.0 : 0.0);
  // Integer members are converted to double by the parameters of writeOrbitLine, because every
  // field of these lines is printed in the same exponent format.
  writeOrbitLine(f, rinex3, e.iode, e.crs, e.deltaN, e.m0);
  writeOrbitLine(f, rinex3, e.cuc, e.e, e.cus, e.sqrtA);
  writeOrbitLine(f, rinex3, e.toe, e.cic, e.omega0, e.cis);
  writeOrbitLine(f, rinex3, e.i0, e.crc, e.omega, e.omegaDot);
  writeOrbitLine(f, rinex3, e.idot, l2Codes, e.week,
                 (e.flags & kGpsEphL2PData) ? 1.0 : 0.0);
  writeOrbitLine(f, rinex3, uraMetres(e.uraIndex), e.health, e.tgd, e.iodc);
  ConvLine(f, rinex3 ? "    %19.12e%19.12e\n" : "   %19.12e%19.12e\n",
           double(e.transmissionTime), 0.0);
}

void writeNavRecord(StreamParserState* st, int type) {
  FILE* f = navFileFor(st, type);
  // No file was named or it could not be opened, so the record is dropped without stopping the
  // stream.
  if (!f) return;
  if (type == 1020)
    writeGlonassRecord(f, st->glonassEphemeris, st->rinex3);
  else
    writeGpsRecord(f, st->gpsEphemeris, st->rinex3);
}

// ---- Observation records ----

int clampCount(int n, int max) { return n < 0 ? 0 : (n > max ? max : n); }

// The prefix comes from the number range: 5 becomes G05, 38 becomes R01 and 120 becomes S20.
// Numbers outside the three ranges are printed bare, still three characters wide for two- or
// three-digit values, so the columns stay aligned.
void writeSatelliteCode(int n) {
  if (n <= kLastGpsSat)
    RTCM3Text("G%02d", n);
  else if (n >= kGlonassFirstSat && n <= kGlonassLastSat)
    RTCM3Text("R%02d", n - kGlonassSatOffset);
  else if (n >= kSbasFirstWritten && n <= kSbasLastWritten)
    RTCM3Text("S%02d", n - kSbasWrittenOffset);
  else
    RTCM3Text("%3d", n);
}

// Whether source kind (flag, pos) holds a number for satellite i.
bool present(const ObservationEpoch& ep, int i, int flag, int pos) {
  // A zero flag marks an unused source slot, which HandleHeader relies on for RINEX 2 columns with
  // one source. The position test comes before the array access because obs::position returns
  // kKinds for a flag it does not know.
  return flag && (ep.flags[i] & flag) && pos >= 0 && pos < obs::kKinds &&
         !std::isnan(ep.values[i][pos]);
}

// Writes exactly 16 characters for values that fit: 14 for the number, one for the loss-of-lock
// digit and one for the strength digit. A missing value becomes 16 blanks so that later columns
// keep their place.
void writeValue(const ObservationEpoch& ep, int i, int flag, int pos, int rinex3) {
  if (!present(ep, i, flag, pos)) {
    RTCM3Text("                ");
    return;
  }
  const int status = ep.flags[i];
  char lli = ' ', snr = ' ';
  if (flag == obs::kL1C || flag == obs::kL1P) {
    if (status & obs::kLockLossL1) lli = '1';
    snr = char('0' + ep.snrL1[i]);
  } else if (flag == obs::kL2C || flag == obs::kL2P) {
    snr = char('0' + ep.snrL2[i]);
    if (rinex3) {
      if (status & obs::kLockLossL2) lli = '1';
    } else if (status & (obs::kLockLossL2 | obs::kL2CrossCorrelated)) {
      // The digit is a sum of bits: 1 for loss of lock plus 4 for cross-correlation, so both
      // together give '5'. RINEX 3 output carries only the loss-of-lock part.
      lli = char('0' + ((status & obs::kLockLossL2) ? 1 : 0) +
                 ((status & obs::kL2CrossCorrelated) ? 4 : 0));
    }
  } else if (!rinex3 && flag == obs::kP2 && (status & obs::kL2CrossCorrelated)) {
    lli = '4';
  }
  RTCM3Text("%14.3f%c%c", ep.values[i][pos], lli, snr);
}

bool isGlonass(int n) { return n >= kGlonassFirstSat && n <= kGlonassLastSat; }

void writeRinex3Epoch(const StreamParserState* st, const CalendarTime& ct, double seconds) {
  const ObservationEpoch& ep = st->outEpoch;
  const int n = clampCount(ep.numSats, kMaxEpochSats);
  RTCM3Text("> %04d %02d %02d %02d %02d%11.7f  0%3d\n", ct.year, ct.month, ct.day, ct.hour,
            ct.minute, seconds, ep.numSats);
  for (int i = 0; i < n; ++i) {
    writeSatelliteCode(ep.satellites[i]);
    const bool glo = isGlonass(ep.satellites[i]);
    // The column tables hold one entry per kind, so the clamp keeps a bad count from reading past
    // them.
    const int columns = clampCount(glo ? st->gloColumns : st->gpsColumns, kRinex3Columns);
    const int* flags = glo ? st->gloFlag : st->gpsFlag;
    const int* pos = glo ? st->gloPos : st->gpsPos;
    for (int j = 0; j < columns; ++j) writeValue(ep, i, flags[j], pos[j], 1);
    RTCM3Text("\n");
  }
}

void writeRinex2Epoch(const StreamParserState* st, const CalendarTime& ct, double seconds) {
  constexpr int kCodesPerLine = 12;
  constexpr int kFieldsPerLine = 5;
  const ObservationEpoch& ep = st->outEpoch;
  const int n = clampCount(ep.numSats, kMaxEpochSats);
  RTCM3Text(" %02d %2d %2d %2d %2d %10.7f  0%3d", ct.year % 100, ct.month, ct.day, ct.hour,
            ct.minute, seconds, ep.numSats);
  for (int i = 0; i < n; ++i) {
    // The first line has 32 characters before the satellite codes, so a continuation line is
    // indented by the same amount. With 14 satellites, 12 codes go on the first line and 2 on the
    // next.
    if (i > 0 && i % kCodesPerLine == 0) RTCM3Text("\n%32s", "");
    writeSatelliteCode(ep.satellites[i]);
  }
  RTCM3Text("\n");
  const int columns = clampCount(st->gpsColumns, kRinex2Columns);
  for (int i = 0; i < n; ++i) {
    for (int j = 0; j < columns; ++j) {
      // The first source wins and the second is tried only for a satellite that lacks it. When
      // both are missing, writeValue writes the blank field.
      if (present(ep, i, st->r2Flag[j], st->r2Pos[j]))
        writeValue(ep, i, st->r2Flag[j], st->r2Pos[j], 0);
      else
        writeValue(ep, i, st->gpsFlag[j], st->gpsPos[j], 0);
      // One condition covers both breaks, so a row that ends on a full line gets a single newline.
      // Seven columns give lines of 5 and 2 fields, ten give 5 and 5.
      if ((j + 1) % kFieldsPerLine == 0 || j + 1 == columns) RTCM3Text("\n");
    }
  }
}

void writeEpoch(const StreamParserState* st) {
  const ObservationEpoch& ep = st->outEpoch;
  const double tow = ep.timeOfWeek / 1000.0;  // s
  CalendarTime ct;
  // converttime takes whole seconds, so the fraction is split off and added back afterwards. For
  // example, 345600500 ms gives 345600 for the conversion and 0.5 s to add.
  converttime(&ct, ep.week, int(std::floor(tow)));
  const double seconds = ct.second + std::fmod(tow, 1.0);
  if (st->rinex3)
    writeRinex3Epoch(st, ct, seconds);
  else
    writeRinex2Epoch(st, ct, seconds);
}

void handleEpoch(StreamParserState* st, int result) {
  // A startCount of 0 writes the first epoch, while -2 skips two and writes the third. Reaching 1
  // is the only path here to HandleHeader, which fills the column tables, so a count that starts
  // above zero leaves them as the caller set them.
  if (st->startCount <= 0) {
    ++st->startCount;
    if (st->startCount == 1) {
      HandleHeader(st);
    } else {  // skipped at start-up
      const int n = clampCount(st->outEpoch.numSats, kMaxEpochSats);
      for (int i = 0; i < n; ++i) st->collectedMask |= st->outEpoch.flags[i];
      return;
    }
  }
  if (result == 2 && !st->moduloWarned) {
    RTCM3Text("No valid RINEX! All values are modulo 299792.458!           COMMENT\n");
    st->moduloWarned = 1;
  }
  writeEpoch(st);
}

}  // namespace

void HandleByte(StreamParserState* st, int byte) {
  // The frame search keeps at most one frame; a caller-corrupted length must
  // still never write outside the buffer.
  if (st->bufferLength < 0 || st->bufferLength >= kParserBufferSize) st->bufferLength = 0;
  st->buffer[st->bufferLength++] = static_cast<unsigned char>(byte & 0xFF);
  if (st->bufferLength < st->needBytes) return;
  // The parser is called until it returns 0 because the bytes held can yield more than one result.
  // Each result is handled before the next call, which may overwrite the epoch or ephemeris in the
  // state.
  int result;
  while ((result = RTCM3Parser(st)) != 0) HandleResult(st, result);
}

// Epoch results and message numbers share one integer but cannot collide, since only 1 and 2 stand
// for epochs.
void HandleResult(StreamParserState* st, int result) {
  if (result == 1019 || result == 1020)
    writeNavRecord(st, result);
  else if (result == 1 || result == 2)
    handleEpoch(st, result);
}

int HandleHeader(StreamParserState* st) {
  if (st->typeMask == 0) st->typeMask = ~0;
  if (st->rinex3) {
    st->gpsColumns = st->gloColumns = 0;
    // Columns follow kRinex3Order, not bit order. A mask of kC1, kL1C and kS1C gives three columns
    // with positions 0, 4 and 12. Both systems get the same list.
    for (int flag : kRinex3Order) {
      if (!(st->typeMask & flag)) continue;
      st->gpsFlag[st->gpsColumns] = st->gloFlag[st->gloColumns] = flag;
      st->gpsPos[st->gpsColumns] = st->gloPos[st->gloColumns] = obs::position(flag);
      ++st->gpsColumns;
      ++st->gloColumns;
    }
    return 0;
  }
  int columnOfSet[kRinex2Columns];
  std::fill(columnOfSet, columnOfSet + kRinex2Columns, -1);
  st->gpsColumns = 0;
  // Clears the second sources, since a column may receive only a first one; a flag left over from
  // earlier would be taken as a fallback.
  for (int j = 0; j < kRinex2Columns; ++j) st->gpsFlag[j] = st->gpsPos[j] = 0;
  for (int pos = 0; pos < obs::kKinds; ++pos) {
    const int flag = 1 << pos;
    if (!(st->typeMask & flag)) continue;
    // Kinds of the same set share a column. Bits are visited from low to high, so the C/A kind
    // becomes the first source and the P kind the fallback: L1C goes to r2Flag and L1P to gpsFlag.
    // No set has more than two kinds, so nothing is overwritten.
    int& column = columnOfSet[kRinex2Set[pos]];
    if (column < 0) {
      column = st->gpsColumns++;
      st->r2Flag[column] = flag;
      st->r2Pos[column] = pos;
    } else {
      st->gpsFlag[column] = flag;
      st->gpsPos[column] = pos;
    }
  }
  return 0;
}

void fixrevision() {
  static std::mutex lock;
  std::lock_guard<std::mutex> guard(lock);
  // The leading '$' marks text not yet converted. The result starts with '1', so later calls
  // return here, and the lock keeps two threads from converting at once.
  if (revisionText[0] != '$') return;
  constexpr size_t kNumberStart = 11;  // after "$Revision: "
  char converted[sizeof revisionText] = "1.50.";
  size_t out = std::strlen(converted);
  if (std::strlen(revisionText) > kNumberStart) {
    // Copies up to the blank before the closing '$', keeping one byte for the terminator:
    // "$Revision: 2507 $" becomes "1.50.2507".
    for (const char* c = revisionText + kNumberStart;
         *c && *c != ' ' && out + 1 < sizeof converted; ++c)
      converted[out++] = *c;
  }
  converted[out] = '\0';
  std::memcpy(revisionText, converted, sizeof converted);
}

// *user is set even when no buffer is given. It points into the environment or to an empty
// literal, so the caller must not free it. The return value counts the terminating NUL, and is 0
// without a usable buffer.
int HandleRunBy(char* buffer, int size, const char** user, int rinex3) {
  fixrevision();
  const char* name = std::getenv("USER");
  if (!name) name = "";
  if (user) *user = name;
  const std::time_t now = std::time(nullptr);
  std::tm utc{};
  gmtime_r(&now, &utc);
  if (!buffer || size <= 0) return 0;
  // Both layouts use fixed widths of 20 characters each for program, user and date, which puts the
  // label at column 61. The precisions cut a long user name that would otherwise push it right.
  if (rinex3)
    std::snprintf(buffer, size_t(size),
                  "VESTRAMONDEL %-7.7s%-20.20s%04d%02d%02d %02d%02d%02d UTC PGM / RUN BY / DATE",
                  revisionText, name, utc.tm_year + 1900, utc.tm_mon + 1, utc.tm_mday,
                  utc.tm_hour, utc.tm_min, utc.tm_sec);
  else
    std::snprintf(buffer, size_t(size),
                  "VESTRAMONDEL %-7.7s%-20.20s%04d-%02d-%02d %02d:%02d    PGM / RUN BY / DATE",
                  revisionText, name, utc.tm_year + 1900, utc.tm_mon + 1, utc.tm_mday,
                  utc.tm_hour, utc.tm_min);
  return int(std::strlen(buffer)) + 1;
}

// RINEX navigation files use the Fortran exponent letter, so 1.5e-05 is written as 1.5D-05. Every
// lower-case 'e' in the line is replaced, so formats must not contain other text with that letter.
int ConvLine(FILE* file, const char* format, ...) {
  char line[kLineBufferSize];
  va_list args;
  va_start(args, format);
  std::vsnprintf(line, sizeof line, format, args);
  va_end(args);
  for (char* c = line; *c; ++c)
    if (*c == 'e') *c = 'D';
  return std::fprintf(file, "%s", line);
}

int RTCM3Text(const char* format, ...) {
  // The stream is read once, so a redirection from another thread cannot split a single call
  // between two streams.
  FILE* out = textStream.load();
  va_list args;
  va_start(args, format);
  const int n = std::vfprintf(out ? out : stdout, format, args);
  va_end(args);
  return n;
}

// Only the pointer is stored: the caller keeps ownership and must keep the stream open until it is
// replaced here.
void RTCM3SetTextStream(FILE* stream) { textStream.store(stream); }
