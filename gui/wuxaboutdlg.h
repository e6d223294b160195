// The about box and the flow chart window.
#ifndef WUX_GUI_WUXABOUTDLG_H
#define WUX_GUI_WUXABOUTDLG_H

#include <QDialog>

// Logo, program name and version, and the about text.
class wuxAboutDlg : public QDialog {
  Q_OBJECT
 public:
  explicit wuxAboutDlg(QWidget* parent);
  ~wuxAboutDlg() override;
};

// The processing flow chart picture.
class wuxFlowchartDlg : public QDialog {
  Q_OBJECT
 public:
  explicit wuxFlowchartDlg(QWidget* parent);
  ~wuxFlowchartDlg() override;
};

#endif
