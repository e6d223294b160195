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

  // The window lives until the process ends; it ends a running engine of its own when
  // the event loop returns, before the application goes. The headless engine runs
  // until SIGTERM or SIGINT stops it.
  if (cmd.gui) {
    auto* window = new wuxWindow();
    window->show();
  } else {
    auto* wux = new t_wux(nullptr);
    wuxStopOnSignals(wux);
    wux->start();
  }
  return app.exec();
}
