// Shared pieces of the engine tests: access to the engine's internals, the
// example broadcast records, and small file and wait helpers.
#ifndef WUX_TESTS_ENGINE_TEST_WUX_SUPPORT_H
#define WUX_TESTS_ENGINE_TEST_WUX_SUPPORT_H

#include <ostream>

#include <QByteArray>
#include <QFile>
#include <QList>
#include <QMutexLocker>
#include <QString>
#include <QStringList>
#include <QTcpServer>

#include <newmat.h>

#include "engine/wux.h"
#include "gnss/ephemeris.h"
#include "tests/common/examplerecords.h"

// Readable failure output for Qt texts.
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }
inline void PrintTo(const QByteArray& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

// Calls into the engine's private operations, as the engine thread or the
// main thread would.
struct t_wuxTestAccess {
  static void newEph(t_wux& w, t_eph* ep, int nBytes) { w.slotNewEph(ep, nBytes); }
  // An epoch line of the clocks-and-orbits stream, read as the engine thread reads it.
  static void epochLine(t_wux& w, const QByteArray& line) {
    w._clkLine = line;
    w.readEpoch();
  }
  static void processBatch(t_wux& w, const t_epochBatch& b) { w.processBatch(b); }
  // The stop request of t_wux::stop, made from the engine thread itself.
  static void requestStop(t_wux& w) { w._stopRequested = true; }
  static void crdTrafo(t_wux& w, int week, NEWMAT::ColumnVector& xyz, const QString& sys) {
    w.crdTrafo(week, xyz, sys);
  }
  static void processSatellite(t_wux& w, int p, const QString& refSys, bool CoM, t_eph* eph,
                               int week, double sec, const QString& prn,
                               const NEWMAT::ColumnVector& rec, ClockOrbit::SatData* sd,
                               QString& line) {
    w.processSatellite(p, refSys, CoM, eph, week, sec, prn, rec, sd, &line);
  }
  // Store entry of a satellite: current ephemeris, previous one and record size.
  struct Entry {
    bool present = false;
    const t_eph* current = nullptr;
    const t_eph* previous = nullptr;
    int recordSize = 0;
  };
  static Entry entry(t_wux& w, const QString& prn) {
    QMutexLocker lock(&w._mutex);
    Entry e;
    const t_ephPair* pair = w._ephStore.value(prn, nullptr);
    if (!pair) return e;
    e.present = true;
    e.current = pair->currentEph;
    e.previous = pair->previousEph;
    e.recordSize = pair->record.Nrows();
    return e;
  }
  // Satellite ids of the store's entries, sorted.
  static QStringList storedIds(t_wux& w) {
    QMutexLocker lock(&w._mutex);
    return w._ephStore.keys();
  }
  // Port the clocks-and-orbits server listens on (0 when it could not listen).
  static quint16 clkPort(const t_wux& w) {
    return w._clkServer->isListening() ? w._clkServer->serverPort() : 0;
  }
  static int casterCount(const t_wux& w) { return int(w._casters.size()); }
  static bool hasEphCaster(const t_wux& w) { return w._casterEph != nullptr; }
};

namespace wuxtest {

// The example records (G32: week 1489, 216000 s; R04: UTC 2008-07-22 08:15:14).
using ::gloExampleRecord;
using ::gpsExampleRecord;

// The record with its id replaced (e.g. "G05") and, when given, its epoch line
// fields replaced by `epoch` ("2008 07 22 14 00 00").
inline QStringList withId(QStringList rec, const QString& prn, const QString& epoch = {}) {
  rec[0] = prn + rec[0].mid(3);
  if (!epoch.isEmpty()) rec[0] = rec[0].left(4) + epoch + rec[0].mid(23);
  return rec;
}

// A broadcast ephemeris on a fixed point: position (26000 km, 0, 0), velocity
// along Y, so radial = X, along-track = Y and cross-track = Z. It records the
// times it is asked for.
class t_ephFixed : public t_eph {
 public:
  explicit t_ephFixed(const QString& prn, int iod = 80, int week = 0) : _iod(iod) {
    _prn = prn;
    _gpsWeek = week;
  }
  void position(int week, double sec, NEWMAT::ColumnVector& xc,
                NEWMAT::ColumnVector& vv) const override {
    calls.append({week, sec});
    xc.ReSize(4);
    vv.ReSize(3);
    xc << 26.0e6 << 0.0 << 0.0 << 1.0e-4;
    vv << 0.0 << 3000.0 << 0.0;
  }
  void read(const QStringList&) override {}
  int IOD() const override { return _iod; }
  int RTCM3(unsigned char*) const override { return 0; }
  bool RTCM3Fits() const override { return true; }

  mutable QList<QPair<int, double>> calls;

 private:
  int _iod;
};

template <class T>
inline T* ephemeris(const QStringList& lines) {
  T* eph = new T;
  eph->read(lines);
  return eph;
}

inline QByteArray readAll(const QString& name) {
  QFile f(name);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

}  // namespace wuxtest

#endif
