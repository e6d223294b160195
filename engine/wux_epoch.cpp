// Caster turns of one epoch batch: for each caster stream, in list order, the
// corrections of every satellite with an ephemeris, the correction lines, and
// the orbit-and-clock and code-bias messages sent in two writes.
#include <cmath>

#include <QMetaObject>
#include <QMutexLocker>

#include "engine/wux.h"
#include "engine/wuxcaster.h"
#include "gnss/ephemeris.h"
#include "gnss/timeutils.h"

namespace casterturn {

namespace {
constexpr double kSecPerDay = 86400.0;
constexpr int kMoscowOffset = 10800;  // s, Moscow time is UTC + 3 h
constexpr int kMessageBufferBytes = 2048;

// Code-bias signal types and the factors applied to P1-P2.
struct t_biasDef {
  int type;
  double factorP1P2;  // times P1-P2
  bool addP1C1;       // plus P1-C1
};
constexpr t_biasDef kGpsBiases[3] = {{2, 1.54572778, false}, {0, 1.54572778, true},
                                     {11, 2.54572778, false}};
constexpr t_biasDef kGlonassBiases[3] = {{1, 1.53125, false}, {0, 1.53125, true},
                                         {3, 2.53125, false}};
constexpr int kRecP1C1 = 9;
constexpr int kRecP1P2 = 10;
}  // namespace

int gpsEpoch(double GPSweeks) { return int(GPSweeks); }

int glonassEpoch(double GPSweeks, int year, int month, int day) {
  const int secOfDay = int(std::fmod(GPSweeks, kSecPerDay));
  int tod = (secOfDay - gnumleap(year, month, day) + kMoscowOffset) % int(kSecPerDay);
  if (tod < 0) tod += int(kSecPerDay);
  return tod;
}

void fillCodeBias(CodeBiasSat& sat, bool glonass, int id, const NEWMAT::ColumnVector& rec) {
  const t_biasDef* defs = glonass ? kGlonassBiases : kGpsBiases;
  const double p1c1 = rec(kRecP1C1);
  const double p1p2 = rec(kRecP1P2);
  sat.Id = id;
  sat.BiasCount = 3;
  for (int k = 0; k < 3; ++k) {
    sat.Biases[k].Type = defs[k].type;
    sat.Biases[k].Value = float(defs[k].factorP1P2 * p1p2 + (defs[k].addP1C1 ? p1c1 : 0.0));
  }
}

}  // namespace casterturn

namespace {
// Satellite number of an id such as "G05".
int satNumber(const QString& prn) { return prn.mid(1).toInt(); }
}  // namespace

void t_wux::processBatch(const t_epochBatch& batch) {
  QList<QString> ids;  // satellite id of each line, filled by the first turn
  QList<bool> stored;  // whether the first turn stored the line's precise record
  for (int p = 0; p < _casters.size(); ++p) {
    casterTurn(p, _casters[p], batch, ids, stored);
  }
}

void t_wux::casterTurn(int p, t_wuxcaster* caster, const t_epochBatch& batch,
                       QList<QString>& ids, QList<bool>& stored) {
  caster->open();  // may block on a connection attempt: never under the lock

  ClockOrbit co{};
  CodeBias bias{};
  co.GpsEpoch = bias.GpsEpoch = casterturn::gpsEpoch(batch.epoch.GPSweeks);
  co.GlonassEpoch = bias.GlonassEpoch = casterturn::glonassEpoch(
      batch.epoch.GPSweeks, batch.epoch.year, batch.epoch.month, batch.epoch.day);
  co.HasClock = 1;
  co.HasOrbit = 1;

  const QString refSys = caster->crdTrafo();
  const bool CoM = caster->CoM();
  const bool wantLine = caster->hasOutFile();  // the line is formatted only for a file

  for (int i = 0; i < batch.lines.size(); ++i) {
    QString prn;
    NEWMAT::ColumnVector rec;
    QString line;
    ClockOrbit::SatData sd{};
    int iod = 0;
    {
      QMutexLocker lock(&_mutex);
      t_eph* eph = nullptr;
      if (p == 0) {
        prn = clkstream::satelliteId(batch.lines[i]);
        ids.append(prn);
        stored.append(false);
        t_ephPair* pair = _ephStore.value(prn, nullptr);
        if (pair) {
          rec = clkstream::preciseRecord(batch.lines[i]);
          pair->record = rec;
          stored[i] = true;
          eph = pair->currentEph;
        }
      } else if (i < ids.size()) {
        prn = ids[i];
        t_ephPair* pair = _ephStore.value(prn, nullptr);
        if (stored[i] && pair && pair->record.Nrows() == clkstream::kRecordSize) {
          rec = pair->record;
          eph = pair->currentEph;
        }
      }
      if (!eph) continue;

      const bool gps = prn.startsWith('G');
      const bool glonass = prn.startsWith('R');
      if (!gps && !glonass) continue;
      if (gps && co.GpsSatCount >= ssr::kMaxGpsSats) continue;
      if (glonass && co.GlonassSatCount >= ssr::kMaxGlonassSats) continue;

      processSatellite(p, refSys, CoM, eph, batch.epoch.GPSweek, batch.epoch.GPSweeks, prn, rec,
                       &sd, wantLine ? &line : nullptr);
      iod = sd.Iod;
    }

    if (wantLine) caster->printAscii(line);

    // Values outside their wire fields would be sent truncated: leave the
    // satellite out of this stream's messages (its correction line stays).
    if (!SatDataFits(sd)) {
      reportOutOfRange(prn, iod);
      continue;
    }
    const bool glonass = prn.startsWith('R');
    const int idx = glonass ? ssr::kGlonassFirstSat + co.GlonassSatCount++ : co.GpsSatCount++;
    co.Sat[idx] = sd;
    if (glonass) ++bias.GlonassSatCount;
    else ++bias.GpsSatCount;
    casterturn::fillCodeBias(bias.Sat[idx], glonass, satNumber(prn), rec);
  }

  if (!caster->usedSocket() || co.GpsSatCount + co.GlonassSatCount == 0) return;

  char buffer[casterturn::kMessageBufferBytes];
  const int coBytes = MakeClockOrbit(&co, 0, 0, buffer, sizeof(buffer));
  if (coBytes > 0) {
    emitOutBytes(caster->ic(), coBytes);
    caster->write(buffer, unsigned(coBytes));
  }
  const int biasBytes = MakeBias(&bias, 0, 0, buffer, sizeof(buffer));
  if (biasBytes > 0) caster->write(buffer, unsigned(biasBytes));
}

// One message per satellite until its ephemeris (issue of data) changes.
void t_wux::reportOutOfRange(const QString& prn, int iod) {
  const auto it = _outOfRangeReported.constFind(prn);
  if (it != _outOfRangeReported.constEnd() && it.value() == iod) return;
  _outOfRangeReported[prn] = iod;
  const QByteArray msg = "Corrections out of SSR range: " + prn.toLatin1() + " left out";
  QMetaObject::invokeMethod(this, "slotMessage", Qt::QueuedConnection, Q_ARG(QByteArray, msg));
}

void t_wux::emitOutBytes(int ic, int nBytes) {
  switch (ic) {
    case 1: emit newOutBytes1(nBytes); break;
    case 2: emit newOutBytes2(nBytes); break;
    case 3: emit newOutBytes3(nBytes); break;
    case 4: emit newOutBytes4(nBytes); break;
    case 5: emit newOutBytes5(nBytes); break;
    case 6: emit newOutBytes6(nBytes); break;
    case 7: emit newOutBytes7(nBytes); break;
    case 8: emit newOutBytes8(nBytes); break;
    case 9: emit newOutBytes9(nBytes); break;
    case 10: emit newOutBytes10(nBytes); break;
    default: break;
  }
}
