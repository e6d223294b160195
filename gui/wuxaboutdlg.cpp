/*
 * Builds two windows from built-in resources, one with the about text and one with a picture. Each
 * constructor registers the resources, fills a grid layout that makes the dialog the parent of its
 * widgets, and shows the window itself, so creating the object is enough to display it.
 */
#include "gui/wuxaboutdlg.h"

#include <QFontMetrics>
#include <QGridLayout>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QTextBrowser>

#include "gui/wuxhlpdlg.h"
#include "gui/wuxhtml.h"

namespace {
const int kButtonWidthW = 10;  // button maximum width in multiples of w
const int kSizeW = 60;         // about box width and height in multiples of w

// Measured in the dialog's own font, so that sizes grow with the user's font setting.
int letterW(const QWidget* widget) {
  return QFontMetrics(widget->font()).horizontalAdvance(QLatin1Char('w'));
}

QPushButton* closeButton(QDialog* dlg) {
  auto* button = new QPushButton("Close");
  button->setMaximumWidth(kButtonWidthW * letterW(dlg));
  QObject::connect(button, &QPushButton::clicked, dlg, &QDialog::close);
  return button;
}
}  // namespace

wuxAboutDlg::wuxAboutDlg(QWidget* parent) : QDialog(parent) {
  // Must precede the loads below, which would otherwise find nothing under the ":" paths.
  wuxInitResources();

  auto* text = new QTextBrowser();
  text->setSource(wuxHtml::resourceUrl(QUrl(":wuxabout.html")));
  text->setReadOnly(true);

  auto* logo = new QLabel();
  logo->setPixmap(QPixmap(":ntrip-logo.png"));

  auto* layout = new QGridLayout(this);
  layout->addWidget(logo, 0, 0);
  layout->addWidget(new QLabel("Talvimora (WUX) Version 1.2"), 0, 1);
  // Spans both columns, below the logo and the version line.
  layout->addWidget(text, 1, 0, 1, 2);
  layout->addWidget(closeButton(this), 2, 1, Qt::AlignRight);

  const int w = letterW(this);
  resize(kSizeW * w, kSizeW * w);
  show();
}

wuxAboutDlg::~wuxAboutDlg() {}

wuxFlowchartDlg::wuxFlowchartDlg(QWidget* parent) : QDialog(parent) {
  wuxInitResources();

  auto* chart = new QLabel();
  chart->setPixmap(QPixmap(":wuxflowchart.png"));

  auto* layout = new QGridLayout(this);
  layout->addWidget(chart, 0, 0);
  layout->addWidget(closeButton(this), 1, 0, Qt::AlignLeft);

  show();
}

wuxFlowchartDlg::~wuxFlowchartDlg() {}
