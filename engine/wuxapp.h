// Application object: knows the configuration file in use.
#ifndef WUX_ENGINE_WUXAPP_H
#define WUX_ENGINE_WUXAPP_H

#include <QApplication>
#include <QString>

class wuxApp : public QApplication {
  Q_OBJECT
 public:
  // gui false: a console application that opens no display (runs without X11).
  wuxApp(int& argc, char** argv, bool gui);
  ~wuxApp() override;

  // An empty name selects $HOME/.config/<organisation>/<application>.ini.
  void setConfFileName(const QString& confFileName);
  QString confFileName() const { return _confFileName; }

 private:
  QString _confFileName;
};

#endif
