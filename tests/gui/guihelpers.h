// Helpers for window tests: answer modal boxes programmatically, read the configuration file.
#ifndef WUX_TESTS_GUI_GUIHELPERS_H
#define WUX_TESTS_GUI_GUIHELPERS_H

#include <functional>
#include <memory>

#include <QApplication>
#include <QAbstractButton>
#include <QDeadlineTimer>
#include <QMessageBox>
#include <QSettings>
#include <QTimer>
#include <QWidget>

#include "engine/wux.h"
#include "gui/wuxwindow.h"

// Test access to the running engine of a window.
struct wuxWindowTestAccess {
  static t_wux* engine(const wuxWindow& w) { return w._wux; }
};

namespace guitest {

// Polls for the next modal widget (every 10 ms, at most timeoutMs) and hands it to act once.
// Returns a counter that tells how many modal widgets were answered (0 or 1).
inline std::shared_ptr<int> answerModal(std::function<void(QWidget*)> act, int timeoutMs = 5000) {
  auto answered = std::make_shared<int>(0);
  auto* timer = new QTimer();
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
        if (QAbstractButton* b = box->button(button)) b->click();
      },
      timeoutMs);
  return seen;
}

// Reads a key straight from the file (bypasses nothing: the settings cache is process-wide).
inline QVariant stored(const QString& file, const QString& key) {
  QSettings raw(file, QSettings::IniFormat);
  return raw.value(key);
}

}  // namespace guitest

#endif
