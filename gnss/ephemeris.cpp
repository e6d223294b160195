#include "gnss/ephemeris.h"

#include <QByteArray>
#include <QDate>
#include <QDateTime>
#include <QTime>

#include <charconv>
#include <cmath>
#include <limits>

#include "gnss/timeutils.h"
#include "gnss/wuxutils.h"
#include "gnss/xuvtime.h"

using NEWMAT::ColumnVector;

namespace {


// GPS orbit constants
constexpr double gmWGS = 3.986005e14;          // m^3/s^2
constexpr double omegaEarth = 7.2921151467e-5;  // rad/s
constexpr double c_vel = 299792458.0;          // m/s
constexpr double keplerTolerance = 0.001;      // m, change of E times A
// Fixed-point Kepler iteration converges for |e| < 1, slowest near apogee at
// a rate of about e per replacement (some 2000 replacements for e = 0.99);
// the bound covers that and ends hostile records.
constexpr int maxKeplerIterations = 5000;

// GLONASS force model (PZ-90)
constexpr double GM = 3.9860044e14;   // m^3/s^2
constexpr double AE = 6378136.0;      // m
constexpr double OMEGA = 7.292115e-5;  // rad/s
constexpr double C20 = -1.08263e-3;
constexpr double nominalStep = 10.0;  // s, longest Runge-Kutta step
// Longest distance one position() call integrates. Beyond it the broadcast
// state is meaningless anyway, and a record years off the requested time
// would otherwise cost millions of steps.
constexpr double maxIntegrationDistance = 86400.0;  // s

// Calendar years a record's epoch may have; other years are taken as
// impossible dates (they would also leave the ranges of the day counts).
constexpr int firstYear = 1980;
constexpr int lastYear = 2100;

constexpr int gpsRecordLines = 8;
constexpr int gloRecordLines = 4;

// Reads one record line the way a text stream reads it: a word token, then
// real numbers that may follow each other without blanks when the next one
// begins with a sign. A missing value reads as 0; an unreadable one reads as
// 0 together with every later value of the line (the reader does not move
// past the unreadable text). Either leaves the reader failed.
class t_lineReader {
 public:
  explicit t_lineReader(const QString& line) : _text(line.toLatin1()) {}

  QString word() {
    skipSpace();
    const int start = _pos;
    while (_pos < _text.size() && !isSpace(_text[_pos])) ++_pos;
    return QString::fromLatin1(_text.constData() + start, _pos - start);
  }

  double number() {
    if (_failed) return 0.0;
    skipSpace();
    const int len = numberLength();
    double value = 0.0;
    const char* first = _text.constData() + _pos;
    const char* digits = len > 0 && *first == '+' ? first + 1 : first;  // from_chars takes no '+'
    const auto res = std::from_chars(digits, first + len, value, std::chars_format::general);
    // A number too large for a double is unreadable; one too small reads 0.
    if (len > 0 && res.ec == std::errc::result_out_of_range && underflows(first, len)) {
      _pos += len;
      return 0.0;
    }
    if (len == 0 || res.ec != std::errc() || res.ptr != first + len || !std::isfinite(value)) {
      _failed = true;
      return 0.0;
    }
    _pos += len;
    return value;
  }

  // True once a number asked for was missing or unreadable.
  bool failed() const { return _failed; }

 private:
  static bool isSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
  }
  static bool isDigit(char c) { return c >= '0' && c <= '9'; }

  void skipSpace() {
    while (_pos < _text.size() && isSpace(_text[_pos])) ++_pos;
  }

  // Length of the longest prefix at _pos of the form
  // [sign] (digits [. digits*] | . digits+) [(e|E) [sign] digits+], or 0.
  int numberLength() const {
    const int n = _text.size();
    int p = _pos;
    if (p < n && (_text[p] == '+' || _text[p] == '-')) ++p;
    const int intStart = p;
    while (p < n && isDigit(_text[p])) ++p;
    bool digits = p > intStart;
    if (p < n && _text[p] == '.') {
      int q = p + 1;
      while (q < n && isDigit(_text[q])) ++q;
      if (digits || q > p + 1) {
        digits = true;
        p = q;
      }
    }
    if (!digits) return 0;
    if (p < n && (_text[p] == 'e' || _text[p] == 'E')) {
      int q = p + 1;
      if (q < n && (_text[q] == '+' || _text[q] == '-')) ++q;
      const int expStart = q;
      while (q < n && isDigit(_text[q])) ++q;
      if (q > expStart) p = q;
    }
    return p - _pos;
  }

  // Out of range with a negative exponent means too small, not too large.
  static bool underflows(const char* s, int len) {
    for (int i = 0; i < len; ++i) {
      if (s[i] == 'e' || s[i] == 'E') return i + 1 < len && s[i + 1] == '-';
    }
    return false;
  }

  QByteArray _text;
  int _pos = 0;
  bool _failed = false;
};

// Truncates toward zero, saturating at the int range; NaN gives 0.
int truncToInt(double x) {
  if (std::isnan(x)) return 0;
  if (x >= double(std::numeric_limits<int>::max())) return std::numeric_limits<int>::max();
  if (x <= double(std::numeric_limits<int>::min())) return std::numeric_limits<int>::min();
  return int(x);
}

// Calendar epoch of a record's first line.
struct t_recordEpoch {
  int year = 0, month = 0, day = 0, hour = 0, minute = 0;
  double second = 0.0;  // s, with fraction
};

// Reads year, month, day, hour, minute and second; a two-digit year is of
// the 2000s. An impossible date or time of day, or a year outside
// firstYear..lastYear, is taken as the GPS time origin, 1980-01-06 00:00:00,
// so such a record never counts as newer than a real one.
t_recordEpoch readEpoch(t_lineReader& in) {
  double year = in.number();
  const double month = in.number();
  const double day = in.number();
  const double hour = in.number();
  const double minute = in.number();
  const double second = in.number();
  if (year < 100.0) year += 2000.0;

  t_recordEpoch ep;
  ep.year = truncToInt(year);
  ep.month = truncToInt(month);
  ep.day = truncToInt(day);
  ep.hour = truncToInt(hour);
  ep.minute = truncToInt(minute);
  ep.second = second;
  const bool possible = ep.year >= firstYear && ep.year <= lastYear &&
                        QDate::isValid(ep.year, ep.month, ep.day) && ep.hour >= 0 &&
                        ep.hour <= 23 && ep.minute >= 0 && ep.minute <= 59 &&
                        ep.second >= 0.0 && ep.second < 60.0;
  if (!possible) {
    ep = t_recordEpoch();
    ep.year = 1980;
    ep.month = 1;
    ep.day = 6;
  }
  return ep;
}

}  // namespace

// ---------------------------------------------------------------- t_eph

t_eph::~t_eph() = default;

bool t_eph::isNewerThan(const t_eph* eph) const {
  return _gpsWeek > eph->_gpsWeek ||
         (_gpsWeek == eph->_gpsWeek && _gpsSeconds > eph->_gpsSeconds);
}

// ---------------------------------------------------------------- GPS

void t_ephGPS::read(const QStringList& lines) {
  _complete = lines.size() >= gpsRecordLines;
  for (int il = 0; il < lines.size() && il < gpsRecordLines; ++il) {
    t_lineReader in(lines[il]);
    if (il == 0) {
      _prn = in.word();
      const t_recordEpoch ep = readEpoch(in);
      // GPS epochs are whole seconds: the fraction is dropped.
      const QDateTime dt(QDate(ep.year, ep.month, ep.day),
                         QTime(ep.hour, ep.minute, truncToInt(ep.second)), Qt::UTC);
      GPSweekFromDateAndTime(dt, _gpsWeek, _gpsSeconds);
      _toc = _gpsSeconds;
      _clockBias = in.number();
      _clockDrift = in.number();
      _clockDriftRate = in.number();
    } else if (il == 1) {
      _iode = in.number();
      _crs = in.number();
      _deltaN = in.number();
      _m0 = in.number();
    } else if (il == 2) {
      _cuc = in.number();
      _e = in.number();
      _cus = in.number();
      _sqrtA = in.number();
    } else if (il == 3) {
      _toe = in.number();
      _cic = in.number();
      _omega0 = in.number();
      _cis = in.number();
    } else if (il == 4) {
      _i0 = in.number();
      _crc = in.number();
      _omega = in.number();
      _omegaDot = in.number();
    } else if (il == 5) {
      _idot = in.number();
      _l2Codes = in.number();
      in.number();  // GPS week, taken from the epoch instead
      _l2pFlag = in.number();
    } else if (il == 6) {
      _ura = in.number();
      _health = in.number();
      _tgd = in.number();
      _iodc = in.number();
    } else {
      _tot = in.number();  // the fit interval is not read
    }
    if (in.failed()) _complete = false;
  }
}

int t_ephGPS::IOD() const { return truncToInt(_iode); }

void t_ephGPS::position(int GPSweek, double GPSweeks, ColumnVector& xc, ColumnVector& vv) const {
  if (xc.Nrows() < 4) xc.ReSize(4);
  if (vv.Nrows() < 3) vv.ReSize(3);
  xc = 0.0;
  vv = 0.0;

  const double a0 = _sqrtA * _sqrtA;  // m
  // No orbit without a semi-major axis; none either where Kepler's equation
  // has no elliptic solution (|e| >= 1) or the elements are not numbers.
  if (a0 == 0.0 || !std::isfinite(a0) || !(std::fabs(_e) < 1.0)) return;

  const double n0 = std::sqrt(gmWGS / (a0 * a0 * a0));
  double tk = GPSweeks - _toe;
  if (GPSweek != _gpsWeek) tk += (GPSweek - _gpsWeek) * kSecPerWeek;

  const double n = n0 + _deltaN;
  const double M = _m0 + n * tk;
  double E = M;
  for (int it = 0; it < maxKeplerIterations; ++it) {
    const double prev = E;
    E = M + _e * std::sin(E);
    if (std::fabs(E - prev) * a0 <= keplerTolerance) break;
  }

  const double v = 2.0 * std::atan(std::sqrt((1.0 + _e) / (1.0 - _e)) * std::tan(E / 2));
  const double u0 = v + _omega;
  const double sin2u0 = std::sin(2 * u0);
  const double cos2u0 = std::cos(2 * u0);
  const double r = a0 * (1 - _e * std::cos(E)) + _crc * cos2u0 + _crs * sin2u0;
  const double i = _i0 + _idot * tk + _cic * cos2u0 + _cis * sin2u0;
  const double u = u0 + _cuc * cos2u0 + _cus * sin2u0;
  const double xp = r * std::cos(u);
  const double yp = r * std::sin(u);
  const double OM = _omega0 + (_omegaDot - omegaEarth) * tk - omegaEarth * _toe;

  const double sinom = std::sin(OM);
  const double cosom = std::cos(OM);
  const double sini = std::sin(i);
  const double cosi = std::cos(i);
  xc(1) = xp * cosom - yp * cosi * sinom;
  xc(2) = xp * sinom + yp * cosi * cosom;
  xc(3) = yp * sini;

  double tc = GPSweeks - _toc;
  if (GPSweek != _gpsWeek) tc += (GPSweek - _gpsWeek) * kSecPerWeek;
  xc(4) = _clockBias + _clockDrift * tc + _clockDriftRate * tc * tc;

  // Velocity
  const double tanv2 = std::tan(v / 2);
  const double dEdM = 1 / (1 - _e * std::cos(E));
  const double dotv = std::sqrt((1.0 + _e) / (1.0 - _e)) / std::cos(E / 2) / std::cos(E / 2) /
                      (1 + tanv2 * tanv2) * dEdM * n;
  const double dotu = dotv + (-_cuc * sin2u0 + _cus * cos2u0) * 2 * dotv;
  const double dotom = _omegaDot - omegaEarth;
  const double doti = _idot + (-_cic * sin2u0 + _cis * cos2u0) * 2 * dotv;
  const double dotr = a0 * _e * std::sin(E) * dEdM * n + (-_crc * sin2u0 + _crs * cos2u0) * 2 * dotv;
  const double dotx = dotr * std::cos(u) - r * std::sin(u) * dotu;
  const double doty = dotr * std::sin(u) + r * std::cos(u) * dotu;

  vv(1) = cosom * dotx - cosi * sinom * doty - xp * sinom * dotom - yp * cosi * cosom * dotom +
          yp * sini * sinom * doti;
  vv(2) = sinom * dotx + cosi * cosom * doty + xp * cosom * dotom - yp * cosi * sinom * dotom -
          yp * sini * cosom * doti;
  vv(3) = sini * doty + yp * cosi * doti;

  // Relativistic clock term; the group delay is not applied.
  xc(4) -= 2.0 * (xc(1) * vv(1) + xc(2) * vv(2) + xc(3) * vv(3)) / c_vel / c_vel;
}

// ---------------------------------------------------------------- GLONASS

t_ephGlo::t_ephGlo() : _state(6) {
  _state = 0.0;
  _iod = tb();
}

void t_ephGlo::read(const QStringList& lines) {
  _complete = lines.size() >= gloRecordLines;
  for (int il = 0; il < lines.size() && il < gloRecordLines; ++il) {
    t_lineReader in(lines[il]);
    if (il == 0) {
      _prn = in.word();
      const t_recordEpoch ep = readEpoch(in);
      // The epoch is UTC: count it as GPS time, then add the leap seconds.
      xuvTime t;
      t.set(ep.year, ep.month, ep.day, ep.hour, ep.minute, ep.second);
      _gpsWeek = t.gpsw();
      _gpsSeconds = t.gpssec();
      _leapSeconds = gnumleap(ep.year, ep.month, ep.day);
      _gpsSeconds += _leapSeconds;
      if (_gpsSeconds >= kSecPerWeek) {
        _gpsWeek += 1;
        _gpsSeconds -= kSecPerWeek;
      }
      _tau = -in.number();
      _gamma = in.number();
      _frameTime = in.number();
    } else if (il == 1) {
      _xPos = in.number();
      _xVel = in.number();
      _xAcc = in.number();
      _health = in.number();
    } else if (il == 2) {
      _yPos = in.number();
      _yVel = in.number();
      _yAcc = in.number();
      _frequencyNumber = in.number();
    } else {
      _zPos = in.number();
      _zVel = in.number();
      _zAcc = in.number();
      _age = in.number();
    }
    if (in.failed()) _complete = false;
  }
  restartFromRecord();
  _iod = tb();
}

void t_ephGlo::restartFromRecord() const {
  _stateTime = _gpsSeconds;
  _state.ReSize(6);
  _state(1) = _xPos * 1000.0;
  _state(2) = _yPos * 1000.0;
  _state(3) = _zPos * 1000.0;
  _state(4) = _xVel * 1000.0;
  _state(5) = _yVel * 1000.0;
  _state(6) = _zVel * 1000.0;
}

t_ephGlo::t_state t_ephGlo::glo_deriv(double /* tt */, const t_state& xv) {
  const double x = xv[0], y = xv[1], z = xv[2];
  const double vx = xv[3], vy = xv[4], vz = xv[5];

  const double rho = std::sqrt(x * x + y * y + z * z);
  const double t1 = -GM / (rho * rho * rho);
  const double t2 = 3.0 / 2.0 * C20 * (GM * AE * AE) / (rho * rho * rho * rho * rho);
  const double t3 = OMEGA * OMEGA;
  const double t4 = 2.0 * OMEGA;
  const double z2 = z * z * 5.0 / (rho * rho);

  return {vx,
          vy,
          vz,
          ((1.0 - z2) * t2 + t1 + t3) * x + t4 * vy,
          ((1.0 - z2) * t2 + t1 + t3) * y - t4 * vx,
          ((3.0 - z2) * t2 + t1) * z};
}

ColumnVector t_ephGlo::glo_deriv(double tt, const ColumnVector& xv) {
  const t_state d = glo_deriv(tt, t_state{xv(1), xv(2), xv(3), xv(4), xv(5), xv(6)});
  ColumnVector va(6);
  for (int k = 0; k < 6; ++k) va(k + 1) = d[k];
  return va;
}

void t_ephGlo::position(int GPSweek, double GPSweeks, ColumnVector& xc, ColumnVector& vv) const {
  if (xc.Nrows() < 4) xc.ReSize(4);
  if (vv.Nrows() < 3) vv.ReSize(3);

  double dt = GPSweeks - _stateTime;
  if (GPSweek != _gpsWeek) dt += (GPSweek - _gpsWeek) * kSecPerWeek;

  double tc = GPSweeks - _gpsSeconds;
  if (GPSweek != _gpsWeek) tc += (GPSweek - _gpsWeek) * kSecPerWeek;
  const double clock = _gamma * tc - _tau;

  // A time nearer to the record's own epoch than to the integrated state (the
  // state was moved away by a request from another day, say) starts again
  // from the record's state rather than integrating all the way back.
  const bool restart = std::fabs(tc) < std::fabs(dt);
  if (restart) dt = tc;

  // Too far from the integrated state (or not a number): integrate nothing
  // and give no orbit, as for a GPS record without one.
  if (!(std::fabs(dt) <= maxIntegrationDistance)) {
    for (int k = 1; k <= 3; ++k) {
      xc(k) = 0.0;
      vv(k) = 0.0;
    }
    xc(4) = clock;
    return;
  }
  if (restart) restartFromRecord();

  const int nSteps = int(std::fabs(dt) / nominalStep) + 1;
  const double step = dt / nSteps;
  // Integrated on a fixed-size copy: the vector form allocates per operation.
  t_state state;
  for (int k = 0; k < 6; ++k) state[k] = _state(k + 1);
  const auto deriv = [](double tt, const t_state& xv) { return glo_deriv(tt, xv); };
  for (int k = 0; k < nSteps; ++k) {
    state = rungeKutta4(_stateTime, state, step, deriv);
    _stateTime += step;
  }
  for (int k = 0; k < 6; ++k) _state(k + 1) = state[k];

  for (int k = 1; k <= 3; ++k) {
    xc(k) = state[k - 1];
    vv(k) = state[k + 2];
  }
  xc(4) = clock;
}

int t_ephGlo::IOD() const { return _iod; }

