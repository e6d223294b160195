// Per-call costs of the codecs and models on the epoch road: SSR encoding and
// decoding of a full epoch record (32 GPS + 24 GLONASS satellites), messages
// 1019/1020, and broadcast positions as the engine asks for them.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <cmath>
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

// The same GLONASS integration (fourth-order Runge-Kutta, steps of at most
// 10 s, the same force model) on a fixed-size state instead of heap-allocated
// vectors: what the model's calls would cost without their allocations. The
// run checks that both give the same positions.
namespace gloproto {
constexpr double GM = 3.9860044e14;   // m^3/s^2
constexpr double AE = 6378136.0;      // m
constexpr double OMEGA = 7.292115e-5; // rad/s
constexpr double C20 = -1.08263e-3;
constexpr double kStep = 10.0;        // s

using t_state = std::array<double, 6>;  // m, m/s

t_state deriv(const t_state& s) {
  const double x = s[0], y = s[1], z = s[2];
  const double rho = std::sqrt(x * x + y * y + z * z);
  const double t1 = -GM / (rho * rho * rho);
  const double t2 = 3.0 / 2.0 * C20 * (GM * AE * AE) / (rho * rho * rho * rho * rho);
  const double t3 = OMEGA * OMEGA;
  const double t4 = 2.0 * OMEGA;
  const double z2 = z * z * 5.0 / (rho * rho);
  return {s[3], s[4], s[5], ((1.0 - z2) * t2 + t1 + t3) * x + t4 * s[4],
          ((1.0 - z2) * t2 + t1 + t3) * y - t4 * s[3], ((3.0 - z2) * t2 + t1) * z};
}

t_state rk4(const t_state& y, double h) {
  t_state k1 = deriv(y), k2, k3, k4, t;
  for (int i = 0; i < 6; ++i) { k1[i] *= h; t[i] = y[i] + k1[i] / 2.0; }
  k2 = deriv(t);
  for (int i = 0; i < 6; ++i) { k2[i] *= h; t[i] = y[i] + k2[i] / 2.0; }
  k3 = deriv(t);
  for (int i = 0; i < 6; ++i) { k3[i] *= h; t[i] = y[i] + k3[i]; }
  k4 = deriv(t);
  t_state out;
  for (int i = 0; i < 6; ++i) {
    k4[i] *= h;
    out[i] = y[i] + k1[i] / 6.0 + k2[i] / 3.0 + k3[i] / 3.0 + k4[i] / 6.0;
  }
  return out;
}

struct t_integrator {
  t_state state;
  double time;  // s of week
  void moveTo(double t) {
    const double dt = t - time;
    const int n = int(std::fabs(dt) / kStep) + 1;
    const double h = dt / n;
    for (int k = 0; k < n; ++k) {
      state = rk4(state, h);
      time += h;
    }
  }
};
}  // namespace gloproto

void BM_Position_GLONASS_dT60_FixedSizeState(benchmark::State& state) {
  const std::unique_ptr<t_eph> model = firstOf('R');
  const std::unique_ptr<t_eph> reference = firstOf('R');
  if (!model) {
    state.SkipWithError("no real ephemeris (data/real missing)");
    return;
  }
  // Start both from the model's state at the first epoch.
  NEWMAT::ColumnVector xc(4), vv(3);
  model->position(wbench::kWeek, wbench::kFirstEpoch, xc, vv);
  reference->position(wbench::kWeek, wbench::kFirstEpoch, xc, vv);
  gloproto::t_integrator in{{xc(1), xc(2), xc(3), vv(1), vv(2), vv(3)}, wbench::kFirstEpoch};
  bool later = false;
  for (auto _ : state) {
    in.moveTo(wbench::kFirstEpoch + (later ? wbench::kDt : 0.0));
    later = !later;
    benchmark::DoNotOptimize(in.state);
  }
  // Same positions as the model after the same number of calls.
  for (int64_t k = 0; k < int64_t(state.iterations()); ++k) {
    reference->position(wbench::kWeek, wbench::kFirstEpoch + (k % 2 ? wbench::kDt : 0.0), xc, vv);
  }
  double worst = 0.0;  // m
  for (int k = 0; k < 3; ++k) worst = std::max(worst, std::fabs(xc(k + 1) - in.state[size_t(k)]));
  state.counters["max_diff_m"] = worst;
  if (worst > 1.0e-3) state.SkipWithError("fixed-size integration differs from the model");
}
BENCHMARK(BM_Position_GLONASS_dT60_FixedSizeState);

}  // namespace

BENCHMARK_MAIN();
