// Main window: fields filled from the configuration, enabling rules, saving and the round trip,
// sizes in multiples of w, menus and tool bar.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFontDialog>
#include <QFontMetrics>
#include <QGridLayout>
#include <QGroupBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QPainter>
#include <QPixmap>
#include <QScrollBar>
#include <QSpinBox>
#include <QTabWidget>
#include <QTest>
#include <QTextBrowser>
#include <QTextCursor>
#include <QToolBar>
#include <QVBoxLayout>

#include "engine/wuxsettings.h"
#include "gui/wuxaboutdlg.h"
#include "gui/wuxcustomtrafo.h"
#include "gui/wuxhlpdlg.h"
#include "gui/wuxwindow.h"
#include "tests/common/testconf.h"
#include "tests/gui/guihelpers.h"

namespace {

// Looks a child up by type and object name. T cannot be deduced from the arguments, so callers
// name it; QWidget serves where the kind of field does not matter. A miss is recorded as a failure
// but null is still returned, so a caller that uses the result at once stops the run there.
template <class T>
T* field(const wuxWindow& w, const QString& key) {
  T* f = w.findChild<T*>(key);
  EXPECT_NE(f, nullptr) << key.toStdString();
  return f;
}

// The text must match exactly, including the ampersand that marks the mnemonic: "Sta&rt" is found,
// "Start" is not. Returns null when no action matches.
QAction* action(const wuxWindow& w, const QString& text) {
  for (QAction* a : w.findChildren<QAction*>()) {
    if (a->text() == text) return a;
  }
  return nullptr;
}

// The colour that fills most of a field's inside as it is drawn: its background.
QColor drawnBackground(QWidget* f) {
  const QImage img = f->grab().toImage();
  QMap<QRgb, int> count;
  for (int y = 3; y < img.height() - 3; ++y) {
    for (int x = 3; x < img.width() - 3; ++x) ++count[img.pixel(x, y)];
  }
  QRgb most = 0;
  for (auto it = count.begin(); it != count.end(); ++it) {
    if (it.value() > count.value(most)) most = it.key();
  }
  return QColor::fromRgb(most);
}

// Enabled on flat white, or disabled on flat light grey (the named colour lightGray, 211); the
// centre-of-mass boxes carry a palette generated from white or from grey 230.
bool looks(QWidget* f, bool enabled) {
  if (auto* box = qobject_cast<QCheckBox*>(f)) {
    const QColor c = enabled ? QColor(255, 255, 255, 255) : QColor(230, 230, 230, 255);
    return box->isEnabled() == enabled && box->palette().color(QPalette::Button) == c;
  }
  const QColor c = enabled ? QColor(255, 255, 255) : QColor(211, 211, 211);
  return f->isEnabled() == enabled && drawnBackground(f) == c;
}
bool looksEnabled(QWidget* f) { return looks(f, true); }
bool looksDisabled(QWidget* f) { return looks(f, false); }

// The six fields of caster stream n that follow its outHost field. The host itself is left out
// because it is the key field and stays enabled.
QList<QWidget*> casterDependants(const wuxWindow& w, int n) {
  const QString N = QString::number(n);
  QList<QWidget*> d;
  for (const QString& k : {"outPort" + N, "mountpoint_" + N, "password" + N, "outFile_" + N, "refSys_" + N, "CoM_" + N}) {
    d << field<QWidget>(w, k);
  }
  return d;
}

}  // namespace

TEST(WuxWindow, FirstStartShowsTheDefaults) {
  testconf::useConfig();  // no file: the store writes every default
  wuxWindow w;

  EXPECT_EQ(w.windowTitle(), "Talvimora (WUX) Version 1.2");
  auto* tabs = w.findChild<QTabWidget*>();
  ASSERT_NE(tabs, nullptr);
  EXPECT_EQ(tabs->count(), 17);
  EXPECT_EQ(tabs->currentIndex(), 0);
  EXPECT_EQ(tabs->tabText(3), "Clocks && Orbits");
  EXPECT_EQ(tabs->tabText(6), "BC III");
  EXPECT_EQ(tabs->tabText(15), "RINEX Clocks ");

  // Every option field exists under its key, and there are no others.
  QStringList fields = guitest::savedKeys();
  fields.removeLast();  // startTab is the tab widget
  for (const QString& k : fields) EXPECT_NE(w.findChild<QWidget*>(k), nullptr) << k.toStdString();
  int named = 0;
  for (QWidget* c : w.findChildren<QWidget*>()) named += fields.contains(c->objectName()) ? 1 : 0;
  EXPECT_EQ(named, 91);

  for (int n = 1; n <= 10; ++n) {
    EXPECT_EQ(field<QComboBox>(w, "refSys_" + QString::number(n))->currentText(), "IGS05");
  }
  EXPECT_EQ(field<QComboBox>(w, "rnxIntr")->currentText(), "1 min");
  EXPECT_EQ(field<QComboBox>(w, "sp3Intr")->currentText(), "10 min");
  EXPECT_EQ(field<QSpinBox>(w, "samplEph")->text(), "5 sec");
  EXPECT_EQ(field<QSpinBox>(w, "rnxSampl")->text(), "0 sec");
  EXPECT_EQ(field<QSpinBox>(w, "sp3Sampl")->text(), "0 sec");

  EXPECT_TRUE(action(w, "Sta&rt")->isEnabled());
  EXPECT_FALSE(action(w, "Sto&p")->isEnabled());
  EXPECT_EQ(wuxWindowTestAccess::engine(w), nullptr);

  auto* status = w.findChild<QGroupBox*>();
  ASSERT_NE(status, nullptr);
  EXPECT_EQ(status->title(), "Status");
  for (int ii = 0; ii < wuxWindow::kStatusLines; ++ii) {
    auto* value = w.findChild<QLabel*>("statusValue" + QString::number(ii));
    ASSERT_NE(value, nullptr);
    EXPECT_EQ(value->text(), "0 byte(s)");
  }
}

TEST(WuxWindow, StoredValuesAreShownOrFallBackSafely) {
  // Each row builds a new window from its own configuration and looks at one field, so rows do not
  // influence each other.
  struct Case {
    QMap<QString, QString> conf;
    QString key;
    QString shown;  // text of the field
  } cases[] = {
      {{{"refSys_3", "Custom"}}, "refSys_3", "Custom"},   // no dialog while building
      {{{"refSys_1", "custom"}}, "refSys_1", "IGS05"},    // exact, case-sensitive match
      {{{"refSys_1", " ETRF2000"}}, "refSys_1", "IGS05"},
      {{{"rnxIntr", "1 hour"}}, "rnxIntr", "1 hour"},
      {{{"sp3Sampl", "1000"}}, "sp3Sampl", "900 sec"},    // brought into range
      {{{"rnxSampl", "7"}}, "rnxSampl", "7 sec"},         // between steps: unchanged
      {{{"samplEph", "abc"}}, "samplEph", "0 sec"},
      {{{"ephHost", "  a b  "}}, "ephHost", "  a b  "},
  };
  for (const Case& c : cases) {
    testconf::useConfig(c.conf);
    // Has to be set up before the window is built: a dialog opened by the constructor would
    // otherwise wait for an answer nobody gives. The handler closes whatever appears, and the
    // counter is read at the end of the row.
    auto dialogs = guitest::answerModal([](QWidget* m) { m->close(); }, 300);
    wuxWindow w;
    QWidget* f = w.findChild<QWidget*>(c.key);
    ASSERT_NE(f, nullptr);
    QString text;
    // The key names a combo box, a spin box or a line edit, so just one of the three casts
    // succeeds and sets the text. A kind of field not listed here would leave it empty and fail
    // the comparison.
    if (auto* box = qobject_cast<QComboBox*>(f)) text = box->currentText();
    if (auto* spin = qobject_cast<QSpinBox*>(f)) text = spin->text();
    if (auto* edit = qobject_cast<QLineEdit*>(f)) text = edit->text();
    EXPECT_EQ(text, c.shown) << c.key.toStdString();
    // Lets pending events run first, so that a dialog opened with a delay after the constructor is
    // counted too.
    QTest::qWait(20);
    EXPECT_EQ(*dialogs, 0) << c.key.toStdString();
  }

  // Check boxes: only 2 is checked. Start tab: a number from 0 to 16, else the first tab.
  struct BoxCase { const char* stored; Qt::CheckState state; } boxes[] = {
      {"2", Qt::Checked}, {"0", Qt::Unchecked}, {"1", Qt::Unchecked}, {"x", Qt::Unchecked}};
  // The stored number is the Qt::CheckState value, where 2 is Checked. 1 would be
  // PartiallyChecked, which these boxes must not show, so it ends as unchecked just like text that
  // is no number.
  for (const BoxCase& c : boxes) {
    testconf::useConfig({{"CoM_5", c.stored}});
    wuxWindow w;
    EXPECT_EQ(field<QCheckBox>(w, "CoM_5")->checkState(), c.state) << c.stored;
  }
  // With 17 tabs the valid indexes run from 0 to 16. The cases take the last valid one, the
  // neighbours just outside on both sides, text that is no number, and one from the middle.
  struct TabCase { const char* stored; int current; } tabs[] = {
      {"16", 16}, {"17", 0}, {"-1", 0}, {"abc", 0}, {"5", 5}};
  for (const TabCase& c : tabs) {
    testconf::useConfig({{"startTab", c.stored}});
    wuxWindow w;
    EXPECT_EQ(w.findChild<QTabWidget*>()->currentIndex(), c.current) << c.stored;
  }
}

TEST(WuxWindow, SaveAndRebuildKeepEveryField) {
  const QString file = testconf::useConfig({{"font", ""}, {"trafo_dx", "9.9"}});
  QMap<QString, QString> typed;
  {
    wuxWindow w;
    // Type a distinct value into every line edit, key fields first so nothing is disabled.
    const QStringList keys = guitest::savedKeys();
    for (const QString& k : keys) {
      if (auto* e = w.findChild<QLineEdit*>(k)) {
        e->clear();
        const QString v = k.startsWith("outHost") || k.endsWith("Host") || k.endsWith("Path") || k == "clkPort"
                              ? "  " + k  // key fields; blanks kept as typed
                              : k + " v";
        QTest::keyClicks(e, v);
        typed[k] = v;
      }
    }
    field<QCheckBox>(w, "fileAppend")->setChecked(true);
    field<QCheckBox>(w, "CoM_7")->setChecked(true);
    field<QComboBox>(w, "refSys_9")->setCurrentText("SIRGAS2000");
    field<QComboBox>(w, "sp3Intr")->setCurrentText("1 day");
    field<QSpinBox>(w, "sp3Sampl")->setValue(840);
    field<QSpinBox>(w, "samplEph")->setValue(60);
    w.findChild<QTabWidget*>()->setCurrentIndex(11);
    w.slotSaveOptions();
    w.slotSaveOptions();  // saving twice writes the same again
  }

  // The file holds the 92 saved keys and the two that were there, nothing else.
  QSettings raw(file, QSettings::IniFormat);
  EXPECT_EQ(raw.allKeys().size(), 92 + 2);
  EXPECT_EQ(raw.value("trafo_dx").toString(), "9.9");
  EXPECT_EQ(raw.value("fileAppend").toString(), "2");
  EXPECT_EQ(raw.value("autoStart").toString(), "0");
  EXPECT_EQ(raw.value("CoM_7").toString(), "2");
  EXPECT_EQ(raw.value("CoM_6").toString(), "0");
  EXPECT_EQ(raw.value("startTab").toString(), "11");
  EXPECT_EQ(raw.value("password4").toString(), "password4 v");  // kept as typed
  for (auto it = typed.begin(); it != typed.end(); ++it) {
    EXPECT_EQ(raw.value(it.key()).toString(), it.value()) << it.key().toStdString();
  }

  wuxWindow again;
  for (auto it = typed.begin(); it != typed.end(); ++it) {
    EXPECT_EQ(field<QLineEdit>(again, it.key())->text(), it.value()) << it.key().toStdString();
  }
  EXPECT_TRUE(field<QCheckBox>(again, "CoM_7")->isChecked());
  EXPECT_FALSE(field<QCheckBox>(again, "CoM_6")->isChecked());
  EXPECT_EQ(field<QComboBox>(again, "refSys_9")->currentText(), "SIRGAS2000");
  EXPECT_EQ(field<QComboBox>(again, "sp3Intr")->currentText(), "1 day");
  EXPECT_EQ(field<QSpinBox>(again, "sp3Sampl")->value(), 840);
  EXPECT_EQ(field<QSpinBox>(again, "samplEph")->value(), 60);
  EXPECT_EQ(again.findChild<QTabWidget*>()->currentIndex(), 11);
}

TEST(WuxWindow, EnablingRulesFollowTheKeyFields) {
  testconf::useConfig({{"outHost2", "caster"}, {"outFile_3", "/tmp/c3.txt"}, {"rnxPath", " "}});
  wuxWindow w;

  // From the start: empty key fields grey their dependants, filled ones (blanks too) whiten them.
  for (const char* k : {"outPortEph", "mountpoint_Eph", "passwordEph", "samplEph", "proxyPort", "ephPort", "ephEcho",
                        "inpEcho", "sp3Intr", "sp3Sampl"}) {
    EXPECT_TRUE(looksDisabled(field<QWidget>(w, k))) << k;
  }
  for (const char* k : {"rnxIntr", "rnxSampl"}) EXPECT_TRUE(looksEnabled(field<QWidget>(w, k))) << k;
  for (QWidget* d : casterDependants(w, 2)) EXPECT_TRUE(looksEnabled(d)) << d->objectName().toStdString();
  for (QWidget* d : casterDependants(w, 3)) EXPECT_TRUE(looksDisabled(d)) << d->objectName().toStdString();
  EXPECT_EQ(field<QLineEdit>(w, "outFile_3")->text(), "/tmp/c3.txt");  // disabled keeps its text

  // Typing into one key field changes its own rule only.
  QLineEdit* host3 = field<QLineEdit>(w, "outHost3");
  QTest::keyClicks(host3, "h");
  for (QWidget* d : casterDependants(w, 3)) EXPECT_TRUE(looksEnabled(d)) << d->objectName().toStdString();
  for (QWidget* d : casterDependants(w, 4)) EXPECT_TRUE(looksDisabled(d)) << d->objectName().toStdString();
  for (QWidget* d : casterDependants(w, 2)) EXPECT_TRUE(looksEnabled(d)) << d->objectName().toStdString();
  QTest::keyClick(host3, Qt::Key_Backspace);
  for (QWidget* d : casterDependants(w, 3)) EXPECT_TRUE(looksDisabled(d)) << d->objectName().toStdString();

  QLineEdit* proxy = field<QLineEdit>(w, "proxyHost");
  QTest::keyClicks(proxy, " ");
  EXPECT_TRUE(looksEnabled(field<QWidget>(w, "proxyPort")));
  EXPECT_TRUE(looksDisabled(field<QWidget>(w, "ephPort")));
  QTest::keyClicks(field<QLineEdit>(w, "outHostEph"), "e");
  for (const char* k : {"outPortEph", "mountpoint_Eph", "passwordEph", "samplEph"}) {
    EXPECT_TRUE(looksEnabled(field<QWidget>(w, k))) << k;
  }

  // Rule-free fields are never disabled and keep the default look.
  for (const char* k : {"logFile", "fileAppend", "autoStart", "outHost3", "proxyHost"}) {
    EXPECT_TRUE(field<QWidget>(w, k)->isEnabled()) << k;
    EXPECT_FALSE(field<QWidget>(w, k)->testAttribute(Qt::WA_SetPalette)) << k;
    EXPECT_TRUE(field<QWidget>(w, k)->styleSheet().isEmpty()) << k;
  }

  // A disabled field is saved with the value it holds.
  const QString file = qobject_cast<wuxApp*>(QCoreApplication::instance())->confFileName();
  w.slotSaveOptions();
  EXPECT_EQ(guitest::stored(file, "outFile_3").toString(), "/tmp/c3.txt");
}

namespace {

// Relative luminance and contrast ratio, as the web content accessibility guidelines define them.
double luminance(const QColor& c) {
  auto linear = [](double v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
  return 0.2126 * linear(c.redF()) + 0.7152 * linear(c.greenF()) + 0.0722 * linear(c.blueF());
}
double contrast(const QColor& a, const QColor& b) {
  const double la = luminance(a), lb = luminance(b);
  return (qMax(la, lb) + 0.05) / (qMin(la, lb) + 0.05);
}

// The darkest colour drawn inside a field: the core of its text.
QColor darkestInside(QWidget* f) {
  const QImage img = f->grab().toImage();
  QColor darkest = Qt::white;
  for (int y = 3; y < img.height() - 3; ++y) {
    for (int x = 3; x < img.width() - 3; ++x) {
      const QColor c = img.pixelColor(x, y);
      if (luminance(c) < luminance(darkest)) darkest = c;
    }
  }
  return darkest;
}

}  // namespace

// Disabled text stands at least 3:1 against its field and plainly apart from enabled text, in
// the palette and as drawn: a stream without a host still shows its port, mountpoint, system
// and correction-file name readably.
TEST(WuxWindow, DisabledTextIsReadable) {
  testconf::useConfig({{"outHost1", "caster"}, {"outPort1", "2101"}, {"outPort2", "2101"}, {"mountpoint_2", "CLK22"},
                       {"password2", "pw"}, {"refSys_2", "SIRGAS2000"}, {"outFile_2", "/tmp/c2.txt"},
                       {"ephPort", "6666"}, {"sp3Intr", "1 day"}});
  wuxWindow w;
  w.show();
  const QColor enabledText = field<QWidget>(w, "outPort1")->palette().color(QPalette::Active, QPalette::Text);
  for (const char* k : {"outPort2", "mountpoint_2", "password2", "refSys_2", "outFile_2", "ephPort", "samplEph",
                        "sp3Intr", "sp3Sampl"}) {
    SCOPED_TRACE(k);
    QWidget* f = field<QWidget>(w, k);
    ASSERT_FALSE(f->isEnabled());
    const QPalette& p = f->palette();
    for (QPalette::ColorRole role : {QPalette::Text, QPalette::ButtonText, QPalette::WindowText}) {
      const QColor text = p.color(QPalette::Disabled, role);
      EXPECT_GE(contrast(text, p.color(QPalette::Disabled, QPalette::Base)), 3.0) << role;
      EXPECT_GE(contrast(text, p.color(QPalette::Disabled, QPalette::Button)), 3.0) << role;
      EXPECT_GE(contrast(text, enabledText), 2.0) << role;
    }
  }
  // As drawn, on the tab that shows them.
  auto* tabs = w.findChild<QTabWidget*>();
  for (const auto& [tab, k] : QList<QPair<int, const char*>>{
           {5, "outPort2"}, {5, "mountpoint_2"}, {5, "refSys_2"}, {5, "outFile_2"}, {2, "ephPort"}, {16, "sp3Intr"}}) {
    SCOPED_TRACE(k);
    tabs->setCurrentIndex(tab);
    QWidget* f = field<QWidget>(w, k);
    EXPECT_GE(contrast(darkestInside(f), drawnBackground(f)), 3.0);
  }
}

// Every tab: its title, and each label and field in its cell with its alignment, as the form
// is laid out (row, column, row span, column span). Column 0 of every tab is at least 9 w wide.
TEST(WuxWindow, TabsPlaceLabelsAndFieldsInTheirCells) {
  testconf::useConfig();
  wuxWindow w;
  // The width of one w in the window's own font is the unit for the sizes, so the check holds for
  // whatever font the machine uses.
  const int px = QFontMetrics(w.font()).horizontalAdvance(QLatin1Char('w'));
  // A label is written as its quoted text, a field as its object name, followed by the alignment
  // where one is set. "0,4,1,1 \"  Port\" right" is a right-aligned label in row 0, column 4,
  // covering one cell. The ten stream tabs differ only in the title and the number in the names.
  auto casterTab = [](const QString& title, const QString& N) {
    return QPair<QString, QStringList>(
        title, {"0,0,1,1 \"Host\"", "0,1,1,3 outHost" + N, "0,4,1,1 \"  Port\" right", "0,5,1,10 outPort" + N,
                "1,0,1,1 \"Mountpoint\"", "1,1,1,1 mountpoint_" + N, "1,2,1,1 \"Password\" right",
                "1,3,1,1 password" + N, "1,4,1,1 \" \"", "1,5,1,1 \" \"", "2,0,1,1 \"System\"",
                "2,1,1,1 refSys_" + N, "2,2,1,1 \"  Save (full path)\" right", "2,3,1,30 outFile_" + N,
                "3,0,1,1 \"Center of Mass\"", "3,1,1,1 CoM_" + N,
                "4,0,1,50 \"Produce broadcast ephemeris corrections, upload to caster, reference system, local "
                "storage.\""});
  };
  QList<QPair<QString, QStringList>> expected = {
      {"Proxy",
       {"0,0,1,1 \"Host\"", "0,1,1,10 proxyHost", "1,0,1,1 \"Port\"", "1,1,1,1 proxyPort",
        "2,0,1,50 \"Settings for the proxy in protected networks, leave boxes blank if none.\" left",
        "3,0,1,1 \"    \""}},
      {"General",
       {"0,0,1,1 \"Logfile (full path)  \"", "0,1,1,1 logFile", "1,0,1,1 \"Append files\"", "1,1,1,1 fileAppend",
        "2,0,1,1 \"Auto start\"", "2,1,1,1 autoStart",
        "3,0,1,50 \"General settings for logfile and file handling.\" left"}},
      {"RINEX Ephemeris",
       {"0,0,1,1 \"Host\"", "0,1,1,10 ephHost", "1,0,1,1 \"Port\"", "1,1,1,1 ephPort",
        "2,0,1,1 \"Save (full path)\"", "2,1,1,26 ephEcho",
        "3,0,1,50 \"Read broadcast ephemeris in RINEX Version 3 Navigation format.\" left"}},
      {"Clocks && Orbits",
       {"0,0,1,1 \"Listening port\"", "0,1,1,1 clkPort", "1,0,1,1 \"Save (full path)  \"", "1,1,1,1 inpEcho",
        "2,0,1,50 \"Read clocks and orbits in SP3 format.\" left", "3,0,1,1 \"\""}},
  };
  // Titles use Roman numerals while the keys use plain numbers: n = 3 gives the title "BC III" and
  // fields such as outHost3. The array starts at 0, hence n - 1.
  const char* const roman[] = {"I", "II", "III", "IV", "V", "VI", "VII", "VIII", "IX", "X"};
  for (int n = 1; n <= 10; ++n) expected << casterTab(QString("BC ") + roman[n - 1], QString::number(n));
  expected << QPair<QString, QStringList>(
      "Broadcast Ephemeris",
      {"0,0,1,1 \"Host\"", "0,1,1,3 outHostEph", "0,4,1,1 \"  Port\" right", "0,5,1,10 outPortEph",
       "1,0,1,1 \"Mountpoint           \"", "1,1,1,1 mountpoint_Eph", "1,2,1,1 \"          Password\" right",
       "1,3,1,1 passwordEph", "2,0,1,1 \"Sampling\"", "2,1,1,1 samplEph",
       "3,0,1,50 \"Upload concatenated RTCMv3 Broadcast Ephemeris to caster.\""});
  // Both file tabs have the same grid, and the prefix turns into the field names, for example
  // rnxPath and sp3Path. Only the title and the description in the last row are chosen separately.
  for (const char* files : {"rnx", "sp3"}) {
    const QString f = files;
    expected << QPair<QString, QStringList>(
        f == "rnx" ? "RINEX Clocks " : "SP3 Orbits",
        {"0,0,1,1 \"Directory\"", "0,1,1,27 " + f + "Path", "1,0,1,1 \"Interval\"", "1,1,1,1 " + f + "Intr",
         "2,0,1,1 \"Sampling\"", "2,1,1,1 " + f + "Sampl",
         f == "rnx" ? "3,0,1,50 \"Save clock corrections in Clock RINEX file format.\" left"
                    : "3,0,1,50 \"Save orbit corrections in SP3 file format.\" left"});
  }

  auto* tabs = w.findChild<QTabWidget*>();
  // Stops the test when the counts differ, because the loop uses the tab index to read the
  // expected list as well.
  ASSERT_EQ(tabs->count(), expected.size());
  for (int i = 0; i < tabs->count(); ++i) {
    EXPECT_EQ(tabs->tabText(i), expected[i].first) << i;
    auto* grid = qobject_cast<QGridLayout*>(tabs->widget(i)->layout());
    ASSERT_NE(grid, nullptr) << i;
    QStringList cells = expected[i].second;
    // Comparing two lists depends on their order. Sorting lets the tables above follow the reading
    // order of the form, and equality then also rules out extra widgets in a tab.
    cells.sort();
    EXPECT_EQ(guitest::gridCells(grid), cells) << expected[i].first.toStdString();
    EXPECT_EQ(grid->columnMinimumWidth(0), 9 * px) << i;
  }
}

// The status box: name and value labels of the 13 lines in their cells, each pair with its
// what's-this text; the log pane under the tabs and above the status box.
TEST(WuxWindow, StatusBoxAndLogPane) {
  testconf::useConfig();
  wuxWindow w;
  struct Line {
    int ii;
    const char* name;
    int row, col;
    const char* whatsThis;
  } lines[] = {
      {0, "RINEX Ephemeris:", 0, 0, "Status of incoming broadcast ephemeris."},
      {1, "Clocks & Orbits:", 1, 0, "Status of incoming stream of clocks and orbits."},
      {12, "Broadcast Ephemeris:", 2, 0, "Status of outgoing Broadcast Ephemeris to NTRIP broadcaster"},
      {2, "Broadcast Corrections I:", 0, 2, "Status of outgoing corrections stream to NTRIP broadcaster I."},
      {3, "Broadcast Corrections II:", 1, 2, "Status of outgoing corrections stream to NTRIP broadcaster II."},
      {4, "Broadcast Corrections III:", 2, 2, "Status of outgoing corrections stream to NTRIP broadcaster III."},
      {5, "Broadcast Corrections IV:", 3, 2, "Status of outgoing corrections stream to NTRIP broadcaster IV."},
      {6, "Broadcast Corrections V:", 4, 2, "Status of outgoing corrections stream to NTRIP broadcaster V."},
      {7, "Broadcast Corrections VI:", 5, 2, "Status of outgoing corrections stream to NTRIP broadcaster VI."},
      {8, "Broadcast Corrections VII:", 6, 2, "Status of outgoing corrections stream to NTRIP broadcaster VII."},
      {9, "Broadcast Corrections VIII:", 7, 2, "Status of outgoing corrections stream to NTRIP broadcaster VIII."},
      {10, "Broadcast Corrections IX:", 8, 2, "Status of outgoing corrections stream to NTRIP broadcaster IX."},
      {11, "Broadcast Corrections X:", 9, 2, "Status of outgoing corrections stream to NTRIP broadcaster X."},
  };
  auto* status = w.findChild<QGroupBox*>();
  auto* grid = qobject_cast<QGridLayout*>(status->layout());
  ASSERT_NE(grid, nullptr);
  // 13 lines with two labels each give 26 items, so nothing else may be in the grid.
  EXPECT_EQ(grid->count(), 2 * wuxWindow::kStatusLines);
  for (const Line& l : lines) {
    auto* name = qobject_cast<QLabel*>(grid->itemAtPosition(l.row, l.col)->widget());
    auto* value = qobject_cast<QLabel*>(grid->itemAtPosition(l.row, l.col + 1)->widget());
    ASSERT_TRUE(name && value) << l.name;
    EXPECT_EQ(name->text(), l.name);
    EXPECT_EQ(value->objectName(), "statusValue" + QString::number(l.ii)) << l.name;
    EXPECT_EQ(name->whatsThis(), l.whatsThis) << l.name;
    EXPECT_EQ(value->whatsThis(), l.whatsThis) << l.name;
  }

  auto* pane = w.findChild<QTextBrowser*>();
  ASSERT_NE(pane, nullptr);
  EXPECT_TRUE(pane->isReadOnly());
  EXPECT_EQ(pane->whatsThis(), "Records of WUX's activities are shown in the Log section.");
  auto* column = qobject_cast<QVBoxLayout*>(w.centralWidget()->layout());
  ASSERT_NE(column, nullptr);
  // Exactly tabs, log pane and status box, from top to bottom. The count is asserted first because
  // itemAt() gives null beyond the end.
  ASSERT_EQ(column->count(), 3);
  EXPECT_EQ(column->itemAt(0)->widget(), w.findChild<QTabWidget*>());
  EXPECT_EQ(column->itemAt(1)->widget(), pane);
  EXPECT_EQ(column->itemAt(2)->widget(), status);
}

// What's-this texts go to the right fields: one text for a key of every caster stream, the
// port, mountpoint and password texts shared with the ephemeris stream, none on the labels.
TEST(WuxWindow, WhatsThisTextsBelongToTheirFields) {
  testconf::useConfig();
  wuxWindow w;
  struct Case {
    const char* key;
    const char* part;  // a part that tells this text from the others
  } cases[] = {
      {"proxyHost", "</p><p>Note that IP streaming is sometimes not allowed in a LAN."},
      {"proxyPort", "<p>Enter your proxy server port number"},
      {"logFile", "'Logfile (full path)' field."},
      {"fileAppend", "Tick 'Append files'"},
      {"autoStart", "Tick 'Auto start'"},
      {"ephHost", "Specify the host IP e.g. of a XUV installation"},
      {"ephPort", "Specify the IP port e.g. of a XUV installation"},
      {"ephEcho", "incoming Broadcast Ephemeris are saved."},
      {"clkPort", "IGS system"},
      {"inpEcho", "incoming clocks and orbits are saved."},
      {"outHost1", "don't want to upload corrections."},
      {"outPort1", "empty by default, and without a port WUX cannot connect."},
      {"mountpoint_1", "Specify the mountpoint for stream upload"},
      {"password1", "upload password protecting the mountpoint"},
      {"refSys_1", "target reference system"},
      {"outFile_1", "outgoing corrections are not saved."},
      {"CoM_1", "Tick 'Center of Mass'"},
      {"outHostEph", "don't want to upload Broadcast Ephemeris."},
      {"outPortEph", "empty by default, and without a port WUX cannot connect."},
      {"mountpoint_Eph", "Specify the mountpoint for stream upload"},
      {"passwordEph", "upload password protecting the mountpoint"},
      {"samplEph", "Default is '5'. The value is stored with the options, but this version uploads every"},
      {"rnxPath", "WUX will not create Clock RINEX files."},
      {"rnxIntr", "Select the length of the Clock RINEX file."},
      {"rnxSampl", "store all available samples into Clock RINEX files."},
      {"sp3Path", "WUX will not create SP3 orbit files."},
      {"sp3Intr", "Select the length of the SP3 orbit file."},
      {"sp3Sampl", "store all available samples into SP3 orbit files."},
  };
  for (const Case& c : cases) {
    const QString text = field<QWidget>(w, c.key)->whatsThis();
    EXPECT_TRUE(text.contains(c.part)) << c.key << ": " << text.toStdString();
  }
  EXPECT_EQ(field<QWidget>(w, "outPortEph")->whatsThis(), field<QWidget>(w, "outPort1")->whatsThis());
  EXPECT_EQ(field<QWidget>(w, "mountpoint_Eph")->whatsThis(), field<QWidget>(w, "mountpoint_1")->whatsThis());
  EXPECT_EQ(field<QWidget>(w, "passwordEph")->whatsThis(), field<QWidget>(w, "password1")->whatsThis());
  for (const char* stem : {"outHost", "outPort", "mountpoint_", "password", "refSys_", "outFile_", "CoM_"}) {
    const QString first = field<QWidget>(w, stem + QString("1"))->whatsThis();
    for (int n = 2; n <= 10; ++n) {
      EXPECT_EQ(field<QWidget>(w, stem + QString::number(n))->whatsThis(), first) << stem << n;
    }
  }
  for (QWidget* page : w.findChild<QTabWidget*>()->findChildren<QWidget*>()) {
    if (auto* label = qobject_cast<QLabel*>(page)) {
      EXPECT_TRUE(label->whatsThis().isEmpty()) << label->text().toStdString();
    }
  }
}

TEST(WuxWindow, SizesAreMultiplesOfTheFontsW) {
  QFont f = QApplication::font();
  f.setPointSize(17);
  // Building a window with a stored font changes the font of the whole application, so the old one
  // is kept here before that happens.
  const QFont before = QApplication::font();
  testconf::useConfig({{"font", f.toString()}});
  {
    wuxWindow w;
    // Measured from the stored font rather than from the window, so a window that ignored the font
    // would fail the size checks.
    const int px = QFontMetrics(f).horizontalAdvance(QLatin1Char('w'));
    QTest::qWait(10);
    EXPECT_EQ(QFontMetrics(w.font()).horizontalAdvance(QLatin1Char('w')), px);  // the window shows it too
    EXPECT_EQ(QApplication::font().pointSize(), 17);
    // For a w that is 20 pixels wide this is 1540 by 1300 pixels.
    EXPECT_EQ(w.minimumSize(), QSize(77 * px, 65 * px));
    EXPECT_EQ(w.findChild<QTabWidget*>()->maximumHeight(), 20 * px);
    EXPECT_EQ(field<QWidget>(w, "logFile")->maximumWidth(), 40 * px);
    for (const char* k : {"proxyPort", "outPort10", "password1", "passwordEph", "sp3Sampl", "rnxIntr"}) {
      EXPECT_EQ(field<QWidget>(w, k)->maximumWidth(), 9 * px) << k;
    }
    for (const char* k : {"mountpoint_4", "mountpoint_Eph", "refSys_8"}) {
      EXPECT_EQ(field<QWidget>(w, k)->maximumWidth(), 12 * px) << k;
    }
  }
  // The application font outlives the window. Without this, later tests would run with 17 points,
  // and the comparison at the end of this test would have the wrong starting point.
  QApplication::setFont(before);

  // A stored font that is no font leaves the application font as it was.
  testconf::useConfig({{"font", "not a font,,,"}});
  wuxWindow w;
  EXPECT_EQ(QApplication::font(), before);
}

// A stored font is on every option field, enabled or disabled, and stays there when the
// enabling rules switch the fields' state.
TEST(WuxWindow, StoredFontIsOnEveryField) {
  const QFont before = QApplication::font();
  QFont f = before;
  f.setPointSize(15);
  testconf::useConfig({{"font", f.toString()}, {"outHost2", "caster"}, {"rnxPath", "/tmp"}});
  {
    wuxWindow w;
    w.show();
    EXPECT_EQ(guitest::fieldsNotIn(w, f).join(" ").toStdString(), "");
    field<QLineEdit>(w, "outHost2")->clear();
    field<QLineEdit>(w, "rnxPath")->clear();
    for (const char* k : {"proxyHost", "ephHost", "clkPort", "outHost7", "outHostEph", "sp3Path"}) {
      QTest::keyClicks(field<QLineEdit>(w, k), "x");
    }
    EXPECT_TRUE(looksDisabled(field<QWidget>(w, "outPort2")));
    EXPECT_TRUE(looksEnabled(field<QWidget>(w, "sp3Intr")));
    EXPECT_EQ(guitest::fieldsNotIn(w, f).join(" ").toStdString(), "");
  }
  QApplication::setFont(before);
}

namespace {

QRgb mostCommon(const QImage& img) {
  QMap<QRgb, int> count;
  for (int y = 0; y < img.height(); ++y) {
    for (int x = 0; x < img.width(); ++x) ++count[img.pixel(x, y)];
  }
  QRgb most = 0;
  for (auto it = count.begin(); it != count.end(); ++it) {
    if (it.value() > count.value(most)) most = it.key();
  }
  return most;
}

// Pixels that stand out clearly from the background: the drawn text.
int inkPixels(const QImage& img, QRgb background) {
  int ink = 0;
  for (int y = 0; y < img.height(); ++y) {
    for (int x = 0; x < img.width(); ++x) {
      const QRgb p = img.pixel(x, y);
      const int d = qAbs(qRed(p) - qRed(background)) + qAbs(qGreen(p) - qGreen(background)) +
                    qAbs(qBlue(p) - qBlue(background));
      if (d > 150) ++ink;
    }
  }
  return ink;
}

}  // namespace

// The open list of a combo box shows the entry under the mouse and the current one highlighted
// and readable: the row stands out from the others and its text from the row.
TEST(WuxWindow, OpenComboListShowsTheHighlightedEntry) {
  testconf::useConfig({{"outHost1", "caster"}, {"refSys_1", "NAD83"}, {"rnxPath", "/tmp"}});
  wuxWindow w;
  w.show();
  auto* tabs = w.findChild<QTabWidget*>();
  for (const char* k : {"refSys_1", "rnxIntr"}) {
    auto* box = field<QComboBox>(w, k);
    tabs->setCurrentIndex(QString(k) == "refSys_1" ? 4 : 15);
    box->showPopup();
    QAbstractItemView* list = box->view();
    QTRY_VERIFY(list->isVisible());
    const int current = box->currentIndex();
    // A row's part in the visible list (the rows may be wider than a popup as narrow as its box).
    auto rowImage = [list](int row) {
      const QRect r = list->visualRect(list->model()->index(row, 0)) & list->viewport()->rect();
      return list->viewport()->grab(r).toImage();
    };
    for (int row : {current, (current + 3) % box->count()}) {
      list->setCurrentIndex(list->model()->index(row, 0));  // as moving the mouse over a row does
      const QImage lit = rowImage(row);
      const QRgb litBackground = mostCommon(lit);
      EXPECT_NE(litBackground, mostCommon(rowImage((row + 1) % box->count()))) << k << " row " << row;
      EXPECT_GT(inkPixels(lit, litBackground), 20) << k << " row " << row;
    }
    box->hidePopup();
  }
}

TEST(WuxWindow, PasswordsMaskedMenusAndToolbar) {
  testconf::useConfig();
  wuxWindow w;
  for (QLineEdit* e : w.findChildren<QLineEdit*>()) {
    const bool isPassword = e->objectName().startsWith("password");
    if (e->objectName().isEmpty()) continue;  // editors inside spin boxes
    // Works in both directions: the eleven password fields must be masked and no other line edit
    // may be.
    EXPECT_EQ(e->echoMode() == QLineEdit::Password, isPassword) << e->objectName().toStdString();
  }

  const QList<QAction*> menus = w.menuBar()->actions();
  ASSERT_EQ(menus.size(), 2);
  EXPECT_EQ(menus[0]->text(), "&File");
  EXPECT_EQ(menus[1]->text(), "&Help");
  QStringList fileEntries;
  // Separators have no useful text, so a dash stands for them and their position is compared
  // together with the entries.
  for (QAction* a : menus[0]->menu()->actions()) fileEntries << (a->isSeparator() ? "-" : a->text());
  EXPECT_EQ(fileEntries, QStringList({"Select &Font", "-", "&Save Options", "-", "&Quit"}));
  QStringList helpEntries;
  for (QAction* a : menus[1]->menu()->actions()) helpEntries << a->text();
  EXPECT_EQ(helpEntries, QStringList({"&Help Contents", "&Flow Chart", "&About WUX"}));

  auto* bar = w.findChild<QToolBar*>();
  ASSERT_NE(bar, nullptr);
  EXPECT_EQ(w.toolBarArea(bar), Qt::BottomToolBarArea);
  EXPECT_FALSE(bar->isMovable());
  ASSERT_EQ(bar->actions().size(), 4);
  EXPECT_EQ(bar->actions()[0]->text(), "Sta&rt");
  EXPECT_EQ(bar->actions()[1]->text(), "Sto&p");
  // For an action made from a widget this returns that widget; for an ordinary action it would be
  // a tool button and the cast would give null. The gap is a label of 35 blanks.
  auto* gap = qobject_cast<QLabel*>(bar->widgetForAction(bar->actions()[2]));
  ASSERT_NE(gap, nullptr);
  EXPECT_EQ(gap->text(), QString(35, ' '));
  EXPECT_EQ(bar->actions()[3]->text(), "Help=Shift+F1");
  // No action has a shortcut, icon, status tip or tool tip of its own (the tool tip then is the text).
  for (QAction* a : w.findChildren<QAction*>()) {
    // Separators and the entries that only open a menu are no commands, so the rules below do not
    // concern them.
    if (a->isSeparator() || a->menu()) continue;
    // This includes "Help=Shift+F1", which names a key combination in its text only.
    EXPECT_TRUE(a->shortcut().isEmpty()) << a->text().toStdString();
    EXPECT_TRUE(a->icon().isNull()) << a->text().toStdString();
    EXPECT_TRUE(a->statusTip().isEmpty()) << a->text().toStdString();
    // Without a tool tip of its own an action returns its text without the mnemonic mark, so
    // "Sta&rt" gives "Start". The text is copied first because remove() changes the string it is
    // called on.
    EXPECT_EQ(a->toolTip(), QString(a->text()).remove('&')) << a->text().toStdString();
  }
}

namespace {

// Options that fill some tabs and leave others empty, so that both looks of the fields show;
// stream II has no host but a port, mountpoint, system and correction file.
const QMap<QString, QString> kShotConf = {
    {"outHost1", "caster.example"}, {"mountpoint_1", "CLK11"}, {"password1", "pw"}, {"refSys_1", "ETRF2000"},
    {"outPort2", "2101"},          {"mountpoint_2", "CLK22"}, {"refSys_2", "SIRGAS2000"},
    {"outFile_2", "/tmp/corrections2.txt"},
    {"rnxPath", "/tmp"},           {"sp3Path", "/tmp"},       {"sp3Intr", "10 min"}, {"sp3Sampl", "900"},
    {"outHostEph", "caster.example"}, {"samplEph", "5"}};

// Saves the window with each tab in front as <stem>-tabNN.png.
void shootTabs(wuxWindow& w, const QString& stem) {
  auto* tabs = w.findChild<QTabWidget*>();
  for (int i = 0; i < tabs->count(); ++i) {
    tabs->setCurrentIndex(i);
    QTest::qWait(20);
    EXPECT_TRUE(w.grab().save(stem + QString("-tab%1.png").arg(i, 2, 10, QLatin1Char('0'))));
  }
}

QFont pointSize(const QFont& base, int pt) {
  QFont f = base;
  f.setPointSize(pt);
  return f;
}

// The window started with one font (0: the default), then, if toPt is not 0, given another
// through the font dialog, at its minimum size with each tab in front.
void shootFonts(const QString& stem, const QFont& base, int fromPt, int toPt) {
  QMap<QString, QString> conf = kShotConf;
  if (fromPt > 0) conf["font"] = pointSize(base, fromPt).toString();
  testconf::useConfig(conf);
  wuxWindow w;
  w.show();
  if (toPt > 0) {
    const QFont to = pointSize(base, toPt);
    guitest::answerModal([to](QWidget* m) {
      if (auto* d = qobject_cast<QFontDialog*>(m)) {
        d->setCurrentFont(to);
        d->accept();
      }
    });
    w.slotFontSel();
  }
  w.resize(w.minimumSize());
  shootTabs(w, stem);
  QApplication::setFont(base);
}

// The help window at a font, at its top and at some of the preformatted examples.
void shootManual(const QString& stem) {
  wuxHlpDlg help(nullptr, QUrl(":wuxhelp.html"));
  QTest::qWait(20);
  EXPECT_TRUE(help.grab().save(stem + ".png"));
  auto* manual = help.findChild<QTextBrowser*>();
  for (const char* anchor : {"eph", "co", "clkrnx"}) {
    manual->scrollToAnchor(anchor);
    QTest::qWait(20);
    EXPECT_TRUE(help.grab().save(stem + "-" + anchor + ".png"));
  }
}

}  // namespace

// Renders to PNG files for a look by eye: the window with each tab in front at the default font,
// started at 7 and at 12 pt and with 12 and 7 pt chosen while open; an open combo list over it;
// the log pane scrolled up with a selection and at its end while lines come; the status box after
// an ephemeris upload to a caster that refuses, never answers or accepts; the custom
// transformation dialog; the help window at the default font and at 7, 9 and 12 pt; the about and
// flow chart windows. WUX_SHOTS_DIR=<dir> test_gui --gtest_filter=WuxWindow.Shots
TEST(WuxWindow, Shots) {
  const QString dir = qEnvironmentVariable("WUX_SHOTS_DIR");
  if (dir.isEmpty()) GTEST_SKIP() << "set WUX_SHOTS_DIR to render";
  QDir().mkpath(dir);
  const QFont before = QApplication::font();
  shootFonts(dir + "/window-7pt", before, 7, 0);
  shootFonts(dir + "/window-12pt", before, 12, 0);
  shootFonts(dir + "/window-7to12pt", before, 7, 12);
  shootFonts(dir + "/window-12to7pt", before, 12, 7);
  for (int pt : {7, 9, 12}) {
    QApplication::setFont(pointSize(before, pt));
    shootManual(dir + QString("/help-%1pt").arg(pt));
  }
  QApplication::setFont(before);

  for (const auto& [name, mode] : QList<QPair<QString, peers::FakeCaster::Mode>>{
           {"refuses", peers::FakeCaster::Mode::Reject},
           {"silent", peers::FakeCaster::Mode::Silent},
           {"accepts", peers::FakeCaster::Mode::Accept}}) {
    guitest::t_ephUploadRun run(mode);
    ASSERT_TRUE(run.settled(5000)) << name.toStdString();
    run.window->show();
    QTest::qWait(20);
    EXPECT_TRUE(run.window->findChild<QGroupBox*>()->grab().save(dir + "/status-eph-" + name + ".png"));
  }

  testconf::useConfig(kShotConf);
  wuxWindow w;
  w.resize(w.minimumSize());
  w.show();
  shootTabs(w, dir + "/window");

  // The log pane full, scrolled up with a line selected, then at its end, while lines come.
  auto* pane = w.findChild<QTextBrowser*>();
  for (int i = 0; i < 400; ++i) w.slotMessage("message " + QByteArray::number(i) + " padded to some length");
  QScrollBar* bar = pane->verticalScrollBar();
  bar->setValue(bar->maximum() / 2);
  QTextCursor line = pane->cursorForPosition(QPoint(2, pane->viewport()->height() / 2));
  line.movePosition(QTextCursor::StartOfBlock);
  line.movePosition(QTextCursor::EndOfBlock, QTextCursor::KeepAnchor);
  pane->setTextCursor(line);
  for (int i = 0; i < 20; ++i) w.slotMessage("while scrolled up " + QByteArray::number(i));
  QTest::qWait(20);
  EXPECT_TRUE(w.grab().save(dir + "/log-scrolled.png"));
  bar->setValue(bar->maximum());
  for (int i = 0; i < 20; ++i) w.slotMessage("while at the end " + QByteArray::number(i));
  QTest::qWait(20);
  EXPECT_TRUE(w.grab().save(dir + "/log-end.png"));

  // The list of stream I's reference systems, open over the window, the mouse on its fifth row.
  w.findChild<QTabWidget*>()->setCurrentIndex(4);
  auto* box = field<QComboBox>(w, "refSys_1");
  box->showPopup();
  QTest::qWait(20);
  QAbstractItemView* list = box->view();
  list->setCurrentIndex(list->model()->index(4, 0));
  QTest::qWait(20);
  QPixmap shot = w.grab();
  {
    QPainter painter(&shot);
    painter.drawPixmap(list->window()->pos() - w.mapToGlobal(QPoint(0, 0)), list->window()->grab());
  }
  EXPECT_TRUE(shot.save(dir + "/combo-open.png"));
  box->hidePopup();

  testconf::useConfig();  // the dialog with the default parameters
  wuxCustomTrafo trafo(&w);
  trafo.show();
  QTest::qWait(20);
  EXPECT_TRUE(trafo.grab().save(dir + "/customtrafo.png"));

  // The built-in documents' windows, at the size they open with; the manual also at its examples.
  shootManual(dir + "/help");
  wuxAboutDlg about(nullptr);
  wuxFlowchartDlg chart(nullptr);
  QTest::qWait(20);
  EXPECT_TRUE(about.grab().save(dir + "/about.png"));
  EXPECT_TRUE(chart.grab().save(dir + "/flowchart.png"));
}
