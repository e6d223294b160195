// One entry of the engine's ephemeris store: a satellite's newest broadcast
// ephemeris, the one it replaced, and the satellite's last precise record.
#ifndef WUX_ENGINE_EPHPAIR_H
#define WUX_ENGINE_EPHPAIR_H

#include <newmat.h>

#include "gnss/ephemeris.h"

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
};

#endif
