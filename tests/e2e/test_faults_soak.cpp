// A minute of the soak run (hours of stream time): the server lives through it,
// serves every stream to the end, uploads every record, and its memory does not
// grow after the warm-up.
#include <gtest/gtest.h>

#include "tests/e2e/faults_support.h"

using namespace faults;

namespace {
constexpr int kSeconds = 60;
constexpr qint64 kGrowthKiB = 8 * 1024;  // bound of VmRSS growth after the warm-up
constexpr int k1019Bytes = 67;           // framed GPS ephemeris message
constexpr int k1020Bytes = 51;           // framed GLONASS ephemeris message
}  // namespace

TEST(FaultsSoak, AMinuteOfHighRateEpochs) {
  SoakOptions options;
  options.seconds = kSeconds;
  SoakFigures fig;
  QString error;
  ASSERT_TRUE(runSoak(options, fig, &error)) << error.toStdString() << "\n" << soakReport(fig).toStdString();
  RecordProperty("figures", soakReport(fig).toStdString());
  std::printf("%s", qPrintable(soakReport(fig)));

  EXPECT_TRUE(fig.alive);
  EXPECT_GT(fig.streamHours, kSanitized ? 0.5 : 1.0) << "too few epochs for a soak";
  if (!kSanitized) {
    EXPECT_LT(fig.rssEndKiB - fig.rssStartKiB, kGrowthKiB);
    EXPECT_LT(fig.rssMaxKiB - fig.rssStartKiB, kGrowthKiB);
  }
  for (auto it = fig.bytesLate.begin(); it != fig.bytesLate.end(); ++it) {
    EXPECT_GT(it.value(), 0) << it.key().toStdString() << " not served at the end";
  }
  EXPECT_EQ(fig.bytes.value("EPH"), qint64(fig.gpsRecords) * k1019Bytes + qint64(fig.gloRecords) * k1020Bytes);
}
