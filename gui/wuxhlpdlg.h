// The help window: the user manual in a browser with Backward, Forward and Close.
#ifndef WUX_GUI_WUXHLPDLG_H
#define WUX_GUI_WUXHLPDLG_H

#include <QDialog>
#include <QUrl>

class QPushButton;
class wuxHtml;

// Registers the built-in documents and pictures (":wuxhelp.html", ":ntrip-logo.png", ...)
// of the static GUI library; safe to call any number of times.
void wuxInitResources();

class wuxHlpDlg : public QDialog {
  Q_OBJECT
 public:
  wuxHlpDlg(QWidget* parent, const QUrl& url);
  ~wuxHlpDlg() override;

 public slots:
  void backwardAvailable(bool avail);
  void forwardAvailable(bool avail);

 private:
  friend struct wuxHlpDlgTestAccess;
  void widenToFit();

  wuxHtml* _tb = nullptr;
  QPushButton* _backButton = nullptr;
  QPushButton* _forwButton = nullptr;
  QPushButton* _closeButton = nullptr;
};

#endif
