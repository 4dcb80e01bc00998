#pragma once
// Opening a folder, a document or a web address in the user's own programs. Tests replace
// the hook, so that no file manager or browser opens.
#include <QUrl>
#include <functional>

using TShellOpen = std::function<void(const QUrl &)>;
TShellOpen &ShellOpenHook();
void ShellOpen(const QUrl &url);
