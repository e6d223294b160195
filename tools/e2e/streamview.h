// Readable lines of a recorded RTCM 3 stream: ephemeris messages 1019 and 1020
// through the stream converter's decoder, SSR messages 1057 to 1068 through the
// SSR decoder; other frames by number and length.
#ifndef WUX_TOOLS_E2E_STREAMVIEW_H
#define WUX_TOOLS_E2E_STREAMVIEW_H

#include <QByteArray>
#include <QStringList>

namespace e2e {

struct t_viewCounts {
  int frames = 0;      // intact frames
  long skipped = 0;    // bytes outside intact frames
};

// Decodes every intact frame of data, in order, into lines; a frame is searched
// from each 0xD3 byte and kept only when its CRC matches.
QStringList viewStream(const QByteArray& data, t_viewCounts* counts = nullptr);

// Lines of one intact frame.
QStringList viewFrame(const unsigned char* frame, int length);

}  // namespace e2e

#endif
