// RTCM 3 stream into the RINEX converter. The first input byte sets the
// caller's options: bit 0 RINEX 3, bit 1 GPS time known (2016-06-06, week 1900),
// bit 2 a restricted set of observation kinds, bits 3-4 the start count, bit 5
// feeding the parser directly in blocks instead of byte by byte through the
// writer, bit 6 that the rest is length-prefixed payloads to be framed with a
// correct CRC, bit 7 feeding it through the benchmark's driver of the
// converter (time taken from the data, every held byte searched at the end).
// RINEX text goes to /dev/null, navigation files into a private temporary folder.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "bench/rtcmdriver.h"
#include "fuzz/reframe.h"
#include "rtcm/vestramondel.h"

// Hook the program defines for output files that cannot be opened.
void RTCM3Error(const char*) {}

namespace {

constexpr int kWeek = 1900;      // GPS week of 2016-06-06
constexpr int kSeconds = 86400;  // s of week, 2016-06-06 00:00
constexpr int kSomeKinds = obs::kC1 | obs::kP2 | obs::kL1C | obs::kS2P;

std::string gTmpDir;
std::string gGpsName, gGloName;

[[noreturn]] void fault(const char* what, long value) {
  std::fprintf(stderr, "fuzz_converter: %s (%ld)\n", what, value);
  std::abort();
}

void removeTmpDir() {
  if (gTmpDir.empty()) return;
  std::remove(gGpsName.c_str());
  std::remove(gGloName.c_str());
  rmdir(gTmpDir.c_str());
}

void checkState(const StreamParserState& st) {
  if (st.bufferLength < 0 || st.bufferLength > kParserBufferSize)
    fault("buffer length", st.bufferLength);
  if (st.outEpoch.numSats < 0 || st.outEpoch.numSats > kMaxEpochSats)
    fault("epoch satellites", st.outEpoch.numSats);
  if (st.curEpoch.numSats < 0 || st.curEpoch.numSats > kMaxEpochSats)
    fault("collected satellites", st.curEpoch.numSats);
  if (std::memchr(st.antennaDescriptor, 0, sizeof st.antennaDescriptor) == nullptr)
    fault("antenna descriptor not terminated", 0);
}

// A caller of the parser alone: appends what fits, then, while the buffer
// holds the bytes the parser asked for, calls it (an ignored frame returns 0
// with nothing more needed, so the call is repeated).
void feedParser(StreamParserState* st, const uint8_t* data, size_t size) {
  size_t at = 0;
  while (at < size) {
    const size_t room = size_t(kParserBufferSize - st->bufferLength);
    if (room == 0) fault("parser keeps a full buffer", st->bufferLength);
    const size_t n = size - at < room ? size - at : room;
    std::memcpy(st->buffer + st->bufferLength, data + at, n);
    st->bufferLength += int(n);
    at += n;
    for (int calls = 0; st->bufferLength >= st->needBytes; ++calls) {
      if (calls > 2 * kParserBufferSize) fault("parser does not consume its buffer", calls);
      RTCM3Parser(st);
      checkState(*st);
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  char tmpl[] = "/tmp/wux-fuzz-converter-XXXXXX";
  if (!mkdtemp(tmpl)) fault("no temporary folder", 0);
  gTmpDir = tmpl;
  gGpsName = gTmpDir + "/gps.nav";
  gGloName = gTmpDir + "/glo.nav";
  std::atexit(removeTmpDir);
  FILE* devNull = std::fopen("/dev/null", "w");
  if (!devNull) fault("no /dev/null", 0);
  RTCM3SetTextStream(devNull);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const int opts = data[0];
  auto st = std::make_unique<StreamParserState>();
  std::memset(st.get(), 0, sizeof(StreamParserState));
  st->rinex3 = opts & 1;
  if (opts & 2) {
    st->gpsWeek = kWeek;
    st->gpsSeconds = kSeconds;
  }
  st->typeMask = (opts & 4) ? kSomeKinds : 0;
  st->startCount = ((opts >> 3) & 3) - 2;  // -2 .. 1
  st->gpsNavName = gGpsName.c_str();
  st->glonassNavName = gGloName.c_str();

  std::vector<unsigned char> framed;
  if (opts & 0x40) framed = fuzzframes::frameChunks(data + 1, size - 1);
  const uint8_t* bytes = (opts & 0x40) ? framed.data() : data + 1;
  const size_t n = (opts & 0x40) ? framed.size() : size - 1;

  if (opts & 0x80) {
    wbench::ConverterRun run;
    run.state = st.get();
    wbench::convertBytes(run, bytes, n);
    wbench::finishInput(run);
    checkState(*st);
    if (st->bufferLength != 0) fault("driver leaves held bytes", st->bufferLength);
  } else if (opts & 0x20) {
    feedParser(st.get(), bytes, n);
  } else {
    for (size_t i = 0; i < n; ++i) {
      HandleByte(st.get(), bytes[i]);
      checkState(*st);
    }
  }

  if (st->gpsNavFile) std::fclose(st->gpsNavFile);
  if (st->glonassNavFile && st->glonassNavFile != st->gpsNavFile) std::fclose(st->glonassNavFile);
  return 0;
}
