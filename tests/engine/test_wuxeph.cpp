// Ephemeris client against a loopback ephemeris server: cutting into records,
// byte counts, echo file, reconnection, drops mid-record and prompt stopping.
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QFile>
#include <QNetworkProxy>
#include <QTcpServer>
#include <QTcpSocket>

#include "engine/wuxeph.h"
#include "gnss/ephemeris.h"
#include "tests/common/testconf.h"
#include "tools/peers/fakeephserver.h"
#include "tools/peers/navrecords.h"
#include "tools/peers/peerthread.h"
#include "tools/peers/testfiles.h"

namespace {

using peers::FakeEphServer;
using peers::gloRecordLines;
using peers::gpsRecordLines;
using peers::joined;
using peers::waitUntil;

constexpr int kWait = 5000;  // ms, bound of every wait for the client

// Collects the client's signals in the test thread (queued, like the engine's slots).
// A record that is only counted (no ephemeris) shows as "-".
class Sink : public QObject {
 public:
  explicit Sink(t_wuxeph* client) {
    connect(client, &t_wuxeph::newEph, this, [this](t_eph* eph, int nBytes) {
      ephs << qMakePair(eph ? eph->prn() : QString("-"), nBytes);
      delete eph;
    });
    connect(client, &t_wuxeph::newMessage, this, [this](QByteArray msg) { messages << msg; });
  }
  int count(const QByteArray& msg) const { return int(messages.count(msg)); }
  QList<QPair<QString, int>> ephs;
  QList<QByteArray> messages;
};

// A started client with its sink; stopped and deleted at the end of the scope.
struct Client {
  explicit Client(const QMap<QString, QString>& conf) {
    testconf::useConfig(conf);
    client = new t_wuxeph(nullptr);
    sink = new Sink(client);
    client->start();
  }
  ~Client() {
    client->stop();
    QCoreApplication::processEvents();  // the signals still queued, so the sink frees their ephemerides
    delete sink;
    delete client;
  }
  t_wuxeph* client;
  Sink* sink;
};

QMap<QString, QString> confFor(quint16 port, const QString& echo = QString()) {
  return {{"ephHost", "127.0.0.1"}, {"ephPort", QString::number(port)}, {"ephEcho", echo}};
}

// The marker text keeps a file that cannot be opened apart from an existing empty one, which gives
// an empty array.
QByteArray fileBytes(const QString& name) {
  QFile f(name);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

using Ephs = QList<QPair<QString, int>>;

// Direct connections, as the engine sets them up when no proxy is configured.
class EphClient : public ::testing::Test {
 protected:
  // The application proxy is process-wide state, so it is set again for each test instead of
  // relying on what ran before.
  void SetUp() override { QNetworkProxy::setApplicationProxy(QNetworkProxy::NoProxy); }
};

TEST_F(EphClient, CutsRecordsAndCountsTheirBytes) {
  const QByteArray gps = joined(gpsRecordLines("\n"));
  const QByteArray gpsCrlf = joined(gpsRecordLines("\r\n"));
  const QByteArray glo = joined(gloRecordLines("\n"));
  struct Row {
    const char* name;
    QByteArray data;
    QList<int> splitAt;
    Ephs expected;  // the 648/656/324 byte counts: 80-character lines plus their line ends
  };
  const QList<Row> rows = {
      {"GPS record, LF", gps, {}, {{"G32", 648}}},
      {"GPS record, CR LF", gpsCrlf, {}, {{"G32", 656}}},
      {"GLONASS record: first word with R takes 4 lines", glo, {}, {{"R04", 324}}},
      {"records of other systems take their own length and are only counted",
       joined(gpsRecordLines("\n", "E11")) + joined(gloRecordLines("\n", "S20")) + glo, {},
       {{"-", 648}, {"-", 324}, {"R04", 324}}},
      {"records split inside lines and inside a line end", gpsCrlf + glo, {1, 79, 81, 400, 655, 700},
       {{"G32", 656}, {"R04", 324}}},
      {"three records in one write", glo + gps + glo, {}, {{"R04", 324}, {"G32", 648}, {"R04", 324}}},
      {"line longer than the line bound is dropped whole",
       QByteArray(10000, 'R') + "\n" + gps, {4000, 9000}, {{"G32", 648}}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    FakeEphServer server;
    server.addScript({row.data, row.splitAt, 10, false});
    const QString echo = testconf::uniqueName("ephecho");
    Client c(confFor(server.listen(), echo));
    EXPECT_TRUE(waitUntil([&] { return c.sink->ephs.size() >= row.expected.size(); }, kWait));
    EXPECT_TRUE(waitUntil([&] { return server.idle(); }, kWait));
    QThread::msleep(50);  // nothing more may follow
    QCoreApplication::processEvents();
    EXPECT_EQ(c.sink->ephs, row.expected);
    EXPECT_EQ(c.sink->count("Ephemeris server: Connection opened"), 1);
    EXPECT_EQ(c.sink->count("Ephemeris server: Connection timeout"), 0);
    const QByteArray expectedEcho = row.data.startsWith("RRRR") ? row.data.mid(10001) : row.data;
    EXPECT_EQ(fileBytes(echo), expectedEcho);
  }
}

TEST_F(EphClient, DropMidRecordLosesTheRecordAndReconnects) {
  const QList<QByteArray> lines = gpsRecordLines("\n");
  struct Row {
    const char* name;
    QByteArray cut;       // what the first connection sends before the server closes
    QByteArray echoed;    // what of it reaches the echo file
  };
  const QList<Row> rows = {
      {"5 of 8 lines", joined(lines, 5), joined(lines, 5)},
      {"last line without line feed", joined(lines, 5) + lines[5].left(40), joined(lines, 5)},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    FakeEphServer server;
    // Scripts are used one per connection, in the order added: this one ends with a close, the
    // next serves the reconnected client and stays open.
    server.addScript({row.cut, {}, 10, true});
    server.addScript({joined(gpsRecordLines("\n", "G05")), {}, 10, false});
    const QString echo = testconf::uniqueName("ephecho");
    Client c(confFor(server.listen(), echo));
    ASSERT_TRUE(waitUntil([&] { return !c.sink->ephs.isEmpty(); }, kWait));
    // Had the five lines survived the drop, three lines of the new record would have completed
    // them to eight, and the result would carry G32 instead of G05.
    EXPECT_EQ(c.sink->ephs, (Ephs{{"G05", 648}}));  // the next record starts afresh
    EXPECT_EQ(server.connectionCount(), 2);
    EXPECT_EQ(c.sink->count("Ephemeris server: Connection opened"), 2);
    // Losing an established connection is not reported as a timeout; that message belongs to
    // failed attempts.
    EXPECT_EQ(c.sink->count("Ephemeris server: Connection timeout"), 0);
    // Echoing goes by complete lines: the five whole lines stay in the file although their record
    // was lost, while the 40 characters without a line feed leave no trace.
    EXPECT_EQ(fileBytes(echo), row.echoed + joined(gpsRecordLines("\n", "G05")));
  }
}

TEST_F(EphClient, UnreachableServerIsRetriedAboutEverySecond) {
  const quint16 closed = peers::freePort();  // reserved, nothing listens: refused
  ASSERT_NE(closed, 0);
  struct Row {
    const char* name;
    QMap<QString, QString> conf;
  };
  const QList<Row> rows = {
      {"refused port", confFor(closed)},
      {"empty port gives port 0", {{"ephHost", "127.0.0.1"}, {"ephPort", ""}}},
      {"port that is no number", {{"ephHost", "127.0.0.1"}, {"ephPort", "abc"}}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Client c(row.conf);
    QElapsedTimer clock;
    clock.start();
    ASSERT_TRUE(waitUntil([&] { return c.sink->count("Ephemeris server: Connection timeout") >= 2; }, kWait));
    EXPECT_GE(clock.elapsed(), 950);  // the 1 s pause after the first failure
    EXPECT_EQ(c.sink->messages.size(), c.sink->count("Ephemeris server: Connection timeout"));
  }
}

// The pause before the next call after each connection, given how long it lasted.
TEST(EphBackoff, DoublesForShortConnectionsAndResetsAfterALastingOne) {
  struct Row {
    const char* name;
    QList<qint64> lasted;  // ms
    QList<int> pauses;     // ms
  };
  const QList<Row> rows = {
      {"short ones double up to 16 s", {0, 5, 100, 9000, 9999, 0, 0}, {1000, 2000, 4000, 8000, 16000, 16000, 16000}},
      {"a lasting one is followed at once and starts afresh", {0, 0, 0, 10000, 0, 0}, {1000, 2000, 4000, 0, 1000, 2000}},
      {"lasting ones are never paused", {10000, 3600000}, {0, 0}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    t_ephBackoff backoff;
    QList<int> pauses;
    for (qint64 ms : row.lasted) pauses << backoff.pauseAfter(ms);
    EXPECT_EQ(pauses, row.pauses);
  }
}

// A server that closes soon after each connection opens: at once (a port
// forward whose back end is down), inside a record, or after sending its
// records, is called again after 1 s, then 2 s, and so on.
TEST_F(EphClient, ClosingServerIsCalledWithDoublingPauses) {
  constexpr int kWindow = 3500;  // ms after the first call: calls at 0, 1 and 3 s
  struct Row {
    const char* name;
    QByteArray data;  // what each connection gets before the server closes it
    Ephs ephs;        // what each connection delivers
  };
  const QList<Row> rows = {
      {"closes at once", {}, {}},
      {"closes inside a record", joined(gpsRecordLines(), 5), {}},
      {"closes after its records", joined(gpsRecordLines()) + joined(gloRecordLines()), {{"G32", 648}, {"R04", 324}}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    FakeEphServer server;
    server.addScript({row.data, {}, 0, true});
    server.setRepeatLast(true);
    Client c(confFor(server.listen()));
    ASSERT_TRUE(waitUntil([&] { return server.connectionCount() >= 1; }, kWait));
    QElapsedTimer clock;
    clock.start();
    // A loaded machine makes the pauses longer, never shorter.
    ASSERT_TRUE(waitUntil([&] { return server.connectionCount() >= 3; }, kWindow + kWait));
    EXPECT_GE(clock.elapsed(), 2900) << "pauses of 1 s and 2 s";
    waitUntil([&] { return clock.elapsed() >= kWindow; }, kWindow + kWait);
    EXPECT_EQ(server.connectionCount(), 3);
    waitUntil([&] { return c.sink->ephs.size() >= 3 * row.ephs.size(); }, kWait);
    EXPECT_EQ(c.sink->ephs, row.ephs + row.ephs + row.ephs);
    EXPECT_EQ(c.sink->count("Ephemeris server: Connection timeout"), 0);
  }
}

TEST_F(EphClient, EmptyHostConnectsToLocalhost) {
  FakeEphServer server;
  server.addScript({joined(gloRecordLines()), {}, 10, false});
  // The fake listens on IPv4 only; "localhost" may resolve to ::1 first, then 127.0.0.1.
  Client c({{"ephHost", ""}, {"ephPort", QString::number(server.listen())}});
  ASSERT_TRUE(waitUntil([&] { return !c.sink->ephs.isEmpty(); }, kWait));
  EXPECT_EQ(c.sink->ephs, (Ephs{{"R04", 324}}));
}

TEST_F(EphClient, EchoFileIsContinuedOnlyWithAppendChecked) {
  struct Row {
    QString fileAppend;
    bool continued;
  };
  // "2" is the numeric value of Qt::Checked; neither "1" (partially checked) nor "true" is
  // accepted in its place.
  const QList<Row> rows = {{"2", true}, {"0", false}, {"1", false}, {"true", false}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.fileAppend.toStdString());
    const QString echo = testconf::uniqueName("ephecho");
    {
      // The inner scope closes the file, so its line is on disk before the client opens the same
      // name.
      QFile old(echo);
      ASSERT_TRUE(old.open(QIODevice::WriteOnly));
      old.write("old line\n");
    }
    testconf::useConfig({{"ephEcho", echo}, {"fileAppend", row.fileAppend}});
    t_wuxeph client(nullptr);  // never started: construction alone decides
    EXPECT_EQ(fileBytes(echo), row.continued ? QByteArray("old line\n") : QByteArray());
  }
}

// The echo is optional: a path below a directory that does not exist must not keep records from
// being decoded and delivered.
TEST_F(EphClient, EchoFileThatCannotBeOpenedIsSkipped) {
  FakeEphServer server;
  server.addScript({joined(gpsRecordLines()), {}, 10, false});
  Client c(confFor(server.listen(), testconf::scratchDir() + "/no/such/dir/echo"));
  ASSERT_TRUE(waitUntil([&] { return !c.sink->ephs.isEmpty(); }, kWait));
  EXPECT_EQ(c.sink->ephs, (Ephs{{"G32", 648}}));
}

// A stop must end the thread promptly wherever it waits, and no signal follows.
TEST_F(EphClient, StopEndsTheThreadPromptlyWhereverItWaits) {
  // ms: far below the longest wait inside (30 s), far above a loaded machine's delays
  constexpr int kPrompt = 10000;

  {
    SCOPED_TRACE("waiting for data, in the middle of a record");
    FakeEphServer server;
    server.addScript({joined(gpsRecordLines(), 3), {}, 10, false});
    Client c(confFor(server.listen()));
    ASSERT_TRUE(waitUntil([&] { return server.idle() && server.openCount() == 1; }, kWait));
    QThread::msleep(50);
    QElapsedTimer clock;
    clock.start();
    c.client->stop();
    EXPECT_LT(clock.elapsed(), kPrompt);
    EXPECT_TRUE(c.client->isFinished());
    QCoreApplication::processEvents();
    EXPECT_TRUE(c.sink->ephs.isEmpty());
  }
  {
    SCOPED_TRACE("in the pause after a failed attempt");
    const quint16 closed = peers::freePort();
    ASSERT_NE(closed, 0);
    Client c(confFor(closed));
    ASSERT_TRUE(waitUntil([&] { return c.sink->count("Ephemeris server: Connection timeout") >= 1; }, kWait));
    QElapsedTimer clock;
    clock.start();
    c.client->stop();
    EXPECT_LT(clock.elapsed(), kPrompt);
  }
  {
    SCOPED_TRACE("in the pause after a connection that closed at once");
    FakeEphServer server;
    server.addScript({{}, {}, 0, true});
    server.setRepeatLast(true);
    Client c(confFor(server.listen()));
    ASSERT_TRUE(waitUntil([&] { return server.connectionCount() >= 1 && server.openCount() == 0; }, kWait));
    QThread::msleep(50);  // the client has seen the close and pauses
    QElapsedTimer clock;
    clock.start();
    c.client->stop();
    EXPECT_LT(clock.elapsed(), kPrompt / 2) << "the rest of the pause was waited out";
  }
  {
    SCOPED_TRACE("waiting for the connection to be established");
    // A listener whose accept queue is full drops further connection requests,
    // so the client's attempt stays in the connecting state.
    QTcpServer full;
    full.setListenBacklogSize(0);
    ASSERT_TRUE(full.listen(QHostAddress::LocalHost, 0));
    full.pauseAccepting();
    QList<QTcpSocket*> fillers;
    for (int i = 0; i < 4; ++i) {
      auto* s = new QTcpSocket;
      s->connectToHost(QHostAddress::LocalHost, full.serverPort());
      s->waitForConnected(200);
      fillers << s;
    }
    QTcpSocket probe;
    probe.connectToHost(QHostAddress::LocalHost, full.serverPort());
    const bool hangs = !probe.waitForConnected(300);
    probe.abort();
    if (!hangs) {
      qDeleteAll(fillers);
      GTEST_SKIP() << "this system completes connections beyond the accept queue";
    }
    Client c(confFor(full.serverPort()));
    QThread::msleep(300);
    QElapsedTimer clock;
    clock.start();
    c.client->stop();
    EXPECT_LT(clock.elapsed(), kPrompt);
    QCoreApplication::processEvents();
    EXPECT_TRUE(c.sink->messages.isEmpty());
    qDeleteAll(fillers);
  }
}

TEST_F(EphClient, StopOfAThreadNeverStartedReturnsAtOnce) {
  testconf::useConfig({{"ephPort", "1"}});
  t_wuxeph client(nullptr);
  // With no running thread there is nothing to wait for, so stop() must not depend on the thread's
  // loop answering.
  client.stop();
  EXPECT_FALSE(client.isRunning());
}

}  // namespace
