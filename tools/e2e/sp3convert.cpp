/*
 * Turns SP3 text into clocks-and-orbits text in two stages. readSp3 fills a t_sp3 in which each
 * satellite's sample vector is as long as the epoch list, so one index addresses both, and gaps
 * are held as invalid samples. clocksAndOrbits then walks the epochs by index, prints the samples
 * as they were read, and calls interpolate for what SP3 positions do not give: the velocity behind
 * the relativistic term and the position one step later. interpolate relies on the strictly
 * ascending epochs that readSp3 enforces.
 */
#include "tools/e2e/sp3convert.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include <QFile>
#include <QTextStream>

#include "gnss/wuxutils.h"
#include "tools/e2e/navconvert.h"

namespace e2e {

namespace {

constexpr double kC = 299792458.0;        // m/s
constexpr double kKm = 1000.0;            // m per km
constexpr double kMicro = 1.0e6;          // us per s
constexpr int kSp3FieldWidth = 14;        // characters of x, y, z and clock
constexpr int kSp3FirstField = 4;         // after "P" and the satellite id

// Splits t into a week number and the seconds within it, since the date conversion takes them
// apart. QTime resolves milliseconds, so finer fractions of t do not reach the eight printed
// decimals.
QByteArray epochLine(double t) {
  const int week = int(std::floor(t / kSecPerWeek));
  const QDateTime dt = dateAndTimeFromGPSweek(week, t - week * kSecPerWeek);
  const double sec = dt.time().second() + dt.time().msec() / 1000.0;
  char buf[64];
  std::snprintf(buf, sizeof buf, "*  %4d %2d %2d %2d %2d %11.8f\n", dt.date().year(), dt.date().month(),
                dt.date().day(), dt.time().hour(), dt.time().minute(), sec);
  return QByteArray(buf);
}

}  // namespace

bool readSp3(const QString& fileName, t_sp3& sp3, QString* error) {
  QFile file(fileName);
  if (!file.open(QIODevice::ReadOnly)) {
    if (error) *error = "cannot read " + fileName;
    return false;
  }
  // Cleared only once the file is open: a file that cannot be opened leaves the caller's data
  // alone, while a later failure leaves it partly filled.
  sp3 = t_sp3();
  while (!file.atEnd()) {
    const QByteArray line = file.readLine().replace('\r', "").replace('\n', "");
    if (line.startsWith("* ")) {
      QTextStream in(line.mid(1));
      int y = 0, mo = 0, d = 0, h = 0, mi = 0;
      double s = 0;
      in >> y >> mo >> d >> h >> mi >> s;
      if (in.status() != QTextStream::Ok) continue;
      const double t = gpsTimeOf(y, mo, d, h, mi, s);
      // An equal time is refused as well as an earlier one, because interpolate divides by
      // differences between epochs.
      if (!sp3.epochs.isEmpty() && !(t > sp3.epochs.last())) {
        if (error) *error = fileName + ": SP3 epochs not in ascending order";
        return false;
      }
      sp3.epochs << t;
      // Each satellite known so far gets an invalid sample for the new epoch, so one without a P
      // line here still stays in step with the epochs.
      for (auto& v : sp3.sats) v.resize(sp3.epochs.size(), t_sp3::Sample{0, 0, 0, kSp3BadClock, false});
    } else if (line.startsWith('P') && !sp3.epochs.isEmpty() && line.size() >= 4) {
      // Pads a blank in the satellite number, so "G 5" and "G05" share one key.
      const QString prn = QString::fromLatin1(line.mid(1, 3)).replace(' ', '0');
      double v[4];
      for (int k = 0; k < 4; ++k) {
        bool ok = false;
        // Fixed columns: for k = 3 the clock starts at character 4 + 3 * 14 = 46. A field that is
        // blank or cut off fails to convert and gets the missing value below.
        v[k] = line.mid(kSp3FirstField + k * kSp3FieldWidth, kSp3FieldWidth).trimmed().toDouble(&ok);
        if (!ok) v[k] = k == 3 ? kSp3BadClock : 0.0;
      }
      QVector<t_sp3::Sample>& samples = sp3.sats[prn];
      // A satellite first seen at a later epoch gets invalid samples for the earlier ones.
      samples.resize(sp3.epochs.size(), t_sp3::Sample{0, 0, 0, kSp3BadClock, false});
      // A missing clock invalidates the position too, for interpolation as well as for output.
      const bool valid = !(v[0] == 0 && v[1] == 0 && v[2] == 0) && v[3] < kSp3BadClock;
      samples.last() = t_sp3::Sample{v[0], v[1], v[2], v[3], valid};
    }
  }
  if (sp3.epochs.isEmpty()) {
    if (error) *error = fileName + " holds no SP3 epoch";
    return false;
  }
  return true;
}

bool interpolate(const t_sp3& sp3, const QString& prn, double t, double pos[3], double vel[3]) {
  const auto it = sp3.sats.constFind(prn);
  const int n = int(sp3.epochs.size());
  if (it == sp3.sats.constEnd() || n < kInterpolationPoints) return false;
  if (t < sp3.epochs.first() || t > sp3.epochs.last()) return false;  // no extrapolation
  // Window of kInterpolationPoints samples centred on t, shifted inside the data.
  const int after = int(std::lower_bound(sp3.epochs.begin(), sp3.epochs.end(), t) - sp3.epochs.begin());
  // With 96 epochs and t on index 40, the window is 35 to 44. For after = 2 it is clamped to 0 to
  // 9, for after = 95 to 86 to 95.
  const int first = std::clamp(after - kInterpolationPoints / 2, 0, n - kInterpolationPoints);
  const QVector<t_sp3::Sample>& s = it.value();
  for (int i = first; i < first + kInterpolationPoints; ++i) {
    // One gap in the window fails the call; no other window is tried.
    if (!s[i].valid) return false;
  }
  const double t0 = sp3.epochs[first];
  const double scale = sp3.epochs[first + 1] - t0;  // s; keeps the factors near 1
  const double x = (t - t0) / scale;
  for (int c = 0; c < 3; ++c) pos[c] = vel[c] = 0.0;
  for (int j = 0; j < kInterpolationPoints; ++j) {
    const double xj = (sp3.epochs[first + j] - t0) / scale;
    // dl is built by the product rule, summing over m the product of the other factors, rather
    // than as l times a sum of 1 / (x - xm). It therefore stays finite when t falls on a sample,
    // as it does for the velocity clocksAndOrbits asks for.
    double l = 1.0, dl = 0.0;  // basis polynomial and its derivative at x
    for (int m = 0; m < kInterpolationPoints; ++m) {
      if (m == j) continue;
      const double xm = (sp3.epochs[first + m] - t0) / scale;
      double term = 1.0 / (xj - xm);
      for (int k = 0; k < kInterpolationPoints; ++k) {
        if (k != j && k != m) term *= (x - (sp3.epochs[first + k] - t0) / scale) / (xj - (sp3.epochs[first + k] - t0) / scale);
      }
      dl += term;
      l *= (x - xm) / (xj - xm);
    }
    const double v[3] = {s[first + j].x, s[first + j].y, s[first + j].z};
    for (int c = 0; c < 3; ++c) {
      pos[c] += l * v[c];
      // dl is per unit of x, so dividing by scale gives km/s.
      vel[c] += dl * v[c] / scale;
    }
  }
  return true;
}

// For r.v = 1e9 m2/s the result is about -2.2e-8 s, which clocksAndOrbits prints as -0.022 us.
double relativisticTerm(const double r[3], const double v[3]) {
  return -2.0 * (r[0] * v[0] + r[1] * v[1] + r[2] * v[2]) / kC / kC;
}

QByteArray clocksAndOrbits(const t_sp3& sp3, double from, double to) {
  QByteArray out;
  for (int e = 0; e < sp3.epochs.size(); ++e) {
    const double t = sp3.epochs[e];
    if (t < from || t > to) continue;
    QByteArray lines;
    for (auto it = sp3.sats.constBegin(); it != sp3.sats.constEnd(); ++it) {
      const QString& prn = it.key();
      if (!prn.startsWith('G') && !prn.startsWith('R')) continue;
      const t_sp3::Sample& s = it.value()[e];
      double p1[3], v1[3], p2[3], v2[3];
      // Only v1 and p2 are used from the two calls. At the last epoch of the file t + 60 s lies
      // past the data, so that epoch is never written.
      if (!s.valid || !interpolate(sp3, prn, t, p1, v1) ||
          !interpolate(sp3, prn, t + kSecondPositionStep, p2, v2)) {
        continue;
      }
      const double r[3] = {s.x * kKm, s.y * kKm, s.z * kKm};
      const double v[3] = {v1[0] * kKm, v1[1] * kKm, v1[2] * kKm};
      char buf[512];
      std::snprintf(buf, sizeof buf,
                    "P%s %14.6f %14.6f %14.6f %14.6f %12.9f %8.4f %8.4f %8.4f %8.4f %8.4f %6.1f "
                    "%14.6f %14.6f %14.6f\n",
                    qPrintable(prn), s.x, s.y, s.z, s.clock, relativisticTerm(r, v) * kMicro, 0.0, 0.0,
                    0.0, 0.0, 0.0, kSecondPositionStep, p2[0], p2[1], p2[2]);
      lines += buf;
    }
    // An epoch left without satellites gets no epoch line either.
    if (!lines.isEmpty()) out += epochLine(t) + lines;
  }
  return out;
}

}  // namespace e2e
