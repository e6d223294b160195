// Ephemeris store: every ephemeris received is uploaded on the ephemeris
// stream, then held by its satellite's entry, which chooses the one in use by
// the time of the clocks-and-orbits stream (see ephpair.h).
#include <QList>
#include <QMutexLocker>

#include "engine/wux.h"
#include "engine/wuxcaster.h"
#include "gnss/ephemeris.h"

namespace {
constexpr int kEphMessageBufferBytes = 80;  // holds a framed 1019 (67) or 1020 (51)
}  // namespace

// Every entry chooses by the new epoch. A record that the newer-than rule
// would put in use but that is far from the stream is reported.
void t_wux::streamEpoch(int GPSweek, double GPSweeks) {
  struct t_far {
    QString prn;
    int GPSweek;
    double GPSweeks;
  };
  QList<t_far> far;
  {
    QMutexLocker lock(&_mutex);
    _streamTime.add(GPSweek, GPSweeks);
    for (auto it = _ephStore.begin(); it != _ephStore.end(); ++it) {
      it.value()->choose(_streamTime);
      if (const t_eph* eph = it.value()->passedOver(_streamTime)) {
        far.append({it.key(), eph->gpsWeek(), eph->gpsSeconds()});
      }
    }
  }
  for (const t_far& f : far) reportFarEph(f.prn, f.GPSweek, f.GPSweeks);
}

// One message per satellite until the far record's epoch changes (engine thread).
void t_wux::reportFarEph(const QString& prn, int GPSweek, double GPSweeks) {
  if (!firstReport(_farEphReported, prn, QPair<int, double>(GPSweek, GPSweeks))) return;
  logQueued("Ephemeris far from stream epoch: " + prn.toLatin1() + " ignored");
}

void t_wux::slotNewEph(t_eph* ep, int nBytes) {
  emit newEphBytes(nBytes);
  if (!ep) return;

  // The upload never waits for a connection attempt; it runs without the lock.
  if (_casterEph && fitsEphMessage(*ep)) {
    _casterEph->openNoWait();
    unsigned char buffer[kEphMessageBufferBytes];
    const int len = ep->RTCM3(buffer);
    if (len > 0) {
      _casterEph->write(reinterpret_cast<char*>(buffer), unsigned(len), true);  // counted as it goes out
    }
  }

  QMutexLocker lock(&_mutex);
  t_ephPair*& pair = _ephStore[ep->prn()];
  if (!pair) pair = new t_ephPair;
  pair->take(ep, _streamTime);
}

// A value outside its field would go out as its low bits, a wrong ephemeris
// with a valid CRC: such an ephemeris is not uploaded (the store still takes
// it). One message per satellite until its issue of data changes.
bool t_wux::fitsEphMessage(const t_eph& ep) {
  if (ep.RTCM3Fits()) return true;
  const int iod = ep.IOD();
  if (firstReport(_ephOutOfRangeReported, ep.prn(), iod)) {
    slotMessage("Ephemeris out of RTCM range: " + ep.prn().toLatin1() + " IOD " + QByteArray::number(iod) +
                " not uploaded");
  }
  return false;
}
