// Clocks-and-orbits stream reader over a real loopback connection: where
// batches end, which lines are echoed and counted, the current epoch, and the
// bounds on malformed input.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include <QMutex>
#include <QTcpSocket>

#include "engine/wux.h"
#include "gnss/wuxutils.h"
#include "tests/common/testconf.h"
#include "tests/engine/test_wux_support.h"
#include "tools/peers/fakeorbitsclient.h"
#include "tools/peers/peerthread.h"

namespace {

// Upper limit of one wait, not of a whole test: the first test waits again after each write.
constexpr int kWaitMs = 5000;

// An engine whose caster turns only record the batches they are given, taking
// pauseMs for each.
class t_batchRecorder : public t_wux {
 public:
  explicit t_batchRecorder(int pauseMs = 0) : _pauseMs(pauseMs) {}
  QList<t_epochBatch> batches() const {
    QMutexLocker lock(&_m);
    return _batches;
  }
  // While the engine runs: figures taken under the lock, so that no data shared
  // with the engine thread leaves it.
  qsizetype satelliteCount() const {
    QMutexLocker lock(&_m);
    qsizetype n = 0;
    for (const t_epochBatch& b : _batches) n += b.lines.size();
    return n;
  }
  QString lastSatellite() const {
    QMutexLocker lock(&_m);
    return _batches.isEmpty() ? QString() : clkstream::satelliteId(_batches.last().lines.last());
  }

 protected:
  void processBatch(const t_epochBatch& batch) override {
    if (_pauseMs > 0) QThread::msleep(_pauseMs);
    QMutexLocker lock(&_m);
    _batches.append(batch);
  }

 private:
  const int _pauseMs;
  // Mutable because batches() is const and still has to lock it.
  mutable QMutex _m;
  QList<t_epochBatch> _batches;
};

// A satellite line longer than the 80-byte look-ahead.
QByteArray satLine(const char* prn) {
  // After the "P" and the id come 14 values, as many as preciseRecord returns. With a
  // three-character id the line is 134 bytes long.
  return QByteArray("P") + prn +
         "  -24696.089750   6422.941604  -6602.103618    308.79160594     0.00123"
         "  0.1 0.2 0.3  0.5 1.0  30.0  -24721.40  6417.00  -6510.10\n";
}
// These three lines are all 33 bytes long, so the byte counts cannot tell one epoch from another;
// the seconds checked on each batch do that.
const QByteArray kEpoch30 = "*  2009 12  7 13 11  30.00000000\n";
const QByteArray kEpoch31 = "*  2009 12  7 13 11  31.00000000\n";
const QByteArray kEpoch30h = "*  2009 12  7 13 11  30.50000000\n";

// Day, hour and minute are fixed to those of the epoch lines above, so an expected batch needs to
// name only its seconds. The week is dropped here and checked separately in the test.
double secondsOfWeek(double sec) {
  int week = 0;
  double sow = 0.0;
  GPSweekFromYMDhms(2009, 12, 7, 13, 11, sec, week, sow);
  return sow;
}

// What the echo file holds once the engine has read every complete line sent:
// everything from the first line with a "*" on, lines longer than the bound left out.
QByteArray expectedEcho(const QByteArray& sent) {
  QByteArray echo;
  bool started = false;
  int from = 0;
  // A tail without a line end is never reached, so it is not expected in the echo until a later
  // write completes it.
  for (int nl = sent.indexOf('\n'); nl >= 0; from = nl + 1, nl = sent.indexOf('\n', from)) {
    const QByteArray line = sent.mid(from, nl + 1 - from);
    // The size includes the line end. This check comes before the search for a star, so an
    // overlong line cannot start the echo even if it holds one.
    if (line.size() > clkstream::kMaxLineBytes) continue;
    if (!started && !line.contains('*')) continue;
    started = true;
    echo += line;
  }
  return echo;
}

struct Batch {
  double sec;  // epoch seconds of the minute
  QStringList ids;
};

struct Case {
  const char* name;
  QList<QByteArray> writes;  // each sent once the engine has read everything before it
  QList<Batch> batches;
  QList<int> clkBytes;       // newClkBytes, in order
};

}  // namespace

TEST(WuxReader, BatchesEchoAndEpochCountsOverLoopback) {
  const QByteArray junk = "line from the middle of an epoch\n";
  // This line has 11 bytes, so together with the 33-byte epoch line after it it fits into the
  // 80-byte look-ahead. That is why the row using it expects G05 and G06 in separate batches of
  // the same epoch.
  const QByteArray shortSat = "PG06 1 2 3\n";  // under 80 bytes
  // The line is 12 bytes over the bound, counting the "P" and the line end. It looks like a
  // satellite line, so if it were kept it would show up as an extra id in the batch.
  const QByteArray overlong = "P" + QByteArray(int(clkstream::kMaxLineBytes) + 10, 'x') + "\n";
  const Case cases[] = {
      {"lines before the first epoch line are dropped; fraction of second kept",
       {satLine("G01") + junk + kEpoch30h + satLine("G05") + satLine("R12")},
       {{30.5, {"G05", "R12"}}},
       {int(kEpoch30h.size())}},
      {"a star anywhere in the very first line makes it the first epoch line",
       {">*  2009 12  7 13 11  30.00000000\n" + satLine("G05")},
       {{30.0, {"G05"}}},
       {int(kEpoch30.size()) + 1}},
      {"two epoch lines in a row: the second replaces the first",
       {kEpoch30 + kEpoch31 + satLine("G05")},
       {{31.0, {"G05"}}},
       {int(kEpoch30.size()), int(kEpoch31.size())}},
      {"an epoch split over two writes gives two batches of that epoch",
       {kEpoch30 + satLine("G05") + satLine("G06"), satLine("G07") + satLine("G08")},
       {{30.0, {"G05", "G06"}}, {30.0, {"G07", "G08"}}},
       {int(kEpoch30.size())}},
      {"a short satellite line before an epoch line ends the batch one line early",
       {kEpoch30 + satLine("G05") + shortSat + kEpoch31 + satLine("G07")},
       {{30.0, {"G05"}}, {30.0, {"G06"}}, {31.0, {"G07"}}},
       {int(kEpoch30.size()), int(kEpoch31.size())}},
      {"an epoch with a field out of range is echoed and counted, its lines not processed",
       {"*  2009 13  7 13 11  30.00000000\n" + satLine("G05") + kEpoch31 + satLine("G06")},
       {{31.0, {"G06"}}},
       {int(kEpoch30.size()), int(kEpoch31.size())}},
      {"a line of any bytes is echoed as received",
       {kEpoch30 + "# \xb0\xff\xc3 not UTF-8\n" + satLine("G05")},
       {{30.0, {"G05"}}},
       {int(kEpoch30.size())}},
      {"an overlong line is dropped whole, the stream goes on",
       {kEpoch30 + satLine("G05") + overlong + satLine("G06")},
       {{30.0, {"G05", "G06"}}},
       {int(kEpoch30.size())}},
  };

  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const QString echoFile = testconf::uniqueName("echo");
    // Port 0 lets the system pick a free port, which is asked for below. The configuration has to
    // be in place before the engine is built.
    testconf::useConfig({{"clkPort", "0"}, {"inpEcho", echoFile}});
    t_batchRecorder engine;
    QList<int> clkBytes;
    // The receiver belongs to this thread, so a signal emitted in the engine's thread is queued
    // and the lambda runs here. That is why clkBytes needs no lock.
    QObject receiver;
    QObject::connect(&engine, &t_wux::newClkBytes, &receiver, [&](int n) { clkBytes << n; });
    engine.start();

    QTcpSocket client;
    client.connectToHost("127.0.0.1", t_wuxTestAccess::clkPort(engine));
    ASSERT_TRUE(client.waitForConnected(kWaitMs));
    QByteArray sent;
    for (const QByteArray& w : c.writes) {
      client.write(w);
      ASSERT_TRUE(client.waitForBytesWritten(kWaitMs));
      sent += w;
      const QByteArray echo = expectedEcho(sent);
      // Waiting for the full echo keeps the writes apart. Sent back to back, two writes could be
      // read together, and the row that expects two batches of one epoch would see a single one.
      ASSERT_TRUE(peers::waitUntil([&] { return wuxtest::readAll(echoFile) == echo; }, kWaitMs))
          << wuxtest::readAll(echoFile).toStdString();
    }
    // Waits for at least the expected number, so that surplus counts do not end in a timeout here
    // but in the exact comparison at the end.
    ASSERT_TRUE(peers::waitUntil([&] { return clkBytes.size() >= c.clkBytes.size(); }, kWaitMs));
    engine.stop();
    // Delivers counts still queued when the engine stopped; without this a surplus one could go
    // unnoticed.
    QCoreApplication::processEvents();

    const QList<t_epochBatch> got = engine.batches();
    // Must stop the test on a mismatch, because the loop below uses the same index for both lists.
    ASSERT_EQ(got.size(), c.batches.size());
    for (int b = 0; b < got.size(); ++b) {
      QStringList ids;
      for (const QByteArray& text : got[b].lines) ids << clkstream::satelliteId(text);
      EXPECT_EQ(ids, c.batches[b].ids) << "batch " << b;
      EXPECT_EQ(got[b].epoch.GPSweek, 1561);  // 2009-12-07
      EXPECT_DOUBLE_EQ(got[b].epoch.GPSweeks, secondsOfWeek(c.batches[b].sec)) << "batch " << b;
      // Batches hold the lines without their leading "P", so the text starts with the id that
      // satelliteId returns.
      for (const QByteArray& text : got[b].lines) EXPECT_NE(text.left(1), "P");
    }
    EXPECT_EQ(clkBytes, c.clkBytes);
  }
}

namespace {

// Epochs 5 s apart from 13:00:00, each with the same satellites.
QByteArray burst(int epochs, int sats) {
  QByteArray text;
  for (int k = 0; k < epochs; ++k) {
    const int t = 5 * k;  // s after 13:00
    text += QString::asprintf("*  2009 12  7 13 %2d %3d.00000000\n", t / 60 % 60, t % 60).toLatin1();
    for (int s = 1; s <= sats; ++s) text += satLine(QString::asprintf("G%02d", s).toLatin1().constData());
  }
  return text;
}

// Every satellite line of the whole lines of a text (from its first epoch line
// on) as "<s of week> <id>", as the batches should hold them.
QStringList expectedSatellites(const QByteArray& text) {
  QStringList out;
  double sow = -1.0;
  for (const QByteArray& line : expectedEcho(text).split('\n')) {
    if (line.startsWith('*')) {
      t_epochTime e;
      clkstream::parseEpochLine(line, e);
      int week = 0;
      GPSweekFromYMDhms(e.year, e.month, e.day, e.hour, e.min, e.sec, week, sow);
    } else if (line.startsWith('P')) {
      out << QString::number(sow, 'f', 1) + " " + clkstream::satelliteId(line.mid(1));
    }
  }
  return out;
}

// Waits until done() holds; false once size() has not grown for 5 s.
bool waitWhileGrowing(const std::function<qsizetype()>& size, const std::function<bool()>& done) {
  constexpr int kStallMs = 5000;
  qsizetype seen = -1;
  while (!done()) {
    const qsizetype now = size();
    if (now == seen) return false;
    seen = now;
    peers::waitUntil([&] { return done() || size() != seen; }, kStallMs);
  }
  return true;
}

QStringList batchSatellites(const QList<t_epochBatch>& batches) {
  QStringList out;
  for (const t_epochBatch& b : batches) {
    for (const QByteArray& text : b.lines) {
      out << QString::number(b.epoch.GPSweeks, 'f', 1) + " " + clkstream::satelliteId(text);
    }
  }
  return out;
}

// A started batch recorder slow enough (2 ms a batch) that lines still wait
// when a client goes.
struct t_slowReader {
  t_slowReader() {
    QObject::connect(&engine, &t_wux::newMessage, &receiver, [this](const QByteArray& msg) {
      if (msg == "Clocks & orbits port: Socket moved to thread") ++moved;
    });
    engine.start();
  }
  quint16 port() const { return t_wuxTestAccess::clkPort(engine); }
  // Connects the client and waits until the engine has its socket.
  bool connect(peers::FakeOrbitsClient& client) {
    const int before = moved;
    return client.connectTo(port()) && peers::waitUntil([&] { return moved > before; }, kWaitMs);
  }
  t_batchRecorder engine{2};
  int moved = 0;
  QObject receiver;
};

}  // namespace

// A client that writes a burst and closes at once, or is replaced by a new one
// at once: every whole line it sent is echoed and processed in order, as if the
// link were still up; only a partial last line is dropped.
TEST(WuxReader, EveryWholeLineIsReadWhenTheClientClosesOrIsReplaced) {
  const QByteArray hour = burst(13, 56);  // 110 KB
  const QByteArray large = burst(250, 56);  // 2 MB, more than the socket's read buffer
  const QByteArray halfLine = satLine("G57").left(40);
  const QByteArray partialEpoch = "*  2009 12  7 13 ";
  struct Case {
    const char* name;
    QByteArray first;   // what the first client sends before it goes
    bool replaced;      // a second client comes at once (else the first closes)
    QByteArray second;  // what the second client sends
  } const cases[] = {
      {"closes right after the last byte", hour, false, {}},
      {"closes in the middle of a line", hour + halfLine, false, {}},
      {"closes after a partial epoch line", hour + partialEpoch, false, {}},
      {"closes after more than the read buffer holds", large, false, {}},
      {"replaced right after a partial line", hour + halfLine, true, burst(1, 3)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const QString echoFile = testconf::uniqueName("echo");
    testconf::useConfig({{"clkPort", "0"}, {"inpEcho", echoFile}});
    t_slowReader reader;
    t_batchRecorder& engine = reader.engine;
    peers::FakeOrbitsClient first, second;
    ASSERT_TRUE(reader.connect(first));
    first.send(c.first);
    ASSERT_TRUE(first.waitForSent(kWaitMs));
    if (c.replaced) {
      ASSERT_TRUE(second.connectTo(reader.port()));
      second.send(c.second);
      ASSERT_TRUE(second.waitForSent(kWaitMs));
    } else {
      first.disconnectFromHost();
    }
    // The replaced client's partial line is dropped before the second's lines.
    const QByteArray sent = c.replaced ? expectedEcho(c.first) + c.second : c.first;
    const QByteArray echo = expectedEcho(sent);
    const qsizetype sats = expectedSatellites(sent).size();
    EXPECT_TRUE(waitWhileGrowing([&] { return engine.satelliteCount(); },
                                 [&] { return engine.satelliteCount() >= sats; }));
    EXPECT_TRUE(waitWhileGrowing([&] { return wuxtest::readAll(echoFile).size(); },
                                 [&] { return wuxtest::readAll(echoFile).size() >= echo.size(); }));
    engine.stop();
    EXPECT_TRUE(wuxtest::readAll(echoFile) == echo) << wuxtest::readAll(echoFile).size() << " of " << echo.size();
    const QStringList got = batchSatellites(engine.batches());
    const QStringList want = expectedSatellites(sent);
    EXPECT_EQ(got.size(), want.size());
    EXPECT_TRUE(got == want);
  }
}

// A replaced client that keeps sending cannot hold its successor off: the new
// client is read once what the old one had sent when it came has been read.
TEST(WuxReader, AReplacedClientThatKeepsSendingGivesWay) {
  testconf::useConfig({{"clkPort", "0"}});
  t_slowReader reader;
  t_batchRecorder& engine = reader.engine;
  peers::FakeOrbitsClient first, second;
  ASSERT_TRUE(reader.connect(first));
  // Far more than the socket buffers on both ends hold, so the first keeps sending.
  const QByteArray flood = burst(700, 56);  // 6 MB
  for (int k = 0; k < 4; ++k) first.send(flood);
  ASSERT_TRUE(second.connectTo(reader.port()));
  second.send(kEpoch30 + satLine("R01"));
  EXPECT_TRUE(waitWhileGrowing([&] { return engine.satelliteCount(); },
                               [&] { return engine.lastSatellite() == "R01"; }));
  engine.stop();
  EXPECT_LT(batchSatellites(engine.batches()).size(), 4 * expectedSatellites(flood).size());
}

// A stop that comes while the first part of an epoch is processed: the rest of
// that epoch, already waiting, is read before the thread ends; the next epoch is not.
TEST(WuxReader, StopFinishesTheEpochUnderWay) {
  class t_stopInFirstBatch : public t_batchRecorder {
   protected:
    void processBatch(const t_epochBatch& batch) override {
      if (batches().isEmpty()) t_wuxTestAccess::requestStop(*this);
      t_batchRecorder::processBatch(batch);
    }
  };
  testconf::useConfig({{"clkPort", "0"}});
  t_stopInFirstBatch engine;
  engine.start();
  QTcpSocket client;
  client.connectToHost("127.0.0.1", t_wuxTestAccess::clkPort(engine));
  ASSERT_TRUE(client.waitForConnected(kWaitMs));
  // The short line ends the first batch before it (its look-ahead sees the next "*").
  client.write(kEpoch30 + satLine("G05") + "PG06 1 2 3\n" + kEpoch31 + satLine("G07"));
  ASSERT_TRUE(client.waitForBytesWritten(kWaitMs));
  ASSERT_TRUE(peers::waitUntil([&] { return engine.isFinished(); }, kWaitMs));  // the move needs events here
  engine.wait();
  QStringList ids;
  for (const t_epochBatch& b : engine.batches()) {
    for (const QByteArray& text : b.lines) {
      ids << QString::number(b.epoch.GPSweeks - secondsOfWeek(30.0)) + " " + clkstream::satelliteId(text);
    }
  }
  EXPECT_EQ(ids.join(", "), "0 G05, 0 G06");
}

TEST(WuxReader, StreamWithoutLineEndsStaysBoundedAndRecovers) {
  const QString echoFile = testconf::uniqueName("echo");
  testconf::useConfig({{"clkPort", "0"}, {"inpEcho", echoFile}});
  t_batchRecorder engine;
  engine.start();
  QTcpSocket client;
  client.connectToHost("127.0.0.1", t_wuxTestAccess::clkPort(engine));
  ASSERT_TRUE(client.waitForConnected(kWaitMs));

  // 4 MB without a line end (more than the socket's read buffer holds), then
  // the end of that line and a normal epoch.
  const QByteArray noLineEnd(1 << 20, 'x');
  for (int k = 0; k < 4; ++k) {
    client.write(noLineEnd);
    // Each block must have left the client before the next is written. If the engine stopped
    // reading, the socket buffers would fill up and this wait would time out.
    ASSERT_TRUE(peers::waitUntil([&] { return client.bytesToWrite() == 0; }, kWaitMs));
  }
  // The leading line end closes the 4 MB line, which must leave no trace: the echo is expected to
  // start at the epoch line.
  client.write("\n" + kEpoch30 + satLine("G05"));
  ASSERT_TRUE(peers::waitUntil([&] { return engine.batches().size() == 1; }, kWaitMs));
  // Read once without waiting, so the test relies on lines being echoed before their batch is
  // handed over.
  EXPECT_EQ(wuxtest::readAll(echoFile), kEpoch30 + satLine("G05"));
  engine.stop();
}

TEST(WuxReader, PreciseRecordUnitsAndMalformedNumbers) {
  struct Row {
    const char* name;
    QByteArray text;
    QList<double> expected;  // 14 values in m and s
  };
  const Row rows[] = {
      {"all 14 values: km to m, microseconds to s",
       "G05 1.5 -2.25 3.0 100.0 0.5 0.1 0.2 0.3 0.4 0.6 30 4.5 -5.5 6.0",
       {1500.0, -2250.0, 3000.0, 1.0e-4, 0.5e-6, 0.1, 0.2, 0.3, 0.4, 0.6, 30.0, 4500.0, -5500.0,
        6000.0}},
      {"missing values at the end are 0 (no dT)",
       "R12 1 2 3 4",
       {1000.0, 2000.0, 3000.0, 4.0e-6, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
      {"a token that is not a number zeroes it and everything after it",
       "G05 1 2 abc 4 5 6 7 8 9 10 11 12 13 14",
       {1000.0, 2000.0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
      {"non-finite values count as not a number",
       "G05 1 nan 3 4 5 6 7 8 9 10 11 12 13 14",
       {1000.0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
      {"only an id", "G05", QList<double>(14, 0.0)},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    // Values 1 to 3 and 12 to 14 are scaled by 1000, values 4 and 5 by 1e-6, and 6 to 11 are taken
    // as they are: 1.5 becomes 1500 and 100.0 becomes 1.0e-4.
    const NEWMAT::ColumnVector rec = clkstream::preciseRecord(r.text);
    ASSERT_EQ(rec.Nrows(), 14);
    // The vector counts from 1, the list of expected values from 0.
    for (int k = 1; k <= 14; ++k) EXPECT_DOUBLE_EQ(rec(k), r.expected[k - 1]) << "value " << k;
  }
  // The id is the first whitespace-separated token.
  const QPair<QByteArray, QString> ids[] = {
      {"G05 1 2 3\n", "G05"}, {" \t R12\t1\r\n", "R12"}, {"G05", "G05"}, {"\n", ""}, {"", ""}};
  for (const auto& [text, id] : ids) EXPECT_EQ(clkstream::satelliteId(text), id) << text.toStdString();
  // The satellite number is what the toolkit reads after the system letter.
  for (const QString prn : {"G05", "R24", "G5", "E123", "G12345", "G", "", "G+5", "G-5", "Gx1",
                            "G 5", "G0x", "R2147483648"}) {
    // toInt gives 0 for text that is no number or does not fit an int, so "Gx1", "G" and
    // "R2147483648" all expect 0, while "G-5" expects -5.
    EXPECT_EQ(clkstream::satelliteNumber(prn), QStringView(prn).mid(1).toInt()) << prn.toStdString();
  }
}

// The record's values are read as the byte array's number conversion reads a
// token, whatever the token: checked on generated tokens of number-like
// characters, with the spellings where conversions are known to differ.
TEST(WuxReader, PreciseRecordReadsTokensAsTheByteArrayDoes) {
  QList<QByteArray> tokens = {"+5",      "+-5",     "-+5",    "--5",     ".5",      "5.",
                              ".",       "-.e1",    "1e",     "1e+",     "1E-3",    "+.5e+2",
                              "1e-310",  "1e-400",  "0e-400", "-0",      "0.000",   "1e308",
                              "1e309",   "inf",     "-inf",   "nan",     "0x10",    "1,5",
                              "00012.50", "4.5e-324", "2.2250738585072014e-308",
                              QByteArray(60, '1'), "0." + QByteArray(400, '0') + "1"};
  const char alphabet[] = "0123456789.+-eE";
  // A fixed seed gives the same tokens in each run, so a failure can be repeated.
  quint32 seed = 12345;
  auto next = [&seed](quint32 n) {
    // Unsigned arithmetic wraps by definition. The upper 16 bits are used because the low bits of
    // such a generator repeat after short periods.
    seed = seed * 1103515245u + 12345u;
    return (seed >> 16) % n;
  };
  for (int t = 0; t < 20000; ++t) {
    QByteArray tok;
    const quint32 len = 1 + next(8);
    // The "- 1" leaves out the terminating null, so the index runs from 0 to 14 over the 15
    // characters.
    for (quint32 k = 0; k < len; ++k) tok += alphabet[next(sizeof(alphabet) - 1)];
    tokens << tok;
  }
  for (const QByteArray& tok : tokens) {
    bool ok = false;
    const double v = tok.toDouble(&ok);
    // The conversion accepts "inf" and "nan" as numbers, hence the extra test for finite values.
    const bool valid = ok && std::isfinite(v);
    // The 7 behind the token shows whether reading went on: it becomes 7000 after a valid token
    // and 0 after an invalid one.
    const NEWMAT::ColumnVector rec = clkstream::preciseRecord("G05 " + tok + " 7");
    // Compared exactly, not within a tolerance. 1e308 is finite and so counts as valid, yet times
    // 1000 it overflows, and infinity is expected on both sides.
    ASSERT_EQ(rec(1), valid ? v * 1000.0 : 0.0) << tok.toStdString();
    ASSERT_EQ(rec(2), valid ? 7000.0 : 0.0) << tok.toStdString();
  }
}

TEST(WuxReader, EpochLineFieldsAndRangeCheck) {
  struct Row {
    QByteArray line;
    bool valid;
    int year, month, day, hour, min;
    double sec;
  };
  // In the third row "*2009" is one token, so the fields shift: 12 is read as the year, 7 as the
  // month, 13 as the day and 11 as the hour. "30.0" is no integer, which leaves the minute and the
  // seconds at 0.
  const Row rows[] = {
      {"*  2009 12  7 13 11  30.00000000\n", true, 2009, 12, 7, 13, 11, 30.0},
      {"*  2009 12  7 13 11  30.5\r\n", true, 2009, 12, 7, 13, 11, 30.5},
      {"*2009 12  7 13 11  30.0\n", false, 12, 7, 13, 11, 0, 0.0},  // no blank after "*"
      {"*  2009 12  7 13 xx  30.0\n", false, 2009, 12, 7, 13, 0, 0.0},
      {"*  2009 12  7\n", false, 2009, 12, 7, 0, 0, 0.0},
      {"*  2009  0  7 13 11  30.0\n", false, 2009, 0, 7, 13, 11, 30.0},
      {"*  2147483647 12  7 13 11  30.0\n", false, 2147483647, 12, 7, 13, 11, 30.0},
      {"*  2009 12  7 24 11  30.0\n", false, 2009, 12, 7, 24, 11, 30.0},
      {"*  2009 12  7 13 11  inf\n", false, 2009, 12, 7, 13, 11, 0.0},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.line.toStdString());
    t_epochTime e;
    // The fields are compared for rejected lines too: values out of range, such as month 0 or hour
    // 24, are stored as read, while a field that cannot be read, and those after it, are 0.
    EXPECT_EQ(clkstream::parseEpochLine(r.line, e), r.valid);
    EXPECT_EQ(e.year, r.year);
    EXPECT_EQ(e.month, r.month);
    EXPECT_EQ(e.day, r.day);
    EXPECT_EQ(e.hour, r.hour);
    EXPECT_EQ(e.min, r.min);
    EXPECT_DOUBLE_EQ(e.sec, r.sec);
  }
}
