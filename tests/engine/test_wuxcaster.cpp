// NTRIP v1 upload client against a loopback caster, driven as the engine drives
// it (the attempt moves on with the thread's events): login bytes, answer
// check, messages, back-off timing (controlled clock), held and pending output,
// correction file and options.
#include <gtest/gtest.h>

#include <numeric>

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QFile>
#include <QThread>
#include <QtEndian>
#include <QNetworkProxy>
#include <QTcpServer>
#include <QTcpSocket>

#include "engine/wuxcaster.h"
#include "tests/common/testconf.h"
#include "tools/peers/fakecaster.h"
#include "tools/peers/peerthread.h"
#include "tools/peers/testfiles.h"

namespace {

using peers::FakeCaster;
using peers::waitUntil;

constexpr int kWait = 5000;  // ms
constexpr int kConnectDeadline = 5000;  // ms, the client's wait for a connection
// ms, beyond the longest attempt: connection, login write and answer waits
constexpr int kAttemptWait = 70000;

// One call as the engine makes it, then the thread's events until the attempt
// it may have started has ended.
bool attempt(t_wuxcaster& upload) {
  upload.openNoWait();
  return waitUntil([&] { return !upload.attemptUnderWay(); }, kAttemptWait);
}

// Messages of one upload client, received directly (it is used in this thread).
class Messages : public QObject {
 public:
  explicit Messages(t_wuxcaster* caster) {
    connect(caster, &t_wuxcaster::newMessage, this, [this](QByteArray msg) { list << msg; });
  }
  QList<QByteArray> list;
};

// Lengths of the counted writes as they go to the socket.
class OutBytes : public QObject {
 public:
  explicit OutBytes(t_wuxcaster* caster) {
    connect(caster, &t_wuxcaster::newOutBytes, this, [this](int n) { list << n; });
  }
  QList<int> list;
};

// Nothing listens on a reserved port: connections to it are refused.
quint16 refusingPort() { return peers::freePort(); }

QByteArray fileBytes(const QString& name) {
  QFile f(name);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

// Direct connections, as the engine sets them up when no proxy is configured.
class Caster : public ::testing::Test {
 protected:
  void SetUp() override { QNetworkProxy::setApplicationProxy(QNetworkProxy::NoProxy); }
};

TEST_F(Caster, LoginBytesAndUploadToTheMountpoint) {
  FakeCaster caster(FakeCaster::Mode::Accept);
  const quint16 port = caster.listen();
  testconf::useConfig({{"outHost3", "127.0.0.1"}, {"outPort3", QString::number(port)},
                       {"password3", "s3cr\xc3\xa9t"}, {"mountpoint_3", "MOUNT3"}});
  t_wuxcaster upload("MOUNT3", "", 3);
  Messages messages(&upload);
  ASSERT_TRUE(attempt(upload));
  ASSERT_EQ(messages.list, QList<QByteArray>{"Broadcaster: Connection opened"});
  EXPECT_TRUE(upload.usedSocket());
  // The NTRIP v1 server login; the password goes out in its 8-bit form.
  ASSERT_EQ(caster.logins().size(), 1);
  EXPECT_EQ(caster.logins().first(),
            QByteArray("SOURCE s3cr\xe9t /MOUNT3\r\nSource-Agent: NTRIP WUX/1.2\r\n\r\n"));

  char frame[] = "\xd3\x00\x02\x01\x02payload";
  upload.write(frame, 10);
  upload.write(frame, 3);
  EXPECT_TRUE(waitUntil([&] { return caster.received("MOUNT3").size() == 13; }, kWait));
  EXPECT_EQ(caster.received("MOUNT3"), QByteArray(frame, 10) + QByteArray(frame, 3));

  upload.openNoWait();  // connected: no second login
  EXPECT_FALSE(upload.attemptUnderWay());
  EXPECT_EQ(caster.connectionCount(), 1);
  for (const QByteArray& m : messages.list) {
    EXPECT_FALSE(m.contains("s3cr"));
  }
}

TEST_F(Caster, LoginFieldsThatWouldChangeTheRequestAreRefused) {
  // Three attempts (the clock moves past the back-off): a refused stream never
  // connects and says so once; a fixed password in the file connects.
  const QByteArray kRefused =
      "Broadcaster: Mountpoint or password holds a blank or control character, not connected";
  struct Row {
    const char* name;
    QString mountpoint;
    QString password;
    bool refused;
  };
  const QList<Row> rows = {
      {"plain fields", "MOUNT1", "pw", false},
      {"8-bit password", "MOUNT1", QString::fromUtf8("s3cr\xc3\xa9t"), false},
      {"empty password", "MOUNT1", "", false},
      {"line break in the password", "MOUNT1", "pw\r\nSource-Agent: x", true},
      {"line feed in the mountpoint", "MOUNT1\nX", "pw", true},
      {"blank in the mountpoint", "MOUNT 1", "pw", true},
      {"blank in the password", "MOUNT1", "p w", true},
      {"tab", "MOUNT1", "p\tw", true},
      {"NUL", "MOUNT1", QString("pw") + QChar(0), true},
      {"DEL", "MOUNT1", "pw\x7f", true},
      {"C1 control character", "MOUNT1", QString("pw") + QChar(0x85), true},
      // Outside Latin-1 a character would go out as '?'.
      {"Latin-1 letters in the mountpoint", QString::fromUtf8("M\xc3\xa9\xc3\xbf"), "pw", false},
      {"Chinese mountpoint", QString::fromUtf8("\xe4\xb8\xad\xe6\x96\x87"), "pw", true},
      {"Chinese password", "MOUNT1", QString::fromUtf8("\xe4\xb8\xad\xe6\x96\x87"), true},
      {"first character past Latin-1", "MOUNT1", QString("pw") + QChar(0x100), true},
      {"character beyond 16 bits", QString::fromUtf8("M\xf0\x9d\x84\x9e"), "pw", true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    FakeCaster caster(FakeCaster::Mode::Accept);
    testconf::useConfig({{"outHost1", "127.0.0.1"}, {"outPort1", QString::number(caster.listen())},
                         {"password1", row.password}});
    const QDateTime t0(QDate(2016, 6, 6), QTime(12, 0, 0));
    int now = 0;  // s after t0
    t_wuxcaster upload(row.mountpoint, "", 1);
    upload.setClock([&] { return t0.addSecs(now); });
    Messages messages(&upload);
    for (now = 0; now <= 60; now += 30) ASSERT_TRUE(attempt(upload));
    if (row.refused) {
      EXPECT_EQ(messages.list, QList<QByteArray>{kRefused});
      EXPECT_FALSE(upload.usedSocket());
      EXPECT_EQ(caster.connectionCount(), 0);
    } else {
      EXPECT_EQ(messages.list, QList<QByteArray>{"Broadcaster: Connection opened"});
      EXPECT_EQ(caster.logins().size(), 1);
    }
  }

  // The password is read at every attempt: once fixed, the stream connects.
  FakeCaster caster(FakeCaster::Mode::Accept);
  const QString port = QString::number(caster.listen());
  testconf::useConfig({{"outHost1", "127.0.0.1"}, {"outPort1", port}, {"password1", "p w"}});
  const QDateTime t0(QDate(2016, 6, 6), QTime(12, 0, 0));
  int now = 0;
  t_wuxcaster upload("MOUNT1", "", 1);
  upload.setClock([&] { return t0.addSecs(now); });
  Messages messages(&upload);
  ASSERT_TRUE(attempt(upload));
  testconf::useConfig({{"outHost1", "127.0.0.1"}, {"outPort1", port}, {"password1", "pw"}});
  now = 60;
  ASSERT_TRUE(attempt(upload));
  EXPECT_EQ(messages.list, (QList<QByteArray>{kRefused, "Broadcaster: Connection opened"}));
  ASSERT_EQ(caster.logins().size(), 1);
  EXPECT_TRUE(caster.logins().first().startsWith("SOURCE pw /MOUNT1\r\n"));
}

TEST_F(Caster, FirstAnswerLineMustHoldOK) {
  struct Row {
    const char* name;
    FakeCaster::Mode mode;
    QByteArray answer;  // empty: the mode's own
    QByteArray expected;
  };
  const QList<Row> rows = {
      {"ICY 200 OK", FakeCaster::Mode::Accept, "", "Broadcaster: Connection opened"},
      {"bare OK", FakeCaster::Mode::Accept, "OK\r\n", "Broadcaster: Connection opened"},
      {"OK after a status code", FakeCaster::Mode::Accept, "HTTP/1.0 200 OK\r\nServer: x\r\n",
       "Broadcaster: Connection opened"},
      {"rejected password", FakeCaster::Mode::Reject, "", "Broadcaster: Connection broken"},
      {"lower-case ok", FakeCaster::Mode::Accept, "ICY 200 ok\r\n", "Broadcaster: Connection broken"},
      {"OK only on the second line", FakeCaster::Mode::Accept, "ICY 401\r\nOK\r\n",
       "Broadcaster: Connection broken"},
      {"no answer, caster hangs up", FakeCaster::Mode::Silent, "", "Broadcaster: Connection broken"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    FakeCaster caster(row.mode);
    if (!row.answer.isEmpty()) {
      caster.setAnswer(row.answer);
    }
    caster.setSilentCloseMs(200);
    testconf::useConfig({{"outHost1", "127.0.0.1"}, {"outPort1", QString::number(caster.listen())},
                         {"password1", "pw"}});
    t_wuxcaster upload("M1", "", 1);
    Messages messages(&upload);
    ASSERT_TRUE(attempt(upload));
    EXPECT_EQ(messages.list, QList<QByteArray>{row.expected});
    EXPECT_EQ(upload.usedSocket(), row.expected == "Broadcaster: Connection opened");
    EXPECT_EQ(caster.logins().size(), 1);
  }
}

// Both fail at once: the attempt ends on the refusal, well before the
// connection deadline that only a silent host needs.
TEST_F(Caster, UnreachableCasterGivesConnectTimeout) {
  struct Row {
    const char* name;
    QMap<QString, QString> conf;
  };
  const QList<Row> rows = {
      {"refused port", {{"outHostEph", "127.0.0.1"}, {"outPortEph", QString::number(refusingPort())}}},
      {"empty host", {{"outHostEph", ""}, {"outPortEph", "2101"}}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    testconf::useConfig(row.conf);
    t_wuxcaster upload("EPH");
    Messages messages(&upload);
    QElapsedTimer clock;
    clock.start();
    ASSERT_TRUE(attempt(upload));
    EXPECT_LT(clock.elapsed(), kConnectDeadline / 2);
    EXPECT_EQ(messages.list, QList<QByteArray>{"Broadcaster: Connect timeout"});
    EXPECT_FALSE(upload.usedSocket());
    char byte = 0;
    upload.write(&byte, 1);  // no socket: nothing happens
  }
}

// Attempt times of the back-off while every attempt fails at once, with the
// clock advanced by hand (expected times from the back-off table of the client).
TEST_F(Caster, BackOffTimesTheAttempts) {
  FakeCaster rejecting(FakeCaster::Mode::Reject);
  const quint16 rejectPort = rejecting.listen();
  const quint16 refusePort = refusingPort();
  struct Row {
    const char* name;
    quint16 port;
    int step;  // s between calls of open
    int until; // s of the last call
    QList<int> attempts;
  };
  const QList<Row> rows = {
      {"refused, calls every 1 s", refusePort, 1, 50, {0, 16, 32, 48}},
      {"refused, calls every 10 s", refusePort, 10, 90, {0, 10, 20, 30, 50, 70, 90}},
      {"rejected login counts as a failure", rejectPort, 1, 40, {0, 16, 32}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    testconf::useConfig({{"outHost2", "127.0.0.1"}, {"outPort2", QString::number(row.port)}});
    const QDateTime t0(QDate(2016, 6, 6), QTime(12, 0, 0));
    int now = 0;  // s after t0
    t_wuxcaster upload("M2", "", 2);
    upload.setClock([&] { return t0.addSecs(now); });
    QList<int> attempts;
    QObject::connect(&upload, &t_wuxcaster::newMessage, [&](QByteArray) { attempts << now; });
    for (now = 0; now <= row.until; now += row.step) {
      ASSERT_TRUE(attempt(upload));
    }
    EXPECT_EQ(attempts, row.attempts);
  }
  {
    SCOPED_TRACE("a single call after a long pause, or after the clock was set back, tries at once");
    testconf::useConfig({{"outHost2", "127.0.0.1"}, {"outPort2", QString::number(refusePort)}});
    const QDateTime t0(QDate(2016, 6, 6), QTime(12, 0, 0));
    int now = 0;
    t_wuxcaster upload("M2", "", 2);
    upload.setClock([&] { return t0.addSecs(now); });
    Messages messages(&upload);
    for (now = 0; now < 8; ++now) {
      ASSERT_TRUE(attempt(upload));  // exponent at its ceiling
    }
    EXPECT_EQ(messages.list.size(), 1);
    now = 7200;
    ASSERT_TRUE(attempt(upload));
    EXPECT_EQ(messages.list.size(), 2);
    now = 7200 - 3600;  // clock set back an hour: the wait is over, not an hour longer
    ASSERT_TRUE(attempt(upload));
    EXPECT_EQ(messages.list.size(), 3);
  }
}

TEST_F(Caster, BrokenLinkIsRetriedAtTheFirstOpenThatFindsIt) {
  FakeCaster caster(FakeCaster::Mode::Accept);
  testconf::useConfig({{"outHost1", "127.0.0.1"}, {"outPort1", QString::number(caster.listen())}});
  const QDateTime t0(QDate(2016, 6, 6), QTime(0, 0, 0));
  int now = 0;
  t_wuxcaster upload("M1", "", 1);
  upload.setClock([&] { return t0.addSecs(now); });
  Messages messages(&upload);
  ASSERT_TRUE(attempt(upload));
  ASSERT_TRUE(waitUntil([&] { return caster.openCount() == 1; }, kWait));

  now = 3 * 3600;  // hours of accepted operation
  caster.closeClients();
  // No event processing here, as in the engine thread: the socket's state is
  // not updated behind the client's back.
  QDeadlineTimer closed(kWait);
  while (caster.openCount() != 0 && !closed.hasExpired()) QThread::msleep(5);
  ASSERT_EQ(caster.openCount(), 0);
  EXPECT_TRUE(upload.usedSocket());  // the dead socket stays until the next call
  // The very next call finds the link closed and makes the new attempt.
  upload.openNoWait();
  EXPECT_TRUE(upload.attemptUnderWay());
  ASSERT_TRUE(waitUntil([&] { return !upload.attemptUnderWay(); }, kAttemptWait));
  EXPECT_TRUE(waitUntil([&] { return caster.connectionCount() == 2; }, kWait));
  EXPECT_EQ(messages.list, (QList<QByteArray>{"Broadcaster: Connection opened",
                                               "Broadcaster: Connection opened"}));
}

// Without waiting, as the engine uses the client: the attempt moves on with the
// thread's events, and what is written meanwhile reaches the caster only after
// it has accepted the login, counted as it goes out; a failed login drops it.
TEST_F(Caster, OutputWrittenDuringTheLoginWaitsForItsAcceptance) {
  char first[] = "first", second[] = "second";
  {
    SCOPED_TRACE("accepted: a caster driven by hand");
    QTcpServer server;
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost, 0));
    testconf::useConfig({{"outHost1", "127.0.0.1"}, {"outPort1", QString::number(server.serverPort())},
                         {"password1", "pw"}});
    t_wuxcaster upload("M1", "", 1);
    Messages messages(&upload);
    OutBytes counted(&upload);
    upload.openNoWait();
    upload.write(first, 5, true);
    upload.write(second, 6);
    ASSERT_TRUE(waitUntil([&] { return server.hasPendingConnections(); }, kWait));
    QTcpSocket* peer = server.nextPendingConnection();
    QByteArray got;
    waitUntil([&] {  // whatever comes before the answer
      got += peer->readAll();
      return false;
    }, 300);
    EXPECT_EQ(got, QByteArray("SOURCE pw /M1\r\nSource-Agent: NTRIP WUX/1.2\r\n\r\n"));
    EXPECT_TRUE(upload.attemptUnderWay());
    EXPECT_TRUE(counted.list.isEmpty());
    peer->write("ICY 200 OK\r\n");
    EXPECT_TRUE(waitUntil([&] {
      got += peer->readAll();
      return got.endsWith("firstsecond");
    }, kWait));
    EXPECT_EQ(messages.list, QList<QByteArray>{"Broadcaster: Connection opened"});
    EXPECT_EQ(counted.list, QList<int>{5});
  }
  {
    SCOPED_TRACE("rejected");
    FakeCaster caster(FakeCaster::Mode::Reject);
    testconf::useConfig({{"outHost1", "127.0.0.1"}, {"outPort1", QString::number(caster.listen())}});
    t_wuxcaster upload("M1", "", 1);
    Messages messages(&upload);
    OutBytes counted(&upload);
    upload.openNoWait();
    upload.write(first, 5, true);
    ASSERT_TRUE(waitUntil([&] { return !upload.attemptUnderWay(); }, kWait));
    EXPECT_EQ(messages.list, QList<QByteArray>{"Broadcaster: Connection broken"});
    EXPECT_FALSE(upload.usedSocket());
    EXPECT_TRUE(counted.list.isEmpty());
  }
}

// A login that takes long (a caster slow to answer) must not make the output
// held for it grow without end: beyond 1 MB writes are dropped whole, and the
// first ones, held in their order, go out once the login is accepted.
TEST_F(Caster, OutputHeldDuringTheLoginStaysWithinItsBound) {
  constexpr qint64 kHeldBound = 1 << 20;  // bytes
  constexpr int kChunk = 1024;            // bytes per write, numbered
  constexpr int kWrites = 4 * 1024;       // 4 MB: four times the bound
  QTcpServer server;
  ASSERT_TRUE(server.listen(QHostAddress::LocalHost, 0));
  testconf::useConfig({{"outHost1", "127.0.0.1"}, {"outPort1", QString::number(server.serverPort())}});
  t_wuxcaster upload("M1", "", 1);
  upload.openNoWait();
  ASSERT_TRUE(waitUntil([&] { return server.hasPendingConnections(); }, kWait));
  QTcpSocket* peer = server.nextPendingConnection();
  const QByteArray login = "SOURCE  /M1\r\nSource-Agent: NTRIP WUX/1.2\r\n\r\n";
  QByteArray got;
  ASSERT_TRUE(waitUntil([&] {
    got += peer->readAll();
    return got.size() >= login.size();
  }, kWait));
  ASSERT_EQ(got, login);
  ASSERT_TRUE(upload.attemptUnderWay());

  QByteArray chunk(kChunk, 'x');
  for (int i = 0; i < kWrites; ++i) {
    qToBigEndian<qint32>(i, chunk.data());
    upload.write(chunk.data(), kChunk);
  }
  peer->write("ICY 200 OK\r\n");
  got.clear();
  int quiet = 0;  // polls in a row that brought nothing, once the login is accepted
  ASSERT_TRUE(waitUntil([&] {
    const QByteArray more = peer->readAll();
    got += more;
    quiet = more.isEmpty() && !upload.attemptUnderWay() ? quiet + 1 : 0;
    return quiet >= 40;
  }, 20000));

  EXPECT_LE(got.size(), kHeldBound);
  ASSERT_EQ(got.size() % kChunk, 0);
  const int n = int(got.size() / kChunk);
  EXPECT_GT(n, 0);
  for (int i = 0; i < n; ++i) {
    ASSERT_EQ(qFromBigEndian<qint32>(got.constData() + i * kChunk), i) << "write " << i;
  }
}

// A caster that accepts and then stops reading must not make the unsent output
// grow without end; what is dropped is dropped in whole writes, so the stream
// the caster does get is a run of complete messages, and only what it gets is
// counted as sent.
TEST_F(Caster, OutputToAStalledCasterStaysBoundedInWholeWrites) {
  FakeCaster caster(FakeCaster::Mode::Accept);
  testconf::useConfig({{"outHost1", "127.0.0.1"}, {"outPort1", QString::number(caster.listen())}});
  t_wuxcaster upload("M1", "", 1);
  OutBytes counted(&upload);
  ASSERT_TRUE(attempt(upload));
  ASSERT_TRUE(upload.usedSocket());
  caster.setStalled(true);

  constexpr int kChunk = 1024;   // bytes per write, numbered
  constexpr int kWrites = 48 * 1024;  // 48 MB: far beyond what socket buffers hold
  QByteArray chunk(kChunk, 'x');
  for (int i = 0; i < kWrites; ++i) {
    qToBigEndian<qint32>(i, chunk.data());
    upload.write(chunk.data(), kChunk, true);
  }
  caster.setStalled(false);
  qint64 last = -1;
  ASSERT_TRUE(waitUntil([&] {  // until nothing more arrives for a while
    const qint64 now = caster.receivedCount("M1");
    if (now == last) {
      return true;
    }
    last = now;
    QThread::msleep(200);
    return false;
  }, 20000));

  const QByteArray got = caster.received("M1");
  ASSERT_EQ(got.size() % kChunk, 0);
  const int n = int(got.size() / kChunk);
  EXPECT_GT(n, 0);
  EXPECT_LT(n, kWrites);
  // Whole writes in their order; the dropped ones leave gaps between them.
  qint32 previous = -1;
  for (int i = 0; i < n; ++i) {
    const qint32 number = qFromBigEndian<qint32>(got.constData() + i * kChunk);
    ASSERT_GT(number, previous) << "write " << i;
    ASSERT_LT(number, kWrites);
    previous = number;
  }
  EXPECT_EQ(qFromBigEndian<qint32>(got.constData()), 0);
  EXPECT_EQ(std::accumulate(counted.list.begin(), counted.list.end(), qint64(0)), got.size());
}

TEST_F(Caster, CorrectionFileOnlyStreamWritesEveryLineAndNeverConnects) {
  FakeCaster caster(FakeCaster::Mode::Accept);
  struct Row {
    QString fileAppend;
    QByteArray before;  // what stays of the file's old content
  };
  const QList<Row> rows = {{"2", "old\n"}, {"0", ""}, {"1", ""}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.fileAppend.toStdString());
    const QString name = testconf::uniqueName("corr");
    {
      QFile old(name);
      ASSERT_TRUE(old.open(QIODevice::WriteOnly));
      old.write("old\n");
    }
    testconf::useConfig({{"fileAppend", row.fileAppend}, {"outHost4", "127.0.0.1"},
                         {"outPort4", QString::number(caster.listen())}});
    t_wuxcaster upload("", name, 4);
    Messages messages(&upload);
    EXPECT_EQ(fileBytes(name), row.before);  // decided at construction
    ASSERT_TRUE(attempt(upload));
    upload.printAscii("G05 1 2 3\n");
    ASSERT_TRUE(attempt(upload));
    upload.printAscii("R12 4 5 6\n");
    EXPECT_EQ(fileBytes(name), row.before + "G05 1 2 3\nR12 4 5 6\n");
    EXPECT_TRUE(messages.list.isEmpty());
    EXPECT_FALSE(upload.usedSocket());
  }
  EXPECT_EQ(caster.connectionCount(), 0);
}

TEST_F(Caster, StreamOptions) {
  testconf::useConfig({{"refSys_7", "ETRF2000"}, {"CoM_7", "2"}, {"refSys_8", "NAD83"}, {"CoM_8", "1"},
                       {"refSys_1", "GDA94"}, {"CoM_1", "2"}});
  struct Row {
    int ic;
    QString refSys;
    bool CoM;  // only the value 2 counts as checked
  };
  for (const Row& row : QList<Row>{{7, "ETRF2000", true}, {8, "NAD83", false}, {9, "", false}}) {
    SCOPED_TRACE(row.ic);
    t_wuxcaster upload("M", "", row.ic);
    EXPECT_EQ(upload.ic(), row.ic);
    EXPECT_EQ(upload.crdTrafo(), row.refSys);
    EXPECT_EQ(upload.CoM(), row.CoM);
  }
  t_wuxcaster eph("EPH");  // reads no stream option, not even those of stream 1
  EXPECT_EQ(eph.ic(), 0);
  EXPECT_EQ(eph.crdTrafo(), QString());
  EXPECT_FALSE(eph.CoM());
  EXPECT_FALSE(eph.usedSocket());
}

TEST_F(Caster, EphemerisStreamLogsInWithItsOwnKeys) {
  FakeCaster caster(FakeCaster::Mode::Accept);
  testconf::useConfig({{"outHostEph", "127.0.0.1"}, {"outPortEph", QString::number(caster.listen())},
                       {"passwordEph", "ephpw"}, {"outHost1", "nowhere.invalid"}, {"password1", "x"}});
  t_wuxcaster upload("BCEP");
  ASSERT_TRUE(attempt(upload));
  ASSERT_EQ(caster.logins().size(), 1);
  EXPECT_TRUE(caster.logins().first().startsWith("SOURCE ephpw /BCEP\r\n"));
}

}  // namespace
