// Main window option fields: enabling rules and saving.
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPalette>
#include <QSpinBox>
#include <QTabWidget>

#include "engine/wuxsettings.h"
#include "gui/wuxwindow.h"

namespace {
// Check boxes are recoloured through a palette and the other fields through a style sheet, hence
// two pairs of constants.
const QColor kEnabledBoxColour(255, 255, 255, 255);
const QColor kDisabledBoxColour(230, 230, 230, 255);
const char* const kEnabledStyle = "background-color: white";
const char* const kDisabledStyle = "background-color: lightGray";
}  // namespace

// Dependants take the key field's state: filled (any text, blanks too) enables and whitens them.
void wuxWindow::applyRule(QLineEdit* keyField, const QList<QWidget*>& dependants, QCheckBox* box) {
  const bool filled = !keyField->text().isEmpty();
  for (QWidget* d : dependants) d->setStyleSheet(filled ? kEnabledStyle : kDisabledStyle);
  if (box) box->setPalette(QPalette(filled ? kEnabledBoxColour : kDisabledBoxColour));
  for (QWidget* d : dependants) d->setEnabled(filled);
  if (box) box->setEnabled(filled);
}

void wuxWindow::slotWuxTextChanged() {
  // Invoked by a key field's signal: that field's rule only; called directly: every rule.
  QObject* from = sender();
  // Qt reports a sender only while a slot of this window runs from a signal. A direct call made
  // inside such a slot still sees that signal's sender, so it does not run every rule.
  auto wanted = [from](QLineEdit* keyField) { return !from || from == keyField; };

  if (wanted(_proxyHost)) applyRule(_proxyHost, {_proxyPort}, nullptr);
  if (wanted(_ephHost)) applyRule(_ephHost, {_ephPort, _ephEcho}, nullptr);
  if (wanted(_clkPort)) applyRule(_clkPort, {_inpEcho}, nullptr);
  for (int i = 0; i < kCasters; ++i) {
    if (wanted(_outHost[i])) {
      applyRule(_outHost[i], {_outPort[i], _mountpoint[i], _password[i], _outFile[i], _refSys[i]}, _CoM[i]);
    }
  }
  if (wanted(_outHostEph)) applyRule(_outHostEph, {_outPortEph, _mountpointEph, _passwordEph, _samplEph}, nullptr);
  if (wanted(_rnxPath)) applyRule(_rnxPath, {_rnxIntr, _rnxSampl}, nullptr);
  if (wanted(_sp3Path)) applyRule(_sp3Path, {_sp3Intr, _sp3Sampl}, nullptr);
}

// Disabled fields are saved too, so values under an emptied key field survive. Object names are
// the settings keys: renaming a widget loses its saved value, and two widgets sharing a name would
// overwrite each other.
void wuxWindow::slotSaveOptions() {
  wuxSettings s;
  auto text = [&s](const QLineEdit* e) { s.setValue(e->objectName(), e->text()); };
  // Stores the Qt::CheckState number, not a boolean: 0 unchecked, 1 partly checked, 2 checked.
  auto check = [&s](const QCheckBox* b) { s.setValue(b->objectName(), int(b->checkState())); };
  // Keeps the visible text, so reordering the items leaves saved choices valid while rewording
  // them does not.
  auto combo = [&s](const QComboBox* c) { s.setValue(c->objectName(), c->currentText()); };
  auto spin = [&s](const QSpinBox* b) { s.setValue(b->objectName(), b->value()); };

  text(_proxyHost);
  text(_proxyPort);
  text(_logFile);
  check(_fileAppend);
  check(_autoStart);
  text(_ephHost);
  text(_ephPort);
  text(_ephEcho);
  text(_clkPort);
  text(_inpEcho);
  for (int i = 0; i < kCasters; ++i) {
    text(_outHost[i]);
    text(_outPort[i]);
    text(_mountpoint[i]);
    text(_password[i]);
    combo(_refSys[i]);
    text(_outFile[i]);
    check(_CoM[i]);
  }
  text(_outHostEph);
  text(_outPortEph);
  text(_mountpointEph);
  text(_passwordEph);
  spin(_samplEph);
  text(_rnxPath);
  combo(_rnxIntr);
  spin(_rnxSampl);
  text(_sp3Path);
  combo(_sp3Intr);
  spin(_sp3Sampl);
  // Kept by position, so inserting or moving tabs changes what a saved number means.
  s.setValue("startTab", _tabs->currentIndex());
}
