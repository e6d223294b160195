/*
 * Cuts a received byte stream into RTCM 3 frames and reads their message numbers.
 */
#include "tools/peers/frames.h"

#include "gnss/rtcm3frame.h"

namespace peers {

QList<QByteArray> framesOf(const QByteArray& stream, int* skippedBytes) {
  QList<QByteArray> out;
  const auto* b = reinterpret_cast<const unsigned char*>(stream.constData());
  const size_t size = size_t(stream.size());
  int skipped = 0;
  for (size_t p = 0; p < size;) {
    const int len = rtcm3FrameLength(b + p, size - p);
    if (len > 0 && rtcm3FrameIntact(b + p, size - p)) {
      out << stream.mid(qsizetype(p), len);
      p += size_t(len);
    } else {
      ++skipped;
      // Moves on by a single byte, so a frame that starts inside damaged data is still found.
      ++p;
    }
  }
  if (skippedBytes) *skippedBytes = skipped;
  return out;
}

int messageNumber(const QByteArray& frame) {
  if (frame.size() < 5) return 0;
  // The 12-bit number follows the 3-byte frame header: bytes 3E D0 give 0x3ED, which is 1005.
  return (uchar(frame[3]) << 4) | (uchar(frame[4]) >> 4);
}

}  // namespace peers
