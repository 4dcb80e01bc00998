#pragma once
// Opening a folder, a document or a web address in the user's own programs. Tests replace
// the hook, so that no file manager or browser opens.
#include <QStringList>
#include <QUrl>
#include <functional>

using TShellOpen = std::function<void(const QUrl &)>;
TShellOpen &ShellOpenHook();
void ShellOpen(const QUrl &url);

// Starting a program (the updater, the desktop's calculator) detached from this one, in the
// program's own folder. False when it could not be started. Tests replace the hook.
using TShellStart = std::function<bool(const QString &program, const QStringList &arguments)>;
TShellStart &ShellStartHook();
bool ShellStart(const QString &program, const QStringList &arguments = {});
