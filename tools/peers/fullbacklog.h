// A loopback port that takes no connection: a listening socket that is never
// accepted from and whose backlog is already full, so that a client's connect
// stays in progress until the client gives up (a caster that is overloaded).
#ifndef WUX_TOOLS_PEERS_FULLBACKLOG_H
#define WUX_TOOLS_PEERS_FULLBACKLOG_H

#include <vector>

#include <QtGlobal>

namespace peers {

class FullBacklogListener {
 public:
  FullBacklogListener() = default;
  ~FullBacklogListener();
  FullBacklogListener(const FullBacklogListener&) = delete;
  FullBacklogListener& operator=(const FullBacklogListener&) = delete;

  // Listens on 127.0.0.1 and fills the backlog; returns the port, 0 on failure
  // (also when a further connection could still complete).
  quint16 listen();

 private:
  int _listener = -1;
  std::vector<int> _fillers;  // connected clients that are never accepted
};

}  // namespace peers

#endif
