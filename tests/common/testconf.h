// Test helpers: point the running wuxApp at a fresh configuration file.
#ifndef WUX_TESTS_COMMON_TESTCONF_H
#define WUX_TESTS_COMMON_TESTCONF_H

#include <QCoreApplication>
#include <QDir>
#include <QMap>
#include <QSettings>
#include <QString>
#include <QTemporaryDir>
#include <QUuid>

#include "engine/wuxapp.h"

namespace testconf {

// A process-wide scratch folder, removed at exit.
inline QString scratchDir() {
  static QTemporaryDir dir(QDir::tempPath() + "/wux-test-XXXXXX");
  return dir.path();
}

inline QString uniqueName(const QString& stem) {
  return scratchDir() + "/" + stem + "-" + QUuid::createUuid().toString(QUuid::Id128) ;
}

// Writes an INI file with exactly these keys and makes it the configuration in use. The
// values go through the settings library, so blanks and commas are kept as given. An empty
// map leaves the file absent (the store then writes every default).
inline QString useConfig(const QMap<QString, QString>& keys = {}) {
  const QString name = uniqueName("conf") + ".ini";
  if (!keys.isEmpty()) {
    QSettings f(name, QSettings::IniFormat);
    for (auto it = keys.begin(); it != keys.end(); ++it) f.setValue(it.key(), it.value());
    f.sync();
  }
  qobject_cast<wuxApp*>(QCoreApplication::instance())->setConfFileName(name);
  return name;
}

}  // namespace testconf

#endif
