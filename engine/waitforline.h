// Line reader of the ephemeris client: one line from a socket used with blocking waits.
#ifndef WUX_ENGINE_WAITFORLINE_H
#define WUX_ENGINE_WAITFORLINE_H

#include <atomic>

#include <QByteArray>

class QTcpSocket;

// Longest line kept, line end included (bytes). RINEX navigation lines are 80
// characters; a longer line is dropped whole up to its line feed so that a
// server sending no line end cannot exhaust memory.
constexpr int kMaxLineLength = 4096;

// Waits for one whole line on the socket and returns it, line feed included.
// Returns an empty array when the connection is gone (a partial line is dropped)
// or, between waits of 10 ms, when *stopRequested becomes true. No overall
// time-out: a silent server that stays connected keeps the caller waiting.
QByteArray waitForLine(QTcpSocket* socket, const std::atomic<bool>* stopRequested = nullptr);

#endif
