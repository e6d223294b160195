// One entry of the engine's ephemeris store: the last few broadcast
// ephemerides received for a satellite, the one of them in use, and the
// satellite's last precise record. The entry chooses the ephemeris in use by
// the time of the clocks-and-orbits stream, so that a record dated far from
// the stream (a wrong year, a stray epoch line, a long pause) costs nothing
// real: it is held until the stream reaches it, and never displaces one that
// the stream is near.
#ifndef WUX_ENGINE_EPHPAIR_H
#define WUX_ENGINE_EPHPAIR_H

#include <memory>
#include <vector>

#include <newmat.h>

#include "gnss/ephemeris.h"

// The two newest epochs of the clocks-and-orbits stream (GPS time), by which
// the store dates the records it holds.
struct t_streamTime {
  static constexpr double kFar = 86400.0;  // s: records farther off are far
  bool known = false;                      // an epoch has come
  double newest = 0.0, before = 0.0;       // s since the GPS origin
  void add(int GPSweek, double GPSweeks);
  // Within kFar of the newest epoch; false before the first epoch.
  bool nearNewest(const t_eph& eph) const;
  // More than kFar from both epochs (from the newest while only one has
  // come); false before the first epoch. Two, so that one stray epoch line
  // cannot make the real records look far away.
  bool far(const t_eph& eph) const;
};

// Broadcast position and clock (m, s) and velocity (m/s) of one ephemeris at
// the two times of a batch (T and T + dT). Every caster turn of a batch asks
// for the same two evaluations: they are computed by the first turn and
// shared by the others. Reset whenever the ephemeris in use changes.
struct t_broadcastMemo {
  struct t_entry {
    bool valid = false;
    int week = 0;
    double secs = 0.0;
    double xc[4] = {0, 0, 0, 0};
    double vv[3] = {0, 0, 0};
  };
  const t_eph* eph = nullptr;  // the ephemeris the entries were evaluated with
  t_entry at[2];               // [0]: T, [1]: T + dT

  const t_entry* find(const t_eph* e, int k, int week, double secs) const {
    const t_entry& x = at[k];
    return eph == e && x.valid && x.week == week && x.secs == secs ? &x : nullptr;
  }
};

class t_ephPair {
 public:
  static constexpr int kHeld = 4;  // records held per satellite

  t_ephPair() = default;
  t_ephPair(const t_ephPair&) = delete;
  t_ephPair& operator=(const t_ephPair&) = delete;

  // Takes ownership of a record received. It is deleted at once when a held
  // record has its epoch, or when it is not newer than the one in use while
  // both are near the stream's newest epoch. Otherwise it is held, in place
  // of the oldest one received but the one in use once kHeld are held; then
  // the entry chooses.
  void take(t_eph* ep, const t_streamTime& stream);
  // Puts in use the newest held record near the stream's newest epoch (the
  // newest of all before the first epoch); keeps the one in use when none is
  // near.
  void choose(const t_streamTime& stream);
  // The newest record held when it is left out of use for being far from
  // the stream; null when it is in use or near the stream.
  const t_eph* passedOver(const t_streamTime& stream) const;
  int heldCount() const { return int(_held.size()); }

  NEWMAT::ColumnVector record;    // precise record (14 values, m and s); empty until filled
  t_eph* currentEph = nullptr;    // the held record in use; null while none has been near the stream
  t_eph* previousEph = nullptr;   // the held record currentEph replaced last, if still held
  t_broadcastMemo broadcast;      // evaluations of currentEph in the current batch

 private:
  void dropOldest();

  std::vector<std::unique_ptr<t_eph>> _held;  // owned, oldest received first
};

#endif
