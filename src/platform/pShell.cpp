/*
 * Routes opening and starting through replaceable hooks, each a function-local static, and falls
 * back to Qt's desktop services and detached processes when a hook is empty.
 */
#include "platform/pShell.h"

#include <QDesktopServices>
#include <QFileInfo>
#include <QProcess>

TShellOpen &ShellOpenHook() {
  static TShellOpen hook;
  return hook;
}

void ShellOpen(const QUrl &url) {
  if (ShellOpenHook())
    ShellOpenHook()(url);
  else
    QDesktopServices::openUrl(url);
}

TShellStart &ShellStartHook() {
  static TShellStart hook;
  return hook;
}

bool ShellStart(const QString &program, const QStringList &arguments) {
  if (ShellStartHook()) return ShellStartHook()(program, arguments);
  const QFileInfo info(program);
  // A relative program name starts in the current working directory.
  return QProcess::startDetached(program, arguments,
                                 info.isAbsolute() ? info.absolutePath() : QString());
}
