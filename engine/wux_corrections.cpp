// Corrections of one satellite for one caster stream: broadcast minus precise
// orbit in the radial, along-track and cross-track axes of the broadcast
// orbit, with rates, and the clock correction, both in metres.
#include "engine/wux.h"
#include "engine/wuxrinex.h"
#include "engine/wuxsp3.h"
#include "gnss/ephemeris.h"
#include "gnss/wuxutils.h"

namespace {
constexpr double kSpeedOfLight = 299792458.0;  // m/s
constexpr double kSecPerWeek = 604800.0;

// Positions of the precise record (1-based).
constexpr int kRecPos = 1;     // X, Y, Z at T (m)
constexpr int kRecClock = 4;   // s
constexpr int kRecRel = 5;     // second-order relativistic effect (s)
constexpr int kRecOffset = 6;  // centre of mass to antenna phase centre (m)
constexpr int kRecDt = 11;     // s
constexpr int kRecPos2 = 12;   // X, Y, Z at T + dT (m)
}  // namespace

void t_wux::processSatellite(int p, const QString& refSys, bool CoM, t_eph* eph, int GPSweek,
                             double GPSweeks, const QString& prn, const NEWMAT::ColumnVector& rec,
                             ClockOrbit::SatData* sd, QString* outLine) {
  const double dT = rec(kRecDt);
  const bool transform = refSys != QLatin1String("IGS05");
  NEWMAT::ColumnVector rsw[2];
  NEWMAT::ColumnVector xc(4);  // broadcast position (m) and clock (s)
  NEWMAT::ColumnVector vv(3);  // broadcast velocity (m/s)
  double clockCorr = 0.0;      // m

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

    eph->position(week, secs, xc, vv);

    const int first = (k == 0) ? kRecPos : kRecPos2;
    NEWMAT::ColumnVector xyz = rec.Rows(first, first + 2);
    if (!CoM) xyz += rec.Rows(kRecOffset, kRecOffset + 2);
    if (transform) crdTrafo(week, xyz, refSys);

    const NEWMAT::ColumnVector rr = xc.Rows(1, 3);
    const NEWMAT::ColumnVector dx = rr - xyz;
    XYZ_to_RSW(rr, vv, dx, rsw[k]);

    if (k == 0) clockCorr = ((rec(kRecClock) + rec(kRecRel)) - xc(4)) * kSpeedOfLight;
  }

  sd->Id = prn.mid(1).toInt();
  sd->Iod = eph->IOD();
  sd->Clock.C0 = clockCorr;
  sd->Orbit.Radial = rsw[0](1);
  sd->Orbit.AlongTrack = rsw[0](2);
  sd->Orbit.CrossTrack = rsw[0](3);
  // Without a time increment there is no second position: the rates are unknown, sent as 0.
  if (dT != 0.0) {
    sd->Orbit.DotRadial = (rsw[1](1) - rsw[0](1)) / dT;
    sd->Orbit.DotAlongTrack = (rsw[1](2) - rsw[0](2)) / dT;
    sd->Orbit.DotCrossTrack = (rsw[1](3) - rsw[0](3)) / dT;
  }

  if (outLine) {
    *outLine = QString::asprintf("%c %d %.1f %s  %3d  %10.3f  %8.3f %8.3f %8.3f\n", ' ', GPSweek,
                                 GPSweeks, eph->prn().toLatin1().constData(), eph->IOD(),
                                 clockCorr, rsw[0](1), rsw[0](2), rsw[0](3));
  }

  // The files get the record as received, once per batch.
  if (p == 0) {
    if (_rnx) _rnx->write(GPSweek, GPSweeks, prn, rec);
    if (_sp3) _sp3->write(GPSweek, GPSweeks, prn, rec);
  }
}
