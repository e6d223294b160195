/*
 * Helpers for tests that need a port number, an INI file or a file's contents.
 */
#include "tools/peers/testfiles.h"

#include <QFile>
#include <QHostAddress>
#include <QSettings>
#include <QTcpServer>

namespace peers {

quint16 freePort() {
  QTcpServer s;
  // The port is released on return, so another process can take it before the caller does.
  s.listen(QHostAddress::LocalHost, 0);
  return s.serverPort();
}

void writeConf(const QString& file, const QMap<QString, QString>& keys) {
  QSettings s(file, QSettings::IniFormat);
  // Keys already in the file and not named here stay.
  for (auto it = keys.begin(); it != keys.end(); ++it) s.setValue(it.key(), it.value());
}

QByteArray readFile(const QString& file) {
  QFile f(file);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

}  // namespace peers
