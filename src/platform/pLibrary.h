#pragma once
// Loading a library file by hand (the database driver's repair command).
#include <QString>

// Loads the library file, calls its "DllRegisterServer" entry when it has one, unloads it.
// Reports nothing, whatever happens.
void RegisterDll(const QString &path);
