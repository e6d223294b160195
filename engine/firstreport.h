// Messages given once per satellite until the value they concern (an issue of
// data, a record epoch) changes.
#ifndef WUX_ENGINE_FIRSTREPORT_H
#define WUX_ENGINE_FIRSTREPORT_H

#include <QMap>
#include <QString>

// True when prn's message about value is not yet given, and notes it as given.
// The map holds one entry per satellite.
template <typename V>
bool firstReport(QMap<QString, V>& reported, const QString& prn, const V& value) {
  const auto it = reported.constFind(prn);
  if (it != reported.constEnd() && it.value() == value) return false;
  reported[prn] = value;
  return true;
}

#endif
