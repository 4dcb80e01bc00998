/*
 * Works out where the program, its shipped files and its data live. ResolveAppFolders cleans the
 * program folder, then three tests choose between a portable copy, with everything beside the
 * program, and an installed one, with shared files two levels up under share and data under the
 * XDG data home.
 */
#include "common/pAppFolders.h"

#include <QDir>
#include <QFileInfo>

namespace {
QString Folder(const QString &path) {
  QString p = QDir::cleanPath(QDir(path).absolutePath());
  if (!p.endsWith(QLatin1Char('/'))) p += QLatin1Char('/');
  return p;
}
} // namespace

TAppFolders ResolveAppFolders(const QString &programDir, const QString &xdgDataHome,
                              const QString &home) {
  TAppFolders f;
  f.Program = Folder(programDir);
  const QString share = Folder(f.Program + QStringLiteral("../../share/sonavel"));
  // Any one test means portable: Data/ beside the program, a program folder with another last
  // name, or no schema.sql in the share folder.
  const bool portable = QFileInfo(f.Program + QStringLiteral("Data")).isDir() ||
                        QDir(f.Program).dirName() != QLatin1String("sonavel") ||
                        !QFileInfo(share + QStringLiteral("schema.sql")).isFile();
  if (portable) {
    f.Share = f.Program;
    f.Data = f.Program + QStringLiteral("Data/");
    return f;
  }
  f.Installed = true;
  f.Share = share;
  const QString base = !xdgDataHome.isEmpty() && QDir::isAbsolutePath(xdgDataHome)
                           ? xdgDataHome
                           : home + QStringLiteral("/.local/share");
  f.Data = Folder(base + QStringLiteral("/sonavel"));
  return f;
}

bool IsSystemFile(const QString &path) {
  const QFileInfo info(path);
  const QString canonical = info.canonicalFilePath();
  // A missing file has an empty canonical path, so then only the written path is tested.
  for (const QString &p : {QDir::cleanPath(info.absoluteFilePath()), canonical})
    if (p.startsWith(QLatin1String("/usr/"))) return true;
  return false;
}

TAppFolders ResolveAppFolders(const QString &programDir) {
  return ResolveAppFolders(programDir, qEnvironmentVariable("XDG_DATA_HOME"), QDir::homePath());
}
