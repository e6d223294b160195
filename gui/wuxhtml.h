// The manual's text browser: follows links in place, keeping its own history.
#ifndef WUX_GUI_WUXHTML_H
#define WUX_GUI_WUXHTML_H

#include <QTextBrowser>
#include <QUrl>

class wuxHtml : public QTextBrowser {
  Q_OBJECT
 public:
  wuxHtml();
  ~wuxHtml() override;

 public slots:
  void slotAnchorClicked(QUrl url);
};

#endif
