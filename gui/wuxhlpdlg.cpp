#include "gui/wuxhlpdlg.h"

#include <QFontMetrics>
#include <QHBoxLayout>
#include <QPushButton>
#include <QTextDocument>
#include <QVBoxLayout>
#include <QtMath>

#include "gui/wuxhtml.h"

// The Q_INIT_RESOURCE macro cannot stand inside a namespace.
static void initWuxResources() { Q_INIT_RESOURCE(wux); }

// The static local makes the registration run on the first call only; the comma expression gives
// the void call a value to initialise it with.
void wuxInitResources() {
  static const bool done = (initWuxResources(), true);
  (void)done;
}

namespace {
const int kButtonWidthW = 10;  // button maximum width in multiples of w
const int kSizeW = 60;         // window width and height in multiples of w
}  // namespace

wuxHlpDlg::wuxHlpDlg(QWidget* parent, const QUrl& url) : QDialog(parent) {
  wuxInitResources();
  const int w = QFontMetrics(font()).horizontalAdvance(QLatin1Char('w'));

  _tb = new wuxHtml();
  setWindowTitle("Help Contents");
  _tb->setSource(wuxHtml::resourceUrl(url));
  _tb->setReadOnly(true);
  connect(_tb, &QTextBrowser::backwardAvailable, this, &wuxHlpDlg::backwardAvailable);
  connect(_tb, &QTextBrowser::forwardAvailable, this, &wuxHlpDlg::forwardAvailable);

  _backButton = new QPushButton("Backward");
  _backButton->setMaximumWidth(kButtonWidthW * w);
  _backButton->setEnabled(false);
  connect(_backButton, &QPushButton::clicked, _tb, &QTextBrowser::backward);

  _forwButton = new QPushButton("Forward");
  _forwButton->setMaximumWidth(kButtonWidthW * w);
  _forwButton->setEnabled(false);
  connect(_forwButton, &QPushButton::clicked, _tb, &QTextBrowser::forward);

  _closeButton = new QPushButton("Close");
  _closeButton->setMaximumWidth(kButtonWidthW * w);
  connect(_closeButton, &QPushButton::clicked, this, &QDialog::close);

  auto* buttons = new QHBoxLayout();
  buttons->addWidget(_backButton);
  buttons->addWidget(_forwButton);
  buttons->addWidget(_closeButton);

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(_tb);
  layout->addLayout(buttons);

  resize(kSizeW * w, kSizeW * w);
  show();
  widenToFit();
}

// The manual's preformatted examples do not wrap. At small fonts, where the browser's frame and
// scroll bar weigh more against 60 w, the window widens until the widest of them fits.
void wuxHlpDlg::widenToFit() {
  const qreal overflow = _tb->document()->size().width() - _tb->viewport()->width();  // lays out all
  if (overflow > 0) resize(width() + qCeil(overflow), height());
}

// The layout made these widgets children of the dialog. Deleting them here is no double deletion,
// because a child removes itself from its parent when destroyed.
wuxHlpDlg::~wuxHlpDlg() {
  delete _tb;
  delete _backButton;
  delete _forwButton;
  delete _closeButton;
}

void wuxHlpDlg::backwardAvailable(bool avail) { _backButton->setEnabled(avail); }

void wuxHlpDlg::forwardAvailable(bool avail) { _forwButton->setEnabled(avail); }
