// Mutated records through every operation of the ephemeris models: no crash,
// no hang, no write past the message (run it under the sanitizers).
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "gnss/ephemeris.h"
#include "test_ephemeris_support.h"

using NEWMAT::ColumnVector;

namespace {

// One random edit of a record: a byte replaced, removed or inserted, a run
// copied, or a line dropped.
QStringList mutate(QStringList rec, std::mt19937& rng) {
  static const char alphabet[] = "0123456789+-.eE \tDx\x01\x7f";
  if (rec.isEmpty()) return rec;
  std::uniform_int_distribution<int> pick(0, 99);
  const int il = pick(rng) % rec.size();
  QString& line = rec[il];
  const int pos = line.isEmpty() ? 0 : pick(rng) % line.size();
  const QChar c = pick(rng) < 5 ? QChar(ushort(pick(rng) * 655))
                                : QChar(alphabet[pick(rng) % (sizeof(alphabet) - 1)]);
  switch (pick(rng) % 5) {
    case 0:
      if (!line.isEmpty()) line[pos] = c;
      break;
    case 1:
      line.remove(pos, 1 + pick(rng) % 4);
      break;
    case 2:
      line.insert(pos, c);
      break;
    case 3:
      line.insert(pos, line.mid(pos, 1 + pick(rng) % 30));
      break;
    default:
      rec.removeAt(il);
  }
  return rec;
}

template <class EPH>
void exercise(const EPH& eph, int week, double seconds) {
  ColumnVector xc(4), vv(3);
  for (double dt : {0.0, 60.0, -300.0}) eph.position(week, seconds + dt, xc, vv);
  eph.IOD();
  std::vector<unsigned char> buf(80, 0xEE);
  const int n = eph.RTCM3(buf.data());
  ASSERT_TRUE(n == 67 || n == 51) << n;
  ASSERT_EQ(buf[n], 0xEE);
}

}  // namespace

TEST(EphHostileRecords, MutatedRecordsAreHandled) {
  std::mt19937 rng(20080722);
  QStringList gps = gpsExampleRecord();
  QStringList glo = gloExampleRecord();
  for (int round = 0; round < 3000; ++round) {
    // Edits accumulate for a while, then start again from the clean record.
    if (round % 50 == 0) {
      gps = gpsExampleRecord();
      glo = gloExampleRecord();
    }
    gps = mutate(gps, rng);
    glo = mutate(glo, rng);

    t_ephGPSProbe g;
    g.read(gps);
    exercise(g, 1489, 216000.0);

    // Ask near the record's own epoch: far requests are not integrated.
    t_ephGloProbe r;
    r.read(glo);
    exercise(r, r._gpsWeek, r._gpsSeconds);
    r.isNewerThan(&g);
  }
}
