// Program entry helpers: the command-line scan and the headless message policy.
#ifndef WUX_GUI_WUXENTRY_H
#define WUX_GUI_WUXENTRY_H

#include <QString>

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

#endif
