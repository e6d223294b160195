// Throughput of the RTCM 3 to RINEX stream converter on a reference station's
// stream (observations at 1 Hz, ephemerides once a minute), output to /dev/null.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <memory>

#include "bench/rtcmdriver.h"
#include "bench/rtcmstream.h"
#include "rtcm/vestramondel.h"

// Discards the converter's error text, so that reporting does no output during the timed runs.
void RTCM3Error(const char*) {}

namespace {

constexpr int kEpochs = 3600;  // one hour of the stream

void BM_ConverterThroughput(benchmark::State& state, int rinex3) {
  // Built on the first call only and shared by the Rinex3 and Rinex2 runs, so generating the
  // stream stays outside the timed loop.
  static const std::vector<unsigned char> stream = wbench::rtcmStream(kEpochs);
  FILE* sink = std::fopen("/dev/null", "w");
  if (!sink) {
    state.SkipWithError("no /dev/null");
    return;
  }
  RTCM3SetTextStream(sink);
  auto st = std::make_unique<StreamParserState>();
  int epochsOut = 0;
  for (auto _ : state) {
    // Each pass must start from a blank parser; this also clears the file pointers closed at the
    // end of the previous pass, which would otherwise dangle.
    std::memset(st.get(), 0, sizeof(StreamParserState));
    st->gpsWeek = 1900;
    st->gpsSeconds = 129600;
    st->rinex3 = rinex3;
    st->gpsNavName = "/dev/null";
    st->glonassNavName = "/dev/null";
    wbench::ConverterRun run;
    run.state = st.get();
    wbench::convertBytes(run, stream.data(), stream.size());
    wbench::finishInput(run);
    epochsOut = st->outEpoch.numSats;
    if (st->gpsNavFile) std::fclose(st->gpsNavFile);
    // Both pointers may hold the same handle, and closing it twice would be undefined behaviour.
    if (st->glonassNavFile && st->glonassNavFile != st->gpsNavFile) std::fclose(st->glonassNavFile);
  }
  // Detach the sink before it is closed, so the converter keeps no pointer to a closed file.
  RTCM3SetTextStream(nullptr);
  std::fclose(sink);
  // Checks the last pass only, as epochsOut is overwritten each time.
  if (epochsOut != wbench::kStreamGpsSats + wbench::kStreamGloSats) {
    state.SkipWithError("the last epoch does not hold every satellite");
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(stream.size()));
  state.counters["stream_bytes"] = double(stream.size());
}
BENCHMARK_CAPTURE(BM_ConverterThroughput, Rinex3, 1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ConverterThroughput, Rinex2, 0)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
