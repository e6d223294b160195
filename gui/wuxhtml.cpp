#include "gui/wuxhtml.h"

namespace {
const QLatin1String kResourceScheme("qrc");

bool isResource(const QUrl& url) {
  return url.toString().startsWith(QLatin1Char(':')) || url.scheme() == kResourceScheme;
}
}  // namespace

wuxHtml::wuxHtml() : QTextBrowser() {
  connect(this, &QTextBrowser::anchorClicked, this, &wuxHtml::slotAnchorClicked);
}

wuxHtml::~wuxHtml() {}

// A path beginning with ':' is no valid address of its own (a colon before the first '/'),
// so the browser would load nothing; the same resource is reached through "qrc:/".
QUrl wuxHtml::resourceUrl(const QUrl& url) {
  const QString path = url.path();
  if (url.scheme().isEmpty() && path.startsWith(QLatin1Char(':'))) {
    QUrl resource;
    resource.setScheme(kResourceScheme);
    resource.setPath(QLatin1Char('/') + path.mid(path.startsWith(QLatin1String(":/")) ? 2 : 1));
    if (url.hasFragment()) resource.setFragment(url.fragment());
    return resource;
  }
  return url;
}

// Every link inside the built-in documents resolves to a built-in address, which the browser
// opens by itself; any other address is shown in this same browser.
void wuxHtml::slotAnchorClicked(QUrl url) {
  if (!isResource(url)) setSource(url);
}
