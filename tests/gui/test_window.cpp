// Main window: fields filled from the configuration, enabling rules, saving and the round trip,
// sizes in multiples of w, menus and tool bar.
#include <gtest/gtest.h>

#include <memory>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFontMetrics>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QSpinBox>
#include <QTabWidget>
#include <QTest>
#include <QToolBar>

#include "engine/wuxsettings.h"
#include "gui/wuxcustomtrafo.h"
#include "gui/wuxwindow.h"
#include "tests/common/testconf.h"
#include "tests/gui/guihelpers.h"

namespace {

// The saved keys in the order of the save (the option fields plus startTab).
QStringList savedKeys() {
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

template <class T>
T* field(const wuxWindow& w, const QString& key) {
  T* f = w.findChild<T*>(key);
  EXPECT_NE(f, nullptr) << key.toStdString();
  return f;
}

QAction* action(const wuxWindow& w, const QString& text) {
  for (QAction* a : w.findChildren<QAction*>()) {
    if (a->text() == text) return a;
  }
  return nullptr;
}

bool looksEnabled(QWidget* f) {
  if (auto* box = qobject_cast<QCheckBox*>(f)) {
    return box->isEnabled() && box->palette().color(QPalette::Button) == QColor(255, 255, 255, 255);
  }
  return f->isEnabled() && f->styleSheet() == "background-color: white";
}
bool looksDisabled(QWidget* f) {
  if (auto* box = qobject_cast<QCheckBox*>(f)) {
    return !box->isEnabled() && box->palette().color(QPalette::Button) == QColor(230, 230, 230, 255);
  }
  return !f->isEnabled() && f->styleSheet() == "background-color: lightGray";
}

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
  QStringList fields = savedKeys();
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
    auto dialogs = guitest::answerModal([](QWidget* m) { m->close(); }, 300);
    wuxWindow w;
    QWidget* f = w.findChild<QWidget*>(c.key);
    ASSERT_NE(f, nullptr);
    QString text;
    if (auto* box = qobject_cast<QComboBox*>(f)) text = box->currentText();
    if (auto* spin = qobject_cast<QSpinBox*>(f)) text = spin->text();
    if (auto* edit = qobject_cast<QLineEdit*>(f)) text = edit->text();
    EXPECT_EQ(text, c.shown) << c.key.toStdString();
    QTest::qWait(20);
    EXPECT_EQ(*dialogs, 0) << c.key.toStdString();
  }

  // Check boxes: only 2 is checked. Start tab: a number from 0 to 16, else the first tab.
  struct BoxCase { const char* stored; Qt::CheckState state; } boxes[] = {
      {"2", Qt::Checked}, {"0", Qt::Unchecked}, {"1", Qt::Unchecked}, {"x", Qt::Unchecked}};
  for (const BoxCase& c : boxes) {
    testconf::useConfig({{"CoM_5", c.stored}});
    wuxWindow w;
    EXPECT_EQ(field<QCheckBox>(w, "CoM_5")->checkState(), c.state) << c.stored;
  }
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
    const QStringList keys = savedKeys();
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
    EXPECT_TRUE(field<QWidget>(w, k)->styleSheet().isEmpty()) << k;
  }

  // A disabled field is saved with the value it holds.
  const QString file = qobject_cast<wuxApp*>(QCoreApplication::instance())->confFileName();
  w.slotSaveOptions();
  EXPECT_EQ(guitest::stored(file, "outFile_3").toString(), "/tmp/c3.txt");
}

TEST(WuxWindow, SizesAreMultiplesOfTheFontsW) {
  QFont f = QApplication::font();
  f.setPointSize(17);
  const QFont before = QApplication::font();
  testconf::useConfig({{"font", f.toString()}});
  {
    wuxWindow w;
    const int px = QFontMetrics(f).horizontalAdvance(QLatin1Char('w'));
    QTest::qWait(10);
    EXPECT_EQ(QFontMetrics(w.font()).horizontalAdvance(QLatin1Char('w')), px);  // the window shows it too
    EXPECT_EQ(QApplication::font().pointSize(), 17);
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
  QApplication::setFont(before);

  // A stored font that is no font leaves the application font as it was.
  testconf::useConfig({{"font", "not a font,,,"}});
  wuxWindow w;
  EXPECT_EQ(QApplication::font(), before);
}

TEST(WuxWindow, PasswordsMaskedMenusAndToolbar) {
  testconf::useConfig();
  wuxWindow w;
  for (QLineEdit* e : w.findChildren<QLineEdit*>()) {
    const bool isPassword = e->objectName().startsWith("password");
    if (e->objectName().isEmpty()) continue;  // editors inside spin boxes
    EXPECT_EQ(e->echoMode() == QLineEdit::Password, isPassword) << e->objectName().toStdString();
  }

  const QList<QAction*> menus = w.menuBar()->actions();
  ASSERT_EQ(menus.size(), 2);
  EXPECT_EQ(menus[0]->text(), "&File");
  EXPECT_EQ(menus[1]->text(), "&Help");
  QStringList fileEntries;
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
  EXPECT_EQ(bar->actions()[3]->text(), "Help=Shift+F1");
  for (QAction* a : w.findChildren<QAction*>()) EXPECT_TRUE(a->shortcut().isEmpty()) << a->text().toStdString();
}

// Renders the window with each tab in front to PNG files for a look by eye:
// WUX_SHOTS_DIR=<dir> test_gui --gtest_filter=WuxWindow.Shots
TEST(WuxWindow, Shots) {
  const QString dir = qEnvironmentVariable("WUX_SHOTS_DIR");
  if (dir.isEmpty()) GTEST_SKIP() << "set WUX_SHOTS_DIR to render";
  QDir().mkpath(dir);
  testconf::useConfig({{"outHost1", "caster.example"}, {"mountpoint_1", "CLK11"}, {"password1", "pw"},
                       {"refSys_1", "ETRF2000"}, {"rnxPath", "/tmp"}});
  wuxWindow w;
  w.resize(w.minimumSize());
  w.show();
  auto* tabs = w.findChild<QTabWidget*>();
  for (int i = 0; i < tabs->count(); ++i) {
    tabs->setCurrentIndex(i);
    QTest::qWait(20);
    EXPECT_TRUE(w.grab().save(dir + QString("/window-tab%1.png").arg(i, 2, 10, QLatin1Char('0'))));
  }
  wuxCustomTrafo trafo(&w);
  trafo.show();
  QTest::qWait(20);
  EXPECT_TRUE(trafo.grab().save(dir + "/customtrafo.png"));
}
