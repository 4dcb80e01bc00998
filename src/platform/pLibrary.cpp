/*
 * Loads a library file, runs its DllRegisterServer entry if exported, unloads it, and ignores
 * every failure.
 */
#include "platform/pLibrary.h"

#include <QLibrary>

void RegisterDll(const QString &path) {
  QLibrary lib(path);
  if (!lib.load()) return;
  using RegisterFn = long (*)();
  if (auto fn = reinterpret_cast<RegisterFn>(lib.resolve("DllRegisterServer"))) fn();
  lib.unload();
}
