// SP3 orbit writer: an epoch line per epoch, one "P" line per satellite, and
// "EOF" when a file is closed, at its close epoch or when the writer is deleted.
#ifndef WUX_ENGINE_WUXSP3_H
#define WUX_ENGINE_WUXSP3_H

#include "engine/wuxoutf.h"

class wuxSP3 : public wuxoutf {
 public:
  wuxSP3(const QString& prefix, const QString& extension, const QString& path,
         const QString& interval, int sampling);
  ~wuxSP3() override;

  // Writes position xx(1..3) (m) and clock xx(4) (s) of the precise record as
  // received, preceded by an epoch line when the epoch is new. Returns 0 when
  // written, -1 when sampling skips the record.
  int write(int GPSweek, double GPSweeks, const QString& prn,
            const NEWMAT::ColumnVector& xx) override;

 protected:
  void writeHeader(const QDateTime& epoch) override;
  QByteArray trailer() const override;
  void closeFile() override;

 private:
  int _lastGPSweek;      // week of the last epoch line written
  double _lastGPSweeks;  // s, seconds of week of the last epoch line written
};

#endif
