// Corrections of one satellite for one caster stream: broadcast minus precise
// orbit in the radial, along-track and cross-track axes of the broadcast
// orbit, with rates, and the clock correction, both in metres.
#include <array>

#include "engine/wux.h"
#include "engine/wuxrinex.h"
#include "engine/wuxsp3.h"
#include "gnss/ephemeris.h"
#include "gnss/wuxutils.h"

namespace {
constexpr double kSpeedOfLight = 299792458.0;  // m/s

// Positions of the precise record (1-based).
constexpr int kRecPos = 1;     // X, Y, Z at T (m)
constexpr int kRecClock = 4;   // s
constexpr int kRecRel = 5;     // second-order relativistic effect (s)
constexpr int kRecOffset = 6;  // centre of mass to antenna phase centre (m)
constexpr int kRecDt = 11;     // s
constexpr int kRecPos2 = 12;   // X, Y, Z at T + dT (m)
}  // namespace

// Evaluates the broadcast ephemeris unless the memo holds the evaluation.
const t_broadcastMemo::t_entry& t_wux::broadcastAt(t_eph* eph, t_broadcastMemo* memo, int k,
                                                   int week, double secs) {
  if (memo) {
    if (const t_broadcastMemo::t_entry* hit = memo->find(eph, k, week, secs)) return *hit;
    if (memo->eph != eph) *memo = {eph, {}};
  }
  eph->position(week, secs, _xc, _vv);
  t_broadcastMemo::t_entry& e = memo ? memo->at[k] : _lastBroadcast;
  e = {true, week, secs, {_xc(1), _xc(2), _xc(3), _xc(4)}, {_vv(1), _vv(2), _vv(3)}};
  return e;
}

void t_wux::processSatellite(int p, const QString& refSys, bool CoM, t_eph* eph, int GPSweek,
                             double GPSweeks, const QString& prn, const NEWMAT::ColumnVector& rec,
                             ClockOrbit::SatData* sd, QString* outLine, t_broadcastMemo* memo) {
  const double dT = rec(kRecDt);
  const bool transform = refSys != QLatin1String("IGS05");
  t_vec3 rsw[2];
  double clockCorr = 0.0;  // m

  for (int k = 0; k < 2; ++k) {
    int week = GPSweek;
    double secs = GPSweeks;
    if (k == 1) {
      secs += dT;
      if (secs > kSecPerWeek) {
        week += 1;
        secs -= kSecPerWeek;
      }
    }

    const t_broadcastMemo::t_entry& b = broadcastAt(eph, memo, k, week, secs);

    const int first = (k == 0) ? kRecPos : kRecPos2;
    std::array<double, 3> xyz = {rec(first), rec(first + 1), rec(first + 2)};
    if (!CoM) {
      for (int i = 0; i < 3; ++i) xyz[i] += rec(kRecOffset + i);
    }
    if (transform) crdTrafo(week, xyz, refSys);

    const t_vec3 rr = {b.xc[0], b.xc[1], b.xc[2]};
    const t_vec3 dx = {rr[0] - xyz[0], rr[1] - xyz[1], rr[2] - xyz[2]};
    rsw[k] = XYZ_to_RSW(rr, {b.vv[0], b.vv[1], b.vv[2]}, dx);

    if (k == 0) clockCorr = ((rec(kRecClock) + rec(kRecRel)) - b.xc[3]) * kSpeedOfLight;
  }

  sd->Id = clkstream::satelliteNumber(prn);
  sd->Iod = eph->IOD();
  sd->Clock.C0 = clockCorr;
  sd->Orbit.Radial = rsw[0][0];
  sd->Orbit.AlongTrack = rsw[0][1];
  sd->Orbit.CrossTrack = rsw[0][2];
  // Without a time increment there is no second position: the rates are unknown, sent as 0.
  if (dT != 0.0) {
    sd->Orbit.DotRadial = (rsw[1][0] - rsw[0][0]) / dT;
    sd->Orbit.DotAlongTrack = (rsw[1][1] - rsw[0][1]) / dT;
    sd->Orbit.DotCrossTrack = (rsw[1][2] - rsw[0][2]) / dT;
  }

  if (outLine) {
    *outLine = QString::asprintf("%c %d %.1f %s  %3d  %10.3f  %8.3f %8.3f %8.3f\n", ' ', GPSweek,
                                 GPSweeks, eph->prn().toLatin1().constData(), eph->IOD(),
                                 clockCorr, rsw[0][0], rsw[0][1], rsw[0][2]);
  }

  // The files get the record as received, once per batch.
  if (p == 0) {
    if (_rnx) _rnx->write(GPSweek, GPSweeks, prn, rec);
    if (_sp3) _sp3->write(GPSweek, GPSweeks, prn, rec);
  }
}
