// Writes the benchmark's RTCM 3 stream to a file: wux-bench-mkrtcm FILE [EPOCHS]
#include <cstdio>
#include <cstdlib>

#include "bench/rtcmstream.h"

// Builds the whole stream in memory before writing it; exits with 2 on bad arguments, 1 on a
// failed write.
int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s FILE [EPOCHS]\n", argv[0]);
    return 2;
  }
  // Defaults to one day; non-numeric text gives 0 and is rejected below.
  const int epochs = argc > 2 ? std::atoi(argv[2]) : 86400;
  if (epochs <= 0) {
    std::fprintf(stderr, "EPOCHS must be positive\n");
    return 2;
  }
  const std::vector<unsigned char> stream = wbench::rtcmStream(epochs);
  FILE* f = std::fopen(argv[1], "wb");
  // Buffered bytes may fail only at fclose, so its result counts.
  if (!f || std::fwrite(stream.data(), 1, stream.size(), f) != stream.size() || std::fclose(f) != 0) {
    std::fprintf(stderr, "cannot write %s\n", argv[1]);
    return 1;
  }
  std::printf("%zu bytes, %d epochs\n", stream.size(), epochs);
  return 0;
}
