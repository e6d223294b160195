// 14-parameter Helmert transformation of precise positions from IGS05 into
// the reference system of a caster stream.
#include <array>

#include "engine/wux.h"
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

// The set of a system name; false for a name without one.
bool helmertSet(const QString& system, t_helmert& par) {
  if (system == "Custom") {
    // Read at every call so that edited parameters apply at once.
    wuxSettings settings;
    for (int k = 0; k < 15; ++k) par[k] = settings.value(kCustomKeys[k]).toString().toDouble();
    return true;
  }
  for (const t_namedSet& s : kBuiltInSets) {
    if (system == QLatin1String(s.name)) {
      par = s.par;
      return true;
    }
  }
  return false;
}
}  // namespace

void t_wux::crdTrafo(int GPSweek, NEWMAT::ColumnVector& xyz, const QString& system) {
  t_helmert par;
  if (!helmertSet(system, par)) return;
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

  const double x = xyz(1), y = xyz(2), z = xyz(3);
  xyz(1) = s * (x - rz * y + ry * z) + tx;
  xyz(2) = s * (rz * x + y - rx * z) + ty;
  xyz(3) = s * (-ry * x + rx * y + z) + tz;
}
