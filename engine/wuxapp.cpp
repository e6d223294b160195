#include "engine/wuxapp.h"

#include <QDir>

namespace {
// Chooses the display-less platform before the toolkit starts when no window is wanted.
int& selectPlatform(int& argc, bool gui) {
  if (!gui) qputenv("QT_QPA_PLATFORM", "minimal");
  return argc;
}
}  // namespace

wuxApp::wuxApp(int& argc, char** argv, bool gui) : QApplication(selectPlatform(argc, gui), argv) {}

wuxApp::~wuxApp() = default;

void wuxApp::setConfFileName(const QString& confFileName) {
  if (!confFileName.isEmpty()) {
    _confFileName = confFileName;
    return;
  }
  QString home = qEnvironmentVariable("HOME");
  if (home.isEmpty()) home = "/";
  _confFileName = QDir::cleanPath(home + "/.config/" + organizationName() + "/" + applicationName() + ".ini");
}
