// Custom transformation dialog: fields from the configuration, layout, complete and incomplete
// OK, Cancel, Enter, blanks.
#include <gtest/gtest.h>

#include <QFontMetrics>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>

#include "gui/wuxcustomtrafo.h"
#include "tests/common/testconf.h"
#include "tests/gui/guihelpers.h"

namespace {

// Configuration keys, used by the dialog as object names of its fields too. Their order is the
// order in the grid, and the tables of defaults and labels below are matched to it by index, so a
// change here must be made there as well.
const QStringList kKeys = {"trafo_dx",  "trafo_dy",  "trafo_dz",  "trafo_dxr", "trafo_dyr",
                           "trafo_dzr", "trafo_ox",  "trafo_oy",  "trafo_oz",  "trafo_oxr",
                           "trafo_oyr", "trafo_ozr", "trafo_sc",  "trafo_scr", "trafo_t0"};

// Returns null if the dialog has no field for the key.
QLineEdit* fieldOf(const wuxCustomTrafo& d, const QString& key) { return d.findChild<QLineEdit*>(key); }

QPushButton* button(const wuxCustomTrafo& d, const QString& text) {
  for (QPushButton* b : d.findChildren<QPushButton*>()) {
    if (b->text() == text) return b;
  }
  return nullptr;
}

}  // namespace

TEST(WuxCustomTrafo, ShowsTheStoredParameters) {
  testconf::useConfig();  // defaults of the configuration store
  wuxCustomTrafo d(nullptr);
  EXPECT_EQ(d.windowTitle(), "Custom Transformation Parameters");
  EXPECT_EQ(d.minimumSize(), QSize(400, 150));
  // Expected texts: the configuration defaults.
  const QStringList defaults = {"0.0541",   "0.0502",   "-0.0538",   "-0.0002",  "0.0001",
                                "-0.0018",  "0.000891", "0.005390",  "-0.008712", "0.000081",
                                "0.000490", "-0.000792", "0.40",     "0.08",     "2000.0"};
  for (int i = 0; i < kKeys.size(); ++i) {
    ASSERT_NE(fieldOf(d, kKeys[i]), nullptr) << kKeys[i].toStdString();
    // Compared as text, not as numbers: a stored "0.40" has to appear with its trailing zero.
    EXPECT_EQ(fieldOf(d, kKeys[i])->text(), defaults[i]) << kKeys[i].toStdString();
  }
  // Being the default button is what lets Enter in a field press OK, as the last test of the
  // dialog relies on.
  EXPECT_TRUE(button(d, "OK")->isDefault());
  ASSERT_NE(button(d, "Help=Shift+F1"), nullptr);
  ASSERT_NE(button(d, "Cancel"), nullptr);

  testconf::useConfig({{"trafo_dx", "1.5"}});  // keys that the file lacks show empty
  wuxCustomTrafo sparse(nullptr);
  EXPECT_EQ(fieldOf(sparse, "trafo_dx")->text(), "1.5");
  // The default 2000.0 does not step in for a key that an existing file lacks.
  EXPECT_EQ(fieldOf(sparse, "trafo_t0")->text(), "");
}

// Labels and fields three pairs to a row in the order of the parameters, each field with its
// what's-this text and at most 9 w wide; the two note lines centred over all six columns; the
// button row under the grid.
TEST(WuxCustomTrafo, GridOfLabelsFieldsAndNotes) {
  testconf::useConfig();
  wuxCustomTrafo d(nullptr);
  // Widths are limits in letters of the dialog's font, so the expected pixels are worked out from
  // the same font.
  const int px = QFontMetrics(d.font()).horizontalAdvance(QLatin1Char('w'));
  const struct {
    const char* label;
    const char* whatsThis;
  } fields[] = {
      {"dX(t0) [m]", "<p>Set translation in X at epoch t0.</p>"},
      {"dY(t0) [m]", "<p>Set translation in Y at epoch t0.</p>"},
      {"dZ(t0) [m]", "<p>Set translation in Z at epoch t0.</p>"},
      {"dXr [m/y]", "<p>Set translation rate in X.</p>"},
      {"dYr [m/y]", "<p>Set translation rate in Y.</p>"},
      {"dZr [m/y]", "<p>Set translation rate in Z.</p>"},
      {"   oX(t0) [as]", "<p>Set rotation in X at epoch t0.</p>"},
      {"   oY(t0) [as]", "<p>Set rotation in Y at epoch t0.</p>"},
      {"   oZ(t0) [as]", "<p>Set rotation in Z at epoch t0.</p>"},
      {"oXr [as/y]", "<p>Set rotation rate in X.</p>"},
      {"oYr [as/y]", "<p>Set rotation rate in Y.</p>"},
      {"oZr [as/y]", "<p>Set rotation rate in Z.</p>"},
      {"S(t0) [10^-9]", "<p>Set scale at epoch t0.</p>"},
      {"Sr [10^-9/y]", "<p>Set scale rate.</p>"},
      {"t0 [y]", "<p>Set reference epoch e.g. 2000.0</p>"},
  };
  // The expected layout as text in the form gridCells() returns: row, column, row span, column
  // span, then the label in quotes or the field's object name.
  QStringList cells;
  for (int i = 0; i < kKeys.size(); ++i) {
    // Each parameter takes two columns, label then field. Index 7, trafo_oy, comes to row 2 with
    // its label in column 2 and its field in column 3.
    const int row = i / 3, col = 2 * (i % 3);
    cells << QString("%1,%2,1,1 \"%3\"").arg(row).arg(col).arg(fields[i].label)
          << QString("%1,%2,1,1 %3").arg(row).arg(col + 1).arg(kKeys[i]);
    EXPECT_EQ(fieldOf(d, kKeys[i])->whatsThis(), fields[i].whatsThis) << kKeys[i].toStdString();
    EXPECT_EQ(fieldOf(d, kKeys[i])->maximumWidth(), 9 * px) << kKeys[i].toStdString();
  }
  // Fifteen parameters fill rows 0 to 4, so the notes start at row 5 and span the six columns.
  cells << "5,0,1,6 \"Specify up to 14 Helmert Transformation Parameters for transformation from IGS05\" centre"
        << "6,0,1,6 \"into target reference system.\" centre";
  // Sorting makes the comparison independent of the order in which the dialog adds its widgets;
  // the list from gridCells() has to be in the same order.
  cells.sort();

  auto* column = qobject_cast<QVBoxLayout*>(d.layout());
  ASSERT_NE(column, nullptr);
  ASSERT_EQ(column->count(), 2);
  auto* grid = qobject_cast<QGridLayout*>(column->itemAt(0)->layout());
  ASSERT_NE(grid, nullptr);
  EXPECT_EQ(guitest::gridCells(grid), cells);

  // Button row: Help=Shift+F1, a stretch, Cancel, OK.
  auto* row = qobject_cast<QHBoxLayout*>(column->itemAt(1)->layout());
  ASSERT_NE(row, nullptr);
  ASSERT_EQ(row->count(), 4);
  EXPECT_EQ(row->itemAt(0)->widget(), button(d, "Help=Shift+F1"));
  EXPECT_NE(row->itemAt(1)->spacerItem(), nullptr);
  EXPECT_EQ(row->itemAt(2)->widget(), button(d, "Cancel"));
  EXPECT_EQ(row->itemAt(3)->widget(), button(d, "OK"));
}

TEST(WuxCustomTrafo, OkStoresOnlyACompleteForm) {
  // A row edits one field and says whether OK may write the form. The value in before is what the
  // file must still hold if it may not.
  struct Case {
    const char* name;
    QString edit;  // key edited
    QString text;  // its new text
    QString before;  // its stored default
    bool stored;
  } cases[] = {
      {"complete", "trafo_sc", "0.55", "0.40", true},
      {"a blank counts as filled", "trafo_oz", " ", "-0.008712", true},
      {"one field empty", "trafo_scr", "", "0.08", false},
  };
  for (const Case& c : cases) {
    const QString file = testconf::useConfig();
    wuxCustomTrafo d(nullptr);
    fieldOf(d, "trafo_dx")->setText("0.1");  // a change that must not leak out of an incomplete form
    fieldOf(d, c.edit)->setText(c.text);
    // Where no warning is expected the answer is armed for 200 ms only, so the test need not wait
    // long for it to lapse. The incomplete form gets 5 seconds for its box to appear.
    auto warning = guitest::answerBox(QMessageBox::Ok, c.stored ? 200 : 5000);
    button(d, "OK")->click();
    // An incomplete form closes as accepted too; the difference lies in the warning and in what is
    // stored.
    EXPECT_EQ(d.result(), QDialog::Accepted) << c.name;
    // Gives queued events a turn before the warning is counted.
    if (!c.stored) QTest::qWait(0);
    EXPECT_EQ(warning->count, c.stored ? 0 : 1) << c.name;
    if (!c.stored) {
      EXPECT_EQ(warning->title, "Warning");
      EXPECT_EQ(warning->text, "Incomplete settings");
    }
    // Storing is all or nothing: with trafo_scr empty, the valid 0.1 in trafo_dx is dropped as
    // well and the file keeps 0.0541.
    EXPECT_EQ(guitest::stored(file, "trafo_dx").toString(), c.stored ? "0.1" : "0.0541") << c.name;
    // In the second row a single blank must come back from the file unchanged, so the form is
    // tested for empty fields without trimming them, and the blank replaces -0.008712.
    EXPECT_EQ(guitest::stored(file, c.edit).toString(), c.stored ? c.text : c.before) << c.name;
    QTest::qWait(250);  // let an unused answer timer expire
  }
}

TEST(WuxCustomTrafo, CancelStoresNothingAndEnterPressesOk) {
  const QString file = testconf::useConfig();
  {
    wuxCustomTrafo d(nullptr);
    fieldOf(d, "trafo_t0")->setText("2010.0");
    button(d, "Cancel")->click();
    EXPECT_EQ(d.result(), QDialog::Rejected);
    // The edited 2010.0 lived in the field alone; the file still has the default.
    EXPECT_EQ(guitest::stored(file, "trafo_t0").toString(), "2000.0");
  }
  {
    wuxCustomTrafo d(nullptr);
    // The dialog is shown here, unlike in the other cases, because the field needs a visible
    // window to take the focus.
    d.show();
    QLineEdit* t0 = fieldOf(d, "trafo_t0");
    t0->setFocus();
    t0->setText("2010.0");
    // The line edit passes Return on to the dialog, which clicks its default button. This must go
    // the same way as a click on OK, up to storing the value.
    QTest::keyClick(t0, Qt::Key_Return);
    EXPECT_EQ(d.result(), QDialog::Accepted);
    EXPECT_EQ(guitest::stored(file, "trafo_t0").toString(), "2010.0");
  }
}
