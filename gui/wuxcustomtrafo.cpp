/*
 * Edits a fixed set of transformation parameters as plain text. One table drives the whole dialog:
 * the constructor makes an input field per entry, loads its text from the settings and names the
 * field after the settings key. Accepting uses those object names to write the texts back, so no
 * second list of keys is needed. Cancel goes straight to reject and leaves the settings untouched.
 */
#include "gui/wuxcustomtrafo.h"

#include <QFontMetrics>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>
#include <QWhatsThis>

#include "engine/wuxsettings.h"

namespace {

// One input field: the settings key, the label beside it and the help text shown in What's This
// mode.
struct t_trafoField {
  const char* key;
  const char* label;
  const char* whatsThis;
};

// Created, checked and stored in this order; laid out three per grid row.
const t_trafoField kTrafoFields[wuxCustomTrafo::kFields] = {
    {"trafo_dx", "dX(t0) [m]", "<p>Set translation in X at epoch t0.</p>"},
    {"trafo_dy", "dY(t0) [m]", "<p>Set translation in Y at epoch t0.</p>"},
    {"trafo_dz", "dZ(t0) [m]", "<p>Set translation in Z at epoch t0.</p>"},
    {"trafo_dxr", "dXr [m/y]", "<p>Set translation rate in X.</p>"},
    {"trafo_dyr", "dYr [m/y]", "<p>Set translation rate in Y.</p>"},
    {"trafo_dzr", "dZr [m/y]", "<p>Set translation rate in Z.</p>"},
    {"trafo_ox", "   oX(t0) [as]", "<p>Set rotation in X at epoch t0.</p>"},
    {"trafo_oy", "   oY(t0) [as]", "<p>Set rotation in Y at epoch t0.</p>"},
    {"trafo_oz", "   oZ(t0) [as]", "<p>Set rotation in Z at epoch t0.</p>"},
    {"trafo_oxr", "oXr [as/y]", "<p>Set rotation rate in X.</p>"},
    {"trafo_oyr", "oYr [as/y]", "<p>Set rotation rate in Y.</p>"},
    {"trafo_ozr", "oZr [as/y]", "<p>Set rotation rate in Z.</p>"},
    {"trafo_sc", "S(t0) [10^-9]", "<p>Set scale at epoch t0.</p>"},
    {"trafo_scr", "Sr [10^-9/y]", "<p>Set scale rate.</p>"},
    {"trafo_t0", "t0 [y]", "<p>Set reference epoch e.g. 2000.0</p>"},
};

// Each pair is a label and its input field, hence two grid columns per pair.
const int kPairsPerRow = 3;
const int kGridColumns = 2 * kPairsPerRow;
const int kFieldWidthW = 9;  // multiples of w, the width of "w" in the dialog's font
const int kMinWidth = 400;   // pixels
const int kMinHeight = 150;  // pixels

}  // namespace

wuxCustomTrafo::wuxCustomTrafo(QWidget* parent) : QDialog(parent) {
  setMinimumSize(kMinWidth, kMinHeight);
  setWindowTitle("Custom Transformation Parameters");
  const int w = QFontMetrics(font()).horizontalAdvance(QLatin1Char('w'));

  {
    wuxSettings s;
    for (int i = 0; i < kFields; ++i) {
      _field[i] = new QLineEdit(s.value(kTrafoFields[i].key).toString());
      // accept() relies on this name as the key to store under.
      _field[i]->setObjectName(kTrafoFields[i].key);
    }
  }

  auto* grid = new QGridLayout();
  for (int i = 0; i < kFields; ++i) {
    _field[i]->setWhatsThis(kTrafoFields[i].whatsThis);
    _field[i]->setMaximumWidth(kFieldWidthW * w);
    // Fills the grid row by row. Entry 7 (trafo_oy) goes to row 2, with its label in column 2 and
    // its field in column 3.
    const int row = i / kPairsPerRow;
    const int col = 2 * (i % kPairsPerRow);
    grid->addWidget(new QLabel(kTrafoFields[i].label), row, col);
    grid->addWidget(_field[i], row, col + 1);
  }
  // First row below the fields, 15 / 3 = 5. This holds because the field count is a multiple of
  // three; a remainder would put the note on the last, partly filled row.
  const int noteRow = kFields / kPairsPerRow;
  grid->addWidget(new QLabel("Specify up to 14 Helmert Transformation Parameters for transformation from IGS05"),
                  noteRow, 0, 1, kGridColumns, Qt::AlignCenter);
  grid->addWidget(new QLabel("into target reference system."), noteRow + 1, 0, 1, kGridColumns, Qt::AlignCenter);

  _buttonWhatsThis = new QPushButton("Help=Shift+F1", this);
  connect(_buttonWhatsThis, &QPushButton::clicked, this, &wuxCustomTrafo::slotWhatsThis);
  _buttonCancel = new QPushButton("Cancel", this);
  connect(_buttonCancel, &QPushButton::clicked, this, &QDialog::reject);
  _buttonOK = new QPushButton("OK", this);
  connect(_buttonOK, &QPushButton::clicked, this, &wuxCustomTrafo::accept);
  // Enter then triggers OK.
  _buttonOK->setDefault(true);

  auto* buttons = new QHBoxLayout();
  buttons->addWidget(_buttonWhatsThis);
  buttons->addStretch(1);
  buttons->addWidget(_buttonCancel);
  buttons->addWidget(_buttonOK);

  // Installing the layout on the dialog makes it the parent of the fields and labels, which were
  // created without one.
  auto* main = new QVBoxLayout(this);
  main->addLayout(grid);
  main->addLayout(buttons);
}

wuxCustomTrafo::~wuxCustomTrafo() = default;

void wuxCustomTrafo::accept() {
  bool complete = true;
  // All fields are checked before the first write, so a partly filled form cannot overwrite part
  // of a stored set. Only emptiness is tested, not whether a text is a number.
  for (const QLineEdit* f : _field) {
    if (f->text().isEmpty()) {  // blanks count as filled
      complete = false;
      break;
    }
  }
  if (complete) {
    wuxSettings s;
    for (const QLineEdit* f : _field) s.setValue(f->objectName(), f->text());
  } else {
    QMessageBox::warning(this, "Warning", "Incomplete settings", QMessageBox::Ok);
  }
  QDialog::accept();
}

// The next click on a field shows its help text instead of editing it.
void wuxCustomTrafo::slotWhatsThis() { QWhatsThis::enterWhatsThisMode(); }
