// Main window construction: actions, menus, tool bar, option fields, tabs, log pane, status box.
#include "gui/wuxwindow.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFont>
#include <QFontMetrics>
#include <QGridLayout>
#include <QGroupBox>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QSpinBox>
#include <QTabWidget>
#include <QTextBrowser>
#include <QToolBar>
#include <QVBoxLayout>

#include "engine/wuxsettings.h"
#include "gui/wuxhlpdlg.h"

namespace {

// newComboBox splits this list at the commas, so no entry may contain one. The texts are also what
// a stored setting is compared with: if an entry is respelled, settings saved under the old
// spelling no longer match and the box shows the first entry, "IGS05".
const char* const kRefSysItems = "IGS05,ETRF2000,NAD83,GDA94,SIRGAS95,SIRGAS2000,Custom";
// Shared by the Clock RINEX and SP3 interval boxes and matched by text in the same way, so "5 min"
// selects index 2 and an unknown text leaves "1 min" selected.
const char* const kIntervalItems = "1 min,2 min,5 min,10 min,15 min,30 min,1 hour,1 day";
// Stream N is found at index N - 1. The tab titles and the status texts index this array up to
// kCasters - 1, so a larger kCasters needs more numerals here, or the loops read past the end.
const char* const kRoman[] = {"I", "II", "III", "IV", "V", "VI", "VII", "VIII", "IX", "X"};
// The wide span spreads a long sentence over many columns; placed in column 0 alone it would push
// all the fields of the tab to the right.
const int kDescriptionSpan = 50;  // columns spanned by the description label of a tab

// Widths and heights in multiples of w, the width of "w" in the window's font.
const int kMinWidthW = 77;
// Heights are counted in letter widths too, not in text lines. With a "w" of 8 pixels the smallest
// window is 77 * 8 = 616 wide and 65 * 8 = 520 high.
const int kMinHeightW = 65;
// Caps the tabs so that the extra height of an enlarged window goes to the widgets below them.
const int kTabsMaxHeightW = 20;
// A minimum only: a label wider than this still widens its column.
const int kLabelColumnW = 9;
const int kShortFieldW = 9;   // ports, passwords, spin boxes, interval boxes
const int kMediumFieldW = 12; // mountpoints, reference systems
const int kLogFileW = 40;

// The number is the stream number counted from 1, not the array index: key("outHost", 1) gives
// "outHost1". Some stems end in an underscore and some do not, so key("mountpoint_", 10) gives
// "mountpoint_10"; the stem has to be spelled exactly as the stored key.
QString key(const char* stem, int n) { return QString(stem) + QString::number(n); }

// The object name carries the settings key, which ties the field to its setting. The field has no
// parent yet; it gets one when createTabs installs the grid holding it on a page. Masking changes
// only what is drawn, while text() still returns the typed characters.
QLineEdit* newLineEdit(wuxSettings& s, const QString& k, bool masked = false) {
  auto* e = new QLineEdit(s.value(k).toString());
  e->setObjectName(k);
  if (masked) e->setEchoMode(QLineEdit::Password);
  return e;
}

// Only the stored value 2 counts as checked; anything else shows an unchecked box.
QCheckBox* newCheckBox(wuxSettings& s, const QString& k) {
  auto* b = new QCheckBox();
  b->setObjectName(k);
  // Qt::Checked is 2, so a stored 1 gives an unchecked box, and so does a text such as "true",
  // which converts to 0.
  b->setCheckState(s.value(k).toInt() == Qt::Checked ? Qt::Checked : Qt::Unchecked);
  return b;
}

// The items must be in the box before the stored text is looked up, and the box is not editable,
// so its current text is one of the listed entries.
QComboBox* newComboBox(wuxSettings& s, const QString& k, const char* items) {
  auto* c = new QComboBox();
  c->setObjectName(k);
  c->setEditable(false);
  c->addItems(QString(items).split(","));
  // The comparison is exact and case-sensitive: "etrf2000" does not find "ETRF2000". With no match
  // findText returns -1 and the box stays on the entry that was selected when the list was filled,
  // the first one.
  const int ii = c->findText(s.value(k).toString(), Qt::MatchExactly | Qt::MatchCaseSensitive);
  if (ii != -1) c->setCurrentIndex(ii);
  return c;
}

// The limits have to be set before the value, because setValue clamps to the current range and a
// new spin box ends at 99: a stored 300 would otherwise turn into 99. Text that is no number reads
// as 0. The step affects only the arrows and keys; a typed 7 is accepted even with a step of 5.
QSpinBox* newSpinBox(wuxSettings& s, const QString& k, int min, int max, int step) {
  auto* b = new QSpinBox();
  b->setObjectName(k);
  b->setMinimum(min);
  b->setMaximum(max);
  b->setSingleStep(step);
  b->setValue(s.value(k).toInt());
  b->setSuffix(" sec");
  return b;
}


}  // namespace

// The order of the steps matters: the font comes before anything is measured, actions before the
// menus and tool bar that show them, fields before the help texts and tabs that use their
// pointers, and tabs before the sizes. An automatic start comes last, when all widgets exist.
wuxWindow::wuxWindow() : QMainWindow(nullptr) {
  wuxSettings settings;

  const QString fontText = settings.value("font").toString();
  QFont storedFont;
  // An empty or unreadable font text leaves the application font as it was. The font is set for
  // the whole application, which is where letterW reads it.
  if (!fontText.isEmpty() && storedFont.fromString(fontText)) QApplication::setFont(storedFont);
  setWindowTitle("Talvimora (WUX) Version 1.2");
  // The icon below is a built-in resource of a static library, which cannot be found by its ":"
  // path until the resources are registered.
  wuxInitResources();
  setWindowIcon(QIcon(":ntrip-logo.png"));

  createActions();
  CreateMenu();
  AddToolbar();

  _canvas = new QWidget();
  setCentralWidget(_canvas);

  createFields(settings);
  setWhatsThisTexts();
  createTabs();

  // The flag tells a stored "0" from a text that is no number, which also converts to 0. There are
  // 17 tabs, so 0 to 16 are accepted; anything else leaves the current tab alone.
  bool tabOk = false;
  const int startTab = settings.value("startTab").toInt(&tabOk);
  if (tabOk && startTab >= 0 && startTab < _tabs->count()) _tabs->setCurrentIndex(startTab);

  _log = new QTextBrowser();
  _log->setReadOnly(true);
  _log->setWhatsThis("Records of WUX's activities are shown in the Log section.");

  createStatusBox();

  // The layout takes no parent here; installing it on the canvas below makes the canvas the parent
  // of the tabs, the log and the status box.
  auto* mainLayout = new QVBoxLayout();
  mainLayout->addWidget(_tabs);
  mainLayout->addWidget(_log);
  mainLayout->addWidget(_status);
  _canvas->setLayout(mainLayout);
  // Needs the finished tabs and the list of field widths, so it cannot move above createFields or
  // createTabs.
  setSizes(letterW());

  // A window that ends the event loop also ends its engine, before the application goes.
  connect(qApp, &QCoreApplication::aboutToQuit, this, &wuxWindow::deleteWux);

  flattenComboBoxes();
  // Run once by hand: the fields received their stored texts when they were created, before
  // textChanged was connected, so no signal has reported those texts yet.
  slotWuxTextChanged();

  // This runs inside the constructor, so the start happens before main shows the window and before
  // the event loop runs. As with the check boxes, only a stored 2 counts.
  if (settings.value("autoStart").toInt() == Qt::Checked) slotStart();
}

void wuxWindow::createActions() {
  // The slot parameter is generic so that the window's own slots and the inherited QWidget::close
  // can both be passed. The window is parent and receiver of every action made here.
  auto make = [this](const char* text, auto slot) {
    auto* a = new QAction(text, this);
    connect(a, &QAction::triggered, this, slot);
    return a;
  };
  _actHelp = make("&Help Contents", &wuxWindow::slotHelp);
  _actAbout = make("&About WUX", &wuxWindow::slotAbout);
  _actFlowchart = make("&Flow Chart", &wuxWindow::slotFlowchart);
  _actFontSel = make("Select &Font", &wuxWindow::slotFontSel);
  _actSaveOpt = make("&Save Options", &wuxWindow::slotSaveOptions);
  _actQuit = make("&Quit", &QWidget::close);
  _actwhatsthis = make("Help=Shift+F1", &wuxWindow::slotWhatsThis);
  _actStart = make("Sta&rt", &wuxWindow::slotStart);
  _actStop = make("Sto&p", &wuxWindow::slotStop);
  // No engine exists yet, so there is nothing to stop.
  _actStop->setEnabled(false);
}

// The menus belong to the menu bar, and the actions stay children of the window; the menus only
// show them. That is why createActions has to run first.
void wuxWindow::CreateMenu() {
  _menuFile = menuBar()->addMenu("&File");
  _menuFile->addAction(_actFontSel);
  _menuFile->addSeparator();
  _menuFile->addAction(_actSaveOpt);
  _menuFile->addSeparator();
  _menuFile->addAction(_actQuit);

  _menuHlp = menuBar()->addMenu("&Help");
  _menuHlp->addAction(_actHelp);
  _menuHlp->addAction(_actFlowchart);
  _menuHlp->addAction(_actAbout);
}

// Start and Stop appear only here and not in the menus. addToolBar hands the bar to the window.
void wuxWindow::AddToolbar() {
  auto* toolBar = new QToolBar();
  addToolBar(Qt::BottomToolBarArea, toolBar);
  toolBar->setMovable(false);
  toolBar->addAction(_actStart);
  toolBar->addAction(_actStop);
  // A label of 35 blanks serves as a gap between Stop and the help action; its width follows the
  // font.
  toolBar->addWidget(new QLabel(QString(35, QLatin1Char(' '))));
  toolBar->addAction(_actwhatsthis);
}

void wuxWindow::createFields(wuxSettings& s) {
  // Notes a field together with its width in multiples of w and hands it back with its own type,
  // so the call can wrap the creation. No pixel width is set here: setSizes does that, and can
  // repeat it after a change of font. Fields created without this wrapper have no maximum width
  // and grow with the window.
  auto sized = [this](auto* field, int widthW) {
    _fieldWidthsW.append({field, widthW});
    return field;
  };
  _proxyHost = newLineEdit(s, "proxyHost");
  _proxyPort = sized(newLineEdit(s, "proxyPort"), kShortFieldW);
  _logFile = sized(newLineEdit(s, "logFile"), kLogFileW);
  _fileAppend = newCheckBox(s, "fileAppend");
  _autoStart = newCheckBox(s, "autoStart");
  _ephHost = newLineEdit(s, "ephHost");
  _ephPort = sized(newLineEdit(s, "ephPort"), kShortFieldW);
  _ephEcho = newLineEdit(s, "ephEcho");
  _clkPort = sized(newLineEdit(s, "clkPort"), kShortFieldW);
  _inpEcho = newLineEdit(s, "inpEcho");
  // Arrays count from 0 and settings keys from 1: i = 0 reads "outHost1" and "mountpoint_1", i = 9
  // reads "outHost10" and "mountpoint_10".
  for (int i = 0; i < kCasters; ++i) {
    const int n = i + 1;
    _outHost[i] = newLineEdit(s, key("outHost", n));
    _outPort[i] = sized(newLineEdit(s, key("outPort", n)), kShortFieldW);
    _mountpoint[i] = sized(newLineEdit(s, key("mountpoint_", n)), kMediumFieldW);
    _password[i] = sized(newLineEdit(s, key("password", n), true), kShortFieldW);
    _refSys[i] = sized(newComboBox(s, key("refSys_", n), kRefSysItems), kMediumFieldW);
    _outFile[i] = newLineEdit(s, key("outFile_", n));
    _CoM[i] = newCheckBox(s, key("CoM_", n));
  }
  // The ephemeris stream has keys of its own ending in "Eph" in place of a number, and has neither
  // a reference system nor a file field.
  _outHostEph = newLineEdit(s, "outHostEph");
  _outPortEph = sized(newLineEdit(s, "outPortEph"), kShortFieldW);
  _mountpointEph = sized(newLineEdit(s, "mountpoint_Eph"), kMediumFieldW);
  _passwordEph = sized(newLineEdit(s, "passwordEph", true), kShortFieldW);
  _samplEph = sized(newSpinBox(s, "samplEph", 0, 60, 5), kShortFieldW);
  _rnxPath = newLineEdit(s, "rnxPath");
  _rnxIntr = sized(newComboBox(s, "rnxIntr", kIntervalItems), kShortFieldW);
  _rnxSampl = sized(newSpinBox(s, "rnxSampl", 0, 60, 5), kShortFieldW);
  _sp3Path = newLineEdit(s, "sp3Path");
  _sp3Intr = sized(newComboBox(s, "sp3Intr", kIntervalItems), kShortFieldW);
  // Up to 900 seconds in steps of a minute, unlike the other sampling boxes, which end at 60 and
  // step by 5.
  _sp3Sampl = sized(newSpinBox(s, "sp3Sampl", 0, 900, 60), kShortFieldW);
}

// The window takes the application font; measured there, since a font just set may not
// have reached the window yet.
int wuxWindow::letterW() const {
  // Returns pixels. The result holds only for the current font, so it is measured again rather
  // than kept.
  return QFontMetrics(QApplication::font(this)).horizontalAdvance(QLatin1Char('w'));
}

// Every size of the window in multiples of w: at construction and after each change of font,
// so that a font chosen in the open window gives the sizes of a start with that font.
void wuxWindow::setSizes(int w) {
  // Requires _tabs and the entries of _fieldWidthsW to exist. Every value is computed from w and
  // replaces the earlier one, so repeated calls do not add up.
  setMinimumSize(kMinWidthW * w, kMinHeightW * w);
  _tabs->setMaximumHeight(kTabsMaxHeightW * w);
  for (int i = 0; i < _tabs->count(); ++i) {
    // The width belongs to the layout and not to a widget, so it is set page by page; a page with
    // another kind of layout would be passed over.
    if (auto* grid = qobject_cast<QGridLayout*>(_tabs->widget(i)->layout())) {
      grid->setColumnMinimumWidth(0, kLabelColumnW * w);
    }
  }
  // With w = 8 the log file field may grow to 40 * 8 = 320 pixels, and with w = 10 to 400. These
  // are upper limits; a narrow window can still make a field smaller.
  for (const auto& [field, widthW] : _fieldWidthsW) field->setMaximumWidth(widthW * w);
}

// Uses the pointer of every option field without a check, so it must follow createFields. The
// texts are attached to the fields themselves, not to the labels beside them.
void wuxWindow::setWhatsThisTexts() {
  _proxyHost->setWhatsThis(
      "<p>If you are running WUX within a protected Local Area Network (LAN), you might need to use a proxy "
      "server to access the Internet. Enter your proxy server IP and port number in case one is operated in "
      "front of WUX. If you do not know the IP and port of your proxy server, check the proxy server settings "
      "in your Internet browser or ask your network administrator.</p><p>Note that IP streaming is sometimes "
      "not allowed in a LAN. In this case you need to ask your network administrator for an appropriate "
      "modification of the local security policy or for the installation of a TCP relay to the NTRIP "
      "broadcasters. If these are not possible, you might need to run WUX outside your LAN on a network that "
      "has unobstructed connection to the Internet.</p>");
  _proxyPort->setWhatsThis("<p>Enter your proxy server port number in case one is operated in front of WUX.</p>");
  _logFile->setWhatsThis(
      "<p>Records of WUX activities are shown in the Log section on the bottom of this window. They can be "
      "saved into a file when a valid path is specified in the 'Logfile (full path)' field.</p>");
  _fileAppend->setWhatsThis(
      "<p>When WUX is started, new files are created by default and any existing files with the same name "
      "will be overwritten. However, users might want to append already existing files following a restart "
      "of WUX, a system crash or when WUX crashed. Tick 'Append files' to continue with existing files and "
      "keep what has been recorded so far.</p>");
  _autoStart->setWhatsThis(
      "<p>Tick 'Auto start' for auto-start of WUX at startup time in window mode with preassigned processing "
      "options.</p>");
  _ephHost->setWhatsThis(
      "WUX reads Broadcast Ephemeris in RINEX Version 3 Navigation file format from an IP address. Specify "
      "the host IP e.g. of a XUV installation providing this information.");
  _ephPort->setWhatsThis(
      "WUX reads Broadcast Ephemeris in RINEX Version 3 Navigation file format from an IP address. Specify "
      "the IP port e.g. of a XUV installation providing this information.");
  _ephEcho->setWhatsThis(
      "Specify the full path to a file where incoming Broadcast Ephemeris are saved. Beware that the size of "
      "this file can rapidly increase. Default is an empty option field meaning that incoming Broadcast "
      "Ephemeris are not saved.");
  _clkPort->setWhatsThis(
      "WUX reads clocks and orbits referring to the IGS system (X, Y, Z, Earth-centred and Earth-fixed) in SP3 "
      "format from an IP port. Specify a local IP port, for instance the one to which a real-time orbit and "
      "clock engine delivers this information.");
  _inpEcho->setWhatsThis(
      "Specify the full path to a file where incoming clocks and orbits are saved. Beware that the size of "
      "this file can rapidly increase. Default is an empty option field meaning that incoming clocks and "
      "orbits are not saved.");

  // These three texts are used for the ten caster streams and again for the ephemeris stream
  // below, so a change here shows on all eleven tabs.
  const QString portText =
      "Specify the IP port of an NTRIP Broadcaster to upload the stream, often 2101 or 80. The option field is "
      "empty by default, and without a port WUX cannot connect.";
  const QString mountText = "Specify the mountpoint for stream upload to an NTRIP Broadcaster.";
  const QString passwordText =
      "Specify the stream upload password protecting the mountpoint on an NTRIP Broadcaster.";
  for (int i = 0; i < kCasters; ++i) {
    _outHost[i]->setWhatsThis(
        "WUX can stream clock and orbit Corrections to Broadcast Ephemeris (Broadcast Corrections) in RTCM "
        "Version 3 format. Specify the host IP of an NTRIP Broadcaster to upload the stream. An empty option "
        "field means that you don't want to upload corrections.");
    _outPort[i]->setWhatsThis(portText);
    _mountpoint[i]->setWhatsThis(mountText);
    _password[i]->setWhatsThis(passwordText);
    _refSys[i]->setWhatsThis("Select the target reference system for outgoing clock and orbit corrections.");
    _outFile[i]->setWhatsThis(
        "Specify the full path to a file where outgoing clock and orbit corrections to Broadcast Ephemeris are "
        "saved. Beware that the size of this file can rapidly increase. Default is an empty option field "
        "meaning that outgoing corrections are not saved.");
    _CoM[i]->setWhatsThis(
        "<p>By default orbit and clock corrections refer to APC. Tick 'Center of Mass' to refer uploaded "
        "corrections to CoM.</p>");
  }
  _outHostEph->setWhatsThis(
      "WUX can upload a Broadcast Ephemeris stream in RTCM Version 3 format. Specify the host IP of an NTRIP "
      "Broadcaster to upload the stream. An empty option field means that you don't want to upload Broadcast "
      "Ephemeris.");
  _outPortEph->setWhatsThis(portText);
  _mountpointEph->setWhatsThis(mountText);
  _passwordEph->setWhatsThis(passwordText);
  _samplEph->setWhatsThis(
      "Select the Broadcast Ephemeris sampling interval in seconds. Default is '5'. The value is stored with "
      "the options, but this version uploads every Broadcast Ephemeris as it arrives, whatever the sampling.");
  _rnxPath->setWhatsThis(
      "Specify the path for saving the generated clock corrections as Clock RINEX files. If the specified "
      "directory does not exist, WUX will not create Clock RINEX files.");
  _rnxIntr->setWhatsThis("Select the length of the Clock RINEX file.");
  _rnxSampl->setWhatsThis(
      "Select the Clock RINEX file sampling interval in seconds. A value of zero '0' tells WUX to store all "
      "available samples into Clock RINEX files.");
  _sp3Path->setWhatsThis(
      "Specify the path for saving the generated orbit corrections as SP3 orbit files. If the specified "
      "directory does not exist, WUX will not create SP3 orbit files.");
  _sp3Intr->setWhatsThis("Select the length of the SP3 orbit file.");
  _sp3Sampl->setWhatsThis(
      "Select the SP3 orbit file sampling interval in seconds. A value of zero '0' tells WUX to store all "
      "available samples into SP3 orbit files.");
}

namespace {

// A tab page with its grid; column 0 holds the row labels (its width is set with the sizes).
QGridLayout* newTabGrid(QWidget*& page) {
  page = new QWidget();
  return new QGridLayout();
}

// With Qt::AlignLeft the label keeps its natural width at the left edge; without an alignment it
// fills all the columns it spans.
void addDescription(QGridLayout* grid, int row, const char* text, bool leftAligned) {
  if (leftAligned) {
    grid->addWidget(new QLabel(text), row, 0, 1, kDescriptionSpan, Qt::AlignLeft);
  } else {
    grid->addWidget(new QLabel(text), row, 0, 1, kDescriptionSpan);
  }
}

}  // namespace

// The tab widget takes over the page. Pages are appended, so the order of the calls decides the
// index of each tab.
void wuxWindow::addTab(QWidget* page, const QString& title) { _tabs->addTab(page, title); }

// The tab order is part of the stored settings: "startTab" is an index into it, so a tab inserted
// in the middle shifts the meaning of saved values. One page pointer and one grid pointer are
// reused; each block has to finish with setLayout and addTab before the next newTabGrid call
// replaces them.
void wuxWindow::createTabs() {
  _tabs = new QTabWidget();
  QWidget* page = nullptr;

  // 0: proxy
  QGridLayout* g = newTabGrid(page);
  g->addWidget(new QLabel("Host"), 0, 0);
  g->addWidget(_proxyHost, 0, 1, 1, 10);
  g->addWidget(new QLabel("Port"), 1, 0);
  g->addWidget(_proxyPort, 1, 1);
  addDescription(g, 2, "Settings for the proxy in protected networks, leave boxes blank if none.", true);
  // This tab has one row fewer than most; the blank label gives the fourth row the height of a
  // text line.
  g->addWidget(new QLabel("    "), 3, 0);
  page->setLayout(g);
  // Connected only now, after the stored text is in place, so building the window does not trigger
  // the slot. On each tab that has such a connection it hangs on one key field (a host, the
  // listening port or a directory); editing the other fields does not call it.
  connect(_proxyHost, &QLineEdit::textChanged, this, &wuxWindow::slotWuxTextChanged);
  addTab(page, "Proxy");

  // 1: general
  g = newTabGrid(page);
  g->addWidget(new QLabel("Logfile (full path)  "), 0, 0);
  g->addWidget(_logFile, 0, 1);
  g->addWidget(new QLabel("Append files"), 1, 0);
  g->addWidget(_fileAppend, 1, 1);
  g->addWidget(new QLabel("Auto start"), 2, 0);
  g->addWidget(_autoStart, 2, 1);
  addDescription(g, 3, "General settings for logfile and file handling.", true);
  page->setLayout(g);
  addTab(page, "General");

  // 2: ephemeris input
  g = newTabGrid(page);
  g->addWidget(new QLabel("Host"), 0, 0);
  g->addWidget(_ephHost, 0, 1, 1, 10);
  g->addWidget(new QLabel("Port"), 1, 0);
  g->addWidget(_ephPort, 1, 1);
  g->addWidget(new QLabel("Save (full path)"), 2, 0);
  g->addWidget(_ephEcho, 2, 1, 1, 26);
  addDescription(g, 3, "Read broadcast ephemeris in RINEX Version 3 Navigation format.", true);
  page->setLayout(g);
  connect(_ephHost, &QLineEdit::textChanged, this, &wuxWindow::slotWuxTextChanged);
  addTab(page, "RINEX Ephemeris");

  // 3: clocks-and-orbits input
  g = newTabGrid(page);
  g->addWidget(new QLabel("Listening port"), 0, 0);
  g->addWidget(_clkPort, 0, 1);
  g->addWidget(new QLabel("Save (full path)  "), 1, 0);
  g->addWidget(_inpEcho, 1, 1);
  addDescription(g, 2, "Read clocks and orbits in SP3 format.", true);
  g->addWidget(new QLabel(""), 3, 0);
  page->setLayout(g);
  connect(_clkPort, &QLineEdit::textChanged, this, &wuxWindow::slotWuxTextChanged);
  // A single "&" in a tab title would mark a shortcut letter; the doubled one shows as one "&".
  addTab(page, "Clocks && Orbits");

  // 4 to 13: caster streams 1 to 10
  for (int i = 0; i < kCasters; ++i) {
    g = newTabGrid(page);
    g->addWidget(new QLabel("Host"), 0, 0);
    // The host spans columns 1 to 3, which in the rows below hold the mountpoint or system, a
    // second label and its field; the port therefore starts at column 4.
    g->addWidget(_outHost[i], 0, 1, 1, 3);
    g->addWidget(new QLabel("  Port"), 0, 4, Qt::AlignRight);
    g->addWidget(_outPort[i], 0, 5, 1, 10);
    g->addWidget(new QLabel("Mountpoint"), 1, 0);
    g->addWidget(_mountpoint[i], 1, 1);
    g->addWidget(new QLabel("Password"), 1, 2, Qt::AlignRight);
    g->addWidget(_password[i], 1, 3);
    g->addWidget(new QLabel(" "), 1, 4);
    g->addWidget(new QLabel(" "), 1, 5);
    g->addWidget(new QLabel("System"), 2, 0);
    g->addWidget(_refSys[i], 2, 1);
    g->addWidget(new QLabel("  Save (full path)"), 2, 2, Qt::AlignRight);
    g->addWidget(_outFile[i], 2, 3, 1, 30);
    g->addWidget(new QLabel("Center of Mass"), 3, 0);
    g->addWidget(_CoM[i], 3, 1);
    addDescription(g, 4, "Produce broadcast ephemeris corrections, upload to caster, reference system, local storage.",
                   false);
    page->setLayout(g);
    // The lambda outlives this pass of the loop, so it keeps its own copy of the pointer to this
    // stream's box.
    QComboBox* box = _refSys[i];
    // The signal delivers an index while customTrafo takes the text, hence the lookup. The stored
    // system was selected in newComboBox before this connection, so opening a window with "Custom"
    // stored does not call customTrafo; only a later change of the selection does.
    connect(box, &QComboBox::currentIndexChanged, this, [this, box](int ii) { customTrafo(box->itemText(ii)); });
    connect(_outHost[i], &QLineEdit::textChanged, this, &wuxWindow::slotWuxTextChanged);
    addTab(page, QString("BC ") + kRoman[i]);
  }

  // 14: ephemeris stream
  g = newTabGrid(page);
  // Same columns as on the caster tabs, with the sampling box in the row that holds the reference
  // system there.
  g->addWidget(new QLabel("Host"), 0, 0);
  g->addWidget(_outHostEph, 0, 1, 1, 3);
  g->addWidget(new QLabel("  Port"), 0, 4, Qt::AlignRight);
  g->addWidget(_outPortEph, 0, 5, 1, 10);
  g->addWidget(new QLabel("Mountpoint           "), 1, 0);
  g->addWidget(_mountpointEph, 1, 1);
  g->addWidget(new QLabel("          Password"), 1, 2, Qt::AlignRight);
  g->addWidget(_passwordEph, 1, 3);
  g->addWidget(new QLabel("Sampling"), 2, 0);
  g->addWidget(_samplEph, 2, 1);
  addDescription(g, 3, "Upload concatenated RTCMv3 Broadcast Ephemeris to caster.", false);
  page->setLayout(g);
  connect(_outHostEph, &QLineEdit::textChanged, this, &wuxWindow::slotWuxTextChanged);
  addTab(page, "Broadcast Ephemeris");

  // 15: Clock RINEX files
  g = newTabGrid(page);
  g->addWidget(new QLabel("Directory"), 0, 0);
  g->addWidget(_rnxPath, 0, 1, 1, 27);
  g->addWidget(new QLabel("Interval"), 1, 0);
  g->addWidget(_rnxIntr, 1, 1);
  g->addWidget(new QLabel("Sampling"), 2, 0);
  g->addWidget(_rnxSampl, 2, 1);
  addDescription(g, 3, "Save clock corrections in Clock RINEX file format.", true);
  page->setLayout(g);
  connect(_rnxPath, &QLineEdit::textChanged, this, &wuxWindow::slotWuxTextChanged);
  addTab(page, "RINEX Clocks ");

  // 16: SP3 files
  g = newTabGrid(page);
  g->addWidget(new QLabel("Directory"), 0, 0);
  g->addWidget(_sp3Path, 0, 1, 1, 27);
  g->addWidget(new QLabel("Interval"), 1, 0);
  g->addWidget(_sp3Intr, 1, 1);
  g->addWidget(new QLabel("Sampling"), 2, 0);
  g->addWidget(_sp3Sampl, 2, 1);
  addDescription(g, 3, "Save orbit corrections in SP3 file format.", true);
  page->setLayout(g);
  connect(_sp3Path, &QLineEdit::textChanged, this, &wuxWindow::slotWuxTextChanged);
  addTab(page, "SP3 Orbits");
}

void wuxWindow::createStatusBox() {
  // The position in this list is the status line number used for the labels, the counters and the
  // help texts, so the order must stay in step with the numbering given at kStatusLines.
  static const char* const names[kStatusLines] = {
      "RINEX Ephemeris:",           "Clocks & Orbits:",           "Broadcast Corrections I:",
      "Broadcast Corrections II:",  "Broadcast Corrections III:", "Broadcast Corrections IV:",
      "Broadcast Corrections V:",   "Broadcast Corrections VI:",  "Broadcast Corrections VII:",
      "Broadcast Corrections VIII:", "Broadcast Corrections IX:", "Broadcast Corrections X:",
      "Broadcast Ephemeris:"};
  _status = new QGroupBox("Status");
  auto* grid = new QGridLayout();
  for (int ii = 0; ii < kStatusLines; ++ii) {
    _statusValue[ii] = new QLabel("0 byte(s)");
    _statusValue[ii]->setObjectName("statusValue" + QString::number(ii));
    // A double counts whole bytes exactly up to 2^53, far beyond the int in which the byte counts
    // arrive.
    _statusCount[ii] = 0.0;
  }
  for (int ii = 0; ii < kStatusLines; ++ii) _statusName[ii] = new QLabel(names[ii]);

  QString whatsThis[kStatusLines];
  whatsThis[0] = "Status of incoming broadcast ephemeris.";
  whatsThis[1] = "Status of incoming stream of clocks and orbits.";
  for (int n = 1; n <= kCasters; ++n) {
    whatsThis[n + 1] = QString("Status of outgoing corrections stream to NTRIP broadcaster %1.").arg(kRoman[n - 1]);
  }
  whatsThis[12] = "Status of outgoing Broadcast Ephemeris to NTRIP broadcaster";
  for (int ii = 0; ii < kStatusLines; ++ii) _statusValue[ii]->setWhatsThis(whatsThis[ii]);
  for (int ii = 0; ii < kStatusLines; ++ii) _statusName[ii]->setWhatsThis(whatsThis[ii]);

  // Puts a name and its value side by side, so each status line takes two grid columns, starting
  // at col.
  auto place = [grid, this](int ii, int row, int col) {
    grid->addWidget(_statusName[ii], row, col);
    grid->addWidget(_statusValue[ii], row, col + 1);
  };
  place(0, 0, 0);
  place(1, 1, 0);
  place(12, 2, 0);
  for (int ii = 2; ii <= 11; ++ii) place(ii, ii - 2, 2);
  _status->setLayout(grid);
}
