// Clock RINEX 3.00 writer: one "AS" line per satellite and epoch.
#ifndef WUX_ENGINE_WUXRINEX_H
#define WUX_ENGINE_WUXRINEX_H

#include "engine/wuxoutf.h"

class wuxRinex : public wuxoutf {
 public:
  wuxRinex(const QString& prefix, const QString& extension, const QString& path,
           const QString& interval, int sampling);
  ~wuxRinex() override;

  // Writes the satellite clock xx(4) (s) of the precise record as received.
  // Returns 0 when written, -1 when sampling skips the record.
  int write(int GPSweek, double GPSweeks, const QString& prn,
            const NEWMAT::ColumnVector& xx) override;

 protected:
  void writeHeader(const QDateTime& epoch) override;
};

#endif
