#include "platform/pShell.h"

#include <QDesktopServices>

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
