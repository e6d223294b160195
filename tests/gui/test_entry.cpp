// Command-line scan: every rule of the argument list, as a table.
#include <gtest/gtest.h>

#include <QString>
#include <QStringList>
#include <vector>

#include "gui/wuxentry.h"

namespace {

wuxCommandLine scan(const QStringList& args) {
  std::vector<QByteArray> bytes{"wux"};
  for (const QString& a : args) bytes.push_back(a.toLocal8Bit());
  std::vector<const char*> argv;
  for (const QByteArray& b : bytes) argv.push_back(b.constData());
  argv.push_back(nullptr);
  return wuxScanCommandLine(int(bytes.size()), argv.data());
}

}  // namespace

TEST(WuxEntry, CommandLineRules) {
  struct Case {
    QStringList args;
    bool gui;
    QString conf;  // empty: the default file
  } cases[] = {
      {{}, true, ""},
      {{"-nw"}, false, ""},
      {{"my.ini"}, true, "my.ini"},
      {{"--conf", "my.ini"}, true, "my.ini"},
      {{"-conf"}, true, "-conf"},  // single-argument rule
      {{"-nw", "-conf", "a.ini"}, false, "a.ini"},
      {{"-conf", "a.ini", "-nw"}, false, "a.ini"},
      {{"-conf", "a.ini", "-conf", "b.ini"}, true, "b.ini"},
      {{"-conf", "-nw"}, false, "-nw"},  // the value is examined as an argument too
      {{"-nw", "my.ini"}, false, ""},    // two arguments: no single-argument rule
      {{"a.ini", "b.ini"}, true, ""},
      {{"x-config", "y.ini"}, true, "y.ini"},
      {{"a.ini", "-conf"}, true, ""},  // a trailing "-conf" is ignored
      {{"-nwx"}, true, "-nwx"},        // only the whole argument "-nw" counts
      {{"-conf", "/abs/path/w.ini", "-platform", "xcb"}, true, "/abs/path/w.ini"},
  };
  for (const Case& c : cases) {
    const wuxCommandLine cmd = scan(c.args);
    EXPECT_EQ(cmd.gui, c.gui) << c.args.join(' ').toStdString();
    EXPECT_EQ(cmd.confFileName, c.conf) << c.args.join(' ').toStdString();
  }
}
