// One entry of the engine's ephemeris store: a satellite's newest broadcast
// ephemeris, the one it replaced, and the satellite's last precise record.
#ifndef WUX_ENGINE_EPHPAIR_H
#define WUX_ENGINE_EPHPAIR_H

#include <newmat.h>

#include "gnss/ephemeris.h"

// Broadcast position and clock (m, s) and velocity (m/s) of one ephemeris at
// the two times of a batch (T and T + dT). Every caster turn of a batch asks
// for the same two evaluations: they are computed by the first turn and
// shared by the others. Reset whenever the ephemeris is replaced.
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
  t_ephPair() = default;
  ~t_ephPair() {
    delete currentEph;
    delete previousEph;
  }
  t_ephPair(const t_ephPair&) = delete;
  t_ephPair& operator=(const t_ephPair&) = delete;

  NEWMAT::ColumnVector record;    // precise record (14 values, m and s); empty until filled
  t_eph* currentEph = nullptr;    // owned; newest ephemeris, never null once stored
  t_eph* previousEph = nullptr;   // owned; the ephemeris currentEph replaced last
  t_broadcastMemo broadcast;      // evaluations of currentEph in the current batch
};

#endif
