/*
 * Assembles a line byte by byte from the socket's buffer, blocking briefly when that is empty.
 */
#include "engine/waitforline.h"

#include <QTcpSocket>

namespace {
constexpr int kDataWait = 10;  // ms
}

QByteArray waitForLine(QTcpSocket* socket, const std::atomic<bool>* stopRequested) {
  QByteArray line;
  bool overlong = false;  // dropping the rest of a line longer than kMaxLineLength
  for (;;) {
    char ch = 0;
    // Buffered bytes come before the connection check, so complete lines received before a
    // disconnect are still returned.
    if (socket->bytesAvailable() > 0 && socket->getChar(&ch)) {
      if (!overlong) {
        line.append(ch);
      }
      if (ch == '\n') {
        if (!overlong) {
          return line;
        }
        overlong = false;
        continue;
      }
      // Tested after the line feed, so 4096 bytes including it still pass.
      if (line.size() >= kMaxLineLength) {
        line.clear();
        overlong = true;
      }
      continue;
    }
    if (socket->state() != QAbstractSocket::ConnectedState) {
      return QByteArray();
    }
    if (stopRequested && stopRequested->load()) {
      return QByteArray();
    }
    socket->waitForReadyRead(kDataWait);
  }
}
