// Ephemeris records from the ephemeris server: the input is cut into records
// as the ephemeris client cuts its stream (t_navRecordCutter), each record of a
// used satellite is read, then used as the engine and the ephemeris upload use
// it: positions at the epoch, a little later, backwards and far away, the issue
// of data, the range check and the RTCM 3 message.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

#include <QByteArray>
#include <QString>
#include <QStringList>

#include "gnss/ephemeris.h"
#include "gnss/navrecord.h"
#include "gnss/rtcm3frame.h"

namespace {

constexpr int kGpsFrameBytes = 67;  // message 1019 framed
constexpr int kGloFrameBytes = 51;  // message 1020 framed

// Exposes the epoch the record was read with.
template <class Eph>
struct t_epochOf : Eph {
  int week() const { return this->_gpsWeek; }
  double seconds() const { return this->_gpsSeconds; }
};

[[noreturn]] void fault(const char* what, int value) {
  std::fprintf(stderr, "fuzz_ephemeris: %s (%d)\n", what, value);
  std::abort();
}

// The message must fill exactly its documented frame, with a correct CRC; the
// buffer is exactly that big so that a longer write is caught by ASan. A
// message whose values fit carries the record's satellite number unwrapped.
void checkMessage(const t_eph& eph, int frameBytes) {
  std::unique_ptr<unsigned char[]> buf(new unsigned char[frameBytes]);
  const int n = eph.RTCM3(buf.get());
  if (n != frameBytes) fault("ephemeris message of unexpected length", n);
  if (!rtcm3FrameIntact(buf.get(), size_t(n))) fault("ephemeris message not a valid frame", n);
  if (!eph.RTCM3Fits()) return;
  t_bitReader in(buf.get() + rtcm3::kHeaderBytes, size_t(n - rtcm3::kHeaderBytes - rtcm3::kCrcBytes));
  in.skip(rtcm1019Layout[0].bits);  // message number; 1020 alike
  const int sat = int(in.getUnsigned(rtcm1019Layout[1].bits));
  if (sat != eph.prn().mid(1).toInt()) fault("satellite number changed in a message that fits", sat);
}

template <class Eph>
void useRecord(const QStringList& lines, int frameBytes, std::unique_ptr<t_eph>& previous) {
  auto eph = std::make_unique<t_epochOf<Eph>>();
  eph->read(lines);

  NEWMAT::ColumnVector xc(4), vv(3);
  const int week = eph->week();
  const double sec = eph->seconds();
  // Engine pattern: epoch T, then T + dT, per caster stream; then odd requests.
  const struct {
    int week;
    double sec;
  } times[] = {{week, sec},        {week, sec + 60.0}, {week, sec},
               {week, sec - 45.5}, {week + 1, sec},    {week, sec + 1.0e7},
               {week - 5000, 0.0}, {0, -1.0e300}};
  for (const auto& t : times) eph->position(t.week, t.sec, xc, vv);
  (void)eph->IOD();
  checkMessage(*eph, frameBytes);
  if (previous) {
    (void)eph->isNewerThan(previous.get());
    (void)previous->isNewerThan(eph.get());
  }
  previous = std::move(eph);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::unique_ptr<t_eph> previous;
  t_navRecordCutter cutter;
  size_t from = 0;
  for (size_t i = 0; i < size; ++i) {
    if (data[i] != '\n') continue;
    // Lines as the client reads them, each with its line end.
    const QByteArray line(reinterpret_cast<const char*>(data + from), qsizetype(i + 1 - from));
    from = i + 1;
    if (!cutter.add(line)) continue;
    const QString& prn = cutter.prn();
    if (cutter.lines().size() != recordLines(prn)) fault("record of the wrong length", int(cutter.lines().size()));
    if (!isUsedSatellite(prn)) continue;  // the client delivers only these
    if (prn.startsWith('R')) useRecord<t_ephGlo>(cutter.lines(), kGloFrameBytes, previous);
    else useRecord<t_ephGPS>(cutter.lines(), kGpsFrameBytes, previous);
  }
  return 0;
}
