// Per-call costs of the codecs and models on the epoch road: SSR encoding and
// decoding of a full epoch record (32 GPS + 24 GLONASS satellites), messages
// 1019/1020, and broadcast positions as the engine asks for them.
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>

#include <newmat.h>

#include "bench/workload.h"
#include "gnss/ephemeris.h"
#include "rtcm/clock_orbit_rtcm.h"

namespace {

constexpr size_t kBufferBytes = 2048;  // the engine's message buffer

// A record as the engine fills it, every satellite entry in use, values of
// decimetre size with nonzero low bits.
ClockOrbit fullClockOrbit() {
  ClockOrbit co{};
  co.GpsEpoch = 129600;
  co.GlonassEpoch = 53983;
  co.HasClock = 1;
  co.HasOrbit = 1;
  co.GpsSatCount = ssr::kMaxGpsSats;
  co.GlonassSatCount = ssr::kMaxGlonassSats;
  for (int i = 0; i < ssr::kMaxSats; ++i) {
    ClockOrbit::SatData& s = co.Sat[i];
    s.Id = i < ssr::kGlonassFirstSat ? i + 1 : i - ssr::kGlonassFirstSat + 1;
    s.Iod = 17 + i;
    s.Orbit.Radial = 0.1234 + 0.001 * i;
    s.Orbit.AlongTrack = -0.4321 + 0.002 * i;
    s.Orbit.CrossTrack = 0.2468 - 0.001 * i;
    s.Orbit.DotRadial = 0.000123 * i;
    s.Orbit.DotAlongTrack = -0.000321 * i;
    s.Orbit.DotCrossTrack = 0.000111 * i;
    s.Clock.C0 = 0.75 - 0.01 * i;
  }
  return co;
}

CodeBias fullCodeBias() {
  CodeBias b{};
  b.GpsEpoch = 129600;
  b.GlonassEpoch = 53983;
  b.GpsSatCount = ssr::kMaxGpsSats;
  b.GlonassSatCount = ssr::kMaxGlonassSats;
  for (int i = 0; i < ssr::kMaxSats; ++i) {
    CodeBiasSat& s = b.Sat[i];
    s.Id = i < ssr::kGlonassFirstSat ? i + 1 : i - ssr::kGlonassFirstSat + 1;
    s.BiasCount = 3;
    for (int k = 0; k < 3; ++k) {
      s.Biases[k].Type = k;
      s.Biases[k].Value = float(-1.7 + 0.3 * k + 0.01 * i);
    }
  }
  return b;
}

void BM_MakeClockOrbit_FullEpoch(benchmark::State& state) {
  const ClockOrbit co = fullClockOrbit();
  char buffer[kBufferBytes];
  int n = 0;
  for (auto _ : state) {
    n = MakeClockOrbit(&co, 0, 0, buffer, sizeof(buffer));
    benchmark::DoNotOptimize(buffer);
  }
  if (n <= 0) state.SkipWithError("nothing encoded");
  state.counters["bytes"] = n;
  state.SetBytesProcessed(int64_t(state.iterations()) * n);
}
BENCHMARK(BM_MakeClockOrbit_FullEpoch);

void BM_MakeBias_FullEpoch(benchmark::State& state) {
  const CodeBias b = fullCodeBias();
  char buffer[kBufferBytes];
  int n = 0;
  for (auto _ : state) {
    n = MakeBias(&b, 0, 0, buffer, sizeof(buffer));
    benchmark::DoNotOptimize(buffer);
  }
  if (n <= 0) state.SkipWithError("nothing encoded");
  state.counters["bytes"] = n;
  state.SetBytesProcessed(int64_t(state.iterations()) * n);
}
BENCHMARK(BM_MakeBias_FullEpoch);

// Decodes every frame of one epoch (1060, 1066, 1059, 1065) into records that a
// receiver zero-fills per epoch, as a receiver of the stream would.
void BM_GetClockOrbitBias_FullEpoch(benchmark::State& state) {
  const ClockOrbit co = fullClockOrbit();
  const CodeBias b = fullCodeBias();
  char buffer[2 * kBufferBytes];
  const int n1 = MakeClockOrbit(&co, 0, 0, buffer, kBufferBytes);
  const int n2 = MakeBias(&b, 0, 0, buffer + n1, kBufferBytes);
  const int total = n1 + n2;
  auto outCo = std::make_unique<ClockOrbit>();
  auto outB = std::make_unique<CodeBias>();
  int frames = 0;
  for (auto _ : state) {
    std::memset(outCo.get(), 0, sizeof(ClockOrbit));
    std::memset(outB.get(), 0, sizeof(CodeBias));
    frames = 0;
    for (int pos = 0; pos < total;) {
      int used = 0;
      const int r = GetClockOrbitBias(outCo.get(), outB.get(), buffer + pos, size_t(total - pos), &used);
      if (r < 0 || used <= 0) break;
      pos += used;
      ++frames;
    }
    benchmark::DoNotOptimize(outCo.get());
  }
  if (frames != 4 || outCo->GpsSatCount != ssr::kMaxGpsSats ||
      outB->GlonassSatCount != ssr::kMaxGlonassSats) {
    state.SkipWithError("decoding failed");
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * total);
}
BENCHMARK(BM_GetClockOrbitBias_FullEpoch);

std::unique_ptr<t_eph> firstOf(char system) {
  for (const QStringList& rec : wbench::realRecords()) {
    if (rec.value(0).startsWith(QChar(system))) return std::unique_ptr<t_eph>(wbench::ephemerisOf(rec));
  }
  return nullptr;
}

void BM_EphemerisMessage(benchmark::State& state, char system, int expectedBytes) {
  const std::unique_ptr<t_eph> eph = firstOf(system);
  if (!eph) {
    state.SkipWithError("no real ephemeris (data/real missing)");
    return;
  }
  unsigned char buffer[80];
  int n = 0;
  for (auto _ : state) {
    n = eph->RTCM3(buffer);
    benchmark::DoNotOptimize(buffer);
  }
  if (n != expectedBytes) state.SkipWithError("unexpected message length");
}
BENCHMARK_CAPTURE(BM_EphemerisMessage, Rtcm1019, 'G', 67);
BENCHMARK_CAPTURE(BM_EphemerisMessage, Rtcm1020, 'R', 51);

// One call of position as the engine makes them per stream: T, then T + 60 s,
// alternately (a GLONASS ephemeris integrates from its last state).
void BM_Position(benchmark::State& state, char system) {
  const std::unique_ptr<t_eph> eph = firstOf(system);
  if (!eph) {
    state.SkipWithError("no real ephemeris (data/real missing)");
    return;
  }
  NEWMAT::ColumnVector xc(4), vv(3);
  bool later = false;
  for (auto _ : state) {
    eph->position(wbench::kWeek, wbench::kFirstEpoch + (later ? wbench::kDt : 0.0), xc, vv);
    later = !later;
    benchmark::DoNotOptimize(xc.Store());
  }
}
BENCHMARK_CAPTURE(BM_Position, GPS, 'G');
BENCHMARK_CAPTURE(BM_Position, GLONASS_dT60, 'R');

}  // namespace

BENCHMARK_MAIN();
