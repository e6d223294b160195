// The loopback peers that the engine, end-to-end and soak tests build on.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QNetworkProxy>
#include <QTcpServer>
#include <QTcpSocket>

#include "tests/common/testconf.h"
#include "tools/peers/fakecaster.h"
#include "tools/peers/fakeephserver.h"
#include "tools/peers/fakeorbitsclient.h"
#include "tools/peers/peerthread.h"

namespace {

using peers::waitUntil;

constexpr int kWait = 5000;  // ms

class Peers : public ::testing::Test {
 protected:
  // Application proxy settings hold for the whole process, so each test here first makes its
  // loopback sockets connect directly.
  void SetUp() override { QNetworkProxy::setApplicationProxy(QNetworkProxy::NoProxy); }
};

// A plain source client in the test thread: logs in and returns the socket.
QTcpSocket* loginAs(quint16 port, const QByteArray& mount, QByteArray* answer) {
  // The caller owns the socket. On a failed connect it comes back unconnected and the answer keeps
  // the value it had before.
  auto* s = new QTcpSocket;
  s->connectToHost(QHostAddress::LocalHost, port);
  if (!s->waitForConnected(kWait)) {
    return s;
  }
  s->write("SOURCE pw /" + mount + "\r\nSource-Agent: NTRIP test\r\n\r\n");
  s->waitForBytesWritten(kWait);
  // This blocks the test thread, so the answer can only come from a peer that runs in a thread of
  // its own.
  s->waitForReadyRead(kWait);
  *answer = s->readAll();
  return s;
}

TEST_F(Peers, CasterRecordsPerMountpointAndDropsAfterNBytes) {
  peers::FakeCaster caster;
  caster.setDropAfter(5);
  const QString dir = testconf::uniqueName("casterdir");
  ASSERT_TRUE(QDir().mkpath(dir));
  caster.setRecordDir(dir);
  const quint16 port = caster.listen();

  QByteArray answer;
  std::unique_ptr<QTcpSocket> s(loginAs(port, "../up/M1", &answer));
  EXPECT_EQ(answer, "ICY 200 OK\r\n");
  // The limit of 5 falls inside these ten bytes: "01234" is kept and the rest is lost. The login
  // does not count towards it.
  s->write("0123456789");
  s->flush();
  ASSERT_TRUE(waitUntil([&] { return caster.openCount() == 0; }, kWait));
  EXPECT_EQ(caster.received("../up/M1"), "01234");
  EXPECT_EQ(caster.receivedCount("../up/M1"), 5);
  EXPECT_EQ(caster.mountpoints(), QStringList{"../up/M1"});
  // The file name keeps to the record folder whatever the mountpoint holds.
  EXPECT_EQ(QDir(dir).entryList(QDir::Files), QStringList{"_.._up_M1.rtcm"});
  // Slashes have become underscores, with one more in front, so "../up/M1" cannot lead out of the
  // folder.
  QFile f(dir + "/_.._up_M1.rtcm");
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  EXPECT_EQ(f.readAll(), "01234");
}

TEST_F(Peers, CasterCutsOffAnEndlessLogin) {
  peers::FakeCaster caster;
  QTcpSocket s;
  s.connectToHost(QHostAddress::LocalHost, caster.listen());
  ASSERT_TRUE(s.waitForConnected(kWait));
  // There is no line end in these bytes, so the login can never complete and only the size limit
  // can end it.
  s.write(QByteArray(peers::FakeCaster::kMaxLoginBytes + 100, 'x'));
  s.flush();
  EXPECT_TRUE(waitUntil([&] {
    // The short wait lets the socket take in network events; without it a close by the caster
    // might not show in its state.
    s.waitForReadyRead(1);
    return s.state() != QAbstractSocket::ConnectedState;
  }, kWait));
  EXPECT_TRUE(caster.logins().isEmpty());
}

TEST_F(Peers, EphServerPlaysScriptsPerConnectionAndBroadcasts) {
  peers::FakeEphServer server;
  server.addScript({"first\n", {}, 0, true});
  // Offset 3 cuts the text into "sec" and "ond\n"; the client has to collect both pieces.
  server.addScript({"second\n", {3}, 10, false});
  // With two scripts for three connections, the third gets the second script again.
  server.setRepeatLast(true);
  const quint16 port = server.listen();
  struct Row {
    QByteArray expected;
    bool closedByServer;
  };
  const QList<Row> rows = {{"first\n", true}, {"second\n", false}, {"second\n", false}};
  QList<QTcpSocket*> clients;
  // Each client has read its text before the next one connects, which ties the rows to the order
  // of the scripts.
  for (const Row& row : rows) {
    auto* s = new QTcpSocket;
    clients << s;
    s->connectToHost(QHostAddress::LocalHost, port);
    ASSERT_TRUE(s->waitForConnected(kWait));
    QByteArray got;
    EXPECT_TRUE(waitUntil([&] {
      s->waitForReadyRead(1);
      got += s->readAll();
      return got == row.expected;
    }, kWait)) << got.constData();
    if (row.closedByServer) {
      EXPECT_TRUE(waitUntil([&] { return s->state() != QAbstractSocket::ConnectedState; }, kWait));
    }
  }
  EXPECT_EQ(server.connectionCount(), 3);
  ASSERT_TRUE(waitUntil([&] { return server.openCount() == 2; }, kWait));

  server.send("to all\n");
  // The first client is skipped because its script ended with a close.
  for (QTcpSocket* s : clients.mid(1)) {
    EXPECT_TRUE(waitUntil([&] { return s->canReadLine(); }, kWait));
    EXPECT_EQ(s->readLine(), "to all\n");
  }
  server.closeClients();
  EXPECT_TRUE(waitUntil([&] { return server.openCount() == 0; }, kWait));
  qDeleteAll(clients);
}

TEST_F(Peers, OrbitsClientSendsEpochsInOrderWithSplits) {
  const QByteArray text =
      "* 2016  6  6  0  0  0.00000000\nP G01 1 2 3\nP R02 4 5 6\n"
      "* 2016  6  6  0  0  5.00000000\nP G01 7 8 9\n";
  const QList<QByteArray> epochs = peers::FakeOrbitsClient::epochsOf(text);
  ASSERT_EQ(epochs.size(), 2);
  EXPECT_EQ(epochs[0], "* 2016  6  6  0  0  0.00000000\nP G01 1 2 3\nP R02 4 5 6\n");
  EXPECT_EQ(epochs[1], "* 2016  6  6  0  0  5.00000000\nP G01 7 8 9\n");

  QTcpServer server;  // the engine's port, in the test thread
  ASSERT_TRUE(server.listen(QHostAddress::LocalHost, 0));
  peers::FakeOrbitsClient client;
  ASSERT_TRUE(client.connectTo(server.serverPort()));
  ASSERT_TRUE(server.waitForNewConnection(kWait));
  // The server is the parent of this socket. Declared after it, the pointer deletes the socket
  // first, which avoids a second delete by the server.
  std::unique_ptr<QTcpSocket> s(server.nextPendingConnection());

  client.send("junk before\n", {4}, 10);
  client.sendEpochs(epochs, 10);
  // Everything must be out before the disconnect, as the comparison below expects the full text.
  EXPECT_TRUE(client.waitForSent(kWait));
  client.disconnectFromHost();
  QByteArray got;
  EXPECT_TRUE(waitUntil([&] {
    s->waitForReadyRead(1);
    got += s->readAll();
    // Reading until the close also catches surplus bytes after the last epoch.
    return s->state() != QAbstractSocket::ConnectedState;
  }, kWait));
  EXPECT_EQ(got, "junk before\n" + text);
  EXPECT_TRUE(waitUntil([&] { return !client.isConnected(); }, kWait));
}

TEST_F(Peers, SplitAtIgnoresOffsetsOutsideTheData) {
  using peers::splitAt;
  EXPECT_EQ(splitAt("abcdef", {2, 4}), (QList<QByteArray>{"ab", "cd", "ef"}));
  // Only the first 2 cuts: 0 and 6 are the ends of the data, the second 2 and the 1 do not
  // advance, and 99 lies beyond.
  EXPECT_EQ(splitAt("abcdef", {0, 2, 2, 1, 6, 99}), (QList<QByteArray>{"ab", "cdef"}));
  // Empty data still gives one empty piece, not an empty list.
  EXPECT_EQ(splitAt("", {}), QList<QByteArray>{""});
}

}  // namespace
