#pragma once
// The engine's log of what it starts, ends and skips, with the reason. Each line goes to the
// logging category "sonavel.engine"; tests install a hook to collect the lines.
#include <QString>
#include <functional>

using TEngineLogHook = std::function<void(const QString &)>;
TEngineLogHook &EngineLogHook();
void EngineLog(const QString &line);
