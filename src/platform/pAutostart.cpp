#include "platform/pAutostart.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

namespace Autostart {

namespace {
QString ConfigHome() {
  const QString env = qEnvironmentVariable("XDG_CONFIG_HOME");
  if (!env.isEmpty() && QDir::isAbsolutePath(env)) return env;
  return QDir::homePath() + QStringLiteral("/.config");
}
} // namespace

QString EntryPath() { return ConfigHome() + QStringLiteral("/autostart/sonavel.desktop"); }

QString ExecQuoted(const QString &program) {
  // Inside the double quotes of an Exec argument ", `, $ and \ take a backslash; the key's
  // value then doubles every backslash once more, and a literal % is written %%.
  QString arg;
  for (const QChar c : program) {
    if (c == QLatin1Char('"') || c == QLatin1Char('`') || c == QLatin1Char('$') ||
        c == QLatin1Char('\\'))
      arg += QLatin1Char('\\');
    arg += c;
  }
  arg.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
  arg.replace(QLatin1Char('%'), QStringLiteral("%%"));
  return QLatin1Char('"') + arg + QLatin1Char('"');
}

bool Set(bool on, const QString &program, QString *error) {
  const QString path = EntryPath();
  if (!on) {
    QFile file(path);
    if (!file.exists() || file.remove()) return true;
    if (error) *error = QStringLiteral("无法删除自动启动项 %1: %2").arg(path, file.errorString());
    return false;
  }
  if (program.isEmpty() || program.contains(QLatin1Char('\n')) ||
      program.contains(QLatin1Char('\r')) || !QFileInfo(program).isAbsolute()) {
    if (error) *error = QStringLiteral("程序路径无效: %1").arg(program);
    return false;
  }
  if (!QDir().mkpath(QFileInfo(path).absolutePath())) {
    if (error) *error = QStringLiteral("无法创建目录 %1").arg(QFileInfo(path).absolutePath());
    return false;
  }
  QSaveFile file(path);
  if (!file.open(QIODevice::WriteOnly)) {
    if (error) *error = QStringLiteral("无法写入自动启动项 %1: %2").arg(path, file.errorString());
    return false;
  }
  const QString text = QStringLiteral("[Desktop Entry]\n"
                                      "Type=Application\n"
                                      "Name=Marlune定时播音软件-Sonavel\n"
                                      "Exec=%1\n"
                                      "Path=%2\n"
                                      "Terminal=false\n"
                                      "X-GNOME-Autostart-enabled=true\n")
                           .arg(ExecQuoted(program), QFileInfo(program).absolutePath());
  file.write(text.toUtf8());
  if (!file.commit()) {
    if (error) *error = QStringLiteral("无法写入自动启动项 %1: %2").arg(path, file.errorString());
    return false;
  }
  return true;
}

bool IsSet() { return QFile::exists(EntryPath()); }

} // namespace Autostart
