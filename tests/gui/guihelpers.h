// Helpers for window tests: answer modal boxes programmatically, read the configuration file.
#ifndef WUX_TESTS_GUI_GUIHELPERS_H
#define WUX_TESTS_GUI_GUIHELPERS_H

#include <functional>
#include <memory>

#include <QApplication>
#include <QAbstractButton>
#include <QDeadlineTimer>
#include <QFont>
#include <QGridLayout>
#include <QLabel>
#include <QMessageBox>
#include <QSettings>
#include <QTextBrowser>
#include <QStringList>
#include <QTimer>
#include <QWidget>

#include "engine/wux.h"
#include "gui/wuxwindow.h"
#include "tests/common/testconf.h"
#include "tools/peers/fakecaster.h"
#include "tools/peers/fakeephserver.h"
#include "tools/peers/navrecords.h"
#include "tools/peers/peerthread.h"
#include "tools/peers/testfiles.h"

// Test access to the running engine of a window.
struct wuxWindowTestAccess {
  static t_wux* engine(const wuxWindow& w) { return w._wux; }
};

namespace guitest {

// Polls for the next modal widget (every 10 ms, at most timeoutMs) and hands it to act once.
// Returns a counter that tells how many modal widgets were answered (0 or 1).
inline std::shared_ptr<int> answerModal(std::function<void(QWidget*)> act, int timeoutMs = 5000) {
  auto answered = std::make_shared<int>(0);
  auto* timer = new QTimer(QCoreApplication::instance());  // freed with the application if never expired
  auto deadline = std::make_shared<QDeadlineTimer>(timeoutMs);
  QObject::connect(timer, &QTimer::timeout, [timer, act, answered, deadline]() {
    QWidget* modal = QApplication::activeModalWidget();
    if (modal && modal->isVisible()) {
      ++*answered;
      timer->stop();
      timer->deleteLater();
      act(modal);
    } else if (deadline->hasExpired()) {
      timer->stop();
      timer->deleteLater();
    }
  });
  timer->start(10);
  return answered;
}

// Answers the next message box with the given button, noting its title and text.
struct t_boxSeen {
  int count = 0;
  QString title;
  QString text;
  QMessageBox::StandardButtons buttons;
};
inline std::shared_ptr<t_boxSeen> answerBox(QMessageBox::StandardButton button, int timeoutMs = 5000) {
  auto seen = std::make_shared<t_boxSeen>();
  answerModal(
      [seen, button](QWidget* modal) {
        auto* box = qobject_cast<QMessageBox*>(modal);
        if (!box) return;
        ++seen->count;
        seen->title = box->windowTitle();
        seen->text = box->text();
        seen->buttons = box->standardButtons();
        if (QAbstractButton* b = box->button(button)) b->click();
      },
      timeoutMs);
  return seen;
}

// The saved keys in the order of the save: the 91 option fields, then startTab.
inline QStringList savedKeys() {
  QStringList k = {"proxyHost", "proxyPort", "logFile", "fileAppend", "autoStart",
                   "ephHost",   "ephPort",   "ephEcho", "clkPort",    "inpEcho"};
  for (int n = 1; n <= 10; ++n) {
    const QString N = QString::number(n);
    k << "outHost" + N << "outPort" + N << "mountpoint_" + N << "password" + N << "refSys_" + N
      << "outFile_" + N << "CoM_" + N;
  }
  k << "outHostEph" << "outPortEph" << "mountpoint_Eph" << "passwordEph" << "samplEph" << "rnxPath"
    << "rnxIntr" << "rnxSampl" << "sp3Path" << "sp3Intr" << "sp3Sampl" << "startTab";
  return k;
}

// The option fields of a window whose font is not the given one, by key.
inline QStringList fieldsNotIn(const QWidget& window, const QFont& font) {
  QCoreApplication::sendPostedEvents();  // a new application font reaches the widgets by a posted event
  QStringList keys = savedKeys();
  keys.removeLast();  // startTab is the tab widget
  QStringList wrong;
  for (const QString& k : keys) {
    const QWidget* f = window.findChild<QWidget*>(k);
    if (!f || f->font().family() != font.family() || f->font().pointSizeF() != font.pointSizeF()) wrong << k;
  }
  return wrong;
}

// Reads a key straight from the file (bypasses nothing: the settings cache is process-wide).
inline QVariant stored(const QString& file, const QString& key) {
  QSettings raw(file, QSettings::IniFormat);
  return raw.value(key);
}

// The cells of a grid, one text per widget: "row,col,rowSpan,colSpan what[ align]", where what is
// a label's text in quotes or another widget's object name, and align is "left" or "right" when
// the widget is aligned in its cell. Sorted, so that a table of expected cells compares as a list.
inline QStringList gridCells(const QGridLayout* grid) {
  QStringList cells;
  for (int i = 0; i < grid->count(); ++i) {
    QLayoutItem* item = grid->itemAt(i);
    QWidget* widget = item->widget();
    if (!widget) continue;
    int row = 0, col = 0, rowSpan = 0, colSpan = 0;
    grid->getItemPosition(i, &row, &col, &rowSpan, &colSpan);
    auto* label = qobject_cast<QLabel*>(widget);
    QString cell = QString("%1,%2,%3,%4 ").arg(row).arg(col).arg(rowSpan).arg(colSpan) +
                   (label ? "\"" + label->text() + "\"" : widget->objectName());
    if (item->alignment() & Qt::AlignLeft) cell += " left";
    if (item->alignment() & Qt::AlignRight) cell += " right";
    if (item->alignment() & Qt::AlignHCenter) cell += " centre";
    cells << cell;
  }
  cells.sort();
  return cells;
}

// A window whose engine reads one GPS record from a loopback ephemeris server and uploads it
// on the ephemeris stream to a loopback caster that answers the login as told.
struct t_ephUploadRun {
  peers::FakeCaster::Mode mode;
  peers::FakeEphServer ephServer;
  peers::FakeCaster caster;
  std::unique_ptr<wuxWindow> window;

  explicit t_ephUploadRun(peers::FakeCaster::Mode m) : mode(m), caster(m) {
    peers::FakeEphServer::Script script;
    script.data = peers::joined(peers::gpsRecordLines());
    ephServer.addScript(script);
    if (ephServer.listen() == 0 || caster.listen() == 0) return;
    testconf::useConfig({{"clkPort", QString::number(peers::freePort())}, {"ephHost", "127.0.0.1"},
                         {"ephPort", QString::number(ephServer.port())}, {"outHostEph", "127.0.0.1"},
                         {"outPortEph", QString::number(caster.port())}, {"mountpoint_Eph", "EPH"},
                         {"passwordEph", "pw"}});
    window = std::make_unique<wuxWindow>();
    window->slotStart();
  }

  QString status(int line) const {
    auto* label = window->findChild<QLabel*>("statusValue" + QString::number(line));
    return label ? label->text() : QString();
  }

  // Waits until the record has come and the caster's answer shows: the refusal in the log, the
  // login held without an answer, or the counted upload.
  bool settled(int timeoutMs) {
    if (!window) return false;
    auto* pane = window->findChild<QTextBrowser*>();
    return peers::waitUntil(
        [&] {
          if (status(0) == "0 byte(s)") return false;
          switch (mode) {
            case peers::FakeCaster::Mode::Reject: return pane->toPlainText().contains("Broadcaster: Connection broken");
            case peers::FakeCaster::Mode::Silent: return caster.logins().size() == 1;
            case peers::FakeCaster::Mode::Accept: return caster.receivedCount("EPH") > 0 && status(12) != "0 byte(s)";
          }
          return false;
        },
        timeoutMs);
  }
};

}  // namespace guitest

#endif
