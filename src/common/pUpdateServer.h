#pragma once
// The maker's update server (parameter 200): one rule for whether an address can be used,
// shared by the main program's "在线升级" (which ends itself only for an address Update will
// take) and by Update itself.
#include <QString>
#include <QUrl>

// The address of a resource: the path on the host of serverBase (scheme, host and port of
// the setting; HTTP or HTTPS). Invalid when serverBase is not an http(s) address.
QUrl UpdateResourceUrl(const QString &serverBase, const QString &path);
// Empty when serverBase can be used; otherwise why not, as both programs say it.
QString UpdateServerProblem(const QString &serverBase);
