// Ephemeris records from the ephemeris server: the input is cut into records
// as the ephemeris client cuts its stream (4 lines when the first word holds
// an "R", else 8), each record is read, then used as the engine and the
// ephemeris upload use it: positions at the epoch, a little later, backwards
// and far away, the issue of data and the RTCM 3 message.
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
#include "gnss/rtcm3frame.h"

namespace {

constexpr int kGpsLines = 8;
constexpr int kGloLines = 4;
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
// buffer is exactly that big so that a longer write is caught by ASan.
void checkMessage(const t_eph& eph, int frameBytes) {
  std::unique_ptr<unsigned char[]> buf(new unsigned char[frameBytes]);
  const int n = eph.RTCM3(buf.get());
  if (n != frameBytes) fault("ephemeris message of unexpected length", n);
  if (!rtcm3FrameIntact(buf.get(), size_t(n))) fault("ephemeris message not a valid frame", n);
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
  // Lines as the client reads them: Latin-1, each with its line end.
  QStringList lines;
  size_t from = 0;
  for (size_t i = 0; i < size; ++i) {
    if (data[i] != '\n') continue;
    lines << QString::fromLatin1(reinterpret_cast<const char*>(data + from), qsizetype(i + 1 - from));
    from = i + 1;
  }

  std::unique_ptr<t_eph> previous;
  int at = 0;
  while (at < lines.size()) {
    const QString firstWord = lines[at].simplified().section(' ', 0, 0);
    const bool glonass = firstWord.contains('R');
    const int n = glonass ? kGloLines : kGpsLines;
    if (at + n > lines.size()) break;  // the client drops an incomplete record
    const QStringList record = lines.mid(at, n);
    if (glonass) useRecord<t_ephGlo>(record, kGloFrameBytes, previous);
    else useRecord<t_ephGPS>(record, kGpsFrameBytes, previous);
    at += n;
  }
  return 0;
}
