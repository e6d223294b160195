// Main window engine control, log pane, stream status, font, help actions and closing.
#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QDateTime>
#include <QFontDialog>
#include <QFontMetrics>
#include <QLabel>
#include <QMessageBox>
#include <QMutexLocker>
#include <QPointer>
#include <QScrollBar>
#include <QTextBrowser>
#include <QTextCursor>
#include <QTextDocument>
#include <QUrl>
#include <QWhatsThis>

#include "engine/wux.h"
#include "engine/wuxsettings.h"
#include "gui/wuxaboutdlg.h"
#include "gui/wuxcustomtrafo.h"
#include "gui/wuxhlpdlg.h"
#include "gui/wuxwindow.h"

namespace {
const int kLogPaneChars = 10000;  // the pane keeps this many characters from the end
const double kKilo = 1000.0;
const double kMega = 1000000.0;
}  // namespace

// Runs while the child widgets and actions still exist, since QObject deletes children after this
// body. deleteWux() can therefore still switch the actions. If the engine was already ended by
// aboutToQuit, the call finds _wux null.
wuxWindow::~wuxWindow() { deleteWux(); }

// The line is appended and the text cut from the front to its bound, without rebuilding the
// pane: the reader's selection stays, and so does the place read unless the view shows the end,
// which then follows the new line.
void wuxWindow::slotMessage(QByteArray msg) {
  const QString stamp = QDateTime::currentDateTimeUtc().toString("yy-MM-dd hh:mm:ss ");
  QScrollBar* bar = _log->verticalScrollBar();
  const bool atEnd = bar->value() == bar->maximum();
  const int place = bar->value();  // pixels

  QTextDocument* doc = _log->document();
  QTextCursor end(doc);
  end.movePosition(QTextCursor::End);
  end.insertText("\n" + stamp + QString::fromLatin1(msg));

  // What stays moves up by the height of what the cut takes.
  qreal cutHeight = 0.0;  // pixels
  const int excess = doc->characterCount() - 1 - kLogPaneChars;  // the count holds a final separator
  if (excess > 0) {
    const qreal before = doc->size().height();
    QTextCursor front(doc);
    front.setPosition(excess, QTextCursor::KeepAnchor);
    front.removeSelectedText();
    cutHeight = before - doc->size().height();
  }
  bar->setValue(atEnd ? bar->maximum() : qMax(0, place - qRound(cutHeight)));
}

void wuxWindow::slotError(QByteArray msg) {
  slotMessage(msg);
  // The engine emits its error from inside one of its own slots: it is stopped and
  // deleted only once that slot has returned, and only if it is still the running one.
  QPointer<t_wux> failed(_wux);
  // The QPointer turns null when its engine is deleted. If the user stops the engine before this
  // call runs, or even starts another, nothing happens to the new one. Several errors from one
  // engine queue several calls; the first deletes it and the others find null.
  QMetaObject::invokeMethod(
      this,
      [this, failed]() {
        if (failed && failed == _wux) deleteWux();
      },
      Qt::QueuedConnection);
}

// Called for every change of a reference system box, but acts on "Custom" alone. exec() blocks
// until the dialog is closed, so it can be deleted right after.
void wuxWindow::customTrafo(QString text) {
  if (text != "Custom") return;
  auto* dlg = new wuxCustomTrafo(this);
  dlg->exec();
  delete dlg;
}

// Each opens an independent top-level window that shows itself; nothing keeps a reference,
// so a closed one deletes itself instead of staying behind hidden.
void wuxWindow::slotHelp() {
  QUrl url;
  url.setPath(":wuxhelp.html");
  auto* dlg = new wuxHlpDlg(nullptr, url);
  dlg->setAttribute(Qt::WA_DeleteOnClose);
}

void wuxWindow::slotAbout() {
  auto* dlg = new wuxAboutDlg(nullptr);
  dlg->setAttribute(Qt::WA_DeleteOnClose);
}

void wuxWindow::slotFlowchart() {
  auto* dlg = new wuxFlowchartDlg(nullptr);
  dlg->setAttribute(Qt::WA_DeleteOnClose);
}

void wuxWindow::slotFontSel() {
  bool ok = false;
  const QFont newFont = QFontDialog::getFont(&ok, font(), this);
  if (!ok) return;
  {
    wuxSettings s;
    s.setValue("font", newFont.toString());
  }
  QApplication::setFont(newFont);
  // The font reaches the widgets by posted events; delivered now, the window's sizes follow at
  // once (changeEvent).
  QCoreApplication::sendPostedEvents(nullptr, QEvent::ApplicationFontChange);
}

// A new font reaches the window after its widgets: the sizes in multiples of w follow it.
// Combo boxes keep the minimum size and labels without text the size they had measured in the
// old font: the style given again, or the indent, makes them measure anew.
void wuxWindow::changeEvent(QEvent* event) {
  QMainWindow::changeEvent(event);
  if (event->type() != QEvent::FontChange || !_tabs) return;
  for (QComboBox* c : findChildren<QComboBox*>()) c->setStyle(c->style());
  for (QLabel* l : findChildren<QLabel*>()) l->setIndent(l->indent());
  setSizes(letterW());
}

void wuxWindow::slotWhatsThis() { QWhatsThis::enterWhatsThisMode(); }

void wuxWindow::slotStart() {
  if (_wux) return;  // one engine at a time: a second would leak and compete for the ports
  // Saves before the engine is created, so the stored options match what the fields show when it
  // starts.
  slotSaveOptions();
  _actStart->setEnabled(false);
  _actStop->setEnabled(true);

  _wux = new t_wux(nullptr);
  // All connections are made before start(), so that nothing emitted during start() is lost.
  connect(_wux, &t_wux::newMessage, this, &wuxWindow::slotMessage);
  connect(_wux, &t_wux::error, this, &wuxWindow::slotError);
  connect(_wux, &t_wux::newEphBytes, this, &wuxWindow::slotEphBytes);
  connect(_wux, &t_wux::newClkBytes, this, &wuxWindow::slotClkBytes);
  connect(_wux, &t_wux::newOutBytes1, this, &wuxWindow::slotOutBytes1);
  connect(_wux, &t_wux::newOutBytes2, this, &wuxWindow::slotOutBytes2);
  connect(_wux, &t_wux::newOutBytes3, this, &wuxWindow::slotOutBytes3);
  connect(_wux, &t_wux::newOutBytes4, this, &wuxWindow::slotOutBytes4);
  connect(_wux, &t_wux::newOutBytes5, this, &wuxWindow::slotOutBytes5);
  connect(_wux, &t_wux::newOutBytes6, this, &wuxWindow::slotOutBytes6);
  connect(_wux, &t_wux::newOutBytes7, this, &wuxWindow::slotOutBytes7);
  connect(_wux, &t_wux::newOutBytes8, this, &wuxWindow::slotOutBytes8);
  connect(_wux, &t_wux::newOutBytes9, this, &wuxWindow::slotOutBytes9);
  connect(_wux, &t_wux::newOutBytes10, this, &wuxWindow::slotOutBytes10);
  connect(_wux, &t_wux::newOutEphBytes, this, &wuxWindow::slotOutEphBytes);
  _wux->start();
}

void wuxWindow::slotStop() {
  // The question box runs its own event loop, so the engine may fail and be removed while it is
  // open. A Yes is then harmless, because deleteWux() accepts a null _wux.
  if (QMessageBox::question(this, "Stop", "Do you want to stop?", QMessageBox::Yes | QMessageBox::No) ==
      QMessageBox::Yes) {
    deleteWux();
  }
}

// Can be called repeatedly and when idle; it then just resets the two actions.
void wuxWindow::deleteWux() {
  _actStart->setEnabled(true);
  _actStop->setEnabled(false);
  if (_wux) {
    t_wux* wux = _wux;
    // Cleared before stop(), so a call that comes back here during shutdown finds null and does
    // not delete the engine twice. An error reported during stop() is logged but schedules no
    // second deletion.
    _wux = nullptr;
    wux->stop();
    delete wux;
  }
}

void wuxWindow::slotEphBytes(int nBytes) { updateStatus(0, nBytes); }
void wuxWindow::slotClkBytes(int nBytes) { updateStatus(1, nBytes); }
void wuxWindow::slotOutBytes1(int nBytes) { updateStatus(2, nBytes); }
void wuxWindow::slotOutBytes2(int nBytes) { updateStatus(3, nBytes); }
void wuxWindow::slotOutBytes3(int nBytes) { updateStatus(4, nBytes); }
void wuxWindow::slotOutBytes4(int nBytes) { updateStatus(5, nBytes); }
void wuxWindow::slotOutBytes5(int nBytes) { updateStatus(6, nBytes); }
void wuxWindow::slotOutBytes6(int nBytes) { updateStatus(7, nBytes); }
void wuxWindow::slotOutBytes7(int nBytes) { updateStatus(8, nBytes); }
void wuxWindow::slotOutBytes8(int nBytes) { updateStatus(9, nBytes); }
void wuxWindow::slotOutBytes9(int nBytes) { updateStatus(10, nBytes); }
void wuxWindow::slotOutBytes10(int nBytes) { updateStatus(11, nBytes); }
void wuxWindow::slotOutEphBytes(int nBytes) { updateStatus(12, nBytes); }

void wuxWindow::updateStatus(int ii, int nBytes) {
  // Covers the label as well as the counter, so the text shown belongs to the latest sum.
  QMutexLocker locker(&_mutex);
  _statusCount[ii] += nBytes;
  const double c = _statusCount[ii];
  QString text;
  // Units are decimal: 999 shows as bytes and 1000 as 1 kb. The larger units use up to six
  // significant digits, padded on the left to five characters, so 1500 gives "  1.5 kb" and
  // 1234567 gives "1.23457 Mb".
  if (c < kKilo) {
    text = QString("%1 byte(s)").arg(qint64(c));
  } else if (c < kMega) {
    text = QString("%1 kb").arg(c / kKilo, 5, 'g', 6);
  } else {
    text = QString("%1 Mb").arg(c / kMega, 5, 'g', 6);
  }
  _statusValue[ii]->setText(text);
}

// Yes saves and closes, No closes without saving, and anything else keeps the window open. The
// engine is not stopped here; that happens in deleteWux() when the application is about to quit.
void wuxWindow::closeEvent(QCloseEvent* event) {
  const int answer = QMessageBox::question(this, "Close", "Save Options?",
                                           QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
  if (answer != QMessageBox::Yes && answer != QMessageBox::No) {  // Cancel, Escape
    event->ignore();
    return;
  }
  if (answer == QMessageBox::Yes) slotSaveOptions();
  event->accept();
}
