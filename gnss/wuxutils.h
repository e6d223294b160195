// GPS week conversions of calendar date-times, orbit frame rotation and a
// Runge-Kutta step. No leap seconds are applied: a UTC date-time gives UTC
// expressed as GPS week and seconds.
#ifndef WUX_GNSS_WUXUTILS_H
#define WUX_GNSS_WUXUTILS_H

#include <QDateTime>

#include <array>
#include <cstddef>

#include <newmat.h>

constexpr double kSecPerWeek = 604800.0;  // s in a GPS week

// GPS week and seconds of week of a calendar date and time of day.
void GPSweekFromYMDhms(int year, int month, int day, int hour, int min, double sec,
                       int& GPSWeek, double& GPSWeeks);

// UTC date-time (millisecond resolution, truncated) of a GPS week and seconds
// of week; seconds from 0 up to 604800.
QDateTime dateAndTimeFromGPSweek(int GPSWeek, double GPSWeeks);

// GPS week and seconds of week of a date-time, taken as it is (no time-zone
// conversion).
void GPSweekFromDateAndTime(const QDateTime& dateTime, int& GPSWeek, double& GPSWeeks);

// Whole MJD and fraction of day of a date-time, taken as it is.
void mjdFromDateAndTime(const QDateTime& dateTime, int& mjd, double& dayfrac);

// GPS week and seconds of week of the current UTC time.
void currentGPSWeeks(int& week, double& sec);

// Expresses xyz in the radial, along-track and cross-track axes of the orbit
// with position rr and velocity vv; rsw is resized to 3. The along-track axis
// follows the velocity; radial = along x cross.
void XYZ_to_RSW(const NEWMAT::ColumnVector& rr, const NEWMAT::ColumnVector& vv,
                const NEWMAT::ColumnVector& xyz, NEWMAT::ColumnVector& rsw);

// The same rotation on plain 3-vectors, without heap temporaries; returns
// (radial, along-track, cross-track) with the same arithmetic.
using t_vec3 = std::array<double, 3>;
t_vec3 XYZ_to_RSW(const t_vec3& rr, const t_vec3& vv, const t_vec3& xyz);

// One classical fourth-order Runge-Kutta step of y' = der(x, y) from (xi, yi)
// with step dx; returns the state at xi + dx.
NEWMAT::ColumnVector rungeKutta4(double xi, const NEWMAT::ColumnVector& yi, double dx,
                                 NEWMAT::ColumnVector (*der)(double x,
                                                             const NEWMAT::ColumnVector& y));

// The same step on a fixed-size state, for hot loops: der is any callable
// (double x, const std::array<double, N>& y) -> std::array<double, N>. Same
// operations in the same order as the vector form (divisions by 2, 3 and 6
// are products with their reciprocals there too).
template <std::size_t N, typename Deriv>
std::array<double, N> rungeKutta4(double xi, const std::array<double, N>& yi, double dx,
                                  Deriv der) {
  constexpr double half = 1.0 / 2.0;
  constexpr double third = 1.0 / 3.0;
  constexpr double sixth = 1.0 / 6.0;
  std::array<double, N> k1, k2, k3, k4, y;
  const std::array<double, N> d1 = der(xi, yi);
  for (std::size_t i = 0; i < N; ++i) k1[i] = d1[i] * dx;
  for (std::size_t i = 0; i < N; ++i) y[i] = yi[i] + k1[i] * half;
  const std::array<double, N> d2 = der(xi + dx * half, y);
  for (std::size_t i = 0; i < N; ++i) k2[i] = d2[i] * dx;
  for (std::size_t i = 0; i < N; ++i) y[i] = yi[i] + k2[i] * half;
  const std::array<double, N> d3 = der(xi + dx * half, y);
  for (std::size_t i = 0; i < N; ++i) k3[i] = d3[i] * dx;
  for (std::size_t i = 0; i < N; ++i) y[i] = yi[i] + k3[i];
  const std::array<double, N> d4 = der(xi + dx, y);
  for (std::size_t i = 0; i < N; ++i) k4[i] = d4[i] * dx;
  for (std::size_t i = 0; i < N; ++i)
    y[i] = (((yi[i] + k1[i] * sixth) + k2[i] * third) + k3[i] * third) + k4[i] * sixth;
  return y;
}

#endif
