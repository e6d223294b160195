// Program entry helpers: the command-line scan, the headless message policy and
// the headless stop on SIGTERM and SIGINT.
#ifndef WUX_GUI_WUXENTRY_H
#define WUX_GUI_WUXENTRY_H

#include <QString>

class t_wux;

// What the command line asks for.
struct wuxCommandLine {
  bool gui = true;       // false with "-nw": the engine starts at once, headless
  QString confFileName;  // empty: the default configuration file
};

// Scans the raw arguments argv[1] .. argv[argc - 1] (toolkit options are not removed first).
wuxCommandLine wuxScanCommandLine(int argc, const char* const* argv);

// Headless, the log file is the only record: toolkit messages (platform plugin notes,
// warnings) are dropped instead of reaching standard output or standard error.
void wuxSilenceToolkitMessages();

// Headless, SIGTERM and SIGINT (how a service manager or the terminal stops the
// server) stop the engine as the window's Stop does: it is stopped and deleted
// in the main thread (the epoch under way is finished, every file closed), then
// the event loop ends with exit code 0. A second signal ends the process at once.
// Call once, after the application object exists.
void wuxStopOnSignals(t_wux* wux);

#endif
