/*
 * Binds the settings library to the running application's INI file and fills that file with
 * defaults when it holds no key. Each wuxSettings object asks the application for the file name,
 * so the name must be set before the first object is built. Construction may create the file;
 * destruction writes pending changes and then narrows the file's permissions again.
 */
#include "engine/wuxsettings.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "engine/wuxapp.h"

namespace {

// The cast gives null for a missing instance or another application type, and the name is then
// empty.
QString confFileOfApp() {
  auto* app = qobject_cast<wuxApp*>(QCoreApplication::instance());
  return app ? app->confFileName() : QString();
}

QList<QPair<QString, QString>> buildDefaults() {
  QList<QPair<QString, QString>> d = {
      {"proxyHost", ""}, {"proxyPort", ""}, {"logFile", ""}, {"fileAppend", "0"}, {"autoStart", "0"},
      {"ephHost", ""},   {"ephPort", ""},   {"ephEcho", ""},
      {"clkPort", ""},   {"inpEcho", ""},
  };
  // The number ties the keys to one stream: n = 3 gives outHost3, mountpoint_3 and refSys_3.
  // Readers build the same spellings, underscore included.
  for (int n = 1; n <= 10; ++n) {
    const QString N = QString::number(n);
    d.append(qMakePair("outHost" + N, QString("")));
    d.append(qMakePair("outPort" + N, QString("")));
    d.append(qMakePair("mountpoint_" + N, QString("")));
    d.append(qMakePair("password" + N, QString("")));
    d.append(qMakePair("refSys_" + N, QString("IGS05")));
    d.append(qMakePair("CoM_" + N, QString("0")));
    d.append(qMakePair("outFile_" + N, QString("")));
  }
  // Eph takes the place of the number for the caster built with ic 0.
  d += QList<QPair<QString, QString>>{{"outHostEph", ""}, {"outPortEph", ""}, {"mountpoint_Eph", ""}, {"passwordEph", ""},
            {"samplEph", "5"}};
  d += QList<QPair<QString, QString>>{{"trafo_dx", "0.0541"},   {"trafo_dy", "0.0502"},    {"trafo_dz", "-0.0538"},
            {"trafo_dxr", "-0.0002"}, {"trafo_dyr", "0.0001"},   {"trafo_dzr", "-0.0018"},
            {"trafo_ox", "0.000891"}, {"trafo_oy", "0.005390"},  {"trafo_oz", "-0.008712"},
            {"trafo_oxr", "0.000081"}, {"trafo_oyr", "0.000490"}, {"trafo_ozr", "-0.000792"},
            {"trafo_sc", "0.40"},     {"trafo_scr", "0.08"},     {"trafo_t0", "2000.0"}};
  d += QList<QPair<QString, QString>>{{"rnxPath", ""}, {"rnxIntr", "1 min"}, {"rnxSampl", "0"},
            {"sp3Path", ""}, {"sp3Intr", "10 min"}, {"sp3Sampl", "0"}};
  d.append(qMakePair(QString("startTab"), QString("0")));
  return d;
}

// Creates missing folders and an empty owner-only file, so that the settings
// library's atomic rewrite keeps those permissions from the first write on.
void prepareFile(const QString& fileName) {
  QFileInfo info(fileName);
  QDir().mkpath(info.absolutePath());
  if (!info.exists()) {
    QFile f(fileName);
    // NewOnly makes the open fail if the file has appeared since the check, so existing content is
    // not truncated.
    if (f.open(QIODevice::WriteOnly | QIODevice::NewOnly, QFile::ReadOwner | QFile::WriteOwner)) f.close();
  }
  wuxRestrictFilePermissions(fileName);
}

// Defaults go only into a file that is absent or could be read: a file that exists but
// cannot be read may hold options, which the defaults must not overwrite.
bool mayReceiveDefaults(const QString& fileName) {
  if (fileName.isEmpty()) return false;
  QFileInfo info(fileName);
  return !info.exists() || (info.isFile() && info.isReadable());
}

}  // namespace

const QList<QPair<QString, QString>>& wuxSettingsDefaults() {
  // Built once, on the first call; the returned reference stays valid afterwards.
  static const QList<QPair<QString, QString>> defaults = buildDefaults();
  return defaults;
}

void wuxRestrictFilePermissions(const QString& fileName) {
  // Only takes rights away: a file its owner made read-only stays so.
  const QFile::Permissions othersRights = QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup |
                                          QFile::ReadOther | QFile::WriteOther | QFile::ExeOther;
  const QFileInfo info(fileName);
  if (!info.isFile()) return;
  const QFile::Permissions p = info.permissions();
  // Mode 0644 becomes 0600 and 0444 becomes 0400.
  if (p & othersRights) QFile::setPermissions(fileName, p & ~othersRights);
}

wuxSettings::wuxSettings() : QSettings(confFileOfApp(), QSettings::IniFormat) {
  // One existing key is enough to keep all defaults out, so options absent from such a file read
  // as unset.
  if (allKeys().isEmpty() && mayReceiveDefaults(fileName())) {
    prepareFile(fileName());
    for (const auto& kv : wuxSettingsDefaults()) setValue(kv.first, kv.second);
    sync();
    wuxRestrictFilePermissions(fileName());
  }
}

wuxSettings::~wuxSettings() {
  // The base destructor would write pending changes only after this body, so they are written here
  // first and the permissions are checked on the resulting file.
  sync();
  wuxRestrictFilePermissions(fileName());
}
