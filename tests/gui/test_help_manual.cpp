// The built-in manual: its links and anchors, the chapters and sections it must hold, and its
// configuration example read by the settings library as the program reads its file.
#include <gtest/gtest.h>

#include <QFile>
#include <QRegularExpression>
#include <QSet>
#include <QSettings>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextBrowser>
#include <QTextDocument>

#include "engine/wuxsettings.h"
#include "gui/wuxhlpdlg.h"
#include "gui/wuxhtml.h"
#include "tests/common/testconf.h"

namespace {

QByteArray manualBytes() {
  wuxInitResources();
  QFile f(":wuxhelp.html");
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

QString manualText() { return QString::fromLatin1(manualBytes()); }

QStringList captures(const QString& text, const QString& pattern) {
  QStringList out;
  const QRegularExpression re(pattern, QRegularExpression::CaseInsensitiveOption);
  for (auto it = re.globalMatch(text); it.hasNext();) out << it.next().captured(1);
  return out;
}

// Anchor names as the browser's document holds them after loading the manual.
QSet<QString> loadedAnchorNames() {
  QTextBrowser tb;
  tb.setSource(wuxHtml::resourceUrl(QUrl(":wuxhelp.html")));
  QSet<QString> names;
  for (QTextBlock b = tb.document()->begin(); b.isValid(); b = b.next()) {
    for (auto it = b.begin(); !it.atEnd(); ++it) {
      for (const QString& n : it.fragment().charFormat().anchorNames()) names.insert(n);
    }
  }
  return names;
}

// Chapters and sections of the manual with their anchors, in document order.
const char* const kSections[] = {
    "purpose",   "function",   "resources", "options",    "topmenu",   "file",     "help",
    "proxy",     "general",    "logfile",   "appfile",    "genstart",  "eph",      "ephserver",
    "ephsave",   "co",         "coport",    "cosave",     "ephc",      "ephcserver", "ephcmount",
    "ephcsys",   "ephcsave",   "ephcom",    "brdc",       "brdcserver", "brdcmount", "brdcsmpl",
    "clkrnx",    "clkdir",     "clkint",    "orb",        "orbdir",    "orbint",   "bottom",
    "start",     "stop",       "cmd",       "nw",         "conffile",  "limits",   "authors",
    "annex",     "history",    "rtcm",      "ntrip",      "rtcm3",     "config",   "links",
};

// The text of the configuration example: the preformatted block of the "config" section.
QString configExample(const QString& manual) {
  const int section = manual.indexOf("name=\"config\"");
  const int start = manual.indexOf("<pre>", section);
  const int end = manual.indexOf("</pre>", start);
  if (section < 0 || start < 0 || end < 0) return {};
  QString block = manual.mid(start + 5, end - start - 5);
  block.replace("&amp;", "&").replace("&lt;", "<").replace("&gt;", ">");
  return block;
}

}  // namespace

TEST(HelpManual, IsPlainAsciiWithTitleAndVersion) {
  const QByteArray bytes = manualBytes();
  ASSERT_FALSE(bytes.isEmpty());
  // Shown as Latin-1: any byte above 127 (a UTF-8 sequence above all) would come out garbled.
  for (qsizetype i = 0; i < bytes.size(); ++i) {
    ASSERT_LT(static_cast<unsigned char>(bytes[i]), 128u) << "byte offset " << i;
  }
  EXPECT_TRUE(manualText().contains("<h3>Talvimora (WUX) Version 1.2</h3>"));
}

// Every "#name" link needs its anchor both in the text and in the document the browser builds
// from it (the toolkit drops anchors it cannot place, such as empty ones).
TEST(HelpManual, EveryInternalLinkResolvesToAnAnchor) {
  const QString manual = manualText();
  const QStringList links = captures(manual, R"re(href\s*=\s*"#([^"]*)")re");
  const QStringList names = captures(manual, R"re(name\s*=\s*"([^"]*)")re");
  const QSet<QString> written(names.begin(), names.end());
  const QSet<QString> loaded = loadedAnchorNames();
  ASSERT_FALSE(links.isEmpty());
  for (const QString& l : links) {
    EXPECT_TRUE(written.contains(l)) << "no anchor in the text for #" << l.toStdString();
    EXPECT_TRUE(loaded.contains(l)) << "no anchor in the loaded document for #" << l.toStdString();
  }
  // External addresses are not links: the browser would leave the built-in manual for them.
  EXPECT_TRUE(captures(manual, R"re(href\s*=\s*"([^#"][^"]*)")re").isEmpty());
}

TEST(HelpManual, HoldsEveryChapterAndSectionInOrderAndLinksEach) {
  const QString manual = manualText();
  const QStringList names = captures(manual, R"re(name\s*=\s*"([^"]*)")re");
  const QStringList links = captures(manual, R"re(href\s*=\s*"#([^"]*)")re");
  QStringList expected;
  for (const char* s : kSections) expected << s;
  EXPECT_EQ(names, expected);  // each anchor once, in document order
  for (const QString& s : expected) {
    EXPECT_TRUE(links.contains(s)) << "nothing links to #" << s.toStdString();
  }
  // The contents list: the seven chapters, in order, before the first chapter.
  const QStringList chapters = {"purpose", "function", "resources", "options",
                                "limits",  "authors",  "annex"};
  EXPECT_EQ(links.mid(0, chapters.size()), chapters);
}

// The example must be a file the program accepts: the keys the store knows, no other, and
// values its readers take as intended.
TEST(HelpManual, ConfigurationExampleIsAValidConfiguration) {
  const QString example = configExample(manualText());
  ASSERT_FALSE(example.isEmpty());

  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString file = dir.filePath("example.ini");
  {
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(example.toLatin1());
  }
  QSettings read(file, QSettings::IniFormat);
  ASSERT_EQ(read.status(), QSettings::NoError);
  const QStringList exampleKeys = read.allKeys();

  testconf::useConfig();  // no file: the store writes every default
  const QStringList defaultKeys = wuxSettings().allKeys();
  EXPECT_EQ(QSet<QString>(exampleKeys.begin(), exampleKeys.end()),
            QSet<QString>(defaultKeys.begin(), defaultKeys.end()));

  const QStringList systems = {"IGS05", "ETRF2000", "NAD83", "GDA94", "SIRGAS95", "SIRGAS2000",
                               "Custom"};
  const QStringList intervals = {"1 min",  "2 min",  "5 min", "10 min",
                                 "15 min", "30 min", "1 hour", "1 day"};
  for (const QString& key : exampleKeys) {
    const QString value = read.value(key).toString();
    if (key == "fileAppend" || key == "autoStart" || key.startsWith("CoM_")) {
      EXPECT_TRUE(value == "0" || value == "2") << key.toStdString();
    } else if (key.startsWith("refSys_")) {
      EXPECT_TRUE(systems.contains(value)) << key.toStdString();
    } else if (key == "rnxIntr" || key == "sp3Intr") {
      EXPECT_TRUE(intervals.contains(value)) << key.toStdString();
    } else if (key.contains("Port") || key.contains("Sampl") || key.startsWith("trafo_") ||
               key == "startTab") {
      bool number = value.isEmpty();
      if (!number) value.toDouble(&number);
      EXPECT_TRUE(number) << key.toStdString() << "=" << value.toStdString();
    }
  }
}
