#pragma once
// Where the program finds its files and keeps the operator's data.
//
// A program folder with a Data/ folder beside the program is a portable copy (the build
// folder, a copied folder): everything lives there, as it always has. An installed copy has
// no Data/ beside the program, which lies in <prefix>/lib/sonavel/ with its shared files in
// <prefix>/share/sonavel/; the operator's data lives in $XDG_DATA_HOME/sonavel/ (by default
// ~/.local/share/sonavel/), made from the shipped schema on the first start. A program folder
// that is neither is taken as portable, and its missing database is then reported.
#include <QString>

struct TAppFolders {
  QString Program; // the program files: Sonavel, Update, update.pub, sqldrivers/
  QString Share;   // the shipped read-only files: sound.wav, none.bmp, schema.sql
  QString Data;    // Data.db, its schema-upgrade backups and the downloaded tips
  bool Installed = false;
  // All folders end in "/".
  QString Database() const { return Data + QStringLiteral("Data.db"); }
  QString Schema() const { return Share + QStringLiteral("schema.sql"); }
};

// The folders of a program in programDir. xdgDataHome and home are the values of
// $XDG_DATA_HOME and the home folder; an empty or relative $XDG_DATA_HOME is not used (as the XDG
// base directory rules say), and then the data lives in home/.local/share.
TAppFolders ResolveAppFolders(const QString &programDir, const QString &xdgDataHome,
                              const QString &home);
// The same with this process's environment.
TAppFolders ResolveAppFolders(const QString &programDir);

// True for a file under /usr (also through a symbolic link): the package manager's, which
// the online updater never replaces.
bool IsSystemFile(const QString &path);
// What "在线升级" and the updater say of an installed copy.
inline const QString kSystemUpgradeText =
    QStringLiteral("本程序由系统的软件包管理器安装,请用软件包管理器(如 apt)升级,不能在线升级.");
