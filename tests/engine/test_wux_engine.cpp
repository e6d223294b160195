// Engine object: construction from the configuration, the log, the hand-over
// of the clocks-and-orbits client socket and the shutdown.
#include <gtest/gtest.h>

#include <memory>

#include <QElapsedTimer>
#include <QTimeZone>
#include <QNetworkProxy>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>

#include "engine/wux.h"
#include "tests/common/testconf.h"
#include "tests/engine/test_wux_support.h"
#include "tools/peers/peerthread.h"

namespace {

constexpr int kWaitMs = 5000;

// A file whose lines all end in a newline splits into one extra empty entry, which is dropped
// here: "a\nb\n" gives "a", "b", "" and then two lines. An empty file gives a single empty entry
// and so an empty list.
QStringList logLines(const QString& logFile) {
  QStringList lines = QString::fromUtf8(wuxtest::readAll(logFile)).split('\n');
  if (!lines.isEmpty() && lines.last().isEmpty()) lines.removeLast();
  return lines;
}

// The engine's own messages of the log file, without their time stamps (the
// ephemeris client's connection messages are left out).
QStringList logMessages(const QString& logFile) {
  QStringList msgs;
  for (const QString& line : logLines(logFile)) {
    // The stamp "yy-MM-dd hh:mm:ss " takes 8 + 1 + 8 + 1 = 18 characters, so the message starts at
    // index 18. A shorter line gives an empty string, which the prefix test below drops.
    const QString msg = line.mid(18);
    if (msg.startsWith("Clocks & orbits") || msg.startsWith("=====")) msgs << msg;
  }
  return msgs;
}

// Applies the same prefix filter as logMessages(), but to the emitted signals, which carry no
// stamp. It serves the tests that run without a log file or must watch the engine before it
// starts.
QStringList engineMessages(const QSignalSpy& spy) {
  QStringList msgs;
  for (const QList<QVariant>& args : spy) {
    const QString msg = QString::fromUtf8(args.at(0).toByteArray());
    if (msg.startsWith("Clocks & orbits") || msg.startsWith("=====")) msgs << msg;
  }
  return msgs;
}

// Success means only that the TCP connection is up. The engine may not have taken the socket yet,
// so callers go on to wait for its messages or for a state change.
bool connectClient(QTcpSocket& s, quint16 port) {
  s.connectToHost("127.0.0.1", port);
  return s.waitForConnected(kWaitMs);
}

}  // namespace

TEST(WuxEngine, LogLinesCarryUtcStampAndClientHandOverIsLogged) {
  const QString log = testconf::uniqueName("log");
  testconf::useConfig({{"clkPort", "0"}, {"logFile", log}});
  // Held by pointer so that the end of the test can destroy the engine while its thread runs and
  // the client is still connected, without a call to stop().
  auto engine = std::make_unique<t_wux>();
  QSignalSpy messages(engine.get(), &t_wux::newMessage);
  const quint16 port = t_wuxTestAccess::clkPort(*engine);
  ASSERT_NE(port, 0);
  engine->start();

  // Connecting only after the start message fixes the order of the log lines compared below. A
  // client that connects earlier can put its waiting message first.
  ASSERT_TRUE(peers::waitUntil([&] { return engineMessages(messages).size() >= 1; }, kWaitMs));
  EXPECT_EQ(engineMessages(messages).first(), "============ Start WUX ============");

  QTcpSocket client;
  ASSERT_TRUE(connectClient(client, port));
  ASSERT_TRUE(peers::waitUntil([&] { return logMessages(log).size() >= 3; }, kWaitMs));
  EXPECT_EQ(logMessages(log),
            QStringList({"============ Start WUX ============",
                         "Clocks & orbits port: Waiting for client to connect",
                         "Clocks & orbits port: Socket moved to thread"}));
  // "yy-MM-dd hh:mm:ss " in UTC, then the message.
  const QRegularExpression stamp("^\\d\\d-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d \\S");
  for (const QString& line : logLines(log)) EXPECT_TRUE(stamp.match(line).hasMatch()) << qPrintable(line);
  // The log holds a two-digit year, which Qt would read as 19xx, so the century is put in front:
  // the 17 characters "08-07-22 08:20:00" become "2008-07-22 08:20:00".
  const QDateTime stamped = QDateTime::fromString("20" + logLines(log).first().left(17), "yyyy-MM-dd hh:mm:ss");
  ASSERT_TRUE(stamped.isValid());
  // fromString() yields local time. The same date and time are taken again as UTC, or the
  // difference would include the machine's zone offset.
  EXPECT_LE(qAbs(QDateTime(stamped.date(), stamped.time(), Qt::UTC)
                     .secsTo(QDateTime::currentDateTimeUtc())), 60);
  engine.reset();
}

TEST(WuxEngine, SecondClientReplacesFirstWhichIsClosed) {
  const QString log = testconf::uniqueName("log");
  testconf::useConfig({{"clkPort", "0"}, {"logFile", log}});
  t_wux engine;
  engine.start();

  QTcpSocket first;
  ASSERT_TRUE(connectClient(first, t_wuxTestAccess::clkPort(engine)));
  // The first socket must already be in the engine thread before the second client connects, since
  // this test covers replacing a moved socket. The next test covers one that was never moved.
  ASSERT_TRUE(peers::waitUntil(
      [&] { return logMessages(log).count("Clocks & orbits port: Socket moved to thread") == 1; },
      kWaitMs));

  QTcpSocket second;
  ASSERT_TRUE(connectClient(second, t_wuxTestAccess::clkPort(engine)));
  ASSERT_TRUE(peers::waitUntil(
      [&] { return first.state() == QAbstractSocket::UnconnectedState; }, kWaitMs));
  EXPECT_EQ(second.state(), QAbstractSocket::ConnectedState);
  QStringList handOver = logMessages(log);
  // The client connects right after start() here, so the place of the start message among the
  // others is not fixed. It is removed and only the hand-over order is compared.
  handOver.removeAll("============ Start WUX ============");
  EXPECT_EQ(handOver,
            QStringList({"Clocks & orbits port: Waiting for client to connect",
                         "Clocks & orbits port: Socket moved to thread",
                         "Clocks & orbits port: Waiting for client to connect",
                         "Clocks & orbits port: Socket moved to thread"}));
  engine.stop();
}

TEST(WuxEngine, ClientsInQuickSuccessionBeforeTheMoveLeaveOnlyTheLast) {
  testconf::useConfig({{"clkPort", "0"}});
  t_wux engine;  // not started: nothing is moved yet
  QSignalSpy messages(&engine, &t_wux::newMessage);
  QTcpSocket first, second;
  ASSERT_TRUE(connectClient(first, t_wuxTestAccess::clkPort(engine)));
  // The waiting message shows that the engine has taken the first socket, so the second connection
  // really meets an older one.
  ASSERT_TRUE(peers::waitUntil([&] { return engineMessages(messages).size() >= 1; }, kWaitMs));
  ASSERT_TRUE(connectClient(second, t_wuxTestAccess::clkPort(engine)));
  // The older socket, never moved, is deleted at once: its peer sees the close.
  ASSERT_TRUE(peers::waitUntil(
      [&] { return first.state() == QAbstractSocket::UnconnectedState; }, kWaitMs));
  engine.start();
  // Two waiting messages, the start and a single move make four: of the two clients only the last
  // is left to be moved once the thread runs.
  ASSERT_TRUE(peers::waitUntil([&] { return engineMessages(messages).size() >= 4; }, kWaitMs));
  EXPECT_EQ(engineMessages(messages),
            QStringList({"Clocks & orbits port: Waiting for client to connect",
                         "Clocks & orbits port: Waiting for client to connect",
                         "============ Start WUX ============",
                         "Clocks & orbits port: Socket moved to thread"}));
  EXPECT_EQ(second.state(), QAbstractSocket::ConnectedState);
}

TEST(WuxEngine, StopOfAnIdleEngineReturnsPromptlyAndNeverStartedEngineDeletesCleanly) {
  testconf::useConfig({{"clkPort", "0"}});
  {
    t_wux neverStarted;  // destructor: stop returns at once, everything deleted
  }
  t_wux engine;
  engine.start();
  ASSERT_TRUE(peers::waitUntil([&] { return engine.isRunning(); }, kWaitMs));
  QElapsedTimer timer;
  timer.start();
  engine.stop();
  // Liveness bound, not a speed figure: the idle loop waits 10 ms per turn, the
  // bound leaves room for a loaded machine.
  EXPECT_LT(timer.elapsed(), kWaitMs);
  // Checked without a further wait, so stop() must not return before the thread has ended.
  EXPECT_TRUE(engine.isFinished());
  engine.stop();  // a second stop has no effect
}

TEST(WuxEngine, PortInUseAndProxyWithoutPortDoNotStopTheEngine) {
  // Holds a port chosen by the system and keeps listening through the whole loop, so the engine of
  // the first case cannot bind it.
  QTcpServer occupier;
  ASSERT_TRUE(occupier.listen(QHostAddress::AnyIPv4, 0));
  struct Case {
    const char* name;
    QMap<QString, QString> conf;
  };
  const Case cases[] = {
      {"port in use", {{"clkPort", QString::number(occupier.serverPort())}}},
      {"proxy host without port", {{"clkPort", "0"}, {"proxyHost", "127.0.0.1"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testconf::useConfig(c.conf);
    t_wux engine;
    EXPECT_EQ(t_wuxTestAccess::clkPort(engine), 0);
    engine.start();
    QThread::msleep(50);
    engine.stop();
  }
  // The application proxy is shared by the whole process. Resetting it keeps a proxy set during
  // the cases above from affecting sockets of later tests.
  QNetworkProxy::setApplicationProxy(QNetworkProxy(QNetworkProxy::NoProxy));
}

TEST(WuxEngine, ConfiguredStreamsAndAppendRule) {
  struct Case {
    const char* name;
    QMap<QString, QString> conf;
    int casters;
    bool ephCaster;
  };
  // Either a mountpoint or a correction file is enough for a stream, and the indices may have
  // gaps: 2 and 5 give two casters. The ephemeris stream is not in that count.
  const Case cases[] = {
      {"every default", {{"clkPort", "0"}}, 0, false},
      {"only a correction file", {{"clkPort", "0"}, {"outFile_3", testconf::uniqueName("cor")}}, 1, false},
      {"two mountpoints", {{"clkPort", "0"}, {"mountpoint_2", "A"}, {"mountpoint_5", "B"}}, 2, false},
      {"ephemeris stream", {{"clkPort", "0"}, {"mountpoint_Eph", "E"}}, 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testconf::useConfig(c.conf);
    t_wux engine;
    EXPECT_EQ(t_wuxTestAccess::casterCount(engine), c.casters);
    EXPECT_EQ(t_wuxTestAccess::hasEphCaster(engine), c.ephCaster);
  }

  // fileAppend unchecked empties an existing log; checked keeps its lines.
  for (const char* append : {"0", "2"}) {
    // The values are those of Qt::CheckState: 0 is unchecked and 2 is checked.
    SCOPED_TRACE(append);
    const QString log = testconf::uniqueName("log");
    {
      QFile f(log);
      ASSERT_TRUE(f.open(QIODevice::WriteOnly));
      f.write("old line\n");
    }
    testconf::useConfig({{"clkPort", "0"}, {"logFile", log}, {"fileAppend", append}});
    {
      // The inner scope destroys the engine before the log is read back.
      t_wux engine;
      // The slot is called by name and runs in this thread, so the engine need not be started. A
      // renamed slot would still compile and show only at run time, through the line count below.
      QMetaObject::invokeMethod(&engine, "slotMessage", Qt::DirectConnection,
                                Q_ARG(QByteArray, QByteArray("new line")));
    }
    const QStringList lines = logLines(log);
    // With "2" the old line and the new one remain, with "0" only the new one. The new line is
    // compared by its end because a stamp precedes it, while the old line was written without one.
    ASSERT_EQ(lines.size(), QString(append) == "2" ? 2 : 1);
    EXPECT_TRUE(lines.last().endsWith(" new line"));
    if (lines.size() == 2) {
      EXPECT_EQ(lines.first(), "old line");
    }
  }
}
