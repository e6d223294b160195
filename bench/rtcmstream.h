// A large RTCM 3 stream as a reference station sends it: per second one GPS
// observation message 1004 (12 satellites, L1 and L2) and one GLONASS message
// 1012 (8 satellites), with every satellite's ephemeris (1019 / 1020, real
// records of 2016-06-06) repeated once a minute.
#ifndef WUX_BENCH_RTCMSTREAM_H
#define WUX_BENCH_RTCMSTREAM_H

#include <vector>

namespace wbench {

constexpr int kStreamGpsSats = 12;
constexpr int kStreamGloSats = 8;
constexpr int kEphemerisPeriod = 60;  // epochs between repetitions of the ephemerides

// The stream of `epochs` seconds from 2016-06-06 12:00:00 GPS time.
std::vector<unsigned char> rtcmStream(int epochs);

}  // namespace wbench

#endif
