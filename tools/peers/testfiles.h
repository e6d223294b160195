// Small helpers of the tests and tools that run the server as a process: a
// free loopback port, an INI file of options, a whole file's bytes.
#ifndef WUX_TOOLS_PEERS_TESTFILES_H
#define WUX_TOOLS_PEERS_TESTFILES_H

#include <QByteArray>
#include <QMap>
#include <QString>

namespace peers {

quint16 freePort();  // a loopback port that was free a moment ago
void writeConf(const QString& file, const QMap<QString, QString>& keys);
QByteArray readFile(const QString& file);  // empty when it cannot be read

}  // namespace peers

#endif
