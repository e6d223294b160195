// Test helpers: point the running wuxApp at a fresh configuration file.
#ifndef WUX_TESTS_COMMON_TESTCONF_H
#define WUX_TESTS_COMMON_TESTCONF_H

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QMap>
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

// Writes an INI file with exactly these keys ([General]) and makes it the configuration
// in use. An empty map leaves the file absent (the store then writes every default).
inline QString useConfig(const QMap<QString, QString>& keys = {}) {
  const QString name = uniqueName("conf") + ".ini";
  if (!keys.isEmpty()) {
    QFile f(name);
    if (f.open(QIODevice::WriteOnly | QIODevice::Text)) {
      f.write("[General]\n");
      for (auto it = keys.begin(); it != keys.end(); ++it) {
        f.write((it.key() + "=" + it.value() + "\n").toUtf8());
      }
    }
  }
  qobject_cast<wuxApp*>(QCoreApplication::instance())->setConfFileName(name);
  return name;
}

}  // namespace testconf

#endif
