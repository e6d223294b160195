#include "bench/rtcmdriver.h"

#include "gnss/timeutils.h"

namespace wbench {

namespace {

constexpr int kSecPerWeek = 604800;
constexpr int kSecPerDay = 86400;

bool isObservation(int type) {
  return (type >= 1001 && type <= 1004) || (type >= 1009 && type <= 1012);
}

// Moves the parser's time to a GLONASS tb (s of the Moscow day) on the day
// that puts it nearest the current time.
void moveToTb(StreamParserState* st, int tb) {
  int week = st->gpsWeek, seconds = st->gpsSeconds;
  updatetime(&week, &seconds, tb * 1000, 0);  // tb on the current Moscow day, GPS time
  const long long now = (long long)st->gpsWeek * kSecPerWeek + st->gpsSeconds;
  long long t = (long long)week * kSecPerWeek + seconds;
  if (t - now > kSecPerDay / 2) t -= kSecPerDay;
  if (now - t > kSecPerDay / 2) t += kSecPerDay;
  if (t < 0) return;
  st->gpsWeek = int(t / kSecPerWeek);
  st->gpsSeconds = int(t % kSecPerWeek);
}

void timeFromData(ConverterRun& run, int result) {
  StreamParserState* st = run.state;
  if (isObservation(st->lastMessageType)) run.observationTime = true;
  if (run.observationTime) return;  // the parser keeps the time itself
  if (result == 1019) {
    const GpsEphemerisRecord& e = st->gpsEphemeris;
    if (e.toc < 0 || e.toc >= kSecPerWeek) return;
    st->gpsWeek = e.week;
    st->gpsSeconds = e.toc;
  } else if (result == 1020) {
    moveToTb(st, st->glonassEphemeris.tb);
    st->glonassEphemeris.gpsWeek = st->gpsWeek;
    st->glonassEphemeris.gpsSeconds = st->gpsSeconds;
  }
}

// Decodes and writes every frame the held bytes complete.
void parseHeld(ConverterRun& run) {
  int result;
  while ((result = RTCM3Parser(run.state)) != 0) {
    timeFromData(run, result);
    HandleResult(run.state, result);
    if (result == 1019 || result == 1020) ++run.navRecords;
    if (result == 1 || result == 2) ++run.epochs;
  }
}

}  // namespace

void convertBytes(ConverterRun& run, const unsigned char* data, size_t size) {
  StreamParserState* st = run.state;
  for (size_t i = 0; i < size; ++i) {
    if (st->bufferLength < 0 || st->bufferLength >= kParserBufferSize) st->bufferLength = 0;
    st->buffer[st->bufferLength++] = data[i];
    if (st->bufferLength >= st->needBytes) parseHeld(run);
  }
}

void finishInput(ConverterRun& run) {
  StreamParserState* st = run.state;
  // Each round drops at least the first held byte, so the buffer empties.
  for (int round = 0; round <= kParserBufferSize && st->bufferLength > 0; ++round) {
    parseHeld(run);
    if (st->skipBytes == 0) st->skipBytes = 1;  // step over a preamble that waits in vain
  }
}

}  // namespace wbench
