// Ephemeris store: every ephemeris received is uploaded on the ephemeris
// stream, then kept when it is newer than the satellite's current one.
#include <QMutexLocker>

#include "engine/wux.h"
#include "engine/wuxcaster.h"
#include "gnss/ephemeris.h"

namespace {
constexpr int kEphMessageBufferBytes = 80;  // holds a framed 1019 (67) or 1020 (51)
}

void t_wux::slotNewEph(t_eph* ep, int nBytes) {
  emit newEphBytes(nBytes);
  if (!ep) return;

  // The upload may block on a connection attempt: it runs without the lock.
  if (_casterEph && fitsEphMessage(*ep)) {
    _casterEph->open();
    unsigned char buffer[kEphMessageBufferBytes];
    const int len = ep->RTCM3(buffer);
    if (len > 0) {
      _casterEph->write(reinterpret_cast<char*>(buffer), unsigned(len));
      emit newOutEphBytes(len);
    }
  }

  QMutexLocker lock(&_mutex);
  t_ephPair*& pair = _ephStore[ep->prn()];
  if (!pair) pair = new t_ephPair;
  if (!pair->currentEph) {
    pair->currentEph = ep;
  } else if (ep->isNewerThan(pair->currentEph)) {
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
  const QString prn = ep.prn();
  const int iod = ep.IOD();
  const auto it = _ephOutOfRangeReported.constFind(prn);
  if (it == _ephOutOfRangeReported.constEnd() || it.value() != iod) {
    _ephOutOfRangeReported[prn] = iod;
    slotMessage("Ephemeris out of RTCM range: " + prn.toLatin1() + " IOD " + QByteArray::number(iod) +
                " not uploaded");
  }
  return false;
}
