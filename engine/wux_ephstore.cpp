// Ephemeris store: every ephemeris received is uploaded on the ephemeris
// stream, then kept when it is newer than the satellite's current one and not
// dated far from the clocks-and-orbits stream.
#include <cmath>

#include <QMutexLocker>

#include "engine/wux.h"
#include "engine/wuxcaster.h"
#include "gnss/ephemeris.h"

namespace {
constexpr int kEphMessageBufferBytes = 80;  // holds a framed 1019 (67) or 1020 (51)
constexpr double kSecPerWeek = 604800.0;

double sinceOrigin(int GPSweek, double GPSweeks) { return GPSweek * kSecPerWeek + GPSweeks; }
}  // namespace

void t_streamTime::add(int GPSweek, double GPSweeks) {
  before = known ? newest : sinceOrigin(GPSweek, GPSweeks);
  newest = sinceOrigin(GPSweek, GPSweeks);
  known = true;
}

bool t_streamTime::far(int GPSweek, double GPSweeks) const {
  const double t = sinceOrigin(GPSweek, GPSweeks);
  // Written so that a time that is not a number counts as far.
  return known && !(std::fabs(t - newest) <= kFar) && !(std::fabs(t - before) <= kFar);
}

bool t_wux::farFromStream(const t_eph* eph) const {
  return _streamTime.far(eph->gpsWeek(), eph->gpsSeconds());
}

// One message per satellite until the far record's epoch changes.
void t_wux::reportFarEph(const QString& prn, int GPSweek, double GPSweeks) {
  if (!firstReport(_farEphReported, prn, QPair<int, double>(GPSweek, GPSweeks))) return;
  slotMessage("Ephemeris far from stream epoch: " + prn.toLatin1() + " ignored");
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
  // A record dated far from the stream (a wrong year, say) is left out; a
  // current one that is (taken before the first epoch) gives way to any other.
  if (farFromStream(ep)) {
    lock.unlock();
    reportFarEph(ep->prn(), ep->gpsWeek(), ep->gpsSeconds());
    delete ep;
    return;
  }
  t_ephPair*& pair = _ephStore[ep->prn()];
  if (!pair) pair = new t_ephPair;
  if (!pair->currentEph) {
    pair->currentEph = ep;
  } else if (ep->isNewerThan(pair->currentEph) || farFromStream(pair->currentEph)) {
    delete pair->previousEph;
    pair->previousEph = pair->currentEph;
    pair->currentEph = ep;
    pair->broadcast = {};
  } else {
    delete ep;
  }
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
