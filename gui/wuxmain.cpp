// Program entry: window mode, or headless with "-nw".
#include "engine/wux.h"
#include "engine/wuxapp.h"
#include "gui/wuxentry.h"
#include "gui/wuxwindow.h"

int main(int argc, char** argv) {
  const wuxCommandLine cmd = wuxScanCommandLine(argc, argv);
  if (!cmd.gui) wuxSilenceToolkitMessages();

  wuxApp app(argc, argv, cmd.gui);
  app.setApplicationName("WUX");
  app.setOrganizationName("UQX");
  app.setConfFileName(cmd.confFileName);

  // The window and the headless engine live until the process ends. The window ends a
  // running engine of its own when the event loop returns, before the application goes.
  if (cmd.gui) {
    auto* window = new wuxWindow();
    window->show();
  } else {
    auto* wux = new t_wux(nullptr);
    wux->start();
  }
  return app.exec();
}
