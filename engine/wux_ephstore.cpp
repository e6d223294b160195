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

  // The upload never waits for a connection attempt; it runs without the lock.
  if (_casterEph) {
    _casterEph->openNoWait();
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
