// Main window at work: log pane, stream status, closing, font, custom transformation,
// and a real engine started, fed by loopback peers, stopped and ended.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDateTime>
#include <QFontDialog>
#include <QLabel>
#include <QPointer>
#include <QLineEdit>
#include <QRegularExpression>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTabWidget>
#include <QTest>
#include <QTextBrowser>

#include "engine/wux.h"
#include "gui/wuxcustomtrafo.h"
#include "gui/wuxwindow.h"
#include "tests/common/testconf.h"
#include "tests/gui/guihelpers.h"
#include "tools/peers/fakeephserver.h"
#include "tools/peers/fakeorbitsclient.h"
#include "tools/peers/navrecords.h"
#include "tools/peers/peerthread.h"
#include "tools/peers/testfiles.h"

namespace {

constexpr int kWait = 5000;  // ms, bound of every wait for the engine

// The window names its value labels "statusValue0", "statusValue1" and so on, so a line number is
// enough to find one. A number without a label gives an empty string, which matches no expected
// figure.
QString statusText(const wuxWindow& w, int ii) {
  auto* label = w.findChild<QLabel*>("statusValue" + QString::number(ii));
  return label ? label->text() : QString();
}

// The text is compared in full, with the ampersand that marks the shortcut letter: callers pass
// "Sta&rt", and "Start" would find nothing.
QAction* action(const wuxWindow& w, const QString& text) {
  for (QAction* a : w.findChildren<QAction*>()) {
    if (a->text() == text) return a;
  }
  return nullptr;
}

using peers::freePort;

// Pattern for the stamp in front of a log message: date, blank, time, blank, 18 characters in all.
// The offsets 1, 18 and 19 in the log test rest on that length.
const QString kStamp = "\\d\\d-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d ";

}  // namespace

TEST(WuxWindowLog, LinesAreStampedAndThePaneKeepsItsTail) {
  testconf::useConfig();
  wuxWindow w;
  auto* pane = w.findChild<QTextBrowser*>();
  ASSERT_NE(pane, nullptr);

  // The second may roll over while slotMessage() runs, so the clock is read on both sides of the
  // call and the stamp has to equal one of the readings. Both are UTC, as the stamp must be.
  const QString before = QDateTime::currentDateTimeUtc().toString("yy-MM-dd hh:mm:ss ");
  w.slotMessage("first \xe9");  // Latin-1
  const QString after = QDateTime::currentDateTimeUtc().toString("yy-MM-dd hh:mm:ss ");
  const QString text = pane->toPlainText();
  ASSERT_TRUE(text.startsWith("\n")) << "an empty first line";
  const QString stamp = text.mid(1, 18);
  EXPECT_TRUE(stamp == before || stamp == after) << stamp.toStdString();
  // Offset 0 is the newline, 1 to 18 the stamp, 19 the start of the message. Byte 0xe9 has to come
  // back as the one character U+00E9; read as UTF-8, the lone byte would be invalid and be
  // replaced.
  EXPECT_EQ(text.mid(19), QString("first ") + QChar(0xe9));

  // Far more text than the pane keeps. A line with a three-digit number takes 52 characters with
  // its newline (18 stamp, 33 message), so 10000 characters hold 192 whole lines and the last 16
  // characters of the one before.
  for (int i = 0; i < 500; ++i) w.slotMessage("message " + QByteArray::number(i) + " padded to some length");
  const QString tail = pane->toPlainText();
  EXPECT_EQ(tail.size(), 10000);
  QStringList lines = tail.split('\n');
  const QString cut = lines.takeFirst();  // the first line may be cut anywhere
  const QRegularExpression line("^" + kStamp + "message (\\d+) padded to some length$");
  // The newest message is number 499, so n whole lines begin at 500 - n. With 192 lines that is
  // 308, and the cut line belongs to message 307.
  int expected = 500 - lines.size();
  const QString cutMessage = QString("message %1 padded to some length").arg(expected - 1);
  // The cut can fall in the message or in the stamp before it. Up to the message's length, the
  // remainder must be an end of the message; beyond that, the whole message must be there with at
  // most 18 characters of stamp. The stamp's remainder is checked by length alone, as its time is
  // not known here.
  if (cut.size() <= cutMessage.size()) {
    EXPECT_TRUE(cutMessage.endsWith(cut)) << cut.toStdString();
  } else {
    EXPECT_TRUE(cut.endsWith(cutMessage) && cut.size() <= cutMessage.size() + 18) << cut.toStdString();
  }
  for (const QString& l : lines) {
    const auto m = line.match(l);
    ASSERT_TRUE(m.hasMatch()) << l.toStdString();
    EXPECT_EQ(m.captured(1).toInt(), expected++);
  }
  EXPECT_EQ(expected, 500);
}

// New lines move the view only when it shows the end; a reader scrolled up keeps the line read
// where it was, and a selection stays selected, also while the bound cuts the front of the text.
TEST(WuxWindowLog, NewLinesKeepTheReadersPlaceAndSelection) {
  testconf::useConfig();
  wuxWindow w;
  w.resize(w.minimumSize());
  w.show();
  auto* pane = w.findChild<QTextBrowser*>();
  ASSERT_NE(pane, nullptr);
  QScrollBar* bar = pane->verticalScrollBar();
  // A view at the end follows the text as it grows to its bound.
  for (int i = 0; i < 400; ++i) {
    w.slotMessage("message " + QByteArray::number(i) + " padded to some length");
    QCoreApplication::processEvents();  // as between the engine's messages
    if (i == 100) {
      EXPECT_EQ(bar->value(), bar->maximum());
    }
  }
  ASSERT_EQ(pane->toPlainText().size(), 10000);  // from here on every line cuts the front
  ASSERT_GT(bar->maximum(), 0);
  EXPECT_EQ(bar->value(), bar->maximum());

  struct Case {
    const char* name;
    bool atEnd;
  } cases[] = {{"scrolled up", false}, {"at the end", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    bar->setValue(c.atEnd ? bar->maximum() : bar->maximum() / 2);
    // The reader selects a line in the middle of the view.
    const QPoint middle(2, pane->viewport()->height() / 2);
    QTextCursor line = pane->cursorForPosition(middle);
    line.movePosition(QTextCursor::StartOfBlock);
    line.movePosition(QTextCursor::EndOfBlock, QTextCursor::KeepAnchor);
    pane->setTextCursor(line);
    const QString selected = pane->textCursor().selectedText();
    ASSERT_TRUE(selected.contains(QRegularExpression("^" + kStamp))) << selected.toStdString();
    const int top = pane->cursorRect(line).top();

    for (int i = 0; i < 20; ++i) {
      w.slotMessage("more " + QByteArray::number(i));
      QCoreApplication::processEvents();  // as between the engine's messages
    }
    EXPECT_EQ(pane->textCursor().selectedText().toStdString(), selected.toStdString());
    EXPECT_EQ(pane->toPlainText().size(), 10000);
    if (c.atEnd) {
      EXPECT_EQ(bar->value(), bar->maximum());
      const QPoint lastLine(2, pane->viewport()->height() - 4);
      EXPECT_EQ(pane->cursorForPosition(lastLine).block().text().mid(18).toStdString(), "more 19");
    } else {
      EXPECT_LT(bar->value(), bar->maximum());
      EXPECT_EQ(pane->cursorRect(pane->textCursor()).top(), top);  // the line read stays in its place
      EXPECT_EQ(pane->cursorForPosition(middle).block().text().toStdString(), selected.toStdString());
    }
  }
}

TEST(WuxWindowStatus, CountsAreFormattedByMagnitude) {
  // The entries of adds go in as separate calls, so a row with two entries checks the running
  // total as well as the format.
  struct Case {
    QList<int> adds;  // bytes
    QString shown;
  } cases[] = {
      {{0}, "0 byte(s)"},
      {{999}, "999 byte(s)"},
      {{999, 1}, "    1 kb"},
      {{1500}, "  1.5 kb"},
      {{999999}, "999.999 kb"},
      {{1000000}, "    1 Mb"},
      {{1234567}, "1.23457 Mb"},  // six significant digits
      {{2147483647, 2147483647}, "4294.97 Mb"},
  };
  testconf::useConfig();
  // A new window per row, because the counts add up over a window's life.
  for (const Case& c : cases) {
    wuxWindow w;
    // 999 and 1 make 1000, which moves the figure to kb and pads it to five characters, "    1
    // kb". Twice 2147483647 is 4294967294, more than a signed 32-bit total can hold, and must show
    // as 4294.97 Mb.
    for (int n : c.adds) w.slotClkBytes(n);
    EXPECT_EQ(statusText(w, 1), c.shown);
  }
  wuxWindow big;  // beyond 10^12 bytes the Mb figure switches to exponent notation
  // 466 is the smallest number of such calls that passes the limit: 465 give 998579.9 Mb, still
  // six digits before the point, and 466 give 1000727.4 Mb, which six significant digits can only
  // show as 1.00073e+06.
  for (int i = 0; i < 466; ++i) big.slotOutEphBytes(2147483647);
  EXPECT_EQ(statusText(big, 12), "1.00073e+06 Mb");
}

TEST(WuxWindowStatus, EachSignalFeedsItsOwnLine) {
  using Slot = void (wuxWindow::*)(int);
  // The position in this table is the number of the status line: 0 and 1 for the incoming streams,
  // 2 to 11 for the ten outputs, 12 for outgoing ephemerides. A further status line needs its slot
  // added here, since a shorter list would leave a null member pointer to be called.
  const Slot feed[wuxWindow::kStatusLines] = {
      &wuxWindow::slotEphBytes,   &wuxWindow::slotClkBytes,   &wuxWindow::slotOutBytes1, &wuxWindow::slotOutBytes2,
      &wuxWindow::slotOutBytes3,  &wuxWindow::slotOutBytes4,  &wuxWindow::slotOutBytes5, &wuxWindow::slotOutBytes6,
      &wuxWindow::slotOutBytes7,  &wuxWindow::slotOutBytes8,  &wuxWindow::slotOutBytes9, &wuxWindow::slotOutBytes10,
      &wuxWindow::slotOutEphBytes};
  testconf::useConfig();
  wuxWindow w;
  // The values differ and are all sent before any line is read. A slot wired to a wrong line
  // therefore shows up twice: one line stays at zero and another shows a sum.
  for (int ii = 0; ii < wuxWindow::kStatusLines; ++ii) (w.*feed[ii])(100 + ii);
  for (int ii = 0; ii < wuxWindow::kStatusLines; ++ii) {
    EXPECT_EQ(statusText(w, ii), QString("%1 byte(s)").arg(100 + ii)) << ii;
  }
}

TEST(WuxWindowClose, SaveOptionsYesNoCancel) {
  struct Case {
    QMessageBox::StandardButton answer;
    bool closed;
    bool saved;
  } cases[] = {
      {QMessageBox::Yes, true, true},
      {QMessageBox::No, true, false},
      {QMessageBox::Cancel, false, false},
  };
  for (const Case& c : cases) {
    // The file says "old" and the field is then changed to "new", so the stored value tells
    // afterwards whether closing saved the options.
    const QString file = testconf::useConfig({{"outHost1", "old"}});
    wuxWindow w;
    w.show();
    w.findChild<QLineEdit*>("outHost1")->setText("new");
    // The answer must be armed first: close() does not return until the question has been
    // answered.
    auto seen = guitest::answerBox(c.answer);
    EXPECT_EQ(w.close(), c.closed) << c.answer;
    EXPECT_EQ(seen->count, 1);
    EXPECT_EQ(seen->title, "Close");
    EXPECT_EQ(seen->text, "Save Options?");
    EXPECT_EQ(seen->buttons, QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
    EXPECT_EQ(w.isVisible(), !c.closed);
    EXPECT_EQ(guitest::stored(file, "outHost1").toString(), c.saved ? "new" : "old") << c.answer;
  }
}

TEST(WuxWindowDialogs, CustomOpensTheTransformationDialogOnlyWhenChosen) {
  // Another box already stands at "Custom" in the file. Loading it must not count as choosing it,
  // or the window would run the modal dialog while it is being built.
  testconf::useConfig({{"refSys_4", "Custom"}});
  wuxWindow w;
  // Shared, because the lambda is copied into two answerModal() calls and the copies must count
  // into the same number.
  auto opened = std::make_shared<int>(0);
  auto rejectTrafo = [opened](QWidget* m) {
    if (auto* d = qobject_cast<wuxCustomTrafo*>(m)) {
      ++*opened;
      d->reject();
    }
  };
  auto* box = w.findChild<QComboBox*>("refSys_2");
  box->setCurrentText("ETRF2000");
  QTest::qWait(30);
  EXPECT_EQ(*opened, 0);
  guitest::answerModal(rejectTrafo);
  box->setCurrentText("Custom");  // runs the modal dialog until it is rejected
  EXPECT_EQ(*opened, 1);
  guitest::answerModal(rejectTrafo, 200);
  box->setCurrentText("Custom");  // no change of entry, no dialog
  // Waits longer than the 200 ms given to the second answer, so that it has run out before the
  // count is read and the test ends.
  QTest::qWait(250);
  EXPECT_EQ(*opened, 1);
}

TEST(WuxWindowDialogs, FontSelectionIsStoredAndApplied) {
  const QFont before = QApplication::font();
  // Enabled and disabled fields both: stream 1 has a host, the others none.
  const QString file = testconf::useConfig({{"startTab", "0"}, {"outHost1", "caster"}});
  QFont chosen = before;
  chosen.setPointSize(before.pointSize() > 0 ? before.pointSize() + 5 : 16);
  {
    wuxWindow w;
    guitest::answerModal([](QWidget* m) {
      if (auto* d = qobject_cast<QFontDialog*>(m)) d->reject();
    });
    w.slotFontSel();
    EXPECT_FALSE(guitest::stored(file, "font").isValid());  // cancelled: nothing stored
    EXPECT_EQ(QApplication::font(), before);

    guitest::answerModal([chosen](QWidget* m) {
      if (auto* d = qobject_cast<QFontDialog*>(m)) {
        d->setCurrentFont(chosen);
        d->accept();
      }
    });
    w.slotFontSel();
    const QString stored = guitest::stored(file, "font").toString();
    QFont back;
    ASSERT_TRUE(back.fromString(stored)) << stored.toStdString();
    EXPECT_EQ(back.pointSize(), chosen.pointSize());
    EXPECT_EQ(QApplication::font().pointSize(), chosen.pointSize());
    const int px = QFontMetrics(QApplication::font()).horizontalAdvance(QLatin1Char('w'));
    EXPECT_EQ(w.minimumSize(), QSize(77 * px, 65 * px));
    EXPECT_EQ(guitest::fieldsNotIn(w, QApplication::font()).join(" ").toStdString(), "");  // every field at once
  }
  {
    wuxWindow again;  // the next start applies the stored font
    EXPECT_EQ(QApplication::font().pointSize(), chosen.pointSize());
    EXPECT_EQ(guitest::fieldsNotIn(again, QApplication::font()).join(" ").toStdString(), "");
  }
  QApplication::setFont(before);
}

namespace {

// Every widget of a tab page as laid out: "what x,y wxh max", in the order of construction.
QStringList pageGeometry(wuxWindow& w, int tab) {
  auto* tabs = w.findChild<QTabWidget*>();
  tabs->setCurrentIndex(tab);
  QCoreApplication::sendPostedEvents();
  QCoreApplication::processEvents();
  QStringList cells;
  for (const QWidget* c : tabs->widget(tab)->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
    auto* label = qobject_cast<const QLabel*>(c);
    const QRect r = c->geometry();
    cells << QString("%1 %2,%3 %4x%5 max %6")
                 .arg(label ? "\"" + label->text() + "\"" : c->objectName())
                 .arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height())
                 .arg(c->maximumWidth());
  }
  return cells;
}

QFont withPointSize(int pt) {
  QFont f = QApplication::font();
  f.setPointSize(pt);
  return f;
}

}  // namespace

// A font chosen in the open window gives every tab the sizes of a start with that font: the
// field widths, the tab height, the label column and the minimum window size.
TEST(WuxWindowDialogs, FontChosenWhileOpenSizesTheWindowAsAStartWithIt) {
  const QFont before = QApplication::font();
  struct Case {
    int fromPt, toPt;
  } cases[] = {{7, 12}, {12, 7}};
  for (const Case& c : cases) {
    SCOPED_TRACE(QString("%1 pt to %2 pt").arg(c.fromPt).arg(c.toPt).toStdString());
    const QFont to = withPointSize(c.toPt);
    // Filled and empty streams both, so that enabled and disabled fields are compared.
    QMap<QString, QString> conf = {{"font", withPointSize(c.fromPt).toString()}, {"outHost1", "caster"},
                                   {"mountpoint_1", "CLK11"}, {"refSys_1", "SIRGAS2000"}, {"rnxPath", "/tmp"}};
    testconf::useConfig(conf);
    wuxWindow live;
    live.show();
    guitest::answerModal([to](QWidget* m) {
      if (auto* d = qobject_cast<QFontDialog*>(m)) {
        d->setCurrentFont(to);
        d->accept();
      }
    });
    live.slotFontSel();

    conf["font"] = to.toString();
    testconf::useConfig(conf);
    wuxWindow fresh;
    fresh.show();
    EXPECT_EQ(live.minimumSize(), fresh.minimumSize());
    live.resize(fresh.minimumSize());
    fresh.resize(fresh.minimumSize());
    for (int tab = 0; tab < fresh.findChild<QTabWidget*>()->count(); ++tab) {
      EXPECT_EQ(pageGeometry(live, tab).join("\n").toStdString(), pageGeometry(fresh, tab).join("\n").toStdString())
          << "tab " << tab;
    }
    EXPECT_EQ(live.findChild<QTabWidget*>()->maximumHeight(), fresh.findChild<QTabWidget*>()->maximumHeight());
  }
  QApplication::setFont(before);
}

// A real engine: started from the window, fed by a loopback ephemeris server and
// orbit client, stopped with No and Yes, started again.
TEST(WuxWindowEngine, StartStopAndCountersAcrossRuns) {
  peers::FakeEphServer ephServer;
  const QByteArray record = peers::joined(peers::gpsRecordLines());
  peers::FakeEphServer::Script script;
  script.data = record;
  ephServer.addScript(script);
  ephServer.setRepeatLast(true);
  ASSERT_NE(ephServer.listen(), 0);

  const quint16 clkPort = freePort();
  const QString logFile = testconf::uniqueName("log") + ".txt";
  testconf::useConfig({{"clkPort", QString::number(clkPort)},
                       {"ephHost", "127.0.0.1"},
                       {"ephPort", QString::number(ephServer.port())},
                       {"logFile", logFile}});
  wuxWindow w;
  auto* pane = w.findChild<QTextBrowser*>();
  w.slotStart();
  t_wux* running = wuxWindowTestAccess::engine(w);
  ASSERT_NE(running, nullptr);
  w.slotStart();  // while one runs: no second engine
  EXPECT_EQ(wuxWindowTestAccess::engine(w), running);
  EXPECT_FALSE(action(w, "Sta&rt")->isEnabled());
  EXPECT_TRUE(action(w, "Sto&p")->isEnabled());
  // The engine's first log line may reach the pane after slotStart() has returned, so the test
  // polls for it.
  EXPECT_TRUE(peers::waitUntil([&] { return pane->toPlainText().contains("============ Start WUX ============"); }, kWait));

  // Incoming ephemerides move line 0.
  EXPECT_TRUE(peers::waitUntil([&] { return statusText(w, 0) != "0 byte(s)"; }, kWait));

  // Epoch lines move line 1.
  const QByteArray epochLine = "*  2008  7 22 12  0  0.00000000\n";
  peers::FakeOrbitsClient orbits;
  ASSERT_TRUE(orbits.connectTo(clkPort));
  orbits.send(epochLine);
  EXPECT_TRUE(peers::waitUntil([&] { return statusText(w, 1) != "0 byte(s)"; }, kWait));
  // Kept as the figure of one epoch line, to compare with after the second run.
  const QString afterFirst = statusText(w, 1);

  // No keeps the engine running; Yes stops and deletes it.
  auto no = guitest::answerBox(QMessageBox::No);
  w.slotStop();
  EXPECT_EQ(no->title, "Stop");
  EXPECT_EQ(no->text, "Do you want to stop?");
  EXPECT_EQ(no->buttons, QMessageBox::Yes | QMessageBox::No);
  EXPECT_NE(wuxWindowTestAccess::engine(w), nullptr);
  EXPECT_TRUE(action(w, "Sto&p")->isEnabled());
  auto yes = guitest::answerBox(QMessageBox::Yes);
  w.slotStop();
  EXPECT_EQ(yes->count, 1);
  // Checked without waiting: after Yes, slotStop() returns with the engine already gone, so
  // running must not be used from here on.
  EXPECT_EQ(wuxWindowTestAccess::engine(w), nullptr);
  EXPECT_TRUE(action(w, "Sta&rt")->isEnabled());
  EXPECT_FALSE(action(w, "Sto&p")->isEnabled());

  // A new engine: the counters go on from where they were.
  w.slotStart();
  // The second engine listens on the same port, which works only if the stopped one has released
  // it.
  peers::FakeOrbitsClient again;
  ASSERT_TRUE(again.connectTo(clkPort));
  again.send(epochLine);
  EXPECT_TRUE(peers::waitUntil([&] { return statusText(w, 1) != afterFirst; }, kWait));
  // The same line is sent once per run, so the total must be exactly double: 32 bytes after the
  // first run would be 64 now. A counter set back by the restart would fail here.
  EXPECT_EQ(statusText(w, 1), QString("%1 byte(s)").arg(2 * afterFirst.split(' ').first().toInt()));
  // The window goes with its engine running: its destructor ends every thread.
}

// "Broadcast Ephemeris:" shows the bytes that went out: nothing to a caster that refuses the
// login or never answers it, the 1019 message to one that accepts.
TEST(WuxWindowEngine, EphemerisCounterShowsWhatTheCasterGot) {
  struct Case {
    const char* name;
    peers::FakeCaster::Mode mode;
    QString shown;
  } cases[] = {
      {"refuses", peers::FakeCaster::Mode::Reject, "0 byte(s)"},
      {"never answers", peers::FakeCaster::Mode::Silent, "0 byte(s)"},
      {"accepts", peers::FakeCaster::Mode::Accept, "67 byte(s)"},  // one framed 1019
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    guitest::t_ephUploadRun run(c.mode);
    ASSERT_TRUE(run.settled(kWait));
    EXPECT_EQ(run.status(12).toStdString(), c.shown.toStdString());
    EXPECT_EQ(run.status(12).toStdString(), QString("%1 byte(s)").arg(run.caster.receivedCount("EPH")).toStdString());
  }
}

TEST(WuxWindowEngine, ErrorStopsTheEngineAfterItsSlotReturned) {
  testconf::useConfig({{"clkPort", QString::number(freePort())}});
  wuxWindow w;
  w.slotStart();
  t_wux* engine = wuxWindowTestAccess::engine(w);
  ASSERT_NE(engine, nullptr);
  auto* pane = w.findChild<QTextBrowser*>();
  // Waiting for the start line keeps it from arriving behind the injected error text, which is
  // expected at the very end of the pane.
  ASSERT_TRUE(peers::waitUntil([&] { return pane->toPlainText().contains("Start WUX"); }, kWait));
  // The engine's own error slot emits error(); the window must not delete the engine inside it.
  ASSERT_TRUE(QMetaObject::invokeMethod(engine, "slotError", Qt::DirectConnection,
                                        Q_ARG(QByteArray, QByteArray("fatal: test"))));
  // The direct call runs the slot in this thread, so the text must be in the pane as soon as
  // invokeMethod() returns.
  EXPECT_TRUE(pane->toPlainText().endsWith("fatal: test"));
  // The stop is left to the event loop and has to be waited for. The local engine pointer must not
  // be used after this.
  EXPECT_TRUE(peers::waitUntil([&] { return wuxWindowTestAccess::engine(w) == nullptr; }, kWait));
  EXPECT_TRUE(action(w, "Sta&rt")->isEnabled());
  EXPECT_FALSE(action(w, "Sto&p")->isEnabled());
}

TEST(WuxWindowEngine, EndOfTheEventLoopEndsARunningEngine) {
  // autoStart holds a check state, 0 or 2; with 2 the constructor starts the engine itself.
  testconf::useConfig({{"clkPort", QString::number(freePort())}, {"autoStart", "2"}});
  wuxWindow w;  // auto start: options saved, engine running
  ASSERT_NE(wuxWindowTestAccess::engine(w), nullptr);
  EXPECT_FALSE(action(w, "Sta&rt")->isEnabled());
  // The quit has to come from a timer: called before exec(), it would have no loop to end.
  QTimer::singleShot(100, qApp, &QCoreApplication::quit);
  qApp->exec();
  // The window still exists here, so it is the end of the loop that stopped the engine and not the
  // destructor.
  EXPECT_EQ(wuxWindowTestAccess::engine(w), nullptr);
}

TEST(WuxWindowDialogs, HelpAboutAndFlowChartOpenIndependentWindows) {
  testconf::useConfig();
  wuxWindow w;
  EXPECT_FALSE(w.windowIcon().isNull());
  // Finds windows by class name through the meta-object, without their headers. Hidden ones are
  // left out, because a closed window may exist for a while until it is deleted.
  auto windowsOf = [](const char* className) {
    QList<QWidget*> found;
    for (QWidget* t : QApplication::topLevelWidgets()) {
      if (t->inherits(className) && t->isVisible()) found << t;
    }
    return found;
  };
  w.slotHelp();
  w.slotHelp();  // a second, independent help window
  w.slotAbout();
  w.slotFlowchart();
  const QList<QWidget*> help = windowsOf("wuxHlpDlg");
  ASSERT_EQ(help.size(), 2);
  EXPECT_EQ(help[0]->parentWidget(), nullptr);
  EXPECT_FALSE(help[0]->isModal());
  for (QWidget* h : help) {  // each on the built-in manual
    auto* browser = h->findChild<QTextBrowser*>();
    ASSERT_NE(browser, nullptr);
    EXPECT_TRUE(browser->toPlainText().contains("Talvimora (WUX) Version 1.2"));
  }
  EXPECT_EQ(windowsOf("wuxAboutDlg").size(), 1);
  EXPECT_EQ(windowsOf("wuxFlowchartDlg").size(), 1);

  // Closed windows go away instead of staying behind hidden.
  QPointer<QWidget> first(help[0]);
  for (const char* c : {"wuxHlpDlg", "wuxAboutDlg", "wuxFlowchartDlg"}) {
    for (QWidget* t : windowsOf(c)) t->close();
  }
  // Deletion may wait for the event loop, hence the polling.
  EXPECT_TRUE(peers::waitUntil([&] { return first.isNull(); }, kWait));
  EXPECT_TRUE(windowsOf("wuxHlpDlg").isEmpty());
}
