// RTCM 3 frames of a byte stream as a caster stand-in received it.
#ifndef WUX_TOOLS_PEERS_FRAMES_H
#define WUX_TOOLS_PEERS_FRAMES_H

#include <QByteArray>
#include <QList>

namespace peers {

// The intact frames in order; bytes that begin no intact frame are skipped
// (their number in *skippedBytes when given).
QList<QByteArray> framesOf(const QByteArray& stream, int* skippedBytes = nullptr);
int messageNumber(const QByteArray& frame);  // 0 for a frame too short to hold one

}  // namespace peers

#endif
