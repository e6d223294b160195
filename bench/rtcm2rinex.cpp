// Drives the RTCM 3 to RINEX stream converter over a file, for whole-process
// timing: wux-bench-rtcm2rinex [-2] -o OBS -n NAV [-w WEEK -s SOW] FILE
// Observation records go to OBS, ephemerides to NAV (RINEX 3 mixed file, or
// with -2 the RINEX 2 GPS file NAV and GLONASS file NAV.g). WEEK and SOW (GPS
// time) date the stream until its data do; the counts of epochs and
// navigation records written go to standard error.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "bench/rtcmdriver.h"
#include "rtcm/vestramondel.h"

// The converter's error report: shown on standard error.
void RTCM3Error(const char* text) { std::fputs(text, stderr); }

namespace {
constexpr size_t kChunkBytes = 1 << 16;
}

int main(int argc, char** argv) {
  const char* obsName = nullptr;
  const char* navName = nullptr;
  const char* inName = nullptr;
  int week = 1900, sow = 129600, rinex3 = 1;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    const bool hasValue = i + 1 < argc;
    if (a == "-2") rinex3 = 0;
    else if (a == "-o" && hasValue) obsName = argv[++i];
    else if (a == "-n" && hasValue) navName = argv[++i];
    else if (a == "-w" && hasValue) week = std::atoi(argv[++i]);
    else if (a == "-s" && hasValue) sow = std::atoi(argv[++i]);
    else if (a[0] != '-' && !inName) inName = argv[i];
    else {
      std::fprintf(stderr, "usage: %s [-2] -o OBS -n NAV [-w WEEK -s SOW] FILE\n", argv[0]);
      return 2;
    }
  }
  if (!inName || !obsName || !navName) {
    std::fprintf(stderr, "usage: %s [-2] -o OBS -n NAV [-w WEEK -s SOW] FILE\n", argv[0]);
    return 2;
  }
  FILE* in = std::fopen(inName, "rb");
  FILE* obs = std::fopen(obsName, "w");
  if (!in || !obs) {
    std::fprintf(stderr, "cannot open %s\n", in ? obsName : inName);
    return 1;
  }
  RTCM3SetTextStream(obs);

  const std::string gloName = std::string(navName) + ".g";
  auto st = std::make_unique<StreamParserState>();
  std::memset(st.get(), 0, sizeof(StreamParserState));
  st->gpsWeek = week;
  st->gpsSeconds = sow;
  st->rinex3 = rinex3;
  st->gpsNavName = navName;
  st->glonassNavName = rinex3 ? nullptr : gloName.c_str();

  wbench::ConverterRun run;
  run.state = st.get();
  static unsigned char chunk[kChunkBytes];
  size_t n;
  while ((n = std::fread(chunk, 1, sizeof(chunk), in)) > 0) wbench::convertBytes(run, chunk, n);
  wbench::finishInput(run);
  std::fclose(in);
  std::fprintf(stderr, "%ld epochs, %ld navigation records\n", run.epochs, run.navRecords);
  RTCM3SetTextStream(nullptr);
  const bool ok = std::fclose(obs) == 0;
  if (st->gpsNavFile) std::fclose(st->gpsNavFile);
  if (st->glonassNavFile) std::fclose(st->glonassNavFile);
  return ok ? 0 : 1;
}
