// Main window option fields: enabling rules and saving.
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPainter>
#include <QPalette>
#include <QProxyStyle>
#include <QSpinBox>
#include <QTabWidget>

#include "engine/wuxsettings.h"
#include "gui/wuxwindow.h"

namespace {
const QColor kEnabledBoxColour(255, 255, 255, 255);
const QColor kDisabledBoxColour(230, 230, 230, 255);
const QColor kEnabledFieldColour(Qt::white);
const QColor kDisabledFieldColour(211, 211, 211);  // the named colour lightGray
// Disabled text: the named colour dimGray, 3.7:1 against lightGray, where the platform's
// disabled grey can hardly be read on it; still plainly apart from the enabled black.
const QColor kDisabledTextColour(105, 105, 105);

// Paints the face of a combo box flat in its palette's button colour, where the platform style
// would shade it. Only the face: the open list keeps the platform's look and highlight.
class t_flatComboStyle : public QProxyStyle {
 public:
  t_flatComboStyle() : QProxyStyle(QApplication::style()->name()) {}

  void drawPrimitive(PrimitiveElement pe, const QStyleOption* opt, QPainter* p, const QWidget* w) const override {
    QProxyStyle::drawPrimitive(pe, opt, p, w);
    if (pe == PE_PanelButtonCommand && qobject_cast<const QComboBox*>(w)) {
      p->fillRect(opt->rect.adjusted(2, 2, -2, -2), opt->palette.button());  // inside the frame
    }
  }
};

// The background of a line edit, spin box or combo box, through its palette so that the field
// keeps following the application font: the base behind the text and the button colour of a
// combo box's face, in every state; and the text of a disabled field, wherever it is drawn.
void setBackground(QWidget* field, const QColor& colour) {
  QPalette p = field->palette();
  p.setColor(QPalette::Base, colour);
  p.setColor(QPalette::Button, colour);
  for (QPalette::ColorRole text : {QPalette::Text, QPalette::ButtonText, QPalette::WindowText}) {
    p.setColor(QPalette::Disabled, text, kDisabledTextColour);
  }
  field->setPalette(p);
}
}  // namespace

// Dependants take the key field's state: filled (any text, blanks too) enables and whitens them.
void wuxWindow::applyRule(QLineEdit* keyField, const QList<QWidget*>& dependants, QCheckBox* box) {
  const bool filled = !keyField->text().isEmpty();
  for (QWidget* d : dependants) setBackground(d, filled ? kEnabledFieldColour : kDisabledFieldColour);
  if (box) box->setPalette(QPalette(filled ? kEnabledBoxColour : kDisabledBoxColour));
  for (QWidget* d : dependants) d->setEnabled(filled);
  if (box) box->setEnabled(filled);
}

// Made once the fields exist, so that it outlives them when the window goes.
void wuxWindow::flattenComboBoxes() {
  _comboStyle = new t_flatComboStyle();
  _comboStyle->setParent(this);
  for (QComboBox* c : _refSys) c->setStyle(_comboStyle);
  _rnxIntr->setStyle(_comboStyle);
  _sp3Intr->setStyle(_comboStyle);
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
