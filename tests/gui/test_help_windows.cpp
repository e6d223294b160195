// Help window history and link following, about box and flow chart window.
#include <gtest/gtest.h>

#include <memory>

#include <QApplication>
#include <QFile>
#include <QFontMetrics>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>
#include <QTextBrowser>
#include <QTextDocument>
#include <QTextLayout>
#include <QVBoxLayout>

#include "gui/wuxaboutdlg.h"
#include "gui/wuxhlpdlg.h"
#include "gui/wuxhtml.h"

// Test access to the help window's browser and buttons.
struct wuxHlpDlgTestAccess {
  // The const dialog still hands out a non-const pointer, so tests can click and scroll through
  // it. The widget belongs to the dialog, so the pointer is valid only while the dialog lives.
  static wuxHtml* browser(const wuxHlpDlg& d) { return d._tb; }
  static QPushButton* backward(const wuxHlpDlg& d) { return d._backButton; }
  static QPushButton* forward(const wuxHlpDlg& d) { return d._forwButton; }
  static QPushButton* close(const wuxHlpDlg& d) { return d._closeButton; }
};

namespace {

using access = wuxHlpDlgTestAccess;

const QUrl kManual(":wuxhelp.html");

// Measured in the widget's own font, because the expected sizes are multiples of this width: if w
// is 9 pixels, 60 * w is a 540 pixel window side and 10 * w a 90 pixel button limit.
int letterW(const QWidget* w) { return QFontMetrics(w->font()).horizontalAdvance(QLatin1Char('w')); }

// Position inside the first link of the shown document whose address is href; -1 if none.
int linkPosition(const QTextBrowser* tb, const QString& href) {
  // Walks the blocks and, inside each, the fragments, which are runs of text with one character
  // format. The address is compared as written in the document, so pass "#options" and not the
  // resolved URL.
  for (QTextBlock b = tb->document()->begin(); b.isValid(); b = b.next()) {
    for (auto it = b.begin(); !it.atEnd(); ++it) {
      const QTextFragment f = it.fragment();
      if (f.charFormat().isAnchor() && f.charFormat().anchorHref() == href) {
        // The middle keeps a click off the link's edges: a fragment at position 100 with 8
        // characters gives 104.
        return f.position() + f.length() / 2;
      }
    }
  }
  return -1;
}

// Clicks the link like a user: scrolls it into view and presses and releases the mouse on it.
bool clickLink(QTextBrowser* tb, const QString& href) {
  const int pos = linkPosition(tb, href);
  if (pos < 0) return false;
  QTextCursor c(tb->document());
  c.setPosition(pos);
  // ensureCursorVisible() scrolls to the browser's own cursor, not to the local one, so the cursor
  // has to be set first.
  tb->setTextCursor(c);
  tb->ensureCursorVisible();
  // cursorRect() is in viewport coordinates and depends on the scroll position. It must be read
  // after the scrolling, and the click must go to the viewport rather than to the browser.
  const QPoint at = tb->cursorRect(c).center();
  QTest::mouseClick(tb->viewport(), Qt::LeftButton, Qt::NoModifier, at);
  // True says that the click was sent, not that a page was opened; callers check source() for
  // that.
  return true;
}

// Whether the named anchor of the shown document is inside the visible part of the browser.
bool anchorVisible(const QTextBrowser* tb, const QString& name) {
  for (QTextBlock b = tb->document()->begin(); b.isValid(); b = b.next()) {
    for (auto it = b.begin(); !it.atEnd(); ++it) {
      const QTextFragment f = it.fragment();
      if (f.charFormat().anchorNames().contains(name)) {
        QTextCursor c(tb->document());
        c.setPosition(f.position());
        // Judges the place where the anchor's fragment begins, by the centre of the cursor there.
        // Nothing is scrolled, so the result shows where following the link has left the view.
        return tb->viewport()->rect().contains(tb->cursorRect(c).center());
      }
    }
  }
  // An anchor missing from the document gives the same result as one scrolled out of view.
  return false;
}

// A snapshot of the enabled states, which doesn't follow later changes; take a new one after each
// click.
struct t_buttons {
  bool backward;
  bool forward;
};

// Reads the push buttons and not the browser's history, so a history change that fails to reach
// the buttons shows up in the tests.
t_buttons buttons(const wuxHlpDlg& d) {
  return {access::backward(d)->isEnabled(), access::forward(d)->isEnabled()};
}

}  // namespace

// The resource path of the manual and its "qrc:" address name the same document.
TEST(HelpWindow, ResourceAddressesAreMadeLoadable) {
  // Paths starting with a colon gain the "qrc:" scheme and a leading slash if they lack one, and
  // the fragment is kept. Complete addresses pass unchanged, and so does a bare "#options", which
  // remains relative to the shown document.
  const struct {
    const char* given;
    const char* loaded;
  } rows[] = {
      {":wuxhelp.html", "qrc:/wuxhelp.html"},
      {":wuxhelp.html#options", "qrc:/wuxhelp.html#options"},
      {":/wuxhelp.html", "qrc:/wuxhelp.html"},
      {"qrc:/wuxhelp.html#cmd", "qrc:/wuxhelp.html#cmd"},
      {"file:///tmp/other.html", "file:///tmp/other.html"},
      {"#options", "#options"},
  };
  for (const auto& r : rows) {
    EXPECT_EQ(wuxHtml::resourceUrl(QUrl(r.given)), QUrl(r.loaded)) << r.given;
  }
}

TEST(HelpWindow, OpensTheManualWithHistoryButtonsDisabled) {
  for (const char* address : {":wuxhelp.html", "qrc:/wuxhelp.html"}) {
    wuxHlpDlg opened(nullptr, QUrl(address));
    EXPECT_TRUE(access::browser(opened)->toPlainText().contains("Talvimora (WUX) Version 1.2"))
        << address;
  }

  auto dlg = std::make_unique<wuxHlpDlg>(nullptr, kManual);
  // There is no show() call here: constructing the dialog has to open it.
  EXPECT_TRUE(dlg->isVisible());
  EXPECT_FALSE(dlg->isModal());
  EXPECT_EQ(dlg->windowTitle(), "Help Contents");
  wuxHtml* tb = access::browser(*dlg);
  EXPECT_TRUE(tb->isReadOnly());
  EXPECT_TRUE(tb->toPlainText().contains("Talvimora (WUX) Version 1.2"));
  EXPECT_FALSE(buttons(*dlg).backward);
  EXPECT_FALSE(buttons(*dlg).forward);

  const int w = letterW(dlg.get());
  EXPECT_EQ(dlg->size(), QSize(60 * w, 60 * w));
  for (QPushButton* b : {access::backward(*dlg), access::forward(*dlg), access::close(*dlg)}) {
    EXPECT_EQ(b->maximumWidth(), 10 * w) << b->text().toStdString();
  }
  EXPECT_EQ(access::backward(*dlg)->text(), "Backward");
  EXPECT_EQ(access::forward(*dlg)->text(), "Forward");
  EXPECT_EQ(access::close(*dlg)->text(), "Close");

  // The browser above one row of Backward, Forward, Close.
  auto* column = qobject_cast<QVBoxLayout*>(dlg->layout());
  // The cast gives null for another kind of layout, and the fatal assertion then ends the test
  // before the pointer is used.
  ASSERT_NE(column, nullptr);
  ASSERT_EQ(column->count(), 2);
  EXPECT_EQ(column->itemAt(0)->widget(), tb);
  auto* row = qobject_cast<QHBoxLayout*>(column->itemAt(1)->layout());
  ASSERT_NE(row, nullptr);
  ASSERT_EQ(row->count(), 3);
  EXPECT_EQ(row->itemAt(0)->widget(), access::backward(*dlg));
  EXPECT_EQ(row->itemAt(1)->widget(), access::forward(*dlg));
  EXPECT_EQ(row->itemAt(2)->widget(), access::close(*dlg));
}

// Following a link, then Backward and Forward, switch the buttons as the history allows.
TEST(HelpWindow, FollowingOptionsAndGoingBackSwitchesTheButtons) {
  auto dlg = std::make_unique<wuxHlpDlg>(nullptr, kManual);
  wuxHtml* tb = access::browser(*dlg);

  // The target is in the same document, so only the fragment of the source changes, yet it must
  // count as a history step.
  ASSERT_TRUE(clickLink(tb, "#options"));
  EXPECT_EQ(tb->source().fragment(), "options");
  EXPECT_TRUE(anchorVisible(tb, "options"));
  EXPECT_TRUE(buttons(*dlg).backward);
  EXPECT_FALSE(buttons(*dlg).forward);

  QTest::mouseClick(access::backward(*dlg), Qt::LeftButton);
  // The manual was opened without a fragment, so going back has to restore an address without one,
  // and the view at the top instead of at the anchor.
  EXPECT_TRUE(tb->source().fragment().isEmpty());
  EXPECT_FALSE(buttons(*dlg).backward);
  EXPECT_TRUE(buttons(*dlg).forward);
  EXPECT_EQ(tb->verticalScrollBar()->value(), 0);

  QTest::mouseClick(access::forward(*dlg), Qt::LeftButton);
  EXPECT_EQ(tb->source().fragment(), "options");
  EXPECT_TRUE(buttons(*dlg).backward);
  EXPECT_FALSE(buttons(*dlg).forward);

  // One link, one step: a second Backward is not possible.
  QTest::mouseClick(access::backward(*dlg), Qt::LeftButton);
  // Asks the browser's own history: had the click stored two entries, one step back would still be
  // left here.
  EXPECT_FALSE(tb->isBackwardAvailable());
}

TEST(HelpWindow, TwoWindowsKeepTheirOwnHistory) {
  auto first = std::make_unique<wuxHlpDlg>(nullptr, kManual);
  auto second = std::make_unique<wuxHlpDlg>(nullptr, kManual);

  ASSERT_TRUE(clickLink(access::browser(*first), "#options"));
  EXPECT_TRUE(buttons(*first).backward);
  EXPECT_FALSE(buttons(*second).backward);
  EXPECT_TRUE(access::browser(*second)->source().fragment().isEmpty());

  // A different link from the first window's, so that a shared history would show in the address
  // as well as in the buttons.
  ASSERT_TRUE(clickLink(access::browser(*second), "#limits"));
  QTest::mouseClick(access::backward(*first), Qt::LeftButton);
  EXPECT_TRUE(buttons(*first).forward);
  EXPECT_FALSE(buttons(*second).forward);
  EXPECT_EQ(access::browser(*second)->source().fragment(), "limits");
}

// A link out of the built-in documents opens in the same browser, as one history step.
TEST(HelpWindow, LinkToAFileOpensInTheSameWindow) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  // A failed assertion in here returns from the lambda alone, not from the test. The file is
  // closed when f goes out of scope, so its contents are on disk before the dialog loads them.
  auto write = [&](const QString& name, const QByteArray& html) {
    QFile f(dir.filePath(name));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(html);
  };
  // The link is relative, so the browser has to resolve it against the address of start.html to
  // reach other.html in the temporary directory.
  write("start.html", "<html><body><p><a href=\"other.html\">other page</a></p></body></html>");
  write("other.html", "<html><body><p>second page</p></body></html>");

  auto dlg = std::make_unique<wuxHlpDlg>(nullptr, QUrl::fromLocalFile(dir.filePath("start.html")));
  wuxHtml* tb = access::browser(*dlg);
  ASSERT_TRUE(clickLink(tb, "other.html"));
  EXPECT_EQ(tb->source(), QUrl::fromLocalFile(dir.filePath("other.html")));
  EXPECT_TRUE(tb->toPlainText().contains("second page"));

  QTest::mouseClick(access::backward(*dlg), Qt::LeftButton);
  EXPECT_EQ(tb->source(), QUrl::fromLocalFile(dir.filePath("start.html")));
  EXPECT_FALSE(buttons(*dlg).backward);
  EXPECT_TRUE(buttons(*dlg).forward);
}

TEST(HelpWindow, CloseHidesTheWindow) {
  auto dlg = std::make_unique<wuxHlpDlg>(nullptr, kManual);
  QTest::mouseClick(access::close(*dlg), Qt::LeftButton);
  // The dialog is still read after Close, so closing must hide it and not delete it; the
  // unique_ptr frees it.
  EXPECT_FALSE(dlg->isVisible());
}

TEST(AboutBox, ShowsLogoNameAndAboutText) {
  auto dlg = std::make_unique<wuxAboutDlg>(nullptr);
  EXPECT_TRUE(dlg->isVisible());
  EXPECT_FALSE(dlg->isModal());
  const int w = letterW(dlg.get());
  EXPECT_EQ(dlg->size(), QSize(60 * w, 60 * w));

  bool logo = false, name = false;
  for (QLabel* l : dlg->findChildren<QLabel*>()) {
    // A label without a picture has a null pixmap of size 0 x 0, so text labels don't match.
    if (l->pixmap().size() == QSize(64, 64)) logo = true;
    if (l->text() == "Talvimora (WUX) Version 1.2") name = true;
  }
  EXPECT_TRUE(logo);
  EXPECT_TRUE(name);

  auto* text = dlg->findChild<QTextBrowser*>();
  ASSERT_NE(text, nullptr);
  EXPECT_TRUE(text->isReadOnly());
  EXPECT_TRUE(text->toPlainText().contains("NTRIP"));
  EXPECT_TRUE(text->toPlainText().contains("July 2010"));

  auto* close = dlg->findChild<QPushButton*>();
  ASSERT_NE(close, nullptr);
  EXPECT_EQ(close->text(), "Close");
  EXPECT_EQ(close->maximumWidth(), 10 * w);

  // Logo and name in row 0, the text over both columns below, Close right-aligned under the name.
  auto* grid = qobject_cast<QGridLayout*>(dlg->layout());
  ASSERT_NE(grid, nullptr);
  auto* logoCell = qobject_cast<QLabel*>(grid->itemAtPosition(0, 0)->widget());
  ASSERT_NE(logoCell, nullptr);
  EXPECT_EQ(logoCell->pixmap().size(), QSize(64, 64));
  auto* nameCell = qobject_cast<QLabel*>(grid->itemAtPosition(0, 1)->widget());
  ASSERT_NE(nameCell, nullptr);
  EXPECT_EQ(nameCell->text(), "Talvimora (WUX) Version 1.2");
  int row = 0, col = 0, rowSpan = 0, colSpan = 0;
  grid->getItemPosition(grid->indexOf(text), &row, &col, &rowSpan, &colSpan);
  // Row 1, column 0, one row high and two columns wide.
  EXPECT_EQ(QList<int>({row, col, rowSpan, colSpan}), QList<int>({1, 0, 1, 2}));
  const int closeAt = grid->indexOf(close);
  grid->getItemPosition(closeAt, &row, &col, &rowSpan, &colSpan);
  EXPECT_EQ(QList<int>({row, col, rowSpan, colSpan}), QList<int>({2, 1, 1, 1}));
  // An exact comparison: a vertical alignment flag added to the cell would fail it too.
  EXPECT_EQ(grid->itemAt(closeAt)->alignment(), Qt::AlignRight);

  QTest::mouseClick(close, Qt::LeftButton);
  EXPECT_FALSE(dlg->isVisible());
}

TEST(FlowchartWindow, ShowsTheWholePicture) {
  auto dlg = std::make_unique<wuxFlowchartDlg>(nullptr);
  EXPECT_TRUE(dlg->isVisible());
  EXPECT_FALSE(dlg->isModal());
  auto* chart = dlg->findChild<QLabel*>();
  ASSERT_NE(chart, nullptr);
  EXPECT_EQ(chart->pixmap().size(), QSize(720, 540));
  // Lower bounds, since margins and the Close button need room beside the picture; a smaller
  // window would cut it off.
  EXPECT_GE(dlg->width(), 720);
  EXPECT_GE(dlg->height(), 540);

  auto* close = dlg->findChild<QPushButton*>();
  ASSERT_NE(close, nullptr);
  EXPECT_EQ(close->maximumWidth(), 10 * letterW(dlg.get()));
  auto* grid = qobject_cast<QGridLayout*>(dlg->layout());  // the picture above a left-aligned Close
  ASSERT_NE(grid, nullptr);
  EXPECT_EQ(grid->itemAtPosition(0, 0)->widget(), chart);
  EXPECT_EQ(grid->itemAtPosition(1, 0)->widget(), close);
  EXPECT_EQ(grid->itemAtPosition(1, 0)->alignment(), Qt::AlignLeft);
  QTest::mouseClick(close, Qt::LeftButton);
  EXPECT_FALSE(dlg->isVisible());
}

// At 7, 9 and 12 pt the manual fits the help window's width: no line of it, the preformatted
// examples and the tables included, needs a horizontal scroll bar.
TEST(HelpWindow, ManualFitsTheWindowWidth) {
  // The font is set for the whole application and would carry over into later tests, so it is put
  // back at the end. The checks in the loop are non-fatal, which lets that line be reached after a
  // failure.
  const QFont before = QApplication::font();
  for (int pt : {7, 9, 12}) {
    SCOPED_TRACE(pt);
    QFont f = before;
    f.setPointSize(pt);
    // Must come before the dialog is built, which takes its size from the font.
    QApplication::setFont(f);
    auto dlg = std::make_unique<wuxHlpDlg>(nullptr, kManual);
    wuxHtml* tb = access::browser(*dlg);
    tb->document()->size();  // lays out the whole manual, not only its first screens
    // Lets pending resize and layout events run before the widths are read.
    QTest::qWait(20);
    // The document keeps its margin on both sides: a 500 pixel viewport with a margin of 4 leaves
    // 492 for text.
    const qreal room = tb->viewport()->width() - 2 * tb->document()->documentMargin();
    int tooWide = 0;
    for (QTextBlock b = tb->document()->begin(); b.isValid(); b = b.next()) {
      const QTextLayout* layout = b.layout();
      for (int i = 0; layout && i < layout->lineCount(); ++i) {
        const QTextLine line = layout->lineAt(i);
        // The count goes up for every line that is too wide, but only the first three are printed:
        // the fourth makes it 4 and adds no message.
        if (line.naturalTextWidth() > room && ++tooWide <= 3) {
          ADD_FAILURE() << line.naturalTextWidth() << " > " << room << ": "
                        << b.text().mid(line.textStart(), line.textLength()).toStdString();
        }
      }
    }
    EXPECT_EQ(tooWide, 0);
    // Catches what the line check can't: two table cells of 300 pixels each fit a room of 492, but
    // side by side they need 600.
    EXPECT_EQ(tb->horizontalScrollBar()->maximum(), 0);
  }
  QApplication::setFont(before);
}
