// RTCM 3 to RINEX stream converter.
//
// The parser half finds RTCM 3 frames in a byte buffer, decodes observation
// messages 1001-1004 (GPS) and 1009-1012 (GLONASS) into one epoch at a time,
// the station messages 1005-1008, 1013, 1033 and the broadcast ephemerides
// 1019/1020. The writer half (HandleByte) feeds it byte by byte and writes
// navigation files (RINEX 2.10 per system or RINEX 3.00 mixed) and observation
// records to standard output. All functions work on one caller-owned
// StreamParserState; the caller zeroes it and sets the fields marked below.
#ifndef WUX_RTCM_VESTRAMONDEL_H
#define WUX_RTCM_VESTRAMONDEL_H

#include <cstdio>

// Observation kinds: each has a flag bit (1 << position) and a position in a
// satellite's row of values.
namespace obs {
constexpr int kC1 = 0x1;       // L1 C/A pseudorange (m)
constexpr int kC2 = 0x2;       // L2 C/A pseudorange (m)
constexpr int kP1 = 0x4;       // L1 P pseudorange (m)
constexpr int kP2 = 0x8;       // L2 P pseudorange (m)
constexpr int kL1C = 0x10;     // L1 C/A carrier phase (cycles)
constexpr int kL1P = 0x20;     // L1 P carrier phase (cycles)
constexpr int kL2C = 0x40;     // L2 C/A carrier phase (cycles)
constexpr int kL2P = 0x80;     // L2 P carrier phase (cycles)
constexpr int kD1C = 0x100;    // L1 C/A Doppler (never filled by the decoder)
constexpr int kD1P = 0x200;    // L1 P Doppler
constexpr int kD2C = 0x400;    // L2 C/A Doppler
constexpr int kD2P = 0x800;    // L2 P Doppler
constexpr int kS1C = 0x1000;   // L1 C/A signal strength (dB-Hz)
constexpr int kS1P = 0x2000;   // L1 P signal strength (dB-Hz)
constexpr int kS2C = 0x4000;   // L2 C/A signal strength (dB-Hz)
constexpr int kS2P = 0x8000;   // L2 P signal strength (dB-Hz)
constexpr int kKinds = 16;
constexpr int kAllKinds = 0xFFFF;
// Status bits sharing a satellite's flag word.
constexpr int kL2CrossCorrelated = 0x10000000;  // GPS L2 code indicator 2 or 3
constexpr int kLockLossL1 = 0x20000000;
constexpr int kLockLossL2 = 0x40000000;

// Position of a kind's flag bit (its index in a row of values).
constexpr int position(int flag) {
  int p = 0;
  while (p < kKinds && flag != (1 << p)) ++p;
  return p;
}
}  // namespace obs

constexpr int kMaxEpochSats = 64;
// Satellite numbers: GPS ID n is n (n <= 39) or n + 80 (SBAS range);
// GLONASS slot n is n + 37.
constexpr int kGlonassSatOffset = 37;
constexpr int kGlonassFirstSat = 38;  // slot 1
constexpr int kGlonassLastSat = 61;   // slot 24
constexpr int kSbasSatOffset = 80;
constexpr int kSbasFirstWritten = 120;  // written as "S" + (n - 100)
constexpr int kSbasLastWritten = 138;

struct ObservationEpoch {
  int week;               // GPS week; 0: empty record
  int numSats;            // at most kMaxEpochSats
  double timeOfWeek;      // ms of the GPS week
  double values[kMaxEpochSats][obs::kKinds];
  int flags[kMaxEpochSats];       // kinds present and status bits
  int satellites[kMaxEpochSats];  // satellite numbers, in order of first appearance
  int channel[kMaxEpochSats];     // GLONASS frequency channel (-7 and up)
  int snrL1[kMaxEpochSats];       // strength indicator 1..9, 0 when none
  int snrL2[kMaxEpochSats];
};

// GpsEphemerisRecord::flags
constexpr int kGpsEphL2PData = 1;  // L2 P data flag set
constexpr int kGpsEphL2Code1 = 2;  // code on L2, bit value 1
constexpr int kGpsEphL2Code2 = 4;  // code on L2, bit value 2

struct GpsEphemerisRecord {
  int flags;
  int satellite;         // satellite number
  int iode;
  int uraIndex;
  int health;
  int week;              // full GPS week
  int iodc;
  int transmissionTime;  // s of week; never set by the decoder
  int toc;               // s
  int toe;               // s
  double clockBias;      // s
  double clockDrift;     // s/s
  double clockDriftRate; // s/s^2
  double crs;            // m
  double deltaN;         // rad/s
  double m0;             // rad
  double cuc;            // rad
  double e;
  double cus;            // rad
  double sqrtA;          // m^0.5
  double cic;            // rad
  double omega0;         // rad
  double cis;            // rad
  double i0;             // rad
  double crc;            // m
  double omega;          // rad
  double omegaDot;       // rad/s
  double idot;           // rad/s
  double tgd;            // s
};

// GlonassEphemerisRecord::flags
constexpr int kGloEphUnhealthy = 1;           // health bit Bn
constexpr int kGloEphAlmanacHealthKnown = 2;  // almanac health availability
constexpr int kGloEphAlmanacHealthy = 4;      // almanac health
constexpr int kGloEphPAvailable = 8;          // always set by the decoder
constexpr int kGloEphP1Bit1 = 0x10;           // P1 bit value 1
constexpr int kGloEphP1Bit2 = 0x20;           // P1 bit value 2
constexpr int kGloEphP2 = 0x40;
constexpr int kGloEphP3 = 0x80;

struct GlonassEphemerisRecord {
  int gpsWeek;           // parser's GPS time when the message arrived
  int gpsSeconds;        // s of week
  int flags;
  int almanacNumber;     // slot
  int frequencyNumber;   // channel, -7 and up
  int tb;                // s of the Moscow day
  int tk;                // s of the Moscow day
  int age;               // E, days
  double tau;            // s
  double gamma;
  double x, xVel, xAcc;  // km, km/s, km/s^2
  double y, yVel, yAcc;
  double z, zVel, zAcc;
};

struct CalendarTime {
  int second;
  int minute;
  int hour;
  int day;
  int month;
  int year;
};

constexpr int kParserBufferSize = 2048;
constexpr int kLockTimeEntries = 256;  // GPS L1, GPS L2, GLONASS L1, L2 by ID

struct StreamParserState {
  // Parser.
  unsigned char buffer[kParserBufferSize];  // a frame found is moved to byte 0
  int bufferLength;
  int needBytes;       // bytes to hold before the next search can succeed
  int skipBytes;       // bytes at the start of buffer the next search skips
  int gpsWeek;         // current GPS week; 0: unknown (set by the caller)
  int gpsSeconds;      // current s of week (set by the caller with gpsWeek)
  ObservationEpoch outEpoch;  // last complete epoch
  GpsEphemerisRecord gpsEphemeris;
  GlonassEphemerisRecord glonassEphemeris;
  ObservationEpoch curEpoch;  // epoch being collected
  int payloadLength;
  int lockTime[kLockTimeEntries];
  double antennaX, antennaY, antennaZ;  // counts of 0.0001 m (1005/1006)
  double antennaHeight;                 // count of 0.0001 m (1006)
  char antennaDescriptor[260];          // NUL-terminated (1007/1008/1033)
  int lastMessageType;
  int typeMask;        // observation kinds wanted; 0: all (set by the caller)
  int stationMjd, stationDaySeconds, stationLeapSeconds;  // 1013

  // Writer.
  int r2Pos[10], r2Flag[10];      // RINEX 2: first source of each column
  int gpsPos[16], gpsFlag[16];    // RINEX 3 GPS columns; RINEX 2: second sources
  int gloPos[16], gloFlag[16];    // RINEX 3 GLONASS columns
  int gpsColumns;                 // RINEX 2: all columns
  int gloColumns;
  int moduloWarned;
  int startCount;      // <= 0 before the first epoch written (set by the caller)
  int collectedMask;   // flags of epochs skipped at start-up
  int rinex3;          // nonzero: RINEX 3 (set by the caller)
  const char* glonassNavName;  // set by the caller, cleared once tried
  const char* gpsNavName;      // RINEX 3: the mixed file (else glonassNavName)
  FILE* glonassNavFile;
  FILE* gpsNavFile;    // RINEX 3: the mixed file
};

// Parser.
// 1 when a frame with a correct CRC begins at byte 0 of buffer, else 0 with
// needBytes telling how many bytes must be held first.
int GetMessage(StreamParserState* state);
// 0: no frame, or the frame was ignored; 1 or 2: outEpoch holds a newly
// completed epoch (2: pseudoranges only known modulo one (GPS) or two
// (GLONASS) light-milliseconds); else the number of the message decoded.
int RTCM3Parser(StreamParserState* state);
// Calendar time of a GPS week and seconds of week (no leap seconds).
void converttime(CalendarTime* ct, int week, int secOfWeek);

// Writer.
void HandleByte(StreamParserState* state, int byte);
// Writes what one result of RTCM3Parser made available: the navigation record
// of a 1019 or 1020, the epoch of a 1 or 2; other results are ignored.
// HandleByte calls it for each result; a driver that runs the parser itself
// (to act between decoding and writing) calls it the same way.
void HandleResult(StreamParserState* state, int result);
int HandleHeader(StreamParserState* state);
int HandleRunBy(char* buffer, int size, const char** user, int rinex3);
void fixrevision();
int ConvLine(FILE* file, const char* format, ...)
    __attribute__((format(printf, 2, 3)));
int RTCM3Text(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Where RTCM3Text writes: standard output unless redirected (nullptr restores it).
void RTCM3SetTextStream(FILE* stream);

// Error hook for output files that cannot be opened; defined by the program.
void RTCM3Error(const char* text);

#endif
