// Small helpers of the tests and tools that run the server as a process: a
// reserved loopback port, an INI file of options, a whole file's bytes.
#ifndef WUX_TOOLS_PEERS_TESTFILES_H
#define WUX_TOOLS_PEERS_TESTFILES_H

#include <QByteArray>
#include <QMap>
#include <QString>

namespace peers {

// A loopback port reserved for this process until it ends: a socket is bound
// to it (address reuse on) and never listens. Connections to the port are
// refused and no other socket takes it (neither a bind to port 0 nor the local
// port of an outgoing connection), while a listener that reuses addresses, as
// every QTcpServer does, can still take it over, here or in a child process.
// 0 when no port could be bound.
quint16 freePort();
void writeConf(const QString& file, const QMap<QString, QString>& keys);
QByteArray readFile(const QString& file);  // empty when it cannot be read

}  // namespace peers

#endif
