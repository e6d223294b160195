// Drives the RTCM 3 to RINEX stream converter over a whole recorded input,
// as the benchmark's command-line converter does. Beyond feeding the bytes it
// does what a recording needs that a live stream does not:
// - the parser's current time follows the data while the stream has shown no
//   observation message: each decoded 1019 sets it to the record's epoch, and
//   each decoded 1020 to its tb on the day nearest that time before the record
//   is written, so GLONASS records after Moscow midnight get their own day;
// - at the end of the input, frames that a false preamble keeps waiting for
//   bytes that never come are still found (finishInput).
#ifndef WUX_BENCH_RTCMDRIVER_H
#define WUX_BENCH_RTCMDRIVER_H

#include <cstddef>

#include "rtcm/vestramondel.h"

namespace wbench {

struct ConverterRun {
  StreamParserState* state = nullptr;  // zeroed and set up by the caller
  bool observationTime = false;  // an observation message moves the parser's time
  long navRecords = 0;           // 1019 and 1020 decoded
  long epochs = 0;               // observation epochs completed
};

// Hands size bytes to the converter.
void convertBytes(ConverterRun& run, const unsigned char* data, size_t size);

// Ends the input: every byte still held is searched for frames, each false
// preamble stepped over, until the parser holds nothing.
void finishInput(ConverterRun& run);

}  // namespace wbench

#endif
