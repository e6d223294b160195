#include "engine/expandenvvar.h"

#include <QByteArray>
#include <QRegularExpression>

void expandEnvVar(QString& path) {
  // Greedy and across line breaks: the match runs from the first "${" to the
  // last "}" of the path.
  static const QRegularExpression rx(QStringLiteral("(\\$\\{.+\\})"),
                                     QRegularExpression::DotMatchesEverythingOption);
  const QRegularExpressionMatch match = rx.match(path);
  if (!match.hasMatch()) {
    return;
  }
  const QString ref = match.captured(1);
  const QString name = ref.mid(2, ref.length() - 3);
  const QString value = QString::fromLocal8Bit(qgetenv(name.toLocal8Bit().constData()));
  path.replace(ref, value);
}
