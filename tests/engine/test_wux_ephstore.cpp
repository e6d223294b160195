// Ephemeris store: every ephemeris is uploaded on the ephemeris stream, then
// held; the one in use is the newest near the stream's time.
#include <gtest/gtest.h>

#include <memory>
#include <optional>

#include <QCoreApplication>
#include <QSignalSpy>

#include "engine/wux.h"
#include "gnss/ephemeris.h"
#include "tests/common/testconf.h"
#include "tests/engine/test_wux_support.h"
#include "tools/peers/fakecaster.h"
#include "tools/peers/testfiles.h"

using wuxtest::ephemeris;
using wuxtest::gloExampleRecord;
using wuxtest::gpsExampleRecord;
using wuxtest::withId;

namespace {
constexpr int kWaitMs = 5000;
constexpr int kRecordBytes = 640;  // as the ephemeris client would report it
}  // namespace

TEST(WuxEphStore, NewerReplacesCurrentOthersAreUploadedAndDropped) {
  peers::FakeCaster caster;
  const quint16 port = caster.listen();
  ASSERT_NE(port, 0);
  const QString log = testconf::uniqueName("log");
  testconf::useConfig({{"clkPort", "0"}, {"logFile", log}, {"mountpoint_Eph", "EPH"},
                       {"outHostEph", "127.0.0.1"}, {"outPortEph", QString::number(port)},
                       {"passwordEph", "s3cretPw"}});
  t_wux engine;
  QSignalSpy ephBytes(&engine, &t_wux::newEphBytes);
  QSignalSpy outEphBytes(&engine, &t_wux::newOutEphBytes);

  t_eph* first = ephemeris<t_ephGPS>(gpsExampleRecord());
  t_wuxTestAccess::newEph(engine, first, kRecordBytes);
  auto e = t_wuxTestAccess::entry(engine, "G32");
  ASSERT_TRUE(e.present);
  EXPECT_EQ(e.current, first);
  EXPECT_EQ(e.previous, nullptr);
  EXPECT_EQ(e.recordSize, 0);

  // The same epoch again: uploaded, then dropped.
  t_wuxTestAccess::newEph(engine, ephemeris<t_ephGPS>(gpsExampleRecord()), kRecordBytes);
  e = t_wuxTestAccess::entry(engine, "G32");
  EXPECT_EQ(e.current, first);
  EXPECT_EQ(e.previous, nullptr);

  // Newer ones: the former current becomes previous; the next drops the first.
  t_eph* second = ephemeris<t_ephGPS>(withId(gpsExampleRecord(), "G32", "2008 07 22 14 00 00"));
  t_wuxTestAccess::newEph(engine, second, kRecordBytes);
  e = t_wuxTestAccess::entry(engine, "G32");
  EXPECT_EQ(e.current, second);
  EXPECT_EQ(e.previous, first);
  t_eph* third = ephemeris<t_ephGPS>(withId(gpsExampleRecord(), "G32", "2008 07 22 16 00 00"));
  t_wuxTestAccess::newEph(engine, third, kRecordBytes);
  e = t_wuxTestAccess::entry(engine, "G32");
  EXPECT_EQ(e.current, third);
  EXPECT_EQ(e.previous, second);

  // An older one: uploaded, not put in use.
  t_wuxTestAccess::newEph(engine, ephemeris<t_ephGPS>(withId(gpsExampleRecord(), "G32", "2008 07 22 10 00 00")),
                          kRecordBytes);
  e = t_wuxTestAccess::entry(engine, "G32");
  EXPECT_EQ(e.current, third);
  EXPECT_EQ(e.previous, second);

  // GLONASS: a 1020 message of 51 bytes.
  t_wuxTestAccess::newEph(engine, ephemeris<t_ephGlo>(gloExampleRecord()), 320);
  EXPECT_TRUE(t_wuxTestAccess::entry(engine, "R04").present);

  ASSERT_EQ(ephBytes.count(), 6);
  EXPECT_EQ(ephBytes.at(5).at(0).toInt(), 320);

  // Every message reached the caster, each a whole frame of its type, and was counted.
  ASSERT_TRUE(peers::waitUntil([&] { return caster.received("EPH").size() == 5 * 67 + 51; }, kWaitMs));
  QList<int> out;
  for (const auto& args : outEphBytes) out << args.at(0).toInt();
  EXPECT_EQ(out, QList<int>({67, 67, 67, 67, 67, 51}));  // framed 1019 and 1020 lengths
  const QByteArray got = caster.received("EPH");
  for (int k = 0; k < 5; ++k) {
    const int type = (quint8(got[k * 67 + 3]) << 4) | (quint8(got[k * 67 + 4]) >> 4);
    EXPECT_EQ(type, 1019);
  }
  EXPECT_EQ((quint8(got[5 * 67 + 3]) << 4) | (quint8(got[5 * 67 + 4]) >> 4), 1020);

  // The upload password never reaches the log.
  EXPECT_FALSE(wuxtest::readAll(log).contains("s3cretPw"));
  ASSERT_EQ(caster.logins().size(), 1);
  EXPECT_TRUE(caster.logins().first().contains("s3cretPw"));
}

TEST(WuxEphStore, TheRecordInUseIsTheNewestNearTheStreamWhateverCameBefore) {
  // Steps: an epoch line of the stream ("*...") or a G12 record of that epoch.
  // Afterwards the ephemeris in use is the record of the given step (none: -1),
  // and the far records were logged that many times.
  struct Case {
    const char* name;
    QStringList steps;
    int current;  // step of the record in use
    int logged;
  };
  const QByteArray kMsg = "Ephemeris far from stream epoch: G12 ignored";
  const Case cases[] = {
      {"a stray first epoch",
       {"* 2099 12 31 23 59 59", "2008 07 22 14 00 00", "*  2008  7 22 12  0  0.0"}, 1, 0},
      {"two stray epochs in a row",
       {"*  2008  7 22 12  0  0.0", "2008 07 22 12 00 00", "* 2099 12 31 23 55 00", "* 2099 12 31 23 59 59",
        "2008 07 22 14 00 00", "*  2008  7 22 12  5  0.0"},
       4, 0},
      {"one stray epoch, its own record in use only at the stray",
       {"*  2008  7 22 12  0  0.0", "2008 07 22 12 00 00", "2099 12 31 22 00 00", "* 2099 12 31 23 59 59",
        "2008 07 22 14 00 00", "*  2008  7 22 12  5  0.0"},
       4, 0},
      {"a far record before the real one, before the first epoch",
       {"2099 12 31 22 00 00", "2008 07 22 14 00 00", "*  2008  7 22 12  0  0.0"}, 1, 1},
      {"a far record after the real one, before the first epoch",
       {"2008 07 22 14 00 00", "2099 12 31 22 00 00", "*  2008  7 22 12  0  0.0"}, 0, 1},
      {"a pause of a week with records during it",
       {"*  2008  7 22 12  0  0.0", "2008 07 22 12 00 00", "*  2008  7 22 12  5  0.0", "2008 07 29 12 00 00",
        "2008 07 29 14 00 00", "*  2008  7 29 13  0  0.0"},
       4, 0},
      {"a pause of two days, the records during it out of order",
       {"*  2008  7 22 12  0  0.0", "2008 07 22 12 00 00", "2008 07 24 14 00 00", "2008 07 24 12 00 00",
        "*  2008  7 24 13  0  0.0"},
       2, 0},
      {"a far record, twice, neither replaces the one in use nor is logged again",
       {"*  2008  7 22 12  0  0.0", "2008 07 22 14 00 00", "2099 12 31 22 00 00", "*  2008  7 22 12  5  0.0",
        "2099 12 31 22 00 00", "*  2008  7 22 12 10  0.0"},
       1, 1},
      {"more far records than are held cost nothing",
       {"*  2008  7 22 12  0  0.0", "2008 07 22 14 00 00", "2099 12 31 22 00 00", "2099 12 30 22 00 00",
        "2099 12 29 22 00 00", "2099 12 28 22 00 00", "2099 12 27 22 00 00", "*  2008  7 22 12  5  0.0"},
       1, 1},
      {"a newer far record is logged again",
       {"*  2008  7 22 12  0  0.0", "2099 12 31 22 00 00", "*  2008  7 22 12  5  0.0", "2100 01 01 00 00 00",
        "*  2008  7 22 12 10  0.0"},
       -1, 2},
      {"one day ahead is near, a second more is far",
       {"*  2008  7 22 12  0  0.0", "2008 07 23 12 00 00", "2008 07 23 12 00 01", "*  2008  7 22 12  0  0.5"}, 1,
       1},
      {"a record a day early is left out",
       {"*  2008  7 22 12  0  0.0", "2008 07 21 10 00 00", "*  2008  7 22 12  5  0.0", "2008 07 22 08 00 00"}, 3,
       1},
      {"two epoch lines of another day make it the stream's",
       {"*  2008  7 22 12  0  0.0", "*  2016  6  6  0  0  0.0", "*  2016  6  6  0  5  0.0", "2008 07 22 14 00 00",
        "2016 06 06 02 00 00", "*  2016  6  6  0 10  0.0"},
       4, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testconf::useConfig({{"clkPort", "0"}});
    t_wux engine;
    QSignalSpy messages(&engine, &t_wux::newMessage);
    const auto record = [](const QString& epoch) {
      return ephemeris<t_ephGPS>(withId(gpsExampleRecord(), "G12", epoch));
    };
    for (const QString& step : c.steps) {
      if (step.startsWith('*')) t_wuxTestAccess::epochLine(engine, step.toLatin1() + "\n");
      else t_wuxTestAccess::newEph(engine, record(step), kRecordBytes);
    }
    QCoreApplication::processEvents();  // the engine thread's messages are queued
    const auto epochOf = [](const t_eph* eph) {
      return eph ? QString("week %1 s %2").arg(eph->gpsWeek()).arg(eph->gpsSeconds()) : QString("none");
    };
    const std::unique_ptr<t_eph> expected(c.current >= 0 ? record(c.steps[c.current]) : nullptr);
    EXPECT_EQ(epochOf(t_wuxTestAccess::entry(engine, "G12").current), epochOf(expected.get()));
    int logged = 0;
    for (const auto& args : messages) logged += args.at(0).toByteArray() == kMsg ? 1 : 0;
    EXPECT_EQ(logged, c.logged);
  }
}

// The ephemeris stream counts what it hands to an accepted link, as the correction streams do:
// nothing while the caster refuses, never answers the login or cannot be reached.
TEST(WuxEphStore, CountsOnlyWhatAnAcceptedLinkTakes) {
  const quint16 reserved = peers::freePort();  // nothing listens there
  ASSERT_NE(reserved, 0);
  struct Case {
    const char* name;
    std::optional<peers::FakeCaster::Mode> caster;  // none: the reserved port, or no stream at all
    bool stream;
    QList<int> outEph;
  };
  const Case cases[] = {
      {"caster accepts", peers::FakeCaster::Mode::Accept, true, {67, 51}},
      {"caster refuses the login", peers::FakeCaster::Mode::Reject, true, {}},
      {"caster never answers the login", peers::FakeCaster::Mode::Silent, true, {}},
      {"caster unreachable", std::nullopt, true, {}},
      {"no ephemeris stream", std::nullopt, false, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    peers::FakeCaster caster(c.caster.value_or(peers::FakeCaster::Mode::Accept));
    const quint16 port = c.caster ? caster.listen() : reserved;
    ASSERT_NE(port, 0);
    QMap<QString, QString> conf = {{"clkPort", "0"}};
    if (c.stream) {
      conf["mountpoint_Eph"] = "EPH";
      conf["outHostEph"] = "127.0.0.1";
      conf["outPortEph"] = QString::number(port);
      conf["passwordEph"] = "pw";
    }
    testconf::useConfig(conf);
    t_wux engine;
    QSignalSpy outEphBytes(&engine, &t_wux::newOutEphBytes);
    QSignalSpy messages(&engine, &t_wux::newMessage);
    t_wuxTestAccess::newEph(engine, ephemeris<t_ephGPS>(gpsExampleRecord()), kRecordBytes);
    t_wuxTestAccess::newEph(engine, ephemeris<t_ephGlo>(gloExampleRecord()), kRecordBytes);

    // Until the attempt has an outcome (the silent caster: until it holds the login).
    const auto settled = [&] {
      if (!c.stream) return true;
      if (c.caster == peers::FakeCaster::Mode::Silent) return caster.logins().size() == 1;
      return messages.count() > 0;
    };
    ASSERT_TRUE(peers::waitUntil(settled, kWaitMs));
    if (c.caster == peers::FakeCaster::Mode::Accept) {
      ASSERT_TRUE(peers::waitUntil([&] { return caster.received("EPH").size() == 67 + 51; }, kWaitMs));
    }
    QList<int> out;
    for (const auto& args : outEphBytes) out << args.at(0).toInt();
    EXPECT_EQ(out, c.outEph);
    if (c.caster && c.caster != peers::FakeCaster::Mode::Accept) {
      EXPECT_TRUE(caster.received("EPH").isEmpty());
    }
    EXPECT_TRUE(t_wuxTestAccess::entry(engine, "G32").present);
    EXPECT_TRUE(t_wuxTestAccess::entry(engine, "R04").present);
  }
}
