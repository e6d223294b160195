/*
 * Three helpers without shared state: one holds a port through a socket left open, the others
 * write and read whole files through Qt.
 */
#include "tools/peers/testfiles.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QFile>
#include <QSettings>

namespace peers {

quint16 freePort() {
  // Close-on-exec keeps the reserving socket out of programs this process starts.
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return 0;
  const int on = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 lets the system choose; getsockname then reads the choice back into addr.
  addr.sin_port = 0;
  socklen_t size = sizeof addr;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &size) != 0) {
    ::close(fd);
    return 0;
  }
  return ntohs(addr.sin_port);  // the socket stays open: the reservation
}

void writeConf(const QString& file, const QMap<QString, QString>& keys) {
  // Keys already in the file but not in the map stay; the destructor of s writes the changes out.
  QSettings s(file, QSettings::IniFormat);
  for (auto it = keys.begin(); it != keys.end(); ++it) s.setValue(it.key(), it.value());
}

QByteArray readFile(const QString& file) {
  QFile f(file);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

}  // namespace peers
