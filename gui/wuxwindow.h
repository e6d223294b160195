// Main window: option tabs, log pane, stream status, engine start and stop.
#ifndef WUX_GUI_WUXWINDOW_H
#define WUX_GUI_WUXWINDOW_H

#include <QByteArray>
#include <QList>
#include <QMainWindow>
#include <QMutex>
#include <QPair>
#include <QString>

class QAction;
class QCheckBox;
class QCloseEvent;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QMenu;
class QSpinBox;
class QStyle;
class QTabWidget;
class QTextBrowser;
class QWidget;
class t_wux;
class wuxSettings;

class wuxWindow : public QMainWindow {
  Q_OBJECT

 public:
  // Every option field is named (objectName) by the settings key it edits.
  wuxWindow();
  ~wuxWindow() override;

  // Changing this count takes more than the arrays below: the status numbering, the numbered
  // slotOutBytes slots, the numerals table and the fixed line numbers in createStatusBox() all
  // assume ten streams.
  static constexpr int kCasters = 10;      // caster streams 1 to 10
  static constexpr int kStatusLines = 13;  // 0 ephemerides in, 1 clocks in, 2-11 casters, 12 ephemeris out

 public slots:
  void slotMessage(QByteArray msg);
  void slotError(QByteArray msg);
  void slotWuxTextChanged();
  void customTrafo(QString text);
  void slotHelp();
  void slotAbout();
  void slotFlowchart();
  void slotFontSel();
  void slotSaveOptions();
  void slotWhatsThis();
  void slotStart();
  void slotStop();
  // The byte signals carry a count but not the stream it belongs to, so each stream has its own
  // slot that supplies the status line number to updateStatus(). nBytes is the amount to add, not
  // a total.
  void slotEphBytes(int nBytes);
  void slotClkBytes(int nBytes);
  void slotOutBytes1(int nBytes);
  void slotOutBytes2(int nBytes);
  void slotOutBytes3(int nBytes);
  void slotOutBytes4(int nBytes);
  void slotOutBytes5(int nBytes);
  void slotOutBytes6(int nBytes);
  void slotOutBytes7(int nBytes);
  void slotOutBytes8(int nBytes);
  void slotOutBytes9(int nBytes);
  void slotOutBytes10(int nBytes);
  void slotOutEphBytes(int nBytes);

 protected:
  void closeEvent(QCloseEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  friend struct wuxWindowTestAccess;

  void CreateMenu();
  void AddToolbar();
  void deleteWux();
  // ii indexes the status arrays directly and must lie between 0 and kStatusLines - 1.
  void updateStatus(int ii, int nBytes);

  // Construction steps.
  void createActions();
  void createFields(wuxSettings& settings);
  void setWhatsThisTexts();
  void createTabs();
  int letterW() const;
  void setSizes(int w);
  void addTab(QWidget* page, const QString& title);
  void createStatusBox();
  void applyRule(QLineEdit* keyField, const QList<QWidget*>& dependants, QCheckBox* box);
  void flattenComboBoxes();

  QMenu* _menuHlp = nullptr;
  QMenu* _menuFile = nullptr;

  // These are null until createActions() has run. deleteWux() uses _actStart and _actStop even
  // when no engine exists, so it must not be called earlier.
  QAction* _actHelp = nullptr;
  QAction* _actAbout = nullptr;
  QAction* _actFlowchart = nullptr;
  QAction* _actFontSel = nullptr;
  QAction* _actSaveOpt = nullptr;
  QAction* _actQuit = nullptr;
  QAction* _actwhatsthis = nullptr;
  QAction* _actStart = nullptr;
  QAction* _actStop = nullptr;

  QWidget* _canvas = nullptr;

  // Option fields, by settings key; arrays are indexed by caster stream N - 1.
  QLineEdit* _proxyHost = nullptr;
  QLineEdit* _proxyPort = nullptr;
  QLineEdit* _logFile = nullptr;
  QCheckBox* _fileAppend = nullptr;
  QCheckBox* _autoStart = nullptr;
  QLineEdit* _ephHost = nullptr;
  QLineEdit* _ephPort = nullptr;
  QLineEdit* _ephEcho = nullptr;
  QLineEdit* _clkPort = nullptr;
  QLineEdit* _inpEcho = nullptr;
  QLineEdit* _outHost[kCasters] = {};
  QLineEdit* _outPort[kCasters] = {};
  QLineEdit* _mountpoint[kCasters] = {};
  QLineEdit* _password[kCasters] = {};
  QComboBox* _refSys[kCasters] = {};
  QLineEdit* _outFile[kCasters] = {};
  QCheckBox* _CoM[kCasters] = {};
  QLineEdit* _outHostEph = nullptr;
  QLineEdit* _outPortEph = nullptr;
  QLineEdit* _mountpointEph = nullptr;
  QLineEdit* _passwordEph = nullptr;
  QSpinBox* _samplEph = nullptr;
  QLineEdit* _rnxPath = nullptr;
  QComboBox* _rnxIntr = nullptr;
  QSpinBox* _rnxSampl = nullptr;
  QLineEdit* _sp3Path = nullptr;
  QComboBox* _sp3Intr = nullptr;
  QSpinBox* _sp3Sampl = nullptr;

  QList<QPair<QWidget*, int>> _fieldWidthsW;  // fields with a maximum width, in multiples of w

  QStyle* _comboStyle = nullptr;  // flat faces for the combo boxes, owned by the window

  QTextBrowser* _log = nullptr;
  QTabWidget* _tabs = nullptr;
  QGroupBox* _status = nullptr;
  QLabel* _statusValue[kStatusLines] = {};
  QLabel* _statusName[kStatusLines] = {};
  // A double keeps counting past the 2,147,483,647 limit of a 32-bit int and holds whole byte
  // counts exactly up to 2^53.
  double _statusCount[kStatusLines] = {};  // bytes, never reset
  QMutex _mutex;                           // guards the counters and value labels

  // Owned by the window through this raw pointer, as the engine gets no parent; deleteWux() frees
  // it.
  t_wux* _wux = nullptr;  // running engine; null when idle
};

#endif
