/*
 * Keeps a satellite's received ephemerides and picks the one in use by distance from the newest
 * stream epoch. A record that passes the tests in take() joins _held, may push out an older one,
 * and choose() then runs. currentEph and previousEph are plain pointers into _held, which owns the
 * records.
 */
#include "engine/ephpair.h"

#include <cmath>

#include "gnss/wuxutils.h"

namespace {
// Week 1900 at 604790 s and week 1901 at 10 s come out 20 s apart.
double sinceOrigin(int GPSweek, double GPSweeks) { return GPSweek * kSecPerWeek + GPSweeks; }
double sinceOrigin(const t_eph& eph) { return sinceOrigin(eph.gpsWeek(), eph.gpsSeconds()); }

// Written so that a time that is not a number is never within.
bool within(double t, double epoch) { return std::fabs(t - epoch) <= t_streamTime::kFar; }

bool sameEpoch(const t_eph& a, const t_eph& b) {
  return a.gpsWeek() == b.gpsWeek() && a.gpsSeconds() == b.gpsSeconds();
}
}  // namespace

void t_streamTime::add(int GPSweek, double GPSweeks) {
  const double t = sinceOrigin(GPSweek, GPSweeks);
  before = known ? newest : t;
  newest = t;
  known = true;
}

bool t_streamTime::nearNewest(const t_eph& eph) const { return known && within(sinceOrigin(eph), newest); }

bool t_streamTime::far(const t_eph& eph) const {
  const double t = sinceOrigin(eph);
  return known && !within(t, newest) && !within(t, before);
}

void t_ephPair::take(t_eph* ep, const t_streamTime& stream) {
  // Owned before the tests, so both early returns delete the record.
  std::unique_ptr<t_eph> owned(ep);
  for (const auto& h : _held) {
    if (sameEpoch(*h, *ep)) return;
  }
  if (currentEph && stream.nearNewest(*currentEph) && stream.nearNewest(*ep) &&
      !ep->isNewerThan(currentEph)) {
    return;
  }
  _held.push_back(std::move(owned));
  if (heldCount() > kHeld) dropOldest();
  choose(stream);
}

void t_ephPair::choose(const t_streamTime& stream) {
  t_eph* best = nullptr;
  for (const auto& h : _held) {
    if (stream.known && !stream.nearNewest(*h)) continue;
    if (!best || h->isNewerThan(best)) best = h.get();
  }
  if (!best || best == currentEph) return;
  previousEph = currentEph;
  currentEph = best;
  // Entries are matched by the ephemeris address, which a later record could reuse after an erase.
  broadcast = {};
}

const t_eph* t_ephPair::passedOver(const t_streamTime& stream) const {
  const t_eph* newest = nullptr;
  for (const auto& h : _held) {
    if (!newest || h->isNewerThan(newest)) newest = h.get();
  }
  return newest && newest != currentEph && stream.far(*newest) ? newest : nullptr;
}

// The one in use is never dropped.
void t_ephPair::dropOldest() {
  for (auto it = _held.begin(); it != _held.end(); ++it) {
    // At most one entry is skipped, so the record just appended is never the one dropped.
    if (it->get() == currentEph) continue;
    if (it->get() == previousEph) previousEph = nullptr;
    _held.erase(it);
    return;
  }
}
