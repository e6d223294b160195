// Caster turns of one epoch batch: for each caster stream, in list order, the
// corrections of every satellite with an ephemeris, the correction lines, and
// the orbit-and-clock and code-bias messages sent in two writes.
#include <cmath>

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

void t_wux::processBatch(const t_epochBatch& batch) {
  QList<t_batchSat> sats;  // filled by the first turn
  for (int p = 0; p < _casters.size(); ++p) {
    casterTurn(p, _casters[p], batch, sats);
  }
}

// The store entry of a batch line, with the line's precise record stored in it
// by the first turn; null when the satellite has no ephemeris (or, in a later
// turn, had none in the first). Engine mutex held.
t_ephPair* t_wux::batchEntry(int p, const t_epochBatch& batch, int i, QList<t_batchSat>& sats) {
  if (p == 0) {
    t_batchSat sat;
    sat.prn = clkstream::satelliteId(batch.lines[i]);
    sat.id = clkstream::satelliteNumber(sat.prn);
    sat.gps = sat.prn.startsWith('G');
    sat.glonass = sat.prn.startsWith('R');
    sat.pair = _ephStore.value(sat.prn, nullptr);
    if (sat.pair) sat.pair->record = clkstream::preciseRecord(batch.lines[i]);
    sats.append(sat);
    return sat.pair;
  }
  if (i >= sats.size()) return nullptr;
  t_ephPair* pair = sats[i].pair;
  return pair && pair->record.Nrows() == clkstream::kRecordSize ? pair : nullptr;
}

void t_wux::casterTurn(int p, t_wuxcaster* caster, const t_epochBatch& batch,
                       QList<t_batchSat>& sats) {
  caster->openNoWait();  // never waits: a login under way takes the messages once accepted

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
  const t_customTurn customTurn(*this);

  for (int i = 0; i < batch.lines.size(); ++i) {
    QString line;
    ClockOrbit::SatData sd{};
    CodeBiasSat satBias{};
    {
      QMutexLocker lock(&_mutex);
      t_ephPair* pair = batchEntry(p, batch, i, sats);
      if (!pair || !pair->currentEph) continue;
      const t_batchSat& sat = sats[i];
      if (!sat.gps && !sat.glonass) continue;
      if (sat.gps && co.GpsSatCount >= ssr::kMaxGpsSats) continue;
      if (sat.glonass && co.GlonassSatCount >= ssr::kMaxGlonassSats) continue;

      processSatellite(p, refSys, CoM, pair->currentEph, batch.epoch.GPSweek,
                       batch.epoch.GPSweeks, sat.prn, pair->record, &sd,
                       wantLine ? &line : nullptr, &pair->broadcast);
      casterturn::fillCodeBias(satBias, sat.glonass, sat.id, pair->record);
    }
    const t_batchSat& sat = sats[i];

    if (wantLine) caster->printAscii(line);

    // Values outside their wire fields would be sent truncated: leave the
    // satellite out of this stream's messages (its correction line stays),
    // or only out of its code-bias messages when just a bias does not fit.
    if (!SatDataFits(sd)) {
      reportOutOfRange(_outOfRangeReported, "Corrections", sat.prn, sd.Iod);
      continue;
    }
    const int first = sat.glonass ? ssr::kGlonassFirstSat : 0;
    int& coCount = sat.glonass ? co.GlonassSatCount : co.GpsSatCount;
    co.Sat[first + coCount++] = sd;
    if (!CodeBiasSatFits(satBias)) {
      reportOutOfRange(_biasOutOfRangeReported, "Code biases", sat.prn, sd.Iod);
      continue;
    }
    int& biasCount = sat.glonass ? bias.GlonassSatCount : bias.GpsSatCount;
    bias.Sat[first + biasCount++] = satBias;
  }

  if (!caster->usedSocket() || co.GpsSatCount + co.GlonassSatCount == 0) return;

  char buffer[casterturn::kMessageBufferBytes];
  const int coBytes = MakeClockOrbit(&co, 0, 0, buffer, sizeof(buffer));
  if (coBytes > 0) caster->write(buffer, unsigned(coBytes), true);  // counted as it goes out
  const int biasBytes = MakeBias(&bias, 0, 0, buffer, sizeof(buffer));
  if (biasBytes > 0) caster->write(buffer, unsigned(biasBytes));
}

// One message per satellite until its ephemeris (issue of data) changes.
void t_wux::reportOutOfRange(QMap<QString, int>& reported, const char* what, const QString& prn,
                             int iod) {
  if (!firstReport(reported, prn, iod)) return;
  logQueued(what + QByteArray(" out of SSR range: ") + prn.toLatin1() + " left out");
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
