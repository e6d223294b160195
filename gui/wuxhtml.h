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

  // The address of a built-in document in the form the browser loads: a resource path such
  // as ":wuxhelp.html" (with or without "#anchor") becomes "qrc:/wuxhelp.html"; any other
  // address is returned unchanged.
  static QUrl resourceUrl(const QUrl& url);

 public slots:
  void slotAnchorClicked(QUrl url);
};

#endif
