// The signed orbit and clock fields of an SSR satellite entry with their
// widths and steps as the message layout gives them: the tests' own copy, kept
// apart from the codec's field tables so that they check those.
#ifndef WUX_TESTS_RTCM_SSR_FIELDS_H
#define WUX_TESTS_RTCM_SSR_FIELDS_H

#include "rtcm/clock_orbit_rtcm.h"

struct SignedField {
  const char* name;
  double* (*at)(ClockOrbit::SatData&);
  int bits;
  double step;  // m, m/s or m/s^2 per unit
};

// Orbit fields first, then the clock, then the high-rate clock.
inline const SignedField kSignedFields[] = {
    {"Radial", [](ClockOrbit::SatData& s) { return &s.Orbit.Radial; }, 22, 0.0001},
    {"AlongTrack", [](ClockOrbit::SatData& s) { return &s.Orbit.AlongTrack; }, 20, 0.0004},
    {"CrossTrack", [](ClockOrbit::SatData& s) { return &s.Orbit.CrossTrack; }, 20, 0.0004},
    {"DotRadial", [](ClockOrbit::SatData& s) { return &s.Orbit.DotRadial; }, 21, 0.000001},
    {"DotAlongTrack", [](ClockOrbit::SatData& s) { return &s.Orbit.DotAlongTrack; }, 19, 0.000004},
    {"DotCrossTrack", [](ClockOrbit::SatData& s) { return &s.Orbit.DotCrossTrack; }, 19, 0.000004},
    {"C0", [](ClockOrbit::SatData& s) { return &s.Clock.C0; }, 22, 0.0001},
    {"C1", [](ClockOrbit::SatData& s) { return &s.Clock.C1; }, 21, 0.000001},
    {"C2", [](ClockOrbit::SatData& s) { return &s.Clock.C2; }, 27, 0.00000002},
    {"HighRateClock", [](ClockOrbit::SatData& s) { return &s.HighRateClock; }, 22, 0.0001},
};
constexpr int kOrbitFields = 6;       // the first six
constexpr int kOrbitClockFields = 9;  // the orbit and clock blocks, without the high-rate clock

#endif
