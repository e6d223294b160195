// The fixed-size forms of the orbit integration and the orbit frame rotation
// against the vector forms they replace on the hot path: same numbers.
#include <gtest/gtest.h>

#include <cmath>

#include <newmat.h>

#include "gnss/ephemeris.h"
#include "gnss/wuxutils.h"
#include "test_ephemeris_support.h"

using NEWMAT::ColumnVector;

namespace {

// State of the worked example record R04 (m, m/s).
t_ephGlo::t_state exampleState() {
  return {-1.76267827148e+07, -1.79631489258e+07, -4.20270556641e+06,
          -4.64202880859e+02, -3.41343879700e+02, 3.50097942352e+03};
}

ColumnVector columnOf(const t_ephGlo::t_state& s) {
  ColumnVector v(6);
  for (int k = 0; k < 6; ++k) v(k + 1) = s[k];
  return v;
}

// The rotation written with newmat expressions, as the vector form computes it.
ColumnVector rswByNewmat(const ColumnVector& rr, const ColumnVector& vv, const ColumnVector& d) {
  auto crossOf = [](const ColumnVector& a, const ColumnVector& b) {
    ColumnVector c(3);
    c(1) = a(2) * b(3) - a(3) * b(2);
    c(2) = a(3) * b(1) - a(1) * b(3);
    c(3) = a(1) * b(2) - a(2) * b(1);
    return c;
  };
  const ColumnVector along = vv / vv.NormFrobenius();
  ColumnVector cr = crossOf(rr, vv);
  cr = cr / cr.NormFrobenius();
  const ColumnVector radial = crossOf(along, cr);
  ColumnVector out(3);
  out(1) = NEWMAT::DotProduct(d, radial);
  out(2) = NEWMAT::DotProduct(d, along);
  out(3) = NEWMAT::DotProduct(d, cr);
  return out;
}

}  // namespace

TEST(PerfFixedSize, RungeKuttaStepMatchesVectorForm) {
  // Steps forwards, backwards, of length 0 and the worked example's 300/31 s,
  // each chained 31 times from the example state.
  const double steps[] = {10.0, -10.0, 0.0, 300.0 / 31.0, 7.5, -60.0 / 7.0};
  const auto deriv = [](double t, const t_ephGlo::t_state& s) { return t_ephGlo::glo_deriv(t, s); };
  for (double h : steps) {
    t_ephGlo::t_state a = exampleState();
    ColumnVector b = columnOf(a);
    double t = 202528.0;
    for (int n = 0; n < 31; ++n, t += h) {
      a = rungeKutta4(t, a, h, deriv);
      b = rungeKutta4(t, b, h, t_ephGlo::glo_deriv);
    }
    for (int k = 0; k < 6; ++k) EXPECT_EQ(a[k], b(k + 1)) << "step " << h << " element " << k;
  }
}

TEST(PerfFixedSize, PositionSequenceMatchesVectorIntegration) {
  // The engine's pattern: T, T + 60 s, back to T, and so on; every result must
  // equal a newmat integration of the same steps from the same state (the
  // record's own once its epoch is the nearer start).
  t_ephGloProbe e;
  e.read(gloExampleRecord());
  const ColumnVector record = e._state;
  ColumnVector ref = record;
  double refTime = e._stateTime;
  const double times[] = {202828.0, 202888.0, 202828.0, 202888.0, 202833.0, 202528.0, 203728.0};
  ColumnVector xc(4), vv(3);
  for (double t : times) {
    e.position(e._gpsWeek, t, xc, vv);
    if (std::fabs(t - e._gpsSeconds) < std::fabs(t - refTime)) {
      ref = record;
      refTime = e._gpsSeconds;
    }
    const double dt = t - refTime;
    const int n = int(std::fabs(dt) / 10.0) + 1;
    for (int k = 0; k < n; ++k) {
      ref = rungeKutta4(refTime, ref, dt / n, t_ephGlo::glo_deriv);
      refTime += dt / n;
    }
    for (int k = 1; k <= 3; ++k) {
      EXPECT_EQ(xc(k), ref(k)) << "t " << t;
      EXPECT_EQ(vv(k), ref(k + 3)) << "t " << t;
      EXPECT_EQ(e._state(k), ref(k)) << "t " << t;
      EXPECT_EQ(e._state(k + 3), ref(k + 3)) << "t " << t;
    }
    EXPECT_EQ(e._stateTime, refTime);
  }
}

TEST(PerfFixedSize, RotationMatchesNewmatExpressions) {
  // An eccentric-looking state with a radial velocity part, a GLONASS-like
  // one, and the worked cases of the rotation.
  struct Case {
    t_vec3 r, v, d;
  };
  const Case cases[] = {
      {{7000e3, 0, 0}, {0, 7e3, 0}, {1, 2, 3}},
      {{1, 0, 0}, {1, 1, 0}, {1, 0, 0}},
      {{-17626782.7148, -17963148.9258, -4202705.56641}, {-464.2, -341.3, 3500.98}, {1.3, -0.7, 2.2}},
      {{15600e3, -21200e3, 3400e3}, {2100.5, 1200.25, -3100.125}, {-0.031, 0.0125, 10.5}},
  };
  for (const Case& c : cases) {
    ColumnVector rr(3), vv(3), d(3), out;
    for (int k = 0; k < 3; ++k) {
      rr(k + 1) = c.r[k];
      vv(k + 1) = c.v[k];
      d(k + 1) = c.d[k];
    }
    const ColumnVector ref = rswByNewmat(rr, vv, d);
    const t_vec3 plain = XYZ_to_RSW(c.r, c.v, c.d);
    XYZ_to_RSW(rr, vv, d, out);
    ASSERT_EQ(out.Nrows(), 3);
    for (int k = 0; k < 3; ++k) {
      EXPECT_EQ(plain[k], ref(k + 1)) << k;
      EXPECT_EQ(out(k + 1), ref(k + 1)) << k;
    }
  }
}
