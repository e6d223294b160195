// Configuration store: the INI file of the running wuxApp, with every option's default.
// Construct one where options are needed and drop it again; construction is cheap
// (the settings library caches the parsed file process-wide).
#ifndef WUX_ENGINE_WUXSETTINGS_H
#define WUX_ENGINE_WUXSETTINGS_H

#include <QList>
#include <QPair>
#include <QSettings>
#include <QString>

class wuxSettings : public QSettings {
 public:
  wuxSettings();
  ~wuxSettings() override;
};

// Every key with its default, in the order they are written into a file that holds no key.
const QList<QPair<QString, QString>>& wuxSettingsDefaults();

// The configuration file is readable and writable by its owner only (it holds passwords).
void wuxRestrictFilePermissions(const QString& fileName);

#endif
