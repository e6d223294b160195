// URA codes and the field-range check of satellite entries.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "rtcm/clock_orbit_rtcm.h"
#include "tests/rtcm/ssr_fields.h"

namespace {
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();
}  // namespace

TEST(Ura, CodeValuesFromTheFormulaAndTheTwoFixedCodes) {
  // Expected values: 3^class * (1 + value/4) - 1 in mm, worked by hand;
  // codes 0 and 63 are fixed at 0 m and 5.5 m.
  const struct {
    int code;
    double metres;
  } rows[] = {{0, 0.0},     {1, 0.00025}, {8, 0.002},   {11, 0.00425},
              {20, 0.017},  {40, 0.242},  {62, 5.4665}, {63, 5.5}};
  for (const auto& r : rows) EXPECT_DOUBLE_EQ(URAToValue(r.code), r.metres) << "code " << r.code;

  for (int code = 2; code <= 62; ++code)
    EXPECT_GT(URAToValue(code), URAToValue(code - 1)) << "code " << code;
  for (int code = 0; code <= 63; ++code) EXPECT_EQ(ValueToURA(URAToValue(code)), code);
}

TEST(Ura, ValuesGoToTheSmallestCodeNotBelowThem) {
  const struct {
    double metres;
    int code;
  } rows[] = {
      {0.0, 0},       {-0.0, 0},       // zero of either sign
      {0.00025, 1},   {0.000251, 2},   // exactly on a code value, just above it
      {0.002, 8},     {0.004, 11},     // 0.004 lies between codes 10 and 11 (0.00425)
      {5.4665, 62},   {5.46651, 63},   // largest code value, just above it
      {100.0, 63},                     // far beyond the table
      {-1.0, 1},      {kNaN, 1},       // no valid accuracy: the first code
  };
  for (const auto& r : rows) EXPECT_EQ(ValueToURA(r.metres), r.code) << "value " << r.metres;
}

// Each orbit and clock field at its edges. Boundaries sit half an LSB
// inside/outside, so that the truncation toward zero decides them and not the
// rounding of the product.
TEST(SatDataFits, EveryFieldAtItsEdges) {
  for (int f = 0; f < kOrbitClockFields; ++f) {
    const SignedField& field = kSignedFields[f];
    const double top = std::ldexp(1.0, field.bits - 1);  // 2^(bits-1) units
    const struct {
      double units;
      bool fits;
    } cases[] = {
        {top - 0.5, true},    // largest value that fits
        {top + 0.5, false},   // one LSB beyond
        {-top - 0.5, true},   // most negative value that fits
        {-top - 1.5, false},  // one LSB beyond on the negative side
    };
    for (const auto& c : cases) {
      ClockOrbit::SatData sat{};
      *field.at(sat) = c.units * field.step;
      EXPECT_EQ(SatDataFits(sat), c.fits) << field.name << " at " << c.units << " units";
    }
    for (double bad : {kNaN, kInf, -kInf}) {
      ClockOrbit::SatData sat{};
      *field.at(sat) = bad;
      EXPECT_FALSE(SatDataFits(sat)) << field.name << " = " << bad;
    }
  }
}

TEST(SatDataFits, RangesOfTheRecordDescription) {
  // The ranges in metres as the record description states them: Radial and
  // C0 about +-210 m, C1 about +-1.05 m/s, C2 about +-1.34 m/s^2.
  ClockOrbit::SatData sat{};
  sat.Orbit.Radial = 209.0;
  sat.Orbit.AlongTrack = -209.0;
  sat.Orbit.DotCrossTrack = 1.04;
  sat.Clock.C0 = -209.0;
  sat.Clock.C1 = 1.04;
  sat.Clock.C2 = -1.34;
  EXPECT_TRUE(SatDataFits(sat));
  sat.Clock.C0 = 211.0;
  EXPECT_FALSE(SatDataFits(sat));
  sat.Clock.C0 = 0.0;
  sat.Orbit.DotAlongTrack = -1.06;
  EXPECT_FALSE(SatDataFits(sat));
  // High-rate clock and URA are not sent by the caster turn and not checked.
  sat.Orbit.DotAlongTrack = 0.0;
  sat.HighRateClock = 1.0e6;
  sat.Ura = 1.0e6;
  EXPECT_TRUE(SatDataFits(sat));
}

// A bias value is 14 bits of 0.01 m: -8192 to 8191 units. Boundaries half an LSB
// inside/outside, as for the orbit and clock fields.
TEST(CodeBiasSatFits, EveryBiasAtTheFieldEdgesAndOnlyTheBiasesInUse) {
  const struct {
    float metres;
    bool fits;
  } cases[] = {
      {81.915f, true},     // 8191.5 units: the largest value that fits
      {81.925f, false},    // one LSB beyond
      {-81.925f, true},    // -8192.5 units: the most negative value that fits
      {-81.935f, false},   // one LSB beyond on the negative side
      {101.83f, false},    // 2.54572778 * 40 m of P1-P2: would go out as -62.02 m
      {float(kNaN), false}, {float(kInf), false}, {float(-kInf), false},
  };
  for (const auto& c : cases) {
    for (int k : {0, 2, ssr::kMaxBiases - 1}) {
      CodeBiasSat sat{};
      sat.BiasCount = k + 1;
      sat.Biases[k].Value = c.metres;
      EXPECT_EQ(CodeBiasSatFits(sat), c.fits) << c.metres << " m as bias " << k;
      // A bias beyond the count is not sent and not checked.
      sat.BiasCount = k;
      EXPECT_TRUE(CodeBiasSatFits(sat)) << c.metres << " m beyond the count";
    }
  }
  // Counts the encoder cannot send.
  CodeBiasSat sat{};
  sat.BiasCount = ssr::kMaxBiases + 1;
  EXPECT_FALSE(CodeBiasSatFits(sat));
  sat.BiasCount = -1;
  EXPECT_FALSE(CodeBiasSatFits(sat));
}
