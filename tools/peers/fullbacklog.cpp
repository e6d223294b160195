#include "tools/peers/fullbacklog.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace peers {

namespace {

constexpr int kMaxFillers = 16;
constexpr int kSettleMs = 200;  // a connect still in progress this long is held back

sockaddr_in loopback(quint16 port) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return a;
}

// Starts a non-blocking connect; true when it completed within kSettleMs.
bool connectCompletes(int fd, quint16 port) {
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
  const sockaddr_in a = loopback(port);
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&a), sizeof a) == 0) return true;
  pollfd p{fd, POLLOUT, 0};
  if (::poll(&p, 1, kSettleMs) <= 0) return false;
  int err = 0;
  socklen_t len = sizeof err;
  getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len);
  return err == 0;
}

}  // namespace

FullBacklogListener::~FullBacklogListener() {
  for (int fd : _fillers) ::close(fd);
  if (_listener >= 0) ::close(_listener);
}

quint16 FullBacklogListener::listen() {
  _listener = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a = loopback(0);
  if (_listener < 0 || ::bind(_listener, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
      ::listen(_listener, 0) != 0) {
    return 0;
  }
  socklen_t len = sizeof a;
  getsockname(_listener, reinterpret_cast<sockaddr*>(&a), &len);
  const quint16 port = ntohs(a.sin_port);
  // Connect until one connection no longer completes: the backlog is full.
  for (int i = 0; i < kMaxFillers; ++i) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) return 0;
    const bool completed = connectCompletes(fd, port);
    _fillers.push_back(fd);
    if (!completed) return port;
  }
  return 0;
}

}  // namespace peers
