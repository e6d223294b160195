// 14-parameter Helmert transformation of precise positions from IGS05 into
// the reference system of a caster stream.
#include <sys/stat.h>

#include <array>
#include <ctime>

#include <QCoreApplication>
#include <QFile>

#include "engine/wux.h"
#include "engine/wuxapp.h"
#include "engine/wuxsettings.h"

namespace {
constexpr double kArcSecPerRad = 206264.80624709636;
constexpr double kPpb = 1.0e-9;
constexpr double kGpsWeekOf2000 = 1042.857142857143;  // GPS week (with fraction) of 2000-01-01 0 h
constexpr double kDaysPerYear = 365.2422;

// dx dy dz (m), dxr dyr dzr (m/year), ox oy oz (arc s), oxr oyr ozr (arc s/year),
// sc (ppb), scr (ppb/year), t0 (year).
using t_helmert = std::array<double, 15>;

struct t_namedSet {
  const char* name;
  t_helmert par;
};

const t_namedSet kBuiltInSets[] = {
    {"ETRF2000", {0.0541, 0.0502, -0.0538, -0.0002, 0.0001, -0.0018, 0.000891, 0.00539,
                  -0.008712, 0.000081, 0.00049, -0.000792, 0.4, 0.08, 2000.0}},
    {"NAD83", {0.9963, -1.9024, -0.521, 0.0005, -0.0006, -0.0013, 0.025915, 0.009426, 0.011599,
               0.000067, -0.000757, -0.000051, 0.78, -0.1, 1997.0}},
    {"GDA94", {0.07167, 0.00486, -0.04711, -0.00342, 0.00055, 0.00136, 0.0091362, 0.0093086,
               0.0091599, 0.0014652, 0.0011005, 0.001148, -8.239, -0.212, 2000.0}},
    {"SIRGAS2000", {-0.0051, -0.0065, -0.0099, 0, 0, 0, 0.00015, 0.00002, 0.000021, 0, 0, 0, 0,
                    0, 0.0}},
    {"SIRGAS95", {0.0077, 0.0058, -0.0138, 0, 0, 0, 0, 0, -0.00003, 0, 0, 0, 1.57, 0, 0.0}},
};

const char* const kCustomKeys[15] = {
    "trafo_dx",  "trafo_dy",  "trafo_dz",  "trafo_dxr", "trafo_dyr",
    "trafo_dzr", "trafo_ox",  "trafo_oy",  "trafo_oz",  "trafo_oxr",
    "trafo_oyr", "trafo_ozr", "trafo_sc",  "trafo_scr", "trafo_t0"};

// A file written this short a time before it was read may be written again
// with the same time stamp (time stamps come from a coarse clock); its values
// are then not kept. Whole-second stamps (zero nanoseconds) suggest a file
// system with second resolution.
constexpr qint64 kFineStampMarginNs = 50'000'000;      // ns
constexpr qint64 kCoarseStampMarginNs = 2'000'000'000;  // ns
constexpr qint64 kNsPerSec = 1'000'000'000;

qint64 nsOf(const struct timespec& t) { return qint64(t.tv_sec) * kNsPerSec + t.tv_nsec; }

QString confFileName() {
  auto* app = qobject_cast<wuxApp*>(QCoreApplication::instance());
  return app ? app->confFileName() : QString();
}

// False when the file cannot be examined. `last` lends its encoded path when
// the name is the same.
template <typename Stamp>
bool stampOf(const QString& name, const Stamp& last, Stamp& stamp) {
  if (name.isEmpty()) return false;
  stamp.name = name;
  stamp.path = name == last.name ? last.path : QFile::encodeName(name);
  struct stat st;
  if (::stat(stamp.path.constData(), &st) != 0) return false;
  stamp.dev = qint64(st.st_dev);
  stamp.ino = qint64(st.st_ino);
  stamp.size = qint64(st.st_size);
  stamp.mtimeNs = nsOf(st.st_mtim);
  stamp.ctimeNs = nsOf(st.st_ctim);
  return true;
}

// True when the file has not changed for long enough before `readNs` that a
// later change must show in its stamp.
template <typename Stamp>
bool settledBefore(const Stamp& stamp, qint64 readNs) {
  const qint64 last = qMax(stamp.mtimeNs, stamp.ctimeNs);
  const bool coarse = stamp.mtimeNs % kNsPerSec == 0 && stamp.ctimeNs % kNsPerSec == 0;
  return readNs - last >= (coarse ? kCoarseStampMarginNs : kFineStampMarginNs);
}

qint64 nowNs() {
  struct timespec t;
  clock_gettime(CLOCK_REALTIME, &t);
  return nsOf(t);
}

bool builtInSet(const QString& system, t_helmert& par) {
  for (const t_namedSet& s : kBuiltInSets) {
    if (system == QLatin1String(s.name)) {
      par = s.par;
      return true;
    }
  }
  return false;
}
}  // namespace

const std::array<double, 15>& t_wux::customTrafoParameters() {
  // The file as it stands decides: the values are read again unless its name,
  // identity, size and time stamps are those of the last read.
  if (_customTurn && _customLookedUp) return _customPar;
  _customLookedUp = _customTurn;
  t_fileStamp before;
  const bool known = stampOf(confFileName(), _customStamp, before);
  if (_customValid && known && before == _customStamp) return _customPar;

  const qint64 readNs = nowNs();
  {
    wuxSettings settings;
    for (int k = 0; k < 15; ++k)
      _customPar[k] = settings.value(kCustomKeys[k]).toString().toDouble();
  }
  // Kept only when the file stood still around the read (the store may have
  // just written its defaults, or the window be saving).
  t_fileStamp after;
  _customValid = stampOf(confFileName(), before, after) && known && after == before &&
                 settledBefore(after, readNs);
  _customStamp = after;
  return _customPar;
}

void t_wux::crdTrafo(int GPSweek, NEWMAT::ColumnVector& xyz, const QString& system) {
  std::array<double, 3> v = {xyz(1), xyz(2), xyz(3)};
  crdTrafo(GPSweek, v, system);
  xyz(1) = v[0];
  xyz(2) = v[1];
  xyz(3) = v[2];
}

void t_wux::crdTrafo(int GPSweek, std::array<double, 3>& xyz, const QString& system) {
  t_helmert par;
  if (system == QLatin1String("Custom")) {
    par = customTrafoParameters();
  } else if (!builtInSet(system, par)) {
    return;
  }
  _dx = par[0];  _dy = par[1];  _dz = par[2];
  _dxr = par[3]; _dyr = par[4]; _dzr = par[5];
  _ox = par[6];  _oy = par[7];  _oz = par[8];
  _oxr = par[9]; _oyr = par[10]; _ozr = par[11];
  _sc = par[12]; _scr = par[13]; _t0 = par[14];

  // Years from t0 to the start of the GPS week.
  const double dt = (GPSweek - kGpsWeekOf2000) / kDaysPerYear * 7.0 + 2000.0 - _t0;

  const double tx = _dxr * dt + _dx;
  const double ty = _dyr * dt + _dy;
  const double tz = _dzr * dt + _dz;
  const double rx = (_oxr * dt + _ox) / kArcSecPerRad;
  const double ry = (_oyr * dt + _oy) / kArcSecPerRad;
  const double rz = (_ozr * dt + _oz) / kArcSecPerRad;
  const double s = _sc * kPpb + 1.0 + _scr * dt * kPpb;

  const double x = xyz[0], y = xyz[1], z = xyz[2];
  xyz[0] = s * (x - rz * y + ry * z) + tx;
  xyz[1] = s * (rz * x + y - rx * z) + ty;
  xyz[2] = s * (-ry * x + rx * y + z) + tz;
}
