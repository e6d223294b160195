// SP3-c precise orbits (positions in km, clocks in microseconds) to the
// clocks-and-orbits lines of the orbit and clock engine: an epoch line per
// epoch and per GPS or GLONASS satellite a "P" line with 14 numbers.
#ifndef WUX_TOOLS_E2E_SP3CONVERT_H
#define WUX_TOOLS_E2E_SP3CONVERT_H

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QString>
#include <QVector>

namespace e2e {

constexpr double kSp3BadClock = 999999.0;  // us; clocks at or above it are missing
constexpr double kSecondPositionStep = 60.0;  // s, dT of the satellite lines
constexpr int kInterpolationPoints = 10;      // samples of the Lagrange interpolation

struct t_sp3 {
  QVector<double> epochs;  // s since the GPS origin, ascending
  struct Sample {
    double x, y, z;  // km; all 0 when missing
    double clock;    // us; kSp3BadClock when missing
    bool valid;
  };
  QMap<QString, QVector<Sample>> sats;  // per satellite one sample per epoch
};

// Reads an SP3 file (a/c/d, positions only). False with a message when it cannot
// be read, holds no epoch or its epochs do not ascend.
bool readSp3(const QString& fileName, t_sp3& sp3, QString* error);

// Position (km) and velocity (km/s) of a satellite at time t (s since the GPS
// origin) by Lagrange interpolation over the nearest valid samples. False when
// the satellite lacks the samples around t.
bool interpolate(const t_sp3& sp3, const QString& prn, double t, double pos[3], double vel[3]);

// Second-order relativistic clock term -2 r.v / c^2 in seconds (r in m, v in m/s).
double relativisticTerm(const double r[3], const double v[3]);

// Clocks-and-orbits text of every epoch within [from, to] (s since the GPS
// origin): offsets and code biases 0, dT kSecondPositionStep, the second position
// interpolated. A satellite missing at an epoch, or without samples for its
// second position, is left out of that epoch.
QByteArray clocksAndOrbits(const t_sp3& sp3, double from, double to);

}  // namespace e2e

#endif
